// Times the exFAT walk (boot sector, allocation table and bitmap work files, entry sets, lost
// folders) and the free-cluster carving on a 1 GiB volume holding thousands of files (some of them
// and one folder deleted), next to The Sleuth Kit's `fls -r` on the same image when it is installed.
//
//   bench_exfat [image] [file count]
//
// Without an image, one is built by `scripts/make-fixtures-exfat.sh bench` (needs root and FUSE)
// in a temporary folder.

#include "BenchKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "scanners/exfat/CexFAT.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kDrive = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp;
    QTextStream outText(stdout);
    QString imagePath = args.size() > 1 ? args[1] : QString();
    const int files = args.size() > 2 ? args[2].toInt() : 5000;
    QElapsedTimer clock;
    clock.start();
    if (imagePath.isEmpty() || !QFileInfo::exists(imagePath)) {
        if (imagePath.isEmpty())
            imagePath = temp.filePath("exfat.img");
        const QString script = QStringLiteral(QUARVEL_FIXTURES "/../../scripts/make-fixtures-exfat.sh");
        if (!RunTool("sh", {script, "bench", imagePath, QString::number(files)}))
            return 1;
        outText << "image built in " << clock.elapsed() << " ms\n";
    }
    const uint64_t sectors = uint64_t(QFileInfo(imagePath).size()) / 512;

    DeviceSlot slot;
    slot.path = imagePath;
    DeviceTable::instance().setVolume(kDrive, slot);
    auto signatures = BenchSignatureList();
    theApp.g_pActiveHeaders = signatures.front().get();
    CountingResults results;
    theApp.g_pScanResults = &results;

    CexFAT scanner;
    scanner.SetRange(0, sectors);
    scanner.m_nDrive = kDrive;
    clock.restart();
    if (!scanner.ParseBootSector(0))
        return 1;
    scanner.LoadFat();
    scanner.WalkVolume();
    const qint64 walkMs = clock.elapsed();
    clock.restart();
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
            flsFiles += line.contains("r/r") && line.endsWith(".JPG");
    }

    outText << "image: " << sectors / 2048 << " MiB exFAT, " << scanner.m_nClusterCount << " clusters of "
            << scanner.m_nSectorsPerCluster * 512 << " bytes\n";
    outText << "walk (table, bitmap map, entry sets, lost folders): " << walkMs << " ms; " << results.live
            << " files, " << results.deleted << " deleted, " << results.folders << " folders\n";
    outText << "carving of free clusters: " << carveMs << " ms; " << results.carved << " files\n";
    if (flsMs >= 0)
        outText << "fls -r: " << flsMs << " ms; " << flsFiles << " .JPG files listed\n";
    else
        outText << "fls -r: not available\n";
    theApp.g_pScanResults = nullptr;
    theApp.g_pActiveHeaders = nullptr;
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
