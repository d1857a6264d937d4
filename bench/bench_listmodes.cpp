// The list modes and first displays of the results window over a large FAT scan, offscreen:
// 200,000 entries, 100,000 of them in the root and the rest in 1,000 folders, a third of the files
// deleted. Times, each from the click (or the end of the scan) to the window being idle again:
//
//   1. the root display after the scan;
//   2. the first file list (the file-type tree is built);
//   3. the first filtered list (the filter is built);
//   4. back to the normal list;
//   5. the icons of the root.
//
// For each, the longest gap between two points where the window let events run (the filtered
// list's details fill runs without events and is reported as one gap).
//
//   bench_listmodes [--rounds N]

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "results/FileMask.h"
#include "results/ScanResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QElapsedTimer g_clock;
qint64 g_lastPoint = 0;
qint64 g_longestGap = 0;
int g_points = 0;

void OnPoint(const char *, qint64)
{
    const qint64 now = g_clock.nsecsElapsed();
    g_longestGap = qMax(g_longestGap, now - g_lastPoint);
    g_lastPoint = now;
    ++g_points;
}

void StartTiming()
{
    g_points = 0;
    g_longestGap = 0;
    g_clock.start();
    g_lastPoint = 0;
}

void Report(const char *what)
{
    const qint64 total = g_clock.nsecsElapsed();
    g_longestGap = qMax(g_longestGap, total - g_lastPoint);
    std::printf("  %-22s %8.0f ms   longest gap %6.0f ms   %6d event points\n", what, double(total) / 1e6,
                double(g_longestGap) / 1e6, g_points);
}

void Insert(ScanResults &w, uint64_t id, uint64_t parent, bool folder, bool deleted, const char16_t *name)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = folder ? 0x10 : 0x20;
    d.nSize = folder ? 0 : 150000 + id % 1000;
    d.bDeleted = deleted;
    w.AddFoundEntry(&d, name, ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theApp.g_fDpiScale = 1.0f;
    int rounds = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);

    constexpr int kRootFiles = 100000;
    constexpr int kFolders = 1000;
    constexpr int kFolderFiles = 200000 - kRootFiles - kFolders;
    std::vector<std::u16string> names(size_t(kRootFiles + kFolderFiles));
    for (size_t i = 0; i < names.size(); ++i) {
        const QString n = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        names[i] = std::u16string(reinterpret_cast<const char16_t *>(n.utf16()), size_t(n.size()));
    }

    DriveEntry *drive = AppendDriveEntry(Volume);
    VolumeDetail *volume = AttachVolumeDetail(drive);
    volume->PartitionType = 0x0C;
    volume->FsFamily = 2;
    volume->BytesPerSector = 512;
    g_pSelectedDrive = drive;

    for (int round = 0; round < rounds; ++round) {
        ScanResults w;
        w.ResetForNewScan();
        g_fillEventHook = OnPoint;
        w.resize(1200, 800);
        w.show();
        w.CreateRootEntry(ScanResultsSink::FsFat);
        size_t file = 0;
        uint64_t id = 10;
        for (int i = 0; i < kRootFiles; ++i, ++file)
            Insert(w, ++id, 1, false, file % 3 == 0, names[file].c_str());
        for (int f = 0; f < kFolders; ++f) {
            const uint64_t folderId = ++id;
            const QString n = QStringLiteral("Folder %1").arg(f);
            const std::u16string folderName(reinterpret_cast<const char16_t *>(n.utf16()), size_t(n.size()));
            Insert(w, folderId, 1, true, false, folderName.c_str());
            for (int k = 0; k < kFolderFiles / kFolders; ++k, ++file)
                Insert(w, ++id, folderId, false, file % 3 == 0, names[file].c_str());
        }
        theApp.g_nFilesFound = uint32_t(file);
        theApp.g_nFoldersFound = kFolders;
        std::printf("round %d: %zu files, %d folders\n", round + 1, file, kFolders);
        QApplication::processEvents();

        StartTiming();
        w.ShowRootChild();
        Report("root display");

        StartTiming();
        w.FileListButton->click();
        Report("first file list");

        StartTiming();
        w.FilteredListButton->click();
        while (theApp.g_nListMode != ListMode::FilteredList || w.BusyPanel()->isVisible())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        Report("first filtered list");

        StartTiming();
        w.NormalListButton->click();
        Report("back to normal list");

        w.LeftTree->clearSelection();
        StartTiming();
        w.ThumbViewButton->click();
        Report("icons of the root");

        w.FreeResults();
    }
    FreeDriveLists();
    return 0;
}
