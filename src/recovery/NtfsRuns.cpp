/*
 * Turns the packed run tables into sector plans for the saver and takes resident values out of MFT
 * records. Both list decoders keep a running sector position that SignedOffset's sign-extended
 * cluster deltas move. PlainRunExtents yields copy extents at once, while CompressedWritePlan
 * turns the entries that CompressedRunPlan places into zero, expand and copy steps.
 * ExpandCompressionUnit and ResidentValue stand alone for the work on one unit or one attribute.
 */
#include "recovery/NtfsRuns.h"

#include "media/ByteReader.h"
#include "recovery/Lznt1.h"

#include <algorithm>
#include <cstring>

namespace {

// Sign-extends the low `size` bytes of raw, and a size of 0 or of 4 and more takes all 32 bits as
// signed. For size 1 and raw 0xF0: bits is 8, value is 240, the top bit is set, so the delta is
// 240 - 256 = -16 clusters.
int64_t SignedOffset(uint32_t raw, uint8_t size)
{
    if (size == 0 || size >= 4)
        return int64_t(int32_t(raw));
    const unsigned bits = size * 8u;
    const uint32_t value = raw & ((1u << bits) - 1);
    const bool negative = (value >> (bits - 1)) & 1u;
    return negative ? int64_t(value) - (int64_t(1) << bits) : int64_t(value);
}

} // namespace

std::vector<CopyExtent> PlainRunExtents(const QByteArray &list, uint32_t sectorsPerCluster)
{
    std::vector<CopyExtent> extents;
    const ByteReader bytes(list);
    const uint64_t spc = sectorsPerCluster;
    int64_t position = 0;
    // Positions are in volume sectors: an "S" entry sets an absolute start and the others move by
    // a signed cluster delta times spc. For spc 8, S with raw 100 gives 800, then a one-byte
    // offset 0xF0 gives 800 - 128 = 672. A trailing partial entry is ignored.
    for (size_t at = 0; at + 14 <= bytes.size(); at += 14) {
        const uint64_t count = bytes.u32le(at + 4);
        const uint32_t raw = bytes.u32le(at + 8);
        const uint8_t size = bytes.u8(at + 12);
        const uint8_t marker = bytes.u8(at + 13);
        if (size == 0) {
            AppendExtent(extents, CopyExtent{0, count * spc, 1, true});
            continue;
        }
        if (marker == 'S')
            position = int64_t(spc * raw);
        else
            position += SignedOffset(raw, size > 4 ? 4 : size) * int64_t(spc);
        if (position < 0) // a damaged list points before the volume: nothing readable there
            AppendExtent(extents, CopyExtent{0, count * spc, 1, true});
        else
            AppendExtent(extents, CopyExtent{uint64_t(position), count * spc, uint32_t(spc), false});
    }
    return extents;
}

std::vector<CompressedRun> CompressedRunPlan(const QByteArray &list, uint32_t sectorsPerCluster)
{
    std::vector<CompressedRun> runs;
    const ByteReader bytes(list);
    const int64_t spc = sectorsPerCluster;
    int64_t position = 0;
    // Where the offset of the last entry with an offset field counts from: the position before it,
    // or the volume start for an "S" entry (the first run of a record, which may be a later record
    // of an attribute list).
    int64_t remembered = 0;
    bool lastNegative = false;
    int64_t previousEnd = 0;
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
        CompressedRun run;
        run.clusters = bytes.u32le(at);
        const uint32_t raw = bytes.u32le(at + 4);
        const uint8_t size = bytes.u8(at + 8);
        const uint8_t marker = bytes.u8(at + 9);
        run.compressed = bytes.u8(at + 10) != 0;
        const bool sparseFlag = bytes.u8(at + 11) != 0;
        // No offset field and no stored value: a hole or the unused tail of a compressed unit.
        // Either way it is placed right after the previous run, where a following split unit after
        // a backward offset will also start.
        if (size == 0 && raw == 0) {
            run.sparse = sparseFlag;
            run.skipped = !sparseFlag;
            run.compressed = false;
            run.sector = previousEnd;
        } else if (size > 0) {
            remembered = marker == 'S' ? 0 : position;
            if (marker == 'S') {
                position = spc * int64_t(raw);
                lastNegative = false;
            } else {
                const int64_t delta = SignedOffset(raw, size > 4 ? 4 : size);
                position += delta * spc;
                lastNegative = delta < 0;
            }
            run.sector = position;
        } else {
            // A unit split off a longer run: it starts inside that run. After a backward offset the
            // stored value cannot be added to the earlier position; the run before it ends where
            // this one starts.
            run.sector = lastNegative ? previousEnd : remembered + int64_t(raw) * spc;
        }
        // Kept for every entry, holes and tails included, since the next entry without an offset
        // may start here; for spc 8, a run at 800 of 16 clusters ends at 928.
        previousEnd = run.sector + int64_t(run.clusters) * spc;
        runs.push_back(run);
    }
    return runs;
}

std::vector<CompressedStep> CompressedWritePlan(const QByteArray &list, uint32_t sectorsPerCluster)
{
    std::vector<CompressedStep> steps;
    const uint64_t spc = sectorsPerCluster;
    for (const CompressedRun &run : CompressedRunPlan(list, sectorsPerCluster)) {
        if (run.skipped)
            continue;
        CompressedStep step;
        if (run.sparse || run.sector < 0) {
            step.kind = CompressedStep::Kind::Zero;
            // A sparse entry arrives with compressed cleared, so only a compressed run placed
            // before the volume is widened to a whole unit of zeros.
            step.sectors = (run.compressed ? kCompressionUnitClusters : run.clusters) * spc;
        } else if (run.compressed) {
            step.kind = CompressedStep::Kind::Unit;
            step.sector = uint64_t(run.sector);
            step.sectors = std::min<uint64_t>(run.clusters, kCompressionUnitClusters) * spc;
        } else {
            step.kind = CompressedStep::Kind::Copy;
            step.sector = uint64_t(run.sector);
            step.sectors = run.clusters * spc;
        }
        steps.push_back(step);
    }
    return steps;
}

void ExpandCompressionUnit(const uint8_t *stored, size_t storedBytes, uint8_t *unit, size_t unitBytes)
{
    std::memset(unit, 0, unitBytes);
    unsigned int count = unsigned(unitBytes);
    Lznt1Decompress(unit, &count, stored, unsigned(storedBytes));
}

bool ResidentValue(const QByteArray &record, uint32_t attributeOffset, QByteArray &value)
{
    value.clear();
    const ByteReader bytes(record);
    uint16_t length = 0;
    uint16_t valueOffset = 0;
    if (!bytes.readU16LE(size_t(attributeOffset) + 16, length) ||
        !bytes.readU16LE(size_t(attributeOffset) + 20, valueOffset))
        return false;
    // A value offset below 24 would fall inside the resident attribute header, so the value is
    // taken to start no earlier than 24 bytes into the attribute.
    const size_t start = size_t(attributeOffset) + (valueOffset >= 24 ? valueOffset : 24);
    if (!bytes.has(start, length))
        return false;
    value = record.mid(qsizetype(start), length);
    return true;
}
