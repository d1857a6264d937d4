/*
 * Checks how the recognisers for small video containers judge byte layouts built in memory. Each
 * _data slot sets its columns with addColumns and adds rows with addRow: the bytes, the format id
 * to run and, where a row sets accepted, the size and any title or date it expects. The matching
 * test slot hands the current row to checkRow. cleanup runs after each test function, resetting
 * the application state and emptying the device table, so one test's disk cannot leak into the
 * next.
 */
#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// Small video containers: RPS, Vjpeg, MOI, PLUG, AJP and VID, built here from their layouts (no
// Debian tool writes them), and ffmpeg's Flash file patched to version 7.
class TestRecSmallVideo : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void headerLength_data();
    void headerLength() { checkRow(); }
    void moi_data();
    void moi() { checkRow(); }
    void plug_data();
    void plug() { checkRow(); }
    void ajp_data();
    void ajp() { checkRow(); }
    void vid_data();
    void vid() { checkRow(); }
};

namespace {

// Copies up to the terminating zero, so a tag written with putBytes carries no trailing NUL byte.
QByteArray text(const char *t)
{
    return QByteArray(t);
}

// An IFF-style FORM: big-endian length at 4, the type RPS2 at 8, then filler bytes up to the whole
// form (length plus 8).
QByteArray rps(uint32_t formLength)
{
    QByteArray b = text("FORM");
    put32(b, 4, formLength, true);
    putBytes(b, 8, text("RPS2"));
    // Widened to 64 bits so 0xFFFFFFFC + 8 cannot wrap; the 4096 cap keeps the buffer small while
    // the header still claims the full length, which the near-4-GiB row expects as the size.
    b.resize(qsizetype(std::min<uint64_t>(uint64_t(formLength) + 8, 4096)), '\x31');
    return b;
}

QByteArray vjpeg(uint32_t length)
{
    // 512 bytes of spaces with the mark at 139 and a big-endian length at 260; the accepted row
    // expects that length itself as the size.
    QByteArray b(512, '\x20');
    putBytes(b, 139, text("Vjpeg"));
    put32(b, 260, length, true);
    return b;
}

// A MOI index: "V6", the length at 2, the date at 6..13, the check numbers at 218 and 230.
QByteArray moiIndex(uint32_t length, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
               uint16_t milliseconds, uint16_t check1 = 0x0101, uint16_t check2 = 0x0101)
{
    QByteArray b(512, '\0');
    putBytes(b, 0, text("V6"));
    put32(b, 2, length, true);
    put16(b, 6, year, true);
    b[8] = char(month);
    b[9] = char(day);
    b[10] = char(hour);
    b[11] = char(minute);
    put16(b, 12, milliseconds, true);
    put16(b, 218, check1, true);
    put16(b, 230, check2, true);
    return b;
}

// A chunk with its tag as stored and a little-endian length.
QByteArray plugChunk(const char *tag, uint32_t length, char fill = '\x41')
{
    QByteArray c = text(tag);
    put32(c, 4, length, false);
    return c + QByteArray(qsizetype(length), fill);
}

QByteArray ajpRecord(const QByteArray &key, const QByteArray &name = QByteArray())
{
    QByteArray r(712, '\0');
    putBytes(r, 0, key);
    if (!name.isEmpty())
        putBytes(r, 132, name);
    return r;
}

QByteArray ajpHeader()
{
    QByteArray h(712, '\0');
    putBytes(h, 0, text("A J P 1 "));
    return h;
}

QByteArray appleDouble(uint32_t offset, uint32_t length, const QByteArray &attributes = QByteArray())
{
    // An AppleDouble header: magic and version 2, the Mac OS X filler, two entries (id 9 at 50 for
    // 32 bytes, id 2 at the given offset and length), and optional ATTR text at 84.
    QByteArray b = QByteArray::fromHex("0005160700020000") + text("Mac OS X        ");
    put16(b, 24, 2, true);
    put32(b, 26, 9, true);
    put32(b, 30, 50, true);
    put32(b, 34, 32, true);
    put32(b, 38, 2, true);
    put32(b, 42, offset, true);
    put32(b, 46, length, true);
    if (!attributes.isEmpty())
        putBytes(b, 84, text("ATTR") + attributes);
    // The file reaches offset plus length, capped at 8192 so a huge claimed sum still builds a
    // small buffer; the 64-bit sum avoids wrapping.
    b.resize(qsizetype(std::max<uint64_t>(uint64_t(b.size()), std::min<uint64_t>(uint64_t(offset) + length, 8192))),
             '\0');
    return b;
}

} // namespace

void TestRecSmallVideo::headerLength_data()
{
    addColumns();
    // 0x1000 in the header plus the 8-byte FORM head gives 0x1008.
    addRow("rps", {.file = rps(0x1000), .formatId = kRps, .accepted = true, .size = 0x1008});
    addRow("rps length near 4 GiB",
           {.file = rps(0xFFFFFFFC), .formatId = kRps, .accepted = true, .size = qint64(0xFFFFFFFCll + 8)});
    QByteArray notRps = rps(0x1000);
    putBytes(notRps, 8, text("AIFF"));
    addRow("other form", {.file = notRps, .formatId = kRps});
    addRow("vjpeg", {.file = vjpeg(70000), .formatId = kVjpeg, .accepted = true, .size = 70000});
    QByteArray notVjpeg = vjpeg(70000);
    notVjpeg[139] = 'v';
    addRow("no vjpeg mark", {.file = notVjpeg, .formatId = kVjpeg});
}

void TestRecSmallVideo::moi_data()
{
    addColumns();
    // The size is the stored length plus 2 (1000 gives 1002), and the 42000 milliseconds appear as
    // seconds 42 at the end of the date.
    addRow("date", {.file = moiIndex(1000, 2012, 5, 7, 9, 3, 42000),
                    .formatId = kMoi,
                    .accepted = true,
                    .size = 1002,
                    .title = "(May 07, 2012 09-03 AM)",
                    .date = "20120507090342"});
    // Only the check numbers differ from the accepted row (1 against 2), and the row sets no
    // acceptance.
    addRow("check numbers differ", {.file = moiIndex(1000, 2012, 5, 7, 9, 3, 42000, 1, 2), .formatId = kMoi});
    // A date that does not parse shows as the text built from the fields.
    addRow("invalid date", {.file = moiIndex(1000, 2012, 13, 7, 9, 3, 5000),
                            .formatId = kMoi,
                            .accepted = true,
                            .size = 1002,
                            .title = "(2012-13-0709-03-5)",
                            .date = "2012130709035"});
    // 0xFFFFFFFF + 2 needs more than 32 bits, hence the 64-bit sum; 0 milliseconds give a single 0
    // at the date's end, not 00.
    addRow("length near 4 GiB", {.file = moiIndex(0xFFFFFFFF, 2012, 5, 7, 9, 3, 0),
                                 .formatId = kMoi,
                                 .accepted = true,
                                 .size = qint64(0xFFFFFFFFll + 2),
                                 .title = "(May 07, 2012 09-03 AM)",
                                 .date = "2012050709030"});
    // Replaces the first two bytes, V6, with V5 and keeps the rest of a valid index.
    addRow("not V6",
           {.file = QByteArray("V5") + moiIndex(1000, 2012, 5, 7, 9, 3, 0).mid(2), .formatId = kMoi});
}

void TestRecSmallVideo::plug_data()
{
    addColumns();
    // A "GEPM" run ending at 1,000,000 and a "BUST" chunk of length 500 there.
    {
        QByteArray file = plugChunk("GULP", 100) + plugChunk("WPMT", 200) + plugChunk("WPMT", 10);
        // Chosen so the GEPM chunk, with its 8-byte head, ends at exactly 1,000,000: 108 + 208 +
        // 18 = 334 bytes lie before it, so its length is 999,658.
        const uint32_t mpeg = uint32_t(1000000 - file.size() - 8);
        file += plugChunk("GEPM", mpeg);
        QCOMPARE(file.size(), 1000000);
        file += plugChunk("BUST", 500);
        // The expected 1,000,500 is the run's end plus the BUST length of 500, not plus the 508
        // bytes the chunk takes.
        addRow("mpeg run then subtitles",
               {.file = file, .formatId = kPlugChunks, .accepted = true, .size = 1000500});
    }
    // Each chunk counts its 8-byte head: GULP 16 + 8, GEPM 300 + 8 and GEPM 20 + 8; the trailing
    // zeros are not part of the size.
    addRow("mpeg run then zeros", {.file = plugChunk("GULP", 16) + plugChunk("GEPM", 300) +
                                           plugChunk("GEPM", 20) + QByteArray(64, '\0'),
                                   .formatId = kPlugGulp,
                                   .accepted = true,
                                   .size = 24 + 308 + 28});
    // The expected 148 counts the 100-byte lead plus the 48-byte chunk, so the size is measured
    // from the lead's start.
    addRow("tag found behind a lead",
           {.file = QByteArray(100, '\x11') + plugChunk("GEPM", 40) + QByteArray(64, '\0'),
            .formatId = kPlugChunks,
            .accepted = true,
            .size = 148});
    addRow("no mpeg chunk", {.file = plugChunk("GULP", 16) + plugChunk("WPMT", 16) + QByteArray(64, '\0'),
                             .formatId = kPlugGulp});
    // A length near 4 GiB moves the walk past the 2 MiB it may read: the run ends there.
    addRow("length near 4 GiB", {.file = plugChunk("GEPM", 8) + plugChunk("GEPM", 0) + text("GEPM") +
                                         QByteArray::fromHex("F8FFFFFF") + QByteArray(64, '\0'),
                                 .formatId = kPlugChunks,
                                 .accepted = true,
                                 .size = qint64(16 + 8 + 8 + 0xFFFFFFF8ll)});
}

void TestRecSmallVideo::ajp_data()
{
    addColumns();
    {
        QByteArray file = ajpHeader();
        const char *keys[] = {"Width", "Height", "Image", "Link", "Bzzz", "Imagery", "FixNetscape", "Inside"};
        // Keys cycle through the eight names, so Image first falls at k = 2 and Imagery at k = 5,
        // 10, ...; only those two get a name, and the expected title is clip2, the name on the
        // first Image record.
        for (int k = 0; k < 30; ++k) {
            const QByteArray key = text(keys[k % 8]);
            file += ajpRecord(key, key.startsWith("Image") ? QByteArray("clip") + QByteArray::number(k) : QByteArray());
        }
        file += ajpRecord("Zoom");
        // The header plus the 30 records; the closing Zoom record is not counted in the size.
        addRow("30 records then Zoom", {.file = file,
                                        .formatId = kAjp,
                                        .accepted = true,
                                        .size = 712 + 30 * 712,
                                        .exact = 1,
                                        .title = "clip2"});
    }
    addRow("no title without an image record",
           {.file = ajpHeader() + ajpRecord("Width") + ajpRecord("Height"),
            .formatId = kAjp,
            .accepted = true,
            .size = 3 * 712,
            .exact = 1});
    // A header followed at once by Zoom has no record before it, and the row sets no acceptance.
    addRow("no record", {.file = ajpHeader() + ajpRecord("Zoom"), .formatId = kAjp});
    // Only the version digit in the header differs from an accepted AJP file.
    addRow("not AJP",
           {.file = QByteArray("A J P 2 ") + ajpHeader().mid(8) + ajpRecord("Width"), .formatId = kAjp});
}

void TestRecSmallVideo::vid_data()
{
    addColumns();
    {
        QByteArray res = text("RES ");
        // Little-endian length 1000 with VID HEAD behind it; resizing to 1008 makes the bytes
        // match length plus 8, the expected size.
        put32(res, 4, 1000, false);
        putBytes(res, 8, text("VID HEAD"));
        res.resize(1008, '\x33');
        addRow("res vid head", {.file = res, .formatId = kVidHead, .accepted = true, .size = 1008});
        QByteArray big = res;
        // A claimed 30 MiB is expected to be reported as 20 MiB even though only 1008 bytes exist.
        put32(big, 4, 30 * 1024 * 1024, false);
        addRow("30 MiB is cut to 20 MiB",
               {.file = big, .formatId = kVidHead, .accepted = true, .size = 20 * 1024 * 1024});
        QByteArray other = res;
        putBytes(other, 8, text("AUD HEAD"));
        addRow("res without vid head", {.file = other, .formatId = kVidHead});
    }
    {
        // ffmpeg writes Flash version 6; patched to 7.
        QByteArray swf = text("FWS") + char(7);
        put32(swf, 4, 3000, false);
        swf.resize(3000, '\x44');
        addRow("flash 7", {.file = swf, .formatId = kVidStream, .accepted = true, .size = 3000});
    }
    // Offset 600 plus length 400 gives the expected 1000.
    addRow("appledouble",
           {.file = appleDouble(600, 400), .formatId = kVidStream, .accepted = true, .size = 1000});
    addRow("appledouble name", {.file = appleDouble(600, 400, "xx&name=holiday.mov&size=3"),
                                .formatId = kVidStream,
                                .accepted = true,
                                .size = 1000,
                                .title = "holiday."});
    addRow("later name wins", {.file = appleDouble(600, 400, "&name=first.mov&name=second.mov"),
                               .formatId = kVidStream,
                               .accepted = true,
                               .size = 1000,
                               .title = "second."});
    addRow("attributes without a name", {.file = appleDouble(600, 400, "nothing here"),
                                         .formatId = kVidStream,
                                         .accepted = true,
                                         .size = 1000});
    // 0xFFFFFFF0 + 0x100 passes 4 GiB, and the row expects the 20 MiB size instead.
    addRow("appledouble sum past 4 GiB", {.file = appleDouble(0xFFFFFFF0, 0x100),
                                          .formatId = kVidStream,
                                          .accepted = true,
                                          .size = 20 * 1024 * 1024});
    // Version 0x00010000 instead of 0x00020000, and no entries behind the filler.
    addRow("not appledouble", {.file = QByteArray::fromHex("0005160700010000") + text("Mac OS X        "),
                               .formatId = kVidStream});
}

QTEST_GUILESS_MAIN(TestRecSmallVideo)
#include "tst_rec_smallvideo.moc"
