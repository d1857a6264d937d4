// Other images: BMP, GIF, PNG, PSD, JPEG 2000, PGM, TGA, IFF, DjVu, "Pain".
//
// Offsets are bytes from the hit sector's first byte. Recognisers that follow a file keep a 64-bit
// file offset and read whole sectors from the sector holding it, so a length from the file can move
// them forward but never wrap them back; every walk also has a cap on its steps.

#include "media/RawFileSys.h"

#include "media/GlobalApp.h"
#include "media/recognisers/ImageReading.h"

#include <cstring>
#include <vector>

using namespace image_reading;

namespace {

bool bytesAt(const uint8_t *data, uint64_t size, uint64_t pos, const char *bytes, size_t count)
{
    return pos <= size && count <= size - pos && std::memcmp(data + pos, bytes, count) == 0;
}

// Picture-size suffix of two numbers compared as unsigned.
void appendUnsignedSize(uint64_t width, uint64_t height)
{
    if (width >= 1 && width <= 9999 && height >= 1 && height <= 9999)
        RawFileSys::AppendPictureSize(int64_t(width), int64_t(height));
}

void fileIsPicture(DosDir *out)
{
    out->nEmbedded1Offset = 0;
    out->dwEmbedded1Length = uint32_t(std::min<uint64_t>(out->nSize, UINT32_MAX));
}

// A window of whole sectors that follows a file offset through the medium.
class FollowWindow
{
public:
    FollowWindow(RawFileSys &fs, uint8_t drive, uint64_t sector, uint32_t sectors)
        : m_fs(fs)
        , m_drive(drive)
        , m_sector(sector)
        , m_ss(fs.SectorSize())
        , m_data(size_t(sectors) * m_ss)
    {
    }

    // Reads the window from the sector holding file offset `offset`; false on a failed read.
    bool load(uint64_t offset)
    {
        m_base = offset - offset % m_ss;
        return m_fs.ReadSectors(m_drive, m_sector + m_base / m_ss, m_data.data(), uint32_t(m_data.size()));
    }
    // True when [offset, offset + length) lies in the window as loaded.
    bool holds(uint64_t offset, uint64_t length) const
    {
        return offset >= m_base && offset - m_base <= m_data.size() &&
               length <= m_data.size() - (offset - m_base);
    }
    // Loads the window so that it holds the bytes, when they are not already in it.
    bool ensure(uint64_t offset, uint64_t length)
    {
        if (holds(offset, length))
            return true;
        return load(offset) && holds(offset, length);
    }
    uint8_t u8(uint64_t offset) const { return holds(offset, 1) ? m_data[offset - m_base] : 0; }
    uint16_t u16(uint64_t offset, uint8_t be) const
    {
        return holds(offset, 2) ? RawFileSys::ReadUInt16(&m_data[offset - m_base], be) : 0;
    }
    uint32_t u32(uint64_t offset, uint8_t be) const
    {
        return holds(offset, 4) ? RawFileSys::ReadUInt32(&m_data[offset - m_base], be) : 0;
    }
    bool equals(uint64_t offset, const char *bytes, size_t count) const
    {
        return holds(offset, count) && std::memcmp(&m_data[offset - m_base], bytes, count) == 0;
    }
    const uint8_t *at(uint64_t offset) const { return &m_data[offset - m_base]; }
    uint64_t base() const { return m_base; }
    uint64_t size() const { return m_data.size(); }

private:
    RawFileSys &m_fs;
    uint8_t m_drive;
    uint64_t m_sector;
    uint32_t m_ss;
    std::vector<uint8_t> m_data;
    uint64_t m_base = 0;
};

} // namespace

// PNG: the signature, then a byte scan for the chunk types it needs: IHDR (size), tEXt (creation
// time, source) and IDAT; behind the last IDAT the chunks are followed to the end of IEND.
bool RawFileSys::GetPngSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    constexpr uint64_t kMaxStepsWithoutImageData = 0xA00000;
    constexpr int kMaxTrailingChunks = 1024;
    const uint64_t hitByte = sector * uint64_t(m_nSectorSize);
    const uint64_t mediumBytes = MediumBytes(drive);
    const uint64_t medium = mediumBytes > hitByte ? mediumBytes - hitByte : 0;
    auto isChunkType = [](const uint8_t *t) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t c = t[i] & 0xDF;
            if (c < 'A' || c > 'Z')
                return false;
        }
        return true;
    };
    FollowWindow win(*this, drive, sector, 2);
    if (!win.load(0) || !win.equals(0, "\x89PNG", 4))
        return false;

    uint64_t o = 0;
    uint64_t steps = 0;
    uint32_t width = 0, height = 0;
    QByteArray source, creation;
    uint64_t size = 0;

    // The 32-bit length in front of a chunk type at file offset o: from the window when it is
    // there, else read on its own (the window starts at the type).
    auto lengthBefore = [&](uint64_t at) -> uint32_t {
        if (at < 4)
            return 0;
        if (win.holds(at - 4, 4))
            return win.u32(at - 4, 1);
        uint8_t bytes[4];
        return ReadBytes(drive, sector, at - 4, bytes, 4) == 4 ? ReadUInt32(bytes, 1) : 0;
    };

    for (;;) {
        if (theApp.g_bStop)
            return false;
        // Without image data for this many steps it is no PNG (also after an IDAT, so that a
        // damaged file cannot keep the scan going to the end of the medium).
        if (steps > kMaxStepsWithoutImageData)
            return false;
        // Moved on when the chunk fields at o would no longer fit, so no type straddles its end.
        if (!win.holds(o, 32) && !win.load(o))
            return false;
        if (win.equals(o, "IHDR", 4)) {
            width = win.u32(o + 4, 1);
            height = win.u32(o + 8, 1);
        } else if (win.equals(o, "tEXt", 4)) {
            const int64_t length = lengthBefore(o);
            if (win.holds(o + 4, 13)) {
                auto take = [&](uint64_t from, int64_t textLength, QByteArray &into) {
                    if (textLength <= 0)
                        return;
                    into =
                        win.holds(from, uint64_t(textLength))
                            ? QByteArray(reinterpret_cast<const char *>(win.at(from)), qsizetype(textLength))
                            : QByteArray();
                };
                if (win.equals(o + 4, "Source\0", 7))
                    take(o + 11, length - 7, source);
                else if (win.equals(o + 4, "CreationTime\0", 13))
                    take(o + 17, length - 13, creation);
            }
        } else if (win.equals(o, "IDAT", 4)) {
            steps = 0;
            o += lengthBefore(o);
            if (!win.load(o))
                return false;
            if (!win.holds(o, 20))
                return false;
            if (win.equals(o + 12, "IEND\xAE\x42\x60\x82", 8) || !win.equals(o + 12, "IDAT", 4)) {
                // Behind the last IDAT writers put text and time chunks before IEND: follow the
                // chunks while they look like chunks, to the end of IEND or of the last whole one.
                size = o + 20;
                uint64_t chunk = o + 8;
                uint64_t whole = 0;
                for (int k = 0; k < kMaxTrailingChunks && !theApp.g_bStop; ++k) {
                    uint8_t head[8];
                    if (ReadBytes(drive, sector, chunk, head, 8) != 8 || !isChunkType(head + 4))
                        break;
                    const uint32_t length = ReadUInt32(head, 1);
                    if (length > 0x7FFFFFFF)
                        break;
                    const uint64_t end = chunk + 12 + length;
                    if (medium && end > medium)
                        break;
                    whole = end;
                    if (std::memcmp(head + 4, "IEND", 4) == 0)
                        break;
                    chunk = end;
                }
                if (whole)
                    size = whole;
                break;
            }
        }
        ++o;
        ++steps;
    }

    out->nSize = size;
    fileIsPicture(out);
    GlobalApp::g_strFileTitle = QString();
    if (!creation.isEmpty())
        StoreDateText(out, creation.constData(), size_t(creation.size()));
    if (!source.isEmpty())
        GlobalApp::g_strFileTitle += QString::fromLatin1(source);
    appendUnsignedSize(width, height);
    return true;
}

// GIF: header, global colour table, then the blocks: extensions with their sub-blocks, image
// descriptors with their data sub-blocks, up to the trailer 3B behind a block terminator.
bool RawFileSys::GetGifSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    const uint32_t ss = m_nSectorSize;
    FollowWindow win(*this, drive, sector, 3);
    if (!win.load(0))
        return false;
    if (!win.equals(0, "GIF87a", 6) && !win.equals(0, "GIF89a", 6))
        return false;

    const int16_t width = int16_t(win.u16(6, 0));
    const int16_t height = int16_t(win.u16(8, 0));
    const uint8_t flags = win.u8(10);
    uint64_t o = 13;
    bool walking = true;
    if (flags & 0x80) {
        o = 13 + 3 * (uint64_t(1) << ((flags & 7) + 1));
        walking = win.load(o);
    }
    // Bytes at o are read only while they lie in the window; outside they read as 0.
    auto byte = [&](uint64_t at) { return win.u8(at); };
    auto inWindow = [&](uint64_t at) { return win.holds(at, 1); };
    constexpr int kMaxSubBlocks = 65536;

    for (uint64_t turns = 0; walking && !theApp.g_bStop && turns <= 3 * uint64_t(ss); ++turns) {
        // A block that starts near the window's end is read afresh rather than ending the walk
        // there, which would cut the file at that block.
        if (!inWindow(o + 2) && (!win.load(o) || !inWindow(o + 2)))
            break;
        const uint8_t b0 = byte(o), b1 = byte(o + 1);
        if (b0 == '!' && (b1 == 0xFF || b1 == 0x01 || b1 == 0xFE)) {
            o += uint64_t(byte(o + 2)) + 3;
            if (inWindow(o) && byte(o) != 0)
                o += uint64_t(byte(o)) + 1;
            if (!inWindow(o) && !win.load(o))
                break;
            if (byte(o + 1) == 0x3B)
                continue;
            if (byte(o) == 0) {
                o += 1;
                continue;
            }
            for (int blocks = 0; byte(o) != 0 && !theApp.g_bStop && blocks < kMaxSubBlocks; ++blocks) {
                o += uint64_t(byte(o)) + 1;
                if (!win.load(o)) {
                    walking = false;
                    break;
                }
            }
            if (!walking)
                break;
            if (inWindow(o + 1) && byte(o + 1) != 0x3B)
                o += 1;
        } else if (b0 == '!' && b1 == 0xF9) {
            o += 8;
        } else if (b0 == ',') {
            if (o > 0 && byte(o - 1) != 0 && byte(o + 1) != 0)
                continue;
            const uint8_t local = byte(o + 9);
            uint64_t next = o + 11;
            if (local & 0x80)
                next += 3 * (uint64_t(1) << ((local & 7) + 1));
            uint64_t c = o + 9;
            o = next;
            for (int blocks = 0; !theApp.g_bStop && inWindow(c + 3) && blocks < kMaxSubBlocks; ++blocks) {
                const uint8_t x0 = byte(c), x1 = byte(c + 1), x2 = byte(c + 2);
                if ((x0 == 0x21 && (x1 == 0x01 || x1 == 0xFF || x1 == 0xFE)) || (x0 == 0 && x1 == 0x3B) ||
                    (x0 == 0 && x1 == 0x3C && x2 == 0) || (x0 == ',' && (byte(c - 1) == 0 || x1 == 0)) ||
                    (x0 == 0x21 && x1 == 0xF9 && byte(c - 1) == 0))
                    break;
                if (!win.load(o)) {
                    walking = false;
                    break;
                }
                const uint8_t s = byte(o);
                c = o;
                if (s == 0)
                    break;
                o += uint64_t(s) + 1;
                c = o;
            }
        } else if (b0 == 0 && b1 == 0x3B) {
            // The trailer is one byte behind the block terminator, and the file ends there.
            o += 2;
            break;
        } else if (b0 == 0 && b1 == 0x3C && byte(o + 2) == 0) {
            o += 3;
            break;
        } else if (b0 == 0 && (b1 == '!' || b1 == ',')) {
            // The terminator of an image's data with the next frame behind it (animations).
            o += 1;
        }
        // Anything else: the turn ends without moving.
    }

    out->nSize = uint32_t(std::min<uint64_t>(o, UINT32_MAX));
    fileIsPicture(out);
    GlobalApp::g_strFileTitle = QString();
    appendUnsignedSize(uint16_t(width), uint16_t(height));
    return true;
}

// BMP: file header (size at 2, reserved at 6, pixel offset at 10) and the info header behind it.
bool RawFileSys::GetBmpSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    constexpr uint64_t kMaxBmp = 52428800;
    std::vector<uint8_t> buf(m_nSectorSize);
    if (!ReadSectors(drive, sector, buf.data(), m_nSectorSize))
        return false;
    const uint8_t *b = buf.data();
    if (ReadUInt32(b + 6, 0) != 0)
        return false;
    const uint32_t headerSize = ReadUInt32(b + 14, 0);
    const uint64_t offset = ReadUInt32(b + 10, 0);
    const uint64_t fileSize = ReadUInt32(b + 2, 0);
    uint64_t width, height, size;
    // Rows stored top-down carry a negative height; the pixel count is the same.
    auto magnitude = [](int64_t v) { return uint64_t(v < 0 ? -v : v); };
    // Offset plus the pixel bytes, saturated: no product of file values may wrap to a small size.
    auto pixelEnd = [](uint64_t offset, uint64_t bits, uint64_t h, uint64_t w) {
        const unsigned __int128 end = offset + (unsigned __int128)bits * h * w / 8;
        return end > UINT64_MAX ? UINT64_MAX : uint64_t(end);
    };
    if (headerSize == 12) {
        const int16_t w = int16_t(ReadUInt16(b + 18, 0));
        const int16_t h = int16_t(ReadUInt16(b + 20, 0));
        const uint64_t bits = ReadUInt16(b + 24, 0);
        width = uint16_t(w);
        height = uint16_t(h);
        size = std::max(pixelEnd(offset, bits, magnitude(h), magnitude(w)), fileSize);
    } else if (const uint32_t imageSize = ReadUInt32(b + 34, 0); imageSize != 0) {
        size = offset + imageSize;
        width = ReadUInt32(b + 18, 0);
        height = ReadUInt32(b + 22, 0);
    } else {
        width = ReadUInt32(b + 18, 0);
        uint64_t bits;
        if (headerSize >= 40) {
            height = ReadUInt32(b + 22, 0);
            bits = ReadUInt16(b + 28, 0);
        } else {
            height = ReadUInt32(b + 20, 0);
            bits = ReadUInt16(b + 24, 0);
        }
        size =
            std::max(pixelEnd(offset, bits, magnitude(int32_t(height)), magnitude(int32_t(width))), fileSize);
    }
    if (size > kMaxBmp)
        return false;
    out->nSize = size;
    fileIsPicture(out);
    GlobalApp::g_strFileTitle = QString();
    appendUnsignedSize(width, height);
    return true;
}

// TGA without colour map, true-colour or grey: an 18-byte header and the pixels, then for a
// TGA 2.0 file the optional extension area (495 bytes) and the 26-byte footer.
bool RawFileSys::GetTgaSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    constexpr uint64_t kMaxTga = 41943040;
    const uint32_t W = 2 * m_nSectorSize;
    std::vector<uint8_t> buf(W);
    if (!ReadSectors(drive, sector, buf.data(), W))
        return false;
    const uint8_t *b = buf.data();
    const uint8_t depth = b[16];
    if (b[1] != 0 || ReadUInt32(b + 3, 0) != 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return false;
    if (!bytesAt(b, W, 0, "\0\0\2\0\0\0\0\0", 8) && !bytesAt(b, W, 0, "\0\0\3\0\0\0\0\0", 8))
        return false;
    const uint64_t width = ReadUInt16(b + 12, 0);
    const uint64_t height = ReadUInt16(b + 14, 0);
    const uint64_t dataEnd = 18 + width * height * depth / 8;
    uint64_t size = dataEnd;
    // The footer ends "TRUEVISION-XFILE.\0"; its signature lies 8 bytes into it.
    static const char kFooter[] = "TRUEVISION-XFILE.";
    uint8_t sig[18];
    if (ReadBytes(drive, sector, dataEnd + 8, sig, 18) == 18 && std::memcmp(sig, kFooter, 18) == 0) {
        size = dataEnd + 26;
    } else {
        uint8_t ext[2];
        if (ReadBytes(drive, sector, dataEnd, ext, 2) == 2 && ReadUInt16(ext, 0) == 495 &&
            ReadBytes(drive, sector, dataEnd + 495 + 8, sig, 18) == 18 && std::memcmp(sig, kFooter, 18) == 0)
            size = dataEnd + 495 + 26;
    }
    out->nSize = std::min(size, kMaxTga);
    return true;
}

// PSD: header (channels at 12, height 14, width 18, depth 22), colour-mode data (length at 26),
// image resources ("8BIM" blocks), layer and mask section, then the image data with its
// compression code (0 raw, 1 run-length with a table of 16-bit row byte counts).
bool RawFileSys::GetPsdSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    if (theApp.g_bStop)
        return false;
    // The format's own limits; beyond them the row-count table is garbage to be read for hours.
    constexpr uint32_t kMaxHeight = 300000;
    constexpr uint32_t kMaxChannels = 56;
    FollowWindow win(*this, drive, sector, 10);
    if (!win.load(0))
        return false;
    const uint32_t channels = win.u16(12, 1);
    const uint32_t height = win.u32(14, 1);
    const uint32_t width = win.u32(18, 1);
    const uint32_t depth = win.u16(22, 1);
    const uint64_t cm = win.u32(26, 1);

    if (!win.ensure(cm + 30, 8))
        return false;
    const uint64_t resources = win.u32(cm + 30, 1);
    if (!win.equals(cm + 34, "8BIM", 4))
        return false;
    const uint64_t layers = cm + 34 + resources;
    if (!win.load(layers) || !win.holds(layers, 4))
        return false;
    const uint64_t image = layers + 4 + win.u32(layers, 1);
    if (!win.load(image) || !win.holds(image, 2))
        return false;
    const uint16_t compression = win.u16(image, 1);
    if (height > kMaxHeight || channels > kMaxChannels)
        return false;

    uint64_t data = 0;
    if (compression == 1) {
        const uint64_t n = uint64_t(height) * channels;
        uint64_t sum = 0;
        for (uint64_t k = 0; k < n; ++k) {
            if (theApp.g_bStop)
                return false;
            const uint64_t at = image + 2 + 2 * k;
            if (!win.ensure(at, 2))
                return false;
            sum += win.u16(at, 1);
        }
        data = 2 * n + sum;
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
    out->nSize = size;

    // Title: the name of the slices resource (1050), when there is one.
    uint64_t p = cm + 34;
    const uint64_t end = cm + 34 + resources;
    for (int blocks = 0; !theApp.g_bStop && p < end && blocks < 65536; ++blocks) {
        if (!win.load(p))
            break;
        if (!win.equals(p, "8BIM", 4) && !win.equals(p + 1, "8BIM", 4))
            break;
        const uint64_t S = win.u32(p + 8, 1);
        if (win.equals(p + 4, "\x04\x1A\0\0", 4)) {
            const uint32_t count = std::min<uint32_t>(win.u16(p + 34, 1), 128);
            QByteArray name;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t ch = win.u8(p + 37 + 2 * uint64_t(i));
                if (ch == 0)
                    break;
                name.append(char(ch));
            }
            GlobalApp::g_strFileTitle = QString::fromLatin1(name);
            break;
        }
        p += 12 + S + (S & 1);
    }
    return true;
}

// JPEG 2000: the JP2 boxes up to the codestream, then its marker segments and tile-parts up to
// the end-of-codestream marker.
bool RawFileSys::GetJp2Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    constexpr int kMaxSteps = 1 << 20;
    FollowWindow win(*this, drive, sector, 2);
    uint64_t o = 0;
    uint32_t height = 0, width = 0;
    bool result = false;
    static const char *const kBoxes[] = {"jP  ", "ftyp", "jp2h", "xml ", "uuid", "jp2i", "rreq"};

    for (int steps = 0; steps < kMaxSteps; ++steps) {
        if (!win.load(o))
            break;
        bool box = false;
        for (const char *name : kBoxes)
            box = box || win.equals(o + 4, name, 4);
        if (box) {
            const uint32_t length = win.u32(o, 1);
            if (length == 0)
                break;
            if (win.equals(o + 4, "jp2h", 4) && win.equals(o + 12, "ihdr", 4)) {
                height = win.u32(o + 16, 1);
                width = win.u32(o + 20, 1);
            }
            o += length;
        } else if (win.equals(o + 4, "jp2c", 4)) {
            o += 8;
            if (win.equals(o, "\xFF\x4F", 2))
                o += 2;
        } else if (win.u8(o) == 0xFF) {
            const uint8_t marker = win.u8(o + 1);
            if (marker == 0x51 || marker == 0x52 || marker == 0x5C || marker == 0x64 || marker == 0x5D) {
                o += 2 + uint64_t(win.u16(o + 2, 1));
            } else if (marker == 0x90) {
                const uint32_t tilePart = win.u32(o + 6, 1);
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
        if (theApp.g_bStop)
            break;
    }
    if (!result)
        return false;
    if (o > UINT32_MAX)
        return false;
    out->nSize = o;
    appendUnsignedSize(height, width);
    fileIsPicture(out);
    return true;
}

// PGM in raw form: "P5", white space, width, height, maximum value (each a decimal number, with
// '#' comments to the end of their line), one white-space byte, then the raster: one byte per
// sample, two when the maximum value is 256 or more.
bool RawFileSys::GetPgmSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    const uint32_t W = 2 * m_nSectorSize;
    std::vector<uint8_t> buf(W);
    if (!ReadSectors(drive, sector, buf.data(), W))
        return false;
    const uint8_t *b = buf.data();
    if (b[0] != 'P' || b[1] != '5')
        return false;

    uint64_t pos = 2;
    auto space = [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    // The next number of the header; false when the window ends or the text is no number.
    auto number = [&](uint64_t &value) {
        for (;;) {
            while (pos < W && space(b[pos]))
                ++pos;
            if (pos < W && b[pos] == '#' && !theApp.g_bStop) {
                while (pos < W && b[pos] != '\n' && b[pos] != '\r')
                    ++pos;
                continue;
            }
            break;
        }
        value = 0;
        uint64_t digits = 0;
        while (pos < W && b[pos] >= '0' && b[pos] <= '9' && digits < 9) {
            value = value * 10 + uint64_t(b[pos] - '0');
            ++pos;
            ++digits;
        }
        return digits > 0 && pos < W && space(b[pos]);
    };
    uint64_t width = 0, height = 0, maxValue = 0;
    uint64_t size = 0;
    if (number(width) && number(height) && number(maxValue) && maxValue > 0 && maxValue < 65536) {
        const uint64_t raster = pos + 1;
        size = raster + width * height * (maxValue >= 256 ? 2 : 1);
        if (size > UINT32_MAX)
            size = 0;
    } else {
        width = height = 0;
    }
    out->nSize = size;
    appendUnsignedSize(width, height);
    fileIsPicture(out);
    return true;
}

// IFF picture: "FORM", length, form type, then chunks (type, 32-bit big-endian length, data
// padded to an even length). BMHD first, with width and height at 20 and 22.
bool RawFileSys::GetIffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    const uint32_t W = 2 * m_nSectorSize;
    std::vector<uint8_t> buf(W);
    if (!ReadSectors(drive, sector, buf.data(), W))
        return false;
    const uint8_t *b = buf.data();
    if (std::memcmp(b, "FORM", 4) != 0)
        return false;
    const int16_t width = int16_t(ReadUInt16(b + 20, 1));
    const int16_t height = int16_t(ReadUInt16(b + 22, 1));
    if (theApp.g_bStop)
        return false;
    static const char *const kChunks[] = {"ANNO", "ASDG", "CAMG", "CHAN", "CLUT", "CMAP",
                                          "CRNG", "DPI ", "DPPS", "DPPV", "GRAB", "NAME"};
    uint64_t c = 20 + uint64_t(ReadUInt32(b + 16, 1));
    c += c & 1;
    bool result = false;
    uint64_t size = 0;
    while (c + 4 <= W) {
        const uint64_t length = c + 8 <= W ? ReadUInt32(b + c + 4, 1) : 0;
        const uint64_t padded = length + (length & 1);
        bool listed = false;
        for (const char *name : kChunks)
            listed = listed || std::memcmp(b + c, name, 4) == 0;
        if (listed) {
            c += 8 + padded;
            result = true;
        } else if (std::memcmp(b + c, "BODY", 4) == 0) {
            size = c + 8 + padded;
            c = size;
            result = true;
        } else {
            break;
        }
        if (theApp.g_bStop)
            break;
    }
    if (!result)
        return false;
    if (size > UINT32_MAX)
        size = 0;
    out->nSize = size;
    appendUnsignedSize(uint16_t(width), uint16_t(height));
    return true;
}

// DjVu: "AT&T" and an IFF FORM; a multi-page document ("DJVM" with a "DIRM" directory) takes its
// picture size from the INFO chunk of its second component.
bool RawFileSys::GetDjvuSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    FollowWindow win(*this, drive, sector, 2);
    if (!win.load(0) || !win.equals(0, "AT&T", 4))
        return false;
    const uint64_t size = uint64_t(win.u32(8, 1)) + 12;
    int16_t width = 0, height = 0;
    uint64_t current = 0;
    if (win.equals(12, "DJVMDIRM", 8)) {
        const uint64_t component = uint64_t(win.u32(31, 1)) + 12;
        if (!win.load(component))
            return true;
        current = component;
        width = int16_t(win.u16(current + 8, 1));
        height = int16_t(win.u16(current + 10, 1));
    }
    if (win.equals(current + 12, "DJVUINFO", 8)) {
        width = int16_t(win.u16(current + 24, 1));
        height = int16_t(win.u16(current + 26, 1));
    }
    out->nSize = size;
    appendUnsignedSize(uint16_t(width), uint16_t(height));
    fileIsPicture(out);
    return true;
}

// "Pain": a 36-byte header, then tagged chunks "~BK\0" with a 32-bit length at 6 and 10 bytes of
// head each, within the first 20 MiB.
bool RawFileSys::GetPainSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    *out = DosDir{};
    constexpr uint64_t kRead = 0x1400000;
    constexpr uint32_t kChunk = 256 * 1024;
    // Read in pieces as the walk needs them; bytes the medium does not hold read as zero.
    std::vector<uint8_t> piece(kChunk);
    uint64_t pieceBase = UINT64_MAX;
    auto load = [&](uint64_t offset) {
        const uint64_t base = offset - offset % kChunk;
        if (base == pieceBase)
            return;
        pieceBase = base;
        if (ReadBytes(drive, sector, base, piece.data(), kChunk) < 0)
            std::memset(piece.data(), 0, kChunk);
    };
    auto byteAt = [&](uint64_t offset) {
        load(offset);
        return piece[offset - pieceBase];
    };
    auto equals = [&](uint64_t offset, const char *bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (byteAt(offset + i) != uint8_t(bytes[i]))
                return false;
        }
        return true;
    };
    uint8_t head[4];
    if (ReadBytes(drive, sector, 0, head, 4) <= 0 || std::memcmp(head, "Pain", 4) != 0)
        return false;
    if (theApp.g_bStop)
        return false;
    uint64_t c = 36;
    bool found = false;
    while (c + 4 < kRead && equals(c, "\x7E\x42\x4B\x00", 4)) {
        found = true;
        if (c + 10 >= kRead)
            break;
        uint8_t length[4];
        for (int i = 0; i < 4; ++i)
            length[i] = byteAt(c + 6 + uint64_t(i));
        c += uint64_t(ReadUInt32(length, 0)) + 10;
    }
    if (!found || c > UINT32_MAX)
        return false;
    out->nSize = c;
    fileIsPicture(out);
    return true;
}
