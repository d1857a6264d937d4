// Failing reads and time of the scans over a bad area: the FAT32 volume scan (walk and free-cluster
// carving) and the raw signature scan, each over a healthy medium, one whose bytes 200 to 210 MiB
// fail (20,480 sectors) and one with the unaligned bad range 200 MiB + 1,536 to 203 MiB + 3,584
// (6,148 sectors).
//
//   bench_badarea [--delay-ms n] [--dir folder] [--scan fat|raw]
//   bench_badarea --device PATH [--scan fat|raw]
//
// Builds a 256 MiB FAT32 volume of 2 KiB clusters with mkfs.fat and mtools holding 58 camera-like
// JPEGs of 3 to 5 MiB (two of them deleted), and serves it through a medium of its own that fails
// every read touching a bad range (after --delay-ms, as a failing disk takes its time) and counts
// those reads. Prints per
// scan the failing reads, the failing reads per MiB of bad area, the time, the unreadable sectors
// the scan tells and the files it found.
//
// --device scans a device node or image file as it is (a read-only loop device of a file served by
// failfs, say); the failing reads are then counted where the medium fails them (failfs's log).
// --scan runs one of the two scans only.

#include "BenchKit.h"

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
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr int kImageMiB = 256;
constexpr uint8_t kVolume = 5;

struct ByteRange
{
    uint64_t from, to;
};

// The volume image, whose reads fail where they touch a bad range.
class BadAreaMedium : public SectorSource
{
public:
    BadAreaMedium(std::shared_ptr<FileSectorSource> file, std::vector<ByteRange> bad, int delayMs)
        : m_file(std::move(file))
        , m_bad(std::move(bad))
        , m_delayMs(delayMs)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        for (const ByteRange &r : m_bad) {
            if (offset < r.to && offset + length > r.from) {
                ++failing;
                if (m_delayMs > 0)
                    QThread::msleep(ulong(m_delayMs));
                errno = EIO;
                return -1;
            }
        }
        return m_file->readAt(offset, buffer, length);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_file->size(); }

    std::atomic<uint64_t> failing{0};

private:
    std::shared_ptr<FileSectorSource> m_file;
    std::vector<ByteRange> m_bad;
    int m_delayMs;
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
        const qint64 noise = 3 * kMiB + qint64(rng.bounded(2 * kMiB)) - 512 * 1024;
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

struct Outcome
{
    double seconds = 0;
    uint64_t failing = 0;
    SourceReadSummary summary;
    uint32_t files = 0;
};

void resetScan()
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    theApp.g_bStop = 0;
}

// The FAT32 volume scan as its worker runs it.
Outcome volumeScan(const std::shared_ptr<SectorSource> &medium)
{
    resetScan();
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setVolume(kVolume, slot);
    CountingResults results;
    theApp.g_pScanResults = &results;
    CDosPartition fat;
    fat.m_nDrive = kVolume;
    theApp.g_pDosPartition = &fat;
    QFileSysThread worker;
    QElapsedTimer clock;
    clock.start();
    worker.RunOnce(0, medium->size() / 512);
    Outcome o;
    o.seconds = double(clock.nsecsElapsed()) / 1e9;
    o.summary = worker.LastReadSummary();
    o.files = uint32_t(results.live + results.deleted + results.carved);
    theApp.g_pDosPartition = nullptr;
    theApp.g_pScanResults = nullptr;
    DeviceTable::instance().removeVolume(kVolume);
    return o;
}

// The raw scan of the medium as a disk, as its worker runs it.
Outcome rawScan(const std::shared_ptr<SectorSource> &medium)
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
        &worker, &QRawRecoveryThread::SetDirToTree, &worker, [] { theApp.AckTreeItem(); },
        Qt::DirectConnection);
    worker.SetRange("0", QString::number(medium->size() / 512));
    QElapsedTimer clock;
    clock.start();
    worker.RunOnce(worker.FirstSector(), worker.EndSector());
    Outcome o;
    o.seconds = double(clock.nsecsElapsed()) / 1e9;
    o.summary = worker.LastReadSummary();
    o.files = theApp.g_nFilesFound;
    g_pSelectedDrive = nullptr;
    FreeDriveEntry(entry);
    DeviceTable::instance().removeDisk(0);
    return o;
}

void print(const char *scan, const char *area, double badMiB, const Outcome &o, uint64_t failing)
{
    std::printf("%-12s %-28s %8llu %10.1f %9.2f s %11llu%s %6u\n", scan, area,
                static_cast<unsigned long long>(failing), badMiB > 0 ? double(failing) / badMiB : 0.0,
                o.seconds, static_cast<unsigned long long>(o.summary.unreadableSectors),
                o.summary.skipped ? "*" : " ", o.files);
}

} // namespace

int main(int argc, char **argv)
{
    // The preview preference is read per hit: read it from an empty configuration of our own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    int delayMs = 0;
    QString dir;
    QString device;
    QString only;
    const QStringList args = app.arguments();
    for (int n = 1; n < args.size(); ++n) {
        if (args[n] == QLatin1String("--delay-ms") && n + 1 < args.size())
            delayMs = std::max(0, args[++n].toInt());
        else if (args[n] == QLatin1String("--dir") && n + 1 < args.size())
            dir = args[++n];
        else if (args[n] == QLatin1String("--device") && n + 1 < args.size())
            device = args[++n];
        else if (args[n] == QLatin1String("--scan") && n + 1 < args.size())
            only = args[++n];
    }
    const bool fat = only.isEmpty() || only == QLatin1String("fat");
    const bool raw = only.isEmpty() || only == QLatin1String("raw");

    theApp.g_strHeaderFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    if (!theApp.g_pActiveHeaders) {
        std::fprintf(stderr, "no signatures in %s\n", qPrintable(theApp.g_strHeaderFilePath));
        return 1;
    }
    std::printf("%-12s %-28s %8s %10s %11s %12s %6s\n", "scan", "medium", "failing", "per MiB", "time",
                "unreadable", "files");

    if (!device.isEmpty()) {
        int error = 0;
        const auto medium = FileSectorSource::open(device, false, &error);
        if (!medium) {
            std::fprintf(stderr, "%s does not open: %s\n", qPrintable(device), std::strerror(error));
            return 1;
        }
        if (fat)
            print("FAT32 volume", qPrintable(device), 0, volumeScan(medium), 0);
        if (raw)
            print("raw", qPrintable(device), 0, rawScan(medium), 0);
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
    const auto file = FileSectorSource::open(image);
    if (!file)
        return 1;
    struct Area
    {
        const char *name;
        std::vector<ByteRange> bad;
    };
    const Area areas[] = {
        {"healthy", {}},
        {"200-210 MiB (20,480 sectors)", {{200 * kMiB, 210 * kMiB}}},
        {"unaligned (6,148 sectors)", {{200 * kMiB + 1536, 203 * kMiB + 3584}}},
    };
    for (const auto &[scan, run] : {std::pair{"FAT32 volume", &volumeScan}, std::pair{"raw", &rawScan}}) {
        if (run == &volumeScan ? !fat : !raw)
            continue;
        for (const Area &area : areas) {
            auto medium = std::make_shared<BadAreaMedium>(file, area.bad, delayMs);
            double badMiB = 0;
            for (const ByteRange &r : area.bad)
                badMiB += double(r.to - r.from) / double(kMiB);
            const Outcome o = run(medium);
            print(scan, area.name, badMiB, o, medium->failing.load());
        }
    }
    std::printf("(* the count holds sectors skipped inside an unreadable area)\n");
    resetScan();
    FreeHeaderLists();
    return 0;
}
