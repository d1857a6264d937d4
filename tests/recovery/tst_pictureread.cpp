// The reader of pictures kept by sector position (raw-scan photos and the pictures embedded in
// raw-camera files): where it reads, that it reads a picture at once, what a failing sector leaves,
// the camera fix-ups, and that nothing is touched outside what was read.

#include "PreviewKit.h"

#include "media/GlobalApp.h"
#include "platform/SaveFiles.h"
#include "recovery/PictureRead.h"

#include <QFileInfo>
#include <QtTest>

namespace {

class BytesSink : public ByteSink
{
public:
    QByteArray bytes;
    bool Write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
};

DosDir RawEntry(uint64_t start, uint64_t offset1, uint32_t length1, uint64_t offset2 = 0,
                uint32_t length2 = 0)
{
    DosDir e{};
    e.nId = 41;
    e.nStart = start;
    e.nEmbedded1Offset = offset1;
    e.dwEmbedded1Length = length1;
    e.nEmbedded2Offset = offset2;
    e.dwEmbedded2Length = length2;
    e.bAttributes = FatAttribute::Archive;
    return e;
}

} // namespace

class TestPictureRead : public QObject
{
    Q_OBJECT

private slots:
    void init() { theApp.g_bStop = 0; }

    void geometry_data()
    {
        QTest::addColumn<uint32_t>("unit");
        QTest::addColumn<quint64>("offset1");
        QTest::addColumn<uint32_t>("length1");
        QTest::addColumn<quint64>("offset2");
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<uint32_t>("position");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("carved JPEG") << 512u << quint64(0) << 100000u << quint64(0) << quint64(5000) << 0u
                                     << quint64(100864) << false;
        QTest::newRow("NEF picture at 0x2000") << 512u << quint64(0x2000) << 50000u << quint64(0)
                                               << quint64(5016) << 0u << quint64(50688) << true;
        QTest::newRow("optical, offset 5000") << 2048u << quint64(5000) << 1000u << quint64(0)
                                              << quint64(5002) << 904u << quint64(1536) << true;
        QTest::newRow("disk, offset 3000")
            << 512u << quint64(3000) << 1000u << quint64(0) << quint64(5005) << 440u << quint64(1536) << true;
        QTest::newRow("optical, offset 3000") << 2048u << quint64(3000) << 1000u << quint64(0)
                                              << quint64(5001) << 952u << quint64(1536) << true;
        QTest::newRow("second picture when the first has no offset")
            << 512u << quint64(0) << 777u << quint64(1536) << quint64(5003) << 0u << quint64(1536) << true;
    }
    void geometry()
    {
        QFETCH(uint32_t, unit);
        QFETCH(quint64, offset1);
        QFETCH(uint32_t, length1);
        QFETCH(quint64, offset2);
        const DosDir e = RawEntry(5000, offset1, length1, offset2, offset2 ? 900 : 0);
        const PictureRead read = RawPictureRead(e, 0, unit);
        QTEST(quint64(read.sector), "sector");
        QTEST(read.position, "position");
        QTEST(quint64(read.bytes), "bytes");
        QTEST(RawPictureOf(e).embedded, "embedded");
    }

    // A carved photo is read in one request and copied whole, with the 1024 bytes past it.
    void oneReadForAPicture()
    {
        TableMedium disk(8 << 20);
        disk.medium->put(0, Noise(8 << 20, 9));
        CopyFolder folder;
        const DosDir e = RawEntry(5000, 0, 100000);
        const QString path = WriteRawPictureCopy(folder.context(disk.drive), e, "IMG_1.JPEG");
        QCOMPARE(QFileInfo(path).fileName(), QString("410Scanned.jpg"));
        QCOMPARE(FileBytes(path), disk.medium->bytes(5000 * 512, 100864));
        QCOMPARE(disk.medium->takeReads().size(), size_t(1));
    }

    // A failing sector: the read is read again around it, the failing sector stays zero and every
    // other lands where it belongs, on disks and on optical media.
    void failingSector_data()
    {
        QTest::addColumn<uint32_t>("unit");
        QTest::newRow("disk") << 512u;
        QTest::newRow("optical") << 2048u;
    }
    void failingSector()
    {
        QFETCH(uint32_t, unit);
        TableMedium disk(8 << 20, 21, unit);
        disk.medium->put(0, Noise(8 << 20, 10));
        const uint64_t start = 100;
        const uint64_t step = 8ull * unit;
        disk.medium->failing.insert(start + 8 + 3); // inside the second step
        PictureRead read;
        read.drive = disk.drive;
        read.sector = start;
        read.unitBytes = unit;
        read.position = 7;
        read.bytes = 5 * step;
        BytesSink sink;
        QVERIFY(CopyPicture(read, sink));
        QByteArray expected = disk.medium->bytes(start * unit, qsizetype(read.bytes));
        expected.replace(qsizetype(step + 3 * unit), qsizetype(unit), QByteArray(qsizetype(unit), '\0'));
        QCOMPARE(sink.bytes, expected.mid(7));
    }

    // The fix-ups of ERF and MRW previews, and pictures whose start lies beyond what is read (a
    // position of 2047 in a read of 1024 bytes): nothing outside the read is touched or written.
    void fixups_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint32_t>("unit");
        QTest::addColumn<uint64_t>("offset");
        QTest::addColumn<uint32_t>("length");
        QTest::addColumn<QByteArray>("start"); // bytes at the picture's position
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ERF") << "A.ERF" << 512u << uint64_t(512 + 40) << 3000u
                             << QByteArray("\xEE\xD8\xFF", 3) << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("MRW") << "b.mrw" << 512u << uint64_t(600) << 3000u << QByteArray("\x00\xD8\xFF", 3)
                             << QByteArray("\xFF\xD8\xFF", 3);
        QTest::newRow("JPEG keeps its bytes")
            << "c.jpg" << 512u << uint64_t(600) << 3000u << QByteArray("\xEE\xD8\xFF", 3)
            << QByteArray("\xEE\xD8\xFF", 3);
        QTest::newRow("position past the read")
            << "d.ERF" << 2048u << uint64_t(2047) << 100u << QByteArray("\xEE", 1) << QByteArray();
        QTest::newRow("MRW with one byte read")
            << "e.mrw" << 2048u << uint64_t(1023) << 100u << QByteArray("\x00", 1) << QByteArray("\x00", 1);
    }
    void fixups()
    {
        QFETCH(QString, name);
        QFETCH(uint32_t, unit);
        QFETCH(uint64_t, offset);
        QFETCH(uint32_t, length);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, expected);
        TableMedium disk(1 << 20, 22, unit);
        disk.medium->put(0, Noise(1 << 20, 11));
        disk.medium->put(10 * unit + offset, start);
        CopyFolder folder;
        const QString path =
            WriteRawPictureCopy(folder.context(disk.drive, unit), RawEntry(10, offset, length), name);
        const QByteArray copy = FileBytes(path);
        const qsizetype wanted = qsizetype(PictureReadBytes(length)) - qsizetype(offset % unit);
        QCOMPARE(copy.size(), std::max<qsizetype>(0, wanted));
        QCOMPARE(copy.left(expected.size()), expected);
        if (copy.size() > 3)
            QCOMPARE(copy.mid(3), disk.medium->bytes(10 * unit + offset + 3, copy.size() - 3));
    }

    // A raw copy's name: ".jpg" for an entry with an embedded picture whatever its own extension,
    // the normalised spellings otherwise, the name itself without a dot.
    void copyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint64_t>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NEF with a picture") << "DSC.NEF" << uint64_t(0x2000) << "410Scanned.jpg";
        QTest::newRow("CR2 without") << "x.cr2" << uint64_t(0) << "410Scanned.cr2";
        QTest::newRow("TIFF") << "scan.TIFF" << uint64_t(0) << "410Scanned.tif";
        QTest::newRow("Jpeg as it is") << "p.Jpeg" << uint64_t(0) << "410Scanned.Jpeg";
        QTest::newRow("no dot") << "README" << uint64_t(0) << "410ScannedREADME";
    }
    void copyNames()
    {
        QFETCH(QString, name);
        QFETCH(uint64_t, offset);
        TableMedium disk(1 << 20);
        CopyFolder folder;
        const QString path = WriteRawPictureCopy(folder.context(disk.drive), RawEntry(10, offset, 500), name);
        QTEST(QFileInfo(path).fileName(), "expected");
    }
};

QTEST_GUILESS_MAIN(TestPictureRead)
#include "tst_pictureread.moc"
