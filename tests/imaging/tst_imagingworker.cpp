// The imaging worker: its steps and signals, unreadable sectors read around and stored as zeros, a
// bad area read after the readable rest, stops in either pass, failed writes that never end as a
// finished image, and ranges past 32-bit sector numbers.
#include "ImagingKit.h"

#include "common/LimitedSink.h"
#include "imaging/RangeReader.h"
#include "media/ImageTrailer.h"
#include "media/SourceReadLog.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>

namespace {

constexpr uint8_t kDisk = 0x83;

// A removable disk entry read through kDisk.
struct DiskSource
{
    DriveEntry entry;
    explicit DiskSource(uint8_t kind = RemovableDisk, uint8_t drive = kDisk)
    {
        entry.Kind = kind;
        if (kind == OpticalDrive) {
            AttachVolumeDetail(&entry)->IoDrive = drive;
        } else {
            DiskDetail *d = AttachDiskDetail(&entry);
            d->DriveNumber = drive;
            d->TotalSectors = 1;
        }
        SetFieldText(entry.Name, QStringLiteral("Drive 1"));
    }
    ~DiskSource()
    {
        auto *copy = new DriveEntry;
        copy->Detail = entry.Detail;
        copy->DetailOwner = entry.DetailOwner;
        FreeDriveEntry(copy);
    }
};

size_t TailSize(uint8_t kind)
{
    return (kind == OpticalDrive || kind == Volume ? 404 : 431) + 512;
}

uint32_t TrailerCount(const QByteArray &file)
{
    return ByteReader(file.right(512)).u32le(0);
}

// The gauge never goes back, and a finished copy ends on 6694.
bool Monotonic(const QList<ulong> &values)
{
    return std::is_sorted(values.begin(), values.end());
}

// A failing medium that notes its reads in order, on a clock that a failing read advances by 100 ms
// (the pace of a failing disk that answers each failed request at once).
class PacedSource : public FlakySource
{
public:
    struct Read
    {
        uint64_t sector = 0, sectors = 0;
        bool failed = false;
        qint64 ms = 0; // when it began
    };
    PacedSource(QByteArray bytes, std::vector<std::pair<uint64_t, uint64_t>> bad)
        : FlakySource(std::move(bytes), std::move(bad))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        const qint64 began = ms;
        const int64_t got = FlakySource::readAt(offset, buffer, length);
        const bool failed = got < int64_t(length);
        if (failed)
            ms += 100;
        reads.push_back({offset / 512, length / 512, failed, began});
        if (afterRead)
            afterRead();
        return got;
    }
    std::vector<Read> reads;
    qint64 ms = 0;
    std::function<void()> afterRead;
};

// A 12 MiB medium with a 3 MiB unreadable area that starts inside a sub-read and ends inside
// another, imaged whole by a worker on the medium's clock; its signals noted against its reads.
struct BadAreaRun
{
    static constexpr uint64_t kSectors = 24576, kAreaFrom = 8003, kAreaTo = 8003 + 6144;
    static constexpr uint64_t kLastSubRead = kSectors - 2048; // the copy's last read
    struct Label
    {
        size_t readsBefore = 0;
        qint64 ms = 0;
        QString text;
    };
    QByteArray medium = NumberedSectors(kSectors);
    std::shared_ptr<PacedSource> source = std::make_shared<PacedSource>(
        medium, std::vector<std::pair<uint64_t, uint64_t>>{{kAreaFrom * 512, kAreaTo * 512}});
    QList<Label> labels;
    QList<std::pair<size_t, ulong>> values; // reads made before each value
    std::optional<size_t> stoppedAfter;     // reads made when the stop was raised

    void Stop()
    {
        theApp.g_bStop = 1;
        stoppedAfter = source->reads.size();
    }
    // One past the copy's last read: the second pass reads after it.
    size_t FirstPassEnd() const
    {
        for (size_t i = source->reads.size(); i > 0; --i)
            if (source->reads[i - 1].sector == kLastSubRead)
                return i;
        return 0;
    }
    ImagingOutcome Run(const QString &path)
    {
        ServedMedium served(kDisk, source);
        DiskSource disk;
        QCreateImageThread worker;
        worker.m_clockMs = [this] { return source->ms; };
        WorkerLog log(worker);
        QObject::connect(&worker, &QCreateImageThread::CreateImageSectorRead, &log,
                         [this](const QString &text, const QString &) {
                             labels << Label{source->reads.size(), source->ms, text};
                         });
        QObject::connect(&worker, &QCreateImageThread::CreateImageProgressValue, &log,
                         [this](ulong v) { values << std::make_pair(source->reads.size(), v); });
        RunImaging(worker, &disk.entry, 0, kSectors, path);
        return log.outcome;
    }
};

} // namespace

class TestImagingWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void steps_data();
    void steps();
    void stopAfterThreeSteps();
    void unreadableLastStep();
    void unreadableSectors_data();
    void unreadableSectors();
    void mediumEndsInsideItsLastSector_data();
    void mediumEndsInsideItsLastSector();
    void loneBadSectorIsReadAround();
    void badAreaIsReadLast();
    void labelFollowsReadsAroundFailures();
    void stops_data();
    void stops();
    void stopInTheFirstPassLeavesOutTheRest_data();
    void stopInTheFirstPassLeavesOutTheRest();
    void secondPassWriteFails_data();
    void secondPassWriteFails();
    void failedWrites_data();
    void failedWrites();
    void refusedBeforeCopying_data();
    void refusedBeforeCopying();
    void unreadableSourceMakesNoImage_data();
    void unreadableSourceMakesNoImage();
    void regionPastFourBillionSectors();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestImagingWorker::initTestCase()
{
    FixImagingClock();
}

void TestImagingWorker::init()
{
    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
    m_path = m_dir.filePath(QStringLiteral("%1.img").arg(QString(QTest::currentDataTag()).replace('/', '-')));
}

void TestImagingWorker::cleanup()
{
    theApp.g_BadSectorList.clear();
    theApp.g_bStop = 0;
}

void TestImagingWorker::steps_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<int>("steps");
    QTest::addColumn<quint64>("units");
    QTest::newRow("6695 x 2 sectors: 6695 steps of 2") << int(RemovableDisk) << 13390ull << 6695 << 13390ull;
    QTest::newRow("6695 x 2 + 1 sectors: 6695 steps of 3, the last shorter")
        << int(RemovableDisk) << 13391ull << 4464 << 13391ull;
    QTest::newRow("fewer than 6695: one sector per step") << int(RemovableDisk) << 100ull << 100 << 100ull;
    QTest::newRow("no sectors: an empty image") << int(RemovableDisk) << 0ull << 0 << 0ull;
    QTest::newRow("optical: 2048-byte sectors, four units each")
        << int(OpticalDrive) << 1000ull << 1000 << 4000ull;
}

void TestImagingWorker::steps()
{
    QFETCH(int, kind);
    QFETCH(quint64, sectors);
    QFETCH(int, steps);
    QFETCH(quint64, units);
    const uint32_t sectorSize = kind == OpticalDrive ? 2048 : 512;
    const QByteArray medium = NumberedSectors(sectors + 3, sectorSize);
    auto flaky = std::make_shared<FlakySource>(medium, std::vector<std::pair<uint64_t, uint64_t>>{});
    ServedMedium served(kDisk, flaky, sectorSize);
    DiskSource source{uint8_t(kind)};
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);

    QList<ulong> expected{0};
    for (int n = 1; n <= steps; ++n)
        expected << ulong(n);
    expected << 6694;
    QCOMPARE(log.values, expected);
    QVERIFY(log.bad.isEmpty());
    QCOMPARE(int(log.events.filter(QRegularExpression("^read ")).size()), steps);
    QCOMPARE(log.events.mid(log.events.size() - 2), (QStringList{"outcome", "success"}));
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Completed));
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(size_t(file.size()), size_t(sectors * sectorSize) + TailSize(uint8_t(kind)));
    QVERIFY(file.startsWith(medium.left(qsizetype(sectors * sectorSize))));
    QCOMPARE(quint64(TrailerCount(file)), units);
    QCOMPARE(flaky->writeCount(), 0);
    QCOMPARE(theApp.g_bBusy.load(), uint8_t(0));
}

void TestImagingWorker::stopAfterThreeSteps()
{
    const QByteArray medium = NumberedSectors(13390);
    ServedMedium served(kDisk, std::make_shared<MemorySectorSource>(medium));
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    connect(&worker, &QCreateImageThread::CreateImageProgressValue, this, [](ulong v) {
        if (v == 3)
            theApp.g_bStop = 1;
    });
    RunImaging(worker, &source.entry, 0, 13390, m_path);
    QCOMPARE(log.values, (QList<ulong>{0, 1, 2, 3}));
    QCOMPARE(log.events.last(), QString("abort"));
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Stopped));
    // Two steps' worth counted, and just those before the record: the third step, written but not
    // counted, is cut off.
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(TrailerCount(file), 4u);
    QCOMPARE(size_t(file.size()), size_t(4 * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(medium.left(4 * 512)));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0)); // a stop ends only the imaging in progress
}

void TestImagingWorker::unreadableLastStep()
{
    const uint64_t sectors = 6695 * 10;
    const QByteArray medium = NumberedSectors(sectors);
    const uint64_t lastStep = sectors - 10;
    auto flaky = std::make_shared<FlakySource>(
        medium, std::vector<std::pair<uint64_t, uint64_t>>{{lastStep * 512, sectors * 512}});
    ServedMedium served(kDisk, flaky);
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);
    QCOMPARE(log.bad, QList<uint>{6695});
    // 0, steps 1 .. 6694, the gauge's catch-up once the last step's sectors are settled, 6694.
    QCOMPARE(log.values.mid(0, 6695), [] {
        QList<ulong> v;
        for (ulong n = 0; n <= 6694; ++n)
            v << n;
        return v;
    }());
    QCOMPARE(log.values.last(), 6694ul);
    QList<uint64_t> listed;
    for (uint64_t s = lastStep; s < sectors; ++s)
        listed << s;
    QCOMPARE(theApp.g_BadSectorList, listed);
    QCOMPARE(log.outcome.badSectors, 10ull);
    QCOMPARE(log.outcome.untriedSectors, 0ull);
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(size_t(file.size()), size_t(sectors * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(medium.left(qsizetype(lastStep * 512))));
    QCOMPARE(file.mid(qsizetype(lastStep * 512), 10 * 512), QByteArray(10 * 512, '\0'));
    QCOMPARE(TrailerCount(file), uint32_t(sectors));
}

void TestImagingWorker::unreadableSectors_data()
{
    QTest::addColumn<QList<quint64>>("bad");
    QTest::addColumn<bool>("shortReads");
    // 8192 sectors in steps of 2; a sub-read is 2048 sectors.
    QTest::newRow("first unit of a sub-read") << QList<quint64>{2048} << false;
    QTest::newRow("last unit of a sub-read") << QList<quint64>{2047} << false;
    QTest::newRow("across a step edge") << QList<quint64>{101, 102} << false;
    QTest::newRow("a run of three") << QList<quint64>{4000, 4001, 4002} << false;
    QTest::newRow("a read stops short before it") << QList<quint64>{3000} << true;
    QTest::newRow("the very first and last sectors") << QList<quint64>{0, 8191} << true;
}

void TestImagingWorker::unreadableSectors()
{
    QFETCH(QList<quint64>, bad);
    QFETCH(bool, shortReads);
    const uint64_t sectors = 8192;
    const QByteArray medium = NumberedSectors(sectors);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    QByteArray expected = medium;
    std::set<uint> badSteps;
    for (quint64 s : bad) {
        ranges.emplace_back(s * 512, (s + 1) * 512);
        expected.replace(qsizetype(s * 512), 512, QByteArray(512, '\0'));
        badSteps.insert(uint(s / 2 + 1));
    }
    auto flaky = std::make_shared<FlakySource>(medium, ranges);
    flaky->shortReads = shortReads;
    ServedMedium served(kDisk, flaky);
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);

    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Completed));
    QCOMPARE(log.outcome.badSectors, quint64(bad.size()));
    QCOMPARE(log.outcome.untriedSectors, 0ull);
    QList<uint64_t> listed(bad.begin(), bad.end());
    QCOMPARE(theApp.g_BadSectorList, listed);
    // A step with a bad sector is reported bad (so may the steps of a block read again later) and
    // does not move the bar; every other step does, once.
    for (uint step : badSteps)
        QVERIFY2(log.bad.contains(step), qPrintable(QString::number(step)));
    QVERIFY(log.bad.size() <= 8);
    QVERIFY(log.values.size() >= 1 + 4096 - int(log.bad.size()) + 1);
    QVERIFY(Monotonic(log.values));
    QCOMPARE(log.values.last(), 6694ul);
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(file.left(expected.size()), expected);
    QCOMPARE(TrailerCount(file), uint32_t(sectors));
    QCOMPARE(flaky->writeCount(), 0);
}

void TestImagingWorker::mediumEndsInsideItsLastSector_data()
{
    QTest::addColumn<QList<quint64>>("bad"); // sector ranges [from, to); 4096 runs to the medium's end
    QTest::addColumn<bool>("shortReads");
    // Bad sectors 7 apart up to the cut one: the search gives up before the end and skips the
    // readable start of the cut sector, whose rest lies past the end.
    QList<quint64> every7;
    for (quint64 s = 3500; s < 4095; s += 7)
        every7 << s << s + 1;
    QTest::newRow("nothing bad") << QList<quint64>{} << false;
    QTest::newRow("a bad area up to the end") << QList<quint64>{3800, 4096} << false;
    QTest::newRow("bad sectors up to the end: the cut sector skipped") << every7 << false;
    QTest::newRow("the same, reads stop short before a bad sector") << every7 << true;
}

// A medium whose last sector the end cuts short (4,095 sectors and 352 bytes), imaged past its end:
// every sector from the cut one on is unreadable, listed and counted once, whether the bytes before
// the end were read or skipped.
void TestImagingWorker::mediumEndsInsideItsLastSector()
{
    QFETCH(QList<quint64>, bad);
    QFETCH(bool, shortReads);
    const uint64_t cut = 4095, end = 4100;
    const QByteArray medium = NumberedSectors(cut + 1).left(qsizetype(cut * 512 + 352));
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    QByteArray expected = medium + QByteArray(qsizetype(end * 512) - medium.size(), '\0');
    std::set<uint64_t> unreadable;
    for (uint64_t s = cut; s < end; ++s)
        unreadable.insert(s);
    for (qsizetype i = 0; i + 1 < bad.size(); i += 2) {
        ranges.emplace_back(bad[i] * 512, bad[i + 1] * 512);
        for (uint64_t s = bad[i]; s < bad[i + 1]; ++s) {
            unreadable.insert(s);
            expected.replace(qsizetype(s * 512), 512, QByteArray(512, '\0'));
        }
    }
    auto flaky = std::make_shared<FlakySource>(medium, ranges);
    flaky->shortReads = shortReads;
    ServedMedium served(kDisk, flaky);
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, end, m_path);

    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Completed));
    QCOMPARE(theApp.g_BadSectorList, QList<uint64_t>(unreadable.begin(), unreadable.end()));
    QCOMPARE(log.outcome.badSectors, quint64(unreadable.size()));
    QCOMPARE(log.outcome.untriedSectors, 0ull);
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(size_t(file.size()), size_t(end * 512) + TailSize(RemovableDisk));
    // The cut sector holds the bytes before the end where a read brought them, else zeros.
    const QByteArray cutSector = file.mid(qsizetype(cut * 512), 512);
    QVERIFY(cutSector == expected.mid(qsizetype(cut * 512), 512) || cutSector == QByteArray(512, '\0'));
    expected.replace(qsizetype(cut * 512), 512, cutSector);
    QCOMPARE(file.left(expected.size()), expected);
    QCOMPARE(TrailerCount(file), uint32_t(end));
}

void TestImagingWorker::loneBadSectorIsReadAround()
{
    // One bad sector in the middle of a sub-read, at the start of a 4 KiB block and inside one: a
    // few failing reads, not one per sector, and the sector itself met at most three times.
    for (uint64_t bad : {1000ull, 1003ull}) {
        for (bool shortReads : {false, true}) {
            const QByteArray medium = NumberedSectors(4096);
            auto flaky = std::make_shared<FlakySource>(
                medium, std::vector<std::pair<uint64_t, uint64_t>>{{bad * 512, (bad + 1) * 512}});
            flaky->shortReads = shortReads;
            ServedMedium served(kDisk, flaky);
            DiskSource source;
            QCreateImageThread worker;
            RunImaging(worker, &source.entry, 0, 4096, m_path);
            const QString row = QStringLiteral("sector %1%2").arg(bad).arg(shortReads ? ", short reads" : "");
            QVERIFY2(flaky->hits(0) <= 3, qPrintable(row + ": " + QString::number(flaky->hits(0))));
            QVERIFY2(flaky->failedReadCount() <= 4,
                     qPrintable(row + ": " + QString::number(flaky->failedReadCount())));
            QCOMPARE(theApp.g_BadSectorList, QList<uint64_t>{bad});
            QByteArray expected = medium;
            expected.replace(qsizetype(bad * 512), 512, QByteArray(512, '\0'));
            QVERIFY2(ReadFileBytes(m_path).startsWith(expected), qPrintable(row));
            theApp.g_BadSectorList.clear();
        }
    }
}

// Imaging a 3 MiB bad area: the copy reads past it after a few dozen failing reads and copies the
// rest of the medium, and only then are the sectors it skipped read, one at a time. The finished
// image is what a sector-by-sector reading gives: every bad sector counted, the rest the medium's.
void TestImagingWorker::badAreaIsReadLast()
{
    BadAreaRun run;
    const ImagingOutcome outcome = run.Run(m_path);
    const auto &reads = run.source->reads;
    const size_t firstPassEnd = run.FirstPassEnd();
    QVERIFY(firstPassEnd != 0);
    const auto failing = std::count_if(reads.begin(), reads.begin() + qsizetype(firstPassEnd),
                                       [](const PacedSource::Read &r) { return r.failed; });
    QVERIFY2(failing <= 120, qPrintable(QString::number(failing)));
    // Then the skipped sectors, each read once, alone; all inside the area.
    std::set<uint64_t> again;
    for (size_t i = firstPassEnd; i < reads.size(); ++i) {
        QCOMPARE(reads[i].sectors, 1ull);
        QVERIFY(reads[i].sector >= run.kAreaFrom && reads[i].sector < run.kAreaTo);
        QVERIFY(again.insert(reads[i].sector).second);
    }
    QVERIFY(again.size() > 6000);

    QCOMPARE(int(outcome.result), int(ImagingOutcome::Result::Completed));
    QCOMPARE(outcome.badSectors, run.kAreaTo - run.kAreaFrom);
    QCOMPARE(outcome.untriedSectors, 0ull);
    QCOMPARE(quint64(theApp.g_BadSectorList.size()), run.kAreaTo - run.kAreaFrom);
    QCOMPARE(theApp.g_BadSectorList.first(), run.kAreaFrom);
    QCOMPARE(theApp.g_BadSectorList.last(), run.kAreaTo - 1);
    QByteArray expected = run.medium;
    expected.replace(qsizetype(run.kAreaFrom * 512), qsizetype((run.kAreaTo - run.kAreaFrom) * 512),
                     QByteArray(qsizetype((run.kAreaTo - run.kAreaFrom) * 512), '\0'));
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(size_t(file.size()), size_t(run.kSectors * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(expected));
    QCOMPARE(TrailerCount(file), uint32_t(run.kSectors));

    // The gauge does not read complete while the area waits: it stays short by the area's share
    // until the second pass has read it, then ends on 6694.
    QList<ulong> values;
    ulong beforeSecondPass = 0;
    for (const auto &[readsBefore, v] : run.values) {
        values << v;
        if (readsBefore <= firstPassEnd)
            beforeSecondPass = std::max(beforeSecondPass, v);
    }
    QVERIFY(Monotonic(values));
    const uint64_t step = 4; // 24,576 sectors in 6,144 steps
    // (The sectors the copy found unreadable, at most one per failing read, are settled already.)
    QVERIFY2(beforeSecondPass <= (run.kSectors - (run.kAreaTo - run.kAreaFrom) + 120) / step,
             qPrintable(QString::number(beforeSecondPass)));
    QCOMPARE(values.last(), 6694ul);
}

// While a bad area is read, the worker is inside a read around a failure for many failing reads in
// a row: the sector label follows those reads, on the medium's clock at least every 2 s, and shows
// the second pass for what it is.
void TestImagingWorker::labelFollowsReadsAroundFailures()
{
    BadAreaRun run;
    run.Run(m_path);
    const auto &reads = run.source->reads;
    const size_t firstPassEnd = run.FirstPassEnd();
    QVERIFY(!run.labels.isEmpty());
    qint64 lastLabel = 0;
    int label = 0;
    bool searchFollowed = false;
    for (size_t i = 0; i < reads.size(); ++i) {
        for (; label < run.labels.size() && run.labels[label].readsBefore <= i; ++label) {
            lastLabel = run.labels[label].ms;
            // A label made right before a read of the search names that read's sector.
            const QString text = run.labels[label].text;
            if (i < firstPassEnd && reads[i].sector >= run.kAreaFrom && reads[i].sector < run.kAreaTo &&
                text.startsWith(QStringLiteral("Reading Sector  %1 of  ").arg(reads[i].sector)))
                searchFollowed = true;
        }
        QVERIFY2(reads[i].ms - lastLabel <= 2000,
                 qPrintable(QStringLiteral("read %1 of sector %2 at %3 ms, label at %4 ms")
                                .arg(i)
                                .arg(reads[i].sector)
                                .arg(reads[i].ms)
                                .arg(lastLabel)));
    }
    QVERIFY(searchFollowed);
    // The second pass: the sector being read, and how far the pass has come.
    const qsizetype total = qsizetype(reads.size() - firstPassEnd);
    const QRegularExpression second(QStringLiteral(
        "^Reading Sector  (\\d+) of  24576\nReading bad areas sector by sector  (\\d+) of  (\\d+)$"));
    int seen = 0;
    qsizetype previous = 0;
    for (const BadAreaRun::Label &l : run.labels) {
        const QRegularExpressionMatch m = second.match(l.text);
        if (!m.hasMatch())
            continue;
        ++seen;
        QVERIFY(l.readsBefore >= firstPassEnd && l.readsBefore < reads.size());
        QCOMPARE(m.captured(1).toULongLong(), reads[l.readsBefore].sector);
        QCOMPARE(m.captured(3).toLongLong(), total);
        const qsizetype k = m.captured(2).toLongLong();
        QCOMPARE(k, qsizetype(l.readsBefore - firstPassEnd) + 1);
        QVERIFY(k > previous);
        previous = k;
    }
    // At 100 ms a read and a label at most every half second: one label for about five reads.
    QVERIFY2(seen >= total / 6, qPrintable(QString::number(seen)));
}

void TestImagingWorker::stops_data()
{
    QTest::addColumn<QString>("when");
    // The copy is stopped among the failing reads of the area's search, after it read past the
    // area, or among the reads of the second pass.
    QTest::newRow("first pass, in the search") << "search";
    QTest::newRow("first pass, past the area") << "past";
    QTest::newRow("second pass") << "second";
}

// A stop ends the imaging before its next read, whatever it is reading. The image keeps what was
// copied; after the first pass that is the whole range, and the sectors not read are said.
void TestImagingWorker::stops()
{
    QFETCH(QString, when);
    BadAreaRun run;
    const auto &reads = run.source->reads;
    int failing = 0, secondReads = 0;
    bool copied = false; // the copy's last read is made: the second pass reads next
    run.source->afterRead = [&] {
        if (run.stoppedAfter)
            return;
        const PacedSource::Read &r = reads.back();
        failing += r.failed ? 1 : 0;
        if (when == "search" && failing == 10)
            run.Stop();
        else if (when == "past" && r.sector == 16384)
            run.Stop();
        else if (when == "second" && copied && ++secondReads == 10)
            run.Stop();
        copied = copied || r.sector == run.kLastSubRead;
    };
    const ImagingOutcome outcome = run.Run(m_path);
    QVERIFY(run.stoppedAfter);
    QCOMPARE(reads.size(), *run.stoppedAfter);
    QCOMPARE(int(outcome.result), int(ImagingOutcome::Result::Stopped));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    const QByteArray file = ReadFileBytes(m_path);
    const uint32_t counted = TrailerCount(file);
    const uint64_t area = run.kAreaTo - run.kAreaFrom;
    QByteArray expected = run.medium;
    expected.replace(qsizetype(run.kAreaFrom * 512), qsizetype(area * 512),
                     QByteArray(qsizetype(area * 512), '\0'));
    if (when == "search") {
        // The sub-read the search was in is not written; the steps before it are counted.
        QCOMPARE(counted, 6140u);
        QVERIFY(file.startsWith(run.medium.left(6140 * 512)));
        QCOMPARE(outcome.untriedSectors, 0ull);
    } else if (when == "past") {
        QVERIFY(counted > run.kAreaTo && counted <= 16384);
        QVERIFY(file.startsWith(expected.left(qsizetype(counted) * 512)));
        // The skipped sectors are zeros in the image, not counted unreadable: said as not read.
        QVERIFY(outcome.untriedSectors > 0);
        QCOMPARE(outcome.untriedSectors + outcome.badSectors, area);
    } else {
        // The whole range, its untried sectors zeros.
        QCOMPARE(counted, uint32_t(run.kSectors));
        QVERIFY(file.startsWith(expected));
        QVERIFY(outcome.untriedSectors > 0);
        QCOMPARE(outcome.untriedSectors + outcome.badSectors, area);
        QCOMPARE(quint64(reads.size() - run.FirstPassEnd()), 10ull);
    }
    // The image holds just the sectors its trailer counts.
    QCOMPARE(size_t(file.size()), size_t(counted) * 512 + TailSize(RemovableDisk));
    QCOMPARE(quint64(theApp.g_BadSectorList.size()), outcome.badSectors);
    // What lies past the image's end is said as left out of it.
    QCOMPARE(outcome.leftOutSectors, run.kSectors - counted);
}

void TestImagingWorker::stopInTheFirstPassLeavesOutTheRest_data()
{
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<QList<quint64>>("unreadable");
    QTest::addColumn<quint64>("counted"); // sectors the trailer counts
    QTest::addColumn<quint64>("bad");     // unreadable sectors said, all inside the image
    // The stop comes with the copy's read of its second sub-read (sectors 2048 on): that sub-read
    // is still written in the step it is read in, and the steps before that one are counted.
    QTest::newRow("nothing unreadable") << 8192ull << QList<quint64>{} << 2048ull << 0ull;
    // Steps of 3 sectors: the step 2046 .. 2048 spans the two sub-reads.
    QTest::newRow("an unreadable sector before the stop's step")
        << 20085ull << QList<quint64>{100} << 2046ull << 1ull;
    QTest::newRow("an unreadable sector in the stop's step is left out, not said as zeros")
        << 20085ull << QList<quint64>{2047} << 2046ull << 0ull;
    // The read of the second sub-read fails and the stop breaks off the search around it: the
    // stop's step is written up to that sub-read only.
    QTest::newRow("a stop in the search of a sub-read that begins inside a step")
        << 20085ull << QList<quint64>{2048} << 2046ull << 0ull;
}

// A stop in the first pass ends the image where the trailer's count ends it: every sector past it
// is said as left out, and only what lies inside it as unreadable or not read.
void TestImagingWorker::stopInTheFirstPassLeavesOutTheRest()
{
    QFETCH(quint64, sectors);
    QFETCH(QList<quint64>, unreadable);
    QFETCH(quint64, counted);
    QFETCH(quint64, bad);
    const QByteArray medium = NumberedSectors(sectors);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const quint64 s : unreadable)
        ranges.emplace_back(s * 512, (s + 1) * 512);
    auto source = std::make_shared<PacedSource>(medium, ranges);
    source->afterRead = [&] {
        if (source->reads.back().sector == 2048 && source->reads.back().sectors == 2048)
            theApp.g_bStop = 1;
    };
    ServedMedium served(kDisk, source);
    DiskSource disk;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &disk.entry, 0, sectors, m_path);
    const ImagingOutcome &outcome = log.outcome;
    QCOMPARE(int(outcome.result), int(ImagingOutcome::Result::Stopped));
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(quint64(TrailerCount(file)), counted);
    // Nothing past the count is left in front of the record: not the stop's step, nor part of it.
    QCOMPARE(size_t(file.size()), size_t(counted * 512) + TailSize(RemovableDisk));
    QCOMPARE(outcome.leftOutSectors, sectors - counted);
    QCOMPARE(outcome.badSectors, bad);
    QCOMPARE(quint64(theApp.g_BadSectorList.size()), bad);
    for (const uint64_t s : theApp.g_BadSectorList)
        QVERIFY(s < counted);
    // Inside the image each sector is the medium's or zeros, and the zeros are what is said.
    quint64 zeros = 0;
    for (quint64 s = 0; s < counted; ++s) {
        const QByteArray got = file.mid(qsizetype(s * 512), 512);
        if (got != NumberedSector(s)) {
            QCOMPARE(got, QByteArray(512, '\0'));
            ++zeros;
        }
    }
    QCOMPARE(zeros, outcome.badSectors + outcome.untriedSectors);
}

void TestImagingWorker::secondPassWriteFails_data()
{
    QTest::addColumn<qint64>("limit");    // bytes the second pass writes before a write fails
    QTest::addColumn<bool>("tailFailsOnce"); // the first trailer does not fit
    QTest::addColumn<quint64>("counted"); // sectors the trailer counts
    QTest::addColumn<quint64>("bad");     // unreadable sectors inside the image
    QTest::addColumn<quint64>("unwritten");
    QTest::addColumn<quint64>("untried");
    // Bad sectors at the start of blocks 125 and 250: the rest of each block (sectors 1001 .. 1007
    // and 2001 .. 2007) is skipped, then read in the second pass, one sector a read and a write.
    QTest::newRow("the first write fails") << 0ll << false << 4096ull << 2ull << 1ull << 13ull;
    QTest::newRow("the first write fails inside a sector")
        << 235ll << false << 4096ull << 2ull << 1ull << 13ull;
    QTest::newRow("a write of the second block fails, the first block in place")
        << 7ll * 512 + 235 << false << 4096ull << 2ull << 1ull << 6ull;
    // A destination that took no more of the second pass (copy-on-write) takes no trailer either:
    // the image is cut back before the write that failed, and the trailer written there.
    QTest::newRow("the trailer fits only once the image is cut back")
        << 0ll << true << 1001ull << 1ull << 0ull << 0ull;
}

// A write of the second pass that fails leaves the image whole: every sector the first pass wrote
// stays, the sectors of that write (of which it may have put any part in place) are counted as not
// written in full, and the skipped ones not read yet as not read.
void TestImagingWorker::secondPassWriteFails()
{
    QFETCH(qint64, limit);
    QFETCH(bool, tailFailsOnce);
    QFETCH(quint64, counted);
    QFETCH(quint64, bad);
    QFETCH(quint64, unwritten);
    QFETCH(quint64, untried);
    const uint64_t sectors = 4096;
    const QByteArray medium = NumberedSectors(sectors);
    ServedMedium served(kDisk, std::make_shared<FlakySource>(
                                   medium, std::vector<std::pair<uint64_t, uint64_t>>{
                                               {1000 * 512, 1001 * 512}, {2000 * 512, 2001 * 512}}));
    DiskSource source;
    QCreateImageThread worker;
    int tails = 0;
    worker.m_wrapSink = [&](ByteSink &file, ImageWriteStage stage) -> std::unique_ptr<ByteSink> {
        if (stage == ImageWriteStage::Refill)
            return std::make_unique<LimitedSink>(file, limit, ENOSPC);
        if (stage == ImageWriteStage::Tail && tailFailsOnce && tails++ == 0)
            return std::make_unique<LimitedSink>(file, 0, ENOSPC);
        return nullptr;
    };
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::WriteFailedKept));
    QCOMPARE(log.outcome.reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QVERIFY(log.events.contains("full"));
    QCOMPARE(log.outcome.badSectors, bad);
    QCOMPARE(quint64(theApp.g_BadSectorList.size()), bad);
    QCOMPARE(log.outcome.unwrittenSectors, unwritten);
    QCOMPARE(log.outcome.untriedSectors, untried);
    QCOMPARE(log.outcome.leftOutSectors, sectors - counted);
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(quint64(TrailerCount(file)), counted);
    QCOMPARE(size_t(file.size()), size_t(counted * 512) + TailSize(RemovableDisk));
    // Every sector is the medium's, but the unreadable ones and those of the blocks the second pass
    // did not write: zeros, or a part of their bytes before zeros.
    quint64 zeros = 0, parts = 0;
    for (quint64 s = 0; s < counted; ++s) {
        const QByteArray got = file.mid(qsizetype(s * 512), 512);
        const QByteArray want = NumberedSector(s);
        if (s == 1000 || s == 2000) {
            QCOMPARE(got, QByteArray(512, '\0'));
        } else if (got != want) {
            qsizetype same = 0;
            while (same < 512 && got[same] == want[same])
                ++same;
            QCOMPARE(got.mid(same), QByteArray(512 - same, '\0'));
            ++(same ? parts : zeros);
        }
    }
    QCOMPARE(zeros + parts, unwritten + untried);
    QCOMPARE(parts, limit % 512 ? 1ull : 0ull);
}

void TestImagingWorker::failedWrites_data()
{
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<int>("error");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("tailFails");
    QTest::addColumn<int>("result");
    QTest::addColumn<quint64>("kept"); // sectors before the trailer of a kept file
    const int kept = int(ImagingOutcome::Result::WriteFailedKept),
              removed = int(ImagingOutcome::Result::WriteFailedRemoved);
    // 13390 sectors go in steps of 2 (1024 bytes); 100 sectors in steps of 1.
    QTest::newRow("disk full inside step 11: cut back to 10 steps")
        << 13390ull << ENOSPC << 10340ll << false << kept << 20ull;
    QTest::newRow("disk full inside the last step: not counted whole")
        << 100ull << ENOSPC << 99ll * 512 + 7 << false << kept << 99ull;
    QTest::newRow("I/O error, and the trailer fails too: removed")
        << 13390ull << EIO << 10340ll << true << removed << 0ull;
    QTest::newRow("the trailer alone fails: removed") << 100ull << ENOSPC << 1ll << true << removed << 0ull;
}

void TestImagingWorker::failedWrites()
{
    QFETCH(quint64, sectors);
    QFETCH(int, error);
    QFETCH(qint64, limit);
    QFETCH(bool, tailFails);
    QFETCH(int, result);
    QFETCH(quint64, kept);
    const QByteArray medium = NumberedSectors(sectors);
    ServedMedium served(kDisk, std::make_shared<MemorySectorSource>(medium));
    DiskSource source;
    QCreateImageThread worker;
    const bool trailerOnly = limit == 1;
    worker.m_wrapSink = [&](ByteSink &file, ImageWriteStage stage) -> std::unique_ptr<ByteSink> {
        if (stage == ImageWriteStage::SectorData && !trailerOnly)
            return std::make_unique<LimitedSink>(file, limit, error);
        if (stage == ImageWriteStage::Tail && tailFails)
            return std::make_unique<LimitedSink>(file, 0, error);
        return nullptr;
    };
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);

    QCOMPARE(int(log.outcome.result), result);
    QCOMPARE(log.outcome.reason, QString::fromLocal8Bit(std::strerror(error)));
    QVERIFY(!log.outcome.imageKept() || log.outcome.result != ImagingOutcome::Result::Completed);
    // The gauge never reads complete behind a failure.
    QVERIFY(!log.values.contains(ulong(QCreateImageThread::kSteps - 1)));
    QVERIFY(!log.events.contains("abort"));
    QCOMPARE(log.events.contains("full"), !trailerOnly);
    if (result == int(ImagingOutcome::Result::WriteFailedRemoved)) {
        QVERIFY(!QFile::exists(m_path));
        return;
    }
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(size_t(file.size()), size_t(kept * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(medium.left(qsizetype(kept * 512))));
    QCOMPARE(quint64(TrailerCount(file)), kept);
    QCOMPARE(log.outcome.imagedUnits, kept);
}

void TestImagingWorker::refusedBeforeCopying_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<QString>("path"); // "<source>" is the medium's own file
    QTest::addColumn<QString>("reason");
    QTest::newRow("2^32 units") << int(RemovableDisk) << 0ull << (1ull << 32) << QString()
                                << "larger than one image can describe";
    QTest::newRow("2^30 optical sectors are 2^32 units")
        << int(OpticalDrive) << 0ull << (1ull << 30) << QString() << "larger than one image can describe";
    QTest::newRow("a folder that is not there") << int(RemovableDisk) << 0ull << 8ull << "missing/x.img"
                                                << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("the source's own file") << int(RemovableDisk) << 0ull << 8ull << "<source>"
                                           << "over the source";
}

void TestImagingWorker::refusedBeforeCopying()
{
    QFETCH(int, kind);
    QFETCH(quint64, first);
    QFETCH(quint64, end);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QString mediumFile = m_dir.filePath("medium.img");
    const QByteArray medium = NumberedSectors(64);
    QVERIFY(WriteFileBytes(mediumFile, medium));
    ServedMedium served(kDisk, mediumFile);
    DiskSource source{uint8_t(kind)};
    const QString target = path.isEmpty() ? m_path : path == "<source>" ? mediumFile : m_dir.filePath(path);
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, first, end, target);
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::NotCreated));
    QVERIFY2(log.outcome.reason.contains(reason), qPrintable(log.outcome.reason));
    QCOMPARE(ReadFileBytes(mediumFile), medium);
    if (target != mediumFile)
        QVERIFY(!QFile::exists(target));
}

void TestImagingWorker::unreadableSourceMakesNoImage_data()
{
    QTest::addColumn<QString>("medium"); // "refused", "folder" or "failing"
    QTest::addColumn<QString>("reason");
    // The permission text is the one this user is given (the hint is for users who are not root).
    QTest::newRow("node refused") << "refused"
                                  << "The source could not be opened: " + SourceErrorText(EACCES);
    QTest::newRow("folder for a node") << "folder"
                                       << "No sector of the source could be read: Is a directory";
    QTest::newRow("every read fails") << "failing"
                                      << "No sector of the source could be read: Input/output error";
}

// An image of nothing but zeros would pass for a copy: a source of which nothing can be read gives
// no image, and the reason.
void TestImagingWorker::unreadableSourceMakesNoImage()
{
    QFETCH(QString, medium);
    QFETCH(QString, reason);
    const QString mediumFile = m_dir.filePath("medium.img");
    QVERIFY(WriteFileBytes(mediumFile, NumberedSectors(64)));
    DeviceSlot slot;
    if (medium == "refused") {
        slot.path = mediumFile;
        slot.openError = EACCES;
    } else if (medium == "folder") {
        slot.path = m_dir.filePath("node");
        QVERIFY(QDir().mkpath(slot.path));
    } else {
        auto failing = std::make_shared<MemorySectorSource>(NumberedSectors(64));
        failing->setFailing(true);
        slot.source = failing;
    }
    DeviceTable::instance().setDisk(kDisk - 0x80, slot);
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, 64, m_path);
    DeviceTable::instance().removeDisk(kDisk - 0x80);
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::NotCreated));
    QVERIFY2(log.outcome.reason.startsWith(reason), qPrintable(log.outcome.reason));
    QVERIFY(!QFile::exists(m_path));
    // The gauge behind the reason does not read complete.
    QVERIFY(!log.values.contains(ulong(QCreateImageThread::kSteps - 1)));
}

void TestImagingWorker::regionPastFourBillionSectors()
{
    // A sparse 3 TiB disk read through its node: sector numbers past 2^32 are read where they are.
    const QString node = m_dir.filePath("big-disk");
    {
        QFile f(node);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(3ll << 40));
        const uint64_t first = (1ull << 32) + 10;
        for (uint64_t s = first; s < first + 4; ++s) {
            QVERIFY(f.seek(qint64(s * 512)));
            f.write(NumberedSector(s));
        }
    }
    ServedMedium served(kDisk, node);
    DiskSource source;
    QCreateImageThread worker;
    QList<ulong> label;
    connect(&worker, &QCreateImageThread::CreateImageDisplayLable, this,
            [&](const QString &, ulong a, ulong b, uint) {
                label = {a, b};
            });
    const uint64_t first = (1ull << 32) + 10;
    RunImaging(worker, &source.entry, first, first + 4, m_path);
    QCOMPARE(int(worker.LastOutcome().result), int(ImagingOutcome::Result::Completed));
    QCOMPARE(label, (QList<ulong>{ulong(first), ulong(first + 4)}));
    const QByteArray file = ReadFileBytes(m_path);
    for (uint64_t i = 0; i < 4; ++i)
        QCOMPARE(file.mid(qsizetype(i * 512), 512), NumberedSector(first + i));
    QCOMPARE(TrailerCount(file), 4u);
}

QTEST_GUILESS_MAIN(TestImagingWorker)
#include "tst_imagingworker.moc"
