// Carving of CexFAT: files found by their signatures in the clusters the allocation bitmap marks
// free (after the walk), in every cluster of the heap when the root folder could not be read, or in
// every sector of a volume whose boot sectors could not be used. Found files go into one folder per
// type below "Raw Files", under the exFAT root.

#include "scanners/exfat/CexFAT.h"

#include "carving/RawFileSys.h"
#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "scanners/CarvedFiles.h"

#include <algorithm>
#include <cstring>

namespace {

// Clusters per 2048-sector read: whole clusters of a power-of-two size up to 512 sectors, else one.
uint64_t clustersPerBatch(uint32_t sectorsPerCluster)
{
    if (sectorsPerCluster != 0 && sectorsPerCluster <= 512 &&
        (sectorsPerCluster & (sectorsPerCluster - 1)) == 0)
        return CexFAT::kBatchSectors / sectorsPerCluster;
    return 1;
}

} // namespace

void CexFAT::CarveFreeClusters()
{
    if (m_nSectorsPerCluster == 0 || m_nVolumeLength < uint64_t(m_nFatOffset) + m_nFatLength)
        return;
    m_pRecogniser = std::make_unique<RawFileSys>();
    const uint64_t perBatch = clustersPerBatch(m_nSectorsPerCluster);
    const uint64_t clusterBytes = ClusterBytes();
    // Clusters whose sectors lie inside the scanned range, from 2; the carving looks from 4 on
    // (2 and 3 hold the bitmap and the up-case table). Without the root folder the bitmap's and the
    // up-case table's places are not known, and every cluster from 2 on is looked at but the root's
    // (which did not read) and those of the files the walk found.
    // A file found in a cluster in use is read as the copied table gives its clusters, and those are
    // passed over; one found in a free cluster passes over the clusters it covers up to the first in
    // use (where another file may start).
    const bool everyCluster = m_bRootUnreadable != 0;
    const uint64_t start = everyCluster ? 2 : 4;
    const uint64_t end = ClustersInRange() + 2;
    const uint64_t total = m_nClusterCount > start ? m_nClusterCount - start : 0;
    const auto passedOver = [this](uint64_t c) {
        return IsStructureCluster(c) || FoundFileClustersEnd(c) > c;
    };
    const auto passedOverTo = [&](uint64_t c, uint64_t to) {
        for (uint64_t k = c + 1; everyCluster && k < to; ++k)
            if (CarvedClusterInUse(k))
                return k;
        return to;
    };

    m_bCarving = 1;
    theApp.g_bRawFilesFolderMade = 0;
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral("   Entries Found"));
    emit SetMaxProgressValue(quint32(total));
    emit SetProgressValue(3);
    theApp.g_ScanClock.restart();

    std::vector<uint8_t> batch(size_t(kBatchSectors) * kSectorSize);
    std::vector<uint8_t> map(static_cast<size_t>(perBatch), 0);
    uint64_t next = start;
    bool first = true;
    for (uint64_t k = start; k < end && !theApp.g_bStop;) {
        QString elapsed;
        QString left;
        if (!first) {
            const uint64_t seconds = uint64_t(theApp.g_ScanClock.elapsed() / 1000);
            const uint64_t done = k - start;
            if (seconds != 0 && done != 0) {
                elapsed = CarvingClockText(seconds, QStringLiteral("elapsed"));
                const double rest = double(total > done ? total - done : 0) / double(done) * double(seconds);
                left = CarvingClockText(uint64_t(rest), QStringLiteral("left"));
            }
        }
        first = false;
        emit ProcessInfo(QStringLiteral("Reading Cluster ") + QString::number(k) + QStringLiteral(" of ") +
                             QString::number(m_nClusterCount),
                         elapsed, left);
        emit SetProgressValue(quint32(k));
        const uint64_t clustersHere = std::min<uint64_t>(perBatch, end - k);
        // The map bytes of the batch in one read; without the map every cluster counts as free.
        std::fill(map.begin(), map.end(), 0);
        if (everyCluster) {
            for (uint64_t i = 0; i < clustersHere; ++i)
                map[size_t(i)] = passedOver(k + i) ? 1 : 0;
        } else if (m_ClusterMapFile.isOpen()) {
            const uint64_t mapSize = m_ClusterMapFile.size();
            const uint64_t from = k - 2;
            if (from < mapSize)
                m_ClusterMapFile.readAt(from, map.data(),
                                        size_t(std::min<uint64_t>(clustersHere, mapSize - from)));
        }
        bool anyFree = false;
        for (uint64_t i = 0; i < clustersHere; ++i)
            anyFree = anyFree || (k + i >= next && map[size_t(i)] == 0);
        // A batch whose read fails is not matched: no earlier batch is looked at again in its place.
        const uint32_t sectorsHere =
            uint32_t(perBatch == 1 ? kBatchSectors : clustersHere * m_nSectorsPerCluster);
        const bool read = anyFree && ReadCluster(k, 0, batch.data(), sectorsHere);
        for (uint64_t i = 0; read && i < clustersHere && !theApp.g_bStop; ++i) {
            const uint64_t c = k + i;
            // A file carved earlier in the batch may have passed over this cluster since its map was made.
            if (c < next || map[size_t(i)] != 0 || (everyCluster && passedOver(c)))
                continue;
            const uint64_t sector = ClusterToSector(c) + m_nStartSector;
            const size_t at = size_t(i * clusterBytes);
            const size_t available = size_t(sectorsHere) * kSectorSize - at;
            if (const CarvedLayout layout = everyCluster ? CarvingLayout(c) : CarvedLayout::FreeClusters;
                layout != CarvedLayout::FreeClusters)
                CarveInUseAt(batch.data() + at, available, sector, c, clusterBytes, layout);
            else if (const uint64_t covered = CarveAt(batch.data() + at, available, sector, c, clusterBytes))
                next = passedOverTo(c, c + covered);
        }
        k = std::max(k + clustersHere, next);
    }
    m_bCarving = 0;
}

// A user-defined type continues over the clusters the bitmap marks free, within the range; over
// those that follow, used or not, when the root folder could not be read (as its file is saved).
uint64_t CexFAT::GrowOverFreeClusters(uint64_t cluster, uint64_t wanted)
{
    const uint64_t lastCluster = std::min<uint64_t>(
        m_nVolumeLength / std::max<uint32_t>(1, m_nSectorsPerCluster), ClustersInRange() + 2);
    const bool everyCluster = m_bRootUnreadable != 0;
    return GrowUserTypeOverClusters(
        cluster, ClusterBytes(), wanted,
        [&](uint64_t current) -> uint64_t {
            uint64_t c = current + 1;
            while (!everyCluster && c < lastCluster && ClusterMapByte(c) != 0 && !theApp.g_bStop)
                ++c;
            return c < lastCluster ? c : 0;
        },
        [this](uint64_t c, uint8_t *probe) { return ReadCluster(c, 0, probe, 1); });
}

bool CexFAT::CarvedClusterInUse(uint64_t cluster) const
{
    return !m_ClusterMapFile.isOpen() || m_bClusterMapPartial || ClusterMapByte(cluster) != 0;
}

CarvedLayout CexFAT::CarvingLayout(uint64_t cluster) const
{
    if (m_bNoBoot || !CarvedClusterInUse(cluster))
        return CarvedLayout::FreeClusters;
    return m_nFatState == 2 || !m_FatFile.isOpen() ? CarvedLayout::NoTable : CarvedLayout::Table;
}

CarvedLayout CexFAT::CarvedFileLayout(const DosDir &record) const
{
    if (m_bNoBoot || record.bSignatureFound != kCarvedFromUsedCluster)
        return CarvedLayout::FreeClusters;
    return m_nFatState == 2 || !m_FatFile.isOpen() ? CarvedLayout::NoTable : CarvedLayout::Table;
}

ClusterRunList CexFAT::CarvedFileRuns(uint64_t cluster, uint64_t limit)
{
    ClusterRunList runs;
    if (!IsDataCluster(cluster) || limit == 0 || m_nFatState == 2)
        return runs;
    const auto entryAt = [this](uint64_t c, uint32_t &value) {
        uint8_t bytes[4];
        if (!m_FatFile.readAt(c * 4, bytes, sizeof bytes))
            return false;
        value = ByteReader(bytes, sizeof bytes).u32le(0);
        return true;
    };
    uint32_t value = 0;
    if (!entryAt(cluster, value) || value != 0)
        return WalkFileChain(cluster, limit).clusters;
    // Entries of the run are read a block at a time: a file of many clusters costs few reads.
    const uint64_t heapEnd = DataLimit();
    uint64_t count = 1;
    std::vector<uint8_t> block;
    uint64_t blockFirst = 0;
    while (count < limit && cluster + count < heapEnd && !theApp.g_bStop) {
        const uint64_t c = cluster + count;
        if (IsStructureCluster(c))
            break;
        if (block.empty() || c - blockFirst >= block.size() / 4) {
            const uint64_t entries = std::min<uint64_t>({1024, heapEnd - c, limit - count});
            block.assign(size_t(entries * 4), 0);
            blockFirst = c;
            if (!m_FatFile.readAt(c * 4, block.data(), block.size())) {
                // Near the copy's end: the entries that read, one at a time.
                if (!entryAt(c, value) || value != 0)
                    break;
                block.clear();
                ++count;
                continue;
            }
        }
        if (ByteReader(block.data(), block.size()).u32le(size_t(c - blockFirst) * 4) != 0)
            break;
        ++count;
    }
    runs.append(cluster, count);
    return runs;
}

uint64_t CexFAT::CarvedClusterSector(uint64_t cluster) const
{
    const uint64_t sector = ClusterToSector(cluster);
    if (sector == UINT64_MAX || m_bNoBoot)
        return sector;
    return sector > UINT64_MAX - m_nStartSector ? UINT64_MAX : m_nStartSector + sector;
}

void CexFAT::ScanWithoutBootSector()
{
    // A layout under which a found sector number is its own "cluster": ClusterToSector(s) == s, so
    // the cluster helpers read carved files back from where they were found.
    m_nSectorsPerCluster = 1;
    m_nFatLength = 1;
    m_nFatOffset = 1;
    m_nClusterHeapOffset = 2;
    m_nFatState = 2;
    m_bFatCopyCut = 0;
    m_FatFile.close();
    m_ClusterMapFile.close();
    ScanRawSectors();
}
