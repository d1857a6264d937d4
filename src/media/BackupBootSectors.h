#pragma once

// The boot sectors a volume keeps besides its first one. A card or partition whose first sectors
// were overwritten or lost still names its file system in them:
//
//   NTFS   a copy of the boot sector in the volume's last sector;
//   exFAT  a copy of the whole boot region (sectors 0-11) at sectors 12-23, the last of which
//          repeats the checksum of the other eleven;
//   FAT32  a copy of the boot sector at sector 6, beside the copy of the FSInfo sector.
//
// A copy counts only when it passes the tests the volume's scanner applies when it starts from
// that copy (and a few more of its own: signature, file-system name, checksum), so that a volume
// listed here is walked by its scanner instead of being swept sector by sector. Nothing is ever
// written back: the source stays as it is.
//
// Places and counts are in the volume's own sectors: 512 bytes unless a caller gives another size
// (a volume formatted on a disk of 4,096-byte sectors keeps its copies at those).
//
// The tests read bytes and do no I/O; FindBackupBootSector reads through its caller.

#include "media/ByteReader.h"

#include <QString>

#include <cstdint>
#include <functional>

enum class BackupBootKind : uint8_t
{
    None,
    Ntfs,
    ExFat,
    Fat32,
};

struct BackupBootSector
{
    BackupBootKind kind = BackupBootKind::None;
    uint64_t sector = 0;        // where the copy lies, from the volume's start
    uint64_t volumeSectors = 0; // the volume's size as the copy gives it, in its own sectors
                                // (NTFS: with its last sector, which its own count leaves out)
};

constexpr uint64_t kFat32BackupBootSector = 6;
constexpr uint64_t kExFatBackupBootRegion = 12;
constexpr uint32_t kExFatBootRegionSectors = 12; // boot, 8 extended, OEM, reserved, checksum

// "NTFS", "exFAT", "FAT32" as the drive list names them; empty for None.
QString BackupBootFileSystemName(BackupBootKind kind);

// An NTFS boot sector (signature, "NTFS" at 3, sectors of `sectorSize` bytes, a cluster of a power of
// two up to 128 sectors) whose sector count is not 0 and fits a volume of `volumeSectors`.
// `ntfsSectors` gets that count.
bool IsNtfsBackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &ntfsSectors,
                      uint32_t sectorSize = 512);

// The checksum of an exFAT boot region: over its first eleven sectors, leaving out the volume flags
// (bytes 106-107) and the percentage in use (byte 112) of its boot sector. 0 when fewer bytes given.
uint32_t ExFatBootRegionChecksum(ByteReader region, uint32_t sectorSize = 512);
// A whole exFAT boot region (12 sectors): "EXFAT" at 3 of its boot sector, sectors of `sectorSize`
// bytes, the geometry the exFAT scanner accepts, and a checksum sector that repeats the region's
// checksum throughout. `volumeLength` gets the boot sector's VolumeLength.
bool IsExFatBootRegion(ByteReader region, uint64_t &volumeLength, uint32_t sectorSize = 512);

// A FAT32 boot sector (signature, "FAT32" at 82, a 16-bit FAT size of 0, sectors of `sectorSize`
// bytes) that the FAT scanner accepts for a volume of `volumeSectors`, or, when that is 0
// (unknown), of the size the sector gives itself. `fatSectors` gets its sector count.
bool IsFat32BackupBoot(ByteReader sector, uint64_t volumeSectors, uint64_t &fatSectors,
                       uint32_t sectorSize = 512);

// Reads `count` of the volume's sectors from `sector` (from the volume's start) into `buffer`.
using VolumeSectorReader = std::function<bool(uint64_t sector, uint8_t *buffer, uint32_t count)>;

// Whether the first sector of an exFAT root folder of `clusterCount` clusters is `sector`: it names
// the allocation bitmap (of one bit a cluster) and the up-case table, both on the heap. Formatters
// put them among the root's first entries.
bool IsExFatRootFolderStart(ByteReader sector, uint32_t clusterCount);

// Whether the copy `boot` (exFAT: the first sector of its region) describes the volume that `read`
// reads. A copy outlives the format it was made by where the next formatter does not write it
// (mformat leaves sector 6 of a FAT32 volume it formats as FAT16), and its places then hold other
// bytes. Where the copy puts them:
//
//   FAT32  each FAT (one or two) begins with the copy's media byte, or two FATs begin with the same
//          valid media byte and agree over their first sector; the FAT entry of the root folder's
//          first cluster is in use;
//   exFAT  the FAT begins with the media entry F8 FF FF FF, the entry of the root folder's first
//          cluster is in use, and the root's first sector names the bitmap and up-case table of
//          the copy's cluster count (which places the heap);
//   NTFS   the MFT and its mirror begin with the MFT's own record, whose first run starts at the
//          cluster the copy gives the MFT.
//
// A place that does not read tells nothing; one that reads and holds other bytes refuses the copy.
// The FAT (the MFT or its mirror for NTFS) must read: a copy nothing confirms is not taken. The
// copy's own fields are taken as its kind's check (above) left them; any are bounded here.
bool BackupBootHolds(BackupBootKind kind, ByteReader boot, const VolumeSectorReader &read,
                     uint32_t sectorSize = 512);

// The first copy that passes its kind's check and describes the volume (BackupBootHolds), in this
// order: the exFAT boot region at 12, the FAT32 boot sector at 6, the NTFS boot sector in the last
// sector. The copies at the front go first because formatting a volume anew overwrites them, while
// an older NTFS copy at the end outlives a new file system. The NTFS copy is looked for only when the
// volume's size is known, and counts only when it describes a volume that starts at sector 0 (a copy
// with a smaller count belongs to a volume further on). Sectors that do not read count as no copy.
// `volumeSectors` 0 means the size is not known. A copy counts only when it gives the volume
// sectors of `sectorSize` bytes (a power of two from 512 to 4,096; none for any other).
//
// NTFS keeps its copy in its own last sector, which is the partition's only where the volume fills
// it. With `ntfsTail` above 1 the NTFS copy is also looked for in that many of the last sectors,
// from the end back (a volume formatted shorter than its partition, or a partition grown after it),
// and counts where its own count puts the volume's end at its sector; the one nearest the end goes
// first. The sectors before the last are read in runs of up to 1 MiB; a run that does not read is
// passed over.
BackupBootSector FindBackupBootSector(const VolumeSectorReader &read, uint64_t volumeSectors,
                                      uint32_t sectorSize = 512, uint64_t ntfsTail = 1);
