#include "media/BackupBootSectors.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kSector = 512;

bool HasBootSignature(ByteReader sector)
{
    return sector.u8(510) == 0x55 && sector.u8(511) == 0xAA;
}

bool IsPowerOfTwoUpTo(uint32_t value, uint32_t limit)
{
    return value != 0 && value <= limit && (value & (value - 1)) == 0;
}

} // namespace

QString BackupBootFileSystemName(BackupBootKind kind)
{
    switch (kind) {
    case BackupBootKind::Ntfs:
        return QStringLiteral("NTFS");
    case BackupBootKind::ExFat:
        return QStringLiteral("exFAT");
    case BackupBootKind::Fat32:
        return QStringLiteral("FAT32");
    case BackupBootKind::None:
        break;
    }
    return {};
}

// NTFS boot sector: 3 "NTFS    ", 11 u16 bytes per sector, 13 u8 sectors per cluster, 40 u64
// sectors of the volume without the backup, 48 u64 first cluster of the MFT, 510 0x55 0xAA. The NTFS
// scanner walks volumes of 512-byte sectors only.
bool IsNtfsBackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &ntfsSectors)
{
    ntfsSectors = 0;
    if (!sector.has(0, kSector) || !HasBootSignature(sector) || !sector.equals(3, "NTFS", 4) ||
        sector.u16le(11) != kSector)
        return false;
    if (!IsPowerOfTwoUpTo(sector.u8(13), 128))
        return false;
    const uint64_t count = sector.u64le(40);
    if (count == 0 || count > volumeSectors)
        return false;
    ntfsSectors = count;
    return true;
}

uint32_t ExFatBootRegionChecksum(ByteReader region)
{
    constexpr size_t kCovered = 11 * kSector;
    if (!region.has(0, kCovered))
        return 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < kCovered; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region.u8(i);
    }
    return sum;
}

// exFAT boot sector: 3 "EXFAT   ", 72 u64 VolumeLength, 80 u32 FatOffset, 84 u32 FatLength,
// 88 u32 ClusterHeapOffset, 92 u32 ClusterCount, 108 u8 BytesPerSectorShift, 109 u8
// SectorsPerClusterShift. The geometry rules are the exFAT scanner's: 512-byte sectors, clusters
// up to 32 MiB, the FAT under a tenth of the volume and before the heap, the heap inside it.
bool IsExFatBootRegion(ByteReader region, uint64_t &volumeLength)
{
    volumeLength = 0;
    if (!region.has(0, size_t(kExFatBootRegionSectors) * kSector))
        return false;
    const ByteReader boot = region.sub(0, kSector);
    if (!boot.equals(3, "EXFAT   ", 8))
        return false;
    const uint64_t length = boot.u64le(72);
    const uint32_t fatOffset = boot.u32le(80);
    const uint32_t fatLength = boot.u32le(84);
    const uint32_t heapOffset = boot.u32le(88);
    const uint32_t clusterCount = boot.u32le(92);
    const uint8_t sectorShift = boot.u8(108);
    const uint8_t clusterShift = boot.u8(109);
    if (length == 0 || clusterCount == 0 || sectorShift != 9 || clusterShift > 25 - 9)
        return false;
    if (fatLength == 0 || fatLength >= length / 10)
        return false;
    if (fatOffset == 0 || uint64_t(fatOffset) + fatLength > heapOffset || heapOffset >= length)
        return false;
    if (uint64_t(clusterCount) > (length - heapOffset) >> clusterShift)
        return false;

    const uint32_t sum = ExFatBootRegionChecksum(region);
    const ByteReader checksums = region.sub(11 * kSector, kSector);
    for (size_t at = 0; at < kSector; at += 4) {
        if (checksums.u32le(at) != sum)
            return false;
    }
    volumeLength = length;
    return true;
}

// FAT32 boot sector: 11 u16 bytes per sector, 13 u8 sectors per cluster, 14 u16 reserved sectors,
// 16 u8 FATs, 19 u16 / 32 u32 sectors of the volume, 36 u32 sectors per FAT, 44 u32 root cluster,
// 22 u16 sectors per FAT (0 on FAT32), 82 "FAT32   ", 510 0x55 0xAA. The FAT scanner's rules follow
// the labels.
bool IsFat32BackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &fatSectors)
{
    fatSectors = 0;
    if (!sector.has(0, kSector) || !HasBootSignature(sector) || !sector.equals(82, "FAT32", 5))
        return false;
    const uint32_t reserved = sector.u16le(14);
    const uint32_t perFat = sector.u32le(36);
    const uint64_t ownSize = sector.u32le(32) ? sector.u32le(32) : sector.u16le(19);
    const uint64_t length = volumeSectors ? volumeSectors : ownSize;
    if (!IsPowerOfTwoUpTo(sector.u8(13), 128) || sector.u16le(11) != kSector)
        return false;
    const uint32_t fats = sector.u8(16);
    if (fats != 1 && fats != 2)
        return false;
    // FAT32 leaves the 16-bit FAT size 0, and its FAT has an entry for every cluster.
    if (sector.u16le(22) != 0 || reserved == 0 || perFat == 0 || perFat > 2097152 || sector.u32le(44) < 2)
        return false;
    const uint64_t system = uint64_t(reserved) + fats * uint64_t(perFat);
    if (perFat >= length / 10 || system >= length)
        return false;
    const uint64_t own = ownSize != 0 ? std::min(ownSize, length) : length;
    if ((own - std::min(own, system)) / sector.u8(13) + 2 > uint64_t(perFat) * (kSector / 4))
        return false;
    fatSectors = ownSize;
    return true;
}

BackupBootSector FindBackupBootSector(const VolumeSectorReader &read, uint64_t volumeSectors)
{
    BackupBootSector found;
    if (!read)
        return found;
    std::vector<uint8_t> buffer(size_t(kExFatBootRegionSectors) * kSector);
    auto readSectors = [&](uint64_t sector, uint32_t count) {
        std::fill(buffer.begin(), buffer.end(), 0);
        return read(sector, buffer.data(), count);
    };
    const ByteReader one(buffer.data(), kSector);
    uint64_t size = 0;

    const uint64_t regionEnd = kExFatBackupBootRegion + kExFatBootRegionSectors;
    if ((volumeSectors == 0 || volumeSectors >= regionEnd) &&
        readSectors(kExFatBackupBootRegion, kExFatBootRegionSectors) &&
        IsExFatBootRegion(ByteReader(buffer.data(), buffer.size()), size))
        return {BackupBootKind::ExFat, kExFatBackupBootRegion, size};
    if ((volumeSectors == 0 || volumeSectors > kFat32BackupBootSector) &&
        readSectors(kFat32BackupBootSector, 1) && IsFat32BackupBoot(one, volumeSectors, size))
        return {BackupBootKind::Fat32, kFat32BackupBootSector, size};
    if (volumeSectors > 1 && readSectors(volumeSectors - 1, 1) &&
        IsNtfsBackupBoot(one, volumeSectors, size) && size + 1 == volumeSectors)
        return {BackupBootKind::Ntfs, volumeSectors - 1, volumeSectors};
    return found;
}
