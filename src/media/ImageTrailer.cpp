/*
 * Builds and reads the tail of a disk-image file: a detail record of the source, then a 512-byte
 * trailer. BuildImageTail maps the source's drive-list kind to an image kind and writes the disk
 * or volume record that kind calls for. It then fills the zeroed trailer with little-endian field
 * writers. Readers call ImageRecordLengthToRead to learn how many record bytes come before the
 * trailer, and ParseImageTrailer to take back its count, kind, signature check and date.
 * ImageDateText makes the date text the builder stores.
 */
#include "media/ImageTrailer.h"

#include "media/DriveEntry.h"

#include <QDateTime>
#include <QLocale>

#include <cstring>

using namespace ImageTrailerLayout;

namespace {

// Writes `v` low byte first, so 512 at SectorSize becomes the bytes 00 02 00 00.
void Put32(QByteArray &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[qsizetype(at) + i] = char(uint8_t(v >> (8 * i)));
}

// UTF-16LE units of `text` into a field of `units` units; what does not fit is cut, the rest stays
// zero.
void PutUnits(QByteArray &out, size_t at, const QString &text, size_t units)
{
    // Text longer than the field is cut: 70 units in the 64-unit name keep the first 64 and leave
    // no zero terminator.
    const size_t n = std::min<size_t>(size_t(text.size()), units);
    for (size_t i = 0; i < n; ++i) {
        const char16_t unit = text.at(qsizetype(i)).unicode();
        out[qsizetype(at + 2 * i)] = char(uint8_t(unit));
        out[qsizetype(at + 2 * i + 1)] = char(uint8_t(unit >> 8));
    }
}

} // namespace

uint8_t ImageKindOfSource(uint8_t driveKind)
{
    switch (driveKind) {
    case FixedDisk:
        return FixedDiskImageKind;
    case RemovableDisk:
        return RemovableDiskImageKind;
    case Volume:
        return VolumeImageKind;
    case OpticalDrive:
        return OpticalImageKind;
    default:
        // Any other drive kind gives kind 0, for which BuildImageTail writes no record at all.
        return NoImageKind;
    }
}

size_t ImageRecordLengthToRead(uint8_t imageKind)
{
    if (imageKind == FixedDiskImageKind || imageKind == RemovableDiskImageKind)
        return DiskRecordSize;
    if (imageKind == VolumeImageKind)
        return VolumeRecordSize;
    return 0;
}

ImageTrailerFields ParseImageTrailer(const ByteReader &trailer)
{
    ImageTrailerFields fields;
    // A view shorter than 512 bytes returns the default fields: zero count and kind, no signature,
    // empty date.
    if (!trailer.has(0, Size))
        return fields;
    fields.sectorCount = trailer.u32le(SectorCount);
    // Only the low byte of the 32-bit kind that Put32 wrote is read.
    fields.kind = trailer.u8(Kind);
    fields.hasSignature = std::memcmp(trailer.data() + Signature, kImageSignature, SignatureLength) == 0;
    // Reads at most 32 UTF-16 units and stops early at the first zero unit.
    for (size_t i = 0; i < DateBytes / 2; ++i) {
        const char16_t unit = char16_t(trailer.u16le(Date + 2 * i));
        if (unit == 0)
            break;
        fields.date += QChar(unit);
    }
    return fields;
}

QString ImageDateText(const QDateTime &when, const QLocale &locale)
{
    const QDate d = when.date();
    return QStringLiteral("%1/%2/%3 %4 %5")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(locale.dayName(d.dayOfWeek(), QLocale::ShortFormat),
             when.time().toString(QStringLiteral("HH:mm:ss")));
}

QByteArray BuildImageTail(const DriveEntry &source, uint32_t unitCount, const QString &date)
{
    const uint8_t kind = ImageKindOfSource(source.Kind);
    QByteArray record;
    if (kind == FixedDiskImageKind || kind == RemovableDiskImageKind) {
        record = QByteArray(qsizetype(DiskRecordSize), '\0');
        // Where the source gives no disk detail, the record stays 431 zero bytes.
        if (const DiskDetail *disk = DiskDetailOf(&source)) {
            DiskDetail stored = *disk;
            stored.BytesPerSector = 512; // whatever the disk reports: an image is read in 512-byte units
            SerializeDiskDetail(stored, reinterpret_cast<uint8_t *>(record.data()));
            // A removable disk has no identity in the drive list: its place stays zero.
            if (kind == FixedDiskImageKind && disk->Identity)
                SerializeDiskIdentity(*disk->Identity, reinterpret_cast<uint8_t *>(record.data()) +
                                                           DriveLayout::DiskDetailSize);
        }
    } else if (kind == VolumeImageKind || kind == OpticalImageKind) {
        // An optical source also gets a 404-byte volume record, although readers skip it.
        record = QByteArray(qsizetype(VolumeRecordSize), '\0');
        if (const VolumeDetail *volume = VolumeDetailOf(&source)) {
            VolumeDetail stored = *volume;
            stored.BytesPerSector = kind == OpticalImageKind ? 2048 : 512;
            SerializeVolumeDetail(stored, reinterpret_cast<uint8_t *>(record.data()));
        }
    }

    // The trailer starts zeroed, so the unused signature area and the tails of the name and date
    // fields stay zero.
    QByteArray trailer(qsizetype(Size), '\0');
    Put32(trailer, SectorCount, unitCount);
    Put32(trailer, Kind, kind);
    PutUnits(trailer, Name, FieldText(source.Name), NameUnits);
    std::memcpy(trailer.data() + Signature, kImageSignature, SignatureLength);
    const VolumeDetail *volume = VolumeDetailOf(&source);
    // Only a volume image stores its file-system family; disk and optical images store None.
    trailer[qsizetype(FsFamily)] =
        char(kind == VolumeImageKind && volume ? volume->FsFamily : FsFamilyCode::None);
    Put32(trailer, SectorSize,
          kind == FixedDiskImageKind || kind == RemovableDiskImageKind || kind == VolumeImageKind ? 512 : 0);
    PutUnits(trailer, Date, date, DateBytes / 2);
    trailer[qsizetype(LastByte)] = 1;
    // The record comes first, so a disk image's tail is 431 + 512 = 943 bytes and a kind-0 tail is
    // the bare 512-byte trailer.
    return record + trailer;
}
