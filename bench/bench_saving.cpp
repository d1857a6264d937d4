// Saving speed: the files of a FAT32 image recovered by the saving worker, against cp of the same
// files (--reflink=never, same file system, warm cache) and tsk_recover -e of the same image.
//
//   bench_saving [--mib N] [--dir PATH]
//
// Makes N MiB (default 1024) of 16 MiB files in PATH (default: a new folder in the current one),
// puts them on a FAT32 image with mkfs.fat and mcopy, reads everything once to warm the cache, then
// times the three copies and checks that the worker's files equal the originals.

#include "../tests/common/IndexingResults.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/SaveSources.h"
#include "scanners/fat/CDosPartition.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr uint8_t kVolume = 3;

bool Run(const QString &program, const QStringList &args, double *seconds = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (seconds)
        *seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ok;
}

void Warm(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray buffer(1 << 20, '\0');
    while (f.read(buffer.data(), buffer.size()) > 0) {
    }
}

QByteArray Sha256(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        hash.addData(&f);
    return hash.result();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int mib = 1024;
    QString base = QDir::currentPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--mib")
            mib = args[i + 1].toInt();
        else if (args[i] == "--dir")
            base = args[i + 1];
    }
    QTemporaryDir work(base + "/bench-saving-XXXXXX");
    if (!work.isValid())
        return 1;
    const QString src = work.filePath("src");
    QDir().mkpath(src);

    // 16 MiB files that begin like JPEG files (the scan lists only the selected types).
    const int files = std::max(1, mib / 16);
    QByteArray block(1 << 20, '\0');
    uint32_t state = 1;
    for (qsizetype i = 0; i < block.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        block[i] = char(state >> 24);
    }
    for (int n = 0; n < files; ++n) {
        QFile f(QStringLiteral("%1/photo%2.jpg").arg(src).arg(n, 3, 10, QChar('0')));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int m = 0; m < 16; ++m) {
            QByteArray piece = block;
            std::memcpy(piece.data(), "\xFF\xD8\xFF\xE0", 4);
            piece[4] = char(n);
            piece[5] = char(m);
            f.write(piece);
        }
    }
    const QString image = work.filePath("volume.img");
    const qint64 imageKib = qint64(mib) * 1024 * 11 / 10 + 65536;
    if (!Run("mkfs.fat", {"-C", "-F", "32", "-s", "8", image, QString::number(imageKib)}))
        return 1;
    QStringList mcopy{"-i", image};
    for (const QString &name : QDir(src).entryList(QDir::Files))
        mcopy << src + "/" + name;
    mcopy << "::/";
    if (!Run("mcopy", mcopy))
        return 1;
    Warm(image);
    for (const QString &name : QDir(src).entryList(QDir::Files))
        Warm(src + "/" + name);

    // The worker needs the scan's results: scan once, marking everything.
    HeaderEntry jpeg{};
    std::strcpy(jpeg.Extension, "JPEG, JPG");
    jpeg.SignatureLength = 3;
    std::memcpy(jpeg.Signature, "\xFF\xD8\xFF", 3);
    jpeg.Enabled = 1;
    jpeg.FormatId = FormatIds::kJpeg;
    jpeg.BuiltIn = 1;
    theApp.g_pActiveHeaders = &jpeg;
    DeviceSlot slot;
    slot.path = image;
    DeviceTable::instance().setVolume(kVolume, slot);
    IndexingResults results;
    theApp.g_pScanResults = &results;
    theApp.g_nListMode = ListMode::NormalList;
    CDosPartition scanner;
    scanner.SetRange(0, uint64_t(QFileInfo(image).size()) / 512);
    scanner.m_nDrive = kVolume;
    scanner.Scan(0);
    theApp.g_pScanResults = nullptr;
    theApp.g_pActiveHeaders = nullptr;
    QSavingFilesThread thread;
    thread.m_bFat = true;
    thread.m_nSourceDrive = kVolume;
    thread.SetClusterSource(std::make_shared<FatSaveSource>(&scanner));

    // Each copy starts with no dirty pages left by the one before; the best of the rounds counts.
    const QString tsk = QStandardPaths::findExecutable("tsk_recover");
    double cpSeconds = 1e9, oursSeconds = 1e9, tskSeconds = tsk.isEmpty() ? -1 : 1e9;
    const QString ours = work.filePath("ours");
    int mismatches = 0;
    // Three rounds, each starting with another of the three copies, so none always follows the
    // writes of another.
    auto timeCp = [&] {
        double seconds = 0;
        if (Run("cp", {"--reflink=never", "-r", src, work.filePath("cp")}, &seconds))
            cpSeconds = std::min(cpSeconds, seconds);
    };
    auto timeOurs = [&] {
        QDir().mkpath(ours);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkNormal = MarkState::Marked;
        theApp.g_bSavePending = 1;
        thread.m_strDestination = ours;
        theApp.g_strRecoverDestPath = ours;
        QElapsedTimer clock;
        clock.start();
        thread.RunNow();
        oursSeconds = std::min(oursSeconds, double(clock.nsecsElapsed()) / 1e9);
    };
    auto timeTsk = [&] {
        double seconds = 0;
        if (!tsk.isEmpty() && Run(tsk, {"-e", image, work.filePath("tsk")}, &seconds))
            tskSeconds = std::min(tskSeconds, seconds);
    };
    const std::function<void()> steps[] = {timeCp, timeOurs, timeTsk};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            for (const char *out : {"cp", "ours", "tsk"})
                QDir(work.filePath(out)).removeRecursively();
            Run("sync", {});
            steps[(round + i) % 3]();
        }
    }
    // The files keep the names the volume stores: mcopy writes these lower-case 8.3 names as such.
    for (const QString &name : QDir(src).entryList(QDir::Files))
        mismatches += Sha256(src + "/" + name) != Sha256(ours + "/Root/" + name);

    const double bytes = double(files) * 16 * 1024 * 1024;
    std::printf("files: %d x 16 MiB, saved %u, mismatches %d\n", files, g_nSavedFileCount.load(), mismatches);
    std::printf("cp --reflink=never: %.2f s  %.0f MiB/s\n", cpSeconds, bytes / cpSeconds / 1048576);
    std::printf("saving worker:      %.2f s  %.0f MiB/s  (%.2f of cp)\n", oursSeconds, bytes / oursSeconds / 1048576,
                cpSeconds / oursSeconds);
    if (tskSeconds >= 0)
        std::printf("tsk_recover -e:     %.2f s  %.0f MiB/s\n", tskSeconds, bytes / tskSeconds / 1048576);
    theApp.ResetScanState();
    return mismatches == 0 ? 0 : 2;
}
