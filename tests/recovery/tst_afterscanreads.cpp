// Reads of a scan's results after the scan: what the scan found unreadable is not read again.
//
// A disk stand-in fails chosen sectors and records every request it gets. A scan-like pass reads it
// whole through the sector layer while the read log records; then previews read files of it (the
// sector layer's rescuing read, and the copy loop over the one-read call) and a save copies them
// (the copy loop, every sector read, as the saving worker reads). Neither may read a sector the scan
// found unreadable; the save reads those the scan skipped inside an unreadable area, a preview
// reads them not; the save's bytes and its count of unreadable sectors are those of a save that
// knew nothing; and the scan's own count stays as the scan left it. A new scan and another medium
// behind the drive byte forget what the scan learned; a resumed one does not: what failed stays
// known for the rest of the program's run.

#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kDisk = 0x80;
constexpr uint32_t kSector = 512;
constexpr uint64_t kSectors = 4096;

// A disk whose sector bytes are made from their numbers, whose listed sectors fail every request
// that touches them, and which keeps every request it got: its sectors and the thread that asked.
// With `pages`, a request through the cache (readAt) fails wherever a 4 KiB page it touches holds a
// bad sector, as the kernel reads whole pages; around it (readUncached), only over the bad sectors.
class RecordingBadDisk : public SectorSource
{
public:
    struct Request
    {
        uint64_t first, end;
        std::thread::id thread;
        bool failed;
    };

    explicit RecordingBadDisk(std::set<uint64_t> bad)
        : m_bad(std::move(bad))
    {
    }
    static void fill(uint64_t sector, uint8_t *into)
    {
        std::memset(into, int(0x30 + sector % 41), kSector);
        std::memcpy(into, &sector, sizeof sector);
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, pages ? 8 : 1);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, 1);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return kSectors * kSector; }

    std::vector<Request> requestsSince(size_t from) const
    {
        const std::lock_guard lock(m_lock);
        return {m_requests.begin() + qsizetype(std::min(from, m_requests.size())), m_requests.end()};
    }
    size_t requestCount() const
    {
        const std::lock_guard lock(m_lock);
        return m_requests.size();
    }
    std::atomic<uint64_t> failing{0};
    bool pages = false;

private:
    // A request that fails where a bad sector lies in one of the `grain`-sector stretches it touches.
    int64_t read(uint64_t offset, void *buffer, uint32_t length, uint64_t grain)
    {
        if (offset % kSector != 0 || offset >= size())
            return 0;
        const uint64_t first = offset / kSector;
        const uint64_t end = std::min(kSectors, (offset + length + kSector - 1) / kSector);
        const auto bad = m_bad.lower_bound(first / grain * grain);
        const bool failed = bad != m_bad.end() && *bad < (end + grain - 1) / grain * grain;
        {
            const std::lock_guard lock(m_lock);
            m_requests.push_back({first, end, std::this_thread::get_id(), failed});
        }
        if (failed) {
            ++failing;
            errno = EIO;
            return -1;
        }
        auto *out = static_cast<uint8_t *>(buffer);
        uint8_t sector[kSector];
        for (uint64_t s = first; s < end; ++s) {
            fill(s, sector);
            std::memcpy(out + (s - first) * kSector, sector,
                        std::min<uint64_t>(kSector, length - (s - first) * kSector));
        }
        return int64_t(std::min<uint64_t>(length, (end - first) * kSector));
    }

    std::set<uint64_t> m_bad;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
};

class BytesSink : public ByteSink
{
public:
    bool Write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
    QByteArray bytes;
};

// Scattered bad sectors (none at the start of a 4 KiB block, one at a block's start, whose block
// is given up with it) and an unreadable area whose inside the scan skips.
std::set<uint64_t> badSectors()
{
    std::set<uint64_t> bad;
    for (uint64_t s = 1001; s < 1300; s += 50)
        bad.insert(s);
    bad.insert(1208);
    for (uint64_t s = 2048; s < 2048 + 400; ++s)
        bad.insert(s);
    return bad;
}

// Sectors [first, end) of the disk that the read log holds unreadable, or skipped too.
std::set<uint64_t> knownSectors(bool skippedToo)
{
    std::optional<SourceReadLog::SaveReads> saving;
    if (!skippedToo)
        saving.emplace();
    std::set<uint64_t> known;
    uint64_t from = 0, to = 0;
    for (uint64_t at = 0; at < kSectors && SourceReadLog::KnownUnreadable(kDisk, at, kSectors, from, to);
         at = to)
        for (uint64_t s = from; s < to; ++s)
            known.insert(s);
    return known;
}

// The files the previews and the save read: sectors [first, end).
const QList<QPair<uint64_t, uint64_t>> kFiles = {{990, 1320}, {2000, 2500}};

// A copy of a file through the copy loop over the one-read call, as the savers (under SaveReads)
// and the previews copy: its bytes, and its count of sectors it could not read. `onFailure` EndRead
// is a preview's copy, which gives the file up at its first failing read.
QByteArray copyFile(uint64_t first, uint64_t end, CopyCount &count, UnitFailure onFailure = UnitFailure::Zero)
{
    CopyJob job;
    job.sectorBytes = kSector;
    job.size = (end - first) * kSector;
    job.onFailure = onFailure;
    job.readSectors = [](uint64_t sector, void *buffer, uint32_t sectors) {
        return DeliveredSectors(ReadSectorsDelivered(kDisk, sector, buffer, sectors * kSector), kSector);
    };
    job.sourceEnd = DriveSectorEnd(kDisk);
    BytesSink sink;
    CopyExtents(job, {CopyExtent{first, end - first, 1}}, sink, &count);
    return sink.bytes;
}

bool overlaps(const RecordingBadDisk::Request &r, const std::set<uint64_t> &sectors)
{
    const auto it = sectors.lower_bound(r.first);
    return it != sectors.end() && *it < r.end;
}

} // namespace

class TestAfterScanReads : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        DeviceTable::instance().clear();
        SourceReadLog::Forget();
        FailedSectors::Clear();
    }
    void cleanup() { init(); }
    void scanFindingsAreNotReadAgain();
    void whatForgetsTheScan_data();
    void whatForgetsTheScan();
    void aPageNeighbourOfABadSectorIsRead();
    void aBadBlockIsGivenUpWhole_data();
    void aBadBlockIsGivenUpWhole();
    void aPreviewGivenUpWhileScanningLosesTheSaveNothing_data();
    void aPreviewGivenUpWhileScanningLosesTheSaveNothing();

private:
    // Reads the disk whole as a scan does, in 64 KiB reads, while the log records; what it found
    // unreadable, and that with what it skipped, go to the sets given.
    static SourceReadSummary scan(std::set<uint64_t> *unreadable = nullptr,
                                  std::set<uint64_t> *known = nullptr)
    {
        SourceReadLog::Begin();
        QByteArray buffer(128 * kSector, '\0');
        for (uint64_t s = 0; s < kSectors; s += 128)
            ReadWriteSectors(kDisk, s, buffer.data(), uint32_t(buffer.size()));
        if (unreadable)
            *unreadable = knownSectors(false);
        if (known)
            *known = knownSectors(true);
        return SourceReadLog::End();
    }
};

void TestAfterScanReads::scanFindingsAreNotReadAgain()
{
    const auto disk = std::make_shared<RecordingBadDisk>(badSectors());
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);

    std::set<uint64_t> unreadable, known;
    const SourceReadSummary scanned = scan(&unreadable, &known);
    std::set<uint64_t> skipped;
    std::set_difference(known.begin(), known.end(), unreadable.begin(), unreadable.end(),
                        std::inserter(skipped, skipped.end()));
    // The layout shows what it is about: the scan found sectors unreadable and skipped others.
    QVERIFY(unreadable.size() >= 7);
    QVERIFY2(skipped.size() > 100, qPrintable(QString::number(skipped.size())));
    QVERIFY(scanned.skipped);

    // Previews on three threads while the save runs on this one.
    const uint64_t failingBefore = disk->failing.load();
    const size_t requestsBefore = disk->requestCount();
    std::atomic<int> previewFaults{0};
    std::vector<std::thread> previews;
    for (int t = 0; t < 3; ++t)
        previews.emplace_back([&] {
            for (const auto &[first, end] : kFiles) {
                QByteArray bytes(int((end - first) * kSector), '?');
                ReadWriteSectors(kDisk, first, bytes.data(), uint32_t(bytes.size()));
                CopyCount count;
                const QByteArray copied = copyFile(first, end, count);
                uint8_t expected[kSector];
                for (uint64_t s = first; s < end; ++s) {
                    RecordingBadDisk::fill(s, expected);
                    const qsizetype at = qsizetype((s - first) * kSector);
                    // Known sectors are zeros, every other one is what the disk holds.
                    for (const QByteArray *got : {static_cast<const QByteArray *>(&bytes), &copied}) {
                        const bool same = std::memcmp(got->constData() + at, expected, kSector) == 0;
                        const bool zero = std::all_of(got->constData() + at, got->constData() + at + kSector,
                                                      [](char c) { return c == 0; });
                        if (known.count(s) ? !zero : !same)
                            ++previewFaults;
                    }
                }
            }
        });
    std::vector<QByteArray> saved;
    CopyCount savedCount;
    {
        const SourceReadLog::SaveReads saving;
        for (const auto &[first, end] : kFiles)
            saved.push_back(copyFile(first, end, savedCount));
    }
    for (std::thread &t : previews)
        t.join();
    QCOMPARE(previewFaults.load(), 0);

    const std::vector<RecordingBadDisk::Request> after = disk->requestsSince(requestsBefore);
    uint64_t skippedReads = 0;
    for (const RecordingBadDisk::Request &r : after) {
        QVERIFY2(!overlaps(r, unreadable),
                 qPrintable(QString("sectors %1-%2 read again").arg(r.first).arg(r.end)));
        // Only the save reads what the scan skipped.
        if (overlaps(r, skipped)) {
            QVERIFY2(r.thread == std::this_thread::get_id(),
                     qPrintable(QString("a preview read skipped sectors %1-%2").arg(r.first).arg(r.end)));
            ++skippedReads;
        }
    }
    QVERIFY(skippedReads > 0);
    // What was read after the scan leaves the scan's count alone.
    QCOMPARE(SourceReadLog::Current().unreadableSectors, scanned.unreadableSectors);
    const uint64_t failingKnowing = disk->failing.load() - failingBefore;

    // The same save knowing nothing: the same bytes and the same count, at more failing requests.
    SourceReadLog::Forget();
    FailedSectors::Clear();
    std::vector<QByteArray> savedBlind;
    CopyCount blindCount;
    {
        const SourceReadLog::SaveReads saving;
        for (const auto &[first, end] : kFiles)
            savedBlind.push_back(copyFile(first, end, blindCount));
    }
    const uint64_t failingBlind = disk->failing.load() - failingBefore - failingKnowing;
    QVERIFY(saved == savedBlind);
    QCOMPARE(savedCount.unreadable, blindCount.unreadable);
    QCOMPARE(savedCount.read, blindCount.read);
    QVERIFY2(
        failingKnowing + unreadable.size() <= failingBlind,
        qPrintable(QString("%1 failing requests knowing, %2 not").arg(failingKnowing).arg(failingBlind)));
}

void TestAfterScanReads::whatForgetsTheScan_data()
{
    QTest::addColumn<QString>("after");
    QTest::newRow("nothing") << "";
    QTest::newRow("a new scan") << "begin";
    QTest::newRow("a resumed scan") << "forget";
    QTest::newRow("another disk behind the drive byte") << "swap";
    QTest::newRow("an image file of the same length at the drive byte") << "file";
}

void TestAfterScanReads::whatForgetsTheScan()
{
    QFETCH(QString, after);
    auto disk = std::make_shared<RecordingBadDisk>(badSectors());
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);
    scan();
    QTemporaryDir dir;
    if (after == "begin") {
        SourceReadLog::Begin();
    } else if (after == "forget") {
        SourceReadLog::Forget();
    } else if (after == "swap") {
        disk = std::make_shared<RecordingBadDisk>(badSectors());
        slot.source = disk;
        DeviceTable::instance().setDisk(0, slot);
    } else if (after == "file") {
        // Sector 1001 of the file is zeros: it is read and delivered, not taken for the disk's.
        QFile f(dir.filePath("disk.img"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(kSectors * kSector)));
        f.close();
        DeviceSlot file;
        file.path = f.fileName();
        DeviceTable::instance().setDisk(0, file);
    }
    const uint64_t failingBefore = disk->failing.load();
    const size_t requestsBefore = disk->requestCount();
    QByteArray bytes(8 * kSector, '?');
    ReadWriteSectors(kDisk, 1000, bytes.data(), uint32_t(bytes.size()));
    const bool diskRead = disk->requestCount() > requestsBefore;
    if (after.isEmpty() || after == "forget") {
        // What the scan found is known: the sector is zeros without a request.
        QCOMPARE(disk->failing.load(), failingBefore);
    } else if (after == "file") {
        QVERIFY(!diskRead);
        QCOMPARE(bytes, QByteArray(8 * kSector, '\0'));
        QCOMPARE(ReadSectorsDelivered(kDisk, 1000, bytes.data(), 8 * kSector), 8 * kSector);
    } else {
        QVERIFY2(disk->failing.load() > failingBefore, "the bad sector was not read");
    }
    if (after == "begin")
        SourceReadLog::End();
}

// Through a page cache a request of a readable sector fails where a bad one shares its page: that
// failure says nothing of a read of it around the cache. Outside a scan, every reader gets the
// readable sector, and the bad one is asked once.
void TestAfterScanReads::aPageNeighbourOfABadSectorIsRead()
{
    const auto disk = std::make_shared<RecordingBadDisk>(std::set<uint64_t>{1001});
    disk->pages = true;
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);
    uint8_t expected[kSector];
    RecordingBadDisk::fill(1000, expected);
    // Two previews, then a save.
    for (const bool save : {false, false, true}) {
        std::optional<SourceReadLog::SaveReads> saving;
        if (save)
            saving.emplace();
        QByteArray bytes(kSector, '?');
        QVERIFY(ReadWriteSectors(kDisk, 1000, bytes.data(), kSector));
        QCOMPARE(std::memcmp(bytes.constData(), expected, kSector), 0);
    }
    const uint64_t failingBefore = disk->failing.load();
    for (int reader = 0; reader < 3; ++reader) {
        QByteArray bytes(kSector, '?');
        QVERIFY(!ReadWriteSectors(kDisk, 1001, bytes.data(), kSector));
        QCOMPARE(bytes, QByteArray(kSector, '\0'));
    }
    QCOMPARE(disk->failing.load() - failingBefore, uint64_t(1));
}

void TestAfterScanReads::aBadBlockIsGivenUpWhole_data()
{
    QTest::addColumn<bool>("scanFirst");
    QTest::addColumn<bool>("save");
    // Failing requests the reader may cost the disk, besides one for each sector of the area
    // outside its whole blocks and, where it reads the area block by block (`byBlock`), one for each
    // of its whole blocks.
    QTest::addColumn<int>("mostFailing");
    QTest::addColumn<bool>("byBlock");
    QTest::newRow("first preview") << false << false << 4 << true;
    QTest::newRow("save of a file nothing read before") << false << true << 4 << true;
    QTest::newRow("preview after the scan") << true << false << 0 << false;
    QTest::newRow("save after the scan") << true << true << 3 << false;
}

// A file over an unreadable area of 25 to 80 sectors (four bad blocks or sectors in a row at least)
// that starts up to a 4 KiB block (eight sectors) past a block's start and ends anywhere in a block,
// read by a scan and a preview or a save after it, or by the preview or the save alone: a block
// whose first sector failed goes with it, so no reader asks its other sectors one by one: one
// failing request at most, the one that finds where the area ends inside the block. Every sector
// outside the area comes back, also those past the area's end in its last block (the block that
// makes the bad run an area among them); the scan skips none of them either.
void TestAfterScanReads::aBadBlockIsGivenUpWhole()
{
    QFETCH(bool, scanFirst);
    QFETCH(bool, save);
    QFETCH(int, mostFailing);
    QFETCH(bool, byBlock);
    constexpr uint64_t kBlock = 8, kFirst = 2000, kEnd = 3200;
    for (uint64_t areaFrom = 2560; areaFrom <= 2560 + kBlock; ++areaFrom) {
        for (uint64_t areaTo = areaFrom + 25; areaTo <= areaFrom + 80; ++areaTo) {
            const QString shape = QString("area %1-%2: ").arg(areaFrom).arg(areaTo - 1);
            init();
            std::set<uint64_t> area;
            for (uint64_t s = areaFrom; s < areaTo; ++s)
                area.insert(s);
            const auto disk = std::make_shared<RecordingBadDisk>(area);
            DeviceSlot slot;
            slot.source = disk;
            DeviceTable::instance().setDisk(0, slot);
            if (scanFirst) {
                // The scan counts the area and nothing else.
                std::set<uint64_t> known;
                scan(nullptr, &known);
                QVERIFY2(known == area, qPrintable(shape + QString("the scan gave up %1 sectors")
                                                                .arg(known.size())));
            }
            const uint64_t failingBefore = disk->failing.load();
            CopyCount count;
            QByteArray bytes;
            {
                std::optional<SourceReadLog::SaveReads> saving;
                if (save)
                    saving.emplace();
                bytes = copyFile(kFirst, kEnd, count);
            }
            // Blocks whose first sector failed a one-sector request, and the failing requests of
            // their other sectors after that, by every reader since the disk was attached.
            std::set<uint64_t> badStarts;
            std::map<uint64_t, int> restFailing;
            for (const RecordingBadDisk::Request &r : disk->requestsSince(0)) {
                std::set<uint64_t> blocks;
                for (uint64_t s = r.first; s < r.end; ++s)
                    if (s % kBlock != 0 && badStarts.count(s / kBlock * kBlock))
                        blocks.insert(s / kBlock * kBlock);
                for (const uint64_t block : blocks)
                    QVERIFY2(!r.failed || ++restFailing[block] <= 1,
                             qPrintable(shape + QString("the block at %1 asked again").arg(block)));
                if (r.failed && r.end == r.first + 1 && r.first % kBlock == 0)
                    badStarts.insert(r.first);
            }
            const uint64_t failing = disk->failing.load() - failingBefore;
            const uint64_t head = (kBlock - areaFrom % kBlock) % kBlock;
            const uint64_t wholeBlocks = (areaTo - areaFrom - head) / kBlock;
            const uint64_t most = uint64_t(mostFailing) + head + areaTo % kBlock + (byBlock ? wholeBlocks : 0);
            QVERIFY2(failing <= most, qPrintable(shape + QString("%1 failing requests").arg(failing)));

            QVERIFY2(count.unreadable == areaTo - areaFrom && count.read == (kEnd - kFirst) - (areaTo - areaFrom),
                     qPrintable(shape + QString("%1 sectors counted unreadable").arg(count.unreadable)));
            uint8_t expected[kSector];
            for (uint64_t s = kFirst; s < kEnd; ++s) {
                RecordingBadDisk::fill(s, expected);
                if (area.count(s))
                    std::memset(expected, 0, kSector);
                QVERIFY2(std::memcmp(bytes.constData() + (s - kFirst) * kSector, expected, kSector) == 0,
                         qPrintable(shape + QString("sector %1").arg(s)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestAfterScanReads)
// A preview that gives a file up at its first failing read while the scan still runs (the first
// preview of a scan) learns only that some sector of its request failed: a save after the scan reads
// every readable sector of the file, as a save that knew nothing would.
void TestAfterScanReads::aPreviewGivenUpWhileScanningLosesTheSaveNothing_data()
{
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("end");
    QTest::newRow("scattered bad sectors") << quint64(990) << quint64(1320);
    QTest::newRow("a bad sector at a block's start") << quint64(1200) << quint64(1320);
    QTest::newRow("an unreadable area") << quint64(2000) << quint64(2500);
}

void TestAfterScanReads::aPreviewGivenUpWhileScanningLosesTheSaveNothing()
{
    QFETCH(quint64, first);
    QFETCH(quint64, end);
    const auto disk = std::make_shared<RecordingBadDisk>(badSectors());
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);

    CopyCount blindCount;
    QByteArray blind;
    {
        const SourceReadLog::SaveReads saving;
        blind = copyFile(first, end, blindCount);
    }
    FailedSectors::Clear();

    SourceReadLog::Begin();
    const uint64_t failingBefore = disk->failing.load();
    CopyCount previewCount;
    copyFile(first, end, previewCount, UnitFailure::EndRead);
    QCOMPARE(disk->failing.load() - failingBefore, uint64_t(1));
    SourceReadLog::End();

    CopyCount savedCount;
    QByteArray saved;
    {
        const SourceReadLog::SaveReads saving;
        saved = copyFile(first, end, savedCount);
    }
    QCOMPARE(savedCount.read, blindCount.read);
    QCOMPARE(savedCount.unreadable, blindCount.unreadable);
    QVERIFY(saved == blind);
}

#include "tst_afterscanreads.moc"
