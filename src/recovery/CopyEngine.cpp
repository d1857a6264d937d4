#include "recovery/CopyEngine.h"

#include "platform/SaveFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
    const size_t bytes = size_t(sectors) * job.sectorBytes;
    std::memset(buffer, 0, bytes);
    readable = sectors;
    if (job.read(sector, buffer, sectors))
        return true;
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
    const uint32_t requestSectors =
        std::max<uint32_t>(maxUnit, job.requestBytes / job.sectorBytes / maxUnit * maxUnit);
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
            if (extent.zero)
                std::memset(buffer.get(), 0, size_t(sectors) * job.sectorBytes);
            else
                ended = !ReadRequest(job, extent.sector + offset, sectors, extent.unit, buffer.get(), readable);
            const uint64_t bytes = std::min<uint64_t>(uint64_t(readable) * job.sectorBytes, job.size - done);
            if (bytes > 0 && !sink.Write(buffer.get(), size_t(bytes)))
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
