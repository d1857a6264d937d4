// MPEG audio streams: Layer III of one bitrate with its tags, and runs of frames of any layer.
//
// Offsets are bytes from the hit sector's first byte and stay 64-bit. Every frame step moves on by
// a frame length of at least 24 bytes, a stretch without frames ends the walk after one sector, and
// a tag run moves past each tag it takes.

#include "carving/RawFileSys.h"

#include "media/GlobalApp.h"
#include "carving/recognisers/Recogniser.h"

#include <array>
#include <cstring>

namespace {

constexpr uint64_t kMinimumStream = 524288; // a Layer III stream of 512 KiB or less is not taken

// Bitrates in kbit/s by [MPEG-1 ? 0 : 1][layer field 1..3 as Layer III, II, I][bitrate index].
constexpr std::array<std::array<std::array<int, 16>, 4>, 2> kBitrates{{
    {{{},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}}},
    {{{},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}}},
}};

// Sampling rates by [version field][sampling-rate index]; the reserved version has none.
constexpr std::array<std::array<int, 4>, 4> kSampleRates{{
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
}};

struct FrameHeader
{
    uint32_t bits;
    int version() const { return int(bits >> 19) & 3; }
    int layer() const { return int(bits >> 17) & 3; }
    int bitrateIndex() const { return int(bits >> 12) & 15; }
    int rateIndex() const { return int(bits >> 10) & 3; }
    int padding() const { return int(bits >> 9) & 1; }
    bool mono() const { return ((bits >> 6) & 3) == 3; }
    bool mpeg1() const { return version() == 3; }

    bool valid() const
    {
        return (bits & 0xFFE00000u) == 0xFFE00000u && version() != 1 && layer() != 0 && bitrateIndex() != 0 &&
               bitrateIndex() != 15 && rateIndex() != 3 && (bits & 3) != 2;
    }
    int bitrate() const { return kBitrates[mpeg1() ? 0 : 1][size_t(layer())][size_t(bitrateIndex())]; }
    int sampleRate() const { return kSampleRates[size_t(version())][size_t(rateIndex())]; }
    // The frame's length in bytes. Layer I counts slots of four bytes, and a Layer III frame of
    // MPEG-2 and MPEG-2.5 holds half the samples of an MPEG-1 one.
    uint64_t length() const
    {
        const uint64_t rate = uint64_t(sampleRate());
        if (rate == 0)
            return 0;
        const uint64_t bps = uint64_t(bitrate()) * 1000;
        if (layer() == 3)
            return (12 * bps / rate + uint64_t(padding())) * 4;
        const uint64_t factor = layer() == 1 && !mpeg1() ? 72 : 144;
        return factor * bps / rate + uint64_t(padding());
    }
    // The four-byte frame descriptor compared from frame to frame.
    std::array<int, 4> descriptor() const { return {version(), layer(), rateIndex(), mono() ? 1 : 0}; }
};

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Title text at `offset`, up to a NUL, at most `maxLength` bytes, never past the window.
QByteArray textAt(const FollowingReader &w, uint64_t offset, size_t maxLength)
{
    if (!w.holds(offset, 1))
        return {};
    return w.view().text(size_t(offset - w.base()), maxLength);
}

// The length of the APE tag whose header starts at `pos`: its size field plus the header, when the
// header says so and the size is plausible; the fixed length of old writers otherwise.
uint64_t apeTagLength(const FollowingReader &w, uint64_t pos)
{
    constexpr uint64_t kFixedLength = 486;
    if (!w.equals(pos, "APETAGEX", 8))
        return kFixedLength;
    const uint32_t size = w.u32(pos + 12, false);
    const uint32_t flags = w.u32(pos + 20, false);
    const bool isHeader = (flags & (1u << 29)) != 0;
    if (!isHeader || size < 32 || size > (16u << 20))
        return kFixedLength;
    return uint64_t(size) + 32;
}

// The value of the first Title item of the APE tag at `pos` of `length` bytes.
std::optional<QString> apeTitle(const FollowingReader &w, uint64_t pos, uint64_t length)
{
    const uint64_t end = pos + std::min<uint64_t>(length, 1u << 20);
    for (uint64_t at = pos + 6; at + 6 <= end && w.holds(at, 6); ++at) {
        if (!w.equals(at, "Title", 6) && !w.equals(at, "TITLE", 6) && !w.equals(at, "title", 6))
            continue;
        // An item is its value size, its flags, the key and a NUL, then the value.
        const uint64_t valueSize = at >= pos + 8 ? w.u32(at - 8, false) : 128;
        return latin1(textAt(w, at + 6, size_t(std::min<uint64_t>(valueSize, 128))));
    }
    return std::nullopt;
}

// APE and ID3v1 tags from `pos` on: their lengths are added to `size` and `pos`; each replaces
// the title. True when a tag was found.
bool tagRun(RecogniserSource &src, FollowingReader &w, uint64_t &pos, uint64_t &size,
            std::optional<QString> &title)
{
    bool found = false;
    while (!src.stopped() && w.ensure(pos, 6)) {
        uint64_t length;
        if (w.equals(pos, "APETAG", 6)) {
            w.ensure(pos, 32);
            length = apeTagLength(w, pos);
            if (auto t = apeTitle(w, pos, length))
                title = t;
        } else if (w.equals(pos, "TAG", 3)) {
            length = 128;
            if (w.ensure(pos, 128))
                title = latin1(textAt(w, pos + 3, 30)); // the 30-byte title field
        } else {
            break;
        }
        found = true;
        pos += length;
        size += length;
    }
    return found;
}

bool layer3Start(const FollowingReader &w, uint64_t pos)
{
    if (w.u8(pos) != 0xFF)
        return false;
    const uint8_t b = w.u8(pos + 1);
    return b == 0xFB || b == 0xFA || b == 0xF3 || b == 0xF2;
}

// Layer III of one bitrate (or a Xing frame giving the stream's length), then its tags.
bool parseMp3(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    const uint64_t sector = src.sectorSize();
    uint64_t size = 0;
    if (w.equals(0, "ID3", 3)) {
        const uint64_t tag = (uint64_t(w.u8(6) & 0x7F) << 21) | (uint64_t(w.u8(7) & 0x7F) << 14) |
                             (uint64_t(w.u8(8) & 0x7F) << 7) | uint64_t(w.u8(9) & 0x7F);
        size = tag + 10;
    }
    uint64_t pos = size;
    int keptIndex = -1;
    uint64_t frames = 0;
    uint64_t skipped = 0;
    uint64_t lastFrame = pos; // where the last frame ended (the start, before any frame)
    int bitrate = 0;
    bool exact = false;
    std::optional<std::array<int, 4>> previous;
    std::optional<QString> title;

    auto frameAt = [&](uint64_t at) {
        return keptIndex >= 0 && layer3Start(w, at) && (w.u8(at + 2) >> 4) == keptIndex;
    };

    while (!src.stopped()) {
        if (!w.ensure(pos, 4))
            break;
        if (keptIndex < 0 && layer3Start(w, pos))
            keptIndex = w.u8(pos + 2) >> 4;
        if (!frameAt(pos)) {
            // Bytes between frames: more than a sector of them ends the stream.
            if (pos >= lastFrame + sector)
                break;
            ++pos;
            ++skipped;
            continue;
        }
        const FrameHeader h{w.u32(pos, true)};
        if (h.version() == 1 || h.bitrateIndex() == 0 || h.bitrateIndex() == 15 || h.rateIndex() == 3 ||
            h.layer() != 1)
            break;
        if (!previous || *previous == h.descriptor())
            ++frames;

        const uint64_t xingAt = pos + (h.mpeg1() ? (h.mono() ? 21 : 36) : (h.mono() ? 13 : 21));
        if (w.ensure(xingAt, 4) && w.equals(xingAt, "Xing", 4)) {
            const uint64_t stream = w.ensure(xingAt + 12, 4) ? w.u32(xingAt + 12, true) : 0;
            size += stream + skipped;
            pos += stream;
            ++frames;
            exact = tagRun(src, w, pos, size, title);
            break;
        }

        const uint64_t length = h.length();
        size += length + skipped;
        pos += length;
        skipped = 0;
        exact = true;
        bitrate = h.bitrate();
        lastFrame = pos;
        if (tagRun(src, w, pos, size, title))
            break;
        previous = h.descriptor();
    }

    r.size = size;
    if (frames == 0 || size <= kMinimumStream)
        return false;
    r.exactSize = exact;
    r.titleStep = true;
    r.titleName = title;
    if (bitrate > 0) {
        const QString duration =
            RawFileSys::FormatDuration(int(std::min<uint64_t>(size * 8 / (uint64_t(bitrate) * 1000), INT32_MAX)));
        const bool titled = title ? !title->isEmpty() : !GlobalApp::g_strFileTitle.isEmpty();
        r.titleText = (titled && !duration.isEmpty() ? QStringLiteral("-") : QString()) + duration;
    }
    return true;
}

// At least three consecutive frames of any layer, then the tags.
bool parseMpegFrames(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t pos = 0;
    uint64_t size = 0;
    uint64_t frames = 0;
    while (!src.stopped() && w.ensure(pos, 4)) {
        const FrameHeader h{w.u32(pos, true)};
        r.mpegAudioHeader = h.bits;
        if (!h.valid())
            break;
        const uint64_t length = h.length();
        if (length == 0)
            break;
        ++frames;
        size += length;
        pos += length;
    }
    if (frames < 3)
        return false;
    std::optional<QString> title;
    tagRun(src, w, pos, size, title);
    r.size = size;
    r.exactSize = true;
    if (title) {
        r.titleStep = true;
        r.titleName = title;
    }
    return true;
}

} // namespace

bool RawFileSys::GetMp3Size(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kMp3{16, parseMp3};
    return Recognise(*this, kMp3, out, drive, sector, exactSize);
}

bool RawFileSys::GetMp3ApeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kMpegFrames{16, parseMpegFrames};
    return Recognise(*this, kMpegFrames, out, drive, sector, exactSize);
}

bool RawFileSys::CompareFourBytes() const
{
    return std::memcmp(m_CurrentFrame, m_PreviousFrame, sizeof m_CurrentFrame) == 0;
}

bool RawFileSys::IsMpegAudioFrameHeader()
{
    return FrameHeader{GlobalApp::g_nMpegAudioHeader}.valid();
}

int RawFileSys::GetMpegAudioBitrate()
{
    const FrameHeader h{GlobalApp::g_nMpegAudioHeader};
    return h.layer() == 0 ? 0 : h.bitrate();
}
