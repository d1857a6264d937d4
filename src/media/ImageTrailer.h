#pragma once

// The end of a disk-image file: the copied sectors (512-byte units from offset 0), then a copy of
// the source's detail record, then the 512-byte trailer that marks the file as an image. The
// imaging worker writes it; the drive list and the range setter read it back. Everything is
// little-endian and packed; the trailer is found from the end of the file only.
//
//   offset size  field
//        0    4  u32 number of 512-byte units of sector data the image describes
//        4    4  u32 image kind (ImageKind); readers use the low byte
//        8  128  UTF-16LE source name, first 64 units, zero-filled (no terminator at 64 units)
//      136   42  ASCII signature, no terminator of its own
//      178  264  zero (rest of the 306-byte signature area)
//      442    1  file-system family of a volume source (FsFamilyCode: 2 FAT, 3 exFAT, 4 NTFS), else 0
//      443    4  u32 512 for images of disks and volumes, 0 otherwise
//      447   64  UTF-16LE creation date text, zero-filled
//      511    1  always 1
//
// Detail record before the trailer, by kind: 6 and 10 a DiskDetail (337) then a DiskIdentity (94,
// all zero for a removable disk), 7 and 8 a VolumeDetail (404), none for any other kind. Readers
// read no record for kind 8.

#include "media/ByteReader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class QDateTime;
class QLocale;
struct DriveEntry;

// Kind codes stored in the trailer; they are also the drive-list kinds of the image entries.
enum ImageKind : uint8_t
{
    NoImageKind = 0,
    FixedDiskImageKind = 6,
    VolumeImageKind = 7,
    OpticalImageKind = 8,
    RemovableDiskImageKind = 10,
};

namespace ImageTrailerLayout {
constexpr size_t Size = 512;
constexpr size_t SectorCount = 0, Kind = 4, Name = 8, Signature = 136, SignatureArea = 306, FsFamily = 442,
                 SectorSize = 443, Date = 447, LastByte = 511;
constexpr size_t NameUnits = 64, SignatureLength = 42, DateBytes = 64;
constexpr size_t DiskRecordSize = 431, VolumeRecordSize = 404;
static_assert(Name + 2 * NameUnits == Signature);
static_assert(Signature + SignatureArea == FsFamily);
static_assert(SectorSize + 4 == Date && Date + DateBytes == LastByte && LastByte + 1 == Size);
} // namespace ImageTrailerLayout

inline constexpr char kImageSignature[] = "MEDIAIMAGEUSINGQUARVELDROMLETPHOTORECOVERY";
static_assert(sizeof kImageSignature - 1 == ImageTrailerLayout::SignatureLength);

// The image kind a source of drive-list kind `driveKind` is stored as (0 for kinds that have none).
uint8_t ImageKindOfSource(uint8_t driveKind);
// Bytes of the detail record a reader takes in front of the trailer: 431 for kinds 6 and 10, 404
// for kind 7, none otherwise (kind 8 keeps its record, but readers skip it).
size_t ImageRecordLengthToRead(uint8_t imageKind);

// The fields a reader takes from a trailer.
struct ImageTrailerFields
{
    uint32_t sectorCount = 0;
    uint8_t kind = 0;          // the low byte of the stored kind
    bool hasSignature = false; // the 42 signature characters, nothing more, are compared
    QString date;              // up to the first zero unit
};

// Reads a trailer from the last bytes of a file; a view shorter than the trailer reads as zeros.
ImageTrailerFields ParseImageTrailer(const ByteReader &trailer);

// The date text of a trailer: year/month/day without leading zeros, the locale's short day name,
// and hh:mm:ss ("2015/6/23 Tue 14:05:09").
QString ImageDateText(const QDateTime &when, const QLocale &locale);

// The record and trailer that follow `unitCount` units of sector data copied from `source`: the
// record of the source's kind (disk records with 512 bytes per sector, a removable disk's identity
// as 94 zero bytes, a volume's sector size 512, an optical drive's 2048), then the trailer. The
// name is the source's display name; `date` comes from ImageDateText.
QByteArray BuildImageTail(const DriveEntry &source, uint32_t unitCount, const QString &date);
