// Other audio: WAV, AIFF, MIDI, AU, Ogg, Wave64, AMR, CAF, DSS, Sound Vision, SND, RealAudio.
//
// Offsets are bytes from the hit sector's first byte and stay 64-bit; a chunk walk moves by at
// least a chunk header per step, so a length from the file can move it on but never back, and every
// walk is also bounded by the read its format allows.

#include "media/RawFileSys.h"

#include "media/recognisers/Recogniser.h"

namespace {

constexpr uint64_t kTwentyMiB = 20971520;

// The text at `offset` up to its first NUL, at most `maxLength` bytes and never past the window.
QByteArray textAt(const FollowingReader &w, uint64_t offset, size_t maxLength)
{
    if (!w.holds(offset, 1))
        return {};
    return w.view().text(size_t(offset - w.base()), maxLength);
}

bool idAt(const FollowingReader &w, uint64_t offset, const char *id)
{
    return w.equals(offset, id, 4);
}

// WAV without a "fact" chunk: the RIFF size, the title from LIST INFO and the playing time.
bool parseWavInfo(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped())
        return false;
    if (!idAt(w, 0, "RIFF") || !idAt(w, 8, "WAVE") || !idAt(w, 12, "fmt "))
        return false;
    uint64_t pos = uint64_t(w.u32(16, false)) + 20;
    if (pos + 4 >= w.size())
        return false;
    const uint64_t size = uint64_t(w.u32(4, false)) + 8;
    const uint32_t byteRate = w.u32(28, false);
    r.size = size;

    std::optional<QString> title;
    while (pos < size && !src.stopped()) {
        if (!w.load(pos))
            break;
        if (idAt(w, pos, "data") || idAt(w, pos, "smpl")) {
            pos += uint64_t(w.u32(pos + 4, false)) + 8;
            continue;
        }
        if (idAt(w, pos, "fact"))
            return false;
        if (idAt(w, pos, "LIST") && idAt(w, pos + 8, "INFO")) {
            const uint64_t first = pos + 12;
            QByteArray text;
            if (idAt(w, first, "IART")) {
                const uint64_t artistSize = w.u32(first + 4, false);
                const uint64_t next = first + 8 + artistSize + (artistSize & 1);
                text = idAt(w, next, "IPRD") ? textAt(w, next + 8, 256) : textAt(w, first + 8, 256);
            } else {
                text = textAt(w, first + 8, 256);
            }
            title = QString::fromLatin1(text);
        }
        break; // a LIST ends the walk, and so does any other chunk
    }

    r.titleStep = true;
    r.titleName = title;
    if (byteRate != 0)
        r.titleText = RawFileSys::FormatDuration(int(std::min<uint64_t>(size / byteRate, INT32_MAX)));
    return true;
}

// WAV with a "fact" chunk (compressed audio): the end of the run of chunks behind "fmt ". A "LIST"
// in the run (ffmpeg writes its INFO list between "fact" and "data") is stepped over, so the data
// behind it is counted.
bool parseWavFact(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped() || !idAt(w, 0, "RIFF") || !idAt(w, 8, "WAVE"))
        return false;
    const bool fmtFirst = idAt(w, 12, "fmt ");
    uint64_t pos = uint64_t(w.u32(16, false)) + 20;
    bool accepted = false;
    if (fmtFirst && w.ensure(pos, 8) && idAt(w, pos, "fact"))
        accepted = true;
    uint64_t end = pos;
    while (!src.stopped() && pos + 8 <= kTwentyMiB && w.ensure(pos, 8)) {
        const bool fact = idAt(w, pos, "fact");
        if (!fact && !idAt(w, pos, "data") && !idAt(w, pos, "smpl") && !idAt(w, pos, "LIST"))
            break;
        accepted = accepted || fact;
        pos += uint64_t(w.u32(pos + 4, false)) + 8;
        end = pos;
    }
    if (!accepted)
        return false;
    r.size = end;
    return true;
}

// AIFF and AIFC: the FORM size; a date from "ANNO" and a title from "(c) ".
bool parseAiff(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!idAt(w, 0, "FORM"))
        return false;
    bool accepted = false;
    QByteArray date;
    std::optional<QString> title;
    for (uint64_t at = 8; at + 4 <= w.size() && !src.stopped(); at += 2) {
        if (idAt(w, at, "AIFF") || idAt(w, at, "AIFC")) {
            accepted = true;
        } else if (idAt(w, at, "ANNO")) {
            if (at + 40 <= w.size())
                date = w.bytes(at + 18, 20).replace('-', ':');
        } else if (idAt(w, at, "(c) ") && !title) {
            // The chunk's own text, up to a NUL, at most 23 characters.
            const uint64_t length = std::min<uint64_t>(w.u32(at + 4, true), 23);
            title = QString::fromLatin1(textAt(w, at + 8, size_t(length)));
        }
    }
    if (!accepted)
        return false;
    r.size = uint64_t(w.u32(4, true)) + 8;
    r.exactSize = true;
    if (title || !date.isEmpty()) {
        r.titleStep = true;
        r.titleName = title;
        if (!date.isEmpty()) {
            r.date = date;
            r.dashesToColons = true;
        }
    }
    return true;
}

// Standard MIDI file: the header chunk, then "MTrk" chunks; the title from a track-name event.
bool parseMidi(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!idAt(w, 0, "MThd"))
        return false;
    uint64_t pos = uint64_t(w.u32(4, true)) + 8;
    int tracks = 0;
    std::optional<QString> title;
    while (!src.stopped()) {
        if (!w.load(pos) || !idAt(w, pos, "MTrk"))
            break;
        ++tracks;
        const uint32_t length = w.u32(pos + 4, true);
        if (w.equals(pos + 8, "\x00\xFF\x03", 3)) {
            const uint64_t nameLength = std::min<uint64_t>(w.u8(pos + 11), 128);
            title = QString::fromLatin1(w.bytes(pos + 12, nameLength));
        }
        pos += uint64_t(length) + 8;
        if (length == 0)
            break;
    }
    if (tracks == 0)
        return false;
    r.size = pos;
    if (title) {
        r.titleStep = true;
        r.titleName = title;
    }
    return true;
}

// Sun/NeXT audio: the data offset plus the data size.
bool parseAu(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped() || !idAt(w, 0, ".snd"))
        return false;
    r.size = uint64_t(w.u32(4, true)) + w.u32(8, true);
    return true;
}

} // namespace

bool RawFileSys::GetWavInfoSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kWavInfo{2, parseWavInfo};
    return Recognise(*this, kWavInfo, out, drive, sector);
}

bool RawFileSys::GetWavSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kWavFact{2, parseWavFact};
    return Recognise(*this, kWavFact, out, drive, sector);
}

bool RawFileSys::GetAiffSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kAiff{2, parseAiff};
    return Recognise(*this, kAiff, out, drive, sector, exactSize);
}

bool RawFileSys::GetMidiSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMidi{2, parseMidi};
    return Recognise(*this, kMidi, out, drive, sector);
}

bool RawFileSys::GetAuSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kAu{1, parseAu};
    return Recognise(*this, kAu, out, drive, sector);
}

// Not built yet: these reject every hit.
bool RawFileSys::GetOggSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetWave64Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetAmrSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetCafSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetDssSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetSoundVisionSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetSndSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetRealAudioSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
