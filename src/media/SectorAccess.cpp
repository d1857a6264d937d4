#include "media/SectorAccess.h"

#include "media/DriveEntry.h"
#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/ReadPosition.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"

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

// One transfer on an open medium. A read tells the scan's read log what it delivered and `delivered`
// receives the bytes it delivered from the buffer's start.
bool transfer(SectorSource *source, uint32_t unit, uint64_t sector, void *buffer, uint32_t count, bool write,
              int openError = 0, uint32_t *delivered = nullptr, Medium medium = SourceReadLog::kCallersMedium)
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
    // The medium's own sector size, which what failed is counted in, is asked for only then: on a
    // block device it costs a call into the system.
    SourceReadLog::NoteRead(medium, sector, unit, count, *delivered, error, false,
                            error != 0 ? source->reportedSectorSize() : 0);
    return ok;
}

// What the search for bad sectors reads of a medium of the sector layer, and where it tells what
// it found: the scan's read log. Sectors [first, end) are those of the request being read, whose
// buffer keeps zeros for the sectors the search does not deliver.
class LoggedReader : public BadSectorReader
{
public:
    LoggedReader(SectorSource *source, Medium medium, uint32_t unit, uint64_t first, uint64_t end)
        : m_source(source)
        , m_medium(medium)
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
    }
    bool knownUnreadable(uint64_t sector) override
    {
        uint64_t from = 0, to = 0;
        return SourceReadLog::KnownUnreadable(m_medium, sector, sector + 1, from, to);
    }
    bool deliveredBefore(uint64_t first, uint64_t end, uint64_t &from, uint64_t &to) override
    {
        return SourceReadLog::KnownDelivered(m_medium, first, end, from, to);
    }
    bool stopRequested() override { return theApp.g_bStop.load(std::memory_order_relaxed); }
    void leftZero(uint64_t first, uint64_t end) override
    {
        SourceReadLog::NoteZeroed(m_medium, std::max(first, m_first), std::min(end, m_end));
    }

private:
    SectorSource *m_source;
    Medium m_medium;
    uint32_t m_unit;
    uint64_t m_first;
    uint64_t m_end;
};

// One search for bad sectors at a time, and one read at a time of a medium that failed a read: a
// failing disk is not helped by more reads at once, a read that waits may find its sectors settled
// by the search before it, and a stop waits for one read at most.
QRecursiveMutex g_searchLock;

// Sectors [first, end) of a read at `sector` (byte `offset`), as one read; if it fails partway or
// whole, what it did not deliver is read again around its bad sectors (ReadAroundBadSectors), a
// single sector too: through the cache a read fails the whole page around a bad sector. A medium
// gone and a stopped run are not read again: the first counts what it missed as unreadable, a
// stopped run as zeros only (it never tried those sectors one by one; a later read reads them).
bool readRun(SectorSource *source, Medium medium, uint32_t unit, uint64_t sector, uint64_t offset,
             uint8_t *buffer, uint32_t count, uint64_t first, uint64_t end)
{
    const uint32_t start = uint32_t(first * unit);
    const uint32_t n = uint32_t(std::min<uint64_t>(end * unit, count) - start);
    const ReadPosition::Reading reading(sector + first);
    uint32_t got = 0;
    int error = 0;
    const bool around = source->readsAroundCache();
    const bool ok = ReadSpan(source, offset + start, buffer + start, n, got, error, around);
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
    LoggedReader reader(source, medium, unit, from, to);
    const QMutexLocker lock(&g_searchLock);
    // A search before this one may have settled some of these sectors: those it found unreadable are
    // zeros (they already are), and only the stretches between them are searched.
    bool again = false;
    for (uint64_t at = from; at < to;) {
        uint64_t known = to, knownEnd = to;
        const bool anyKnown = SourceReadLog::KnownUnreadable(medium, at, to, known, knownEnd);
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
bool readRescuing(SectorSource *source, Medium medium, uint32_t unit, uint64_t sector, void *buffer,
                  uint32_t count, int openError = 0)
{
    uint64_t offset = 0;
    if (!source || count == 0 || !byteOffset(sector, unit, offset) || offset > UINT64_MAX - count)
        return transfer(source, unit, sector, buffer, count, false, openError, nullptr, medium);
    auto *bytes = static_cast<uint8_t *>(buffer);
    const uint64_t sectors = (uint64_t(count) + unit - 1) / unit;
    const uint64_t end = sector > UINT64_MAX - sectors ? UINT64_MAX : sector + sectors;
    const QMutexLocker oneAtATime(source->hasFailedRead() ? &g_searchLock : nullptr);
    bool any = false;
    for (uint64_t at = sector; at < end;) {
        uint64_t from = end;
        uint64_t to = end;
        const bool known = SourceReadLog::KnownUnreadable(medium, at, end, from, to);
        if (from > at)
            any = readRun(source, medium, unit, sector, offset, bytes, count, at - sector, from - sector) ||
                  any;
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

// The read behind ReadWriteSectors without a caller's handle: tried again while it fails. Only the
// last attempt tells the read log (a read that succeeds when tried again was read), and only the
// last attempt of a `rescue` read is read again around its bad sectors.
bool readDrive(uint8_t drive, uint64_t sector, void *buffer, uint32_t count, uint32_t &delivered, bool rescue)
{
    delivered = 0;
    const Medium medium = driveMedium(drive);
    if (theApp.g_bImageMode) {
        int error = 0;
        auto source = DeviceTable::instance().openImage(theApp.g_strImagePath, &error);
        if (rescue)
            return readRescuing(source.get(), medium, kImageSectorUnit, sector, buffer, count, error);
        return transfer(source.get(), kImageSectorUnit, sector, buffer, count, false, error, &delivered,
                        medium);
    }
    const int attempts = drive >= 0x80 ? std::max<int>(1, g_nReadRetries) : 1;
    for (int attempt = 1; attempt < attempts; ++attempt) {
        const auto device = OpenDiskDevice(drive);
        uint64_t offset = 0;
        int error = 0;
        // A read that failed partway is tried again too: the next attempt may deliver the rest.
        if (device && byteOffset(sector, device->unit(), offset) &&
            ReadSpan(device->source(), offset, buffer, count, delivered, error,
                     device->source()->readsAroundCache()) &&
            error == 0)
            return true;
    }
    int openError = 0;
    const auto device = OpenDiskDevice(drive, &openError);
    if (!device) {
        transfer(nullptr, DriveSectorUnit(drive), sector, buffer, count, false, openError, &delivered,
                 medium);
        return false;
    }
    if (rescue)
        return readRescuing(device->source(), medium, device->unit(), sector, buffer, count);
    return transfer(device->source(), device->unit(), sector, buffer, count, false, 0, &delivered, medium);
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
    return readRescuing(source.get(), SourceReadLog::kImageMedium, kImageSectorUnit, sector, buffer, count,
                        error);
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
        return readRescuing(handle->source(), SourceReadLog::kCallersMedium, handle->unit(), sector, buffer,
                            count);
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
