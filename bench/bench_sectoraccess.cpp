// Throughput of the sector layer from the page cache: large sequential batches (the scans) and
// small scattered windows (the recognisers), on a table disk and in image mode.
// Usage: bench_sectoraccess [image-size-MiB]   (default 256)

#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Converts a byte count and a time in nanoseconds to MiB per second; a zero or negative time gives
// 0 rather than a division by zero. For example, 256 MiB read in 0.5 s gives 512.
double megabytesPerSecond(uint64_t bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ns) / 1e9) : 0.0;
}

void run(const char *label, uint8_t drive, uint64_t sectors)
{
    // One MiB holds 2048 sectors of 512 bytes, which is why the sequential loop steps by 2048.
    std::vector<uint8_t> batch(1 << 20);
    QElapsedTimer timer;
    // Sequential 1 MiB batches.
    timer.start();
    uint64_t bytes = 0;
    // Only whole batches are read, so any sectors past the last multiple of 2048 are skipped. A
    // failed read ends the pass, and `bytes` counts only the batches that succeeded.
    for (uint64_t s = 0; s + 2048 <= sectors; s += 2048) {
        if (!ReadWriteSectors(drive, s, batch.data(), uint32_t(batch.size())))
            break;
        bytes += batch.size();
    }
    const qint64 seqNs = timer.nsecsElapsed();
    // Scattered 2-sector windows.
    std::mt19937_64 random(42);
    const int windows = 200000;
    timer.restart();
    for (int i = 0; i < windows; ++i)
        ReadWriteSectors(drive, random() % (sectors - 2), batch.data(), 1024);
    const qint64 smallNs = timer.nsecsElapsed();
    std::printf("%-12s sequential 1 MiB: %8.0f MB/s   2-sector windows: %6.0f ns each\n", label,
                megabytesPerSecond(bytes, seqNs), double(smallNs) / windows);
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.img"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // One pseudo-random 1 MiB chunk, from a fixed seed, is written `mib` times, so the image
        // is `mib` MiB of that repeated chunk.
        QByteArray chunk(1 << 20, '\0');
        std::mt19937 random(1);
        for (auto &c : chunk)
            c = char(random());
        for (uint64_t i = 0; i < mib; ++i)
            f.write(chunk);
    }
    const uint64_t sectors = mib * 2048;

    // The first run reads drive 0x80 through disk slot 0 of the device table. The second reads the
    // same file with the same drive byte in image mode, which is switched off again afterwards.
    DeviceSlot slot;
    slot.path = path;
    DeviceTable::instance().setDisk(0, slot);
    run("table disk", 0x80, sectors);

    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    run("image mode", 0x80, sectors);
    theApp.g_bImageMode = 0;

    DeviceTable::instance().clear();
    return 0;
}
