#include "platform/BootProbe.h"

#include "platform/DirectReadFile.h"
#include "platform/SpanSet.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kSector = 512;
// The most a probe of a label reads in one place (a FAT32 root cluster is at most 512 KiB).
constexpr uint64_t kMostLabelRead = uint64_t(1) << 20;

// Bounded reads of the first 512 bytes of a boot sector: every offset lies inside them.
struct BootBytes
{
    const uint8_t *data;
    size_t size;

    uint8_t u8(size_t at) const { return at < size ? data[at] : 0; }
    uint16_t u16(size_t at) const { return uint16_t(u8(at) | (u8(at + 1) << 8)); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); }
    uint64_t u64(size_t at) const { return uint64_t(u32(at)) | (uint64_t(u32(at + 4)) << 32); }
    bool equals(size_t at, const char *text, size_t length) const
    {
        return at <= size && length <= size - at && std::memcmp(data + at, text, length) == 0;
    }
};

bool PowerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// a * b, or false when it does not fit.
bool Mul(uint64_t a, uint64_t b, uint64_t &out)
{
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    out = a * b;
    return true;
}

// A place a probe reads, kept when it lies inside the volume (a probe asking past its end meets no
// failing sector, only its end).
void AddRead(std::vector<ByteSpan> &reads, uint64_t offset, uint64_t length, uint64_t volumeBytes)
{
    length = std::min(length, kMostLabelRead);
    if (length == 0 || offset > UINT64_MAX - length)
        return;
    if (volumeBytes != 0 && offset + length > volumeBytes)
        return;
    reads.push_back({offset, length});
}

void AddLabelRead(BootSectorFacts &facts, uint64_t offset, uint64_t length, uint64_t volumeBytes)
{
    AddRead(facts.labelReads, offset, length, volumeBytes);
}

// "NO NAME" and blanks are no label.
QString FatLabel(const BootBytes &boot, size_t at)
{
    const QString label = QString::fromLatin1(reinterpret_cast<const char *>(boot.data + at), 11).trimmed();
    return label == QLatin1String("NO NAME") ? QString() : label;
}

// FAT boot sector: 11 u16 bytes per sector, 13 u8 sectors per cluster, 14 u16 reserved sectors, 16
// u8 FATs, 17 u16 root entries, 19 u16 sectors, 21 u8 media, 22 u16 sectors per FAT (0 on FAT32), 32
// u32 sectors; FAT12/16: 43 label, 54 "FAT"; FAT32: 36 u32 sectors per FAT, 44 u32 root cluster, 48
// u16 FSInfo sector, 71 label, 82 "FAT32"; 510 0x55 0xAA.
bool ParseFat(const BootBytes &boot, uint64_t volumeBytes, BootSectorFacts &facts)
{
    const bool fat32 = boot.u16(22) == 0 && boot.equals(82, "FAT32", 5);
    if (!fat32 && !boot.equals(54, "FAT", 3))
        return false;
    const uint32_t bytesPerSector = boot.u16(11);
    const uint32_t perCluster = boot.u8(13);
    const uint32_t reserved = boot.u16(14);
    const uint32_t fats = boot.u8(16);
    const uint32_t rootEntries = boot.u16(17);
    const uint8_t media = boot.u8(21);
    const uint64_t sectors = boot.u16(19) ? boot.u16(19) : boot.u32(32);
    const uint64_t perFat = fat32 ? boot.u32(36) : boot.u16(22);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
        return false;
    if (!PowerOfTwo(perCluster) || perCluster > 128)
        return false;
    if (reserved == 0 || fats == 0 || fats > 4 || perFat == 0 || sectors == 0)
        return false;
    if (media != 0xF0 && media < 0xF8)
        return false;
    const uint64_t tables = reserved + uint64_t(fats) * perFat; // below 2^35
    const uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    if (tables + rootSectors >= sectors)
        return false;

    facts.type = QStringLiteral("vfat");
    AddRead(facts.tableReads, uint64_t(reserved) * bytesPerSector, bytesPerSector, volumeBytes);
    if (fat32) {
        facts.version = QStringLiteral("FAT32");
        facts.label = FatLabel(boot, 71);
        const uint32_t rootCluster = boot.u32(44);
        const uint32_t fsInfo = boot.u16(48);
        // The FSInfo sector, the root folder's first cluster and its link in the FAT.
        if (fsInfo != 0 && fsInfo < reserved)
            AddLabelRead(facts, uint64_t(fsInfo) * bytesPerSector, kSector, volumeBytes);
        uint64_t rootSector = 0;
        if (rootCluster >= 2 && Mul(uint64_t(rootCluster - 2), perCluster, rootSector) &&
            rootSector <= UINT64_MAX - tables) {
            rootSector += tables;
            uint64_t offset = 0;
            if (Mul(rootSector, bytesPerSector, offset))
                AddLabelRead(facts, offset, uint64_t(perCluster) * bytesPerSector, volumeBytes);
        }
        AddLabelRead(facts, uint64_t(reserved) * bytesPerSector + uint64_t(rootCluster) * 4, 4, volumeBytes);
    } else {
        const uint64_t clusters = (sectors - tables - rootSectors) / perCluster;
        facts.version = clusters < 4085 ? QStringLiteral("FAT12") : QStringLiteral("FAT16");
        facts.label = FatLabel(boot, 43);
        AddLabelRead(facts, tables * bytesPerSector, uint64_t(rootEntries) * 32, volumeBytes);
    }
    return true;
}

// exFAT boot sector: 3 "EXFAT   ", 80 u32 FatOffset, 88 u32 ClusterHeapOffset, 92 u32 ClusterCount,
// 96 u32 FirstClusterOfRootDirectory, 108 u8 BytesPerSectorShift, 109 u8 SectorsPerClusterShift. The
// label is an entry near the start of the root folder.
bool ParseExFat(const BootBytes &boot, uint64_t volumeBytes, BootSectorFacts &facts)
{
    if (!boot.equals(3, "EXFAT   ", 8))
        return false;
    const uint32_t sectorShift = boot.u8(108);
    const uint32_t clusterShift = boot.u8(109);
    const uint64_t heap = boot.u32(88);
    const uint64_t clusterCount = boot.u32(92);
    const uint64_t root = boot.u32(96);
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
        return false;
    if (heap == 0 || clusterCount == 0 || root < 2 || root > clusterCount + 1)
        return false;
    facts.type = QStringLiteral("exfat");
    const uint64_t fat = boot.u32(80);
    if (fat != 0 && fat < heap)
        AddRead(facts.tableReads, fat << sectorShift, uint64_t(1) << sectorShift, volumeBytes);
    // Below 2^58: the heap offset and the cluster index are 32-bit, the shifts at most 25.
    const uint64_t offset = (heap << sectorShift) + ((root - 2) << (sectorShift + clusterShift));
    AddLabelRead(facts, offset, std::min<uint64_t>(uint64_t(1) << (sectorShift + clusterShift), 4096),
                 volumeBytes);
    return true;
}

// NTFS boot sector: 3 "NTFS    ", 11 u16 bytes per sector, 13 u8 sectors per cluster (from 0xF4 on,
// 2 to the power of 256 minus it), 48 u64 first cluster of the MFT, 64 s8 clusters per file record
// (below 0, 2 to the power of minus it bytes); 510 0x55 0xAA. The label is in record 3 ($Volume),
// after record 0 ($MFT), which the probe reads first.
bool ParseNtfs(const BootBytes &boot, uint64_t volumeBytes, BootSectorFacts &facts)
{
    if (!boot.equals(3, "NTFS    ", 8) || boot.u8(510) != 0x55 || boot.u8(511) != 0xAA)
        return false;
    const uint32_t bytesPerSector = boot.u16(11);
    const uint32_t rawPerCluster = boot.u8(13);
    if (bytesPerSector < 256 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
        return false;
    uint64_t perCluster = 0;
    if (rawPerCluster <= 0x80 && PowerOfTwo(rawPerCluster))
        perCluster = rawPerCluster;
    else if (rawPerCluster >= 0xF4)
        perCluster = uint64_t(1) << (256 - rawPerCluster);
    else
        return false;
    const uint64_t clusterBytes = perCluster * bytesPerSector; // at most 2^24
    const int8_t perRecord = int8_t(boot.u8(64));
    uint64_t recordBytes = 0;
    if (perRecord > 0)
        recordBytes = clusterBytes * uint64_t(perRecord);
    else if (perRecord >= -31)
        recordBytes = uint64_t(1) << -perRecord;
    if (recordBytes < 256 || recordBytes > 65536)
        return false;
    facts.type = QStringLiteral("ntfs");
    uint64_t mft = 0;
    if (Mul(boot.u64(48), clusterBytes, mft))
        AddLabelRead(facts, mft, 4 * recordBytes, volumeBytes);
    return true;
}

} // namespace

BootSectorFacts ParseBootSector(const uint8_t *sector, size_t size, uint64_t volumeBytes)
{
    BootSectorFacts facts;
    if (!sector || size < kSector)
        return facts;
    const BootBytes boot{sector, kSector};
    if (ParseExFat(boot, volumeBytes, facts) || ParseNtfs(boot, volumeBytes, facts))
        return facts;
    if (boot.u8(510) == 0x55 && boot.u8(511) == 0xAA && ParseFat(boot, volumeBytes, facts))
        return facts;
    return {};
}

BootProbe ProbeBootSector(const QString &node, uint64_t volumeBytes)
{
    BootProbe probe;
    const std::unique_ptr<DirectReadFile> file = DirectReadFile::Open(node, &probe.openError);
    if (!file)
        return probe;
    probe.opened = true;
    probe.place = file->failurePlace();
    const uint64_t block = std::max<uint32_t>(file->blockSize(), kSector);
    const uint64_t page = std::max(kCachePageBytes, block);
    const uint64_t size = file->size();
    // Nothing past the end of the medium is read: a read that reaches it reads all there is.
    const uint64_t last = size == 0 ? UINT64_MAX : (size + block - 1) / block * block;
    SpanSet read; // what was read already
    // Direct reads, unless the file system refused them: then through the cache.
    const auto cacheWay = [&] {
        return file->isDirect() ? FailedSectors::Cache::Around : FailedSectors::Cache::Through;
    };
    // One read of whole blocks [first, end): false when it failed, or the record of failed reads holds
    // it failing (the blocks are then told unreadable).
    auto readBlocks = [&](uint64_t first, uint64_t end, std::unique_ptr<AlignedBuffer> *bytes = nullptr) {
        end = std::min(end, last);
        if (first >= end)
            return true;
        if (FailedSectors::FailsAt(probe.place, first, end, false, cacheWay()) < end) {
            probe.unreadable.push_back({first, end - first});
            return false;
        }
        auto buffer = std::make_unique<AlignedBuffer>(size_t(end - first));
        if (!buffer->data())
            return true; // no memory to read into: nothing is known of the medium
        const int64_t got = file->readAt(first, buffer->data(), uint32_t(end - first));
        // A read that stops at the end of the medium read all there is.
        if (got >= 0 && (uint64_t(got) == end - first || first + uint64_t(got) >= size)) {
            read.add(first, end);
            if (bytes)
                *bytes = std::move(buffer);
            return true;
        }
        FailedSectors::NoteFailedRequest(probe.place, got > 0 ? first + uint64_t(got) / block * block : first,
                                         end, cacheWay());
        probe.unreadable.push_back({first, end - first});
        return false;
    };
    // The pages that hold [offset, offset + length), but for what was read already.
    auto readPages = [&](const ByteSpan &span) {
        const uint64_t first = span.offset / page * page;
        const uint64_t spanEnd = span.offset + span.length; // inside the volume: no overflow
        const uint64_t end = spanEnd > UINT64_MAX - page ? UINT64_MAX : (spanEnd + page - 1) / page * page;
        bool ok = true;
        read.gaps(first, end, [&](uint64_t a, uint64_t b) { ok = ok && readBlocks(a, b); });
        return ok;
    };

    // The boot sector first, so that a bad sector beside it in its page does not lose it.
    std::unique_ptr<AlignedBuffer> boot;
    if (!readBlocks(0, block, &boot)) {
        probe.readsFailed = true;
        return probe;
    }
    if (!boot || !boot->data())
        return probe;
    probe.facts = ParseBootSector(boot->data(), boot->size(), volumeBytes);
    if (!readPages({0, page})) {
        probe.readsFailed = true;
        return probe;
    }
    for (const ByteSpan &span : probe.facts.labelReads) {
        if (!readPages(span)) {
            probe.readsFailed = true;
            return probe;
        }
    }
    for (const ByteSpan &span : probe.facts.tableReads)
        probe.tableFailed = !readPages(span) || probe.tableFailed;
    return probe;
}
