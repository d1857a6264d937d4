/*
 * Reads a drive's sectors into one buffer of a chunk (8 sectors), never past the medium's end, and
 * copies runs of bytes through it to a CarvedCopyTarget's callbacks. Once a read delivers fewer
 * sectors than asked, m_failed is set and every later read delivers nothing, so a failure early in
 * a join also ends the reads that follow it. JoinCameraMovie copies a movie's header part, then
 * steps back from its start sector to find the "mdat" atom and copies that run as well.
 */
#include "recovery/CarvedMovieCopy.h"

#include "media/ByteReader.h"
#include "carving/CameraMovieLayout.h"
#include "media/DosDir.h"
#include "media/SectorAccess.h"
#include "recovery/CopyEngine.h"

#include <algorithm>
#include <cstring>

CarvedRunReader::CarvedRunReader(uint8_t drive, uint32_t sectorSize)
    : m_drive(drive)
    , m_sectorSize(sectorSize ? sectorSize : 512)
    , m_chunk(8 * m_sectorSize)
    , m_sourceEnd(DriveSectorEnd(drive))
    , m_buffer(qsizetype(m_chunk), '\0')
{
}

bool CarvedRunReader::Read(uint64_t sector, uint32_t bytes)
{
    return ReadDelivered(sector, bytes) != 0;
}

uint32_t CarvedRunReader::ReadDelivered(uint64_t sector, uint32_t bytes)
{
    return ReadInto(sector, m_buffer.data(), bytes);
}

uint32_t CarvedRunReader::ReadInto(uint64_t sector, char *into, uint32_t bytes)
{
    // Past the medium's end nothing is read: zeros, as where a read fails.
    const uint64_t inside = sector < m_sourceEnd ? m_sourceEnd - sector : 0;
    // When the sector is at or past m_sourceEnd, inside is 0, so nothing is asked and the whole
    // request is zeroed.
    const uint32_t asked = m_failed ? 0 : uint32_t(std::min<uint64_t>(bytes, inside * m_sectorSize));
    // Zeroing the tail first lets callers read a full `bytes` from `into` even after a short read.
    std::memset(into + asked, 0, size_t(bytes - asked));
    if (asked == 0)
        return 0;
    const uint32_t got = ReadSectorsDelivered(m_drive, sector, into, asked);
    // A sector the medium ends in counts as delivered: nothing lies past it.
    if (DeliveredSectors(got, m_sectorSize) < asked / m_sectorSize)
        m_failed = true;
    return got;
}

uint32_t CarvedRunReader::ReadChunk(uint64_t sector)
{
    return ReadDelivered(sector, m_chunk);
}

uint64_t CarvedRunReader::CopyRun(const CarvedCopyTarget &target, uint64_t sector, uint64_t total, bool skipJoin)
{
    if (target.begin)
        target.begin(total);
    uint64_t done = 0;
    bool joined = false;
    while (done < total) {
        if (target.step)
            target.step(done);
        const uint32_t got = ReadChunk(SectorAfter(sector, done / m_sectorSize));
        if (got == 0)
            break;
        uint64_t rest = total - done;
        // Only the last chunk of the run can hold the atom's 8-byte head right after the run: a
        // 4-byte big-endian length, then "skip". With rest 1000, a length at bytes 1000..1003 of
        // 16 makes total grow by 16.
        if (skipJoin && !joined && rest < m_chunk) {
            const ByteReader chunk(m_buffer);
            const size_t end = size_t(rest);
            if (chunk.has(end, 8) && std::memcmp(chunk.data() + end + 4, "skip", 4) == 0) {
                const uint32_t skipLength = chunk.u32be(end);
                joined = true;
                // A length under 8 adds nothing but still marks the join done.
                if (skipLength >= 8) {
                    total += skipLength;
                    rest = total - done;
                }
            }
        }
        const uint64_t now = qMin<uint64_t>(rest, m_chunk);
        const uint64_t delivered = qMin<uint64_t>(now, got);
        if (target.write)
            target.write(m_buffer.constData(), size_t(delivered));
        done += delivered;
        // A short read ends the copy; what it delivered has been written.
        if (delivered < now)
            break;
    }
    return done;
}

CarvedRunReader::Join CarvedRunReader::JoinCameraMovie(const DosDir &entry, const CarvedCopyTarget &target)
{
    const uint64_t start = entry.nStart;
    if (!Read(start, m_chunk))
        return Join::ReadFailed;
    const ByteReader first(m_buffer);
    // The header part is the big-endian length at byte 24 plus those 24 bytes.
    const uint64_t header = first.u32be(24);
    const uint32_t offset = CameraMovieMediaPositionOffset(entry.bCameraMovieKind);
    uint64_t position = 0;
    if (CameraMovieReadsWide(entry.bCameraMovieKind)) {
        QByteArray wide(int(CameraMovieWideSectors * m_sectorSize), '\0');
        if (ReadInto(start, wide.data(), uint32_t(wide.size())) >= uint64_t(offset) + 4)
            position = ByteReader(wide).u32le(offset);
    } else if (offset) {
        position = first.u32le(offset);
    }
    CopyRun(target, start, header + 24, false);

    // With a 4096-byte chunk, header 10000 gives n = 3, and position 20000 gives k = 4 - 3 + 1 =
    // 2, so back = 2 * 4096 / 512 = 16 sectors before start.
    const int64_t n = int64_t(header / m_chunk) + 1;
    const int64_t k = int64_t(position / m_chunk) - n + 1;
    const uint64_t back = uint64_t(k) * m_chunk / m_sectorSize;
    if (k < 0 || back > start)
        return Join::NotJoined;
    uint64_t sector = start - back;
    // Each of up to five tries steps back 8 sectors (a chunk at 512-byte sectors) from the
    // expected place.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!Read(sector, m_sectorSize))
            return Join::ReadFailed;
        if (std::memcmp(m_buffer.constData() + 4, "mdat", 4) == 0) {
            if (!Read(sector, m_chunk))
                return Join::ReadFailed;
            // The atom's own big-endian length is the run copied, and a zero length finds nothing.
            const uint64_t media = ByteReader(m_buffer).u32be(0);
            if (media == 0)
                return Join::NotJoined;
            CopyRun(target, sector, media, true);
            return Join::Joined;
        }
        if (sector < 8)
            break;
        sector -= 8;
    }
    return Join::NotJoined;
}
