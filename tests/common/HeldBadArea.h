#pragma once

// A medium in memory with an unreadable area whose reads the test lets through one at a time, as
// a failing disk answers each of them only after a while: a read that touches the area waits
// until the test passes it, and then fails. So a test can look at what a scan shows while one of
// its reads of a bad area is under way, without racing the clock.

#include "platform/SectorSource.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

class HeldBadArea : public MemorySectorSource
{
public:
    // Sectors [badFirst, badEnd) of `bytes` (512-byte sectors) are unreadable.
    HeldBadArea(QByteArray bytes, uint64_t badFirst, uint64_t badEnd)
        : MemorySectorSource(std::move(bytes))
        , m_badFirst(badFirst)
        , m_badEnd(badEnd)
    {
    }

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length);
    }

    // The first sector of the read that waits, once one does (none after `wait`).
    std::optional<uint64_t> heldRead(std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_wake.wait_for(lock, wait, [this] { return m_held.has_value(); }))
            return std::nullopt;
        return m_held;
    }
    // Lets the waiting read fail.
    void pass()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.reset();
        ++m_passes;
        m_wake.notify_all();
    }
    // From now on every read of the area fails at once.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_held.reset();
        m_wake.notify_all();
    }

private:
    int64_t read(uint64_t offset, void *buffer, uint32_t length)
    {
        const uint64_t first = offset / 512;
        const uint64_t end = (offset + length + 511) / 512;
        if (first >= m_badEnd || end <= m_badFirst)
            return MemorySectorSource::readAt(offset, buffer, length);
        std::unique_lock<std::mutex> lock(m_mutex);
        // One read at the gate at a time, as the sector layer reads a failing medium.
        m_wake.wait(lock, [this] { return m_open || !m_held; });
        if (!m_open) {
            const uint64_t ticket = m_passes;
            m_held = first;
            m_wake.notify_all();
            m_wake.wait(lock, [&] { return m_open || m_passes != ticket; });
        }
        errno = EIO;
        return -1;
    }

    const uint64_t m_badFirst;
    const uint64_t m_badEnd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<uint64_t> m_held;
    uint64_t m_passes = 0;
    bool m_open = false;
};
