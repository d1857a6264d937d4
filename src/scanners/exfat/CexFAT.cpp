#include "scanners/exfat/CexFAT.h"

#include "carving/RawFileSys.h"
#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "scanners/exfat/ExFatLayout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFatChunkSectors = 64;
constexpr size_t kMapBlock = 8 * CexFAT::kSectorSize; // map bytes of one bitmap sector

} // namespace

CexFAT::CexFAT()
    : ClusterFileSysScanner(ScanResultsSink::FsExFat, 0)
{
    theApp.Counters().reset();
    // The state object frees scanners it is given through these (it lives in a lower library).
    theApp.m_deleteExFat = [](CexFAT *p) { delete p; };
}

CexFAT::~CexFAT()
{
    Reset();
}

void CexFAT::Reset()
{
    m_pRecogniser.reset();
    m_FolderPath.clear();
    m_LostFolders.clear();
    m_CarvedTypeFolders = {};
    m_WalkedFolders.clear();
    m_ScannedFolderClusters = {};
    m_nFolderDepth = 0;
    m_FatFile.close();
    m_ClusterMapFile.close();
    FileSysScanner::Reset();
    m_nRangeEnd = 0;
    m_nFatState = 0;
    m_bFatCopyCut = 0;
    m_nFatKind = 0;
    m_nScanFlag = 0;
    m_bNoBoot = 0;
    m_nClusterCount = 0;
    m_nSectorsPerCluster = 0;
    m_nFatLength = 0;
    m_nClusterMapLength = 0;
    m_nRootCluster = 0;
    m_nFatOffset = 0;
    m_nClusterHeapOffset = 0;
    m_nDrive = 0;
    m_nVolumeLength = 0;
    m_nNextEntryId = 0;
    m_nBitmapCluster = 0;
    m_bClusterMapPartial = 0;
    m_StructureRuns.clear();
    m_bCarving = 0;
    m_bRootUnreadable = 0;
    ForgetFoundFileClusters();
    m_LastBootVerdict = ExFatBootVerdict::TooShort;
    theApp.Counters().reset();
}

void CexFAT::SetRange(uint64_t first, uint64_t end)
{
    FileSysScanner::SetRange(first, end);
    m_nRangeEnd = end;
    m_nVolumeLength = end > first ? end - first : 0;
    const DriveEntry *drive = g_pSelectedDrive;
    if (drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume)) {
        if (const VolumeDetail *detail = VolumeDetailOf(drive)) {
            m_nDrive = detail->IoDrive;
            theApp.g_nScanSectorSize = 512;
        }
    }
    m_nBitmapCluster = 2;
}

bool CexFAT::ReadVolumeSectors(uint64_t relativeSector, void *buffer, uint32_t sectorCount) const
{
    const uint64_t base = m_bNoBoot ? 0 : m_nStartSector;
    if (relativeSector > UINT64_MAX - base)
        return false;
    return ReadWriteSectors(m_nDrive, base + relativeSector, buffer, sectorCount * kSectorSize);
}

void CexFAT::Scan(int flag)
{
    m_nScanFlag = uint8_t(flag);
    m_bNoBoot = 0;
    m_LostFolders.clear();
    m_FolderPath.clearPending();
    m_WalkedFolders.clear();
    m_ScannedFolderClusters = {};
    m_nFolderDepth = 0;
    m_bRootUnreadable = 0;
    ForgetFoundFileClusters();
    ScannedSource::Begin();
    if (!ParseBootSector(0) && !ParseBootSector(exfat::kBackupBootSector)) {
        m_bNoBoot = 1;
        ScanWithoutBootSector();
        return;
    }
    LoadFat();
    WalkVolume();
    if (!theApp.g_bStop)
        CarveFreeClusters();
}

void CexFAT::TakeBootSummary(const ExFatBootSummary &boot)
{
    m_nVolumeLength = boot.volumeLength;
    m_nFatOffset = boot.fatOffset;
    m_nFatLength = boot.fatLength;
    m_nClusterHeapOffset = boot.clusterHeapOffset;
    m_nClusterCount = boot.clusterCount;
    m_nRootCluster = boot.rootCluster;
    m_nSectorsPerCluster = boot.sectorsPerCluster();
    m_nEndSector = m_nStartSector + m_nVolumeLength;
    m_nNextEntryId = m_nRootCluster == 0 ? 5 : uint64_t(m_nRootCluster) + 1;
    m_nFatState = 0;
}

bool CexFAT::ParseBootSector(uint64_t at)
{
    uint8_t sector[kSectorSize] = {};
    m_LastBootVerdict = ExFatBootVerdict::TooShort;
    if (!ReadVolumeSectors(at, sector, 1))
        return false;
    ExFatBootSummary boot;
    m_LastBootVerdict = CheckExFatBootSector(ByteReader(sector, sizeof sector), boot);
    m_nFatKind = FatKindCode::ExFat;
    if (m_LastBootVerdict != ExFatBootVerdict::Accepted)
        return false;
    // The copy counts only where it describes the volume that is there, not one formatted before.
    const uint64_t range = m_nRangeEnd > m_nStartSector ? m_nRangeEnd - m_nStartSector : 0;
    if (at != 0 && !BackupBootHolds(BackupBootKind::ExFat, ByteReader(sector, sizeof sector),
                                    [this, range](uint64_t s, uint8_t *buffer, uint32_t count) {
                                        return s < range && count <= range - s &&
                                               ReadVolumeSectors(s, buffer, count);
                                    }))
        return false;
    TakeBootSummary(boot);
    // Its serial is the scanned volume's, whatever the reader holds when the scan is saved.
    ScannedSource::NoteBootSector(sector, sizeof sector);
    return true;
}

uint64_t CexFAT::ClustersInRange() const
{
    const uint64_t heap = m_nStartSector + HeapStart();
    if (m_nSectorsPerCluster == 0 || m_nRangeEnd <= heap)
        return 0;
    return std::min<uint64_t>(m_nClusterCount, (m_nRangeEnd - heap) / m_nSectorsPerCluster);
}

void CexFAT::LoadFat()
{
    uint8_t first[kSectorSize] = {};
    if (ReadVolumeSectors(m_nFatOffset, first, 1) && first[0] == 0xF8 && first[1] == 0xFF && first[2] == 0xFF)
        CountBadFatEntries(); // shown as progress only

    // Cut until every sector of the copy is written: a table with a missing part must never pass
    // for a whole one, in the chains or in a saved scan.
    m_bFatCopyCut = 1;
    const QString folder = m_WorkFolder.choose(m_nDrive);
    if (!m_FatFile.recreate(folder, QStringLiteral("exFat")))
        return;
    m_nFatState = 0;
    // Only the sectors of the scanned range: a FAT length from a damaged sector cannot make the copy
    // run past the medium.
    const uint64_t fatStart = m_nStartSector + m_nFatOffset;
    const uint64_t sectors =
        m_nRangeEnd > fatStart ? std::min<uint64_t>(m_nFatLength, m_nRangeEnd - fatStart) : 0;
    std::vector<uint8_t> chunk(size_t(kFatChunkSectors) * kSectorSize);
    uint64_t written = 0;
    for (uint64_t at = 0; at < sectors && !theApp.g_bStop; at += kFatChunkSectors) {
        const uint32_t count = uint32_t(std::min<uint64_t>(kFatChunkSectors, sectors - at));
        if (!ReadVolumeSectors(m_nFatOffset + at, chunk.data(), count)) {
            // Sector by sector; one that does not read is copied as zeros, never as older bytes.
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t *one = chunk.data() + size_t(i) * kSectorSize;
                if (!ReadVolumeSectors(m_nFatOffset + at + i, one, 1))
                    std::memset(one, 0, kSectorSize);
            }
        }
        for (uint32_t i = 0; i < count && !theApp.g_bStop; ++i) {
            // After a failed write nothing more is added: a later sector would take its place.
            if (!m_FatFile.append(chunk.data() + size_t(i) * kSectorSize, kSectorSize))
                return;
            ++written;
            emit StepProgressBar();
        }
    }
    m_bFatCopyCut = written == sectors ? 0 : 1;
}

// Entries that point past the cluster heap but are no end mark.
uint32_t CexFAT::CountBadFatEntries()
{
    emit ProcessInfo(QStringLiteral("Verify FAT"));
    emit SetMaxProgressValue(m_nFatLength);
    emit SetProgressValue(1);
    const uint64_t dataLimit =
        m_nSectorsPerCluster == 0
            ? 2
            : (m_nVolumeLength - m_nFatOffset - m_nFatLength) / m_nSectorsPerCluster + 2;
    const uint64_t fatStart = m_nStartSector + m_nFatOffset;
    const uint64_t sectors =
        m_nRangeEnd > fatStart ? std::min<uint64_t>(m_nFatLength, m_nRangeEnd - fatStart) : 0;
    uint32_t bad = 0;
    uint8_t sector[kSectorSize];
    for (uint64_t s = 0; s < sectors && !theApp.g_bStop; ++s) {
        if (!ReadVolumeSectors(m_nFatOffset + s, sector, 1)) {
            ++bad;
        } else {
            const ByteReader bytes(sector, sizeof sector);
            for (size_t at = 0; at < kSectorSize; at += 4) {
                const uint32_t value = bytes.u32le(at);
                if (value != exfat::kEndOfChain && value > dataLimit)
                    ++bad;
            }
        }
        emit StepProgressBar();
    }
    return bad;
}

// One byte per cluster from the allocation bitmap, which is taken to start at cluster 2.
void CexFAT::BuildClusterMap()
{
    m_nClusterMapLength = 0;
    m_bClusterMapPartial = 1;
    if (!m_ClusterMapFile.recreate(m_WorkFolder.path(), QStringLiteral("ClusterMap")))
        return;
    bool partial = false;
    emit ProcessInfo(QStringLiteral("Searching Critical Information"));
    const uint64_t spc = std::max<uint32_t>(1, m_nSectorsPerCluster);
    emit SetMaxProgressValue(quint32(spc * ((m_nClusterCount / 4096 + spc - 1) / spc)));
    emit SetProgressValue(2);
    const uint64_t bits = ClustersInRange();
    uint64_t index = 0;
    uint8_t sector[kSectorSize];
    std::vector<uint8_t> block(kMapBlock);
    for (uint64_t cluster : GetFatChain(m_nBitmapCluster)) {
        for (uint32_t s = 0; s < m_nSectorsPerCluster && index < bits && !theApp.g_bStop; ++s) {
            emit StepProgressBar();
            if (!ReadCluster(cluster, s, sector, 1)) {
                std::memset(sector, 0, sizeof sector);
                partial = true;
            }
            std::fill(block.begin(), block.end(), 0);
            for (size_t b = 0; b < kMapBlock && index < bits; ++b, ++index)
                block[b] = (sector[b / 8] >> (b % 8)) & 1;
            if (!m_ClusterMapFile.append(block.data(), block.size()))
                return;
            m_nClusterMapLength += block.size();
        }
        if (index >= bits || theApp.g_bStop)
            break;
    }
    m_bClusterMapPartial = partial || index < bits ? 1 : 0;
}

uint8_t CexFAT::ClusterMapByte(uint64_t cluster) const
{
    uint8_t value = 0;
    if (cluster < 2 || !m_ClusterMapFile.readAt(cluster - 2, &value, 1))
        return 0;
    return value;
}

uint64_t CexFAT::HeapStart() const
{
    if (m_nClusterHeapOffset != 0)
        return m_nClusterHeapOffset;
    // A scan restored without the heap offset: the heap follows the FAT, aligned to the FAT offset.
    if (m_nFatOffset == 0)
        return 0;
    return (uint64_t(m_nFatLength + m_nFatOffset - 1) / m_nFatOffset + 1) * m_nFatOffset;
}

uint64_t CexFAT::DataLimit() const
{
    if (m_nSectorsPerCluster == 0)
        return 2;
    // The heap's clusters that lie inside the volume: the cluster count may claim more. A scanner
    // given no range (made by hand) has no length to bound them by.
    if (m_nVolumeLength == 0)
        return 2 + uint64_t(m_nClusterCount);
    const uint64_t heap = HeapStart();
    const uint64_t inVolume = m_nVolumeLength > heap ? (m_nVolumeLength - heap) / m_nSectorsPerCluster : 0;
    return 2 + std::min<uint64_t>(m_nClusterCount, inVolume);
}

bool CexFAT::IsDataCluster(uint64_t cluster) const
{
    // After the sector scan a "cluster" is a device sector of the scanned range.
    if (m_bNoBoot)
        return cluster >= m_nStartSector && cluster < m_nRangeEnd;
    return cluster >= 2 && cluster < DataLimit();
}

uint64_t CexFAT::ClusterToSector(uint64_t cluster) const
{
    // A number outside the heap (read from a damaged table or a scan-information file) names no
    // sector of the volume: it is placed past every source's end rather than wrapped round.
    if (!IsDataCluster(cluster))
        return UINT64_MAX;
    // In the sector scan (one sector per cluster, heap at 2) every number maps to itself; inside
    // the heap the product stays below the volume's length.
    return m_bNoBoot ? cluster : (cluster - 2) * m_nSectorsPerCluster + HeapStart();
}

uint64_t CexFAT::ClusterDeviceSector(uint64_t cluster) const
{
    const uint64_t sector = ClusterToSector(cluster);
    if (sector == UINT64_MAX || m_bNoBoot)
        return sector;
    return sector <= UINT64_MAX - m_nStartSector ? m_nStartSector + sector : UINT64_MAX;
}

uint64_t CexFAT::DataEndSector() const
{
    if (m_bNoBoot)
        return m_nRangeEnd;
    const uint64_t end = HeapStart() + (DataLimit() - 2) * m_nSectorsPerCluster;
    return end > UINT64_MAX - m_nStartSector ? UINT64_MAX : m_nStartSector + end;
}

bool CexFAT::ReadCluster(uint64_t cluster, uint32_t sectorOffset, void *buffer, uint32_t sectorCount) const
{
    if (!buffer || sectorCount == 0)
        return false;
    if (!IsDataCluster(cluster)) {
        std::memset(buffer, 0, size_t(sectorCount) * kSectorSize);
        return false;
    }
    return ReadVolumeSectors(ClusterToSector(cluster) + sectorOffset, buffer, sectorCount);
}

bool CexFAT::MediumFailedRead() const
{
    const std::shared_ptr<SectorSource> medium = OpenDriveSource(m_nDrive);
    return medium && medium->hasFailedRead();
}

std::vector<uint64_t> CexFAT::GetFatChain(uint64_t firstCluster) const
{
    return GetFatChainRuns(firstCluster).list();
}

ClusterRunList CexFAT::GetFatChainRuns(uint64_t firstCluster) const
{
    return WalkFatChain(firstCluster, UINT64_MAX, false).clusters;
}

ExFatChainWalk CexFAT::WalkFileChain(uint64_t firstCluster, uint64_t limit) const
{
    return WalkFatChain(firstCluster, limit, true);
}

bool CexFAT::IsStructureCluster(uint64_t cluster) const
{
    return NextStructureCluster(cluster) == cluster;
}

uint64_t CexFAT::NextStructureCluster(uint64_t cluster) const
{
    if (m_bNoBoot)
        return UINT64_MAX;
    cluster = std::max<uint64_t>(cluster, 2);
    uint64_t next = m_nRootCluster >= cluster ? m_nRootCluster : UINT64_MAX;
    // The first run that ends after the cluster.
    const auto run = std::upper_bound(m_StructureRuns.begin(), m_StructureRuns.end(), cluster,
                                      [](uint64_t c, const ClusterRun &r) { return c < r.first + r.count; });
    if (run != m_StructureRuns.end())
        next = std::min(next, std::max(run->first, cluster));
    return next;
}

bool CexFAT::LearnStructureClusters()
{
    m_StructureRuns.clear();
    if (m_bNoBoot || m_nSectorsPerCluster == 0 || !IsDataCluster(m_nRootCluster))
        return true;
    const uint64_t clusterBytes = ClusterBytes();
    std::vector<ClusterRun> runs;
    const auto add = [&runs](const ClusterRunList &list) {
        runs.insert(runs.end(), list.runs().begin(), list.runs().end());
    };
    // The root folder: its chain, as far as a folder may reach.
    add(WalkFatChain(m_nRootCluster, (kLargestFolderBytes + clusterBytes - 1) / clusterBytes, false)
            .clusters);

    // Formatters put the bitmaps and the up-case table among the root's first entries. Each lies in
    // the clusters its data length needs from its first, as formatters make it (and as its chain
    // goes, where the table says otherwise); no longer than a bitmap of the heap or an up-case table
    // of every character, so that a damaged length does not make the heap a structure.
    uint8_t sector[kSectorSize];
    const bool rootRead = ReadCluster(m_nRootCluster, 0, sector, 1);
    if (rootRead) {
        const ByteReader entries(sector, sizeof sector);
        constexpr size_t kMaxStructures = 3; // two bitmaps (with a second table) and the up-case table
        size_t found = 0;
        for (size_t at = 0; at + exfat::kEntrySize <= sizeof sector && found < kMaxStructures;
             at += exfat::kEntrySize) {
            const uint8_t type = sector[at];
            if (type != exfat::kAllocationBitmap && type != exfat::kUpcaseTable)
                continue;
            const uint32_t first = entries.u32le(at + 20);
            if (!IsDataCluster(first) || first == m_nRootCluster)
                continue;
            ++found;
            const uint64_t longest =
                type == exfat::kAllocationBitmap ? (uint64_t(m_nClusterCount) + 7) / 8 : kLargestUpcaseBytes;
            const uint64_t bytes = std::min(entries.u64le(at + 24), longest);
            const uint64_t clusters = std::min(
                std::max<uint64_t>(1, (bytes + clusterBytes - 1) / clusterBytes), DataLimit() - first);
            runs.push_back(ClusterRun{first, clusters});
            add(WalkFatChain(first, clusters, false).clusters);
        }
    }

    // Sorted, overlapping and adjoining runs joined.
    std::sort(runs.begin(), runs.end(),
              [](const ClusterRun &a, const ClusterRun &b) { return a.first < b.first; });
    for (const ClusterRun &run : runs) {
        if (!m_StructureRuns.empty()) {
            ClusterRun &last = m_StructureRuns.back();
            if (run.first <= last.first + last.count) {
                last.count = std::max(last.count, run.first + run.count - last.first);
                continue;
            }
        }
        m_StructureRuns.push_back(run);
    }
    return rootRead;
}

bool CexFAT::HasLayoutOf(const ExFatBootSummary &boot) const
{
    return boot.sectorsPerCluster() == m_nSectorsPerCluster && boot.fatOffset == m_nFatOffset &&
           boot.fatLength == m_nFatLength && boot.clusterCount == m_nClusterCount &&
           boot.rootCluster == m_nRootCluster;
}

bool CexFAT::LearnHeapOffset(const ExFatBootSummary *boot)
{
    if (m_bNoBoot)
        return true;
    if (boot && HasLayoutOf(*boot) && boot->clusterHeapOffset != 0) {
        m_nClusterHeapOffset = boot->clusterHeapOffset;
        return true;
    }
    m_nClusterHeapOffset = 0;
    if (m_nSectorsPerCluster == 0 || m_nClusterCount == 0 || m_nRootCluster < 2 ||
        m_nRootCluster - 2 >= m_nClusterCount)
        return false;
    // The heap starts after the FAT (after both copies where there are two): the root folder's first
    // sector lies its clusters further on. Formatters align the heap to at most a few MiB.
    constexpr uint64_t kSearchSectors = 64 * 2048; // 64 MiB
    constexpr uint32_t kChunkSectors = 256;
    const uint64_t rootOffset = uint64_t(m_nRootCluster - 2) * m_nSectorsPerCluster;
    const uint64_t from = uint64_t(m_nFatOffset) + m_nFatLength + rootOffset;
    const uint64_t range = m_nRangeEnd > m_nStartSector ? m_nRangeEnd - m_nStartSector : 0;
    const uint64_t to = std::min(range, from + kSearchSectors);
    std::vector<uint8_t> chunk(size_t(kChunkSectors) * kSectorSize);
    for (uint64_t at = from; at < to && !theApp.g_bStop; at += kChunkSectors) {
        const uint32_t count = uint32_t(std::min<uint64_t>(kChunkSectors, to - at));
        // The sector layer reads around what fails; what does not arrive is zeros, which no root holds.
        if (!ReadVolumeSectors(at, chunk.data(), count))
            continue;
        for (uint32_t i = 0; i < count; ++i) {
            if (!IsExFatRootFolderStart(ByteReader(chunk.data() + size_t(i) * kSectorSize, kSectorSize),
                                        m_nClusterCount))
                continue;
            const uint64_t heap = at + i - rootOffset;
            if (heap > UINT32_MAX)
                return false;
            m_nClusterHeapOffset = uint32_t(heap);
            return true;
        }
    }
    return false;
}

// The chain ends at an end mark, a free or meaningless entry, a cluster outside the heap (or past the
// volume's end), the end of the copied table, a cluster already listed (a loop), for a file a cluster
// of one of the volume's structures, or once it holds `limit` clusters. An entry inside the
// copied table that does not read ends the walk, but where the chain ends is then not known. A first
// cluster outside the heap gives no chain.
ExFatChainWalk CexFAT::WalkFatChain(uint64_t firstCluster, uint64_t limit, bool file) const
{
    ExFatChainWalk walk;
    if (!IsDataCluster(firstCluster)) {
        walk.end = ExFatChainEnd::OutsideHeap;
        return walk;
    }
    // A file that starts in one of the volume's own structures has nothing of its own there.
    if (file && IsStructureCluster(firstCluster)) {
        walk.end = ExFatChainEnd::Structure;
        return walk;
    }
    if (m_nFatState == 2) {
        walk.clusters.push_back(firstCluster);
        return walk;
    }
    const uint64_t end = DataLimit();
    // The clusters met, as runs: a long chain costs memory for the places it jumps, not its length.
    ClusterRunSet seen;
    uint64_t cluster = firstCluster;
    for (;;) {
        if (theApp.g_bStop) {
            walk.end = ExFatChainEnd::Unreadable;
            break;
        }
        if (!seen.insert(cluster)) {
            walk.end = ExFatChainEnd::Loop;
            walk.jumped = true; // the link back
            break;
        }
        walk.clusters.push_back(cluster);
        if (walk.clusters.size() >= limit) {
            walk.end = ExFatChainEnd::Limit;
            break;
        }
        uint8_t entry[4];
        if (!m_FatFile.readAt(cluster * 4, entry, sizeof entry)) {
            // Past the copied table the chain ends; inside it the work file failed. Past a copy cut
            // short lies the part of the table that was never written.
            const bool unreadable = m_bFatCopyCut || cluster * 4 + sizeof entry <= m_FatFile.size();
            walk.end = unreadable ? ExFatChainEnd::Unreadable : ExFatChainEnd::TableEnd;
            break;
        }
        const uint64_t next = ByteReader(entry, sizeof entry).u32le(0);
        if (next == exfat::kEndOfChain) {
            walk.end = ExFatChainEnd::EndMark;
            break;
        }
        if (next < 2 || next >= exfat::kBadCluster) {
            walk.end = ExFatChainEnd::Free;
            break;
        }
        if (next >= end) {
            walk.end = ExFatChainEnd::OutsideHeap;
            break;
        }
        if (file && IsStructureCluster(next)) {
            walk.end = ExFatChainEnd::Structure;
            break;
        }
        if (next != cluster + 1)
            walk.jumped = true;
        cluster = next;
    }
    return walk;
}

bool ExFatReadsThroughChain(uint64_t needed, uint64_t length, ExFatChainEnd end, bool jumped)
{
    if (length == needed)
        return true;
    if (length > needed || length == 0)
        return false;
    switch (end) {
    case ExFatChainEnd::Loop:
    case ExFatChainEnd::Structure:
        // Nothing links to itself or into the root, the bitmap or the up-case table, not even a
        // stale entry under a file kept in one run.
        return true;
    case ExFatChainEnd::OutsideHeap:
        return length >= 2;
    case ExFatChainEnd::Limit:
    case ExFatChainEnd::Unreadable:
        return false;
    case ExFatChainEnd::EndMark:
    case ExFatChainEnd::Free:
    case ExFatChainEnd::TableEnd:
        break;
    }
    return jumped;
}

uint64_t CexFAT::ChainClustersNeeded(uint64_t size) const
{
    const uint64_t clusterBytes = uint64_t(m_nSectorsPerCluster) * kSectorSize;
    if (m_nFatState == 2 || clusterBytes == 0 || size == 0)
        return 0;
    const uint64_t needed = size / clusterBytes + (size % clusterBytes != 0);
    // More than the heap holds is needed too: no chain fits it, but one may be read as far as it goes.
    return needed < 2 ? 0 : needed;
}

std::optional<bool> CexFAT::ChainFitsFile(uint64_t firstCluster, uint64_t size) const
{
    const uint64_t needed = ChainClustersNeeded(size);
    // The heap holds no chain longer than its cluster count.
    if (needed == 0 || needed > m_nClusterCount)
        return false;
    // A chain that runs on past the clusters the size needs does not fit whatever follows: the
    // walk ends one cluster after them.
    const ExFatChainWalk walk = WalkFatChain(firstCluster, needed + 1, true);
    if (walk.end == ExFatChainEnd::Unreadable && !theApp.g_bStop)
        return std::nullopt;
    return walk.clusters.size() == needed;
}

std::optional<bool> CexFAT::FileFollowsChain(uint64_t firstCluster, uint64_t size) const
{
    const uint64_t needed = ChainClustersNeeded(size);
    if (needed == 0)
        return false;
    const ExFatChainWalk walk = WalkFatChain(firstCluster, needed + 1, true);
    if (walk.end == ExFatChainEnd::Unreadable)
        return std::nullopt;
    return ExFatReadsThroughChain(needed, walk.clusters.size(), walk.end, walk.jumped);
}

std::vector<uint64_t> CexFAT::GetClusterList(uint64_t firstCluster, uint64_t size, uint8_t contiguous) const
{
    return GetClusterRuns(firstCluster, size, contiguous).list();
}

ClusterRunList CexFAT::GetClusterRuns(uint64_t firstCluster, uint64_t size, uint8_t contiguous,
                                      bool *beforeStructure) const
{
    if (beforeStructure)
        *beforeStructure = false;
    if (!contiguous && m_nFatState != 2) {
        // A chain cut short where the table did not read would be saved as the whole file.
        ExFatChainWalk walk = WalkFatChain(firstCluster, UINT64_MAX, true);
        if (walk.end == ExFatChainEnd::Unreadable && !theApp.g_bStop)
            return {};
        if (beforeStructure)
            *beforeStructure = walk.end == ExFatChainEnd::Structure;
        return std::move(walk.clusters);
    }
    ClusterRunList runs;
    // A first cluster outside the heap names none of the volume's sectors.
    if (size == 0 || m_nSectorsPerCluster == 0 || !IsDataCluster(firstCluster) || theApp.g_bStop)
        return runs;
    const uint64_t sectors = size / kSectorSize + (size % kSectorSize != 0);
    const uint64_t wanted = sectors / m_nSectorsPerCluster + (sectors % m_nSectorsPerCluster != 0);
    // A size read from a damaged entry can reach far past the volume: the run ends at its last
    // cluster (in the sector scan a "cluster" is a sector of the range). It ends before the
    // volume's own structures as a chain does: none of their clusters holds a file's data.
    const uint64_t limit = m_bNoBoot ? m_nRangeEnd : DataLimit();
    const uint64_t structure = NextStructureCluster(firstCluster);
    const uint64_t end = std::min(limit, structure);
    if (beforeStructure)
        *beforeStructure = structure < limit && wanted > structure - firstCluster;
    runs.append(firstCluster, std::min(wanted, end - firstCluster));
    return runs;
}
