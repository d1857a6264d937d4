#include "recovery/CopyEngine.h"

#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "platform/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

std::function<bool(uint64_t, int &, uint64_t &)> DirectFileMapping(uint8_t drive)
{
    auto &table = DeviceTable::instance();
    const bool imageMode = theApp.g_bImageMode != 0;
    const std::shared_ptr<SectorSource> source =
        imageMode ? table.openImage(theApp.g_strImagePath) : table.openSource(drive);
    auto file = std::dynamic_pointer_cast<FileSectorSource>(source);
    // Nor from a medium with sectors the scan found unreadable: the sector layer has those as
    // zeros without a read, and a copy in the kernel would read them again.
    if (!file || file->isBlockDevice() || DriveHasKnownUnreadable(drive))
        return {};
    const uint64_t unit = imageMode ? kImageSectorUnit : DriveSectorUnit(drive);
    return [file, unit](uint64_t sector, int &fd, uint64_t &byteOffset) {
        if (sector > UINT64_MAX / unit)
            return false;
        fd = file->nativeHandle();
        byteOffset = sector * unit;
        return fd >= 0;
    };
}

void AppendExtent(std::vector<CopyExtent> &extents, const CopyExtent &extent)
{
    if (extent.sectors == 0)
        return;
    if (!extents.empty()) {
        CopyExtent &last = extents.back();
        if (last.zero == extent.zero && last.unit == extent.unit &&
            (extent.zero || last.sector + last.sectors == extent.sector) &&
            last.sectors <= UINT64_MAX - extent.sectors) {
            last.sectors += extent.sectors;
            return;
        }
    }
    extents.push_back(extent);
}

uint32_t DeliveredSectors(uint32_t bytes, uint32_t sectorBytes)
{
    if (sectorBytes == 0)
        return 0;
    return bytes / sectorBytes + (bytes % sectorBytes ? 1 : 0);
}

uint64_t DriveSectorEnd(uint8_t drive)
{
    const uint64_t bytes = DriveMediumBytes(drive);
    const uint32_t unit = DriveSectorUnit(drive);
    // A medium that does not open (or tells no length) bounds nothing here: its reads fail.
    if (bytes == 0 || unit == 0)
        return UINT64_MAX;
    return bytes / unit + (bytes % unit ? 1 : 0);
}

uint64_t SectorAfter(uint64_t sector, uint64_t sectors)
{
    return sector > UINT64_MAX - sectors ? UINT64_MAX : sector + sectors;
}

namespace {

// What the search for the bad sectors of a failed read reads through a saver's own read, and what
// became of the read's sectors. Nothing is logged: the saver's read tells the sector layer's log.
// A search that passes over (`passedUntil` set) tells what it gave up without a read of its own
// PassedOver, and follows an area past the read's end to where it ends.
class SaverSectorReader : public BadSectorReader
{
public:
    SaverSectorReader(const SectorRead &read, uint32_t sectorBytes, uint64_t first,
                      std::vector<ReadFate> &fates, const std::function<bool()> &stopping,
                      uint64_t *passedUntil = nullptr)
        : m_read(read)
        , m_sectorBytes(sectorBytes)
        , m_first(first)
        , m_fates(fates)
        , m_stopping(stopping)
        , m_passedUntil(passedUntil)
    {
    }
    uint32_t read(uint64_t first, uint32_t bytes, uint8_t *into, int &error) override
    {
        const uint32_t sectors = bytes / m_sectorBytes;
        const uint32_t got = sectors ? std::min(m_read(first, into, sectors), sectors) : 0;
        error = got < sectors ? EIO : 0;
        for (uint64_t s = std::max(first, m_first); s < first + got && s - m_first < m_fates.size(); ++s)
            m_fates[size_t(s - m_first)] = ReadFate::Delivered;
        return got * m_sectorBytes;
    }
    void undelivered(uint64_t first, uint64_t end, SourceReadLog::SectorFate fate) override
    {
        if (!m_passedUntil || fate == SourceReadLog::SectorFate::Unreadable)
            return; // a read of its own failed them: Failed, as every sector not delivered starts
        const uint64_t readEnd = m_first + m_fates.size();
        for (uint64_t s = std::max(first, m_first); s < std::min(end, readEnd); ++s)
            m_fates[size_t(s - m_first)] = ReadFate::PassedOver;
        // An area given up on from the read's end on, past it.
        if (end > *m_passedUntil && first <= *m_passedUntil)
            *m_passedUntil = end;
    }
    bool stopRequested() override { return m_stopping && m_stopping(); }
    void leftZero(uint64_t first, uint64_t end) override
    {
        for (uint64_t s = std::max(first, m_first); s < end && s - m_first < m_fates.size(); ++s)
            m_fates[size_t(s - m_first)] = ReadFate::Unread;
    }

private:
    const SectorRead &m_read;
    uint32_t m_sectorBytes;
    uint64_t m_first;
    std::vector<ReadFate> &m_fates;
    const std::function<bool()> &m_stopping;
    uint64_t *m_passedUntil;
};

} // namespace

std::vector<ReadFate> ReadAroundFailedRead(const SectorRead &read, uint32_t sectorBytes, uint64_t sector,
                                           uint32_t sectors, uint8_t *buffer, uint32_t delivered,
                                           const std::function<bool()> &stopping)
{
    delivered = std::min(delivered, sectors);
    // Every sector not delivered failed, unless the search tells it left unread by a stop.
    std::vector<ReadFate> fates(sectors, ReadFate::Failed);
    std::fill(fates.begin(), fates.begin() + delivered, ReadFate::Delivered);
    const uint64_t bytes = uint64_t(sectors) * sectorBytes;
    if (!read || delivered == sectors || sectorBytes == 0 || bytes > UINT32_MAX ||
        sector > UINT64_MAX - sectors)
        return fates;
    SaverSectorReader reader(read, sectorBytes, sector, fates, stopping);
    // Nothing past the read is searched: a saver keeps nothing outside its request. Its first read
    // may have gone through the system's cache, so the search reads its failed part again too. What
    // is not read stays zeros in a file: every sector is read until it is delivered or has failed.
    const FailedRead failed{sector, buffer, uint32_t(bytes), sectorBytes, sector + sectors, true};
    ReadAroundBadSectors(reader, failed, sector + delivered, false);
    return fates;
}

std::vector<ReadFate> PassOverFailedRead(const SectorRead &read, uint32_t sectorBytes, uint64_t sector,
                                         uint32_t sectors, uint8_t *buffer, uint32_t delivered, uint64_t limit,
                                         const std::function<bool()> &stopping, uint64_t &passedUntil)
{
    delivered = std::min(delivered, sectors);
    std::vector<ReadFate> fates(sectors, ReadFate::Failed);
    std::fill(fates.begin(), fates.begin() + delivered, ReadFate::Delivered);
    const uint64_t bytes = uint64_t(sectors) * sectorBytes;
    passedUntil = sector <= UINT64_MAX - sectors ? sector + sectors : UINT64_MAX;
    if (!read || delivered == sectors || sectorBytes == 0 || bytes > UINT32_MAX ||
        sector > UINT64_MAX - sectors)
        return fates;
    SaverSectorReader reader(read, sectorBytes, sector, fates, stopping, &passedUntil);
    const uint64_t end = sector + sectors;
    const FailedRead failed{sector, buffer, uint32_t(bytes), sectorBytes, std::max(limit, end), false};
    ReadAroundBadSectors(reader, failed, sector + delivered, false);
    // What was passed over is read again from the sector after the last delivered one to the next
    // delivered one, as the read of a failed request reads it: the sectors found failing among it
    // and the rest of a block whose first sector failed go with it, and cost the medium no request
    // again (the record of failed reads answers for what failed). A run of failures that passed
    // nothing over (scattered bad sectors, each read) is settled.
    for (uint32_t at = 0; at < sectors;) {
        if (fates[at] != ReadFate::Failed && fates[at] != ReadFate::PassedOver) {
            ++at;
            continue;
        }
        uint32_t runEnd = at;
        bool passed = false;
        for (; runEnd < sectors && (fates[runEnd] == ReadFate::Failed || fates[runEnd] == ReadFate::PassedOver);
             ++runEnd)
            passed = passed || fates[runEnd] == ReadFate::PassedOver;
        // A run that goes on into an area past the read is that area's.
        if (passed || (runEnd == sectors && passedUntil > end))
            std::fill(fates.begin() + at, fates.begin() + runEnd, ReadFate::PassedOver);
        at = runEnd;
    }
    return fates;
}

void AppendPassedOver(std::vector<PassedOver> &stretches, const PassedOver &stretch, uint32_t sectorBytes)
{
    if (stretch.sectors == 0)
        return;
    if (!stretches.empty()) {
        PassedOver &last = stretches.back();
        if (last.offset + last.bytes == stretch.offset && last.sector + last.sectors == stretch.sector &&
            last.bytes == last.sectors * sectorBytes && last.gridStart == stretch.gridStart &&
            last.gridEnd == stretch.gridEnd && last.requestSectors == stretch.requestSectors) {
            last.sectors += stretch.sectors;
            last.bytes += stretch.bytes;
            return;
        }
    }
    stretches.push_back(stretch);
}

uint32_t FirstUnread(const std::vector<ReadFate> &fates)
{
    const auto unread = std::find(fates.begin(), fates.end(), ReadFate::Unread);
    return uint32_t(unread - fates.begin());
}

namespace {

// Sectors [from, to) of a request, the first `countFrom` left out, added to `into`.
void Tally(uint32_t from, uint32_t to, uint32_t countFrom, uint64_t &into)
{
    from = std::max(from, countFrom);
    if (to > from)
        into += to - from;
}

// How a request was read.
enum class RequestEnd
{
    Whole,   // every sector delivered, or found unreadable and left zero
    Ended,   // a unit failed under EndCopy, or the request under EndRead
    Stopped, // a stop came while its failed read was read again
};

// What a request of a first pass (CopyJob::passOver) passed over.
struct PassOverRead
{
    uint64_t limit = 0; // one past the last sector its search may read
    uint64_t until = 0; // one past the last sector of an area it followed past its end
    std::vector<std::pair<uint32_t, uint32_t>> runs; // [first, end) of the request, passed over
};

// Reads `sectors` sectors from `sector` into `buffer`; the sectors from `countFrom` on are counted
// as read, unreadable or left unread by a stop. What the first read did not deliver is read again
// around its bad sectors (and stays zero where it could not be read), or, under EndCopy, unit by
// unit up to the first unit that still fails; under EndRead it is not read again. `readable`
// receives the sectors from the request's start that may be written: all of them, those before the
// first unit that failed or those the failed request delivered (Ended), or those before the first
// sector a stop left unread (Stopped). With `pass`, what it did not deliver is read again as
// PassOverFailedRead reads it, and what that passes over is counted nowhere.
RequestEnd ReadRequest(const CopyJob &job, uint64_t sector, uint32_t sectors, uint32_t unit, uint8_t *buffer,
                       uint32_t countFrom, uint32_t &readable, CopyCount &count, PassOverRead *pass = nullptr)
{
    const size_t sectorBytes = job.sectorBytes;
    auto read = [&](uint64_t at, uint8_t *into, uint32_t n) {
        const uint32_t got = std::min(job.readSectors(at, into, n), n);
        std::memset(into + size_t(got) * sectorBytes, 0, size_t(n - got) * sectorBytes);
        return got;
    };
    readable = sectors;
    const uint32_t got = read(sector, buffer, sectors);
    if (got == sectors) {
        Tally(0, sectors, countFrom, count.read);
        return RequestEnd::Whole;
    }
    if (job.onFailure == UnitFailure::EndRead) {
        readable = got;
        Tally(0, got, countFrom, count.read);
        return RequestEnd::Ended;
    }
    if (job.onFailure == UnitFailure::Zero) {
        const std::vector<ReadFate> fates =
            pass ? PassOverFailedRead(job.readSectors, job.sectorBytes, sector, sectors, buffer, got, pass->limit,
                                      job.stopping, pass->until)
                 : ReadAroundFailedRead(job.readSectors, job.sectorBytes, sector, sectors, buffer, got,
                                        job.stopping);
        // Zeros a stop left are never told unreadable, nor written: the request ends before them.
        readable = FirstUnread(fates);
        for (uint32_t at = 0; at < readable;) {
            uint32_t end = at + 1;
            while (end < readable && fates[end] == fates[at])
                ++end;
            if (fates[at] != ReadFate::PassedOver)
                Tally(at, end, countFrom, fates[at] == ReadFate::Delivered ? count.read : count.unreadable);
            else if (end > countFrom) // not what the kernel copied already: that is written
                pass->runs.emplace_back(std::max(at, countFrom), end);
            at = end;
        }
        Tally(readable, sectors, countFrom, count.unread);
        return readable < sectors ? RequestEnd::Stopped : RequestEnd::Whole;
    }
    unit = std::max<uint32_t>(1, unit);
    const uint32_t firstUnit = got / unit * unit;
    Tally(0, firstUnit, countFrom, count.read);
    for (uint32_t at = firstUnit; at < sectors; at += unit) {
        const uint32_t n = std::min(unit, sectors - at);
        uint8_t *slot = buffer + size_t(at) * sectorBytes;
        // Sectors of the unit the first read delivered; the rest is asked for again, unless the
        // unit is the whole request that was just read.
        uint32_t have = got > at ? got - at : 0;
        if (have < n && n != sectors)
            have += read(sector + at + have, slot + size_t(have) * sectorBytes, n - have);
        Tally(at, at + have, countFrom, count.read);
        if (have < n) {
            readable = at + have;
            return RequestEnd::Ended;
        }
    }
    return RequestEnd::Whole;
}

// Sectors of the extents from sector `offset` of extent `index` on, sparse ones left out.
uint64_t SectorsFrom(const std::vector<CopyExtent> &extents, size_t index, uint64_t offset)
{
    uint64_t total = 0;
    for (size_t i = index; i < extents.size(); ++i) {
        const uint64_t from = i == index ? std::min(offset, extents[i].sectors) : 0;
        if (!extents[i].zero)
            total += extents[i].sectors - from;
    }
    return total;
}

// Sectors that hold `bytes`: a size near 2^64 must not wrap round to a few sectors (or none, which
// would copy nothing forever).
uint64_t SectorsHolding(uint64_t bytes, uint32_t sectorBytes)
{
    return bytes / sectorBytes + (bytes % sectorBytes != 0);
}

} // namespace

CopyOutcome CopyExtents(const CopyJob &job, const std::vector<CopyExtent> &extents, ByteSink &sink,
                        CopyCount *count)
{
    CopyCount local;
    CopyCount &tally = count ? *count : local;
    uint64_t done = 0;
    if (job.sectorBytes == 0)
        return CopyOutcome::Done;
    // A request holds whole units; a unit larger than the request size gets a request of its own.
    uint32_t maxUnit = 1;
    for (const CopyExtent &e : extents)
        maxUnit = std::max(maxUnit, e.unit);
    uint32_t requestSectors =
        std::max<uint32_t>(maxUnit, job.requestBytes / job.sectorBytes / maxUnit * maxUnit);
    // A small file needs no more buffer than its own sectors (previews copy many small files).
    const uint64_t sizeSectors = SectorsHolding(job.size, job.sectorBytes);
    if (sizeSectors < requestSectors)
        requestSectors =
            std::max<uint32_t>(maxUnit, uint32_t((sizeSectors + maxUnit - 1) / maxUnit * maxUnit));
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(requestSectors) * job.sectorBytes]);

    // A first pass: what a failed request's search passes over is left to a later one.
    const bool passing = job.passOver && job.onFailure == UnitFailure::Zero;
    PassOverRead pass;
    const std::vector<std::pair<uint32_t, uint32_t>> *passed = nullptr; // the last request's runs
    // The extents at hand: those given, then each next piece job.moreExtents gives.
    const std::vector<CopyExtent> *list = &extents;
    std::vector<CopyExtent> piece;
    for (size_t index = 0;; ++index) {
        if (index == list->size()) {
            if (done >= job.size || !job.moreExtents)
                break;
            piece.clear();
            if (!job.moreExtents(piece) || piece.empty())
                break;
            list = &piece;
            index = 0;
        }
        const CopyExtent &extent = (*list)[index];
        // Sectors of the extent before the source's end; the rest is not read (nor wraps round
        // past the top of the range to the start of the disk).
        const uint64_t inside = extent.sector < job.sourceEnd ? job.sourceEnd - extent.sector : 0;
        uint64_t offset = 0;
        // One past the last sector of an unreadable area that a first pass's search followed past
        // the end of its request: the extent's sectors before it are passed over without a read.
        uint64_t passUntil = 0;
        // The requests a copy in one pass makes of the extent (PassedOver's grid): from its first
        // sector, up to its end on the source or where the size ends.
        PassedOver grid;
        grid.gridStart = extent.sector;
        grid.requestSectors = requestSectors;
        const auto inGrid = [&grid](uint64_t offset, uint64_t sector, uint64_t sectors, uint64_t bytes) {
            PassedOver p = grid;
            p.offset = offset;
            p.sector = sector;
            p.sectors = sectors;
            p.bytes = bytes;
            return p;
        };
        while (offset < extent.sectors && done < job.size) {
            if (job.stopping && job.stopping())
                return CopyOutcome::Stopped;
            const uint64_t wantedSectors =
                SectorsHolding(job.size - done, job.sectorBytes); // no reads past the size
            const bool pastEnd = !extent.zero && offset >= inside;
            const uint64_t run =
                pastEnd || extent.zero ? extent.sectors - offset : std::min(extent.sectors, inside) - offset;
            const uint64_t at = extent.sector + offset;
            grid.gridEnd = std::min(SectorAfter(extent.sector, std::min(extent.sectors, inside)),
                                    SectorAfter(at, wantedSectors));
            if (passing && !pastEnd && !extent.zero && at < passUntil) {
                const uint32_t n = uint32_t(
                    std::min<uint64_t>({uint64_t(requestSectors), run, wantedSectors, passUntil - at}));
                const uint64_t zeros = std::min<uint64_t>(uint64_t(n) * job.sectorBytes, job.size - done);
                std::memset(buffer.get(), 0, size_t(zeros));
                if (!sink.Write(buffer.get(), size_t(zeros)))
                    return CopyOutcome::WriteFailed;
                AppendPassedOver(*job.passOver, inGrid(done, at, n, zeros), job.sectorBytes);
                done += zeros;
                tally.written += zeros;
                offset += n;
                if (job.progress)
                    job.progress(done);
                continue;
            }
            const uint32_t sectors =
                uint32_t(std::min<uint64_t>({uint64_t(requestSectors), run, wantedSectors}));
            uint32_t readable = sectors;
            bool ended = false, stopped = false;
            const uint64_t wanted = std::min<uint64_t>(uint64_t(sectors) * job.sectorBytes, job.size - done);
            // Straight from an image file where the sink can: the same bytes without a round trip
            // through this buffer. What the kernel did not copy is read as usual.
            uint64_t copied = 0;
            int fd = -1;
            uint64_t byteOffset = 0;
            if (!pastEnd && !extent.zero && job.direct &&
                job.direct(extent.sector + offset, fd, byteOffset)) {
                const int64_t n = sink.CopyFromFile(fd, byteOffset, wanted);
                if (sink.Error())
                    return CopyOutcome::WriteFailed;
                copied = n > 0 ? uint64_t(n) : 0;
            }
            if (pastEnd) {
                // Nothing lies there to read: unreadable without a read, as a bad sector is.
                std::memset(buffer.get(), 0, size_t(sectors) * job.sectorBytes);
                if (job.onFailure == UnitFailure::EndCopy) {
                    readable = 0;
                    ended = true;
                } else {
                    tally.unreadable += sectors;
                }
            } else if (copied >= wanted) {
                if (!extent.zero)
                    tally.read += DeliveredSectors(uint32_t(wanted), job.sectorBytes);
            } else if (extent.zero) {
                std::memset(buffer.get(), 0, size_t(sectors) * job.sectorBytes);
            } else {
                const uint32_t copiedSectors = uint32_t(copied / job.sectorBytes);
                tally.read += copiedSectors;
                if (passing) {
                    // An area is followed to the end of the extent's run, and of the size.
                    pass.limit = SectorAfter(at, std::min(run, wantedSectors));
                    pass.until = 0;
                    pass.runs.clear();
                }
                const RequestEnd end = ReadRequest(job, at, sectors, extent.unit, buffer.get(), copiedSectors,
                                                   readable, tally, passing ? &pass : nullptr);
                ended = end == RequestEnd::Ended;
                stopped = end == RequestEnd::Stopped;
                if (passing) {
                    passUntil = pass.until;
                    passed = &pass.runs;
                }
            }
            const uint64_t bytes =
                copied >= wanted
                    ? wanted
                    : std::max(copied, std::min<uint64_t>(uint64_t(readable) * job.sectorBytes, wanted));
            if (bytes > copied && !sink.Write(buffer.get() + copied, size_t(bytes - copied)))
                return CopyOutcome::WriteFailed;
            // What the request passed over, as far as it is written.
            for (size_t r = 0; passed && r < passed->size(); ++r) {
                const auto [first, end] = (*passed)[r];
                const uint64_t from = uint64_t(first) * job.sectorBytes;
                if (from < bytes)
                    AppendPassedOver(*job.passOver,
                                     inGrid(done + from, at + first, end - first,
                                            std::min<uint64_t>(uint64_t(end) * job.sectorBytes, bytes) - from),
                                     job.sectorBytes);
            }
            passed = nullptr;
            done += bytes;
            tally.written += bytes;
            if (stopped)
                return CopyOutcome::Stopped;
            if (ended) {
                // Nothing after the sector that failed is copied: all the file still needed is lost.
                const uint64_t neededSectors = SectorsHolding(job.size - done, job.sectorBytes);
                const uint64_t kept = SectorsHolding(bytes, job.sectorBytes);
                uint64_t after = SectorsFrom(*list, index, offset + kept);
                std::vector<CopyExtent> later;
                while (after < neededSectors && job.moreExtents && job.moreExtents(later)) {
                    after = AddSaturating(after, SectorsFrom(later, 0, 0));
                    later.clear();
                }
                tally.cut += std::min(neededSectors, after);
                return CopyOutcome::ReadEnded;
            }
            offset += sectors;
            if (job.progress)
                job.progress(done);
        }
        if (done >= job.size)
            break;
    }
    return CopyOutcome::Done;
}

CopyOutcome ReadPassedOver(const CopyJob &job, const std::vector<PassedOver> &stretches, ByteSink &sink,
                           CopyCount *count)
{
    CopyCount local;
    CopyCount &tally = count ? *count : local;
    if (job.sectorBytes == 0 || stretches.empty())
        return CopyOutcome::Done;
    const uint32_t ownRequest = std::max<uint32_t>(1, job.requestBytes / job.sectorBytes);
    // The requests of a stretch: those of its grid, or, without one, from its own first sector.
    const auto gridOf = [](const PassedOver &p) {
        return p.requestSectors != 0 && p.gridStart <= p.sector && p.gridEnd >= p.sector + p.sectors;
    };
    uint64_t longest = 0, total = 0;
    for (const PassedOver &p : stretches) {
        longest = std::max<uint64_t>(longest, gridOf(p) ? p.requestSectors : std::min<uint64_t>(ownRequest, p.sectors));
        total = AddSaturating(total, p.bytes);
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(longest) * job.sectorBytes]);
    // Sectors of stretch `from` from `sector` on, and of the stretches after it, left unread (by a
    // stop, or a write that failed).
    const auto leftUnread = [&](size_t from, uint64_t sector) {
        for (size_t i = from; i < stretches.size(); ++i)
            tally.unread += stretches[i].sectors - (i == from ? std::min(sector, stretches[i].sectors) : 0);
    };
    // The request in the buffer, and what became of its sectors.
    uint64_t heldFirst = 0, heldEnd = 0;
    std::vector<ReadFate> fates;
    uint64_t done = 0;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const PassedOver &p = stretches[i];
        for (uint64_t at = 0; at < p.sectors;) {
            const uint64_t sector = p.sector + at;
            uint64_t first = sector, end = SectorAfter(sector, std::min<uint64_t>(ownRequest, p.sectors - at));
            if (gridOf(p)) {
                first = p.gridStart + (sector - p.gridStart) / p.requestSectors * p.requestSectors;
                end = std::min(SectorAfter(first, p.requestSectors), p.gridEnd);
            }
            if (first != heldFirst || end != heldEnd || fates.empty()) {
                if (job.stopping && job.stopping()) {
                    leftUnread(i, at);
                    return CopyOutcome::Stopped;
                }
                // The request read whole again, as a copy in one pass reads it: what the medium does
                // not deliver is read around its bad sectors, every sector.
                const uint32_t n = uint32_t(end - first);
                const uint32_t got = std::min(job.readSectors(first, buffer.get(), n), n);
                std::memset(buffer.get() + size_t(got) * job.sectorBytes, 0, size_t(n - got) * job.sectorBytes);
                fates = got == n ? std::vector<ReadFate>(n, ReadFate::Delivered)
                                 : ReadAroundFailedRead(job.readSectors, job.sectorBytes, first, n, buffer.get(),
                                                        got, job.stopping);
                heldFirst = first;
                heldEnd = end;
            }
            // The stretch's sectors in the request, up to the first a stop left unread.
            const uint64_t to = std::min(heldEnd, p.sector + p.sectors);
            uint64_t settled = sector, delivered = 0;
            for (; settled < to && fates[size_t(settled - heldFirst)] != ReadFate::Unread; ++settled)
                delivered += fates[size_t(settled - heldFirst)] == ReadFate::Delivered;
            // The stretch's zeros are written over with what was read (and with the zeros of what
            // could not be), as far as the size.
            const uint64_t from = at * job.sectorBytes;
            const uint64_t bytes =
                from < p.bytes ? std::min<uint64_t>((settled - sector) * job.sectorBytes, p.bytes - from) : 0;
            if (bytes != 0 &&
                !sink.WriteAt(buffer.get() + size_t(sector - heldFirst) * job.sectorBytes, size_t(bytes),
                              p.offset + from)) {
                // What this write held is not there: it is counted unread, as what follows it.
                leftUnread(i, at);
                return CopyOutcome::WriteFailed;
            }
            tally.read += delivered;
            tally.unreadable += settled - sector - delivered;
            done += bytes;
            if (settled < to) {
                leftUnread(i, settled - p.sector);
                return CopyOutcome::Stopped;
            }
            at = to - p.sector;
            if (job.progress)
                job.progress(std::min(done, total));
        }
    }
    return CopyOutcome::Done;
}

uint64_t ClipToSource(CopyJob &job, const std::vector<CopyExtent> &extents)
{
    uint64_t all = 0, onSource = 0;
    for (const CopyExtent &x : extents) {
        const uint64_t before = x.zero                     ? x.sectors
                                : x.sector < job.sourceEnd ? std::min(x.sectors, job.sourceEnd - x.sector)
                                                           : 0;
        all = AddSaturating(all, x.sectors);
        onSource = AddSaturating(onSource, before);
    }
    return ClipToSource(job, all, onSource);
}

uint64_t ClipToSource(CopyJob &job, uint64_t sectors, uint64_t sectorsOnSource)
{
    const uint64_t unit = std::max<uint32_t>(1, job.sectorBytes);
    const auto bytesOf = [unit](uint64_t n) { return n > UINT64_MAX / unit ? UINT64_MAX : n * unit; };
    const uint64_t all = bytesOf(sectors), onSource = bytesOf(sectorsOnSource);
    uint64_t kept = std::min(job.size, all);
    if (job.sourceEnd != UINT64_MAX && job.size > bytesOf(job.sourceEnd))
        kept = std::min(kept, onSource);
    const uint64_t lost = job.size - kept;
    job.size = kept;
    return lost;
}

bool CopyMissesSource(const CopyJob &job, const std::vector<CopyExtent> &extents)
{
    if (job.sectorBytes == 0)
        return false;
    uint64_t left = job.size / job.sectorBytes + (job.size % job.sectorBytes ? 1 : 0);
    bool reads = false;
    for (const CopyExtent &extent : extents) {
        if (left == 0)
            break;
        if (!extent.zero) {
            if (extent.sector < job.sourceEnd)
                return false;
            reads = true;
        }
        left -= std::min(left, extent.sectors);
    }
    return reads;
}
