#include "media/SourceReadLog.h"

#include "platform/SpanSet.h"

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

using SectorRuns = SpanSet;

// What the reads of one medium settled. Unreadable, skipped and unsettled are disjoint and hold no
// delivered sector; zeroed may hold any.
struct MediumRuns
{
    SectorRuns delivered;
    SectorRuns unreadable;
    SectorRuns skipped;
    SectorRuns unsettled;
    SectorRuns zeroed;        // came back as zeros in a read's buffer: counted for good
    uint32_t unit = 0;        // bytes of the unit the medium is read in
    uint32_t sectorBytes = 0; // bytes of its own sectors, where known
    bool anySkipped = false;  // sectors were skipped or left unsettled
    SourceReadLog::MediumName name;
    bool named = false;
    bool mixed = false; // named twice differently: its sectors are known to no read after the scan
};

struct Log
{
    std::atomic<bool> recording{false};
    // A finished scan's media hold unreadable or skipped sectors that reads after it are to know.
    std::atomic<bool> kept{false};
    std::atomic<uint64_t> reads{0};
    QMutex lock; // guards what follows
    uint64_t emptyReads = 0;
    int error = 0;
    bool openFailed = false;
    std::map<SourceReadLog::Medium, MediumRuns> media;
};

Log &log()
{
    static Log l;
    return l;
}

// Depth of the SaveReads of this thread.
thread_local int t_saveReads = 0;

// The runs of `medium` a lookup may answer from (under the lock): while recording, the scan's;
// after it, those of a medium named as the scan named it. Null when there are none.
const MediumRuns *lookupRuns(const Log &l, SourceReadLog::Medium medium,
                             const SourceReadLog::MediumName *name)
{
    const auto found = l.media.find(medium);
    if (found == l.media.end())
        return nullptr;
    if (l.recording)
        return &found->second;
    const MediumRuns &runs = found->second;
    if (!l.kept || !name || !runs.named || runs.mixed || !runs.name.sameAs(*name))
        return nullptr;
    return &runs;
}

// Sectors [from, to) were delivered: none of them is counted, now or later.
void delivered(MediumRuns &m, uint64_t from, uint64_t to)
{
    if (from >= to)
        return;
    m.delivered.add(from, to);
    m.unreadable.remove(from, to);
    m.skipped.remove(from, to);
    m.unsettled.remove(from, to);
}

void undelivered(MediumRuns &m, uint64_t from, uint64_t to, SourceReadLog::SectorFate fate)
{
    using SourceReadLog::SectorFate;
    m.delivered.gaps(from, to, [&](uint64_t a, uint64_t b) {
        switch (fate) {
        case SectorFate::Unreadable:
            m.unreadable.add(a, b);
            m.skipped.remove(a, b);
            m.unsettled.remove(a, b);
            break;
        case SectorFate::Skipped:
            m.unreadable.gaps(a, b, [&](uint64_t c, uint64_t d) {
                m.skipped.add(c, d);
                m.unsettled.remove(c, d);
                m.anySkipped = true;
            });
            break;
        case SectorFate::Unsettled:
            m.unreadable.gaps(a, b, [&](uint64_t c, uint64_t d) {
                m.skipped.gaps(c, d, [&](uint64_t e, uint64_t f) {
                    m.unsettled.add(e, f);
                    m.anySkipped = true;
                });
            });
            break;
        }
    });
}

// Sectors of one medium counted: those not delivered as far as the reads know, and those that came
// back as zeros, in the medium's own sectors where they hold several units.
uint64_t counted(const MediumRuns &m)
{
    SectorRuns all = m.zeroed;
    for (const SectorRuns *set : {&m.unreadable, &m.skipped, &m.unsettled})
        set->each([&](uint64_t a, uint64_t b) { all.add(a, b); });
    const uint64_t per =
        m.unit != 0 && m.sectorBytes > m.unit && m.sectorBytes % m.unit == 0 ? m.sectorBytes / m.unit : 1;
    if (per == 1)
        return all.total();
    uint64_t total = 0;
    uint64_t lastEnd = 0; // one past the last own sector counted
    all.each([&](uint64_t a, uint64_t b) {
        const uint64_t from = std::max(a / per, lastEnd);
        const uint64_t to = b / per + (b % per ? 1 : 0);
        if (to > from)
            total += to - from;
        lastEnd = std::max(lastEnd, to);
    });
    return total;
}

SourceReadSummary summary(Log &l)
{
    SourceReadSummary s;
    s.reads = l.reads.load();
    s.emptyReads = l.emptyReads;
    s.error = l.error;
    s.openFailed = l.openFailed;
    for (const auto &[medium, runs] : l.media) {
        s.unreadableSectors += counted(runs);
        s.skipped = s.skipped || runs.anySkipped;
    }
    return s;
}

// NoteRead, and with `countMissing` lowered NoteAttempt.
void note(SourceReadLog::Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered,
          int error, bool openFailed, bool countMissing, uint32_t sectorBytes = 0)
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
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        return;
    MediumRuns &runs = l.media[medium];
    runs.unit = unit;
    if (sectorBytes != 0)
        runs.sectorBytes = sectorBytes;
    ::delivered(runs, sector, firstMissing);
    if (firstMissing < end) {
        if (delivered == 0)
            ++l.emptyReads;
        if (error != 0 || openFailed) {
            l.error = error;
            l.openFailed = openFailed;
        }
        if (countMissing)
            undelivered(runs, firstMissing, end, SourceReadLog::SectorFate::Unreadable);
    }
}

} // namespace

namespace SourceReadLog {

bool MediumName::sameAs(const MediumName &other) const
{
    if (bytes != other.bytes || path != other.path)
        return false;
    if (!path.isEmpty())
        return true;
    // A medium held in memory is itself, while it lives.
    return !object.expired() && !object.owner_before(other.object) && !other.object.owner_before(object);
}

namespace {

uint64_t bytesOf(uint64_t sectors, uint64_t unit)
{
    return unit != 0 && sectors > UINT64_MAX / unit ? UINT64_MAX : sectors * unit;
}

// What a scan settled of a medium goes to the record of failed reads: what it read is readable there
// now, and what it found unreadable or skipped is kept for the reads after it.
void leaveInRecord(const MediumRuns &runs)
{
    const FailedSectors::Place &place = runs.name.place;
    const uint64_t unit = runs.unit ? runs.unit : runs.name.unit;
    if (!runs.named || runs.mixed || !place.valid() || unit == 0)
        return;
    if (FailedSectors::Knows(place))
        runs.delivered.each([&](uint64_t a, uint64_t b) {
            FailedSectors::NoteDelivered(place, bytesOf(a, unit), bytesOf(b, unit));
        });
    runs.unreadable.each([&](uint64_t a, uint64_t b) {
        FailedSectors::NoteUnreadable(place, bytesOf(a, unit), bytesOf(b, unit), false);
    });
    runs.skipped.each([&](uint64_t a, uint64_t b) {
        FailedSectors::NoteUnreadable(place, bytesOf(a, unit), bytesOf(b, unit), true);
    });
}

// Empties the log; the caller holds its lock.
void clear(Log &l)
{
    l.kept = false;
    l.reads = 0;
    l.emptyReads = 0;
    l.error = 0;
    l.openFailed = false;
    l.media.clear();
}

} // namespace

void Begin()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    clear(l);
    l.recording = true;
}

SourceReadSummary End()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    const bool wasRecording = l.recording.exchange(false);
    bool keep = false;
    for (const auto &[medium, runs] : l.media) {
        keep = keep || (runs.named && !runs.mixed && (!runs.unreadable.empty() || !runs.skipped.empty()));
        if (wasRecording)
            leaveInRecord(runs);
    }
    if (wasRecording)
        l.kept = keep;
    return summary(l);
}

void Forget()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        clear(l);
}

bool Holds()
{
    const Log &l = log();
    return l.recording.load(std::memory_order_relaxed) || l.kept.load(std::memory_order_relaxed) ||
           FailedSectors::Any();
}

void NameMedium(Medium medium, const MediumName &name)
{
    Log &l = log();
    if (!l.recording.load(std::memory_order_relaxed))
        return;
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        return;
    MediumRuns &runs = l.media[medium];
    if (!runs.named) {
        runs.name = name;
        runs.named = true;
    } else if (!runs.mixed && !runs.name.sameAs(name)) {
        runs.mixed = true;
    }
}

SaveReads::SaveReads()
{
    ++t_saveReads;
}

SaveReads::~SaveReads()
{
    --t_saveReads;
}

bool InSave()
{
    return t_saveReads > 0;
}

SourceReadSummary Current()
{
    Log &l = log();
    QMutexLocker locker(&l.lock);
    return summary(l);
}

void NoteRead(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
              bool openFailed, uint32_t sectorBytes)
{
    note(medium, sector, unit, count, delivered, error, openFailed, true, sectorBytes);
}

void NoteAttempt(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
                 uint32_t sectorBytes)
{
    note(medium, sector, unit, count, delivered, error, false, false, sectorBytes);
}

void NoteUnreadable(Medium medium, uint64_t first, uint64_t end, SectorFate fate)
{
    Log &l = log();
    if (first >= end || !l.recording.load(std::memory_order_relaxed))
        return;
    QMutexLocker locker(&l.lock);
    if (!l.recording)
        return;
    undelivered(l.media[medium], first, end, fate);
}

void NoteZeroed(Medium medium, uint64_t first, uint64_t end)
{
    Log &l = log();
    if (first >= end || !l.recording.load(std::memory_order_relaxed))
        return;
    QMutexLocker locker(&l.lock);
    if (l.recording)
        l.media[medium].zeroed.add(first, end);
}

bool KnownUnreadable(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to,
                     const MediumName *name)
{
    Log &l = log();
    if (first >= end || !Holds())
        return false;
    if (!l.recording.load(std::memory_order_relaxed)) {
        // Outside a scan, the record of failed reads answers, for the medium the name places there.
        if (!name || !name->place.valid() || name->unit == 0)
            return false;
        const uint64_t unit = name->unit;
        uint64_t a = 0, b = 0;
        if (!FailedSectors::FirstKnownRun(name->place, bytesOf(first, unit), bytesOf(end, unit),
                                          t_saveReads == 0, a, b))
            return false;
        from = std::max(first, a / unit);
        to = std::min(end, b / unit + (b % unit ? 1 : 0));
        return from < to;
    }
    if (medium >= kCallersMedium)
        return false;
    QMutexLocker locker(&l.lock);
    const MediumRuns *found = lookupRuns(l, medium, name);
    if (!found)
        return false;
    const MediumRuns &runs = *found;
    // A save reads what was skipped: only what a read found unreadable is zeros to it.
    const SectorRuns none;
    const SectorRuns &skippedRuns = t_saveReads > 0 ? none : runs.skipped;
    // The earliest run of either kind, then on through the runs of both that touch it.
    uint64_t a = 0, b = 0, c = 0, d = 0;
    const bool unreadable = runs.unreadable.firstOverlap(first, end, a, b);
    const bool skipped = skippedRuns.firstOverlap(first, end, c, d);
    if (!unreadable && !skipped)
        return false;
    uint64_t runFrom = unreadable && (!skipped || a <= c) ? a : c;
    uint64_t runTo = unreadable && (!skipped || a <= c) ? b : d;
    for (bool grew = true; grew && runTo < end;) {
        grew = false;
        for (const SectorRuns *set : {&runs.unreadable, &skippedRuns}) {
            uint64_t x = 0, y = 0;
            if (set->firstOverlap(runTo, runTo + 1, x, y) && y > runTo) {
                runTo = y;
                grew = true;
            }
        }
    }
    from = std::max(runFrom, first);
    to = std::min(runTo, end);
    return true;
}

bool KnownDelivered(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to,
                    const MediumName *name)
{
    Log &l = log();
    if (first >= end || !Holds())
        return false;
    QMutexLocker locker(&l.lock);
    const MediumRuns *found = lookupRuns(l, medium, name);
    uint64_t a = 0, b = 0;
    if (!found || !found->delivered.firstOverlap(first, end, a, b))
        return false;
    from = std::max(a, first);
    to = std::min(b, end);
    return true;
}

bool Recording()
{
    return log().recording.load(std::memory_order_relaxed);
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
