#pragma once

#include "media/SourceReadLog.h"

#include <cstdint>

class SectorSource;

// One read of a medium: `count` bytes at byte `offset`, through the system's cache or around it.
// What the medium did not deliver is zeroed, so a caller never sees bytes of an earlier read.
// `delivered` receives the bytes that arrived and `error` the errno of a failure: 0 for a whole
// read and for one that stopped at the end of the medium, EIO for a medium that gave nothing more
// before its own end. True when at least one byte arrived (for a read of nothing, when it did not
// fail).
bool ReadSpan(SectorSource *source, uint64_t offset, void *buffer, uint32_t count, uint32_t &delivered,
              int &error, bool uncached = false);

// A failure that ends the reading of a medium rather than of some of its sectors: the medium is
// gone (a removed device, a detached loop device), so every further read would fail the same way.
bool MediumGone(int error);

// A read that failed, whole or partway, to be read again around its bad sectors.
struct FailedRead
{
    SectorSource *source = nullptr;
    SourceReadLog::Medium medium = SourceReadLog::kCallersMedium;
    uint32_t unit = 512; // bytes per sector
    uint64_t sector = 0; // the read's first sector
    uint64_t offset = 0; // and its byte offset on the medium
    uint8_t *buffer = nullptr;
    uint32_t length = 0; // its bytes that lie inside the medium: nothing after them is read again
};

// Reads sectors [first, end) of a failed read again (counted from the read's first sector, and
// the last one maybe cut short by `length`): sectors the first read did not deliver. They are read
// around the system's cache, as a disk-rescue tool trims a failed block: inward from each edge of
// the failure until a sector fails (spans that grow while they read, then parts of the one that
// failed). Between the first and the last failing sector, the sector in the middle decides: if it
// fails too, the sectors between are taken for one bad area and skipped unread; if it reads, each
// half is read as one read and trimmed the same way. A bad area thus costs a few failing reads,
// not one a sector, and readable sectors right next to it are delivered.
//
// Every read is told to the read log as an attempt; the sectors found unreadable, and those skipped,
// are told as such. A stop ends the reading, and the sectors not settled by then are left zero and
// uncounted; a medium gone ends it too, and counts them. After kMaxFailedReads failing reads what
// is not settled is skipped. True when any byte was delivered.
bool ReadAroundBadSectors(const FailedRead &read, uint64_t first, uint64_t end);

// Failing reads one failed read may cost before what is left of its bad sectors is skipped.
constexpr int kMaxFailedReads = 32;
