/*
 * Table-driven tests for the image recognisers. images_data() builds each row from a fixture or
 * from small helpers that write headers field by field with put16/put32, big-endian where the
 * format is. The row carries the bytes, a format id and the expected outcome ending in a title and
 * a date, and images() checks it through checkRow(). stopRaised runs some recognisers with the
 * stop flag already set; the last two slots check that a PNG with no image data and a PSD with an
 * absurd row table are refused. cleanup() resets the application state and the device table after
 * every test, so no row sees another's leftovers.
 */
#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// PNG, GIF, BMP, TGA, PSD, JPEG 2000, PGM, IFF, DjVu and "Pain": real files from the fixture
// script, files built here for the cases no tool writes, and hostile headers.
class TestRecImages : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, including stopRaised, whose stop flag and recogniser state
    // must not reach the next test.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void images_data();
    void images() { checkRow(); }
    void stopRaised_data();
    void stopRaised();
    void pngWithoutImageDataWithin10MiB();
    void psdHugeRowTableRefused();
};

namespace {

// A PNG chunk: big-endian data length, four-byte type, data, then a fixed four-byte value where
// the CRC goes, since the recognisers under test do not check it.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray c;
    put32(c, 0, uint32_t(data.size()), true);
    c += QByteArray(type, 4) + data;
    put32(c, c.size(), 0x12345678, true); // CRC, not checked
    return c;
}

// Signature plus an IHDR for a width x height image, with the given chunks appended as they are;
// no IEND is added, so a row that wants one passes it.
QByteArray png(const QList<QByteArray> &chunks, uint32_t width = 640, uint32_t height = 480)
{
    QByteArray ihdr(13, '\0');
    put32(ihdr, 0, width, true);
    put32(ihdr, 4, height, true);
    // Bit depth 8 and colour type 2 (truecolour); compression, filter and interlace stay 0.
    ihdr[8] = 8;
    ihdr[9] = 2;
    QByteArray b = QByteArray::fromHex("89504E470D0A1A0A") + pngChunk("IHDR", ihdr);
    for (const QByteArray &c : chunks)
        b += c;
    return b;
}

// A BMP header with a BITMAPINFOHEADER-style layout, every field little-endian; the caller chooses
// each size field, so rows can make them disagree with each other.
QByteArray bmp(uint32_t headerSize, uint32_t fileSize, uint32_t offset, int32_t width, int32_t height,
               uint16_t bits, uint32_t imageSize)
{
    QByteArray b("BM");
    put32(b, 2, fileSize, false);
    put32(b, 6, 0, false);
    put32(b, 10, offset, false);
    put32(b, 14, headerSize, false);
    put32(b, 18, uint32_t(width), false);
    put32(b, 22, uint32_t(height), false);
    put16(b, 26, 1, false);
    put16(b, 28, bits, false);
    put32(b, 30, 0, false);
    put32(b, 34, imageSize, false);
    // Zero-pads (or cuts) the bytes to the pixel-data offset, so the result is the header alone;
    // with offset 54 the 38 written bytes gain 16 zeros.
    b.resize(qsizetype(offset), '\0');
    return b;
}

// An 18-byte TGA header with no ID field and no colour map; pixel bytes are appended by the row.
QByteArray tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth)
{
    QByteArray b(18, '\0');
    b[2] = char(type);
    put16(b, 12, width, false);
    put16(b, 14, height, false);
    b[16] = char(depth);
    // Image descriptor with bit 5 set: rows are stored top to bottom.
    b[17] = 0x20;
    return b;
}

// A PSD with the given colour-mode length, one resource block of `resources` bytes, an empty
// layer section and the image data.
QByteArray psd(uint16_t compression, uint16_t channels, uint32_t width, uint32_t height,
               uint32_t resources = 100, const QByteArray &data = {})
{
    QByteArray b("8BPS");
    put16(b, 4, 1, true);
    put16(b, 12, channels, true);
    put32(b, 14, height, true);
    put32(b, 18, width, true);
    put16(b, 22, 8, true);
    put16(b, 24, 3, true);
    // Field offsets follow the PSD layout: 26-byte header, colour-mode length at 26,
    // resource-section length at 30, resource block from 34.
    put32(b, 26, 0, true); // colour-mode data length
    put32(b, 30, resources, true);
    // Resource ID 0x03ED with an empty, padded name; its data length at offset 8 is resources -
    // 12, the 12 bytes being this block's own header.
    QByteArray block("8BIM\x03\xED\0\0", 8);
    put32(block, 8, resources - 12, true);
    block.resize(qsizetype(resources), '\0');
    b += block;
    put32(b, b.size(), 0, true); // layer and mask section length
    put16(b, b.size(), compression, true);
    return b + data;
}

// Same chunk framing as a big-endian IFF chunk: ID, length, data; odd lengths are not padded here.
QByteArray iffChunk(const char *type, const QByteArray &data)
{
    QByteArray c(type, 4);
    put32(c, 4, uint32_t(data.size()), true);
    return c + data;
}

} // namespace

// Each row gives, in order: file bytes, format id, accepted, expected length, four numeric
// columns, the title and the date; size6448 is the title the 64x48 fixtures produce.
void TestRecImages::images_data()
{
    addColumns();
    const QString size6448 = QStringLiteral("(64x48)");
    const QString none;
    const QByteArray noDate;

    // PNG
    QTest::newRow("PNG (ImageMagick)")
        << fixture("plain.png") << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << size6448 << noDate;
    // Shared image-data and end chunks; IEND has no data, so it is 12 bytes.
    const QByteArray idat = pngChunk("IDAT", QByteArray(300, '\x42'));
    const QByteArray iend = pngChunk("IEND", {});
    QTest::newRow("PNG 640x480, one IDAT, IEND")
        << png({idat, iend}) << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll
        << QStringLiteral("(640x480)") << noDate;
    QTest::newRow("PNG with two IDAT chunks")
        << png({idat, pngChunk("IDAT", QByteArray(700, '\x43')), iend}) << 21 << true << -1ll << 0 << 0ll
        << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;
    QTest::newRow("PNG CreationTime text: date part before the size")
        << png({pngChunk("tEXt", QByteArray("CreationTime\0"
                                            "2011:05:06 10:20:30",
                                            32)),
                idat, iend})
        << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll
        << QStringLiteral("(May 06, 2011 10-20 AM)(640x480)") << QByteArray("20110506102030");
    QTest::newRow("PNG keyword 'Creation Time' is not read")
        << png({pngChunk("tEXt", QByteArray("Creation Time\0"
                                            "2011:05:06 10:20:30",
                                            33)),
                idat, iend})
        << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;
    QTest::newRow("PNG Source text") << png({pngChunk("tEXt", QByteArray("Source\0Scanner", 14)), idat, iend})
                                     << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll
                                     << QStringLiteral("Scanner(640x480)") << noDate;
    {
        QByteArray f = png({idat, pngChunk("tIME", QByteArray(7, '\1'))});
        QTest::newRow("PNG: IDAT, tIME and no IEND ends with tIME")
            << f << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(640x480)")
            << noDate;
        QTest::newRow("PNG: IDAT, text, time, IEND (as ImageMagick writes)")
            << png({idat,
                    pngChunk("tEXt", QByteArray("date:create\0"
                                                "2020",
                                                16)),
                    pngChunk("tIME", QByteArray(7, 1)), iend})
            << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;
        // The bytes after the last IDAT declare a 13-byte chunk whose type bytes are not a chunk
        // type, so the walk cannot go past it.
        QByteArray broken = png({idat}) + QByteArray::fromHex("0000000D") + QByteArray("\x01\x02\x03\x04", 4);
        QTest::newRow("PNG: no chunk behind the last IDAT")
            << broken + QByteArray(40, '\0') << 21 << true << qint64(png({idat}).size() + 12) << 0 << 0ll
            << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;
    }
    // The length field is overwritten with 2, shorter than "Source" plus its NUL; the row expects
    // no title text from it.
    QTest::newRow("PNG text length shorter than its keyword")
        << png({pngChunk("tEXt", QByteArray("Source\0", 7)).replace(0, 4, QByteArray("\0\0\0\2", 4)), idat,
                iend})
        << 21 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;

    // GIF
    QTest::newRow("GIF89a (ImageMagick)")
        << fixture("plain.gif") << 20 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("GIF with a comment (exiftool)") << fixture("comment.gif") << 20 << true << -1ll << 0 << 0ll
                                                   << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("GIF with XMP (exiftool)")
        << fixture("xmp.gif") << 20 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("GIF animation, two frames") << fixture("animated.gif") << 20 << true << -1ll << 0 << 0ll
                                               << -1ll << 0ll << 0ll << size6448 << noDate;
    {
        // Header, a two-colour table when bit 7 is set, then the trailer behind a terminator.
        QByteArray withTable = QByteArray("GIF87a\x0A\0\x0B\0\x80\0\0", 13) + QByteArray(6, '\x7F') +
                               QByteArray::fromHex("003B");
        // 13-byte header with flags 0x80: a global colour table of 2^(0+1) = 2 entries, 6 bytes,
        // so the block walk starts at 13 + 6 = 19 and ends at 21 after the 0x00 and 0x3B bytes.
        QTest::newRow("GIF flags 0x80: the walk starts at 19")
            << withTable << 20 << true << 21ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(10x11)")
            << noDate;
        // Flags 0x05 have bit 7 clear, so no table: the walk starts at 13 and the length is 13 + 2
        // = 15.
        QByteArray noTable = QByteArray("GIF89a\x0A\0\x0B\0\x05\0\0", 13) + QByteArray::fromHex("003B");
        QTest::newRow("GIF flags 0x05: the walk starts at 13")
            << noTable << 20 << true << 15ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(10x11)")
            << noDate;
        // Enough control blocks that the image behind them starts beyond the first window.
        QByteArray controls = QByteArray("GIF89a\x0A\0\x0B\0\0\0\0", 13);
        // 200 graphic-control extensions of 8 bytes each put the image descriptor at byte 13 +
        // 1600 = 1613.
        for (int k = 0; k < 200; ++k)
            controls += QByteArray::fromHex("21F9040000000000");
        controls += QByteArray::fromHex("2C000000000A000B000002050102030405003B");
        QTest::newRow("GIF image beyond the first window")
            << controls << 20 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(10x11)")
            << noDate;
        // Only the 87a and 89a versions are taken.
        QTest::newRow("GIF88a refused") << QByteArray("GIF88a\x0A\0\x0B\0\0\0\0\0\x3B", 15) << 20 << false
                                        << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    }

    // BMP
    QTest::newRow("BMP, 40-byte header (bmp3)") << fixture("header40.bmp") << 19 << true << -1ll << 0 << 0ll
                                                << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("BMP, 124-byte header") << fixture("header124.bmp") << 19 << true << -1ll << 0 << 0ll
                                          << -1ll << 0ll << 0ll << size6448 << noDate;
    // 100 x 3 = 300-byte rows are already 4-byte aligned: 300 x 100 + 54 = 30054, the same as the
    // declared file size.
    QTest::newRow("BMP 100x100x24, image size 0")
        << bmp(40, 30054, 54, 100, 100, 24, 0) << 19 << true << 30054ll << 0 << 0ll << -1ll << 0ll << 0ll
        << QStringLiteral("(100x100)") << noDate;
    // Negative height with file size 0: the length is still 300 x 100 + 54 = 30054, while the
    // expected title is empty.
    QTest::newRow("BMP stored top-down, image size 0")
        << bmp(40, 0, 54, 100, -100, 24, 0) << 19 << true << 30054ll << 0 << 0ll << -1ll << 0ll << 0ll << none
        << noDate;
    // 52428801 is one byte over 50 MiB (52428800), the largest file size the next row accepts.
    QTest::newRow("BMP of 50 MiB + 1 refused") << bmp(40, 52428801, 54, 100, 100, 24, 0) << 19 << false << 0ll
                                               << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    QTest::newRow("BMP of exactly 50 MiB")
        << bmp(40, 52428800, 54, 100, 100, 24, 0) << 19 << true << 52428800ll << 0 << 0ll << -1ll << 0ll
        << 0ll << QStringLiteral("(100x100)") << noDate;
    // 0x7FFFFFFF x 0x7FFFFFFF at 32 bits would be far beyond any allowed size; the row expects
    // refusal.
    QTest::newRow("BMP with huge dimensions refused")
        << bmp(40, 0, 54, 0x7FFFFFFF, 0x7FFFFFFF, 32, 0) << 19 << false << 0ll << 0 << 0ll << 0ll << 0ll
        << 0ll << none << noDate;
    // Byte 6 is the first reserved byte; any non-zero value there refuses the file.
    QTest::newRow("BMP reserved field set refused")
        << bmp(40, 30054, 54, 100, 100, 24, 0).replace(6, 1, "\x01") << 19 << false << 0ll << 0 << 0ll << 0ll
        << 0ll << 0ll << none << noDate;

    // TGA: the header, the pixels, and the TGA 2.0 footer when there is one.
    QTest::newRow("TGA without footer (ImageMagick)")
        << fixture("plain.tga") << 88 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    QTest::newRow("TGA 2.0 with footer (ffmpeg)")
        << fixture("footer.tga") << 88 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    // 18-byte header plus 640 x 480 x 3 bytes of pixels = 921618.
    QTest::newRow("TGA 640x480x24, no footer") << tgaHeader(2, 640, 480, 24) << 88 << true << 921618ll << 0
                                               << 0ll << 0ll << 0ll << 0ll << none << noDate;
    // 8000 x 8000 x 4 is 256,000,000 bytes; the expected length is 41943040, which is 40 MiB.
    QTest::newRow("TGA 8000x8000x32: 40 MiB at most")
        << tgaHeader(2, 8000, 8000, 32) << 88 << true << 41943040ll << 0 << 0ll << 0ll << 0ll << 0ll << none
        << noDate;
    // Type 3 (grey) is a separate id, 89: 18 + 10 x 10 x 1 = 118.
    QTest::newRow("TGA grey, 8 bits") << tgaHeader(3, 10, 10, 8) + QByteArray(100, '\x01') << 89 << true
                                      << 118ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    {
        // TGA 2.0 with an extension area (its size, 495, first) before the footer.
        QByteArray ext(495, '\0');
        // The TGA 2.0 extension area starts with its own size, 495.
        put16(ext, 0, 495, false);
        QByteArray footer(8, '\0');
        // Footer: extension-area offset 18 + 200 (header plus 10 x 10 x 2 pixel bytes), a zero
        // developer-directory offset, then the signature with its dot and NUL.
        put32(footer, 0, 18 + 200, false);
        footer += QByteArray("TRUEVISION-XFILE.\0", 18);
        QTest::newRow("TGA 2.0 with extension area and footer")
            << tgaHeader(2, 10, 10, 16) + QByteArray(200, '\x01') + ext + footer << 88 << true << -1ll << 0
            << 0ll << 0ll << 0ll << 0ll << none << noDate;
    }
    QTest::newRow("TGA depth 15 refused")
        << tgaHeader(2, 10, 10, 15) << 88 << false << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    // Byte 1 is the colour-map type; a value of 1 is refused.
    QTest::newRow("TGA with colour map refused")
        << tgaHeader(2, 10, 10, 24).replace(1, 1, "\x01") << 88 << false << 0ll << 0 << 0ll << 0ll << 0ll
        << 0ll << none << noDate;

    // PSD
    QTest::newRow("PSD raw (ImageMagick)")
        << fixture("raw.psd") << 54 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    QTest::newRow("PSD run-length (ImageMagick)")
        << fixture("rle.psd") << 54 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    // 140 bytes up to the compression field (26 + 4 + 4 + 100 + 4 + 2) plus 10 x 10 x 3 raw bytes
    // = 440.
    QTest::newRow("PSD raw 10x10x3, resources 100: 440")
        << psd(0, 3, 10, 10) << 54 << true << 440ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    {
        QByteArray counts;
        for (int k = 0; k < 6; ++k)
            put16(counts, counts.size(), uint32_t(k + 1), true);
        // Up to the layer-section end is 138, then 2 compression bytes, a row table of 3 channels
        // x 2 rows x 2 bytes = 12, and the counts 1 to 6, which add up to 21.
        QTest::newRow("PSD run-length: table plus the counts")
            << psd(1, 3, 10, 2, 100, counts) << 54 << true << qint64(138 + 2 + 12 + 21) << 0 << 0ll << 0ll
            << 0ll << 0ll << none << noDate;
    }
    QTest::newRow("PSD ZIP compression refused")
        << psd(2, 3, 10, 10) << 54 << false << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    // Offset 34 is where the resource block's "8BIM" signature starts.
    QTest::newRow("PSD without 8BIM refused") << psd(0, 3, 10, 10).replace(34, 4, "XXXX") << 54 << false
                                              << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    {
        // The slices resource (1050) names the document.
        QByteArray res("8BIM\x04\x1A\0\0", 8);
        // Resource 0x041A with an empty name; in its data, offset 20 holds the name length in
        // characters, 7.
        QByteArray data(24, '\0');
        put32(data, 20, 7, true);
        // Each character becomes a zero byte and the character: "Holiday" as UTF-16 big-endian, 14
        // bytes.
        for (char ch : QByteArray("Holiday"))
            data += QByteArray(1, '\0') + QByteArray(1, ch);
        put32(res, 8, uint32_t(data.size()), true);
        res += data;
        QByteArray f("8BPS");
        put16(f, 4, 1, true);
        put16(f, 12, 1, true);
        put32(f, 14, 2, true);
        put32(f, 18, 2, true);
        put32(f, 26, 0, true);
        put32(f, 30, uint32_t(res.size()), true);
        f += res;
        put32(f, f.size(), 0, true);
        put16(f, f.size(), 0, true);
        // One channel of 2 x 2 raw pixels, the 4 bytes the header asks for.
        f += QByteArray(4, '\x09');
        QTest::newRow("PSD slices name becomes the title")
            << f << 54 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << QStringLiteral("Holiday")
            << noDate;
    }

    // JPEG 2000
    QTest::newRow("JP2 (ImageMagick), height first")
        << fixture("plain.jp2") << 56 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll
        << QStringLiteral("(48x64)") << noDate;
    {
        QByteArray f = fixture("plain.jp2");
        // The first 12 bytes are the signature box; the next box's length and type are zeroed.
        QByteArray cut = f.left(12) + QByteArray(8, '\0') + f.mid(20); // ftyp box of length 0
        QTest::newRow("JP2 box of length 0, no tile-part: refused")
            << cut << 56 << false << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    }

    // PGM: the header read as numbers separated by white space.
    QTest::newRow("PGM 8-bit (ImageMagick)")
        << fixture("gray8.pgm") << 84 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("PGM 16-bit (ImageMagick)") << fixture("gray16.pgm") << 84 << true << -1ll << 0 << 0ll
                                              << -1ll << 0ll << 0ll << size6448 << noDate;
    // The 15-byte header plus 640 x 480 one-byte samples.
    QTest::newRow("PGM 640x480, 255") << QByteArray("P5\n640 480\n255\n") << 84 << true << 15ll + 307200 << 0
                                      << 0ll << -1ll << 0ll << 0ll << QStringLiteral("(640x480)") << noDate;
    // Maxval 65535 uses id 85, and the header on one line is 18 bytes: 18 + 2 x 1024 x 768.
    QTest::newRow("PGM 1024x768, 65535: two bytes a sample")
        << QByteArray("P5 1024 768 65535\n") << 85 << true << 18ll + 2 * 1024 * 768 << 0 << 0ll << -1ll << 0ll
        << 0ll << QStringLiteral("(1024x768)") << noDate;
    QTest::newRow("PGM with a comment line")
        << QByteArray("P5\r\n# made here\r\n4 2\r\n255\n12345678") << 101 << true << -1ll << 0 << 0ll << -1ll
        << 0ll << 0ll << QStringLiteral("(4x2)") << noDate;
    // Accepted with length 0: the bytes after the magic do not parse as numbers.
    QTest::newRow("PGM header that is no header: size 0")
        << QByteArray("P5\nxyz\n") + QByteArray(100, 'q') << 84 << true << 0ll << 0 << 0ll << 0ll << 0ll
        << 0ll << none << noDate;
    // Only the binary P5 form is taken.
    QTest::newRow("PGM P2 refused") << QByteArray("P2\n4 2\n255\n") << 84 << false << 0ll << 0 << 0ll << 0ll
                                    << 0ll << 0ll << none << noDate;

    // IFF
    QTest::newRow("IFF ILBM (ppmtoilbm), odd BODY padded")
        << fixture("plain.iff") << 82 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll << size6448 << noDate;
    {
        QByteArray bmhd(20, '\0');
        put16(bmhd, 0, 32, true);
        put16(bmhd, 2, 16, true);
        QByteArray body = iffChunk("BMHD", bmhd) + iffChunk("CMAP", QByteArray(48, '\x10')) +
                          iffChunk("BODY", QByteArray(200, '\x20'));
        QByteArray f = QByteArray("FORM") + QByteArray(4, '\0') + QByteArray("ILBM") + body;
        // The FORM size counts everything after the 8-byte ID and size fields.
        put32(f, 4, uint32_t(f.size() - 8), true);
        QTest::newRow("IFF BMHD, CMAP, BODY") << f << 82 << true << -1ll << 0 << 0ll << 0ll << 0ll << 0ll
                                              << QStringLiteral("(32x16)") << noDate;
        QByteArray unknown = f;
        // Offset 40 is the CMAP chunk's ID: 12 bytes of FORM header plus the 28-byte BMHD chunk
        // before it.
        unknown.replace(40, 4, "XXXX");
        QTest::newRow("IFF with no listed chunk refused")
            << unknown << 82 << false << 0ll << 0 << 0ll << 0ll << 0ll << 0ll << none << noDate;
    }

    // DjVu
    QTest::newRow("DjVu single page (cjb2)") << fixture("single.djvu") << 79 << true << -1ll << 0 << 0ll
                                             << -1ll << 0ll << 0ll << size6448 << noDate;
    QTest::newRow("DjVu two pages (djvm)") << fixture("multi.djvu") << 79 << true << -1ll << 0 << 0ll << -1ll
                                           << 0ll << 0ll << size6448 << noDate;
    {
        QByteArray f("AT&TFORM");
        // The length at 8 counts what follows it, so the file is 12 + 1000 = 1012 bytes, the
        // expected length.
        put32(f, 8, 1000, true);
        f += QByteArray("DJVUINFO");
        // INFO chunk of length 10 with width at 24 and height at 26, both big-endian.
        put32(f, 20, 10, true);
        put16(f, 24, 2550, true);
        put16(f, 26, 3300, true);
        f.resize(1012, '\0');
        QTest::newRow("DjVu 2550x3300, length 1000") << f << 79 << true << 1012ll << 0 << 0ll << -1ll << 0ll
                                                     << 0ll << QStringLiteral("(2550x3300)") << noDate;
    }

    // "Pain"
    {
        QByteArray f = QByteArray("Pain") + QByteArray(32, '\x01');
        for (uint32_t length : {100u, 250u}) {
            // Each tag: four fixed bytes, two zero bytes, a little-endian length at 6, then that
            // many data bytes; the first tag starts at 36.
            QByteArray tag("\x7E\x42\x4B\0", 4);
            tag += QByteArray(2, '\0');
            put32(tag, 6, length, false);
            f += tag + QByteArray(qsizetype(length), '\x03');
        }
        QTest::newRow("Pain with two tags")
            << f << 66 << true << -1ll << 0 << 0ll << -1ll << 0ll << 0ll << none << noDate;
        // 104 bytes with no tag at offset 36 are refused.
        QTest::newRow("Pain without a tag at 36")
            << QByteArray("Pain") + QByteArray(100, '\x01') << 66 << false << 0ll << 0 << 0ll << 0ll << 0ll
            << 0ll << none << noDate;
    }
}

// A stop request raised before the call: the formats that follow their file far give up, the
// ones that read a header once still answer from it.
void TestRecImages::stopRaised_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<bool>("accepted");
    // The first five are expected to give up while the stop is set; the last five answer from
    // their header anyway.
    QTest::newRow("TIFF") << fixture("ifd-front.tif") << 17 << false;
    QTest::newRow("PNG") << fixture("plain.png") << 21 << false;
    QTest::newRow("PSD") << fixture("raw.psd") << 54 << false;
    QTest::newRow("IFF") << fixture("plain.iff") << 82 << false;
    QTest::newRow("JPEG 2000") << fixture("plain.jp2") << 56 << false;
    QTest::newRow("BMP") << fixture("header40.bmp") << 19 << true;
    QTest::newRow("TGA") << fixture("plain.tga") << 88 << true;
    QTest::newRow("DjVu") << fixture("single.djvu") << 79 << true;
    QTest::newRow("GIF") << fixture("plain.gif") << 20 << true;
    QTest::newRow("PGM") << fixture("gray8.pgm") << 84 << true;
}

void TestRecImages::stopRaised()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(bool, accepted);
    // Set before the call and cleared before the compare, so a failing compare still leaves the
    // flag cleared.
    theApp.g_bStop = 1;
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{9, true});
    theApp.g_bStop = 0;
    QCOMPARE(o.accepted, accepted);
}

// A PNG signature followed by no image data: refused after 10 MiB of bytes.
void TestRecImages::pngWithoutImageDataWithin10MiB()
{
    QByteArray f = png({});
    // 10 MiB and 4 KiB of filler, so the file runs past the 10 MiB limit and still holds no IDAT.
    f += QByteArray((10 << 20) + 4096, '\x61');
    const Outcome o = runRecogniser(f, 21, Placement{2, false});
    QVERIFY(!o.accepted);
}

// A run-length PSD whose height would make the row table billions of entries: refused at once.
void TestRecImages::psdHugeRowTableRefused()
{
    // Height 0x7FFFFFFF with 3 channels would need about 6.4 billion row-table entries.
    const Outcome o = runRecogniser(psd(1, 3, 10, 0x7FFFFFFF), 54, Placement{1, true});
    QVERIFY(!o.accepted);
    // 500 channels is refused as well, even with a 10 x 10 image.
    const Outcome channels = runRecogniser(psd(1, 500, 10, 10), 54, Placement{1, true});
    QVERIFY(!channels.accepted);
}

QTEST_GUILESS_MAIN(TestRecImages)
#include "tst_rec_images.moc"
