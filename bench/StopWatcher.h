#pragma once

// The user's Stop of bench_badarea's scans, raised a while after the medium's first failing read.

#include "media/GlobalApp.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Raises the scan's Stop a while after the medium's first failing read, as the Stop button does
// (the workers run directly here, so no stop run is open: g_bStop itself), and keeps when.
class StopWatcher
{
public:
    using Clock = std::chrono::steady_clock;

    // `firstFailure` is asked every millisecond until it tells when the first failing read came.
    StopWatcher(int afterMs, std::function<std::optional<Clock::time_point>()> firstFailure)
        : m_after(afterMs)
        , m_firstFailure(std::move(firstFailure))
    {
    }
    ~StopWatcher() { scanEnded(); }
    StopWatcher(const StopWatcher &) = delete;
    StopWatcher &operator=(const StopWatcher &) = delete;

    // After the scan's reset of g_bStop and before its first read.
    void start()
    {
        m_thread = std::thread([this] { watch(); });
    }
    // The scan returned: no Stop is raised from now on.
    void scanEnded()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::optional<Clock::time_point> raised() const
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        std::optional<Clock::time_point> first;
        while (!m_ended) {
            if (!first)
                first = m_firstFailure();
            if (!first) {
                m_wake.wait_for(lock, std::chrono::milliseconds(1));
            } else if (Clock::now() < *first + m_after) {
                m_wake.wait_until(lock, *first + m_after);
            } else {
                theApp.g_bStop = 1;
                m_raised = Clock::now();
                return;
            }
        }
    }

    std::chrono::milliseconds m_after;
    std::function<std::optional<Clock::time_point>()> m_firstFailure;
    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake;
    bool m_ended = false;
    std::optional<Clock::time_point> m_raised;
    std::thread m_thread;
};
