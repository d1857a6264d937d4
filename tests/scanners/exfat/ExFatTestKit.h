#pragma once

// Helpers of the exFAT scanner tests: the fixture volumes of tests/fixtures/exfat (made by
// scripts/make-fixtures-exfat.sh), served from memory so that a test can damage any byte. The
// signature list, the recording results window and the memory volume are the FAT tests' own.

#include "scanners/fat/FatTestKit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class CexFAT;

// A fixture volume, uncompressed; empty when it is missing.
QByteArray ExFatFixture(const QString &name);

// Offsets in the small fixture (8 MiB, 4 KiB clusters, heap at sector 4096, root at cluster 5).
struct ExFatGeometry
{
    uint64_t heapSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t fatSector = 0;
    uint32_t fatLength = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    qsizetype clusterOffset(uint64_t cluster) const
    {
        return qsizetype((heapSector + (cluster - 2) * sectorsPerCluster) * 512);
    }
};
// Read straight from the boot sector's fields (the shift byte and the heap offset).
ExFatGeometry GeometryOf(const QByteArray &image);

// Writes `v` little-endian over `n` bytes at byte `at` of `b`.
void PutLE(QByteArray &b, qsizetype at, uint64_t v, int n);

// Runs a whole scan of the served volume.
void ScanExFat(CexFAT &scanner, uint64_t first, uint64_t end, int flag = 0);

// Reads a found file back through the scanner's cluster helpers.
QByteArray ReadBackExFat(const CexFAT &scanner, const DosDir &record);
