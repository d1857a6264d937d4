#pragma once

#include "media/DosDir.h"
#include "scanners/CarvedRecords.h"
#include "scanners/FileSysScanner.h"
#include "scanners/WalkFolderPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RawFileSys;
struct HeaderEntry;

// What the FAT and exFAT scanners share word for word: the pending-folder chain and the emitted
// folders of their directory walks, the signature match and the type folders of their carving,
// and the sector scan of a volume without a usable boot sector. Each scanner gives its file-system
// code, the id of its root entry, the end of its sector scan and the sizing of user-defined types
// over its own cluster map.
class ClusterFileSysScanner : public FileSysScanner
{
    Q_OBJECT

public:
    ~ClusterFileSysScanner() override;

    // --- directory walk ---
    void PushFolderNode(const DosDir &record, const char16_t *name);
    void PopFolderNode();
    bool IsFolderEmitted(uint64_t firstCluster) const;
    // Hands the pending folders to the results, below the root entry.
    void FlushFolderPath();

    // --- carving and the sector scan ---
    // Every sector of the range, for a volume whose boot sector could not be used.
    void ScanRawSectors();
    bool MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                              DosDir *out, uint64_t sector, uint64_t cluster, uint8_t *exactSize);
    // "Raw Files" hangs below the root entry.
    void AddCarvedFile(const CarvedHit &hit, const char16_t *name);

    // --- state, read by the scan-information writer and the tests ---
    uint8_t m_nDrive = 0;
    uint64_t m_nNextEntryId = 0;
    uint8_t m_bCarving = 0;
    WalkFolderPath m_FolderPath; // pending chain and emitted folders
    std::vector<CarvedTypeFolder> m_CarvedTypeFolders;

protected:
    ClusterFileSysScanner(ScanResultsSink::FsCode fsCode, uint64_t rootId);

    void EmitEntriesFound();
    // A user-defined type has no recogniser: it grows over the following free clusters (or
    // sectors) up to its stored size, and ends early where another signature begins.
    virtual bool SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster) = 0;
    // One past the last device sector the sector scan reads.
    virtual uint64_t RawScanEnd() const = 0;

    std::unique_ptr<RawFileSys> m_pRecogniser;

private:
    const ScanResultsSink::FsCode m_fsCode;
    const uint64_t m_rootId;
};
