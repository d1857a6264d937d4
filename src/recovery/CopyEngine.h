#pragma once

// The one copy loop of every saver: a list of sector extents (clusters of a FAT chain, runs of an
// NTFS run list, a carved file's sectors) is read in requests of about 1 MiB where extents follow
// each other on the disk, and written to a sink up to the file's size. A request that fails is
// read again at the saver's own granularity (a cluster, or an 8-sector chunk), and a unit that
// still fails is retried sector by sector, zero-filled, or ends the copy, as the saver asks.

#include <cstdint>
#include <functional>
#include <vector>

class ByteSink;

struct CopyExtent
{
    uint64_t sector = 0;  // first sector (in the job's sector size)
    uint64_t sectors = 0; // length
    uint32_t unit = 1;    // sectors per retry unit (a cluster, a chunk)
    bool zero = false;    // a sparse run: zero bytes, nothing read
};

enum class UnitFailure
{
    PerSector, // read the unit's sectors one by one; failed ones stay zero
    Zero,      // the unit stays zero
    EndCopy,   // the copy ends before the unit
};

struct CopyJob
{
    uint32_t sectorBytes = 512;
    uint64_t size = 0; // bytes to write at most
    UnitFailure onFailure = UnitFailure::PerSector;
    uint32_t requestBytes = 1u << 20;
    std::function<bool(uint64_t sector, void *buffer, uint32_t sectors)> read;
    // Where a sector lies in a regular file (an image), so the request can be copied in the kernel;
    // unset, or false, for devices.
    std::function<bool(uint64_t sector, int &fd, uint64_t &byteOffset)> direct;
    std::function<bool()> stopping;                   // polled between requests
    std::function<void(uint64_t written)> progress;   // after each request
};

enum class CopyOutcome
{
    Done,        // the size was reached or the extents ended
    Stopped,     // `stopping` answered true
    WriteFailed, // the sink refused bytes (its Error() says why)
    ReadEnded,   // a unit failed under UnitFailure::EndCopy
};

CopyOutcome CopyExtents(const CopyJob &job, const std::vector<CopyExtent> &extents, ByteSink &sink,
                        uint64_t *written = nullptr);

// The image file behind a drive byte (or the image of image mode), when reads of it are reads of a
// regular file: a job's `direct` mapping over it, which keeps the file open while the job lives.
// Unset for devices and for media held in memory.
std::function<bool(uint64_t, int &, uint64_t &)> DirectFileMapping(uint8_t drive);

// Appends an extent, merging it into the last one when it follows it directly with the same unit.
void AppendExtent(std::vector<CopyExtent> &extents, const CopyExtent &extent);
