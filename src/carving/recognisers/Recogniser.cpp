/*
 * Gives recognisers one way to read either a drive through RawFileSys, counted from a hit sector,
 * or a ByteReader held in memory. follow wraps the sector reads in a FollowingReader, and the
 * search and size helpers convert offsets between hit-relative and absolute bytes. Recognise
 * clears the entry, loads the first window, runs the family's parser, and always passes the result
 * to Apply. Apply copies sizes and previews into the DosDir and updates the shared title and MPEG
 * audio header globals.
 */
#include "carving/recognisers/Recogniser.h"

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"

#include <algorithm>
#include <cstring>

RecogniserSource::RecogniserSource(RawFileSys &fs, uint8_t drive, uint64_t sector, int flag)
    : m_fs(&fs)
    , m_drive(drive)
    , m_sector(sector)
    , m_sectorSize(fs.SectorSize())
    , m_flag(flag)
{
}

// A sector size of 0 becomes 512, so readSectors never divides by zero.
RecogniserSource::RecogniserSource(ByteReader file, uint32_t sectorSize, int flag)
    : m_file(file)
    , m_sectorSize(sectorSize ? sectorSize : 512)
    , m_flag(flag)
{
}

namespace {

// `length` bytes at `offset` of `file` into `buffer`, zeros past its end; how many came from it.
uint64_t copyFrom(const ByteReader &file, uint64_t offset, void *buffer, uint32_t length)
{
    // With a 1000-byte file, offset 900 and length 512, 100 bytes are copied and the remaining 412
    // stay zero.
    std::memset(buffer, 0, length);
    if (offset >= file.size())
        return 0;
    const uint64_t take = std::min<uint64_t>(length, file.size() - offset);
    std::memcpy(buffer, file.data() + offset, size_t(take));
    return take;
}

} // namespace

bool RecogniserSource::stopped() const
{
    return theApp.g_bStop.load(std::memory_order_relaxed);
}

bool RecogniserSource::readSectors(uint64_t first, uint8_t *buffer, uint32_t bytes) const
{
    if (m_fs)
        return m_fs->ReadSectors(m_drive, m_sector + first, buffer, bytes);
    if (!buffer)
        return false;
    // As the sector layer: a read succeeds when the medium delivers any of it.
    if (first > UINT64_MAX / m_sectorSize) {
        std::memset(buffer, 0, bytes);
        return false;
    }
    // A read that delivers only part of the bytes still counts as success; an empty request also
    // succeeds.
    return copyFrom(m_file, first * m_sectorSize, buffer, bytes) > 0 || bytes == 0;
}

int64_t RecogniserSource::readBytes(uint64_t offset, void *buffer, uint32_t length) const
{
    if (m_fs)
        return m_fs->ReadBytes(m_drive, m_sector, offset, buffer, length);
    if (!buffer)
        return -1;
    // As RawFileSys::ReadBytes: the bytes up to the medium's end, 0 past it.
    return int64_t(copyFrom(m_file, offset, buffer, length));
}

FollowingReader RecogniserSource::follow(uint32_t bytes) const
{
    // The reader keeps this source's address, so it must not outlive the source.
    return FollowingReader(m_sectorSize, bytes, [this](uint64_t first, uint8_t *buffer, uint32_t size) {
        return readSectors(first, buffer, size);
    });
}

PairSearch RecogniserSource::findEndMarker(uint64_t offset, uint64_t limit, uint64_t *at) const
{
    if (!m_fs)
        return PairSearch::Unknown;
    // Offsets from the hit as bytes of the medium; sums that would wrap are left to the reads.
    const uint64_t ss = m_sectorSize;
    if (m_sector > UINT64_MAX / ss)
        return PairSearch::Unknown;
    // With hit sector 100 and 512-byte sectors the hit is byte 51200, so a marker found at 60000
    // is reported as 8800.
    const uint64_t hitByte = m_sector * ss;
    if (limit > UINT64_MAX - hitByte || offset > limit)
        return PairSearch::Unknown;
    uint64_t found = 0;
    const PairSearch answer = m_fs->FindEndMarker(m_drive, hitByte + offset, hitByte + limit, &found);
    if (answer == PairSearch::Found || answer == PairSearch::ImageStart)
        *at = found - hitByte;
    return answer;
}

uint64_t RecogniserSource::bytesAfterHit(bool *known) const
{
    // A memory source always knows its size; for a drive, a medium size of 0 is reported as
    // unknown, and a hit past its end leaves 0 bytes.
    if (!m_fs) {
        if (known)
            *known = true;
        return m_file.size();
    }
    const uint64_t medium = m_fs->MediumBytes(m_drive);
    const uint64_t hitByte = m_sector * uint64_t(m_sectorSize);
    if (known)
        *known = medium != 0;
    return medium > hitByte ? medium - hitByte : 0;
}

bool Recognise(RawFileSys &fs, const RecogniserFamily &family, DosDir *out, uint8_t drive, uint64_t sector,
               uint8_t *exactSize, int flag)
{
    *out = DosDir{};
    RecogniserSource src(fs, drive, sector, flag);
    FollowingReader window = src.follow(family.windowSectors * src.sectorSize());
    // A window that fails to load leaves the entry cleared and the parser uncalled.
    if (!window.load(0))
        return false;
    RecognitionResult r;
    r.hitSector = sector;
    const bool accepted = family.parse(src, window, r);
    // Apply also runs for rejected results, so sizes and previews found before the rejection still
    // reach out.
    Apply(fs, r, accepted, out, exactSize);
    return accepted;
}

void Apply(RawFileSys &fs, const RecognitionResult &r, bool accepted, DosDir *out, uint8_t *exactSize)
{
    out->nSize = r.size;
    out->nEmbedded1Offset = r.preview1Offset;
    out->dwEmbedded1Length = r.preview1Length;
    out->nEmbedded2Offset = r.preview2Offset;
    out->dwEmbedded2Length = r.preview2Length;
    out->bCameraMovieKind = r.cameraMovieKind;
    out->bCameraMovie = r.cameraMovie ? 1 : 0;
    if (r.mpegAudioHeader)
        GlobalApp::g_nMpegAudioHeader = *r.mpegAudioHeader;
    if (accepted && r.exactSize && exactSize)
        *exactSize = 1;
    // All title work is skipped unless the parser asked for a title step.
    if (!r.titleStep)
        return;
    QString &title = GlobalApp::g_strFileTitle;
    if (r.clearTitle)
        title = QString();
    if (r.titleName)
        title = *r.titleName;
    // The date is stored after the title is cleared or named, and before dashes become colons and
    // the parser's text is appended.
    if (r.date)
        fs.StoreDateText(out, r.date->constData(), size_t(r.date->size()), r.dateTextWhenInvalid);
    if (r.dashesToColons)
        title.replace(QLatin1Char('-'), QLatin1Char(':'));
    title += r.titleText;
    RawFileSys::AppendPictureSize(r.width, r.height);
    if (r.movieSeconds != 0) {
        // A movie with no title is named by its hit sector, and 45 seconds adds " (45 sec)".
        if (title.isEmpty())
            title = QString::number(r.hitSector);
        else
            title += QLatin1Char(' ');
        title += QLatin1Char('(') + QString::number(r.movieSeconds) + QStringLiteral(" sec)");
    }
}
