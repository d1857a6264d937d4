#include "resume/SourceIdentity.h"

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/SectorAccess.h"
#include "resume/ScannerStateIO.h"
#include "resume/VolumeSerial.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace L = ScanInfoLayout;

namespace {

bool IsDiskKind(uint8_t kind)
{
    return kind == FixedDisk || kind == RemovableDisk || kind == FixedDiskImage || kind == RemovableDiskImage;
}

bool IsImageKind(uint8_t kind)
{
    return kind == FixedDiskImage || kind == VolumeImage || kind == OpticalImage || kind == ImageVolume ||
           kind == RemovableDiskImage;
}

void PutLE(uint8_t *out, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

// Reads sectors of the medium a connected source is, numbered as the scan read it: an image from
// its file (whether or not it is the selected image), a disk or volume through its drive byte.
class LiveSectors
{
public:
    explicit LiveSectors(const DriveEntry &live)
    {
        if (IsImageKind(live.Kind)) {
            m_image = OpenImageFile(FieldText(live.Path));
        } else if (const DiskDetail *disk = DiskDetailOf(&live)) {
            m_drive = disk->DriveNumber;
            m_readable = true;
        } else if (const VolumeDetail *volume = VolumeDetailOf(&live)) {
            m_drive = live.Kind == OpticalDrive ? volume->Letter : volume->IoDrive;
            m_readable = true;
        }
    }

    // `sectors` 512-byte sectors from `sector` into `buffer`: the bytes delivered from its start.
    uint32_t read(uint64_t sector, uint8_t *buffer, uint32_t sectors)
    {
        const uint64_t bytes = uint64_t(sectors) * 512;
        if (sector > UINT64_MAX / 512 || bytes > UINT32_MAX)
            return 0;
        if (m_image)
            return ReadSourceDelivered(m_image.get(), sector, buffer, uint32_t(bytes));
        if (!m_readable)
            return 0;
        // A medium of larger sectors (an optical drive) is read in its own whole ones.
        const uint32_t unit = DriveSectorUnit(m_drive);
        const uint64_t offset = sector * 512;
        if (unit < 512 || unit % 512 != 0)
            return 0;
        const uint64_t skip = offset % unit;
        const uint64_t span = (skip + bytes + unit - 1) / unit * unit;
        if (span > UINT32_MAX)
            return 0;
        std::vector<uint8_t> whole(size_t(span), 0);
        const uint32_t delivered = ReadSectorsDelivered(m_drive, offset / unit, whole.data(), uint32_t(span));
        if (delivered <= skip)
            return 0;
        const uint32_t got = uint32_t(std::min<uint64_t>(delivered - skip, bytes));
        std::copy_n(whole.data() + skip, got, buffer);
        return got;
    }

private:
    std::shared_ptr<SectorSource> m_image;
    uint8_t m_drive = 0;
    bool m_readable = false;
};

} // namespace

size_t FingerprintOffset(uint8_t kind)
{
    return IsDiskKind(kind) ? L::Vol : L::Disk;
}

MediumFingerprint SavedFingerprint(const SavedDriveInfo &drive)
{
    MediumFingerprint fingerprint;
    const ByteReader r(drive.Bytes.data() + FingerprintOffset(drive.kind()), DriveLayout::DiskDetailSize);
    const uint8_t count = r.u8(FingerprintLayout::Count);
    fingerprint.readsFailed = r.u8(FingerprintLayout::Flags) & FingerprintLayout::ReadsFailed;
    if (count > MediumFingerprint::kMaxSamples)
        return fingerprint;
    for (uint8_t i = 0; i < count; ++i) {
        const size_t at = FingerprintLayout::Samples + size_t(i) * FingerprintLayout::SampleSize;
        FingerprintSample sample;
        sample.sector = r.u64le(at + FingerprintLayout::SampleSector);
        sample.sectors = r.u8(at + FingerprintLayout::SampleSectors);
        sample.hash = r.u64le(at + FingerprintLayout::SampleHash);
        if (sample.sectors == 0 || sample.sectors > kSampleSectors ||
            sample.sector > UINT64_MAX - sample.sectors)
            return MediumFingerprint{{}, 0, fingerprint.readsFailed};
        fingerprint.samples[fingerprint.count++] = sample;
    }
    return fingerprint;
}

void StoreFingerprint(SavedDriveInfo &drive, const MediumFingerprint &fingerprint)
{
    uint8_t *out = drive.Bytes.data() + FingerprintOffset(drive.kind());
    const uint8_t count = std::min<uint8_t>(fingerprint.count, MediumFingerprint::kMaxSamples);
    std::fill_n(out, FingerprintLayout::Flags + 1, 0);
    out[FingerprintLayout::Count] = count;
    out[FingerprintLayout::Flags] = fingerprint.readsFailed ? FingerprintLayout::ReadsFailed : 0;
    for (uint8_t i = 0; i < count; ++i) {
        const FingerprintSample &sample = fingerprint.samples[i];
        uint8_t *at = out + FingerprintLayout::Samples + size_t(i) * FingerprintLayout::SampleSize;
        PutLE(at + FingerprintLayout::SampleSector, sample.sector, 8);
        at[FingerprintLayout::SampleSectors] = sample.sectors;
        PutLE(at + FingerprintLayout::SampleHash, sample.hash, 8);
    }
}

void StoreScannedIdentity(SavedDriveInfo &drive, const ScannedSource::Identity &identity, ScanStateKind kind,
                          uint64_t rangeSectors)
{
    VolumeSerial serial;
    if (identity.hasBoot)
        serial = BootSectorSerial(kind, identity.boot.data(), identity.boot.size(), rangeSectors);
    else
        serial = {identity.serialLength, identity.serial};
    StoreVolumeSerial(drive, serial.tells() ? serial : VolumeSerial());
    StoreFingerprint(drive, identity.fingerprint);
}

ScannedSource::Identity SavedIdentity(const SavedDriveInfo &drive)
{
    ScannedSource::Identity identity;
    const VolumeSerial serial = SavedVolumeSerial(drive);
    identity.serialLength = serial.length;
    identity.serial = serial.value;
    identity.fingerprint = SavedFingerprint(drive);
    return identity;
}

SourceVerdict CompareConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                     const DriveEntry &live, uint64_t rangeSectors, BootLayout &layout,
                                     UnconfirmedReason *why)
{
    layout = BootLayout();
    if (why)
        *why = UnconfirmedReason::None;
    const VolumeSerial kept = SavedVolumeSerial(saved);
    VolumeSerial now;
    bool nowFromCopy = false;
    if (state.Kind != ScanStateKind::None && VolumeDetailOf(&live)) {
        // One read of each place: the places the scanner takes a boot sector from settle the layout,
        // and the first of them (or of the copy NTFS keeps at the end) that gives a serial, the serial.
        const std::vector<uint64_t> layoutPlaces = BootSectorPlaces(state.Kind);
        const std::vector<uint64_t> places = SerialPlaces(state.Kind, rangeSectors);
        BootAgreement agreement = BootAgreement::Unknown;
        VisitVolumeSectors(
            live, state.Kind, places, rangeSectors, [&](size_t place, const uint8_t *sector, size_t size) {
                const bool layoutPlace =
                    std::find(layoutPlaces.begin(), layoutPlaces.end(), places[place]) != layoutPlaces.end();
                if (layoutPlace && agreement == BootAgreement::Unknown)
                    agreement = CompareBootWithState(state, sector, size, rangeSectors, &layout);
                if (!now.known()) {
                    now = BootSectorSerial(state.Kind, sector, size, rangeSectors);
                    nowFromCopy = places[place] != 0;
                }
                return agreement == BootAgreement::Differs ||
                       (agreement == BootAgreement::Agrees && (now.known() || !kept.tells()));
            });
        layout.read = true;
        // Formatted again since the scan: the saved entries would be read from other clusters.
        if (agreement == BootAgreement::Differs)
            return SourceVerdict::Other;
    }
    // A serial known on both sides: another one in the volume's own boot sector is another volume.
    // One in a copy may be an earlier format's, which a formatter writing sector 0 alone left there.
    const bool serialsKnown = kept.tells() && now.known();
    const bool serialDiffers = serialsKnown && now != kept;
    if (serialDiffers && !nowFromCopy)
        return SourceVerdict::Other;
    const MediumFingerprint fingerprint = SavedFingerprint(saved);
    if (fingerprint.empty()) {
        // Files of an earlier writer, and scans that could not sample: the serial decides alone,
        // where it was kept.
        UnconfirmedReason reason = UnconfirmedReason::None;
        if (kept.tells() && serialsKnown)
            return serialDiffers ? SourceVerdict::Other : SourceVerdict::Same;
        if (kept.tells())
            reason = UnconfirmedReason::SerialUnreadable;
        else if (fingerprint.readsFailed)
            reason = UnconfirmedReason::NotSampled;
        else
            return SourceVerdict::Unknown;
        if (why)
            *why = reason;
        return SourceVerdict::Unconfirmed;
    }
    // The samples decide, whatever the serial says: cards formatted by one camera or tool may share
    // it, and their files' bytes are what a resumed scan would save. All of them are read only where
    // the volume's own boot sector keeps the scanned serial, the one case a sample that differs does
    // not settle.
    const bool serialAgrees = serialsKnown && !serialDiffers && !nowFromCopy;
    LiveSectors sectors(live);
    const FingerprintMatch match = MatchFingerprint(
        fingerprint,
        [&](uint64_t sector, uint8_t *buffer, uint32_t count) { return sectors.read(sector, buffer, count); },
        !serialAgrees);
    switch (match.verdict()) {
    case SampleMatch::Same:
        return SourceVerdict::Same;
    case SampleMatch::Differs:
        // The scanned serial in sector 0 and a file's first 4 KiB where the scan read them: the
        // scanned card, on which a photo was edited, rotated or deleted and written over since.
        // Another card formatted with its serial holds other files there, though a shorter sample
        // may agree on it (FingerprintMatch::wholeSame). A card whose serial tells nothing (or only
        // from a copy, which an earlier format may have left) is taken only where no sample differs.
        if (serialAgrees && match.wholeSame > 0) {
            if (why)
                *why = UnconfirmedReason::FilesChanged;
            return SourceVerdict::Unconfirmed;
        }
        return SourceVerdict::Other;
    case SampleMatch::Unknown:
        break;
    }
    if (serialDiffers)
        return SourceVerdict::Other;
    if (why)
        *why = UnconfirmedReason::SamplesUnreadable;
    return SourceVerdict::Unconfirmed;
}
