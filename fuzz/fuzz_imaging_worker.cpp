// libFuzzer entry: the imaging worker's two passes over a failing medium, on the calling thread or on
// its own. The medium is made up from the input: its size (a last sector cut short or not), the
// block it reports, bad ranges and scattered bad sectors that fail every read, sectors that fail
// only their first few reads, reads that fail whole or stop short at the first bad byte, the medium
// going away (ENODEV) at a given read, and the user's stop at a given read (or failing read). The
// source is a removable disk, a volume or an optical drive (2048-byte sectors); the medium is held
// in memory or is an image file on disk. Writes of the image may fail in any stage, and the
// imaging may be refused before it copies (a stop before it began, a destination that cannot be
// created or that is the source itself, a source that does not open or cannot be imaged, a region
// that is not valid or too large).
//
// Checked for every input (abort on a violation):
//  - the outcome: refused only where the input refuses, completed when nothing stopped the copy and
//    a sector was read, stopped when the stop came, never completed after a failed write; no file
//    is left where no image is kept, and the source is never written;
//  - a kept image: its trailer counts the sectors the outcome says, and the sectors left out are
//    the rest of the region; every sector of it is the medium's bytes, or zeros where it is counted
//    unreadable (listed) or not read (untried), or where a failed write could not store it (not
//    written in full: zeros, or part of its bytes and zeros): the numbers of the notice add up to
//    the region; unreadable sectors lie inside the image, a finished image has none untried, none
//    unwritten and none left out, the file holds just the sectors it counts (after a stop or a
//    failed write too), and a write of the second pass that fails leaves the whole region in the
//    image;
//  - where failures stay and the medium stays, a finished image counts unreadable only sectors of a
//    unit that holds a bad sector (or lies past the medium's end);
//  - the gauge never goes back and reads complete only for a finished image; a finished image's
//    label shows its end (and the second pass's end when there was one);
//  - after the medium was read whole through the sector layer (as a scan or a preview reads it), no
//    read of the imaging asks a sector the record of failed reads then held unreadable.
//
// Input parts (InputParts.h): control (32 bytes, below), bad shapes (6 bytes each: kind, u32 first
// sector of 512 bytes, u8 count).
//
// fuzz-max-len: 1024
// fuzz-seeds: imagingworker

#include "imaging/ImagingOutcome.h"
#include "imaging/QCreateImageThread.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"

#include "InputParts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The checks walk every sector of the image: they are left out of the coverage the fuzzer steers
// by.
#define NOT_STEERING __attribute__((no_sanitize("coverage")))

constexpr size_t kControl = 32;
constexpr uint64_t kMaxSectors = 8192; // 4 MiB of 512-byte sectors: four sub-reads
// A region may run past the medium's end, up to steps of three sectors, which span sub-reads.
constexpr uint64_t kMaxRegion = 3 * 6695;
constexpr uint8_t kDiskNumber = 3;
constexpr uint8_t kVolumeByte = 6;

// Control byte 0.
enum Flags : uint8_t
{
    ShortReads = 0x01,   // a read over a bad sector delivers what lies before it
    Optical = 0x02,      // an optical drive: 2048-byte sectors
    VolumeKind = 0x04,   // a volume, not a removable disk (no optical drive)
    Threaded = 0x08,     // started on the worker's thread
    CountFailing = 0x10, // the stop and the loss of the medium count failing reads only
    FileMedium = 0x20,   // the medium is an image file on disk (its end alone fails)
    FastClock = 0x40,    // the label's clock does not move with failing reads
    ReadBefore = 0x80,   // the medium is read whole through the sector layer first (control byte 21)
};

// Control byte 21, with ReadBefore: how.
enum Before : uint8_t
{
    AsScan,    // while the read log records: what it found goes to the record of failed reads
    AsPreview, // outside a scan: what failed goes to the record as it is met
};

// Control byte 19: how the imaging is refused, if at all.
enum Refusal : uint8_t
{
    None,
    StoppedBefore,
    MissingFolder,
    OverTheSource, // needs FileMedium; else none
    NoSlot,
    OpenRefused,
    NotImageable,
    BackwardRange,
    HugeRange,
    NoDestination,
    kRefusals,
};

std::unique_ptr<QTemporaryDir> g_scratch;

// The medium's bytes at `offset`: 64-bit words made from their place, none of them zero.
NOT_STEERING uint64_t WordAt(uint64_t at)
{
    return (at / 8 + 1) * 0x9E3779B97F4A7C15ull | 0x0101010101010101ull;
}

NOT_STEERING void Fill(uint8_t *out, uint64_t offset, uint64_t n)
{
    uint64_t i = 0;
    for (; i < n && (offset + i) % 8 != 0; ++i)
        out[i] = uint8_t(WordAt(offset + i) >> (8 * ((offset + i) % 8)));
    for (; i + 8 <= n; i += 8) {
        const uint64_t word = WordAt(offset + i);
        std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i)
        out[i] = uint8_t(WordAt(offset + i) >> (8 * ((offset + i) % 8)));
}

// A failing medium made up from the input. Counts its reads; raises the stop and goes away at the
// reads the input names. Refuses every write.
class FailingMedium : public SectorSource
{
public:
    FailingMedium(uint64_t size, uint32_t reported, std::vector<uint8_t> fate, bool shortReads)
        : m_size(size)
        , m_reported(reported)
        , m_fate(std::move(fate))
        , m_shortReads(shortReads)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        // No read asks what the record of failed reads held unreadable before the imaging.
        for (uint64_t s = offset / 512; s * 512 < offset + length && s < known.size(); ++s)
            if (known[s])
                std::abort();
        ++reads;
        clockMs += 1;
        if (goneAt && (countFailing ? failing : reads) >= goneAt) {
            gone = true;
            ++failing;
            clockMs += 100;
            errno = ENODEV;
            return -1;
        }
        const uint64_t end = offset < m_size ? std::min(m_size, offset + length) : offset;
        // The first sector of the read that fails this time; the flaky ones use up a failure.
        uint64_t firstBad = UINT64_MAX;
        for (uint64_t s = offset / 512; s * 512 < end && s < m_fate.size(); ++s) {
            if (m_fate[s] == 0)
                continue;
            if (m_fate[s] != kBad)
                --m_fate[s];
            if (firstBad == UINT64_MAX)
                firstBad = std::max(offset, s * 512);
        }
        int64_t result = int64_t(end - offset);
        if (firstBad != UINT64_MAX) {
            ++failing;
            clockMs += 100;
            result = m_shortReads && firstBad > offset ? int64_t(firstBad - offset) : -1;
            errno = EIO;
        }
        if (result > 0)
            Fill(static_cast<uint8_t *>(buffer), offset, uint64_t(result));
        if (stopAt && (countFailing ? failing : reads) == stopAt) {
            theApp.g_bStop = 1;
            stopped = true;
        }
        return result;
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
    uint64_t size() const override { return m_size; }
    uint32_t reportedSectorSize() const override { return m_reported; }

    // A sector's fate: 0 reads, kBad always fails, k fails its next k reads.
    static constexpr uint8_t kBad = 0xFF;

    uint64_t stopAt = 0, goneAt = 0;
    bool countFailing = false;
    std::vector<bool> known; // sectors of 512 bytes the record held unreadable before the imaging
    std::atomic<uint64_t> reads{0}, failing{0};
    std::atomic<qint64> clockMs{0};
    std::atomic<bool> stopped{false}, gone{false};

private:
    uint64_t m_size;
    uint32_t m_reported;
    std::vector<uint8_t> m_fate;
    bool m_shortReads;
};

// Writes on to the file until `limit` bytes of its stage have gone, then fails with `error`.
class FailingSink : public ByteSink
{
public:
    FailingSink(ByteSink &file, uint64_t limit, int error)
        : m_file(file)
        , m_left(limit)
        , m_failWith(error)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        if (m_error)
            return false;
        if (size > m_left) {
            m_file.Write(data, size_t(m_left));
            m_left = 0;
            m_error = m_failWith;
            return false;
        }
        m_left -= size;
        return m_file.Write(data, size);
    }

private:
    ByteSink &m_file;
    uint64_t m_left;
    int m_failWith;
};

// A source entry on the stack whose detail record goes with it.
struct Source
{
    DriveEntry entry;
    ~Source()
    {
        auto *copy = new DriveEntry;
        copy->Detail = entry.Detail;
        copy->DetailOwner = entry.DetailOwner;
        FreeDriveEntry(copy);
    }
};

NOT_STEERING bool AllZero(const char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

NOT_STEERING void CheckImage(const ImagingOutcome &outcome, const QString &path, uint32_t sector,
                             uint64_t first, uint64_t count, uint64_t mediumSize, size_t tailSize,
                             const std::vector<uint8_t> &permanent, uint32_t unit, bool failuresStay,
                             bool writeFailed, bool refillFailed)
{
    // Read into one buffer kept for every input: a fresh one each time costs more than the imaging.
    static std::vector<char> buffer;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    buffer.resize(size_t(file.size()));
    if (file.read(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
        std::abort();
    file.close();
    const QByteArray bytes = QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size()));
    const uint64_t units = sector / 512;
    if (uint64_t(bytes.size()) < tailSize || outcome.imagedUnits % units != 0)
        std::abort();
    const uint64_t imaged = outcome.imagedUnits / units;
    const uint64_t data = uint64_t(bytes.size()) - tailSize;
    // The file holds just the sectors its trailer counts: nothing a stop or a failed write left
    // past them.
    if (ByteReader(bytes.right(512)).u32le(0) != outcome.imagedUnits || imaged > count ||
        outcome.leftOutSectors != count - imaged || data != imaged * sector)
        std::abort();
    if (outcome.result == ImagingOutcome::Result::Completed &&
        (imaged != count || outcome.untriedSectors != 0 || outcome.unwrittenSectors != 0 ||
         outcome.leftOutSectors != 0))
        std::abort();
    if (!writeFailed && outcome.unwrittenSectors != 0)
        std::abort();
    // The second pass runs over an image of the whole region: a write of it that fails drops none.
    if (writeFailed && refillFailed && imaged != count)
        std::abort();

    // The list of unreadable sectors: in order, inside the image, as many as counted.
    const QList<uint64_t> &list = theApp.g_BadSectorList;
    if (uint64_t(list.size()) != outcome.badSectors)
        std::abort();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i] < first || list[i] >= first + imaged || (i && list[i - 1] >= list[i]))
            std::abort();

    std::vector<uint8_t> expected(sector);
    uint64_t zeros = 0, partial = 0;
    qsizetype next = 0;
    for (uint64_t i = 0; i < imaged; ++i) {
        const uint64_t at = (first + i) * sector;
        const char *got = bytes.constData() + i * sector;
        const bool listed = next < list.size() && list[next] == first + i;
        next += listed ? 1 : 0;
        // The medium's bytes, zeros past its end.
        const uint64_t inside = at < mediumSize ? std::min<uint64_t>(sector, mediumSize - at) : 0;
        Fill(expected.data(), at, inside);
        std::memset(expected.data() + inside, 0, sector - inside);
        const bool same = std::memcmp(got, expected.data(), sector) == 0;
        const bool zero = AllZero(got, sector);
        if (listed) {
            // Zeros; a sector the medium's end cuts short keeps what lies before the end.
            if (!zero && !(same && inside < sector))
                std::abort();
            // Where failures stay, only a unit with a bad sector in it (or past the end) fails.
            if (failuresStay && !writeFailed && outcome.result == ImagingOutcome::Result::Completed) {
                const uint64_t from = at / unit * unit, to = from + unit;
                bool bad = to > mediumSize;
                for (uint64_t s = from / 512; s * 512 < to && s < permanent.size() && !bad; ++s)
                    bad = permanent[s] != 0;
                if (!bad)
                    std::abort();
            }
            continue;
        }
        if (inside > 0 && same)
            continue; // read
        // Not read: a stop or a failed write came first (nothing past the end is ever read); or
        // read and not written in full: each byte the medium's or zero (the medium has no zeros).
        if (zero) {
            ++zeros;
            continue;
        }
        for (uint32_t b = 0; b < sector; ++b)
            if (got[b] != 0 && uint8_t(got[b]) != expected[b])
                std::abort();
        ++partial;
    }
    // The sectors not written in full may hold zeros, a part, or all of their bytes.
    if (partial > outcome.unwrittenSectors || zeros < outcome.untriedSectors ||
        zeros + partial > outcome.untriedSectors + outcome.unwrittenSectors)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The image is flushed to its medium at the end of every imaging: memory makes that cheap.
    const bool shm = QDir(QStringLiteral("/dev/shm")).exists();
    g_scratch = shm ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/fuzz-imaging-XXXXXX"))
                    : std::make_unique<QTemporaryDir>();
    std::atexit([] { g_scratch.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_scratch || !g_scratch->isValid())
        return 0;
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 2);
    QByteArray control = InputPart(parts, 0).left(kControl);
    control.resize(kControl, '\0');
    const ByteReader c(reinterpret_cast<const uint8_t *>(control.constData()), kControl);
    // Each input is a run of the program: what an earlier one's reads failed on is not kept.
    FailedSectors::Clear();
    SourceReadLog::Forget();
    const uint8_t flags = c.u8(0);
    const bool optical = flags & Optical;
    const uint32_t sector = optical ? 2048 : 512;
    const Refusal refusal = Refusal(c.u8(19) % kRefusals);

    // The medium: sectors of 512 bytes, and a last one cut short.
    static const uint32_t reported[] = {512, 1024, 2048, 4096, 0, 520, 8192, 65536};
    const uint64_t mediumSize = c.u16le(2) % (kMaxSectors + 1) * 512 + c.u8(4) % 64 * 8;
    std::vector<uint8_t> fate((mediumSize + 511) / 512, 0), permanent(fate.size(), 0);
    const uint8_t flakyReads = uint8_t(c.u8(20) % 3 + 1);
    const QByteArray shapes = InputPart(parts, 1);
    const ByteReader s(reinterpret_cast<const uint8_t *>(shapes.constData()), size_t(shapes.size()));
    for (size_t at = 0; at + 6 <= s.size() && at < 6 * 16; at += 6) {
        const uint8_t kind = s.u8(at);
        const uint64_t from = s.u32le(at + 1) % (fate.size() + 1), n = s.u8(at + 5);
        // 0: a long range; 1: a short one; 2: sectors that fail their first reads; 3: scattered.
        const uint64_t length = (kind & 3) == 0 ? n * 16 : n;
        const uint64_t stride = (kind & 3) == 3 ? uint64_t(kind >> 2) % 16 + 2 : 1;
        for (uint64_t k = 0; k < length && from + k * stride < fate.size(); ++k) {
            const uint64_t at512 = from + k * stride;
            const bool flaky = (kind & 3) == 2;
            if (!flaky || fate[at512] != FailingMedium::kBad)
                fate[at512] = flaky ? flakyReads : FailingMedium::kBad;
            permanent[at512] = fate[at512] == FailingMedium::kBad;
        }
    }
    bool anyFlaky = false;
    for (uint8_t f : fate)
        anyFlaky = anyFlaky || (f != 0 && f != FailingMedium::kBad);
    const bool fileMedium = flags & FileMedium;
    auto medium = std::make_shared<FailingMedium>(mediumSize, reported[c.u8(1) & 7],
                                                  fileMedium ? std::vector<uint8_t>(fate.size(), 0) : fate,
                                                  flags & ShortReads);
    medium->countFailing = flags & CountFailing;

    // Where the medium is served, and the source entry read through it.
    const QString sourcePath = g_scratch->filePath(QStringLiteral("source.img"));
    QByteArray sourceBytes;
    DeviceSlot slot;
    if (fileMedium) {
        sourceBytes.resize(qsizetype(mediumSize));
        Fill(reinterpret_cast<uint8_t *>(sourceBytes.data()), 0, mediumSize);
        QFile f(sourcePath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(sourceBytes) != sourceBytes.size())
            return 0;
        f.close();
        slot.path = sourcePath;
    } else {
        slot.source = medium;
    }
    slot.unit = sector;
    if (refusal == OpenRefused)
        slot.openError = EACCES;
    Source source;
    const bool volume = !optical && (flags & VolumeKind);
    source.entry.Kind = refusal == NotImageable ? ImageVolume
                        : optical               ? OpticalDrive
                        : volume                ? Volume
                                                : RemovableDisk;
    uint8_t drive = 0;
    if (optical || volume || refusal == NotImageable) {
        VolumeDetail *v = AttachVolumeDetail(&source.entry);
        v->IoDrive = kVolumeByte;
        v->FsFamily = FsFamilyCode::Fat;
        drive = kVolumeByte;
    } else {
        DiskDetail *d = AttachDiskDetail(&source.entry);
        d->DriveNumber = uint8_t(0x80 + kDiskNumber);
        d->TotalSectors = mediumSize / 512;
        drive = d->DriveNumber;
    }
    SetFieldText(source.entry.Name, QStringLiteral("Fuzz medium"));
    if (refusal != NoSlot) {
        if (drive >= 0x80)
            DeviceTable::instance().setDisk(kDiskNumber, slot);
        else
            DeviceTable::instance().setVolume(kVolumeByte, slot);
    }

    // Other reads of the run before the imaging (a scan, a preview), whose failures the imaging
    // then asks no more; its own stop and loss of the medium count from its first read.
    if ((flags & ReadBefore) && refusal != NoSlot && refusal != OpenRefused) {
        const bool asScan = c.u8(21) % 2 == AsScan;
        if (asScan)
            SourceReadLog::Begin();
        std::vector<uint8_t> buffer(64 << 10);
        const uint64_t units = (mediumSize + sector - 1) / sector, batch = buffer.size() / sector;
        for (uint64_t at = 0; at < units; at += batch)
            ReadWriteSectors(drive, at, buffer.data(), uint32_t(std::min(batch, units - at) * sector));
        if (asScan)
            SourceReadLog::End();
        // (An image file fails only past its end: the medium in memory is the one asked.)
        medium->known.assign(fate.size(), false);
        uint64_t from = 0, to = 0;
        for (uint64_t at = 0; !fileMedium && FailedSectors::FirstKnownRun(medium->failurePlace(), at,
                                                                          mediumSize, false, from, to);
             at = to)
            for (uint64_t k = from / 512; k < (to + 511) / 512 && k < fate.size(); ++k)
                medium->known[k] = true;
        medium->reads = 0;
        medium->failing = 0;
        medium->clockMs = 0;
    }
    medium->stopAt = c.u16le(9);
    medium->goneAt = fileMedium ? 0 : c.u16le(12);

    // The region, in sectors of the source.
    const uint64_t sectors = optical ? mediumSize / 2048 + 2 : mediumSize / 512 + 2;
    const uint64_t first = c.u16le(5) % sectors;
    const uint64_t count = c.u16le(7) % (kMaxRegion * 512 / sector + 1);
    QString firstText = QString::number(first), lastText = QString::number(first + count);
    if (refusal == BackwardRange)
        std::swap(firstText, lastText), firstText = QString::number(first + count + 1);
    if (refusal == HugeRange)
        lastText = QString::number(first + (uint64_t(1) << 32));
    QString destination = g_scratch->filePath(QStringLiteral("image.img"));
    if (refusal == MissingFolder)
        destination = g_scratch->filePath(QStringLiteral("missing/image.img"));
    else if (refusal == OverTheSource && fileMedium)
        destination = sourcePath;
    else if (refusal == NoDestination)
        destination.clear();
    QFile::remove(g_scratch->filePath(QStringLiteral("image.img")));

    // Writes that fail: in a stage, after some bytes.
    const uint8_t failStage = c.u8(14) & 3;
    const uint64_t failAfter = c.u32le(15) % (8u << 20);
    const int failError = (c.u8(14) & 4) ? EIO : ENOSPC;

    ImagingOutcome outcome;
    QList<ulong> values;
    QStringList labels;
    {
        QCreateImageThread worker;
        if (!(flags & FastClock))
            worker.m_clockMs = [m = medium.get()] { return qint64(m->clockMs.load()); };
        if (failStage) {
            worker.m_wrapSink = [&](ByteSink &file, ImageWriteStage stage) -> std::unique_ptr<ByteSink> {
                if (int(stage) != failStage - 1)
                    return nullptr;
                return std::make_unique<FailingSink>(file, failAfter, failError);
            };
        }
        const bool threaded = flags & Threaded;
        if (!threaded) {
            // Signals of a worker on this thread arrive at once.
            QObject::connect(&worker, &QCreateImageThread::CreateImageProgressValue,
                             [&](ulong v) { values << v; });
            QObject::connect(&worker, &QCreateImageThread::CreateImageSectorRead,
                             [&](const QString &text, const QString &) { labels << text; });
        }
        g_pSelectedDrive = &source.entry;
        theApp.g_bStop = 0;
        worker.SetSectorRange(firstText, lastText);
        if (refusal == StoppedBefore)
            theApp.g_bStop = 1;
        if (threaded && refusal != StoppedBefore) {
            worker.Start(destination);
            worker.wait();
        } else {
            worker.Prepare(destination);
            worker.RunOnce();
        }
        g_pSelectedDrive = nullptr;
        outcome = worker.LastOutcome();
    }
    DeviceTable::instance().removeDisk(kDiskNumber);
    DeviceTable::instance().removeVolume(kVolumeByte);
    if (theApp.g_bStop != 0 || theApp.g_bBusy != 0)
        std::abort();

    // The source is never written.
    if (fileMedium) {
        QFile f(sourcePath);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != sourceBytes)
            std::abort();
    }

    using R = ImagingOutcome::Result;
    const bool refused = refusal != None && !(refusal == OverTheSource && !fileMedium);
    const bool writeFailed = outcome.result == R::WriteFailedKept || outcome.result == R::WriteFailedRemoved;
    if (refused) {
        if (outcome.result != R::NotCreated || outcome.reason.isEmpty())
            std::abort();
    } else if (outcome.result == R::NotCreated) {
        // Only a region of which not one sector could be read.
        if (count == 0 || outcome.reason.isEmpty())
            std::abort();
    } else if (!writeFailed) {
        if ((outcome.result == R::Stopped) != bool(medium->stopped))
            std::abort();
    }
    if (writeFailed && !failStage)
        std::abort();
    const bool fileThere = QFile::exists(outcome.path) && outcome.path != sourcePath;
    if (outcome.imageKept() != fileThere && !(refused && refusal == OverTheSource))
        std::abort();
    if (outcome.imageKept()) {
        const size_t tail = (optical || volume ? 404 : 431) + 512;
        const uint32_t unit = std::max<uint32_t>(
            sector, fileMedium ? 512 : [&] {
                const uint32_t r = reported[c.u8(1) & 7];
                return r >= 512 && r <= 65536 && (r & (r - 1)) == 0 ? r : 512u;
            }());
        CheckImage(outcome, outcome.path, sector, first, count, mediumSize, tail, permanent, unit,
                   !anyFlaky && !medium->gone && !fileMedium, writeFailed,
                   failStage == int(ImageWriteStage::Refill) + 1);
    }

    // The gauge and the label, where their signals came here.
    // (A region of fewer sectors than the gauge's steps is copied a sector a step: only a finished
    // copy of it reads complete.)
    const ulong complete = QCreateImageThread::kSteps - 1;
    if (!values.isEmpty()) {
        if (outcome.result == R::Completed) {
            if (values.last() != complete)
                std::abort();
            values.removeLast();
        } else if (values.last() >= complete && count < complete) {
            std::abort();
        }
        if (!std::is_sorted(values.begin(), values.end()))
            std::abort();
    }
    if (outcome.result == R::Completed && count != 0 && !labels.isEmpty()) {
        const uint64_t last = first + count;
        QString end = QCreateImageThread::SectorText(last, last, true);
        const bool secondPass = std::any_of(labels.begin(), labels.end(),
                                            [](const QString &l) { return l.contains(QLatin1Char('\n')); });
        if (secondPass) {
            const QString line = labels.last().section(QLatin1Char('\n'), 1);
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 2 || words[words.size() - 1] != words[words.size() - 3])
                std::abort();
            end += QLatin1Char('\n') + line;
        }
        if (labels.last() != end)
            std::abort();
    }
    QFile::remove(g_scratch->filePath(QStringLiteral("image.img")));
    return 0;
}
