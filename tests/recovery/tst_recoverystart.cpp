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
