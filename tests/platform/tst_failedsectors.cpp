// The record of failed reads: where a request stops without asking the medium, what a scan's
// reading again makes readable, and which opens of a file are the same medium.

#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace FailedSectors;

namespace {

// A medium of its own for each test.
Place NewPlace()
{
    return PlaceOfObject(NewObjectSerial());
}

} // namespace

class TestFailedSectors : public QObject
{
    Q_OBJECT

private slots:
    void init() { Clear(); }
    void cleanupTestCase() { Clear(); }

    void requestStops_data();
    void requestStops();
    void aRequestThroughTheCacheStopsOnlyThose();
    void knownRunsReachThroughBothKinds();
    void aScanReadingAgainHeals();
    void partitionOffsetsMeetOnTheMedium();
    void probeFailuresByKind();
    void filesAreTheSameMediumUntilRewritten();
};

// Known: a failed request [1000, 1100), another [1040, 1060) inside it, unreadable bytes [2000,
// 2100), skipped bytes [2100, 2400).
void TestFailedSectors::requestStops_data()
{
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<bool>("save");
    QTest::addColumn<quint64>("stopsAt");

    QTest::newRow("clear of everything") << quint64(0) << quint64(1000) << false << quint64(1000);
    QTest::newRow("the same request again") << quint64(1000) << quint64(1100) << false << quint64(1000);
    QTest::newRow("a wider request") << quint64(900) << quint64(1200) << false << quint64(1000);
    // Nothing says the bad bytes lie in the part of a failed request that is asked for.
    QTest::newRow("half of a failed request") << quint64(1050) << quint64(1200) << false << quint64(1200);
    QTest::newRow("the smaller request inside") << quint64(1030) << quint64(1070) << false << quint64(1040);
    QTest::newRow("into unreadable bytes") << quint64(1900) << quint64(2050) << false << quint64(2000);
    QTest::newRow("from inside unreadable bytes") << quint64(2050) << quint64(2060) << false << quint64(2050);
    QTest::newRow("into skipped bytes") << quint64(2200) << quint64(2500) << false << quint64(2200);
    QTest::newRow("a save reads skipped bytes") << quint64(2200) << quint64(2500) << true << quint64(2500);
    QTest::newRow("a save stops at unreadable ones")
        << quint64(1900) << quint64(2500) << true << quint64(2000);
}

void TestFailedSectors::requestStops()
{
    QFETCH(quint64, first);
    QFETCH(quint64, end);
    QFETCH(bool, save);
    QFETCH(quint64, stopsAt);
    const Place place = NewPlace();
    QCOMPARE(FailsAt(place, first, end, save), end);
    QVERIFY(!Any());
    NoteFailedRequest(place, 1000, 1100);
    NoteFailedRequest(place, 1040, 1060);
    NoteUnreadable(place, 2000, 2100, false);
    NoteUnreadable(place, 2050, 2400, true);
    QCOMPARE(FailsAt(place, first, end, save), stopsAt);
    // Another medium knows nothing of it.
    QCOMPARE(FailsAt(NewPlace(), first, end, save), end);
}

// Through the page cache a request fails wherever a page it touches holds a bad sector: it stops a
// later request through the cache, not one around it. One around the cache stops both.
void TestFailedSectors::aRequestThroughTheCacheStopsOnlyThose()
{
    const Place place = NewPlace();
    NoteFailedRequest(place, 512, 1024, Cache::Through);
    NoteFailedRequest(place, 4096, 4608, Cache::Around);
    QCOMPARE(FailsAt(place, 0, 8192, false, Cache::Through), uint64_t(512));
    QCOMPARE(FailsAt(place, 0, 8192, false, Cache::Around), uint64_t(4096));
    QCOMPARE(FailsAt(place, 2048, 8192, false, Cache::Through), uint64_t(4096));
    QVERIFY(KnowsBytes(place, 512, 1024));
    NoteDelivered(place, 0, 1024);
    QCOMPARE(FailsAt(place, 0, 4096, false, Cache::Through), uint64_t(4096));
    QVERIFY(!KnowsBytes(place, 0, 4096));
}

void TestFailedSectors::knownRunsReachThroughBothKinds()
{
    const Place place = NewPlace();
    NoteUnreadable(place, 100, 200, false);
    NoteUnreadable(place, 200, 300, true);
    NoteUnreadable(place, 300, 350, false);
    NoteUnreadable(place, 500, 600, false);
    uint64_t from = 0, to = 0;
    QVERIFY(FirstKnownRun(place, 0, 1000, true, from, to));
    QCOMPARE(from, uint64_t(100));
    QCOMPARE(to, uint64_t(350));
    // A save: only what was found unreadable.
    QVERIFY(FirstKnownRun(place, 0, 1000, false, from, to));
    QCOMPARE(to, uint64_t(200));
    QVERIFY(FirstKnownRun(place, 250, 260, true, from, to));
    QCOMPARE(from, uint64_t(250));
    QCOMPARE(to, uint64_t(260));
    QVERIFY(!FirstKnownRun(place, 350, 500, true, from, to));
    // Failed requests are no known unreadable bytes.
    NoteFailedRequest(place, 400, 450);
    QVERIFY(!FirstKnownRun(place, 350, 500, true, from, to));
    QVERIFY(KnowsBytes(place, 350, 500));
    QVERIFY(!KnowsBytes(place, 450, 500));
}

void TestFailedSectors::aScanReadingAgainHeals()
{
    const Place place = NewPlace();
    NoteFailedRequest(place, 1000, 1100);
    NoteFailedRequest(place, 3000, 3100);
    NoteUnreadable(place, 2000, 2200, false);
    NoteDelivered(place, 900, 1100);
    NoteDelivered(place, 2100, 2200);
    NoteDelivered(place, 3000, 3050);
    QCOMPARE(FailsAt(place, 900, 1200, false), uint64_t(1200));
    QCOMPARE(FailsAt(place, 2000, 2200, false), uint64_t(2000));
    QCOMPARE(FailsAt(place, 2100, 2200, false), uint64_t(2200));
    // Read in part, the request would still fail where the rest lies.
    QCOMPARE(FailsAt(place, 3000, 3100, false), uint64_t(3000));
}

void TestFailedSectors::partitionOffsetsMeetOnTheMedium()
{
    // A partition at byte 1 MiB of its disk and the disk itself.
    Place disk = NewPlace();
    Place partition = disk;
    partition.offset = 1 << 20;
    NoteFailedRequest(partition, 0, 512);
    QCOMPARE(FailsAt(disk, (1 << 20) - 512, (1 << 20) + 4096, false), uint64_t(1 << 20));
    NoteUnreadable(disk, (1 << 20) + 8192, (1 << 20) + 8704, false);
    QCOMPARE(FailsAt(partition, 4096, 16384, false), uint64_t(8192));
    QVERIFY(Knows(partition) && Knows(disk));
}

void TestFailedSectors::probeFailuresByKind()
{
    const Place place = NewPlace();
    QVERIFY(!ProbeFailed(place, 1 << 20, Probe::Every));
    NoteProbeFailed(place, 1 << 20, Probe::Every);
    QVERIFY(ProbeFailed(place, 1 << 20, Probe::Every));
    QVERIFY(!ProbeFailed(place, 1 << 20, Probe::Walked));
    QVERIFY(!ProbeFailed(place, 1 << 19, Probe::Every));
    QVERIFY(KnowsBytes(place, 0, 1));
}

void TestFailedSectors::filesAreTheSameMediumUntilRewritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("card.img");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
    file.close();
    const auto first = FileSectorSource::open(path);
    const auto second = FileSectorSource::open(path);
    QVERIFY(first && second);
    NoteFailedRequest(first->failurePlace(), 4096, 8192);
    QCOMPARE(FailsAt(second->failurePlace(), 0, 1 << 20, false), uint64_t(4096));

    // The same path written again is another medium; so is every medium in memory.
    QTest::qWait(20);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.write("x", 1) == 1);
    file.close();
    QCOMPARE(FailsAt(FileSectorSource::open(path)->failurePlace(), 0, 1 << 20, false), uint64_t(1 << 20));
    MemorySectorSource a(QByteArray(4096, 0)), b(QByteArray(4096, 0));
    NoteFailedRequest(a.failurePlace(), 0, 512);
    QCOMPARE(FailsAt(b.failurePlace(), 0, 4096, false), uint64_t(4096));
    QCOMPARE(FailsAt(a.failurePlace(), 0, 4096, false), uint64_t(0));
}

QTEST_GUILESS_MAIN(TestFailedSectors)
#include "tst_failedsectors.moc"
