#pragma once

// What the reads of this run of the program found failing on each medium, kept across the opens of
// its nodes, so that no reader asks a failing disk again for what it failed: a failing disk may take
// half a minute over each request and gives nothing more the second time. The sector layer asks here
// before each request and tells what failed (a scan, which reads its source afresh, leaves what it
// found here when it ends); the drive list's boot-sector reads and its file-system probe do the same.
//
// Kept of a medium, in bytes from its start:
//  - unreadable: bytes a search for bad sectors read and found unreadable;
//  - skipped: bytes inside an unreadable area that a search gave up on without a read of their own.
//    A save reads them; every other reader takes them for unreadable;
//  - failed requests: byte ranges that one request failed on, of which nothing more is known. A later
//    request that holds one whole fails there as the medium failed it, without asking: what lies
//    before it is read, the rest is not. So a reader that reads the same bytes the same way again
//    (the same file previewed twice, a preview and then its save) asks nothing that failed. A request
//    through the page cache fails wherever a page it touches holds a bad sector: it says nothing of a
//    read of the same bytes around the cache, which is asked;
//  - the volumes (node byte ranges) on which a file-system probe failed somewhere.
//
// A medium is a whole disk as the drive holds it now (the kernel numbers each medium a drive gets:
// another card in the reader, another image behind a loop device, is another medium), an image file
// as it was last written, or a medium in memory; a partition's bytes are kept at their place on its disk,
// so what the drive list learns through a partition's node and what a scan or a resume learns
// through the disk are one. Thread-safe.

#include <cstdint>
#include <tuple>

namespace FailedSectors {

struct MediumKey
{
    enum class Kind : uint8_t
    {
        None, // nothing tells what the node is: nothing is kept for it
        Disk,
        File,
        Memory,
    };
    Kind kind = Kind::None;
    uint64_t id = 0;     // Disk: the whole disk's device number; File: its file system's; Memory: a serial
    uint64_t second = 0; // Disk: the medium's sequence number; File: the inode
    uint64_t third = 0;  // File: the length
    uint64_t fourth = 0; // File: when it was last written (ns): a file made anew in a freed inode differs

    bool operator<(const MediumKey &other) const
    {
        return std::tie(kind, id, second, third, fourth) <
               std::tie(other.kind, other.id, other.second, other.third, other.fourth);
    }
};

// Where a node's first byte lies on its medium.
struct Place
{
    MediumKey medium;
    uint64_t offset = 0;

    bool valid() const { return medium.kind != MediumKey::Kind::None; }
};

// The place of an open node or file (a partition's node is placed on its disk).
Place PlaceOfDescriptor(int fd);
// The place of a medium in memory, by a serial number no other medium gets.
Place PlaceOfObject(uint64_t serial);
uint64_t NewObjectSerial();

// Whether anything is kept at all: a cheap test before the lookups.
bool Any();
// Whether anything is kept of the place's medium, anywhere on it.
bool Knows(const Place &place);
// Whether anything is kept of bytes [first, end) of the node (failed requests that overlap them
// too), or the probe failed on a node range that overlaps them.
bool KnowsBytes(const Place &place, uint64_t first, uint64_t end);

// How a request reaches the medium: around the page cache (a direct read, or a block node read
// around it), or through it, which reads whole pages.
enum class Cache : uint8_t
{
    Around,
    Through,
};

// The first byte of [first, end) of the node at which a request of those bytes, made `cache`, fails
// without being asked: the first unreadable byte (and skipped, unless `skippedReadable`), or the start
// of the first failed request the range holds whole (around the cache, only one made around it);
// `end` when there is none.
uint64_t FailsAt(const Place &place, uint64_t first, uint64_t end, bool skippedReadable,
                 Cache cache = Cache::Around);
// The first run of unreadable bytes (and skipped, with `skippedToo`) of the node that overlaps
// [first, end), through the runs of both kinds that touch it, cut to [first, end); false when none.
bool FirstKnownRun(const Place &place, uint64_t first, uint64_t end, bool skippedToo, uint64_t &from,
                   uint64_t &to);

// One request of bytes [first, end) of the node, made `cache`, failed without delivering any of them.
void NoteFailedRequest(const Place &place, uint64_t first, uint64_t end, Cache cache = Cache::Around);
// Bytes [first, end) of the node found unreadable, or skipped inside an unreadable area.
void NoteUnreadable(const Place &place, uint64_t first, uint64_t end, bool skipped);
// Bytes [first, end) of the node were read (a scan read them again): none of them is kept failing,
// nor a failed request that lies inside them.
void NoteDelivered(const Place &place, uint64_t first, uint64_t end);
// The file-system probe of the node's `bytes` bytes failed: the probe of every signature, or that of
// the file systems the scanners walk.
enum class Probe : uint8_t
{
    Every,
    Walked,
};
void NoteProbeFailed(const Place &place, uint64_t bytes, Probe probe);
bool ProbeFailed(const Place &place, uint64_t bytes, Probe probe);

// Drops everything (tests).
void Clear();

} // namespace FailedSectors
