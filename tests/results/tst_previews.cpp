// The previews of the results window over a scanned FAT32 volume (tests/fixtures/previews): the
// running preview of the scan, the picture of each photo clicked in the details list (a deleted one
// too) at the fitted size, with and without conversion, the thumbnails of the icon view and their
// rebuild by the slider, the same photos through a raw scan of a disk holding the volume, and the
// first preview of a card whose photos fail (made with mkfs.fat and mtools). No copy is left in the
// private temporary folder.

#include "ResultsTestKit.h"

#include "carving/HeaderList.h"
#include "media/ByteReader.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/SourceReadLog.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"
#include "platform/PrivateTemp.h"
#include "platform/SectorSource.h"
#include "recovery/SaveSources.h"
#include "recovery/widgets/PlayerBackend.h"
#include "results/ImageItem.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/FatTestKit.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "ui/DialogResponder.h"

#include "common/ImageFileKit.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char *const kPalette[] = {"#e07020", "#8030c0", "#20a0e0", "#c02040",
                                "#40c060", "#e0e040", "#404040", "#f0a0c0"};

QByteArray Fixture(const QString &name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/previews/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// name -> colour of the flat photos.
QHash<QString, QColor> FlatPhotos()
{
    QHash<QString, QColor> photos;
    for (const QByteArray &line : Fixture("manifest.txt").split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() >= 2)
            photos.insert(QString::fromLatin1(f[0]), QColor(QString::fromLatin1(f[1])));
    }
    return photos;
}

bool Near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor Centre(const QPixmap &picture)
{
    const QImage image = picture.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The colour of a tiny photo by its name ("t0007.jpg").
QColor TinyColour(const QString &name)
{
    const int n = name.mid(1, 4).toInt();
    return QColor(QString::fromLatin1(kPalette[(n - 1) % 8]));
}

bool WaitForEnd(ScanResults *w)
{
    const bool ended = WaitFor([w] {
        return !theApp.g_bBusy && !w->FatWorker().isRunning() && !w->RawWorker().isRunning() &&
               !w->PreviewWorker().isRunning();
    });
    SettleScanEnd();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    }
    return ended;
}

// An image held in memory that keeps the byte range of every read the scan's worker did not make.
class ReadRecordingImage : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    const QThread *scanThread = nullptr;
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (QThread::currentThread() != scanThread) {
            QMutexLocker lock(&m_lock);
            m_reads.append({offset, offset + length});
        }
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    // Reads that took byte `at`.
    int ReadsOf(uint64_t at) const
    {
        QMutexLocker lock(&m_lock);
        return int(std::count_if(m_reads.cbegin(), m_reads.cend(), [at](const QPair<uint64_t, uint64_t> &r) {
            return r.first <= at && at < r.second;
        }));
    }

private:
    mutable QMutex m_lock;
    QList<QPair<uint64_t, uint64_t>> m_reads;
};

// An image held in memory whose reads fail, once it is armed, where they touch a listed byte range,
// as a failing card's; it counts those reads, in all and for each range.
class FailingImage : public MemorySectorSource
{
public:
    FailingImage(const QByteArray &bytes, QList<QPair<uint64_t, uint64_t>> bad)
        : MemorySectorSource(bytes)
        , m_bad(std::move(bad))
        , m_readsOf(m_bad.size(), 0)
    {
    }
    std::atomic<bool> armed{false};
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        bool fails = false;
        QMutexLocker lock(&m_lock);
        for (qsizetype i = 0; armed && i < m_bad.size(); ++i) {
            if (offset < m_bad[i].second && offset + length > m_bad[i].first) {
                fails = true;
                ++m_readsOf[i];
            }
        }
        if (!fails)
            return MemorySectorSource::readAt(offset, buffer, length);
        ++m_failed;
        errno = EIO;
        return -1;
    }
    int Failed() const
    {
        QMutexLocker lock(&m_lock);
        return m_failed;
    }
    // Reads that touched range `i`.
    int ReadsOf(qsizetype i) const
    {
        QMutexLocker lock(&m_lock);
        return m_readsOf.value(i);
    }

private:
    mutable QMutex m_lock;
    QList<QPair<uint64_t, uint64_t>> m_bad;
    QList<int> m_readsOf;
    int m_failed = 0;
};

QTreeWidgetItem *RowNamed(QTreeWidget *tree, const QString &ending)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).endsWith(ending, Qt::CaseInsensitive))
            return *it;
    }
    return nullptr;
}

// Selects a details row as a click does; the preview follows the selection.
void Click(ScanResults &w, QTreeWidgetItem *row)
{
    w.RightTree->clearSelection();
    row->setSelected(true);
}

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

bool TempFolderEmpty()
{
    return QDir(PrivateTempFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

QByteArray DiskDetailBytes(uint64_t sectors)
{
    DiskDetail disk;
    disk.DriveNumber = 0x81;
    disk.TotalSectors = sectors;
    disk.BytesPerSector = 512;
    QByteArray b(int(DriveLayout::DiskDetailSize), 0);
    SerializeDiskDetail(disk, reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

// A FAT volume of 1 KiB clusters in memory (cluster 2 at byte 0).
class MemoryFat : public ClusterSaveSource
{
public:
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
        std::memset(buffer, 0, size_t(sectors) * 512);
        const QByteArray part = bytes.mid(qsizetype(sector * 512), qsizetype(sectors) * 512);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return true;
    }
    QByteArray bytes;
};

// An exFAT volume whose allocation table copy could not be read: no file gets a cluster list.
class NoClusters : public MemoryFat
{
public:
    ClusterRunList ClusterRuns(uint64_t, uint64_t, bool) override { return {}; }
};

// A player that plays nothing: these tests are about which road a selection takes.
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

} // namespace

class TestPreviews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void selectionRoads_data();
    void selectionRoads();
    void fileWithoutClusters_data();
    void fileWithoutClusters();
    void rawPreviewRules();
    void fatVolume();
    void firstPreviewReadsItsFileOnce();
    void firstPreviewGivesUpUnreadablePhotos_data();
    void firstPreviewGivesUpUnreadablePhotos();
    void rawScanOfTheDisk();

private:
    QTemporaryDir m_dir;
    QByteArray m_volume;
};

void TestPreviews::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    m_volume = qUncompress(Fixture("fat32.img.qz"));
    QVERIFY(!m_volume.isEmpty());
    // The program's own signature list, every type selected.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY(theApp.g_pActiveHeaders);
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, true);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
}

void TestPreviews::cleanupTestCase()
{
    delete theApp.g_pDosPartition;
    delete theApp.g_pExFat;
    delete theApp.g_pNtfs;
    theApp.g_pDosPartition = nullptr;
    theApp.g_pExFat = nullptr;
    theApp.g_pNtfs = nullptr;
}

void TestPreviews::cleanup()
{
    WriteUserValue(UserSettingsKey::CovertThumbPreview, false);
    FreeStoreLeftovers();
    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
}

// What a selection in the details list shows, by its row: a folder and audio or video the click
// picture (the player takes them over), the no-preview types and the types the user added the
// no-preview picture, a photo its picture; nothing changes while a worker runs.
void TestPreviews::selectionRoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("shows"); // "click", "none", "picture", "player", "unchanged"
    QTest::newRow("folder") << "DCIM" << false << "click";
    QTest::newRow("video") << "holiday.mp4" << false << "player";
    QTest::newRow("audio") << "track.MID" << false << "player";
    QTest::newRow("no-preview type") << "song.ra" << false << "none";
    QTest::newRow("a type the user added") << "a.XyZ" << false << "none";
    QTest::newRow("no dot, with types the user added") << "README" << false << "none";
    QTest::newRow("photo") << "photo.png" << false << "picture";
    QTest::newRow("photo while a worker runs") << "photo.png" << true << "unchanged";
}

void TestPreviews::selectionRoads()
{
    QFETCH(QString, name);
    QFETCH(bool, busy);
    QFETCH(QString, shows);
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    auto w = NewWindow();
    auto volume = std::make_shared<MemoryFat>();
    const QByteArray png = SolidPng(QColor(10, 120, 240));
    volume->bytes = png;
    w->SetPreviewSources(PreviewSources{volume, nullptr, nullptr});
    const QByteArray utf8 = (name == "DCIM" ? QStringLiteral("photo.png") : name).toUtf8();
    InsertFatScan(*w, {{"DCIM", 10, 1, FatAttribute::Folder},
                       {utf8.constData(), 20, 1, FatAttribute::Archive, uint64_t(png.size())}});
    StoredEntry(20)->nStart = 2;
    HeaderEntry added{};
    std::strcpy(added.Extension, "XYZ");
    added.BuiltIn = 0;
    added.pNext = theApp.g_pHeaderList;
    theApp.g_pHeaderList = &added;
    // Showing the root already selects the first file: the silent player and the notice's flag
    // are set before it, or a video there would open the notice's modal loop.
    g_bShowPartialPreviewNotice = 0; // the notice is the player tests' matter
    w->SetPlayerBackendMaker([] { return std::make_unique<SilentBackend>(); });
    w->ShowRootChild();
    w->PreviewLabel->setPixmap(QPixmap());
    g_nSelectedEntryId = 0;
    // The copy that first selection made is not the click's.
    QDir folder(PrivateTempFolder());
    for (const QString &copy : folder.entryList(QDir::Files))
        folder.remove(copy);
    theApp.g_bBusy = busy;
    Click(*w, RowWith(w->RightTree, 0, name));
    theApp.g_bBusy = 0;
    theApp.g_pHeaderList = added.pNext;

    const QImage shown = w->PreviewLabel->pixmap().toImage();
    if (shows == "click")
        QCOMPARE(shown, LoadPicture(nullptr, "img_ClickToPreview", false).toImage());
    else if (shows == "none")
        QCOMPARE(shown, LoadPicture(nullptr, "NoPreview", false).toImage());
    else if (shows == "picture")
        QVERIFY(Near(Centre(w->PreviewLabel->pixmap()), QColor(10, 120, 240)));
    else if (shows == "player")
        QVERIFY(w->Player() && w->PlayerHostLabel->isVisible() == w->isVisible());
    else
        QVERIFY(shown.isNull());
    QCOMPARE(g_nSelectedEntryId, busy ? uint64_t(0) : uint64_t(name == "DCIM" ? 10 : 20));
    if (shows == "player") {
        // The player keeps its copy (a video's until the program ends): one, and it goes here.
        const QStringList copies = folder.entryList(QDir::Files);
        QCOMPARE(copies.size(), 1);
        folder.remove(copies.first());
    }
    QVERIFY(TempFolderEmpty());
    w->FreeResults();
}

// An exFAT file whose cluster list comes back empty has nothing to show: a photo, a song and a
// video alike get the no-preview picture ("No preview available"), not an empty area, and no copy
// is made or handed to the player.
void TestPreviews::fileWithoutClusters_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("photo") << "photo.png";
    QTest::newRow("song") << "song.mp3";
    QTest::newRow("video") << "clip.mp4";
}

void TestPreviews::fileWithoutClusters()
{
    QFETCH(QString, name);
    SelectDrive(Volume, 0, FsFamilyCode::ExFat);
    auto w = NewWindow();
    auto volume = std::make_shared<NoClusters>();
    volume->bytes = SolidPng(QColor(10, 120, 240));
    w->SetPreviewSources(PreviewSources{nullptr, volume, nullptr});
    const QByteArray utf8 = name.toUtf8();
    InsertFatScan(*w, {{"DCIM", 10, 1, FatAttribute::Folder},
                       {"first.png", 19, 1, FatAttribute::Archive, 0},
                       {utf8.constData(), 20, 1, FatAttribute::Archive, uint64_t(volume->bytes.size())}});
    StoredEntry(20)->nStart = 2;
    g_bShowPartialPreviewNotice = 0;
    w->SetPlayerBackendMaker([] { return std::make_unique<SilentBackend>(); });
    w->ShowRootChild();
    QDir folder(PrivateTempFolder());
    for (const QString &copy : folder.entryList(QDir::Files))
        folder.remove(copy);
    w->PreviewLabel->setPixmap(QPixmap());
    QSignalSpy chosen(w.get(), &ScanResults::movieChosen);
    Click(*w, RowWith(w->RightTree, 0, name));
    QCOMPARE(w->PreviewLabel->pixmap().toImage(), LoadPicture(nullptr, "NoPreview", false).toImage());
    QVERIFY(w->PlayerHostLabel->isHidden());
    QVERIFY(!w->PreviewLabel->isHidden());
    QVERIFY(chosen.isEmpty());
    QVERIFY(TempFolderEmpty());
    w->FreeResults();
}

// The raw road's rules: the first display tries at most 101 rows; a K25 preview is enlarged to 100
// pixels a side; a running preview larger than the picture label is fitted into it.
void TestPreviews::rawPreviewRules()
{
    constexpr int kDisk = 21;
    QByteArray medium(4 << 20, '\0');
    auto put = [&](uint64_t sector, const QByteArray &bytes) {
        medium.replace(qsizetype(sector * 512), bytes.size(), bytes);
    };
    QImage wide(60, 40, QImage::Format_RGB32);
    wide.fill(QColor(40, 200, 40));
    QByteArray widePng;
    QBuffer buffer(&widePng);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    put(1000, widePng);
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(medium);
    DeviceTable::instance().setDisk(kDisk, slot);
    DiskDetailOf(SelectDrive(FixedDisk))->DriveNumber = uint8_t(0x80 + kDisk);
    auto w = NewWindow();
    w->show();
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (uint64_t id = 1; id <= 102; ++id) {
            DosDir d{};
            d.nId = id;
            d.nStart = id == 102 ? 1000 : 3000; // only the 102nd row has a picture
            d.dwEmbedded1Length = uint32_t(widePng.size());
            d.bAttributes = FatAttribute::Archive;
            theApp.g_EntryById.insert(id, new DosDirRef(d, QStringLiteral("p%1.png").arg(id)));
            auto *row = new QTreeWidgetItem(w->RightTree);
            row->setText(2, QString::number(id));
        }
        DosDir k25{};
        k25.nId = 200;
        k25.nStart = 1000;
        k25.dwEmbedded1Length = uint32_t(widePng.size());
        theApp.g_EntryById.insert(200, new DosDirRef(k25, QStringLiteral("DC50.K25")));
    }
    w->PreviewLabel->setPixmap(QPixmap());
    w->ShowFirstPreview();
    QCOMPARE(w->PreviewLabel->pixmap().toImage(), LoadPicture(nullptr, "NoPreview", false).toImage());
    QVERIFY(w->TryPreviewItem("102"));
    QCOMPARE(w->PreviewLabel->pixmap().size(), QSize(60, 40));
    QVERIFY(w->TryPreviewItem("200"));
    QCOMPARE(w->PreviewLabel->pixmap().size(), QSize(150, 100));
    QVERIFY(!w->TryPreviewItem("999"));

    w->PreviewLabel->setFixedSize(402, 302);
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    w->GetRunningPreview(photo);
    QCOMPARE(w->RunningPreviewLabel->pixmap().size(), QSize(400, 300));
    w->GetRunningPreview(photo.copy(0, 0, 300, 200));
    QCOMPARE(w->RunningPreviewLabel->pixmap().size(), QSize(300, 200));
    QVERIFY(TempFolderEmpty());
    DeviceTable::instance().removeDisk(kDisk);
}

void TestPreviews::fatVolume()
{
    const uint32_t sectors = uint32_t(m_volume.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("photos.img"),
                     ImageFile(m_volume, 7, VolumeDetailBytes(sectors), sectors, "12/12/2026")));
    auto w = NewWindow();
    w->resize(1280, 1024);
    w->show();
    DialogResponder responder;
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));

    // The running preview shows the walk's 512th small photo.
    QString handed;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        int photos = 0;
        for (uint64_t id : std::as_const(theApp.g_EntryIds)) {
            const DosDir *e = theApp.g_EntryById.value(id)->pEntry;
            const QString name = QString::fromUtf16(e->pName);
            if (!(e->bAttributes & FatAttribute::Folder) && e->nSize <= 0x500000 &&
                ExtensionToMediaCategory(name) &&
                ScanResults::GetThumbnailGroup(name) == MediaCategoryPhotos && ++photos == 512)
                handed = name;
        }
    }
    QVERIFY2(handed.startsWith('t', Qt::CaseInsensitive), qPrintable(handed));
    QVERIFY(WaitFor([&] { return !w->RunningPreviewLabel->pixmap().isNull(); }));
    QVERIFY(Near(Centre(w->RunningPreviewLabel->pixmap()), TinyColour(handed)));

    // Each photo clicked shows its colour at its size, the deleted one too, converted or not.
    const QHash<QString, QColor> flat = FlatPhotos();
    for (bool convert : {false, true}) {
        WriteUserValue(UserSettingsKey::CovertThumbPreview, convert);
        for (auto it = flat.cbegin(); it != flat.cend(); ++it) {
            const QString ending = it.key() == "removed.jpg" ? QStringLiteral("EMOVED.JPG") : it.key();
            QTreeWidgetItem *row = RowNamed(w->RightTree, ending);
            QVERIFY2(row, qPrintable(it.key()));
            Click(*w, row);
            const QPixmap shown = w->PreviewLabel->pixmap();
            QCOMPARE(shown.size(), QSize(64, 48));
            QVERIFY2(Near(Centre(shown), it.value()), qPrintable(it.key()));
        }
    }
    // Larger photos at the fitted size: 4000 x 3000 and 9000 x 6000 (whole, it would not decode).
    const QList<std::pair<QString, QSize>> large = {{"plasma.jpg", QSize(253, 190)},
                                                    {"gradient.jpg", QSize(285, 190)}};
    for (const auto &[name, size] : large) {
        Click(*w, RowNamed(w->RightTree, name));
        QCOMPARE(w->PreviewLabel->pixmap().size(), size);
    }
    // An entry claiming 2^40 bytes: no copy, the no-preview picture.
    QTreeWidgetItem *red = RowNamed(w->RightTree, "red.jpg");
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        theApp.g_EntryById.value(red->text(2).toULongLong())->pEntry->nSize = uint64_t(1) << 40;
    }
    Click(*w, red);
    QCOMPARE(w->PreviewLabel->pixmap().toImage(), LoadPicture(nullptr, "NoPreview", false).toImage());
    QVERIFY(TempFolderEmpty());

    // Icon view of /Tiny: the visible photos get icons of their colour, none below the view.
    QTreeWidgetItem *tiny = nullptr;
    for (QTreeWidgetItemIterator it(w->LeftTree); *it; ++it) {
        if ((*it)->text(0).compare("Tiny", Qt::CaseInsensitive) == 0)
            tiny = *it;
    }
    QVERIFY(tiny);
    w->LeftTree->clearSelection();
    tiny->setSelected(true);
    w->ThumbViewButton->click();
    QCOMPARE(w->ThumbList->count(), 520);
    auto checkIcons = [&](int side) {
        const int visible = w->ThumbList->viewport()->height();
        int built = 0;
        for (int i = 0; i < w->ThumbList->count(); ++i) {
            auto *item = dynamic_cast<ImageItem *>(w->ThumbList->item(i));
            const QRect r = w->ThumbList->visualItemRect(item);
            if (r.top() >= visible) {
                QCOMPARE(item->m_nThumbWidth == side && item->m_bFolder, false);
                continue;
            }
            QVERIFY(item->m_bFolder);
            QCOMPARE(item->m_nThumbWidth, side);
            QVERIFY(item->icon().availableSizes().contains(QSize(side, side)));
            QVERIFY2(Near(Centre(item->icon().pixmap(side, side)), TinyColour(item->GetText3())),
                     qPrintable(item->GetText3()));
            ++built;
        }
        QVERIFY(built > 0 && built < 520);
    };
    // At the size the window starts with (62 at factor 1), then at the slider's.
    const int side = g_nThumbIconWidth;
    QVERIFY(WaitFor([&] {
        auto *first = dynamic_cast<ImageItem *>(w->ThumbList->item(0));
        return !g_bExtracting && first->m_bFolder && first->m_nThumbWidth == side;
    }));
    checkIcons(side);
    w->ThumbSizeSlider->setValue(20);
    QVERIFY(WaitFor([&] {
        auto *first = dynamic_cast<ImageItem *>(w->ThumbList->item(0));
        return !g_bExtracting && first->m_nThumbWidth == 82;
    }));
    checkIcons(82);
    QVERIFY(TempFolderEmpty());
    // The window goes away with thumbnails on and the slider moved: its workers end.
    w->FreeResults();
    w.reset();
}

// At the end of a scan the window previews a photo and selects its row: the window reads the photo
// once (on a failing disk its unreadable part would be asked for twice).
void TestPreviews::firstPreviewReadsItsFileOnce()
{
    const uint32_t sectors = uint32_t(m_volume.size() / 512);
    const QByteArray image = ImageFile(m_volume, 7, VolumeDetailBytes(sectors), sectors, "12/12/2026");
    QVERIFY(AddImage(m_dir.filePath("once.img"), image));
    const auto recording = std::make_shared<ReadRecordingImage>(image);
    DeviceTable::instance().setImageOverride(recording);
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    auto w = NewWindow();
    recording->scanThread = &w->FatWorker();
    w->resize(1280, 1024);
    w->show();
    w->StartScan(0, sectors);
    // The end's notice comes once the first results are shown, their preview with them.
    QVERIFY(WaitFor([] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<MsgInfoDlg *>(top) && top->isVisible())
                return true;
        return false;
    }));
    WaitForEnd(w.get());
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, true);
    DeviceTable::instance().setImageOverride(nullptr);

    const DosDir *shown = StoredEntry(g_nSelectedEntryId);
    QVERIFY(shown && !(shown->bAttributes & FatAttribute::Folder));
    QVERIFY(!w->PreviewLabel->pixmap().isNull());
    QCOMPARE(RowWith(w->RightTree, 2, QString::number(g_nSelectedEntryId))->isSelected(), true);
    // Cluster 2 lies after the reserved sectors and the FATs (FAT32 boot sector: 13 sectors per
    // cluster, 14 reserved sectors, 16 FATs, 36 sectors per FAT).
    const ByteReader boot(reinterpret_cast<const uint8_t *>(m_volume.constData()), 512);
    const uint64_t data = boot.u16le(14) + uint64_t(boot.u8(16)) * boot.u32le(36);
    const uint64_t first = data + (shown->nStart - 2) * boot.u8(13);
    QCOMPARE(recording->ReadsOf(first * 512), 1);
}

// The first preview of a card that fails since its scan (resumed in a new run of the program,
// which knows nothing of its failures): a photo whose read fails is given up there, at one failing
// request, and the next candidate tried, but after a few such photos no further one is asked for;
// a photo readable in part shows what was read. The card holds 14 photos in /DCIM/100PHOTO, the
// first of them over 1 MiB (read in more than one request).
void TestPreviews::firstPreviewGivesUpUnreadablePhotos_data()
{
    QTest::addColumn<int>("unreadable"); // photos that fail, from the first
    QTest::addColumn<int>("badAt");      // byte of each of them that fails
    QTest::addColumn<int>("shown");      // the photo previewed; 0: none
    QTest::newRow("the first photo") << 1 << 0 << 2;
    QTest::newRow("every photo") << 14 << 0 << 0;
    QTest::newRow("the first photo, past its first MiB") << 1 << (1 << 20) + 4096 << 1;
}

void TestPreviews::firstPreviewGivesUpUnreadablePhotos()
{
    QFETCH(int, unreadable);
    QFETCH(int, badAt);
    QFETCH(int, shown);
    constexpr int kPhotos = 14;
    const auto photoName = [](int n) { return QStringLiteral("IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')); };
    FatImage card({"-F", "32", "-n", "CARD"}, 34816);
    if (!card.isValid())
        QSKIP("mkfs.fat or mtools is not installed");
    QVERIFY(card.mkdir("/DCIM") && card.mkdir("/DCIM/100PHOTO"));
    for (int n = 1; n <= kPhotos; ++n) {
        // Noise: a JPEG of it does not shrink to a few sectors.
        QImage photo(n == 1 ? 1600 : 320, n == 1 ? 1200 : 240, QImage::Format_RGB32);
        uint32_t state = uint32_t(n) * 2654435761u;
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                photo.setPixel(x, y, state >> 8);
            }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG", 90);
        QVERIFY(jpeg.size() > (n == 1 ? 1 << 20 : 20 * 1024) + 8192);
        QVERIFY(card.put("/DCIM/100PHOTO/" + photoName(n), jpeg));
    }
    const QByteArray volume = card.bytes();
    const ByteReader boot(reinterpret_cast<const uint8_t *>(volume.constData()), 512);
    const uint64_t data = boot.u16le(14) + uint64_t(boot.u8(16)) * boot.u32le(36);
    QList<QPair<uint64_t, uint64_t>> bad; // a sector of each photo
    for (int n = 1; n <= unreadable; ++n) {
        QString shortName = photoName(n);
        shortName.remove(u'.');
        const qsizetype at = FatImage::findEntry(volume, shortName.toLatin1(), false);
        QVERIFY(at >= 0);
        const ByteReader entry(reinterpret_cast<const uint8_t *>(volume.constData()) + at, 32);
        const uint64_t cluster = entry.u16le(26) | uint64_t(entry.u16le(20)) << 16;
        const uint64_t first = (data + (cluster - 2) * boot.u8(13)) * 512 + uint64_t(badAt);
        bad.append({first, first + 512});
    }
    const uint32_t sectors = uint32_t(volume.size() / 512);
    const QByteArray image = ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "12/12/2026");
    QVERIFY(AddImage(m_dir.filePath(QStringLiteral("card%1.img").arg(QTest::currentDataTag())), image));
    const auto failing = std::make_shared<FailingImage>(image, bad);
    DeviceTable::instance().setImageOverride(failing);
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, false);
    auto w = NewWindow();
    w->resize(1280, 1024);
    w->show();
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    WriteUserValue(UserSettingsKey::ShowPreviewDuringScanning, true);

    // The card fails from now on; what the scan learned is not known, as in a new run.
    failing->armed = true;
    FailedSectors::Clear();
    SourceReadLog::Forget();
    w->ShowFileSystemRoot();
    DeviceTable::instance().setImageOverride(nullptr);

    // One failing request for each photo given up, and no more photos than the walk's bound.
    const int most = std::min(unreadable, FirstPreviewWalk::kMostFailedFiles);
    QCOMPARE(failing->Failed(), most);
    int asked = 0;
    for (int i = 0; i < unreadable; ++i)
        asked += failing->ReadsOf(i) > 0;
    QCOMPARE(asked, most);
    QVERIFY(w->BackButton->isEnabled());
    QCOMPARE(int(g_bFillingView), 0);
    if (shown) {
        const QTreeWidgetItem *row = RowWith(w->RightTree, 2, QString::number(g_nSelectedEntryId));
        QVERIFY(row);
        QCOMPARE(row->text(0), photoName(shown));
        QVERIFY(!w->PreviewLabel->pixmap().isNull());
    } else {
        QCOMPARE(w->PreviewLabel->pixmap().toImage(), LoadPicture(nullptr, "img_ClickToPreview", false).toImage());
    }
    QVERIFY(TempFolderEmpty());
    w->FreeResults();
}

void TestPreviews::rawScanOfTheDisk()
{
    const uint32_t start = 2048;
    QByteArray disk = Fixture("mbr.bin") + QByteArray((start - 1) * 512, '\0') + m_volume;
    const uint32_t sectors = uint32_t(disk.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("disk.img"),
                     ImageFile(disk, 10, DiskDetailBytes(sectors), sectors, "today")));
    auto w = NewWindow();
    w->resize(1280, 1024);
    w->show();
    DialogResponder responder;
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    const QHash<QString, QColor> flat = FlatPhotos();

    // The raw scan hands over a whole picture after a hundred photos: the PNG written last.
    QVERIFY(WaitFor([&] { return !w->RunningPreviewLabel->pixmap().isNull(); }));
    QVERIFY(Near(Centre(w->RunningPreviewLabel->pixmap()), flat.value("late.png")));
    // The first display previewed the first JPEG of the JPEG folder.
    QVERIFY(!w->PreviewLabel->pixmap().isNull());

    // Every PNG, BMP and GIF found by its signature shows one of the colours written.
    QList<QColor> colours = flat.values();
    int shown = 0;
    for (const char *type : {"PNG", "BMP", "GIF"}) {
        QTreeWidgetItem *folder = nullptr;
        for (QTreeWidgetItemIterator it(w->LeftTree); *it; ++it) {
            if ((*it)->text(0).startsWith(QLatin1String(type) + " ("))
                folder = *it;
        }
        if (!folder)
            continue;
        w->LeftTree->clearSelection();
        folder->setSelected(true);
        w->ShowRightTreeWidgetItem(folder);
        for (int i = 0; i < w->RightTree->topLevelItemCount(); ++i) {
            Click(*w, w->RightTree->topLevelItem(i));
            const QPixmap picture = w->PreviewLabel->pixmap();
            QCOMPARE(picture.size(), QSize(64, 48));
            const QColor c = Centre(picture);
            QVERIFY(std::any_of(colours.begin(), colours.end(), [&](const QColor &k) { return Near(c, k); }));
            ++shown;
        }
    }
    QVERIFY(shown >= 3);
    QVERIFY(TempFolderEmpty());
    w->FreeResults();
}

QTEST_MAIN(TestPreviews)
#include "tst_previews.moc"
