#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

// Texts of byte counts, and the sums they are shown for. A count is unsigned: a size read from a
// damaged entry may be anything up to 2^64 - 1, and is shown as it is, never with a sign.

// Short size text of a byte count: "0.5 KB", "5.5 MB", "1.06 GB". Four significant digits, then cut
// two places after the point; from 10,000 GB on, whole GB ("17179869183 GB" for 2^64 - 1).
QString SizeToText(uint64_t bytes);

// The longer size text of the saved-scans lists: as SizeToText with eight significant digits before
// the cut ("1023.99 KB", "4.11 GB", "12345 GB"); where eight digits would need an exponent, whole GB.
QString SizeOfDrive(uint64_t bytes);

enum class SizeUnit
{
    KB,
    MB,
    GB
};

// The number of a size text with `digits` significant digits, cut two places after the point, and
// its unit (for callers that translate the unit's text); whole GB where the digits would need an
// exponent.
QString SizeNumberText(uint64_t bytes, int digits, SizeUnit &unit);
// " KB", " MB" or " GB".
QString SizeUnitText(SizeUnit unit);

// Sums of sizes stop at 2^64 - 1 instead of wrapping round to a small total.
inline uint64_t AddSaturating(uint64_t total, uint64_t bytes)
{
    return bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
}

// The same for a total that other threads read.
inline void AddSaturating(std::atomic<uint64_t> &total, uint64_t bytes)
{
    uint64_t seen = total.load();
    while (!total.compare_exchange_weak(seen, AddSaturating(seen, bytes))) {
    }
}

// A total that sizes are added to and taken from (the marked files): exact whatever the sizes, so
// that taking a size away again gives the total before it; shown as at most 2^64 - 1.
class ByteTotal
{
public:
    ByteTotal() = default;
    ByteTotal(uint64_t bytes)
        : m_low(bytes)
    {
    }
    ByteTotal &operator+=(uint64_t bytes)
    {
        m_high += (m_low + bytes < m_low) ? 1 : 0;
        m_low += bytes;
        return *this;
    }
    // Never below zero.
    ByteTotal &operator-=(uint64_t bytes)
    {
        if (m_high == 0 && m_low < bytes) {
            m_low = 0;
            return *this;
        }
        m_high -= (m_low < bytes) ? 1 : 0;
        m_low -= bytes;
        return *this;
    }
    uint64_t value() const { return m_high ? UINT64_MAX : m_low; }
    operator uint64_t() const { return value(); }

private:
    uint64_t m_low = 0;
    uint64_t m_high = 0; // how often the sum passed 2^64
};
