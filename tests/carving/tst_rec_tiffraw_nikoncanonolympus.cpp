// The TIFF-based camera raw recognisers (Nikon, Canon, Olympus): files built byte by byte with
// TiffBuilder, laid out as the makers' descriptions give them (no real camera file), in both byte
// orders, with previews in SubIFDs, IFD1 and maker notes, and with hostile numbers.

#include "TiffBuilder.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

namespace {

// Each builder below writes this DateTime at byte 240; recognise_data expects it back as
// "20240102030405" and inside kDateTitle.
const QByteArray kDate("2024:01:02 03:04:05");

// ---- Nikon ----
// IFD0 @8 (Make @200, Model @220, DateTime @240, SubIFD array @300), preview SubIFD @400 (JPEG
// @4000), raw SubIFD @600 (strip 5000 + 1000), EXIF @800, maker note @1000 ("Nikon" preamble,
// its TIFF header @1010, Quality @1110, preview IFD @1210 with the thumbnail @4500).
struct Nef
{
    // Byte order: false builds an "II" file, true an "MM" one.
    bool be = false;
    // Written at 1110, where the maker note's tag 4 points; the row with "FINE   " shows that a
    // JPEG quality word makes the recogniser refuse the file.
    QByteArray quality = "RAW    ";
    bool nikonHeader = true;
    // With 1 the SubIFDs entry holds the raw IFD's offset itself; with any other count it points
    // at the array at 300.
    uint32_t subCount = 2;
    // Adds a DNGVersion entry to IFD0, which makes the recogniser refuse the file.
    bool dng = false;
    // Raw IFD width; 3000 gives the "(3000x2000)" title suffix, while 10000 drops it.
    uint32_t width = 3000;
    QByteArray make = "NIKON";
    uint32_t makeCount = 0; // 0: the text's own length
    bool xresolution = false;
    uint32_t sbcValue = 5000; // XResolution files: where the byte-count array lies
    uint32_t rawIfd = 600;    // where the SubIFDs point at the raw IFD (it lies at 600)
    uint32_t makeAt = 200;
};

QByteArray nef(const Nef &o)
{
    TiffBuilder t(o.be);
    // Tags 271/272/306/330/34665 are Make, Model, DateTime, SubIFDs and the EXIF pointer; a zero
    // makeCount falls back to the text length plus its terminator, e.g. "NIKON" gives 6.
    QList<Entry> ifd0{{271, kAscii, o.makeCount ? o.makeCount : uint32_t(o.make.size() + 1), o.makeAt},
                      {272, kAscii, 5, 220},
                      {306, kAscii, 20, 240},
                      {330, kLong, o.subCount, o.subCount == 1 ? o.rawIfd : 300},
                      {34665, kLong, 1, 800}};
    if (o.dng)
        ifd0.append({50706, kByte, 4, 0x01040000});
    t.ifd(8, ifd0).text(o.makeAt, o.make).text(220, "D100").text(240, kDate);
    // The SubIFD array: first the preview IFD at 400, then the raw IFD; a count of 3 makes the
    // recogniser read a third slot at 308 as well.
    t.u32(300, 400).u32(304, o.rawIfd);
    // jpeg() writes a small JPEG and returns its length, which is used as the
    // JPEGInterchangeFormatLength (514) values.
    const uint32_t p2 = t.jpeg(4000);
    const uint32_t p1 = t.jpeg(4500);
    t.ifd(400, {{513, kLong, 1, 4000}, {514, kLong, 1, p2}});
    if (o.xresolution) {
        // Two strips: offsets @1400 {4600, 5000}, byte counts @sbcValue {0, 1000}, XResolution @1416.
        t.u32(1400, 4600).u32(1404, 5000).u32(1408, 0).u32(1412, 1000);
        // Tag 282 is XResolution with type 5 (RATIONAL).
        t.ifd(600, {{256, kLong, 1, o.width},
                    {257, kLong, 1, 2000},
                    {273, kLong, 2, 1400},
                    {279, kLong, 2, o.sbcValue},
                    {282, 5, 1, 1416}});
    } else {
        t.ifd(
            600,
            {{256, kLong, 1, o.width}, {257, kLong, 1, 2000}, {273, kLong, 1, 5000}, {279, kLong, 1, 1000}});
    }
    // The EXIF IFD's MakerNote (37500) spans 400 bytes from 1000.
    t.ifd(800, {{37500, kUndefined, 400, 1000}});
    const QByteArray preamble =
        o.nikonHeader ? QByteArray("Nikon\0\2\x10\0\0", 10) : QByteArray("FUJIFILM\x0c\0", 10);
    if (o.nikonHeader)
        t.makerNoteWithHeader(1000, preamble, {{4, kAscii, 8, 100}, {17, kLong, 1, 200}});
    else
        t.raw(1000, preamble).ifd(1012, {{4, kAscii, 8, 100}});
    t.raw(1110, o.quality);
    // Relative to the maker note's header: 4500 - 1010 = 3490 names the thumbnail at 4500, which
    // becomes p1.
    t.ifd(1210, {{513, kLong, 1, 4500 - 1010}, {514, kLong, 1, p1}});
    return t.endAt(6000).bytes;
}

// ---- Canon ----
// IFD0 @16 (JPEG strip @3000, EXIF @400, IFD1 @300 with its JPEG @3100), EXIF @400 (maker note
// @500, 640x480), raw IFD @700 (strip 4000 + 1000).
struct Cr2
{
    uint32_t decisionOffset = 0;
    uint32_t decisionLength = 0;
    int canonBlock = -1; // length field of a trailing "CANON " block, -1 for none
    bool badMagic = false;
    uint32_t rawIfd = 700; // where the header points at the raw IFD (it lies at 700)
};

QByteArray cr2(const Cr2 &o)
{
    // Little-endian, with IFD0 placed at 16 to leave bytes 8..15 for the raw marker and the raw
    // IFD pointer.
    TiffBuilder t(false, 16);
    // Bytes 8..11 carry the version bytes the recogniser checks; bytes 12..15 hold the raw IFD's
    // offset, which may point past the medium.
    t.raw(8, o.badMagic ? QByteArray("CR\3\0", 4) : QByteArray("CR\2\0", 4)).u32(12, o.rawIfd);
    const uint32_t p1 = t.jpeg(3000);
    const uint32_t p2 = t.jpeg(3100);
    t.ifd(16,
          {{271, kAscii, 6, 200},
           {272, kAscii, 6, 220},
           {306, kAscii, 20, 240},
           {273, kLong, 1, 3000},
           {279, kLong, 1, p1},
           {34665, kLong, 1, 400}},
          300);
    t.text(200, "Canon").text(220, "EOS 1").text(240, kDate);
    t.ifd(300, {{513, kLong, 1, 3100}, {514, kLong, 1, p2}});
    // PixelXDimension/PixelYDimension give the "(640x480)" title suffix.
    t.ifd(400, {{37500, kUndefined, 100, 500}, {40962, kLong, 1, 640}, {40963, kLong, 1, 480}});
    t.ifd(500, {{0x0015, kLong, 1, 0}, {0x0083, kLong, 1, o.decisionOffset}});
    // 500 + 2 + 8 is the value field of the first maker-note entry (the 2-byte count, then tag,
    // type and count); this value is stored big-endian even though the file is little-endian.
    put32(t.bytes, 500 + 2 + 8, o.decisionLength, true); // read big-endian
    t.ifd(700, {{273, kLong, 1, 4000}, {279, kLong, 1, 1000}});
    t.endAt(5000);
    // A "CANON " block after the raw strip, whose 32-bit big-endian length lies at 5024; the file
    // is made to end 92 bytes past that length, so 200 gives the 5292 the row expects.
    if (o.canonBlock >= 0) {
        t.raw(5000, "CANON ");
        put32(t.bytes, 5024, uint32_t(o.canonBlock), true);
        t.endAt(5000 + uint32_t(o.canonBlock) + 92);
    }
    return t.bytes;
}

// ---- Olympus ----
// IFD0 @8 (Make @200 or @2000, Model inline, strip 4000 + 500, EXIF @400, IFD1 @300 with its JPEG
// @3000), maker note @1000 with the thumbnail @3100 and a camera-settings directory @1200 that
// names a preview @3200.
struct Orf
{
    bool be = false;
    QByteArray make = "OLYMPUS";
    bool newForm = true;
    bool ifd1 = true;
    uint32_t makeAt = 200;
    uint32_t stripCount = 1;
    bool dng = false;
    uint32_t makePointer = 0; // 0: makeAt
};

QByteArray orf(const Orf &o)
{
    // The second argument is the first four header bytes, in place of the usual TIFF magic.
    TiffBuilder t(o.be, o.be ? QByteArray("MMOR", 4) : QByteArray("IIRO", 4));
    // IFD0's offset.
    t.u32(4, 8);
    const uint32_t thumb = t.jpeg(3100);
    const uint32_t p2 = t.jpeg(3000);
    const uint32_t big = t.jpeg(3200);
    QList<Entry> ifd0{{271, kAscii, uint32_t(o.make.size() + 1), o.makePointer ? o.makePointer : o.makeAt},
                      {272, kAscii, 4, 0},
                      {306, kAscii, 20, 240},
                      {256, kLong, 1, 100},
                      {257, kLong, 1, 80},
                      {273, kLong, o.stripCount, o.stripCount == 1 ? 4000u : 1500u},
                      {279, kLong, o.stripCount, o.stripCount == 1 ? 500u : 1520u},
                      {34665, kLong, 1, 400}};
    if (o.dng)
        ifd0.append({50706, kByte, 4, 0x01040000});
    t.ifd(8, ifd0, o.ifd1 ? 300 : 0);
    // 8 + 2 + 12 + 8 is the value field of the second entry (Model), and "E-1\0" fills its four
    // bytes.
    t.raw(8 + 2 + 12 + 8, "E-1\0"); // Model, inside its entry
    t.text(o.makeAt, o.make).text(240, kDate);
    if (o.stripCount != 1) // offsets {3600, 3800, 4000}, byte counts {100, 100, 500}
        t.u32(1500, 3600).u32(1504, 3800).u32(1508, 4000).u32(1520, 100).u32(1524, 100).u32(1528, 500);
    t.ifd(300, {{513, kLong, 1, 3000}, {514, kLong, 1, p2}});
    t.ifd(400, {{37500, kUndefined, 600, 1000}});
    // The maker note's IFD follows its 12-byte new preamble or its 8-byte old one.
    const uint32_t dir = o.newForm ? 1012 : 1008;
    t.raw(1000, o.newForm ? QByteArray(o.be ? "OLYMPUS\0MM\3\0" : "OLYMPUS\0II\3\0", 12)
                          : QByteArray("OLYMP\0\1\0", 8));
    // Values in this IFD count from the maker note's start: the thumbnail is at 1000 + 2100 =
    // 3100, and the camera-settings directory is at 1000 + 200 = 1200.
    t.ifd(dir, {{0x0100, kUndefined, thumb, 3100 - 1000}, {0x2010, kLong, 1, 200}});
    // Camera settings @1200: tag 0x1003 whose value + count + m + 4 = 1104 holds {0x0001, offset, length}.
    t.ifd(1200, {{0x1003, kLong, 0, 100}});
    // The entry that tag 0x1003 leads to: id 1, then the preview's offset 3200 and its length; it
    // becomes p2 when IFD1 is absent.
    t.u16(1104, 0x0001).u32(1108, 3200).u32(1112, big);
    return t.endAt(4500).bytes;
}

// The date prefix the recognisers put in front of each title, built from kDate.
const QString kDateTitle = QStringLiteral("(Jan 02, 2024 03-04 AM)");
const QString kNikonTitle = kDateTitle + QStringLiteral("NIKON D100(3000x2000)");

} // namespace

class TestRecTiffRawNikonCanonOlympus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Every row runs against the same program-wide state, so it is reset after each one, together
    // with the device table.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void recognise_data();
    void recognise();
    void previewOnly_data();
    void previewOnly();
    void rawScanTypesEachRaw();

private:
    // Gives the program a configuration folder of its own for the whole run; it must outlive
    // initTestCase, which is why it is a member.
    QTemporaryDir m_config;
};

void TestRecTiffRawNikonCanonOlympus::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Sends any settings the program writes to the temporary folder, not the user's.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

void TestRecTiffRawNikonCanonOlympus::recognise_data()
{
    addColumns();
    // Every preview that jpeg() writes has this length.
    const uint32_t jpegLength = uint32_t(tinyJfif().size());
    const QByteArray date("20240102030405");

    // NEF: the maker note's preview, the preview SubIFD's JPEG, the raw SubIFD's strip.
    const Row nefGood{.file = nef({}),
                      .formatId = kNefLe,
                      .accepted = true,
                      .size = 6000,
                      .p1Offset = 4500,
                      .p1Length = jpegLength,
                      .p2Offset = 4000,
                      .p2Length = jpegLength,
                      .title = kNikonTitle,
                      .date = date};
    // Each NEF case is built twice, once per byte order; the format id expected differs between
    // the two.
    for (const bool be : {false, true}) {
        const int id = be ? kNefBe : kNefLe;
        const QByteArray order = be ? " (MM)" : " (II)";
        addRow(("NEF, preview and raw SubIFD" + order).constData(), like(nefGood, [&](Row &r) {
                   r.file = nef({.be = be});
                   r.formatId = id;
               }));
        addRow(("NEF, Quality is a JPEG quality word" + order).constData(),
               {.file = nef({.be = be, .quality = "FINE   "}), .formatId = id, .accepted = false});
    }
    // SubIFDs then points straight at the raw IFD, so no preview SubIFD exists and p2 stays empty.
    addRow("NEF, one SubIFD: the raw IFD itself", like(nefGood, [](Row &r) {
               r.file = nef({.subCount = 1});
               r.p2Offset = 0;
               r.p2Length = 0;
           }));
    // The third slot at 308 holds no IFD, so the raw IFD's size is not taken up and the title
    // loses its "(3000x2000)" suffix.
    addRow("NEF, three SubIFDs: strips of the second only, no picture size", like(nefGood, [](Row &r) {
               r.file = nef({.subCount = 3});
               r.p2Offset = 0;
               r.p2Length = 0;
               r.title = kDateTitle + QStringLiteral("NIKON D100");
           }));
    addRow("NEF, several strips: last offset + last byte count",
           like(nefGood, [](Row &r) { r.file = nef({.xresolution = true, .sbcValue = 1408}); }));
    addRow("NEF, strip arrays at offset 0: no look before the file's start", like(nefGood, [](Row &r) {
               r.file = nef({.xresolution = true, .sbcValue = 0});
               r.size = 0;
           }));
    addRow("NEF, width 10000: no picture-size suffix", like(nefGood, [](Row &r) {
               r.file = nef({.width = 10000});
               r.title = kDateTitle + QStringLiteral("NIKON D100");
           }));
    // A SubIFD pointing back at IFD0 stops the walk, so the file is accepted with size 0 and no
    // picture size.
    addRow("NEF, raw SubIFD is IFD0 again: the walk ends", like(nefGood, [](Row &r) {
               r.file = nef({.rawIfd = 8});
               r.size = 0;
               r.title = kDateTitle + QStringLiteral("NIKON D100");
           }));
    // With a Make count of 200 the title keeps neither Make nor Model, only the picture size.
    addRow("NEF, Make of 200 bytes: the text keeps nothing", like(nefGood, [](Row &r) {
               r.file = nef({.makeCount = 200});
               r.title = kDateTitle + QStringLiteral("(3000x2000)");
           }));
    // 125 letters plus the terminator; Model no longer fits, so the title ends with a space and
    // then the size.
    addRow("NEF, Make of 126 bytes: Model no longer fits", like(nefGood, [](Row &r) {
               r.file = nef({.make = QByteArray(125, 'N'), .makeAt = 1250});
               r.title =
                   kDateTitle + QStringLiteral("") + QString(125, u'N') + QStringLiteral(" (3000x2000)");
           }));
    addRow("NEF, maker note of another maker: refused",
           {.file = nef({.nikonHeader = false}), .formatId = kNefLe, .accepted = false});
    addRow("NEF, DNGVersion in IFD0: refused",
           {.file = nef({.dng = true}), .formatId = kNefLe, .accepted = false});
    // The fourth argument of ifd() sets the entry count written, here -1.
    addRow("NEF, IFD0 with a negative entry count: refused",
           {.file = TiffBuilder(false).ifd(8, {}, 0, -1).endAt(600).bytes,
            .formatId = kNefLe,
            .accepted = false});
    addRow("NEF, plain TIFF header only: refused",
           {.file = tiffHeader(8) + QByteArray(600, '\0'), .formatId = kNefLe, .accepted = false});

    // CR2: the JPEGs of IFD0 and IFD1, the raw strip of the raw IFD.
    const Row cr2Good{.file = cr2({}),
                      .formatId = kCr2,
                      .accepted = true,
                      .size = 5000,
                      .p1Offset = 3000,
                      .p1Length = jpegLength,
                      .p2Offset = 3100,
                      .p2Length = jpegLength,
                      .title = kDateTitle + QStringLiteral("Canon EOS 1(640x480)"),
                      .date = date};
    addRow("CR2, JPEG in IFD0 and IFD1, raw strip", cr2Good);
    // 5000 + 200 + 92 = 5292.
    addRow("CR2, trailing CANON block", like(cr2Good, [](Row &r) {
               r.file = cr2({.canonBlock = 200});
               r.size = 5292;
           }));
    // The size runs to the decision block's end, 5200 + 100 = 5300, past the raw strip's end at
    // 5000.
    addRow("CR2, decision block past the raw strip", like(cr2Good, [](Row &r) {
               r.file = cr2({.decisionOffset = 5200, .decisionLength = 100});
               r.size = 5300;
           }));
    addRow("CR2, decision block right after the raw strip", like(cr2Good, [](Row &r) {
               r.file = cr2({.decisionOffset = 5000, .decisionLength = 50});
               r.size = 5050;
           }));
    // The raw IFD lies far past the medium, so the file is kept, previews and title included, but
    // it cannot be sized.
    addRow("CR2, raw IFD past the medium's end: kept, size 0", like(cr2Good, [](Row &r) {
               r.file = cr2({.rawIfd = 0x7FFFFF00});
               r.size = 0;
           }));
    addRow("CR2, wrong version bytes: refused",
           {.file = cr2({.badMagic = true}), .formatId = kCr2, .accepted = false});

    // ORF: the thumbnail of the camera settings, the JPEG of IFD1.
    const Row orfGood{.file = orf({}),
                      .formatId = kOrf,
                      .accepted = true,
                      .size = 4500,
                      .p1Offset = 3100,
                      .p1Length = jpegLength,
                      .p2Offset = 3000,
                      .p2Length = jpegLength,
                      .title = kDateTitle + QStringLiteral("OLYMPUS E-1(100x80)"),
                      .date = date};
    for (const bool be : {false, true}) {
        const QByteArray order = be ? " (MM)" : " (II)";
        addRow(("ORF, thumbnail and IFD1 JPEG" + order).constData(),
               like(orfGood, [&](Row &r) { r.file = orf({.be = be}); }));
        // Without IFD1 the second preview comes from the camera settings at 3200.
        addRow(("ORF, no IFD1: preview from the camera settings" + order).constData(),
               like(orfGood, [&](Row &r) {
                   r.file = orf({.be = be, .ifd1 = false});
                   r.p2Offset = 3200;
               }));
    }
    // The 8-byte preamble puts the IFD at 1008; ifd1 is off, so p2 also shows that the camera
    // settings were read.
    addRow("ORF, old maker note: IFD at m + 8", like(orfGood, [](Row &r) {
               r.file = orf({.newForm = false, .ifd1 = false});
               r.p2Offset = 3200;
           }));
    addRow("ORF, Make beyond the window", like(orfGood, [](Row &r) { r.file = orf({.makeAt = 2000}); }));
    addRow("ORF, three strips: last offset + last byte count",
           like(orfGood, [](Row &r) { r.file = orf({.stripCount = 3}); }));
    // No strips means no size, and in this case no preview is reported either.
    addRow("ORF, strip count 0: accepted, size 0", like(orfGood, [](Row &r) {
               r.file = orf({.stripCount = 0});
               r.size = 0;
               r.p1Offset = 0;
               r.p1Length = 0;
               r.p2Offset = 0;
               r.p2Length = 0;
           }));
    // Make's pointer lies past the medium, so the maker cannot be read and the file is refused.
    addRow("ORF, Make past the medium's end: refused",
           {.file = orf({.makePointer = 0x7FFFFF00}), .formatId = kOrf, .accepted = false});
    addRow("ORF, another maker: refused",
           {.file = orf({.make = "PANASONIC"}), .formatId = kOrf, .accepted = false});
    addRow("ORF, DNGVersion: refused", {.file = orf({.dng = true}), .formatId = kOrf, .accepted = false});
}

void TestRecTiffRawNikonCanonOlympus::recognise()
{
    checkRow();
}

// With the preview-only flag the wanted preview is known without sizing the file.
void TestRecTiffRawNikonCanonOlympus::previewOnly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<qint64>("p1Offset");
    QTest::addColumn<qint64>("p2Offset");
    QTest::newRow("NEF: maker-note preview") << nef({}) << kNefLe << qint64(4500) << qint64(0);
    QTest::newRow("CR2: IFD0 strip") << cr2({}) << kCr2 << qint64(3000) << qint64(0);
}

void TestRecTiffRawNikonCanonOlympus::previewOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(qint64, p1Offset);
    QFETCH(qint64, p2Offset);
    // The file must be accepted with size 0, since sizing is skipped; of the lengths only p1's is
    // checked.
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{37, true}, 64, 1);
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(0));
    QCOMPARE(o.p1Offset, quint64(p1Offset));
    QCOMPARE(o.p1Length, quint32(tinyJfif().size()));
    QCOMPARE(o.p2Offset, quint64(p2Offset));
}

// The program's own signature list puts the raws before plain TIFF: each built raw is found at its
// sector, sized, and filed under its own type rather than as a TIFF.
void TestRecTiffRawNikonCanonOlympus::rawScanTypesEachRaw()
{
    struct Placed
    {
        QByteArray bytes;
        QString type;
        uint64_t sector = 0;
    };
    QList<Placed> files{{nef({}), QStringLiteral("NEF")},
                        {nef({.be = true}), QStringLiteral("NEF")},
                        {cr2({}), QStringLiteral("CR2")},
                        {orf({}), QStringLiteral("ORF")},
                        {orf({.be = true}), QStringLiteral("ORF")}};
    // Files start at sector 3, and each one takes its sectors, rounded up, plus a three-sector
    // gap: a 6000-byte NEF takes 12 sectors, so the next file starts at 3 + 12 + 3 = 18.
    uint64_t next = 3;
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 3;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    // The medium is 16 sectors longer than the last gap reaches.
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 5, rec));

    QHash<quint64, QString> folders;
    // Maps each folder record's id to its name, so that a found entry's parent gives its type
    // folder.
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    // Holds the results lock while the test reads the shared entry tables.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        // Entries are looked up by the sector their file was placed at; a missing one fails with
        // the type's name.
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, qPrintable(p.type));
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
        QCOMPARE(folders.value(found->pEntry->nParentId), p.type);
    }
}

QTEST_GUILESS_MAIN(TestRecTiffRawNikonCanonOlympus)
#include "tst_rec_tiffraw_nikoncanonolympus.moc"
