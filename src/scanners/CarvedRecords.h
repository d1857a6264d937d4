#pragma once

// The records of carving that the FAT and exFAT scanners share with their carvers.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// UTF-16 units of a found name: 260 and a NUL.
inline constexpr size_t kFoundNameUnits = 261;

// Files a type folder below "Raw Files" takes after its first.
inline constexpr uint16_t kCarvedTypeFolderCap = 2500;

// One file found by carving, as the matching loop hands it to AddCarvedFile.
struct CarvedHit
{
    char typeName[16] = {};
    uint64_t start = 0; // first cluster (carving) or sector (sector scan)
    uint64_t size = 0;
    uint64_t embedded1Offset = 0;
    uint64_t embedded2Offset = 0;
    uint32_t embedded1Length = 0;
    uint32_t embedded2Length = 0;
    QByteArray dateText; // at most 32 bytes including the NUL; empty for none
    bool inUsedCluster = false; // found in a cluster the allocation marks in use
};

// The clusters a file of `size` bytes covers, at least one (none for clusters of no bytes).
inline uint64_t ClustersForSize(uint64_t size, uint64_t clusterBytes)
{
    if (clusterBytes == 0)
        return 0;
    return size / clusterBytes + (size % clusterBytes != 0 || size == 0);
}

// How a carved file's clusters are known, from the cluster it was found in.
enum class CarvedLayout : uint8_t
{
    FreeClusters, // a free cluster: read over the free clusters that follow (one run on exFAT)
    Table,        // a cluster in use: read as the allocation table gives its clusters from there
    NoTable,      // a cluster in use, or not known to be free, and no table: one run, and told
};

// A per-type folder below "Raw Files".
struct CarvedTypeFolder
{
    char name[16] = {};
    uint64_t parentId = 0;
    uint64_t id = 0;
    uint16_t fileCount = 0;
};

// The type name a signature's extension text gives a found file: "JPEG, JPG" -> "JPEG" and the
// like for the five paired texts; others unchanged (at most 15 characters).
QByteArray CarvedTypeName(const char *extension, size_t fieldSize);
