#pragma once

// Partition tables of disk images, and the volumes inside an image that can be scanned one by one.

#include "media/DriveEntry.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// State of the walk over a table and its extended chain. Positions are 64-bit: an extended base
// plus a relative start can pass 2^32.
extern uint64_t g_nPartitionTableSector; // table being walked (0: the image's first sector)
extern uint64_t g_nExtendedBase;         // start of the first extended partition met, 0 before
extern uint16_t g_nImageVolumeCount;     // running number of "IMG_Volume n"

// Longest extended chain followed; a chain that comes back to a table already walked ends there.
constexpr int kMaxPartitionTableDepth = 128;

// Type ids of partition-table entries (byte 4 of an entry) as partitioning tools write them; the
// walk reads only these. They are not the codes of VolumeDetail::PartitionType (VolumeCodes.h).
namespace MbrType {
constexpr uint8_t Fat12 = 0x01;
constexpr uint8_t Fat16Small = 0x04; // FAT16 under 32 MiB
constexpr uint8_t Extended = 0x05;   // a chain of further tables
constexpr uint8_t Fat16 = 0x06;
constexpr uint8_t Ntfs = 0x07; // NTFS or exFAT: the volume's boot sector tells
constexpr uint8_t Fat32 = 0x0B;
constexpr uint8_t Fat32Lba = 0x0C;
constexpr uint8_t Fat16Lba = 0x0E;
constexpr uint8_t ExtendedLba = 0x0F;
constexpr uint8_t DynamicDisk = 0x42;   // a volume of a dynamic disk
constexpr uint8_t FatVolumeSet = 0x86;  // a member of a FAT16 volume set (mirror or stripe)
constexpr uint8_t NtfsVolumeSet = 0x87; // a member of an NTFS volume set
// Types whose volumes are listed only where their boot sectors name a file system the walk reads.
constexpr uint8_t RecoveryNtfs = 0x27; // a hidden recovery volume of Windows, NTFS
constexpr uint8_t Linux = 0x83;        // fdisk's and sfdisk's default, whatever the volume holds
} // namespace MbrType

struct PartitionTableEntry
{
    uint8_t Type = 0;         // MbrType
    uint32_t StartSector = 0; // relative, see ParsePartitionTable below
    uint32_t SectorCount = 0;
};

// The four entries at 446, 462, 478 and 494 of a table sector. False when fewer than 512 bytes are
// given. Neither the boot flag nor the 0x55AA signature is looked at.
bool ParsePartitionTable(const uint8_t *sector, size_t length, std::array<PartitionTableEntry, 4> &entries);

// The FAT, exFAT and NTFS volumes of an image's partition table (read at `tableSector`) and its
// extended chain, or the one volume of an image that starts with a boot sector, in table order and
// named "IMG_Volume n". A volume's boot sector names its file system over the entry's type byte;
// one whose first boot sector names nothing is recognised by the copy its file system keeps
// (BackupBootSectors.h; an NTFS copy also of a volume up to a sixteenth of the partition, at most
// 16 MiB, shorter than it), and an NTFS-class entry that nothing names is listed "RAW". An entry of
// a Linux or recovery type (83, 27) is listed only where its boot sector names a file system.
// Positions are in 512-byte sectors of the image, which holds `imageSectors` of them (0: as many as
// the file); a volume that starts past the image's end is left out and one that runs past it ends
// there. The entries of a table read at sector 0 count sectors of 4,096 bytes where more of them
// (over the whole chain) find so the boot sectors of volumes of such sectors, whatever their
// length, than find boot sectors of volumes in 512-byte sectors (an image of a disk of such
// sectors). A boot sector at a sector that another entry starts at in 512-byte sectors counts for
// the entry whose partition its volume fits alone. Where the counts tie, what else each reading
// finds tells: lost volumes' copies where it places their entries, entries past the image's end,
// entries of FAT and NTFS types that find no volume (nor a FAT after their start), and the lengths
// of volumes either entry may hold; only where none tells does a boot sector that fits both lean to
// 4,096. Size texts are not filled. An image that does not open gives none.
std::vector<VolumeDetail> ParsePartitionTable(const QString &path, uint64_t tableSector,
                                              uint64_t imageSectors = 0);

// Start sector (offset 8) of one 16-byte entry.
uint32_t GetPartitionRelativeSector(const uint8_t *entry);

// Reset the walk state (before a walk over a new image).
void ResetPartitionWalk();
