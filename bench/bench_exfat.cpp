// Times the exFAT walk (boot sector, allocation table and bitmap work files, entry sets, lost
// folders) and the free-cluster carving on a 1 GiB volume holding thousands of files (some of them
// and one folder deleted), next to The Sleuth Kit's `fls -r` on the same image when it is installed.
//
//   bench_exfat [image] [file count]
//
// Without an image, one is built by `scripts/make-fixtures-exfat.sh bench` (needs root and FUSE)
// in a temporary folder.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/HeaderList.h"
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

class CountingResults : public ScanResultsSink
{
public:
    void CreateRootEntry(int) override {}
    void AddFoundEntry(DosDir *entry, const char16_t *, int, int kind) override
    {
        entry->bMarkNormal = 3;
        if (entry->bAttributes & 0x10)
            ++folders;
        else if (kind == 2)
            ++carved;
        else if (entry->bDeleted)
            ++deleted;
        else
            ++live;
    }
    int live = 0;
    int deleted = 0;
    int carved = 0;
    int folders = 0;
};

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

std::vector<std::unique_ptr<HeaderEntry>> signatureList()
{
    struct Row
    {
        const char *ext;
        uint32_t offset;
        QByteArray sig;
        uint8_t id;
    };
    const Row rows[] = {{"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), 16},
                        {"PNG", 0, QByteArray("\x89PNG\r\n\x1A\n", 8), 21},
                        {"MP3", 0, QByteArray("ID3", 3), 23},
                        {"WAV", 8, QByteArray("WAVEfmt ", 8), 22}};
    std::vector<std::unique_ptr<HeaderEntry>> list;
    for (const Row &r : rows) {
        auto e = std::make_unique<HeaderEntry>();
        std::memset(e.get(), 0, sizeof(HeaderEntry));
        std::strncpy(e->Extension, r.ext, sizeof e->Extension - 1);
        e->SignatureOffset = r.offset;
        e->SignatureLength = uint8_t(r.sig.size());
        std::memcpy(e->Signature, r.sig.constData(), size_t(r.sig.size()));
        e->Enabled = 1;
        e->FormatId = r.id;
        e->BuiltIn = 1;
        if (!list.empty())
            list.back()->pNext = e.get();
        list.push_back(std::move(e));
    }
    return list;
}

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
        if (!run("sh", {script, "bench", imagePath, QString::number(files)}))
            return 1;
        outText << "image built in " << clock.elapsed() << " ms\n";
    }
    const uint64_t sectors = uint64_t(QFileInfo(imagePath).size()) / 512;

    DeviceSlot slot;
    slot.path = imagePath;
    DeviceTable::instance().setVolume(kDrive, slot);
    auto signatures = signatureList();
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
    if (run("fls", {"-r", imagePath}, &listing)) {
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
