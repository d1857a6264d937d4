#pragma once

// Whether a connected source is the medium a scan was saved from. The drive list knows a disk by its
// size and the model and serial number the system reports, a volume by its place, size and label:
// a card reader reports its own model and serial whatever card it holds, and cards formatted alike
// agree on all of these. What the scan itself learned tells them apart: the serial of the volume's
// boot sector (VolumeSerial.h) and the fingerprint of the first files it found (MediumFingerprint.h).
//
// The fingerprint is kept in the source record, in the detail record its kind leaves zero (the volume
// record of a disk or disk image, the disk record of anything else), which no earlier reader
// interprets; earlier files hold zeros there and keep none:
//
//   offset 0        u8   sample count: 0 none kept, at most MediumFingerprint::kMaxSamples
//          1 + 17i  u64  sample i's first sector (512-byte units from the start of the medium as
//                        the scan read it)
//          9 + 17i  u8   its sector count, 1 to kSampleSectors
//         10 + 17i  u64  its hash (SampleHash)
//         52        u8   bit 0: reads of the scan for a sample failed (MediumFingerprint::readsFailed)
//
// A count or sector count the writer never uses gives no sample.
//
// The source record of a disk (or disk image) scan also keeps, in the same volume record past the
// fingerprint, the serial of the volume the disk holds, as the scan read it (DiskVolumeSerial):
//
//   offset 303      u8   serial length: 0 none kept, 4 (FAT, exFAT) or 8 (NTFS)
//          304      u64  the serial, little-endian
//          312      u64  the volume's first sector on the disk (512-byte units; 0: no table)
//          320      u64  its length in 512-byte sectors
//          328      u8   the file system its boot sector was read as (ScanStateKind)

#include "media/MediumFingerprint.h"
#include "resume/ScanInfoFile.h"

#include <cstddef>
#include <cstdint>

struct BootLayout;
struct DriveEntry;

namespace FingerprintLayout {
constexpr size_t Count = 0, Samples = 1, SampleSize = 17;
constexpr size_t SampleSector = 0, SampleSectors = 8, SampleHash = 9;
constexpr size_t Flags = Samples + MediumFingerprint::kMaxSamples * SampleSize;
constexpr uint8_t ReadsFailed = 0x01;
static_assert(SampleHash + 8 == SampleSize);
static_assert(Flags == 52 && Flags + 1 <= DriveLayout::DiskDetailSize - 4);
} // namespace FingerprintLayout

namespace DiskVolumeLayout {
constexpr size_t Length = 303, Value = 304, Sector = 312, Sectors = 320, Kind = 328;
static_assert(Length > FingerprintLayout::Flags && Kind + 1 <= DriveLayout::VolumeDetailSize);
} // namespace DiskVolumeLayout

// Where the fingerprint lies in a source record of kind `kind` (offset in SavedDriveInfo::Bytes).
size_t FingerprintOffset(uint8_t kind);
MediumFingerprint SavedFingerprint(const SavedDriveInfo &drive);
void StoreFingerprint(SavedDriveInfo &drive, const MediumFingerprint &fingerprint);

// What the scan learned of its source into the record: the serial of the boot sector it took
// (walked with the scanner of `kind` over `rangeSectors`), kept only where it tells one volume from
// another, and the fingerprint.
void StoreScannedIdentity(SavedDriveInfo &drive, const ScannedSource::Identity &identity, ScanStateKind kind,
                          uint64_t rangeSectors);
// The identity a saved record keeps, as a resume puts it back.
ScannedSource::Identity SavedIdentity(const SavedDriveInfo &drive);

// The serial of the volume a disk holds, from what a disk scan read of its start: its first sector
// where that is a volume's boot sector, else the boot sector of the volume its table's first entry
// places. Kept only where it tells one volume from another.
ScannedSource::DiskVolumeSerial DiskStartSerial(const ScannedSource::DiskStart &disk);
// What a disk's source record keeps of it (nothing for other sources, or files of earlier writers).
ScannedSource::DiskVolumeSerial SavedDiskVolumeSerial(const SavedDriveInfo &drive);
void StoreDiskVolumeSerial(SavedDriveInfo &drive, const ScannedSource::DiskVolumeSerial &serial);

// How a connected source that matches the saved record compares with the scanned medium.
enum class SourceVerdict
{
    Same,        // every sample of its fingerprint is the saved one
    Unconfirmed, // not confirmed by its samples, not told as another either (UnconfirmedReason)
    Other,       // not the scanned medium, or not to be taken for it (RefusalReason)
};

// Why a source is not confirmed.
enum class UnconfirmedReason
{
    None,
    NotSampled,        // the scan could not read its first files: the file keeps no sample
    NothingKept,       // the file keeps no sample (an earlier writer's, or a scan that found no file)
    SamplesUnreadable, // some sampled sectors did not read, and none of the others differs
    FilesChanged,      // the serial of the scanned medium and some of its sampled files, others differ
};

// Why a source is refused.
enum class RefusalReason
{
    None,
    OtherVolume, // its volume's own boot sector holds another serial, or describes other tables
    FilesDiffer, // sampled files hold other bytes, and nothing tells it is the scanned medium
    CopySerial,  // no sample reads, and the copy of its boot sector holds another serial
};

// Compares `live` (a source of the drive list that matches the saved record) with what the file
// keeps. A volume's boot sector places are each read at most once, for the layout check and the
// serial together (the one that agrees gives `layout`). Only the samples confirm a medium: every one
// of them read and the same. A sample that cannot be read never counts as agreeing, and a file
// that keeps none (the scan could not read its first files, or an earlier writer's) confirms none:
// such a medium is Unconfirmed, unless it is told as another. A serial read from sector 0 that is
// another refuses the source at once (the volume was formatted again); one read from a copy (sector 0
// unreadable) may be left by an earlier format and refuses only where no sample can be read. A
// sample that differs refuses the source, but where the volume's own boot sector holds the kept
// serial and a whole sample still holds its bytes (Unconfirmed, FilesChanged). A disk's serial is
// that of the volume it holds, read from the disk's start as the scan read it, and only where a
// sample differs. Nothing the read log knows unreadable is read. `why` and `refused` (when given)
// receive the reason of an Unconfirmed or Other verdict.
SourceVerdict CompareConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                     const DriveEntry &live, uint64_t rangeSectors, BootLayout &layout,
                                     UnconfirmedReason *why = nullptr, RefusalReason *refused = nullptr);
