/*
 * Tests the image recognisers against real files from the fixture script, buffers built here for
 * cases no tool writes, and hostile headers. images_data adds one row per case and images hands
 * each row to checkRow. The helpers in the anonymous namespace assemble PNG chunks, BMP and TGA
 * headers, PSDs and IFF chunks with put16 and put32, whose last argument is true for big-endian
 * fields (PNG, PSD, IFF, DjVu) and false for little-endian ones (BMP, TGA, Pain). stopRaised
 * raises theApp.g_bStop around a single runRecogniser call. Two single tests check the PNG 10 MiB
 * limit and PSD row-table sizes.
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
    // QtTest calls this after every test function, and for the data-driven ones after each row, so
    // no global state or registered device carries over into the next case.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    // Each row holds a file and the outcome expected for it. Rows made with like copy a good row
    // and change only the fields set in the lambda.
    void images_data();
    void images() { checkRow(); }
    void stopRaised_data();
    void stopRaised();
    void pngWithoutImageDataWithin10MiB();
    void psdHugeRowTableRefused();
};

namespace {

// Lays out one chunk: a big-endian data length, the four type bytes, the data, then four CRC
// bytes. An empty IEND comes to 12 bytes, and a 300-byte IDAT to 312.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray c;
    put32(c, 0, uint32_t(data.size()), true);
    c += QByteArray(type, 4) + data;
    put32(c, c.size(), 0x12345678, true); // CRC, not checked
    return c;
}

// Gives the 8-byte signature and a 25-byte IHDR chunk (bit depth 8, colour type 2), so the chunks
// passed in start at offset 33.
QByteArray png(const QList<QByteArray> &chunks, uint32_t width = 640, uint32_t height = 480)
{
    QByteArray ihdr(13, '\0');
    put32(ihdr, 0, width, true);
    put32(ihdr, 4, height, true);
    ihdr[8] = 8;
    ihdr[9] = 2;
    // The signature is written as hex so the non-printing bytes stay exact.
    QByteArray b = QByteArray::fromHex("89504E470D0A1A0A") + pngChunk("IHDR", ihdr);
    for (const QByteArray &c : chunks)
        b += c;
    return b;
}

// Writes the 14-byte file header and the start of the info header at their fixed little-endian
// offsets. The reserved field at 6 is zero, and the planes field is 1.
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
    // Pads with zeros up to the pixel offset but adds no pixels. With offset 54 the buffer ends at
    // 54 bytes, so any larger expected size must come from the header fields, not from the bytes
    // present.
    b.resize(qsizetype(offset), '\0');
    return b;
}

// The colour-map type (byte 1) stays zero, and the descriptor byte 0x20 sets bit 5 (top-left
// origin in the TGA layout). The pixel data is left for the caller to append.
QByteArray tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth)
{
    QByteArray b(18, '\0');
    b[2] = char(type);
    put16(b, 12, width, false);
    put16(b, 14, height, false);
    b[16] = char(depth);
    b[17] = 0x20;
    return b;
}

// A PSD with the given colour-mode length, one resource block of `resources` bytes, an empty
// layer section and the image data.
QByteArray psd(uint16_t compression, uint16_t channels, uint32_t width, uint32_t height,
               uint32_t resources = 100, const QByteArray &data = {})
{
    // The 34-byte header and section lengths come first, so the resource block's "8BIM" sits at
    // offset 34. With the defaults the result is 34 + 100 + 4 + 2 = 140 bytes before data.
    QByteArray b("8BPS");
    put16(b, 4, 1, true);
    put16(b, 12, channels, true);
    put32(b, 14, height, true);
    put32(b, 18, width, true);
    put16(b, 22, 8, true);
    put16(b, 24, 3, true);
    put32(b, 26, 0, true); // colour-mode data length
    put32(b, 30, resources, true);
    QByteArray block("8BIM\x03\xED\0\0", 8);
    // The block's data length excludes its 8-byte signature, id and name, and its own 4-byte
    // length field.
    put32(block, 8, resources - 12, true);
    // Pads the block to exactly `resources` bytes, matching the section length written at 30.
    block.resize(qsizetype(resources), '\0');
    b += block;
    put32(b, b.size(), 0, true); // layer and mask section length
    put16(b, b.size(), compression, true);
    return b + data;
}

// Writes the type, a big-endian length and the data. No pad byte is added after odd lengths.
QByteArray iffChunk(const char *type, const QByteArray &data)
{
    QByteArray c(type, 4);
    put32(c, 4, uint32_t(data.size()), true);
    return c + data;
}

} // namespace

void TestRecImages::images_data()
{
    addColumns();
    // The fixture images are 64x48, so rows read from fixtures expect this title.
    const QString size6448 = QStringLiteral("(64x48)");
    const QString none;
    const QByteArray noDate;

    // PNG
    const Row pngGood{.file = fixture("plain.png"),
                      .formatId = kPng,
                      .accepted = true,
                      .size = kFileLength,
                      .p1Length = kSizeLength,
                      .title = size6448,
                      .date = noDate};
    addRow("PNG (ImageMagick)", pngGood);
    // These two chunks are 312 and 12 bytes long. The rows below reuse them so that only the chunk
    // under test varies.
    const QByteArray idat = pngChunk("IDAT", QByteArray(300, '\x42'));
    const QByteArray iend = pngChunk("IEND", {});
    addRow("PNG 640x480, one IDAT, IEND", like(pngGood, [&](Row &r) {
               r.file = png({idat, iend});
               r.title = QStringLiteral("(640x480)");
           }));
    addRow("PNG with two IDAT chunks", like(pngGood, [&](Row &r) {
               r.file = png({idat, pngChunk("IDAT", QByteArray(700, '\x43')), iend});
               r.title = QStringLiteral("(640x480)");
           }));
    // The data is 12 keyword bytes, a NUL and 19 date bytes, giving 32. The expected title puts
    // the formatted date before the size, and the date field comes out as digits only.
    addRow("PNG CreationTime text: date part before the size", like(pngGood, [&](Row &r) {
               r.file = png({pngChunk("tEXt", QByteArray("CreationTime\0"
                                                         "2011:05:06 10:20:30",
                                                         32)),
                             idat, iend});
               r.title = QStringLiteral("(May 06, 2011 10-20 AM)(640x480)");
               r.date = QByteArray("20110506102030");
           }));
    // The space makes the keyword 13 bytes, hence 33, and the expected title shows that it is not
    // taken as a date.
    addRow("PNG keyword 'Creation Time' is not read", like(pngGood, [&](Row &r) {
               r.file = png({pngChunk("tEXt", QByteArray("Creation Time\0"
                                                         "2011:05:06 10:20:30",
                                                         33)),
                             idat, iend});
               r.title = QStringLiteral("(640x480)");
           }));
    // The 6-byte keyword, a NUL and the 7-byte value give 14 bytes. The value is placed before the
    // size in the title.
    addRow("PNG Source text", like(pngGood, [&](Row &r) {
               r.file = png({pngChunk("tEXt", QByteArray("Source\0Scanner", 14)), idat, iend});
               r.title = QStringLiteral("Scanner(640x480)");
           }));
    {
        // The file ends after the tIME chunk with no IEND behind it, and the row is still
        // accepted.
        QByteArray f = png({idat, pngChunk("tIME", QByteArray(7, '\1'))});
        addRow("PNG: IDAT, tIME and no IEND ends with tIME", like(pngGood, [&](Row &r) {
                   r.file = f;
                   r.title = QStringLiteral("(640x480)");
               }));
        addRow("PNG: IDAT, text, time, IEND (as ImageMagick writes)", like(pngGood, [&](Row &r) {
                   r.file = png({idat,
                                 pngChunk("tEXt", QByteArray("date:create\0"
                                                             "2020",
                                                             16)),
                                 pngChunk("tIME", QByteArray(7, 1)), iend});
                   r.title = QStringLiteral("(640x480)");
               }));
        // Behind the last IDAT comes a header with length 13 and a type made of non-letter bytes,
        // so no valid chunk follows.
        QByteArray broken = png({idat}) + QByteArray::fromHex("0000000D") + QByteArray("\x01\x02\x03\x04", 4);
        addRow("PNG: no chunk behind the last IDAT", like(pngGood, [&](Row &r) {
                   r.file = broken + QByteArray(40, '\0');
                   // png({idat}) is 8 + 25 + 312 = 345 bytes, so the expected size is 357. The 40
                   // zero bytes behind it are left out.
                   r.size = qint64(png({idat}).size() + 12);
                   r.title = QStringLiteral("(640x480)");
               }));
    }
    addRow("PNG text length shorter than its keyword", like(pngGood, [&](Row &r) {
               // Overwriting the chunk's length field with 2 makes the declared data shorter than
               // the 7 keyword bytes. The expected title carries no text.
               r.file =
                   png({pngChunk("tEXt", QByteArray("Source\0", 7)).replace(0, 4, QByteArray("\0\0\0\2", 4)),
                        idat, iend});
               r.title = QStringLiteral("(640x480)");
           }));

    // GIF
    const Row gifGood{.file = fixture("plain.gif"),
                      .formatId = kGif,
                      .accepted = true,
                      .size = kFileLength,
                      .p1Length = kSizeLength,
                      .title = size6448,
                      .date = noDate};
    addRow("GIF89a (ImageMagick)", gifGood);
    addRow("GIF with a comment (exiftool)", like(gifGood, [&](Row &r) { r.file = fixture("comment.gif"); }));
    addRow("GIF with XMP (exiftool)", like(gifGood, [&](Row &r) { r.file = fixture("xmp.gif"); }));
    addRow("GIF animation, two frames", like(gifGood, [&](Row &r) { r.file = fixture("animated.gif"); }));
    {
        // Header, a two-colour table when bit 7 is set, then the trailer behind a terminator.
        QByteArray withTable = QByteArray("GIF87a\x0A\0\x0B\0\x80\0\0", 13) + QByteArray(6, '\x7F') +
                               QByteArray::fromHex("003B");
        // Flags 0x80 set the table bit with size bits 0, so the table is 3 × 2 = 6 bytes. The walk
        // then starts at 13 + 6 = 19, and the 00 3B terminator and trailer end the file at 21.
        addRow("GIF flags 0x80: the walk starts at 19", like(gifGood, [&](Row &r) {
                   r.file = withTable;
                   r.size = 21ll;
                   r.title = QStringLiteral("(10x11)");
               }));
        // Without bit 7 there is no table, even though the size bits are 5. The walk starts at 13
        // and ends at 15.
        QByteArray noTable = QByteArray("GIF89a\x0A\0\x0B\0\x05\0\0", 13) + QByteArray::fromHex("003B");
        addRow("GIF flags 0x05: the walk starts at 13", like(gifGood, [&](Row &r) {
                   r.file = noTable;
                   r.size = 15ll;
                   r.title = QStringLiteral("(10x11)");
               }));
        // Enough control blocks that the image behind them starts beyond the first window.
        QByteArray controls = QByteArray("GIF89a\x0A\0\x0B\0\0\0\0", 13);
        // 200 control extensions of 8 bytes each put the image descriptor at 13 + 1600 = 1613.
        for (int k = 0; k < 200; ++k)
            controls += QByteArray::fromHex("21F9040000000000");
        // An image descriptor for 10x11, one data sub-block of five bytes, the block terminator
        // and the trailer.
        controls += QByteArray::fromHex("2C000000000A000B000002050102030405003B");
        addRow("GIF image beyond the first window", like(gifGood, [&](Row &r) {
                   r.file = controls;
                   r.title = QStringLiteral("(10x11)");
               }));
        // Every other byte is well formed, so only the version string causes the refusal.
        addRow("GIF88a refused", {.file = QByteArray("GIF88a\x0A\0\x0B\0\0\0\0\0\x3B", 15),
                                  .formatId = kGif,
                                  .title = none,
                                  .date = noDate});
    }

    // BMP
    const Row bmpGood{.file = fixture("header40.bmp"),
                      .formatId = kBmp,
                      .accepted = true,
                      .size = kFileLength,
                      .p1Length = kSizeLength,
                      .title = size6448,
                      .date = noDate};
    addRow("BMP, 40-byte header (bmp3)", bmpGood);
    addRow("BMP, 124-byte header", like(bmpGood, [&](Row &r) { r.file = fixture("header124.bmp"); }));
    // Each row is 100 × 3 = 300 bytes, already a multiple of 4, so the pixels take 30000 bytes.
    // Adding the 54-byte offset gives 30054, the size expected even though the image-size field is
    // 0.
    addRow("BMP 100x100x24, image size 0", like(bmpGood, [&](Row &r) {
               r.file = bmp(40, 30054, 54, 100, 100, 24, 0);
               r.size = 30054ll;
               r.title = QStringLiteral("(100x100)");
           }));
    // With a file-size field of 0 and a negative height, the expected size is still 30054, worked
    // out from the height's magnitude. No title is expected for this layout.
    addRow("BMP stored top-down, image size 0", like(bmpGood, [&](Row &r) {
               r.file = bmp(40, 0, 54, 100, -100, 24, 0);
               r.size = 30054ll;
               r.title = none;
           }));
    // 52428801 is one byte over 50 MiB. The next row shows that 52428800 itself is accepted with
    // that size.
    addRow("BMP of 50 MiB + 1 refused",
           {.file = bmp(40, 52428801, 54, 100, 100, 24, 0), .formatId = kBmp, .title = none, .date = noDate});
    addRow("BMP of exactly 50 MiB", like(bmpGood, [&](Row &r) {
               r.file = bmp(40, 52428800, 54, 100, 100, 24, 0);
               r.size = 52428800ll;
               r.title = QStringLiteral("(100x100)");
           }));
    addRow("BMP with huge dimensions refused", {.file = bmp(40, 0, 54, 0x7FFFFFFF, 0x7FFFFFFF, 32, 0),
                                                .formatId = kBmp,
                                                .title = none,
                                                .date = noDate});
    // The row changes only the reserved field at offset 6.
    addRow("BMP reserved field set refused",
           {.file = bmp(40, 30054, 54, 100, 100, 24, 0).replace(6, 1, "\x01"),
            .formatId = kBmp,
            .title = none,
            .date = noDate});

    // TGA: the header, the pixels, and the TGA 2.0 footer when there is one.
    const Row tgaGood{.file = fixture("plain.tga"),
                      .formatId = kTgaTrueColour,
                      .accepted = true,
                      .size = kFileLength,
                      .title = none,
                      .date = noDate};
    addRow("TGA without footer (ImageMagick)", tgaGood);
    addRow("TGA 2.0 with footer (ffmpeg)", like(tgaGood, [&](Row &r) { r.file = fixture("footer.tga"); }));
    // 640 × 480 × 3 = 921600 pixel bytes, plus the 18-byte header.
    addRow("TGA 640x480x24, no footer", like(tgaGood, [&](Row &r) {
               r.file = tgaHeader(2, 640, 480, 24);
               r.size = 921618ll;
           }));
    // 8000 × 8000 × 4 would be 256,000,000 bytes, but the expected size is capped at 41943040 (40
    // MiB).
    addRow("TGA 8000x8000x32: 40 MiB at most", like(tgaGood, [&](Row &r) {
               r.file = tgaHeader(2, 8000, 8000, 32);
               r.size = 41943040ll;
           }));
    // Type 3 selects the grey format: 10 × 10 one-byte pixels plus 18 header bytes gives 118.
    addRow("TGA grey, 8 bits", {.file = tgaHeader(3, 10, 10, 8) + QByteArray(100, '\x01'),
                                .formatId = kTgaGrey,
                                .accepted = true,
                                .size = 118ll,
                                .title = none,
                                .date = noDate});
    {
        // TGA 2.0 with an extension area (its size, 495, first) before the footer.
        QByteArray ext(495, '\0');
        // The extension area begins with its own length, stored little-endian.
        put16(ext, 0, 495, false);
        QByteArray footer(8, '\0');
        // The footer's first field points at the extension area, just behind the 18-byte header
        // and 200 pixel bytes (10 × 10 × 2). Bytes 4 to 7 stay zero, and the 18-byte signature
        // makes the footer 26 bytes.
        put32(footer, 0, 18 + 200, false);
        footer += QByteArray("TRUEVISION-XFILE.\0", 18);
        addRow("TGA 2.0 with extension area and footer", like(tgaGood, [&](Row &r) {
                   r.file = tgaHeader(2, 10, 10, 16) + QByteArray(200, '\x01') + ext + footer;
               }));
    }
    // Depth 15 is refused even though the header is otherwise the same as the accepted ones.
    addRow("TGA depth 15 refused",
           {.file = tgaHeader(2, 10, 10, 15), .formatId = kTgaTrueColour, .title = none, .date = noDate});
    // Byte 1 is the colour-map type; setting it to 1 gets the file refused.
    addRow("TGA with colour map refused", {.file = tgaHeader(2, 10, 10, 24).replace(1, 1, "\x01"),
                                           .formatId = kTgaTrueColour,
                                           .title = none,
                                           .date = noDate});

    // PSD
    const Row psdGood{.file = fixture("raw.psd"),
                      .formatId = kPsd,
                      .accepted = true,
                      .size = kFileLength,
                      .title = none,
                      .date = noDate};
    addRow("PSD raw (ImageMagick)", psdGood);
    addRow("PSD run-length (ImageMagick)", like(psdGood, [&](Row &r) { r.file = fixture("rle.psd"); }));
    // 140 bytes of header and sections plus 10 × 10 × 3 raw pixel bytes gives 440.
    addRow("PSD raw 10x10x3, resources 100: 440", like(psdGood, [&](Row &r) {
               r.file = psd(0, 3, 10, 10);
               r.size = 440ll;
           }));
    {
        // Six big-endian 16-bit byte counts, one per row per channel (3 channels × 2 rows),
        // holding 1 to 6.
        QByteArray counts;
        for (int k = 0; k < 6; ++k)
            put16(counts, counts.size(), uint32_t(k + 1), true);
        addRow("PSD run-length: table plus the counts", like(psdGood, [&](Row &r) {
                   r.file = psd(1, 3, 10, 2, 100, counts);
                   // 138 bytes up to the compression field, 2 for that field, 12 for the count
                   // table, and 1 + 2 + … + 6 = 21 bytes of compressed rows.
                   r.size = qint64(138 + 2 + 12 + 21);
               }));
    }
    addRow("PSD ZIP compression refused",
           {.file = psd(2, 3, 10, 10), .formatId = kPsd, .title = none, .date = noDate});
    // Offset 34 is where the one resource block's signature starts.
    addRow(
        "PSD without 8BIM refused",
        {.file = psd(0, 3, 10, 10).replace(34, 4, "XXXX"), .formatId = kPsd, .title = none, .date = noDate});
    {
        // The slices resource (1050) names the document.
        QByteArray res("8BIM\x04\x1A\0\0", 8);
        // The name length, 7, sits at 20. Each character of the name then follows as a zero byte
        // and the character, so the resource data is 24 + 14 = 38 bytes.
        QByteArray data(24, '\0');
        put32(data, 20, 7, true);
        for (char ch : QByteArray("Holiday"))
            data += QByteArray(1, '\0') + QByteArray(1, ch);
        put32(res, 8, uint32_t(data.size()), true);
        res += data;
        // Builds the 2x2 one-channel file by hand, with resource 1050 in place of the helper's
        // block.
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
        // Four pixel bytes, 2 × 2 × 1, follow the compression field, which is 0 here.
        f += QByteArray(4, '\x09');
        addRow("PSD slices name becomes the title", like(psdGood, [&](Row &r) {
                   r.file = f;
                   r.title = QStringLiteral("Holiday");
               }));
    }

    // JPEG 2000
    addRow("JP2 (ImageMagick), height first", {.file = fixture("plain.jp2"),
                                               .formatId = kJp2,
                                               .accepted = true,
                                               .size = kFileLength,
                                               .p1Length = kSizeLength,
                                               .title = QStringLiteral("(48x64)"),
                                               .date = noDate});
    {
        QByteArray f = fixture("plain.jp2");
        // The 8 bytes behind the 12-byte signature box are zeroed, so the next box has length 0
        // and a zero type.
        QByteArray cut = f.left(12) + QByteArray(8, '\0') + f.mid(20); // ftyp box of length 0
        addRow("JP2 box of length 0, no tile-part: refused",
               {.file = cut, .formatId = kJp2, .title = none, .date = noDate});
    }

    // PGM: the header read as numbers separated by white space.
    const Row pgmGood{.file = fixture("gray8.pgm"),
                      .formatId = kPgmLf,
                      .accepted = true,
                      .size = kFileLength,
                      .p1Length = kSizeLength,
                      .title = size6448,
                      .date = noDate};
    addRow("PGM 8-bit (ImageMagick)", pgmGood);
    addRow("PGM 16-bit (ImageMagick)", like(pgmGood, [&](Row &r) { r.file = fixture("gray16.pgm"); }));
    addRow("PGM 640x480, 255", like(pgmGood, [&](Row &r) {
               r.file = QByteArray("P5\n640 480\n255\n");
               // The header "P5\n640 480\n255\n" is 15 bytes, followed by 640 × 480 one-byte
               // samples.
               r.size = 15ll + 307200;
               r.title = QStringLiteral("(640x480)");
           }));
    // A maximum of 65535 takes two bytes a sample. Space separators select a different format id
    // than the newline form, and the header is 18 bytes.
    addRow("PGM 1024x768, 65535: two bytes a sample", {.file = QByteArray("P5 1024 768 65535\n"),
                                                       .formatId = kPgmSpace,
                                                       .accepted = true,
                                                       .size = 18ll + 2 * 1024 * 768,
                                                       .p1Length = kSizeLength,
                                                       .title = QStringLiteral("(1024x768)"),
                                                       .date = noDate});
    // The header uses CR LF line ends and has a comment line. Its 4 × 2 samples are the eight
    // digits.
    addRow("PGM with a comment line", {.file = QByteArray("P5\r\n# made here\r\n4 2\r\n255\n12345678"),
                                       .formatId = kPgmCr,
                                       .accepted = true,
                                       .size = kFileLength,
                                       .p1Length = kSizeLength,
                                       .title = QStringLiteral("(4x2)"),
                                       .date = noDate});
    // A header that does not parse is still accepted, but with size 0 and no preview length.
    addRow("PGM header that is no header: size 0", like(pgmGood, [&](Row &r) {
               r.file = QByteArray("P5\nxyz\n") + QByteArray(100, 'q');
               r.size = 0;
               r.p1Length = 0;
               r.title = none;
           }));
    addRow("PGM P2 refused",
           {.file = QByteArray("P2\n4 2\n255\n"), .formatId = kPgmLf, .title = none, .date = noDate});

    // IFF
    const Row iffGood{.file = fixture("plain.iff"),
                      .formatId = kIff,
                      .accepted = true,
                      .size = kFileLength,
                      .title = size6448,
                      .date = noDate};
    addRow("IFF ILBM (ppmtoilbm), odd BODY padded", iffGood);
    {
        // BMHD holds the width 32 and height 16 as big-endian values at its start.
        QByteArray bmhd(20, '\0');
        put16(bmhd, 0, 32, true);
        put16(bmhd, 2, 16, true);
        QByteArray body = iffChunk("BMHD", bmhd) + iffChunk("CMAP", QByteArray(48, '\x10')) +
                          iffChunk("BODY", QByteArray(200, '\x20'));
        QByteArray f = QByteArray("FORM") + QByteArray(4, '\0') + QByteArray("ILBM") + body;
        // The FORM length counts everything behind its own 8 bytes: 4 + 28 + 56 + 208 = 296.
        put32(f, 4, uint32_t(f.size() - 8), true);
        addRow("IFF BMHD, CMAP, BODY", like(iffGood, [&](Row &r) {
                   r.file = f;
                   r.title = QStringLiteral("(32x16)");
               }));
        QByteArray unknown = f;
        // Offset 40 is just behind the 12-byte FORM header and the 28-byte BMHD chunk, so the CMAP
        // type becomes an unlisted one.
        unknown.replace(40, 4, "XXXX");
        addRow("IFF with no listed chunk refused",
               {.file = unknown, .formatId = kIff, .title = none, .date = noDate});
    }

    // DjVu
    const Row djvuGood{.file = fixture("single.djvu"),
                       .formatId = kDjvu,
                       .accepted = true,
                       .size = kFileLength,
                       .p1Length = kSizeLength,
                       .title = size6448,
                       .date = noDate};
    addRow("DjVu single page (cjb2)", djvuGood);
    addRow("DjVu two pages (djvm)", like(djvuGood, [&](Row &r) { r.file = fixture("multi.djvu"); }));
    {
        QByteArray f("AT&TFORM");
        // The FORM length counts from byte 12. Resizing to 12 + 1000 = 1012 makes the buffer
        // exactly that long.
        put32(f, 8, 1000, true);
        f += QByteArray("DJVUINFO");
        put32(f, 20, 10, true);
        // The INFO chunk's first fields, width and height, are stored big-endian after its length
        // of 10.
        put16(f, 24, 2550, true);
        put16(f, 26, 3300, true);
        f.resize(1012, '\0');
        addRow("DjVu 2550x3300, length 1000", like(djvuGood, [&](Row &r) {
                   r.file = f;
                   r.size = 1012ll;
                   r.title = QStringLiteral("(2550x3300)");
               }));
    }

    // "Pain"
    {
        // The first tag starts at 4 + 32 = 36.
        QByteArray f = QByteArray("Pain") + QByteArray(32, '\x01');
        for (uint32_t length : {100u, 250u}) {
            QByteArray tag("\x7E\x42\x4B\0", 4);
            tag += QByteArray(2, '\0');
            // Each tag has a 10-byte head with a little-endian length at 6, and that many data
            // bytes follow it. The file totals 36 + 110 + 260 = 406 bytes.
            put32(tag, 6, length, false);
            f += tag + QByteArray(qsizetype(length), '\x03');
        }
        addRow("Pain with two tags", {.file = f,
                                      .formatId = kPain,
                                      .accepted = true,
                                      .size = kFileLength,
                                      .p1Length = kSizeLength,
                                      .title = none,
                                      .date = noDate});
        // Without a tag at 36 the file is refused.
        addRow("Pain without a tag at 36", {.file = QByteArray("Pain") + QByteArray(100, '\x01'),
                                            .formatId = kPain,
                                            .title = none,
                                            .date = noDate});
    }
}

// A stop request raised before the call: no read of the medium starts after it, so no format is
// accepted, whether it follows its file far or reads a header once.
void TestRecImages::stopRaised_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<bool>("accepted");
    // Every row expects refusal, so the ids only pick which recogniser runs.
    QTest::newRow("TIFF") << fixture("ifd-front.tif") << 17 << false;
    QTest::newRow("PNG") << fixture("plain.png") << 21 << false;
    QTest::newRow("PSD") << fixture("raw.psd") << 54 << false;
    QTest::newRow("IFF") << fixture("plain.iff") << 82 << false;
    QTest::newRow("JPEG 2000") << fixture("plain.jp2") << 56 << false;
    QTest::newRow("BMP") << fixture("header40.bmp") << 19 << false;
    QTest::newRow("TGA") << fixture("plain.tga") << 88 << false;
    QTest::newRow("DjVu") << fixture("single.djvu") << 79 << false;
    QTest::newRow("GIF") << fixture("plain.gif") << 20 << false;
    QTest::newRow("PGM") << fixture("gray8.pgm") << 84 << false;
}

void TestRecImages::stopRaised()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(bool, accepted);
    // The flag is cleared before QCOMPARE runs. A failing QCOMPARE returns from the slot, so
    // checking first could leave the flag raised.
    theApp.g_bStop = 1;
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{9, true});
    theApp.g_bStop = 0;
    QCOMPARE(o.accepted, accepted);
}

// A PNG signature followed by no image data: refused after 10 MiB of bytes.
void TestRecImages::pngWithoutImageDataWithin10MiB()
{
    // Only the signature and IHDR, 33 bytes, with no IDAT anywhere behind them.
    QByteArray f = png({});
    // (10 << 20) + 4096 = 10489856 filler bytes, so the data runs 4 KiB past the 10 MiB mark.
    f += QByteArray((10 << 20) + 4096, '\x61');
    const Outcome o = runRecogniser(f, kPng, Placement{2, false});
    QVERIFY(!o.accepted);
}

// A run-length PSD whose height would make the row table billions of entries: refused at once.
void TestRecImages::psdHugeRowTableRefused()
{
    // With 3 channels and a height of 0x7FFFFFFF, the row table would need 3 × 2147483647 two-byte
    // entries.
    const Outcome o = runRecogniser(psd(1, 3, 10, 0x7FFFFFFF), kPsd, Placement{1, true});
    QVERIFY(!o.accepted);
    // A channel count of 500 is also refused, even though 500 × 10 is only 5000 entries.
    const Outcome channels = runRecogniser(psd(1, 500, 10, 10), kPsd, Placement{1, true});
    QVERIFY(!channels.accepted);
}

// Generates a main that runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestRecImages)
#include "tst_rec_images.moc"
