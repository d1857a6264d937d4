#pragma once

#include "media/DosDir.h"
#include "scanners/ClusterFileSysScanner.h"
#include "scanners/WalkFolderPath.h"
#include "scanners/exfat/ExFatChain.h"
#include "scanners/exfat/ExFatParse.h"
#include "scanners/exfat/ExFatWorkFile.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RawFileSys;
struct HeaderEntry;

// A deleted folder met by the exFAT walk, visited by the lost-folder pass.
struct ExFatLostFolderNode
{
    uint64_t firstCluster = 0;
    uint64_t parentId = 0;
    uint32_t entryOffset = 0; // of its file entry inside its directory cluster
    uint32_t dirCluster = 0;
};

// The scanner of exFAT volumes: boot sector and backup, the allocation table and the allocation
// bitmap copied into two work files, the walk of entry sets with deleted sets and lost folders,
// the carving of free clusters, and the sector scan used when no boot sector holds. After a scan
// the cluster helpers serve previews and savers from the work files, from any thread.
//
// Every number taken from the disk is checked before it sizes a buffer or a loop; chains stop at a
// cluster already seen, folders at a depth cap. Names read from the disk are kept as they are:
// whoever turns one into a path makes it safe (SafeNameComponent).
class CexFAT : public ClusterFileSysScanner
{
    Q_OBJECT

public:
    static constexpr uint32_t kSectorSize = 512;
    static constexpr size_t kNameUnits = ExFatEntrySet::kNameUnits;
    static constexpr int kMaxFolderDepth = 128;
    static constexpr uint32_t kBatchSectors = 2048;
    // The most a folder holds (2^28 bytes), and an up-case table of every UTF-16 unit.
    static constexpr uint64_t kLargestFolderBytes = uint64_t(256) << 20;
    static constexpr uint64_t kLargestUpcaseBytes = uint64_t(128) << 10;

    CexFAT();
    ~CexFAT() override;

    void Reset() override;
    // The range of the scan, in sectors of the device (end is one past the last).
    void SetRange(uint64_t first, uint64_t end) override;
    // The whole scan; a flag other than 0 leaves out the lost-folder pass.
    void Scan(int flag) override;

    // --- volume and allocation table ---
    // Reads and checks the boot sector `at` sectors into the range; fills the fields when accepted.
    // A copy (`at` not 0) is accepted only where it describes the volume (BackupBootHolds).
    bool ParseBootSector(uint64_t at);
    void LoadFat();
    uint32_t CountBadFatEntries();
    void BuildClusterMap();

    // --- cluster helpers (also used after the scan, from any thread) ---
    uint64_t HeapStart() const;
    // One past the last heap cluster that lies inside the volume.
    uint64_t DataLimit() const;
    // Whether a cluster lies on the heap inside the volume (2 up to its last cluster); after the
    // sector scan, whether the device sector lies inside the scanned range.
    bool IsDataCluster(uint64_t cluster) const;
    // Volume-relative sector of a heap cluster (its own number after the sector scan); UINT64_MAX,
    // past every source's end, for a number outside the heap.
    uint64_t ClusterToSector(uint64_t cluster) const;
    // One past the device sector of the heap's last cluster inside the volume (of the scanned range
    // after the sector scan).
    uint64_t DataEndSector() const;
    bool ReadCluster(uint64_t cluster, uint32_t sectorOffset, void *buffer, uint32_t sectorCount) const;
    // Whether the medium the scanner reads has failed a read (a failing disk).
    bool MediumFailedRead() const;
    // Cluster lists are 64-bit: after the sector scan a "cluster" is a sector of the device.
    // The chain as far as the copied table reads: an entry inside the table that does not read (the
    // work file's disk failed, or it lies past a copy cut short) ends the list as well, though not
    // the chain. The folder walks and the map read the clusters it lists; what decides a file's
    // layout asks GetClusterList or ChainFitsFile, which tell such a chain apart.
    std::vector<uint64_t> GetFatChain(uint64_t firstCluster) const;
    // The same chain as runs of consecutive clusters.
    ClusterRunList GetFatChainRuns(uint64_t firstCluster) const;
    // A file's clusters: a run from `firstCluster` when `contiguous`, else its chain as WalkFileChain
    // walks it, or none when an entry of the chain inside the copied table does not read (a cut chain
    // would give a short file). The run ends at the heap's last cluster (the sector scan's last
    // sector), whatever the size, and before a cluster of the volume's own structures, as the chain
    // does; none when a stop was asked for, or when the first cluster is a structure's.
    // `beforeStructure` tells whether the list ended before such a cluster short of the size.
    ClusterRunList GetClusterRuns(uint64_t firstCluster, uint64_t size, uint8_t contiguous,
                                  bool *beforeStructure = nullptr) const;
    // GetClusterRuns one cluster at a time.
    std::vector<uint64_t> GetClusterList(uint64_t firstCluster, uint64_t size, uint8_t contiguous) const;
    // Whether a file of `size` bytes from `firstCluster` reads through the allocation table: its chain
    // there ends after exactly the clusters the size needs. A scan-information file keeps no
    // follow-the-table flag, so a resumed scan tells it again from the copied table (a contiguous
    // file's table entries are not kept and do not make such a chain).
    // This walks for one question alone, to one cluster past the size's; a resume, whose files may
    // share a chain, asks ExFatChainLengths, which keeps what each walk learnt.
    // Nothing when an entry of the chain inside the copied table does not read: then it is not known.
    std::optional<bool> ChainFitsFile(uint64_t firstCluster, uint64_t size) const;
    // Whether a live file of a resumed scan is read through its chain (ExFatReadsThroughChain): a chain
    // that fits its size, or a broken one. Nothing when the walk's end is not known.
    std::optional<bool> FileFollowsChain(uint64_t firstCluster, uint64_t size) const;
    // The walk of a file's chain (GetClusterList's), ending at most `limit` clusters on. Unlike the
    // folder walks it ends before a link to a cluster of the root folder, a bitmap or the up-case
    // table (even one back to where it began): no file's chain runs into them. A first cluster
    // that is one of theirs gives no chain (ending in Structure).
    ExFatChainWalk WalkFileChain(uint64_t firstCluster, uint64_t limit) const;
    // Whether a cluster is one of the root folder's, an allocation bitmap's or the up-case table's.
    bool IsStructureCluster(uint64_t cluster) const;
    // The first such cluster from `cluster` on; UINT64_MAX when there is none (or after the sector
    // scan, which knows no structures).
    uint64_t NextStructureCluster(uint64_t cluster) const;
    // Learns the clusters of the volume's own structures: the root folder's from its chain, the
    // bitmaps' and the up-case table's from their entries in the root folder's first sector (first
    // cluster and data length, each no longer than such a structure can be), all inside the
    // volume. Only the root's when that sector does not read: false then.
    bool LearnStructureClusters();
    // A scan restored from a scan-information file, which keeps no heap offset, takes it from the
    // volume's boot sector that has the restored layout (`boot`, read by the caller). Without one the
    // heap is placed by the root folder: the first sector past the FAT that holds the volume's
    // allocation-bitmap entry (sized for its cluster count) and its up-case table entry is the root
    // folder's first. False when neither places the heap: it is then where formatters put it by
    // default, which is a guess.
    bool LearnHeapOffset(const ExFatBootSummary *boot);
    // Whether a boot summary describes the layout the scanner holds (cluster size, FAT place and
    // size, cluster count and root folder).
    bool HasLayoutOf(const ExFatBootSummary &boot) const;
    // The clusters a chain must hold for a file of `size` bytes to follow it, even more than the heap
    // holds; 0 when no chain is asked of it (no table, an empty or one-cluster file).
    uint64_t ChainClustersNeeded(uint64_t size) const;
    // The map byte of a cluster (1 in use, 0 free); every cluster is free without the map file.
    uint8_t ClusterMapByte(uint64_t cluster) const;

    // --- files carved from clusters in use (the root folder could not be read) ---
    // Whether the bitmap marks a cluster in use, or cannot tell it free (no map, or a part of the
    // bitmap that did not read).
    bool CarvedClusterInUse(uint64_t cluster) const;
    // How the carving reads a file it finds at `cluster`: one run from a free cluster; through the
    // copied table from one in use (Table); as one run when no table was copied (NoTable).
    CarvedLayout CarvingLayout(uint64_t cluster) const;
    // The same for a found file, after the scan or a resume: a scan-information file keeps no
    // bitmap, so a file carved from a cluster in use carries the mark kCarvedFromUsedCluster.
    CarvedLayout CarvedFileLayout(const DosDir &record) const;
    // The clusters the copied table gives a file carved at `cluster`, a cluster in use, at most
    // `limit` of them: where its entry links on (or ends a chain), its chain as WalkFileChain walks
    // it; where its entry is free, a file kept in one piece, so the run of clusters from it whose
    // entries are free too, up to one that begins another chain, holds a structure of the volume
    // or lies past the heap or the copied table. `beforeStructure`: either ended before a cluster of
    // the volume's own structures (none when `cluster` is one of theirs).
    ClusterRunList CarvedFileRuns(uint64_t cluster, uint64_t limit, bool *beforeStructure = nullptr) override;
    uint64_t CarvedClusterSector(uint64_t cluster) const override;

    // --- directory walk ---
    void WalkVolume();
    void WalkRoot(uint32_t rootCluster);
    // A folder kept in one run (`contiguous`) of `bytes` bytes is read over the clusters its size
    // gives (at most a folder's largest size, and no further than the volume's last cluster); a lost
    // one in its first cluster only; any other through its chain.
    void WalkFolder(uint8_t contiguous, uint64_t folderId, uint64_t firstCluster, uint8_t lostMode,
                    uint64_t bytes = 0);
    void LostFolderPass();
    // Fills `record` and `name` from the entry set at `offset` of a directory cluster; false when no
    // set stands there, its stream gives no name length or its name is empty.
    bool ParseEntrySet(const uint8_t *buffer, size_t size, uint32_t offset, DosDir *record, char16_t *name);
    bool IsLostFolderQueued(uint64_t firstCluster) const;
    void UnqueueLostFolder(uint64_t firstCluster);

    // --- carving and the sector scan ---
    // The clusters the allocation bitmap marks free; every cluster of the heap from 2 on when the
    // root folder could not be read (m_bRootUnreadable), but for the root's and those of the files
    // the walk found.
    void CarveFreeClusters();
    void ScanWithoutBootSector();

    // --- state, read by the scan-information writer and the tests ---
    uint8_t m_nFatState = 0; // 0 after an accepted boot sector; 2: chains are their first cluster
    uint8_t m_nFatKind = 0;  // FatKindCode::ExFat once a boot sector was read
    // 1 when the scan began copying the allocation table into its work file and did not write all
    // of it (the file could not be made, a write failed or a stop came first): the entries past the
    // copy are not known, and the copy must not be saved as the table.
    uint8_t m_bFatCopyCut = 0;
    uint8_t m_nScanFlag = 0;
    uint8_t m_bNoBoot = 0;
    uint32_t m_nClusterCount = 0;
    uint32_t m_nSectorsPerCluster = 0;
    uint32_t m_nFatLength = 0;
    uint64_t m_nClusterMapLength = 0;
    uint32_t m_nRootCluster = 0;
    uint32_t m_nFatOffset = 0;
    // From the boot sector; 0 for a scan restored without it (HeapStart then derives it).
    uint32_t m_nClusterHeapOffset = 0;
    ExFatWorkFile m_FatFile;        // "exFat"
    ExFatWorkFile m_ClusterMapFile; // "ClusterMap"
    uint64_t m_nVolumeLength = 0;
    LostFolderQueue<ExFatLostFolderNode> m_LostFolders;
    uint32_t m_nBitmapCluster = 2;
    // 1 when a sector of the allocation bitmap did not read or its chain ended before the heap's
    // clusters: a 0 in the map may then stand for a cluster in use.
    uint8_t m_bClusterMapPartial = 0;
    ExFatBootVerdict m_LastBootVerdict = ExFatBootVerdict::TooShort;

private:
    enum class WalkMode
    {
        Root,
        Folder,
        Lost,
    };

    uint64_t ClusterBytes() const { return uint64_t(m_nSectorsPerCluster) * kSectorSize; }
    // GetFatChain, ending once the chain holds `limit` clusters, and telling why it ended. A file's
    // walk (`file`) also ends before a structure cluster.
    ExFatChainWalk WalkFatChain(uint64_t firstCluster, uint64_t limit, bool file) const;
    // Clusters (from 2) whose sectors lie inside the scanned range: bounds the map and the carving.
    uint64_t ClustersInRange() const;
    bool ReadVolumeSectors(uint64_t relativeSector, void *buffer, uint32_t sectorCount) const;
    // Reads a folder's clusters in order (ExFatFolderReader) and scans each with the clusters that
    // follow it, into which an entry set that begins near its end runs on. A live folder's walk passes
    // over the clusters an earlier walk of this scan scanned: no two folders share a cluster, and a
    // damaged size or chain that runs into another folder's clusters would list its entries again,
    // and read them again for every such folder.
    void ScanDirectoryClusters(const ClusterRunList &clusters, uint64_t parentId, WalkMode mode);
    // The entry sets that begin in the first `clusterEnd` bytes of the `windowBytes` bytes at
    // `window` (a directory cluster and what follows it), from byte `from` on; gives where the scan
    // stopped, which may lie past `clusterEnd` when the last set ran on.
    size_t ScanDirectoryCluster(const uint8_t *window, size_t windowBytes, size_t clusterEnd, size_t from,
                                uint64_t dirCluster, uint64_t parentId, WalkMode mode);
    // Bytes of a directory's clusters after one of its clusters that hold the rest of the longest
    // entry set that may begin in it (whole clusters when they are small).
    size_t DirectoryTailBytes() const;
    // Fills `window` (a cluster and DirectoryTailBytes() more) with cluster `index` of a directory's
    // `clusters` and the start of those after it; zeros past the list.
    void ReadDirectoryWindow(const std::vector<uint64_t> &clusters, size_t index, std::vector<uint8_t> &window) const;
    void HandOverFile(DosDir *record, const char16_t *name);
    // While the root is unreadable, the clusters the file is read from are noted, so that the
    // carving does not find it again.
    void MarkHandedOver(const DosDir &record) override;
    void MeetFolder(DosDir *record, const char16_t *name, uint32_t entryOffset, uint64_t dirCluster);
    uint64_t GrowOverFreeClusters(uint64_t cluster, uint64_t wanted) override;
    uint64_t RawScanEnd() const override { return m_nRangeEnd; }
    uint64_t ClusterDeviceSector(uint64_t cluster) const override;
    void TakeBootSummary(const ExFatBootSummary &boot);

    // The clusters of the root folder, the bitmaps and the up-case table, as sorted runs that do not
    // touch each other.
    std::vector<ClusterRun> m_StructureRuns;
    ExFatWorkFolder m_WorkFolder;
    QSet<uint64_t> m_WalkedFolders;
    // The directory clusters the walks of live folders scanned in this scan.
    ClusterRunSet m_ScannedFolderClusters;
    int m_nFolderDepth = 0;
    uint64_t m_nRangeEnd = 0; // the range's own end: the boot sector's volume length may claim more
};
