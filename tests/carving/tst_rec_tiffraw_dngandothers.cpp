// The second group of TIFF-based camera raw recognisers (DNG, Pentax, Nikon NRW, Epson, Panasonic)
// and the Sony, Mamiya and Kodak members: files built byte by byte with TiffBuilder, laid out as
// the makers' descriptions give them (no real camera file), in both byte orders where the format
// has both, with previews in SubIFDs, IFD1, maker notes and embedded EXIF, and with hostile numbers.

#include "TiffBuilder.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

namespace {

constexpr uint16_t kRational = 5;
const QByteArray kDate("2024:01:02 03:04:05");
const QByteArray kDateText("20240102030405");
const QString kDateTitle = QStringLiteral("(Jan 02, 2024 03-04 AM)");
const uint32_t kJfifLength = uint32_t(tinyJfif().size());

// ---- DNG ----
// IFD0 @8 (Make @200, Model @220, DateTime @240, SubIFD array @300), raw IFD @400 (strip 5000 +
// 3000, or three strips, or two tiles with a linearisation table and the crop size @1500), second
// SubIFD @600 with its JPEG strip, private data @1000 with a maker note that names a JPEG @4100.
struct Dng
{
    bool be = false;
    bool dngVersion = true;
    uint32_t ifd0 = 8;
    enum Raw
    {
        OneStrip,
        ThreeStrips,
        Tiles
    } raw = OneStrip;
    uint32_t previewAt = 4000; // the second SubIFD's JPEG
    uint32_t xmpAt = 0;        // 0: no XMP packet
    uint32_t xmpLength = 300;
    enum Note
    {
        NoNote,
        OwnHeader, // 10-byte maker prefix and a TIFF header of its own: preview IFD entries
        Plain      // offset and length entries naming the JPEG directly
    } note = OwnHeader;
    int rawCount = -1;      // the raw IFD's entry count as written (-1: its entries)
    bool rawByC62a = false; // no SubIFDs: entry 0xC62A names the raw IFD
};

QByteArray dng(const Dng &o)
{
    TiffBuilder t(o.be, o.ifd0);
    QList<Entry> ifd0{{271, kAscii, 6, 200},
                      {272, kAscii, 7, 220},
                      {306, kAscii, 20, 240},
                      o.rawByC62a ? Entry{0xC62A, kLong, 1, 400} : Entry{330, kLong, 2, 300}};
    if (o.xmpAt != 0)
        ifd0.append({700, kByte, o.xmpLength, o.xmpAt});
    if (o.dngVersion)
        ifd0.append({50706, kByte, 4, o.be ? 0x01040000u : 0x00000401u});
    if (o.note != Dng::NoNote)
        ifd0.append({50740, kByte, 200, 1000});
    t.ifd(o.ifd0, ifd0).text(200, "Canon").text(220, "EOS 5D").text(240, "2010:07:15 12:30:05");
    t.u32(300, 400).u32(304, 600);
    switch (o.raw) {
    case Dng::OneStrip:
        t.ifd(400, {{273, kLong, 1, 5000}, {279, kLong, 1, 3000}}, 0, o.rawCount);
        break;
    case Dng::ThreeStrips: // offsets @1400 {5000, 6000, 7000}, byte counts @1412 {1000 x 3}
        t.ifd(400, {{273, kLong, 3, 1400}, {279, kLong, 3, 1412}});
        t.u32(1400, 5000).u32(1404, 6000).u32(1408, 7000).u32(1412, 1000).u32(1416, 1000).u32(1420, 1000);
        break;
    case Dng::Tiles: // tile offsets @1400 {5000, 6500}, byte counts @1408 {1500, 1500}, table @1416
        t.ifd(400, {{322, kLong, 1, 256},
                    {324, kLong, 2, 1400},
                    {325, kLong, 2, 1408},
                    {50712, kShort, 4, 1416},
                    {50720, kRational, 2, 1500}});
        t.u32(1400, 5000).u32(1404, 6500).u32(1408, 1500).u32(1412, 1500);
        t.u32(1500, 4368).u32(1504, 1).u32(1508, 2912).u32(1512, 1);
        break;
    }
    t.ifd(600, {{273, kLong, 1, o.previewAt}, {279, kLong, 1, kJfifLength}});
    t.jpeg(o.previewAt);
    t.jpeg(4100);
    if (o.note == Dng::OwnHeader) {
        // "Adobe\0MakN\0" ... the maker note @1020: a 10-byte prefix, its TIFF header @1030 (the
        // maker's byte order), its IFD @1038 naming a preview IFD @1030 + 100.
        t.raw(1000, QByteArray("Adobe\0MakN\0\0\0\xC8", 14));
        t.raw(1014, QByteArray(o.be ? "MM" : "II", 2)).u32(1016, 0);
        t.raw(1020, QByteArray("Nikon\0\2\x10\0\0", 10));
        t.raw(1030, tiffHeader(8, o.be));
        t.ifd(1038, {{0x0011, kLong, 1, 100}});
        t.ifd(1130, {{0x0201, kLong, 1, 4100 - 1030}, {0x0202, kLong, 1, kJfifLength}});
    } else if (o.note == Dng::Plain) {
        // Its byte-order mark @1014, its IFD @1022: the JPEG @1000 + 3100.
        t.raw(1000, QByteArray("Adobe\0MakN\0\0\0\xC8", 14));
        t.raw(1014, QByteArray(o.be ? "MM" : "II", 2)).u32(1016, 0);
        t.ifd(1022, {{0x0003, kLong, 1, kJfifLength}, {0x0004, kLong, 1, 3100}});
    }
    t.endAt(8000);
    if (o.xmpAt != 0)
        t.raw(o.xmpAt, QByteArray(int(o.xmpLength), 'x'));
    return t.bytes;
}

// ---- Pentax ----
// IFD0 @8 (picture size, Make @200, Model @230, DateTime @250, EXIF @400) -> IFD1 @300 -> IFD2
// @340 with the JPEG @5000 that ends the file; maker note @1000 naming the JPEG @4000.
struct Pef
{
    bool shortWidth = false;
    bool dngVersion = false;
    QByteArray make = "PENTAX Corporation";
};

QByteArray pef(const Pef &o)
{
    TiffBuilder t(true);
    QList<Entry> ifd0{{256, o.shortWidth ? kShort : kLong, 1, o.shortWidth ? 3000u << 16 : 3000u},
                      {257, kLong, 1, 2000},
                      {271, kAscii, uint32_t(o.make.size() + 1), 200},
                      {272, kAscii, 12, 230},
                      {306, kAscii, 20, 250},
                      {34665, kLong, 1, 400}};
    if (o.dngVersion)
        ifd0.append({50706, kByte, 4, 0x01040000});
    t.ifd(8, ifd0, 300).text(200, o.make).text(230, "PENTAX K10D").text(250, kDate);
    t.ifd(300, {{259, kShort, 1, 6u << 16}}, 340);
    t.ifd(340, {{513, kLong, 1, 5000}, {514, kLong, 1, kJfifLength}});
    t.ifd(400, {{37500, kUndefined, 200, 1000}});
    t.raw(1000, QByteArray("AOC\0MM", 6))
        .ifd(1006, {{0x0003, kLong, 1, kJfifLength}, {0x0004, kLong, 1, 4000}});
    t.jpeg(4000);
    t.jpeg(5000);
    return t.bytes;
}

// ---- Nikon NRW ----
// IFD0 @8 (Make @200, Model @220, DateTime @240, SubIFD array, EXIF @400); first SubIFD @600 with
// the JPEG @5000 that ends the file, second SubIFD with the picture size; maker note @1000 (its
// TIFF header @1010, Quality, preview IFD @1210 naming the JPEG @4000).
struct Nrw
{
    QByteArray quality = "NRW    ";
    uint32_t qualityAt = 100;  // from the maker note's header
    uint32_t subArrayAt = 300; // where the two SubIFD offsets lie
    uint32_t sub2At = 800;     // the second SubIFD
    int sub2Padding = 0;       // entries of another tag before its picture size
    uint32_t makeCount = 6;
    uint32_t modelCount = 6;
};

QByteArray nrw(const Nrw &o)
{
    TiffBuilder t(false);
    t.ifd(8, {{271, kAscii, o.makeCount, 200},
              {272, kAscii, o.modelCount, 220},
              {306, kAscii, 20, 240},
              {330, kLong, 2, o.subArrayAt},
              {34665, kLong, 1, 400}})
        .text(200, "NIKON")
        .text(220, "P7000")
        .text(240, kDate);
    t.u32(o.subArrayAt, 600).u32(o.subArrayAt + 4, o.sub2At);
    t.ifd(600, {{0x0201, kLong, 1, 5000}, {0x0202, kLong, 1, kJfifLength}});
    QList<Entry> sub2(o.sub2Padding, Entry{0x0103, kShort, 1, 1});
    sub2 += QList<Entry>{{256, kLong, 1, 3000}, {257, kLong, 1, 2000}};
    t.ifd(o.sub2At, sub2);
    t.ifd(400, {{37500, kUndefined, 300, 1000}});
    t.makerNoteWithHeader(1000, QByteArray("Nikon\0\2\0\0\0", 10),
                          {{0x0004, kAscii, 8, o.qualityAt}, {0x0011, kLong, 1, 200}});
    t.raw(1010 + o.qualityAt, o.quality);
    t.ifd(1210, {{0x0201, kLong, 1, 4000 - 1010}, {0x0202, kLong, 1, kJfifLength}});
    t.jpeg(4000);
    t.jpeg(5000);
    return t.bytes;
}

// ---- Epson ----
// IFD0 @8 (ImageDescription @200, Model @220, DateTime @240, EXIF @400), maker note @1000 whose
// entry 0x0280 names the preview JPEG @4000 that ends the file.
struct Erf
{
    bool be = false;
    QByteArray description = "EPSON";
    bool previewEntry = true;
};

QByteArray epson(const Erf &o)
{
    TiffBuilder t(o.be);
    t.ifd(8, {{270, kAscii, uint32_t(o.description.size() + 1), 200},
              {272, kAscii, 5, 220},
              {306, kAscii, 20, 240},
              {34665, kLong, 1, 400}})
        .text(200, o.description)
        .text(220, "R-D1")
        .text(240, kDate);
    t.ifd(400, {{37500, kUndefined, 100, 1000}});
    t.raw(1000, QByteArray("EPSON\0\1\0", 8));
    t.ifd(1008, {{o.previewEntry ? uint16_t(0x0280) : uint16_t(0x0281), kUndefined, kJfifLength, 4000}});
    t.jpeg(4000);
    return t.bytes;
}

// ---- Panasonic ----
// "IIU\0", IFD0 @8 (sensor size, Make @200, Model @220, strip 6000 + 2000, embedded JPEG @3000,
// EXIF @400 with DateTimeOriginal @450). The embedded JPEG carries EXIF: its TIFF header @3012,
// IFD0 @3020, IFD1 @3038 naming a thumbnail @3100.
struct Panasonic
{
    uint32_t ifd0 = 8;
    bool thumbnail = true;
};

QByteArray panasonic(const Panasonic &o)
{
    TiffBuilder t(false, QByteArray("IIU\0", 4));
    t.u32(4, o.ifd0);
    t.ifd(8, {{0x0002, kShort, 1, 3000},
              {0x0003, kShort, 1, 2000},
              {271, kAscii, 10, 200},
              {272, kAscii, 7, 220},
              {273, kLong, 1, 6000},
              {279, kLong, 1, 2000},
              {0x002E, kUndefined, 400, 3000},
              {34665, kLong, 1, 400}})
        .text(200, "Panasonic")
        .text(220, "DMC-G1");
    t.ifd(400, {{36867, kAscii, 20, 450}}).text(450, kDate);
    t.raw(3000, QByteArray::fromHex("FFD8FFE1018E") + QByteArray("Exif\0\0", 6));
    t.raw(3012, tiffHeader(8, false));
    t.ifd(3020, {{0x0112, kShort, 1, 1}}, o.thumbnail ? 26 : 0);
    t.ifd(3038, {{0x0201, kLong, 1, 88}, {0x0202, kLong, 1, kJfifLength}});
    t.jpeg(3100);
    t.raw(3398, QByteArray::fromHex("FFD9"));
    return t.endAt(8000).bytes;
}

// ---- Sony ----
// IFD0 @8 (Make @200, Model @220, DateTime @240, the large JPEG @3000, EXIF @400), IFD1 @300
// with the JPEG @3100, SubIFD @600 (strip 5000 + 1000); maker note @1000 (12-byte prefix, its IFD
// @1012 naming the "MLT0" directory @1200 whose tag 0x0040 ends the raw data), private data
// @1400 with the picture size in its "\0PRD" block.
struct Sony
{
    QByteArray model = "DSC-R1";
    bool subIfds = true;
    bool mlt = false;     // the maker-note chain to the "MLT0" directory
    bool jpegDir = false; // a 0x0286 entry and JPEG tags in the directory at its place
    bool dngVersion = false;
};

QByteArray sony(const Sony &o)
{
    TiffBuilder t(false);
    QList<Entry> ifd0{{256, kLong, 1, 2400}, {257, kLong, 1, 1600},
                      {271, kAscii, 5, 200}, {272, kAscii, uint32_t(o.model.size() + 1), 220},
                      {279, kLong, 1, 6000}, {306, kAscii, 20, 240},
                      {513, kLong, 1, 3000}, {514, kLong, 1, kJfifLength},
                      {34665, kLong, 1, 400}};
    if (o.subIfds)
        ifd0.append({330, kLong, 1, 600});
    if (o.dngVersion)
        ifd0.append({50706, kByte, 4, 0x00000401});
    ifd0.append({50740, kByte, 100, 1400});
    if (o.jpegDir)
        ifd0.append({0x0286, kLong, 1, 0});
    t.ifd(8, ifd0, 300).text(200, "SONY").text(220, o.model).text(240, kDate);
    if (o.jpegDir) {
        // The directory at the 0x0286 entry's place reads its later "entries" from the bytes
        // behind IFD0: its third entry starts 26 bytes after the 0x0286 entry.
        const uint32_t at = 8 + 2 + 12 * uint32_t(ifd0.size() - 1);
        t.u16(at + 26, 513).u16(at + 28, kLong).u32(at + 30, 1).u32(at + 34, 3200);
        t.u16(at + 38, 514).u16(at + 40, kLong).u32(at + 42, 1).u32(at + 46, kJfifLength);
    }
    t.ifd(300, {{513, kLong, 1, 3100}, {514, kLong, 1, kJfifLength}});
    t.ifd(400, {{37500, kUndefined, 100, 1000}});
    t.ifd(600, {{256, kLong, 1, 3000}, {257, kLong, 1, 2000}, {273, kLong, 1, 5000}, {279, kLong, 1, 1000}});
    t.raw(1000, QByteArray("SONY DSC \0\0\0", 12));
    t.ifd(1012, {{o.mlt ? uint16_t(0xB028) : uint16_t(0xB029), kLong, 1, 1200}});
    t.ifd(1200, {{0x0001, kUndefined, 4, 0}, {0x0040, kLong, 1, 5900}});
    t.raw(1200 + 10, "MLT0");
    t.raw(1400, QByteArray("\0MRI\0\0\0\x40\0PRD", 12)).u16(1426, 3872).u16(1428, 2592);
    t.jpeg(3000);
    t.jpeg(3100);
    t.jpeg(3200);
    return t.endAt(7100).bytes;
}

// ---- Mamiya ----
// IFD0 @8 (Make @200, Model @220, DateTime @240, SubIFD array @300 naming the raw IFD @400 with
// SHORT picture size and strip 5000 + 2000).
QByteArray mef(const QByteArray &make)
{
    TiffBuilder t(true);
    t.ifd(8, {{271, kAscii, uint32_t(make.size() + 1), 200},
              {272, kAscii, 8, 220},
              {306, kAscii, 20, 240},
              {330, kLong, 1, 300}})
        .text(200, make)
        .text(220, "ZD Back")
        .text(240, kDate);
    t.u32(300, 400);
    t.ifd(400, {{256, kShort, 1, 4000u << 16},
                {257, kShort, 1, 3000u << 16},
                {273, kLong, 1, 5000},
                {279, kLong, 1, 2000}});
    return t.endAt(7000).bytes;
}

// ---- Kodak (big-endian) ----
// IFD0 @8 (NewSubfileType, Model @modelAt with the make just before it, SubIFDs); SubIFD array
// @300 {400, 600}; the IFD @400 with strip 5000 + 2000 (NewSubfileType 0), the IFD @600 with
// strip 5000 + 2000 (NewSubfileType 1).
struct Kodak
{
    QByteArray make = "KODAK";
    int makeGap = 6; // bytes from the make's start to the model
    QByteArray model = "DCS Pro 14N";
    uint32_t modelAt = 240;
    uint32_t subCount = 2;
    bool newSubfileType = true;
    int ifd0Count = -1; // IFD0's entry count as written (-1: its entries)
};

QByteArray kodak(const Kodak &o)
{
    TiffBuilder t(true);
    QList<Entry> ifd0;
    if (o.newSubfileType)
        ifd0.append({254, kLong, 1, 0});
    ifd0 += QList<Entry>{{272, kAscii, uint32_t(o.model.size() + 1), o.modelAt},
                         {330, kLong, o.subCount, o.subCount == 1 ? 400u : 300u}};
    t.ifd(8, ifd0, 0, o.ifd0Count);
    t.raw(o.modelAt - uint32_t(o.makeGap), o.make).text(o.modelAt, o.model);
    t.u32(300, 400).u32(304, 600);
    t.ifd(400, {{254, kLong, 1, 0}, {273, kLong, 1, 5000}, {279, kLong, 1, 2000}});
    t.ifd(600, {{254, kLong, 1, 1}, {273, kLong, 1, 5000}, {279, kLong, 1, 2000}});
    return t.endAt(7001).bytes;
}

// ---- Kodak (little-endian TIFF) ----
QByteArray kodakTiff(const QByteArray &model, bool jpeg = true, uint32_t modelAt = 200)
{
    TiffBuilder t(false);
    QList<Entry> ifd0{{272, kAscii, uint32_t(model.size() + 1), modelAt}};
    if (jpeg)
        ifd0 += QList<Entry>{{513, kLong, 1, 3000}, {514, kLong, 1, kJfifLength}};
    t.ifd(8, ifd0).text(std::min<uint32_t>(modelAt, 200), model);
    t.jpeg(3000);
    return t.bytes;
}

} // namespace

class TestRecTiffRawDngAndOthers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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
    void fixturesFoundWhole();

private:
    QTemporaryDir m_config;
};

void TestRecTiffRawDngAndOthers::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

void TestRecTiffRawDngAndOthers::recognise_data()
{
    addColumns();

    // DNG: one raw strip, the second SubIFD's JPEG, the maker note's JPEG; the title
    // (Jul 15, 2010 12-30 PM)Canon EOS 5D, the picture size from the crop size.
    const QString dngTitle = QStringLiteral("(Jul 15, 2010 12-30 PM)Canon EOS 5D");
    const Row dngGood{.file = dng({}),
                      .formatId = kDngLe,
                      .accepted = true,
                      .size = 8000,
                      .p1Offset = 4000,
                      .p1Length = kJfifLength,
                      .p2Offset = 4100,
                      .p2Length = kJfifLength,
                      .title = dngTitle,
                      .date = "20100715123005"};
    for (const bool be : {false, true}) {
        const int id = be ? kDngBe : kDngLe;
        const QByteArray order = be ? " (MM)" : " (II)";
        addRow(("DNG, one strip; maker note with its own header" + order).constData(),
               like(dngGood, [&](Row &r) {
                   r.file = dng({.be = be});
                   r.formatId = id;
               }));
        addRow(("DNG, plain maker note naming a JPEG" + order).constData(), like(dngGood, [&](Row &r) {
                   r.file = dng({.be = be, .note = Dng::Plain});
                   r.formatId = id;
               }));
    }
    addRow("DNG, three strips: last offset + last byte count",
           like(dngGood, [](Row &r) { r.file = dng({.raw = Dng::ThreeStrips}); }));
    // Tiles without a maker note; the crop size gives the picture size.
    const Row dngTiles = like(dngGood, [&](Row &r) {
        r.file = dng({.raw = Dng::Tiles, .note = Dng::NoNote});
        r.p2Offset = 0;
        r.p2Length = 0;
        r.title = dngTitle + QStringLiteral("(4368x2912)");
    });
    addRow("DNG, tiles with a linearisation table, crop size", dngTiles);
    addRow("DNG, tiles with the XMP packet behind them", like(dngTiles, [](Row &r) {
               r.file = dng({.raw = Dng::Tiles, .xmpAt = 8000, .note = Dng::NoNote});
               r.size = 8300;
           }));
    // IFD0 @9000 with 6 entries ends at 9000 + 72 + 6; the XMP packet behind it adds its length.
    addRow("DNG, IFD0 written after the image data, XMP behind it", like(dngGood, [](Row &r) {
               r.file = dng({.ifd0 = 9000, .xmpAt = 9100, .note = Dng::NoNote});
               r.size = 9078 + 300;
               r.p2Offset = 0;
               r.p2Length = 0;
           }));
    addRow("DNG, second SubIFD's JPEG past everything else", like(dngGood, [](Row &r) {
               r.file = dng({.previewAt = 8100});
               r.size = 8100 + kJfifLength;
               r.p1Offset = 8100;
           }));
    addRow("DNG without SubIFDs: entry 0xC62A names the raw IFD", like(dngGood, [](Row &r) {
               r.file = dng({.rawByC62a = true});
               r.p1Offset = 0;
               r.p1Length = kSizeLength;
           }));
    addRow("DNG, raw IFD of 100 entries: not walked, the preview JPEG ends the file",
           like(dngGood, [](Row &r) {
               r.file = dng({.rawCount = 100});
               r.size = 4000 + kJfifLength;
           }));
    addRow("DNG, no DNGVersion: refused", {.file = dng({.dngVersion = false}), .formatId = kDngLe});

    // PEF: the JPEG of IFD2 ends the file, the maker note names another.
    const QString pentax = QStringLiteral("PENTAX Corporation PENTAX K10D");
    const Row pefGood{.file = pef({}),
                      .formatId = kPef,
                      .accepted = true,
                      .size = 5000 + kJfifLength,
                      .p1Offset = 5000,
                      .p1Length = kJfifLength,
                      .p2Offset = 4000,
                      .p2Length = kJfifLength,
                      .title = kDateTitle + pentax + QStringLiteral("(3000x2000)"),
                      .date = kDateText};
    addRow("PEF, IFD2 JPEG ends the file, maker-note JPEG", pefGood);
    addRow("PEF, ImageWidth as SHORT: no picture size", like(pefGood, [&](Row &r) {
               r.file = pef({.shortWidth = true});
               r.title = kDateTitle + pentax;
           }));
    addRow("PEF, DNGVersion: refused", {.file = pef({.dngVersion = true}), .formatId = kPef});
    addRow("PEF, another maker: refused", {.file = pef({.make = "SAMSUNG"}), .formatId = kPef});
    addRow("PEF, little-endian header: refused", {.file = tiffHeader(8) + pef({}).mid(8), .formatId = kPef});

    // NRW: Quality "NRW", the maker note's preview, the first SubIFD's JPEG ends the file.
    const Row nrwGood{.file = nrw({}),
                      .formatId = kNrw,
                      .accepted = true,
                      .size = 5000 + kJfifLength,
                      .p1Offset = 4000,
                      .p1Length = kJfifLength,
                      .p2Offset = 5000,
                      .p2Length = kJfifLength,
                      .title = kDateTitle + QStringLiteral("NIKON P7000(3000x2000)"),
                      .date = kDateText};
    addRow("NRW, Quality NRW, JPEGs in the maker note and the first SubIFD", nrwGood);
    addRow("NRW, SubIFD array past the first window",
           like(nrwGood, [](Row &r) { r.file = nrw({.subArrayAt = 2600}); }));
    addRow("NRW, second SubIFD longer than a window",
           like(nrwGood, [](Row &r) { r.file = nrw({.sub2At = 5600, .sub2Padding = 200}); }));
    // The maker-note walk ends at the Quality entry without a verdict, before the preview IFD.
    addRow("NRW, Quality past the window: the SubIFD JPEG decides", like(nrwGood, [](Row &r) {
               r.file = nrw({.qualityAt = 3000});
               r.p1Offset = 0;
               r.p1Length = kSizeLength;
           }));
    addRow("NRW, Make of length 0, Model of 4 GiB: no text", like(nrwGood, [](Row &r) {
               r.file = nrw({.makeCount = 0, .modelCount = 0xFFFFFFFF});
               r.title = kDateTitle + QStringLiteral("(3000x2000)");
           }));
    addRow("NRW, Quality of another kind: refused", {.file = nrw({.quality = "FINE   "}), .formatId = kNrw});
    addRow("NRW, big-endian: refused", {.file = pef({}), .formatId = kNrw});

    // ERF: the maker note's preview ends the file.
    const Row erfGood{.file = epson({}),
                      .formatId = kErf,
                      .accepted = true,
                      .size = 4000 + kJfifLength,
                      .p1Offset = 4000,
                      .p1Length = kJfifLength,
                      .title = kDateTitle + QStringLiteral("EPSON R-D1"),
                      .date = kDateText};
    for (const bool be : {false, true}) {
        const QByteArray order = be ? " (MM)" : " (II)";
        addRow(("ERF, maker-note preview ends the file" + order).constData(),
               like(erfGood, [&](Row &r) { r.file = epson({.be = be}); }));
    }
    addRow("ERF, no preview entry: size 0", like(erfGood, [](Row &r) {
               r.file = epson({.previewEntry = false});
               r.size = 0;
               r.p1Offset = 0;
               r.p1Length = 0;
           }));
    addRow("ERF, ImageDescription of another maker: refused",
           {.file = epson({.description = "SEIKO EPSON"}), .formatId = kErf});

    // Panasonic: the title is appended to, the exact-size flag always set.
    const Row panasonicGood{.file = panasonic({}),
                            .formatId = kPanasonic,
                            .accepted = true,
                            .size = 8000,
                            .exact = 1,
                            .p1Offset = 3100,
                            .p1Length = kJfifLength,
                            .title = kDateTitle + QStringLiteral("Panasonic DMC-G1(3000x2000)"),
                            .date = kDateText};
    addRow("Panasonic, thumbnail inside the embedded JPEG", panasonicGood);
    addRow("Panasonic, embedded JPEG without a thumbnail", like(panasonicGood, [](Row &r) {
               r.file = panasonic({.thumbnail = false});
               r.p1Offset = 3000;
               r.p1Length = 400;
           }));
    addRow("Panasonic, IFD0 past the medium: accepted, size 0, no title",
           {.file = panasonic({.ifd0 = 0x7FFFFF00}),
            .formatId = kPanasonic,
            .accepted = true,
            .size = 0,
            .exact = 1});
    addRow("Panasonic, TIFF header: refused", {.file = epson({}), .formatId = kPanasonic});

    // Sony: SR2 sized by its SubIFD strip with the IFD1 JPEG, SRF by its maker note, ARW by the
    // maker-note chain to MLT0 or its SubIFD strip.
    const QString r1 = kDateTitle + QStringLiteral("SONY DSC-R1");
    const Row sonyGood{.file = sony({}),
                       .formatId = kSonyDsc,
                       .accepted = true,
                       .size = 6000,
                       .p1Offset = 3000,
                       .p1Length = kJfifLength,
                       .p2Offset = 3100,
                       .p2Length = kJfifLength,
                       .title = r1 + QStringLiteral("(3000x2000)"),
                       .date = kDateText};
    addRow("SR2, DSC-R1: size from the SubIFD strip, IFD1 JPEG", sonyGood);
    addRow("SR2, another Sony model: refused", {.file = sony({.model = "DSLR-A100"}), .formatId = kSonyDsc});
    addRow("SR2, DNGVersion: refused", {.file = sony({.dngVersion = true}), .formatId = kSonyDsc});
    const Row srfGood = like(sonyGood, [&](Row &r) {
        r.file = sony({.subIfds = false});
        r.formatId = kSonyF828;
        r.size = 1000 + 100 + 6000;
        r.p1Offset = 0;
        r.p1Length = kSizeLength;
        r.p2Offset = 0;
        r.p2Length = 0;
        r.title = r1 + QStringLiteral("(2400x1600)");
    });
    addRow("SRF, DSC-R1 without SubIFDs: size from the maker note", srfGood);
    addRow("SRF, DSC-F828 with JPEG tags at the 0x0286 entry", like(srfGood, [](Row &r) {
               r.file = sony({.model = "DSC-F828", .subIfds = false, .jpegDir = true});
               r.size = 7100;
               r.p1Offset = 3200;
               r.p1Length = kJfifLength;
               r.title = kDateTitle + QStringLiteral("SONY DSC-F828(2400x1600)");
           }));
    addRow("SRF, SubIFDs: refused", {.file = sony({}), .formatId = kSonyF828});
    const QString a100 = kDateTitle + QStringLiteral("SONY DSLR-A100");
    const Row arwGood = like(sonyGood, [&](Row &r) {
        r.file = sony({.model = "DSLR-A100", .mlt = true});
        r.formatId = kSonyMinolta;
        r.size = 5900 + 600;
        r.title = a100 + QStringLiteral("(3872x2592)");
    });
    addRow("ARW, maker-note chain to MLT0, picture size from PRD", arwGood);
    addRow("ARW, no maker-note chain: the SubIFD strip", like(arwGood, [&](Row &r) {
               r.file = sony({.model = "DSLR-A100"});
               r.size = 6000;
               r.title = a100 + QStringLiteral("(3000x2000)");
           }));
    addRow("ARW, no SubIFDs: refused", {.file = sony({.subIfds = false}), .formatId = kSonyMinolta});

    // Mamiya.
    addRow("MEF, raw IFD strip, SHORT picture size",
           {.file = mef("Mamiya"),
            .formatId = kMef,
            .accepted = true,
            .size = 7000,
            .p1Length = kSizeLength,
            .title = kDateTitle + QStringLiteral("Mamiya ZD Back(4000x3000)"),
            .date = kDateText});
    addRow("MEF, another maker: refused", {.file = mef("Leaf"), .formatId = kMef});

    // Kodak (big-endian): no title, no date; two SubIFDs end at the last strip's end + 1.
    const Row kodakGood{
        .file = kodak({}), .formatId = kKodakPro, .accepted = true, .size = 7001, .p1Length = kSizeLength};
    addRow("Kodak, DCS Pro with KODAK before it, two SubIFDs: last strip end + 1", kodakGood);
    addRow("Kodak, DCS Pro under the DC25 variant: refused", {.file = kodak({}), .formatId = kKodakDc25});
    addRow("Kodak, DCS Pro under the Kodak variant: refused", {.file = kodak({}), .formatId = kKodakDcr});
    addRow("Kodak, make 8 bytes before the model",
           like(kodakGood, [](Row &r) { r.file = kodak({.make = "Kodak", .makeGap = 8}); }));
    addRow("Kodak, DC25 with one SubIFD: its strip end", like(kodakGood, [](Row &r) {
               r.file = kodak({.model = "KODAK DC25", .subCount = 1});
               r.formatId = kKodakDc25;
               r.size = 7000;
           }));
    addRow("Kodak, Kodak model with one SubIFD", like(kodakGood, [](Row &r) {
               r.file = kodak({.model = "Kodak DCS", .subCount = 1});
               r.formatId = kKodakDcr;
               r.size = 7000;
           }));
    addRow("Kodak, SubIFDs count 0: accepted with nothing to size", like(kodakGood, [](Row &r) {
               r.file = kodak({.subCount = 0});
               r.size = 0;
               r.p1Length = 0;
           }));
    addRow("Kodak, IFD0 count 65535: the search keeps to the directory's bytes",
           like(kodakGood, [](Row &r) { r.file = kodak({.ifd0Count = 0xFFFF}); }));
    addRow("Kodak, no NewSubfileType: refused",
           {.file = kodak({.newSubfileType = false}), .formatId = kKodakPro});
    addRow("Kodak, model at a sector's start: no look before it, refused",
           {.file = kodak({.modelAt = 512}), .formatId = kKodakPro});
    addRow("Kodak, another maker: refused", {.file = kodak({.make = "NIKON"}), .formatId = kKodakPro});

    // Kodak (little-endian TIFF): the file ends with its JPEG; no previews, no title.
    const Row kodakTiffGood{.file = kodakTiff("KODAK DC290"),
                            .formatId = kKodakTiff,
                            .accepted = true,
                            .size = 3000 + kJfifLength};
    addRow("Kodak TIFF, KODAK model and its JPEG", kodakTiffGood);
    addRow("Kodak TIFF, no JPEG: accepted with size 0", like(kodakTiffGood, [](Row &r) {
               r.file = kodakTiff("KODAK DC290", false);
               r.size = 0;
           }));
    addRow("Kodak TIFF, another model: refused", {.file = kodakTiff("DC290"), .formatId = kKodakTiff});
    addRow("Kodak TIFF, model past the window: refused",
           {.file = kodakTiff("KODAK DC290", true, 9000), .formatId = kKodakTiff});

    // Hostile directories: counts and offsets that point outside the file or at themselves.
    for (const int id : {kDngLe, kPef, kNrw, kErf, kPanasonic, kSonyDsc, kSonyMinolta, kSonyF828, kMef,
                         kKodakPro, kKodakTiff}) {
        addRow(
            QByteArray("negative entry count, formatId " + QByteArray::number(id)).constData(),
            {.file =
                 TiffBuilder(id == kPef || id == kMef || id == kKodakPro).ifd(8, {}, 8, -1).endAt(600).bytes,
             .formatId = id});
    }
}

void TestRecTiffRawDngAndOthers::recognise()
{
    checkRow();
}

// With the preview-only flag the wanted preview is known early; the size is what was found by then.
void TestRecTiffRawDngAndOthers::previewOnly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("p1Offset");
    QTest::addColumn<qint64>("p2Offset");
    QTest::newRow("DNG: second SubIFD strip, its JPEG not counted, no maker note")
        << dng({.previewAt = 8100}) << kDngLe << qint64(8000) << qint64(8100) << qint64(0);
    QTest::newRow("PEF: IFD2 JPEG") << pef({}) << kPef << qint64(5000 + kJfifLength) << qint64(5000)
                                    << qint64(0);
    QTest::newRow("NRW: maker-note preview IFD") << nrw({}) << kNrw << qint64(0) << qint64(4000) << qint64(0);
}

void TestRecTiffRawDngAndOthers::previewOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(qint64, size);
    QFETCH(qint64, p1Offset);
    QFETCH(qint64, p2Offset);
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{37, true}, 64, 1);
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(size));
    QCOMPARE(o.p1Offset, quint64(p1Offset));
    QCOMPARE(o.p1Length, kJfifLength);
    QCOMPARE(o.p2Offset, quint64(p2Offset));
}

// The program's own signature list puts the raws before plain TIFF and each other in an order
// that lets every one be reached: each built raw is found at its sector, sized, and filed under
// its own type.
void TestRecTiffRawDngAndOthers::rawScanTypesEachRaw()
{
    struct Placed
    {
        QByteArray bytes;
        QString type;
        quint64 size = 0;
        uint64_t sector = 0;
    };
    QList<Placed> files{{dng({}), QStringLiteral("DNG"), 8000},
                        {dng({.be = true}), QStringLiteral("DNG"), 8000},
                        {pef({}), QStringLiteral("PEF"), 5000 + kJfifLength},
                        {nrw({}), QStringLiteral("NRW"), 5000 + kJfifLength},
                        {epson({}), QStringLiteral("ERF"), 4000 + kJfifLength},
                        {epson({.be = true}), QStringLiteral("ERF"), 4000 + kJfifLength},
                        {panasonic({}), QStringLiteral("RAW"), 8000},
                        {sony({}), QStringLiteral("SR2"), 6000},
                        {sony({.model = "DSC-F828", .subIfds = false}), QStringLiteral("SRF"), 7100},
                        {sony({.model = "DSLR-A100", .mlt = true}), QStringLiteral("ARW"), 6500},
                        {mef("Mamiya"), QStringLiteral("MEF"), 7000},
                        {kodak({}), QStringLiteral("KDC"), 7001},
                        {kodakTiff("KODAK DC290"), QStringLiteral("DCR"), 3000 + kJfifLength}};
    uint64_t next = 3;
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 3;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 5, rec));

    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, qPrintable(p.type));
        QCOMPARE(found->pEntry->nSize, p.size);
        QCOMPARE(folders.value(found->pEntry->nParentId), p.type);
    }
}

// The committed raw files (scripts/make-fixtures-rawtiff.sh) are each found whole by the raw scan
// and filed under the type their extension names.
void TestRecTiffRawDngAndOthers::fixturesFoundWhole()
{
    const QDir dir(QStringLiteral(QUARVEL_FIXTURES "/rawtiff"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    QVERIFY(names.size() >= 10);
    QList<QPair<uint64_t, QByteArray>> placed;
    uint64_t next = 5;
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        placed.append({next, f.readAll()});
        next += (uint64_t(placed.last().second.size()) + 511) / 512 + 2;
    }
    RecordingResults rec;
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 9, rec));

    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (qsizetype k = 0; k < names.size(); ++k) {
        DosDirRef *found = theApp.g_EntryById.value(placed[k].first);
        QVERIFY2(found, qPrintable(names[k]));
        QCOMPARE(found->pEntry->nSize, quint64(placed[k].second.size()));
        QCOMPARE(folders.value(found->pEntry->nParentId), QFileInfo(names[k]).suffix().toUpper());
    }
}

QTEST_GUILESS_MAIN(TestRecTiffRawDngAndOthers)
#include "tst_rec_tiffraw_dngandothers.moc"
