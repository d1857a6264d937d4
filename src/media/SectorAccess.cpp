#include "media/SectorAccess.h"

#include "media/DriveEntry.h"
#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/ReadPosition.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

#include <cerrno>
#include <cstring>

std::atomic<uint32_t> g_nSectorSize{0};
uint8_t g_nReadRetries = 1;
std::atomic<uint8_t> g_bFixedDiskPresent[26] = {};
std::atomic<uint8_t> g_bRemovableDiskPresent[26] = {};

namespace {

using SourceReadLog::Medium;

bool isStandardSectorSize(uint32_t bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

bool byteOffset(uint64_t sector, uint32_t unit, uint64_t &offset)
{
    if (unit == 0 || sector > UINT64_MAX / unit)
        return false;
    offset = sector * unit;
    return true;
}

// The medium a drive byte reads from, as the read log names it.
Medium driveMedium(uint8_t drive)
{
    return theApp.g_bImageMode ? SourceReadLog::kImageMedium : Medium(drive);
}

// The medium one read of ReadWriteSectors goes to, and what the read log knows it as. Its name
// (a system call on a block device) is made only when the log needs it: when a read of a recording
// scan fails (what the log learns of the medium is kept under that name), or reads a medium of which
// the record of failed reads holds something (what the scan reads again is readable there then), or
// when a read after the scan asks what the record holds of it. `unit` is the unit its sectors are
// counted in.
class ReadMedium
{
public:
    ReadMedium(Medium id, std::shared_ptr<SectorSource> source = nullptr, uint32_t unit = 0)
        : m_id(id)
        , m_source(std::move(source))
        , m_unit(unit)
    {
    }
    Medium id() const { return m_id; }
    SectorSource *source() const { return m_source.get(); }
    // A read of the medium failed.
    void failed()
    {
        if (m_source && m_id < SourceReadLog::kCallersMedium && SourceReadLog::Recording())
            SourceReadLog::NameMedium(m_id, name());
    }
    // A read of the medium is about to be made.
    void reading()
    {
        if (!m_toldReading && m_source && m_id < SourceReadLog::kCallersMedium &&
            SourceReadLog::Recording() && FailedSectors::Any()) {
            m_toldReading = true;
            SourceReadLog::NameMedium(m_id, name());
        }
    }

    // The name the log's lookups need: none while a scan records (what it learns is of the medium
    // it reads), nor when the log holds nothing.
    const SourceReadLog::MediumName *forLookup()
    {
        if (!m_source || SourceReadLog::Recording() || !SourceReadLog::Holds())
            return nullptr;
        return &name();
    }

private:
    const SourceReadLog::MediumName &name()
    {
        if (!m_named) {
            m_named = true;
            m_name.bytes = m_source->size();
            if (const auto *file = dynamic_cast<const FileSectorSource *>(m_source.get()))
                m_name.path = file->path();
            if (m_name.path.isEmpty())
                m_name.object = m_source;
            m_name.place = m_source->failurePlace();
            m_name.unit = m_unit;
        }
        return m_name;
    }

    Medium m_id;
    std::shared_ptr<SectorSource> m_source;
    uint32_t m_unit;
    SourceReadLog::MediumName m_name;
    bool m_named = false;
    bool m_toldReading = false;
};

// One transfer on an open medium. A read tells the scan's read log what it delivered and `delivered`
// receives the bytes it delivered from the buffer's start.
bool transfer(SectorSource *source, uint32_t unit, uint64_t sector, void *buffer, uint32_t count, bool write,
              int openError = 0, uint32_t *delivered = nullptr, Medium medium = SourceReadLog::kCallersMedium,
              ReadMedium *named = nullptr)
{
    uint32_t got = 0;
    if (!delivered)
        delivered = &got;
    *delivered = 0;
    uint64_t offset = 0;
    if (!source || !byteOffset(sector, unit, offset)) {
        if (!write && buffer) {
            std::memset(buffer, 0, count);
            if (!source)
                SourceReadLog::NoteRead(medium, sector, unit, count, 0, openError ? openError : ENODEV, true);
        }
        return false;
    }
    if (write)
        return source->isWritable() && source->writeAt(offset, buffer, count) == static_cast<int64_t>(count);
    int error = 0;
    const bool ok = ReadSpan(source, offset, buffer, count, *delivered, error, source->readsAroundCache());
    if (error != 0 && !MediumGone(error))
        source->noteFailedRead();
    if (error != 0 && named)
        named->failed();
    // The medium's own sector size, which what failed is counted in, is asked for only then: on a
    // block device it costs a call into the system.
    const uint32_t ownBytes = error != 0 ? source->reportedSectorSize() : 0;
    const uint32_t missing = count - std::min(*delivered, count);
    if (error != 0 && !MediumGone(error) && missing > std::max(unit, ownBytes)) {
        // A failed read of several sectors tells only that one of those it missed failed: they are
        // left unsettled, read again by the reads that ask for them (a preview that gives a file up
        // there must not have a later save take its readable sectors for zeros).
        SourceReadLog::NoteAttempt(medium, sector, unit, count, *delivered, error, ownBytes);
        const uint64_t span = (uint64_t(count) + unit - 1) / unit;
        const uint64_t end = sector > UINT64_MAX - span ? UINT64_MAX : sector + span;
        SourceReadLog::NoteUnreadable(medium, sector + *delivered / unit, end,
                                      SourceReadLog::SectorFate::Unsettled);
        return ok;
    }
    SourceReadLog::NoteRead(medium, sector, unit, count, *delivered, error, false, ownBytes);
    return ok;
}

// What the search for bad sectors reads of a medium of the sector layer, and where it tells what
// it found: the scan's read log. Sectors [first, end) are those of the request being read, whose
// buffer keeps zeros for the sectors the search does not deliver.
class LoggedReader : public BadSectorReader
{
public:
    LoggedReader(SectorSource *source, ReadMedium &medium, uint32_t unit, uint64_t first, uint64_t end)
        : m_source(source)
        , m_named(medium)
        , m_medium(medium.id())
        , m_unit(unit)
        , m_first(first)
        , m_end(end)
    {
    }
    uint32_t read(uint64_t first, uint32_t bytes, uint8_t *into, int &error) override
    {
        uint32_t got = 0;
        ReadPosition::Note(first);
        ReadSpan(m_source, first * m_unit, into, bytes, got, error, true);
        SourceReadLog::NoteAttempt(m_medium, first, m_unit, bytes, got, error);
        return got;
    }
    void undelivered(uint64_t first, uint64_t end, SourceReadLog::SectorFate fate) override
    {
        SourceReadLog::NoteUnreadable(m_medium, first, end, fate);
        SourceReadLog::NoteZeroed(m_medium, std::max(first, m_first), std::min(end, m_end));
        // Outside a scan the record of failed reads keeps what the search settled (a scan leaves
        // it there when it ends); what it left unsettled is read again.
        if (fate != SourceReadLog::SectorFate::Unsettled && !SourceReadLog::Recording() &&
            first <= UINT64_MAX / m_unit && end <= UINT64_MAX / m_unit)
            FailedSectors::NoteUnreadable(m_source->failurePlace(), first * m_unit, end * m_unit,
                                          fate == SourceReadLog::SectorFate::Skipped);
    }
    bool knownUnreadable(uint64_t sector) override
    {
        uint64_t from = 0, to = 0;
        return SourceReadLog::KnownUnreadable(m_medium, sector, sector + 1, from, to, m_named.forLookup());
    }
    bool deliveredBefore(uint64_t first, uint64_t end, uint64_t &from, uint64_t &to) override
    {
        return SourceReadLog::KnownDelivered(m_medium, first, end, from, to, m_named.forLookup());
    }
    bool stopRequested() override { return theApp.g_bStop.load(std::memory_order_relaxed); }
    void leftZero(uint64_t first, uint64_t end) override
    {
        SourceReadLog::NoteZeroed(m_medium, std::max(first, m_first), std::min(end, m_end));
    }

private:
    SectorSource *m_source;
    ReadMedium &m_named;
    Medium m_medium;
    uint32_t m_unit;
    uint64_t m_first;
    uint64_t m_end;
};

// One search for bad sectors at a time, and one read at a time of a medium that failed a read: a
// failing disk is not helped by more reads at once, a read that waits may find its sectors settled
// by the search before it, and a stop waits for one read at most.
QRecursiveMutex g_searchLock;

// Whether the reads of `source` are made one at a time: it failed a read, in this open or, outside
// a scan, in this run of the program.
bool oneAtATime(const SectorSource *source)
{
    return source && (source->hasFailedRead() ||
                      (!SourceReadLog::Recording() && FailedSectors::Knows(source->failurePlace())));
}

// The user's Stop. Once it is seen no read of the layer starts, on any thread (a scan's, a
// preview's, a save's): each read looks at it right before it is made, under g_searchLock where
// the medium has failed a read, so that a stop raised during the one read in flight holds back
// every read after it.
bool stopSeen()
{
    return theApp.g_bStop.load(std::memory_order_relaxed);
}

// `count` bytes at `sector` (into `buffer`) that a stop left unread: zeros, and in the read log, as
// far as they lie inside the medium, sectors a stop left zero (counted, never held unreadable: a
// later read reads them).
void leaveToStop(SectorSource *source, Medium medium, uint32_t unit, uint64_t sector, uint8_t *buffer,
                 uint32_t count)
{
    std::memset(buffer, 0, count);
    uint64_t offset = 0;
    const uint64_t size = source->size();
    if (!byteOffset(sector, unit, offset) || offset >= size)
        return;
    const uint64_t inside = std::min<uint64_t>(count, size - offset);
    SourceReadLog::NoteZeroed(medium, sector, sector + (inside + unit - 1) / unit);
}

// Sectors [first, end) of a read at `sector` (byte `offset`), as one read; if it fails partway or
// whole, what it did not deliver is read again around its bad sectors (ReadAroundBadSectors), a
// single sector too: through the cache a read fails the whole page around a bad sector. A medium
// gone and a stopped run are not read again: the first counts what it missed as unreadable, a
// stopped run as zeros only (it never tried those sectors one by one; a later read reads them). A
// run a stop came before is not read at all.
bool readRun(SectorSource *source, ReadMedium &named, uint32_t unit, uint64_t sector, uint64_t offset,
             uint8_t *buffer, uint32_t count, uint64_t first, uint64_t end)
{
    const Medium medium = named.id();
    const uint32_t start = uint32_t(first * unit);
    const uint32_t n = uint32_t(std::min<uint64_t>(end * unit, count) - start);
    if (stopSeen()) {
        leaveToStop(source, medium, unit, sector + first, buffer + start, n);
        return false;
    }
    const ReadPosition::Reading reading(sector + first);
    uint32_t got = 0;
    int error = 0;
    const bool around = source->readsAroundCache();
    const bool ok = ReadSpan(source, offset + start, buffer + start, n, got, error, around);
    if (error != 0)
        named.failed();
    if (got == n || error == 0 || MediumGone(error)) {
        SourceReadLog::NoteRead(medium, sector + first, unit, n, got, error, false,
                                error != 0 ? source->reportedSectorSize() : 0);
        if (got < n && error != 0)
            SourceReadLog::NoteZeroed(medium, sector + first + got / unit, sector + end);
        return ok;
    }
    source->noteFailedRead();
    // Only what lies inside the medium is read again: past its end nothing was there to read.
    const uint64_t size = source->size();
    const uint32_t inside = size > offset + start ? uint32_t(std::min<uint64_t>(n, size - offset - start)) : n;
    if (theApp.g_bStop.load(std::memory_order_relaxed)) {
        SourceReadLog::NoteAttempt(medium, sector + first, unit, n, got, error, source->reportedSectorSize());
        SourceReadLog::NoteZeroed(medium, sector + first + std::min(got, inside) / unit,
                                  sector + first + (uint64_t(inside) + unit - 1) / unit);
        return ok;
    }
    SourceReadLog::NoteAttempt(medium, sector + first, unit, inside, got, error,
                               source->reportedSectorSize());
    const uint64_t from = sector + first + std::min(got, inside) / unit;
    const uint64_t to = sector + first + (uint64_t(inside) + unit - 1) / unit;
    if (from >= to)
        return ok;
    // What the search learns past the read is kept only for a medium the log names, while it records.
    const uint64_t mediumEnd = size / unit;
    const uint64_t limit = medium < SourceReadLog::kCallersMedium && SourceReadLog::Recording() ? mediumEnd : to;
    LoggedReader reader(source, named, unit, from, to);
    const QMutexLocker lock(&g_searchLock);
    // A search before this one may have settled some of these sectors: those it found unreadable are
    // zeros (they already are), and only the stretches between them are searched.
    bool again = false;
    for (uint64_t at = from; at < to;) {
        uint64_t known = to, knownEnd = to;
        const bool anyKnown =
            SourceReadLog::KnownUnreadable(medium, at, to, known, knownEnd, named.forLookup());
        if (known > at) {
            const uint64_t byteFrom = (at - sector) * unit;
            const uint64_t byteTo = std::min<uint64_t>((known - sector) * unit, uint64_t(start) + inside);
            const FailedRead failed{at, buffer + byteFrom, uint32_t(byteTo - byteFrom), unit,
                                    known == to ? std::max(limit, to) : known};
            const bool failedWhole = at == from && known == to && around && got == 0;
            again = ReadAroundBadSectors(reader, failed, at, failedWhole) || again;
        }
        if (!anyKnown)
            break;
        SourceReadLog::NoteZeroed(medium, known, knownEnd);
        at = knownEnd;
    }
    return ok || again;
}

// The read of ReadWriteSectors on an open medium. The sectors the scan's read log already holds
// unreadable on this medium are zeros without a read, as a disk-rescue tool never reads a bad
// sector twice; the runs between them are read as readRun does. True when any byte came.
bool readRescuing(SectorSource *source, ReadMedium &named, uint32_t unit, uint64_t sector, void *buffer,
                  uint32_t count, int openError = 0)
{
    const Medium medium = named.id();
    uint64_t offset = 0;
    if (!source || count == 0 || !byteOffset(sector, unit, offset) || offset > UINT64_MAX - count)
        return transfer(source, unit, sector, buffer, count, false, openError, nullptr, medium, &named);
    auto *bytes = static_cast<uint8_t *>(buffer);
    const uint64_t sectors = (uint64_t(count) + unit - 1) / unit;
    const uint64_t end = sector > UINT64_MAX - sectors ? UINT64_MAX : sector + sectors;
    named.reading();
    const QMutexLocker single(oneAtATime(source) ? &g_searchLock : nullptr);
    bool any = false;
    for (uint64_t at = sector; at < end;) {
        uint64_t from = end;
        uint64_t to = end;
        const bool known = SourceReadLog::KnownUnreadable(medium, at, end, from, to, named.forLookup());
        if (from > at)
            any =
                readRun(source, named, unit, sector, offset, bytes, count, at - sector, from - sector) || any;
        if (!known)
            break;
        const uint64_t zeroFrom = (from - sector) * unit;
        const uint64_t zeroTo = std::min<uint64_t>((to - sector) * unit, count);
        std::memset(bytes + zeroFrom, 0, size_t(zeroTo - zeroFrom));
        SourceReadLog::NoteZeroed(medium, from, to);
        at = to;
    }
    return any;
}

// Bytes of a read of `count` at `sector` that lie before the first sector the read log knows
// unreadable (all of them when it knows none); [knownFrom, knownTo) receives that sector's run.
uint32_t beforeKnown(ReadMedium &named, uint32_t unit, uint64_t sector, uint32_t count, uint64_t &knownFrom,
                     uint64_t &knownTo)
{
    if (unit == 0 || count == 0 || !SourceReadLog::Holds())
        return count;
    const uint64_t sectors = (uint64_t(count) + unit - 1) / unit;
    const uint64_t end = sector > UINT64_MAX - sectors ? UINT64_MAX : sector + sectors;
    if (!SourceReadLog::KnownUnreadable(named.id(), sector, end, knownFrom, knownTo, named.forLookup()))
        return count;
    knownTo = std::min(knownTo, end);
    return uint32_t(std::min<uint64_t>((knownFrom - sector) * unit, count));
}

// The one read of ReadSectorsDelivered: it stops before the first sector the read log knows
// unreadable, which is zeros without a read, as is the rest of the buffer after it (its callers
// read that their own way, and stop again there).
bool readUpToKnown(SectorSource *source, ReadMedium &named, uint32_t unit, uint64_t sector, void *buffer,
                   uint32_t count, int openError, uint32_t &delivered)
{
    delivered = 0;
    // One read at a time of a medium that failed a read, as readRescuing reads it.
    named.reading();
    const QMutexLocker single(oneAtATime(source) ? &g_searchLock : nullptr);
    if (source && count != 0 && stopSeen()) {
        leaveToStop(source, named.id(), unit, sector, static_cast<uint8_t *>(buffer), count);
        return false;
    }
    uint64_t from = 0, to = 0;
    const uint32_t clear = source ? beforeKnown(named, unit, sector, count, from, to) : count;
    if (clear == count)
        return transfer(source, unit, sector, buffer, count, false, openError, &delivered, named.id(),
                        &named);
    auto *bytes = static_cast<uint8_t *>(buffer);
    std::memset(bytes + clear, 0, count - clear);
    SourceReadLog::NoteZeroed(named.id(), from, to);
    return clear != 0 &&
           transfer(source, unit, sector, bytes, clear, false, 0, &delivered, named.id(), &named);
}

// The read behind ReadWriteSectors without a caller's handle: tried again while it fails, unless
// it reaches a sector the read log knows unreadable. Only the last attempt tells the read log (a
// read that succeeds when tried again was read), and only the last attempt of a `rescue` read is
// read again around its bad sectors.
bool readDrive(uint8_t drive, uint64_t sector, void *buffer, uint32_t count, uint32_t &delivered, bool rescue)
{
    delivered = 0;
    const Medium medium = driveMedium(drive);
    if (theApp.g_bImageMode) {
        int error = 0;
        auto source = DeviceTable::instance().openImage(theApp.g_strImagePath, &error);
        ReadMedium named(medium, source, kImageSectorUnit);
        if (rescue)
            return readRescuing(source.get(), named, kImageSectorUnit, sector, buffer, count, error);
        return readUpToKnown(source.get(), named, kImageSectorUnit, sector, buffer, count, error, delivered);
    }
    int openError = 0;
    auto device = OpenDiskDevice(drive, &openError);
    ReadMedium named(medium, device ? device->sharedSource() : nullptr, device ? device->unit() : 0);
    uint64_t knownFrom = 0, knownTo = 0;
    const bool anyKnown =
        device && beforeKnown(named, device->unit(), sector, count, knownFrom, knownTo) != count;
    const int attempts = drive >= 0x80 && !anyKnown ? std::max<int>(1, g_nReadRetries) : 1;
    for (int attempt = 1; attempt < attempts && !stopSeen(); ++attempt) {
        const auto retried = OpenDiskDevice(drive);
        uint64_t offset = 0;
        int error = 0;
        // A read that failed partway is tried again too: the next attempt may deliver the rest.
        if (retried && byteOffset(sector, retried->unit(), offset) &&
            ReadSpan(retried->source(), offset, buffer, count, delivered, error,
                     retried->source()->readsAroundCache()) &&
            error == 0)
            return true;
    }
    if (!device && attempts > 1)
        device = OpenDiskDevice(drive, &openError);
    if (!device) {
        transfer(nullptr, DriveSectorUnit(drive), sector, buffer, count, false, openError, &delivered,
                 medium);
        return false;
    }
    if (rescue)
        return readRescuing(device->source(), named, device->unit(), sector, buffer, count);
    return readUpToKnown(device->source(), named, device->unit(), sector, buffer, count, 0, delivered);
}

} // namespace

uint32_t DriveSectorUnit(uint8_t drive)
{
    if (theApp.g_bImageMode)
        return kImageSectorUnit;
    const auto slot = DeviceTable::instance().slot(drive);
    return slot && slot->unit ? slot->unit : 512;
}

std::unique_ptr<DiskHandle> OpenDiskDevice(uint8_t drive, int *error)
{
    if (error)
        *error = ENODEV;
    auto &table = DeviceTable::instance();
    const auto slot = table.slot(drive);
    if (!slot || slot->unit == 0)
        return nullptr;
    auto source = table.openSource(drive, error);
    if (!source)
        return nullptr;
    return std::make_unique<DiskHandle>(std::move(source), slot->unit);
}

bool GetDriveGeometry(uint8_t drive, uint32_t &cylinders, uint32_t &tracksPerCylinder,
                      uint32_t &sectorsPerTrack, uint32_t &bytesPerSector)
{
    cylinders = tracksPerCylinder = sectorsPerTrack = bytesPerSector = 0;
    auto &table = DeviceTable::instance();
    const auto slot = table.slot(drive);
    auto source = slot ? table.openSource(drive) : nullptr;
    if (!source)
        return false;
    const uint32_t reported =
        slot->reportedSectorSize ? slot->reportedSectorSize : source->reportedSectorSize();
    if (reported == 0)
        return false;
    // Linux keeps no cylinder geometry; the usual translation of 255 heads and 63 sectors stands in.
    tracksPerCylinder = 255;
    sectorsPerTrack = 63;
    bytesPerSector = reported;
    const uint64_t perCylinder = uint64_t(255) * 63 * reported;
    cylinders = static_cast<uint32_t>(std::min<uint64_t>(source->size() / perCylinder, UINT32_MAX));
    if (isStandardSectorSize(reported))
        g_nSectorSize = reported;
    return true;
}

uint64_t GetDiskLength(uint8_t drive, uint32_t bytesPerSector)
{
    auto source = DeviceTable::instance().openSource(drive);
    if (!source)
        return 0;
    if (isStandardSectorSize(bytesPerSector))
        g_nSectorSize = bytesPerSector;
    return source->size();
}

void GetDiskSectorCount(uint8_t drive, uint64_t &sectorCount, uint32_t &bytesPerSector, uint8_t useLength)
{
    sectorCount = 0;
    const uint32_t unit = DriveSectorUnit(drive);
    if (useLength) {
        const uint64_t length = GetDiskLength(drive, bytesPerSector);
        sectorCount = length / unit;
        if (sectorCount != 0) {
            bytesPerSector = unit;
            return;
        }
    }
    uint32_t cylinders = 0, tracks = 0, sectors = 0, bytes = 0;
    if (GetDriveGeometry(drive, cylinders, tracks, sectors, bytes) && bytes != 0) {
        // In the device's own unit and in 64 bits, so a large disk does not wrap.
        sectorCount = uint64_t(cylinders) * tracks * sectors * bytes / unit;
        bytesPerSector = unit;
    }
}

bool DetectPhysicalDisks(uint8_t &fixedCount, uint8_t &removableCount)
{
    fixedCount = removableCount = 0;
    for (auto &flag : g_bFixedDiskPresent)
        flag = 0;
    for (auto &flag : g_bRemovableDiskPresent)
        flag = 0;
    auto &table = DeviceTable::instance();
    for (int n = 0; n < DeviceTable::kMaxDisks; ++n) {
        const auto slot = table.disk(n);
        if (!slot || !table.openSource(uint8_t(0x80 + n)))
            continue;
        if (slot->media == MediaKind::Fixed) {
            ++fixedCount;
            g_bFixedDiskPresent[n] = 1;
        } else if (slot->media == MediaKind::Removable) {
            ++removableCount;
            g_bRemovableDiskPresent[n] = 1;
        }
    }
    return fixedCount != 0;
}

bool ReadImageSectors(uint64_t sector, void *buffer, uint32_t count)
{
    int error = 0;
    auto source = DeviceTable::instance().openImage(theApp.g_strImagePath, &error);
    ReadMedium named(SourceReadLog::kImageMedium, source, kImageSectorUnit);
    return readRescuing(source.get(), named, kImageSectorUnit, sector, buffer, count, error);
}

uint32_t ReadSectorsDelivered(uint8_t drive, uint64_t sector, void *buffer, uint32_t count)
{
    if (!buffer)
        return 0;
    uint32_t delivered = 0;
    readDrive(drive, sector, buffer, count, delivered, false);
    return delivered;
}

uint32_t ReadSourceDelivered(SectorSource *source, uint64_t sector, void *buffer, uint32_t count,
                             uint32_t unit)
{
    uint32_t delivered = 0;
    transfer(source, unit, sector, buffer, count, false, 0, &delivered);
    return delivered;
}

std::shared_ptr<SectorSource> OpenDriveSource(uint8_t drive, int *error)
{
    auto &table = DeviceTable::instance();
    if (theApp.g_bImageMode)
        return table.openImage(theApp.g_strImagePath, error);
    return table.openSource(drive, error);
}

bool DriveHasKnownUnreadable(uint8_t drive)
{
    if (!SourceReadLog::Holds())
        return false;
    ReadMedium named(driveMedium(drive), OpenDriveSource(drive), DriveSectorUnit(drive));
    uint64_t from = 0, to = 0;
    return SourceReadLog::KnownUnreadable(named.id(), 0, UINT64_MAX, from, to, named.forLookup());
}

uint64_t DriveMediumBytes(uint8_t drive)
{
    const auto source = OpenDriveSource(drive);
    return source ? source->size() : 0;
}

std::shared_ptr<SectorSource> OpenImageFile(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    return FileSectorSource::open(path);
}

bool ReadSourceSectors(SectorSource *source, uint64_t sector, void *buffer, uint32_t count, uint32_t unit)
{
    return transfer(source, unit, sector, buffer, count, false);
}

bool ReadSourceBytes(SectorSource *source, uint64_t offset, void *buffer, uint32_t count)
{
    return transfer(source, 1, offset, buffer, count, false);
}

bool ReadWriteSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t count, DiskHandle *handle,
                      uint8_t write)
{
    if (!buffer && count)
        return false;
    if (theApp.g_bImageMode) {
        // An image is only ever read; a write request must not look like a success.
        if (write)
            return false;
        return ReadImageSectors(sector, buffer, count);
    }
    if (handle) {
        if (!handle->isValid())
            return false;
        if (write)
            return transfer(handle->source(), handle->unit(), sector, buffer, count, true);
        ReadMedium callers(SourceReadLog::kCallersMedium, handle->sharedSource(), handle->unit());
        return readRescuing(handle->source(), callers, handle->unit(), sector, buffer, count);
    }
    // Without a caller's handle the medium is open for reading only.
    if (write)
        return false;
    uint32_t delivered = 0;
    return readDrive(drive, sector, buffer, count, delivered, true);
}

uint8_t SourceDriveNumber(const DriveEntry *source)
{
    if (!source)
        return 0;
    switch (source->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case OpticalDrive:
        if (const DiskDetail *disk = DiskDetailOf(source))
            return disk->DriveNumber;
        if (const VolumeDetail *volume = VolumeDetailOf(source))
            return volume->Letter;
        return 0;
    case Volume:
        if (const VolumeDetail *volume = VolumeDetailOf(source))
            return volume->IoDrive;
        return 0;
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage:
        theApp.g_bImageMode = 1;
        return 0;
    default:
        return 0;
    }
}
