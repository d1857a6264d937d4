/*
 * Keeps a process-wide list of the sector reads under way, oldest first, and runs a watcher thread
 * that shows the oldest read's sector when nothing changes for a whole interval. Each Reading
 * links itself into the registry when made and unlinks when ended. A thread-local pointer chains
 * nested readings, so Note updates the innermost one. HeldReadWatch::run compares successive Now()
 * snapshots and the scan's report count under m_mutex, so show and Report never run at once.
 */
#include "media/ReadPosition.h"

namespace {

constexpr std::chrono::milliseconds kDefaultInterval{500};

// Atomic so that SetInterval and the watch's loop need no lock.
std::atomic<int64_t> g_intervalMs{kDefaultInterval.count()};

thread_local ReadPosition::Reading *t_reading = nullptr;

} // namespace

namespace ReadPosition {

// The readings under way, oldest first.
struct Registry
{
    std::mutex lock;
    Reading *first = nullptr;
    Reading *last = nullptr;
    uint64_t begun = 0;
    uint64_t ended = 0;

    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    void add(Reading *r)
    {
        std::lock_guard<std::mutex> hold(lock);
        r->m_previous = last;
        (last ? last->m_next : first) = r;
        last = r;
        ++begun;
    }
    void remove(Reading *r)
    {
        std::lock_guard<std::mutex> hold(lock);
        (r->m_previous ? r->m_previous->m_next : first) = r->m_next;
        (r->m_next ? r->m_next->m_previous : last) = r->m_previous;
        ++ended;
    }
    Activity now()
    {
        std::lock_guard<std::mutex> hold(lock);
        Activity a;
        a.begun = begun;
        a.ended = ended;
        if (first)
            a.oldest = first->m_sector.load(std::memory_order_relaxed);
        return a;
    }
};

Reading::Reading(uint64_t sector)
    : m_sector(sector)
    , m_outer(t_reading)
{
    Registry::instance().add(this);
    t_reading = this;
}

Reading::~Reading()
{
    // Relies on a thread's readings ending in reverse order of their making, as scoped objects do.
    t_reading = m_outer;
    Registry::instance().remove(this);
}

void Note(uint64_t sector)
{
    if (Reading *r = t_reading)
        r->m_sector.store(sector, std::memory_order_relaxed);
}

Activity Now()
{
    return Registry::instance().now();
}

} // namespace ReadPosition

std::chrono::milliseconds HeldReadWatch::Interval()
{
    return std::chrono::milliseconds(g_intervalMs.load(std::memory_order_relaxed));
}

void HeldReadWatch::SetInterval(std::chrono::milliseconds interval)
{
    g_intervalMs.store(interval.count() > 0 ? interval.count() : kDefaultInterval.count(),
                       std::memory_order_relaxed);
}

HeldReadWatch::HeldReadWatch(std::function<void(uint64_t)> show)
    : m_show(std::move(show))
    , m_thread([this] { run(); })
{
}

HeldReadWatch::~HeldReadWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HeldReadWatch::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ReadPosition::Activity before = ReadPosition::Now();
    uint64_t reportsBefore = m_reports;
    for (;;) {
        if (m_wake.wait_for(lock, Interval(), [this] { return m_end; }))
            return;
        const ReadPosition::Activity now = ReadPosition::Now();
        // For example, a read stuck for 500 ms with both counts unchanged is shown, while any
        // begin, end or report in that time shows nothing.
        const bool held = now.oldest && now.begun == before.begun && now.ended == before.ended &&
                          m_reports == reportsBefore;
        if (held && m_show)
            m_show(*now.oldest);
        before = now;
        reportsBefore = m_reports;
    }
}
