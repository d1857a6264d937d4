// Times the NTFS index walk, the lost-record pass and the free-cluster carving on a volume holding
// thousands of files (a quarter of them deleted, some pictures lying in free clusters), next to The
// Sleuth Kit's `fls -r` on the same image when it is installed.
//
//   bench_ntfs [work folder] [file count]
//
// The image is built with mkntfs and an ntfs-3g mount in the work folder (a temporary one by
// default), so it needs root.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "scanners/ntfs/NTFileSys.h"

#include "BenchKit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kDrive = 3;
constexpr int kImageMiB = 256;

} // namespace



int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    const QString work = args.size() > 1 ? args[1] : temp.path();
    const int files = args.size() > 2 ? args[2].toInt() : 4000;
    const QString imagePath = work + "/ntfs.img";
    const QString mount = work + "/mnt";
    QDir().mkpath(mount);
    QTextStream outText(stdout);

    // The volume: real JPEG pictures of a few sizes in 40 folders, a quarter of them deleted, and
    // pictures written into clusters the bitmap leaves free.
    QElapsedTimer clock;
    clock.start();
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(BenchJpeg(64 + 48 * i, 48 + 36 * i, quint32(i)));
    QFile::remove(imagePath);
    {
        QFile image(imagePath);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(kImageMiB) << 20))
            return 1;
    }
    if (!RunTool("mkntfs", {"-F", "-f", "-q", imagePath}) || !RunTool("ntfs-3g", {imagePath, mount}))
        return 1;
    int deleted = 0;
    for (int i = 0; i < files; ++i) {
        const QString folder = QString("%1/folder%2").arg(mount).arg(i % 40, 2, 10, QChar('0'));
        QDir().mkpath(folder);
        QFile f(QString("%1/photo %2.jpg").arg(folder).arg(i, 5, 10, QChar('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(pictures[size_t(i) % pictures.size()]) < 0)
            return 1;
    }
    for (int i = 1; i < files; i += 4) {
        QFile::remove(QString("%1/folder%2/photo %3.jpg").arg(mount).arg(i % 40, 2, 10, QChar('0')).arg(i, 5, 10, QChar('0')));
        ++deleted;
    }
    RunTool("fusermount", {"-u", mount});
    DeviceSlot slot;
    slot.path = imagePath;
    DeviceTable::instance().setVolume(kDrive, slot);
    {
        // Pictures in clusters the volume's bitmap leaves free, from the end of the volume on.
        NTFileSys layout;
        layout.SetRange(0, uint64_t(kImageMiB) * 2048);
        layout.m_nDrive = kDrive;
        if (!layout.ReadBootSector() || !layout.LoadMft())
            return 1;
        layout.BuildFreeClusterList();
        QFile image(imagePath);
        if (!image.open(QIODevice::ReadWrite))
            return 1;
        const qint64 clusterBytes = qint64(layout.m_nSectorsPerCluster) * 512;
        int placed = 0;
        for (auto it = layout.m_FreeExtents.rbegin(); it != layout.m_FreeExtents.rend() && placed < 200; ++it) {
            for (uint64_t c = it->first; c + 32 <= it->first + it->count && placed < 200; c += 32) {
                image.seek(qint64(c) * clusterBytes);
                image.write(pictures[size_t(placed) % pictures.size()]);
                ++placed;
            }
        }
    }
    const qint64 buildMs = clock.elapsed();

    auto signatures = BenchSignatureList();
    theApp.g_pActiveHeaders = signatures.front().get();
    CountingResults results;
    theApp.g_pScanResults = &results;

    NTFileSys scanner;
    scanner.SetRange(0, uint64_t(kImageMiB) * 2048);
    scanner.m_nDrive = kDrive;
    clock.restart();
    if (!scanner.ReadBootSector() || !scanner.LoadMft())
        return 1;
    scanner.WalkFolder(NTFileSys::kRootRecord);
    const qint64 walkMs = clock.elapsed();
    const int walkedFiles = results.live;
    clock.restart();
    scanner.LostRecordPass();
    const qint64 lostMs = clock.elapsed();
    clock.restart();
    scanner.BuildFreeClusterList();
    scanner.CarveFreeClusters();
    const qint64 carveMs = clock.elapsed();

    qint64 flsMs = -1;
    int flsFiles = -1;
    QByteArray listing;
    clock.restart();
    if (RunTool("fls", {"-r", imagePath}, &listing)) {
        flsMs = clock.elapsed();
        flsFiles = 0;
        for (const QByteArray &line : listing.split('\n'))
            flsFiles += line.contains(".jpg");
    }

    outText << "image: " << kImageMiB << " MiB NTFS, " << files << " files (" << deleted
            << " deleted), 200 unlisted pictures; built in " << buildMs << " ms\n";
    outText << "index walk (MFT load, folders, entries): " << walkMs << " ms; " << walkedFiles << " files, "
            << results.folders << " folders\n";
    outText << "lost-record pass: " << lostMs << " ms; " << results.deleted << " deleted files\n";
    outText << "bitmap and carving of free clusters: " << carveMs << " ms; " << results.carved << " files\n";
    if (flsMs >= 0)
        outText << "fls -r: " << flsMs << " ms; " << flsFiles << " .jpg entries listed\n";
    else
        outText << "fls -r: not available\n";
    theApp.g_pScanResults = nullptr;
    theApp.g_pActiveHeaders = nullptr;
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
