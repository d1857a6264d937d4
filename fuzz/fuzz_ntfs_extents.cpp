// libFuzzer entry: where the bytes of NTFS files lie, as the savers and the free-cluster search work
// it out from hostile bytes. The first input byte chooses the sectors per cluster (1 to 128); the
// rest is in parts (InputParts.h): the packed run list the scanner hands to the saver, read both as
// a plain list (sector extents) and as a compressed one (the unit plan and the write steps); the
// stored bytes of one compression unit, expanded into a unit of exactly its size; a $Bitmap fed to
// the free-extent collector in chunks whose size the next input byte chooses; an MFT record and the
// offset of a resident attribute in it. Seeds come from make_ntfsextents_seeds.py.
//
// fuzz-max-len: 262144
// fuzz-seeds: ntfsextents lznt1

#include "recovery/NtfsRuns.h"
#include "scanners/ntfs/NtfsBitmap.h"

#include "InputParts.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

void runLists(const QByteArray &list, uint32_t spc)
{
    PlainRunExtents(list, spc);
    CompressedRunPlan(list, spc);
    for (const CompressedStep &step : CompressedWritePlan(list, spc)) {
        // A unit never reads more than its own clusters.
        if (step.kind == CompressedStep::Kind::Unit && step.sectors > uint64_t(kCompressionUnitClusters) * spc)
            std::abort();
    }
}

void unit(const QByteArray &stored, uint32_t spc)
{
    // Units of clusters up to 4 KiB: larger ones only take longer to allocate under the sanitizers.
    const size_t unitBytes = size_t(std::min<uint32_t>(spc, 8)) * 512 * kCompressionUnitClusters;
    std::unique_ptr<uint8_t[]> expanded(new uint8_t[unitBytes]);
    const size_t storedBytes = std::min<size_t>(size_t(stored.size()), unitBytes);
    ExpandCompressionUnit(reinterpret_cast<const uint8_t *>(stored.constData()), storedBytes, expanded.get(),
                          unitBytes);
}

void bitmap(const QByteArray &bits, size_t chunk)
{
    // As many clusters as the bits give, less a few, so that the last byte is cut.
    const uint64_t clusters = uint64_t(bits.size()) * 8 > 3 ? uint64_t(bits.size()) * 8 - 3 : 0;
    FreeExtentCollector collector(clusters);
    for (qsizetype at = 0; at < bits.size(); at += qsizetype(chunk)) {
        const size_t n = std::min<size_t>(chunk, size_t(bits.size() - at));
        collector.Feed(reinterpret_cast<const uint8_t *>(bits.constData() + at), n);
    }
    // Extents in ascending order, apart from each other, inside the volume.
    uint64_t end = 0;
    bool first = true;
    for (const FreeExtent &e : collector.Take()) {
        if (e.count == 0 || (!first && e.first <= end) || e.first + e.count > clusters)
            std::abort();
        end = e.first + e.count;
        first = false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t spc = 1u << (data[0] & 7);
    const size_t chunk = size_t(data[1]) + 1;
    const std::vector<QByteArray> parts = SplitInputParts(data + 2, size - 2, 4);
    runLists(InputPart(parts, 0), spc);
    unit(InputPart(parts, 1), spc);
    bitmap(InputPart(parts, 2), chunk);
    const QByteArray record = InputPart(parts, 3);
    QByteArray value;
    for (uint32_t offset : {0u, 0x38u, 0x98u, uint32_t(record.size()), 0xFFFFFFF0u})
        ResidentValue(record, offset, value);
    return 0;
}
