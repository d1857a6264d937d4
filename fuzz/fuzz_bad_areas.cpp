// libFuzzer entry: a scan's reads of a medium with bad sectors, through the sector layer
// (ReadWriteSectors by drive byte, in image mode or through a caller's handle) or the search for the
// bad sectors of one failed read alone (ReadAroundBadSectors, through a reader of the entry's own
// that sees every read and every fate the search tells), while the read log records or not.
//
// The medium's bad sectors take the shapes the input lists: ranges (aligned or not, over a read's
// end, the whole medium), scattered sectors and scattered 4 KiB blocks. A read over them fails
// whole or short (delivering what lies before the first bad sector, with an error or, as a loop
// device cut short, without one); through the cache (readAt) it may fail the whole 4 KiB pages it
// touches while reads around it (readUncached) stay exact; the failures may come and go (every k-th
// read over them reads, or a bad sector fails only its first few reads, or only a lone sector does:
// one past an area where the search for its far edge looks). A block device is read around the
// cache from its first read. The search alone may have to read every sector, as a save does. A stop
// may come at a given read of the medium (or at its n-th failing read), the medium may go away
// (ENODEV) after one (or after its n-th failing read, as a dying disk drops off), and the reads may
// be made a second time, in reads of another size.
//
// Checked for every input (abort on a violation):
//  - each sector a read returns is the medium's bytes or zeros; a bad sector of a medium whose
//    failures stay is never its bytes; a read succeeds exactly when it returned bytes;
//  - no sector any read of the recording delivered is counted: KnownUnreadable never answers it,
//    and telling the log again that it was delivered leaves the count as it is;
//  - every sector of the medium a read did not return is counted, also after a stop;
//  - a sector a read of the layer returned is returned with the same bytes by every later read of
//    the recording, unless a stop came or the medium went (zeros allowed where failures come and
//    go), also where a later read's search gives up on the sectors around it;
//  - the layer makes a bounded number of failing reads for each run between sectors known
//    unreadable (the run's read, then one search: kMaxFailedReads, two for each bad sector of the
//    run that is a spot of its own, and one for each 4 KiB block of it once those are spent); the
//    search alone as many, and no read after the medium went;
//  - no read of the medium starts after a stop, whatever reads it (a run of the layer, the one
//    read of a request, the search);
//  - no readable sector farther than 7 sectors from a bad one is returned as zeros or counted, but
//    inside one area: between bad sectors, in a readable stretch narrower than what lies from it to
//    the last bad sector of the medium and than the gap spacing (1 MiB; an area is told apart from
//    bad sectors farther on when the stretch between them is at least either wide);
//  - a search that must read every sector tells nothing unsettled and skips nothing but the rest
//    of the 4 KiB block of a bad sector at its start, below every other sector of the block that
//    read (the far edge of an area that ends inside the block); once a read of the first sector of
//    a block inside the read failed alone, it reads the block's other sectors below those that read
//    failing once at most (where failures stay: an area's edge read back to the block), not one by
//    one;
//  - the search reads nothing before the failed read's first undelivered sector, no sector it
//    delivered again, a part within one 4 KiB part, and past the read only single sectors below its
//    limit that are not known unreadable; the layer reads no sector known unreadable before the
//    call, and past a request only while the log records a medium it names;
//  - sectors become unsettled only where a search spent its failing reads;
//  - after the medium went, a call reads each run between known sectors once and searches no more;
//    after a stop nothing more is counted (but the zeros a call returned and what a read of a gone
//    medium missed); the search tells nothing unsettled unless it spent its failing reads,
//    nothing unreadable that no failing read covered, and every sector it did not deliver one way
//    or the other (left zero by a stop);
//  - for one contiguous bad range whose failures stay: what is counted is its sectors (those the
//    reads asked for, at least), and nothing else but the rest of the 4 KiB block of a bad sector
//    at a block start; nothing unsettled; a second pass fails no read.
//
// Outside a recording the record of failed reads of the program's run (FailedSectors, emptied
// before each input) answers in place of the log: the layer reads the runs between the sectors it
// holds unreadable or skipped, and no read asks what an earlier one failed on. Checked besides:
//  - no read of the medium overlaps what the record holds unreadable or skipped as it is made, nor
//    holds whole the bytes an earlier read failed on (one through the cache only stops reads
//    through it: it fails the whole pages it touches);
//  - after the medium went, a call reads each run between the sectors known before it once at
//    most (a run that an earlier failure cuts short at its start is searched, and that search's
//    first read of the gone medium is the last), a run that nothing failed in whole.
//
// Input parts (InputParts.h): control (16 bytes: flags, u16 sectors of the medium, u16 bytes of a
// last sector cut short, u16 stop, u16 gone, more flags, the flaky medium's number, u16 sectors of
// the second pass's reads, u16 sectors the search alone may read past a read), bad shapes (8 bytes
// each: kind, u32 first sector, u16 count, u8 spacing; an area with a lone sector or page past it
// takes from the spacing how far past it, and whether the lone one fails only its first read),
// reads (6 bytes each: u32 first sector, u16 sectors).
//
// fuzz-max-len: 4096
// fuzz-seeds: badarea

#include "media/ByteReader.h"
#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/DiskHandle.h"
#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"

#include "InputParts.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using SourceReadLog::Medium;
using SourceReadLog::SectorFate;

// The checks run over every sector and every run of the log: they are left out of the coverage the
// fuzzer steers by, which they would only slow down.
#define NOT_STEERING __attribute__((no_sanitize("coverage")))

constexpr size_t kControl = 16;
constexpr uint64_t kPage = 4096;
constexpr size_t kNone = SIZE_MAX;

// Control byte 0.
enum Flags : uint8_t
{
    ShortReads = 0x01, // a read over a bad sector delivers what lies before it
    PageCache = 0x02,  // reads through the cache fail the whole pages they touch
    ImageMode = 0x04,  // read as the selected image
    Handle = 0x08,     // read through a caller's handle
    Optical = 0x10,    // 2048-byte sectors
    SecondPass = 0x20, // the reads are made again
    Recording = 0x40,  // the read log records
    Flaky = 0x80,      // failures come and go
};
// Control byte 9.
enum MoreFlags : uint8_t
{
    SearchAlone = 0x01,       // ReadAroundBadSectors through the entry's reader
    BlockDevice = 0x02,       // read around the cache from the first read
    FailFirstReads = 0x04,    // flaky: a bad sector fails only its first few reads
    FarLimit = 0x08,          // search alone: the search may read past the read
    FirstThroughCache = 0x10, // search alone: the failed read went through the cache
    QuietFailure = 0x20,      // a failing read stops short with no error, as a loop device cut short
    HaltOnFailing = 0x40,     // the stop and the loss of the medium count failing reads only
    EverySector = 0x80,       // search alone: every sector is read until it is delivered or has failed
};

// Sectors apart that the search reads single sectors at across an area on a medium of `medium`
// sectors, at the widest.
NOT_STEERING uint64_t GapSpacing(uint64_t medium, uint32_t unit)
{
    return std::max<uint64_t>({1, kBadSearchGapBytes / unit, medium / kBadSearchGapShare});
}

// Failing reads one search may cost: kMaxFailedReads, two for each bad sector that is a spot of its
// own, and, once those are spent, a read of each block (or of the two stretches of one around a
// sector delivered before); besides, for each area (four bad sectors or more), the reads across it
// for gaps, at the gap spacing over the medium. `bad` and `sectors` are those of the stretch the
// search reads, `medium` the medium's sectors.
NOT_STEERING uint64_t SearchFailBound(uint64_t bad, uint64_t sectors, uint32_t unit, uint64_t medium)
{
    const uint64_t block = std::max<uint64_t>(1, kBadSearchBlockBytes / unit);
    const uint64_t across = (bad / 4 + 1) * (medium / GapSpacing(medium, unit) + 2);
    return kMaxFailedReads + 2 * bad + 2 * (sectors / block + 2) + 1 + across;
}

struct SectorRange
{
    uint64_t first, end;
};

// Runs of sectors [first, end) of a medium of `unit`-byte sectors that the record of failed reads
// holds unreadable or skipped, as the layer outside a save takes them.
NOT_STEERING std::vector<SectorRange> RecordRuns(const FailedSectors::Place &place, uint32_t unit,
                                                 uint64_t first, uint64_t end)
{
    std::vector<SectorRange> runs;
    const uint64_t last = std::min<uint64_t>(end, UINT64_MAX / unit);
    for (uint64_t at = first; at < last;) {
        uint64_t from = 0, to = 0;
        if (!FailedSectors::FirstKnownRun(place, at * unit, last * unit, true, from, to))
            break;
        if (from < at * unit || to <= from || to > last * unit)
            std::abort();
        runs.push_back({from / unit, (to + unit - 1) / unit});
        at = runs.back().end;
    }
    return runs;
}

NOT_STEERING bool InRuns(const std::vector<SectorRange> &runs, uint64_t sector)
{
    auto it = std::upper_bound(runs.begin(), runs.end(), sector,
                               [](uint64_t s, const SectorRange &r) { return s < r.end; });
    return it != runs.end() && it->first <= sector;
}

// The medium's bytes at `offset`: 64-bit words made from their place, none of them zero.
NOT_STEERING void Fill(uint8_t *out, uint64_t offset, uint64_t n)
{
    const auto byteAt = [](uint64_t at) {
        const uint64_t word = (at / 8 + 1) * 0x9E3779B97F4A7C15ull | 0x0101010101010101ull;
        return uint8_t(word >> (8 * (at % 8)));
    };
    uint64_t i = 0;
    for (; i < n && (offset + i) % 8 != 0; ++i)
        out[i] = byteAt(offset + i);
    for (; i + 8 <= n; i += 8) {
        const uint64_t word = ((offset + i) / 8 + 1) * 0x9E3779B97F4A7C15ull | 0x0101010101010101ull;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i)
        out[i] = byteAt(offset + i);
}

// The medium: bytes made from their offset, failing over its bad sectors. Every read is kept.
class BadAreaMedium : public SectorSource
{
public:
    struct Read
    {
        uint64_t offset;
        uint32_t length;
        uint64_t got; // bytes delivered
        bool failed;  // EIO or ENODEV
        bool gone;    // ENODEV
        bool cached;  // through readAt
        // A read of a whole run of the request between sectors the log held unreadable as it was
        // made, none of them in it: as the layer reads each run before it searches it.
        bool runRead;
    };

    BadAreaMedium(uint64_t size, uint32_t unit, const std::vector<bool> &bad)
        : m_size(size)
        , m_unit(unit)
        , m_bad(bad)
        , m_failures(bad.size(), 0)
        , m_once(bad.size(), 0)
    {
        for (uint64_t s = 0; s < bad.size(); ++s) {
            if (!bad[s])
                continue;
            if (!m_ranges.empty() && m_ranges.back().end == s)
                ++m_ranges.back().end;
            else
                m_ranges.push_back({s, s + 1});
        }
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, true);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, false);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
    uint64_t size() const override { return m_size; }
    bool aroundCacheAlways() const override { return blockDevice; }

    bool isBad(uint64_t sector) const { return sector < m_bad.size() && m_bad[sector]; }
    // Bad sectors below `sector`... and at or past it: how many of [first, end) are bad.
    NOT_STEERING uint64_t badIn(uint64_t first, uint64_t end) const
    {
        uint64_t n = 0;
        for (const SectorRange &r : m_ranges)
            if (r.first < end && r.end > first)
                n += std::min(r.end, end) - std::max(r.first, first);
        return n;
    }
    // Sectors that fail only their first read, whatever the medium's other failures do.
    void failOnce(uint64_t sector)
    {
        if (sector < m_bad.size() && m_bad[sector])
            m_once[sector] = 1;
    }
    bool anyFailOnce() const { return std::find(m_once.begin(), m_once.end(), 1) != m_once.end(); }
    const std::vector<SectorRange> &ranges() const { return m_ranges; }
    // The first stop or loss of the medium: the index of its read, kNone before it.
    size_t haltRead() const { return std::min(stopRead, goneRead); }

    bool shortReads = false;
    bool pageCache = false;
    bool blockDevice = false;
    bool quiet = false;
    uint64_t everyRead = 0;    // flaky: every read of this number's multiples delivers, bad or not
    uint8_t failFirst = 0;     // flaky: a bad sector fails only this many reads
    uint64_t stopAt = 0;       // the read (from 1) the stop comes at; 0: none
    uint64_t goneAfter = 0;    // reads after this one fail with ENODEV; 0: never
    bool countFailing = false; // those count failing reads only: the stop comes at a failing one
    // The request being read and the log's name for the medium, while the log (or, outside a
    // recording, the record of failed reads at `place`) answers for it.
    bool watching = false;
    Medium logMedium = 0;
    bool remembering = false; // outside a recording: the record of failed reads answers
    FailedSectors::Place place;
    uint64_t requestFirst = 0, requestEnd = 0; // sectors
    std::vector<Read> reads;
    size_t stopRead = kNone;
    size_t goneRead = kNone;

private:
    // The first byte of [from, to) a read fails at, failures widened to `grain` bytes (the sector
    // that fails it goes to `sector`); UINT64_MAX when none.
    uint64_t firstFailing(uint64_t from, uint64_t to, uint64_t grain, uint64_t &sector) const
    {
        const uint64_t low = from / grain * grain / m_unit;
        auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), low,
                                   [](uint64_t s, const SectorRange &r) { return s < r.end; });
        for (; it != m_ranges.end(); ++it) {
            for (uint64_t s = std::max(it->first, low); s < it->end; ++s) {
                const uint64_t at = s * m_unit / grain * grain;
                if (at >= to)
                    return UINT64_MAX;
                const uint8_t fails = m_once[s] ? 1 : failFirst;
                if (fails == 0 || m_failures[s] < fails) {
                    sector = s;
                    return std::max(from, at);
                }
            }
        }
        return UINT64_MAX;
    }

    NOT_STEERING bool isRunRead(uint64_t offset, uint32_t length) const
    {
        const uint64_t s = offset / m_unit;
        const uint64_t e = (offset + length + m_unit - 1) / m_unit;
        const auto known = [&](uint64_t first, uint64_t end) {
            if (remembering)
                return !RecordRuns(place, m_unit, first, end).empty();
            uint64_t a = 0, b = 0;
            return SourceReadLog::KnownUnreadable(logMedium, first, end, a, b);
        };
        // (Outside a recording a run's read may end short of the run, where an earlier read failed.)
        return watching && offset % m_unit == 0 && s >= requestFirst && e <= requestEnd &&
               (s == requestFirst || known(s - 1, s)) &&
               (e == requestEnd || known(e, e + 1) || remembering) && !known(s, e);
    }

    // Outside a recording: the read asks nothing the record holds unreadable or skipped, and holds
    // whole no bytes an earlier read failed on that a read of its kind fails on too.
    NOT_STEERING void checkAgainstRecord(uint64_t offset, uint32_t length, bool cached) const
    {
        if (!remembering)
            return;
        uint64_t a = 0, b = 0;
        if (FailedSectors::FirstKnownRun(place, offset, offset + length, true, a, b))
            std::abort();
        for (const FailedBytes &f : m_failedBytes)
            if ((cached || !f.cached) && offset <= f.first && f.end <= offset + length)
                std::abort();
    }

    int64_t read(uint64_t offset, void *buffer, uint32_t length, bool cached)
    {
        if (theApp.g_bStop.load())
            std::abort();
        checkAgainstRecord(offset, length, cached);
        Read r{offset, length, 0, false, false, cached, isRunRead(offset, length)};
        const uint64_t number = reads.size() + 1;
        const uint64_t counted = countFailing ? m_failingReads + 1 : number;
        if (goneAfter != 0 && (countFailing ? m_failingReads : number - 1) >= goneAfter) {
            if (goneRead == kNone)
                goneRead = reads.size();
            r.failed = r.gone = true;
            return done(r, counted, -1, ENODEV);
        }
        if (offset >= m_size)
            return done(r, number, 0, 0);
        uint64_t n = std::min<uint64_t>(length, m_size - offset);
        uint64_t sector = 0;
        const uint64_t bad = firstFailing(offset, offset + n, cached && pageCache ? kPage : 1, sector);
        if (bad != UINT64_MAX && !(everyRead != 0 && number % everyRead == 0)) {
            if ((failFirst != 0 || m_once[sector]) && m_failures[sector] < 255)
                ++m_failures[sector];
            r.failed = true;
            if (!quiet && (!shortReads || bad == offset))
                return done(r, counted, -1, EIO);
            n = bad - offset;
        }
        Fill(static_cast<uint8_t *>(buffer), offset, n);
        r.got = n;
        return done(r, r.failed ? counted : number, int64_t(n), r.failed && !quiet ? EIO : 0);
    }

    // Keeps read `r` (number `counted` as the stop counts) and gives `result` with `error` in errno.
    int64_t done(const Read &r, uint64_t counted, int64_t result, int error)
    {
        if (r.failed)
            ++m_failingReads;
        // The bytes the read failed on, from its first undelivered one (a gone medium failed none).
        if (r.failed && !r.gone && remembering)
            m_failedBytes.push_back({r.offset + r.got, r.offset + r.length, r.cached});
        if (stopAt != 0 && counted == stopAt && stopRead == kNone && (r.failed || !countFailing)) {
            theApp.g_bStop = 1;
            stopRead = reads.size();
        }
        reads.push_back(r);
        errno = error;
        return result;
    }

    uint64_t m_size;
    uint32_t m_unit;
    std::vector<bool> m_bad; // by sector of the medium
    std::vector<SectorRange> m_ranges;
    std::vector<uint8_t> m_failures; // failing reads each bad sector stopped
    std::vector<uint8_t> m_once;     // bad sectors that fail only their first read
    uint64_t m_failingReads = 0;
    struct FailedBytes
    {
        uint64_t first, end;
        bool cached;
    };
    std::vector<FailedBytes> m_failedBytes; // outside a recording
};

// A buffer of `bytes` for one read, kept from read to read (a fresh megabyte for each read costs
// more than the read): what lies past `bytes` is poisoned, so that the sanitizer sees a write past
// them as it would past a buffer of their own size.
uint8_t *ReadBuffer(std::vector<uint8_t> &keep, size_t bytes)
{
    if (keep.size() < bytes) {
        ASAN_UNPOISON_MEMORY_REGION(keep.data(), keep.size());
        keep.resize(bytes);
    }
    ASAN_UNPOISON_MEMORY_REGION(keep.data(), bytes);
    ASAN_POISON_MEMORY_REGION(keep.data() + bytes, keep.size() - bytes);
    return keep.data();
}

struct Request
{
    uint64_t sector;
    uint32_t sectors;
};

// Runs of [first, end) the read log answers unreadable or skipped.
NOT_STEERING std::vector<SectorRange> KnownRuns(Medium medium, uint64_t first, uint64_t end)
{
    std::vector<SectorRange> runs;
    for (uint64_t at = first; at < end;) {
        uint64_t from = 0, to = 0;
        if (!SourceReadLog::KnownUnreadable(medium, at, end, from, to))
            break;
        if (from < at || to <= from || to > end)
            std::abort();
        runs.push_back({from, to});
        at = to;
    }
    return runs;
}

NOT_STEERING uint64_t Total(const std::vector<SectorRange> &runs)
{
    uint64_t n = 0;
    for (const SectorRange &r : runs)
        n += r.end - r.first;
    return n;
}

uint64_t Counted()
{
    return SourceReadLog::Current().unreadableSectors;
}

// What one input reads and what the checks keep across its reads.
struct Run
{
    BadAreaMedium *medium = nullptr;
    uint32_t unit = 512;
    uint64_t bytes = 0;   // of the medium
    uint64_t sectors = 0; // of the medium, a last one cut short included
    Medium logMedium = 0x81;
    bool recording = false;
    bool answered = false; // the log answers KnownUnreadable for the medium
    bool flaky = false;
    bool oneRange = false;          // one contiguous bad range whose failures stay
    std::vector<uint8_t> delivered; // sectors a read of the recording delivered
    std::vector<uint8_t> returned;  // sectors a read returned with their bytes
    std::vector<uint8_t> requested; // sectors of the medium a read asked for
    std::vector<uint8_t> zeroed;    // sectors of the medium a read returned as zeros
    size_t absorbed = 0;            // medium reads taken into `delivered`
    // The count and the unsettled sectors as the last check left them: the log is not asked again
    // before the next read (each answer rebuilds the count from every run of the log).
    uint64_t lastCounted = 0;
    uint64_t lastUnsettled = 0;

    bool stopped() const { return medium->stopRead != kNone; }
    bool gone() const { return medium->goneRead != kNone; }
    bool knowing() const { return recording && answered; }
    // The sectors of [first, end) the layer takes for unreadable without a read: what the log holds,
    // or outside a recording what the record of failed reads holds.
    NOT_STEERING std::vector<SectorRange> layerKnown(uint64_t first, uint64_t end) const
    {
        if (!recording)
            return RecordRuns(medium->place, unit, first, end);
        return knowing() ? KnownRuns(logMedium, first, end) : std::vector<SectorRange>();
    }

    // The sectors the medium's new reads delivered, as the read log takes them: a whole read (or one
    // that met the end of the medium) all its sectors, a failed one those before its first missing
    // byte.
    NOT_STEERING void absorb()
    {
        for (; absorbed < medium->reads.size(); ++absorbed) {
            const BadAreaMedium::Read &r = medium->reads[absorbed];
            if (!recording)
                continue;
            const uint64_t first = r.offset / unit;
            const uint64_t end =
                r.failed ? (r.offset + r.got) / unit : (r.offset + r.length + unit - 1) / unit;
            for (uint64_t s = first; s < end && s < delivered.size(); ++s)
                delivered[s] = 1;
        }
    }

    // Tells the log again what the model says was delivered: a log that counts none of it stays
    // (`renote`; else only the answers of KnownUnreadable are checked). Gives the count.
    NOT_STEERING uint64_t checkDeliveredNotCounted(bool renote = true) const
    {
        if (!recording)
            return 0;
        const uint64_t before = Counted();
        for (uint64_t s = 0; renote && s < delivered.size();) {
            if (!delivered[s]) {
                ++s;
                continue;
            }
            uint64_t e = s;
            while (e < delivered.size() && delivered[e] && e - s < 1024)
                ++e;
            const uint32_t n = uint32_t((e - s) * unit);
            SourceReadLog::NoteRead(logMedium, s, unit, n, n, 0, false);
            s = e;
        }
        if (renote && Counted() != before)
            std::abort();
        if (!answered)
            return before;
        for (const SectorRange &r : KnownRuns(logMedium, 0, delivered.size() + 64))
            for (uint64_t s = r.first; s < r.end; ++s)
                if (s < delivered.size() && delivered[s])
                    std::abort();
        return before;
    }

    // Sectors counted but not answered by KnownUnreadable (read again when asked), of `counted`.
    NOT_STEERING uint64_t unsettled(uint64_t counted) const
    {
        return counted - Total(KnownRuns(logMedium, 0, UINT64_MAX));
    }
};

// The sectors of `q` (count bytes in `buffer`) checked against the medium: its bytes or zeros, bad
// ones never delivered where failures stay, the same bytes as an earlier read of the sector layer
// gave. Gives which came with their bytes.
NOT_STEERING std::vector<bool> CheckBytes(Run &run, const Request &q, const uint8_t *buffer, bool ok,
                                          bool haltedBefore, bool layer)
{
    static const std::vector<uint8_t> zeros(2048, 0);
    const uint32_t unit = run.unit;
    std::vector<uint8_t> want(unit);
    std::vector<bool> got(q.sectors, false);
    bool any = false;
    for (uint64_t k = 0; k < q.sectors; ++k) {
        const uint64_t s = q.sector + k;
        const uint64_t offset = s * unit;
        const uint8_t *p = buffer + k * unit;
        const uint32_t there =
            offset < run.bytes ? uint32_t(std::min<uint64_t>(unit, run.bytes - offset)) : 0;
        Fill(want.data(), offset, there);
        std::memset(want.data() + there, 0, unit - there);
        got[k] = there != 0 && std::memcmp(p, want.data(), unit) == 0;
        if (!got[k] && std::memcmp(p, zeros.data(), unit) != 0)
            std::abort();
        if (got[k] && run.medium->isBad(s) && !run.flaky)
            std::abort();
        if (there == 0)
            continue;
        any = any || got[k];
        run.requested[s] = 1;
        if (!got[k])
            run.zeroed[s] = 1;
        // Stops and a gone medium aside, what a read of the recording returned comes back, also where
        // a later read's search gives up on sectors (the rest of a block, the inside of an area, what
        // is left once its failing reads are spent). (The search alone knows nothing of earlier
        // reads.)
        if (layer && run.recording && !got[k] && run.returned[s] && !run.flaky && !haltedBefore &&
            !run.stopped() && !run.gone())
            std::abort();
        if (run.recording && got[k])
            run.returned[s] = 1;
    }
    if (any != ok)
        std::abort();
    return got;
}

// The log after one read call: no delivered sector counted, every sector the call did not return
// counted (also after a stop), no new unsettled sector without a search that spent its failing
// reads, nothing more counted after a stop but the zeros the call returned and what a gone medium
// missed.
NOT_STEERING void CheckLog(Run &run, const Request &q, const std::vector<bool> &got, size_t readsBefore,
                           uint64_t countedBefore, uint64_t unsettledBefore, bool stoppedBefore)
{
    if (!run.recording)
        return;
    int failing = 0;
    uint64_t goneSectors = 0;
    for (size_t i = readsBefore; i < run.medium->reads.size(); ++i) {
        const BadAreaMedium::Read &r = run.medium->reads[i];
        failing += r.failed && !r.gone;
        if (r.gone)
            goneSectors += (uint64_t(r.length) + run.unit - 1) / run.unit;
    }
    // The count is asked as few times as the check allows: each answer rebuilds it from every run of
    // the log. A call whose reads all delivered told the log nothing but sectors delivered: what it
    // held delivered before needs no telling again.
    bool anyFailed = false;
    for (size_t i = readsBefore; i < run.medium->reads.size() && !anyFailed; ++i)
        anyFailed = run.medium->reads[i].failed || run.medium->reads[i].got < run.medium->reads[i].length;
    const uint64_t counted = run.checkDeliveredNotCounted(anyFailed);
    run.lastCounted = counted;
    uint64_t zeros = 0; // sectors of the medium the call returned as zeros
    for (uint64_t k = 0; k < q.sectors; ++k)
        zeros += !got[k] && (q.sector + k) * run.unit < run.bytes;
    {
        // (Sectors KnownUnreadable answers are counted.)
        const std::vector<SectorRange> known = run.answered
                                                   ? KnownRuns(run.logMedium, q.sector, q.sector + q.sectors)
                                                   : std::vector<SectorRange>();
        const auto open = [&](uint64_t k) {
            return !got[k] && (q.sector + k) * run.unit < run.bytes && !InRuns(known, q.sector + k);
        };
        // Noting them unsettled changes nothing when each is counted already (and noting sectors
        // unsettled never lowers the count: one look at it after all of them tells).
        bool any = false;
        for (uint64_t k = 0; k < q.sectors;) {
            const uint64_t s = q.sector + k;
            if (!open(k)) {
                ++k;
                continue;
            }
            uint64_t e = k;
            while (e < q.sectors && open(e))
                ++e;
            SourceReadLog::NoteUnreadable(run.logMedium, s, q.sector + e, SectorFate::Unsettled);
            any = true;
            k = e;
        }
        if (any && Counted() != counted)
            std::abort();
    }
    if (stoppedBefore && counted > countedBefore + goneSectors + zeros)
        std::abort();
    // (A sector whose failures come and go, or that a medium gone missed, may come back as zeros
    // after a read delivered it: it is counted without being known unreadable; so is one a stop
    // left zero.)
    if (run.answered && !run.flaky && !run.gone() && !run.stopped()) {
        const uint64_t unsettled = run.unsettled(counted);
        run.lastUnsettled = unsettled;
        if (unsettled > unsettledBefore && failing < kMaxFailedReads)
            std::abort();
        if (run.oneRange && unsettled != 0)
            std::abort();
    }
}

// The medium reads [begin, end) one read call of the sector layer made for `q`. `clearBefore`: for
// each run between the sectors known before the call, whether the record of failed reads held none
// of its bytes failing then (always, while the log records).
NOT_STEERING void CheckLayerReads(const Run &run, const Request &q, size_t begin,
                                  const std::vector<SectorRange> &knownBefore,
                                  const std::vector<bool> &clearBefore)
{
    const auto &reads = run.medium->reads;
    const size_t end = reads.size();
    const uint32_t unit = run.unit;
    const uint64_t qFirst = q.sector * unit;
    const uint64_t qEnd = qFirst + uint64_t(q.sectors) * unit;
    const uint64_t qEndSector = q.sector + q.sectors;
    // The layer reads each run between the sectors the log holds unreadable, then searches it: the
    // search tells the log nothing of the run before it ends, so its reads are no run's (but for a
    // first part that is the whole run).

    uint64_t failing = 0;
    // Outside a recording a run cut short at its start by an earlier failure is searched without a
    // read of its own: its search counts with the run before it.
    const uint64_t bound =
        (run.recording ? 1 : 2) *
        (1 + SearchFailBound(run.medium->badIn(q.sector, qEndSector), q.sectors, unit, run.sectors));
    for (size_t i = begin; i < end; ++i) {
        const BadAreaMedium::Read &r = reads[i];
        if (r.offset % unit != 0 || r.length == 0 || r.offset < qFirst)
            std::abort();
        const uint64_t s = r.offset / unit;
        const uint64_t e = (r.offset + r.length + unit - 1) / unit;
        // Past the request only the far edge of an area, sector by sector, while the log keeps it.
        if (r.offset + r.length > qEnd &&
            (r.length != unit || r.cached || !run.knowing() || s >= run.bytes / unit))
            std::abort();
        for (const SectorRange &k : knownBefore)
            if (s < k.end && e > k.first)
                std::abort();
        // Each run between known sectors: its read, then one search (and reads of sectors an
        // earlier read delivered, which fail only where failures come and go).
        if (i > begin && r.runRead)
            failing = 0;
        if (r.failed && ++failing > bound && !run.flaky)
            std::abort();
    }

    const size_t halt = run.medium->haltRead();
    // (After a stop no read starts: the medium checks it.)
    if (halt >= end || run.medium->stopRead < begin)
        return;
    if (halt < begin) {
        // The medium gone before the call: one read of each run between the sectors known before
        // it, up to a stop that came at one of them.
        size_t i = begin;
        uint64_t at = q.sector;
        size_t runIndex = 0;
        for (size_t k = 0; k <= knownBefore.size(); ++k) {
            const uint64_t to = k < knownBefore.size() ? knownBefore[k].first : qEndSector;
            if (to > at) {
                if (i >= end && run.stopped())
                    return;
                const bool clear = runIndex >= clearBefore.size() || clearBefore[runIndex];
                ++runIndex;
                const uint64_t runEnd = std::min(to * unit, qEnd);
                if (!clear) {
                    // Cut short where an earlier read failed, or searched from its start: one read
                    // inside the run at most.
                    if (i < end && reads[i].offset >= at * unit &&
                        reads[i].offset + reads[i].length <= runEnd)
                        ++i;
                } else {
                    if (i >= end || reads[i].offset != at * unit ||
                        reads[i].offset + reads[i].length != runEnd)
                        std::abort();
                    ++i;
                }
            }
            if (k < knownBefore.size())
                at = knownBefore[k].end;
        }
        if (i != end)
            std::abort();
        return;
    }
    // Halted within the call (the medium gone: after a stop nothing follows): what follows are reads
    // of whole runs of the request, in order.
    // (Outside a recording, of a run cut short at its start by an earlier failure, the first read of
    // its search, around the cache.)
    uint64_t after = 0;
    for (size_t i = halt + 1; i < end; ++i) {
        const BadAreaMedium::Read &r = reads[i];
        if ((run.recording && !run.knowing()) || r.offset / unit < after ||
            !(r.runRead || (!run.recording && !r.cached)))
            std::abort();
        after = (r.offset + r.length + unit - 1) / unit + 1;
    }
}

// The reader of the search alone: reads the medium around its cache and notes every read and every
// fate in the read log as the sector layer's reader does, checking each against what the search
// may do.
class WatchingReader : public BadSectorReader
{
public:
    // `failedWhole`: the failed read was of [from, end) around the cache and delivered nothing.
    WatchingReader(Run &run, const FailedRead &read, uint64_t from, bool failedWhole)
        : m_run(run)
        , m_read(read)
        , m_from(from)
        , m_end(read.first + (uint64_t(read.bytes) + read.unit - 1) / read.unit)
        , m_limit(std::max(read.limit, m_end))
        , m_part(std::max<uint64_t>(1, kBadSearchPartBytes / read.unit))
        , m_failBound(SearchFailBound(run.medium->badIn(from, m_end), m_end - from, read.unit, run.sectors))
        , m_wholePart(failedWhole && from / m_part == (m_end - 1) / m_part)
        , m_here(size_t(m_end - read.first), 0)
        , m_fate(size_t(m_end - read.first), kUntold)
        , m_failedOver(size_t(m_end - read.first), 0)
    {
        std::fill(m_here.begin(), m_here.begin() + ptrdiff_t(from - read.first), 1);
    }

    uint32_t read(uint64_t first, uint32_t bytes, uint8_t *into, int &error) override
    {
        const uint32_t unit = m_read.unit;
        if (theApp.g_bStop.load() || m_gone || bytes == 0 || first < m_from ||
            (m_failures >= m_failBound && !m_read.everySector))
            std::abort();
        const uint64_t n = (uint64_t(bytes) + unit - 1) / unit;
        if (first < m_end) {
            // A part of the read: within one 4 KiB part, whole sectors but for the read's last one,
            // none it delivered already.
            const uint64_t want = std::min<uint64_t>((first + n - m_read.first) * unit, m_read.bytes) -
                                  (first - m_read.first) * unit;
            if (first + n > m_end || bytes != want || (first / m_part != (first + n - 1) / m_part))
                std::abort();
            for (uint64_t s = first; s < first + n; ++s)
                if (m_here[size_t(s - m_read.first)])
                    std::abort();
            // A part in a block inside the read whose first sector a read of its own found failing,
            // where failures stay, below every other sector of the block that read: the block went
            // with it, so such a read is at most the one that finds an area's edge read back to the
            // block. (Past a sector of it that read, an area's last bad sector lies behind: what
            // follows is read as any other sector.)
            for (uint64_t s = first; s < first + n && !m_run.flaky; ++s)
                if (s % blockOf() != 0 && Holds(m_badStarts, s / blockOf() * blockOf()) &&
                    !readInBlockBelow(s))
                    m_inBadBlock = std::max(m_inBadBlock, s / blockOf() * blockOf() + 1);
        } else {
            // Past it: one sector below the limit, neither known unreadable nor read before.
            // (A sector that failed may be read again only where failures come and go: the log
            // leaves out a sector an earlier read delivered.)
            uint64_t a = 0, b = 0;
            if (bytes != unit || first >= m_limit || Holds(m_pastDelivered, first) ||
                (Holds(m_pastFailed, first) && !m_run.flaky) ||
                SourceReadLog::KnownUnreadable(m_run.logMedium, first, first + 1, a, b))
                std::abort();
        }
        uint32_t got = 0;
        ReadSpan(m_run.medium, first * unit, into, bytes, got, error, true);
        SourceReadLog::NoteAttempt(m_run.logMedium, first, unit, bytes, got, error);
        const uint64_t arrived = got == bytes ? n : got / unit;
        if (got < bytes) {
            if (MediumGone(error))
                m_gone = true;
            else
                ++m_failures;
            for (uint64_t s = first + arrived; s < first + n && s < m_end; ++s)
                m_failedOver[size_t(s - m_read.first)] = 1;
            if (first >= m_end)
                m_pastFailed.push_back(first);
            if (n == 1 && arrived == 0 && !MediumGone(error) && blockOf() > 1 && first % blockOf() == 0 &&
                first >= m_read.first && first + blockOf() <= m_end)
                m_badStarts.push_back(first);
            // A block whose first sector failed costs its other sectors one failing read at most.
            if (m_inBadBlock != 0 && !MediumGone(error)) {
                if (Holds(m_failedRests, m_inBadBlock - 1))
                    std::abort();
                m_failedRests.push_back(m_inBadBlock - 1);
            }
        }
        m_inBadBlock = 0;
        if (first < m_end) {
            for (uint64_t s = first; s < first + arrived; ++s)
                m_here[size_t(s - m_read.first)] = 1;
            m_any = m_any || arrived != 0;
        } else if (arrived != 0) {
            m_pastDelivered.push_back(first);
        }
        return got;
    }

    void undelivered(uint64_t first, uint64_t end, SectorFate fate) override
    {
        if (first >= end)
            std::abort();
        if (first < m_end) {
            if (first < m_from || end > m_end)
                std::abort();
            for (uint64_t s = first; s < end; ++s) {
                const size_t i = size_t(s - m_read.first);
                if (m_here[i] || m_fate[i] != kUntold)
                    std::abort();
                m_fate[i] = int(fate);
            }
        } else {
            if (end > m_limit || fate == SectorFate::Unsettled)
                std::abort();
            for (uint64_t s = first; s < end; ++s) {
                // Unreadable past the read: a sector whose own read failed.
                if (Holds(m_pastDelivered, s) || (fate == SectorFate::Unreadable && !Holds(m_pastFailed, s)))
                    std::abort();
                checkFate(s, fate);
            }
        }
        SourceReadLog::NoteUnreadable(m_run.logMedium, first, end, fate);
    }

    bool knownUnreadable(uint64_t sector) override
    {
        if (sector < m_end)
            std::abort();
        uint64_t a = 0, b = 0;
        return SourceReadLog::KnownUnreadable(m_run.logMedium, sector, sector + 1, a, b);
    }

    bool stopRequested() override { return theApp.g_bStop.load() != 0; }

    // After a stop only: sectors of the read it neither delivered nor told, counted as the sector
    // layer counts them.
    void leftZero(uint64_t first, uint64_t end) override
    {
        if (first >= end || first < m_from || end > m_end || !theApp.g_bStop.load())
            std::abort();
        for (uint64_t s = first; s < end; ++s) {
            const size_t i = size_t(s - m_read.first);
            if (m_here[i] || m_fate[i] != kUntold)
                std::abort();
            m_fate[i] = kLeftZero;
        }
        SourceReadLog::NoteZeroed(m_run.logMedium, first, end);
    }

    // After the search: what it gave back and told of the read's sectors.
    NOT_STEERING void check(bool result, const uint8_t *buffer) const
    {
        const uint32_t unit = m_read.unit;
        if (result != m_any)
            std::abort();
        std::vector<uint8_t> want(unit);
        for (uint64_t s = m_from; s < m_end; ++s) {
            const size_t i = size_t(s - m_read.first);
            const uint32_t n = uint32_t(std::min<uint64_t>(unit, m_read.bytes - i * unit));
            const uint8_t *p = buffer + i * unit;
            if (m_here[i]) {
                Fill(want.data(), s * unit, n);
            } else {
                std::memset(want.data(), 0, n);
                // Told (or left zero by a stop); unsettled only after the failing reads were spent;
                // unreadable only where a failing read covered it (the last sector of a read that
                // failed whole, one part, whose other sectors read), but for what a gone medium left.
                if (m_fate[i] == kUntold)
                    std::abort();
                if (m_fate[i] == int(SectorFate::Unsettled) &&
                    (m_failures < kMaxFailedReads || m_read.everySector))
                    std::abort();
                // Read to the end, a sector is given up unread only with the block of a bad sector
                // at the block's start, and below every other sector of the block that read.
                if (m_read.everySector && m_fate[i] == int(SectorFate::Skipped) && !m_run.flaky && !m_gone &&
                    (!m_run.medium->isBad(s / blockOf() * blockOf()) || readInBlockBelow(s)))
                    std::abort();
                if (m_fate[i] == int(SectorFate::Unreadable) && !m_gone && !m_failedOver[i] &&
                    !(m_wholePart && s == m_end - 1))
                    std::abort();
                if (m_fate[i] != kLeftZero)
                    checkFate(s, SectorFate(m_fate[i]));
            }
            if (std::memcmp(p, want.data(), n) != 0)
                std::abort();
        }
    }

    int failures() const { return m_failures; }

private:
    static constexpr int kUntold = -1;
    static constexpr int kLeftZero = -2;

    static bool Holds(const std::vector<uint64_t> &sectors, uint64_t s)
    {
        return std::find(sectors.begin(), sectors.end(), s) != sectors.end();
    }

    // Whether a sector of the read between the first of the block of `s` and `s` was delivered.
    bool readInBlockBelow(uint64_t s) const
    {
        for (uint64_t t = std::max(s / blockOf() * blockOf() + 1, m_read.first); t < s; ++t)
            if (m_here[size_t(t - m_read.first)])
                return true;
        return false;
    }

    // With failures that stay and the medium there, an unreadable sector is bad; with one bad range,
    // a skipped one is bad or the rest of the block of a bad sector at its start.
    NOT_STEERING void checkFate(uint64_t s, SectorFate fate) const
    {
        if (m_run.flaky || m_gone)
            return;
        if (fate == SectorFate::Unreadable && !m_run.medium->isBad(s))
            std::abort();
        if (m_run.oneRange && !m_run.medium->isBad(s)) {
            if (fate != SectorFate::Skipped || !m_run.medium->isBad(s / blockOf() * blockOf()))
                std::abort();
        }
    }

    uint64_t blockOf() const
    {
        return m_read.unit <= kBadSearchBlockBytes / 4 ? kBadSearchBlockBytes / m_read.unit : 1;
    }

    Run &m_run;
    const FailedRead &m_read;
    const uint64_t m_from;
    const uint64_t m_end;
    const uint64_t m_limit;
    const uint64_t m_part;
    const uint64_t m_failBound;            // failing reads the search may cost
    const bool m_wholePart;                // the failed read was one part, failed whole: it is not read again
    std::vector<uint8_t> m_here;           // the read's sectors delivered (before `from` by the failed read)
    std::vector<int> m_fate;               // what the search told of each
    std::vector<uint8_t> m_failedOver;     // a failing read of the search covered it
    std::vector<uint64_t> m_pastFailed;    // sectors past the read whose read failed
    std::vector<uint64_t> m_pastDelivered; // and those it delivered
    std::vector<uint64_t> m_badStarts;     // first sectors of blocks inside the read found failing alone
    std::vector<uint64_t> m_failedRests;   // those of them a later read of their other sectors failed in
    uint64_t m_inBadBlock = 0;             // 1 + the first sector of such a block the read is in; 0: none
    int m_failures = 0;
    bool m_gone = false;
    bool m_any = false;
};

// One request read as the search alone reads it: one read of the request's sectors inside the
// medium, then, if it failed, ReadAroundBadSectors over what it did not deliver. The whole buffer
// (count bytes) is filled as the sector layer fills it: zeros past the medium.
bool ReadAlone(Run &run, const Request &q, uint8_t *buffer, uint8_t more, uint16_t limitSectors)
{
    const uint32_t unit = run.unit;
    const uint64_t offset = q.sector * unit;
    if (offset >= run.bytes) {
        std::memset(buffer, 0, size_t(q.sectors) * unit);
        return false;
    }
    const uint32_t inside = uint32_t(std::min<uint64_t>(uint64_t(q.sectors) * unit, run.bytes - offset));
    if (theApp.g_bStop.load()) {
        // As the sector layer: no read after a stop; zeros, counted as a stop's.
        std::memset(buffer, 0, size_t(q.sectors) * unit);
        SourceReadLog::NoteZeroed(run.logMedium, q.sector, q.sector + (uint64_t(inside) + unit - 1) / unit);
        return false;
    }
    static std::vector<uint8_t> keep;
    uint8_t *const bytes = ReadBuffer(keep, inside);
    const bool around = !(more & FirstThroughCache);
    uint32_t got = 0;
    int error = 0;
    const bool ok = ReadSpan(run.medium, offset, bytes, inside, got, error, around);
    // As the sector layer: a whole read, and one of a medium gone, tell what they missed; no search
    // after a stop, whose read counts what it missed as zeros only.
    const bool failed = got < inside && error != 0 && !MediumGone(error);
    const bool searched = failed && !theApp.g_bStop.load();
    if (failed)
        SourceReadLog::NoteAttempt(run.logMedium, q.sector, unit, inside, got, error);
    else
        SourceReadLog::NoteRead(run.logMedium, q.sector, unit, inside, got, error, false);
    if (failed && !searched)
        SourceReadLog::NoteZeroed(run.logMedium, q.sector + got / unit,
                                  q.sector + (uint64_t(inside) + unit - 1) / unit);
    bool again = false;
    if (searched) {
        const uint64_t from = q.sector + got / unit;
        const uint64_t end = q.sector + (uint64_t(inside) + unit - 1) / unit;
        // What the search finds past the read is kept only while the log records.
        uint64_t limit = end;
        if (run.knowing() && (more & FarLimit))
            limit =
                limitSectors == 0xFFFF ? run.bytes / unit : std::min(run.bytes / unit, end + limitSectors);
        const FailedRead failed{q.sector, bytes, inside, unit, limit, bool(more & EverySector)};
        const bool failedWhole = around && got == 0;
        WatchingReader reader(run, failed, from, failedWhole);
        again = ReadAroundBadSectors(reader, failed, from, failedWhole);
        reader.check(again, bytes);
        // Calls it refuses, reading nothing.
        const size_t before = run.medium->reads.size();
        if (ReadAroundBadSectors(reader, failed, end, false) ||
            ReadAroundBadSectors(reader, failed, q.sector - 1, false))
            std::abort();
        const FailedRead empty{q.sector, bytes, 0, unit, limit};
        if (ReadAroundBadSectors(reader, empty, q.sector, false) || run.medium->reads.size() != before)
            std::abort();
    }
    std::memcpy(buffer, bytes, inside);
    std::memset(buffer + inside, 0, size_t(q.sectors) * unit - inside);
    return ok || again;
}

// No readable sector farther than 7 sectors from a bad one came back as zeros or is counted, but
// inside one area: a readable stretch between bad sectors that is narrower than what lies from it to
// the medium's last bad sector, and narrower than the gap spacing, may be taken for part of the area
// around it (the search tells an area apart from bad sectors farther on when the stretch between
// them is at least either wide; 24 sectors more where it reads in blocks). Not after a stop or with
// the medium gone.
NOT_STEERING void CheckNothingLostFarFromBad(const Run &run)
{
    if (run.stopped() || run.gone())
        return;
    const BadAreaMedium &m = *run.medium;
    const std::vector<SectorRange> &bad = m.ranges();
    std::vector<uint8_t> lost(run.zeroed.begin(), run.zeroed.begin() + ptrdiff_t(run.sectors));
    if (run.knowing())
        for (const SectorRange &r : KnownRuns(run.logMedium, 0, run.sectors))
            std::fill(lost.begin() + ptrdiff_t(r.first),
                      lost.begin() + ptrdiff_t(std::min(r.end, run.sectors)), 1);
    for (uint64_t s = 0; s < run.sectors; ++s) {
        if (!lost[s] || m.isBad(s) || s * run.unit >= run.bytes)
            continue;
        bool near = false;
        for (uint64_t t = s > 7 ? s - 7 : 0; t <= s + 7 && !near; ++t)
            near = m.isBad(t);
        if (near)
            continue;
        // The readable stretch [g1, g2) that holds s, between bad sectors.
        auto above = std::upper_bound(bad.begin(), bad.end(), s,
                                      [](uint64_t x, const SectorRange &r) { return x < r.first; });
        if (above == bad.begin() || above == bad.end())
            std::abort();
        const uint64_t g1 = std::prev(above)->end;
        const uint64_t g2 = above->first;
        const uint64_t lastBad = bad.back().end - 1;
        if (g2 - g1 >= lastBad - g2 + 1 + 24 || g2 - g1 >= GapSpacing(run.sectors, run.unit) + 24)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 3);
    QByteArray control = InputPart(parts, 0).left(kControl);
    control.resize(kControl, '\0');
    const ByteReader c(reinterpret_cast<const uint8_t *>(control.constData()), kControl);
    const uint8_t flags = c.u8(0);
    const uint8_t more = c.u8(9);
    const bool alone = more & SearchAlone;
    const bool image = !alone && (flags & ImageMode);
    const bool handleMode = !alone && !image && (flags & Handle);
    const uint32_t unit = (flags & Optical) && !image ? 2048 : 512;
    const uint64_t whole = 1 + c.u16le(1) % 16384;
    const uint32_t tail = c.u16le(3) % unit; // bytes of a last sector cut short
    const uint64_t mediumBytes = whole * unit + tail;
    const uint64_t sectors = whole + (tail != 0);

    // The bad sectors, in the shapes listed.
    std::vector<bool> bad(size_t(sectors), false);
    const QByteArray badPart = InputPart(parts, 1);
    const ByteReader b(reinterpret_cast<const uint8_t *>(badPart.constData()), size_t(badPart.size()));
    const uint64_t block = std::max<uint64_t>(1, kPage / unit);
    std::vector<uint64_t> once; // lone sectors that fail only their first read
    for (size_t at = 0; at + 8 <= b.size() && at < 16 * 8; at += 8) {
        const uint8_t kind = b.u8(at) % 5;
        const uint64_t first = b.u32le(at + 1) % (sectors + 8);
        const uint16_t count = b.u16le(at + 5);
        const uint64_t spacing = 1 + b.u8(at + 7);
        uint32_t seed = b.u32le(at + 1) * 2654435761u + count;
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return uint64_t(seed >> 16);
        };
        const auto mark = [&](uint64_t from, uint64_t to) {
            for (uint64_t s = from; s < to && s < sectors; ++s)
                bad[size_t(s)] = true;
        };
        switch (kind) {
        case 0: // a range
            mark(first, first + 1 + count % 8192);
            break;
        case 1: // scattered sectors
            for (uint64_t n = 0, s = first; n <= count % 256 && s < sectors; ++n, s += 1 + next() % spacing)
                mark(s, s + 1);
            break;
        case 2: // scattered 4 KiB blocks
            for (uint64_t n = 0, s = first / block * block; n <= count % 256 && s < sectors;
                 ++n, s += block * (1 + next() % spacing))
                mark(s, s + block);
            break;
        case 4: { // an area, and a lone sector or page where the search for its far edge looks
            const uint64_t end = first + 1 + count % 4096;
            mark(first, end);
            // Single sectors at growing distances past the area's last bad one (or a sector beside).
            const uint64_t lone = end - 1 + (uint64_t(64) << (spacing % 8)) - (spacing & 0x20 ? 1 : 0);
            mark(lone, lone + ((spacing & 0x10) ? block : 1));
            if (spacing & 0x40)
                once.push_back(lone);
            break;
        }
        default: // the whole medium
            mark(0, sectors);
            break;
        }
    }

    std::vector<Request> requests;
    const QByteArray readPart = InputPart(parts, 2);
    const ByteReader rd(reinterpret_cast<const uint8_t *>(readPart.constData()), size_t(readPart.size()));
    for (size_t at = 0; at + 6 <= rd.size() && requests.size() < 32; at += 6)
        requests.push_back({rd.u32le(at) % (sectors + 16), 1 + uint32_t(rd.u16le(at + 4) % 2048)});
    if (requests.empty())
        return 0;

    auto medium = std::make_shared<BadAreaMedium>(mediumBytes, unit, bad);
    medium->shortReads = flags & ShortReads;
    medium->pageCache = flags & PageCache;
    medium->blockDevice = more & BlockDevice;
    medium->quiet = more & QuietFailure;
    medium->stopAt = c.u16le(5);
    medium->goneAfter = c.u16le(7);
    medium->countFailing = more & HaltOnFailing;
    for (const uint64_t s : once)
        medium->failOnce(s);
    const bool flaky = (flags & Flaky) || medium->anyFailOnce();
    if ((flags & Flaky) && (more & FailFirstReads))
        medium->failFirst = uint8_t(1 + c.u8(10) % 3);
    else if (flags & Flaky)
        medium->everyRead = 2 + c.u8(10) % 4;

    // Each input is a run of the program of its own: nothing failed before it.
    FailedSectors::Clear();
    medium->remembering = !(flags & Recording);
    medium->place = medium->failurePlace();

    auto &table = DeviceTable::instance();
    table.clear();
    table.setImageOverride(nullptr);
    theApp.g_bImageMode = 0;
    theApp.g_bStop = 0;
    g_nReadRetries = 1;
    Run run;
    run.medium = medium.get();
    run.unit = unit;
    run.bytes = mediumBytes;
    run.sectors = sectors;
    run.recording = flags & Recording;
    run.flaky = flaky;
    run.oneRange = !flaky && medium->ranges().size() == 1;
    const size_t track = size_t(sectors + 16 + 2048 + 8);
    run.delivered.assign(track, 0);
    run.returned.assign(track, 0);
    run.requested.assign(track, 0);
    run.zeroed.assign(track, 0);
    DiskHandle handle(medium, unit);
    if (image) {
        table.setImageOverride(medium);
        theApp.g_bImageMode = 1;
        run.logMedium = SourceReadLog::kImageMedium;
    } else if (handleMode) {
        run.logMedium = SourceReadLog::kCallersMedium;
    } else if (!alone) {
        DeviceSlot slot;
        slot.source = medium;
        slot.unit = unit;
        slot.media = unit == 2048 ? MediaKind::Optical : MediaKind::Fixed;
        table.setDisk(1, slot);
    }
    run.answered = run.logMedium < SourceReadLog::kCallersMedium;

    if (run.recording)
        SourceReadLog::Begin();
    else
        SourceReadLog::End();

    // The second pass reads the same sectors again, as they were asked or in reads of another size.
    const uint16_t chunk = c.u16le(11);
    std::vector<Request> again;
    for (const Request &q : requests) {
        if (chunk == 0) {
            again.push_back(q);
            continue;
        }
        // (A few hundred reads at most: each is checked against the whole log.)
        const uint32_t step = 1 + chunk % 2048;
        for (uint32_t k = 0; k < q.sectors && again.size() < 256; k += step)
            again.push_back({q.sector + k, std::min(step, q.sectors - k)});
    }
    const int passes = (flags & SecondPass) ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::vector<Request> &list = pass == 0 ? requests : again;
        const bool settled = run.oneRange && run.knowing() && medium->haltRead() == kNone;
        const size_t passBegin = medium->reads.size();
        for (const Request &q : list) {
            const uint32_t count = q.sectors * unit;
            static std::vector<uint8_t> keep;
            uint8_t *const buffer = ReadBuffer(keep, count);
            std::memset(buffer, 0xA5, count);
            const size_t readsBefore = medium->reads.size();
            const bool haltedBefore = medium->haltRead() != kNone;
            const bool stoppedBefore = run.stopped();
            const std::vector<SectorRange> knownBefore =
                alone ? std::vector<SectorRange>() : run.layerKnown(q.sector, q.sector + q.sectors);
            std::vector<bool> clearBefore;
            if (!run.recording && !alone) {
                uint64_t at = q.sector;
                for (size_t k = 0; k <= knownBefore.size(); ++k) {
                    const uint64_t to = k < knownBefore.size() ? knownBefore[k].first : q.sector + q.sectors;
                    if (to > at)
                        clearBefore.push_back(FailedSectors::FailsAt(medium->place, at * unit, to * unit,
                                                                     false, FailedSectors::Cache::Through) ==
                                              to * unit);
                    if (k < knownBefore.size())
                        at = knownBefore[k].end;
                }
            }
            const uint64_t countedBefore = run.lastCounted;
            const uint64_t unsettledBefore = run.lastUnsettled;

            medium->watching = (run.knowing() || !run.recording) && !alone;
            medium->logMedium = run.logMedium;
            medium->requestFirst = q.sector;
            medium->requestEnd = q.sector + q.sectors;
            bool ok = false;
            if (alone)
                ok = ReadAlone(run, q, buffer, more, c.u16le(13));
            else
                ok = ReadWriteSectors(uint8_t(0x81), q.sector, buffer, count, handleMode ? &handle : nullptr);
            run.absorb();

            const std::vector<bool> got = CheckBytes(run, q, buffer, ok, haltedBefore, !alone);
            if (!alone)
                CheckLayerReads(run, q, readsBefore, knownBefore, clearBefore);
            CheckLog(run, q, got, readsBefore, countedBefore, unsettledBefore, stoppedBefore);
        }
        // With one bad range settled by the first pass, the second fails no read.
        if (pass == 1 && settled && !alone)
            for (size_t i = passBegin; i < medium->reads.size(); ++i)
                if (medium->reads[i].failed && !medium->reads[i].gone)
                    std::abort();
    }

    // One bad range, the medium there and no stop (whose zeros are counted wherever they lie): what
    // is counted is its sectors, those asked for at least, and nothing else but the rest of the
    // block of a bad sector at a block start.
    if (run.recording && run.oneRange && !run.gone() && !run.stopped()) {
        const SectorRange range = medium->ranges().front();
        const uint64_t blockOf = unit <= kBadSearchBlockBytes / 4 ? kBadSearchBlockBytes / unit : 1;
        const uint64_t lastBlock = (range.end - 1) / blockOf * blockOf;
        const uint64_t tailEnd = lastBlock >= range.first ? lastBlock + blockOf : range.end;
        const uint64_t total = Counted();
        // KnownUnreadable answers for a medium the log names (which holds nothing unsettled here);
        // for a caller's medium each sector is noted unsettled: the count grows when nothing counted it.
        const std::vector<SectorRange> known =
            run.answered ? KnownRuns(run.logMedium, 0, UINT64_MAX) : std::vector<SectorRange>();
        uint64_t counted = 0;
        for (uint64_t s = 0; s < sectors; ++s) {
            bool isCounted = InRuns(known, s);
            if (!run.answered) {
                const uint64_t before = Counted();
                SourceReadLog::NoteUnreadable(run.logMedium, s, s + 1, SectorFate::Unsettled);
                isCounted = Counted() == before && !run.delivered[s];
            }
            counted += isCounted;
            if (isCounted && (s < range.first || s >= tailEnd))
                std::abort();
            if (!isCounted && medium->isBad(s) && run.requested[s] && !run.stopped())
                std::abort();
        }
        if (counted != total)
            std::abort();
    }

    CheckNothingLostFarFromBad(run);

    // Outside a recording, with failures that stay and the medium there: what the record holds
    // unreadable is bad (a sector beside a bad one in its page failed only reads through the cache).
    if (!run.recording && !flaky && !run.gone())
        for (uint64_t at = 0; at < mediumBytes;) {
            uint64_t from = 0, to = 0;
            if (!FailedSectors::FirstKnownRun(medium->place, at, mediumBytes, false, from, to))
                break;
            for (uint64_t s = from / unit; s * unit < to; ++s)
                if (!medium->isBad(s))
                    std::abort();
            at = to;
        }

    // The log emptied, so that an input frees what it took (else libFuzzer runs it again to look for
    // leaks).
    SourceReadLog::Begin();
    SourceReadLog::End();
    FailedSectors::Clear();
    theApp.g_bStop = 0;
    theApp.g_bImageMode = 0;
    table.clear();
    table.setImageOverride(nullptr);
    return 0;
}
