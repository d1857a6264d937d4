#include "recovery/CopyEngine.h"

#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "platform/SectorSource.h"

#include <algorithm>
#include <cstring>
#include <memory>

std::function<bool(uint64_t, int &, uint64_t &)> DirectFileMapping(uint8_t drive)
{
    auto &table = DeviceTable::instance();
    const bool imageMode = theApp.g_bImageMode != 0;
    const std::shared_ptr<SectorSource> source =
        imageMode ? table.openImage(theApp.g_strImagePath) : table.openSource(drive);
    auto file = std::dynamic_pointer_cast<FileSectorSource>(source);
    if (!file || file->isBlockDevice())
        return {};
    const uint64_t unit = imageMode ? kImageSectorUnit : DriveSectorUnit(drive);
    return [file, unit](uint64_t sector, int &fd, uint64_t &byteOffset) {
        if (sector > UINT64_MAX / unit)
            return false;
        fd = file->nativeHandle();
        byteOffset = sector * unit;
        return fd >= 0;
    };
}

void AppendExtent(std::vector<CopyExtent> &extents, const CopyExtent &extent)
{
    if (extent.sectors == 0)
        return;
    if (!extents.empty()) {
        CopyExtent &last = extents.back();
        if (last.zero == extent.zero && last.unit == extent.unit &&
            (extent.zero || last.sector + last.sectors == extent.sector) &&
            last.sectors <= UINT64_MAX - extent.sectors) {
            last.sectors += extent.sectors;
            return;
        }
    }
    extents.push_back(extent);
}

namespace {

// Reads `sectors` sectors from `sector` into `buffer`, falling back unit by unit and then as the
// job says. False when a unit failed under EndCopy; `readable` then holds the sectors before it.
bool ReadRequest(const CopyJob &job, uint64_t sector, uint32_t sectors, uint32_t unit, uint8_t *buffer,
                 uint32_t &readable)
{
    // A successful read fills the whole request (the sector layer zero-fills a short one).
    readable = sectors;
    if (job.read(sector, buffer, sectors))
        return true;
    std::memset(buffer, 0, size_t(sectors) * job.sectorBytes);
    unit = std::max<uint32_t>(1, unit);
    for (uint32_t at = 0; at < sectors; at += unit) {
        const uint32_t n = std::min(unit, sectors - at);
        uint8_t *slot = buffer + size_t(at) * job.sectorBytes;
        std::memset(slot, 0, size_t(n) * job.sectorBytes);
        if (sectors != n && job.read(sector + at, slot, n))
            continue;
        switch (job.onFailure) {
        case UnitFailure::PerSector:
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t *one = slot + size_t(i) * job.sectorBytes;
                if (!job.read(sector + at + i, one, 1))
                    std::memset(one, 0, job.sectorBytes);
            }
            break;
        case UnitFailure::Zero:
            std::memset(slot, 0, size_t(n) * job.sectorBytes);
            break;
        case UnitFailure::EndCopy:
            readable = at;
            return false;
        }
    }
    return true;
}

} // namespace

CopyOutcome CopyExtents(const CopyJob &job, const std::vector<CopyExtent> &extents, ByteSink &sink,
                        uint64_t *written)
{
    uint64_t done = 0;
    if (written)
        *written = 0;
    if (job.sectorBytes == 0)
        return CopyOutcome::Done;
    // A request holds whole units; a unit larger than the request size gets a request of its own.
    uint32_t maxUnit = 1;
    for (const CopyExtent &e : extents)
        maxUnit = std::max(maxUnit, e.unit);
    uint32_t requestSectors = std::max<uint32_t>(maxUnit, job.requestBytes / job.sectorBytes / maxUnit * maxUnit);
    // A small file needs no more buffer than its own sectors (previews copy many small files).
    const uint64_t sizeSectors = (job.size + job.sectorBytes - 1) / job.sectorBytes;
    if (sizeSectors < requestSectors)
        requestSectors = std::max<uint32_t>(maxUnit, uint32_t((sizeSectors + maxUnit - 1) / maxUnit * maxUnit));
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(requestSectors) * job.sectorBytes]);

    for (const CopyExtent &extent : extents) {
        uint64_t offset = 0;
        while (offset < extent.sectors && done < job.size) {
            if (job.stopping && job.stopping())
                return CopyOutcome::Stopped;
            const uint64_t wantedSectors =
                (job.size - done + job.sectorBytes - 1) / job.sectorBytes; // no reads past the size
            const uint32_t sectors = uint32_t(
                std::min<uint64_t>({uint64_t(requestSectors), extent.sectors - offset, wantedSectors}));
            uint32_t readable = sectors;
            bool ended = false;
            const uint64_t wanted = std::min<uint64_t>(uint64_t(sectors) * job.sectorBytes, job.size - done);
            // Straight from an image file where the sink can: the same bytes without a round trip
            // through this buffer. What the kernel did not copy is read as usual.
            uint64_t copied = 0;
            int fd = -1;
            uint64_t byteOffset = 0;
            if (!extent.zero && job.direct && job.direct(extent.sector + offset, fd, byteOffset)) {
                const int64_t n = sink.CopyFromFile(fd, byteOffset, wanted);
                if (sink.Error())
                    return CopyOutcome::WriteFailed;
                copied = n > 0 ? uint64_t(n) : 0;
            }
            if (copied < wanted) {
                if (extent.zero)
                    std::memset(buffer.get(), 0, size_t(sectors) * job.sectorBytes);
                else
                    ended = !ReadRequest(job, extent.sector + offset, sectors, extent.unit, buffer.get(), readable);
            }
            const uint64_t bytes =
                copied >= wanted ? wanted
                                 : std::max(copied, std::min<uint64_t>(uint64_t(readable) * job.sectorBytes, wanted));
            if (bytes > copied && !sink.Write(buffer.get() + copied, size_t(bytes - copied)))
                return CopyOutcome::WriteFailed;
            done += bytes;
            if (written)
                *written = done;
            if (ended)
                return CopyOutcome::ReadEnded;
            offset += sectors;
            if (job.progress)
                job.progress(done);
        }
        if (done >= job.size)
            break;
    }
    return CopyOutcome::Done;
}
