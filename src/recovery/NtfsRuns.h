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

// The value of a resident attribute at `attributeOffset` of an MFT record, bounded by the record:
// false when the attribute header or the value does not lie inside it.
bool ResidentValue(const QByteArray &record, uint32_t attributeOffset, QByteArray &value);
