/*
 * Tests the plain TIFF recogniser and two helpers the photo recognisers share. The `tiff` rows are
 * built in `tiff_data` from fixture files or from the two small builders below, and `checkRow`
 * runs each row at two placements. `dateStep` and `pictureSize` call `RawFileSys` members directly
 * and read what they wrote into `GlobalApp::g_strFileTitle`. `cleanup` runs after every test
 * function, so the global title and the device table start empty for the next one.
 */
#include "tst_rec_support.h"

#include "media/DateTime.h"

#include <QtTest>

using namespace rec_test;

// Plain TIFF files: the directory walk, sizing, the embedded thumbnail, refusals of raw and tiled
// files and hostile directories; and the date step and picture-size suffix the photo recognisers
// share.
class TestRecTiff : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each test function. Without it, a title or a device left by one
    // row's run would carry into the next function.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void tiff_data();
    // `checkRow` runs each row twice: at sector 0 with zeros behind the file, and at sector 37
    // with random non-zero filler around it.
    void tiff() { checkRow(); }
    void dateStep_data();
    void dateStep();
    void pictureSize_data();
    void pictureSize();
};

namespace {

// The TIFF field type codes the entries below use: ASCII 2, SHORT 3, LONG 4 and UNDEFINED 7.
constexpr uint16_t SHORT = 3, LONG = 4, ASCII = 2, UNDEF = 7;

// IFD0 at 8 with width, height, one strip and an inline last entry; the strip lies behind it.
QByteArray onePlainStrip(uint16_t width = 100, uint16_t height = 50)
{
    // IFD0 holds 5 entries, so it spans 8 + 2 + 5*12 + 4 = 74 bytes. The strip at 200 with 1000
    // bytes ends at 1200, which is why the file is cut at exactly 1200.
    QByteArray b = tiffHeader(8);
    putIfd(b, 8,
           {{256, SHORT, 1, width},
            {257, SHORT, 1, height},
            {273, LONG, 1, 200},
            {279, LONG, 1, 1000},
            {284, SHORT, 1, 1}},
           0);
    b.resize(1200, '\x33');
    return b;
}

// A last entry (ImageSourceData, 37724) whose data lies behind the strip and IFD0, holding `data`.
QByteArray trailingBlock(const QByteArray &data, uint32_t exifIfd = 0)
{
    // The strip at 100 with 300 bytes ends at 400, where the trailing block's data starts. Without
    // an EXIF directory the file therefore ends at 400 + data.size().
    QByteArray b = tiffHeader(8);
    QList<Entry> entries{{256, SHORT, 1, 64}, {257, SHORT, 1, 48}, {273, LONG, 1, 100}, {279, LONG, 1, 300}};
    if (exifIfd)
        entries.append({34665, LONG, 1, exifIfd});
    entries.append({37724, UNDEF, uint32_t(data.size()), 400});
    putIfd(b, 8, entries, 0);
    b.resize(400, '\x44');
    putBytes(b, 400, data);
    if (exifIfd) {
        // Pads with 0x55 up to the EXIF directory. Its one entry keeps its 4-byte value inline, so
        // the directory is 18 bytes long.
        b.resize(exifIfd, '\x55');
        putIfd(b, exifIfd, {{36867, ASCII, 4, 0x00323030}}, 0); // 2 + 12 + 4 bytes
    }
    return b;
}

} // namespace

void TestRecTiff::tiff_data()
{
    addColumns();
    // The picture-size suffix every fixture file carries; the rows built here override the title
    // with their own width and height.
    const QString size6448 = QStringLiteral("(64x48)");

    // Real files. ImageMagick writes the strip first and IFD0 at the end, its last values behind
    // it; exiftool moves IFD0 to 8; tiffcp writes several strips, big-endian and multi-page files.
    const Row tiffGood{.file = fixture("datafirst.tif"),
                       .formatId = kTiffLe,
                       .accepted = true,
                       .size = kFileLength,
                       .p1Length = kSizeLength,
                       .title = size6448};
    addRow("data first (ImageMagick)", tiffGood);
    addRow("IFD0 at 8 with Model and DateTime (exiftool)", like(tiffGood, [&](Row &r) {
               r.file = fixture("ifd-front.tif");
               r.title = QStringLiteral("TestCam(64x48)");
           }));
    addRow("several strips (tiffcp)", like(tiffGood, [&](Row &r) { r.file = fixture("strips.tif"); }));
    addRow("big-endian (tiffcp -B)", like(tiffGood, [&](Row &r) {
               r.file = fixture("bigendian.tif");
               r.formatId = kTiffBe;
           }));
    addRow("multi-page follows the chain",
           like(tiffGood, [&](Row &r) { r.file = fixture("multipage.tif"); }));
    addRow("document name NEW... without .tiff", like(tiffGood, [&](Row &r) {
               r.file = fixture("newdoc.tif");
               r.title = QStringLiteral("NEWholiday(64x48)");
           }));
    // Only file and formatId are set, so `accepted` stays false and `checkRow` compares acceptance
    // alone.
    addRow("tiled: no StripByteCounts, refused", {.file = fixture("tiled.tif"), .formatId = kTiffLe});

    // Built here.
    addRow("IFD0 at 8, one strip behind, inline last entry", like(tiffGood, [&](Row &r) {
               r.file = onePlainStrip();
               r.size = 1200ll;
               r.title = QStringLiteral("(100x50)");
           }));
    {
        // StripOffsets and StripByteCounts each hold 3 values, stored as arrays at 100 and 112
        // instead of inline.
        QByteArray b = tiffHeader(8);
        putIfd(b, 8,
               {{256, SHORT, 1, 100},
                {257, SHORT, 1, 50},
                {273, LONG, 3, 100},
                {279, LONG, 3, 112},
                {284, SHORT, 1, 1}},
               0);
        // The strips lie at 200, 600 and 1000 with 400, 400 and 500 bytes. The last strip ends at
        // 1000 + 500 = 1500, which is the expected size.
        for (int k = 0; k < 3; ++k) {
            put32(b, 100 + 4 * k, uint32_t(200 + 400 * k), false);
            put32(b, 112 + 4 * k, k == 2 ? 500 : 400, false);
        }
        b.resize(1500, '\x33');
        addRow("several strips: end of the last one", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = 1500ll;
                   r.title = QStringLiteral("(100x50)");
               }));
    }
    {
        // Strip first, IFD0 behind it with every value inline: the file ends with IFD0's link.
        QByteArray b = tiffHeader(1008);
        // The strip at 8 with 1000 bytes fills the file up to 1008, where IFD0 begins. IFD0 has 5
        // entries and ends at 1008 + 66 = 1074, which is b.size().
        b.resize(1008, '\x33');
        putIfd(b, 1008,
               {{256, SHORT, 1, 100},
                {257, SHORT, 1, 10},
                {273, LONG, 1, 8},
                {279, LONG, 1, 1000},
                {284, SHORT, 1, 1}},
               0);
        addRow("data first, inline last entry: ends with IFD0", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = qint64(b.size());
                   r.title = QStringLiteral("(100x10)");
               }));
    }
    {
        // tinyJfif is 20 + 30 + 2 = 52 bytes. Behind 20 bytes of padding it starts at 400 + 20 =
        // 420, which is the expected preview offset.
        QByteArray data = QByteArray(20, '\x01') + tinyJfif() + QByteArray(10, '\x02');
        addRow("JFIF thumbnail in the trailing block", like(tiffGood, [&](Row &r) {
                   r.file = trailingBlock(data);
                   r.size = qint64(400 + data.size());
                   r.p1Offset = 420ll;
                   r.p1Length = qint64(tinyJfif().size());
               }));
        // An FF D9 end marker comes 4 bytes into the block, before any JPEG start. The row keeps
        // the good row's zero preview offset and a length equal to the size.
        QByteArray early =
            QByteArray(4, '\x01') + QByteArray::fromHex("FFD9") + QByteArray(14, '\x01') + tinyJfif();
        addRow("FF D9 before any JPEG start: no thumbnail", like(tiffGood, [&](Row &r) {
                   r.file = trailingBlock(early);
                   r.size = qint64(400 + early.size());
               }));
        // The 18-byte EXIF directory at 800 ends at 818, past the trailing block's end at 500. The
        // size therefore follows the directory.
        addRow("EXIF directory further on than the trailing block", like(tiffGood, [&](Row &r) {
                   r.file = trailingBlock(QByteArray(100, '\x01'), 800);
                   r.size = qint64(800 + 2 + 12 + 4);
               }));
    }
    {
        // Data first; IFD0 at 600 links back to 300: the size ends with IFD0's last value.
        QByteArray b = tiffHeader(600);
        // IFD0 at 600 ends at 666, and its Software string at 700 ends at 710. The next-IFD link
        // of 300 points backwards, and the expected size is still 710.
        b.resize(600, '\x33');
        putIfd(b, 600,
               {{256, SHORT, 1, 10},
                {257, SHORT, 1, 10},
                {273, LONG, 1, 8},
                {279, LONG, 1, 200},
                {305, ASCII, 10, 700}},
               300);
        putBytes(b, 700, QByteArray("software\0\0", 10));
        addRow("next IFD before IFD0", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = 710ll;
                   r.title = QStringLiteral("(10x10)");
               }));
    }
    {
        // DateTime sorts after StripByteCounts, where a one-directory walk ends.
        QByteArray b = tiffHeader(8);
        // Entries are written in tag order, so DateTime (306) comes after StripByteCounts (279).
        // The row expects neither a date nor a date part in the title.
        putIfd(b, 8,
               {{256, SHORT, 1, 100},
                {257, SHORT, 1, 50},
                {273, LONG, 1, 200},
                {279, LONG, 1, 1000},
                {306, ASCII, 20, 120}},
               0);
        putBytes(b, 120, QByteArray("2010:08:15 14:30:00\0", 20));
        b.resize(1200, '\x33');
        addRow("DateTime after StripByteCounts is not read", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = 1200ll;
                   r.title = QStringLiteral("(100x50)");
               }));
    }
    // Together with `pictureSize_data`, these rows pin the suffix to widths and heights from 1 to
    // 9999. A value of 0, 10000 or below zero drops the whole suffix.
    addRow("width 0: no size suffix", like(tiffGood, [&](Row &r) {
               r.file = onePlainStrip(0, 50);
               r.size = 1200ll;
               r.title.clear();
           }));
    addRow("height 10000: no size suffix", like(tiffGood, [&](Row &r) {
               r.file = onePlainStrip(100, 10000);
               r.size = 1200ll;
               r.title.clear();
           }));
    addRow("width 9999 keeps its suffix", like(tiffGood, [&](Row &r) {
               r.file = onePlainStrip(9999, 1);
               r.size = 1200ll;
               r.title = QStringLiteral("(9999x1)");
           }));

    // Raw and DNG files belong to their own recognisers.
    auto withTags = [](QList<Entry> extra) {
        // The extra tags are sorted in with the four base entries, so every directory built here
        // lists its tags in ascending order. The strip at 300 with 1000 bytes ends at 1300.
        QList<Entry> entries{
            {256, SHORT, 1, 100}, {257, SHORT, 1, 50}, {273, LONG, 1, 300}, {279, LONG, 1, 1000}};
        entries += extra;
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        QByteArray b = tiffHeader(8);
        putIfd(b, 8, entries, 0);
        b.resize(1300, '\x33');
        return b;
    };
    addRow("DNGVersion: refused", {.file = withTags({{50706, 1, 4, 0x00000401}}), .formatId = kTiffLe});
    addRow("SubIFDs: refused", {.file = withTags({{330, LONG, 1, 2000}}), .formatId = kTiffLe});
    // With SubIFDs alone the file is refused (row above). Adding an IPTC-NAA entry (33723) turns
    // that into acceptance with the normal size and title.
    addRow("SubIFDs cancelled by IPTC-NAA", like(tiffGood, [&](Row &r) {
               r.file = withTags({{330, LONG, 1, 2000}, {33723, LONG, 1, 0}});
               r.size = 1300ll;
               r.title = QStringLiteral("(100x50)");
           }));
    {
        // 100 entries: the link lies beyond the two-sector window.
        QList<Entry> entries{
            {256, SHORT, 1, 100}, {257, SHORT, 1, 50}, {273, LONG, 1, 1400}, {279, LONG, 1, 100}};
        // With 100 entries the link sits at 8 + 2 + 1200 = 1210, past the 1024 bytes of two
        // 512-byte sectors.
        for (uint16_t t = 0; t < 96; ++t)
            entries.append({uint16_t(40000 + t), SHORT, 1, 0});
        QByteArray b = tiffHeader(8);
        putIfd(b, 8, entries, 0);
        b.resize(1500, '\x33');
        addRow("link beyond the window: refused", {.file = b, .formatId = kTiffLe});
    }

    // Hostile directories end quickly, without reading before or past a buffer.
    {
        QByteArray b = onePlainStrip();
        // The same file is reused; each put16 only rewrites IFD0's entry count.
        put16(b, 8, 0, false);
        addRow("entry count 0: no directory, refused", {.file = b, .formatId = kTiffLe});
        // As a signed 16-bit number, 0xFFF0 is -16.
        put16(b, 8, 0xFFF0, false);
        addRow("negative entry count: refused", {.file = b, .formatId = kTiffLe});
    }
    {
        QByteArray b = onePlainStrip();
        // The link of a 5-entry IFD at 8 sits at 8 + 2 + 60 = 70. Pointing it back to 8 makes a
        // loop, and the walk must still end with the normal result.
        put32(b, 8 + 2 + 12 * 5, 8, false); // IFD0 links to itself
        addRow("IFD linking to itself ends", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = 1200ll;
                   r.title = QStringLiteral("(100x50)");
               }));
    }
    {
        // The last entry claims 16 GiB of doubles behind everything: no such file, no allocation.
        QByteArray b = tiffHeader(8);
        // Type 12 is DOUBLE, 8 bytes each. A count of 0x7FFFFFFF makes about 16 GiB, more than 32
        // bits can hold.
        putIfd(b, 8,
               {{256, SHORT, 1, 100},
                {257, SHORT, 1, 50},
                {273, LONG, 1, 200},
                {279, LONG, 1, 1000},
                {50000, 12, 0x7FFFFFFF, 5000}},
               0);
        b.resize(1200, '\x33');
        addRow("last value length past 32 bits: refused", {.file = b, .formatId = kTiffLe});
    }
    {
        // Model with a length far beyond the window, DocumentName of length 0: both passed over.
        QByteArray b = tiffHeader(8);
        // A DocumentName count of 0 and a Model count of 0xFFFFFFFF both add no text; only the
        // size suffix is left in the title.
        putIfd(b, 8,
               {{256, SHORT, 1, 100},
                {257, SHORT, 1, 50},
                {269, ASCII, 0, 100},
                {272, ASCII, 0xFFFFFFFF, 100},
                {273, LONG, 1, 200},
                {279, LONG, 1, 1000}},
               0);
        b.resize(1200, '\x33');
        addRow("string lengths 0 and 2^32-1", like(tiffGood, [&](Row &r) {
                   r.file = b;
                   r.size = 1200ll;
                   r.title = QStringLiteral("(100x50)");
               }));
    }
    // "IM" is neither "II" nor "MM", so the byte order is unknown.
    addRow("neither byte-order mark",
           {.file = QByteArray("IM*\0\x08\0\0\0", 8) + QByteArray(600, '\0'), .formatId = kTiffLe});
}

void TestRecTiff::dateStep_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("titleBefore");
    QTest::addColumn<QByteArray>("dateText");
    QTest::addColumn<QString>("title");

    // The date text keeps only the digits. The title gets "(Mon DD, YYYY hh-mm AM/PM)" appended,
    // using a 12-hour clock: 14:30 becomes 02-30 PM.
    QTest::newRow("EXIF date") << QByteArray("2010:08:15 14:30:00\0", 20) << QString()
                               << QByteArray("20100815143000") << QStringLiteral("(Aug 15, 2010 02-30 PM)");
    QTest::newRow("morning, dashes in the date")
        << QByteArray("2011-05-06 09:05:07") << QString() << QByteArray("20110506090507")
        << QStringLiteral("(May 06, 2011 09-05 AM)");
    // The title already set before the call has each ':' turned into '-' before the date part is
    // appended.
    QTest::newRow("every ':' of the title becomes '-'")
        << QByteArray("2010:08:15 14:30:00") << QStringLiteral("a:b") << QByteArray("20100815143000")
        << QStringLiteral("a-b(Aug 15, 2010 02-30 PM)");
    QTest::newRow("no calendar date: empty part") << QByteArray("0000:00:00 00:00:00") << QString()
                                                  << QByteArray("00000000000000") << QStringLiteral("()");
    // Reading stops at the NUL after the date. Only 8 digits remain, and the time shows as
    // midnight, 12-00 AM.
    QTest::newRow("read up to the first NUL")
        << QByteArray("2010:08:15\0 14:30:00", 20) << QString() << QByteArray("20100815")
        << QStringLiteral("(Aug 15, 2010 12-00 AM)");
    // Of 40 bytes, at most 32 are read and 31 kept. These digits form no calendar date, so the
    // title part is empty.
    QTest::newRow("at most 32 bytes read, 31 kept")
        << QByteArray(40, '7') << QString() << QByteArray(31, '7') << QStringLiteral("()");
}

void TestRecTiff::dateStep()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, titleBefore);
    QFETCH(QByteArray, dateText);
    QFETCH(QString, title);
    RawFileSys raw;
    // `StoreDateText` appends to the global title, so the row's starting title is put there first.
    GlobalApp::g_strFileTitle = titleBefore;
    DosDir out{};
    raw.StoreDateText(&out, bytes.constData(), size_t(bytes.size()));
    QVERIFY(out.pDateText);
    QCOMPARE(QByteArray(out.pDateText), dateText);
    QCOMPARE(GlobalApp::g_strFileTitle, title);
    // The date text is what the result views read back.
    SystemTime t;
    // Parses the stored text back the way the result views read it. Only the first row's hour is
    // checked: 14, not the 02 of the 12-hour title.
    ParseDateTimeText(t, QString::fromLatin1(out.pDateText));
    if (dateText == "20100815143000")
        QCOMPARE(t.wHour, uint16_t(14));
}

void TestRecTiff::pictureSize_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("3008x2000") << 3008ll << 2000ll << QStringLiteral("(3008x2000)");
    QTest::newRow("1x9999") << 1ll << 9999ll << QStringLiteral("(1x9999)");
    QTest::newRow("0 wide") << 0ll << 10ll << QString();
    QTest::newRow("10000 high") << 10ll << 10000ll << QString();
    QTest::newRow("negative") << -5ll << 10ll << QString();
}

void TestRecTiff::pictureSize()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(QString, suffix);
    GlobalApp::g_strFileTitle.clear();
    // `AppendPictureSize` writes straight into the global title, which is cleared first so only
    // the suffix is compared.
    RawFileSys::AppendPictureSize(width, height);
    QCOMPARE(GlobalApp::g_strFileTitle, suffix);
}

// Builds a main() that runs the tests without starting a GUI application.
QTEST_GUILESS_MAIN(TestRecTiff)
#include "tst_rec_tiff.moc"
