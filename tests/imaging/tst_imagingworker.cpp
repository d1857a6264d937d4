// The imaging worker: its steps and signals, unreadable sectors read around and stored as zeros,
// failed writes that never end as a finished image, and ranges past 32-bit sector numbers.
#include "ImagingKit.h"

#include "common/LimitedSink.h"
#include "imaging/RangeReader.h"
#include "media/ImageTrailer.h"
#include "media/SourceReadLog.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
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
    void loneBadSectorIsReadAround();
    void stopInsideABadArea();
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
    // Two steps' worth counted, three steps of data before the record.
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(TrailerCount(file), 4u);
    QCOMPARE(size_t(file.size()), size_t(6 * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(medium.left(6 * 512)));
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
    QCOMPARE(log.values.size(), 1 + 6694 + 1); // 0, steps 1 .. 6694, then 6694
    QList<uint64_t> listed;
    for (uint64_t s = lastStep; s < sectors; ++s)
        listed << s;
    QCOMPARE(theApp.g_BadSectorList, listed);
    QCOMPARE(log.outcome.badSectors, 10ull);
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
    QList<uint64_t> listed(bad.begin(), bad.end());
    QCOMPARE(theApp.g_BadSectorList, listed);
    QCOMPARE(QList<uint>(badSteps.begin(), badSteps.end()), log.bad);
    // A bad step does not move the bar: every good step still does, and none twice.
    QCOMPARE(log.values.size(), 1 + 4096 - int(badSteps.size()) + 1);
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(file.left(expected.size()), expected);
    QCOMPARE(TrailerCount(file), uint32_t(sectors));
    QCOMPARE(flaky->writeCount(), 0);
}

void TestImagingWorker::loneBadSectorIsReadAround()
{
    // One bad sector in the middle of a sub-read: about a hundred reads, not one per sector, and the
    // sector itself is met at most three times.
    for (bool shortReads : {false, true}) {
        const QByteArray medium = NumberedSectors(4096);
        auto flaky = std::make_shared<FlakySource>(
            medium, std::vector<std::pair<uint64_t, uint64_t>>{{1000 * 512, 1001 * 512}});
        flaky->shortReads = shortReads;
        ServedMedium served(kDisk, flaky);
        DiskSource source;
        QCreateImageThread worker;
        RunImaging(worker, &source.entry, 0, 4096, m_path);
        QVERIFY2(flaky->hits(0) <= 3, qPrintable(QString::number(flaky->hits(0))));
        const uint64_t clean = 2; // two sub-reads of 2048 sectors
        QVERIFY2(flaky->readCount() <= clean + 100, qPrintable(QString::number(flaky->readCount())));
        QCOMPARE(theApp.g_BadSectorList, QList<uint64_t>{1000});
    }
}

// Over a bad area a sub-read costs thousands of failing reads, each of which a failing disk takes its
// time on: a stop raised among them ends the imaging at the next read, and nothing of the broken-off
// sub-read is written or counted.
void TestImagingWorker::stopInsideABadArea()
{
    const uint64_t sectors = 8192;
    const QByteArray medium = NumberedSectors(sectors);
    auto flaky = std::make_shared<FlakySource>(
        medium, std::vector<std::pair<uint64_t, uint64_t>>{{2048 * 512, 6144 * 512}});
    const uint64_t stopAt = 2 + 40; // a sub-read of good sectors, then 40 reads into the bad area
    flaky->beforeRead = [stopAt](uint64_t read) {
        if (read == stopAt)
            theApp.g_bStop = 1;
    };
    ServedMedium served(kDisk, flaky);
    DiskSource source;
    QCreateImageThread worker;
    WorkerLog log(worker);
    RunImaging(worker, &source.entry, 0, sectors, m_path);
    QCOMPARE(flaky->readCount(), stopAt);
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Stopped));
    QCOMPARE(log.outcome.badSectors, 0ull);
    QVERIFY(theApp.g_BadSectorList.isEmpty());
    // The data of the first sub-read, its steps counted as a stop counts them (all but the last).
    const QByteArray file = ReadFileBytes(m_path);
    QCOMPARE(TrailerCount(file), 2046u);
    QCOMPARE(size_t(file.size()), size_t(2048 * 512) + TailSize(RemovableDisk));
    QVERIFY(file.startsWith(medium.left(2048 * 512)));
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
