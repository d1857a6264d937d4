/*
 * Keeps, in one process-wide map under a mutex, what failed on each medium, keyed by MediumKey,
 * turning node offsets into medium offsets by adding the Place's offset. PlaceOfDescriptor builds
 * the key from fstat, plus sysfs and BLKGETDISKSEQ for block nodes. The Note functions add to or
 * clear a medium's Record; Knows, KnowsBytes, FailsAt, FirstKnownRun and ProbeFailed read it. An
 * atomic flag lets each query return at once, without the lock, while nothing has been noted: it
 * is set by every Note function but NoteDelivered, and cleared only by Clear. Offset sums saturate
 * at UINT64_MAX.
 */
#include "platform/FailedSectors.h"

#include "platform/SpanSet.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <linux/fs.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace FailedSectors {

namespace {

using Range = std::pair<uint64_t, uint64_t>; // [first, end)

struct Record
{
    SpanSet unreadable;
    SpanSet skipped;
    std::set<Range> failed;       // failed requests around the cache, by first byte
    std::set<Range> failedCached; // and through it
    // Node ranges [offset, offset + bytes) with the probe kind; ProbeFailed matches one exactly,
    // KnowsBytes by overlap.
    std::set<std::pair<Range, Probe>> probeFailed;

    // NoteDelivered can leave a record with nothing in it; empty() lets Knows treat that as
    // nothing kept.
    bool empty() const
    {
        return unreadable.empty() && skipped.empty() && failed.empty() && failedCached.empty() &&
               probeFailed.empty();
    }
};

struct Store
{
    QMutex lock;
    std::map<MediumKey, Record> records;
    std::atomic<bool> any{false};
};

Store &store()
{
    // A function-local static, built once even when first reached from several threads.
    static Store s;
    return s;
}

uint64_t plus(uint64_t a, uint64_t b)
{
    // Saturating sum: UINT64_MAX - 10 plus 20 gives UINT64_MAX rather than wrapping to 9.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

QByteArray sysText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 bytes, trimmed; a file that does not open gives an empty array, which then fails
    // to parse as a number.
    return file.read(64).trimmed();
}

// The record of a place's medium (under the lock); null when none is kept.
const Record *find(const Store &s, const Place &place)
{
    // No Note function stores a record for an invalid place, so none is looked up.
    if (!place.valid())
        return nullptr;
    const auto it = s.records.find(place.medium);
    return it == s.records.end() ? nullptr : &it->second;
}

// The first byte of the first failed request of `failed` that lies inside [first, end); `end` when
// none does.
uint64_t firstHeld(const std::set<Range> &failed, uint64_t first, uint64_t end)
{
    // Only requests that start at or after `first` and end by `end` count. With [100,200) kept:
    // [50,250) gives 100, [100,150) gives 150, since the request reaches past it, and [150,300)
    // gives 300.
    for (auto it = failed.lower_bound({first, 0}); it != failed.end() && it->first < end; ++it)
        if (it->second <= end)
            return it->first;
    return end;
}

// Drops the failed requests of `failed` that lie inside [first, end).
void dropHeld(std::set<Range> &failed, uint64_t first, uint64_t end)
{
    for (auto held = failed.lower_bound({first, 0}); held != failed.end() && held->first < end;)
        held = held->second <= end ? failed.erase(held) : std::next(held);
}

bool overlaps(const Range &range, uint64_t first, uint64_t end)
{
    // Half-open ranges: [0,10) and [10,20) do not overlap.
    return range.first < end && first < range.second;
}

} // namespace

Place PlaceOfDescriptor(int fd)
{
    struct stat st
    {
    };
    Place place;
    // A closed descriptor or a failed fstat gives a place of kind None, for which nothing is kept.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return place;
    if (S_ISREG(st.st_mode)) {
        // Size and modification time in nanoseconds (3 s and 5 ns give 3000000005) are part of the
        // key, so a rewritten file is another medium.
        place.medium = {MediumKey::Kind::File, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                        uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec)};
        return place;
    }
    // Neither a regular file nor a block node (a pipe, a character device): unknown.
    if (!S_ISBLK(st.st_mode))
        return place;
    uint64_t disk = st.st_rdev;
    const QString node = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    // The presence of sysfs's partition file tells a partition from a whole disk.
    if (QFile::exists(node + QStringLiteral("/partition"))) {
        // A partition lies at its start (in 512-byte units, whatever the disk's sectors) on the disk
        // whose folder holds it.
        bool startRead = false;
        const uint64_t start = sysText(node + QStringLiteral("/start")).toULongLong(&startRead);
        // The folder above a partition holds its disk, whose dev file reads as major:minor, such
        // as 8:0.
        const QList<QByteArray> parent = sysText(node + QStringLiteral("/../dev")).split(':');
        bool majorRead = false, minorRead = false;
        const uint32_t parentMajor = parent.size() == 2 ? parent[0].toUInt(&majorRead) : 0;
        const uint32_t parentMinor = parent.size() == 2 ? parent[1].toUInt(&minorRead) : 0;
        // The bound keeps start * 512 from overflowing; a start of 2048 places the partition at
        // byte 1048576.
        if (!startRead || !majorRead || !minorRead || start > UINT64_MAX / 512)
            return place; // a partition not placed on its disk is kept apart from nothing: unknown
        disk = makedev(parentMajor, parentMinor);
        place.offset = start * 512;
    }
    // 0 where the kernel numbers no media (before Linux 5.15): the device number alone tells it.
    uint64_t sequence = 0;
    if (::ioctl(fd, BLKGETDISKSEQ, &sequence) != 0)
        sequence = 0;
    // A whole-disk node keeps offset 0; a partition carries its disk's device number and its own
    // start.
    place.medium = {MediumKey::Kind::Disk, disk, sequence, 0, 0};
    return place;
}

Place PlaceOfObject(uint64_t serial)
{
    Place place;
    place.medium = {MediumKey::Kind::Memory, serial, 0, 0, 0};
    return place;
}

uint64_t NewObjectSerial()
{
    static std::atomic<uint64_t> next{1};
    // Serials start at 1; fetch_add gives each concurrent caller a different one.
    return next.fetch_add(1);
}

bool Any()
{
    // The acquire load pairs with the release stores of the Note functions.
    return store().any.load(std::memory_order_acquire);
}

bool Knows(const Place &place)
{
    if (!Any())
        return false;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const Record *r = find(s, place);
    return r && !r->empty();
}

bool KnowsBytes(const Place &place, uint64_t first, uint64_t end)
{
    if (!Any() || first >= end)
        return false;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const Record *r = find(s, place);
    if (!r)
        return false;
    const uint64_t a = plus(place.offset, first), b = plus(place.offset, end);
    uint64_t x = 0, y = 0;
    // Any unreadable or skipped span that overlaps counts, whatever its size.
    if (r->unreadable.firstOverlap(a, b, x, y) || r->skipped.firstOverlap(a, b, x, y))
        return true;
    // Here a failed request counts by mere overlap, unlike FailsAt, which needs it held whole.
    for (const std::set<Range> *failed : {&r->failed, &r->failedCached})
        for (const Range &range : *failed)
            if (overlaps(range, a, b))
                return true;
    for (const auto &[range, probe] : r->probeFailed)
        if (overlaps(range, a, b))
            return true;
    return false;
}

uint64_t FailsAt(const Place &place, uint64_t first, uint64_t end, bool skippedReadable, Cache cache)
{
    if (!Any() || first >= end)
        return end;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const Record *r = find(s, place);
    if (!r)
        return end;
    const uint64_t a = plus(place.offset, first), b = plus(place.offset, end);
    // b stands for nothing failing; every kind of record below can only lower it.
    uint64_t at = b;
    uint64_t x = 0, y = 0;
    // A run starting before the range is cut to its start: unreadable [0,1000) asked at [500,2000)
    // gives 500.
    if (r->unreadable.firstOverlap(a, b, x, y))
        at = std::max(x, a);
    if (!skippedReadable && r->skipped.firstOverlap(a, b, x, y))
        at = std::min(at, std::max(x, a));
    at = std::min(at, firstHeld(r->failed, a, b));
    // A request failed through the cache says nothing of a read around it, so it counts only for
    // another read through the cache.
    if (cache == Cache::Through)
        at = std::min(at, firstHeld(r->failedCached, a, b));
    // Back to node offsets: with offset 1048576 and at 1049076, the answer is 500.
    return at >= b ? end : at - place.offset;
}

bool FirstKnownRun(const Place &place, uint64_t first, uint64_t end, bool skippedToo, uint64_t &from,
                   uint64_t &to)
{
    if (!Any() || first >= end)
        return false;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const Record *r = find(s, place);
    if (!r)
        return false;
    const uint64_t a = plus(place.offset, first), b = plus(place.offset, end);
    const SpanSet none;
    // With skippedToo false an empty set takes the skipped set's place, so the same code below
    // ignores skipped runs.
    const SpanSet &skipped = skippedToo ? r->skipped : none;
    uint64_t u0 = 0, u1 = 0, s0 = 0, s1 = 0;
    const bool unreadable = r->unreadable.firstOverlap(a, b, u0, u1);
    const bool skip = skipped.firstOverlap(a, b, s0, s1);
    if (!unreadable && !skip)
        return false;
    // The run that starts first is taken; on a tie, the unreadable one.
    const bool takeUnreadable = unreadable && (!skip || u0 <= s0);
    uint64_t runFrom = takeUnreadable ? u0 : s0;
    uint64_t runTo = takeUnreadable ? u1 : s1;
    // On through the runs of either kind that touch it.
    for (bool grew = true; grew && runTo < b;) {
        grew = false;
        for (const SpanSet *set : {&r->unreadable, &skipped}) {
            uint64_t x = 0, y = 0;
            if (set->firstOverlap(runTo, runTo + 1, x, y) && y > runTo) {
                runTo = y;
                grew = true;
            }
        }
    }
    // Cut to [a, b), then back to node offsets.
    from = std::max(runFrom, a) - place.offset;
    to = std::min(runTo, b) - place.offset;
    return true;
}

void NoteFailedRequest(const Place &place, uint64_t first, uint64_t end, Cache cache)
{
    if (!place.valid() || first >= end)
        return;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    // The first note on a medium creates its record; a request noted twice is kept once, as the
    // set holds each range once.
    Record &r = s.records[place.medium];
    (cache == Cache::Through ? r.failedCached : r.failed)
        .insert({plus(place.offset, first), plus(place.offset, end)});
    s.any.store(true, std::memory_order_release);
}

void NoteUnreadable(const Place &place, uint64_t first, uint64_t end, bool skipped)
{
    if (!place.valid() || first >= end)
        return;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    Record &r = s.records[place.medium];
    const uint64_t a = plus(place.offset, first), b = plus(place.offset, end);
    if (skipped) {
        // What a read found unreadable stays so; the rest of the stretch was skipped.
        r.unreadable.gaps(a, b, [&](uint64_t x, uint64_t y) { r.skipped.add(x, y); });
    } else {
        // A read that found bytes unreadable turns skipped bytes there into unreadable ones.
        r.unreadable.add(a, b);
        r.skipped.remove(a, b);
    }
    s.any.store(true, std::memory_order_release);
}

void NoteDelivered(const Place &place, uint64_t first, uint64_t end)
{
    // Creates no record and leaves the flag set, even when the record ends up empty.
    if (!Any() || !place.valid() || first >= end)
        return;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const auto it = s.records.find(place.medium);
    if (it == s.records.end())
        return;
    Record &r = it->second;
    const uint64_t a = plus(place.offset, first), b = plus(place.offset, end);
    r.unreadable.remove(a, b);
    r.skipped.remove(a, b);
    // Failed requests that reach outside the delivered bytes stay; probe failures are left as they
    // are.
    dropHeld(r.failed, a, b);
    dropHeld(r.failedCached, a, b);
}

void NoteProbeFailed(const Place &place, uint64_t bytes, Probe probe)
{
    if (!place.valid())
        return;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    s.records[place.medium].probeFailed.insert({{place.offset, plus(place.offset, bytes)}, probe});
    s.any.store(true, std::memory_order_release);
}

bool ProbeFailed(const Place &place, uint64_t bytes, Probe probe)
{
    if (!Any())
        return false;
    Store &s = store();
    QMutexLocker locker(&s.lock);
    const Record *r = find(s, place);
    // The offset, the size and the probe kind must all match what was noted.
    return r && r->probeFailed.count({{place.offset, plus(place.offset, bytes)}, probe}) != 0;
}

void Clear()
{
    Store &s = store();
    QMutexLocker locker(&s.lock);
    s.records.clear();
    // The only place the flag goes back to false.
    s.any.store(false, std::memory_order_release);
}

} // namespace FailedSectors
