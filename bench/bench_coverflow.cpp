// The cover flow over 1,000 camera photos (12 megapixels) in one folder of a FAT32 volume, in the
// results window offscreen: the time from the cover-flow button to the first painted frame, a step
// to the next slide with the pictures it fetches, one frame at 500 x 200 and at 1600 x 600, and the
// memory in use after every slide has been brought near the centre. The medium is the one of
// bench_thumbnails (bench/make_thumbnail_image.sh).
//
//   bench_coverflow [--work FOLDER]
//
// Goals: first frame within 1 s; a step within 100 ms; a frame within 5 ms; under 300 MB resident.

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"
#include "results/Browser.h"
#include "results/MsgInfoDlg.h"
#include "results/ScanResults.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "scanners/ScanWorkers.h"
#include "scanners/exfat/CexFAT.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kVolumeCode = 20;

// Polls the predicate, pumping the event loop for up to 5 ms and sleeping 1 ms each round, so
// signals from worker threads and timers (such as the dialog-closing timer below) still run. It
// returns false once more than ms milliseconds have passed without the predicate holding; the
// default is ten minutes.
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

// The kernel gives VmRSS in kB, so the first number after the label is divided by 1024; for
// example "VmRSS:   204800 kB" gives 200. Returns 0 when the file cannot be opened or has no such
// line.
double ResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Returns false so every event, paints included, still reaches the widget; the filter only
    // counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Calls updateAnimation directly until the animator stops, so a timed step ends only when the
// slides are at rest.
void Settle(PictureFlow *flow)
{
    while (flow->Core().animator.IsRunning())
        flow->updateAnimation();
}

} // namespace

int main(int argc, char **argv)
{
    // A platform the caller already chose is kept, and offscreen is used otherwise. This has to
    // happen before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString work = QDir::tempPath() + QStringLiteral("/quarvel-bench-thumbnails");
    for (int i = 1; i < argc; ++i) {
        // A trailing --work with no folder after it is ignored.
        if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
            work = QString::fromLocal8Bit(argv[++i]);
    }
    const QString volumePath = work + QStringLiteral("/photos.img");
    if (!QFileInfo::exists(volumePath)) {
        const QString script = QStringLiteral(QUARVEL_FIXTURES "/../../bench/make_thumbnail_image.sh");
        std::printf("making the medium in %s (a few minutes)...\n", qPrintable(work));
        // Building the medium runs the script with bash and the work folder; a nonzero exit ends
        // the benchmark with status 1.
        if (QProcess::execute(QStringLiteral("bash"), {script, work}) != 0)
            return 1;
    }
    QStandardPaths::setTestModeEnabled(true);
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    theApp.g_fDpiScale = 1.0f;
    theApp.g_strHeaderFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/HeaderFile.cfg");
    LoadHeaderList();
    if (!theApp.g_pActiveHeaders) {
        std::fprintf(stderr, "no HeaderFile.cfg beside the program\n");
        return 1;
    }
    // Every loaded header is enabled, so no signature is left out of the scan.
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    // Every 50 ms, clicks OK on any visible MsgInfoDlg top-level window, so a message box shown
    // during or after the scan cannot stall the unattended run. The timer runs until main returns.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *done = qobject_cast<MsgInfoDlg *>(top); done && done->isVisible())
                done->OkButton->click();
    });
    answer.start(50);

    // The image size is counted in 512-byte sectors, and a trailing partial sector is dropped.
    const uint64_t sectors = uint64_t(QFileInfo(volumePath).size()) / 512;
    DeviceSlot slot;
    slot.path = volumePath;
    // The image is registered under kVolumeCode, and detail->IoDrive carries the same code so
    // reads for this drive entry reach the image.
    DeviceTable::instance().setVolume(kVolumeCode, slot);
    DriveEntry *volume = AppendDriveEntry(Volume);
    VolumeDetail *detail = AttachVolumeDetail(volume);
    detail->PartitionType = 0x0C;
    detail->FsFamily = 2;
    detail->BytesPerSector = 512;
    detail->IoDrive = kVolumeCode;
    detail->TotalSectors = sectors;
    g_pSelectedDrive = volume;
    theApp.g_bImageMode = 0;

    ScanResults w;
    w.ResetForNewScan();
    w.resize(1280, 1024);
    w.show();
    // Scans the whole volume from sector 0, then waits until both the global busy flag and the FAT
    // worker thread are done; a timeout exits with 1.
    w.StartScan(0, sectors);
    if (!WaitFor([&] { return !theApp.g_bBusy && !w.FatWorker().isRunning(); }))
        return 1;
    // A short pause and one more event pass come before the tree is searched.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    QTreeWidgetItem *folder = nullptr;
    // Walks the left tree for the first item whose first column reads 100CANON; the loop stops as
    // soon as it is found.
    for (QTreeWidgetItemIterator it(w.LeftTree); *it && !folder; ++it)
        if ((*it)->text(0) == QLatin1String("100CANON"))
            folder = *it;
    if (!folder) {
        std::fprintf(stderr, "the photo folder was not found\n");
        return 1;
    }
    w.LeftTree->clearSelection();
    folder->setSelected(true);
    // Baseline resident memory, taken before the cover flow is opened, for comparison at the end.
    const double before = ResidentMiB();

    Browser *flow = w.CoverFlow;
    PaintCounter counter;
    flow->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    // The timed span covers the click, filling the slides and the first paint the filter sees,
    // with a 60 s limit.
    w.CoverFlowViewButton->click();
    if (!WaitFor([&] { return counter.paints > 0; }, 60000))
        return 1;
    std::printf("fill of %d slides to the first painted frame: %.3f s (goal < 1 s)\n", flow->slideCount(),
                clock.elapsed() / 1000.0);

    // Twenty steps, each timed from showNext through the settled animation to a synchronous
    // repaint. After sorting, index 10 of the 20 is taken as the median and the last entry as the
    // worst.
    std::vector<double> steps;
    for (int i = 0; i < 20; ++i) {
        clock.restart();
        flow->showNext();
        Settle(flow);
        flow->repaint();
        steps.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    std::printf("showNext with its fetches and the animation to rest: median %.1f ms, worst %.1f ms (goal < "
                "100 ms)\n",
                steps[steps.size() / 2], steps.back());

    // One untimed Frame per size builds the surfaces first. Each timed frame sets needsRender so
    // that Frame draws again, and the total is divided by 200.
    for (QSize size : {QSize(500, 200), QSize(1600, 600)}) {
        flow->Core().Frame(size); // surfaces built
        clock.restart();
        const int frames = 200;
        for (int i = 0; i < frames; ++i) {
            flow->Core().renderer.needsRender = true;
            flow->Core().Frame(size);
        }
        std::printf("one frame at %dx%d: %.2f ms (goal < 5 ms)\n", size.width(), size.height(),
                    clock.nsecsElapsed() / 1e6 / frames);
    }

    clock.restart();
    // Visits every 12th slide and then the last one, so each slide passes near the centre; with
    // 1000 slides that is 0, 12, …, 996 and then 999.
    for (int i = 0; i < flow->slideCount(); i += 12) {
        flow->showSlide(i);
        Settle(flow);
    }
    flow->showSlide(flow->slideCount() - 1);
    Settle(flow);
    std::printf(
        "walk over every slide: %.1f s; resident %.0f MB (%.0f MB before the cover flow; goal < 300 MB)\n",
        clock.elapsed() / 1000.0, ResidentMiB(), before);
    w.FreeResults();
    return 0;
}
