// Whole scans through the results window: a FAT32 volume image and a disk image added as "Image
// File", the end of a scan, Stop, close while busy, Back, and going away during a scan.
//
// With "--screenshots <folder>" on a real display it saves pictures of the window during and after
// a scan (with a running preview, a clicked photo's preview and the icon view's thumbnails)
// instead of testing.

#include "ResultsTestKit.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/SourceReadLog.h"
#include "ui/DialogResponder.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/WindowChrome.h"
#include "media/UserSettings.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/MsgInfoDlg.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/fat/FatTestKit.h"
#include "scanners/ntfs/NTFileSys.h"

#include "common/ImageFileKit.h"
#include "common/RawScanHelpers.h"
#include "platform/DeviceTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kVolumeKib = 34 * 1024; // the smallest FAT32 with one-sector clusters

// The FAT32 volume of these tests: a live folder, a deleted one and, by removing a folder with a
// subfolder, a lost one. `jpegs` and `pngs` count the copies written.
struct TestVolume
{
    QByteArray bytes;
    int jpegs = 0;
    int pngs = 0;
};

TestVolume MakeVolume()
{
    TestVolume v;
    FatImage image({"-F", "32", "-s", "1"}, kVolumeKib);
    if (!image.isValid())
        return v;
    const QByteArray beach = FatFixture("beach.jpg");
    const QByteArray sunset = FatFixture("sunset.jpg");
    const QByteArray shell = FatFixture("shell.png");
    bool ok = image.mkdir("/LIVE") && image.put("/LIVE/BEACH.JPG", beach) && image.put("/LIVE/SHELL.PNG", shell);
    ok = ok && image.mkdir("/OLD") && image.put("/OLD/SUNSET.JPG", sunset);
    ok = ok && image.mkdir("/GONE") && image.mkdir("/GONE/INNER") && image.put("/GONE/INNER/LOST.JPG", beach);
    ok = ok && image.put("/KEEP.TXT", "not a photo");
    ok = ok && image.deltree("/OLD") && image.deltree("/GONE");
    if (!ok)
        return v;
    v.bytes = image.bytes();
    v.jpegs = 3;
    v.pngs = 1;
    return v;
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

QStringList Captions(QTreeWidgetItem *parent)
{
    QStringList out;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        out << parent->child(i)->text(0);
    return out;
}

QTreeWidgetItem *Find(QTreeWidget *tree, const QString &caption)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == caption)
            return *it;
    }
    return nullptr;
}

// Waits for the scan of `w` to end: its workers have stopped and their last signals have arrived.
bool WaitForEnd(ScanResults *w, bool *wentBack = nullptr)
{
    bool back = false;
    QMetaObject::Connection c = QObject::connect(w, &ScanResults::OnGoBack, [&] { back = true; });
    const bool ended = WaitFor([w] {
        return !theApp.g_bBusy && !w->FatWorker().isRunning() && !w->NtfsWorker().isRunning() &&
               !w->RawWorker().isRunning();
    });
    SettleScanEnd();
    QObject::disconnect(c);
    if (wentBack)
        *wentBack = back;
    return ended;
}

// True when the scan-completed notice was shown (and answered) under `responder`.
bool EndDialogShown(const DialogResponder &responder)
{
    // The end reaches the window as a queued signal after the worker stopped: a busy machine may
    // take a while to deliver it.
    return WaitFor([&] { return responder.texts("other").contains("MsgDlg"); }, 60000);
}

// Calls `seen` when a medium message is about to show, while what it stands over is as it is.
class NoticeWatch : public QObject
{
public:
    explicit NoticeWatch(std::function<void()> seen)
        : m_seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }
    ~NoticeWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ExtendedMediumMessageDlg *>(watched))
            m_seen();
        return false;
    }

private:
    std::function<void()> m_seen;
};

void CloseEndDialogs()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    }
    QTest::qWait(20);
}

} // namespace

class TestResultsScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void volumeImageFillsTheTree();
    void diskImageGivesTypeFolders();
    void stopThenYesAborts();
    void closeWhileBusyShowsNotice();
    void backThenNoFreesEverything();
    void windowGoesAwayDuringScan();
    void deletedNtfsPhotosAreProbed();
    void unreadableSourceIsReported_data();
    void unreadableSourceIsReported();
    void unreadableSectorsAreCounted();
    void endNoticeOverTheEndState_data();
    void endNoticeOverTheEndState();

private:
    QTemporaryDir m_dir;
    TestVolume m_volume;
    std::unique_ptr<TestSignatures> m_signatures;
};

void TestResultsScan::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
    m_volume = MakeVolume();
    QVERIFY2(!m_volume.bytes.isEmpty(), "mkfs.fat and mtools make the test volume");
    m_signatures = std::make_unique<TestSignatures>(StandardRows());
    // The home window makes the scanner objects at start-up.
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
}

void TestResultsScan::cleanupTestCase()
{
    delete theApp.g_pDosPartition;
    delete theApp.g_pExFat;
    delete theApp.g_pNtfs;
    theApp.g_pDosPartition = nullptr;
    theApp.g_pExFat = nullptr;
    theApp.g_pNtfs = nullptr;
}

void TestResultsScan::cleanup()
{
    DeviceTable::instance().clear();
    CloseEndDialogs();
    FreeStoreLeftovers();
    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
}

void TestResultsScan::volumeImageFillsTheTree()
{
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("card.img"),
                     ImageFile(m_volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "12/12/2026")));
    QCOMPARE(int(g_pSelectedDrive->Kind), int(VolumeImage));
    auto w = NewWindow();
    DialogResponder responder;
    QStringList statuses;
    connect(w->ItemsFoundValueLabel, &QObject::objectNameChanged, this, [] {});
    w->ShowDriveInformation();
    w->StartScan(0, sectors);
    QVERIFY(WaitFor([&] {
        statuses << w->ProcessValueLabel->text();
        return !w->FatWorker().isRunning() || w->LeftTree->topLevelItemCount() > 0;
    }));
    bool back = false;
    QVERIFY(WaitForEnd(w.get(), &back));
    QVERIFY(!back);
    QVERIFY(EndDialogShown(responder));
    QCOMPARE(responder.shown.size(), 1);

    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("card.img"));
    const QStringList top = Captions(root);
    QVERIFY2(top.contains("LIVE"), qPrintable(top.join('|')));
    QVERIFY2(top.contains("XLD"), qPrintable(top.join('|')));
    QVERIFY2(std::any_of(top.begin(), top.end(), [](const QString &c) { return c.startsWith("Root "); }),
             qPrintable(top.join('|')));
    QTreeWidgetItem *live = Find(w->LeftTree, "LIVE");
    QVERIFY(live);
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        const uint64_t liveId = live->text(1).toULongLong();
        QStringList names;
        for (DosDirRef *ref : theApp.g_ChildrenByParent.values(liveId))
            names << QString::fromUtf16(ref->pEntry->pName);
        names.sort();
        QCOMPARE(names, (QStringList{"BEACH.JPG", "SHELL.PNG"}));
    }
    // The end: results shown, the status area gone, the list modes offered, buttons back.
    QVERIFY(w->ResultsFrame->isVisibleTo(w.get()));
    QVERIFY(!w->ScanStatusFrame->isVisibleTo(w.get()));
    QVERIFY(w->DetailsViewButton->isChecked() && w->BackButton->isEnabled());
    QVERIFY(w->FileListButton->isEnabled());
    QVERIFY(!statuses.filter("").isEmpty());
    QVERIFY(!g_strSummaryNormal.isEmpty());
    w->FreeResults();
}

void TestResultsScan::diskImageGivesTypeFolders()
{
    const uint32_t start = 2048;
    const uint32_t count = uint32_t(m_volume.bytes.size() / 512);
    QByteArray disk(int(start) * 512, 0);
    disk.replace(0, 512, Mbr({{0x0C, start, count}}));
    disk += m_volume.bytes;
    const uint32_t sectors = uint32_t(disk.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("disk.img"), ImageFile(disk, 10, DiskDetailBytes(sectors), sectors, "today")));
    QCOMPARE(int(g_pSelectedDrive->Kind), int(RemovableDiskImage));
    auto w = NewWindow();
    DialogResponder responder;
    w->ShowDriveInformation();
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(EndDialogShown(responder));
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("disk.img"));
    QCOMPARE(Captions(root), QStringList{QString("Photos (%1)").arg(m_volume.jpegs + m_volume.pngs)});
    QCOMPARE(Captions(root->child(0)),
             (QStringList{QString("JPEG (%1)").arg(m_volume.jpegs), QString("PNG (%1)").arg(m_volume.pngs)}));
    // A raw scan offers no list modes.
    QVERIFY(!w->FileListButton->isVisibleTo(w.get()));
    w->FreeResults();
}

void TestResultsScan::stopThenYesAborts()
{
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("stop.img"),
                     ImageFile(m_volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "d")));
    auto w = NewWindow();
    DialogResponder responder(DialogResponder::Answer::Yes);
    w->StartScan(0, sectors);
    QVERIFY(WaitFor([&] { return theApp.g_bBusy || !w->FatWorker().isRunning(); }));
    w->OnStop();
    QCOMPARE(int(g_bStopQuestionOpen), 0);
    QVERIFY(!w->CancelScanButton->isVisibleTo(w.get()));
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(WaitFor([&] { return !responder.texts("small").isEmpty(); }));
    QCOMPARE(responder.texts("question").size(), 1);
    QVERIFY(responder.texts("question").first().contains("Do you wish to abort the scan?"));
    // A scan stopped this early may or may not have found something; either way it says so.
    QStringList smalls = responder.texts("small");
    for (QString &s : smalls)
        s = s.trimmed();
    QVERIFY2(smalls.contains("Scan aborted.") || smalls.contains("No Data Found !"), qPrintable(smalls.join('|')));
    w->FreeResults();
}

void TestResultsScan::closeWhileBusyShowsNotice()
{
    auto w = NewWindow();
    w->show();
    {
        DialogResponder responder;
        theApp.g_bBusy = 1;
        QVERIFY(!w->close());
        theApp.g_bBusy = 0;
        QVERIFY(w->isVisible());
        QCOMPARE(responder.texts("medium").size(), 1);
        QVERIFY(responder.texts("medium").first().contains("Application Running."));
        QVERIFY(responder.texts("medium").first().contains("Please halt the current process to Exit."));
        QCOMPARE(int(g_bBusyNoticeOpen), 0);
    }

    // Not busy: asked whether to save. Only a file written whole lets the window go; anything else
    // keeps it open, records nothing and asks again next time.
    const QString missing = m_dir.filePath("no-such-folder/scan");
    struct Row
    {
        const char *name;
        DialogResponder::Answer answer;
        QString chosen; // what the save-file dialog answers; empty: cancelled
        QString written;
        bool closes;
        QString message;
    };
    const QList<Row> rows{
        {"cancel", DialogResponder::Answer::Cancel, {}, {}, false, {}},
        {"dialog cancelled", DialogResponder::Answer::Yes, {}, {}, false, {}},
        {"folder missing",
         DialogResponder::Answer::Yes,
         missing,
         {},
         false,
         "Unable to create the scan information file."},
        {"lower-case ending", DialogResponder::Answer::Yes, m_dir.filePath("holiday.dat"),
         m_dir.filePath("holiday.dat.DAT"), true, "Scan information saved successfully!"},
    };
    const auto chooser = g_chooseScanInfoFile;
    QStringList offered;
    for (const Row &row : rows) {
        w->show();
        theApp.g_bScanInfoSaved = 0;
        g_bScanInfoWritten = 0;
        g_chooseScanInfoFile = [&](QWidget *, const QString &defaultPath) {
            offered << defaultPath;
            return row.chosen;
        };
        DialogResponder asker(row.answer);
        QCOMPARE(w->close(), row.closes);
        g_chooseScanInfoFile = chooser;
        QVERIFY2(w->isVisible() != row.closes, row.name);
        QCOMPARE(asker.texts("question").size(), 1);
        QVERIFY(asker.texts("question").first().contains("Save Scan Information?"));
        const QStringList small = asker.texts("small");
        QCOMPARE(small.size(), row.message.isEmpty() ? 0 : 1);
        if (!row.message.isEmpty())
            QVERIFY2(small.first().contains(row.message), qPrintable(small.first()));
        QCOMPARE(bool(theApp.g_bScanInfoSaved), row.closes);
        QCOMPARE(bool(g_bScanInfoWritten), row.closes);
        QCOMPARE(ReadHistory(UserSettingsKey::SaveScanInformation),
                 row.written.isEmpty() ? QStringList() : QStringList{row.written});
        QVERIFY2(!QFileInfo::exists(missing) && !QFileInfo::exists(missing + ".DAT"), row.name);
        if (!row.written.isEmpty())
            QVERIFY2(QFileInfo(row.written).size() > 0, row.name);
    }
    // The offered file is named by the moment, with no ":" that a file name could not hold.
    QCOMPARE(offered.size(), 3);
    const QString offeredName = QFileInfo(offered.first()).fileName();
    QVERIFY2(offeredName.startsWith("Quarvel Dromlet Photo Recovery Scan ,"), qPrintable(offeredName));
    QVERIFY2(!offeredName.contains(':'), qPrintable(offeredName));
    // The close reset the program's scan state; the later cases scan again.
    theApp.g_bScanInfoSaved = 0;
    g_bScanInfoWritten = 0;
    {
        const auto settings = OpenUserSettings();
        settings->remove(UserSettingsKey::SaveScanInformation);
        settings->remove(UserSettingsKey::SaveScanInformationCount);
    }
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
}

void TestResultsScan::backThenNoFreesEverything()
{
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("back.img"),
                     ImageFile(m_volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "d")));
    auto w = NewWindow();
    {
        DialogResponder quiet;
        w->StartScan(0, sectors);
        QVERIFY(WaitForEnd(w.get()));
        CloseEndDialogs();
    }
    QVERIFY(!theApp.g_EntryById.isEmpty());
    QSignalSpy back(w.get(), &ScanResults::OnGoBack);
    DialogResponder responder(DialogResponder::Answer::No);
    w->BackButton->click();
    QCOMPARE(back.count(), 1);
    QVERIFY(StoreEmpty());
    QVERIFY(!w->isVisible());
}

void TestResultsScan::windowGoesAwayDuringScan()
{
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("away.img"),
                     ImageFile(m_volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "d")));
    auto w = NewWindow();
    DialogResponder responder;
    w->StartScan(0, sectors);
    // Gone while the worker is (or is about to be) in a blocking call to the window.
    QVERIFY(WaitFor([&] { return w->LeftTree->topLevelItemCount() > 0 || !w->FatWorker().isRunning(); }));
    w.reset(); // stops the scan and waits for it, serving its calls meanwhile
    QCOMPARE(theApp.g_pScanResults, nullptr);
    QVERIFY(responder.shown.isEmpty()); // no notice from a window that is going away
    FreeStoreLeftovers();
}

// A deleted photo of an NTFS volume is looked at where its record's first run puts its data: the
// whole JPEG found there becomes its preview. Live photos are not looked at.
void TestResultsScan::deletedNtfsPhotosAreProbed()
{
    QFile packed(QStringLiteral(QUARVEL_FIXTURES "/ntfs/tree.img.qz"));
    QVERIFY(packed.open(QIODevice::ReadOnly));
    const QByteArray volume = qUncompress(packed.readAll());
    QVERIFY(!volume.isEmpty());
    const uint32_t sectors = uint32_t(volume.size() / 512);
    QVERIFY(AddImage(m_dir.filePath("ntfs.img"), ImageFile(volume, 7, VolumeDetailBytes(sectors, "NTFS", 4, 0x07),
                                                           sectors, "12/12/2026")));
    auto w = NewWindow();
    DialogResponder responder;
    w->ShowDriveInformation();
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(EndDialogShown(responder));

    const uint32_t beachBytes = uint32_t(FatFixture("beach.jpg").size());
    QMap<QString, uint32_t> previews;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : theApp.g_EntryById) {
            const QString name = QString::fromUtf16(ref->pEntry->pName);
            if (name.endsWith(".jpg", Qt::CaseInsensitive) && !name.startsWith("IMG_"))
                previews.insert(name + (ref->pEntry->bDeleted ? " deleted" : " live"), ref->pEntry->dwEmbedded1Length);
        }
    }
    QCOMPARE(previews.value("beach2.jpg deleted"), beachBytes);
    QCOMPARE(previews.value("old.jpg deleted"), beachBytes);
    QCOMPARE(previews.value("deep.jpg deleted"), beachBytes);
    QCOMPARE(previews.value("sparse.jpg live", 1), uint32_t(0));
    w->FreeResults();
}

// How the source of a scan fails to be read.
enum class Unreadable
{
    RefusedVolume, // a volume's node refuses to open, as for a user outside the disk group
    FolderForDisk, // a folder stands where a disk's node should be
    FailingDisk,   // a disk whose every read fails
    // Volumes whose every read fails: each scanner's way round an unreadable boot sector reads
    // (and fails) too.
    FailingFatVolume,
    FailingExFatVolume,
    FailingNtfsVolume,
    ImageGone, // the image file was deleted after it was chosen
    // Only the first sectors read (the page cache still holds what the drive list read), the rest
    // fails: a disk, and a volume whose boot sector is among them.
    DiskReadAtStartOnly,
    VolumeReadAtStartOnly,
};
Q_DECLARE_METATYPE(Unreadable)

void TestResultsScan::unreadableSourceIsReported_data()
{
    QTest::addColumn<Unreadable>("source");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("reason");
    // The permission text is the one this user is given (the hint is for users who are not root).
    QTest::newRow("volume refused") << Unreadable::RefusedVolume << "The source could not be opened."
                                    << SourceErrorText(EACCES);
    QTest::newRow("folder for a disk") << Unreadable::FolderForDisk << "The source could not be opened."
                                       << "Is a directory";
    QTest::newRow("every read fails") << Unreadable::FailingDisk << "The source could not be read."
                                      << "Every read of it failed: Input/output error";
    for (const auto &[name, kind] :
         {std::pair{"FAT", Unreadable::FailingFatVolume}, std::pair{"exFAT", Unreadable::FailingExFatVolume},
          std::pair{"NTFS", Unreadable::FailingNtfsVolume}})
        QTest::newRow(qPrintable(QString("every read of the %1 volume fails").arg(name)))
            << kind << "The source could not be read."
            << "Every read of it failed: Input/output error";
    QTest::newRow("image gone") << Unreadable::ImageGone << "The source could not be opened."
                                << "No such file or directory";
    // Nothing found where most reads failed is not "No Data Found !": the count is told, and that
    // it holds the sectors skipped inside the unreadable area.
    const QString skipped = "sector(s) of the source could not be read or were skipped: Input/output error.";
    QTest::newRow("disk read at its start only")
        << Unreadable::DiskReadAtStartOnly << "Not all of the source could be read." << skipped;
    QTest::newRow("volume read at its start only")
        << Unreadable::VolumeReadAtStartOnly << "Not all of the source could be read." << skipped;
}

// A source that cannot be read is not reported as one without data: the end notice says why.
void TestResultsScan::unreadableSourceIsReported()
{
    QFETCH(Unreadable, source);
    QFETCH(QString, heading);
    QFETCH(QString, reason);
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    DeviceSlot slot;
    // Reads of the first 32 sectors deliver (a read reaching past them stops short there).
    auto readAtStartOnly = [&] {
        auto flaky = std::make_shared<FlakySource>(
            m_volume.bytes,
            std::vector<std::pair<uint64_t, uint64_t>>{{32 * 512, uint64_t(m_volume.bytes.size())}});
        flaky->shortReads = true;
        return flaky;
    };
    switch (source) {
    case Unreadable::RefusedVolume: {
        DriveEntry *drive = SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
        VolumeDetailOf(drive)->IoDrive = 5;
        slot.path = m_dir.filePath("refused-node");
        slot.openError = EACCES;
        DeviceTable::instance().setVolume(5, slot);
        break;
    }
    case Unreadable::FolderForDisk:
    case Unreadable::FailingDisk: {
        DriveEntry *drive = SelectDrive(FixedDisk);
        DiskDetailOf(drive)->DriveNumber = 0x83;
        if (source == Unreadable::FolderForDisk) {
            slot.path = m_dir.path();
        } else {
            auto failing = std::make_shared<MemorySectorSource>(m_volume.bytes);
            failing->setFailing(true);
            slot.source = failing;
        }
        DeviceTable::instance().setDisk(3, slot);
        break;
    }
    case Unreadable::FailingFatVolume:
    case Unreadable::FailingExFatVolume:
    case Unreadable::FailingNtfsVolume: {
        const uint8_t family = source == Unreadable::FailingFatVolume     ? FsFamilyCode::Fat
                               : source == Unreadable::FailingExFatVolume ? FsFamilyCode::ExFat
                                                                          : FsFamilyCode::Ntfs;
        VolumeDetailOf(
            SelectDrive(Volume, family == FsFamilyCode::Fat ? MbrType::Fat32Lba : MbrType::Ntfs, family))
            ->IoDrive = 5;
        auto failing = std::make_shared<MemorySectorSource>(m_volume.bytes);
        failing->setFailing(true);
        slot.source = failing;
        DeviceTable::instance().setVolume(5, slot);
        break;
    }
    case Unreadable::DiskReadAtStartOnly: {
        DiskDetailOf(SelectDrive(FixedDisk))->DriveNumber = 0x83;
        slot.source = readAtStartOnly();
        DeviceTable::instance().setDisk(3, slot);
        break;
    }
    case Unreadable::VolumeReadAtStartOnly: {
        VolumeDetailOf(SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat))->IoDrive = 5;
        slot.source = readAtStartOnly();
        DeviceTable::instance().setVolume(5, slot);
        break;
    }
    case Unreadable::ImageGone: {
        const QString path = m_dir.filePath("gone.img");
        QVERIFY(AddImage(path, ImageFile(m_volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "d")));
        QVERIFY(QFile::remove(path));
        break;
    }
    }
    auto w = NewWindow();
    DialogResponder responder;
    QSignalSpy back(w.get(), &ScanResults::OnGoBack);
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(WaitFor([&] { return !back.isEmpty(); }));
    const QStringList mediums = responder.texts("medium");
    QCOMPARE(mediums.size(), 1);
    QVERIFY2(mediums.first().contains(heading) && mediums.first().contains(reason),
             qPrintable(mediums.first()));
    QVERIFY2(responder.texts("small").isEmpty(), qPrintable(responder.texts("small").join('|')));
    QVERIFY(!responder.texts("other").contains("MsgDlg"));
    QVERIFY(!w->isVisible());
}

// A scan over a disk with unreadable ranges goes on, finds what it can and tells how many sectors
// it could not read.
void TestResultsScan::unreadableSectorsAreCounted()
{
    const uint32_t start = 2048;
    const uint32_t count = uint32_t(m_volume.bytes.size() / 512);
    QByteArray disk(int(start) * 512, 0);
    disk.replace(0, 512, Mbr({{0x0C, start, count}}));
    disk += m_volume.bytes;
    const uint32_t sectors = uint32_t(disk.size() / 512);
    DriveEntry *drive = SelectDrive(FixedDisk);
    DiskDetailOf(drive)->DriveNumber = 0x82;
    DeviceSlot slot;
    // Unreadable: 64 sectors in the gap before the volume, far from the photos.
    slot.source = std::make_shared<FlakySource>(disk, std::vector<std::pair<uint64_t, uint64_t>>{
                                                          {uint64_t(1000) * 512, uint64_t(1064) * 512}});
    DeviceTable::instance().setDisk(2, slot);

    auto w = NewWindow();
    DialogResponder responder;
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(EndDialogShown(responder));
    // The bad range lies inside one of the scan's batches: only its own sectors are counted.
    const uint64_t unreadable = w->RawWorker().LastReadSummary().unreadableSectors;
    QCOMPARE(unreadable, uint64_t(64));
    const QStringList mediums = responder.texts("medium");
    QCOMPARE(mediums.size(), 1);
    const QString told = QLocale().toString(qulonglong(unreadable)) + " sector(s) of the source";
    QVERIFY2(mediums.first().contains("Some sectors could not be read.") && mediums.first().contains(told),
             qPrintable(mediums.first()));
    // The photos beyond the bad range were found.
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(Captions(root), QStringList{QString("Photos (%1)").arg(m_volume.jpegs + m_volume.pngs)});
    w->FreeResults();
}

void TestResultsScan::endNoticeOverTheEndState_data()
{
    QTest::addColumn<bool>("volume");
    QTest::newRow("FAT volume") << true;
    QTest::newRow("disk") << false;
}

// A source read only at its start: the scan finds the photos there and ends with the notice of the
// sectors it could not read. The notice stands over the window as the end left it (the results
// shown, the scan-status panel gone, the views ready), not over a list still being filled, whose
// area is not drawn meanwhile and still shows the last progress.
void TestResultsScan::endNoticeOverTheEndState()
{
    QFETCH(bool, volume);
    const uint32_t sectors = uint32_t(m_volume.bytes.size() / 512);
    DeviceSlot slot;
    auto flaky = std::make_shared<FlakySource>(
        m_volume.bytes,
        std::vector<std::pair<uint64_t, uint64_t>>{{2048 * 512, uint64_t(m_volume.bytes.size())}});
    flaky->shortReads = true;
    slot.source = flaky;
    if (volume) {
        VolumeDetailOf(SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat))->IoDrive = 5;
        DeviceTable::instance().setVolume(5, slot);
    } else {
        DiskDetailOf(SelectDrive(FixedDisk))->DriveNumber = 0x83;
        DeviceTable::instance().setDisk(3, slot);
    }
    auto w = NewWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    struct Behind
    {
        bool filling = true;
        bool treeDrawn = false;
        bool statusShown = true;
        bool viewsReady = false;
    };
    QList<Behind> behind;
    NoticeWatch watch([&] {
        behind.append(Behind{g_bFillingView != 0, w->RightTree->updatesEnabled(),
                             w->ScanStatusFrame->isVisible(), w->DetailsViewButton->isEnabled()});
    });
    // While the first list is filled its area is not drawn: what stands there is the empty list the
    // end has drawn, not the scan-status panel it hid (its grey, its last progress).
    const QColor panelGrey(230, 230, 230);
    int greyDuringFill = -1;
    const auto unhook = qScopeGuard([] { g_fillEventHook = nullptr; });
    g_fillEventHook = [&](const char *, qint64) {
        if (greyDuringFill >= 0 || !w->RightTree->isVisible())
            return;
        const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
        const QWidget *list = w->RightTree->viewport();
        const QRect area(list->mapTo(w.get(), QPoint(0, 0)), list->size());
        greyDuringFill = 0;
        for (int y = area.top(); y <= area.bottom(); y += 4)
            for (int x = area.left(); x <= area.right(); x += 4)
                greyDuringFill += shown.pixelColor(x, y) == panelGrey;
    };
    DialogResponder responder;
    w->StartScan(0, sectors);
    QVERIFY(WaitForEnd(w.get()));
    QVERIFY(EndDialogShown(responder));
    const QStringList mediums = responder.texts("medium");
    QCOMPARE(mediums.size(), 1);
    QVERIFY2(mediums.first().contains("Some sectors could not be read."), qPrintable(mediums.first()));
    QCOMPARE(greyDuringFill, 0);
    QCOMPARE(behind.size(), 1);
    QVERIFY(!behind.first().filling);
    QVERIFY(behind.first().treeDrawn);
    QVERIFY(!behind.first().statusShown);
    QVERIFY(behind.first().viewsReady);
    QVERIFY(w->LeftTree->topLevelItemCount() > 0);
    w->FreeResults();
}

namespace {

int Screenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    const QString tag = QStringLiteral("-%1dpi.png").arg(qRound(theApp.g_fDpiScale * 96));
    QTemporaryDir dir;
    const TestVolume volume = MakeVolume();
    if (volume.bytes.isEmpty())
        return 1;
    TestSignatures signatures(StandardRows());
    theApp.g_pDosPartition = new CDosPartition;
    const uint32_t sectors = uint32_t(volume.bytes.size() / 512);
    AddImage(dir.filePath("Holiday card.img"), ImageFile(volume.bytes, 7, VolumeDetailBytes(sectors), sectors, "d"));
    bool ok = true;
    auto w = NewWindow();
    w->ShowDriveInformation();
    // The running state: what the first progress signals show.
    w->OnInitialSettings();
    w->OnProgressMaxValueForFile(1000);
    w->OnProgressValueForSearching(420);
    w->OnProcessInfo(QStringLiteral("Searching /LIVE/BEACH.JPG"), QStringLiteral("00:00:12"),
                     QStringLiteral("00:00:17"));
    // A photo the preview worker sent.
    w->show();
    w->GetRunningPreview(QImage::fromData(FatFixture("sunset.jpg")));
    ok &= Snap(w.get(), folder + "/results-scanning" + tag);
    w->ResetForNewScan();
    w->ShowDriveInformation();
    w->StartScan(0, sectors);
    WaitForEnd(w.get());
    ok &= Snap(w.get(), folder + "/results-done" + tag);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            ok &= Snap(done, folder + "/scan-completed" + tag);
    }
    CloseEndDialogs();
    // The preview of a photo clicked in /LIVE, and the folder's icons with their thumbnails.
    QStandardPaths::setTestModeEnabled(true);
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
    if (QTreeWidgetItem *live = Find(w->LeftTree, "LIVE")) {
        w->LeftTree->clearSelection();
        live->setSelected(true);
        w->ShowRightTreeWidgetItem(live);
        if (QTreeWidgetItem *beach = Find(w->RightTree, "BEACH.JPG")) {
            w->RightTree->clearSelection();
            beach->setSelected(true);
        }
        ok &= Snap(w.get(), folder + "/results-preview" + tag);
        w->ThumbViewButton->click();
        QTest::qWait(300);
        WaitFor([] { return g_bExtracting == 0; });
        ok &= Snap(w.get(), folder + "/results-icons" + tag);
    }
    OpenUserSettings()->remove(UserSettingsKey::ShowThumbPreview);
    w->FreeResults();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestResultsScan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resultsscan.moc"
