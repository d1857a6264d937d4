// What sizes a damaged entry claims cost before anything is read for them.
//
// A save's start: a deleted exFAT file of 2^62 bytes on a volume of 2^26 one-sector clusters, and a
// carved FAT32 file of the same size over the free clusters of a volume as large, all of them free
// or every other one (fragmented free space). Time and peak memory from the start of the save to
// its first read.
//
// A scan: an exFAT volume of 300 MiB in one-sector clusters (mkfs.exfat -c 512) whose root holds 16
// live folders nested in one another, each kept in one run with a valid size of 256 MiB, from a
// quarter of the heap on; beside the same volume without them. Time, reads and bytes read.
//
//   bench_hugesize [--log2-clusters N] [--dir PATH]
//
// The exFAT volumes are image files (the first sparse: about 32 GiB of which only the boot sector is
// written) in PATH (default: a new folder in the system's temporary one); the FAT32 scanner's layout
// and map of free clusters are set in memory, its reads come from nowhere. The scan needs mkfs.exfat.

#include "BenchKit.h"

#include "media/ByteReader.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "platform/SectorSource.h"
#include "recovery/CopyEngine.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/SaveSources.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatParse.h"
#include "scanners/fat/CDosPartition.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kDrive = 3;
constexpr uint64_t kHugeSize = uint64_t(1) << 62;

// kB of the process's peak resident set (VmHWM) or its resident set now (VmRSS).
uint64_t StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toULongLong();
    }
    return 0;
}

// Starts the peak resident set again from the current one.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class NullSink : public ByteSink
{
public:
    bool Write(const void *, size_t) override { return true; }
};

struct FirstRead
{
    QElapsedTimer clock;
    bool seen = false;
    double ms = 0;
    uint64_t peakKiB = 0;
    void Note()
    {
        if (seen)
            return;
        seen = true;
        ms = double(clock.nsecsElapsed()) / 1e6;
        peakKiB = StatusKiB("VmHWM");
    }
};

// The save's steps up to its first read (those of QSavingFilesThread::SaveClusterEntry): the
// extents, the check that something lies on the source, the clip to it, then the copy, which stops
// after its first request.
bool SaveUpToFirstRead(ClusterSaveSource &source, const DosDir &entry, bool exFat, FirstRead &first)
{
    const ClusterFileExtents planned = BuildClusterFileExtents(source, entry, entry.nSize, exFat);
    if (planned.refused)
        return false;
    CopyJob job;
    job.moreExtents = planned.more;
    job.sectorBytes = source.SectorBytes();
    job.size = entry.nSize;
    job.readSectors = [&](uint64_t sector, void *buffer, uint32_t sectors) {
        first.Note();
        return source.ReadDelivered(sector, buffer, sectors);
    };
    job.stopping = [&first] { return first.seen; };
    job.sourceEnd = source.SectorEnd();
    if (CopyMissesSource(job, planned.extents))
        return false;
    const uint64_t pastVolume = ClipToSource(job, planned);
    NullSink sink;
    CopyCount count;
    CopyExtents(job, planned.extents, sink, &count);
    std::printf("  extents at hand %zu, kept %.1f GiB, left out %.3g bytes, read %llu sectors\n",
                planned.extents.size(), double(job.size) / double(1ull << 30), double(pastVolume),
                static_cast<unsigned long long>(count.read));
    return first.seen;
}

void Report(const char *what, const FirstRead &first, uint64_t baseKiB)
{
    std::printf("%-44s %10.1f ms %10.1f MiB peak above the start\n", what, first.ms,
                double(first.peakKiB > baseKiB ? first.peakKiB - baseKiB : 0) / 1024.0);
}

// An exFAT boot sector: one-sector clusters, the table at 128, the heap after it.
QByteArray ExFatBoot(uint64_t clusters, uint64_t &volumeSectors)
{
    const uint64_t fatSectors = ((clusters + 2) * 4 + 511) / 512;
    const uint64_t heap = (128 + fatSectors + 127) / 128 * 128;
    volumeSectors = heap + clusters;
    QByteArray b(512, '\0');
    const auto put = [&b](int at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = char(value >> (8 * i));
    };
    b.replace(3, 8, "EXFAT   ");
    put(72, volumeSectors, 8);
    put(80, 128, 4);
    put(84, fatSectors, 4);
    put(88, heap, 4);
    put(92, clusters, 4);
    put(96, 4, 4);
    b[108] = 9;
    b[109] = 0;
    b[110] = 1;
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

bool ExFatRow(const QString &folder, uint64_t clusters)
{
    uint64_t sectors = 0;
    const QByteArray boot = ExFatBoot(clusters, sectors);
    const QString path = folder + QStringLiteral("/exfat.img");
    {
        QFile image(path);
        if (!image.open(QIODevice::WriteOnly) || image.write(boot) != boot.size() ||
            !image.resize(qint64(sectors * 512))) {
            std::fprintf(stderr, "cannot make the sparse image %s\n", qPrintable(path));
            return false;
        }
    }
    DeviceSlot slot;
    slot.path = path;
    DeviceTable::instance().setVolume(kDrive, slot);
    CexFAT scanner;
    scanner.SetRange(0, sectors);
    scanner.m_nDrive = kDrive;
    if (!scanner.ParseBootSector(0)) {
        std::fprintf(stderr, "the boot sector was refused\n");
        return false;
    }
    DosDir entry{};
    entry.nStart = 2;
    entry.nSize = kHugeSize;
    entry.bDeleted = 1;
    ExFatSaveSource source(&scanner);
    ResetPeak();
    const uint64_t base = StatusKiB("VmRSS");
    FirstRead first;
    first.clock.start();
    if (!SaveUpToFirstRead(source, entry, true, first)) {
        std::fprintf(stderr, "the exFAT save read nothing\n");
        return false;
    }
    Report("exFAT, deleted, size 2^62", first, base);
    DeviceTable::instance().removeVolume(kDrive);
    return true;
}

// A FAT32 volume of one-sector clusters, every cluster free or (`fragmented`) every other one: its
// reads go to a drive with no medium.
bool FatRow(uint64_t clusters, bool fragmented)
{
    CDosPartition scanner;
    scanner.m_nFatKind = FatKindCode::Fat32;
    scanner.m_nSectorsPerCluster = 1;
    scanner.m_nReservedSectors = 32;
    scanner.m_nVolumeLength = 32 + clusters;
    scanner.m_nFatState = 0;
    scanner.m_ClusterMap.assign(size_t(clusters + 2), 0);
    if (fragmented)
        for (uint64_t c = 3; c < clusters + 2; c += 2)
            scanner.m_ClusterMap[size_t(c)] = 1;
    scanner.m_ClusterMap[0] = scanner.m_ClusterMap[1] = 1;
    scanner.m_nDrive = kDrive;
    DosDir entry{};
    entry.nStart = 2;
    entry.nSize = kHugeSize;
    entry.bSignatureFound = 1;
    FatSaveSource source(&scanner);
    ResetPeak();
    const uint64_t base = StatusKiB("VmRSS");
    FirstRead first;
    first.clock.start();
    if (!SaveUpToFirstRead(source, entry, false, first)) {
        std::fprintf(stderr, "the FAT save read nothing\n");
        return false;
    }
    Report(fragmented ? "FAT32, carved over every other cluster, 2^62"
                      : "FAT32, carved over free clusters, size 2^62",
           first, base);
    return true;
}

// A medium read from an image file that counts its reads and their bytes.
class CountingFile : public SectorSource
{
public:
    explicit CountingFile(std::shared_ptr<FileSectorSource> file)
        : m_file(std::move(file))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        ++reads;
        bytes += length;
        return m_file->readAt(offset, buffer, length);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_file->size(); }

    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> bytes{0};

private:
    std::shared_ptr<FileSectorSource> m_file;
};

// The entry set of a live folder kept in one run, `size` bytes from `first`, at `p`.
void PutFolderSet(uint8_t *p, uint32_t first, uint64_t size, char tag)
{
    const auto put = [p](int at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            p[at + i] = uint8_t(value >> (8 * i));
    };
    std::memset(p, 0, 96);
    put(0, 0x85, 1);
    put(1, 2, 1);
    put(4, 0x10, 2);
    put(32, 0xC0, 1);
    put(33, 0x03, 1); // allocation possible, no FAT chain
    put(35, 2, 1);
    put(40, size, 8);
    put(52, first, 4);
    put(56, size, 8);
    put(64, 0xC1, 1);
    put(66, 'D', 2);
    put(68, uint8_t(tag), 2);
}

// A scan of a 300 MiB exFAT volume of one-sector clusters holding `nested` folders kept in one run
// of 256 MiB each, one inside the other, from a quarter of the heap on. A `warmUp` scan tells
// nothing: the first scan of a process pays for what it loads once.
bool NestedFoldersRow(const QString &folder, int nested, bool warmUp = false)
{
    const QString path = folder + QStringLiteral("/nested%1.img").arg(nested);
    {
        QFile image(path);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(300) << 20))
            return false;
    }
    if (!RunTool(QStringLiteral("mkfs.exfat"), {QStringLiteral("-c"), QStringLiteral("512"), path})) {
        std::fprintf(stderr, "mkfs.exfat is needed for the scan rows\n");
        return false;
    }
    QFile image(path);
    if (!image.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bootSector = image.read(512);
    ExFatBootSummary boot;
    if (CheckExFatBootSector(ByteReader(bootSector.constData(), size_t(bootSector.size())), boot) !=
        ExFatBootVerdict::Accepted)
        return false;
    const uint64_t spc = boot.sectorsPerCluster();
    const auto clusterAt = [&](uint64_t c) { return qint64((boot.clusterHeapOffset + (c - 2) * spc) * 512); };
    const auto putSet = [&](qint64 at, uint32_t first, int n) {
        uint8_t set[96];
        PutFolderSet(set, first, uint64_t(256) << 20, char('A' + n % 26));
        image.seek(at);
        image.write(reinterpret_cast<const char *>(set), sizeof set);
    };
    image.seek(clusterAt(boot.rootCluster));
    const QByteArray root = image.read(512);
    qint64 slot = 0;
    while (slot < root.size() && root[slot] != 0)
        slot += 32;
    const uint32_t first = boot.clusterCount / 4; // well inside the free clusters
    for (int i = 0; i < nested; ++i)
        putSet(i == 0 ? clusterAt(boot.rootCluster) + slot : clusterAt(first + i - 1), first + uint32_t(i),
               i);
    image.close();

    auto counted = std::make_shared<CountingFile>(FileSectorSource::open(path));
    DeviceSlot device;
    device.source = counted;
    DeviceTable::instance().setVolume(kDrive, device);
    const auto signatures = BenchSignatureList();
    theApp.g_pActiveHeaders = signatures.front().get();
    CountingResults results;
    theApp.g_pScanResults = &results;
    CexFAT scanner;
    scanner.SetRange(0, uint64_t(QFileInfo(path).size()) / 512);
    scanner.m_nDrive = kDrive;
    QElapsedTimer clock;
    clock.start();
    scanner.Scan(0);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    theApp.g_pScanResults = nullptr;
    theApp.g_pActiveHeaders = nullptr;
    DeviceTable::instance().removeVolume(kDrive);
    if (!warmUp)
        std::printf("exFAT scan, %2d nested one-run folders of 256 MiB %10.1f ms %10llu reads %8.1f MiB read\n",
                nested, ms, static_cast<unsigned long long>(counted->reads.load()),
                double(counted->bytes.load()) / 1048576.0);
    QFile::remove(path);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int log2Clusters = 26;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--log2-clusters"))
            log2Clusters = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dir = args[i + 1];
    }
    if (log2Clusters < 4 || log2Clusters > 31) {
        std::fprintf(stderr, "--log2-clusters takes 4 to 31\n");
        return 2;
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_hugesize-XXXXXX")
                                     : dir + QStringLiteral("/bench_hugesize-XXXXXX"));
    if (!temp.isValid())
        return 1;
    const uint64_t clusters = uint64_t(1) << log2Clusters;
    std::printf("volumes of 2^%d clusters of 512 bytes\n", log2Clusters);
    const bool ok = ExFatRow(temp.path(), clusters) && FatRow(clusters, false) && FatRow(clusters, true) &&
                    NestedFoldersRow(temp.path(), 0, true) && NestedFoldersRow(temp.path(), 0) &&
                    NestedFoldersRow(temp.path(), 16);
    return ok ? 0 : 1;
}
