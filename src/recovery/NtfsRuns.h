#pragma once

// Reading the packed NTFS run lists the scanner hands to the saver, and resident values.
//
// Plain list, 14 bytes an entry: u32 0, u32 cluster count, u32 raw offset, u8 offset-field size
// (0 = sparse run), u8 marker ("S" first run, "M" the others).
// Compressed list, 12 bytes an entry: u32 cluster count, u32 raw offset, u8 offset-field size,
// u8 marker, u8 compressed flag (the stored clusters of one compression unit), u8 sparse flag.

#include "recovery/CopyEngine.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// Sector extents of a plain list (sectors of the volume; sparse runs as zero extents).
std::vector<CopyExtent> PlainRunExtents(const QByteArray &list, uint32_t sectorsPerCluster);

struct CompressedRun
{
    int64_t sector = 0; // first sector of the run (volume); may be negative on a damaged list
    uint64_t clusters = 0;
    bool compressed = false;
    bool sparse = false;  // a hole: zero bytes
    bool skipped = false; // neither data nor hole (the tail of a compressed unit)
};
std::vector<CompressedRun> CompressedRunPlan(const QByteArray &list, uint32_t sectorsPerCluster);

// Clusters of one compression unit.
constexpr uint32_t kCompressionUnitClusters = 16;

// One step of writing a compressed stream out.
struct CompressedStep
{
    enum class Kind : uint8_t
    {
        Zero, // `sectors` of zero bytes
        Unit, // a compression unit to expand from `sectors` stored sectors at `sector`
        Copy, // `sectors` stored as they are at `sector`
    };
    Kind kind = Kind::Zero;
    uint64_t sector = 0;
    uint64_t sectors = 0;
};
// The steps of a compressed list, in order: a hole, or a run a damaged list places before the
// volume, gives zeros (a whole unit when it stands for a unit stored compressed); a unit stored
// compressed gives its stored clusters, at most a unit's, to expand; other runs are copied; the
// tails of units that give neither data nor hole are passed over. The writer stops at the size.
std::vector<CompressedStep> CompressedWritePlan(const QByteArray &list, uint32_t sectorsPerCluster);

// One compression unit expanded from its stored bytes into `unit` (`unitBytes`), zero past what
// the stream gives.
void ExpandCompressionUnit(const uint8_t *stored, size_t storedBytes, uint8_t *unit, size_t unitBytes);

// The value of a resident attribute at `attributeOffset` of an MFT record, bounded by the record:
// false when the attribute header or the value does not lie inside it.
bool ResidentValue(const QByteArray &record, uint32_t attributeOffset, QByteArray &value);
