#pragma once

// The on-disk records of exFAT that the scanner reads, as byte layouts. They document the offsets
// and give them to the parsers (offsetof); no sector buffer is ever cast to one of them: every
// field is read through ByteReader after a length check.

#include <cstddef>
#include <cstdint>

namespace exfat {

#pragma pack(push, 1)

// The main boot sector (and its backup 12 sectors further on), little-endian.
struct BootSector
{
    uint8_t JumpBoot[3];
    char FileSystemName[8]; // "EXFAT   "
    uint8_t MustBeZero[53];
    uint64_t PartitionOffset;
    uint64_t VolumeLength;      // sectors
    uint32_t FatOffset;         // sectors from the volume's start
    uint32_t FatLength;         // sectors
    uint32_t ClusterHeapOffset; // sectors from the volume's start
    uint32_t ClusterCount;      // clusters of the heap; the first is cluster 2
    uint32_t FirstClusterOfRootDirectory;
    uint32_t VolumeSerialNumber;
    uint16_t FileSystemRevision;
    uint16_t VolumeFlags;
    uint8_t BytesPerSectorShift;    // log2 of the sector size (9..12)
    uint8_t SectorsPerClusterShift; // log2 of the sectors per cluster
    uint8_t NumberOfFats;
    uint8_t DriveSelect;
    uint8_t PercentInUse;
    uint8_t Reserved[7];
    uint8_t BootCode[390];
    uint16_t BootSignature; // 0xAA55
};

// Primary entry of an entry set: the file or folder itself (type 0x85, 0x05 once deleted).
struct FileEntry
{
    uint8_t EntryType;
    uint8_t SecondaryCount; // entries that follow: one stream extension, then the name entries
    uint16_t SetChecksum;
    uint16_t FileAttributes; // low byte: FatAttribute bits (media/DosDir.h)
    uint16_t Reserved1;
    uint32_t CreateTimestamp; // DOS date (high half) and time (low half)
    uint32_t LastModifiedTimestamp;
    uint32_t LastAccessedTimestamp;
    uint8_t Create10msIncrement;
    uint8_t LastModified10msIncrement;
    uint8_t CreateUtcOffset;
    uint8_t LastModifiedUtcOffset;
    uint8_t LastAccessedUtcOffset;
    uint8_t Reserved2[7];
};

// First secondary entry (type 0xC0, 0x40 once deleted): where the data lies and how long it is.
struct StreamExtensionEntry
{
    uint8_t EntryType;
    uint8_t GeneralSecondaryFlags; // bit 0 allocation possible, bit 1 no FAT chain (contiguous)
    uint8_t Reserved1;
    uint8_t NameLength; // UTF-16 units of the name
    uint16_t NameHash;
    uint16_t Reserved2;
    uint64_t ValidDataLength;
    uint32_t Reserved3;
    uint32_t FirstCluster;
    uint64_t DataLength;
};

// Name entry (type 0xC1, 0x41 once deleted): 15 UTF-16 units of the name each.
struct FileNameEntry
{
    uint8_t EntryType;
    uint8_t GeneralSecondaryFlags;
    char16_t FileName[15];
};

#pragma pack(pop)

static_assert(sizeof(BootSector) == 512);
static_assert(offsetof(BootSector, VolumeLength) == 72);
static_assert(offsetof(BootSector, FatOffset) == 80);
static_assert(offsetof(BootSector, FatLength) == 84);
static_assert(offsetof(BootSector, ClusterHeapOffset) == 88);
static_assert(offsetof(BootSector, ClusterCount) == 92);
static_assert(offsetof(BootSector, FirstClusterOfRootDirectory) == 96);
static_assert(offsetof(BootSector, BytesPerSectorShift) == 108);
static_assert(offsetof(BootSector, SectorsPerClusterShift) == 109);
static_assert(offsetof(BootSector, NumberOfFats) == 110);
static_assert(offsetof(BootSector, BootSignature) == 510);

static_assert(sizeof(FileEntry) == 32);
static_assert(offsetof(FileEntry, SecondaryCount) == 1);
static_assert(offsetof(FileEntry, FileAttributes) == 4);
static_assert(offsetof(FileEntry, CreateTimestamp) == 8);
static_assert(offsetof(FileEntry, LastModifiedTimestamp) == 12);

static_assert(sizeof(StreamExtensionEntry) == 32);
static_assert(offsetof(StreamExtensionEntry, GeneralSecondaryFlags) == 1);
static_assert(offsetof(StreamExtensionEntry, NameLength) == 3);
static_assert(offsetof(StreamExtensionEntry, ValidDataLength) == 8);
static_assert(offsetof(StreamExtensionEntry, FirstCluster) == 20);
static_assert(offsetof(StreamExtensionEntry, DataLength) == 24);

static_assert(sizeof(FileNameEntry) == 32);
static_assert(offsetof(FileNameEntry, FileName) == 2);

constexpr size_t kSectorSize = 512;
constexpr size_t kEntrySize = 32;
constexpr size_t kNameUnitsPerEntry = 15;
// Backup boot sector: sector 12 of the boot region.
constexpr uint64_t kBackupBootSector = 12;

// Entry types the walk looks at.
enum EntryType : uint8_t
{
    kAllocationBitmap = 0x81,
    kUpcaseTable = 0x82,
    kVolumeLabel = 0x83,
    kFile = 0x85,
    kDeletedFile = 0x05,
    kStream = 0xC0,
    kDeletedStream = 0x40,
    kFileName = 0xC1,
    kDeletedFileName = 0x41,
};

// Stream flags of a contiguous file: allocation possible (bit 0) and no FAT chain (bit 1).
constexpr uint8_t kNoFatChainFlags = 0x03;

// FAT entry of a chain's last cluster.
constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
// FAT entry of a bad cluster; the values above it, up to the end mark, name no cluster either.
constexpr uint32_t kBadCluster = 0xFFFFFFF7;

} // namespace exfat
