#include "media/SourceReadLog.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

namespace {

using SectorRanges = std::map<uint64_t, uint64_t>; // first sector -> end sector, disjoint and not touching

struct Log
{
    std::atomic<bool> recording{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<bool> anyUnreadable{false}; // the ranges below are not empty (or were not)
    QMutex lock;                            // guards what follows
    uint64_t emptyReads = 0;
    int error = 0;
    bool openFailed = false;
    bool skipped = false;
    std::map<SourceReadLog::Medium, SectorRanges> ranges;
    uint64_t sectors = 0; // in all the ranges
};

Log &log()
{
    static Log l;
    return l;
}

// Adds [from, to) to the ranges, merging what it touches, and counts the sectors that were new.
void addRange(Log &l, SectorRanges &ranges, uint64_t from, uint64_t to)
{
    auto it = ranges.upper_bound(from);
    if (it != ranges.begin()) {
        auto before = std::prev(it);
        if (before->second >= from) {
            if (before->second >= to)
                return;
            from = before->first;
            l.sectors -= before->second - before->first;
            to = std::max(to, before->second);
            ranges.erase(before);
        }
    }
    it = ranges.lower_bound(from);
    while (it != ranges.end() && it->first <= to) {
        to = std::max(to, it->second);
        l.sectors -= it->second - it->first;
        it = ranges.erase(it);
    }
    ranges.emplace(from, to);
    l.sectors += to - from;
    l.anyUnreadable = true;
}

// Takes [from, to) out of the ranges: those sectors were read after all.
void removeRange(Log &l, SectorRanges &ranges, uint64_t from, uint64_t to)
{
    auto it = ranges.upper_bound(from);
    if (it != ranges.begin())
        --it;
    while (it != ranges.end() && it->first < to) {
        const uint64_t a = it->first, b = it->second;
        if (b <= from) {
            ++it;
            continue;
        }
        it = ranges.erase(it);
        l.sectors -= b - a;
        if (a < from) {
            ranges.emplace(a, from);
            l.sectors += from - a;
        }
        if (b > to) {
            ranges.emplace(to, b);
            l.sectors += b - to;
            break;
        }
    }
}

SourceReadSummary summary(Log &l)
{
    SourceReadSummary s;
    s.reads = l.reads.load();
    s.emptyReads = l.emptyReads;
    s.unreadableSectors = l.sectors;
    s.error = l.error;
    s.openFailed = l.openFailed;
    s.skipped = l.skipped && l.sectors != 0;
    return s;
}

// NoteRead, and with `countMissing` lowered NoteAttempt.
void note(SourceReadLog::Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered,
          int error, bool openFailed, bool countMissing)
{
    Log &l = log();
    if (!l.recording.load(std::memory_order_relaxed) || unit == 0 || count == 0)
        return;
    l.reads.fetch_add(1, std::memory_order_relaxed);
    delivered = std::min(delivered, count);
    // What lies past the end of the medium was never there to read: a scanner asking for it (a
    // chunk reaching over the end, a damaged pointer) meets no unreadable sector.
    if (error == 0 && !openFailed)
        delivered = count;
    // Whole sectors delivered are read; a sector with any byte missing is unreadable.
    const uint64_t span = (uint64_t(count) + unit - 1) / unit;
    const uint64_t end = sector > UINT64_MAX - span ? UINT64_MAX : sector + span;
    const uint64_t firstMissing = delivered >= count ? end : sector + delivered / unit;
    if (firstMissing == end && !l.anyUnreadable.load(std::memory_order_relaxed))
        return;
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        return;
    SectorRanges &ranges = l.ranges[medium];
    // A sector that a later read delivers was read after all (a batch that failed whole, then read
    // again in parts).
    if (sector < firstMissing)
        removeRange(l, ranges, sector, firstMissing);
    if (firstMissing < end) {
        if (delivered == 0)
            ++l.emptyReads;
        if (error != 0 || openFailed) {
            l.error = error;
            l.openFailed = openFailed;
        }
        if (countMissing)
            addRange(l, ranges, firstMissing, end);
    }
}

} // namespace

namespace SourceReadLog {

void Begin()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    l.reads = 0;
    l.emptyReads = 0;
    l.error = 0;
    l.openFailed = false;
    l.skipped = false;
    l.ranges.clear();
    l.sectors = 0;
    l.anyUnreadable = false;
    l.recording = true;
}

SourceReadSummary End()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    l.recording = false;
    return summary(l);
}

SourceReadSummary Current()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    return summary(l);
}

void NoteRead(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
              bool openFailed)
{
    note(medium, sector, unit, count, delivered, error, openFailed, true);
}

void NoteAttempt(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error)
{
    note(medium, sector, unit, count, delivered, error, false, false);
}

void NoteUnreadable(Medium medium, uint64_t first, uint64_t end, bool skipped)
{
    Log &l = log();
    if (first >= end || !l.recording.load(std::memory_order_relaxed))
        return;
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        return;
    addRange(l, l.ranges[medium], first, end);
    l.skipped = l.skipped || skipped;
}

bool KnownUnreadable(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to)
{
    Log &l = log();
    if (medium >= kCallersMedium || first >= end || !l.recording.load(std::memory_order_relaxed) ||
        !l.anyUnreadable.load(std::memory_order_relaxed))
        return false;
    QMutexLocker locker(&l.lock);
    const auto found = l.ranges.find(medium);
    if (!l.recording || found == l.ranges.end())
        return false;
    const SectorRanges &ranges = found->second;
    auto it = ranges.upper_bound(first);
    if (it != ranges.begin() && std::prev(it)->second > first)
        --it;
    if (it == ranges.end() || it->first >= end)
        return false;
    from = std::max(it->first, first);
    to = std::min(it->second, end);
    return true;
}

} // namespace SourceReadLog

QString SourceErrorText(int error)
{
    return SourceErrorText(error, ::geteuid() == 0);
}

QString SourceErrorText(int error, bool runsAsRoot)
{
    if (error == 0)
        error = EIO;
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if ((error == EACCES || error == EPERM) && !runsAsRoot)
        text += QCoreApplication::translate(
            "SourceReadLog",
            ". Run the program as root, or add your user to the \"disk\" group and log in again");
    return text;
}
