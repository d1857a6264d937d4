// NTFileSys: the free clusters of the volume from its $Bitmap, carved for signatures, and the
// sector-by-sector scan of a volume without usable NTFS structures.

#include "scanners/ntfs/NTFileSys.h"

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "media/SectorAccess.h"
#include "scanners/CarvedFiles.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

// Sectors read per batch when carving a volume larger than kSmallVolumeSectors; divided by the
// sectors per cluster it gives the clusters per batch, e.g. 2048 / 8 = 256 clusters.
constexpr uint32_t kBatchSectors = 2048;
// On a volume of at most this many sectors each batch is a single cluster and only its first
// sector is read and matched.
constexpr uint64_t kSmallVolumeSectors = 3000;
// The $Bitmap is read this many sectors at a time, so one buffer is reused whatever the bitmap's
// length.
constexpr uint32_t kBitmapChunkSectors = 256;

} // namespace

// The MFT's place for the free-cluster search when the scan did not leave it: from the selected
// volume, else from the boot sector or the one at the end of the range; then its run table.
bool NTFileSys::LocateMftForCarving()
{
    // A start sector of 0 in the drive's detail counts as unknown and leaves the place to the boot
    // sector.
    if (const VolumeDetail *detail = VolumeDetailOf(g_pSelectedDrive); detail && detail->MftStartSector != 0)
        m_nMftSector = detail->MftStartSector;
    if (m_nMftSector == 0) {
        uint8_t sector[kSectorSize] = {};
        std::optional<BootSector> boot;
        if (ReadSectors(0, sector, kSectorSize))
            boot = ParseBootSector(sector, sizeof sector);
        // The copy of the boot sector kept at m_nVolumeSectors is tried only when sector 0 gives
        // none.
        if (!boot) {
            std::memset(sector, 0, sizeof sector);
            if (ReadSectors(m_nVolumeSectors, sector, kSectorSize))
                boot = ParseBootSector(sector, sizeof sector);
        }
        // Without a boot sector that also passes HasWalkedSectorSize no MFT place is taken and the
        // search gives up.
        if (!boot || !HasWalkedSectorSize(*boot))
            return false;
        // Cluster numbers become sectors in 64 bits, e.g. 8 sectors per cluster and MFT cluster
        // 786432 give sector 6291456.
        m_nMftSector = uint64_t(m_nSectorsPerCluster) * boot->mftCluster;
        m_nMftMirrorSector = uint64_t(m_nSectorsPerCluster) * boot->mirrorCluster;
    }
    // A run table already loaded is kept; LoadMft drops any table whose first run does not start
    // at m_nMftSector.
    if (m_MftRuns.empty() && !LoadMft())
        return false;
    // The later divisions by m_nSectorsPerCluster need a valid cluster size, so without one no
    // carving is done.
    return IsClusterSize(m_nSectorsPerCluster);
}

void NTFileSys::BuildFreeClusterList()
{
    // Cleared first, so on any failure the list stays empty, IsClusterFree reports no cluster free
    // and CarveFreeClusters reads nothing.
    m_FreeExtents.clear();
    if (!LocateMftForCarving())
        return;
    // $Bitmap, record 6: its runs, from its extension records when it has an attribute list. The
    // runs read before a refused extension record are used; the clusters past them count as in use.
    LoadedRecord bitmap;
    // A refused $Bitmap record leaves no free extents at all.
    if (LoadRecord(6, RecordParse::File, bitmap) != RecordRefusal::None)
        return;
    std::vector<MftRun> runs;
    uint64_t sectors = 0;
    if (bitmap.hasAttributeList) {
        CollectListRuns(bitmap.bytes, RecordParse::File, 0, runs, sectors);
    } else if (bitmap.descriptor.kind == KindDataRuns) {
        uint16_t offset = bitmap.descriptor.offset;
        sectors = DecodeRunList(bitmap.bytes, kRecordSize, offset, runs, false, m_nSectorsPerCluster);
    }
    ReadBitmapExtents(runs, sectors);
}

// The bitmap's sectors read a chunk at a time along its runs; only the bits of the volume's clusters
// are looked at. Sectors that cannot be read, or lie in a sparse run, count as clusters in use.
void NTFileSys::ReadBitmapExtents(const std::vector<MftRun> &runs, uint64_t sectors)
{
    emit ProcessInfo(QStringLiteral("Searching critical information"));
    emit SetMaxProgressValue(quint32(uint64_t(m_nSectorsPerCluster) * sectors));
    emit SetProgressValue(1);

    const uint64_t clusters = m_nVolumeSectors / m_nSectorsPerCluster;
    // Bitmap sectors needed, at 8 * kSectorSize bits each, rounded up; with 512-byte sectors,
    // 1,000,000 clusters need 245 sectors, and bitmap bytes past them are never read.
    const uint64_t bitmapSectors = (clusters + 8 * kSectorSize - 1) / (8 * kSectorSize);
    FreeExtentCollector collector(clusters);
    uint64_t n = 0; // bitmap sectors read so far, over all runs
    std::vector<uint8_t> chunk(size_t(kBitmapChunkSectors) * kSectorSize);
    for (const RunExtent &e : PlaceRuns(runs, m_nSectorsPerCluster)) {
        if (theApp.g_bStop || n >= bitmapSectors)
            break;
        // A run longer than the sectors still needed is cut short.
        const uint64_t length = std::min<uint64_t>(e.sectors, bitmapSectors - n);
        for (uint64_t done = 0; done < length && !theApp.g_bStop;) {
            const uint32_t count = uint32_t(std::min<uint64_t>(kBitmapChunkSectors, length - done));
            // The fill is what makes a skipped or failed read count as in use: every bit stays
            // set. A first sector of 0 is handled like a sparse run.
            std::fill(chunk.begin(), chunk.end(), 0xFF);
            if (!e.sparse && e.firstSector > 0)
                ReadSectors(uint64_t(e.firstSector) + done, chunk.data(), count * kSectorSize);
            // Every chunk is fed, read or not, and in stream order, so the collector's bit
            // position stays aligned with cluster numbers.
            collector.Feed(chunk.data(), size_t(count) * kSectorSize);
            // One progress step per bitmap sector.
            for (uint32_t s = 0; s < count; ++s)
                emit StepProgressBar();
            done += count;
            n += count;
        }
    }
    m_FreeExtents = collector.Take();
}

bool NTFileSys::IsClusterFree(uint64_t cluster) const
{
    // The extents are in ascending order: the last one that begins at or before the cluster.
    auto it = std::upper_bound(m_FreeExtents.begin(), m_FreeExtents.end(), cluster,
                               [](uint64_t c, const FreeExtent &e) { return c < e.first; });
    // No extent begins at or before the cluster; e.g. with one extent {first 100, count 50},
    // cluster 99 lands here, 120 is free and 150 is not.
    if (it == m_FreeExtents.begin())
        return false;
    --it;
    return cluster < it->first + it->count;
}

void NTFileSys::CarveFreeClusters()
{
    // Guards the division below and the batch sizing.
    if (!IsClusterSize(m_nSectorsPerCluster))
        return;
    const uint64_t total = m_nVolumeSectors / m_nSectorsPerCluster;
    const bool batched = m_nVolumeSectors > kSmallVolumeSectors;
    // At least one cluster per batch, even when a cluster is larger than kBatchSectors.
    const uint64_t clustersPerBatch = batched ? std::max<uint64_t>(1, kBatchSectors / m_nSectorsPerCluster) : 1;
    const uint32_t clusterBytes = uint32_t(m_nSectorsPerCluster) * kSectorSize;
    m_pRecogniser = std::make_unique<RawFileSys>();
    // Carved files get ids past every MFT record number, so they never collide with found records.
    m_nNextCarvedId = MftRecordCount() + 1;
    // Makes SizeUserType grow user types over free clusters rather than raw sectors.
    m_bCarving = 1;

    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral("   Entries Found"));
    emit SetMaxProgressValue(quint32(total));
    emit SetProgressValue(0);
    theApp.g_bRawFilesFolderMade = 0;
    theApp.g_ScanClock.restart();

    std::vector<uint8_t> batch(size_t(batched ? clustersPerBatch * m_nSectorsPerCluster : 1) * kSectorSize);
    // First cluster not yet claimed by an exactly sized carved file; clusters below it are
    // skipped.
    uint64_t next = 0;
    for (uint64_t k = 0; k < total;) {
        emit SetProgressValue(quint32(k));
        if (theApp.g_bStop)
            break;
        QString elapsed;
        QString left;
        if (k != 0) {
            const uint64_t seconds = uint64_t(theApp.g_ScanClock.elapsed() / 1000);
            elapsed = CarvingClockText(seconds, QStringLiteral("elapsed"));
            // Time left is extrapolated from the rate so far, e.g. 1000 of 5000 clusters in 20 s
            // gives 80 s left.
            left = CarvingClockText(uint64_t(double(total - k) / double(k) * double(seconds)), QStringLiteral("left"));
        }
        emit ProcessInfo(QStringLiteral("Reading Cluster ") + QString::number(k) + QStringLiteral("  of  ") +
                             QString::number(total),
                         elapsed, left);
        // The last batch is cut to the clusters left in the volume.
        const uint64_t here = std::min<uint64_t>(clustersPerBatch, total - k);
        // A batch without a free cluster is not read; a batch whose read fails is not matched, so
        // no earlier batch is looked at again in its place.
        bool anyFree = false;
        // The check stops at the first free cluster that is not already claimed.
        for (uint64_t i = 0; i < here && !anyFree; ++i)
            anyFree = k + i >= next && IsClusterFree(k + i);
        const uint32_t sectorsHere = batched ? uint32_t(here * m_nSectorsPerCluster) : 1;
        const bool read = anyFree && ReadSectors(ClusterToSector(k), batch.data(), sectorsHere * kSectorSize);
        for (uint64_t i = 0; read && i < here && !theApp.g_bStop; ++i) {
            const uint64_t c = k + i;
            if (c < next || !IsClusterFree(c))
                continue;
            // Each cluster's bytes start at its own offset in the batch; the matcher is given
            // everything from there to the batch's end.
            const size_t at = batched ? size_t(i) * clusterBytes : 0;
            DosDir out{};
            char typeName[16] = {};
            uint8_t exact = 0;
            HeaderEntry signature{};
            const uint64_t sector = m_nStartSector + ClusterToSector(c);
            if (!MatchCarvingSignature(batch.data() + at, size_t(sectorsHere) * kSectorSize - at, typeName, &signature,
                                       &out, m_pRecogniser.get(), m_nDrive, sector, &exact,
                                       [&](const HeaderEntry &h) { return SizeUserType(h, &out, sector, c); }))
                continue;
            // A match that could not be sized is dropped.
            if (out.nSize == 0)
                continue;
            const CarvedHit hit = MakeCarvedHit(typeName, c, out);
            AddCarvedFileTo(CarvingTarget{*this, m_CarvedTypeFolders, m_nNextCarvedId,
                                          ScanResultsSink::FsNtfs, kRootRecord, kTypeFolderCap},
                            hit, nullptr);
            // An exact size claims its clusters, e.g. 10000 bytes over 4096-byte clusters claim 3,
            // so next = c + 3.
            if (exact == 1)
                next = c + (hit.size + clusterBytes - 1) / clusterBytes;
        }
        // Jumps past a carved file that runs beyond this batch.
        k = std::max(k + here, next);
    }
    // The extent list and type folders are only needed while carving and are emptied afterwards.
    m_FreeExtents = {};
    m_CarvedTypeFolders = {};
}

bool NTFileSys::SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster)
{
    // FileSize is taken in KiB and turned into bytes.
    const uint64_t wanted = uint64_t(header.FileSize) * 1024;
    uint64_t size = 0;
    if (m_bCarving) {
        const uint64_t total = m_nVolumeSectors / m_nSectorsPerCluster;
        // The next free cluster after `current`, from the extent list; 0 when none is left.
        auto nextFree = [&](uint64_t current) -> uint64_t {
            const uint64_t c = current + 1;
            auto it = std::upper_bound(m_FreeExtents.begin(), m_FreeExtents.end(), c,
                                       [](uint64_t v, const FreeExtent &e) { return v < e.first; });
            uint64_t found = 0;
            if (it != m_FreeExtents.begin() && c < std::prev(it)->first + std::prev(it)->count)
                found = c;
            else if (it != m_FreeExtents.end())
                found = it->first;
            // A free cluster at or past the volume's end counts as none left.
            return found < total ? found : 0;
        };
        // Growth runs from the matched cluster along free clusters only, reading through
        // ReadCluster, up to the wanted byte count.
        size = GrowUserTypeOverClusters(cluster, uint64_t(m_nSectorsPerCluster) * kSectorSize, wanted, nextFree,
                                        [&](uint64_t c, uint8_t *probe) { return ReadCluster(c, 0, probe, 1); });
    } else {
        // Outside carving the size grows over consecutive sectors, bounded by the volume's end as
        // a drive sector.
        size = GrowUserTypeOverSectors(m_nDrive, sector, m_nStartSector + m_nVolumeSectors, wanted);
    }
    if (out)
        out->nSize = size;
    // Always accepted; a size of 0 makes the callers drop the match.
    return true;
}

void NTFileSys::RawSectorScan()
{
    m_pRecogniser = std::make_unique<RawFileSys>();
    // Raw scans number their carved files from 6; m_bCarving = 0 makes SizeUserType grow over
    // sectors.
    m_nNextCarvedId = 6;
    m_bCarving = 0;
    ScanSectorsForSignatures(*this, m_nDrive, m_nStartSector, m_nStartSector + m_nVolumeSectors,
                             [this](uint64_t sector, const uint8_t *data, size_t size) -> uint64_t {
                                 DosDir out{};
                                 char typeName[16] = {};
                                 uint8_t exact = 0;
                                 HeaderEntry signature{};
                                 if (!MatchCarvingSignature(data, size, typeName, &signature, &out, m_pRecogniser.get(),
                                                            m_nDrive, sector, &exact, [&](const HeaderEntry &h) {
                                                                return SizeUserType(h, &out, sector, 0);
                                                            }) ||
                                     out.nSize == 0)
                                     return 0;
                                 AddCarvedFileTo(CarvingTarget{*this, m_CarvedTypeFolders, m_nNextCarvedId,
                                                               ScanResultsSink::FsNtfs, kRootRecord,
                                                               kTypeFolderCap},
                                                 MakeCarvedHit(typeName, sector, out), nullptr);
                                 // An exact size tells the scan how many sectors to skip, e.g.
                                 // 1300 bytes over 512-byte sectors gives 3; 0 lets it go on at
                                 // the next sector.
                                 return exact == 1 ? (out.nSize + kSectorSize - 1) / kSectorSize : 0;
                             },
                             true);
    m_CarvedTypeFolders = {};
    // The recogniser is released once the scan ends.
    m_pRecogniser.reset();
}
