// Carving of free clusters and the sector scan of a volume without a usable boot sector.

#include "FatTestKit.h"

#include "common/AppState.h"

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "scanners/fat/CDosPartition.h"

#include <QSignalSpy>
#include <QtTest>

using Event = RecordingResults::Event;

namespace {

// A sector that the stand-in recogniser sizes: the signature, then the size at byte 4.
QByteArray hitSector(const QByteArray &signature, uint32_t size, char fill)
{
    QByteArray s(512, fill);
    s.replace(0, signature.size(), signature);
    for (int i = 0; i < 4; ++i)
        s[4 + i] = char((size >> (8 * i)) & 0xFF);
    return s;
}

const QByteArray kJpegSig("\xFF\xD8\xFF", 3);
const QByteArray kUserSig("QVXDATA!", 8);

// A sector of the user type: its signature and nothing the stand-in recogniser reads.
QByteArray userSector(char fill)
{
    QByteArray s(512, fill);
    s.replace(0, kUserSig.size(), kUserSig);
    return s;
}

struct Layout
{
    qsizetype dataStart = 0; // byte offset of cluster 2
    int clusterBytes = 512;
    qsizetype at(uint64_t cluster) const { return dataStart + qsizetype(cluster - 2) * clusterBytes; }
};

Layout layoutOf(const QByteArray &image)
{
    FatBootSummary boot;
    CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(image.constData()), 512, boot);
    Layout l;
    l.dataStart =
        (qsizetype(boot.reservedSectors) + 2 * qsizetype(boot.sectorsPerFat) + boot.rootDirSectors) * 512;
    l.clusterBytes = boot.sectorsPerCluster * 512;
    return l;
}

QList<qulonglong> carvedStarts(const ResultsFixture &fixture)
{
    QList<qulonglong> out;
    for (const Event &e : fixture.entries()) {
        if (e.kind == 2 && !(e.record.bAttributes & FatAttribute::Folder))
            out << e.record.nStart;
    }
    return out;
}

QList<SignatureRow> carveRows(uint32_t userKb = 3)
{
    return {
        {"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg},
        {"QVX", 0, kUserSig, kFirstUserFormatId, userKb},
    };
}

} // namespace

class TestFatCarve : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ForgetVolume();
        ResetAppState();
    }

    // 2,502 carved JPEG files: "JPEG" takes 2,501 of them, "JPEG1" the last, both under
    // "Raw Files", which comes right after the root when the walk kept nothing.
    void typeFoldersHoldAtMost2501Files()
    {
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        const Layout l = layoutOf(bytes);
        for (uint64_t c = 100; c < 100 + 2502; ++c)
            bytes.replace(l.at(c), 512, hitSector(kJpegSig, 512, 'j'));
        ServeVolume(bytes);
        TestSignatures signatures(carveRows());
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);

        const QList<Event> &events = fixture.results.events;
        QVERIFY(events.size() > 3);
        QCOMPARE(events[0].call, RecordingResults::Call::CreateRootEntry);
        QCOMPARE(events[1].name, QString("Raw Files"));
        QCOMPARE(events[1].record.nParentId, uint64_t(1));
        QCOMPARE(events[1].record.bCarved, uint8_t(1));
        QCOMPARE(events[2].name, QString("JPEG"));
        QCOMPARE(events[2].record.nParentId, events[1].record.nId);
        const uint64_t jpegId = events[2].record.nId;
        const Event jpeg1 = fixture.entry("JPEG1");
        QCOMPARE(jpeg1.record.nParentId, events[1].record.nId);
        int inFirst = 0;
        int inSecond = 0;
        for (const Event &e : fixture.entries()) {
            QCOMPARE(e.kind, 2);
            QCOMPARE(e.fsCode, 1);
            inFirst += e.record.nParentId == jpegId;
            inSecond += e.record.nParentId == jpeg1.record.nId;
        }
        QCOMPARE(inFirst, 2501);
        QCOMPARE(inSecond, 1);
        const Event last = fixture.entries().last();
        QCOMPARE(last.name, QString("2601.JPEG"));
        QCOMPARE(last.record.nStart, uint64_t(2601));
        QCOMPARE(last.record.nSize, uint64_t(512));
        QCOMPARE(theApp.g_nFilesFound.load(), 2502u);
        QCOMPARE(theApp.g_nFoldersFound.load(), 4u);
    }

    // A file sized exactly is not searched again inside its own clusters, also when it runs over
    // the end of a 2048-sector batch.
    void exactSizeSkipsTheFilesClusters_data()
    {
        QTest::addColumn<QList<qulonglong>>("hits"); // clusters holding a signature
        QTest::addColumn<QList<uint>>("sizes");      // size each one claims
        QTest::addColumn<QList<qulonglong>>("found");
        QTest::newRow("inside a batch") << QList<qulonglong>{10, 11, 12, 13}
                                        << QList<uint>{1536, 512, 512, 512} << QList<qulonglong>{10, 13};
        QTest::newRow("across a batch boundary")
            << QList<qulonglong>{2048, 2049, 2050, 2051} << QList<uint>{1536, 512, 512, 512}
            << QList<qulonglong>{2048, 2051};
        QTest::newRow("spanning a whole batch")
            << QList<qulonglong>{1000, 2000, 3099, 3100} << QList<uint>{2100 * 512, 512, 512, 512}
            << QList<qulonglong>{1000, 3100};
    }
    void exactSizeSkipsTheFilesClusters()
    {
        QFETCH(QList<qulonglong>, hits);
        QFETCH(QList<uint>, sizes);
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        const Layout l = layoutOf(bytes);
        for (int i = 0; i < hits.size(); ++i)
            bytes.replace(l.at(hits[i]), 512, hitSector(kJpegSig, sizes[i], 'k'));
        ServeVolume(bytes);
        TestSignatures signatures(carveRows());
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);
        QTEST(carvedStarts(fixture), "found");
    }

    // Deleted pictures whose directory entries were wiped are found by carving alone, sized by the
    // JPEG recogniser, and read back whole.
    void deletedFilesWithoutEntriesAreCarved()
    {
        FatImage image({"-F", "16", "-s", "2"}, 16384);
        QVERIFY(image.isValid());
        const QByteArray sunset = FatFixture("sunset.jpg");
        const QByteArray beach = FatFixture("beach.jpg");
        QVERIFY(image.put("/SUNSET.JPG", sunset) && image.put("/BEACH.JPG", beach) &&
                image.put("/LAST.TXT", "x"));
        QVERIFY(image.del("/SUNSET.JPG") && image.del("/BEACH.JPG"));
        QByteArray bytes = image.bytes();
        for (const QByteArray &name : {QByteArray("SUNSET  JPG"), QByteArray("BEACH   JPG")}) {
            const qsizetype at = FatImage::findEntry(bytes, name, true);
            QVERIFY(at > 0);
            bytes.replace(at, 32, QByteArray(32, '\0'));
            bytes[at] = char(0xE5);
        }
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);
        QList<QByteArray> carved;
        for (const Event &e : fixture.entries()) {
            if (e.kind == 2 && !(e.record.bAttributes & FatAttribute::Folder)) {
                QCOMPARE(e.record.bCarved, uint8_t(1));
                QVERIFY(e.name.endsWith(".JPEG"));
                carved << ReadBack(scanner, e.record, true);
            }
        }
        QCOMPARE(carved, (QList<QByteArray>{sunset, beach}));
        QCOMPARE(fixture.entry("JPEG").record.nParentId, fixture.entry("Raw Files").record.nId);
    }

    // A photo written over the rest of a deleted one (a card reuses its clusters): the older photo's
    // scan data cannot hold the newer one's start, so it is carved up to there and the newer photo
    // is carved whole at its own cluster.
    void photoWrittenOverADeletedOneIsCarvedWhole()
    {
        FatImage image({"-F", "16", "-s", "2"}, 16384);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        const Layout l = layoutOf(bytes);
        const QByteArray older = FatFixture("sunset.jpg");
        const QByteArray newer = FatFixture("beach.jpg");
        const qsizetype head = 2 * l.clusterBytes;
        bytes.replace(l.at(10), head, older.left(head));
        bytes.replace(l.at(12), newer.size(), newer);
        bytes.replace(l.at(13), older.size() - head, older.mid(head));
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);
        QList<QByteArray> carved;
        for (const Event &e : fixture.entries()) {
            if (e.kind == 2 && !(e.record.bAttributes & FatAttribute::Folder))
                carved << ReadBack(scanner, e.record, true);
        }
        QCOMPARE(carvedStarts(fixture), (QList<qulonglong>{10, 12}));
        QCOMPARE(carved, (QList<QByteArray>{older.left(head), newer}));
    }

    // A volume of 3000 sectors or fewer reads one sector per cluster.
    void smallVolumeCarvesClusterByCluster()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        const Layout l = layoutOf(bytes);
        bytes.replace(l.at(40), 512, hitSector(kJpegSig, 700, 'a'));
        bytes.replace(l.at(42), 512, hitSector(kJpegSig, 100, 'b'));
        ServeVolume(bytes);
        TestSignatures signatures(carveRows());
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        CDosPartition scanner;
        QSignalSpy progress(&scanner, qOverload<const QString &, const QString &, const QString &>(
                                          &CDosPartition::ProcessInfo));
        ScanVolume(scanner, 0, 2880);
        QCOMPARE(carvedStarts(fixture), (QList<qulonglong>{40, 42}));
        QCOMPARE(fixture.entry("40.JPEG").record.nSize, uint64_t(700));
        QCOMPARE(ReadBack(scanner, fixture.entry("42.JPEG").record, true),
                 hitSector(kJpegSig, 100, 'b').left(100));
        // One batch per cluster, but none for the second cluster of the first file; the first
        // batch shows no clock texts.
        const uint64_t limit = scanner.DataLimit();
        QCOMPARE(progress.size(), int(limit - 3));
        QCOMPARE(progress.first().at(0).toString(), "Reading Cluster 2  of  " + QString::number(limit));
        QCOMPARE(progress.first().at(1).toString(), QString());
        QCOMPARE(progress.first().at(2).toString(), QString());
    }

    // A user-defined type grows cluster by cluster over the following free clusters until its
    // stored size (rounded up to a cluster) or until a free cluster starts with a signature.
    void userTypeGrowsOverFreeClusters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::addColumn<uint>("storedKb");
        QTest::addColumn<int>("signatureAfter"); // clusters after the start; 0 for none
        QTest::addColumn<int>("usedAfter");      // a cluster in use after the start; 0 for none
        QTest::addColumn<qulonglong>("size");
        const QStringList one{"-F", "16", "-s", "1"};
        QTest::newRow("up to the stored size") << one << 16384 << 3u << 0 << 0 << 3072ull;
        QTest::newRow("ends at the next signature") << one << 16384 << 3u << 3 << 0 << 1536ull;
        QTest::newRow("passes over a cluster in use") << one << 16384 << 3u << 0 << 2 << 3072ull;
        QTest::newRow("rounded up to a whole cluster")
            << QStringList{"-F", "16", "-s", "4"} << 32768 << 3u << 0 << 0 << 4096ull;
    }
    void userTypeGrowsOverFreeClusters()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        QFETCH(uint, storedKb);
        QFETCH(int, signatureAfter);
        QFETCH(int, usedAfter);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        // A small file takes cluster 3 (after the root of FAT16 there is none in the data area).
        QVERIFY(image.put("/A.TXT", "x"));
        QByteArray bytes = image.bytes();
        const Layout l = layoutOf(bytes);
        const uint64_t start = 50;
        bytes.replace(l.at(start), 512, userSector('u'));
        if (signatureAfter)
            bytes.replace(l.at(start + signatureAfter), 512, hitSector(kJpegSig, 512, 'j'));
        if (usedAfter) {
            FatBootSummary boot;
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot);
            for (qsizetype copy :
                 {qsizetype(boot.reservedSectors), qsizetype(boot.reservedSectors + boot.sectorsPerFat)}) {
                const qsizetype at = copy * 512 + 2 * qsizetype(start + usedAfter);
                bytes[at] = char(0xFF);
                bytes[at + 1] = char(0xFF);
            }
        }
        ServeVolume(bytes);
        TestSignatures signatures(carveRows(storedKb));
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, uint64_t(kib) * 2);
        const Event user = fixture.entry(QString::number(start) + ".QVX");
        QCOMPARE(user.record.nStart, qulonglong(start));
        QTEST(qulonglong(user.record.nSize), "size");
        // Its clusters are not looked at again; the signature that ended it is a file of its own.
        QCOMPARE(carvedStarts(fixture).count(start + 1), 0);
        if (signatureAfter)
            QVERIFY(carvedStarts(fixture).contains(start + signatureAfter));
    }

    // Carving sizes every built-in FormatId with the recogniser the raw scan uses for it (the
    // highest ones included); only ids from kFirstUserFormatId on are user types sized over free
    // clusters.
    void carvingUsesTheSharedRecogniserTable_data()
    {
        QTest::addColumn<int>("formatId");
        QTest::addColumn<qulonglong>("size");
        QTest::newRow("MOS, big-endian") << FormatIds::kMosBe << 700ull;
        QTest::newRow("PGM, CR") << FormatIds::kPgmCr << 700ull;
        QTest::newRow("MXF") << FormatIds::kMxf << 700ull;
        QTest::newRow("last built-in") << FormatIds::kLastBuiltIn << 700ull;
        QTest::newRow("first user type, of 2 KB") << int(kFirstUserFormatId) << 2048ull;
    }
    void carvingUsesTheSharedRecogniserTable()
    {
        QFETCH(int, formatId);
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        QByteArray sector = hitSector(QByteArray("SIG", 3), 700, 's');
        bytes.replace(layoutOf(bytes).at(30), 512, sector);
        ServeVolume(bytes);
        TestSignatures signatures({{"XYZ", 0, QByteArray("SIG", 3), uint8_t(formatId), 2}});
        LengthFieldRecogniser recogniser{uint8_t(formatId)};
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 2880);
        QTEST(qulonglong(fixture.entry("30.XYZ").record.nSize), "size");
    }

    // A recogniser that rejects a hit lets the next signature that matches try.
    void rejectedHitGoesToTheNextSignature()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        bytes.replace(layoutOf(bytes).at(30), 512, hitSector(kJpegSig, 600, 'r'));
        ServeVolume(bytes);
        QList<SignatureRow> rows = carveRows();
        rows.prepend({"TIFF, TIF", 0, kJpegSig, FormatIds::kTiffLe});
        TestSignatures signatures(rows);
        RawFileSys::SetRecogniserOverride(
            FormatIds::kTiffLe, [](RawFileSys &, DosDir *, uint8_t, uint64_t, uint8_t *) { return false; });
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 2880);
        RawFileSys::SetRecogniserOverride(FormatIds::kTiffLe, nullptr);
        QCOMPARE(fixture.countNamed("30.JPEG"), 1);
        QCOMPARE(fixture.countNamed("TIFF"), 0);
    }

    // Without a usable boot sector every sector of the range is matched; a found file's "cluster"
    // is its sector on the device, and the cluster helpers read it back from there.
    void sectorScanWithoutBootSector()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QByteArray volume = image.bytes();
        volume.replace(0, 512, QByteArray(512, '\0'));
        QByteArray jpeg = hitSector(kJpegSig, 1000, 'p') + QByteArray(488, 'q');
        volume.replace(700 * 512, jpeg.size(), jpeg);
        volume.replace(701 * 512, 512, hitSector(kJpegSig, 512, 'i')); // inside the JPEG: passed over
        volume.replace(900 * 512, 512, userSector('u'));
        volume.replace(903 * 512, 512, hitSector(kJpegSig, 512, 'n'));
        const uint64_t start = 100;
        ServeVolume(QByteArray(int(start) * 512, 'z') + volume);
        TestSignatures signatures(carveRows(3));
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        theApp.g_nFoundCount = 77; // counters start again for this scan
        CDosPartition scanner;
        QSignalSpy info(&scanner, qOverload<const QString &>(&CDosPartition::ProcessInfo));
        ScanVolume(scanner, start, start + 2880);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(1));
        QCOMPARE(carvedStarts(fixture), (QList<qulonglong>{start + 700, start + 900, start + 903}));
        QCOMPARE(fixture.entry(QString::number(start + 900) + ".QVX").record.nSize, uint64_t(3 * 512));
        const Event found = fixture.entry(QString::number(start + 700) + ".JPEG");
        QCOMPARE(ReadBack(scanner, found.record, true), volume.mid(700 * 512, 1000));
        QCOMPARE(fixture.entry("Raw Files").record.nId, uint64_t(2));
        QCOMPARE(info.first().at(0).toString(), QString("Reading Sector 100 of 2980"));
    }

    void clockTexts()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        ServeVolume(image.bytes());
        TestSignatures signatures(carveRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        QSignalSpy progress(&scanner, qOverload<const QString &, const QString &, const QString &>(
                                          &CDosPartition::ProcessInfo));
        // Every batch after the first shows the clock once a second has passed.
        RawFileSys::SetRecogniserOverride(
            FormatIds::kJpeg, [](RawFileSys &, DosDir *, uint8_t, uint64_t, uint8_t *) { return false; });
        QByteArray bytes = image.bytes();
        bytes.replace(layoutOf(bytes).at(2), 512, hitSector(kJpegSig, 512, 's'));
        ServeVolume(bytes);
        theApp.g_ScanClock.start();
        scanner.SetRange(0, 2880);
        scanner.m_nDrive = kTestDrive;
        // Slow the first cluster down by a second through the recogniser.
        RawFileSys::SetRecogniserOverride(FormatIds::kJpeg,
                                          [](RawFileSys &, DosDir *, uint8_t, uint64_t, uint8_t *) {
                                              QThread::msleep(1100);
                                              return false;
                                          });
        scanner.Scan(0);
        RawFileSys::SetRecogniserOverride(FormatIds::kJpeg, nullptr);
        QVERIFY(progress.size() > 2);
        QCOMPARE(progress.at(1).at(1).toString(), QString("1 seconds elapsed"));
        QVERIFY(progress.at(1).at(2).toString().endsWith(" seconds left"));
    }
};

QTEST_GUILESS_MAIN(TestFatCarve)
#include "tst_fatcarve.moc"
