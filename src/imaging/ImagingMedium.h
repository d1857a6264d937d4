#pragma once

#include "platform/FailedSectors.h"

#include <QString>

#include <cstdint>
#include <memory>

// The medium an imaging copies from, read only. A drive byte's device node (or image file) is read
// around the page cache, so a failing block costs only its own read; a test's in-memory medium set
// in the device table is read through its SectorSource. Nothing here ever writes.
class ImagingMedium
{
public:
    virtual ~ImagingMedium() = default;

    // Reads up to `length` bytes at `offset`: the bytes read (fewer where the medium fails or ends,
    // 0 at or past its end) or -1 on an error. Offsets and lengths are multiples of blockSize().
    virtual int64_t readAt(uint64_t offset, void *buffer, uint32_t length) = 0;
    // The smallest unit a read may address (the medium's logical block size).
    virtual uint32_t blockSize() const = 0;
    // The errno of the last read that failed (0 when none did).
    virtual int lastError() const = 0;
    // Length of the medium in bytes (0 when unknown).
    virtual uint64_t size() const = 0;
    // Whether a read reaches just the blocks asked for (not a whole page of a cache around them), so
    // that a read that delivered nothing failed in its own blocks.
    virtual bool readsAroundCache() const { return true; }
    // The file or node read, for telling a destination that is the medium itself; empty for media
    // in memory.
    virtual QString path() const { return {}; }
    virtual uint64_t deviceId() const { return 0; }
    virtual uint64_t inode() const { return 0; }
    virtual bool isBlockDevice() const { return false; }
    // Where the record of failed reads keeps what reads of this medium failed (the node's disk, the
    // file, or the medium in memory), so that an imaging and the other readers of the run share it.
    virtual FailedSectors::Place failurePlace() const { return {}; }

    // The medium of a drive byte (0x80 + n: disk n; below: a volume letter). Null when it names
    // nothing or does not open; `error` then holds the errno (ENODEV when nothing is named).
    static std::unique_ptr<ImagingMedium> ForDrive(uint8_t drive, int *error = nullptr);
};
