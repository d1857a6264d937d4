// What a save spends before its first read when a found entry claims a size far past its volume (a
// damaged entry, a forged scan-information file): a deleted exFAT file of 2^62 bytes on a volume of
// 2^26 one-sector clusters, and a carved FAT32 file of the same size over the free clusters of a
// volume as large. Time and peak memory from the start of the save to its first read.
//
//   bench_hugesize [--log2-clusters N] [--dir PATH]
//
// The exFAT volume is a sparse image file (about 32 GiB of which only the boot sector is written) in
// PATH (default: a new folder in the system's temporary one); the FAT32 scanner's layout and map of
// free clusters are set in memory, its reads come from nowhere.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/SaveSources.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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
    const uint64_t pastVolume = ClipToSource(job, planned.extents);
    NullSink sink;
    CopyCount count;
    CopyExtents(job, planned.extents, sink, &count);
    std::printf("  extents %zu, kept %.1f GiB, left out %.3g bytes, read %llu sectors\n",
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

// A FAT32 volume of one-sector clusters, every cluster free: its reads go to a drive with no medium.
bool FatRow(uint64_t clusters)
{
    CDosPartition scanner;
    scanner.m_nFatKind = FatKindCode::Fat32;
    scanner.m_nSectorsPerCluster = 1;
    scanner.m_nReservedSectors = 32;
    scanner.m_nVolumeLength = 32 + clusters;
    scanner.m_nFatState = 0;
    scanner.m_ClusterMap.assign(size_t(clusters + 2), 0);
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
    Report("FAT32, carved over free clusters, size 2^62", first, base);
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
    const bool ok = ExFatRow(temp.path(), clusters) && FatRow(clusters);
    return ok ? 0 : 1;
}
