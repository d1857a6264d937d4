#include "imaging/RangeReader.h"

#include "imaging/ImagingMedium.h"
#include "media/FailedReads.h"
#include "media/SourceReadLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
uint64_t AlignDown(uint64_t v, uint64_t a)
{
    return v / a * a;
}
uint64_t AlignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
// Bytes of the buffer the reads of a search go through: a search reads a part or a unit at a time.
constexpr uint32_t kSingleBytes = 64u << 10;
} // namespace

// What a search around a failed run reads, and where it tells what it found: inside the run, the
// range's gaps; past it, the units later ranges do not read.
class RangeReader::SearchReader : public BadSectorReader
{
public:
    SearchReader(RangeReader &reader, uint64_t runFrom, uint64_t runEnd, uint64_t bytesEnd)
        : m_r(reader)
        , m_runFrom(runFrom)
        , m_runEnd(runEnd)
        , m_bytesEnd(bytesEnd)
    {
    }

    uint32_t read(uint64_t first, uint32_t bytes, uint8_t *into, int &error) override
    {
        const uint32_t unit = m_r.m_unit;
        uint32_t done = 0;
        error = 0;
        while (done < bytes) {
            const uint64_t offset = first * unit + done;
            if (m_r.m_reading)
                m_r.m_reading(offset);
            const uint32_t want = std::min<uint32_t>(bytes - done, uint32_t(m_r.m_single.size()));
            const int64_t got =
                m_r.readMedium(offset, m_r.m_single.data(), uint32_t(AlignUp(want, unit)), error);
            const uint32_t arrived = got > 0 ? uint32_t(std::min<int64_t>(got, want)) : 0;
            std::memcpy(into + done, m_r.m_single.data(), arrived);
            done += arrived;
            if (arrived < want)
                break;
            error = 0;
        }
        return done;
    }

    void undelivered(uint64_t first, uint64_t end, SourceReadLog::SectorFate fate) override
    {
        const uint32_t unit = m_r.m_unit;
        const uint64_t a = std::max(first, m_runFrom), b = std::min(end, m_runEnd);
        if (a < b) {
            // The gaps of the range; none past the medium's end, which the range reports itself.
            auto &list =
                fate == SourceReadLog::SectorFate::Unreadable ? m_r.m_gaps->unreadable : m_r.m_gaps->skipped;
            m_r.addGap(list, a * unit, std::min(b * unit, m_bytesEnd));
        }
        if (fate == SourceReadLog::SectorFate::Unsettled)
            return;
        // Past the run: kept for the ranges after it. What the search left unsettled there is read
        // by them as any other unit.
        const uint64_t past = std::max(first, m_runEnd);
        if (past < end)
            m_r.markKnown(past, end,
                          fate == SourceReadLog::SectorFate::Unreadable ? Fate::Unreadable : Fate::Skipped);
        if (m_r.remembering() && end <= UINT64_MAX / unit)
            FailedSectors::NoteUnreadable(m_r.m_place, first * unit, end * unit,
                                          fate == SourceReadLog::SectorFate::Skipped);
    }

    bool knownUnreadable(uint64_t unit) override
    {
        if (m_r.knownAt(unit) != Fate::None)
            return true;
        const uint64_t bytes = m_r.m_unit;
        return m_r.remembering() && unit < UINT64_MAX / bytes - 1 &&
               FailedSectors::FailsAt(m_r.m_place, unit * bytes, (unit + 1) * bytes, true, m_r.m_cache) <
                   (unit + 1) * bytes;
    }

    bool stopRequested() override
    {
        if (m_r.stopRequested())
            m_r.m_stopped = true;
        return m_r.m_stopped;
    }

private:
    RangeReader &m_r;
    uint64_t m_runFrom, m_runEnd, m_bytesEnd;
};

RangeReader::RangeReader(ImagingMedium &medium, uint32_t minUnit, uint64_t searchEnd,
                         std::function<bool()> stopRequested, std::function<void(uint64_t)> reading)
    : m_medium(medium)
    , m_place(medium.failurePlace())
    , m_cache(medium.readsAroundCache() ? FailedSectors::Cache::Around : FailedSectors::Cache::Through)
    , m_stopRequested(std::move(stopRequested))
    , m_reading(std::move(reading))
    , m_unit(std::max({medium.blockSize(), minUnit, 512u}))
    , m_searchEnd(searchEnd)
    , m_mediumEnd(medium.size() ? medium.size() : UINT64_MAX)
    // One sub-read and a unit at each end, for ranges that do not start or end on a unit.
    , m_buffer(size_t(kSubReadBytes) + 2 * size_t(m_unit))
    , m_single(std::max<size_t>(m_unit, kSingleBytes))
{
}

bool RangeReader::stopRequested()
{
    return m_stopRequested && m_stopRequested();
}

bool RangeReader::remembering() const
{
    return m_place.valid() && !SourceReadLog::Recording();
}

int64_t RangeReader::readMedium(uint64_t offset, uint8_t *into, uint32_t length, int &error)
{
    error = 0;
    // What a read of this run failed on is not asked again: the read stops there, failed.
    uint32_t asked = length;
    const bool remember = remembering() && offset <= UINT64_MAX - length;
    if (remember && FailedSectors::Any())
        asked = uint32_t(AlignDown(
            FailedSectors::FailsAt(m_place, offset, offset + length, true, m_cache) - offset, m_unit));
    int64_t got = 0;
    if (asked != 0) {
        ++m_reads;
        got = m_medium.readAt(offset, into, asked);
        if (got >= int64_t(asked) && asked == length)
            return got;
    }
    const int last = asked != 0 ? m_medium.lastError() : 0;
    const uint64_t arrived = got > 0 ? std::min<uint64_t>(uint64_t(got), asked) : 0;
    // A read that stops short inside the medium failed there, whatever error the medium kept.
    if (got < 0 || offset + arrived < m_mediumEnd)
        error = MediumGone(last) ? last : got < 0 && last ? last : EIO;
    if (MediumGone(error))
        m_gone = true;
    else if (remember && arrived < asked && offset + arrived < m_mediumEnd)
        FailedSectors::NoteFailedRequest(m_place, offset + AlignDown(arrived, m_unit),
                                         std::min(offset + asked, m_mediumEnd), m_cache);
    return got;
}

void RangeReader::addGap(std::vector<Gap> &to, uint64_t from, uint64_t end)
{
    from = std::max(from, m_clipFrom);
    end = std::min(end, m_clipTo);
    if (from >= end)
        return;
    if (!to.empty() && to.back().to == from)
        to.back().to = end;
    else
        to.push_back({from, end});
}

const uint8_t *RangeReader::Read(uint64_t offset, uint32_t length, Gaps &gaps)
{
    length = std::min(length, kSubReadBytes);
    const uint64_t start = AlignDown(offset, m_unit);
    const uint64_t end = AlignUp(offset + length, m_unit);
    if (!m_buffer.data() || !m_single.data())
        return nullptr;
    m_gaps = &gaps;
    m_start = start;
    m_clipFrom = offset;
    m_clipTo = offset + length;
    m_stopped = false;
    forgetBefore(start / m_unit);
    markRecorded(start / m_unit, AlignUp(std::min(end, std::max(start, m_mediumEnd)), m_unit) / m_unit);

    // What lies past the medium's end cannot be read: zeros, unreadable, without a read.
    const uint64_t inEnd = std::min(end, std::max(start, m_mediumEnd));
    const uint64_t unitsEnd = AlignUp(inEnd, m_unit) / m_unit;
    const uint64_t searchLimit =
        std::min(AlignUp(m_searchEnd, m_unit), AlignDown(m_mediumEnd, m_unit)) / m_unit;
    // The known units split the range into runs read on their own; a known unit is zeros without a read.
    for (uint64_t at = start / m_unit; at < unitsEnd && !m_stopped;) {
        uint64_t from = unitsEnd, to = unitsEnd;
        Fate fate = Fate::None;
        const bool known = firstKnown(at, unitsEnd, from, to, fate);
        if (from > at) {
            const uint64_t runBytesEnd = std::min(from * m_unit, inEnd);
            if (m_gone) {
                std::memset(m_buffer.data() + (at * m_unit - start), 0, size_t(runBytesEnd - at * m_unit));
                addGap(gaps.unreadable, at * m_unit, runBytesEnd);
            } else {
                readRun(at, from, known ? from : searchLimit, runBytesEnd);
            }
        }
        if (!known || m_stopped)
            break;
        const uint64_t knownEnd = std::min(to * m_unit, inEnd);
        std::memset(m_buffer.data() + (from * m_unit - start), 0, size_t(knownEnd - from * m_unit));
        addGap(fate == Fate::Unreadable ? gaps.unreadable : gaps.skipped, from * m_unit, knownEnd);
        at = to;
    }
    m_gaps = nullptr;
    if (m_stopped)
        return nullptr;
    if (inEnd < end) {
        std::memset(m_buffer.data() + (inEnd - start), 0, size_t(end - inEnd));
        addGap(gaps.unreadable, inEnd, end);
    }
    return m_buffer.data() + (offset - start);
}

void RangeReader::readRun(uint64_t a, uint64_t b, uint64_t limit, uint64_t bytesEnd)
{
    uint8_t *out = m_buffer.data() + (a * m_unit - m_start);
    const uint64_t bytes = bytesEnd - a * m_unit;
    if (stopRequested()) {
        m_stopped = true;
        return;
    }
    int error = 0;
    const int64_t got = readMedium(a * m_unit, out, uint32_t((b - a) * m_unit), error);
    const uint64_t arrived = got > 0 ? uint64_t(got) : 0;
    if (arrived >= bytes)
        return;
    // What did not arrive whole is zero until the search delivers it.
    const uint64_t whole = arrived / m_unit;
    std::memset(out + whole * m_unit, 0, size_t((b - a - whole) * m_unit));
    if (m_gone) {
        addGap(m_gaps->unreadable, (a + whole) * m_unit, bytesEnd);
        return;
    }
    SearchReader reader(*this, a, b, bytesEnd);
    const FailedRead failed{a, out, uint32_t(bytes), m_unit, std::max(limit, b)};
    ReadAroundBadSectors(reader, failed, a + whole, arrived == 0 && m_medium.readsAroundCache());
}

uint32_t RangeReader::ReadAgain(uint64_t offset, const uint8_t *&bytes)
{
    bytes = m_single.data();
    if (!bytes)
        return 0;
    if (m_reading)
        m_reading(offset);
    int error = 0;
    const int64_t got = readMedium(offset, m_single.data(), m_unit, error);
    const uint32_t arrived = got > 0 ? uint32_t(std::min<int64_t>(got, m_unit)) : 0;
    std::memset(m_single.data() + arrived, 0, m_unit - arrived);
    // A unit whose own read failed is unreadable: no reader of the run asks it again.
    if (error != 0 && !MediumGone(error) && remembering())
        FailedSectors::NoteUnreadable(m_place, offset, std::min(offset + m_unit, m_mediumEnd), false);
    return arrived;
}

void RangeReader::markRecorded(uint64_t a, uint64_t b)
{
    if (!remembering() || !FailedSectors::Any() || b > UINT64_MAX / m_unit)
        return;
    // The skipped and unreadable runs first, then the unreadable ones over them: unreadable outranks.
    for (const bool skippedToo : {true, false}) {
        for (uint64_t at = a * m_unit; at < b * m_unit;) {
            uint64_t from = 0, to = 0;
            if (!FailedSectors::FirstKnownRun(m_place, at, b * m_unit, skippedToo, from, to) || to <= from)
                break;
            markKnown(from / m_unit, AlignUp(to, m_unit) / m_unit,
                      skippedToo ? Fate::Skipped : Fate::Unreadable);
            at = to;
        }
    }
}

void RangeReader::split(uint64_t at)
{
    auto it = m_known.upper_bound(at);
    if (it == m_known.begin()) {
        m_known.emplace(at, Fate::None);
        return;
    }
    --it;
    if (it->first != at)
        m_known.emplace(at, it->second);
}

void RangeReader::markKnown(uint64_t from, uint64_t to, Fate fate)
{
    if (from >= to)
        return;
    split(from);
    split(to);
    // Unreadable outranks skipped: a unit that failed a read of its own stays unreadable.
    for (auto it = m_known.find(from); it != m_known.end() && it->first < to; ++it)
        it->second = std::max(it->second, fate);
}

RangeReader::Fate RangeReader::knownAt(uint64_t unit) const
{
    auto it = m_known.upper_bound(unit);
    if (it == m_known.begin())
        return Fate::None;
    return std::prev(it)->second;
}

bool RangeReader::firstKnown(uint64_t a, uint64_t b, uint64_t &from, uint64_t &to, Fate &fate) const
{
    auto it = m_known.upper_bound(a);
    if (it != m_known.begin())
        --it;
    for (; it != m_known.end() && it->first < b; ++it) {
        if (it->second == Fate::None)
            continue;
        const auto next = std::next(it);
        const uint64_t end = next == m_known.end() ? UINT64_MAX : next->first;
        if (end <= a)
            continue;
        from = std::max(it->first, a);
        to = std::min(end, b);
        fate = it->second;
        // Neighbours of the same fate make one stretch.
        for (auto n = next; n != m_known.end() && n->first < b && n->second == fate; ++n) {
            const auto after = std::next(n);
            to = std::min(after == m_known.end() ? UINT64_MAX : after->first, b);
        }
        return true;
    }
    return false;
}

void RangeReader::forgetBefore(uint64_t unit)
{
    if (m_known.empty() || m_known.begin()->first >= unit)
        return;
    const Fate at = knownAt(unit);
    m_known.erase(m_known.begin(), m_known.lower_bound(unit));
    if (at != Fate::None)
        m_known.emplace(unit, at);
}
