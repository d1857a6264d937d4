#pragma once

// The one reader of a picture kept by sector position: a carved photo, or the preview picture a
// raw-camera file carries. The saver writes such pictures beside the saved file ("T1-" names),
// the previews and thumbnails into their private copies; all of them read the same bytes here.

#include "recovery/CopyEngine.h"

#include <QString>

#include <cstdint>
#include <functional>

class ByteSink;
struct DosDir;

// Camera pictures whose first bytes are stored altered: an ERF preview starts 0xEE 0xD8, an MRW
// preview one byte late.
enum class PictureFixup
{
    None,
    Erf, // 0xEE at the picture's start becomes 0xFF
    Mrw, // xx 0xD8 0xFF at the start becomes 0xFF 0xD8 0xFF
};
// The fix-up a name asks for: ".ERF" or ".MRW" anywhere in it, any case.
PictureFixup PictureFixupFor(const QString &name);

// Where a picture lies and how much is read of it: `bytes` from `sector` on (in units of
// `unitBytes`), of which the picture starts `position` bytes in.
struct PictureRead
{
    uint8_t drive = 0;
    uint64_t sector = 0;
    uint32_t unitBytes = 512;
    uint32_t position = 0;
    uint64_t bytes = 0;
    // The picture's own length from `position`: units read past it are not counted (0: all are).
    uint32_t length = 0;
    PictureFixup fixup = PictureFixup::None;
    std::function<bool()> stopping; // polled between reads
    // What a read that fails becomes: read again around its bad units (Zero), or the end of the
    // copy (EndRead, a preview's).
    UnitFailure onFailure = UnitFailure::Zero;
    // One past the last unit of the volume the picture lies in: nothing at or past it is read.
    uint64_t endSector = UINT64_MAX;
};

// Bytes read for a picture of `length` bytes: its length rounded down to whole 512-byte sectors,
// and 1024 more.
uint64_t PictureReadBytes(uint32_t length);

// The picture of a raw-scan entry: the first embedded picture, or the second when only that one
// has an offset (a carved photo is its own first picture, at offset 0 with its size as length).
struct RawPicture
{
    uint64_t offset = 0;
    uint32_t length = 0;
    bool embedded = false; // the entry carries an embedded picture (its copy is named ".jpg")
};
RawPicture RawPictureOf(const DosDir &entry);
// The read of that picture, `unitBytes` a sector: from start sector + offset / unit on.
PictureRead RawPictureRead(const DosDir &entry, uint8_t drive, uint32_t unitBytes);

// Reads the picture and writes bytes `position` .. `bytes` of what was read to `sink`, after the
// fix-up (which touches only bytes that were read). The reads are large (several megabytes at once);
// what a read did not deliver is read again around its bad units (ReadAroundFailedRead), and the
// units that still fail are written as zeros; under UnitFailure::EndRead the copy ends instead with
// what that read delivered, the picture's units after it counted cut. `count`, when given, is added
// the units read and those left zero. False when the sink refused bytes or the stop came first (the
// sink then holds a part).
bool CopyPicture(const PictureRead &read, ByteSink &sink, CopyCount *count = nullptr);
