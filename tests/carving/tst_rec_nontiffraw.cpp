// The camera raws that are not laid out as a TIFF (Fuji RAF, Canon CRW, Sigma X3F, Minolta MRW)
// and the Leaf MOS with its private packets: files built byte by byte from the formats'
// descriptions (no real camera file), with hostile numbers beside the good files.

#include "OtherRawBuilder.h"
#include "TiffBuilder.h"
#include "tst_rec_support.h"

#include "common/RecordingResults.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

namespace {

// Tests the recognisers for Fuji RAF, Canon CRW, Sigma X3F, Minolta MRW and Leaf MOS on files
// built in memory, plus a set of fixture files read from disk. Each data row holds a file, a
// format id, and the expected acceptance, size, exactness, two preview spans, title and date.
// recognise() runs every row at two placements and expects the same answers at both. The
// kFileLength and kSizeLength markers stand for the file's own length, and recognise() resolves
// them before comparing. The last test runs the installed signature list over all five raws laid
// on one medium, then checks where each one was filed.
constexpr uint32_t kMiB = 1024 * 1024;
// Title prefix and date text that rows expect when the built file carries a date; rows that drop
// the date also drop this prefix from the title.
const QString kDateTitle = QStringLiteral("(Jan 02, 2024 03-04 AM)");
const QByteArray kDateText = "20240102030405";

// Returns a copy of bytes with `with` put at `at`. The array is taken by value, so a shared good
// file such as b.bytes stays intact for the rows that follow.
QByteArray patched(QByteArray bytes, qsizetype at, const QByteArray &with)
{
    putBytes(bytes, at, with);
    return bytes;
}

// Same as patched(), but puts one 32-bit value in the byte order chosen by be.
QByteArray patched32(QByteArray bytes, qsizetype at, uint32_t value, bool be)
{
    put32(bytes, at, value, be);
    return bytes;
}

// ---- Leaf MOS ----
// A TIFF: IFD0 @8 (ImageWidth, ImageLength, TileOffsets, TileByteCounts, 0x8606 -> private data
// @400), the packets from 400: camera_profile (100 bytes), a second packet (60 bytes), then the
// preview packet holding a JPEG; the tile data @2000 (5000 bytes).
struct Mos
{
    // Byte order of the whole TIFF; the little-endian row is run under kMosLe and expected to be
    // refused.
    bool be = true;
    // Eight-byte head of the first packet at 400: the default and "STKP\1\0\0\0" are accepted,
    // "PKTX..." is refused.
    QByteArray firstPacket = QByteArray("PKTS\0\0\0\1", 8);
    // When false, the third packet carries 52 bytes of 0x03 instead of a JPEG, and the file itself
    // becomes the expected preview.
    bool jpegPreview = true;
    // When false, the third packet's head is "XXXX..." so it no longer reads as a packet.
    bool thirdIsPacket = true;
    // Only the pointer in tag 0x8606 moves; the packets are still written at 400, so a far value
    // points past the medium.
    uint32_t privateAt = 400;
};

// Builds a Leaf MOS as one byte array: packets first, then IFD0, with the tile data ending at
// 7000.
QByteArray mos(const Mos &o)
{
    TiffBuilder t(o.be);
    // Writes one packet: the 8-byte head at `at`, the name padded to 40 bytes at at+8, the data
    // length at at+48, and the data at at+52. It returns the offset just past the data, so a
    // packet takes 52 + data bytes.
    auto packet = [&](uint32_t at, const QByteArray &head, const QByteArray &name, const QByteArray &data) {
        t.raw(at, head).raw(at + 8, name.leftJustified(40, '\0'));
        t.u32(at + 48, uint32_t(data.size())).raw(at + 52, data);
        return at + 52 + uint32_t(data.size());
    };
    // camera_profile holds packets of its own: one, 4 bytes of data.
    uint32_t at = packet(400, o.firstPacket, "camera_profile", QByteArray(56, '\0'));
    // Nested packet at 452 = 400 + 52, the start of camera_profile's data: 52 + 4 = 56 bytes,
    // exactly filling the parent's 56 zero bytes. It must be written after the parent, or those
    // zeros would overwrite it.
    packet(452, "PKTS\0\0\0\1", "CamProf_version", QByteArray("1.0\0", 4));
    // Starts at 400 + 108 = 508 and takes 52 + 60 = 112 bytes, so the third packet starts at 620
    // and its data at 672, which is kMosJpegAt.
    at = packet(at, "PKTS\0\0\0\1", "NeutObj_neutrals", QByteArray(60, '\x02'));
    at = packet(at, o.thirdIsPacket ? QByteArray("PKTS\0\0\0\1", 8) : QByteArray("XXXX\0\0\0\1", 8),
                "JPEG_preview_data", o.jpegPreview ? smallJpeg() : QByteArray(52, '\x03'));
    // ImageWidth is a SHORT, which TIFF keeps in the first two bytes of the value field.
    // Big-endian therefore needs 1200 shifted into the high half. The 0x8606 count, at - 400,
    // spans all three packets.
    t.ifd(8, {{0x0100, kShort, 1, o.be ? 1200u << 16 : 1200u},
              {0x0101, kLong, 1, 800},
              {0x0144, kLong, 1, 2000},
              {0x0145, kLong, 1, 5000},
              {0x8606, kByte, at - 400, o.privateAt}});
    // The tiles at 2000 + 5000 end at 7000, the file's length and the size the good rows expect.
    return t.endAt(7000).bytes;
}
// Where mos() puts its preview JPEG: 400 + 108, + 112, + 52.
constexpr uint32_t kMosJpegAt = 400 + 108 + 112 + 52;

} // namespace

// Qt test object: each private slot is a test function, and each *_data slot supplies the rows of
// the function with the same name.
class TestRecNonTiffRaw : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after each test function so entries and devices left by one scan do not show up in the
    // next.
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void recognise_data();
    void recognise();
    void largeFiles_data();
    void largeFiles();
    void committedFiles_data();
    void committedFiles();
    void rawScanTypesEachRaw();

private:
    // initTestCase points XDG_CONFIG_HOME here, so settings go to a directory that is removed with
    // the test object.
    QTemporaryDir m_config;
};

void TestRecNonTiffRaw::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

// addColumns() adds the shared Row columns, and previewOnly comes last. The row lambda must stream
// its values in that same order.
void TestRecNonTiffRaw::recognise_data()
{
    addColumns();
    QTest::addColumn<int>("previewOnly");
    auto row = [](const char *name, const Row &r, int previewOnly = 0) {
        QTest::newRow(name) << r.file << r.formatId << r.accepted << r.size << r.exact << r.p1Offset
                            << r.p1Length << r.p2Offset << r.p2Length << r.title << r.date << previewOnly;
    };

    // ---- RAF ----
    {
        // A built RAF as read whole: the CFA data ends it, the JPEG and its thumbnail are the
        // previews.
        const auto rafGood = [](const RafBuilt &b) {
            // Good RAF expectation: the size ends at the CFA data, the JPEG is preview 1 and its
            // thumbnail preview 2, and the title is the date prefix plus make and model.
            return Row{.file = b.bytes,
                       .formatId = kRaf,
                       .accepted = true,
                       .size = b.cfaAt + b.cfaLength,
                       .p1Offset = b.jpegAt,
                       .p1Length = b.jpegLength,
                       .p2Offset = b.thumbAt,
                       .p2Length = b.thumbLength,
                       .title = kDateTitle + QStringLiteral("FUJIFILM FinePix S2Pro"),
                       .date = kDateText};
        };
        for (const bool be : {false, true}) {
            row(be ? "RAF, big-endian EXIF: fields 24, 20, 8 and 4 bytes before the JPEG"
                   : "RAF, little-endian EXIF: fields 64, 60, 48 and 44 bytes before the JPEG",
                rafGood(raf({.exifBigEndian = be})));
        }
        const RafBuilt b = raf({});
        // With previewOnly set, the recogniser is expected to keep the size and the JPEG but
        // report no thumbnail, title or date.
        row("RAF, preview only: size and JPEG, no date, title or thumbnail",
            like(rafGood(b),
                 [](Row &r) {
                     r.p2Offset = 0;
                     r.p2Length = 0;
                     r.title.clear();
                     r.date.clear();
                 }),
            1);
        row("RAF, no EXIF JPEG in the first three sectors: size 0",
            {.file = raf({.jpegInWindow = false}).bytes, .formatId = kRaf, .accepted = true, .size = 0});
        // An 8-byte "FUJIFILM" head, the JPEG marker at 8, and 600 zero bytes. The fields the
        // recogniser looks for before the JPEG would fall before offset 0, so it accepts but finds
        // no size.
        row("RAF, JPEG marker 8 bytes in: no field before the file's start",
            {.file = patched(QByteArray("FUJIFILM", 8), 8, QByteArray::fromHex("FFD8FFE1")) +
                     QByteArray(600, '\0'),
             .formatId = kRaf,
             .accepted = true,
             .size = 0});
        // The IFD1 offset points far past the file, so only the thumbnail is lost; the size, JPEG,
        // title and date remain.
        row("RAF, IFD1 past the medium's end: no thumbnail",
            like(rafGood(raf({.exif = {.be = false, .ifd1Override = 0x7FFFFF00}})), [](Row &r) {
                r.p2Offset = 0;
                r.p2Length = 0;
            }));
        // An oversized Make leaves the title with only the date prefix.
        row("RAF, Make of 201 bytes: no camera text, no overrun",
            like(rafGood(raf({.exif = {.be = false, .make = QByteArray(200, 'F')}})),
                 [](Row &r) { r.title = kDateTitle; }));
        row("RAF, another header: refused",
            {.file = patched(b.bytes, 0, "FUJIFILX"), .formatId = kRaf, .accepted = false});
    }

    // ---- CRW ----
    {
        const CrwBuilt b = crw({});
        // CRW has no date. kFileLength becomes the built file's length in recognise().
        const Row crwGood{.file = b.bytes,
                          .formatId = kCrw,
                          .accepted = true,
                          .size = kFileLength,
                          .p1Offset = b.jpegAt,
                          .p1Length = b.jpegLength,
                          .p2Offset = b.thumbAt,
                          .p2Length = b.thumbLength,
                          .title = QStringLiteral("(3072x2048)")};
        row("CRW, ImageProps last in the root table: size is the file's length", crwGood);
        row("CRW, preview only: stops at JpgFromRaw with size 0",
            like(crwGood,
                 [](Row &r) {
                     r.size = 0;
                     r.p2Offset = 0;
                     r.p2Length = 0;
                     r.title.clear();
                 }),
            1);
        // An absurd header length still gives acceptance, but with no size.
        row("CRW, header length past 20 MiB: accepted, size 0",
            {.file = crw({.headerLength = 0xFFFFFF00}).bytes, .formatId = kCrw, .accepted = true, .size = 0});
        // Only the picture-size title goes. The JPEG and thumbnail spans stay those of crw({}),
        // since the width change does not move them.
        row("CRW, wider than 9999: no picture size", like(crwGood, [](Row &r) {
                r.file = crw({.width = 10000}).bytes;
                r.title.clear();
            }));
        row("CRW, big-endian mark: refused",
            {.file = patched(b.bytes, 0, "MM"), .formatId = kCrw, .accepted = false});
    }

    // ---- X3F ----
    {
        const X3fBuilt b = x3f({});
        // X3F expectation: the whole file is the size, preview 2 comes from the maker note, and
        // the title holds the date, camera and picture size.
        const Row x3fGood{.file = b.bytes,
                          .formatId = kX3f,
                          .accepted = true,
                          .size = kFileLength,
                          .p1Offset = b.jpegAt,
                          .p1Length = b.jpegLength,
                          .p2Offset = b.thumbAt,
                          .p2Length = b.thumbLength,
                          .title = kDateTitle + QStringLiteral("SIGMA SD10(640x480)"),
                          .date = kDateText};
        row("X3F, JPEG section with EXIF and maker-note preview", x3fGood);
        // Little-endian EXIF with no thumbnail: only the picture size is left in the title, and
        // the maker-note preview is gone.
        row("X3F, little-endian EXIF: size and JPEG, no date, no camera text", like(x3fGood, [](Row &r) {
                r.file = x3f({.exif = {.be = false,
                                       .make = "SIGMA",
                                       .model = "SD10",
                                       .thumbnail = false,
                                       .makerPrefix = "SIGMA\0\0\0\1\0",
                                       .previewOffsetTag = 0x001A,
                                       .previewLengthTag = 0x001B}})
                             .bytes;
                r.p2Offset = 0;
                r.p2Length = 0;
                r.title = QStringLiteral("(640x480)");
                r.date.clear();
            }));
        // With DNGVersion present, the date stays but the camera text and the maker-note preview
        // go.
        row("X3F, DNGVersion in the EXIF: no camera text, no maker note", like(x3fGood, [](Row &r) {
                r.file = x3f({.exif = {.make = "SIGMA",
                                       .model = "SD10",
                                       .thumbnail = false,
                                       .dngVersion = true,
                                       .makerPrefix = "SIGMA\0\0\0\1\0",
                                       .previewOffsetTag = 0x001A,
                                       .previewLengthTag = 0x001B}})
                             .bytes;
                r.p2Offset = 0;
                r.p2Length = 0;
                r.title = kDateTitle + QStringLiteral("(640x480)");
            }));
        row("X3F, directory count past 20 MiB: size 0",
            {.file = x3f({.entryCount = 0x7FFFFFFF}).bytes, .formatId = kX3f, .accepted = true, .size = 0});
        // A JPEG section of 10 bytes keeps its offset but gets length 0.
        row("X3F, JPEG section shorter than its header: preview length 0", like(x3fGood, [](Row &r) {
                r.file = x3f({.jpegSectionLength = 10}).bytes;
                r.p1Length = 0;
            }));
        // Accepted with the Row defaults for every other field.
        row("X3F, no section directory: size 0",
            {.file = patched(b.bytes, b.bytes.size() - 76 - 84, "SECD"), .formatId = kX3f, .accepted = true});
        // Only file and format are set, so the Row default for accepted applies.
        row("X3F, another header: refused", {.file = patched(b.bytes, 0, "FOVa"), .formatId = kX3f});
    }

    // ---- MRW ----
    {
        const MrwBuilt b = mrw({});
        // MRW has one preview, its thumbnail, and no second span.
        const Row mrwGood{.file = b.bytes,
                          .formatId = kMrw,
                          .accepted = true,
                          .size = kFileLength,
                          .p1Offset = b.thumbAt,
                          .p1Length = b.thumbLength,
                          .title = kDateTitle + QStringLiteral("MINOLTA(30x20)"),
                          .date = kDateText};
        row("MRW, PRD and TTW: date, Make alone, sensor width first", mrwGood);
        // The same expectations as the full read: previewOnly changes nothing for MRW.
        row("MRW, preview only: the same, the walk ends at 0x0089", mrwGood, 1);
        row("MRW, bit depth 0: 12 bits taken",
            like(mrwGood, [](Row &r) { r.file = mrw({.depth = 0}).bytes; }));
        row("MRW, 16-bit data", like(mrwGood, [](Row &r) { r.file = mrw({.depth = 16}).bytes; }));
        row("MRW, WBG length of 4 GiB: the rest of the block is skipped",
            like(mrwGood, [](Row &r) { r.file = mrw({.wbgLength = 0xFFFFFFFF}).bytes; }));
        row("MRW, MRM block longer than the medium: read up to the medium's end", like(mrwGood, [](Row &r) {
                r.file = mrw({.blockLength = kMiB}).bytes;
                // 12 × 20 × 30 / 8 = 900, plus kMiB, plus 8, gives an expected size of 1,049,484
                // bytes.
                r.size = 12 * 20 * 30 / 8 + kMiB + 8;
            }));
        row("MRW, no PRD block: refused", {.file = mrw({.prd = false}).bytes, .formatId = kMrw});
        row("MRW, MRM block of 4 GiB: refused, nothing allocated",
            {.file = mrw({.blockLength = 0xFFFFFFF0}).bytes, .formatId = kMrw});
        // Writes a big-endian zero at offset 4, giving the MRM block a length of 0.
        row("MRW, MRM block of 0: refused", {.file = patched32(b.bytes, 4, 0, true), .formatId = kMrw});
    }

    // ---- MOS ----
    {
        // MOS size is 7000, the end of the tile data. The JPEG sits at 672 = kMosJpegAt, and the
        // title carries only the picture size.
        const Row mosGood{.file = mos({}),
                          .formatId = kMosBe,
                          .accepted = true,
                          .size = 7000,
                          .p1Offset = kMosJpegAt,
                          .p1Length = smallJpeg().size(),
                          .title = QStringLiteral("(1200x800)")};
        row("MOS, big-endian with a JPEG in the third packet", mosGood);
        row("MOS, \"STKP\" first packet: accepted",
            like(mosGood, [](Row &r) { r.file = mos({.firstPacket = QByteArray("STKP\1\0\0\0", 8)}); }));
        // Without the JPEG the file is its own preview.
        const Row mosNoJpeg = like(mosGood, [](Row &r) {
            r.p1Offset = 0;
            r.p1Length = kSizeLength;
        });
        row("MOS, third packet without a JPEG: no embedded image",
            like(mosNoJpeg, [](Row &r) { r.file = mos({.jpegPreview = false}); }));
        row("MOS, no third packet: no embedded image",
            like(mosNoJpeg, [](Row &r) { r.file = mos({.thirdIsPacket = false}); }));
        // Run under kMosLe, since the file's TIFF is little-endian.
        row("MOS, little-endian: the packet check reads at 0 and fails",
            {.file = mos({.be = false}), .formatId = kMosLe});
        row("MOS, private data past the medium's end: refused",
            {.file = mos({.privateAt = 0x7FFFFF00}), .formatId = kMosBe});
        row("MOS, another packet name: refused",
            {.file = mos({.firstPacket = QByteArray("PKTX\0\0\0\1", 8)}), .formatId = kMosBe});
    }
}

// Checks every row at sector 0 and at sector 37. The expected values are the same at both, so any
// offsets reported must not depend on where the file lies.
void TestRecNonTiffRaw::recognise()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(bool, accepted);
    QFETCH(qint64, size);
    QFETCH(int, exact);
    QFETCH(qint64, p1Offset);
    QFETCH(qint64, p1Length);
    QFETCH(qint64, p2Offset);
    QFETCH(qint64, p2Length);
    QFETCH(QString, title);
    QFETCH(QByteArray, date);
    QFETCH(int, previewOnly);
    // Resolve the size marker first, because kSizeLength below takes the already resolved size.
    if (size == kFileLength)
        size = file.size();
    if (p1Length == kSizeLength)
        p1Length = size;
    for (const Placement where : {Placement{0, false}, Placement{37, true}}) {
        const Outcome o = runRecogniser(file, uint8_t(formatId), where, 64, previewOnly);
        const QByteArray at = QByteArray("at sector ") + QByteArray::number(quint64(where.sector));
        QVERIFY2(o.accepted == accepted, at.constData());
        // For refused rows only acceptance is checked.
        if (!accepted)
            continue;
        QCOMPARE(o.size, quint64(size));
        QCOMPARE(o.exact, exact);
        QCOMPARE(o.p1Offset, quint64(p1Offset));
        QCOMPARE(o.p1Length, quint32(p1Length));
        QCOMPARE(o.p2Offset, quint64(p2Offset));
        QCOMPARE(o.p2Length, quint32(p2Length));
        QCOMPARE(o.title, title);
        QCOMPARE(o.date, date);
    }
}

// Files longer than the 20 MiB that CRW and X3F look at, with their tables behind it, and a CRW
// whose record walk never meets its end (zeros follow it here: random bytes would be read on).
void TestRecNonTiffRaw::largeFiles_data()
{
    // Each row is expected to be accepted with size 0; only the first preview differs.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<qint64>("p1Offset");
    QTest::newRow("CRW, tables past the first 20 MiB")
        << crw({.rawLength = 21 * kMiB}).bytes << kCrw << qint64(0);
    QTest::newRow("X3F, directory past the first 20 MiB")
        << x3f({.padBefore = 21 * kMiB}).bytes << kX3f << qint64(0);
    // The root table's last record is no ImageProps: the walk runs on to the medium's end.
    QByteArray noProps = crw({}).bytes;
    // Overwrites the root table's last record type, 14 bytes from the end, with 0x000B, so the
    // walk finds no ImageProps.
    putBytes(noProps, noProps.size() - 4 - 10, QByteArray::fromHex("0B00"));
    QTest::newRow("CRW, no ImageProps record: the walk ends at the medium's end")
        << noProps << kCrw << qint64(crw({}).jpegAt);
}

// Runs each large file once at sector 0 and expects size 0. A preview length equal to smallJpeg()
// is expected only where a JPEG offset is given.
void TestRecNonTiffRaw::largeFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, formatId);
    QFETCH(qint64, p1Offset);
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{0, false}, 4);
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(0));
    QCOMPARE(o.p1Offset, quint64(p1Offset));
    QCOMPARE(o.p1Length, quint32(p1Offset == 0 ? 0 : smallJpeg().size()));
}

// The files of tests/fixtures/cameraraw (made by scripts/make-fixtures-cameraraw.sh around an
// ImageMagick JPEG and exiftool's EXIF blocks; the benchmark and the fuzz entry use them too).
void TestRecNonTiffRaw::committedFiles_data()
{
    // Each fixture is named by file, with its format and expected title.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<QString>("title");
    const QString fuji = kDateTitle + QStringLiteral("FUJIFILM FinePix S2Pro");
    QTest::newRow("RAF, little-endian EXIF") << QStringLiteral("fuji.raf") << kRaf << fuji;
    QTest::newRow("RAF, big-endian EXIF") << QStringLiteral("fuji-be.raf") << kRaf << fuji;
    QTest::newRow("CRW") << QStringLiteral("canon.crw") << kCrw << QStringLiteral("(3072x2048)");
    QTest::newRow("X3F") << QStringLiteral("sigma.x3f") << kX3f
                         << kDateTitle + QStringLiteral("SIGMA SD10(64x48)");
    QTest::newRow("MRW") << QStringLiteral("minolta.mrw") << kMrw
                         << kDateTitle + QStringLiteral("MINOLTA(30x20)");
    QTest::newRow("MOS") << QStringLiteral("leaf.mos") << kMosBe << QStringLiteral("(1200x800)");
}

// Reads the fixture whole and recognises it at sector 37. The size must equal the file's length,
// and preview 1 must lie within the file.
void TestRecNonTiffRaw::committedFiles()
{
    QFETCH(QString, name);
    QFETCH(int, formatId);
    QFETCH(QString, title);
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/cameraraw/") + name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    const Outcome o = runRecogniser(file, uint8_t(formatId), Placement{37, true});
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(file.size()));
    QCOMPARE(o.title, title);
    // The first preview is a JPEG inside the file.
    QVERIFY(o.p1Offset != 0 && o.p1Offset + o.p1Length <= quint64(file.size()));
    // Preview 1 must start with FF D8, the JPEG start-of-image marker.
    QCOMPARE(file.mid(qsizetype(o.p1Offset), 2), QByteArray("\xFF\xD8"));
}

// The program's own signature list reaches each of these raws: each built file is found at its
// sector, sized, and filed under its own type (MOS before the plain TIFF rows).
void TestRecNonTiffRaw::rawScanTypesEachRaw()
{
    struct Placed
    {
        QByteArray bytes;
        QString type;
        uint64_t sector = 0;
    };
    QList<Placed> files{{raf({}).bytes, QStringLiteral("RAF")},
                        {crw({}).bytes, QStringLiteral("CRW")},
                        {x3f({}).bytes, QStringLiteral("X3F")},
                        {mrw({}).bytes, QStringLiteral("MRW")},
                        {mos({}), QStringLiteral("MOS")}};
    // Each file starts at a sector and takes ceil(size / 512) sectors plus 3 spare. The 7000-byte
    // MOS, for example, takes (7000 + 511) / 512 = 14 sectors.
    uint64_t next = 3;
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 3;
    }
    QList<QPair<uint64_t, QByteArray>> placed;
    for (const Placed &p : files)
        placed.append({p.sector, p.bytes});
    RecordingResults rec;
    // The medium is 16 sectors longer than the last file's end.
    QVERIFY(scanWithInstalledSignatures(placed, next + 16, 5, rec));

    // Maps each record id to its folder name, taken from the AddDirToTree events.
    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    // Holds the results lock while reading theApp's shared entry table.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        // Entries are looked up by the sector where each file was placed.
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, qPrintable(p.type));
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
        // The entry's parent folder must carry the file's type name.
        QCOMPARE(folders.value(found->pEntry->nParentId), p.type);
    }
}

QTEST_GUILESS_MAIN(TestRecNonTiffRaw)
#include "tst_rec_nontiffraw.moc"
