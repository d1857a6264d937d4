#include "tst_rec_support.h"

#include <QtTest>

using namespace rec_test;

// JPEG files: the marker walk to the end of image, EXIF and Photoshop thumbnails, the title from
// EXIF and the frame header, the segments that end the walk, and hostile EXIF and APP13 data.
class TestRecJpeg : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void jpeg_data();
    void jpeg() { checkRow(); }
    void noEndWithin30MiB();
    void endMarkerAtChunkBoundary_data();
    void endMarkerAtChunkBoundary();
    void repeatedPhotoshopStartsEndQuickly();
    void failedReadAfterScanStartEndsTheWalk_data();
    void failedReadAfterScanStartEndsTheWalk();
};

namespace {

QByteArray segment(uint8_t marker, const QByteArray &payload)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    put16(s, 2, uint32_t(payload.size() + 2), true);
    return s + payload;
}

QByteArray app0()
{
    return segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
}

QByteArray sof(uint8_t marker, uint16_t width, uint16_t height)
{
    QByteArray p(15, '\0');
    p[0] = 8;
    put16(p, 1, height, true);
    put16(p, 3, width, true);
    p[5] = 3;
    return segment(marker, p);
}

// SOI, the given segments, a frame header, a scan with a little entropy-coded data, EOI.
QByteArray jpegWith(const QByteArray &segments, uint16_t width = 64, uint16_t height = 48)
{
    QByteArray j = QByteArray::fromHex("FFD8") + segments + sof(0xC0, width, height) +
                   segment(0xC4, QByteArray(20, '\x01')) + segment(0xDA, QByteArray(10, '\0'));
    j += QByteArray(300, '\x5A');
    j += QByteArray::fromHex("FF00"); // a stuffed FF is no marker
    j += QByteArray(100, '\x5A');
    return j + QByteArray::fromHex("FFD9");
}

// An APP1 EXIF segment with an IFD0 of the given entries; `values` follow IFD0 and the offsets of
// the entries count from the TIFF header.
QByteArray exifSegment(const QByteArray &mark, const QList<Entry> &entries, const QByteArray &values,
                       bool be = false)
{
    QByteArray tiff = mark;
    put32(tiff, 4, 8, be);
    putIfd(tiff, 8, entries, 0, be);
    tiff += values;
    return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

qint64 offsetOf(const QByteArray &file, const char *bytes, qsizetype from)
{
    return file.indexOf(QByteArray(bytes), from);
}

} // namespace

void TestRecJpeg::jpeg_data()
{
    addColumns();
    const QString size6448 = QStringLiteral("(64x48)");

    addRow("JFIF baseline", {.file = fixture("jfif.jpg"),
                             .formatId = kJpeg,
                             .accepted = true,
                             .size = kFileLength,
                             .exact = 1,
                             .p1Length = kSizeLength,
                             .title = size6448});
    addRow("progressive (SOF2)", {.file = fixture("progressive.jpg"),
                                  .formatId = kJpeg,
                                  .accepted = true,
                                  .size = kFileLength,
                                  .exact = 1,
                                  .p1Length = kSizeLength,
                                  .title = size6448});
    {
        // The EXIF thumbnail's start and end as the bytes of the file give them.
        const QString title = QStringLiteral("(Aug 15, 2010 02-30 PM)Canon Canon EOS 5D(64x48)");
        for (const char *name : {"jfif-exif.jpg", "exif-first.jpg"}) {
            const QByteArray f = fixture(name);
            const qint64 start = offsetOf(f, "\xFF\xD8\xFF", 2);
            const qint64 end = offsetOf(f, "\xFF\xD9", start) + 2;
            addRow(name, {.file = f,
                          .formatId = kJpeg,
                          .accepted = true,
                          .size = kFileLength,
                          .exact = 1,
                          .p1Offset = start,
                          .p1Length = end - start,
                          .title = title,
                          .date = QByteArray("20100815143000")});
        }
        const QByteArray ps = fixture("photoshop.jpg");
        const qint64 start = offsetOf(ps, "\xFF\xD8\xFF", 2);
        const qint64 end = offsetOf(ps, "\xFF\xD9", start) + 2;
        addRow("Photoshop APP13 thumbnail is preview 2", {.file = ps,
                                                          .formatId = kJpeg,
                                                          .accepted = true,
                                                          .size = kFileLength,
                                                          .exact = 1,
                                                          .p1Length = kSizeLength,
                                                          .p2Offset = start,
                                                          .p2Length = end - start,
                                                          .title = size6448});
    }
    {
        // The thumbnail starts two sectors after the APP13 marker.
        QByteArray resource =
            QByteArray("Photoshop 3.0\0", 14) + QByteArray(1100, '\x07') + tinyJfif() + QByteArray(5, '\x07');
        QByteArray f = jpegWith(app0() + segment(0xED, resource));
        const qint64 start = offsetOf(f, "\xFF\xD8\xFF", 2);
        addRow("APP13 thumbnail in a later sector", {.file = f,
                                                     .formatId = kJpeg,
                                                     .accepted = true,
                                                     .size = kFileLength,
                                                     .exact = 1,
                                                     .p1Length = kSizeLength,
                                                     .p2Offset = start,
                                                     .p2Length = qint64(tinyJfif().size()),
                                                     .title = size6448});
    }
    {
        // A walk that breaks off sizes the file to where it broke, but its end is not known: the
        // scan looks at the sectors inside too.
        QByteArray f = QByteArray::fromHex("FFD8") + app0() + segment(0xDB, QByteArray(64, '\x02'));
        const qint64 at = f.size();
        f += sof(0xC1, 64, 48) + QByteArray(200, '\x5A') + QByteArray::fromHex("FFD9");
        addRow("extended sequential (C1) ends the walk", {.file = f,
                                                          .formatId = kJpeg,
                                                          .accepted = true,
                                                          .size = at + 1,
                                                          .exact = 0,
                                                          .p1Length = kSizeLength});
        QByteArray g = QByteArray::fromHex("FFD8") + app0();
        const qint64 at10 = g.size();
        g += segment(0xEA, QByteArray(30, '\x03')) + sof(0xC0, 64, 48) + QByteArray(100, '\x5A');
        addRow("APP10 ends the walk", {.file = g,
                                       .formatId = kJpeg,
                                       .accepted = true,
                                       .size = at10 + 1,
                                       .exact = 0,
                                       .p1Length = kSizeLength});
    }
    addRow("FF D8 FF DB: no application segment, refused",
           {.file = QByteArray::fromHex("FFD8FFDB0043") + QByteArray(600, '\x01'), .formatId = kJpeg});
    {
        const QByteArray values = QByteArray("Nikon\0D70\0", 10);
        const QList<Entry> entries{{271, 2, 6, 8 + 2 + 24 + 4}, {272, 2, 4, 8 + 2 + 24 + 4 + 6}};
        addRow("EXIF with neither byte-order mark is read little-endian",
               {.file = jpegWith(app0() + exifSegment(QByteArray("XX\0*", 4), entries, values)),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = QStringLiteral("Nikon D70(64x48)")});
        addRow("big-endian EXIF, EXIF first",
               {.file = jpegWith(exifSegment(QByteArray("MM\0*", 4), entries, values, true)).mid(0),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = QStringLiteral("Nikon D70(64x48)")});
    }
    {
        // A Make of 129 bytes leaves no room for itself or the Model.
        const QByteArray make(129, 'M');
        const QByteArray values = make + QByteArray("D70\0", 4);
        const QList<Entry> entries{{271, 2, 129, 38}, {272, 2, 4, 38 + 129}};
        addRow("Make of 129 bytes: no make-and-model text",
               {.file = jpegWith(app0() + exifSegment(QByteArray("II*\0", 4), entries, values)),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = size6448});
        const QByteArray make127(126, 'M');
        const QList<Entry> fits{{271, 2, 127, 38}, {272, 2, 4, 38 + 127}};
        addRow("Make of 127 bytes fits, the Model does not",
               {.file = jpegWith(
                    app0() + exifSegment(QByteArray("II*\0", 4), fits, make127 + QByteArray("\0D70\0", 5))),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = QString(make127) + QStringLiteral(" (64x48)")});
    }
    {
        // Hostile EXIF: a Make of length 0, a Model claiming 4 GiB, a DateTime claiming 4 GiB.
        const QList<Entry> entries{{271, 2, 0, 38}, {272, 2, 0xFFFFFFFF, 38}, {306, 2, 0xFFFFFFFF, 38}};
        addRow("EXIF lengths 0 and 2^32-1",
               {.file = jpegWith(app0() + exifSegment(QByteArray("II*\0", 4), entries, QByteArray(40, 'x'))),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = QStringLiteral("()(64x48)")});
        QList<Entry> many;
        addRow("EXIF with an entry count of 65535",
               {.file = jpegWith(app0() + exifSegment(QByteArray("II*\0", 4), many, QByteArray(40, 'x'))
                                              .replace(18, 2, QByteArray("\xFF\xFF", 2))),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = size6448});
    }
    {
        // A thumbnail start in the EXIF segment without its end: the file itself is the picture.
        const QByteArray values = QByteArray::fromHex("FFD8FFE0") + QByteArray(20, '\x11');
        addRow("EXIF thumbnail without its end",
               {.file = jpegWith(app0() + exifSegment(QByteArray("II*\0", 4), {{700, 7, 24, 26}}, values)),
                .formatId = kJpeg,
                .accepted = true,
                .size = kFileLength,
                .exact = 1,
                .p1Length = kSizeLength,
                .title = size6448});
    }
    {
        // A segment length of 0 still moves the walk on.
        QByteArray f = QByteArray::fromHex("FFD8") + app0() + QByteArray::fromHex("FFFE0000");
        f += QByteArray(100, '\x01');
        addRow("comment of length 0", {.file = f,
                                       .formatId = kJpeg,
                                       .accepted = true,
                                       .size = qint64(app0().size() + 2 + 2 + 1),
                                       .exact = 0,
                                       .p1Length = kSizeLength});
    }
}

// No end-of-image marker within 30 MiB behind the start of scan: the walk stops about 30 MiB on.
void TestRecJpeg::noEndWithin30MiB()
{
    QByteArray f = jpegWith(app0());
    const qint64 sos = f.indexOf(QByteArray::fromHex("FFDA"));
    f.truncate(sos + 12);
    f += QByteArray(31 << 20, '\x5A');
    const Outcome o = runRecogniser(f, kJpeg, Placement{3, false}, 0);
    QVERIFY(o.accepted);
    QVERIFY2(o.size >= quint64(sos) + (30u << 20) - 1024 && o.size <= quint64(sos) + (30u << 20) + 1024,
             qPrintable(QString::number(o.size)));
}

// The end-of-image search reads 1 MiB at a time; a marker split over two reads, or lying in the
// first bytes of the second read, still ends the file.
void TestRecJpeg::endMarkerAtChunkBoundary_data()
{
    QTest::addColumn<int>("fromBoundary");
    QTest::newRow("split over the boundary") << -1;
    QTest::newRow("first bytes of the next read") << 0;
    QTest::newRow("before the first read's start offset") << 200;
}

void TestRecJpeg::endMarkerAtChunkBoundary()
{
    QFETCH(int, fromBoundary);
    // A comment puts the scan's data 300 bytes into a sector, so each read starts there.
    QByteArray f = QByteArray::fromHex("FFD8") + app0();
    const qsizetype pad = (300 - (f.size() + 4 + 2) % 512 + 512) % 512;
    f += segment(0xFE, QByteArray(int(pad), 'c')) + segment(0xDA, QByteArray(10, '\0'));
    const qsizetype s = f.indexOf(QByteArray::fromHex("FFDA")) + 2; // where the search starts
    QCOMPARE(s % 512, qsizetype(300));
    const qsizetype boundary = s - s % 512 + (1 << 20);
    f += QByteArray(boundary + fromBoundary - f.size(), '\x5A');
    f += QByteArray::fromHex("FFD9");
    const Outcome o = runRecogniser(f, kJpeg, Placement{5, true});
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(f.size()));
}

// An APP13 segment full of JPEG starts: the search goes on behind each start it meets, so it
// moves through the segment to the last one instead of meeting the first again and again.
void TestRecJpeg::repeatedPhotoshopStartsEndQuickly()
{
    QByteArray resource;
    while (resource.size() < 65000)
        resource += QByteArray::fromHex("FFD8FF");
    const QByteArray f = jpegWith(app0() + segment(0xED, resource));
    const Outcome o = runRecogniser(f, kJpeg, Placement{1, true});
    QVERIFY(o.accepted);
    QCOMPARE(o.size, quint64(f.size()));
    const qint64 app13 = f.indexOf(QByteArray::fromHex("FFED"));
    QCOMPARE(o.p2Offset, quint64(app13 + 4 + resource.size() - 3));
    QCOMPARE(o.p2Length, 0u);
}

void TestRecJpeg::failedReadAfterScanStartEndsTheWalk_data()
{
    QTest::addColumn<bool>("searchUnreadable");
    QTest::addColumn<int>("maxHits"); // reads that meet the bad sector
    // A bad sector far behind the end of image, inside the search's first read: the sector layer
    // reads around it, which costs about as many failing reads as halving the read takes to find
    // it, and the search finds the end.
    QTest::newRow("a bad sector inside the search's read") << false << 12;
    // The start of scan ends its sector, and nothing behind it can be read. Each read of the walk's
    // window over the first two sectors meets the bad one twice (whole, then alone).
    QTest::newRow("nothing of the search's read can be read") << true << 16;
}

// A read of the end-of-image search that fails (nothing behind the start of scan can be read) ends
// the walk at the start of scan: the search is not begun again at the same place, which read the
// failing area for as long as the walk may run (tens of thousands of 1 MiB reads).
void TestRecJpeg::failedReadAfterScanStartEndsTheWalk()
{
    QFETCH(bool, searchUnreadable);
    // A comment segment moves the start of scan to the last two bytes of the first sector.
    QByteArray f = jpegWith(searchUnreadable ? app0() + segment(0xFE, QByteArray(443, 'c')) : app0());
    const qint64 sos = f.indexOf(QByteArray::fromHex("FFDA"));
    const qint64 end = f.size();
    f.resize(searchUnreadable ? 1024 : 128 * 1024, '\x5A');
    const uint64_t bad = searchUnreadable ? 512 : 64 * 1024;
    QVERIFY(!searchUnreadable || sos == 510);
    auto source =
        std::make_shared<FlakySource>(f, std::vector<std::pair<uint64_t, uint64_t>>{{bad, bad + 512}});
    DeviceSlot slot;
    slot.source = source;
    DeviceTable::instance().setDisk(0, slot);
    HeaderEntry header;
    std::memset(&header, 0, sizeof header);
    header.FormatId = kJpeg;
    DosDir out{};
    uint8_t exact = 0;
    RawFileSys raw;
    QVERIFY(raw.CallRecogniser(header, &out, 0x80, 0, &exact, 0));
    QCOMPARE(out.nSize, quint64(searchUnreadable ? sos : end));
    QFETCH(int, maxHits);
    QVERIFY2(source->hits(0) <= maxHits, qPrintable(QString::number(source->hits(0))));
}

QTEST_GUILESS_MAIN(TestRecJpeg)
#include "tst_rec_jpeg.moc"
