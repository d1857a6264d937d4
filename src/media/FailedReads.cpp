#include "media/FailedReads.h"

#include "media/GlobalApp.h"
#include "platform/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

bool ReadSpan(SectorSource *source, uint64_t offset, void *buffer, uint32_t count, uint32_t &delivered,
              int &error, bool uncached)
{
    delivered = 0;
    error = 0;
    if (!source || !buffer)
        return false;
    errno = 0;
    const int64_t got =
        uncached ? source->readUncached(offset, buffer, count) : source->readAt(offset, buffer, count);
    // A short read with no error is the end of the medium; one that met an error keeps its errno.
    // A medium that gives nothing more before its own end failed (a loop device whose file was cut
    // short answers reads inside it with no bytes and no error).
    if (got < 0)
        error = errno ? errno : EIO;
    else if (uint64_t(got) < count)
        error = errno;
    if (got >= 0 && uint64_t(got) < count && error == 0) {
        const uint64_t size = source->size();
        if (offset + uint64_t(got) < size)
            error = EIO;
    }
    const uint32_t filled = got > 0 ? static_cast<uint32_t>(std::min<int64_t>(got, count)) : 0;
    if (filled < count)
        std::memset(static_cast<uint8_t *>(buffer) + filled, 0, count - filled);
    delivered = filled;
    return count == 0 ? got >= 0 : filled > 0;
}

bool MediumGone(int error)
{
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}

namespace {

// The reading again of one failed read. Sector numbers are counted from the read's first sector.
class BadSectorTrimmer
{
public:
    explicit BadSectorTrimmer(const FailedRead &read)
        : m_read(read)
    {
    }

    // Sectors [a, b), none delivered yet, of which a read failed: read inward from both edges.
    void trim(uint64_t a, uint64_t b)
    {
        const uint64_t first = firstFailing(a, b);
        if (m_halt != Halt::None)
            return settleUnread(first, b);
        if (first == b)
            return; // all read after all
        noteUnreadable(first, first + 1, false);
        const uint64_t end = endOfFailing(first + 1, b);
        if (m_halt != Halt::None)
            return settleUnread(first + 1, end);
        if (end == first + 1)
            return; // the one failing sector
        noteUnreadable(end - 1, end, false);
        a = first + 1;
        b = end - 1;
        if (a >= b)
            return;
        if (m_failures >= kMaxFailedReads)
            return noteUnreadable(a, b, true);
        // Between two failing sectors: one bad area, unless its middle reads.
        const uint64_t middle = a + (b - a) / 2;
        if (read(middle, middle + 1) == 0) {
            if (m_halt != Halt::None)
                return settleUnread(a, b);
            return noteUnreadable(a, b, true);
        }
        readWhole(a, middle);
        readWhole(middle + 1, b);
    }

    bool anyDelivered() const { return m_any; }

private:
    enum class Halt
    {
        None,
        Stopped, // the user stopped the run: what was not settled is not counted
        Gone,    // the medium went away: what was not settled could not be read
    };

    // A failing span is read again in this many parts, and the part that fails in as many again,
    // down to the sector: a failing read costs a disk far more than one that reads, so a span of
    // 1,024 sectors costs two failing reads and at most 62 that read.
    static constexpr uint64_t kParts = 32;

    // Reads sectors [a, b) as one read, and trims what of them failed.
    void readWhole(uint64_t a, uint64_t b)
    {
        if (a >= b)
            return;
        if (m_halt != Halt::None)
            return settleUnread(a, b);
        if (m_failures >= kMaxFailedReads)
            return noteUnreadable(a, b, true);
        const uint64_t got = read(a, b);
        if (m_halt != Halt::None)
            return settleUnread(a + got, b);
        if (a + got < b)
            trim(a + got, b);
    }

    // The first failing sector of [a, b), or b when all of them read: one sector, then spans twice
    // as long each time while they read, then the sector in the span that failed (failingSector).
    uint64_t firstFailing(uint64_t a, uint64_t b)
    {
        for (uint64_t at = a, step = 1; at < b; step *= 2) {
            const uint64_t to = at + std::min(step, b - at);
            const uint64_t got = read(at, to);
            if (m_halt != Halt::None)
                return at + got;
            if (at + got == to) {
                at = to;
                continue;
            }
            uint64_t edge = 0;
            if (const std::optional<uint64_t> sector = failingSector(at + got, to, false, edge))
                return *sector;
            if (m_halt != Halt::None)
                return edge;
            at = edge; // the failure did not come again: read on from where the parts stopped
        }
        return b;
    }

    // One past the last failing sector of [a, b), or a when all of them read; the sectors from
    // there to b read. As firstFailing, from the other edge.
    uint64_t endOfFailing(uint64_t a, uint64_t b)
    {
        for (uint64_t end = b, step = 1; end > a; step *= 2) {
            const uint64_t from = end - std::min(step, end - a);
            const uint64_t got = read(from, end);
            if (m_halt != Halt::None)
                return end;
            if (from + got == end) {
                end = from;
                continue;
            }
            uint64_t edge = 0;
            if (const std::optional<uint64_t> sector = failingSector(from + got, end, true, edge))
                return *sector + 1;
            if (m_halt != Halt::None)
                return edge;
            end = edge; // the failure did not come again: read on from where the parts stopped
        }
        return a;
    }

    // The first failing sector of [lo, hi), a span a read has just failed in, or (`backward`) the
    // last: the span is read again in kParts parts from that edge on, and the part that fails in
    // parts again, down to one sector. Nothing when a halt came or every part read (the failure
    // did not come again); `edge` then receives how far the sectors from that edge are settled:
    // reading forward, those before it were delivered; backward, those from it on.
    std::optional<uint64_t> failingSector(uint64_t lo, uint64_t hi, bool backward, uint64_t &edge)
    {
        while (hi - lo > 1) {
            const uint64_t width = hi - lo;
            const uint64_t part = (width + kParts - 1) / kParts;
            bool failed = false;
            for (uint64_t done = 0; done < width && !failed; done += part) {
                const uint64_t n = std::min(part, width - done);
                const uint64_t from = backward ? hi - done - n : lo + done;
                const uint64_t got = read(from, from + n);
                if (m_halt != Halt::None) {
                    edge = backward ? from + n : from + got;
                    return std::nullopt;
                }
                if (got < n) {
                    lo = from + got;
                    hi = from + n;
                    failed = true;
                }
            }
            if (!failed) {
                edge = backward ? lo : hi;
                return std::nullopt;
            }
        }
        return lo;
    }

    // Reads sectors [a, b) around the cache: the number of whole sectors delivered from a (b - a
    // when all of them came, the last maybe cut short by the read's length).
    uint64_t read(uint64_t a, uint64_t b)
    {
        if (theApp.g_bStop.load(std::memory_order_relaxed)) {
            m_halt = Halt::Stopped;
            return 0;
        }
        const uint64_t at = a * m_read.unit;
        const uint32_t n = uint32_t(std::min<uint64_t>(b * m_read.unit, m_read.length) - at);
        uint32_t got = 0;
        int error = 0;
        ReadSpan(m_read.source, m_read.offset + at, m_read.buffer + at, n, got, error, true);
        SourceReadLog::NoteAttempt(m_read.medium, m_read.sector + a, m_read.unit, n, got, error);
        m_any = m_any || got != 0;
        if (got == n)
            return b - a;
        ++m_failures;
        if (MediumGone(error))
            m_halt = Halt::Gone;
        return got / m_read.unit;
    }

    // The buffer needs nothing: every read leaves zeros where it delivered nothing, so a sector
    // no read delivered is zero, and one that a read delivered keeps its bytes.
    void noteUnreadable(uint64_t a, uint64_t b, bool skipped)
    {
        SourceReadLog::NoteUnreadable(m_read.medium, m_read.sector + a, m_read.sector + b, skipped);
    }

    // Sectors [a, b) that a halt left unsettled: counted when the medium went away, not when the
    // run was stopped (they were never tried).
    void settleUnread(uint64_t a, uint64_t b)
    {
        if (m_halt == Halt::Gone)
            noteUnreadable(a, b, false);
    }

    const FailedRead &m_read;
    int m_failures = 0;
    Halt m_halt = Halt::None;
    bool m_any = false;
};

} // namespace

bool ReadAroundBadSectors(const FailedRead &read, uint64_t first, uint64_t end)
{
    if (!read.source || !read.buffer || read.unit == 0)
        return false;
    end = std::min<uint64_t>(end, (uint64_t(read.length) + read.unit - 1) / read.unit);
    if (first >= end)
        return false;
    BadSectorTrimmer trimmer(read);
    trimmer.trim(first, end);
    return trimmer.anyDelivered();
}
