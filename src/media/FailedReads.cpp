#include "media/FailedReads.h"

#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace {

using SourceReadLog::SectorFate;

// The first distance at which the far edge of an unreadable area is looked for, and the stretch it
// is narrowed down to before it is read back one sector at a time.
constexpr uint64_t kFarStep = 64;
// Bad sectors (or blocks taken for bad) in a row that make an unreadable area.
constexpr int kAreaRun = 4;
// Sectors a sweep goes on reading one at a time past a bad sector (or block), before it reads in
// parts again: the bad sectors of a damaged spot often lie a few apart. A bad sector found this far
// from any other is a spot of its own.
constexpr uint64_t kSweepOn = 16;
// Failing reads a spot of its own may cost (its part and the sector itself) without spending what
// the search may cost: scattered bad sectors are settled one by one, however many there are.
constexpr int kSpotFailedReads = 2;

uint64_t plus(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The reading again of one failed read, around its bad sectors.
class Search
{
public:
    Search(BadSectorReader &reader, const FailedRead &read, uint64_t end)
        : m_reader(reader)
        , m_read(read)
        , m_end(end)
        , m_limit(std::max(read.limit, m_end))
        , m_block(read.unit <= kBadSearchBlockBytes / 4 ? kBadSearchBlockBytes / read.unit : 1)
        , m_part(std::max<uint64_t>(1, kBadSearchPartBytes / read.unit))
        , m_state(size_t(m_end - read.first), State::Unknown)
    {
    }

    void run(uint64_t from, bool failedWhole)
    {
        for (uint64_t s = m_read.first; s < from; ++s)
            state(s) = State::Delivered;
        settle(from, m_end, failedWhole, m_limit > m_end);
        if (m_halt == Halt::Spent)
            inBlocks(from);
        readDeliveredBefore(from);
        tellSettled(from);
    }

    bool anyDelivered() const { return m_any; }

private:
    enum class State : uint8_t
    {
        Unknown,
        Delivered,
        Unreadable,
        Skipped,
        Unsettled, // given up once the failing reads were spent: read again when a later read asks
    };
    enum class Halt
    {
        None,
        Stopped, // the user stopped the run: what was not settled is not told
        Gone,    // the medium went away: what was not settled could not be read
        Spent,   // the failing reads one read may cost were spent: what was not settled is unsettled
    };
    enum class Probe
    {
        Reads,
        Fails,
        Halted, // no read was made
    };

    // Sectors [a, b) of the read, whose first read failed somewhere in them (`failedWhole`: a read
    // of exactly [a, b) failed). `open`: b is where the failed read ends, and an area that runs on
    // to it is followed past it, up to the limit. They are read in parts; a part that fails is read
    // one sector at a time.
    void settle(uint64_t a, uint64_t b, bool failedWhole, bool open)
    {
        m_runFails = 0;
        for (uint64_t pos = a; pos < b && !halted();) {
            pos = nextUnsettled(pos, b);
            if (pos >= b)
                break;
            // The rest of a block whose first sector the search for an area's edges found failing
            // goes with it, as the sweep's blocks do.
            if (inFailedBlock(pos)) {
                const uint64_t next = failedBlockRestEnd(pos);
                mark(pos, next, State::Skipped);
                pos = next;
                continue;
            }
            const uint64_t partEnd = partEndFrom(pos, b);
            if (failedWhole && pos == a && partEnd == b) {
                pos = sweep(pos, partEnd, b, open, true, false);
                continue;
            }
            uint64_t got = 0;
            if (m_block > 1 && pos % m_block == 0 && partEnd - pos == m_block) {
                // A whole block: its first sector first. A block that fails whole (the usual way a
                // disk fails) then costs one failing read, not two.
                const Probe first = probe(pos);
                if (first == Probe::Halted || halted())
                    return;
                if (first == Probe::Fails) {
                    pos = sweep(pos, partEnd, b, open, true, true);
                    continue;
                }
                got = 1 + read(pos + 1, partEnd).value_or(0);
            } else {
                got = read(pos, partEnd).value_or(0);
            }
            if (halted())
                return;
            if (pos + got == partEnd) {
                m_runFails = 0;
                pos = partEnd;
                continue;
            }
            if (got != 0)
                m_runFails = 0;
            pos = sweep(pos + got, partEnd, b, open, true, false);
        }
    }

    // Sectors [at, end) of a part, read one at a time (`knownFailing`: a read of them just failed;
    // `firstBad`: the first of them was read and failed), and on past a bad sector for a few more
    // (bad sectors come in groups). A bad sector at the start of a block (4 KiB, as a disk's
    // physical sector or a page of the cache) is taken for the whole block: the disk fails it whole.
    // Bad sectors (or blocks) in a row make the run an unreadable area, whose far edge is looked
    // for. Gives where the reading goes on.
    uint64_t sweep(uint64_t at, uint64_t end, uint64_t b, bool open, bool knownFailing, bool firstBad)
    {
        bool found = false;
        while (at < end && !halted()) {
            Probe p = Probe::Fails;
            if (firstBad) {
                firstBad = false;
            } else if (state(at) != State::Unknown) {
                if (state(at) == State::Delivered)
                    m_runFails = 0;
                ++at;
                continue;
            } else if (inFailedBlock(at)) {
                // Its block's first sector was found failing (by the search for an area's edges).
                const uint64_t next = failedBlockRestEnd(at);
                mark(at, next, State::Skipped);
                at = next;
                continue;
            } else if (knownFailing && !found && at == end - 1) {
                // Every other sector of the part read: the one left is the one that failed it.
                mark(at, at + 1, State::Unreadable);
            } else {
                p = probe(at);
            }
            if (p == Probe::Halted || halted())
                return at;
            if (p == Probe::Reads) {
                m_runFails = 0;
                ++at;
                continue;
            }
            found = true;
            foundBad(at);
            if (m_runFails == 0)
                m_runFirst = at;
            // Its block goes with it before anything else, also where it makes the run an area: the
            // inside of an area that must be read is read block by block from the sector after it.
            const uint64_t next = blockRest(at, b, open);
            if (next > at + 1)
                mark(at + 1, next, State::Skipped);
            if (++m_runFails >= kAreaRun)
                return area(m_runFirst, at, b, open);
            end = std::max(end, std::min(plus(next, kSweepOn), b));
            at = next;
        }
        return at;
    }

    // Whether `at` is one of the other sectors of a block inside the read whose first sector was
    // found unreadable.
    bool blockStartFailed(uint64_t at)
    {
        const uint64_t start = at / m_block * m_block;
        return m_block > 1 && start != at && start >= m_read.first && m_block <= m_end - start &&
               state(start) == State::Unreadable;
    }

    // Whether `at` goes with the failed first sector of its block unread: one of the block's other
    // sectors that lies below every one of them that read. Read forward, they fail with it. A sector
    // of the block that read (the far edge of an area that ends inside the block, read back to it)
    // shows the failure to end below it: the sectors after it are read as any others, and readable
    // ones past an area's last bad sector are not given up with the block.
    bool inFailedBlock(uint64_t at)
    {
        if (!blockStartFailed(at))
            return false;
        for (uint64_t s = at / m_block * m_block + 1; s < at; ++s)
            if (state(s) == State::Delivered)
                return false;
        return true;
    }

    // One past the sectors from `at` on that go with the failed first sector of its block: up to the
    // block's first sector after `at` that read, else the block's end (and no farther than `b`).
    uint64_t failedBlockRestEnd(uint64_t at, uint64_t b = UINT64_MAX)
    {
        const uint64_t end = std::min({at / m_block * m_block + m_block, m_end, b});
        uint64_t s = at;
        while (s < end && state(s) != State::Delivered)
            ++s;
        return s;
    }

    // One past what fails with the bad sector `at`: the rest of its block where it starts one and the
    // block lies inside the read, else the sector alone: the read's own sectors after it are still
    // read one by one (a save reads every one it can). Only a read whose last sector is the one that
    // failed (a one-sector read of a table's first sector) leaves the rest of the block to no read:
    // it is told skipped past the read, as far as the search may tell (`open`), up to a sector
    // past it that read.
    uint64_t blockRest(uint64_t at, uint64_t b, bool open) const
    {
        if (at % m_block != 0)
            return at + 1;
        if (m_block <= b - at)
            return at + m_block;
        if (!open || plus(at, 1) != b)
            return at + 1;
        uint64_t end = std::min(plus(at, m_block), m_limit);
        const auto read = m_readPast.upper_bound(at);
        if (read != m_readPast.end())
            end = std::min(end, *read);
        return std::max(end, at + 1);
    }

    // A bad sector (or the first of a block taken for bad) found by a sweep. One that lies far from
    // any found before is a spot of its own: the failing reads that found it are not counted against
    // what the search may cost.
    void foundBad(uint64_t at)
    {
        const uint64_t distance = at > m_lastFound ? at - m_lastFound : m_lastFound - at;
        if (!m_anyFound || distance > kSweepOn)
            m_spotFailures += std::min(m_failures - m_failuresAtFound, kSpotFailedReads);
        m_failuresAtFound = m_failures;
        m_anyFound = true;
        m_lastFound = at;
    }

    // A bad run from `first` through `lastBad`: an unreadable area, whose far edge is looked for up
    // to b, or past it when b is where the failed read ends. What lies between is skipped; a read
    // that must read every sector reads it block by block instead. Gives one past the area's end.
    uint64_t area(uint64_t first, uint64_t lastBad, uint64_t b, bool open)
    {
        m_runFails = 0;
        const uint64_t end = areaEnd(lastBad, open ? m_limit : b, b);
        if (!halted()) {
            if (m_read.everySector)
                readInside(first + 1, std::min(end, m_end));
            else
                mark(first + 1, end, State::Skipped);
        }
        m_runFails = 0;
        return end;
    }

    // One past the last bad sector of the area that holds `lastBad`, below `limit`. The far edge is
    // looked for (farEdge); where it lies past a failing sector found farther on, what lies between
    // the edges may hold a readable gap, the far edge another area's. Single sectors are read across
    // it from the area on (gapBetween), then the stretch below the far edge is trimmed back towards
    // the area: single sectors at growing distances below it are read, block starts as the block rule
    // reads them. One that reads shows the failure farther on to be another bad area, not this one's
    // end: the edge is looked for again below it, and the other area is left to the reads that meet
    // it. A readable stretch between bad sectors is found whenever it is as wide as the gap spacing,
    // or lies within twice kBadSearchGapBytes of the far edge and is at least as wide as what lies
    // from it to that edge (and a block).
    uint64_t areaEnd(uint64_t lastBad, uint64_t limit, uint64_t readEnd)
    {
        for (;;) {
            const uint64_t end = farEdge(lastBad, limit, readEnd);
            if (halted() || m_read.everySector)
                return end;
            // A sector past the read that read before (for another area of the read) is no part of
            // this one.
            const auto known = m_readPast.upper_bound(lastBad);
            if (known != m_readPast.end() && *known < end) {
                limit = *known;
                continue;
            }
            std::optional<uint64_t> readable = gapBetween(lastBad, end - 1);
            if (halted())
                return end;
            // The walk back reaches twice kBadSearchGapBytes below the edge: a readable stretch
            // farther from it and at least as wide as its distance is wider than kBadSearchGapBytes,
            // which gapBetween finds in a stretch of up to kBadSearchGapShare MiB.
            const uint64_t top = (end - 1) / m_block * m_block;
            const uint64_t near = plus(std::max<uint64_t>(1, kBadSearchGapBytes / m_read.unit), 1) * 2;
            const uint64_t reach = top > lastBad ? std::min(top - lastBad, near) : 0;
            for (uint64_t step = m_block; !readable && step < reach; step *= 2) {
                const Probe p = probe(top - step);
                if (p == Probe::Halted || halted())
                    return end;
                if (p == Probe::Reads)
                    readable = top - step;
                if (step > UINT64_MAX / 2)
                    break;
            }
            if (!readable)
                return end;
            limit = *readable;
        }
    }

    // Sectors apart that single sectors are read at between the bad sectors `lastBad` and `last`:
    // kBadSearchGapBytes, or 1/kBadSearchGapShare of the stretch where that is wider.
    uint64_t gapSpacing(uint64_t lastBad, uint64_t last) const
    {
        return std::max<uint64_t>(
            {1, kBadSearchGapBytes / m_read.unit, (last - lastBad) / kBadSearchGapShare});
    }

    // The first readable sector between the bad sectors `lastBad` and `last` that single sectors
    // read from lastBad on meet, no farther apart than the gap spacing (sectors known to fail count
    // as read): a readable gap at least that wide is not skipped with the areas on both sides of it,
    // whatever lies beyond it, at a cost that does not grow with the areas. Their failing reads are
    // not counted against what the search may cost. Nothing when each read fails (or a halt came).
    std::optional<uint64_t> gapBetween(uint64_t lastBad, uint64_t last)
    {
        if (last <= lastBad)
            return std::nullopt;
        const uint64_t spacing = gapSpacing(lastBad, last);
        std::optional<uint64_t> readable;
        for (uint64_t at = lastBad; last - at > spacing;) {
            // The farthest sector known to fail within the spacing; else one read there.
            const auto known = m_failed.upper_bound(at + spacing);
            if (known != m_failed.begin() && *std::prev(known) > at) {
                at = *std::prev(known);
                continue;
            }
            const int failuresBefore = m_failures;
            const Probe p = probe(at + spacing);
            m_gapFailures += m_failures - failuresBefore;
            if (p == Probe::Halted || halted())
                break;
            if (p == Probe::Reads) {
                readable = at + spacing;
                break;
            }
            at += spacing;
        }
        return readable;
    }

    // One past the last bad sector of the area that holds `lastBad`, up to `limit`: single sectors
    // are read at growing distances past lastBad until one reads (or the limit is met), then the
    // stretch between the last that failed and the first that read is halved down to kFarStep
    // sectors and read back one sector at a time. Where the distances reach `readEnd`, the end of
    // the failed read, the sectors on both sides of it are read first: scans read in aligned
    // requests, and an area that ends with one is found without narrowing.
    uint64_t farEdge(uint64_t lastBad, uint64_t limit, uint64_t readEnd)
    {
        uint64_t good = limit;
        bool edgeTried = readEnd <= lastBad || readEnd >= limit;
        for (uint64_t distance = kFarStep; lastBad + 1 < limit; distance = plus(distance, distance)) {
            const uint64_t at = distance >= limit - lastBad ? limit - 1 : lastBad + distance;
            if (!edgeTried && at >= readEnd - 1) {
                edgeTried = true;
                const Probe last = readEnd - 1 == lastBad ? Probe::Fails : edgeProbe(readEnd - 1);
                if (last == Probe::Halted || halted())
                    return last == Probe::Fails ? readEnd : lastBad + 1;
                if (last == Probe::Reads) {
                    good = readEnd - 1;
                    break;
                }
                lastBad = readEnd - 1;
                const Probe after = probe(readEnd);
                if (after == Probe::Halted || halted() || after == Probe::Reads)
                    return after == Probe::Fails ? readEnd + 1 : readEnd;
                lastBad = readEnd;
                continue;
            }
            if (const std::optional<uint64_t> start = failedStartBefore(at, lastBad)) {
                lastBad = *start;
                continue;
            }
            const Probe p = probe(at);
            if (p == Probe::Halted || halted())
                return p == Probe::Fails ? at + 1 : lastBad + 1;
            if (p == Probe::Reads) {
                good = at;
                break;
            }
            lastBad = at;
        }
        while (good - lastBad > kFarStep) {
            const uint64_t middle = lastBad + (good - lastBad) / 2;
            if (const std::optional<uint64_t> start = failedStartBefore(middle, lastBad)) {
                lastBad = *start;
                continue;
            }
            const Probe p = probe(middle);
            if (p == Probe::Halted || halted())
                return p == Probe::Fails ? middle + 1 : lastBad + 1;
            if (p == Probe::Reads)
                good = middle;
            else
                lastBad = middle;
        }
        const uint64_t end = sweepBack(lastBad + 1, good);
        return std::max(end, lastBad + 1);
    }

    // The first sector of the block of `at`, one of its other sectors, where that first sector lies
    // past `lastBad` and is known to fail: the search for an area's far edge takes it for the sector
    // it reads, as failing, and reads no other sector of such a block but back from the edge.
    std::optional<uint64_t> failedStartBefore(uint64_t at, uint64_t lastBad) const
    {
        const uint64_t start = at / m_block * m_block;
        if (m_block > 1 && start != at && start > lastBad && m_failed.count(start) != 0)
            return start;
        return std::nullopt;
    }

    // Whether sector `at` reads, as the far edge of an area is read back: as probe, but a sector
    // given up with the failed first sector of its block is read. Readable sectors past the last bad
    // one of an area that ends inside such a block are not given up with it; reading back from the
    // edge, the block costs its other sectors one failing read at most.
    Probe edgeProbe(uint64_t at)
    {
        if (at >= m_end || state(at) != State::Skipped || !blockStartFailed(at))
            return probe(at);
        const std::optional<uint64_t> got = read(at, at + 1);
        if (!got)
            return Probe::Halted;
        if (*got == 1)
            return Probe::Reads;
        mark(at, at + 1, State::Unreadable);
        return Probe::Fails;
    }

    // One past the last bad sector of [a, b), read one sector at a time from b - 1 down; a when all
    // of them read. Sectors after it are delivered.
    uint64_t sweepBack(uint64_t a, uint64_t b)
    {
        for (uint64_t at = b; at > a; --at) {
            const Probe p = edgeProbe(at - 1);
            if (p == Probe::Halted)
                return a;
            if (p == Probe::Fails)
                return at;
        }
        return a;
    }

    // The inside [a, b) of an area, for a read that must read every sector: block by block, a block
    // whose first sector fails taken for bad whole (as the sweep takes it) up to the area's end where
    // the area ends inside it, a block whose first sector reads read as a part, and sectors outside
    // whole blocks of the read one at a time. What lies past the area's end in its last block is
    // read after it as any other sector: the readable sectors past its last bad one are not lost.
    void readInside(uint64_t a, uint64_t b)
    {
        for (uint64_t pos = a; pos < b && !halted();) {
            const bool wholeBlock = m_block > 1 && pos % m_block == 0 && m_block <= m_end - pos;
            if (state(pos) != State::Unknown) {
                // A block whose first sector the edges' search found failing goes with it.
                if (wholeBlock && state(pos) == State::Unreadable)
                    mark(pos + 1, failedBlockRestEnd(pos + 1, b), State::Skipped);
                ++pos;
                continue;
            }
            if (wholeBlock) {
                const uint64_t blockEnd = pos + m_block;
                const Probe first = probe(pos);
                if (first == Probe::Halted || halted())
                    return;
                if (first == Probe::Fails) {
                    mark(pos + 1, failedBlockRestEnd(pos + 1, b), State::Skipped);
                    pos = blockEnd;
                    continue;
                }
                // The rest of the block in one read, up to a sector known already.
                uint64_t rest = pos + 1;
                while (rest < blockEnd && state(rest) == State::Unknown)
                    ++rest;
                if (rest > pos + 1 && !read(pos + 1, rest))
                    return;
                for (uint64_t s = pos + 1; s < blockEnd && !halted(); ++s)
                    if (state(s) == State::Unknown && probe(s) == Probe::Halted)
                        return;
                pos = blockEnd;
                continue;
            }
            if (probe(pos) == Probe::Halted)
                return;
            ++pos;
        }
    }

    // Once the failing reads are spent, what is left of the read from `from` on is read a block at a
    // time (what is unsettled of a 4 KiB block in one read), and a block that fails is given up
    // whole, unsettled: each of its sectors lies within a block of the bad one that failed it. Four
    // blocks that fail in a row make an area of them, whose far edge is looked for as a sector
    // area's is, in blocks and inside the read, and what lies between is skipped. A read whose
    // failures are dense costs a few failing reads, and no readable stretch far from them.
    void inBlocks(uint64_t from)
    {
        int run = 0;
        for (uint64_t pos = nextUnsettled(from, m_end); pos < m_end; pos = nextUnsettled(pos, m_end)) {
            const uint64_t block = pos / m_block;
            const Probe p = probeBlock(block);
            if (p == Probe::Halted)
                return;
            if (p == Probe::Reads) {
                run = 0;
                continue;
            }
            pos = blockEnd(block);
            if (++run < kAreaRun)
                continue;
            run = 0;
            const uint64_t end = blockAreaEnd(block);
            if (m_halt == Halt::Stopped || m_halt == Halt::Gone)
                return;
            mark(pos, blockEnd(end - 1), State::Skipped);
            pos = std::max(pos, blockEnd(end - 1));
        }
    }

    // Whether block `block` is known to fail: a sector of it is unreadable, skipped or unsettled.
    bool blockFailed(uint64_t block)
    {
        for (uint64_t s = std::max(block * m_block, m_read.first); s < blockEnd(block); ++s)
            if (state(s) == State::Unreadable || state(s) == State::Skipped || state(s) == State::Unsettled)
                return true;
        return false;
    }

    // One past the last sector of block `block`, inside the read.
    uint64_t blockEnd(uint64_t block) const { return std::min(plus(block * m_block, m_block), m_end); }

    // Whether block `block` reads: a block with a sector known bad fails without a read, else what is
    // unsettled of it from its first such sector on is read at once. A block that fails has what it
    // did not deliver given up, unsettled.
    Probe probeBlock(uint64_t block)
    {
        const uint64_t end = blockEnd(block);
        uint64_t first = end;
        for (uint64_t s = std::max(block * m_block, m_read.first); s < end; ++s) {
            if (state(s) == State::Unreadable || state(s) == State::Skipped || state(s) == State::Unsettled)
                return Probe::Fails;
            if (state(s) == State::Unknown && first == end)
                first = s;
        }
        if (first == end)
            return Probe::Reads;
        uint64_t last = first + 1;
        while (last < end && state(last) == State::Unknown)
            ++last;
        const std::optional<uint64_t> got = read(first, last, true);
        if (!got || m_halt == Halt::Stopped || m_halt == Halt::Gone)
            return Probe::Halted;
        if (first + *got == last)
            return Probe::Reads;
        for (uint64_t s = first + *got; s < last; ++s)
            state(s) = State::Unsettled;
        return Probe::Fails;
    }

    // One past the last block of the area of failing blocks that ends with `lastBad`, inside the read:
    // blocks at growing distances past it until one reads, the stretch narrowed down to one block,
    // then read across at the gap spacing and trimmed back as a sector area's is (blocks at growing
    // distances below its edge: one that reads shows the edge to be another area's, and the edge is
    // looked for again below it).
    uint64_t blockAreaEnd(uint64_t lastBad)
    {
        const uint64_t blocks = (m_end - 1) / m_block + 1;
        uint64_t limit = blocks;
        for (;;) {
            uint64_t bad = lastBad;
            uint64_t good = limit;
            for (uint64_t distance = 1; bad + 1 < limit; distance *= 2) {
                const uint64_t at = distance >= limit - bad ? limit - 1 : bad + distance;
                const Probe p = probeBlock(at);
                if (p == Probe::Halted)
                    return bad + 1;
                if (p == Probe::Reads) {
                    good = at;
                    break;
                }
                bad = at;
            }
            while (good - bad > 1) {
                const uint64_t middle = bad + (good - bad) / 2;
                const Probe p = probeBlock(middle);
                if (p == Probe::Halted)
                    return bad + 1;
                if (p == Probe::Reads)
                    good = middle;
                else
                    bad = middle;
            }
            std::optional<uint64_t> readable;
            // Blocks across the stretch at the gap spacing, as gapBetween reads sectors.
            const uint64_t spacing =
                std::max<uint64_t>(1, gapSpacing(lastBad * m_block, bad * m_block) / m_block);
            for (uint64_t at = lastBad; !readable && bad - at > spacing;) {
                uint64_t known = at + spacing;
                while (known > at && !blockFailed(known))
                    --known;
                if (known > at) {
                    at = known;
                    continue;
                }
                const Probe p = probeBlock(at + spacing);
                if (p == Probe::Halted)
                    return bad + 1;
                if (p == Probe::Reads)
                    readable = at + spacing;
                at += spacing;
            }
            for (uint64_t step = 1; !readable && bad > lastBad && step < bad - lastBad; step *= 2) {
                const Probe p = probeBlock(bad - step);
                if (p == Probe::Halted)
                    return bad + 1;
                if (p == Probe::Reads) {
                    readable = bad - step;
                    break;
                }
            }
            if (!readable)
                return bad + 1;
            limit = *readable;
        }
    }

    // Whether sector `at` reads: what the search knows of it, else one read. A sector that fails is
    // marked unreadable.
    Probe probe(uint64_t at)
    {
        if (at < m_end) {
            switch (state(at)) {
            case State::Delivered:
                return Probe::Reads;
            case State::Unreadable:
            case State::Skipped:
            case State::Unsettled:
                return Probe::Fails;
            case State::Unknown:
                break;
            }
        } else if (m_readPast.count(at) != 0) {
            return Probe::Reads;
        } else if (m_failed.count(at) != 0 || m_reader.knownUnreadable(at)) {
            return Probe::Fails;
        }
        const std::optional<uint64_t> got = read(at, at + 1);
        if (!got)
            return Probe::Halted;
        if (*got == 1) {
            if (at >= m_end)
                m_readPast.insert(at);
            return Probe::Reads;
        }
        mark(at, at + 1, State::Unreadable);
        return Probe::Fails;
    }

    // One read of sectors [a, b), all inside the failed read or all past it: the sectors delivered
    // from a (b - a when all came, the last maybe cut short by the read's bytes); nothing when a
    // halt came before it (`pastSpent`: but for failing reads spent). Delivered sectors inside the
    // read go to its buffer; no other byte of it is touched, so a sector delivered before keeps its
    // bytes.
    std::optional<uint64_t> read(uint64_t a, uint64_t b, bool pastSpent = false)
    {
        if ((m_halt == Halt::None || m_halt == Halt::Spent) && m_reader.stopRequested())
            m_halt = Halt::Stopped;
        if (m_halt == Halt::None && spent())
            m_halt = Halt::Spent;
        if (m_halt != Halt::None && !(pastSpent && m_halt == Halt::Spent))
            return std::nullopt;
        const uint32_t unit = m_read.unit;
        const bool inside = a < m_end;
        const uint64_t from = (a - m_read.first) * unit;
        const uint32_t n = inside
                               ? uint32_t(std::min<uint64_t>((b - m_read.first) * unit, m_read.bytes) - from)
                               : uint32_t((b - a) * unit);
        if (m_scratch.size() < n)
            m_scratch.resize(n);
        int error = 0;
        const uint32_t got = std::min(m_reader.read(a, n, m_scratch.data(), error), n);
        const uint64_t sectors = got == n ? b - a : got / unit;
        if (inside && sectors != 0) {
            std::memcpy(m_read.buffer + from, m_scratch.data(), std::min<size_t>(size_t(sectors) * unit, n));
            for (uint64_t s = a; s < a + sectors; ++s)
                state(s) = State::Delivered;
            m_any = true;
        }
        if (got < n) {
            if (MediumGone(error))
                m_halt = Halt::Gone;
            else
                ++m_failures;
        }
        return sectors;
    }

    // The failing reads one read may cost are spent: those of the spots of their own and of the look
    // for gaps between areas aside, a read that must read every sector has no bound but a stop or the
    // medium gone.
    bool spent() const
    {
        return !m_read.everySector && m_failures - m_spotFailures - m_gapFailures >= kMaxFailedReads;
    }

    // Sectors from `from` on that the search gave up without a read of their own (skipped with a
    // block or inside an area, or left unsettled), of which a read before this one delivered some:
    // those are read, whatever failing reads the search spent, so that a later read gives what an
    // earlier one gave. Not after a stop, nor once the medium is gone.
    void readDeliveredBefore(uint64_t from)
    {
        const auto givenUp = [this](uint64_t s) {
            return state(s) == State::Skipped || state(s) == State::Unknown || state(s) == State::Unsettled;
        };
        for (uint64_t at = from; at < m_end && (m_halt == Halt::None || m_halt == Halt::Spent);) {
            if (!givenUp(at)) {
                ++at;
                continue;
            }
            uint64_t end = at + 1;
            while (end < m_end && givenUp(end))
                ++end;
            for (uint64_t x = at, a = 0, b = 0; x < end && m_reader.deliveredBefore(x, end, a, b); x = b) {
                if (!read(a, b, true))
                    return;
            }
            at = end;
        }
    }

    // Sectors [a, b) found unreadable or skipped: inside the read they are noted and told at the
    // end (a delivered sector is never marked, and unreadable outranks skipped); past it, told now.
    void mark(uint64_t a, uint64_t b, State as)
    {
        if (as == State::Unreadable)
            for (uint64_t s = a; s < b; ++s)
                m_failed.insert(s);
        for (uint64_t s = a; s < std::min(b, m_end); ++s) {
            State &now = state(s);
            if (now == State::Unknown || (now == State::Skipped && as == State::Unreadable))
                now = as;
        }
        if (b > m_end)
            m_reader.undelivered(std::max(a, m_end), b,
                                 as == State::Unreadable ? SectorFate::Unreadable : SectorFate::Skipped);
    }

    // Tells the reader what became of the read's sectors from `from` on that were not delivered.
    // Those a halt left unsettled are told as the halt says.
    void tellSettled(uint64_t from)
    {
        std::optional<SectorFate> unknownFate;
        if (m_halt == Halt::Gone)
            unknownFate = SectorFate::Unreadable;
        else if (m_halt != Halt::Stopped)
            unknownFate = SectorFate::Unsettled;
        uint64_t runFrom = from;
        std::optional<SectorFate> runFate;
        for (uint64_t s = from;; ++s) {
            std::optional<SectorFate> fate;
            if (s < m_end) {
                switch (state(s)) {
                case State::Delivered:
                    break;
                case State::Unreadable:
                    fate = SectorFate::Unreadable;
                    break;
                case State::Skipped:
                    fate = SectorFate::Skipped;
                    break;
                case State::Unsettled:
                    fate = SectorFate::Unsettled;
                    break;
                case State::Unknown:
                    fate = unknownFate;
                    break;
                }
                if (fate == runFate)
                    continue;
            }
            if (runFate)
                m_reader.undelivered(runFrom, s, *runFate);
            if (s >= m_end)
                break;
            runFrom = s;
            runFate = fate;
        }
        if (m_halt != Halt::Stopped)
            return;
        for (uint64_t s = from; s < m_end;) {
            if (state(s) != State::Unknown) {
                ++s;
                continue;
            }
            uint64_t e = s + 1;
            while (e < m_end && state(e) == State::Unknown)
                ++e;
            m_reader.leftZero(s, e);
            s = e;
        }
    }

    bool halted() const { return m_halt != Halt::None; }

    State &state(uint64_t sector) { return m_state[size_t(sector - m_read.first)]; }

    // The first sector of [at, b) the search has not settled.
    uint64_t nextUnsettled(uint64_t at, uint64_t b)
    {
        while (at < b && at < m_end && state(at) != State::Unknown)
            ++at;
        return at;
    }

    // The end of the part that starts at `at`: the next multiple of the part, b, or the next
    // settled sector, whichever comes first.
    uint64_t partEndFrom(uint64_t at, uint64_t b)
    {
        const uint64_t end = std::min(plus(at / m_part * m_part, m_part), b);
        uint64_t s = at + 1;
        while (s < end && (s >= m_end || state(s) == State::Unknown))
            ++s;
        return s;
    }

    BadSectorReader &m_reader;
    const FailedRead &m_read;
    const uint64_t m_end;   // one past the read's last sector
    const uint64_t m_limit; // one past the last sector the search may read
    const uint64_t m_block; // sectors of a block that fails whole
    const uint64_t m_part;  // sectors of a part
    std::vector<State> m_state;
    int m_runFails = 0;      // bad sectors (or blocks) in a row right before the sweep's next sector
    uint64_t m_runFirst = 0; // the first of them
    std::vector<uint8_t> m_scratch;
    std::set<uint64_t> m_readPast; // sectors past the read that read
    std::set<uint64_t> m_failed;   // sectors found unreadable, in the read and past it
    int m_failures = 0;
    int m_spotFailures = 0;    // failing reads that found spots of their own
    int m_gapFailures = 0;     // failing reads that looked for gaps between areas
    int m_failuresAtFound = 0; // failing reads when a sweep last found a bad sector
    bool m_anyFound = false;
    uint64_t m_lastFound = 0; // the bad sector a sweep last found
    Halt m_halt = Halt::None;
    bool m_any = false;
};

} // namespace

bool ReadAroundBadSectors(BadSectorReader &reader, const FailedRead &read, uint64_t from, bool failedWhole)
{
    if (!read.buffer || read.unit == 0 || read.bytes == 0)
        return false;
    // One past the read's last sector must be a sector number too.
    const uint64_t sectors = (uint64_t(read.bytes) + read.unit - 1) / read.unit;
    if (read.first >= UINT64_MAX - sectors)
        return false;
    const uint64_t end = read.first + sectors;
    if (from < read.first || from >= end)
        return false;
    Search search(reader, read, end);
    search.run(from, failedWhole);
    return search.anyDelivered();
}
