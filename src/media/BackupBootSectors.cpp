#include "media/BackupBootSectors.h"

#include "media/FatMediaByte.h"

#include <algorithm>
#include <optional>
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

// The sector sizes FAT, exFAT and NTFS volumes have.
bool IsVolumeSectorSize(uint32_t size)
{
    return size >= kSector && IsPowerOfTwoUpTo(size, 4096);
}

// The power of two of a volume's sector size (exFAT's shift byte).
uint8_t SectorShift(uint32_t size)
{
    uint8_t shift = 0;
    while ((uint32_t(1) << shift) < size)
        ++shift;
    return shift;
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
// sectors of the volume without the backup, 48 u64 first cluster of the MFT, 510 0x55 0xAA.
bool IsNtfsBackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &ntfsSectors, uint32_t sectorSize)
{
    ntfsSectors = 0;
    if (!sector.has(0, kSector) || !HasBootSignature(sector) || !sector.equals(3, "NTFS", 4) ||
        !IsVolumeSectorSize(sectorSize) || sector.u16le(11) != sectorSize)
        return false;
    if (!IsPowerOfTwoUpTo(sector.u8(13), 128))
        return false;
    const uint64_t count = sector.u64le(40);
    if (count == 0 || count > volumeSectors)
        return false;
    ntfsSectors = count;
    return true;
}

uint32_t ExFatBootRegionChecksum(ByteReader region, uint32_t sectorSize)
{
    const size_t covered = 11 * size_t(sectorSize);
    if (!region.has(0, covered))
        return 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < covered; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region.u8(i);
    }
    return sum;
}

// exFAT boot sector: 3 "EXFAT   ", 72 u64 VolumeLength, 80 u32 FatOffset, 84 u32 FatLength,
// 88 u32 ClusterHeapOffset, 92 u32 ClusterCount, 108 u8 BytesPerSectorShift, 109 u8
// SectorsPerClusterShift. The geometry rules are the exFAT scanner's: sectors of the size given,
// clusters up to 32 MiB, the FAT under a tenth of the volume and before the heap, the heap inside it.
bool IsExFatBootRegion(ByteReader region, uint64_t &volumeLength, uint32_t sectorSize)
{
    volumeLength = 0;
    if (!IsVolumeSectorSize(sectorSize) || !region.has(0, size_t(kExFatBootRegionSectors) * sectorSize))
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
    const uint8_t ownShift = SectorShift(sectorSize);
    if (length == 0 || clusterCount == 0 || sectorShift != ownShift || clusterShift > 25 - ownShift)
        return false;
    if (fatLength == 0 || fatLength >= length / 10)
        return false;
    if (fatOffset == 0 || uint64_t(fatOffset) + fatLength > heapOffset || heapOffset >= length)
        return false;
    if (uint64_t(clusterCount) > (length - heapOffset) >> clusterShift)
        return false;

    const uint32_t sum = ExFatBootRegionChecksum(region, sectorSize);
    const ByteReader checksums = region.sub(11 * size_t(sectorSize), sectorSize);
    for (size_t at = 0; at < sectorSize; at += 4) {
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
bool IsFat32BackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &fatSectors, uint32_t sectorSize)
{
    fatSectors = 0;
    if (!sector.has(0, kSector) || !HasBootSignature(sector) || !sector.equals(82, "FAT32", 5))
        return false;
    const uint32_t reserved = sector.u16le(14);
    const uint32_t perFat = sector.u32le(36);
    const uint64_t ownSize = sector.u32le(32) ? sector.u32le(32) : sector.u16le(19);
    const uint64_t length = volumeSectors ? volumeSectors : ownSize;
    if (!IsPowerOfTwoUpTo(sector.u8(13), 128) || !IsVolumeSectorSize(sectorSize) ||
        sector.u16le(11) != sectorSize)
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
    if ((own - std::min(own, system)) / sector.u8(13) + 2 > uint64_t(perFat) * (sectorSize / 4))
        return false;
    fatSectors = ownSize;
    return true;
}

namespace {

// The volume's reader and the size of the sectors it reads.
struct Volume
{
    const VolumeSectorReader &read;
    uint32_t sectorSize = kSector;
};

// One sector read through the volume's reader: the bytes, or nothing when it did not read.
struct ReadSector
{
    std::vector<uint8_t> bytes;
    bool read = false;

    ReadSector(const Volume &volume, uint64_t sector)
        : bytes(volume.sectorSize, 0)
    {
        read = volume.read(sector, bytes.data(), 1);
    }
    ByteReader view() const { return ByteReader(bytes.data(), bytes.size()); }
};

// The entry of `cluster` in the table of 32-bit entries that starts at `tableSector`, read from the
// sector that holds it; nothing when that does not read.
std::optional<uint32_t> TableEntry(const Volume &volume, uint64_t tableSector, uint64_t cluster)
{
    const uint64_t perSector = volume.sectorSize / 4;
    const ReadSector sector(volume, tableSector + cluster / perSector);
    if (!sector.read)
        return std::nullopt;
    return sector.view().u32le(size_t(cluster % perSector) * 4);
}

// Whether the FAT32 root folder's first cluster is in use in the first of `fats` tables whose sector
// holding its entry reads: its entry is no free (0) or bad (0x0FFFFFF7) one. Entries are 28 bits.
// None reading tells nothing.
bool RootClusterInUse(const Volume &volume, uint64_t reserved, uint64_t perFat, uint32_t fats, uint32_t root)
{
    for (uint32_t copy = 0; copy < fats; ++copy) {
        if (const std::optional<uint32_t> entry = TableEntry(volume, reserved + copy * perFat, root)) {
            const uint32_t next = *entry & 0x0FFFFFFF;
            return next != 0 && next != 0x0FFFFFF7;
        }
    }
    return true;
}

// FAT32 boot sector: 13 u8 sectors per cluster, 14 u16 reserved sectors, 16 u8 FATs, 21 u8 media
// byte, 36 u32 sectors per FAT, 44 u32 root cluster.
bool Fat32CopyHolds(ByteReader boot, const Volume &volume)
{
    const uint64_t reserved = boot.u16le(14);
    const uint32_t fats = boot.u8(16);
    const uint64_t perFat = boot.u32le(36);
    const uint8_t media = boot.u8(kBootMediaByteOffset);
    const uint32_t root = boot.u32le(44);
    // FAT32 leaves the 16-bit FAT size 0.
    if (boot.u16le(22) != 0 || reserved == 0 || perFat == 0 || (fats != 1 && fats != 2) || root < 2 ||
        root / (volume.sectorSize / 4) >= perFat)
        return false;
    const ReadSector first(volume, reserved);
    const ReadSector second(volume, reserved + perFat);
    if (!first.read && (fats == 1 || !second.read))
        return false;
    // A copy of one FAT where the volume has two puts the data area a FAT too early.
    if (fats == 1) {
        if (second.read && first.bytes == second.bytes)
            return false;
        return StartsLikeFat(first.view(), media) && RootClusterInUse(volume, reserved, perFat, 1, root);
    }
    const auto own = [media](const ReadSector &fat) { return !fat.read || StartsLikeFat(fat.view(), media); };
    // Two tables that agree with each other are the volume's whatever valid media byte they share.
    const bool agreeing =
        first.read && second.read && StartsLikeFat(first.view(), 0) && first.bytes == second.bytes;
    if (!(own(first) && own(second)) && !agreeing)
        return false;
    return RootClusterInUse(volume, reserved, perFat, 2, root);
}

// exFAT boot sector: 80 u32 FatOffset, 88 u32 ClusterHeapOffset, 92 u32 ClusterCount, 96 u32
// FirstClusterOfRootDirectory, 109 u8 SectorsPerClusterShift. The FAT's first entry is F8 FF FF FF;
// the root folder always has a chain in it (free is 0, a bad cluster FFFFFFF7).
bool ExFatCopyHolds(ByteReader boot, const Volume &volume)
{
    const uint32_t fatOffset = boot.u32le(80);
    const uint32_t heap = boot.u32le(88);
    const uint32_t clusters = boot.u32le(92);
    const uint32_t root = boot.u32le(96);
    const uint32_t shift = boot.u8(109);
    if (root < 2 || uint64_t(root) - 2 >= clusters || shift > 25)
        return false;
    const ReadSector fat(volume, fatOffset);
    if (!fat.read || !fat.view().equals(0, "\xF8\xFF\xFF\xFF", 4))
        return false;
    if (const std::optional<uint32_t> entry = TableEntry(volume, fatOffset, root);
        entry && (*entry == 0 || *entry == 0xFFFFFFF7))
        return false;
    const ReadSector first(volume, uint64_t(heap) + (uint64_t(root - 2) << shift));
    return !first.read || IsExFatRootFolderStart(first.view(), clusters);
}

// Whether `sector`, the first of an MFT record, is record 0 ($MFT) of an MFT that starts at
// `mftCluster`: "FILE", then its attributes from the u16 at 20, each with its type (u32) and length
// (u32); the non-resident (byte 8 of the attribute) $DATA (type 0x80) holds its run list from the u16
// at 32 of the attribute, whose first run's offset is the MFT's first cluster. The update sequence
// (u16 offset at 4) keeps the sector's real last two bytes at its offset 2. The run list of $MFT
// lies in the record's first sector.
bool IsFirstMftRecord(ByteReader sector, uint64_t mftCluster)
{
    if (!sector.has(0, kSector) || !sector.equals(0, "FILE", 4))
        return false;
    uint8_t bytes[kSector];
    sector.copy(0, bytes, kSector);
    const size_t usa = sector.u16le(4);
    if (!sector.has(usa + 2, 2))
        return false;
    bytes[510] = sector.u8(usa + 2);
    bytes[511] = sector.u8(usa + 3);
    const ByteReader record(bytes, kSector);
    for (size_t at = record.u16le(20); record.has(at, 16);) {
        const uint32_t type = record.u32le(at);
        const uint32_t length = record.u32le(at + 4);
        if (type == 0xFFFFFFFF || length < 16 || length > kSector)
            return false;
        if (type == 0x80 && record.u8(at + 8) == 1 && record.has(at, 34)) {
            const size_t runs = at + record.u16le(at + 32);
            const uint8_t header = record.u8(runs);
            const size_t lengthBytes = header & 0x0F;
            const size_t offsetBytes = header >> 4;
            if (lengthBytes == 0 || offsetBytes == 0 || offsetBytes > 8 ||
                !record.has(runs + 1 + lengthBytes, offsetBytes))
                return false;
            uint64_t offset = 0;
            for (size_t i = 0; i < offsetBytes; ++i)
                offset |= uint64_t(record.u8(runs + 1 + lengthBytes + i)) << (8 * i);
            return offset == mftCluster;
        }
        at += length;
    }
    return false;
}

// NTFS boot sector: 13 u8 sectors per cluster, 48 u64 first cluster of the MFT, 56 u64 first
// cluster of its mirror. Both begin with record 0, the MFT's own (whose update sequence covers
// 512-byte strides whatever the sector size: its first sector's view is read alike).
bool NtfsCopyHolds(ByteReader boot, const Volume &volume)
{
    const uint64_t perCluster = boot.u8(13);
    if (!IsPowerOfTwoUpTo(uint32_t(perCluster), 128))
        return false;
    const uint64_t mft = boot.u64le(48);
    bool confirmed = false;
    for (const uint64_t cluster : {mft, boot.u64le(56)}) {
        if (cluster > UINT64_MAX / perCluster)
            return false;
        const ReadSector record(volume, cluster * perCluster);
        if (record.read && !IsFirstMftRecord(record.view(), mft))
            return false;
        confirmed = confirmed || record.read;
    }
    return confirmed;
}

// The NTFS copy of a volume shorter than the `volumeSectors` it lies in, searched in the `tail` last
// of them before the last one (which the caller looked at), from the end back: a sector that holds
// a copy whose count is its own place (NTFS counts its volume without the copy, which follows the
// rest) and that describes the volume. The volume of a copy found starts at sector 0 and ends with it.
BackupBootSector FindShorterNtfsCopy(const VolumeSectorReader &read, uint64_t volumeSectors,
                                     uint32_t sectorSize, uint64_t tail)
{
    constexpr uint32_t kRunBytes = 1u << 20;
    const uint32_t runSectors = uint32_t(std::min<uint64_t>(kRunBytes / sectorSize, tail));
    std::vector<uint8_t> run(size_t(runSectors) * sectorSize);
    const uint64_t first = volumeSectors - tail;
    for (uint64_t end = volumeSectors - 1; end > first;) {
        const uint32_t count = uint32_t(std::min<uint64_t>(runSectors, end - first));
        const uint64_t start = end - count;
        end = start;
        std::fill(run.begin(), run.end(), 0);
        if (!read(start, run.data(), count))
            continue;
        for (uint32_t i = count; i-- > 0;) {
            const ByteReader sector(run.data() + size_t(i) * sectorSize, sectorSize);
            uint64_t size = 0;
            // Cheap tests first: most sectors are file data.
            if (!sector.equals(3, "NTFS", 4) || sector.u64le(40) != start + i ||
                !IsNtfsBackupBoot(sector, volumeSectors, size, sectorSize) ||
                !BackupBootHolds(BackupBootKind::Ntfs, sector, read, sectorSize))
                continue;
            return {BackupBootKind::Ntfs, start + i, start + i + 1};
        }
    }
    return {};
}

} // namespace

bool IsExFatRootFolderStart(ByteReader sector, uint32_t clusterCount)
{
    // Entry types 0x81 (allocation bitmap) and 0x82 (up-case table): 20 u32 first cluster, 24 u64
    // data length.
    constexpr size_t kEntry = 32;
    const uint64_t lastCluster = uint64_t(clusterCount) + 1;
    bool bitmap = false;
    bool upcase = false;
    for (size_t at = 0; sector.has(at, kEntry) && at < kSector; at += kEntry) {
        const uint8_t type = sector.u8(at);
        const uint32_t first = sector.u32le(at + 20);
        const uint64_t length = sector.u64le(at + 24);
        if (first < 2 || first > lastCluster)
            continue;
        if (type == 0x81 && length == (uint64_t(clusterCount) + 7) / 8)
            bitmap = true;
        else if (type == 0x82 && length != 0)
            upcase = true;
    }
    return bitmap && upcase;
}

bool BackupBootHolds(BackupBootKind kind, ByteReader boot, const VolumeSectorReader &read,
                     uint32_t sectorSize)
{
    if (!read || !boot.has(0, kSector) || !IsVolumeSectorSize(sectorSize))
        return false;
    const Volume volume{read, sectorSize};
    switch (kind) {
    case BackupBootKind::Fat32:
        return Fat32CopyHolds(boot, volume);
    case BackupBootKind::ExFat:
        return ExFatCopyHolds(boot, volume);
    case BackupBootKind::Ntfs:
        return NtfsCopyHolds(boot, volume);
    case BackupBootKind::None:
        break;
    }
    return false;
}

BackupBootSector FindBackupBootSector(const VolumeSectorReader &read, uint64_t volumeSectors,
                                      uint32_t sectorSize, uint64_t ntfsTail)
{
    BackupBootSector found;
    if (!read || !IsVolumeSectorSize(sectorSize))
        return found;
    std::vector<uint8_t> buffer(size_t(kExFatBootRegionSectors) * sectorSize);
    auto readSectors = [&](uint64_t sector, uint32_t count) {
        std::fill(buffer.begin(), buffer.end(), 0);
        return read(sector, buffer.data(), count);
    };
    const ByteReader one(buffer.data(), sectorSize);
    uint64_t size = 0;

    const uint64_t regionEnd = kExFatBackupBootRegion + kExFatBootRegionSectors;
    if ((volumeSectors == 0 || volumeSectors >= regionEnd) &&
        readSectors(kExFatBackupBootRegion, kExFatBootRegionSectors) &&
        IsExFatBootRegion(ByteReader(buffer.data(), buffer.size()), size, sectorSize) &&
        BackupBootHolds(BackupBootKind::ExFat, one, read, sectorSize))
        return {BackupBootKind::ExFat, kExFatBackupBootRegion, size};
    if ((volumeSectors == 0 || volumeSectors > kFat32BackupBootSector) &&
        readSectors(kFat32BackupBootSector, 1) && IsFat32BackupBoot(one, volumeSectors, size, sectorSize) &&
        BackupBootHolds(BackupBootKind::Fat32, one, read, sectorSize))
        return {BackupBootKind::Fat32, kFat32BackupBootSector, size};
    if (volumeSectors > 1 && readSectors(volumeSectors - 1, 1) &&
        IsNtfsBackupBoot(one, volumeSectors, size, sectorSize) && size + 1 == volumeSectors &&
        BackupBootHolds(BackupBootKind::Ntfs, one, read, sectorSize))
        return {BackupBootKind::Ntfs, volumeSectors - 1, volumeSectors};
    if (volumeSectors > 2 && ntfsTail > 1)
        return FindShorterNtfsCopy(read, volumeSectors, sectorSize, std::min(ntfsTail, volumeSectors - 1));
    return found;
}
