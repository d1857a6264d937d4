#include "recovery/PictureRead.h"

#include "media/DosDir.h"
#include "media/SectorAccess.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes of one read: a picture up to this size is read at once.
constexpr uint64_t kPieceBytes = uint64_t(8) << 20;

} // namespace

PictureFixup PictureFixupFor(const QString &name)
{
    const QString upper = name.toUpper();
    if (upper.contains(QLatin1String(".ERF")))
        return PictureFixup::Erf;
    if (upper.contains(QLatin1String(".MRW")))
        return PictureFixup::Mrw;
    return PictureFixup::None;
}

uint64_t PictureReadBytes(uint32_t length)
{
    return (uint64_t(length) & ~uint64_t(511)) + 1024;
}

RawPicture RawPictureOf(const DosDir &entry)
{
    RawPicture picture;
    picture.offset = entry.nEmbedded1Offset;
    picture.length = entry.dwEmbedded1Length;
    if (entry.nEmbedded1Offset == 0 && entry.nEmbedded2Offset != 0) {
        picture.offset = entry.nEmbedded2Offset;
        picture.length = entry.dwEmbedded2Length;
    }
    picture.embedded = (entry.nEmbedded1Offset != 0 && entry.dwEmbedded1Length != 0) ||
                       (entry.nEmbedded2Offset != 0 && entry.dwEmbedded2Length != 0);
    return picture;
}

PictureRead RawPictureRead(const DosDir &entry, uint8_t drive, uint32_t unitBytes)
{
    const RawPicture picture = RawPictureOf(entry);
    PictureRead read;
    read.drive = drive;
    read.unitBytes = unitBytes ? unitBytes : 512;
    const uint64_t skip = picture.offset / read.unitBytes;
    read.sector = entry.nStart > UINT64_MAX - skip ? UINT64_MAX : entry.nStart + skip;
    read.position = uint32_t(picture.offset % read.unitBytes);
    read.bytes = PictureReadBytes(picture.length);
    read.length = picture.length;
    return read;
}

bool CopyPicture(const PictureRead &read, ByteSink &sink, CopyCount *count)
{
    CopyCount local;
    CopyCount &tally = count ? *count : local;
    if (read.unitBytes == 0 || read.position >= read.bytes)
        return true;
    const uint32_t unit = read.unitBytes;
    const uint64_t pieceMax = std::max<uint64_t>(unit, kPieceBytes / unit * unit);
    const uint64_t firstPiece = std::min(pieceMax, (read.bytes + unit - 1) / unit * unit);
    std::vector<uint8_t> piece;
    try {
        piece.resize(size_t(firstPiece));
    } catch (const std::bad_alloc &) {
        return false;
    }

    // Units of the picture itself, [from, to) bytes of the read, added to `into`; the slack read
    // past its end is not counted.
    const uint64_t limit =
        read.length ? std::min<uint64_t>(read.bytes, uint64_t(read.position) + read.length) : read.bytes;
    auto tallyUnits = [&](uint64_t from, uint64_t to, uint64_t &into) {
        to = std::min(to, (limit + unit - 1) / unit * unit);
        if (to > from)
            into += (to - from) / unit;
    };
    const SectorRead readUnits = [&read, unit](uint64_t at, void *into, uint32_t units) {
        return DeliveredSectors(ReadSectorsDelivered(read.drive, at, into, units * unit), unit);
    };
    // Units at or past the medium's end, or the end of the volume the picture lies in, are not read:
    // zeros, counted as unreadable.
    const uint64_t sourceEnd = std::min(DriveSectorEnd(read.drive), read.endSector);
    uint64_t done = 0; // bytes of the picture read so far
    uint64_t sector = read.sector;
    bool first = true;
    while (done < read.bytes) {
        if (read.stopping && read.stopping())
            return false;
        const uint64_t wanted = std::min<uint64_t>(piece.size(), read.bytes - done);
        const uint64_t readBytes = (wanted + unit - 1) / unit * unit; // whole units, inside the piece
        const uint32_t units = uint32_t(readBytes / unit);
        const uint32_t inside =
            sector < sourceEnd ? uint32_t(std::min<uint64_t>(units, sourceEnd - sector)) : 0;
        std::memset(piece.data(), 0, size_t(readBytes));
        const uint32_t got =
            inside ? ReadSectorsDelivered(read.drive, sector, piece.data(), inside * unit) : 0;
        uint64_t bytes = wanted;
        bool stopped = false;
        const bool ended = read.onFailure == UnitFailure::EndRead && DeliveredSectors(got, unit) < inside;
        if (ended) {
            // The picture is given up at the read that failed: what it delivered is written, and
            // nothing after it is asked for.
            bytes = std::min<uint64_t>(bytes, got);
            tallyUnits(done, done + uint64_t(DeliveredSectors(got, unit)) * unit, tally.read);
            tallyUnits(done + uint64_t(DeliveredSectors(got, unit)) * unit, (read.bytes + unit - 1) / unit * unit,
                       tally.cut);
        } else if (got < uint64_t(inside) * unit) {
            // What the read did not deliver is read again around its bad units; what still fails
            // stays zero.
            const std::vector<ReadFate> fates = ReadAroundFailedRead(
                readUnits, unit, sector, inside, piece.data(), DeliveredSectors(got, unit), read.stopping);
            // A stop in there: the piece is written up to the first unit it left unread, which is
            // neither read nor unreadable.
            const uint32_t settled = FirstUnread(fates);
            stopped = settled < inside;
            for (uint32_t at = 0; at < settled;) {
                uint32_t end = at + 1;
                while (end < settled && fates[end] == fates[at])
                    ++end;
                tallyUnits(done + uint64_t(at) * unit, done + uint64_t(end) * unit,
                           fates[at] == ReadFate::Delivered ? tally.read : tally.unreadable);
                at = end;
            }
            if (stopped) {
                tallyUnits(done + uint64_t(settled) * unit, done + readBytes, tally.unread);
                bytes = std::min<uint64_t>(bytes, uint64_t(settled) * unit);
            }
        } else {
            tallyUnits(done, done + uint64_t(inside) * unit, tally.read);
        }
        if (!stopped && !ended)
            tallyUnits(done + uint64_t(inside) * unit, done + readBytes, tally.unreadable);
        uint8_t *data = piece.data();
        if (first) {
            // The picture starts `position` bytes into its first sector, which lies in this piece
            // only when the read holds that many bytes.
            const uint64_t skip = std::min<uint64_t>(read.position, bytes);
            data += skip;
            bytes -= skip;
            if (read.fixup == PictureFixup::Erf && bytes >= 1 && data[0] == 0xEE)
                data[0] = 0xFF;
            if (read.fixup == PictureFixup::Mrw && bytes >= 3 && data[1] == 0xD8 && data[2] == 0xFF) {
                data[0] = 0xFF;
                data[1] = 0xD8;
            }
            first = false;
        }
        if (bytes > 0 && !sink.Write(data, size_t(bytes)))
            return false;
        if (stopped)
            return false;
        if (ended)
            return true;
        done += wanted;
        sector = SectorAfter(sector, readBytes / unit);
    }
    return true;
}
