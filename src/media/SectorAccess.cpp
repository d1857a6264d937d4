#include "media/SectorAccess.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"

#include <cerrno>
#include <cstring>

std::atomic<uint32_t> g_nSectorSize{0};
uint8_t g_nReadRetries = 1;
std::atomic<uint8_t> g_bFixedDiskPresent[26] = {};
std::atomic<uint8_t> g_bRemovableDiskPresent[26] = {};

namespace {

bool isStandardSectorSize(uint32_t bytes)
{
    return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

// Reads `count` bytes at `offset`. What the medium did not deliver is zeroed, so a caller never sees
// bytes of an earlier read; success needs at least one byte. `delivered` and `error` say how much
// arrived and, when the medium failed, its errno.
bool readSpan(SectorSource *source, uint64_t offset, void *buffer, uint32_t count, uint32_t &delivered,
              int &error)
{
    delivered = 0;
    error = 0;
    if (!source || !buffer)
        return false;
    errno = 0;
    const int64_t got = source->readAt(offset, buffer, count);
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

bool byteOffset(uint64_t sector, uint32_t unit, uint64_t &offset)
{
    if (unit == 0 || sector > UINT64_MAX / unit)
        return false;
    offset = sector * unit;
    return true;
}

// A read of ReadWriteSectors that fails partway or whole is read again in pieces of this size, and a
// piece that fails in single sectors, as imaging reads around a bad block: the readable sectors next
// to a bad one are delivered, and a bad region costs about one read a sector.
constexpr uint32_t kSplitPieceBytes = 32u << 10;

uint32_t pieceBytes(uint32_t unit)
{
    return std::max(unit, kSplitPieceBytes / unit * unit);
}

// A failed read worth reading again in parts: not one that stopped at the end of the medium, not a
// medium that is gone (each part would fail the same way) and not a run that is being stopped.
bool worthSplitting(int error)
{
    return error != 0 && error != ENODEV && error != ENXIO && error != ENOMEDIUM &&
           !theApp.g_bStop.load(std::memory_order_relaxed);
}

// Reads bytes [at, at + length) of a read at `sector` (byte `offset`) again, in pieces or single
// sectors, each told to the read log; a piece that fails or stops short is read again in single
// sectors. `any` is raised by every byte delivered. False once the medium ended, or a failure is not
// worth going on for: the rest is then zero, without further reads.
bool readParts(SectorSource *source, uint32_t unit, uint64_t sector, uint64_t offset, uint8_t *buffer,
               uint32_t at, uint32_t length, bool pieces, bool &any)
{
    const uint32_t part = pieces ? pieceBytes(unit) : unit;
    const uint32_t end = at + length;
    for (uint32_t pos = at; pos < end;) {
        const uint32_t n = std::min(part, end - pos);
        uint32_t got = 0;
        int error = 0;
        readSpan(source, offset + pos, buffer + pos, n, got, error);
        SourceReadLog::NoteRead(sector + pos / unit, unit, n, got, error, false);
        any = any || got != 0;
        bool goOn = got == n;
        if (!goOn && worthSplitting(error)) {
            // The whole sectors that came are kept, and the rest of a piece is read sector by
            // sector; a single sector stays unreadable with what came of it.
            const uint32_t kept = got / unit * unit;
            goOn = !pieces || n - kept <= unit ||
                   readParts(source, unit, sector, offset, buffer, pos + kept, n - kept, false, any);
        }
        pos += n;
        if (!goOn) {
            std::memset(buffer + pos, 0, end - pos);
            return false;
        }
    }
    return true;
}

// One transfer on an open medium. A read tells the scan's read log what it delivered and `delivered`
// receives the bytes it delivered from the buffer's start. A `split` read that fails partway or
// whole is read again in parts (readParts) and succeeds when any byte came; `delivered` still tells
// what its first read delivered.
bool transfer(SectorSource *source, uint32_t unit, uint64_t sector, void *buffer, uint32_t count, bool write,
              int openError = 0, uint32_t *delivered = nullptr, bool split = false)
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
                SourceReadLog::NoteRead(sector, unit, count, 0, openError ? openError : ENODEV, true);
        }
        return false;
    }
    if (write)
        return source->isWritable() && source->writeAt(offset, buffer, count) == static_cast<int64_t>(count);
    int error = 0;
    const bool ok = readSpan(source, offset, buffer, count, *delivered, error);
    if (!split || *delivered == count || count <= unit || !worthSplitting(error) ||
        offset > UINT64_MAX - count) {
        SourceReadLog::NoteRead(sector, unit, count, *delivered, error, false);
        return ok;
    }
    // Only what lies inside the medium is read again: past its end nothing was there to read.
    const uint64_t size = source->size();
    const uint32_t inside = size > offset ? uint32_t(std::min<uint64_t>(count, size - offset)) : count;
    const uint32_t first = std::min(*delivered, inside);
    SourceReadLog::NoteRead(sector, unit, inside, first, error, false);
    bool any = first != 0;
    const uint32_t kept = first / unit * unit;
    const uint32_t rest = inside - kept;
    // A rest of one sector failed as it is; one no larger than a piece goes straight to sectors.
    if (rest > unit)
        readParts(source, unit, sector, offset, static_cast<uint8_t *>(buffer), kept, rest,
                  rest > pieceBytes(unit), any);
    return any;
}

// The read behind ReadWriteSectors without a caller's handle: tried again while it fails. Only the
// last attempt tells the read log (a read that succeeds when tried again was read), and only the
// last attempt of a `split` read is read again in parts.
bool readDrive(uint8_t drive, uint64_t sector, void *buffer, uint32_t count, uint32_t &delivered, bool split)
{
    delivered = 0;
    if (theApp.g_bImageMode) {
        int error = 0;
        auto source = DeviceTable::instance().openImage(theApp.g_strImagePath, &error);
        return transfer(source.get(), kImageSectorUnit, sector, buffer, count, false, error, &delivered,
                        split);
    }
    const int attempts = drive >= 0x80 ? std::max<int>(1, g_nReadRetries) : 1;
    for (int attempt = 1; attempt < attempts; ++attempt) {
        const auto device = OpenDiskDevice(drive);
        uint64_t offset = 0;
        int error = 0;
        // A read that failed partway is tried again too: the next attempt may deliver the rest.
        if (device && byteOffset(sector, device->unit(), offset) &&
            readSpan(device->source(), offset, buffer, count, delivered, error) && error == 0)
            return true;
    }
    int openError = 0;
    const auto device = OpenDiskDevice(drive, &openError);
    if (!device) {
        transfer(nullptr, DriveSectorUnit(drive), sector, buffer, count, false, openError, &delivered);
        return false;
    }
    return transfer(device->source(), device->unit(), sector, buffer, count, false, 0, &delivered, split);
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
    return transfer(source.get(), kImageSectorUnit, sector, buffer, count, false, error, nullptr, true);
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
    if (handle)
        return handle->isValid() && transfer(handle->source(), handle->unit(), sector, buffer, count,
                                             write != 0, 0, nullptr, write == 0);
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
