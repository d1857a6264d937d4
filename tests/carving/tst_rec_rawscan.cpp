#include "tst_rec_support.h"

#include "common/RecordingResults.h"
#include "media/ByteReader.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rec_test;

// A raw scan with the program's own signature list over a disk holding one picture of every kind,
// back to back at odd sectors with random bytes between them: each is found at its sector with
// its exact size, so what the savers copy is the original file.
class TestRecRawScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup()
    {
        ResetAppState();
        DeviceTable::instance().clear();
    }
    void everyPictureFoundWithItsSize();
    void photoWrittenOverAnother_data();
    void photoWrittenOverAnother();

private:
    QTemporaryDir m_config;
};

namespace {

// A camera-like photo: the fixture's opening (APP0, an EXIF segment with its thumbnail, tables and
// the start of scan), its APP0 grown by `pad` bytes (which moves the thumbnail on), then
// `scanBytes` of entropy-coded data, random with every FF stuffed, and the end-of-image marker.
QByteArray photo(quint32 seed, qsizetype scanBytes, int pad = 0)
{
    QByteArray f = fixture("jfif-exif.jpg");
    qsizetype at = 2;
    while (uint8_t(f[at + 1]) != 0xDA)
        at += 2 + ByteReader(f).u16be(size_t(at + 2));
    f.truncate(at + 2 + 12);
    f.insert(20, QByteArray(pad, '\0'));
    put16(f, 4, uint32_t(16 + pad), true);
    QRandomGenerator rng(seed);
    QByteArray scan;
    scan.reserve(scanBytes + 1);
    while (scan.size() < scanBytes) {
        const auto b = char(rng.bounded(256));
        scan.append(b);
        if (uint8_t(b) == 0xFF)
            scan.append('\0');
    }
    scan.truncate(scanBytes);
    if (uint8_t(scan.back()) == 0xFF)
        scan.back() = '\x5A';
    return f + scan + QByteArray::fromHex("FFD9");
}

// Pieces of photos laid on a disk of zeros, each at a sector.
struct Layout
{
    QByteArray disk = QByteArray(16 * 512, '\0');
    // Puts `bytes` at the next sector (after `gap` sectors of zeros); returns its sector.
    quint64 put(const QByteArray &bytes, int gap = 0)
    {
        disk.append(QByteArray(gap * 512, '\0'));
        const quint64 sector = quint64(disk.size() / 512);
        disk.append(bytes);
        disk.append(QByteArray((512 - disk.size() % 512) % 512, '\0'));
        return sector;
    }
};

} // namespace

void TestRecRawScan::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    SetPreviewPreference(false);
}

void TestRecRawScan::everyPictureFoundWithItsSize()
{
    struct Placed
    {
        const char *name;
        QByteArray bytes;
        uint64_t sector;
    };
    QList<Placed> files;
    for (const char *name :
         {"jfif.jpg",      "exif-first.jpg", "jfif-exif.jpg", "progressive.jpg", "photoshop.jpg",
          "datafirst.tif", "ifd-front.tif",  "strips.tif",    "bigendian.tif",   "multipage.tif",
          "newdoc.tif",    "plain.png",      "plain.gif",     "animated.gif",    "header40.bmp",
          "header124.bmp", "plain.tga",      "footer.tga",    "raw.psd",         "rle.psd",
          "plain.jp2",     "gray8.pgm",      "gray16.pgm",    "plain.iff",       "single.djvu",
          "multi.djvu"})
        files.append({name, fixture(name), 0});
    {
        QByteArray pain = QByteArray("Pain") + QByteArray(32, '\x01');
        QByteArray tag("\x7E\x42\x4B\0\0\0", 6);
        put32(tag, 6, 700, false);
        pain += tag + QByteArray(700, '\x03');
        files.append({"built.pain", pain, 0});
    }

    // Odd start sectors, one to three sectors of random bytes between the files.
    uint64_t next = 3;
    QRandomGenerator rng(1234);
    for (Placed &p : files) {
        p.sector = next;
        next += (uint64_t(p.bytes.size()) + 511) / 512 + 1 + rng.bounded(3);
        if (next % 2 == 0)
            ++next;
    }
    MemoryImage image(next + 16);
    image.bytes = filler(image.bytes.size(), 99);
    for (const Placed &p : files) {
        image.put(p.sector, p.bytes);
        // The rest of the file's last sector is random too, not zeros.
    }
    const uint8_t drive = image.attach();

    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY(theApp.g_pActiveHeaders);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;

    RecordingResults rec;
    RawFileSys raw;
    rec.attachRawScan(&raw);
    raw.ScanSectors(0, next + 16, drive);

    QHash<quint64, QString> folders;
    for (const RecordingResults::Event &e : rec.only(RecordingResults::Call::AddDirToTree))
        folders.insert(e.record.nId, e.name);
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const Placed &p : files) {
        DosDirRef *found = theApp.g_EntryById.value(p.sector);
        QVERIFY2(found, p.name);
        QCOMPARE(found->pEntry->nSize, quint64(p.bytes.size()));
        // Filed in the folder of its type ("JPEG", "TIFF" ...), named after its extension.
        const QString suffix = QString::fromLatin1(p.name).section(QLatin1Char('.'), -1).toUpper();
        const QString type = suffix == QLatin1String("JPG")   ? QStringLiteral("JPEG")
                             : suffix == QLatin1String("TIF") ? QStringLiteral("TIFF")
                                                              : suffix;
        QCOMPARE(folders.value(found->pEntry->nParentId), type);
    }
}

// A card reuses a deleted photo's clusters: a new photo B lies inside what is left of an older A.
// B is found whole at its sector. A's scan data cannot hold B's start, so A is cut there and listed
// with what lies before it; where A breaks off in its own segments, its sectors are looked at too.
// A picture inside a photo's own segments does not cut it. Each layout is scanned with the signature
// index and its read-ahead and with the plain reference, which read the medium differently.
void TestRecRawScan::photoWrittenOverAnother_data()
{
    QTest::addColumn<QByteArray>("disk");
    QTest::addColumn<QList<quint64>>("sectors"); // every file found, in order
    QTest::addColumn<QList<qint64>>("sizes");    // their sizes; -1: not looked at
    const QByteArray a = photo(1, 300000);
    const QByteArray b = photo(2, 200000);
    {
        Layout l;
        const quint64 at = l.put(a.left(65536));
        const quint64 bt = l.put(b);
        l.put(a.mid(65536));
        QTest::newRow("head of A, B, rest of A")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{65536, b.size()};
    }
    {
        Layout l;
        const quint64 at = l.put(a.left(65536));
        const quint64 bt = l.put(b);
        QTest::newRow("head of A, then B")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{65536, b.size()};
    }
    {
        // Twenty small photos ahead of A in the same batch of the scan: more pictures than the
        // read-ahead notes for a batch.
        Layout l;
        QList<quint64> sectors;
        QList<qint64> sizes;
        const QByteArray small = fixture("jfif.jpg");
        for (int n = 0; n < 20; ++n) {
            sectors << l.put(small);
            sizes << small.size();
        }
        sectors << l.put(a.left(65536)) << l.put(b);
        sizes << 65536 << b.size();
        QTest::newRow("twenty photos, head of A, then B") << l.disk << sectors << sizes;
    }
    {
        // B starts two batches of the scan after A's start of scan.
        const QByteArray big = photo(3, 2500000);
        Layout l;
        const quint64 at = l.put(big.left(1536 * 1024));
        const quint64 bt = l.put(b);
        l.put(big.mid(1536 * 1024));
        QTest::newRow("head of A reaching into the next batch, B, rest of A")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{1536 * 1024, b.size()};
    }
    {
        // A ends on a sector's end: the sector right behind it is looked at.
        const qsizetype opening = a.size() - 300000;
        const QByteArray whole = photo(4, 600 * 512 - opening);
        QCOMPARE(whole.size(), qsizetype(600 * 512));
        Layout l;
        const quint64 at = l.put(whole);
        const quint64 bt = l.put(b);
        QTest::newRow("A of whole sectors, B right behind")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{whole.size(), b.size()};
    }
    {
        Layout l;
        const quint64 at = l.put(a);
        const quint64 bt = l.put(b, 3);
        QTest::newRow("A whole, then B")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{a.size(), b.size()};
    }
    {
        // What is left of A ends inside its EXIF segment: its walk breaks off inside B.
        Layout l;
        const quint64 at = l.put(a.left(512));
        const quint64 bt = l.put(b);
        QTest::newRow("head of A inside its own segments, then B")
            << l.disk << QList<quint64>{at, bt} << QList<qint64>{-1, b.size()};
    }
    {
        // The EXIF thumbnail starts a sector: it is part of A, which is found whole.
        const QByteArray padded = photo(5, 300000, 512 - 376);
        QCOMPARE(padded.indexOf(QByteArray::fromHex("FFD8FFE0"), 2), qsizetype(512));
        Layout l;
        const quint64 at = l.put(padded);
        QTest::newRow("thumbnail at a sector's start")
            << l.disk << QList<quint64>{at} << QList<qint64>{padded.size()};
    }
}

void TestRecRawScan::photoWrittenOverAnother()
{
    QFETCH(QByteArray, disk);
    QFETCH(QList<quint64>, sectors);
    QFETCH(QList<qint64>, sizes);
    MemoryImage image(0);
    image.bytes = disk + QByteArray(64 * 512, '\0');
    const uint8_t drive = image.attach();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR) + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    for (const RawFileSys::MatchMode mode : {RawFileSys::MatchMode::Indexed, RawFileSys::MatchMode::Plain}) {
        ResetAppState();
        RecordingResults rec;
        RawFileSys raw;
        raw.SetMatchMode(mode);
        rec.attachRawScan(&raw);
        raw.ScanSectors(0, quint64(image.bytes.size() / 512), drive);
        QList<quint64> foundSectors;
        QList<qint64> foundSizes;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            for (quint64 id : std::as_const(theApp.g_EntryIds)) {
                foundSectors.append(id);
                foundSizes.append(qint64(theApp.g_EntryById.value(id)->pEntry->nSize));
            }
        }
        QCOMPARE(foundSectors, sectors);
        for (qsizetype n = 0; n < sizes.size(); ++n) {
            if (sizes[n] >= 0)
                QCOMPARE(foundSizes[n], sizes[n]);
        }
    }
}

QTEST_GUILESS_MAIN(TestRecRawScan)
#include "tst_rec_rawscan.moc"
