#pragma once

#include <cstdint>

// The codes a volume record (VolumeDetail) carries about its file system: the drive list sets them,
// and the scan, the previews, the savers and the resume choose their road by them. They are stored
// in drive records, image trailers and scan-information files, so their numbers are fixed.

// VolumeDetail::FsFamily: the file system whose scanner reads the volume.
namespace FsFamilyCode {
constexpr uint8_t None = 0;  // none a scanner reads (an optical drive, a file system of another name)
constexpr uint8_t Fat = 2;   // FAT12, FAT16 or FAT32
constexpr uint8_t ExFat = 3; // exFAT, and a volume the system reports unformatted ("RAW")
constexpr uint8_t Ntfs = 4;  // NTFS
} // namespace FsFamilyCode

// The FAT kind, by the width of an allocation-table entry. The FAT scanner reads it from the boot
// sector and the scan-information file keeps the scanner's; a volume found in a partition table or
// by its boot sector carries it in VolumeDetail::PartitionType.
namespace FatKindCode {
constexpr uint8_t Fat12 = 0; // 12-bit entries
constexpr uint8_t Fat16 = 1; // 16-bit entries
constexpr uint8_t Fat32 = 2; // 32-bit entries, of which the low 28 bits count
constexpr uint8_t ExFat = 3; // the exFAT scanner's, once it has read a boot sector
} // namespace FatKindCode

// VolumeDetail::PartitionType, filled from two code sets. A lettered volume gets a code by the name
// of the file system the system reports (the codes below); a volume found in a partition table or
// by its boot sector gets its FAT kind (FatKindCode), ExFat or Ntfs, or keeps the table's type id
// (MbrType, PartitionTable.h) when no boot sector names its file system. Outside the partition-table
// walk the byte is only ever compared with Fat.
namespace PartitionTypeCode {
constexpr uint8_t None = 0;     // a name none of the ones below; an exFAT volume found by its boot sector
constexpr uint8_t SmallFat = 1; // "FAT" with at most 12 sectors a FAT, or any "FAT" on drive A:
constexpr uint8_t ExFat = 3;    // "exFAT"
constexpr uint8_t Fat = 4;      // "FAT" with more than 12 sectors a FAT, and every "RAW" volume; with
                                // FsFamilyCode::Fat, what sends a volume to the FAT scanner
constexpr uint8_t Ntfs = 7;     // "NTFS"
constexpr uint8_t Fat32 = 11;   // "FAT32" (a volume of a partition table has FatKindCode::Fat32)
} // namespace PartitionTypeCode
