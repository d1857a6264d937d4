// Failing reads and time of the scans over a medium with bad sectors: the FAT32 volume scan (walk
// and free-cluster carving) and the raw signature scan, each over the bad patterns of the team's
// failfs tool (failfs_patterns.py):
//
//   healthy  no bad sector
//   a10      one area, bytes 200 MiB to 210 MiB (20,480 sectors)
//   a100     one area, bytes 100 MiB to 200 MiB (204,800 sectors)
//   u3       one unaligned area, bytes 200 MiB + 1,536 to 203 MiB + 3,584 (6,148 sectors)
//   x        64 KiB at 2 MiB (inside the first photo)
//   groups   200 groups of three bad sectors ten apart over bytes 100-164 MiB
//   spots    1,000 bad 4 KiB pages at fixed random places over bytes 64-256 MiB
//   near     a10's area and one bad 4 KiB page at 215 MiB
//   near2    a10's area and one bad sector at 211 MiB
//   dense40  40 single bad sectors 50 apart from sector 2,113 (inside the first photo)
//   dense80  80 single bad sectors 25 apart from sector 2,113
//   alt      every other sector of the MiB at 200 MiB
//   twin1    two 10 MiB areas with 1 MiB of readable sectors between them: bytes 150-160, 161-171 MiB
//   twin5    the same, 5 MiB apart: bytes 150-160 and 165-175 MiB
//   twin20   the same, 20 MiB apart: bytes 150-160 and 180-190 MiB
//
//   bench_badarea [--pattern healthy,a10,...] [--failfs-config failfs.json] [--delay-ms n]
//                 [--stop-after-ms n] [--keep-image PATH] [--dir folder] [--scan fat|raw]
//   bench_badarea --device PATH [--failfs-log PATH] [--stop-after-ms n] [--scan fat|raw] [--save DIR]
//
// Builds a 256 MiB FAT32 volume of 2 KiB clusters with mkfs.fat and mtools holding 58 camera-like
// JPEGs of 3 to 5 MiB (two of them deleted), and serves it per pattern through a medium of its own
// that fails every read touching a bad range (after --delay-ms, as a failing disk takes its time)
// and counts those reads. --pattern picks the patterns (default: healthy,a10,a100,u3,groups,spots);
// --failfs-config takes their bad ranges from a failfs configuration (its file "NAME.img" or
// "NAME" for the pattern NAME) instead of the built-in ones, so that both fail the same bytes.
// --keep-image copies the volume to PATH, for failfs to serve the same volume to a loop device.
//
// Prints per scan and pattern the failing reads at the medium, those per MiB of bad area (per bad
// spot or group for scattered sectors), the time, the unreadable sectors the scan tells (with a *
// when some were skipped inside an unreadable area) and the files it found.
//
// --stop-after-ms raises the scan's Stop that long after the medium's first failing read, as the
// user's Stop button does, and prints how long after it the scan returned.
//
// --device scans a device node or image file as it is (a read-only loop device of a file served by
// failfs, say), each scan started cold: the page cache is dropped before it when run as root. The
// failing reads are counted at the sector source (what the scan's reads got) and, with
// --failfs-log, where the medium fails them: the lines failfs appended to its log during the scan,
// one a failing request, of which the first is the "first failing read" of --stop-after-ms.
// --scan runs one of the two scans only.
//
// --save (with --device) saves every file a scan found with the saving worker right after it, in
// the same process, as the program does after a scan, into a new folder below DIR, and prints the
// failing reads of the save apart from the scan's (the failfs lines appended during the save), the
// files it saved and those it saved with zeros for what it could not read, and, with --failfs-log,
// the failing reads at the device before the last file it saved whole was saved.

#include "BadAreaSave.h"
#include "BenchKit.h"
#include "StopWatcher.h"

#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "scanners/ScanWorkers.h"
#include "scanners/fat/CDosPartition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = 1 << 20;
constexpr int kImageMiB = 256;
constexpr uint8_t kVolume = 5;
constexpr uint64_t kSector = 512;

struct ByteRange
{
    uint64_t from, to; // [from, to)
};

// What a pattern's failing reads are counted per.
enum class Unit
{
    None,  // no bad sector
    MiB,   // one area or a few: per MiB of bad bytes
    Spot,  // scattered bad ranges: per range
    Group, // scattered groups of bad sectors: per group
};

struct Pattern
{
    QString name;
    std::vector<ByteRange> bad; // as listed
    Unit unit = Unit::None;
};

// Sorted, with overlapping and touching ranges joined.
std::vector<ByteRange> Merged(std::vector<ByteRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange &a, const ByteRange &b) { return a.from < b.from; });
    std::vector<ByteRange> merged;
    for (const ByteRange &r : ranges) {
        if (!merged.empty() && r.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, r.to);
        else
            merged.push_back(r);
    }
    return merged;
}

// How many units a pattern's failing reads are divided by: MiB of bad bytes, bad ranges, or groups
// (bad ranges less than 8 KiB apart count as one group: failfs's groups are three sectors ten
// apart, and the groups 655 sectors apart).
double UnitCount(const Pattern &p)
{
    switch (p.unit) {
    case Unit::None:
        return 0;
    case Unit::MiB: {
        uint64_t bytes = 0;
        for (const ByteRange &r : Merged(p.bad))
            bytes += r.to - r.from;
        return double(bytes) / double(kMiB);
    }
    case Unit::Spot:
        return double(p.bad.size());
    case Unit::Group: {
        const std::vector<ByteRange> merged = Merged(p.bad);
        double groups = 0;
        for (size_t i = 0; i < merged.size(); ++i) {
            if (i == 0 || merged[i].from - merged[i - 1].to >= 16 * kSector)
                ++groups;
        }
        return groups;
    }
    }
    return 0;
}

const char *UnitName(Unit unit)
{
    switch (unit) {
    case Unit::MiB:
        return "MiB";
    case Unit::Spot:
        return "spot";
    case Unit::Group:
        return "group";
    case Unit::None:
        break;
    }
    return "";
}

Unit UnitOf(const QString &name, size_t ranges)
{
    if (name == QLatin1String("healthy"))
        return Unit::None;
    if (name == QLatin1String("groups"))
        return Unit::Group;
    if (name == QLatin1String("spots"))
        return Unit::Spot;
    if (name == QLatin1String("a10") || name == QLatin1String("a100") || name == QLatin1String("u3") ||
        name == QLatin1String("x") || name == QLatin1String("near") || name == QLatin1String("near2") ||
        name == QLatin1String("alt") || name.startsWith(QLatin1String("twin")))
        return Unit::MiB;
    if (name == QLatin1String("dense40") || name == QLatin1String("dense80"))
        return Unit::Spot;
    // A pattern of a failfs configuration that is none of the above.
    return ranges == 0 ? Unit::None : ranges == 1 ? Unit::MiB : Unit::Spot;
}

// The built-in patterns, byte for byte those of failfs_patterns.py except "spots".
std::optional<std::vector<ByteRange>> BuiltInRanges(const QString &name)
{
    if (name == QLatin1String("healthy"))
        return std::vector<ByteRange>{};
    if (name == QLatin1String("a10"))
        return std::vector<ByteRange>{{200 * kMiB, 210 * kMiB}};
    if (name == QLatin1String("a100"))
        return std::vector<ByteRange>{{100 * kMiB, 200 * kMiB}};
    if (name == QLatin1String("u3"))
        return std::vector<ByteRange>{{200 * kMiB + 1536, 203 * kMiB + 3584}};
    if (name == QLatin1String("x"))
        return std::vector<ByteRange>{{2 * kMiB, 2 * kMiB + 65536}};
    if (name == QLatin1String("near"))
        return std::vector<ByteRange>{{200 * kMiB, 210 * kMiB}, {215 * kMiB, 215 * kMiB + 4096}};
    if (name == QLatin1String("near2"))
        return std::vector<ByteRange>{{200 * kMiB, 210 * kMiB}, {211 * kMiB, 211 * kMiB + kSector}};
    if (name == QLatin1String("dense40") || name == QLatin1String("dense80")) {
        const uint64_t count = name == QLatin1String("dense40") ? 40 : 80;
        std::vector<ByteRange> bad;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t s = 2113 + (2000 / count) * i;
            bad.push_back({s * kSector, (s + 1) * kSector});
        }
        return bad;
    }
    if (name == QLatin1String("twin1") || name == QLatin1String("twin5") || name == QLatin1String("twin20")) {
        const uint64_t apart = name.mid(4).toULongLong() * kMiB;
        return std::vector<ByteRange>{{150 * kMiB, 160 * kMiB}, {160 * kMiB + apart, 170 * kMiB + apart}};
    }
    if (name == QLatin1String("alt")) {
        std::vector<ByteRange> bad;
        for (uint64_t k = 0; k < 1024; ++k)
            bad.push_back({200 * kMiB + 2 * k * kSector, 200 * kMiB + (2 * k + 1) * kSector});
        return bad;
    }
    if (name == QLatin1String("groups")) {
        // Group i of 200 starts at sector 204,800 + 655 i + 327 (the middle of its 655-sector
        // share of 100-164 MiB) and fails sectors s, s + 10 and s + 20.
        const uint64_t step = (64 * kMiB / kSector) / 200;
        std::vector<ByteRange> bad;
        for (uint64_t i = 0; i < 200; ++i) {
            const uint64_t s = 100 * kMiB / kSector + i * step + step / 2;
            for (const uint64_t k : {0, 10, 20})
                bad.push_back({(s + k) * kSector, (s + k + 1) * kSector});
        }
        return bad;
    }
    if (name == QLatin1String("spots")) {
        // 1,000 distinct 4 KiB pages over bytes 64-256 MiB. failfs draws its pages with Python's
        // random module, which this does not reproduce: these are not failfs's pages but the same
        // shape (count, size and spread); --failfs-config gives failfs's own.
        QRandomGenerator rng(7);
        std::set<uint64_t> pages;
        while (pages.size() < 1000)
            pages.insert(rng.bounded(quint32(64 * kMiB / 4096), quint32(256 * kMiB / 4096)));
        std::vector<ByteRange> bad;
        for (const uint64_t p : pages)
            bad.push_back({p * 4096, (p + 1) * 4096});
        return bad;
    }
    return std::nullopt;
}

// The bad ranges of pattern `name` in a failfs configuration: {"files": {"NAME.img": {"bad":
// [[start, end], ...]}}} (or the file "NAME"). The file is checked as outside input: every range two
// whole numbers from 0 to 2^53 with start < end. Empty with `error` set when it does not hold them.
std::optional<std::vector<ByteRange>> ConfigRanges(const QJsonObject &files, const QString &name,
                                                   QString &error)
{
    QJsonValue file = files.value(name + QStringLiteral(".img"));
    if (file.isUndefined())
        file = files.value(name);
    if (!file.isObject()) {
        error = QStringLiteral("has no file %1.img").arg(name);
        return std::nullopt;
    }
    const QJsonValue bad = file.toObject().value(QStringLiteral("bad"));
    if (bad.isUndefined())
        return std::vector<ByteRange>{};
    if (!bad.isArray()) {
        error = QStringLiteral("%1: \"bad\" is not a list").arg(name);
        return std::nullopt;
    }
    const auto whole = [](const QJsonValue &v, uint64_t &out) {
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        if (!(d >= 0 && d <= 9007199254740992.0) || d != std::floor(d))
            return false;
        out = uint64_t(d);
        return true;
    };
    std::vector<ByteRange> ranges;
    const QJsonArray list = bad.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonArray pair = list[i].toArray();
        ByteRange r{};
        if (pair.size() != 2 || !whole(pair[0], r.from) || !whole(pair[1], r.to) || r.from >= r.to) {
            error = QStringLiteral("%1: range %2 is not [start, end) in bytes").arg(name).arg(i);
            return std::nullopt;
        }
        ranges.push_back(r);
    }
    return ranges;
}

// The "files" of a failfs configuration; `error` set when the file is not one.
std::optional<QJsonObject> ReadConfig(const QString &path, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return std::nullopt;
    }
    // A configuration of the usual patterns is tens of KiB.
    constexpr qint64 kMaxConfig = 64 * qint64(kMiB);
    if (f.size() > kMaxConfig) {
        error = QStringLiteral("larger than 64 MiB");
        return std::nullopt;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxConfig), &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = parse.errorString();
        return std::nullopt;
    }
    const QJsonValue files = doc.object().value(QStringLiteral("files"));
    if (!files.isObject()) {
        error = QStringLiteral("has no \"files\"");
        return std::nullopt;
    }
    return files.toObject();
}

// A medium that fails every read touching a bad range and counts the reads that fail, its own and
// those of the medium under it (a device that fails by itself).
class BadAreaMedium : public SectorSource
{
public:
    BadAreaMedium(std::shared_ptr<SectorSource> file, const std::vector<ByteRange> &bad, int delayMs)
        : m_file(std::move(file))
        , m_bad(Merged(bad))
        , m_delayMs(delayMs)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, false);
    }
    // The sector layer reads a failed read again this way: it fails and counts the same.
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, true);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_file->size(); }
    uint32_t reportedSectorSize() const override { return m_file->reportedSectorSize(); }
    bool aroundCacheAlways() const override { return m_file->aroundCacheAlways(); }

    // When the first read failed; none while no read has.
    std::optional<Clock::time_point> firstFailure() const
    {
        const int64_t ns = m_firstFailureNs.load();
        if (ns < 0)
            return std::nullopt;
        return Clock::time_point(std::chrono::nanoseconds(ns));
    }

    std::atomic<uint64_t> failing{0};

private:
    int64_t read(uint64_t offset, void *buffer, uint32_t length, bool uncached)
    {
        if (touchesBad(offset, length)) {
            noteFailure();
            if (m_delayMs > 0)
                QThread::msleep(ulong(m_delayMs));
            errno = EIO;
            return -1;
        }
        const int64_t n =
            uncached ? m_file->readUncached(offset, buffer, length) : m_file->readAt(offset, buffer, length);
        if (n < 0) {
            const int error = errno;
            noteFailure();
            errno = error;
        }
        return n;
    }
    bool touchesBad(uint64_t offset, uint32_t length) const
    {
        // The first range that ends after `offset`; the ranges are disjoint and sorted.
        const auto r = std::upper_bound(m_bad.begin(), m_bad.end(), offset,
                                        [](uint64_t o, const ByteRange &b) { return o < b.to; });
        return r != m_bad.end() && r->from < offset + length;
    }
    void noteFailure()
    {
        ++failing;
        int64_t none = -1;
        m_firstFailureNs.compare_exchange_strong(
            none,
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }

    std::shared_ptr<SectorSource> m_file;
    std::vector<ByteRange> m_bad; // merged
    int m_delayMs;
    std::atomic<int64_t> m_firstFailureNs{-1};
};

bool buildVolume(const QString &work, QString &image)
{
    const QString tree = work + "/DCIM";
    QDir().mkpath(tree);
    const QByteArray opening = BenchJpegOpening();
    if (opening.isEmpty())
        return false;
    QRandomGenerator rng(20261214);
    QStringList deleted;
    for (int i = 1; i <= 58; ++i) {
        const QString name = QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
        QFile f(tree + "/" + name);
        const qint64 noise = 3 * qint64(kMiB) + rng.bounded(qint64(2 * kMiB)) - 512 * 1024;
        if (!f.open(QIODevice::WriteOnly) || f.write(BenchCameraJpeg(opening, noise, rng)) < 0)
            return false;
        if (i == 20 || i == 45)
            deleted << "::/DCIM/" + name;
    }
    image = work + "/fat32.img";
    QFile::remove(image);
    if (!RunTool("mkfs.fat",
                 {"-C", "-F", "32", "-s", "4", "-n", "CARD", image, QString::number(kImageMiB * 1024)}) ||
        !RunTool("mcopy", {"-i", image, "-s", tree, "::/"}) ||
        !RunTool("mdel", QStringList{"-i", image} + deleted))
        return false;
    QDir(tree).removeRecursively();
    return true;
}

// Copies the volume to `path`, replacing a file there but nothing else (a device node, a folder).
bool keepImage(const QString &image, const QString &path)
{
    const QFileInfo there(path);
    if (there.exists() && !there.isFile()) {
        std::fprintf(stderr, "--keep-image: %s is not a regular file\n", qPrintable(path));
        return false;
    }
    if ((there.exists() && !QFile::remove(path)) || !QFile::copy(image, path)) {
        std::fprintf(stderr, "--keep-image: could not copy the volume to %s\n", qPrintable(path));
        return false;
    }
    return true;
}

struct Outcome
{
    double seconds = 0;
    Clock::time_point ended;
    SourceReadSummary summary;
    uint32_t files = 0;
};

// What runs right after a scan, while its results and its medium are still there: the drive byte
// it scanned and the volume scanner (null for the raw scan).
using AfterScan = std::function<void(uint8_t drive, CDosPartition *fat)>;

void resetScan()
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    theApp.g_bStop = 0;
}

// The FAT32 volume scan as its worker runs it.
Outcome volumeScan(const std::shared_ptr<SectorSource> &medium, StopWatcher *stop, const AfterScan &after)
{
    resetScan();
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setVolume(kVolume, slot);
    ScanSink results{bool(after)};
    theApp.g_pScanResults = &results;
    CDosPartition fat;
    fat.m_nDrive = kVolume;
    theApp.g_pDosPartition = &fat;
    QFileSysThread worker;
    if (stop)
        stop->start();
    const Clock::time_point begun = Clock::now();
    worker.RunOnce(0, medium->size() / kSector);
    Outcome o;
    o.ended = Clock::now();
    if (stop)
        stop->scanEnded();
    o.seconds = std::chrono::duration<double>(o.ended - begun).count();
    o.summary = worker.LastReadSummary();
    o.files = uint32_t(results.live + results.deleted + results.carved);
    if (after)
        after(kVolume, &fat);
    theApp.g_pDosPartition = nullptr;
    theApp.g_pScanResults = nullptr;
    DeviceTable::instance().removeVolume(kVolume);
    return o;
}

// The raw scan of the medium as a disk, as its worker runs it.
Outcome rawScan(const std::shared_ptr<SectorSource> &medium, StopWatcher *stop, const AfterScan &after)
{
    resetScan();
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(0, slot);
    auto *entry = new DriveEntry;
    entry->Kind = FixedDisk;
    AttachDiskDetail(entry)->DriveNumber = 0x80;
    g_pSelectedDrive = entry;
    QRawRecoveryThread worker;
    // The results window's answer to each new folder.
    QObject::connect(
        &worker, &QRawRecoveryThread::SetDirToTree, &worker,
        [file = bool(after)](void *folder, const QString &name, char category) {
            if (file && folder)
                fileRawFolder(*static_cast<const DosDir *>(folder), name, category);
            theApp.AckTreeItem();
        },
        Qt::DirectConnection);
    worker.SetRange("0", QString::number(medium->size() / kSector));
    if (stop)
        stop->start();
    const Clock::time_point begun = Clock::now();
    worker.RunOnce(worker.FirstSector(), worker.EndSector());
    Outcome o;
    o.ended = Clock::now();
    if (stop)
        stop->scanEnded();
    o.seconds = std::chrono::duration<double>(o.ended - begun).count();
    o.summary = worker.LastReadSummary();
    o.files = theApp.g_nFilesFound;
    if (after)
        after(0x80, nullptr);
    g_pSelectedDrive = nullptr;
    FreeDriveEntry(entry);
    DeviceTable::instance().removeDisk(0);
    return o;
}

// Starts a device scan cold: what the page cache holds of the device would spare the scan the very
// reads measured. Only root may drop it; says once why it could not.
void dropCaches()
{
    static bool told = false;
    const auto tell = [](const char *why) {
        if (!told)
            std::fprintf(stderr,
                         "note: the page cache is not dropped before the scans (%s): they may "
                         "start warm\n",
                         why);
        told = true;
    };
    if (::geteuid() != 0) {
        tell("not root");
        return;
    }
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "3\n", 2) != 2)
        tell(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

// Lines of failfs's log (one a failing request); 0 when it is not there (yet).
uint64_t logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    uint64_t lines = 0;
    char chunk[1 << 16];
    qint64 n;
    while ((n = f.read(chunk, sizeof chunk)) > 0)
        lines += uint64_t(std::count(chunk, chunk + n, '\n'));
    return lines;
}

int64_t fileSize(const QByteArray &path)
{
    struct stat st
    {
    };
    return ::stat(path.constData(), &st) == 0 ? int64_t(st.st_size) : 0;
}

struct Columns
{
    bool device = false; // a failfs column beside the failing reads, no bad pattern
    bool stop = false;
};

void printHeader(const Columns &c)
{
    std::printf("%-12s %-10s %-11s %8s", "scan", c.device ? "device" : "pattern", c.device ? "" : "bad",
                "failing");
    if (c.device)
        std::printf(" %9s", "at device");
    else
        std::printf(" %12s", "per unit");
    std::printf(" %10s %12s %6s", "time", "unreadable", "files");
    if (c.stop)
        std::printf(" %13s", "stop latency");
    std::printf("\n");
}

void printRow(const Columns &c, const char *scan, const QString &medium, const QString &bad, uint64_t failing,
              std::optional<uint64_t> atDevice, const QString &perUnit, const Outcome &o,
              const StopWatcher *stop)
{
    std::printf("%-12s %-10s %-11s %8llu", scan, qPrintable(medium), qPrintable(bad),
                static_cast<unsigned long long>(failing));
    if (c.device)
        std::printf(" %9s", atDevice ? qPrintable(QString::number(*atDevice)) : "-");
    else
        std::printf(" %12s", qPrintable(perUnit));
    std::printf(" %8.2f s %11llu%s %6u", o.seconds,
                static_cast<unsigned long long>(o.summary.unreadableSectors), o.summary.skipped ? "*" : " ",
                o.files);
    if (c.stop) {
        const std::optional<Clock::time_point> raised = stop ? stop->raised() : std::nullopt;
        if (!raised)
            std::printf(" %13s", "no stop");
        else if (*raised > o.ended)
            std::printf(" %13s", "ended first");
        else
            std::printf(" %10.1f ms", std::chrono::duration<double, std::milli>(o.ended - *raised).count());
    }
    std::printf("\n");
    std::fflush(stdout);
}

void usage()
{
    std::fprintf(
        stderr,
        "usage: bench_badarea [--pattern NAME[,NAME...]] [--failfs-config failfs.json] [--delay-ms N]\n"
        "                     [--stop-after-ms N] [--keep-image PATH] [--dir FOLDER] [--scan fat|raw]\n"
        "       bench_badarea --device PATH [--failfs-log PATH] [--stop-after-ms N] [--scan fat|raw]\n"
        "patterns: healthy a10 a100 u3 x groups spots near near2 dense40 dense80 alt twin1 twin5 twin20\n"
        "          (default healthy,a10,a100,u3,groups,spots)\n");
}

} // namespace

int main(int argc, char **argv)
{
    // The preview preference is read per hit: read it from an empty configuration of our own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    int delayMs = 0;
    int stopAfterMs = -1;
    QString dir;
    QString device;
    QString failfsLog;
    QString failfsConfig;
    QString keep;
    QString only;
    QString saveDir;
    QStringList names{"healthy", "a10", "a100", "u3", "groups", "spots"};
    const QStringList args = app.arguments();
    for (int n = 1; n < args.size(); ++n) {
        const QString &a = args[n];
        const bool hasValue = n + 1 < args.size();
        if (a == QLatin1String("--delay-ms") && hasValue)
            delayMs = std::max(0, args[++n].toInt());
        else if (a == QLatin1String("--stop-after-ms") && hasValue)
            stopAfterMs = std::max(0, args[++n].toInt());
        else if (a == QLatin1String("--dir") && hasValue)
            dir = args[++n];
        else if (a == QLatin1String("--device") && hasValue)
            device = args[++n];
        else if (a == QLatin1String("--failfs-log") && hasValue)
            failfsLog = args[++n];
        else if (a == QLatin1String("--failfs-config") && hasValue)
            failfsConfig = args[++n];
        else if (a == QLatin1String("--keep-image") && hasValue)
            keep = args[++n];
        else if (a == QLatin1String("--pattern") && hasValue)
            names = args[++n].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--scan") && hasValue)
            only = args[++n];
        else if (a == QLatin1String("--save") && hasValue)
            saveDir = args[++n];
        else {
            usage();
            return 2;
        }
    }
    const bool fat = only.isEmpty() || only == QLatin1String("fat");
    const bool raw = only.isEmpty() || only == QLatin1String("raw");
    if (!fat && !raw) {
        usage();
        return 2;
    }
    if (!saveDir.isEmpty() && (device.isEmpty() || !QFileInfo(saveDir).isDir())) {
        std::fprintf(stderr, "--save needs --device and an existing folder\n");
        return 2;
    }
    if (!device.isEmpty() && stopAfterMs >= 0 && failfsLog.isEmpty()) {
        std::fprintf(stderr, "--stop-after-ms with --device needs --failfs-log: its first new line is the "
                             "first failing read\n");
        return 2;
    }

    // The patterns, before the volume is built: a wrong name or configuration fails at once.
    std::vector<Pattern> patterns;
    if (device.isEmpty()) {
        std::optional<QJsonObject> files;
        QString error;
        if (!failfsConfig.isEmpty() && !(files = ReadConfig(failfsConfig, error))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(failfsConfig), qPrintable(error));
            return 2;
        }
        for (QString name : names) {
            name = name.trimmed();
            std::optional<std::vector<ByteRange>> bad;
            if (files && name != QLatin1String("healthy"))
                bad = ConfigRanges(*files, name, error);
            else if (!(bad = BuiltInRanges(name)))
                error = QStringLiteral("no built-in pattern %1").arg(name);
            if (!bad) {
                std::fprintf(stderr, "%s\n",
                             qPrintable(files ? failfsConfig + QStringLiteral(": ") + error : error));
                usage();
                return 2;
            }
            patterns.push_back({name, *bad, UnitOf(name, bad->size())});
        }
    }

    theApp.g_strHeaderFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    if (!theApp.g_pActiveHeaders) {
        std::fprintf(stderr, "no signatures in %s\n", qPrintable(theApp.g_strHeaderFilePath));
        return 1;
    }
    const Columns columns{!device.isEmpty(), stopAfterMs >= 0};
    using Scan = Outcome (*)(const std::shared_ptr<SectorSource> &, StopWatcher *, const AfterScan &);
    const std::pair<const char *, Scan> scans[] = {{"FAT32 volume", &volumeScan}, {"raw", &rawScan}};

    if (!device.isEmpty()) {
        int error = 0;
        const auto file = FileSectorSource::open(device, false, &error);
        if (!file) {
            std::fprintf(stderr, "%s does not open: %s\n", qPrintable(device), std::strerror(error));
            return 1;
        }
        printHeader(columns);
        const QByteArray logPath = QFile::encodeName(failfsLog);
        for (const auto &[scan, run] : scans) {
            if (run == &volumeScan ? !fat : !raw)
                continue;
            // Counts the failing reads the scan gets; reads nothing of its own.
            const auto medium = std::make_shared<BadAreaMedium>(file, std::vector<ByteRange>{}, 0);
            dropCaches();
            const uint64_t linesBefore = failfsLog.isEmpty() ? 0 : logLines(failfsLog);
            const int64_t sizeBefore = failfsLog.isEmpty() ? 0 : fileSize(logPath);
            std::optional<StopWatcher> stop;
            if (stopAfterMs >= 0)
                stop.emplace(stopAfterMs, [&]() -> std::optional<Clock::time_point> {
                    if (fileSize(logPath) > sizeBefore)
                        return Clock::now();
                    return std::nullopt;
                });
            // The save after the scan, its failing reads counted from where the scan's end.
            uint64_t scanFailing = 0;
            std::optional<uint64_t> scanAtDevice;
            std::optional<Saved> saved;
            AfterScan after;
            if (!saveDir.isEmpty())
                after = [&](uint8_t drive, CDosPartition *fatScanner) {
                    scanFailing = medium->failing.load();
                    if (!failfsLog.isEmpty())
                        scanAtDevice = logLines(failfsLog);
                    std::function<uint64_t()> atDeviceNow;
                    if (!failfsLog.isEmpty())
                        atDeviceNow = [&failfsLog] { return logLines(failfsLog); };
                    saved = saveBelow(saveDir,
                                      QStringLiteral("%1-%2").arg(run == &volumeScan ? "fat" : "raw",
                                                                  QFileInfo(device).fileName()),
                                      drive, fatScanner, atDeviceNow);
                };
            const Outcome o = run(medium, stop ? &*stop : nullptr, after);
            if (!saved)
                scanFailing = medium->failing.load();
            const uint64_t linesAfter = failfsLog.isEmpty() ? 0 : logLines(failfsLog);
            std::optional<uint64_t> atDevice;
            if (!failfsLog.isEmpty()) {
                const uint64_t scanEnd = scanAtDevice ? *scanAtDevice : linesAfter;
                atDevice = scanEnd - std::min(scanEnd, linesBefore);
            }
            printRow(columns, scan, QFileInfo(device).fileName(), QString(), scanFailing, atDevice, QString(),
                     o, stop ? &*stop : nullptr);
            if (saved) {
                const std::optional<uint64_t> saveAtDevice =
                    scanAtDevice ? std::optional<uint64_t>(linesAfter - std::min(linesAfter, *scanAtDevice))
                                 : std::nullopt;
                printSaved(*saved, medium->failing.load() - scanFailing, saveAtDevice);
            }
        }
        std::printf("(* the count holds sectors skipped inside an unreadable area)\n");
        resetScan();
        FreeHeaderLists();
        return 0;
    }

    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_badarea-XXXXXX")
                                     : dir + QStringLiteral("/bench_badarea-XXXXXX"));
    QString image;
    if (!temp.isValid() || !buildVolume(temp.path(), image)) {
        std::fprintf(stderr, "could not build the volume (mkfs.fat and mtools are needed)\n");
        return 1;
    }
    if (!keep.isEmpty() && !keepImage(image, keep))
        return 1;
    const std::shared_ptr<SectorSource> file = FileSectorSource::open(image);
    if (!file)
        return 1;
    printHeader(columns);
    for (const auto &[scan, run] : scans) {
        if (run == &volumeScan ? !fat : !raw)
            continue;
        for (const Pattern &p : patterns) {
            const auto medium = std::make_shared<BadAreaMedium>(file, p.bad, delayMs);
            std::optional<StopWatcher> stop;
            if (stopAfterMs >= 0)
                stop.emplace(stopAfterMs, [&medium] { return medium->firstFailure(); });
            const Outcome o = run(medium, stop ? &*stop : nullptr, AfterScan());
            const double units = UnitCount(p);
            const uint64_t failing = medium->failing.load();
            QString bad = QStringLiteral("-");
            QString perUnit = QStringLiteral("-");
            if (p.unit == Unit::MiB)
                bad = QString::number(units, 'f', 2) + QStringLiteral(" MiB");
            else if (p.unit != Unit::None)
                bad = QString::number(units, 'f', 0) + QLatin1Char(' ') + UnitName(p.unit) + QLatin1Char('s');
            if (p.unit != Unit::None && units > 0)
                perUnit =
                    QString::number(double(failing) / units, 'f', 2) + QLatin1Char('/') + UnitName(p.unit);
            printRow(columns, scan, p.name, bad, failing, std::nullopt, perUnit, o, stop ? &*stop : nullptr);
        }
    }
    std::printf("(* the count holds sectors skipped inside an unreadable area)\n");
    resetScan();
    FreeHeaderLists();
    return 0;
}
