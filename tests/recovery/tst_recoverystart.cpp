// The counting and the destination check behind the recovery starts.

#include "SavingKit.h"

#include "platform/DeviceTable.h"
#include "platform/SameStorage.h"
#include "recovery/RecoveryStart.h"

#include <QtTest>

class TestRecoveryStart : public QObject
{
    Q_OBJECT

private slots:
    // Marked and partly marked entries of the current mode count, folders too; other modes' marks
    // and entries outside the filtered list do not.
    void counting_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint64>("bytes");
        QTest::newRow("normal list") << int(ListMode::NormalList) << 2 << quint64(300);
        QTest::newRow("file list") << int(ListMode::FileList) << 1 << quint64(1000);
        QTest::newRow("filtered list") << int(ListMode::FilteredList) << 1 << quint64(300);
        QTest::newRow("no mode") << 0 << 0 << quint64(0);
    }
    void counting()
    {
        QFETCH(int, mode);
        ResultTree tree;
        theApp.g_nListMode = mode;
        DosDir &folder = tree.Add(3, 1, "DCIM", true, 2);
        folder.bMarkFileList = MarkState::Unmarked;
        folder.bMarkFiltered = MarkState::Unmarked;
        DosDir &a = tree.Add(4, 3, "a.jpg", false, 1);
        a.nSize = 300;
        a.bMarkFileList = MarkState::Unmarked;
        DosDir &b = tree.Add(5, 3, "b.jpg", false, 3);
        b.nSize = 1000;
        b.bMarkFileList = MarkState::Marked;
        b.bMarkFiltered = MarkState::Marked;
        b.bInFilteredList = 0;
        const MarkedTotals totals = CountMarkedEntries();
        QTEST(int(totals.count), "count");
        QTEST(quint64(totals.bytes), "bytes");
    }

    // Sizes near the top of the range add up to the largest value instead of wrapping to a small
    // one that would pass the space check.
    void bytesDoNotWrap()
    {
        ResultTree tree;
        tree.Add(4, 1, "a").nSize = UINT64_MAX / 2 + 10;
        tree.Add(5, 1, "b").nSize = UINT64_MAX / 2 + 10;
        tree.Add(6, 1, "c").nSize = 5;
        QCOMPARE(CountMarkedEntries().bytes, UINT64_MAX);
        QCOMPARE(CheckRecoveryDestination(QDir::tempPath(), nullptr, CountMarkedEntries().bytes),
                 DestinationCheck::NotEnoughSpace);
    }

    // No more than its source holds can be read of an entry: a size past it (a damaged entry's)
    // counts as the source's size, so such an entry is not refused for the destination's space.
    void sizesClippedToTheSource_data()
    {
        QTest::addColumn<QList<quint64>>("sizes");
        QTest::addColumn<int>("detail"); // 0 a volume of 1 MiB, 1 a disk of 2048 sectors, 2 none
        QTest::addColumn<quint64>("bytes");
        constexpr quint64 kMiB = 1 << 20, kTiB = quint64(1) << 40;
        QTest::newRow("2^40 on a volume") << QList<quint64>{kTiB} << 0 << kMiB;
        QTest::newRow("2^64-1 on a volume") << QList<quint64>{UINT64_MAX} << 0 << kMiB;
        QTest::newRow("both, and a small file")
            << QList<quint64>{kTiB, UINT64_MAX, 300} << 0 << 2 * kMiB + 300;
        QTest::newRow("2^64-1 on a disk") << QList<quint64>{UINT64_MAX} << 1 << kMiB;
        QTest::newRow("a source that tells no size") << QList<quint64>{kTiB, 5} << 2 << kTiB + 5;
    }
    void sizesClippedToTheSource()
    {
        QFETCH(QList<quint64>, sizes);
        QFETCH(int, detail);
        ResultTree tree;
        uint64_t id = 4;
        for (const quint64 size : sizes)
            tree.Add(id++, 1, "a").nSize = size;
        DriveEntry source;
        VolumeDetail volume;
        DiskDetail disk;
        if (detail == 0) {
            volume.TotalBytes = 1 << 20;
            source.Kind = Volume;
            source.Detail = &volume;
            source.DetailOwner = DetailType::Volume;
        } else if (detail == 1) {
            disk.TotalSectors = 2048;
            disk.BytesPerSector = 512;
            source.Kind = FixedDisk;
            source.Detail = &disk;
            source.DetailOwner = DetailType::Disk;
        }
        const MarkedTotals totals = CountMarkedEntries(&source);
        source.Detail = nullptr;
        QTEST(quint64(totals.bytes), "bytes");
        if (totals.bytes <= (1 << 22)) {
            QTemporaryDir dir;
            QCOMPARE(CheckRecoveryDestination(dir.path(), nullptr, totals.bytes), DestinationCheck::Ok);
        }
    }

    void space()
    {
        QTemporaryDir dir;
        QCOMPARE(CheckRecoveryDestination(dir.path(), nullptr, 1), DestinationCheck::Ok);
        // Nothing needed passes even where the free space cannot be read.
        QCOMPARE(CheckRecoveryDestination("/no/such/place", nullptr, 0), DestinationCheck::Ok);
        QCOMPARE(CheckRecoveryDestination("/no/such/place", nullptr, 1), DestinationCheck::NotEnoughSpace);
    }

    // An image source is its file: a destination beside the image is fine; a source naming no
    // medium is never the destination's.
    void sources()
    {
        QTemporaryDir dir;
        QFile image(dir.filePath("card.img"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        DriveEntry entry;
        entry.Kind = FixedDiskImage;
        SetFieldText(entry.Path, dir.filePath("card.img"));
        QCOMPARE(SourceItemOf(&entry), FileItem(dir.filePath("card.img")));
        QCOMPARE(CheckRecoveryDestination(dir.path(), &entry, 1), DestinationCheck::Ok);
        DriveEntry optical;
        optical.Kind = OpticalDrive;
        QVERIFY(SourceItemOf(&optical).isEmpty());
        QVERIFY(SourceItemOf(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecoveryStart)
#include "tst_recoverystart.moc"
