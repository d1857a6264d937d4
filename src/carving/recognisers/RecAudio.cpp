// Other audio: WAV, AIFF, MIDI, AU, Ogg, Wave64, AMR, CAF, DSS, Sound Vision, SND, RealAudio.
//
// Offsets are bytes from the hit sector's first byte and stay 64-bit; a chunk walk moves by at
// least a chunk header per step, so a length from the file can move it on but never back, and every
// walk is also bounded by the read its format allows.

#include "carving/RawFileSys.h"

#include "carving/recognisers/Recogniser.h"

#include <array>
#include <vector>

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
        if (!w.ensure(pos, 12))
            break;
        if (idAt(w, pos, "data") || idAt(w, pos, "smpl")) {
            pos += uint64_t(w.u32(pos + 4, false)) + 8;
            continue;
        }
        if (idAt(w, pos, "fact"))
            return false;
        if (idAt(w, pos, "LIST") && idAt(w, pos + 8, "INFO") && w.load(pos)) {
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

// The CRC-32 of an Ogg page (polynomial 04C11DB7, not reflected, from 0), its own checksum field
// counted as zeros.
uint32_t oggPageChecksum(const std::vector<uint8_t> &page)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i) {
        const uint8_t b = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

// Ogg Vorbis (without Theora) or Speex: the sum of the pages; the title from the Vorbis comments
// and a date from an encoder text of the form "Xiph ... yyyymmdd". Every page carries a checksum:
// one that fails is no page of the stream (another file written over its rest, say), and the walk
// ends before it.
bool parseOgg(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    const bool vorbis = w.equals(29, "vorbis", 6);
    if (!vorbis && !w.equals(29, "peex", 4))
        return false;
    if (vorbis && w.equals(87, "theora", 6))
        return false;
    uint64_t pos = 0;
    std::optional<QString> title;
    QByteArray date;
    std::vector<uint8_t> page;
    while (!src.stopped() && w.ensure(pos, 27) && w.equals(pos, "OggS", 4)) {
        const uint64_t segments = w.u8(pos + 26);
        if (!w.ensure(pos, 27 + segments))
            break;
        uint64_t body = 0;
        for (uint64_t k = 0; k < segments; ++k)
            body += w.u8(pos + 27 + k);
        const uint64_t packet = pos + 27 + segments;
        page.resize(size_t(27 + segments + body));
        if (src.readBytes(pos, page.data(), uint32_t(page.size())) != int64_t(page.size()) ||
            oggPageChecksum(page) != w.u32(pos + 22, false))
            break;
        if (!title && w.ensure(packet, std::min<uint64_t>(body, w.size() / 2)) && w.u8(packet) == 3 &&
            w.equals(packet + 1, "vorbis", 6)) {
            // The comment header: the encoder text, then the comments, each a length and a text.
            const uint64_t vendorLength = w.u32(packet + 7, false);
            const uint64_t vendor = packet + 11;
            if (w.equals(vendor, "Xiph", 4) && vendorLength >= 8 && w.holds(vendor, vendorLength)) {
                const QByteArray last = w.bytes(vendor + vendorLength - 8, 8);
                date = last.left(4) + ':' + last.mid(4, 2) + ':' + last.mid(6, 2);
            }
            uint64_t at = vendor + vendorLength;
            const uint64_t count = w.u32(at, false);
            at += 4;
            for (uint64_t k = 0; k < count && w.holds(at, 4); ++k) {
                const uint64_t length = w.u32(at, false);
                const uint64_t text = at + 4;
                if (w.equals(text, "title", 5) || w.equals(text, "TITLE", 5) || w.equals(text, "Title", 5)) {
                    if (length > 6)
                        title = QString::fromLatin1(textAt(w, text + 6, size_t(std::min<uint64_t>(length - 6, 128))));
                    else
                        title = QString();
                    break;
                }
                at = text + length;
            }
        }
        r.exactSize = true;
        pos += 27 + segments + body;
    }
    if (pos == 0)
        return false;
    r.size = pos;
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

// Sony Wave64: the low half of its 64-bit size, at most 20 MiB.
bool parseWave64(RecogniserSource &, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "riff\x2E\x91\xCF\x11", 8))
        return false;
    r.size = std::min<uint64_t>(w.u32(16, false), kTwentyMiB);
    return true;
}

// AMR: a run of frames of one fixed length, decided by the first frame's header byte.
bool parseAmr(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped() || !w.equals(0, "#!AMR", 5))
        return false;
    auto runFrom = [&](uint64_t pos, auto stepOf) {
        while (pos < kTwentyMiB && w.ensure(pos, 1) && !src.stopped()) {
            const uint64_t step = stepOf(w.u8(pos));
            if (step == 0)
                break;
            pos += step;
        }
        return std::min(pos, kTwentyMiB);
    };
    const uint8_t first = w.u8(6);
    uint64_t fixedStep = 0;
    switch (first) {
    case 0x04: fixedStep = 104; break;
    case 0x3C: fixedStep = 32; break;
    case 0x24: fixedStep = 20; break;
    case 0x34: fixedStep = 27; break;
    case 0x2C: fixedStep = 42; break;
    case 0x0C: fixedStep = 14; break;
    default: break;
    }
    if (fixedStep) {
        r.size = runFrom(6, [&](uint8_t b) { return b == first ? fixedStep : 0; });
    } else if (first == 0x14) {
        r.size = runFrom(6, [](uint8_t b) -> uint64_t { return b == 0x14 ? 16 : b == 0x3C ? 32 : 0; });
    } else if (w.u8(9) == 0x44) {
        r.size = runFrom(9, [](uint8_t b) -> uint64_t { return b == 0x44 ? 61 : 0; });
    } else {
        return false;
    }
    return true;
}

// Core Audio: the chunks up to the end of "data"; the playing time from "pakt".
bool parseCaf(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "caff", 4))
        return false;
    uint64_t pos = 8;
    bool accepted = false;
    QString duration;
    // "chan" (written by ffmpeg and sox) is stepped over like the other chunks before the data.
    static const char *const kSkipped[] = {"desc", "kuki", "pakt", "uuid", "free", "info", "chan"};
    while (!src.stopped() && pos < kTwentyMiB && w.ensure(pos, 12)) {
        if (idAt(w, pos, "data")) {
            const bool unknown = w.u32(pos + 4, true) == 0xFFFFFFFFu && w.u32(pos + 8, true) == 0xFFFFFFFFu;
            pos = unknown ? pos + 24 + w.u32(pos + 20, true) : pos + 12 + w.u32(pos + 8, true);
            accepted = true;
            if (!duration.isEmpty()) {
                r.titleStep = true;
                r.titleName = duration;
            }
            break;
        }
        const bool skipped = std::any_of(std::begin(kSkipped), std::end(kSkipped),
                                         [&](const char *id) { return idAt(w, pos, id); });
        if (!skipped)
            break;
        if (idAt(w, pos, "pakt") && w.ensure(pos, 28))
            duration = RawFileSys::FormatDuration(int(w.u32(pos + 24, true) / 44100));
        pos += uint64_t(w.u32(pos + 8, true)) + 12;
        accepted = true;
    }
    if (!accepted)
        return false;
    r.size = pos;
    return true;
}

// DSS dictation: the header, then 512-byte blocks whose fourth byte is FF.
bool parseDss(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped() || !w.equals(0, "\x02" "dss", 4))
        return false;
    uint64_t blocks = 0;
    for (uint64_t at = 1536; at + 512 <= kTwentyMiB && w.ensure(at + 3, 1) && w.u8(at + 3) == 0xFF; at += 512)
        ++blocks;
    if (blocks == 0)
        return false;
    r.size = 1536 + 512 * blocks;
    return true;
}

// RealAudio: the "RaTC" block behind the header gives the length.
bool parseRealAudio(RecogniserSource &, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, ".ra\xFD", 4))
        return false;
    uint64_t base = 0;
    uint64_t block = 8;
    if (w.equals(8, ".ra4", 4)) {
        base = uint64_t(w.u32(12, true)) + 16;
        block = base;
    }
    if (!w.load(block) || !idAt(w, block, "RaTC"))
        return false;
    r.size = base + (w.holds(block + 4, 4) ? uint64_t(w.u32(block + 4, true)) : 0) + 8;
    return true;
}

// Sound archives: entries of RIFF files or of raw data, from 512 ("ElecbyteSnd") or behind the
// ".snd" header. A move of 0 ends the walk.
bool parseSnd(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t pos;
    bool accepted = false;
    if (w.equals(0, "ElecbyteSnd\0", 12)) {
        pos = 512;
    } else if (w.equals(0, ".snd", 4)) {
        pos = uint64_t(w.u32(8, true)) + 32;
        accepted = true;
    } else {
        return false;
    }
    while (!src.stopped() && pos + 12 <= kTwentyMiB && w.ensure(pos, 12)) {
        uint64_t next;
        if (w.ensure(pos, 20) && idAt(w, pos + 16, "RIFF"))
            next = pos + 16 + w.u32(pos + 4, false); // the entry's header gives the file's length
        else if (pos >= 24 && w.ensure(pos - 24, 4) && idAt(w, pos - 24, "data") && w.ensure(pos, 4))
            next = pos + w.u32(pos, false);
        else
            break;
        if (next <= pos)
            break;
        pos = next;
        accepted = true;
    }
    if (!accepted)
        return false;
    r.size = pos;
    r.exactSize = true;
    return true;
}

// Sound Vision: a record table marked "Sound Vision", or RIFF; then the JUNK, LIST and idx1
// chunks that follow. Every step is bounded by the 20 MiB the format may span and capped in number.
bool parseSoundVision(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    constexpr int kMaxSteps = 65536;
    auto inRead = [&](uint64_t at, uint64_t length) { return at + length <= kTwentyMiB && w.ensure(at, length); };
    bool accepted = false;
    uint64_t size = 0;
    uint64_t pos;
    if (w.equals(0, "\x49\x49\x8A\x00", 4)) {
        uint64_t p = w.u32(4, false);
        if (!inRead(p, 2))
            return false;
        const uint64_t tableEnd = uint16_t(12 * w.u16(p, false));
        uint64_t rec = 0;
        uint64_t q = 0;
        for (int step = 0; step < kMaxSteps && !src.stopped() && p < tableEnd && inRead(p, 12); ++step) {
            if (!(inRead(rec, 2) && w.equals(rec, "\x31\x01", 2))) {
                if (!inRead(rec + 174, 4))
                    break;
                rec = w.u32(rec + 174, false) & 0xFFFF;
                if (!(inRead(rec, 12) && w.equals(rec, "Sound Vision", 12)))
                    break;
            }
            if (!(inRead(p, 2) && w.equals(p, "\xFE\x00", 2)))
                p = inRead(p + 8, 4) ? w.u32(p + 8, false) : tableEnd;
            if (inRead(q, 2) && w.equals(q, "\x02\x02", 2)) {
                r.size = size;
                return accepted;
            }
            if (!inRead(q + 198, 4))
                break;
            q = w.u32(q + 198, false);
            size = p + q;
            accepted = true;
        }
        pos = 0;
    } else if (w.equals(0, "RIFF", 4)) {
        pos = 148;
    } else {
        return false;
    }
    for (int step = 0; step < kMaxSteps && !src.stopped() && inRead(pos, 8); ++step) {
        if (w.u32(pos, false) == 0xFFFFFFFFu) {
            pos += 64;
            if (!inRead(pos, 8))
                break;
        }
        if (!idAt(w, pos, "JUNK") && !idAt(w, pos, "LIST") && !idAt(w, pos, "idx1"))
            break;
        pos += uint64_t(w.u32(pos + 4, false)) + 8;
        size = pos;
        accepted = true;
    }
    if (!accepted)
        return false;
    r.size = size;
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

bool RawFileSys::GetOggSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kOgg{50, parseOgg};
    return Recognise(*this, kOgg, out, drive, sector, exactSize);
}

bool RawFileSys::GetWave64Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kWave64{2, parseWave64};
    return Recognise(*this, kWave64, out, drive, sector);
}

bool RawFileSys::GetAmrSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kAmr{2, parseAmr};
    return Recognise(*this, kAmr, out, drive, sector);
}

bool RawFileSys::GetCafSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kCaf{2, parseCaf};
    return Recognise(*this, kCaf, out, drive, sector);
}

bool RawFileSys::GetDssSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kDss{2, parseDss};
    return Recognise(*this, kDss, out, drive, sector, exactSize);
}

bool RawFileSys::GetSndSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kSnd{2, parseSnd};
    return Recognise(*this, kSnd, out, drive, sector, exactSize);
}

bool RawFileSys::GetRealAudioSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kRealAudio{2, parseRealAudio};
    return Recognise(*this, kRealAudio, out, drive, sector);
}

bool RawFileSys::GetSoundVisionSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kSoundVision{2, parseSoundVision};
    return Recognise(*this, kSoundVision, out, drive, sector);
}
