// What a scan's reads of its source met: a source that does not open (and why), one whose every
// read fails, and one with unreadable ranges, whose sectors are counted once however often they
// are asked for.

#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"

#include "common/RawScanHelpers.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <map>
#include <memory>

namespace {

constexpr int kSectors = 64;
constexpr uint8_t kDisk = 0x80;

// How the disk of a row is set up in the device table.
enum class Medium
{
    Readable,    // bytes in memory
    Failing,     // every read fails
    FailingNode, // a node that opens and whose every read fails (EIO from the system)
    CutShort,    // only the first 8 sectors are there; the rest of its size reads as nothing
    BadRanges,   // reads fail inside sectors 9-12 and 41 (none at the start of a 4 KiB block)
    Refused,     // the node refuses to open (EACCES), as for a user outside the disk group
    Folder,      // a folder stands where the node should be
    Missing,     // the node does not exist
    MissingImage // image mode, and the image file is gone
};

// A medium that still reports its size while its bytes end early, as a loop device does once the
// file behind it was cut: reads past the bytes deliver nothing and give no error.
class CutShortSource : public MemorySectorSource
{
public:
    CutShortSource(QByteArray bytes, uint64_t reportedSize)
        : MemorySectorSource(std::move(bytes))
        , m_reportedSize(reportedSize)
    {
    }
    uint64_t size() const override { return m_reportedSize; }

private:
    uint64_t m_reportedSize;
};

// One read of a row: first sector and number of sectors, read through ReadWriteSectors or as one
// read that is not read again in parts (ReadSectorsDelivered).
struct Read
{
    uint64_t sector;
    uint32_t sectors;
    bool once = false;
};

} // namespace

Q_DECLARE_METATYPE(Medium)
Q_DECLARE_METATYPE(QList<Read>)

class TestSourceReadLog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void whatAScanMet_data();
    void whatAScanMet();
    void readsOutsideAScanAreNotNoted();
    void retriedReadThatSucceedsIsRead_data();
    void retriedReadThatSucceedsIsRead();
    void fatesOfSectors_data();
    void fatesOfSectors();
    void countedInTheMediumsOwnSectors();
    void knownAfterTheScan_data();
    void knownAfterTheScan();
    void errorTexts_data();
    void errorTexts();

private:
    QTemporaryDir m_dir;
};

void TestSourceReadLog::cleanup()
{
    SourceReadLog::End();
    FailedSectors::Clear();
    DeviceTable::instance().clear();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    g_nReadRetries = 1;
}

void TestSourceReadLog::whatAScanMet_data()
{
    QTest::addColumn<Medium>("medium");
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<bool>("nothingRead");
    QTest::addColumn<qulonglong>("unreadable");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("openFailed");

    const QList<Read> whole{{0, 16}, {16, 16}, {32, 32}};
    QTest::newRow("readable") << Medium::Readable << whole << false << 0ull << 0 << false;
    QTest::newRow("every read fails") << Medium::Failing << whole << true << 64ull << EIO << false;
    QTest::newRow("every read of a node fails")
        << Medium::FailingNode << whole << true << 64ull << EIO << false;
    // Inside the size the medium reports, nothing delivered is unreadable, not the end.
    QTest::newRow("cut short inside its size") << Medium::CutShort << whole << false << 56ull << EIO << false;
    // The batch over 9-12 fails whole; read again in parts, only 9-12 stay unreadable, and 41 is
    // counted once though asked for twice.
    QTest::newRow("bad ranges, asked for again")
        << Medium::BadRanges
        << QList<Read>{{0, 16}, {0, 9}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 3}, {41, 1}, {41, 1}, {42, 8}}
        << false << 5ull << EIO << false;
    // Read once each, the batches over the bad ranges count all their sectors; the sector layer
    // reads such a batch again in parts itself, and only the bad sectors stay unreadable.
    QTest::newRow("bad ranges, read once each")
        << Medium::BadRanges << QList<Read>{{0, 16, true}, {32, 16, true}} << true << 32ull << EIO << false;
    QTest::newRow("bad ranges inside batches")
        << Medium::BadRanges << QList<Read>{{0, 16}, {32, 16}} << false << 5ull << EIO << false;
    // Sectors past the end are not there to read: a chunk reaching over the end is no failure.
    QTest::newRow("past the end of the medium")
        << Medium::Readable << QList<Read>{{60, 8}, {64, 8}} << false << 0ull << 0 << false;
    QTest::newRow("node refused") << Medium::Refused << whole << true << 64ull << EACCES << true;
    QTest::newRow("folder for a node") << Medium::Folder << whole << true << 64ull << EISDIR << true;
    QTest::newRow("missing node") << Medium::Missing << whole << true << 64ull << ENOENT << true;
    QTest::newRow("image gone") << Medium::MissingImage << whole << true << 64ull << ENOENT << true;
}

void TestSourceReadLog::whatAScanMet()
{
    QFETCH(Medium, medium);
    QFETCH(QList<Read>, reads);

    QByteArray bytes(kSectors * 512, 'x');
    DeviceSlot slot;
    switch (medium) {
    case Medium::Readable:
        slot.source = std::make_shared<MemorySectorSource>(bytes);
        break;
    case Medium::Failing: {
        auto failing = std::make_shared<MemorySectorSource>(bytes);
        failing->setFailing(true);
        slot.source = failing;
        break;
    }
    case Medium::FailingNode:
        // The low pages of this process's memory are not mapped: every read of them fails.
        slot.path = QStringLiteral("/proc/self/mem");
        break;
    case Medium::CutShort:
        slot.source = std::make_shared<CutShortSource>(bytes.left(8 * 512), uint64_t(kSectors) * 512);
        break;
    case Medium::BadRanges:
        slot.source = std::make_shared<FlakySource>(
            bytes, std::vector<std::pair<uint64_t, uint64_t>>{{9 * 512, 13 * 512}, {41 * 512, 42 * 512}});
        break;
    case Medium::Refused:
        slot.path = m_dir.filePath("readable.img");
        slot.openError = EACCES;
        break;
    case Medium::Folder:
        slot.path = m_dir.path();
        break;
    case Medium::Missing:
        slot.path = m_dir.filePath("no-such-node");
        break;
    case Medium::MissingImage:
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = m_dir.filePath("gone.img");
        break;
    }
    if (!slot.path.isEmpty() && medium != Medium::FailingNode) {
        QFile file(m_dir.filePath("readable.img"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    if (slot.isSet())
        DeviceTable::instance().setDisk(0, slot);

    SourceReadLog::Begin();
    QByteArray buffer;
    for (const Read &r : reads) {
        buffer.fill('?', int(r.sectors * 512));
        if (r.once)
            ReadSectorsDelivered(kDisk, r.sector, buffer.data(), r.sectors * 512);
        else
            ReadWriteSectors(kDisk, r.sector, buffer.data(), r.sectors * 512);
    }
    const SourceReadSummary summary = SourceReadLog::End();

    // Every read is noted; a failed one also each part of it read again.
    QVERIFY(summary.reads >= uint64_t(reads.size()));
    QTEST(summary.nothingRead(), "nothingRead");
    QTEST(qulonglong(summary.unreadableSectors), "unreadable");
    QTEST(summary.error, "error");
    QTEST(summary.openFailed, "openFailed");
}

void TestSourceReadLog::readsOutsideAScanAreNotNoted()
{
    auto failing = std::make_shared<MemorySectorSource>(QByteArray(8 * 512, 0));
    failing->setFailing(true);
    DeviceSlot slot;
    slot.source = failing;
    DeviceTable::instance().setDisk(0, slot);
    char buffer[512];
    SourceReadLog::Begin();
    SourceReadLog::End();
    QVERIFY(!ReadWriteSectors(kDisk, 0, buffer, 512));
    const SourceReadSummary after = SourceReadLog::Current();
    QCOMPARE(after.reads, uint64_t(0));
    QCOMPARE(after.unreadableSectors, uint64_t(0));
    // A new scan starts from nothing.
    SourceReadLog::Begin();
    QVERIFY(!ReadWriteSectors(kDisk, 0, buffer, 512));
    SourceReadLog::Begin();
    QCOMPARE(SourceReadLog::Current().unreadableSectors, uint64_t(0));
}

void TestSourceReadLog::retriedReadThatSucceedsIsRead_data()
{
    QTest::addColumn<bool>("partway");
    QTest::newRow("the first try fails whole") << false;
    QTest::newRow("the first try fails partway") << true;
}

// A disk read is tried again; only what the last try met counts, and what it delivered is kept.
void TestSourceReadLog::retriedReadThatSucceedsIsRead()
{
    // Fails the first read, whole or after its first sector.
    class FailsOnce : public MemorySectorSource
    {
    public:
        FailsOnce(QByteArray bytes, bool partway)
            : MemorySectorSource(std::move(bytes))
            , m_partway(partway)
        {
        }
        int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
        {
            if (m_failed++ == 0) {
                if (!m_partway || length <= 512)
                    return -1;
                errno = EIO;
                return MemorySectorSource::readAt(offset, buffer, 512);
            }
            return MemorySectorSource::readAt(offset, buffer, length);
        }

    private:
        bool m_partway;
        int m_failed = 0;
    };
    QFETCH(bool, partway);
    DeviceSlot slot;
    slot.source = std::make_shared<FailsOnce>(QByteArray(8 * 512, 'a'), partway);
    DeviceTable::instance().setDisk(0, slot);
    g_nReadRetries = 2;
    QByteArray buffer(2 * 512, '?');
    SourceReadLog::Begin();
    QVERIFY(ReadWriteSectors(kDisk, 3, buffer.data(), uint32_t(buffer.size())));
    const SourceReadSummary summary = SourceReadLog::End();
    QCOMPARE(buffer, QByteArray(2 * 512, 'a'));
    QCOMPARE(summary.unreadableSectors, uint64_t(0));
    QVERIFY(!summary.nothingRead());
}

// One step of fatesOfSectors: a read of sectors [first, first + sectors) that delivered its first
// `delivered`, or sectors [first, first + sectors) told with a fate.
struct FateStep
{
    uint64_t first;
    uint64_t sectors;
    int delivered; // -1: not a read but a fate; kZeroed: zeros in a read's buffer
    SourceReadLog::SectorFate fate = SourceReadLog::SectorFate::Unreadable;
};
constexpr int kZeroed = -2;
Q_DECLARE_METATYPE(QList<FateStep>)

void TestSourceReadLog::fatesOfSectors_data()
{
    using F = SourceReadLog::SectorFate;
    QTest::addColumn<QList<FateStep>>("steps");
    QTest::addColumn<qulonglong>("counted");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<qulonglong>("known"); // sectors of 0-63 the log answers without a read

    // What a read delivered stays delivered: a later read that fails over it, or a search that
    // skips it, does not make it unreadable.
    QTest::newRow("delivered, then failed over")
        << QList<FateStep>{{0, 16, 16}, {0, 16, 0}} << qulonglong(0) << false << qulonglong(0);
    QTest::newRow("delivered, then skipped over")
        << QList<FateStep>{{8, 4, 4}, {0, 32, -1, F::Skipped}} << qulonglong(28) << true << qulonglong(28);
    // A later read that delivers what was counted takes it out.
    QTest::newRow("skipped, then delivered")
        << QList<FateStep>{{0, 32, -1, F::Skipped}, {8, 4, 4}} << qulonglong(28) << true << qulonglong(28);
    // Unsettled sectors are counted but read again; unreadable outranks skipped, both outrank
    // unsettled.
    QTest::newRow("unsettled") << QList<FateStep>{{0, 16, -1, F::Unsettled}} << qulonglong(16) << true
                               << qulonglong(0);
    QTest::newRow("unsettled, then found unreadable")
        << QList<FateStep>{{0, 16, -1, F::Unsettled}, {4, 2, -1, F::Unreadable}} << qulonglong(16) << true
        << qulonglong(2);
    QTest::newRow("unreadable stays unreadable when skipped or unsettled over")
        << QList<FateStep>{{4, 2, -1, F::Unreadable}, {0, 8, -1, F::Unsettled}, {0, 8, -1, F::Skipped}}
        << qulonglong(8) << true << qulonglong(8);
    QTest::newRow("unreadable only") << QList<FateStep>{{4, 2, -1, F::Unreadable}} << qulonglong(2) << false
                                     << qulonglong(2);
    // A sector that came back as zeros in a read's buffer is counted for good: before or after a read
    // that delivered it (a sector that fails now and then), and once it was read again after being
    // left unsettled. It is not known unreadable for it: a later read tries it.
    QTest::newRow("delivered, then zeros in a later read")
        << QList<FateStep>{{0, 16, 16}, {4, 2, kZeroed}} << qulonglong(2) << false << qulonglong(0);
    QTest::newRow("zeros, then delivered")
        << QList<FateStep>{{4, 2, kZeroed}, {0, 16, 16}} << qulonglong(2) << false << qulonglong(0);
    QTest::newRow("unsettled zeros, then delivered")
        << QList<FateStep>{{0, 16, -1, F::Unsettled}, {0, 16, kZeroed}, {0, 16, 16}} << qulonglong(16) << true
        << qulonglong(0);
    QTest::newRow("zeros over unreadable ones") << QList<FateStep>{{4, 2, -1, F::Unreadable}, {0, 8, kZeroed}}
                                                << qulonglong(8) << false << qulonglong(2);
}

void TestSourceReadLog::fatesOfSectors()
{
    QFETCH(QList<FateStep>, steps);
    const SourceReadLog::Medium medium = 0x80;
    SourceReadLog::Begin();
    for (const FateStep &step : steps) {
        if (step.delivered == kZeroed)
            SourceReadLog::NoteZeroed(medium, step.first, step.first + step.sectors);
        else if (step.delivered < 0)
            SourceReadLog::NoteUnreadable(medium, step.first, step.first + step.sectors, step.fate);
        else
            SourceReadLog::NoteRead(medium, step.first, 512, uint32_t(step.sectors * 512),
                                    uint32_t(step.delivered * 512), step.delivered < int(step.sectors) ? EIO : 0,
                                    false);
    }
    uint64_t known = 0;
    for (uint64_t at = 0; at < 64;) {
        uint64_t from = 0, to = 0;
        if (!SourceReadLog::KnownUnreadable(medium, at, 64, from, to))
            break;
        known += to - from;
        at = to;
    }
    const SourceReadSummary summary = SourceReadLog::End();
    QTEST(qulonglong(summary.unreadableSectors), "counted");
    QTEST(summary.skipped, "skipped");
    QTEST(qulonglong(known), "known");
}

// On a medium whose own sectors hold several units of the reads (a disk of 4096-byte sectors read
// in 512-byte units), the count is of its own sectors: each one any counted unit lies in, once.
void TestSourceReadLog::countedInTheMediumsOwnSectors()
{
    using F = SourceReadLog::SectorFate;
    const SourceReadLog::Medium medium = 0x81;
    SourceReadLog::Begin();
    SourceReadLog::NoteRead(medium, 100, 512, 8 * 512, 8 * 512, 0, false, 4096);
    SourceReadLog::NoteUnreadable(medium, 3, 5, F::Unreadable);  // own sector 0
    SourceReadLog::NoteUnreadable(medium, 8, 17, F::Skipped);    // 1 and 2
    SourceReadLog::NoteZeroed(medium, 20, 24);                   // 2 again
    SourceReadLog::NoteUnreadable(medium, 40, 41, F::Unsettled); // 5
    QCOMPARE(SourceReadLog::End().unreadableSectors, uint64_t(4));
}

void TestSourceReadLog::knownAfterTheScan_data()
{
    QTest::addColumn<QString>("scanned"); // the name the scan read the medium as (two: named twice)
    QTest::addColumn<QString>("asked");   // the name a read after the scan asks with ("-": none)
    QTest::addColumn<QString>("then");    // what happens before the read: "", "forget" or "begin"
    QTest::addColumn<bool>("known");
    // Names: a path and a length ("/dev/sdb:1000"), or a medium in memory ("mem1"; "gone": one
    // that no longer lives).
    QTest::newRow("the same node") << "/dev/sdb:1000"
                                   << "/dev/sdb:1000"
                                   << "" << true;
    QTest::newRow("another node") << "/dev/sdb:1000"
                                  << "/dev/sdc:1000"
                                  << "" << false;
    QTest::newRow("the node of another length") << "/dev/sdb:1000"
                                                << "/dev/sdb:2000"
                                                << "" << false;
    QTest::newRow("the same medium in memory") << "mem1"
                                               << "mem1"
                                               << "" << true;
    QTest::newRow("another medium in memory") << "mem1"
                                              << "mem2"
                                              << "" << false;
    QTest::newRow("a medium in memory that is gone") << "gone"
                                                     << "gone"
                                                     << "" << false;
    QTest::newRow("a node for a medium in memory") << "mem1"
                                                   << "/dev/sdb:0"
                                                   << "" << false;
    QTest::newRow("named twice in the scan") << "/dev/sdb:1000 /dev/sdc:1000"
                                             << "/dev/sdb:1000"
                                             << "" << false;
    QTest::newRow("no name") << "/dev/sdb:1000"
                             << "-"
                             << "" << false;
    // What the scan found unreadable stays in the record of failed reads for the rest of the run.
    QTest::newRow("a resumed scan") << "/dev/sdb:1000"
                                    << "/dev/sdb:1000"
                                    << "forget" << true;
    QTest::newRow("a new scan") << "/dev/sdb:1000"
                                << "/dev/sdb:1000"
                                << "begin" << false;
}

void TestSourceReadLog::knownAfterTheScan()
{
    QFETCH(QString, scanned);
    QFETCH(QString, asked);
    QFETCH(QString, then);
    QFETCH(bool, known);
    std::map<QString, std::shared_ptr<int>> objects{{"mem1", std::make_shared<int>(1)},
                                                    {"mem2", std::make_shared<int>(2)}};
    // Where the record of failed reads keeps each medium: one place a name, and a medium gone is
    // never met again.
    std::map<QString, FailedSectors::Place> places;
    const auto placeOf = [&](const QString &text) {
        if (text == "gone" || !places.count(text))
            places[text] = FailedSectors::PlaceOfObject(FailedSectors::NewObjectSerial());
        return places[text];
    };
    const auto nameOf = [&](const QString &text) {
        SourceReadLog::MediumName name;
        if (text.startsWith(u'/')) {
            name.path = text.section(u':', 0, 0);
            name.bytes = text.section(u':', 1).toULongLong();
        } else if (text == "gone") {
            name.object = std::make_shared<int>(3); // dies at once
        } else {
            name.object = objects[text];
        }
        name.place = placeOf(text);
        name.unit = 512;
        return name;
    };
    using SourceReadLog::SectorFate;
    const SourceReadLog::Medium medium = kDisk;
    SourceReadLog::Begin();
    for (const QString &name : scanned.split(u' '))
        SourceReadLog::NameMedium(medium, nameOf(name));
    SourceReadLog::NoteUnreadable(medium, 10, 12, SectorFate::Unreadable);
    SourceReadLog::NoteUnreadable(medium, 20, 28, SectorFate::Skipped);
    SourceReadLog::NoteUnreadable(medium, 30, 31, SectorFate::Unsettled);
    const SourceReadSummary summary = SourceReadLog::End();
    QCOMPARE(summary.unreadableSectors, uint64_t(11));
    if (then == "forget")
        SourceReadLog::Forget();
    else if (then == "begin")
        SourceReadLog::Begin();
    const SourceReadLog::MediumName name = nameOf(asked);
    const SourceReadLog::MediumName *askedName = asked == "-" ? nullptr : &name;

    // Runs known from sector 0 on, as "from-to" texts.
    const auto knownRuns = [&] {
        QStringList runs;
        uint64_t from = 0, to = 0;
        for (uint64_t at = 0; SourceReadLog::KnownUnreadable(medium, at, kSectors, from, to, askedName);
             at = to)
            runs << QString("%1-%2").arg(from).arg(to);
        return runs.join(u' ');
    };
    uint64_t from = 0, to = 0;
    // The log holds what a scan learned unless it belongs to no one medium (a resumed scan drops
    // the scan's log, not the record of failed reads).
    QCOMPARE(SourceReadLog::Holds(), then == "begin" || !scanned.contains(u' '));
    // Unsettled sectors are read again; a save reads the skipped ones too.
    QCOMPARE(knownRuns(), known ? QString("10-12 20-28") : QString());
    {
        const SourceReadLog::SaveReads saving;
        QCOMPARE(knownRuns(), known ? QString("10-12") : QString());
    }
    // After the scan the medium a name places answers, whatever drive byte or handle reads it.
    QCOMPARE(SourceReadLog::KnownUnreadable(SourceReadLog::kCallersMedium, 0, kSectors, from, to, askedName),
             known);
    if (then.isEmpty()) {
        // What reads after the scan note leaves its count alone.
        SourceReadLog::NoteRead(medium, 40, 512, 4 * 512, 0, EIO, false);
        SourceReadLog::NoteUnreadable(medium, 50, 60, SectorFate::Unreadable);
        QCOMPARE(SourceReadLog::Current().unreadableSectors, summary.unreadableSectors);
        QCOMPARE(knownRuns(), known ? QString("10-12 20-28") : QString());
    }
}

void TestSourceReadLog::errorTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("runsAsRoot");
    QTest::addColumn<bool>("tellsPermission");
    QTest::newRow("EACCES") << EACCES << false << true;
    QTest::newRow("EPERM") << EPERM << false << true;
    // Root has all the permission there is to give: it is told what failed, not to become root.
    QTest::newRow("EACCES as root") << EACCES << true << false;
    QTest::newRow("EPERM as root") << EPERM << true << false;
    QTest::newRow("EIO") << EIO << false << false;
    QTest::newRow("ENOENT") << ENOENT << false << false;
    QTest::newRow("none given") << 0 << false << false;
}

void TestSourceReadLog::errorTexts()
{
    QFETCH(int, error);
    QFETCH(bool, runsAsRoot);
    QFETCH(bool, tellsPermission);
    const QString text = SourceErrorText(error, runsAsRoot);
    QVERIFY(text.startsWith(QString::fromLocal8Bit(std::strerror(error ? error : EIO))));
    QCOMPARE(text.contains("\"disk\" group") || text.contains("root"), tellsPermission);
}

QTEST_GUILESS_MAIN(TestSourceReadLog)
#include "tst_sourcereadlog.moc"
