// Times the FAT32 walk and the free-cluster carving on a volume of at least 512 MiB holding
// thousands of files (a quarter of them deleted, some pictures lying in unallocated clusters),
// next to The Sleuth Kit's `fls -r -d` on the same image when it is installed.
//
//   bench_fat [work folder] [file count]
//
// The image is built with mkfs.fat and mtools in the work folder (a temporary one by default).

#include "BenchKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "scanners/fat/CDosPartition.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Device table slot under which the image is registered and which the scanner reads through.
constexpr uint8_t kDrive = 3;
// The same size is given to mkfs.fat in KiB (544 × 1024) and to SetRange in 512-byte sectors (544
// × 2048).
constexpr int kImageMiB = 544;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    const QString work = args.size() > 1 ? args[1] : temp.path();
    const int files = args.size() > 2 ? args[2].toInt() : 4000;
    QDir().mkpath(work + "/tree");
    const QString imagePath = work + "/fat32.img";
    QTextStream outText(stdout);

    // The files: real JPEG pictures of a few sizes (about 4 to 90 KB), in 40 folders.
    QElapsedTimer clock;
    clock.start();
    std::vector<QByteArray> pictures;
    // Eight pictures, built with first arguments growing from 64 and 48 up to 400 and 300 and
    // seeded by their index, are reused in turn for all files.
    for (int i = 0; i < 8; ++i)
        pictures.push_back(BenchJpeg(64 + 48 * i, 48 + 36 * i, quint32(i)));
    QStringList deleted;
    for (int i = 0; i < files; ++i) {
        // File i goes to folder i % 40 with zero-padded numbers and uses picture i % 8; for
        // example i = 123 gives "folder03/photo 00123.jpg".
        const QString folder = QString("folder%1").arg(i % 40, 2, 10, QChar('0'));
        QDir().mkpath(work + "/tree/" + folder);
        const QString name = QString("%1/photo %2.jpg").arg(folder).arg(i, 5, 10, QChar('0'));
        QFile f(work + "/tree/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(pictures[size_t(i) % pictures.size()]) < 0)
            return 1;
        // Every file with i % 4 == 1, a quarter of them, is queued for deletion under its mtools
        // image path, which starts with "::/".
        if (i % 4 == 1)
            deleted << "::/" + name;
    }
    QFile::remove(imagePath);
    // -C creates the image file, -F 32 selects FAT32, -s 8 sets 8 sectors per cluster, and the
    // last argument is the size in KiB.
    if (!RunTool("mkfs.fat", {"-C", "-F", "32", "-s", "8", imagePath, QString::number(kImageMiB * 1024)}))
        return 1;
    // mcopy -s copies each folder, with its contents, into the root of the image.
    QStringList copyArgs{"-i", imagePath, "-s"};
    for (const QString &entry : QDir(work + "/tree").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        copyArgs << work + "/tree/" + entry;
    copyArgs << "::/";
    if (!RunTool("mcopy", copyArgs))
        return 1;
    // Deletes in batches of 200 names per mdel call, which keeps each command line bounded.
    for (qsizetype at = 0; at < deleted.size(); at += 200) {
        if (!RunTool("mdel", QStringList{"-i", imagePath} + deleted.mid(at, 200)))
            return 1;
    }
    // Pictures without any directory entry, in clusters the FAT marks free near the volume's end.
    {
        QFile image(imagePath);
        if (!image.open(QIODevice::ReadWrite))
            return 1;
        // Picture i is written 128 KiB × (i + 1) before the end, so picture 0 starts 128 KiB
        // before the end and picture 199 starts 25 MiB before it. Each slot is larger than any
        // picture, so the pictures do not overlap.
        const qint64 end = qint64(kImageMiB) << 20;
        for (int i = 0; i < 200; ++i) {
            image.seek(end - (qint64(i) + 1) * 128 * 1024);
            image.write(pictures[size_t(i) % pictures.size()]);
        }
    }
    // Build time covers encoding, mkfs.fat, mcopy, mdel and the raw writes.
    const qint64 buildMs = clock.elapsed();

    DeviceSlot slot;
    slot.path = imagePath;
    DeviceTable::instance().setVolume(kDrive, slot);
    auto signatures = BenchSignatureList();
    // signatures owns the headers, so the global pointer must be cleared (below) before signatures
    // goes out of scope.
    theApp.g_pActiveHeaders = signatures.front().get();
    CountingResults results;
    theApp.g_pScanResults = &results;

    CDosPartition scanner;
    scanner.SetRange(0, uint64_t(kImageMiB) * 2048);
    scanner.m_nDrive = kDrive;
    clock.restart();
    // The boot sector is read straight from the registered source, parsed, and checked against the
    // scanner's volume length; either failure exits with 1. The resulting geometry is copied into
    // the scanner before ChooseFat and the walk are called.
    std::vector<uint8_t> boot(512);
    FatBootSummary summary;
    DeviceTable::instance().openSource(kDrive)->readAt(0, boot.data(), 512);
    if (!CDosPartition::ParseBootSector(boot.data(), boot.size(), summary) ||
        CDosPartition::AcceptBootSummary(summary, scanner.m_nVolumeLength) != BootRefusal::None)
        return 1;
    scanner.m_nFatKind = summary.kind;
    scanner.m_nSectorsPerCluster = summary.sectorsPerCluster;
    scanner.m_nReservedSectors = summary.reservedSectors;
    scanner.m_nRootDirSectors = summary.rootDirSectors;
    scanner.m_nSectorsPerFat = summary.sectorsPerFat;
    scanner.m_nRootCluster = summary.rootCluster;
    scanner.ChooseFat();
    scanner.WalkVolume();
    const qint64 walkMs = clock.elapsed();
    clock.restart();
    scanner.CarveFreeClusters();
    const qint64 carveMs = clock.elapsed();

    qint64 flsMs = -1;
    int flsDeleted = -1;
    QByteArray listing;
    clock.restart();
    // fls -r -d lists deleted entries recursively; only regular-file lines ending in .jpg are
    // counted, and -1 in flsMs marks that the tool did not run.
    if (RunTool("fls", {"-r", "-d", imagePath}, &listing)) {
        flsMs = clock.elapsed();
        flsDeleted = 0;
        for (const QByteArray &line : listing.split('\n'))
            flsDeleted += line.startsWith("r/r") && line.endsWith(".jpg");
    }

    outText << "image: " << kImageMiB << " MiB FAT32, " << files << " files (" << deleted.size()
            << " deleted), 200 unlisted pictures; built in " << buildMs << " ms\n";
    outText << "walk (FAT choice, map, directories, lost folders): " << walkMs << " ms; " << results.live
            << " files, " << results.deleted << " deleted, " << results.folders << " folders\n";
    outText << "carving of free clusters: " << carveMs << " ms; " << results.carved << " files\n";
    if (flsMs >= 0)
        outText << "fls -r -d: " << flsMs << " ms; " << flsDeleted << " deleted .jpg files listed\n";
    else
        outText << "fls -r -d: not available\n";
    // The globals are cleared and the slot removed before results and signatures are destroyed at
    // the end of main.
    theApp.g_pScanResults = nullptr;
    theApp.g_pActiveHeaders = nullptr;
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
