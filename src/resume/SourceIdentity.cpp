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

    // The medium's addressing unit, which its partition table counts in.
    uint32_t unit() const { return m_image || !m_readable ? kImageSectorUnit : DriveSectorUnit(m_drive); }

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

// The serial of the boot sector `boot` of a volume of `sectors` sectors at `sector` of a disk, read as
// the first scanner that takes it reads it; none where it tells nothing.
ScannedSource::DiskVolumeSerial VolumeSerialAt(const uint8_t *boot, uint64_t sector, uint64_t sectors)
{
    for (const ScanStateKind kind : {ScanStateKind::Fat, ScanStateKind::ExFat, ScanStateKind::Ntfs}) {
        const VolumeSerial serial = BootSectorSerial(kind, boot, 512, sectors);
        if (serial.known())
            return serial.tells() ? ScannedSource::DiskVolumeSerial{uint8_t(kind), serial.length,
                                                                    serial.value, sector, sectors}
                                  : ScannedSource::DiskVolumeSerial{};
    }
    return {};
}

// How the serial of the volume a connected disk holds compares with the one a disk scan kept.
enum class DiskSerialMatch
{
    Unknown, // none kept, or none read: the disk's start did not read, or its table places no volume
             // where it did (a disk partitioned again places no serial against another)
    Agrees,
    Differs,
};

// The serial of the volume the connected disk holds, read as the scan read it: its first sector,
// and the volume its table places (as many reads).
DiskSerialMatch CompareDiskVolumeSerial(LiveSectors &sectors, const ScannedSource::DiskVolumeSerial &kept)
{
    if (!kept.known())
        return DiskSerialMatch::Unknown;
    uint8_t first[512] = {};
    if (sectors.read(0, first, 1) < sizeof first)
        return DiskSerialMatch::Unknown;
    const uint8_t *boot = first;
    uint8_t volume[512] = {};
    if (kept.sector != 0) {
        uint64_t at = 0, length = 0;
        if (!FirstTableVolume(first, sizeof first, sectors.unit(), at, length) || at != kept.sector ||
            length != kept.sectors || sectors.read(at, volume, 1) < sizeof volume)
            return DiskSerialMatch::Unknown;
        boot = volume;
    }
    const VolumeSerial now = BootSectorSerial(ScanStateKind(kept.kind), boot, 512, kept.sectors);
    if (!now.tells())
        return DiskSerialMatch::Unknown;
    return now.length == kept.length && now.value == kept.value ? DiskSerialMatch::Agrees
                                                                : DiskSerialMatch::Differs;
}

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
    StoreDiskVolumeSerial(drive,
                          identity.disk.hasFirst ? DiskStartSerial(identity.disk) : identity.diskVolume);
}

ScannedSource::Identity SavedIdentity(const SavedDriveInfo &drive)
{
    ScannedSource::Identity identity;
    const VolumeSerial serial = SavedVolumeSerial(drive);
    identity.serialLength = serial.length;
    identity.serial = serial.value;
    identity.fingerprint = SavedFingerprint(drive);
    identity.diskVolume = SavedDiskVolumeSerial(drive);
    return identity;
}

ScannedSource::DiskVolumeSerial DiskStartSerial(const ScannedSource::DiskStart &disk)
{
    if (!disk.hasFirst)
        return {};
    // A card formatted without a table starts with its volume.
    if (const auto own = VolumeSerialAt(disk.first.data(), 0, disk.mediumSectors); own.known())
        return own;
    if (!disk.hasVolume || disk.volumeSector == 0)
        return {};
    return VolumeSerialAt(disk.volume.data(), disk.volumeSector, disk.volumeSectors);
}

ScannedSource::DiskVolumeSerial SavedDiskVolumeSerial(const SavedDriveInfo &drive)
{
    if (!IsDiskKind(drive.kind()))
        return {};
    const ByteReader r(drive.Bytes.data() + L::Vol, DriveLayout::VolumeDetailSize);
    ScannedSource::DiskVolumeSerial serial;
    serial.kind = r.u8(DiskVolumeLayout::Kind);
    serial.length = r.u8(DiskVolumeLayout::Length);
    const uint8_t wanted = serial.kind == uint8_t(ScanStateKind::Ntfs) ? 8 : 4;
    if (serial.kind < uint8_t(ScanStateKind::Fat) || serial.kind > uint8_t(ScanStateKind::Ntfs) ||
        serial.length != wanted)
        return {};
    const uint64_t value = r.u64le(DiskVolumeLayout::Value);
    serial.value = serial.length == 4 ? uint64_t(uint32_t(value)) : value;
    serial.sector = r.u64le(DiskVolumeLayout::Sector);
    serial.sectors = r.u64le(DiskVolumeLayout::Sectors);
    if (!VolumeSerial{serial.length, serial.value}.tells() || serial.sectors == 0 ||
        serial.sector > UINT64_MAX - serial.sectors)
        return {};
    return serial;
}

void StoreDiskVolumeSerial(SavedDriveInfo &drive, const ScannedSource::DiskVolumeSerial &serial)
{
    if (!IsDiskKind(drive.kind()))
        return;
    uint8_t *out = drive.Bytes.data() + L::Vol;
    const bool keep = serial.known();
    out[DiskVolumeLayout::Length] = keep ? serial.length : 0;
    PutLE(out + DiskVolumeLayout::Value, keep ? serial.value : 0, 8);
    PutLE(out + DiskVolumeLayout::Sector, keep ? serial.sector : 0, 8);
    PutLE(out + DiskVolumeLayout::Sectors, keep ? serial.sectors : 0, 8);
    out[DiskVolumeLayout::Kind] = keep ? serial.kind : 0;
}

SourceVerdict CompareConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                     const DriveEntry &live, uint64_t rangeSectors, BootLayout &layout,
                                     UnconfirmedReason *why, RefusalReason *refused)
{
    layout = BootLayout();
    if (why)
        *why = UnconfirmedReason::None;
    if (refused)
        *refused = RefusalReason::None;
    const auto unconfirmed = [why](UnconfirmedReason reason) {
        if (why)
            *why = reason;
        return SourceVerdict::Unconfirmed;
    };
    const auto other = [refused](RefusalReason reason) {
        if (refused)
            *refused = reason;
        return SourceVerdict::Other;
    };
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
            return other(RefusalReason::OtherVolume);
    }
    // A serial known on both sides: another one in the volume's own boot sector is another volume.
    // One in a copy may be an earlier format's, which a formatter writing sector 0 alone left there.
    const bool serialsKnown = kept.tells() && now.known();
    const bool serialDiffers = serialsKnown && now != kept;
    if (serialDiffers && !nowFromCopy)
        return other(RefusalReason::OtherVolume);
    const MediumFingerprint fingerprint = SavedFingerprint(saved);
    // Without samples nothing confirms the medium: cards that one camera or tool formats share their
    // serial, and a dd copy holds it too.
    if (fingerprint.empty()) {
        if (serialDiffers)
            return other(RefusalReason::CopySerial);
        return unconfirmed(fingerprint.readsFailed ? UnconfirmedReason::NotSampled
                                                   : UnconfirmedReason::NothingKept);
    }
    // The samples decide, whatever the serial says: their bytes are what a resumed scan would save.
    // All of them are read where a serial that agrees could make a sample that differs mean changed
    // files (the volume's own boot sector keeps the scanned serial, or the file keeps the serial of
    // the volume a scanned disk holds), else up to the first that differs.
    const bool serialAgrees = serialsKnown && !serialDiffers && !nowFromCopy;
    const ScannedSource::DiskVolumeSerial diskSerial = SavedDiskVolumeSerial(saved);
    LiveSectors sectors(live);
    const FingerprintMatch match = MatchFingerprint(
        fingerprint,
        [&](uint64_t sector, uint8_t *buffer, uint32_t count) { return sectors.read(sector, buffer, count); },
        !serialAgrees && !diskSerial.known());
    switch (match.verdict()) {
    case SampleMatch::Same:
        // A sample that could not be read agrees with nothing: a card of the scanned one's serial and
        // first photo may hold other files where the others lie.
        if (match.same < fingerprint.count)
            return unconfirmed(UnconfirmedReason::SamplesUnreadable);
        return SourceVerdict::Same;
    case SampleMatch::Differs: {
        // The scanned serial and a file's first 4 KiB where the scan read them: the scanned card, on
        // which a photo was edited, rotated or deleted and written over since, or another card of
        // that serial holding one of its files, which is all the user is told. A shorter sample may
        // agree on no more than a header all photos of a camera share (FingerprintMatch::wholeSame).
        // A card whose serial tells nothing (or only from a copy, which an earlier format may have
        // left) is taken only where no sample differs. A disk's volume is read only now: a disk
        // formatted again keeps the files a disk scan found, and its samples tell it.
        const DiskSerialMatch disk = CompareDiskVolumeSerial(sectors, diskSerial);
        if (match.wholeSame > 0 && (serialAgrees || disk == DiskSerialMatch::Agrees))
            return unconfirmed(UnconfirmedReason::FilesChanged);
        return other(disk == DiskSerialMatch::Differs ? RefusalReason::OtherVolume
                                                      : RefusalReason::FilesDiffer);
    }
    case SampleMatch::Unknown:
        break;
    }
    if (serialDiffers)
        return other(RefusalReason::CopySerial);
    return unconfirmed(UnconfirmedReason::SamplesUnreadable);
}
