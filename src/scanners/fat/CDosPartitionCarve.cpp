// Carving of CDosPartition: files found by their signatures in free clusters (after the walk), in
// every cluster of the data area when the root folder could not be read, or in every sector of a
// volume whose boot sector could not be used. Found files go into one folder per type below "Raw
// Files".

#include "scanners/fat/CDosPartition.h"

#include "carving/RawFileSys.h"
#include "media/GlobalApp.h"
#include "media/ReadPosition.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "scanners/CarvedFiles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kBatchSectors = 2048;
constexpr uint64_t kSmallVolumeSectors = 3000;

} // namespace

void CDosPartition::CarveFreeClusters()
{
    if (m_nSectorsPerCluster == 0)
        return;
    // Only what the source holds is read: a volume it holds the start of ends its carving there.
    const uint64_t length = std::min(m_nVolumeLength, RangeLength());
    if (length <= SystemSectors())
        return;
    m_pRecogniser = std::make_unique<RawFileSys>();
    const uint64_t dataLimit = RangeDataLimit();
    const bool batched = length > kSmallVolumeSectors;
    // Large volumes: 2048 sectors per read. Small ones: the first sector of one cluster per read.
    const uint32_t batchSectors = batched ? kBatchSectors : 1;
    const uint64_t clustersPerBatch = batched ? kBatchSectors / m_nSectorsPerCluster : 1;
    const uint32_t clusterBytes = ClusterBytes();
    // Without the root folder every cluster is looked at, used or free (whatever the FAT), but those
    // of the files found before it: a file found in a cluster in use is read through its chain, and
    // a file found in a free one passes over the free clusters it covers, not a used one among them
    // (where another file may start).
    const bool everyCluster = m_bRootUnreadable != 0;
    const auto passedOver = [&](uint64_t c) {
        return everyCluster ? FoundFileClustersEnd(c) > c : ClusterMapByte(c) != 0;
    };
    const auto passedOverTo = [&](uint64_t c, uint64_t end) {
        for (uint64_t k = c + 1; everyCluster && k < end; ++k)
            if (CarvedFileLayout(k) != CarvedLayout::FreeClusters)
                return k;
        return end;
    };

    m_bCarving = 1;
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral("   Entries Found"));
    emit SetMaxProgressValue(quint32(dataLimit - 2));
    emit SetProgressValue(1);
    theApp.g_ScanClock.restart();
    theApp.g_bRawFilesFolderMade = 0;

    const QElapsedTimer clock = theApp.g_ScanClock;
    const auto progressText = [dataLimit](uint64_t cluster) {
        return QStringLiteral("Reading Cluster ") + QString::number(cluster) + QStringLiteral("  of  ") +
               QString::number(dataLimit);
    };
    const auto leftText = [dataLimit](uint64_t seconds, uint64_t done) {
        const double rest = double(dataLimit - 2 - done) / double(done) * double(seconds);
        return CarvingClockText(uint64_t(rest), QStringLiteral("left"));
    };
    // While one read holds the carving up (a bad area searched sector by sector), the label shows
    // the cluster being read and the time goes on.
    uint64_t reported = 2; // the batch of the last label, read by the watch under its lock
    const uint64_t dataStart = m_nStartSector + SystemSectors();
    HeldReadWatch watch([&](uint64_t sector) {
        uint64_t cluster = reported;
        if (sector >= dataStart && (sector - dataStart) / m_nSectorsPerCluster < dataLimit - 2)
            cluster = (sector - dataStart) / m_nSectorsPerCluster + 2;
        const uint64_t seconds = uint64_t(clock.elapsed() / 1000);
        const uint64_t done = reported - 2;
        emit ProcessInfo(progressText(cluster), CarvingClockText(seconds, QStringLiteral("elapsed")),
                         seconds != 0 && done != 0 ? leftText(seconds, done) : QString());
    });

    std::vector<uint8_t> batch(size_t(batchSectors) * kSectorSize);
    uint64_t next = 2;
    bool first = true;
    for (uint64_t k = 2; k < dataLimit;) {
        emit SetProgressValue(quint32(k));
        if (theApp.g_bStop)
            break;
        QString elapsed;
        QString left;
        if (!first) {
            const uint64_t seconds = uint64_t(clock.elapsed() / 1000);
            const uint64_t done = k - 2;
            if (seconds != 0 && done != 0) {
                elapsed = CarvingClockText(seconds, QStringLiteral("elapsed"));
                left = leftText(seconds, done);
            }
        }
        first = false;
        watch.Report([&] {
            reported = k;
            emit ProcessInfo(progressText(k), elapsed, left);
        });
        // Only the clusters of the data area are read; a failed read is not matched, so no
        // earlier batch is looked at again in its place.
        const uint64_t clustersHere = std::min<uint64_t>(clustersPerBatch, dataLimit - k);
        const uint32_t sectorsHere = batched ? uint32_t(clustersHere * m_nSectorsPerCluster) : 1;
        const bool read = ReadCluster(k, 0, batch.data(), uint16_t(sectorsHere));
        for (uint64_t i = 0; read && i < clustersHere && !theApp.g_bStop; ++i) {
            const uint64_t c = k + i;
            if (c < next || passedOver(c))
                continue;
            const uint64_t sector = ClusterToSector(c) + m_nStartSector;
            const size_t at = batched ? size_t(i) * clusterBytes : 0;
            const size_t available = size_t(sectorsHere) * kSectorSize - at;
            if (const CarvedLayout layout = everyCluster ? CarvedFileLayout(c) : CarvedLayout::FreeClusters;
                layout != CarvedLayout::FreeClusters)
                CarveInUseAt(batch.data() + at, available, sector, c, clusterBytes, layout);
            else if (const uint64_t covered = CarveAt(batch.data() + at, available, sector, c, clusterBytes))
                next = passedOverTo(c, c + covered);
        }
        k = std::max(k + clustersHere, next);
    }
    m_pRecogniser.reset();
}

// Only clusters of the data area, and of the map, can continue a user-defined type. One found in a
// cluster in use without a usable FAT (while the root folder could not be read) continues over the
// clusters that follow it, as it is saved; with one it follows its chain (CarveInUseAt).
uint64_t CDosPartition::GrowOverFreeClusters(uint64_t cluster, uint64_t wanted)
{
    const bool overUsed = ClusterMapByte(cluster) != 0;
    const uint64_t lastCluster = std::min<uint64_t>(
        {overUsed ? UINT64_MAX : uint64_t(m_ClusterMap.size()),
         m_nVolumeLength / std::max<uint8_t>(1, m_nSectorsPerCluster), DataLimit()});
    return GrowUserTypeOverClusters(
        cluster, ClusterBytes(), wanted,
        [&](uint64_t current) -> uint64_t {
            uint64_t c = current + 1;
            while (!overUsed && c < lastCluster && m_ClusterMap[size_t(c)] != 0)
                ++c;
            return c < lastCluster ? c : 0;
        },
        [this](uint64_t c, uint8_t *probe) { return ReadCluster(c, 0, probe, 1); });
}

void CDosPartition::ScanWithoutBootSector()
{
    // A layout under which a found sector number is its own "cluster": ClusterToSector(s) == s, so
    // the cluster helpers read carved files back from where they were found.
    m_nSectorsPerFat = 1;
    m_nFatCount = 2;
    m_nReservedSectors = 0;
    m_nRootDirSectors = 0;
    m_nFatState = 2;
    m_nSectorsPerCluster = 1;
    m_FatTable = {};
    ScanRawSectors();
}
