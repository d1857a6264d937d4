#include "recovery/NtfsDataCopy.h"

#include "media/DosDir.h"
#include "platform/SaveFiles.h"
#include "recovery/Lznt1.h"
#include "recovery/NtfsRuns.h"
#include "recovery/SaveSources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

CopyOutcome CopyCompressed(NtfsSaveSource &source, const QByteArray &list, const CopyJob &job, ByteSink &sink)
{
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = job.sectorBytes;
    const uint64_t clusterBytes = uint64_t(spc) * sectorBytes;
    // A unit's stored part is at most its 16 clusters, whatever count the list claims.
    const uint64_t unitBytes = clusterBytes * kCompressionUnitClusters;
    std::unique_ptr<uint8_t[]> stored(new uint8_t[unitBytes]);
    std::unique_ptr<uint8_t[]> unit(new uint8_t[unitBytes]);
    uint64_t remaining = job.size;
    for (const CompressedRun &run : CompressedRunPlan(list, spc)) {
        if (remaining == 0)
            break;
        if (job.stopping && job.stopping())
            return CopyOutcome::Stopped;
        if (run.skipped)
            continue;
        CopyOutcome outcome = CopyOutcome::Done;
        uint64_t written = 0;
        CopyJob part = job;
        part.size = remaining;
        part.progress = {};
        if (run.sparse || run.sector < 0) {
            // A hole, or a run placed before the volume by a damaged list: zero bytes.
            const uint64_t bytes = run.compressed ? unitBytes : run.clusters * clusterBytes;
            std::vector<CopyExtent> zero;
            AppendExtent(zero, CopyExtent{0, bytes / sectorBytes, 1, true});
            outcome = CopyExtents(part, zero, sink, &written);
        } else if (run.compressed) {
            const uint32_t sectors =
                uint32_t(std::min<uint64_t>(run.clusters, kCompressionUnitClusters) * spc);
            std::memset(stored.get(), 0, size_t(unitBytes));
            if (!source.ReadSectors(uint64_t(run.sector), stored.get(), sectors)) {
                for (uint32_t i = 0; i < sectors; ++i) {
                    uint8_t *slot = stored.get() + size_t(i) * sectorBytes;
                    if (!source.ReadSectors(uint64_t(run.sector) + i, slot, 1))
                        std::memset(slot, 0, sectorBytes);
                }
            }
            std::memset(unit.get(), 0, size_t(unitBytes));
            unsigned int count = unsigned(unitBytes);
            Lznt1Decompress(unit.get(), &count, stored.get(), unsigned(uint64_t(sectors) * sectorBytes));
            written = std::min(remaining, unitBytes);
            if (!sink.Write(unit.get(), size_t(written)))
                return CopyOutcome::WriteFailed;
        } else {
            outcome = CopyExtents(part, {CopyExtent{uint64_t(run.sector), run.clusters * spc, spc, false}},
                                  sink, &written);
        }
        remaining -= std::min(remaining, written);
        if (outcome != CopyOutcome::Done)
            return outcome;
        if (job.progress)
            job.progress(job.size - remaining);
    }
    return CopyOutcome::Done;
}

} // namespace

CopyOutcome CopyNtfsData(NtfsSaveSource &source, DosDir &entry, const NtfsDataCopy &copy, ByteSink &sink)
{
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = std::max<uint32_t>(1, source.SectorBytes());
    const uint64_t clusterBytes = uint64_t(spc) * sectorBytes;
    CopyJob job;
    job.sectorBytes = sectorBytes;
    job.size = copy.size;
    job.onFailure = UnitFailure::PerSector;
    job.read = [&source](uint64_t sector, void *buffer, uint32_t sectors) {
        return source.ReadSectors(sector, buffer, sectors);
    };
    job.stopping = copy.stopping;
    job.progress = copy.progress;
    if (copy.size == 0)
        return CopyOutcome::Done;

    if (source.NoBoot()) {
        const uint64_t sectors = (copy.size + sectorBytes - 1) / sectorBytes;
        return CopyExtents(job, {CopyExtent{entry.nStart, sectors, 1, false}}, sink);
    }
    if (entry.bSignatureFound) {
        const uint64_t clusters = (copy.size + clusterBytes - 1) / clusterBytes;
        return CopyExtents(
            job, {CopyExtent{source.ClusterToSector(entry.nStart), clusters * spc, spc, false}}, sink);
    }
    QByteArray list;
    uint32_t residentOffset = 0;
    source.GetDataRuns(entry, list, residentOffset);
    if (list.isEmpty()) {
        QByteArray record, value;
        if (residentOffset == 0 || !source.ReadMftRecord(entry, record) ||
            !ResidentValue(record, residentOffset, value))
            return CopyOutcome::Done;
        const size_t n = size_t(std::min<uint64_t>(uint64_t(value.size()), copy.size));
        return sink.Write(value.constData(), n) ? CopyOutcome::Done : CopyOutcome::WriteFailed;
    }
    if (entry.bAllocFlag != 1)
        return CopyExtents(job, PlainRunExtents(list, spc), sink);
    return CopyCompressed(source, list, job, sink);
}
