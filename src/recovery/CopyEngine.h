#pragma once

// The one copy loop of every saver: a list of sector extents (clusters of a FAT chain, runs of an
// NTFS run list, a carved file's sectors) is read in requests of about 1 MiB where extents follow
// each other on the disk, and written to a sink up to the file's size. A request that fails is
// read again around its bad sectors, as the sector layer reads a failed read (ReadAroundBadSectors):
// every readable sector next to a bad range is kept and what could not be read stays zero; or the
// copy ends at the first unit (a cluster, an 8-sector chunk) that has a sector it could not read,
// as the saver asks. A save copies in two passes: the first reads a failed request as the scan does
// and passes over an unreadable area, the second reads what the first passed over. What could not
// be read is counted, so a saver can tell a whole copy from one with zeros in it.

#include <cstdint>
#include <functional>
#include <vector>

class ByteSink;

struct CopyExtent
{
    uint64_t sector = 0;  // first sector (in the job's sector size)
    uint64_t sectors = 0; // length
    uint32_t unit = 1;    // sectors of the saver's unit (a cluster, a chunk); requests hold whole ones
    bool zero = false;    // a sparse run: zero bytes, nothing read
};

// What a request that fails becomes.
enum class UnitFailure
{
    Zero,    // read again around its bad sectors: the sectors that could not be read stay zero
    EndCopy, // the copy ends before the first unit that has a sector that could not be read
    // The copy ends at the request: what it delivered from its start is kept, and nothing of it or
    // after it is asked again (a preview, which gives a file up at its first read that fails).
    EndRead,
};

// A stretch of a copy that its first pass passed over (CopyJob::passOver): written as zeros there,
// and read by ReadPassedOver once the first pass has saved what reads at once.
struct PassedOver
{
    uint64_t offset = 0;  // byte of the copy its first sector is written at
    uint64_t sector = 0;  // its first sector
    uint64_t sectors = 0; // its length
    uint64_t bytes = 0;   // bytes of the copy it holds: its sectors', less what of the last lies past the size
    // The requests a copy in one pass makes of the extent it lies in: `requestSectors` each from
    // `gridStart`, the last one ending at `gridEnd` (the extent's end on the source, or where the
    // size ends). The second pass reads the stretch in those requests, so that it gives every
    // sector a copy in one pass gives. None (0): requests from the stretch's start.
    uint64_t gridStart = 0;
    uint64_t gridEnd = 0;
    uint32_t requestSectors = 0;
};

// Reads `sectors` sectors at `sector` into `buffer` and gives how many of them the medium
// delivered, counted from the first (0: nothing). The rest of the buffer may hold anything.
using SectorRead = std::function<uint32_t(uint64_t sector, void *buffer, uint32_t sectors)>;

struct CopyJob
{
    uint32_t sectorBytes = 512;
    uint64_t size = 0; // bytes to write at most
    UnitFailure onFailure = UnitFailure::Zero;
    uint32_t requestBytes = 1u << 20;
    SectorRead readSectors;
    // Where a sector lies in a regular file (an image), so the request can be copied in the kernel;
    // unset, or false, for devices.
    std::function<bool(uint64_t sector, int &fd, uint64_t &byteOffset)> direct;
    // Polled between requests, and between the reads of a request that is read again.
    std::function<bool()> stopping;
    std::function<void(uint64_t written)> progress;   // after each request
    // One past the source's last sector (DriveSectorEnd): nothing at or past it is read. What an
    // extent holds there is unreadable at once, as sectors the medium failed: zeros, or the end of
    // the copy.
    uint64_t sourceEnd = UINT64_MAX;
    // Where the extents handed to the copy are only the first of a file's (ClusterFileExtents::more):
    // gives the next ones once those run out before the size (false, and none, when there are no
    // more). Their units are no larger than the first extents' largest.
    std::function<bool(std::vector<CopyExtent> &next)> moreExtents;
    // Where set (UnitFailure::Zero only), the copy is a first pass that saves what reads at once: a
    // request that fails is read again as the scan reads one (PassOverFailedRead), so an unreadable
    // area costs a bounded number of failing reads, its far edge looked for up to the end of the
    // extent (and of the size), and what that read passes over is left to a second pass
    // (ReadPassedOver): zeros are written there, it is counted neither read nor unreadable, and its
    // stretches are appended here (offsets from the copy's first byte). The requests that fall
    // inside an area the search followed past their start are passed over without a read.
    std::vector<PassedOver> *passOver = nullptr;
};

enum class CopyOutcome
{
    Done,        // the size was reached or the extents ended
    Stopped,     // `stopping` answered true; nothing a stop left unread was written
    WriteFailed, // the sink refused bytes (its Error() says why)
    ReadEnded,   // a unit failed under UnitFailure::EndCopy, or a request under EndRead
};

// What a copy did, added to by every copy it is handed to.
struct CopyCount
{
    uint64_t written = 0;    // bytes the sink took
    uint64_t read = 0;       // sectors the source delivered
    uint64_t unreadable = 0; // sectors it did not: written as zeros
    // Sectors of the size the copy ended before (EndCopy's failed unit or EndRead's request, a list
    // that ends early): not written, the copy is shorter than its size.
    uint64_t cut = 0;
    // Sectors a stop came before: neither read nor found unreadable, and not written.
    uint64_t unread = 0;
    // Nothing of the source could be read although something was asked of it.
    bool NothingRead() const { return read == 0 && (unreadable != 0 || cut != 0 || unread != 0); }
    CopyCount &operator+=(const CopyCount &other)
    {
        written += other.written;
        read += other.read;
        unreadable += other.unreadable;
        cut += other.cut;
        unread += other.unread;
        return *this;
    }
};

// Sparse extents are neither read nor unreadable. `count`, when given, is added to.
CopyOutcome CopyExtents(const CopyJob &job, const std::vector<CopyExtent> &extents, ByteSink &sink,
                        CopyCount *count = nullptr);

// The copy of job.size bytes from the extents would read sectors, and none of them lies before
// job.sourceEnd: nothing of the file is on the source.
bool CopyMissesSource(const CopyJob &job, const std::vector<CopyExtent> &extents);

// Clips a copy to what its source can hold of it and gives the bytes left out. A copy whose
// extents end before its size (a list of clusters that ends at the volume's end, runs shorter than
// the size) is written as far as they go. A size larger than the whole source (a damaged entry) is
// written only as far as the extents lie on the source: zeros past its end are written for a file
// that runs a little past it, never for one of terabytes. The savers tell the bytes left out with
// the sectors that could not be read; the previews copy the same part of the file.
uint64_t ClipToSource(CopyJob &job, const std::vector<CopyExtent> &extents);
// The same for extents that are not all at hand: `sectors` of them in all (sparse ones too), and
// `sectorsOnSource` of those before job.sourceEnd (sparse ones too).
uint64_t ClipToSource(CopyJob &job, uint64_t sectors, uint64_t sectorsOnSource);

// One past the last sector of the medium of a drive byte (of the image in image mode), in its
// addressing unit; a sector the medium ends in counts. UINT64_MAX when its length is not known.
uint64_t DriveSectorEnd(uint8_t drive);

// `sector` + `sectors`, or UINT64_MAX (past every source's end) where that passes the top of the
// range: a sector number from a damaged record must not wrap round to the start of the disk.
uint64_t SectorAfter(uint64_t sector, uint64_t sectors);

// Sectors of `sectorBytes` holding `bytes` delivered bytes: a sector the medium ended in counts as
// delivered, since nothing lies past the end.
uint32_t DeliveredSectors(uint32_t bytes, uint32_t sectorBytes);

// The image file behind a drive byte (or the image of image mode), when reads of it are reads of a
// regular file: a job's `direct` mapping over it, which keeps the file open while the job lives.
// Unset for devices and for media held in memory.
std::function<bool(uint64_t, int &, uint64_t &)> DirectFileMapping(uint8_t drive);

// What became of a sector of a read that was read again around its bad sectors.
enum class ReadFate : uint8_t
{
    Delivered, // by the first read or again: its bytes are in the buffer
    Failed,    // it could not be read: zeros
    Unread,    // a stop came before it was settled: zeros, neither read nor found unreadable
    PassedOver, // given up without a read of its own by a search bounded as the scan's: zeros, to be
                // read by a later pass
};

// Sectors [sector, sector + sectors) of a read into `buffer` whose first read delivered only its
// first `delivered` sectors (and left the others zero), read again through `read` around their bad
// sectors (ReadAroundBadSectors, every sector read): in 4 KiB parts, a failing part sector by
// sector, a long bad range from its edges inwards and its inside block by block, a bad sector at the
// start of a 4 KiB block given up with its block. Every other sector is read until it is delivered
// or has failed, however many fail. Sectors delivered land in the buffer; the others stay zero. A
// `stopping` that answers true ends the reading: the sectors it leaves are Unread. One fate per
// sector.
std::vector<ReadFate> ReadAroundFailedRead(const SectorRead &read, uint32_t sectorBytes, uint64_t sector,
                                           uint32_t sectors, uint8_t *buffer, uint32_t delivered,
                                           const std::function<bool()> &stopping);

// The same read again as the scan reads a failed read (ReadAroundBadSectors without reading every
// sector): scattered bad sectors are each read, an unreadable area costs a bounded number of
// failing reads. A run of sectors not delivered that holds any the search gave up without a read of
// its own (inside an area, or once its failing reads were spent) is PassedOver whole, to be read
// again whole by a later pass as ReadAroundFailedRead reads it; a run of failures that holds none
// is Failed. An area that runs on to the read's end is followed past it up to `limit` (one past the
// last sector the search may read): `passedUntil` receives one past its last sector there (the
// read's end when it ends inside the read), the sectors between the read's end and it given up as
// well.
std::vector<ReadFate> PassOverFailedRead(const SectorRead &read, uint32_t sectorBytes, uint64_t sector,
                                         uint32_t sectors, uint8_t *buffer, uint32_t delivered, uint64_t limit,
                                         const std::function<bool()> &stopping, uint64_t &passedUntil);

// Reads what a first pass passed over (CopyJob::passOver), every sector as CopyExtents reads a
// failed request with UnitFailure::Zero, through the job's readSectors, and writes what the reads
// give at the stretches' places (ByteSink::WriteAt); what could not be read stays the zeros the
// first pass wrote. A stretch is read in the requests a copy in one pass makes of it (its grid),
// each read whole again (what the first pass read of it costs no failing read: the record of
// failed reads answers for what failed), so the two passes give every sector one pass gives, at
// any request size. Counts the stretches' sectors read, unreadable, and those a stop came before
// or a failed write left unwritten (unread). Done, Stopped, or WriteFailed.
CopyOutcome ReadPassedOver(const CopyJob &job, const std::vector<PassedOver> &stretches, ByteSink &sink,
                           CopyCount *count = nullptr);

// Appends a stretch, merging it into the last one when it follows it directly, in the copy and on
// the medium, in the same grid.
void AppendPassedOver(std::vector<PassedOver> &stretches, const PassedOver &stretch, uint32_t sectorBytes);

// The first sector of `fates` a stop left unread (fates.size() when none): what lies before it is
// settled, delivered or found unreadable.
uint32_t FirstUnread(const std::vector<ReadFate> &fates);

// Appends an extent, merging it into the last one when it follows it directly with the same unit.
void AppendExtent(std::vector<CopyExtent> &extents, const CopyExtent &extent);
