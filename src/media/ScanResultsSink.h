#pragma once

#include <cstdint>

struct DosDir;

// The one narrow seam between the scanners and the results window.
//
// The FAT, exFAT and NTFS scanners insert what they find through this interface: at the start of
// every walk, folder flush, lost-folder step and carving step they copy theApp.g_pScanResults into
// g_pCurrentScanResults and call it on the scanning thread. The results window implements it; tests
// use tests/common/RecordingResults.h.
//
// The raw signature scan does not use this class: it talks through the Qt signals of RawFileSys
// (AddDirToTree, CreateDirTreeRootItem, FileFoundForPID, SectorReadLabel, MaxProgressRange,
// RawRecoveryWidgetVisibility, GetPreview), which its worker relays to the window. Tests connect a
// recorder to those signals directly (RecordingResults::attachRawScan).
class ScanResultsSink
{
public:
    virtual ~ScanResultsSink() = default;

    // File-system codes of the calls below.
    enum FsCode : int
    {
        FsFat = 1,
        FsNtfs = 2,
        FsExFat = 3,
    };
    // Entry kinds of AddFoundEntry.
    enum EntryKind : int
    {
        KindWalked = 1, // an entry of a directory walk or lost-folder pass
        KindCarved = 2, // a carved file, or a folder of the carving
    };

    // Inserts the root folder entry of a file-system scan (FAT id 1 under parent 0, NTFS id 5 under
    // parent 0, exFAT id 0 under parent -1; FatAttribute::Folder). Called once, just before the first
    // insertion of a scan; returns when the entry is in the results.
    virtual void CreateRootEntry(FsCode fsCode) = 0;

    // Inserts one entry and returns when it is in the results. Copies the record and the name (read
    // up to its NUL, at most 255 units), so the caller may reuse both at once, and sets the record's
    // normal-list mark (bMarkNormal) to 3 in the caller's buffer. The result is not used by callers.
    virtual void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) = 0;
};

// The scanners' copy of theApp.g_pScanResults, taken when a walk starts (see above).
extern ScanResultsSink *g_pCurrentScanResults;
