// Where the sector layer tells it is reading while reads are under way on several threads (the
// raw scan's readers), and what the watch of held reads shows: the read that has lasted longest,
// where its search is, and nothing while no read is under way.

#include "media/ReadPosition.h"

#include <QtTest>

#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// A reading on a thread of its own, held until ended, with reads of a search noted inside it.
class HeldReading
{
public:
    explicit HeldReading(uint64_t sector)
    {
        std::promise<void> begun;
        m_begun = begun.get_future();
        m_thread = std::thread([this, sector, begun = std::move(begun)]() mutable {
            const ReadPosition::Reading reading(sector);
            begun.set_value();
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_end || m_note; });
                if (m_end)
                    return;
                ReadPosition::Note(*m_note);
                m_note.reset();
                m_wake.notify_all();
            }
        });
        m_begun.wait();
    }
    ~HeldReading() { end(); }

    // A read of the search at `sector`, noted on the reading's thread.
    void note(uint64_t sector)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_note = sector;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_note; });
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_end = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::future<void> m_begun;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<uint64_t> m_note;
    bool m_end = false;
    std::thread m_thread;
};

} // namespace

class TestReadPosition : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { HeldReadWatch::SetInterval(0ms); }

    // The oldest read under way is the one a scan waits for; a read begun after it (a reader ahead)
    // does not take its place, and the search's reads inside it move it.
    void theOldestReadIsTold()
    {
        QVERIFY(!ReadPosition::Now().oldest);
        HeldReading first(4096);
        HeldReading ahead(6144);
        QCOMPARE(ReadPosition::Now().oldest, std::optional<uint64_t>(4096));
        first.note(4196);
        ahead.note(6200);
        QCOMPARE(ReadPosition::Now().oldest, std::optional<uint64_t>(4196));
        const ReadPosition::Activity before = ReadPosition::Now();
        first.end();
        const ReadPosition::Activity after = ReadPosition::Now();
        QCOMPARE(after.oldest, std::optional<uint64_t>(6200));
        QCOMPARE(after.begun, before.begun);
        QCOMPARE(after.ended, before.ended + 1);
        ahead.end();
        QVERIFY(!ReadPosition::Now().oldest);
        // A note outside any reading changes nothing.
        ReadPosition::Note(1);
        QVERIFY(!ReadPosition::Now().oldest);
    }

    // While a read is held the watch shows where it is, and follows its search; with no read under
    // way (a scan busy with what it read) it shows nothing.
    void theWatchShowsOnlyAHeldRead()
    {
        HeldReadWatch::SetInterval(1ms);
        std::mutex lock;
        std::vector<uint64_t> shown;
        const auto taken = [&] {
            std::lock_guard<std::mutex> hold(lock);
            return shown;
        };
        {
            HeldReadWatch watch([&](uint64_t sector) {
                std::lock_guard<std::mutex> hold(lock);
                shown.push_back(sector);
            });
            QTest::qWait(50);
            QVERIFY(taken().empty());
            HeldReading held(300);
            QTRY_VERIFY_WITH_TIMEOUT(!taken().empty(), 30000);
            held.note(310);
            QTRY_COMPARE_WITH_TIMEOUT(taken().back(), uint64_t(310), 30000);
        }
        QCOMPARE(taken().front(), uint64_t(300));
    }
};

QTEST_GUILESS_MAIN(TestReadPosition)
#include "tst_readposition.moc"
