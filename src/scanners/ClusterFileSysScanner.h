#pragma once

#include "media/DosDir.h"
#include "scanners/CarvedRecords.h"
#include "scanners/ClusterRunList.h"
#include "scanners/FileSysScanner.h"
#include "scanners/WalkFolderPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RawFileSys;
struct HeaderEntry;

// What the FAT and exFAT scanners share word for word: the pending-folder chain, the emitted
// folders and the hand-over of kept files of their directory walks, the signature match, the
// hand-over of found files, the sizing of user-defined types and the type folders of their
// carving, and the sector scan of a volume without a usable boot sector. Each scanner gives its
// file-system code, the id of its root entry, the end of its sector scan and the growth of
// user-defined types over its own cluster map.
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
    // Every sector of the range, for a volume whose boot sector could not be used, with a recogniser
    // host of its own. The scanner's ScanWithoutBootSector sets a layout first under which a found
    // sector is its own "cluster", so that the cluster helpers read carved files back from there.
    void ScanRawSectors();
    bool MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                              DosDir *out, uint64_t sector, uint64_t cluster, uint8_t *exactSize);
    // "Raw Files" hangs below the root entry.
    void AddCarvedFile(const CarvedHit &hit, const char16_t *name);

    // --- state, read by the scan-information writer and the tests ---
    uint8_t m_nDrive = 0;
    uint64_t m_nNextEntryId = 0;
    uint8_t m_bCarving = 0;
    // The root folder's first read failed (exFAT and FAT32: its first cluster; FAT12 and FAT16: its
    // region): the walk reaches nothing below it, so the carving looks in every cluster of the data
    // area, used or free, but those of the files the walk did find.
    uint8_t m_bRootUnreadable = 0;
    WalkFolderPath m_FolderPath; // pending chain and emitted folders
    std::vector<CarvedTypeFolder> m_CarvedTypeFolders;

protected:
    ClusterFileSysScanner(ScanResultsSink::FsCode fsCode, uint64_t rootId);

    void EmitEntriesFound();
    // A file the walk keeps, after its name was checked: the first one makes the root entry (with
    // a status message when `statusOnRoot`), the folders pending above it are handed over, then it
    // is counted and inserted.
    void HandOverWalkedFile(DosDir *record, const char16_t *name, bool statusOnRoot);
    // Called before a kept file is counted; a scanner with a usage map marks there where a deleted
    // file starts. Nothing by default.
    virtual void MarkHandedOver(const DosDir &record);
    // Matches the signatures at `data`, the candidate at device sector `sector`, and hands a found
    // file over as starting at `at`: its cluster while carving, its sector in the sector scan (a
    // sector is its own cluster there). The units of `unitBytes` that a file of exact size
    // covers, to be passed over; 0 when nothing was found or the size is not exact.
    uint64_t CarveAt(const uint8_t *data, size_t size, uint64_t sector, uint64_t at, uint64_t unitBytes);
    // The size of a user-defined type found at `cluster` while carving, grown over the free
    // clusters of the scanner's own map that follow it.
    virtual uint64_t GrowOverFreeClusters(uint64_t cluster, uint64_t wanted) = 0;
    // One past the last device sector the sector scan reads.
    virtual uint64_t RawScanEnd() const = 0;
    // The device sector of a cluster of the data area; UINT64_MAX for a number that names none.
    virtual uint64_t ClusterDeviceSector(uint64_t cluster) const = 0;

    // While the root is unreadable, notes the clusters of a file found before the carving looks at
    // them (one the walk handed over, or one carved where the table gives its clusters): the carving
    // passes over them rather than find the file again without its name, or in its middle.
    void NoteFoundFileClusters(const ClusterRunList &runs);
    // One past the last cluster of the found files' run that holds `cluster`; `cluster` when none does.
    uint64_t FoundFileClustersEnd(uint64_t cluster) const { return m_FoundFileClusters.runEnd(cluster); }
    void ForgetFoundFileClusters() { m_FoundFileClusters = {}; }

    // Carving past an unreadable root: matches the signatures at `data`, the start of `cluster` (at
    // device sector `sector`), a cluster the allocation marks in use or does not know to be free
    // (`layout` Table or NoTable). With a table the recogniser reads the file through the clusters
    // the table gives it from there, so a fragmented file is sized from its own bytes; without one
    // it reads the sectors that follow. The file is handed over as carved from a cluster in use, and
    // with a table its clusters, as far as its size reaches, are passed over afterwards.
    void CarveInUseAt(const uint8_t *data, size_t size, uint64_t sector, uint64_t cluster,
                      uint64_t clusterBytes, CarvedLayout layout);
    // The clusters the allocation table gives a file carved at `cluster`, a cluster it marks in use:
    // at most `limit` of them, in the file's order, ending before a cluster of the volume's own
    // structures (`beforeStructure` then set; none when `cluster` is one of theirs).
    virtual ClusterRunList CarvedFileRuns(uint64_t cluster, uint64_t limit,
                                          bool *beforeStructure = nullptr) = 0;
    // Device sector of a data cluster; UINT64_MAX for a number outside the data area.
    virtual uint64_t CarvedClusterSector(uint64_t cluster) const = 0;

    std::unique_ptr<RawFileSys> m_pRecogniser;

private:
    // A user-defined type has no recogniser: it grows over the following free clusters while
    // carving, over the following sectors up to RawScanEnd() in the sector scan, up to its stored
    // size, and ends early where another signature begins.
    bool SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster);

    // A user-defined type found by CarveInUseAt with a table grows over the clusters it gives.
    uint64_t GrowOverCarvedFileRuns(uint64_t cluster, uint64_t wanted);

    const ScanResultsSink::FsCode m_fsCode;
    const uint64_t m_rootId;
    ClusterRunSet m_FoundFileClusters;
    // While CarveInUseAt matches: its layout and cluster size (FreeClusters otherwise).
    CarvedLayout m_InUseLayout = CarvedLayout::FreeClusters;
    uint64_t m_nInUseClusterBytes = 0;
};
