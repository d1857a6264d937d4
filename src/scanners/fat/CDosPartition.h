#pragma once

#include "media/DosDir.h"
#include "media/VolumeCodes.h"
#include "scanners/CarvedRecords.h"
#include "scanners/ClusterFileSysScanner.h"
#include "scanners/ClusterRunList.h"
#include "scanners/WalkFolderPath.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RawFileSys;
struct HeaderEntry;

// What one FAT boot sector says about the volume's layout.
struct FatBootSummary
{
    uint8_t kind = FatKindCode::Fat16;
    uint8_t sectorsPerCluster = 0;
    uint16_t bytesPerSector = 512; // checked only: the scan works in sectors of 512 bytes
    uint8_t fatCount = 2;          // 1 or 2: the data area follows the last copy
    uint32_t reservedSectors = 0;
    uint16_t rootDirSectors = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t rootCluster = 0;
    uint64_t totalSectors = 0; // the volume's own count: the 16-bit field, or the 32-bit one when that is 0
    uint8_t media = 0;         // the media byte (media/FatMediaByte.h), which each FAT copy begins with
};

// Why a boot sector was refused; None when it was accepted.
enum class BootRefusal : uint8_t
{
    None,
    ClusterSize,          // sectors per cluster not a power of two up to 128
    BytesPerSector,       // not 512: the scan addresses the volume in sectors of 512 bytes
    FatCount,             // not 1 or 2
    NoFatOrReserved,      // no sector a FAT or no reserved sector
    Fat32FatSize,         // FAT32 whose FAT does not map its clusters, or holds more than 2^28 entries
    Fat32RootCluster,     // FAT32 root cluster below 2
    Fat16FatSize,         // FAT12/16 with more than 265 sectors a FAT
    FatPastTenth,         // a FAT not under a tenth of the volume
    SystemAreaPastVolume, // reserved area, FATs and root area do not end inside the volume
};

// A deleted folder met during the walk, visited by the lost-folder pass.
struct LostFolderNode
{
    uint64_t firstCluster = 0;
    uint64_t parentId = 0;
    uint32_t entryOffset = 0;    // inside its directory buffer
    uint32_t dirCluster = 0;     // 0: the FAT12/16 root area
    int64_t prevDirCluster = -1; // -1: none
};

// The scanner of FAT12, FAT16 and FAT32 volumes: boot sector and backup, choice of a FAT copy, the
// cluster usage map, the directory walk with deleted entries and lost folders, the carving of free
// clusters, and the sector scan used when no boot sector holds. After a scan the cluster helpers
// serve previews and savers from the tables the scan left (no locks: nothing changes them then).
//
// Every number taken from the disk is checked before it sizes a buffer or a loop. Sector numbers
// and sizes are 64-bit. Names read from the disk are kept as they are (they may hold "/", "\", NUL
// or be "." / ".."): whoever turns one into a path must make it safe.
class CDosPartition : public ClusterFileSysScanner
{
    Q_OBJECT

public:
    static constexpr uint32_t kSectorSize = 512;
    static constexpr size_t kNameUnits = kFoundNameUnits;
    static constexpr uint32_t kMaxFat16Sectors = 265;
    static constexpr uint32_t kMaxFat32Sectors = 2097152; // 2^28 entries of 4 bytes
    static constexpr int kMaxFolderDepth = 128;
    static constexpr uint16_t kTypeFolderCap = kCarvedTypeFolderCap;

    CDosPartition();
    ~CDosPartition() override;

    void Reset() override;
    // Takes the drive byte of a selected volume as well.
    void SetRange(uint64_t first, uint64_t end) override;
    void Scan(int flag) override;

    // --- boot sector (no I/O) ---
    // Fills `out` from a boot sector; false when sectors per cluster is not a power of two up to 128
    // (the rest is then left unfilled) or the sector is shorter than 512 bytes. The kind is the
    // sector's own: FAT32 where the 16-bit sectors-per-FAT field is 0, else FAT12 below 4,085
    // clusters and FAT16 from there.
    static bool ParseBootSector(const uint8_t *sector, size_t size, FatBootSummary &out);
    // Reserved area, FATs and root area of a boot summary, in sectors.
    static uint64_t SystemSectorsOf(const FatBootSummary &boot);
    // The acceptance rules plus the legal ranges a FAT buffer is sized from: the first rule a
    // summary breaks, or BootRefusal::None. The FAT is weighed against `volumeLength`; the reserved
    // area, the FATs and the root area must also end inside `rangeLength`, the part of the volume
    // the source holds (the same length unless the source ends before the volume does).
    static BootRefusal AcceptBootSummary(const FatBootSummary &boot, uint64_t volumeLength,
                                         uint64_t rangeLength = UINT64_MAX);
    // The length a boot sector's volume is weighed and walked by when the scanned range is
    // `rangeLength` sectors. When the range is the whole source (`wholeSource`) and the volume's own
    // count is longer, the source ends before the volume does (a card imaged short, an imaging
    // stopped halfway): the volume keeps its own length, provided its FAT maps every cluster of
    // it. Otherwise the range's length.
    static uint64_t VolumeLengthOf(const FatBootSummary &boot, uint64_t rangeLength, bool wholeSource);

    // A scan restored from a scan-information file, which keeps neither the FAT count nor the FAT32
    // root folder's first cluster, takes both from the volume's boot sector (or its copy at 6, where
    // it describes the volume) that has the restored layout (`boot`, when the caller read it
    // already), and reads the table with the kind that boot sector gives. Without one, a second FAT
    // is looked for where the layout puts it: a copy there of the restored table, or of the first
    // FAT, over its first sectors confirms two. False when neither tells how many FATs the volume
    // has: the data area is then placed after two, as most volumes have them, but that is a guess.
    // Without `readBootSectors` the boot sector and its copy are not read (the caller read them
    // already and none had the layout).
    bool LearnLayout(const FatBootSummary *boot = nullptr, bool readBootSectors = true);
    // Whether a boot summary describes the layout the scanner holds (cluster size, reserved area,
    // FAT and root area sizes).
    bool HasLayoutOf(const FatBootSummary &boot) const;

    // --- allocation table ---
    void ChooseFat();
    bool CompareFatCopies(std::vector<uint8_t> &first, std::vector<uint8_t> &second);
    uint32_t CountBadFatEntries(uint32_t firstSector, int copy);
    bool LoadFat();
    void PrepareClusterMap();
    void BuildClusterMap();
    // Value of FAT entry `index` of a table of the given kind; false when it does not lie wholly
    // inside the table.
    static bool ReadFatEntry(const uint8_t *table, size_t size, uint8_t kind, uint64_t index,
                             uint32_t &value);

    // --- cluster helpers (also used after the scan) ---
    // Whether a cluster lies inside the volume's data area (2 up to its last cluster); after the
    // sector scan, whether the device sector lies inside the scanned range.
    bool IsDataCluster(uint64_t cluster) const;
    // Volume-relative sector of a data cluster (its own number after the sector scan); UINT64_MAX,
    // past every source's end, for a number outside the data area.
    uint64_t ClusterToSector(uint64_t cluster) const;
    // One past the device sector of the data area's last cluster (of the scanned range after the
    // sector scan): nothing past it belongs to the volume's files.
    uint64_t DataEndSector() const;
    bool ReadCluster(uint64_t cluster, uint16_t sectorOffset, void *buffer, uint16_t sectorCount);
    // Cluster lists are 64-bit: after the sector scan a "cluster" is a sector of the device.
    std::vector<uint64_t> GetFatChain(uint64_t firstCluster);
    // The same chain as runs of consecutive clusters, at most `limit` of them; the walk keeps what
    // it met as runs too.
    ClusterRunList GetFatChainRuns(uint64_t firstCluster, uint64_t limit = UINT64_MAX);
    // A file's chain: GetFatChainRuns, but ending before any cluster of the FAT32 root folder, which
    // holds no file's data (none when the first cluster is one of them: `beforeRoot` is then set,
    // as it is when the chain ended before one).
    ClusterRunList FileChainRuns(uint64_t firstCluster, bool *beforeRoot = nullptr,
                                 uint64_t limit = UINT64_MAX);
    // A file's clusters: with `contiguous` clear and a usable table its chain (FileChainRuns);
    // otherwise the first cluster and then the free clusters after it (every next cluster without a
    // map, up to the root folder's next cluster) until the size is covered, the data area ends or a
    // stop is asked for. `beforeRoot` as for FileChainRuns.
    ClusterRunList GetClusterRuns(uint64_t firstCluster, uint64_t size, uint8_t contiguous,
                                  bool *beforeRoot = nullptr);
    // The walk behind GetClusterRuns with `contiguous` set, to be taken a piece at a time; none for a
    // first cluster outside the data area or of the FAT32 root folder.
    std::optional<FreeClusterRuns> FreeRunsFrom(uint64_t firstCluster, uint64_t size) const;
    // Whether a cluster is one of the FAT32 root folder's (as far as a folder reaches), and the first
    // of them from `cluster` on (UINT64_MAX: none). Known once the cluster map is prepared.
    bool IsRootCluster(uint64_t cluster) const { return NextRootCluster(cluster) == cluster; }
    uint64_t NextRootCluster(uint64_t cluster) const;
    // How a file carved at `cluster` is read (the carving of every cluster finds files in used ones
    // too): over the free clusters that follow when the FAT marks the cluster free (as the map does),
    // through its chain when the FAT marks it in use, as one run when no FAT is usable. It is the
    // same after a resume, which restores the table.
    CarvedLayout CarvedFileLayout(uint64_t cluster) const;
    // The chain from a cluster in use, as FileChainRuns gives it (ending before the root folder's).
    ClusterRunList CarvedFileRuns(uint64_t cluster, uint64_t limit, bool *beforeStructure = nullptr) override;
    uint64_t CarvedClusterSector(uint64_t cluster) const override;
    // GetClusterRuns one cluster at a time.
    std::vector<uint64_t> GetClusterList(uint64_t firstCluster, uint64_t size, uint8_t contiguous);
    uint64_t DataLimit() const;
    // The data limit of the clusters that lie inside the scanned range (below DataLimit() when the
    // source ends before the volume does).
    uint64_t RangeDataLimit() const;

    // --- directory walk ---
    void WalkVolume();
    int CheckDirEntry(const uint8_t *entry, uint64_t clusterLimit, uint32_t *outCluster);
    bool ParseDirEntry(const uint8_t *buffer, size_t size, uint32_t offset, DosDir *record,
                       int64_t prevCluster, char16_t *name, uint32_t currentCluster);
    void WalkRootDirectory();
    void WalkFat32Root(uint32_t rootCluster);
    void WalkFolder(uint64_t folderId, uint32_t firstCluster, uint8_t contiguous);
    bool ParseFolderCluster(const uint8_t *buffer, size_t size, DosDir *recordTemplate, int64_t prevCluster,
                            uint32_t currentCluster);
    void LostFolderPass();
    void VisitLostFolder(uint64_t folderId, uint32_t firstCluster, uint8_t deleted);
    bool IsSelectedFileName(const char16_t *name);
    bool IsSelectedExtension(const QString &extension);
    bool IsLostFolderQueued(uint64_t firstCluster) const;
    void UnqueueLostFolder(uint64_t firstCluster);

    // --- carving and the sector scan ---
    void CarveFreeClusters();
    void ScanWithoutBootSector();

    // --- state, read by the scan-information writer and the tests ---
    uint8_t m_bNoBoot = 0;
    uint64_t m_nVolumeLength = 0; // the range's length, or the volume's own when the source is shorter
    uint64_t m_nClusterCount = 0;
    uint32_t m_nSectorsPerFat = 0;
    uint8_t m_nFatCount = 2; // copies of the FAT before the root area and the data area
    uint32_t m_nRootCluster = 0;
    uint8_t m_nFatState = 0;
    uint8_t m_nSectorsPerCluster = 0;
    std::vector<uint8_t> m_FatTable;
    uint8_t m_nFatKind = 0; // FatKindCode
    uint8_t m_nBootMedia = 0; // the accepted boot sector's media byte; 0 when none was read (a resume)
    uint32_t m_nRootDirSectors = 0;
    uint32_t m_nReservedSectors = 0;
    LostFolderQueue<LostFolderNode> m_LostFolders;
    std::vector<uint8_t> m_ClusterMap; // 0 free, 1 in use, 2 first cluster of a handed-over deleted entry
    bool m_bMapAllUsed = false;        // no usable FAT: every cluster counts as used, without a map
    // The FAT32 root folder's clusters, sorted runs that do not touch (PrepareClusterMap learns them).
    std::vector<ClusterRun> m_RootRuns;

    // Map byte of a cluster: 1 for every cluster when no FAT was usable; 0 past the map's end.
    uint8_t ClusterMapByte(uint64_t cluster) const;

private:
    uint32_t EntriesPerFatSector() const;
    uint64_t DataSectors() const;
    uint64_t SystemSectors() const;
    // Where the FAT12/16 root area starts, after the reserved area and every FAT.
    uint64_t RootAreaSector() const;
    uint64_t RangeLength() const { return m_nEndSector > m_nStartSector ? m_nEndSector - m_nStartSector : 0; }
    uint32_t FatEndMark() const;
    uint32_t ClusterBytes() const { return uint32_t(m_nSectorsPerCluster) * kSectorSize; }
    bool ReadVolumeSectors(uint64_t relativeSector, void *buffer, uint32_t sectorCount);
    bool ReadFatCopySectors(int copy, uint64_t sector, void *buffer, uint32_t sectorCount);
    bool SecondFatConfirmed();
    // Whether the FAT32 copy of the boot sector (at 6) in `sector` (512 bytes) describes the volume
    // that is there rather than one formatted over it (BackupBootHolds).
    bool CopyDescribesVolume(const uint8_t *sector);
    void ApplyBootSummary(const FatBootSummary &boot);
    bool FirstSectorStartsWithDots(uint32_t cluster, bool needDotDot);
    bool DeletedFileCandidatePasses(const QString &extension, const uint8_t *sector);
    void HandOverFile(DosDir *record, const char16_t *name, bool fat32Root);
    void MarkHandedOver(const DosDir &record) override;
    void MeetFolder(DosDir *record, const char16_t *name, uint32_t entryOffset, uint32_t dirCluster,
                    int64_t prevDirCluster, uint8_t walkingDeleted);
    void BuildSelectedExtensions();
    uint64_t GrowOverFreeClusters(uint64_t cluster, uint64_t wanted) override;
    uint64_t RawScanEnd() const override { return m_nStartSector + m_nVolumeLength; }
    uint64_t ClusterDeviceSector(uint64_t cluster) const override;
    void MarkFolderWalked(uint64_t cluster);
    // Fills m_RootRuns from the table (the root's first cluster alone without one).
    void LearnRootClusters();
    // GetFatChainRuns, or for a `file` FileChainRuns.
    ClusterRunList ChainRuns(uint64_t firstCluster, bool file, bool *beforeRoot, uint64_t limit);

    QSet<uint64_t> m_WalkedFolders; // folders walked in this scan: a loop in the tree ends here
    int m_nFolderDepth = 0;
    QSet<QString> m_SelectedExtensions;
    bool m_bSelectedExtensionsBuilt = false;
};
