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

// How a connected source that matches the saved record compares with the scanned medium.
enum class SourceVerdict
{
    Same,        // its fingerprint is the saved one (or, where the file keeps none, its serial)
    Unconfirmed, // the file keeps what would tell, but it could not be read from the source now, or it
                 // tells the scanned medium with files changed since the scan (UnconfirmedReason)
    Unknown,     // the file keeps nothing that tells (an earlier writer's)
    Other,       // another medium: its boot sector describes other tables, or its serial or
                 // fingerprint is another
};

// Why a source is not confirmed.
enum class UnconfirmedReason
{
    None,
    NotSampled,        // the scan could not read its first files: the file keeps no sample
    SamplesUnreadable, // the sampled sectors did not read (a serial that agrees tells too little)
    SerialUnreadable,  // the file keeps a serial only, and the boot sectors did not read
    FilesChanged,      // the scanned medium, but some of its sampled files hold other bytes now
};

// Compares `live` (a source of the drive list that matches the saved record) with what the file
// keeps. A volume's boot sector places are each read at most once, for the layout check and the
// serial together (the one that agrees gives `layout`). Where the file keeps a fingerprint its
// samples decide (a few reads); a serial decides alone only where it keeps none. A serial read
// from sector 0 that is another refuses the source at once (the volume was formatted again); one
// read from a copy (sector 0 unreadable) may be left by an earlier format and refuses only where
// the samples cannot be read either. A sample that differs refuses the source, but where sector 0
// holds the kept serial and a whole sample still holds its bytes: that is the scanned medium, some
// of whose files were changed since (Unconfirmed, FilesChanged). Nothing the read log knows
// unreadable is read. `why` (when given) receives the reason of an Unconfirmed verdict.
SourceVerdict CompareConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                     const DriveEntry &live, uint64_t rangeSectors, BootLayout &layout,
                                     UnconfirmedReason *why = nullptr);
