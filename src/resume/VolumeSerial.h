#pragma once

// Which volume a scan was saved from. Two cards of one size formatted by the same camera or tool have
// the same label, size and geometry, and with the same files in the same order even the same
// allocation table; the serial number their boot sectors hold is what tells them apart. It is taken
// from the boot sector the scan read (ScannedSource) and kept in the source record of the
// scan-information file, in bytes of the volume record that every earlier writer left zero:
//
//   volume record offset 303  u8   serial length: 0 none kept, 4 (FAT, exFAT) or 8 (NTFS)
//                        304  u64  the serial, little-endian, as the boot sector holds it
//
// The disk-image trailer's copy of a volume record is written from the drive list and keeps these
// bytes zero. A resume takes the serial of the connected volume from its boot sector and refuses a
// volume whose serial is another (SourceIdentity.h); a serial that says nothing (none, 0 or all
// ones, as some formatters and cameras write it) is not kept, and the medium's fingerprint decides.

#include "resume/ScanInfoFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct DriveEntry;

namespace VolumeSerialLayout {
constexpr size_t Length = 303, Value = 304;
static_assert(Value + 8 <= 326); // inside the reserved bytes before the MFT's start sector
} // namespace VolumeSerialLayout

struct VolumeSerial
{
    uint8_t length = 0; // 0: not known
    uint64_t value = 0;

    bool known() const { return length != 0; }
    // Known, and neither 0 nor all ones: a number that tells one volume from another.
    bool tells() const;
    bool operator==(const VolumeSerial &) const = default;
};

// The serial of `sector` when it is a boot sector the scanner of `kind` takes for a volume of
// `rangeSectors` sectors: FAT12/16 at 0x27 and FAT32 at 0x43 behind their extended boot signature
// (0x28 or 0x29), exFAT at 100, NTFS (8 bytes) at 0x48. Not known for anything else.
VolumeSerial BootSectorSerial(ScanStateKind kind, const uint8_t *sector, size_t size, uint64_t rangeSectors);

// Reads the sectors `places` (volume-relative, in order) of the volume of `entry` - a volume, or a
// volume image or a volume inside a disk image, read from its file whether or not it is the selected
// image - and hands each that reads whole to `visit`, with its index in `places`, until it returns
// true. Each place is read once, and none the read log knows unreadable. A place other than 0 is the
// copy of the boot sector the scanner of `kind` keeps there, handed over only where it describes the
// volume (BackupBootHolds, whose reads of the copy's places are bounded the same way). Places at or
// past `rangeSectors` are left out, and an optical drive is read at 0 only.
void VisitVolumeSectors(const DriveEntry &entry, ScanStateKind kind, const std::vector<uint64_t> &places,
                        uint64_t rangeSectors,
                        const std::function<bool(size_t place, const uint8_t *sector, size_t size)> &visit);

// The places of the boot sectors that may give the serial, in the order they are tried: sector 0,
// then the copy the scanner of `kind` falls back on (FAT32 at 6, exFAT at 12, NTFS at the volume's
// last sector), which VisitVolumeSectors hands over only where it describes the volume. Every copy
// of the volume holds the same serial.
std::vector<uint64_t> SerialPlaces(ScanStateKind kind, uint64_t rangeSectors);

// The serial kept in a saved source record; not known for files of earlier writers, for sources that
// are no volumes, and for a length the writer never uses.
VolumeSerial SavedVolumeSerial(const SavedDriveInfo &drive);
// Keeps `serial` in the source record of a volume (nothing for other sources).
void StoreVolumeSerial(SavedDriveInfo &drive, const VolumeSerial &serial);
