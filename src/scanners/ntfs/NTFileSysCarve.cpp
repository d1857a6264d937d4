// NTFileSys: the free clusters of the volume carved for signatures, the sector-by-sector scan of a
// volume without usable NTFS structures, and the file data operations of previews and savers.

#include "scanners/NTFileSys.h"

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
#include "media/RawFileSys.h"
#include "media/SectorAccess.h"
#include "scanners/CarvedFiles.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

constexpr uint32_t kBatchSectors = 2048;
constexpr uint64_t kSmallVolumeSectors = 3000;
constexpr uint32_t kBitmapChunkSectors = 256;

} // namespace

void NTFileSys::BuildFreeClusterList()
{
    m_FreeExtents.clear();
    if (const VolumeDetail *detail = VolumeDetailOf(g_pSelectedDrive); detail && detail->MftStartSector != 0)
        m_nMftSector = detail->MftStartSector;
    if (m_nMftSector == 0) {
        // The boot sector, or the one at the end of the range.
        uint8_t sector[kSectorSize] = {};
        std::optional<BootSector> boot;
        if (ReadSectors(0, sector, kSectorSize))
            boot = ParseBootSector(sector, sizeof sector);
        if (!boot) {
            std::memset(sector, 0, sizeof sector);
            if (ReadSectors(m_nVolumeSectors, sector, kSectorSize))
                boot = ParseBootSector(sector, sizeof sector);
        }
        if (!boot)
            return;
        m_nMftSector = uint64_t(m_nSectorsPerCluster) * boot->mftCluster;
        m_nMftMirrorSector = uint64_t(m_nSectorsPerCluster) * boot->mirrorCluster;
    }
    if (m_MftRuns.empty() && !LoadMft())
        return;
    if (!IsClusterSize(m_nSectorsPerCluster))
        return;

    // $Bitmap, record 6: its runs, from its extension records when it has an attribute list.
    std::vector<MftRun> runs;
    uint64_t sectors = 0;
    uint8_t record[kRecordSize];
    MftRecordDescriptor d;
    bool list = false;
    if (!ReadRecord(6, record) || !FixRecord(record, kRecordSize) || !ParseRecord(record, kRecordSize, false, d, list))
        return;
    if (list) {
        if (const auto records = GetAttributeListRecords(record)) {
            for (uint32_t r : *records) {
                uint8_t extension[kRecordSize];
                MftRecordDescriptor e;
                bool eList = false;
                if (!ReadRecord(r, extension) || !FixRecord(extension, kRecordSize) ||
                    !ParseRecord(extension, kRecordSize, false, e, eList) || e.kind != KindDataRuns)
                    break;
                uint16_t offset = e.offset;
                sectors += DecodeRunList(extension, kRecordSize, offset, runs, true, m_nSectorsPerCluster);
            }
        }
    } else if (d.kind == KindDataRuns) {
        uint16_t offset = d.offset;
        sectors = DecodeRunList(record, kRecordSize, offset, runs, false, m_nSectorsPerCluster);
    }

    emit ProcessInfo(QStringLiteral("Searching critical information"));
    emit SetMaxProgressValue(quint32(uint64_t(m_nSectorsPerCluster) * sectors));
    emit SetProgressValue(1);

    // Only the bits of the volume's clusters are read.
    const uint64_t clusters = m_nVolumeSectors / m_nSectorsPerCluster;
    const uint64_t bitmapSectors = (clusters + 8 * kSectorSize - 1) / (8 * kSectorSize);
    FreeExtent current;
    bool open = false;
    uint64_t n = 0; // bitmap sectors read so far, over all runs
    std::vector<uint8_t> chunk(size_t(kBitmapChunkSectors) * kSectorSize);
    for (const RunExtent &e : PlaceRuns(runs, m_nSectorsPerCluster)) {
        if (theApp.g_bStop || n >= bitmapSectors)
            break;
        const uint64_t length = std::min<uint64_t>(e.sectors, bitmapSectors - n);
        for (uint64_t done = 0; done < length && !theApp.g_bStop;) {
            const uint32_t count = uint32_t(std::min<uint64_t>(kBitmapChunkSectors, length - done));
            std::fill(chunk.begin(), chunk.end(), 0xFF); // unreadable bitmap sectors count as in use
            if (!e.sparse && e.firstSector > 0)
                ReadSectors(uint64_t(e.firstSector) + done, chunk.data(), count * kSectorSize);
            for (uint32_t s = 0; s < count; ++s) {
                emit StepProgressBar();
                const uint64_t base = (n + s) * kSectorSize * 8;
                for (uint32_t b = 0; b < kSectorSize; ++b) {
                    const uint8_t bits = chunk[size_t(s) * kSectorSize + b];
                    for (uint32_t j = 0; j < 8; ++j) {
                        const uint64_t cluster = base + uint64_t(b) * 8 + j;
                        if (cluster >= clusters)
                            break;
                        if (bits & (1u << j)) {
                            if (open) {
                                m_FreeExtents.push_back(current);
                                open = false;
                            }
                        } else if (open) {
                            ++current.count;
                        } else {
                            current = {cluster, 1};
                            open = true;
                        }
                    }
                }
            }
            done += count;
            n += count;
        }
    }
    if (open)
        m_FreeExtents.push_back(current);
}

bool NTFileSys::IsClusterFree(uint64_t cluster) const
{
    // The extents are in ascending order: the last one that begins at or before the cluster.
    auto it = std::upper_bound(m_FreeExtents.begin(), m_FreeExtents.end(), cluster,
                               [](uint64_t c, const FreeExtent &e) { return c < e.first; });
    if (it == m_FreeExtents.begin())
        return false;
    --it;
    return cluster < it->first + it->count;
}

void NTFileSys::CarveFreeClusters()
{
    if (!IsClusterSize(m_nSectorsPerCluster))
        return;
    const uint64_t total = m_nVolumeSectors / m_nSectorsPerCluster;
    const bool batched = m_nVolumeSectors > kSmallVolumeSectors;
    const uint64_t clustersPerBatch = batched ? std::max<uint64_t>(1, kBatchSectors / m_nSectorsPerCluster) : 1;
    const uint32_t clusterBytes = uint32_t(m_nSectorsPerCluster) * kSectorSize;
    m_pRecogniser = std::make_unique<RawFileSys>();
    m_nNextCarvedId = MftRecordCount() + 1;
    m_bCarving = 1;

    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral("   Entries Found"));
    emit SetMaxProgressValue(quint32(total));
    emit SetProgressValue(0);
    theApp.g_bRawFilesFolderMade = 0;
    theApp.g_ScanClock.restart();

    std::vector<uint8_t> batch(size_t(batched ? clustersPerBatch * m_nSectorsPerCluster : 1) * kSectorSize);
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
            left = CarvingClockText(uint64_t(double(total - k) / double(k) * double(seconds)), QStringLiteral("left"));
        }
        emit ProcessInfo(QStringLiteral("Reading Cluster ") + QString::number(k) + QStringLiteral("  of  ") +
                             QString::number(total),
                         elapsed, left);
        const uint64_t here = std::min<uint64_t>(clustersPerBatch, total - k);
        // A batch without a free cluster is not read; a batch whose read fails is not matched, so
        // no earlier batch is looked at again in its place.
        bool anyFree = false;
        for (uint64_t i = 0; i < here && !anyFree; ++i)
            anyFree = k + i >= next && IsClusterFree(k + i);
        const uint32_t sectorsHere = batched ? uint32_t(here * m_nSectorsPerCluster) : 1;
        const bool read = anyFree && ReadSectors(ClusterToSector(k), batch.data(), sectorsHere * kSectorSize);
        for (uint64_t i = 0; read && i < here && !theApp.g_bStop; ++i) {
            const uint64_t c = k + i;
            if (c < next || !IsClusterFree(c))
                continue;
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
            if (out.nSize == 0)
                continue;
            const CarvedHit hit = MakeCarvedHit(typeName, c, out);
            AddCarvedFileTo(CarvingTarget{*this, m_CarvedTypeFolders, m_nNextCarvedId,
                                          ScanResultsSink::FsNtfs, kRootRecord, kTypeFolderCap},
                            hit, nullptr);
            if (exact == 1)
                next = c + (hit.size + clusterBytes - 1) / clusterBytes;
        }
        k = std::max(k + here, next);
    }
    m_FreeExtents = {};
    m_CarvedTypeFolders = {};
}

bool NTFileSys::SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector, uint64_t cluster)
{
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
            return found < total ? found : 0;
        };
        size = GrowUserTypeOverClusters(cluster, uint64_t(m_nSectorsPerCluster) * kSectorSize, wanted, nextFree,
                                        [&](uint64_t c, uint8_t *probe) { return ReadCluster(c, 0, probe, 1); });
    } else {
        size = GrowUserTypeOverSectors(m_nDrive, sector, m_nStartSector + m_nVolumeSectors, wanted);
    }
    if (out)
        out->nSize = size;
    return true;
}

void NTFileSys::RawSectorScan()
{
    m_pRecogniser = std::make_unique<RawFileSys>();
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
                                 return exact == 1 ? (out.nSize + kSectorSize - 1) / kSectorSize : 0;
                             },
                             true);
    m_CarvedTypeFolders = {};
    m_pRecogniser.reset();
}

// --- file data for previews and saving ---

bool NTFileSys::ParseMftRecord(uint8_t *record, MftRecordDescriptor &out)
{
    return ParseFixed(record, out);
}

uint32_t NTFileSys::GetFirstRunCluster(uint8_t *record, uint16_t offset)
{
    if (!FixRecord(record, kRecordSize))
        return 0;
    return FirstRunCluster(record, kRecordSize, offset);
}

bool NTFileSys::GetDataRuns(DosDir &entry, uint32_t &tableBytes, uint64_t &clusterCount, uint8_t *copy,
                            std::vector<MftRun> &plain, std::vector<CompressedRun> &compressed)
{
    tableBytes = 0;
    clusterCount = 0;
    plain.clear();
    compressed.clear();
    uint8_t record[kRecordSize] = {};
    if (!m_RecordMap.empty()) {
        // After a resume the entry's first cluster holds its record's sector.
        if (entry.nStart == 0 || !ReadSectors(entry.nStart, record, kRecordSize) || !HasRecordSignature(record, kRecordSize))
            return false;
    } else if (!ReadRecord(uint32_t(entry.nId), record)) {
        return false;
    }
    // Parsed here, not through ParseFixed: the walk of a running scan uses the scanner's own
    // attribute-list flag while a preview reads a file's runs.
    MftRecordDescriptor d;
    bool attributeList = false;
    if (!FixRecord(record, kRecordSize))
        return false;
    const uint8_t recordFlags = RecordFlags(record, kRecordSize);
    if (!ParseRecord(record, kRecordSize, recordFlags != 0 && recordFlags != 1, d, attributeList))
        return false;
    if (d.kind == KindDataResident) {
        tableBytes = d.offset;
        if (copy) {
            const ByteReader r(record, kRecordSize);
            const size_t length = std::min<size_t>(r.u16le(size_t(d.offset) + 0x10), kRecordSize);
            // Only what lies inside the record is copied.
            const size_t start = size_t(d.offset) + 0x18;
            const size_t available = start < kRecordSize ? kRecordSize - start : 0;
            std::memset(copy, 0, kRecordSize);
            r.copy(start, copy, std::min(length, available));
        }
        return false;
    }
    uint64_t sectors = 0;
    auto decode = [&](const uint8_t *bytes, uint16_t offset, bool append) {
        if (entry.bAllocFlag == 1)
            sectors += DecodeCompressedRunList(bytes, kRecordSize, offset, compressed, append, m_nSectorsPerCluster);
        else
            sectors += DecodeRunList(bytes, kRecordSize, offset, plain, append, m_nSectorsPerCluster);
    };
    if (!attributeList) {
        entry.bAllocFlag = d.flags;
        decode(record, d.offset, false);
    } else if (const auto records = GetAttributeListRecords(record)) {
        bool first = true;
        for (uint32_t r : *records) {
            uint8_t extension[kRecordSize];
            if (!ReadRecord(r, extension))
                break;
            MftRecordDescriptor e;
            bool list = false;
            if (!FixRecord(extension, kRecordSize) || !ParseRecord(extension, kRecordSize, false, e, list))
                continue;
            if (first)
                entry.bAllocFlag = e.flags;
            first = false;
            if (e.kind == KindDataRuns)
                decode(extension, e.offset, true);
        }
    }
    const bool isCompressed = entry.bAllocFlag == 1;
    tableBytes = uint32_t((isCompressed ? compressed.size() * sizeof(CompressedRun) : plain.size() * sizeof(MftRun)));
    clusterCount = m_nSectorsPerCluster ? sectors / m_nSectorsPerCluster : 0;
    return true;
}
