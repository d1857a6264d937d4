// The user's Stop and the reads of the sector layer: threads read a failing medium at once (a scan,
// previews, thumbnails and a save), each asking for all its reads whatever happens, over bad
// sectors the read log knows and others it does not yet. Once the Stop comes, during a read of one
// of them, not one more read of the medium starts: the rest of what they ask for is zeros, counted,
// and not told delivered.

#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/DiskHandle.h"

#include "common/RawScanHelpers.h"

#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

constexpr uint64_t kSectors = 4096;

// The bytes of sector `s` of the medium: its number, then a byte of its own.
void fill(uint64_t s, uint8_t *into)
{
    std::memset(into, int(0x41 + s % 23), 512);
    std::memcpy(into, &s, sizeof s);
}

QByteArray mediumBytes()
{
    QByteArray bytes(int(kSectors * 512), '\0');
    for (uint64_t s = 0; s < kSectors; ++s)
        fill(s, reinterpret_cast<uint8_t *>(bytes.data()) + s * 512);
    return bytes;
}

// How the threads reach the medium.
enum class ReadPath
{
    DriveByte, // by drive byte: ReadWriteSectors, and ReadSectorsDelivered as previews and saves read
    Image,     // the selected image, both ways
    Handle,    // ReadWriteSectors through a caller's handle, beside reads by drive byte
};

} // namespace

Q_DECLARE_METATYPE(ReadPath)

class TestStoppedReads : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        theApp.g_bStop = 0;
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
        DeviceTable::instance().clear();
        DeviceTable::instance().setImageOverride(nullptr);
        SourceReadLog::End();
        SourceReadLog::Forget();
    }

    void noReadStartsAfterAStop_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<ReadPath>("path");
        QTest::addColumn<int>("stopAfter"); // reads of the threads before the stop comes
        QTest::newRow("4 threads by drive byte") << 4 << ReadPath::DriveByte << 20;
        QTest::newRow("8 threads by drive byte, a later stop") << 8 << ReadPath::DriveByte << 90;
        QTest::newRow("6 threads, image mode") << 6 << ReadPath::Image << 30;
        QTest::newRow("6 threads, a caller's handle") << 6 << ReadPath::Handle << 30;
    }
    void noReadStartsAfterAStop();
};

void TestStoppedReads::noReadStartsAfterAStop()
{
    QFETCH(int, threads);
    QFETCH(ReadPath, path);
    QFETCH(int, stopAfter);
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    for (const auto &[from, to] : {std::pair<uint64_t, uint64_t>{100, 101},
                                   {340, 348},
                                   {600, 640},
                                   {1203, 1206},
                                   {1500, 1501},
                                   {1800, 1816}})
        bad.emplace_back(from * 512, to * 512);
    auto medium = std::make_shared<FlakySource>(mediumBytes(), bad);
    const uint8_t drive = 0x84;
    if (path == ReadPath::Image) {
        DeviceTable::instance().setImageOverride(medium);
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = QStringLiteral("failing.img");
    }
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(4, slot);
    DiskHandle handle(medium, 512);

    SourceReadLog::Begin();
    // A pass over the first half finds its bad sectors: the medium has failed reads, and the log
    // knows those sectors, between which the threads' reads are read in runs.
    std::vector<uint8_t> first(1024 * 512);
    QVERIFY(ReadWriteSectors(drive, 0, first.data(), uint32_t(first.size())));
    QVERIFY(medium->failedReadCount() != 0);
    std::set<uint64_t> zeroed; // sectors a read by drive byte returned as zeros
    for (uint64_t s = 0; s < 1024; ++s) {
        uint8_t want[512];
        fill(s, want);
        if (std::memcmp(first.data() + s * 512, want, 512) != 0)
            zeroed.insert(s);
    }

    std::atomic<int> afterStop{0};
    const uint64_t stopAt = medium->readCount() + uint64_t(stopAfter);
    medium->beforeRead = [&](uint64_t read) {
        if (theApp.g_bStop.load())
            ++afterStop;
        else if (read == stopAt)
            theApp.g_bStop = 1;
    };
    std::mutex lock;
    std::atomic<int> wrong{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            // One thread reads as a save does: what the scan skipped inside an area is read too.
            std::optional<SourceReadLog::SaveReads> save;
            if (t == 1)
                save.emplace();
            const bool delivering = t % 2 == 1;
            const bool handled = path == ReadPath::Handle && t % 4 == 0;
            uint8_t expected[512];
            for (int i = 0; i < 24; ++i) {
                const uint64_t at = (uint64_t(t) * 257 + uint64_t(i) * 149) % 2000;
                const uint32_t count = uint32_t(16 + (t * 7 + i * 13) % 112);
                std::vector<uint8_t> buffer(count * 512, 0xEE);
                uint32_t delivered = 0;
                bool ok = false;
                if (delivering)
                    delivered = ReadSectorsDelivered(drive, at, buffer.data(), count * 512);
                else
                    ok = ReadWriteSectors(drive, at, buffer.data(), count * 512, handled ? &handle : nullptr);
                bool any = false;
                for (uint32_t k = 0; k < count; ++k) {
                    const uint8_t *got = buffer.data() + k * 512;
                    fill(at + k, expected);
                    const bool here = std::memcmp(got, expected, 512) == 0;
                    // Each sector is the medium's or zeros, and what is told delivered is there.
                    if ((!here && std::any_of(got, got + 512, [](uint8_t b) { return b != 0; })) ||
                        (delivering && k < delivered / 512 && !here))
                        ++wrong;
                    any = any || here;
                    if (!here && !delivering && !handled) {
                        const std::lock_guard<std::mutex> guard(lock);
                        zeroed.insert(at + k);
                    }
                }
                if (!delivering && ok != any)
                    ++wrong;
            }
        });
    }
    for (auto &thread : running)
        thread.join();
    QVERIFY(theApp.g_bStop.load());
    QCOMPARE(int(afterStop), 0);
    QCOMPARE(int(wrong), 0);
    // Every sector a read by drive byte returned as zeros is counted, the stop's too: telling the log
    // it was not delivered adds nothing. (ReadSectorsDelivered leaves what follows the sectors it
    // delivered to its caller, and a caller's handle is counted apart.)
    const auto log = path == ReadPath::Image ? SourceReadLog::kImageMedium : SourceReadLog::Medium(drive);
    const uint64_t counted = SourceReadLog::Current().unreadableSectors;
    for (const uint64_t s : zeroed)
        SourceReadLog::NoteUnreadable(log, s, s + 1, SourceReadLog::SectorFate::Unsettled);
    QCOMPARE(SourceReadLog::Current().unreadableSectors, counted);
}

QTEST_GUILESS_MAIN(TestStoppedReads)
#include "tst_stoppedreads.moc"
