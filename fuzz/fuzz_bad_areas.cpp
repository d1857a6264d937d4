// libFuzzer entry: a scan's reads of a medium with bad areas, through the sector layer
// (ReadWriteSectors by drive byte, in image mode or through a caller's handle) while the read log
// records. The medium fails every read that touches a listed range of sectors: whole, with short
// reads up to the first bad byte, or, for reads through the cache, in whole 4 KiB pages as the
// page cache does (reads around it stay exact); now and then a bad sector may read after all. A
// stop may come at a given read, the medium may go away after one, and the reads may be made twice
// (a scan's second pass).
//
// Every read is checked: each sector comes back as the medium holds it or as zeros; a sector not
// delivered is one the read log holds unreadable (unless a stop or the medium's end left it), and
// a bad one is never delivered; with one bad range and no stop, no readable sector is held
// unreadable, so the count is exact; the failing reads of one read stay within the bound of its
// runs between sectors already known bad; after a stop no sector that is not bad is held
// unreadable; after the medium went each read is read at most once a run; the second pass meets
// no failing read the first settled (in exact mode) and gives the same bytes.
//
// Input parts (InputParts.h): control, bad ranges (u32 first sector, u16 sectors each), reads
// (u32 first sector, u16 sectors each).
//
// fuzz-max-len: 4096
// fuzz-seeds: badarea

#include "media/ByteReader.h"
#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/DiskHandle.h"
#include "platform/SectorSource.h"

#include "InputParts.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kControl = 16;
constexpr uint64_t kPage = 4096;

enum Flags : uint8_t
{
    ShortReads = 0x01, // a read over a bad byte delivers what lies before it
    PageCache = 0x02,  // reads through the cache fail the whole pages they touch
    ImageMode = 0x04,  // read as the selected image
    Handle = 0x08,     // read through a caller's handle
    Optical = 0x10,    // 2048-byte sectors
    SecondPass = 0x20, // the reads are made again
    Recording = 0x40,  // the read log records (else nothing is known unreadable)
    Transient = 0x80,  // every third read over a bad range reads after all
};

struct SectorRange
{
    uint64_t first, end; // in sectors of the medium's unit
};

// The medium's bytes at `offset`: 64-bit words made from their place, none of them zero.
void Fill(uint8_t *out, uint64_t offset, uint64_t n)
{
    const auto byteAt = [](uint64_t at) {
        const uint64_t word = (at / 8 + 1) * 0x9E3779B97F4A7C15ull | 0x0101010101010101ull;
        return uint8_t(word >> (8 * (at % 8)));
    };
    uint64_t i = 0;
    for (; i < n && (offset + i) % 8 != 0; ++i)
        out[i] = byteAt(offset + i);
    for (; i + 8 <= n; i += 8) {
        const uint64_t word = ((offset + i) / 8 + 1) * 0x9E3779B97F4A7C15ull | 0x0101010101010101ull;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i)
        out[i] = byteAt(offset + i);
}

// The medium: bytes made from their offset, failing where the ranges say.
class BadAreaMedium : public SectorSource
{
public:
    BadAreaMedium(uint64_t size, uint32_t unit, std::vector<SectorRange> bad, uint8_t flags)
        : m_size(size)
        , m_unit(unit)
        , m_bad(std::move(bad))
        , m_flags(flags)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, (m_flags & PageCache) ? kPage : 1);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, 1);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
    uint64_t size() const override { return m_size; }

    // The first bad byte of [from, to) with failures widened to `grain`, UINT64_MAX when none.
    uint64_t firstBad(uint64_t from, uint64_t to, uint64_t grain) const
    {
        uint64_t first = UINT64_MAX;
        for (const SectorRange &r : m_bad) {
            const uint64_t a = r.first * m_unit / grain * grain;
            const uint64_t b = (r.end * m_unit + grain - 1) / grain * grain;
            if (from < b && to > a)
                first = std::min(first, std::max(from, a));
        }
        return first;
    }
    bool isBad(uint64_t sector) const
    {
        for (const SectorRange &r : m_bad)
            if (sector >= r.first && sector < r.end)
                return true;
        return false;
    }

    uint64_t reads = 0;
    uint64_t failing = 0;
    uint64_t stopAt = 0; // the read the stop comes at; 0: none
    uint64_t goneAfter = 0;

private:
    int64_t read(uint64_t offset, void *buffer, uint32_t length, uint64_t grain)
    {
        ++reads;
        if (stopAt != 0 && reads == stopAt)
            theApp.g_bStop = 1;
        if (goneAfter != 0 && reads > goneAfter) {
            ++failing;
            errno = ENODEV;
            return -1;
        }
        if (offset >= m_size)
            return 0;
        uint64_t n = std::min<uint64_t>(length, m_size - offset);
        const uint64_t bad = firstBad(offset, offset + n, grain);
        if (bad != UINT64_MAX && !((m_flags & Transient) && reads % 3 == 0)) {
            ++failing;
            errno = EIO;
            if (!(m_flags & ShortReads) || bad == offset)
                return -1;
            n = bad - offset;
        }
        Fill(static_cast<uint8_t *>(buffer), offset, n);
        return int64_t(n);
    }

    uint64_t m_size;
    uint32_t m_unit;
    std::vector<SectorRange> m_bad;
    uint8_t m_flags;
};

struct Request
{
    uint64_t sector;
    uint32_t sectors;
};

// Sectors [first, end) of the medium the read log holds unreadable.
std::vector<bool> KnownUnreadable(SourceReadLog::Medium medium, uint64_t first, uint64_t end)
{
    std::vector<bool> known(size_t(end - first), false);
    for (uint64_t at = first; at < end;) {
        uint64_t from = 0, to = 0;
        if (!SourceReadLog::KnownUnreadable(medium, at, end, from, to))
            break;
        if (from < at || to <= from || to > end)
            std::abort();
        std::fill(known.begin() + ptrdiff_t(from - first), known.begin() + ptrdiff_t(to - first), true);
        at = to;
    }
    return known;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 3);
    QByteArray control = InputPart(parts, 0).left(kControl);
    control.resize(kControl, '\0');
    const ByteReader c(reinterpret_cast<const uint8_t *>(control.constData()), kControl);
    const uint8_t flags = c.u8(0);
    const uint32_t unit = (flags & Optical) ? 2048 : 512;
    const uint64_t sectors = 1 + c.u16le(1) % 16384;
    const uint32_t tail = c.u16le(3) % unit; // bytes of a last sector cut short
    const uint64_t mediumBytes = sectors * unit + tail;
    const uint64_t stopAt = c.u16le(5);
    const uint64_t goneAfter = c.u16le(7);
    const bool recording = (flags & Recording) || stopAt != 0;

    std::vector<SectorRange> bad;
    const QByteArray badPart = InputPart(parts, 1);
    const ByteReader badBytes(reinterpret_cast<const uint8_t *>(badPart.constData()), size_t(badPart.size()));
    for (size_t at = 0; at + 6 <= badBytes.size() && bad.size() < 16; at += 6) {
        const uint64_t first = badBytes.u32le(at) % (sectors + 8);
        bad.push_back({first, first + 1 + badBytes.u16le(at + 4) % 8192});
    }
    std::vector<Request> requests;
    const QByteArray readPart = InputPart(parts, 2);
    const ByteReader readBytes(reinterpret_cast<const uint8_t *>(readPart.constData()),
                               size_t(readPart.size()));
    for (size_t at = 0; at + 6 <= readBytes.size() && requests.size() < 32; at += 6)
        requests.push_back(
            {readBytes.u32le(at) % (sectors + 16), 1 + uint32_t(readBytes.u16le(at + 4) % 2048)});
    if (requests.empty())
        return 0;

    auto medium = std::make_shared<BadAreaMedium>(mediumBytes, unit, bad, flags);
    medium->stopAt = stopAt;
    medium->goneAfter = goneAfter;
    auto &table = DeviceTable::instance();
    table.clear();
    theApp.g_bImageMode = 0;
    theApp.g_bStop = 0;
    SourceReadLog::Medium logMedium = 0x81;
    DiskHandle handle(medium, unit);
    if (flags & ImageMode) {
        if (unit != kImageSectorUnit)
            return 0; // images are read in 512-byte sectors
        table.setImageOverride(medium);
        theApp.g_bImageMode = 1;
        logMedium = SourceReadLog::kImageMedium;
    } else if (flags & Handle) {
        logMedium = SourceReadLog::kCallersMedium;
    } else {
        DeviceSlot slot;
        slot.source = medium;
        slot.unit = unit;
        slot.media = (flags & Optical) ? MediaKind::Optical : MediaKind::Fixed;
        table.setDisk(1, slot);
    }
    const bool answered = logMedium < SourceReadLog::kCallersMedium;

    if (recording)
        SourceReadLog::Begin();
    else
        SourceReadLog::End();
    // One contiguous bad range, no stop and no medium gone: every readable sector is delivered.
    // A medium whose bad sectors read now and then is held to its bytes and the log alone.
    const bool transient = flags & Transient;
    const bool exact = bad.size() == 1 && stopAt == 0 && goneAfter == 0 && !transient;
    std::vector<std::vector<uint8_t>> firstPass;
    const int passes = (flags & SecondPass) ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const uint64_t failingBefore = medium->failing;
        for (size_t r = 0; r < requests.size(); ++r) {
            const Request &q = requests[r];
            const uint32_t count = q.sectors * unit;
            std::vector<uint8_t> buffer(count, 0xA5);
            // The runs between sectors known unreadable before the read, each read once at most.
            uint64_t runs = 1;
            if (recording && answered) {
                const std::vector<bool> before = KnownUnreadable(logMedium, q.sector, q.sector + q.sectors);
                for (size_t i = 1; i < before.size(); ++i)
                    runs += before[i - 1] && !before[i];
            }
            const bool stoppedBefore = theApp.g_bStop.load();
            const bool goneBefore = goneAfter != 0 && medium->reads >= goneAfter;
            const uint64_t readsBefore = medium->reads;
            const uint64_t failing = medium->failing;
            const bool ok = ReadWriteSectors(uint8_t(0x81), q.sector, buffer.data(), count,
                                             (flags & Handle) ? &handle : nullptr);
            const uint64_t failed = medium->failing - failing;

            // Each sector is the medium's (up to its end) or zeros; bad ones are never delivered.
            std::vector<bool> delivered(q.sectors, false);
            static const std::vector<uint8_t> zeros(2048, 0);
            std::vector<uint8_t> want(unit);
            bool any = false;
            for (uint64_t s = 0; s < q.sectors; ++s) {
                const uint64_t offset = (q.sector + s) * unit;
                const uint8_t *p = buffer.data() + s * unit;
                const uint32_t there =
                    offset < mediumBytes ? uint32_t(std::min<uint64_t>(unit, mediumBytes - offset)) : 0;
                Fill(want.data(), offset, there);
                std::memset(want.data() + there, 0, unit - there);
                const bool zero = std::memcmp(p, zeros.data(), unit) == 0;
                delivered[s] = there != 0 && std::memcmp(p, want.data(), unit) == 0;
                if (!delivered[s] && !zero)
                    std::abort();
                if (delivered[s] && medium->isBad(q.sector + s) && !transient)
                    std::abort();
                any = any || delivered[s];
            }
            if (any && !ok)
                std::abort();

            // What was not delivered is held unreadable; with one bad range, only bad sectors are.
            if (recording && answered && !stoppedBefore && !theApp.g_bStop.load()) {
                const std::vector<bool> known = KnownUnreadable(logMedium, q.sector, q.sector + q.sectors);
                for (uint64_t s = 0; s < q.sectors; ++s) {
                    const uint64_t sector = q.sector + s;
                    if (sector * unit >= mediumBytes)
                        continue;
                    if (!delivered[s] && !known[size_t(s)])
                        std::abort();
                    if (known[size_t(s)] && !medium->isBad(sector) && exact)
                        std::abort();
                }
            }
            // After a stop nothing that is not bad is held unreadable (untried sectors are not).
            if (recording && answered && stopAt != 0 && goneAfter == 0 && bad.size() == 1 && !transient) {
                const std::vector<bool> known = KnownUnreadable(logMedium, q.sector, q.sector + q.sectors);
                for (uint64_t s = 0; s < q.sectors; ++s)
                    if (known[size_t(s)] && !medium->isBad(q.sector + s))
                        std::abort();
            }
            // The bound: each run fails once whole, then at most the trimming's budget and one
            // search's worth more; with one bad range, a few reads at each edge and the middle.
            const uint64_t perRun =
                bad.size() == 1 ? 1 + 2 * (1 + 3) + 1 : 1 + kMaxFailedReads + 2 * (1 + 3) + 1;
            if (!goneBefore && !transient && failed > runs * perRun)
                std::abort();
            if (goneBefore && medium->reads - readsBefore > runs)
                std::abort();

            if (pass == 0) {
                firstPass.push_back(std::move(buffer));
            } else if (exact && recording && answered && firstPass[r] != buffer) {
                std::abort();
            }
        }
        // A second pass fails no read the first one settled, unless the cache fails whole pages.
        if (pass == 1 && exact && recording && answered && !(flags & PageCache) &&
            medium->failing != failingBefore)
            std::abort();
    }
    SourceReadLog::End();
    theApp.g_bStop = 0;
    theApp.g_bImageMode = 0;
    table.clear();
    table.setImageOverride(nullptr);
    return 0;
}
