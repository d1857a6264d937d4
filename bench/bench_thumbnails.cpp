// Thumbnails of 1,000 camera photos (12 megapixels, 50 plasma pictures 20 times, in one folder) in
// the icon view of the results window, offscreen at 1280 x 1024: the FAT32 volume is scanned
// through the device table, the folder shown as icons at slider 1, and the time to the first
// screen of thumbnails and the rate while scrolling to the end are measured; then the same through
// a raw scan of a disk holding the volume. The medium comes from bench/make_thumbnail_image.sh.
//
//   bench_thumbnails [--work FOLDER] [--convert]
//
// Goals: first screen within 1 s; scrolling to the end at 100 thumbnails a second or more.

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"
#include "platform/PrivateTemp.h"
#include "results/ImageItem.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultViews.h"
#include "results/ScanResults.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "scanners/ScanWorkers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kVolumeCode = 20;
constexpr int kDiskIndex = 20;

// Polls `done` while handling pending events for up to 5 ms and sleeping 1 ms per turn. It returns
// false once more than `ms` has passed; the default is 600000 ms, which is ten minutes.
bool WaitFor(const std::function<bool()> &done, int ms = 600000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Counts the items whose m_bFolder flag is set and whose m_nThumbWidth equals `side`. The
// measurements take these as built thumbnails.
int BuiltCount(QListWidget *list, int side)
{
    int built = 0;
    for (int i = 0; i < list->count(); ++i) {
        auto *item = dynamic_cast<ImageItem *>(list->item(i));
        built += item && item->m_bFolder && item->m_nThumbWidth == side;
    }
    return built;
}

// Scans the selected source, shows `folder` as icons and measures the thumbnails.
bool Measure(const char *label, const std::function<bool(QTreeWidgetItem *)> &isFolder, uint64_t sectors)
{
    ScanResults w;
    w.ResetForNewScan();
    // The window is shown at a fixed size so the list has a real viewport, which visualItemRect
    // needs later.
    w.resize(1280, 1024);
    w.show();
    QElapsedTimer clock;
    clock.start();
    w.StartScan(0, sectors);
    // The scan is over only when the busy flag is clear and neither the FAT worker nor the raw
    // worker is still running.
    if (!WaitFor([&] { return !theApp.g_bBusy && !w.FatWorker().isRunning() && !w.RawWorker().isRunning(); }))
        return false;
    QThread::msleep(200);
    QCoreApplication::processEvents();
    std::printf("%s: scan %.2f s\n", label, clock.elapsed() / 1000.0);
    QTreeWidgetItem *folder = nullptr;
    // Takes the first row in tree order that the predicate accepts.
    for (QTreeWidgetItemIterator it(w.LeftTree); *it && !folder; ++it)
        if (isFolder(*it))
            folder = *it;
    if (!folder) {
        std::fprintf(stderr, "%s: the photo folder was not found\n", label);
        return false;
    }
    w.LeftTree->clearSelection();
    folder->setSelected(true);
    w.ShowRightTreeWidgetItem(folder);

    clock.restart();
    // The icon side is read only after the button click has switched the view.
    w.ThumbViewButton->click();
    const int side = g_nThumbIconWidth;
    QListWidget *list = w.ThumbList;
    auto *first = dynamic_cast<ImageItem *>(list->item(0));
    // An empty list fails here. Otherwise the first screen counts as done once item 0 is built and
    // no extraction is running.
    if (!first || !WaitFor([&] { return first->m_bFolder && !g_bExtracting; }))
        return false;
    const double firstScreen = clock.elapsed() / 1000.0;
    const int onScreen = BuiltCount(list, side);
    std::printf("%s: %d items, first screen of %d thumbnails in %.3f s (goal < 1 s)\n", label, list->count(),
                onScreen, firstScreen);

    clock.restart();
    QScrollBar *bar = list->verticalScrollBar();
    // True only when every item whose rectangle overlaps the viewport is built at `side` and
    // extraction is idle. Rows wholly above or below the viewport are ignored.
    auto visibleBuilt = [&] {
        const int height = list->viewport()->height();
        for (int i = 0; i < list->count(); ++i) {
            auto *item = dynamic_cast<ImageItem *>(list->item(i));
            const QRect r = list->visualItemRect(item);
            if (r.bottom() < 0 || r.top() >= height)
                continue;
            if (!item->m_bFolder || item->m_nThumbWidth != side)
                return false;
        }
        return !g_bExtracting;
    };
    while (bar->value() < bar->maximum()) {
        // A page down, as the scroll bar's own step does; the scroll handler asks for a pass.
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        if (!WaitFor(visibleBuilt))
            return false;
    }
    const double scroll = clock.elapsed() / 1000.0;
    // Thumbnails built while scrolling are the total built minus those from the first screen.
    const int built = BuiltCount(list, side) - onScreen;
    std::printf("%s: scrolled to the end in %.2f s, %d more thumbnails, %.0f thumbnails/s (goal >= 100)\n",
                label, scroll, built, scroll > 0 ? built / scroll : 0.0);
    std::printf("%s: copies left in the temporary folder: %lld\n", label,
                qlonglong(QDir(PrivateTempFolder()).entryList(QDir::Files).size()));
    // Results are freed so the raw-scan measurement starts from an empty window.
    w.FreeResults();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Any platform already set in the environment is kept; otherwise rendering is offscreen.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString work = QDir::tempPath() + QStringLiteral("/quarvel-bench-thumbnails");
    bool convert = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
            work = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--convert") == 0)
            convert = true;
    }
    const QString volumePath = work + QStringLiteral("/photos.img");
    const QString diskPath = work + QStringLiteral("/disk.img");
    // The script runs only when the disk image is missing.
    if (!QFileInfo::exists(diskPath)) {
        const QString script = QStringLiteral(QUARVEL_FIXTURES "/../../bench/make_thumbnail_image.sh");
        std::printf("making the medium in %s (a few minutes)...\n", qPrintable(work));
        if (QProcess::execute(QStringLiteral("bash"), {script, work}) != 0)
            return 1;
    }
    // Test mode moves the settings written next into test locations, away from the user's own
    // settings.
    QStandardPaths::setTestModeEnabled(true);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    WriteUserValue(UserSettingsKey::CovertThumbPreview, convert);
    theApp.g_fDpiScale = 1.0f;
    theApp.g_strHeaderFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    if (!theApp.g_pActiveHeaders) {
        std::fprintf(stderr, "no HeaderFile.cfg beside the program\n");
        return 1;
    }
    // Every header entry is enabled, so the raw scan looks for every type in the list.
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    // The end-of-scan notice answers itself.
    QTimer answer;
    // Every 50 ms, clicks OK on any visible MsgInfoDlg. The end-of-scan notice therefore never
    // waits for a person.
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *done = qobject_cast<MsgInfoDlg *>(top); done && done->isVisible())
                done->OkButton->click();
    });
    answer.start(50);
    std::printf("conversion %s; %d threads\n", convert ? "on" : "off", QThread::idealThreadCount());

    // The sector count is the file size divided by 512; any remainder is dropped.
    const uint64_t volumeSectors = uint64_t(QFileInfo(volumePath).size()) / 512;
    DeviceSlot volumeSlot;
    volumeSlot.path = volumePath;
    DeviceTable::instance().setVolume(kVolumeCode, volumeSlot);
    DriveEntry *volume = AppendDriveEntry(Volume);
    VolumeDetail *detail = AttachVolumeDetail(volume);
    // 0x0C is the FAT32 LBA partition type. The volume is read through `kVolumeCode` with 512-byte
    // sectors.
    detail->PartitionType = 0x0C;
    detail->FsFamily = 2;
    detail->BytesPerSector = 512;
    detail->IoDrive = kVolumeCode;
    detail->TotalSectors = volumeSectors;
    g_pSelectedDrive = volume;
    // With image mode off, reads go through the device table slots registered above.
    theApp.g_bImageMode = 0;
    if (!Measure(
            "FAT32", [](QTreeWidgetItem *row) { return row->text(0) == QLatin1String("100CANON"); },
            volumeSectors))
        return 1;

    const uint64_t diskSectors = uint64_t(QFileInfo(diskPath).size()) / 512;
    DeviceSlot diskSlot;
    diskSlot.path = diskPath;
    DeviceTable::instance().setDisk(kDiskIndex, diskSlot);
    DriveEntry *disk = AppendDriveEntry(FixedDisk);
    DiskDetail *diskDetail = AttachDiskDetail(disk);
    // The disk is read through drive byte 0x80 + 20, which matches the table index it was
    // registered under.
    diskDetail->DriveNumber = uint8_t(0x80 + kDiskIndex);
    diskDetail->BytesPerSector = 512;
    diskDetail->TotalSectors = diskSectors;
    g_pSelectedDrive = disk;
    if (!Measure(
            "raw scan", [](QTreeWidgetItem *row) { return row->text(0).startsWith(QLatin1String("JPEG (")); },
            diskSectors))
        return 1;
    return 0;
}
