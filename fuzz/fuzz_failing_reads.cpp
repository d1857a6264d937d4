// libFuzzer entry: reads of a failing medium as the imaging worker and the player's media copy make
// them. A made-up medium (the input's bytes, zeros after them up to a given size) fails the listed
// sector ranges, whole or with short reads up to the first bad byte. The imaging medium of its
// drive byte (in memory, or an image file read around the cache) is read through the range reader
// at listed ranges and in the worker's sub-reads over a region, and what a range skipped is read
// again unit by unit, as the worker's second pass does: every byte must come back as the medium
// holds it unless its unit holds a bad byte (or lies past the medium's end), every unit reported
// unreadable must hold one, and no bad block may be met more than a few times by one range. Then
// a raw entry is copied for the player from the same medium (a volume, an optical drive or an
// image), and the copy must be the medium's bytes from the entry's start up to where the reads
// stopped delivering. Build and run: see fuzz/README.
//
// Input parts (InputParts.h): control, medium bytes, ranges to read (u32 offset, u32 length
// each), the entry's UTF-16 name.
//
// fuzz-max-len: 140000
// fuzz-seeds: failing

#include "imaging/ImagingMedium.h"
#include "imaging/RangeReader.h"
#include "media/ByteReader.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"
#include "recovery/MediaCopy.h"

#include "InputParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kVolume = 5;
constexpr size_t kControl = 32;
constexpr uint32_t kCopyUnits = 64; // what the media copy reads at once

std::unique_ptr<QTemporaryDir> g_scratch;

struct Range
{
    uint64_t from, to; // bytes [from, to)
};

// The medium: fails every read that touches a listed range, or with short reads delivers what
// lies before the first bad byte. Counts, per read of the range reader, how often each bad block
// was met. Refuses every write.
class FailingMedium : public MemorySectorSource
{
public:
    FailingMedium(const QByteArray &bytes, uint32_t reported, std::vector<Range> bad, bool shortReads)
        : MemorySectorSource(bytes, reported)
        , m_size(uint64_t(bytes.size()))
        , m_bad(std::move(bad))
        , m_shortReads(shortReads)
    {
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        const uint64_t firstBad = FirstBad(offset, uint64_t(offset) + length);
        if (firstBad != UINT64_MAX) {
            if (!m_shortReads || firstBad == offset) {
                // Every bad block the read touched was met, once however many bad ranges it holds.
                std::set<uint64_t> blocks;
                for (const Range &r : m_bad)
                    for (uint64_t b = std::max(r.from, offset) / block;
                         b * block < std::min({r.to, offset + length, m_size}); ++b)
                        blocks.insert(b);
                for (const uint64_t b : blocks)
                    ++met[b];
                errno = EIO;
                return -1;
            }
            ++met[firstBad / block];
            length = uint32_t(firstBad - offset);
        }
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    // The first bad byte in [from, to), UINT64_MAX when none. A listed range past the medium's end
    // holds none: no read meets a byte that is not there, and a unit cut short by the end fails
    // only over the bad bytes it holds.
    uint64_t FirstBad(uint64_t from, uint64_t to) const
    {
        to = std::min(to, m_size);
        uint64_t first = UINT64_MAX;
        for (const Range &r : m_bad)
            if (from < r.to && to > r.from)
                first = std::min(first, std::max(from, r.from));
        return first;
    }
    uint64_t mediumSize() const { return m_size; }
    bool shortReads() const { return m_shortReads; }

    uint64_t block = 512;
    std::map<uint64_t, int> met;

private:
    uint64_t m_size;
    std::vector<Range> m_bad;
    bool m_shortReads;
};

// Whether the unit [at, at + unit) holds a bad byte (inside the medium: FirstBad).
bool UnitFails(const FailingMedium &medium, uint64_t at, uint64_t unit)
{
    return medium.FirstBad(at, at + unit) != UINT64_MAX;
}

void CheckRead(RangeReader &reader, FailingMedium &medium, const QByteArray &bytes, uint64_t offset,
               uint32_t length)
{
    RangeReader::Gaps gaps; // the worker hands it in empty
    medium.met.clear();
    const uint8_t *read = reader.Read(offset, length, gaps);
    length = std::min(length, RangeReader::kSubReadBytes);
    if (!read)
        std::abort();
    const uint64_t end = offset + length, unit = reader.unit();
    QByteArray got(reinterpret_cast<const char *>(read), qsizetype(length));
    // Each list in order, inside the range, and no byte in both.
    std::vector<uint8_t> kind(length, 0); // 0 delivered, 1 unreadable, 2 skipped
    for (const auto &[list, k] : {std::make_pair(&gaps.unreadable, 1), std::make_pair(&gaps.skipped, 2)}) {
        for (size_t i = 0; i < list->size(); ++i) {
            const RangeReader::Gap &g = (*list)[i];
            if (g.from < offset || g.to > end || g.from >= g.to || (i && (*list)[i - 1].to >= g.from))
                std::abort();
            for (uint64_t b = g.from; b < g.to; ++b) {
                if (kind[b - offset] || got[qsizetype(b - offset)] != 0)
                    std::abort();
                kind[b - offset] = uint8_t(k);
            }
        }
    }
    // Delivered bytes are the medium's, and lie in units that read; an unreadable byte lies in a unit
    // that fails, or past the medium's end.
    const uint64_t size = medium.mediumSize();
    for (uint64_t at = offset / unit * unit; at < end; at += unit) {
        const bool fails = UnitFails(medium, at, unit);
        for (uint64_t b = std::max(at, offset); b < std::min(at + unit, end); ++b) {
            if (kind[b - offset] == 0 &&
                (fails || b >= size || got[qsizetype(b - offset)] != bytes[qsizetype(b)]))
                std::abort();
            if (kind[b - offset] == 1 && !fails && b < size)
                std::abort();
        }
    }
    for (const auto &[b, times] : medium.met)
        if (times > 4)
            std::abort();
    // The skipped units read again, one at a time: a unit that reads comes whole, one that fails
    // gives what lies before its first bad byte (with short reads) and zeros.
    for (const RangeReader::Gap &g : gaps.skipped) {
        for (uint64_t at = g.from / unit * unit; at < g.to; at += unit) {
            medium.met.clear();
            const uint8_t *again = nullptr;
            const uint32_t arrived = reader.ReadAgain(at, again);
            uint64_t want = at < size ? std::min<uint64_t>(unit, size - at) : 0;
            const uint64_t bad = medium.FirstBad(at, at + unit);
            if (bad != UINT64_MAX)
                want = medium.shortReads() ? std::min(want, bad - at) : 0;
            if (!again || arrived != want || std::memcmp(again, bytes.constData() + at, arrived) != 0)
                std::abort();
            for (uint64_t b = arrived; b < unit; ++b)
                if (again[b] != 0)
                    std::abort();
            for (const auto &[b, times] : medium.met)
                if (times > 1)
                    std::abort();
        }
    }
}

// The imaging half: the medium of the drive byte as the worker opens it, read at the listed ranges
// and then over a region in the worker's sub-reads.
void ReadAsImaging(const ByteReader &control, const std::shared_ptr<FailingMedium> &medium,
                   const QByteArray &bytes, const QByteArray &reads)
{
    const uint8_t flags = control.u8(0);
    const uint8_t drive = uint8_t(0x80 + 3);
    DeviceSlot slot;
    QString imagePath;
    if (flags & 0x20) {
        // Nothing named: no slot.
    } else if (flags & 0x10) {
        slot.path = QStringLiteral("/dev/null-medium");
        slot.openError = EACCES;
    } else if (flags & 0x02) {
        // An image file on disk, read around the cache: only its end fails.
        imagePath = g_scratch->filePath(QStringLiteral("medium.img"));
        QFile file(imagePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return;
        file.close();
        slot.path = (flags & 0x40) ? imagePath + QStringLiteral(".gone") : imagePath;
    } else {
        slot.source = medium;
    }
    DeviceTable::instance().removeDisk(3);
    if (slot.isSet())
        DeviceTable::instance().setDisk(3, slot);

    int error = -1;
    const std::unique_ptr<ImagingMedium> opened = ImagingMedium::ForDrive(drive, &error);
    if (!opened) {
        const int expected = !slot.isSet() ? ENODEV : slot.openError ? slot.openError : ENOENT;
        if (error != expected)
            std::abort();
        DeviceTable::instance().removeDisk(3);
        return;
    }
    if (error != 0 && !(flags & 0x02))
        std::abort();
    const uint64_t block = opened->blockSize();
    if (block < 512 || block > 65536 || (block & (block - 1)))
        std::abort();
    if (!imagePath.isEmpty()) {
        // What the worker compares a destination with: the file read is this very file.
        struct stat st
        {
        };
        if (opened->path() != imagePath || opened->isBlockDevice() ||
            ::stat(QFile::encodeName(imagePath).constData(), &st) != 0 ||
            opened->deviceId() != uint64_t(st.st_dev) || opened->inode() != uint64_t(st.st_ino))
            std::abort();
    } else if (!opened->path().isEmpty() || opened->deviceId() || opened->inode() ||
               opened->isBlockDevice()) {
        std::abort();
    }

    // A file holds no bad ranges: only its end; check it against a medium without them.
    FailingMedium plain(bytes, 512, {}, false);
    FailingMedium &truth = imagePath.isEmpty() ? *medium : plain;
    truth.block = block;
    // The ranges listed, each on its own; a search may look on to the medium's end.
    RangeReader reader(*opened, 512, truth.mediumSize());
    if (reader.unit() != block)
        std::abort();
    const ByteReader list(reinterpret_cast<const uint8_t *>(reads.constData()), size_t(reads.size()));
    for (size_t at = 0; at + 8 <= list.size() && at < 8 * 8; at += 8)
        CheckRead(reader, truth, bytes, list.u32le(at), list.u32le(at + 4));

    // The worker: a region of sectors read in sub-reads of whole sectors, searches looking on up to
    // the region's end.
    const uint32_t sector = (control.u8(19) & 1) ? 2048 : 512;
    const uint64_t first = control.u16le(15);
    const uint64_t count = std::min<uint64_t>(control.u16le(17), (6u << 20) / sector);
    const uint64_t perRead = RangeReader::kSubReadBytes / sector;
    RangeReader region(*opened, sector, (first + count) * sector);
    if (region.unit() != std::max<uint64_t>(block, sector))
        std::abort();
    for (uint64_t done = 0; done < count; done += perRead)
        CheckRead(region, truth, bytes, (first + done) * sector,
                  uint32_t(std::min(perRead, count - done) * sector));
    if (opened->lastError() < 0)
        std::abort();
    DeviceTable::instance().removeDisk(3);
}

// The player's half: a raw entry copied from its start sector.
void CopyForPlayer(const ByteReader &control, const std::shared_ptr<FailingMedium> &medium,
                   const QByteArray &bytes, const QString &name)
{
    const uint8_t flags = control.u8(0);
    const bool image = flags & 0x04;
    const bool optical = !image && (flags & 0x08);
    const uint32_t unit = optical ? 2048 : 512;
    theApp.g_bOpticalMedia = optical;
    theApp.g_bImageMode = image;
    uint8_t drive = kVolume;
    if (image) {
        DeviceTable::instance().setImageOverride(medium);
        theApp.g_strImagePath = QStringLiteral("/fuzz/medium.img");
        drive = 0x80 + 3;
    } else {
        DeviceSlot slot;
        slot.source = medium;
        slot.unit = unit;
        slot.media = optical ? MediaKind::Optical : MediaKind::Removable;
        DeviceTable::instance().setVolume(kVolume, slot);
    }

    DosDir entry{};
    entry.nStart = control.u32le(20);
    entry.nSize = control.u32le(24) * uint64_t(control.u8(29) | 1);
    entry.nId = control.u16le(30);
    const uint64_t length = MediaCopyLength(name, entry.nSize);
    if (length > entry.nSize || length > MediaCopyLimit(MediaTypeOf(name)))
        std::abort();

    std::atomic<uint32_t> counter{control.u8(28)};
    PreviewContext context;
    context.drive = drive;
    context.unitBytes = unit;
    context.counter = &counter;
    context.folder = (flags & 0x40) ? g_scratch->filePath(QStringLiteral("missing")) : g_scratch->path();
    context.maxBytes = std::max<uint64_t>(uint64_t(bytes.size()), 1);
    const int stopAfter = control.u8(19) >> 4;
    int polls = 0;
    if (stopAfter)
        context.stopping = [&] { return ++polls > stopAfter; };
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    if (flags & 0x80)
        context.progress = [&](uint64_t done, uint64_t total) { steps.emplace_back(done, total); };

    const QString path = WriteRawMediaCopy(context, entry, name, length);
    const uint64_t wanted = std::min(length, context.maxBytes);
    QByteArray copy;
    if (!path.isEmpty()) {
        if (QFileInfo(path).absolutePath() != QDir(context.folder).absolutePath())
            std::abort();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        copy = file.readAll();
        file.close();
        QFile::remove(path);
    }
    // Nothing else was left behind.
    const QStringList left = QDir(g_scratch->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (!left.isEmpty() && left != QStringList{QStringLiteral("medium.img")})
        std::abort();
    if (uint64_t(copy.size()) > wanted || (path.isEmpty() && wanted == 0 && !(flags & 0x40)))
        std::abort();
    if (!path.isEmpty() && wanted != 0 && copy.isEmpty())
        std::abort();
    // The copy is the medium's bytes from the entry's start.
    const uint64_t start = entry.nStart * uint64_t(unit);
    for (qsizetype i = 0; i < copy.size(); ++i)
        if (start + uint64_t(i) >= uint64_t(bytes.size()) || copy[i] != bytes[qsizetype(start + uint64_t(i))])
            std::abort();
    // All of it when nothing stopped the reads: every read of the copy delivered in full.
    const uint64_t chunk = uint64_t(kCopyUnits) * unit;
    const uint64_t spanEnd = start + (wanted + chunk - 1) / chunk * chunk;
    const bool whole = !stopAfter && !(flags & 0x40) && spanEnd <= uint64_t(bytes.size()) &&
                       medium->FirstBad(start, spanEnd) == UINT64_MAX;
    if (whole && uint64_t(copy.size()) != wanted)
        std::abort();
    if (!steps.empty()) {
        if (steps.front() != std::make_pair(uint64_t(0), wanted) ||
            steps.back().first != uint64_t(copy.size()))
            std::abort();
        for (size_t i = 1; i < steps.size(); ++i)
            if (steps[i].first <= steps[i - 1].first || steps[i].second != wanted)
                std::abort();
    }
    if (image) {
        DeviceTable::instance().setImageOverride(nullptr);
        theApp.g_strImagePath.clear();
    } else {
        DeviceTable::instance().removeVolume(kVolume);
    }
    theApp.g_bImageMode = 0;
    theApp.g_bOpticalMedia = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = std::make_unique<QTemporaryDir>();
    std::atexit([] { g_scratch.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_scratch || !g_scratch->isValid())
        return 0;
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 4);
    QByteArray control = InputPart(parts, 0).left(kControl);
    control.resize(kControl, '\0');
    const ByteReader c(reinterpret_cast<const uint8_t *>(control.constData()), kControl);
    // What an earlier input's reads failed on is kept for the program's run: each input is a run.
    FailedSectors::Clear();

    // The medium: the input's bytes, then zeros up to the size asked for.
    QByteArray bytes = InputPart(parts, 1);
    bytes.resize(bytes.size() + qsizetype(c.u8(2)) * (16 << 10), '\0');
    static const uint32_t reported[] = {512, 1024, 2048, 4096, 0, 520, 131072, 65536};
    std::vector<Range> bad;
    for (size_t at = 3; at + 3 <= 15 && bad.size() < 4; at += 3) {
        const uint64_t first = c.u16le(at), count = c.u8(at + 2);
        if (count)
            bad.push_back({first * 512, (first + count) * 512});
    }
    auto medium = std::make_shared<FailingMedium>(bytes, reported[c.u8(1) & 7], bad, c.u8(0) & 1);

    ReadAsImaging(c, medium, bytes, InputPart(parts, 2));

    const QByteArray nameBytes = InputPart(parts, 3).left(2 * 300);
    QString name(nameBytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        name[i] = QChar(char16_t(uint8_t(nameBytes[2 * i]) | (uint8_t(nameBytes[2 * i + 1]) << 8)));
    CopyForPlayer(c, medium, bytes, name);
    return 0;
}
