// Insertion of found entries into the real results window, offscreen, from a worker thread, as a
// file-system scan makes it:
//
//   1. 200,000 files in 2,000 folders (folders cross to the GUI thread, files only take the lock),
//      against a plain QHash<quint64, void*> insert of the same ids;
//   2. 20,000 folders nested one in the other, timed per block of 2,000, to show the cost stays
//      flat as the tree grows.
//
//   bench_insertion [--rounds N]

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "results/ScanResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

DosDir Entry(uint64_t id, uint64_t parent, uint8_t attributes, uint64_t size)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = attributes;
    d.nSize = size;
    return d;
}

void Insert(ScanResults &w, uint64_t id, uint64_t parent, bool folder, const char16_t *name)
{
    DosDir d = Entry(id, parent, folder ? 0x10 : 0x20, folder ? 0 : 150000);
    w.AddFoundEntry(&d, name, ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
}

// Runs `body` on a worker while the GUI thread serves its calls; returns the worker's own time.
double OnWorker(const std::function<void()> &body)
{
    double ms = 0;
    QThread *thread = QThread::create([&] {
        QElapsedTimer clock;
        clock.start();
        body();
        ms = double(clock.nsecsElapsed()) / 1e6;
    });
    // The GUI thread sits in its event loop, as in the program, and serves the worker's calls.
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    return ms;
}

void FreeAll(ScanResults &w)
{
    w.FreeResults();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theApp.g_fDpiScale = 1.0f;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }

    constexpr int kFolders = 2000;
    constexpr int kFiles = 200000;
    std::vector<std::u16string> fileNames(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString n = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        fileNames[size_t(i)] = std::u16string(reinterpret_cast<const char16_t *>(n.utf16()), size_t(n.size()));
    }
    const std::u16string folderName = u"DCIM";

    for (int round = 0; round < rounds; ++round) {
        // Plain hash of the same ids: the floor an index of found files cannot go below.
        QElapsedTimer clock;
        clock.start();
        QHash<quint64, void *> plain;
        for (int i = 0; i < kFiles; ++i)
            plain.insert(quint64(10000 + i), &plain);
        const double plainNs = double(clock.nsecsElapsed()) / kFiles;

        ScanResults window;
        window.ResetForNewScan();
        const double ms = OnWorker([&] {
            window.CreateRootEntry(ScanResultsSink::FsFat);
            int file = 0;
            for (int f = 0; f < kFolders; ++f) {
                const uint64_t folderId = 2 + uint64_t(f);
                Insert(window, folderId, 1, true, folderName.c_str());
                for (int k = 0; k < kFiles / kFolders; ++k, ++file)
                    Insert(window, 10000 + uint64_t(file), folderId, false, fileNames[size_t(file)].c_str());
            }
        });
        const double perFileNs = ms * 1e6 / (kFiles + kFolders);
        std::printf("round %d: %d files in %d folders: %.0f ms, %.0f ns per entry; plain QHash %.1f ns per insert; "
                    "ratio %.1f\n",
                    round + 1, kFiles, kFolders, ms, perFileNs, plainNs, perFileNs / plainNs);
        FreeAll(window);

        // Nested folders: each one a child of the last.
        window.ResetForNewScan();
        std::vector<double> blocks;
        OnWorker([&] {
            window.CreateRootEntry(ScanResultsSink::FsFat);
            QElapsedTimer block;
            block.start();
            for (int f = 0; f < 20000; ++f) {
                Insert(window, 2 + uint64_t(f), f == 0 ? 1 : 1 + uint64_t(f), true, folderName.c_str());
                if ((f + 1) % 2000 == 0) {
                    blocks.push_back(double(block.nsecsElapsed()) / 2000 / 1000);
                    block.restart();
                }
            }
        });
        std::printf("round %d: 20000 nested folders, us per folder by block of 2000:", round + 1);
        for (double b : blocks)
            std::printf(" %.1f", b);
        std::printf("\n");
        FreeAll(window);
    }
    return 0;
}
