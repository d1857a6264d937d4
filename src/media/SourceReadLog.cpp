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

struct Log
{
    std::atomic<bool> recording{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<bool> anyUnreadable{false}; // the ranges below are not empty (or were not)
    QMutex lock;                            // guards what follows
    uint64_t emptyReads = 0;
    int error = 0;
    bool openFailed = false;
    std::map<uint64_t, uint64_t> ranges; // first sector -> end sector, disjoint and not touching
    uint64_t sectors = 0;
};

Log &log()
{
    static Log l;
    return l;
}

// Adds [from, to) to the ranges, merging what it touches, and counts the sectors that were new.
void addRange(Log &l, uint64_t from, uint64_t to)
{
    auto it = l.ranges.upper_bound(from);
    if (it != l.ranges.begin()) {
        auto before = std::prev(it);
        if (before->second >= from) {
            if (before->second >= to)
                return;
            from = before->first;
            l.sectors -= before->second - before->first;
            to = std::max(to, before->second);
            l.ranges.erase(before);
        }
    }
    it = l.ranges.lower_bound(from);
    while (it != l.ranges.end() && it->first <= to) {
        to = std::max(to, it->second);
        l.sectors -= it->second - it->first;
        it = l.ranges.erase(it);
    }
    l.ranges.emplace(from, to);
    l.sectors += to - from;
}

// Takes [from, to) out of the ranges: those sectors were read after all.
void removeRange(Log &l, uint64_t from, uint64_t to)
{
    auto it = l.ranges.upper_bound(from);
    if (it != l.ranges.begin())
        --it;
    while (it != l.ranges.end() && it->first < to) {
        const uint64_t a = it->first, b = it->second;
        if (b <= from) {
            ++it;
            continue;
        }
        it = l.ranges.erase(it);
        l.sectors -= b - a;
        if (a < from) {
            l.ranges.emplace(a, from);
            l.sectors += from - a;
        }
        if (b > to) {
            l.ranges.emplace(to, b);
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
    return s;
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

void NoteRead(uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error, bool openFailed)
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
    // A sector that a later read delivers was read after all (a batch that failed whole, then read
    // again in parts).
    if (sector < firstMissing)
        removeRange(l, sector, firstMissing);
    if (firstMissing < end) {
        if (delivered == 0)
            ++l.emptyReads;
        if (error != 0 || openFailed) {
            l.error = error;
            l.openFailed = openFailed;
        }
        addRange(l, firstMissing, end);
        l.anyUnreadable = true;
    }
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
