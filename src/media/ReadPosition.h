#pragma once

// Where the sector layer is reading, so that a scan's panel can show it while one read holds the
// scan up: a search for the bad sectors of a failed read makes dozens of failing reads inside one
// read of the scan, seconds on a failing disk, and the scan reports nothing meanwhile.
//
// Each read of the sector layer is a Reading from its start to its end; it notes the sector it
// starts at, and each read of a search inside it notes its own. The readings under way are kept
// in the order they began: the oldest is the one that holds the scan up (the raw scan's readers
// take its batches in order, and a medium that failed a read is read one request at a time). A
// lock and a store per read, nothing per sector.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ReadPosition {

// One read of the sector layer at `sector` (in its medium's own unit), from its start to its end,
// a search for bad sectors inside it included. Made and ended on one thread.
class Reading
{
public:
    explicit Reading(uint64_t sector);
    ~Reading();
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

private:
    friend struct Registry;
    friend void Note(uint64_t sector);
    std::atomic<uint64_t> m_sector;
    Reading *m_previous = nullptr;
    Reading *m_next = nullptr;
    Reading *m_outer = nullptr; // the reading this thread had under way before this one
};

// A read of a search inside this thread's reading, at `sector`; nothing outside a reading.
void Note(uint64_t sector);

// The readings begun and ended so far, and where the oldest one under way reads.
struct Activity
{
    uint64_t begun = 0;
    uint64_t ended = 0;
    std::optional<uint64_t> oldest;
};
Activity Now();

} // namespace ReadPosition

// Shows where a read that holds a scan up is reading. A thread of its own looks every Interval():
// when a read has been under way for the whole interval (none began or ended meanwhile) and the
// scan reported nothing in that time, it calls `show` with the sector the oldest read is at. On a sound disk
// the scan reports long before that, so its panel advances as it always did.
//
// The scan sends its own progress through Report: the watch's labels and the scan's are then sent
// in the order they were made, so the watch never sends an older position after a newer one.
// `show` runs on the watch's thread under the same lock, so it may read what Report's callers
// write there. The watch ends (and joins its thread) when it goes out of scope.
class HeldReadWatch
{
public:
    explicit HeldReadWatch(std::function<void(uint64_t sector)> show);
    ~HeldReadWatch();
    HeldReadWatch(const HeldReadWatch &) = delete;
    HeldReadWatch &operator=(const HeldReadWatch &) = delete;

    // Runs `report` (the scan's progress signal) as the scan's latest report.
    template<class F> void Report(F &&report)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        report();
        ++m_reports;
    }

    // Time between looks: 500 ms, so a held read shows within a second and then twice a second.
    static std::chrono::milliseconds Interval();
    // Tests shorten it; a zero or negative value restores the default.
    static void SetInterval(std::chrono::milliseconds interval);

private:
    void run();

    std::function<void(uint64_t)> m_show;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_end = false;
    uint64_t m_reports = 0;
    std::thread m_thread;
};
