// Other images: BMP, GIF, PNG, PSD, JPEG 2000, PGM, TGA, IFF, DjVu, "Pain".
//
// Offsets are bytes from the hit sector's first byte. Recognisers that follow a file keep a 64-bit
// file offset and read whole sectors from the sector holding it, so a length from the file can move
// them forward but never wrap them back; every walk also has a cap on its steps.

#include "carving/RawFileSys.h"

#include "carving/recognisers/Recogniser.h"

#include <cstring>

namespace {

// The picture-size suffix of two numbers compared as unsigned.
void pictureSize(RecognitionResult &r, uint64_t width, uint64_t height)
{
    r.titleStep = true;
    r.width = int64_t(std::min<uint64_t>(width, INT64_MAX));
    r.height = int64_t(std::min<uint64_t>(height, INT64_MAX));
}

// PNG: the signature, then a byte scan for the chunk types it needs: IHDR (size), tEXt (creation
// time, source) and IDAT; behind the last IDAT the chunks are followed to the end of IEND.
class PngWalk
{
public:
    PngWalk(RecogniserSource &src, FollowingReader &win)
        : m_src(src)
        , m_win(win)
        , m_medium(src.bytesAfterHit())
    {
    }

    bool run(RecognitionResult &r)
    {
        if (!m_win.equals(0, "\x89PNG", 4))
            return false;
        if (!walk())
            return false;
        r.size = m_size;
        r.previewIsFile();
        r.clearTitle = true;
        if (!m_creation.isEmpty())
            r.date = m_creation;
        r.titleText = QString::fromLatin1(m_source);
        pictureSize(r, m_width, m_height);
        return true;
    }

private:
    static bool isChunkType(const ByteReader &type)
    {
        for (size_t i = 0; i < 4; ++i) {
            const uint8_t c = type.u8(i) & 0xDF;
            if (c < 'A' || c > 'Z')
                return false;
        }
        return true;
    }

    // The 32-bit length in front of a chunk type at file offset `at`: from the window when it is
    // there, else read on its own (the window starts at the type).
    uint32_t lengthBefore(uint64_t at) const
    {
        if (at < 4)
            return 0;
        if (m_win.holds(at - 4, 4))
            return m_win.u32(at - 4, true);
        uint8_t bytes[4];
        return m_src.readBytes(at - 4, bytes, 4) == 4 ? ByteReader(bytes, 4).u32be(0) : 0;
    }

    void readText(uint64_t o)
    {
        const int64_t length = lengthBefore(o);
        if (!m_win.holds(o + 4, 13))
            return;
        auto take = [&](uint64_t from, int64_t textLength, QByteArray &into) {
            if (textLength > 0)
                into = m_win.bytes(from, uint64_t(textLength));
        };
        if (m_win.equals(o + 4, "Source\0", 7))
            take(o + 11, length - 7, m_source);
        else if (m_win.equals(o + 4, "CreationTime\0", 13))
            take(o + 17, length - 13, m_creation);
    }

    // Behind the last IDAT writers put text and time chunks before IEND: follow the chunks while
    // they look like chunks, to the end of IEND or of the last whole one.
    void followTrailingChunks(uint64_t o)
    {
        constexpr int kMaxTrailingChunks = 1024;
        m_size = o + 20;
        uint64_t chunk = o + 8;
        uint64_t whole = 0;
        for (int k = 0; k < kMaxTrailingChunks && !m_src.stopped(); ++k) {
            uint8_t bytes[8];
            const ByteReader head(bytes, sizeof bytes);
            if (m_src.readBytes(chunk, bytes, 8) != 8 || !isChunkType(head.sub(4, 4)))
                break;
            const uint32_t length = head.u32be(0);
            if (length > 0x7FFFFFFF)
                break;
            const uint64_t end = chunk + 12 + length;
            if (m_medium && end > m_medium)
                break;
            whole = end;
            if (head.equals(4, "IEND", 4))
                break;
            chunk = end;
        }
        if (whole)
            m_size = whole;
    }

    // False when the stream is no PNG (or the walk was stopped).
    bool walk()
    {
        constexpr uint64_t kMaxStepsWithoutImageData = 0xA00000;
        uint64_t o = 0;
        uint64_t steps = 0;
        for (;; ++o, ++steps) {
            if (m_src.stopped())
                return false;
            // Without image data for this many steps it is no PNG (also after an IDAT, so that a
            // damaged file cannot keep the scan going to the end of the medium).
            if (steps > kMaxStepsWithoutImageData)
                return false;
            // Moved on when the chunk fields at o would no longer fit, so no type straddles its end.
            if (!m_win.holds(o, 32) && !m_win.load(o))
                return false;
            if (m_win.equals(o, "IHDR", 4)) {
                m_width = m_win.u32(o + 4, true);
                m_height = m_win.u32(o + 8, true);
            } else if (m_win.equals(o, "tEXt", 4)) {
                readText(o);
            } else if (m_win.equals(o, "IDAT", 4)) {
                steps = 0;
                o += lengthBefore(o);
                if (!m_win.load(o) || !m_win.holds(o, 20))
                    return false;
                if (m_win.equals(o + 12, "IEND\xAE\x42\x60\x82", 8) || !m_win.equals(o + 12, "IDAT", 4)) {
                    followTrailingChunks(o);
                    return true;
                }
            }
        }
    }

    RecogniserSource &m_src;
    FollowingReader &m_win;
    const uint64_t m_medium;
    uint32_t m_width = 0, m_height = 0;
    QByteArray m_source, m_creation;
    uint64_t m_size = 0;
};

bool parsePng(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    return PngWalk(src, window).run(r);
}

// GIF: header, global colour table, then the blocks: extensions with their sub-blocks, image
// descriptors with their data sub-blocks, up to the trailer 3B behind a block terminator.
class GifWalk
{
public:
    GifWalk(RecogniserSource &src, FollowingReader &win)
        : m_src(src)
        , m_win(win)
    {
    }

    // The file offset where the blocks end.
    uint64_t run(uint64_t o, bool walking)
    {
        const uint64_t maxTurns = 3 * uint64_t(m_src.sectorSize());
        for (uint64_t turns = 0; walking && !m_src.stopped() && turns <= maxTurns; ++turns) {
            // A block that starts near the window's end is read afresh rather than ending the walk
            // there, which would cut the file at that block.
            if (!inWindow(o + 2) && (!m_win.load(o) || !inWindow(o + 2)))
                break;
            const uint8_t b0 = byte(o), b1 = byte(o + 1);
            if (b0 == '!' && (b1 == 0xFF || b1 == 0x01 || b1 == 0xFE)) {
                walking = extension(o);
            } else if (b0 == '!' && b1 == 0xF9) {
                o += 8;
            } else if (b0 == ',') {
                if (o > 0 && byte(o - 1) != 0 && byte(o + 1) != 0)
                    continue;
                walking = image(o);
            } else if (b0 == 0 && b1 == 0x3B) {
                // The trailer is one byte behind the block terminator, and the file ends there.
                return o + 2;
            } else if (b0 == 0 && b1 == 0x3C && byte(o + 2) == 0) {
                return o + 3;
            } else if (b0 == 0 && (b1 == '!' || b1 == ',')) {
                // The terminator of an image's data with the next frame behind it (animations).
                o += 1;
            }
            // Anything else: the turn ends without moving.
        }
        return o;
    }

private:
    static constexpr int kMaxSubBlocks = 65536;

    // Bytes at o are read only while they lie in the window; outside they read as 0.
    uint8_t byte(uint64_t at) const { return m_win.u8(at); }
    bool inWindow(uint64_t at) const { return m_win.holds(at, 1); }

    // An application, plain-text or comment extension at o; false when the walk ends.
    bool extension(uint64_t &o)
    {
        o += uint64_t(byte(o + 2)) + 3;
        if (inWindow(o) && byte(o) != 0)
            o += uint64_t(byte(o)) + 1;
        if (!inWindow(o) && !m_win.load(o))
            return false;
        if (byte(o + 1) == 0x3B)
            return true;
        if (byte(o) == 0) {
            o += 1;
            return true;
        }
        for (int blocks = 0; byte(o) != 0 && !m_src.stopped() && blocks < kMaxSubBlocks; ++blocks) {
            o += uint64_t(byte(o)) + 1;
            if (!m_win.load(o))
                return false;
        }
        if (inWindow(o + 1) && byte(o + 1) != 0x3B)
            o += 1;
        return true;
    }

    // An image descriptor at o and its data sub-blocks; false when the walk ends.
    bool image(uint64_t &o)
    {
        const uint8_t local = byte(o + 9);
        uint64_t next = o + 11;
        if (local & 0x80)
            next += 3 * (uint64_t(1) << ((local & 7) + 1));
        uint64_t c = o + 9;
        o = next;
        for (int blocks = 0; !m_src.stopped() && inWindow(c + 3) && blocks < kMaxSubBlocks; ++blocks) {
            const uint8_t x0 = byte(c), x1 = byte(c + 1), x2 = byte(c + 2);
            if ((x0 == 0x21 && (x1 == 0x01 || x1 == 0xFF || x1 == 0xFE)) || (x0 == 0 && x1 == 0x3B) ||
                (x0 == 0 && x1 == 0x3C && x2 == 0) || (x0 == ',' && (byte(c - 1) == 0 || x1 == 0)) ||
                (x0 == 0x21 && x1 == 0xF9 && byte(c - 1) == 0))
                break;
            if (!m_win.load(o))
                return false;
            const uint8_t s = byte(o);
            c = o;
            if (s == 0)
                break;
            o += uint64_t(s) + 1;
            c = o;
        }
        return true;
    }

    RecogniserSource &m_src;
    FollowingReader &m_win;
};

bool parseGif(RecogniserSource &src, FollowingReader &win, RecognitionResult &r)
{
    if (!win.equals(0, "GIF87a", 6) && !win.equals(0, "GIF89a", 6))
        return false;
    const int16_t width = int16_t(win.u16(6, false));
    const int16_t height = int16_t(win.u16(8, false));
    const uint8_t flags = win.u8(10);
    uint64_t o = 13;
    bool walking = true;
    if (flags & 0x80) {
        o = 13 + 3 * (uint64_t(1) << ((flags & 7) + 1));
        walking = win.load(o);
    }
    r.size = std::min<uint64_t>(GifWalk(src, win).run(o, walking), UINT32_MAX);
    r.previewIsFile();
    r.clearTitle = true;
    pictureSize(r, uint16_t(width), uint16_t(height));
    return true;
}

// BMP: file header (size at 2, reserved at 6, pixel offset at 10) and the info header behind it.
bool parseBmp(RecogniserSource &, FollowingReader &window, RecognitionResult &r)
{
    constexpr uint64_t kMaxBmp = 52428800;
    const ByteReader b = window.view();
    if (b.u32le(6) != 0)
        return false;
    const uint32_t headerSize = b.u32le(14);
    const uint64_t offset = b.u32le(10);
    const uint64_t fileSize = b.u32le(2);
    uint64_t width, height, size;
    // Rows stored top-down carry a negative height; the pixel count is the same.
    auto magnitude = [](int64_t v) { return uint64_t(v < 0 ? -v : v); };
    // Offset plus the pixel bytes, saturated: no product of file values may wrap to a small size.
    auto pixelEnd = [](uint64_t offset, uint64_t bits, uint64_t h, uint64_t w) {
        const unsigned __int128 end = offset + (unsigned __int128)bits * h * w / 8;
        return end > UINT64_MAX ? UINT64_MAX : uint64_t(end);
    };
    if (headerSize == 12) {
        const int16_t w = b.s16(18, false);
        const int16_t h = b.s16(20, false);
        const uint64_t bits = b.u16le(24);
        width = uint16_t(w);
        height = uint16_t(h);
        size = std::max(pixelEnd(offset, bits, magnitude(h), magnitude(w)), fileSize);
    } else if (const uint32_t imageSize = b.u32le(34); imageSize != 0) {
        size = offset + imageSize;
        width = b.u32le(18);
        height = b.u32le(22);
    } else {
        width = b.u32le(18);
        uint64_t bits;
        if (headerSize >= 40) {
            height = b.u32le(22);
            bits = b.u16le(28);
        } else {
            height = b.u32le(20);
            bits = b.u16le(24);
        }
        size =
            std::max(pixelEnd(offset, bits, magnitude(int32_t(height)), magnitude(int32_t(width))), fileSize);
    }
    if (size > kMaxBmp)
        return false;
    r.size = size;
    r.previewIsFile();
    r.clearTitle = true;
    pictureSize(r, width, height);
    return true;
}

// TGA without colour map, true-colour or grey: an 18-byte header and the pixels, then for a
// TGA 2.0 file the optional extension area (495 bytes) and the 26-byte footer.
bool parseTga(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    constexpr uint64_t kMaxTga = 41943040;
    const ByteReader b = window.view();
    const uint8_t depth = b.u8(16);
    if (b.u8(1) != 0 || b.u32le(3) != 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return false;
    if (!b.equals(0, "\0\0\2\0\0\0\0\0", 8) && !b.equals(0, "\0\0\3\0\0\0\0\0", 8))
        return false;
    const uint64_t width = b.u16le(12);
    const uint64_t height = b.u16le(14);
    const uint64_t dataEnd = 18 + width * height * depth / 8;
    uint64_t size = dataEnd;
    // The footer ends "TRUEVISION-XFILE.\0"; its signature lies 8 bytes into it.
    static const char kFooter[] = "TRUEVISION-XFILE.";
    auto footerAt = [&](uint64_t at) {
        uint8_t sig[18];
        return src.readBytes(at, sig, 18) == 18 && std::memcmp(sig, kFooter, 18) == 0;
    };
    if (footerAt(dataEnd + 8)) {
        size = dataEnd + 26;
    } else {
        uint8_t ext[2];
        if (src.readBytes(dataEnd, ext, 2) == 2 && ByteReader(ext, 2).u16le(0) == 495 &&
            footerAt(dataEnd + 495 + 8))
            size = dataEnd + 495 + 26;
    }
    r.size = std::min(size, kMaxTga);
    return true;
}

// PSD: header (channels at 12, height 14, width 18, depth 22), colour-mode data (length at 26),
// image resources ("8BIM" blocks), layer and mask section, then the image data with its
// compression code (0 raw, 1 run-length with a table of 16-bit row byte counts).
class PsdWalk
{
public:
    PsdWalk(RecogniserSource &src, FollowingReader &win)
        : m_src(src)
        , m_win(win)
    {
    }

    bool run(RecognitionResult &r)
    {
        if (m_src.stopped())
            return false;
        // The format's own limits; beyond them the row-count table is garbage to be read for hours.
        constexpr uint32_t kMaxHeight = 300000;
        constexpr uint32_t kMaxChannels = 56;
        const uint32_t channels = m_win.u16(12, true);
        const uint32_t height = m_win.u32(14, true);
        const uint32_t width = m_win.u32(18, true);
        const uint32_t depth = m_win.u16(22, true);
        const uint64_t cm = m_win.u32(26, true);

        if (!m_win.ensure(cm + 30, 8))
            return false;
        const uint64_t resources = m_win.u32(cm + 30, true);
        if (!m_win.equals(cm + 34, "8BIM", 4))
            return false;
        const uint64_t layers = cm + 34 + resources;
        if (!m_win.load(layers) || !m_win.holds(layers, 4))
            return false;
        const uint64_t image = layers + 4 + m_win.u32(layers, true);
        if (!m_win.load(image) || !m_win.holds(image, 2))
            return false;
        const uint16_t compression = m_win.u16(image, true);
        if (height > kMaxHeight || channels > kMaxChannels)
            return false;

        uint64_t data = 0;
        if (compression == 1) {
            if (!sumRowCounts(image, uint64_t(height) * channels, data))
                return false;
        } else if (compression == 0) {
            // One byte per sample, or the real width of 16- and 32-bit channels.
            const uint64_t sample = depth == 16 ? 2 : depth == 32 ? 4 : 1;
            data = uint64_t(width) * height * channels * sample;
        } else {
            return false;
        }
        const uint64_t size = image + 2 + data;
        if (size > UINT32_MAX)
            return false;
        r.size = size;
        if (std::optional<QString> name = sliceName(cm + 34, cm + 34 + resources)) {
            r.titleStep = true;
            r.titleName = name;
        }
        return true;
    }

private:
    // The run-length row table: n byte counts behind the compression code, plus the table itself.
    bool sumRowCounts(uint64_t image, uint64_t n, uint64_t &data)
    {
        uint64_t sum = 0;
        for (uint64_t k = 0; k < n; ++k) {
            if (m_src.stopped())
                return false;
            const uint64_t at = image + 2 + 2 * k;
            if (!m_win.ensure(at, 2))
                return false;
            sum += m_win.u16(at, true);
        }
        data = 2 * n + sum;
        return true;
    }

    // The name of the slices resource (1050) among the resource blocks in [p, end), if any.
    std::optional<QString> sliceName(uint64_t p, uint64_t end)
    {
        for (int blocks = 0; !m_src.stopped() && p < end && blocks < 65536; ++blocks) {
            if (!m_win.load(p))
                break;
            if (!m_win.equals(p, "8BIM", 4) && !m_win.equals(p + 1, "8BIM", 4))
                break;
            const uint64_t S = m_win.u32(p + 8, true);
            if (m_win.equals(p + 4, "\x04\x1A\0\0", 4)) {
                const uint32_t count = std::min<uint32_t>(m_win.u16(p + 34, true), 128);
                QByteArray name;
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t ch = m_win.u8(p + 37 + 2 * uint64_t(i));
                    if (ch == 0)
                        break;
                    name.append(char(ch));
                }
                return QString::fromLatin1(name);
            }
            p += 12 + S + (S & 1);
        }
        return std::nullopt;
    }

    RecogniserSource &m_src;
    FollowingReader &m_win;
};

bool parsePsd(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    return PsdWalk(src, window).run(r);
}

// JPEG 2000: the JP2 boxes up to the codestream, then its marker segments and tile-parts up to
// the end-of-codestream marker.
bool parseJp2(RecogniserSource &src, FollowingReader &win, RecognitionResult &r)
{
    constexpr int kMaxSteps = 1 << 20;
    static const char *const kBoxes[] = {"jP  ", "ftyp", "jp2h", "xml ", "uuid", "jp2i", "rreq"};
    uint64_t o = 0;
    uint32_t height = 0, width = 0;
    bool result = false;
    for (int steps = 0; steps < kMaxSteps; ++steps) {
        if (!win.load(o))
            break;
        bool box = false;
        for (const char *name : kBoxes)
            box = box || win.equals(o + 4, name, 4);
        if (box) {
            const uint32_t length = win.u32(o, true);
            if (length == 0)
                break;
            if (win.equals(o + 4, "jp2h", 4) && win.equals(o + 12, "ihdr", 4)) {
                height = win.u32(o + 16, true);
                width = win.u32(o + 20, true);
            }
            o += length;
        } else if (win.equals(o + 4, "jp2c", 4)) {
            o += 8;
            if (win.equals(o, "\xFF\x4F", 2))
                o += 2;
        } else if (win.u8(o) == 0xFF) {
            const uint8_t marker = win.u8(o + 1);
            if (marker == 0x51 || marker == 0x52 || marker == 0x5C || marker == 0x64 || marker == 0x5D) {
                o += 2 + uint64_t(win.u16(o + 2, true));
            } else if (marker == 0x90) {
                const uint32_t tilePart = win.u32(o + 6, true);
                // A tile-part of length 0 ends the walk with the size left at 0.
                if (tilePart == 0)
                    return result;
                o += tilePart;
                result = true;
            } else if (marker == 0xD9) {
                result = true;
                o += 2;
            } else {
                break;
            }
        } else {
            break;
        }
        if (src.stopped())
            break;
    }
    if (!result || o > UINT32_MAX)
        return false;
    r.size = o;
    // The header's order: height first.
    pictureSize(r, height, width);
    r.previewIsFile();
    return true;
}

// PGM in raw form: "P5", white space, width, height, maximum value (each a decimal number, with
// '#' comments to the end of their line), one white-space byte, then the raster: one byte per
// sample, two when the maximum value is 256 or more.
class PgmHeader
{
public:
    PgmHeader(RecogniserSource &src, const ByteReader &b)
        : m_src(src)
        , m_b(b)
    {
    }

    // The next number of the header; false when the window ends or the text is no number.
    bool number(uint64_t &value)
    {
        for (;;) {
            while (m_pos < m_b.size() && space(m_b.u8(m_pos)))
                ++m_pos;
            if (m_pos < m_b.size() && m_b.u8(m_pos) == '#' && !m_src.stopped()) {
                while (m_pos < m_b.size() && m_b.u8(m_pos) != '\n' && m_b.u8(m_pos) != '\r')
                    ++m_pos;
                continue;
            }
            break;
        }
        value = 0;
        uint64_t digits = 0;
        while (m_pos < m_b.size() && m_b.u8(m_pos) >= '0' && m_b.u8(m_pos) <= '9' && digits < 9) {
            value = value * 10 + uint64_t(m_b.u8(m_pos) - '0');
            ++m_pos;
            ++digits;
        }
        return digits > 0 && m_pos < m_b.size() && space(m_b.u8(m_pos));
    }
    size_t position() const { return m_pos; }

private:
    static bool space(uint8_t c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    RecogniserSource &m_src;
    const ByteReader m_b;
    size_t m_pos = 2;
};

bool parsePgm(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    const ByteReader b = window.view();
    if (b.u8(0) != 'P' || b.u8(1) != '5')
        return false;
    PgmHeader header(src, b);
    uint64_t width = 0, height = 0, maxValue = 0;
    uint64_t size = 0;
    if (header.number(width) && header.number(height) && header.number(maxValue) && maxValue > 0 &&
        maxValue < 65536) {
        const uint64_t raster = header.position() + 1;
        size = raster + width * height * (maxValue >= 256 ? 2 : 1);
        if (size > UINT32_MAX)
            size = 0;
    } else {
        width = height = 0;
    }
    r.size = size;
    pictureSize(r, width, height);
    r.previewIsFile();
    return true;
}

// IFF picture: "FORM", length, form type, then chunks (type, 32-bit big-endian length, data
// padded to an even length). BMHD first, with width and height at 20 and 22.
bool parseIff(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    const ByteReader b = window.view();
    if (!b.equals(0, "FORM", 4))
        return false;
    const int16_t width = b.s16(20, true);
    const int16_t height = b.s16(22, true);
    if (src.stopped())
        return false;
    static const char *const kChunks[] = {"ANNO", "ASDG", "CAMG", "CHAN", "CLUT", "CMAP",
                                          "CRNG", "DPI ", "DPPS", "DPPV", "GRAB", "NAME"};
    uint64_t c = 20 + uint64_t(b.u32be(16));
    c += c & 1;
    bool result = false;
    uint64_t size = 0;
    while (b.has(size_t(c), 4)) {
        const uint64_t length = b.u32be(size_t(c + 4));
        const uint64_t padded = length + (length & 1);
        bool listed = false;
        for (const char *name : kChunks)
            listed = listed || b.equals(size_t(c), name, 4);
        if (listed) {
            c += 8 + padded;
            result = true;
        } else if (b.equals(size_t(c), "BODY", 4)) {
            size = c + 8 + padded;
            c = size;
            result = true;
        } else {
            break;
        }
        if (src.stopped())
            break;
    }
    if (!result)
        return false;
    r.size = size > UINT32_MAX ? 0 : size;
    pictureSize(r, uint16_t(width), uint16_t(height));
    return true;
}

// DjVu: "AT&T" and an IFF FORM; a multi-page document ("DJVM" with a "DIRM" directory) takes its
// picture size from the INFO chunk of its second component.
bool parseDjvu(RecogniserSource &, FollowingReader &win, RecognitionResult &r)
{
    if (!win.equals(0, "AT&T", 4))
        return false;
    const uint64_t size = uint64_t(win.u32(8, true)) + 12;
    int16_t width = 0, height = 0;
    uint64_t current = 0;
    if (win.equals(12, "DJVMDIRM", 8)) {
        const uint64_t component = uint64_t(win.u32(31, true)) + 12;
        // A component that cannot be read: accepted with nothing filled in.
        if (!win.load(component))
            return true;
        current = component;
        width = int16_t(win.u16(current + 8, true));
        height = int16_t(win.u16(current + 10, true));
    }
    if (win.equals(current + 12, "DJVUINFO", 8)) {
        width = int16_t(win.u16(current + 24, true));
        height = int16_t(win.u16(current + 26, true));
    }
    r.size = size;
    pictureSize(r, uint16_t(width), uint16_t(height));
    r.previewIsFile();
    return true;
}

// "Pain": a 36-byte header, then tagged chunks "~BK\0" with a 32-bit length at 6 and 10 bytes of
// head each, within the first 20 MiB.
bool parsePain(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    constexpr uint64_t kRead = 0x1400000;
    constexpr uint32_t kChunk = 256 * 1024;
    if (!window.equals(0, "Pain", 4))
        return false;
    if (src.stopped())
        return false;
    // Read in pieces as the walk needs them; bytes the medium does not hold read as zero.
    FollowingReader piece(kChunk, kChunk, [&src](uint64_t first, uint8_t *buffer, uint32_t bytes) {
        if (src.readBytes(first * kChunk, buffer, bytes) < 0)
            std::memset(buffer, 0, bytes);
        return true;
    });
    auto byteAt = [&](uint64_t offset) {
        piece.ensure(offset, 1);
        return piece.u8(offset);
    };
    auto tagAt = [&](uint64_t offset) {
        static const uint8_t kTag[4] = {0x7E, 0x42, 0x4B, 0x00};
        for (size_t i = 0; i < 4; ++i) {
            if (byteAt(offset + i) != kTag[i])
                return false;
        }
        return true;
    };
    uint64_t c = 36;
    bool found = false;
    while (c + 4 < kRead && tagAt(c)) {
        found = true;
        if (c + 10 >= kRead)
            break;
        uint8_t length[4];
        for (size_t i = 0; i < 4; ++i)
            length[i] = byteAt(c + 6 + i);
        c += uint64_t(ByteReader(length, 4).u32le(0)) + 10;
    }
    if (!found || c > UINT32_MAX)
        return false;
    r.size = c;
    r.previewIsFile();
    return true;
}

bool recognise(RawFileSys &fs, uint32_t windowSectors, RecogniserFamily::Parse parse, DosDir *out,
               uint8_t drive, uint64_t sector)
{
    return Recognise(fs, RecogniserFamily{windowSectors, parse}, out, drive, sector);
}

} // namespace

bool RawFileSys::GetPngSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parsePng, out, drive, sector);
}

bool RawFileSys::GetGifSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 3, parseGif, out, drive, sector);
}

bool RawFileSys::GetBmpSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 1, parseBmp, out, drive, sector);
}

bool RawFileSys::GetTgaSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parseTga, out, drive, sector);
}

bool RawFileSys::GetPsdSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 10, parsePsd, out, drive, sector);
}

bool RawFileSys::GetJp2Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parseJp2, out, drive, sector);
}

bool RawFileSys::GetPgmSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parsePgm, out, drive, sector);
}

bool RawFileSys::GetIffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parseIff, out, drive, sector);
}

bool RawFileSys::GetDjvuSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 2, parseDjvu, out, drive, sector);
}

bool RawFileSys::GetPainSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    return recognise(*this, 1, parsePain, out, drive, sector);
}
