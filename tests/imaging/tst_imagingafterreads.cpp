// Imaging a failing medium after other reads of the program's run: what they found unreadable is
// stored as zeros and counted without a read, what a scan skipped inside an unreadable area is read
// as a save reads it, and what the imaging found failing no reader after it asks again.
#include "ImagingKit.h"

#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/FailedSectors.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

constexpr uint8_t kDisk = 0x83;
constexpr uint64_t kSectors = 8192;

using Ranges = QList<QPair<quint64, quint64>>; // sectors [first, end)

// A failing medium that keeps every request it gets.
class NotingSource : public FlakySource
{
public:
    struct Request
    {
        uint64_t first, end;
        bool failed;
    };
    explicit NotingSource(const Ranges &bad)
        : FlakySource(NumberedSectors(kSectors), Bytes(bad))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return note(offset, length, FlakySource::readAt(offset, buffer, length));
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return note(offset, length, FlakySource::readUncached(offset, buffer, length));
    }
    std::vector<Request> requests;

private:
    static std::vector<std::pair<uint64_t, uint64_t>> Bytes(const Ranges &sectors)
    {
        std::vector<std::pair<uint64_t, uint64_t>> bytes;
        for (const auto &[first, end] : sectors)
            bytes.emplace_back(first * 512, end * 512);
        return bytes;
    }
    int64_t note(uint64_t offset, uint32_t length, int64_t got)
    {
        const QMutexLocker lock(&m_noting);
        requests.push_back({offset / 512, (offset + length + 511) / 512, got < int64_t(length)});
        return got;
    }
    QMutex m_noting;
};

// A removable disk entry read through kDisk.
struct DiskEntry
{
    DriveEntry entry;
    DiskEntry()
    {
        entry.Kind = RemovableDisk;
        DiskDetail *d = AttachDiskDetail(&entry);
        d->DriveNumber = kDisk;
        d->TotalSectors = kSectors;
        SetFieldText(entry.Name, QStringLiteral("Drive 1"));
    }
    ~DiskEntry()
    {
        auto *copy = new DriveEntry;
        copy->Detail = entry.Detail;
        copy->DetailOwner = entry.DetailOwner;
        FreeDriveEntry(copy);
    }
};

// Sectors [0, kSectors) the record of failed reads holds unreadable on `source`.
std::vector<bool> RecordedUnreadable(const SectorSource &source)
{
    std::vector<bool> known(kSectors, false);
    uint64_t from = 0, to = 0;
    for (uint64_t at = 0;
         FailedSectors::FirstKnownRun(source.failurePlace(), at, kSectors * 512, false, from, to); at = to)
        for (uint64_t s = from / 512; s < (to + 511) / 512 && s < kSectors; ++s)
            known[s] = true;
    return known;
}

// Reads the whole medium through the sector layer, as a scan (recording) or a preview does.
void ReadThroughLayer(bool asScan)
{
    if (asScan)
        SourceReadLog::Begin();
    QByteArray buffer(128 * 512, '\0');
    for (uint64_t s = 0; s < kSectors; s += 128)
        ReadWriteSectors(kDisk, s, buffer.data(), uint32_t(buffer.size()));
    if (asScan)
        SourceReadLog::End();
}

// Single bad sectors 25 apart, as a worn card has them; some start a 4 KiB block.
Ranges Scattered()
{
    Ranges bad;
    for (uint64_t i = 0; i < 40; ++i)
        bad.append({2113 + 25 * i, 2114 + 25 * i});
    return bad;
}

} // namespace

class TestImagingAfterReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FixImagingClock(); }
    void init()
    {
        theApp.g_bStop = 0;
        FailedSectors::Clear();
        SourceReadLog::Forget();
    }
    void cleanup()
    {
        theApp.g_BadSectorList.clear();
        init();
    }
    void recordOfTheRun_data();
    void recordOfTheRun();

private:
    QTemporaryDir m_dir;
};

void TestImagingAfterReads::recordOfTheRun_data()
{
    QTest::addColumn<Ranges>("bad");
    QTest::addColumn<bool>("scanFirst");
    QTest::addColumn<bool>("failingInImaging"); // the imaging itself asks failing sectors
    QTest::newRow("scattered sectors after a scan") << Scattered() << true << false;
    // The scan tries a few sectors of the area and skips its inside; the imaging reads that, as a
    // save does, and fails there.
    QTest::newRow("a 32 KiB area after a scan") << Ranges{{2560, 2624}} << true << true;
    QTest::newRow("scattered sectors, imaged first") << Scattered() << false << true;
}

void TestImagingAfterReads::recordOfTheRun()
{
    QFETCH(Ranges, bad);
    QFETCH(bool, scanFirst);
    QFETCH(bool, failingInImaging);
    const auto source = std::make_shared<NotingSource>(bad);
    ServedMedium served(kDisk, source);
    if (scanFirst)
        ReadThroughLayer(true);
    const std::vector<bool> knownBefore = RecordedUnreadable(*source);
    QCOMPARE(std::count(knownBefore.begin(), knownBefore.end(), true) != 0, scanFirst);

    const size_t requestsBefore = source->requests.size();
    DiskEntry disk;
    QCreateImageThread worker;
    WorkerLog log(worker);
    const QString path = m_dir.filePath(QString(QTest::currentDataTag()) + ".img");
    RunImaging(worker, &disk.entry, 0, kSectors, path);

    // No request of the imaging asks a sector the run knew unreadable.
    size_t failing = 0;
    for (size_t i = requestsBefore; i < source->requests.size(); ++i) {
        const NotingSource::Request &r = source->requests[i];
        failing += r.failed;
        for (uint64_t s = r.first; s < r.end; ++s)
            QVERIFY2(!knownBefore[s], qPrintable(QString("sector %1 asked again").arg(s)));
    }
    QCOMPARE(failing != 0, failingInImaging);

    // Stored as zeros and counted as unreadable, exactly the bad sectors; the rest is the medium's.
    QByteArray expected = NumberedSectors(kSectors);
    QList<uint64_t> badList;
    for (const auto &[first, end] : bad)
        for (uint64_t s = first; s < end; ++s) {
            expected.replace(qsizetype(s * 512), 512, QByteArray(512, '\0'));
            badList << s;
        }
    QCOMPARE(int(log.outcome.result), int(ImagingOutcome::Result::Completed));
    QCOMPARE(log.outcome.badSectors, uint64_t(badList.size()));
    QCOMPARE(theApp.g_BadSectorList, badList);
    QVERIFY(ReadFileBytes(path).startsWith(expected));

    // What the imaging found, a preview after it does not ask.
    const size_t requestsAfter = source->requests.size();
    ReadThroughLayer(false);
    for (size_t i = requestsAfter; i < source->requests.size(); ++i)
        QVERIFY2(!source->requests[i].failed, qPrintable(QString("sectors %1-%2 failed again")
                                                             .arg(source->requests[i].first)
                                                             .arg(source->requests[i].end)));
}

QTEST_MAIN(TestImagingAfterReads)
#include "tst_imagingafterreads.moc"
