/*
 * Reads the serial number a volume's boot sector holds and keeps it in a saved source record.
 * BootSectorSerial takes a serial only from a sector that the scanner's own boot-sector checks
 * accept. VisitVolumeSectors reads the places SerialPlaces lists, from a connected volume or from
 * an image file, inside the scanned range, and hands each whole sector to the caller's visitor; a
 * copy is handed over only where it still describes the volume. SavedVolumeSerial and
 * StoreVolumeSerial read and write the length byte and the little-endian value at the volume
 * record's reserved offsets, and do nothing for a record whose scanner kind is None.
 */
#include "resume/VolumeSerial.h"

#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/SectorAccess.h"
#include "resume/ScannerStateIO.h"
#include "scanners/exfat/ExFatParse.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NtfsRecord.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The extended boot signatures of FAT: 0x29 before a serial, a label and a type name, 0x28 before
// the serial alone.
bool HasExtendedBootSignature(uint8_t byte)
{
    return byte == 0x28 || byte == 0x29;
}

} // namespace

VolumeSerial BootSectorSerial(ScanStateKind kind, const uint8_t *sector, size_t size, uint64_t rangeSectors)
{
    // The highest serial offset read below (NTFS, 0x48 plus 8 bytes) lies inside the first 512
    // bytes, so a shorter buffer is refused before any parse.
    if (!sector || size < 512)
        return {};
    const ByteReader r(sector, size);
    switch (kind) {
    case ScanStateKind::Fat: {
        FatBootSummary boot;
        if (!CDosPartition::ParseBootSector(sector, size, boot) ||
            CDosPartition::AcceptBootSummary(boot, rangeSectors) != BootRefusal::None)
            return {};
        // The FAT32 boot sector's extended signature sits 0x42 - 0x26 = 28 bytes further than
        // FAT12/16's, and the four serial bytes follow it, at 0x43 or 0x27.
        const size_t signature = boot.kind == FatKindCode::Fat32 ? 0x42 : 0x26;
        if (!HasExtendedBootSignature(r.u8(signature)))
            return {};
        // Four bytes read little-endian: bytes 78 56 34 12 give the serial 0x12345678.
        return {4, r.u32le(signature + 1)};
    }
    case ScanStateKind::ExFat: {
        ExFatBootSummary boot;
        if (CheckExFatBootSector(r, boot) != ExFatBootVerdict::Accepted)
            return {};
        // An exFAT serial is taken only from a sector that passes the full exFAT boot check.
        return {4, r.u32le(100)};
    }
    case ScanStateKind::Ntfs:
        if (!ntfs::ParseBootSector(sector, size))
            return {};
        // NTFS keeps an 8-byte serial, read whole.
        return {8, r.u64le(0x48)};
    case ScanStateKind::None:
        break;
    }
    return {};
}

bool VolumeSerial::tells() const
{
    // ones is the all-ones value of a serial of `length` bytes: for 4 it is (1 << 32) - 1 =
    // 0xFFFFFFFF. For 8 a shift by 64 would be undefined, so UINT64_MAX is taken directly.
    const uint64_t ones = length >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * length)) - 1;
    return known() && value != 0 && value != ones;
}

void VisitVolumeSectors(const DriveEntry &entry, ScanStateKind kind, const std::vector<uint64_t> &places,
                        uint64_t rangeSectors,
                        const std::function<bool(size_t place, const uint8_t *sector, size_t size)> &visit)
{
    const VolumeDetail *volume = VolumeDetailOf(&entry);
    // A source without a volume record has nothing to read.
    if (!volume)
        return;
    // A volume image's file begins at the volume's first sector, so it is read from offset 0; a
    // volume on a drive or inside a disk image is read from its StartSector on.
    const uint64_t first = entry.Kind == VolumeImage ? 0 : volume->StartSector;
    std::shared_ptr<SectorSource> image;
    if (entry.Kind == VolumeImage || entry.Kind == ImageVolume) {
        image = OpenImageFile(FieldText(entry.Path));
        // An image file that cannot be opened gives no sector to the visitor.
        if (!image)
            return;
    }
    // A read that stops short (before a sector the read log knows unreadable) tells nothing.
    const VolumeSectorReader read = [&](uint64_t sector, uint8_t *buffer, uint32_t count) {
        // The whole read must lie inside the scanned range: sector 5 with count 2 in a range of 6
        // fails, because 2 > 6 - 5. The count limit keeps count * 512 within 32 bits, and the last
        // test stops first + sector from wrapping.
        if (sector >= rangeSectors || count > rangeSectors - sector || count > UINT32_MAX / 512 ||
            first > UINT64_MAX - sector)
            return false;
        const uint32_t bytes = count * 512;
        // Only a read that delivers every byte counts.
        return (image ? ReadSourceDelivered(image.get(), first + sector, buffer, bytes)
                      : ReadSectorsDelivered(volume->IoDrive, first + sector, buffer, bytes)) == bytes;
    };
    const BackupBootKind copyKind = kind == ScanStateKind::Fat     ? BackupBootKind::Fat32
                                    : kind == ScanStateKind::ExFat ? BackupBootKind::ExFat
                                    : kind == ScanStateKind::Ntfs  ? BackupBootKind::Ntfs
                                                                   : BackupBootKind::None;
    for (size_t i = 0; i < places.size(); ++i) {
        const uint64_t place = places[i];
        const auto before = places.begin() + std::ptrdiff_t(i);
        // A repeated place is read only once: for places {0, 6, 6}, the second 6 finds an earlier
        // equal entry and is skipped.
        if ((entry.Kind == OpticalDrive && place != 0) || std::find(places.begin(), before, place) != before)
            continue;
        uint8_t sector[512] = {};
        // An unreadable place is passed over, and the next place is tried.
        if (!read(place, sector, 1))
            continue;
        // A copy left by an earlier format describes another volume: its layout and serial are not
        // this one's.
        if (place != 0 && !BackupBootHolds(copyKind, ByteReader(sector, sizeof sector), read))
            continue;
        // The index, not the place, goes to the visitor, so the caller knows which entry of
        // `places` gave the sector; a true answer ends the walk.
        if (visit(i, sector, sizeof sector))
            return;
    }
}

std::vector<uint64_t> SerialPlaces(ScanStateKind kind, uint64_t rangeSectors)
{
    std::vector<uint64_t> places = BootSectorPlaces(kind);
    // A range of 0 sectors has no last sector, and 0 - 1 would wrap.
    if (kind == ScanStateKind::Ntfs && rangeSectors != 0)
        places.push_back(rangeSectors - 1); // the copy NTFS keeps in the volume's last sector
    return places;
}

VolumeSerial SavedVolumeSerial(const SavedDriveInfo &drive)
{
    // A record with no scanner kind is no volume and keeps no serial.
    if (ScanStateKindOf(drive) == ScanStateKind::None)
        return {};
    const ByteReader r(drive.Bytes.data() + ScanInfoLayout::Vol, DriveLayout::VolumeDetailSize);
    const uint8_t length = r.u8(VolumeSerialLayout::Length);
    // Only the lengths the writer uses are taken, so the zero length of an earlier file gives a
    // serial that is not known.
    if (length != 4 && length != 8)
        return {};
    const uint64_t value = r.u64le(VolumeSerialLayout::Value);
    // A 4-byte serial drops any upper bytes that were stored.
    return {length, length == 4 ? uint64_t(uint32_t(value)) : value};
}

void StoreVolumeSerial(SavedDriveInfo &drive, const VolumeSerial &serial)
{
    if (ScanStateKindOf(drive) == ScanStateKind::None)
        return;
    uint8_t *out = drive.Bytes.data() + ScanInfoLayout::Vol;
    // A serial that is not known is written as length 0 and value 0, which matches what earlier
    // files hold.
    out[VolumeSerialLayout::Length] = serial.known() ? serial.length : 0;
    const uint64_t value = serial.known() ? serial.value : 0;
    // Written little-endian byte by byte: 0x12345678 gives 78 56 34 12 00 00 00 00.
    for (size_t i = 0; i < 8; ++i)
        out[VolumeSerialLayout::Value + i] = uint8_t(value >> (8 * i));
}
