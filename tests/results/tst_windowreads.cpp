// The results window never reads its source on the GUI thread: on a failing disk one read can wait
// seconds per request. A medium whose reads record the thread they ran on, and hold until the test
// lets them go, stands for the disk; each way the window reads (the camera-photo probe of an
// insertion, the preview of a selected photo through the file system and by sector range, the
// player's copy, the cover flow's slides, the thumbnails) is driven while the reads are held. The
// test lets them go only from a timer of the GUI thread's event loop, after it saw a read held: a
// read on the GUI thread, or a window that does not serve its events meanwhile, fails the row.
// With "--screenshots DIR" it saves pictures of the window with a preview loading and loaded.

#include "ResultsTestKit.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/SaveSources.h"
#include "recovery/widgets/PictureFlow.h"
#include "recovery/widgets/PlayerBackend.h"
#include "results/Browser.h"
#include "results/MsgInfoDlg.h"
#include "results/ImageItem.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"
#include "ui/WindowChrome.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "common/ImageFileKit.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kDisk = 23;

// What the medium's reads saw: how many, how many on the GUI thread, how many wait at the hold.
struct ReadWatch
{
    std::atomic<int> reads{0};
    std::atomic<int> guiReads{0};
    std::atomic<int> waiting{0};
    std::atomic<bool> held{false};
    std::atomic<bool> failing{false}; // reads that go on fail

    void Enter()
    {
        ++reads;
        // A read on the GUI thread is counted and never held: the test could not let it go.
        if (QThread::currentThread() == qApp->thread()) {
            ++guiReads;
            return;
        }
        if (!held)
            return;
        ++waiting;
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --waiting;
    }
};

class WatchedDisk : public MemorySectorSource
{
public:
    WatchedDisk(const QByteArray &bytes, ReadWatch &watch)
        : MemorySectorSource(bytes)
        , m_watch(watch)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        m_watch.Enter();
        for (const auto &[from, to] : unreadable) {
            if (offset < to && offset + length > from) {
                errno = EIO;
                return -1;
            }
        }
        return MemorySectorSource::readAt(offset, buffer, length);
    }

    // Byte ranges [from, to) whose reads fail, as a disk's bad sectors do; set while nothing reads.
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;

private:
    ReadWatch &m_watch;
};

// A FAT volume of 1 KiB clusters in memory (cluster 2 at byte 0), read through the watch.
class WatchedFat : public ClusterSaveSource
{
public:
    WatchedFat(const QByteArray &volume, ReadWatch &watch)
        : m_bytes(volume)
        , m_watch(watch)
    {
    }
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return 2; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool) override
    {
        ClusterRunList runs;
        runs.append(first, (size + 1023) / 1024);
        return runs;
    }
    uint64_t ClusterSector(uint64_t cluster) const override { return (cluster - 2) * 2; }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        m_watch.Enter();
        std::memset(buffer, 0, size_t(sectors) * 512);
        if (m_watch.failing)
            return false;
        const QByteArray part = m_bytes.mid(qsizetype(sector * 512), qsizetype(sectors) * 512);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return true;
    }

private:
    QByteArray m_bytes;
    ReadWatch &m_watch;
};

class SilentBackend : public PlayerBackend
{
public:
    void setSource(const QUrl &) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setPosition(qint64) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    QMediaPlayer::PlaybackState playbackState() const override { return QMediaPlayer::StoppedState; }
    QWidget *MakeVideoOutput(QWidget *) override { return nullptr; }
};

QByteArray SolidPng(const QColor &colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor Centre(const QPixmap &picture)
{
    const QImage image = picture.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Lets the held reads go from the GUI thread's event loop, once it has seen one held: `turns`
// counts the timer's turns while a read was held.
class Releaser : public QObject
{
public:
    explicit Releaser(ReadWatch &watch)
        : m_watch(watch)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_watch.waiting == 0)
                return;
            // A few turns of the loop with a read held, then it goes.
            if (++turns >= 3) {
                m_watch.held = false;
                released = true;
            }
        });
        m_timer.start(5);
    }
    int turns = 0;
    bool released = false;

private:
    ReadWatch &m_watch;
    QTimer m_timer;
};

// A FAT scan of three files over a watched volume: photo.png (blue) in clusters 2.., other.png
// (red) from cluster 40 on, and clip.mp4, shown from its root.
std::unique_ptr<ScanResults> FatWindow(ReadWatch &watch)
{
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    auto w = NewWindow();
    const QByteArray photo = SolidPng(QColor(10, 120, 240));
    const QByteArray other = SolidPng(QColor(220, 30, 30));
    QByteArray volume = photo;
    volume.resize(38 * 1024, '\0');
    volume.append(other);
    volume.resize(volume.size() + 4096, '\0');
    w->SetPreviewSources(PreviewSources{std::make_shared<WatchedFat>(volume, watch), nullptr, nullptr});
    InsertFatScan(*w, {{"DCIM", 10, 1, FatAttribute::Folder},
                       {"photo.png", 20, 1, FatAttribute::Archive, uint64_t(photo.size())},
                       {"other.png", 21, 1, FatAttribute::Archive, uint64_t(other.size())},
                       {"clip.mp4", 22, 1, FatAttribute::Archive, 4096}});
    StoredEntry(20)->nStart = 2;
    StoredEntry(21)->nStart = 40;
    StoredEntry(22)->nStart = 2;
    w->SetPlayerBackendMaker([] { return std::make_unique<SilentBackend>(); });
    g_bShowPartialPreviewNotice = 0; // the notice's modal loop is the player tests' matter
    w->resize(1200, 800);
    w->show();
    w->ShowRootChild();
    return w;
}

// A FAT scan of `photos` blue photos (photo00.png ...), each in its own 4 KiB of a watched volume,
// shown from its root.
std::unique_ptr<ScanResults> PhotosWindow(ReadWatch &watch, int photos)
{
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    auto w = NewWindow();
    const QByteArray photo = SolidPng(QColor(10, 120, 240));
    QByteArray volume(photos * 4096 + 4096, '\0');
    QList<QByteArray> names;
    for (int i = 0; i < photos; ++i) {
        volume.replace(i * 4096, photo.size(), photo);
        names.append(QStringLiteral("photo%1.png").arg(i, 2, 10, QLatin1Char('0')).toLatin1());
    }
    QList<FoundEntry> entries;
    for (int i = 0; i < photos; ++i)
        entries.append(
            {names.at(i).constData(), uint64_t(20 + i), 1, FatAttribute::Archive, uint64_t(photo.size())});
    w->SetPreviewSources(PreviewSources{std::make_shared<WatchedFat>(volume, watch), nullptr, nullptr});
    InsertFatScan(*w, entries);
    for (int i = 0; i < photos; ++i)
        StoredEntry(uint64_t(20 + i))->nStart = uint64_t(2 + 4 * i);
    w->resize(1200, 800);
    w->show();
    w->ShowRootChild();
    return w;
}

bool Blue(const QImage &image)
{
    return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2) == QColor(10, 120, 240);
}

} // namespace

class TestWindowReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void readsOffGuiThread_data();
    void readsOffGuiThread();
    void selectionWhileLoading();
    void rawPictureLongerThanDisk();
    void paintsWhileReadsHeld_data();
    void paintsWhileReadsHeld();
};

void TestWindowReads::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
}

void TestWindowReads::cleanupTestCase()
{
    delete theApp.g_pDosPartition;
    delete theApp.g_pExFat;
    delete theApp.g_pNtfs;
    theApp.g_pDosPartition = nullptr;
    theApp.g_pExFat = nullptr;
    theApp.g_pNtfs = nullptr;
}

void TestWindowReads::cleanup()
{
    FreeStoreLeftovers();
    FreeDriveLists();
    DeviceTable::instance().removeDisk(kDisk);
    if (theApp.g_pDosPartition) {
        theApp.g_pDosPartition->m_nSectorsPerCluster = 0;
        theApp.g_pDosPartition->m_nVolumeLength = 0;
    }
}

// Each way the window reads, with the reads held: none runs on the GUI thread, the GUI thread's
// loop turns while one is held, and once they go the window shows what it showed before.
void TestWindowReads::readsOffGuiThread_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("camera-photo probe of an insertion") << "probe";
    QTest::newRow("preview of a selected photo") << "photo";
    QTest::newRow("preview by sector range") << "raw";
    QTest::newRow("the player's copy") << "player";
    QTest::newRow("cover flow slides") << "coverflow";
    QTest::newRow("thumbnails") << "thumbnails";
}

void TestWindowReads::readsOffGuiThread()
{
    QFETCH(QString, path);
    ReadWatch watch;
    std::unique_ptr<ScanResults> w;
    std::function<void()> act;
    std::function<void()> check;

    if (path == "probe" || path == "raw") {
        // A disk of the device table: its first sector holds a JPEG header, sector 1000 a picture.
        QByteArray disk(1 << 20, '\0');
        const char jpeg[] = "\xFF\xD8\xFF\xE1\x00\x10"
                            "Exif\0\0";
        disk.replace(0, int(sizeof jpeg - 1), QByteArray(jpeg, int(sizeof jpeg - 1)));
        const QByteArray png = SolidPng(QColor(40, 200, 40));
        disk.replace(1000 * 512, png.size(), png);
        DeviceSlot slot;
        slot.source = std::make_shared<WatchedDisk>(disk, watch);
        DeviceTable::instance().setDisk(kDisk, slot);
        DiskDetailOf(SelectDrive(FixedDisk))->DriveNumber = uint8_t(0x80 + kDisk);
        w = NewWindow();
        w->show();
        if (path == "probe") {
            theApp.g_bScanInfoSaved = 0;
            // A volume of one-sector clusters from the disk's first sector, with no system sectors:
            // the photo's first cluster, 2, is the disk's sector 0.
            CDosPartition &fat = *theApp.g_pDosPartition;
            fat.m_nSectorsPerCluster = 1;
            fat.m_nVolumeLength = 2048;
            act = [&] {
                InsertFatScan(*w, {{"DCIM", 10, 1, FatAttribute::Folder},
                                   {"DSC_0001.JPG", 30, 10, FatAttribute::Archive, 4096, 1, 0, 2}});
            };
            check = [&] { QVERIFY(StoredEntry(30)); };
        } else {
            {
                QMutexLocker lock(&theApp.g_ResultsLock);
                DosDir d{};
                d.nId = 1;
                d.nStart = 1000;
                d.dwEmbedded1Length = uint32_t(png.size());
                d.bAttributes = FatAttribute::Archive;
                theApp.g_EntryById.insert(1, new DosDirRef(d, QStringLiteral("p1.png")));
            }
            act = [&] { QVERIFY(w->TryPreviewItem("1")); };
            check = [&] { QCOMPARE(Centre(w->PreviewLabel->pixmap()), QColor(40, 200, 40)); };
        }
    } else {
        w = FatWindow(watch);
        if (path == "photo" || path == "player") {
            act = [&] {
                w->RightTree->clearSelection();
                RowWith(w->RightTree, 0, path == "photo" ? "other.png" : "clip.mp4")->setSelected(true);
            };
            check = [&] {
                if (path == "photo")
                    QCOMPARE(Centre(w->PreviewLabel->pixmap()), QColor(220, 30, 30));
                else
                    QVERIFY(w->Player() && w->PlayerHostLabel->isVisible());
            };
        } else if (path == "coverflow") {
            act = [&] { w->CoverFlowViewButton->click(); };
            check = [&] {
                QVERIFY(w->CoverFlow->slideCount() >= 3);
                QVERIFY(!w->CoverFlow->isHidden());
            };
        } else {
            act = [&] { w->ThumbViewButton->click(); };
            check = [&] {
                // The two photos show their thumbnails.
                QVERIFY(WaitFor([&] {
                    int shown = 0;
                    for (int i = 0; i < w->ThumbList->count(); ++i) {
                        const auto *item = dynamic_cast<const ImageItem *>(w->ThumbList->item(i));
                        shown += item && item->m_strFullName.endsWith(QLatin1String(".png")) &&
                                 item->m_bFolder && item->m_nThumbWidth == g_nThumbIconWidth;
                    }
                    return shown == 2;
                }));
            };
        }
    }

    const int before = watch.reads;
    watch.held = true;
    Releaser releaser(watch);
    act();
    // The thumbnails come from a worker's signal: the reads start after the click.
    const bool released =
        WaitFor([&] { return (releaser.released && watch.waiting == 0) || watch.guiReads; });
    watch.held = false;
    QCOMPARE(int(watch.guiReads), 0);
    QVERIFY(released);
    QVERIFY(WaitFor([&] { return !g_bExtracting; }));
    QVERIFY2(watch.reads > before, "the path read nothing");
    QVERIFY(releaser.turns >= 3);
    check();
    w->FreeResults();
}

// A photo selected while another one's picture loads is the one shown once the reads go; the one
// that loaded first is not shown over it.
void TestWindowReads::selectionWhileLoading()
{
    ReadWatch watch;
    auto w = FatWindow(watch);
    w->RightTree->clearSelection();
    watch.held = true;
    bool reselected = false;
    QTimer pick;
    connect(&pick, &QTimer::timeout, this, [&] {
        if (watch.waiting == 0 || reselected)
            return;
        reselected = true;
        w->RightTree->clearSelection();
        RowWith(w->RightTree, 0, "other.png")->setSelected(true);
        watch.held = false;
    });
    pick.start(5);
    RowWith(w->RightTree, 0, "photo.png")->setSelected(true);
    const bool loaded = WaitFor([&] { return (reselected && !g_bExtracting) || watch.guiReads; });
    watch.held = false;
    QCOMPARE(int(watch.guiReads), 0);
    QVERIFY(loaded);
    QVERIFY(WaitFor([&] { return Centre(w->PreviewLabel->pixmap()) == QColor(220, 30, 30); }));
    QTest::qWait(50);
    QCOMPARE(Centre(w->PreviewLabel->pixmap()), QColor(220, 30, 30));
    w->FreeResults();
}

// A raw-scan picture said to be longer than the whole disk is refused, as one of more than 1 GiB
// is: nothing is read and the preview keeps what it showed. The disk's size is asked on the
// reading thread.
void TestWindowReads::rawPictureLongerThanDisk()
{
    ReadWatch watch;
    DeviceSlot slot;
    slot.source = std::make_shared<WatchedDisk>(QByteArray(1 << 20, '\0'), watch);
    DeviceTable::instance().setDisk(kDisk, slot);
    DiskDetailOf(SelectDrive(FixedDisk))->DriveNumber = uint8_t(0x80 + kDisk);
    auto w = NewWindow();
    w->show();
    for (const uint32_t length : {uint32_t(2) << 20, uint32_t(1) << 19}) {
        QMutexLocker lock(&theApp.g_ResultsLock);
        DosDir d{};
        d.nId = length;
        d.nStart = 100;
        d.dwEmbedded1Length = length;
        d.bAttributes = FatAttribute::Archive;
        theApp.g_EntryById.insert(d.nId, new DosDirRef(d, QStringLiteral("long.jpg")));
    }
    w->PreviewLabel->setText(QStringLiteral("before"));
    QVERIFY(!w->TryPreviewItem(QString::number(2 << 20)));
    QCOMPARE(int(watch.reads), 0);
    QCOMPARE(w->PreviewLabel->text(), QStringLiteral("before"));
    // One that fits is read (and, all zeros, shows no picture).
    QVERIFY(!w->TryPreviewItem(QString::number(1 << 19)));
    QVERIFY(watch.reads > 0);
    QCOMPARE(int(watch.guiReads), 0);
    w->FreeResults();
}

// Thumbnails and cover-flow slides of more photos than the machine has cores, whose reads wait at a
// gate and then go on or fail. While they wait the window paints, and Qt's own picture work, which
// it shares out on its global pool of threads and waits for in the GUI thread, goes through: reads
// that held that pool would hold the window's painting with them. Should the GUI thread wait for
// the held reads, a watchdog lets them go, and the row fails instead of hanging. Reads that fail
// leave the photos their file pictures (slides the placeholder), and the pass ends.
void TestWindowReads::paintsWhileReadsHeld_data()
{
    QTest::addColumn<bool>("slides");
    QTest::addColumn<bool>("fail");
    QTest::newRow("thumbnails, reads held, then read") << false << false;
    QTest::newRow("thumbnails, reads held, then failing") << false << true;
    QTest::newRow("slides, reads held, then read") << true << false;
    QTest::newRow("slides, reads held, then failing") << true << true;
}

void TestWindowReads::paintsWhileReadsHeld()
{
    QFETCH(bool, slides);
    QFETCH(bool, fail);
    // A machine of four cores: a screen of twelve photos outnumbers the global pool's threads.
    QThreadPool *global = QThreadPool::globalInstance();
    const int globalThreads = global->maxThreadCount();
    global->setMaxThreadCount(4);
    const auto restore = qScopeGuard([&] { global->setMaxThreadCount(globalThreads); });
    ReadWatch watch;
    auto w = PhotosWindow(watch, 12);
    watch.held = true;
    std::atomic<bool> over{false};
    std::atomic<bool> watchdogFired{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !over; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (watch.held.exchange(false))
            watchdogFired = true;
    });
    const auto stop = qScopeGuard([&] {
        over = true;
        watchdog.join();
    });

    int turns = 0;
    bool painted = false;
    bool released = false;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] {
        if (released || watch.waiting == 0)
            return;
        if (++turns < 3)
            return;
        const QPixmap shot = w->grab();
        QImage large(1600, 1200, QImage::Format_RGB32);
        large.fill(Qt::darkGreen);
        const QImage scaled = large.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painted = watch.held && !shot.isNull() && scaled.size() == QSize(800, 600);
        watch.failing = fail;
        watch.held = false;
        released = true;
    });
    probe.start(5);
    if (slides)
        w->CoverFlowViewButton->click();
    else
        w->ThumbViewButton->click();
    QVERIFY(WaitFor([&] { return released || watchdogFired; }));
    QVERIFY2(!watchdogFired, "the window waited for the held reads");
    QVERIFY(painted);
    QVERIFY(WaitFor([&] { return !g_bExtracting && watch.waiting == 0; }));
    QCOMPARE(int(watch.guiReads), 0);

    int blue = 0, handled = 0;
    if (slides) {
        const CoverFlowState &state = w->CoverFlow->Core().state;
        for (size_t i = 0; i < state.slideImages.size(); ++i) {
            handled += state.loadedFlags[i];
            blue += state.slideImages[i] && Blue(*state.slideImages[i]);
        }
    } else {
        QVERIFY(WaitFor([&] {
            handled = 0;
            for (int i = 0; i < w->ThumbList->count(); ++i) {
                const auto *item = dynamic_cast<const ImageItem *>(w->ThumbList->item(i));
                handled += item && item->m_bFolder && item->m_nThumbWidth == g_nThumbIconWidth;
            }
            return handled == 12;
        }));
        for (int i = 0; i < w->ThumbList->count(); ++i)
            blue += Blue(w->ThumbList->item(i)->icon().pixmap(QSize(40, 40)).toImage());
    }
    QVERIFY(handled > 0);
    QCOMPARE(blue, fail ? 0 : handled);
    w->FreeResults();
}

namespace {

// With "--screenshots DIR" (on a display, QT_FONT_DPI chooses the screen factor): the window while
// a photo's preview loads from a disk that holds its reads, and once it has loaded, saved as
// windowreads-loading-<dpi>.png and windowreads-loaded-<dpi>.png; then the icon view of /Tiny,
// whose every fifth photo cannot be read, while its thumbnails load and once they have loaded or
// failed (windowreads-thumbnails-loading-<dpi>.png, windowreads-thumbnails-<dpi>.png).
int Screenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    const QString dpi = QString::number(qRound(theApp.g_fDpiScale * 96));
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    QFile fixture(QStringLiteral(QUARVEL_FIXTURES "/previews/fat32.img.qz"));
    const QByteArray volume =
        fixture.open(QIODevice::ReadOnly) ? qUncompress(fixture.readAll()) : QByteArray();
    if (volume.isEmpty())
        return 1;
    // A scan of the previews' FAT32 volume, whose reads go through the watch.
    QTemporaryDir dir;
    const uint32_t sectors = uint32_t(volume.size() / 512);
    AddImage(dir.filePath("photos.img"),
             ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "12/12/2026"));
    ReadWatch watch;
    const auto disk = std::make_shared<WatchedDisk>(volume, watch);
    DeviceTable::instance().setImageOverride(disk);
    bool ok = true;
    {
        auto w = NewWindow();
        w->resize(int(1100 * theApp.g_fDpiScale), int(720 * theApp.g_fDpiScale));
        w->show();
        w->StartScan(0, sectors);
        WaitFor([&w] { return !theApp.g_bBusy && !w->FatWorker().isRunning() && !g_bExtracting; });
        QTest::qWait(300);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *done = qobject_cast<MsgInfoDlg *>(top))
                done->OkButton->click();
        }
        QTreeWidgetItem *photo = nullptr;
        for (QTreeWidgetItemIterator it(w->RightTree); *it && !photo; ++it)
            if ((*it)->text(0).endsWith(QLatin1String("red.jpg"), Qt::CaseInsensitive))
                photo = *it;
        if (!photo)
            return 1;
        w->RightTree->clearSelection();
        watch.held = true;
        QTimer::singleShot(0, &app, [&] {
            WaitFor([&] { return watch.waiting > 0; }, 10000);
            ok &= Snap(w.get(), QStringLiteral("%1/windowreads-loading-%2.png").arg(folder, dpi));
            watch.held = false;
        });
        photo->setSelected(true);
        WaitFor([&] { return !g_bExtracting && watch.waiting == 0; });
        ok &= Snap(w.get(), QStringLiteral("%1/windowreads-loaded-%2.png").arg(folder, dpi));

        QTreeWidgetItem *tiny = nullptr;
        for (QTreeWidgetItemIterator it(w->LeftTree); *it && !tiny; ++it)
            if ((*it)->text(0) == QLatin1String("Tiny"))
                tiny = *it;
        if (!tiny)
            return 1;
        for (int n = 1; n <= 520; n += 5) {
            const QString name = QStringLiteral("t%1.jpg").arg(n, 4, 10, QLatin1Char('0'));
            for (const DosDirRef *ref : theApp.g_EntryById) {
                const DosDir &e = *ref->pEntry;
                if (QString::fromUtf16(e.pName, qsizetype(WideStrLen255(e.pName))) != name)
                    continue;
                const uint64_t from = theApp.g_pDosPartition->ClusterToSector(e.nStart) * 512;
                disk->unreadable.emplace_back(from, from + (e.nSize + 511) / 512 * 512);
            }
        }
        WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
        w->LeftTree->clearSelection();
        tiny->setSelected(true);
        w->ShowRightTreeWidgetItem(tiny);
        // The pass waits for its reads in a loop of its own: the picture is taken from a timer there.
        watch.held = true;
        QTimer loading;
        QObject::connect(&loading, &QTimer::timeout, &app, [&] {
            if (watch.waiting == 0)
                return;
            loading.stop();
            ok &= Snap(w.get(), QStringLiteral("%1/windowreads-thumbnails-loading-%2.png").arg(folder, dpi));
            watch.held = false;
        });
        loading.start(10);
        w->ThumbViewButton->click();
        ok &= WaitFor([&] { return !watch.held && !g_bExtracting && watch.waiting == 0; });
        watch.held = false;
        ok &= Snap(w.get(), QStringLiteral("%1/windowreads-thumbnails-%2.png").arg(folder, dpi));
        w->FreeResults();
    }
    DeviceTable::instance().setImageOverride(nullptr);
    delete theApp.g_pDosPartition;
    theApp.g_pDosPartition = nullptr;
    FreeDriveLists();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestWindowReads test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowreads.moc"
