/*
 * Copies a found NTFS file's data into a sink and tallies sectors read, unreadable, unread and cut
 * and bytes written. Files without a boot sector or found by signature go as one carved extent,
 * and resident data is taken from the MFT record. Plain runs go to CopyExtents. Compressed files
 * follow CompressedWritePlan: each unit's stored sectors are read once, expanded and written,
 * while zero and plain steps go through CopyExtents. ReadStoredUnit reads a unit like
 * ReadStoredUnitOnce but reads around a failed read rather than ending there.
 */
#include "recovery/NtfsDataCopy.h"

#include "media/DosDir.h"
#include "platform/SaveFiles.h"
#include "recovery/NtfsRuns.h"
#include "recovery/SaveSources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The stored sectors of one compression unit into `stored` (zeros past them), as a preview reads
// them: in one read, which ends the copy where it fails. False then: the unit is not expanded, and
// the rest of the copy's `remaining` bytes is counted cut.
bool ReadStoredUnitOnce(NtfsSaveSource &source, uint64_t sector, uint32_t sectors, uint32_t sectorBytes,
                        std::vector<uint8_t> &stored, uint64_t remaining, CopyCount &count)
{
    std::fill(stored.begin(), stored.end(), 0);
    // No more sectors are read than the buffer holds.
    sectors = uint32_t(std::min<uint64_t>(sectors, stored.size() / std::max<uint32_t>(1, sectorBytes)));
    // What lies past the source's end is not read: zeros, unreadable.
    const uint64_t end = source.SectorEnd();
    // Example: end 1000, sector 995 and 16 sectors give 5 inside and 11 counted unreadable.
    const uint32_t inside = sector < end ? uint32_t(std::min<uint64_t>(sectors, end - sector)) : 0;
    count.unreadable += sectors - inside;
    if (inside == 0)
        return true;
    const uint32_t got = std::min(source.ReadDelivered(sector, stored.data(), inside), inside);
    count.read += got;
    if (got == inside)
        return true;
    // The rest of the copy is counted as cut in sectors, rounded up and at least one: 1000 bytes
    // of 512-byte sectors count 2.
    count.cut += std::max<uint64_t>(1, remaining / sectorBytes + (remaining % sectorBytes != 0));
    return false;
}

CopyOutcome CopyCompressed(NtfsSaveSource &source, const QByteArray &list, const CopyJob &job, ByteSink &sink,
                           CopyCount &count)
{
    // At least 1, so a zero from the source cannot empty the unit buffers.
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = job.sectorBytes;
    // A unit's stored part is at most its 16 clusters, whatever count the list claims.
    const uint64_t unitBytes = uint64_t(spc) * sectorBytes * kCompressionUnitClusters;
    // Both buffers are sized once and reused for every unit.
    std::vector<uint8_t> stored(static_cast<size_t>(unitBytes));
    std::vector<uint8_t> unit(static_cast<size_t>(unitBytes));
    uint64_t remaining = job.size;
    for (const CompressedStep &step : CompressedWritePlan(list, spc)) {
        // The plan can reach past the file's size; the copy stops once the size is written.
        if (remaining == 0)
            break;
        if (job.stopping && job.stopping())
            return CopyOutcome::Stopped;
        CopyOutcome outcome = CopyOutcome::Done;
        uint64_t written = 0;
        if (step.kind == CompressedStep::Kind::Unit) {
            if (!ReadStoredUnitOnce(source, step.sector, uint32_t(step.sectors), sectorBytes, stored, remaining,
                                    count))
                return CopyOutcome::ReadEnded;
            ExpandCompressionUnit(stored.data(), size_t(step.sectors) * sectorBytes, unit.data(),
                                  unit.size());
            // The last unit is cut to the bytes still owed.
            written = std::min(remaining, unitBytes);
            if (!sink.Write(unit.data(), size_t(written)))
                return CopyOutcome::WriteFailed;
            count.written += written;
        } else {
            std::vector<CopyExtent> extents;
            if (step.kind == CompressedStep::Kind::Zero)
                AppendExtent(extents, CopyExtent{0, step.sectors, 1, true});
            else
                extents.push_back(CopyExtent{step.sector, step.sectors, spc, false});
            CopyJob part = job;
            // The part may copy at most what is still owed; its own progress is cleared, since
            // progress is reported below for the whole file.
            part.size = remaining;
            part.progress = {};
            CopyCount partCount;
            outcome = CopyExtents(part, extents, sink, &partCount);
            written = partCount.written;
            count += partCount;
        }
        // A part that wrote more than was owed cannot make remaining wrap below zero.
        remaining -= std::min(remaining, written);
        if (outcome != CopyOutcome::Done)
            return outcome;
        if (job.progress)
            job.progress(job.size - remaining);
    }
    return CopyOutcome::Done;
}

} // namespace

bool ReadStoredUnit(NtfsSaveSource &source, uint64_t sector, uint32_t sectors, uint32_t sectorBytes,
                    std::vector<uint8_t> &stored, CopyCount &count, const std::function<bool()> &stopping)
{
    std::fill(stored.begin(), stored.end(), 0);
    sectors = uint32_t(std::min<uint64_t>(sectors, stored.size() / std::max<uint32_t>(1, sectorBytes)));
    // What lies past the source's end is not read: zeros, unreadable.
    const uint64_t end = source.SectorEnd();
    const uint32_t inside = sector < end ? uint32_t(std::min<uint64_t>(sectors, end - sector)) : 0;
    count.unreadable += sectors - inside;
    sectors = inside;
    if (sectors == 0)
        return true;
    const uint32_t got = std::min(source.ReadDelivered(sector, stored.data(), sectors), sectors);
    if (got == sectors) {
        count.read += got;
        return true;
    }
    // Everything past the delivered sectors is zeroed before the reads around the failure.
    std::fill(stored.begin() + ptrdiff_t(size_t(got) * sectorBytes), stored.end(), 0);
    const SectorRead read = [&source](uint64_t at, void *buffer, uint32_t n) {
        return source.ReadDelivered(at, buffer, n);
    };
    const std::vector<ReadFate> fates =
        ReadAroundFailedRead(read, sectorBytes, sector, sectors, stored.data(), got, stopping);
    for (const ReadFate f : fates)
        ++(f == ReadFate::Delivered ? count.read : f == ReadFate::Failed ? count.unreadable : count.unread);
    // True when FirstUnread returns the number of fates.
    return FirstUnread(fates) == fates.size();
}

CopyExtent NtfsCarvedExtent(const NtfsSaveSource &source, const DosDir &entry, uint64_t size)
{
    const uint64_t sectorBytes = std::max<uint32_t>(1, source.SectorBytes());
    if (source.NoBoot()) {
        // Device sectors of the scanned range: one before its start is another volume's.
        const uint64_t sectors = size / sectorBytes + (size % sectorBytes != 0);
        // A start before the scanned range gives the UINT64_MAX no-sector value.
        return CopyExtent{entry.nStart < source.StartSector() ? UINT64_MAX : entry.nStart, sectors, 1, false};
    }
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint64_t clusterBytes = spc * sectorBytes;
    // Example: 5000 bytes with 8 sectors of 512 bytes per cluster make 2 clusters, 16 sectors.
    const uint64_t clusters = size / clusterBytes + (size % clusterBytes != 0);
    // A count that would overflow is held at UINT64_MAX.
    const uint64_t sectors = clusters > UINT64_MAX / spc ? UINT64_MAX : clusters * spc;
    return CopyExtent{source.ClusterToSector(entry.nStart), sectors, spc, false};
}

CopyOutcome CopyNtfsData(NtfsSaveSource &source, DosDir &entry, const NtfsDataCopy &copy, ByteSink &sink,
                         CopyCount *count)
{
    CopyCount local;
    // Counts go to the caller's tally when one is given, to a local one otherwise.
    CopyCount &tally = count ? *count : local;
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = std::max<uint32_t>(1, source.SectorBytes());
    CopyJob job;
    job.sectorBytes = sectorBytes;
    job.size = copy.size;
    // A read that fails ends the copy rather than being read around.
    job.onFailure = UnitFailure::EndRead;
    job.readSectors = [&source](uint64_t sector, void *buffer, uint32_t sectors) {
        return source.ReadDelivered(sector, buffer, sectors);
    };
    job.stopping = copy.stopping;
    job.progress = copy.progress;
    job.sourceEnd = source.SectorEnd();
    // An empty file writes nothing and reads nothing.
    if (copy.size == 0)
        return CopyOutcome::Done;

    // Plain data is copied as far as the save copies it: no zeros for a size past the volume.
    const auto copyOnSource = [&](const std::vector<CopyExtent> &extents) {
        CopyJob clipped = job;
        ClipToSource(clipped, extents);
        return CopyExtents(clipped, extents, sink, &tally);
    };
    if (source.NoBoot() || entry.bSignatureFound)
        return copyOnSource({NtfsCarvedExtent(source, entry, copy.size)});
    QByteArray list;
    uint32_t residentOffset = 0;
    source.GetDataRuns(entry, list, residentOffset);
    if (list.isEmpty()) {
        QByteArray record, value;
        // No runs and no resident offset: nothing to copy.
        if (residentOffset == 0)
            return CopyOutcome::Done;
        if (!source.ReadMftRecord(entry, record)) {
            // The whole MFT record counts as unreadable when it cannot be read.
            tally.unreadable += kMftRecordSectors;
            return CopyOutcome::Done;
        }
        tally.read += kMftRecordSectors;
        if (!ResidentValue(record, residentOffset, value))
            return CopyOutcome::Done;
        // The resident value is cut to the file's size.
        const size_t n = size_t(std::min<uint64_t>(uint64_t(value.size()), copy.size));
        if (!sink.Write(value.constData(), n))
            return CopyOutcome::WriteFailed;
        tally.written += n;
        return CopyOutcome::Done;
    }
    // Only an allocation flag of 1 takes the compressed path; every other value is copied as plain
    // runs.
    if (entry.bAllocFlag != 1)
        return copyOnSource(PlainRunExtents(list, spc));
    return CopyCompressed(source, list, job, sink, tally);
}
