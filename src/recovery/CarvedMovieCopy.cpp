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
    // Past the medium's end nothing is read: zeros, as where a read fails.
    const uint64_t inside = sector < m_sourceEnd ? m_sourceEnd - sector : 0;
    const uint32_t asked = uint32_t(std::min<uint64_t>(bytes, inside * m_sectorSize));
    std::memset(m_buffer.data() + asked, 0, size_t(bytes - asked));
    return asked ? ReadSectorsDelivered(m_drive, sector, m_buffer.data(), asked) : 0;
}

uint32_t CarvedRunReader::ReadChunk(uint64_t sector)
{
    const uint32_t got = ReadDelivered(sector, m_chunk);
    if (got >= m_chunk)
        return got;
    const uint64_t inside = sector < m_sourceEnd ? m_sourceEnd - sector : 0;
    const uint32_t insideSectors = uint32_t(std::min<uint64_t>(m_chunk / m_sectorSize, inside));
    // Read again up to its first bad sector: the sectors before it are kept whatever the failed read
    // gave of them.
    const SectorRead read = [this](uint64_t at, void *into, uint32_t sectors) {
        return DeliveredSectors(ReadSectorsDelivered(m_drive, at, into, sectors * m_sectorSize),
                                m_sectorSize);
    };
    const uint32_t first = DeliveredSectors(got, m_sectorSize);
    const uint32_t before = ReadUpToFirstBadSector(read, m_sectorSize, sector, insideSectors,
                                                   reinterpret_cast<uint8_t *>(m_buffer.data()), first, {});
    // A sector the medium ended in was delivered only up to its end.
    return before > first ? before * m_sectorSize : got;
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
        if (skipJoin && !joined && rest < m_chunk) {
            const ByteReader chunk(m_buffer);
            const size_t end = size_t(rest);
            if (chunk.has(end, 8) && std::memcmp(chunk.data() + end + 4, "skip", 4) == 0) {
                const uint32_t skipLength = chunk.u32be(end);
                joined = true;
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
    const uint64_t header = first.u32be(24);
    const uint32_t offset = CameraMovieMediaPositionOffset(entry.bCameraMovieKind);
    uint64_t position = 0;
    if (CameraMovieReadsWide(entry.bCameraMovieKind)) {
        QByteArray wide(int(CameraMovieWideSectors * m_sectorSize), '\0');
        const uint64_t inside = std::min<uint64_t>(CameraMovieWideSectors, m_sourceEnd - start);
        if (ReadWriteSectors(m_drive, start, wide.data(), uint32_t(inside) * m_sectorSize))
            position = ByteReader(wide).u32le(offset);
    } else if (offset) {
        position = first.u32le(offset);
    }
    CopyRun(target, start, header + 24, false);

    const int64_t n = int64_t(header / m_chunk) + 1;
    const int64_t k = int64_t(position / m_chunk) - n + 1;
    const uint64_t back = uint64_t(k) * m_chunk / m_sectorSize;
    if (k < 0 || back > start)
        return Join::NotJoined;
    uint64_t sector = start - back;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!Read(sector, m_sectorSize))
            return Join::ReadFailed;
        if (std::memcmp(m_buffer.constData() + 4, "mdat", 4) == 0) {
            if (!Read(sector, m_chunk))
                return Join::ReadFailed;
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
