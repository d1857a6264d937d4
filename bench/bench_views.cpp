// The right-pane fills of the results window over 200,000 entries, offscreen, with the window
// shown: 100,000 entries in the root and 100,000 in 1,000 folders, a third of the files deleted,
// the files spread over three types. Times each fill and the longest gap between two event points
// of a fill (the points where it lets the window repaint and take input).
//
//   bench_views [--rounds N]
//
// Goal: every fill within 2 s and no gap over 250 ms (the filtered details fill runs without events).

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "results/ScanResults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kRootEntries = 100000;
constexpr int kFolders = 1000;
constexpr int kPerFolder = 100; // files per folder

void Insert(ScanResults &w, uint64_t id, uint64_t parent, bool folder, bool deleted, const std::u16string &name)
{
    DosDir d{};
    d.nId = id;
    d.nParentId = parent;
    d.bAttributes = folder ? 0x10 : 0x20;
    d.nSize = folder ? 0 : 150000 + id * 37 % 90000;
    d.bDeleted = deleted;
    d.dwCreatedLow = 0x78E0;
    d.dwCreatedHigh = 0x4225;
    d.dwModifiedLow = 0x78E0;
    d.dwModifiedHigh = 0x4225;
    w.AddFoundEntry(&d, name.c_str(), ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
}

std::u16string Name(uint64_t id, bool folder)
{
    static const char16_t *const kTypes[] = {u".jpg", u".mp3", u".mp4"};
    std::u16string name = folder ? u"Folder " : u"IMG_";
    for (char c : std::to_string(id))
        name += char16_t(c);
    if (!folder)
        name += kTypes[id % 3];
    return name;
}

void BuildStore(ScanResults &w)
{
    w.CreateRootEntry(ScanResultsSink::FsFat);
    uint64_t id = 100;
    for (int f = 0; f < kFolders; ++f) {
        const uint64_t folder = id++;
        Insert(w, folder, 1, true, false, Name(folder, true));
        for (int i = 0; i < kPerFolder; ++i, ++id)
            Insert(w, id, folder, false, id % 3 == 0, Name(id, false));
    }
    for (int i = 0; i < kRootEntries - kFolders; ++i, ++id)
        Insert(w, id, 1, false, id % 3 == 0, Name(id, false));
    // A third of the entries are in the filtered list.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
        if (ref->pEntry->nId % 3 == 1)
            ref->pEntry->bInFilteredList = 1;
}

struct Timing
{
    double ms = 0;
    double longestGapMs = 0;
    QString longestGapBefore; // the event point that ends the longest gap, or "end"
    int points = 0;
};

// Runs a fill and measures it, with the gaps between its event points (and from its start to the
// first and from the last to its end).
Timing Measure(const std::function<void()> &fill)
{
    QApplication::processEvents();
    Timing t;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    g_fillEventHook = [&](const char *, qint64 position) {
        const qint64 now = clock.nsecsElapsed();
        if (double(now - last) / 1e6 > t.longestGapMs) {
            t.longestGapMs = double(now - last) / 1e6;
            t.longestGapBefore = QString::number(position);
        }
        last = now;
        ++t.points;
    };
    fill();
    const qint64 end = clock.nsecsElapsed();
    if (double(end - last) / 1e6 > t.longestGapMs) {
        t.longestGapMs = double(end - last) / 1e6;
        t.longestGapBefore = QStringLiteral("end");
    }
    t.ms = double(end) / 1e6;
    g_fillEventHook = nullptr;
    return t;
}

void Report(const char *what, const Timing &t, const std::function<int()> &rowCount)
{
    const int rows = rowCount();
    std::printf("%-34s %6.0f ms  longest gap %6.1f ms (before %-6s) %5d event points %7d rows\n", what, t.ms,
                t.longestGapMs, qPrintable(t.longestGapBefore), t.points, rows);
}

void SetView(int view)
{
    g_bDetailsView = view == 0;
    g_bThumbView = view == 1;
    g_bColumnView = view == 2;
    g_bCoverFlowView = view == 3;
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

    FreeDriveLists();
    DriveEntry *drive = AppendDriveEntry(Volume);
    VolumeDetail *volume = AttachVolumeDetail(drive);
    volume->PartitionType = 4;
    volume->FsFamily = 2;
    g_pSelectedDrive = drive;

    for (int round = 0; round < rounds; ++round) {
        ScanResults w;
        w.ResetForNewScan();
        w.resize(1200, 800);
        w.show();
        QElapsedTimer build;
        build.start();
        BuildStore(w);
        std::printf("round %d: store of %d entries in %.0f ms\n", round + 1, int(theApp.g_EntryById.size()),
                    double(build.nsecsElapsed()) / 1e6);
        QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
        w.RightTree->show();
        w.ThumbList->hide();

        theApp.g_nListMode = ListMode::NormalList;
        SetView(0);
        Report("details, root (normal list)", Measure([&] { w.ShowRightTreeWidgetItem(root); }),
               [&] { return w.RightTree->topLevelItemCount(); });
        Report("details, a folder of 99", Measure([&] { w.ShowRightTreeWidgetItem(w.FolderRow(100)); }),
               [&] { return w.RightTree->topLevelItemCount(); });

        theApp.g_nListMode = ListMode::FileList;
        const uint64_t jpg = w.GetFileTypeId(QStringLiteral("x.jpg"));
        Report("file list, every JPEG", Measure([&] { w.ShowRightTreeFileListItems(qint64(jpg)); }),
               [&] { return w.RightTree->topLevelItemCount(); });

        theApp.g_nListMode = ListMode::FilteredList;
        Report("filtered list, root folder", Measure([&] { w.ShowRightTreeFilteredItems(1); }),
               [&] { return w.RightTree->topLevelItemCount(); });
        theApp.g_nListMode = ListMode::NormalList;
        Report("back to normal: details, root", Measure([&] { w.ShowRightTreeWidgetItem(root); }),
               [&] { return w.RightTree->topLevelItemCount(); });

        SetView(3);
        root->setCheckState(0, Qt::PartiallyChecked);
        Report("cover-flow rows, root", Measure([&] { w.ShowRightTreeAndCoverFlowItem(root); }),
               [&] { return w.RightTree->topLevelItemCount(); });

        w.RightTree->hide();
        w.ThumbList->show();
        SetView(1);
        w.ThumbList->setViewMode(QListView::IconMode);
        Report("icons, root", Measure([&] { w.ShowRightThumbAndListWidgetItem(root); }),
               [&] { return w.ThumbList->count(); });
        SetView(2);
        w.ThumbList->setViewMode(QListView::ListMode);
        Report("columns, root", Measure([&] { w.ShowRightThumbAndListWidgetItem(root); }),
               [&] { return w.ThumbList->count(); });

        QElapsedTimer clear;
        clear.start();
        w.ThumbList->clear();
        w.RightTree->clear();
        w.FreeResults();
        std::printf("clearing the views and freeing the store: %.0f ms\n", double(clear.nsecsElapsed()) / 1e6);
    }
    return 0;
}
