// Imaging speed against dd: a 2 GiB source file copied by `dd bs=1M conv=fsync` and by the imaging
// worker, alternating, the source dropped from the page cache before each run (posix_fadvise
// DONTNEED); medians of the rounds. Then the same copy through a medium with 100 scattered
// unreadable sectors against one without; then once through a medium with a 10 MiB unreadable area
// at 200 MiB, on a clock that each failing read moves on by 100 ms (a failing disk's pace): the
// first pass's failing reads and time, when every readable sector is in the image, and the second
// pass's; and the peak resident memory around the runs.
//
//   bench_imaging [--mib 2048] [--rounds 3] [--dir /var/tmp]
//
// Goals: the worker at least 0.8 of dd; 100 bad sectors within 2x of the clean copy; the bad area's
// first pass at most 120 failing reads and under 30 s at 100 ms each, the finished image counting
// 20,480 unreadable sectors; memory flat.

#include "imaging/ImageNames.h"
#include "imaging/QCreateImageThread.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kDisk = 0x80;

void Evict(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

long PeakRssKiB()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A file read through pread whose chosen sectors fail, as a disk with bad sectors would: a read that
// meets one stops short before it, a read that starts on one fails.
class BadSectorFile : public SectorSource
{
public:
    BadSectorFile(std::shared_ptr<FileSectorSource> file, std::vector<uint64_t> bad, uint64_t areaFrom = 0,
                  uint64_t areaTo = 0)
        : m_file(std::move(file))
        , m_bad(std::move(bad))
        , m_areaFrom(areaFrom)
        , m_areaTo(areaTo)
    {
        std::sort(m_bad.begin(), m_bad.end());
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        uint64_t firstBad = UINT64_MAX;
        const auto it = std::lower_bound(m_bad.begin(), m_bad.end(), offset / 512);
        if (it != m_bad.end() && *it * 512 < offset + length)
            firstBad = *it * 512;
        if (m_areaTo > m_areaFrom && offset < m_areaTo * 512 && offset + length > m_areaFrom * 512)
            firstBad = std::min(firstBad, std::max(offset, m_areaFrom * 512));
        if (firstBad != UINT64_MAX) {
            ++failedReads;
            if (firstBad <= offset)
                return -1;
            length = uint32_t(firstBad - offset);
        }
        return m_file->readAt(offset, buffer, length);
    }
    uint64_t failedReads = 0;
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_file->size(); }

private:
    std::shared_ptr<FileSectorSource> m_file;
    std::vector<uint64_t> m_bad;
    uint64_t m_areaFrom, m_areaTo; // sectors [from, to) that fail as one area
};

double ImageOnce(const DriveEntry &source, uint64_t sectors, const QString &out)
{
    QFile::remove(out);
    QCreateImageThread worker;
    g_pSelectedDrive = const_cast<DriveEntry *>(&source);
    worker.SetSectorRange(QStringLiteral("0"), QString::number(sectors));
    worker.Prepare(out);
    QElapsedTimer t;
    t.start();
    worker.RunOnce();
    const double seconds = t.nsecsElapsed() / 1e9;
    g_pSelectedDrive = nullptr;
    if (worker.LastOutcome().result != ImagingOutcome::Result::Completed)
        std::fprintf(stderr, "imaging failed: %s\n", qPrintable(worker.LastOutcome().reason));
    return seconds;
}

double DdOnce(const QString &in, const QString &out)
{
    QFile::remove(out);
    QElapsedTimer t;
    t.start();
    QProcess::execute("dd", {"if=" + in, "of=" + out, "bs=1M", "conv=fsync", "status=none"});
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const int i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const qint64 mib = option("--mib", "2048").toLongLong();
    const int rounds = option("--rounds", "3").toInt();
    const QString dir = option("--dir", QDir::tempPath());
    const QString src = dir + "/bench-imaging-source.bin", out = dir + "/bench-imaging-out.img";
    const uint64_t sectors = uint64_t(mib) << 11;

    if (QFileInfo(src).size() != mib << 20) {
        QFile f(src);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QByteArray block(1 << 20, '\0');
        for (qint64 i = 0; i < mib; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    DriveEntry source;
    source.Kind = RemovableDisk;
    DiskDetail *disk = AttachDiskDetail(&source);
    disk->DriveNumber = kDisk;
    disk->TotalSectors = sectors;

    const long rssBefore = PeakRssKiB();
    DeviceSlot slot;
    slot.path = src;
    DeviceTable::instance().setDisk(0, slot);
    std::vector<double> dd, worker;
    for (int r = 0; r < rounds; ++r) {
        Evict(src);
        dd.push_back(DdOnce(src, out));
        Evict(src);
        worker.push_back(ImageOnce(source, sectors, out));
    }
    const double ddRate = mib / Median(dd), workerRate = mib / Median(worker);
    std::printf("copy of %lld MiB, source evicted, median of %d: dd %.0f MiB/s, imaging %.0f MiB/s, ratio %.2f\n",
                mib, rounds, ddRate, workerRate, workerRate / ddRate);

    // 100 scattered unreadable sectors against the same reads without them.
    std::vector<uint64_t> bad;
    for (int i = 0; i < 100; ++i)
        bad.push_back((sectors / 101) * uint64_t(i + 1) + uint64_t(i % 7));
    std::vector<double> clean, damaged;
    for (int r = 0; r < rounds; ++r) {
        slot = DeviceSlot{};
        slot.source = std::make_shared<BadSectorFile>(FileSectorSource::open(src), std::vector<uint64_t>{});
        DeviceTable::instance().setDisk(0, slot);
        Evict(src);
        clean.push_back(ImageOnce(source, sectors, out));
        slot.source = std::make_shared<BadSectorFile>(FileSectorSource::open(src), bad);
        DeviceTable::instance().setDisk(0, slot);
        Evict(src);
        damaged.push_back(ImageOnce(source, sectors, out));
    }
    std::printf("100 bad sectors: %.2f s against %.2f s clean (x%.2f), %lld bad sectors listed\n", Median(damaged),
                Median(clean), Median(damaged) / Median(clean), qlonglong(theApp.g_BadSectorList.size()));
    // A 10 MiB unreadable area at 200 MiB (the a10 pattern of the failing-disk tools), once.
    if (sectors > (210u << 11)) {
        const uint64_t areaFrom = 200u << 11, areaTo = 210u << 11;
        auto area = std::make_shared<BadSectorFile>(FileSectorSource::open(src), std::vector<uint64_t>{},
                                                    areaFrom, areaTo);
        slot = DeviceSlot{};
        slot.source = area;
        DeviceTable::instance().setDisk(0, slot);
        Evict(src);
        QFile::remove(out);
        QCreateImageThread worker;
        // The worker's clock: real time plus 100 ms for every failing read so far.
        QElapsedTimer timer;
        timer.start();
        const auto paced = [&] { return timer.elapsed() + qint64(area->failedReads) * 100; };
        worker.m_clockMs = paced;
        qint64 firstPassMs = -1;
        uint64_t firstPassFailed = 0;
        QObject::connect(&worker, &QCreateImageThread::CreateImageSectorRead, &worker,
                         [&](const QString &text, const QString &) {
                             if (firstPassMs < 0 && text.contains(QLatin1Char('\n'))) {
                                 firstPassMs = paced();
                                 firstPassFailed = area->failedReads;
                             }
                         });
        g_pSelectedDrive = &source;
        worker.SetSectorRange(QStringLiteral("0"), QString::number(sectors));
        worker.Prepare(out);
        worker.RunOnce();
        g_pSelectedDrive = nullptr;
        const qint64 allMs = paced();
        // The image against the source, the area zeros.
        QFile a(src), b(out);
        bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly);
        for (uint64_t at = 0; same && at < sectors; at += 2048) {
            const QByteArray x = a.read(1 << 20), y = b.read(1 << 20);
            same = at >= areaFrom && at < areaTo ? y == QByteArray(y.size(), '\0') : x == y;
        }
        std::printf(
            "10 MiB bad area at 200 MiB, 100 ms a failing read: first pass %llu failing reads, %.1f s; "
            "second pass %llu failing reads, %.1f s; %llu unreadable sectors; image %s the source "
            "outside the area\n",
            qulonglong(firstPassFailed), firstPassMs / 1e3, qulonglong(area->failedReads - firstPassFailed),
            (allMs - firstPassMs) / 1e3, qulonglong(worker.LastOutcome().badSectors),
            same ? "equals" : "DIFFERS from");
    }
    std::printf("peak resident memory: %ld KiB before the copies, %ld KiB after\n", rssBefore, PeakRssKiB());
    QFile::remove(out);
    DeviceTable::instance().clear();
    delete static_cast<DiskDetail *>(source.Detail);
    source.Detail = nullptr;
    return 0;
}
