#pragma once

#include "media/SourceReadLog.h"

#include <cstdint>

class SectorSource;

// One read of a medium: `count` bytes at byte `offset`, through the system's cache or around it.
// What the medium did not deliver is zeroed, so a caller never sees bytes of an earlier read.
// Outside a scan, the record of failed reads (FailedSectors) is asked first: a read that would meet
// what a read of this run failed stops there, as failed (EIO), without asking the medium for it; and
// a read that fails is added to the record.
// `delivered` receives the bytes that arrived and `error` the errno of a failure: 0 for a whole
// read and for one that stopped at the end of the medium, EIO for a medium that gave nothing more
// before its own end. True when at least one byte arrived (for a read of nothing, when it did not
// fail).
bool ReadSpan(SectorSource *source, uint64_t offset, void *buffer, uint32_t count, uint32_t &delivered,
              int &error, bool uncached = false);

// A failure that ends the reading of a medium rather than of some of its sectors: the medium is
// gone (a removed device, a detached loop device), so every further read would fail the same way.
bool MediumGone(int error);

// What a search for the bad sectors of a failed read reads, and where it tells what it found.
// Sector numbers are the medium's own.
class BadSectorReader
{
public:
    virtual ~BadSectorReader() = default;
    // One read of `bytes` bytes from sector `first` into `into`, around any cache: the bytes that
    // arrived from the start (all of them when the read stopped at the end of the medium); `error`
    // receives the errno of a failure.
    virtual uint32_t read(uint64_t first, uint32_t bytes, uint8_t *into, int &error) = 0;
    // Sectors [first, end) not delivered, as `fate` says. The search tells only sectors none of its
    // reads delivered.
    virtual void undelivered(uint64_t first, uint64_t end, SourceReadLog::SectorFate fate) = 0;
    // A sector outside the failed read that is known unreadable already: it is not read again.
    virtual bool knownUnreadable(uint64_t) { return false; }
    // The first run of sectors of [first, end) that a read before this one delivered, cut to it;
    // false when there is none. The search never gives such a sector up unread: what an earlier
    // read gave, a later one gives too.
    virtual bool deliveredBefore(uint64_t, uint64_t, uint64_t &, uint64_t &) { return false; }
    // The user stopped the run: no further read is made.
    virtual bool stopRequested() { return false; }
    // Sectors [first, end) of the failed read that a stop left unread: zeros in its buffer, told
    // neither unreadable nor delivered.
    virtual void leftZero(uint64_t, uint64_t) {}
};

// A read that failed, whole or partway, to be read again around its bad sectors.
struct FailedRead
{
    uint64_t first = 0;   // its first sector
    uint8_t *buffer = nullptr; // where that sector's bytes go
    uint32_t bytes = 0;   // its bytes that lie inside the medium: nothing after them is read again
    uint32_t unit = 512;  // bytes per sector
    // How far the search may read on past the read's end to find where an unreadable area that
    // runs over it ends (one past the last sector it may read); at most the read's own end when
    // what it finds out there is kept nowhere.
    uint64_t limit = 0;
    // Every sector is read until it is delivered or has failed (a save: what it does not read stays
    // zeros in a file): the inside of an unreadable area is read block by block instead of skipped,
    // and no count of failing reads ends the search; only a stop or the medium gone does.
    bool everySector = false;
};

// Reads sectors [from, end of the read) of a failed read again, around the cache: the sectors its
// first read did not deliver (`failedWhole`: that first read was of exactly these sectors, around
// the cache, and delivered none of them). As a disk-rescue tool trims a failed block, it costs a
// bad area a few failing reads and delivers the readable sectors around it:
//  - the sectors are read in parts of kBadSearchPartBytes (a part that is a whole block: its first
//    sector, then the rest), and a part that fails one sector at a time, so scattered bad sectors
//    cost about two failing reads each;
//  - a bad sector at the start of a block of kBadSearchBlockBytes is taken for the whole block, as
//    disks fail their physical sectors whole, also where the read ends inside the block (what lies
//    past its end up to its `limit` is told skipped: a one-sector read counts the block); but for
//    the block's sectors past the last bad sector of an unreadable area that ends inside it, which
//    are read (the search for the area's edge reads back into such a block failing once at most);
//  - a bad sector right after a bad one (or after a block taken for bad) starts an unreadable area.
//    Its far edge is looked for at the end of the read, then by reading single sectors at growing
//    distances and narrowing back (up to the read's `limit`, past its end). Where that edge lies
//    past a failure found farther on, single sectors are read across the stretch between its edges
//    wherever those known to fail lie farther apart than kBadSearchGapBytes (or 1/kBadSearchGapShare
//    of the stretch, where that is wider), and the stretch below it is trimmed back towards the
//    area. A sector there that reads shows the failure farther on to be another area: the edge is
//    looked for again below it. What lies between the area's edges is skipped unread (read block by block for
//    `everySector`).
// Every read is told to the reader; the sectors found unreadable, and those skipped, are told as such. A
// stop ends the reading and tells the sectors not settled by then as left zero (leftZero); a medium gone
// ends it too, and tells them unreadable. Once kMaxFailedReads failing reads were spent (those that
// found a bad sector far from any other, and those read across an area for gaps, aside), what is not
// settled is told unsettled: a later read reads it again; not for `everySector`. Sectors not delivered
// are zero in the buffer; delivered ones keep their bytes. True when any byte was delivered. A read
// whose sectors would reach the top of the sector numbers is not read.
bool ReadAroundBadSectors(BadSectorReader &reader, const FailedRead &read, uint64_t from, bool failedWhole);

// Bytes of a part a failed read is read again in.
constexpr uint32_t kBadSearchPartBytes = 4096;
// Bytes of a block that a disk fails whole (its physical sector; a page of the system's cache). A
// medium of larger sectors (optical media) fails sector by sector.
constexpr uint32_t kBadSearchBlockBytes = 4096;
// The widest readable gap between two unreadable areas that the search may skip with them: it reads
// sectors between an area's edges no farther apart than this (or than 1/kBadSearchGapShare of the
// stretch between them, where that is wider) before it skips them.
constexpr uint32_t kBadSearchGapBytes = 1u << 20;
constexpr uint64_t kBadSearchGapShare = 24;
// Failing reads one failed read may cost before what is left of it is left unsettled, besides
// those that found bad sectors far from any other and those read across an area for gaps.
constexpr int kMaxFailedReads = 48;
