// The saved-scans page driven offscreen: its size at each screen factor, the two lists filled from
// the settings, the volume rows of disk images, selection and details, the groups and buttons,
// Continue for an image and for a saved scan (through a recorder in place of the results window),
// and the size text of its rows.
#include "common/ImageFileKit.h"
#include "resume/ReloadWatch.h"
#include "ui/DialogResponder.h"
#include "shell/ShellFixture.h"

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/SizeText.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "resume/ScanInfoFile.h"
#include "resume/widgets/ResumeRecoveryWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A FAT32 boot sector of `sectors` sectors with `spc` sectors per cluster.
QByteArray Fat32Boot(uint8_t spc, uint32_t sectors)
{
    QByteArray b(512, 0);
    b.replace(3, 8, "MSDOS5.0");
    PutLe(b, 11, 512, 2);
    b[13] = char(spc);
    PutLe(b, 14, 32, 2);
    b[16] = 2;
    b[21] = char(0xF8);
    PutLe(b, 32, sectors, 4);
    b.replace(82, 8, "FAT32   ");
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

QByteArray NtfsBoot(uint64_t sectors)
{
    QByteArray b(512, 0);
    b.replace(3, 8, "NTFS    ");
    PutLe(b, 11, 512, 2);
    b[13] = 8;
    b[21] = char(0xF8);
    PutLe(b, 40, sectors, 8);
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

QByteArray ExFatBoot(uint64_t sectors)
{
    QByteArray b(512, 0);
    b.replace(3, 8, "EXFAT   ");
    PutLe(b, 72, sectors, 8);
    b[510] = char(0x55);
    b[511] = char(0xAA);
    return b;
}

// `count` sectors holding `at` -> sector contents.
QByteArray Sectors(int count, const QList<QPair<int, QByteArray>> &at)
{
    QByteArray b(count * 512, 0);
    for (const auto &[sector, bytes] : at)
        b.replace(sector * 512, bytes.size(), bytes);
    return b;
}

// A disk image (kind 6 or 10) of the given sectors, or a volume image (kind 7).
QByteArray DiskImage(const QByteArray &sectors, uint8_t kind = 6,
                     const QString &date = "2026/12/1 Tue 10:11:12")
{
    const int detail = kind == 7 ? 404 : kind == 8 ? 404 : 431;
    return ImageFile(sectors, kind, QByteArray(detail, 0), uint32_t(sectors.size() / 512), date);
}

// A scan-information file of a source named `name` (a volume image at `path`).
void WriteScanInfo(const QString &file, const QString &name, const QString &path, const QString &date)
{
    DriveEntry *e = AppendDriveEntry(VolumeImage);
    VolumeDetail *v = AttachVolumeDetail(e);
    v->EndSector = 2048;
    v->TotalSectors = 2048;
    SetFieldText(e->Path, path);
    e->PathBytes = uint32_t(path.size() * 2);
    SetFieldText(e->Name, name);
    e->NameBytes = uint32_t(name.size() * 2);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    {
        ScanInfoEncoder encoder(out);
        encoder.WriteHeader(date);
        encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(e));
        encoder.WriteEntryCount(0);
        QVERIFY(encoder.Flush());
    }
    FreeDriveLists();
}

void SetHistory(const QString &array, const QStringList &paths)
{
    const auto settings = OpenUserSettings();
    settings->remove(array);
    settings->beginWriteArray(array);
    for (int i = 0; i < paths.size(); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(array, paths[i]);
    }
    settings->endArray();
}

QStringList Rows(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem *r = *it;
        if (r->parent())
            out << QStringLiteral("  %1|%2|%3|%4").arg(r->text(0), r->text(1), r->text(2), r->text(5));
        else
            out << QFileInfo(r->text(4)).fileName() + "|" + r->text(3);
    }
    return out;
}

QStringList Details(ResumeRecoveryWindow *p)
{
    return {p->DetailsTitleLabel->text(),    p->DetailsCaptionLabel1->text(), p->DetailsValueLabel1->text(),
            p->DetailsCaptionLabel2->text(), p->DetailsValueLabel2->text(),   p->DetailsCaptionLabel3->text(),
            p->DetailsValueLabel3->text()};
}

void Click(QTreeWidget *tree, QTreeWidgetItem *row)
{
    tree->setCurrentItem(row);
    row->setSelected(true);
    emit tree->itemClicked(row, 0);
}

QTreeWidgetItem *RowOf(QTreeWidget *tree, const QString &path, int kind, const QString &sector = {})
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(4) == path && (*it)->text(3) == QString::number(kind) &&
            (sector.isEmpty() || (*it)->text(1) == sector))
            return *it;
    return nullptr;
}

// The page reads images apart and shows what it found once the read has ended: the lists, a picked
// image and an added one are shown once it is no longer busy.
bool Settled(ResumeRecoveryWindow *p)
{
    return QTest::qWaitFor([p] { return !p->m_reads.Busy(); }, 60000);
}

// A build of the drive list held up, as one is by a failing disk: it keeps the builds' lock, which
// every walk of an image's partition table waits for, until let go. Let go by itself after 20 s,
// should the test never do it (a walk on the test's own thread would wait for it too), so that the
// test fails instead of hanging.
class HeldBuild
{
public:
    HeldBuild()
        : m_thread([this] {
            DriveLists none;
            CCreateDiskDriveList build(none);
            m_holding = true;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_go; });
        })
    {
        while (!m_holding)
            std::this_thread::yield();
    }
    ~HeldBuild()
    {
        LetGo();
        m_thread.join();
    }
    HeldBuild(const HeldBuild &) = delete;
    HeldBuild &operator=(const HeldBuild &) = delete;
    void LetGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_go = false;
    std::atomic<bool> m_holding{false};
    std::thread m_thread;
};

// One enabled signature, so that a scan may start.
void OneEnabledSignature(bool enabled)
{
    FreeHeaderLists();
    auto *h = new HeaderEntry{};
    h->Group = 6;
    h->FormatId = 1;
    h->Enabled = enabled ? 1 : 0;
    theApp.g_pHeaderList = theApp.g_pHeaderListTail = h;
    auto *a = new HeaderEntry(*h);
    theApp.g_pActiveHeaders = a;
}

} // namespace

class TestResumePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void sizeOfDrive_data();
    void sizeOfDrive();
    void windowSize_data();
    void windowSize();

    void listsFromSettings();
    void firstScanSelectedWhenNoImage();
    void volumeRows_data();
    void volumeRows();

    void imageSelection();
    void volumeSelection();
    void scanSelectionAndPlainTexts();
    void refusedImageClearsTheSelection_data();
    void refusedImageClearsTheSelection();
    void longFolderIsCutWithItsToolTip();

    void groupsAndKeys();
    void addAndRemove();
    void addedScanIsSelectedAndContinued_data();
    void addedScanIsSelectedAndContinued();
    void continueWithImage();
    void continueWithScan();
    void missingSourceGivesTheHint();
    void clicksWhileReloadingChangeNothing();
    void rowPickedWhileReloadingIsContinued();
    void continueTakesTheRowShownSelected();
    void imageReadsWaitOffTheWindow_data();
    void imageReadsWaitOffTheWindow();
    void pageGoneWhileAnImageIsRead();

private:
    ResumeRecoveryWindow *Page();

    QTemporaryDir m_dir;
    ResumeRecoveryWindow *m_page = nullptr;
};

void TestResumePage::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    // The page rebuilds the drive list: from a made-up machine without drives, not from this host's,
    // whose failing disk would take seconds a read.
    SmallMachine machine(m_dir.filePath("machine"));
    LinuxDrives::SetRoots(machine.roots);
}

void TestResumePage::cleanupTestCase()
{
    delete m_page;
    LinuxDrives::SetRoots(DriveRoots{});
    FreeDriveLists();
    FreeHeaderLists();
}

void TestResumePage::init()
{
    SetHistory(UserSettingsKey::Imaging, {});
    SetHistory(UserSettingsKey::SaveScanInformation, {});
    FreeDriveLists();
    g_pSelectedDrive = nullptr;
    theApp.g_bImageMode = 0;
    g_bResumePending = 0;
}

ResumeRecoveryWindow *TestResumePage::Page()
{
    if (!m_page) {
        m_page = new ResumeRecoveryWindow;
        m_page->m_ThreadLoad.m_pauseMs = 0;
    }
    return m_page;
}

void TestResumePage::sizeOfDrive_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 KB";
    QTest::newRow("one byte") << qint64(1) << "0.00 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("just under a MB") << qint64((1 << 20) - 1) << "1023.99 KB";
    QTest::newRow("one MB") << qint64(1 << 20) << "1 MB";
    QTest::newRow("just under a GB") << qint64(kGiB - 1) << "1024 MB";
    QTest::newRow("1.0625 GB") << qint64(kGiB + kGiB / 16) << "1.06 GB";
    QTest::newRow("4 GB and more") << qint64(4 * kGiB + 123456789) << "4.11 GB";
    QTest::newRow("12345 GB") << qint64(12345 * kGiB) << "12345 GB";
    // Where eight digits need an exponent the cut would keep "1.23": whole GB instead.
    QTest::newRow("10^8 GB") << qint64(100000000) * kGiB << "100000000 GB";
    QTest::newRow("1.2345 x 10^8 GB") << qint64(123450000) * kGiB << "123450000 GB";
}

void TestResumePage::sizeOfDrive()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SizeOfDrive(bytes), text);
    QCOMPARE(Page()->SizeOfDrive(bytes), text);
}

void TestResumePage::windowSize_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("pictures");
    QTest::newRow("96 DPI") << 1.0f << QSize(850, 600) << true;
    QTest::newRow("120 DPI") << 1.25f << QSize(1062, 750) << true;
    QTest::newRow("144 DPI") << 1.5f << QSize(1275, 900) << true;
    QTest::newRow("100 DPI") << float(100.0 / 96.0) << QSize(885, 624) << false;
}

void TestResumePage::windowSize()
{
    QFETCH(float, factor);
    QFETCH(QSize, size);
    QFETCH(bool, pictures);
    theApp.g_fDpiScale = factor;
    {
        ResumeRecoveryWindow page;
        QCOMPARE(page.size(), size);
        QCOMPARE(!page.ContinueButton->styleSheet().isEmpty(), pictures);
        // The lists are as wide as their heading bars and 160 high at the factor.
        QCOMPARE(page.ImageTreeWidget->width(), page.ImageFrame->width());
        QCOMPARE(page.ImageTreeWidget->height(), int(160 * factor));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Nothing of the page lies outside it, and the texts of the type row are not cut.
        for (QWidget *w :
             {static_cast<QWidget *>(page.AdvanceSettingsButton), static_cast<QWidget *>(page.ContinueButton),
              static_cast<QWidget *>(page.InformationFrame), static_cast<QWidget *>(page.DefaultButton),
              static_cast<QWidget *>(page.VideoCheckBox)}) {
            const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
            QVERIFY2(page.rect().contains(r), qPrintable(w->objectName()));
        }
        for (QWidget *w :
             {static_cast<QWidget *>(page.ScanForLabel), static_cast<QWidget *>(page.PhotoCheckBox),
              static_cast<QWidget *>(page.AdvanceSettingsButton)})
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
    }
    theApp.g_fDpiScale = 1.0f;
}

void TestResumePage::listsFromSettings()
{
    const QString d = m_dir.path() + "/lists";
    QDir().mkpath(d);
    const QByteArray volume = Sectors(64, {{0, Fat32Boot(8, 64)}});
    WriteFile(d + "/fixed.img", DiskImage(volume, 6));
    WriteFile(d + "/stick.img", DiskImage(volume, 10));
    WriteFile(d + "/volume.img", DiskImage(volume, 7));
    WriteFile(d + "/cd.img", DiskImage(volume, 8));
    WriteFile(d + "/upper.IMG", DiskImage(volume, 6));
    WriteFile(d + "/Case.img", DiskImage(volume, 7));
    WriteFile(d + "/case.img", DiskImage(volume, 7));
    WriteFile(d + "/foreign.img", ImageFile(volume, 6, QByteArray(431, 0), 64, "x", "SOMEONEELSESIMAGE"));
    WriteScanInfo(d + "/scan.DAT", "Sandisk (E:)", d + "/volume.img", "2026/12/2 Wed 09:00:00");
    WriteFile(d + "/notes.DAT", "just some text");
    QDir().mkpath(d + "/folder.DAT");
    // Named pipes in the settings: opening one for reading would wait for a writer for ever.
    QCOMPARE(mkfifo(QFile::encodeName(d + "/pipe.img").constData(), 0600), 0);
    QCOMPARE(mkfifo(QFile::encodeName(d + "/pipe.DAT").constData(), 0600), 0);

    SetHistory(UserSettingsKey::Imaging,
               {d + "/fixed.img", d + "/fixed.img", d + "/stick.img", d + "/volume.img", d + "/cd.img",
                d + "/upper.IMG", d + "/Case.img", d + "/case.img", d + "/foreign.img", d + "/gone.img",
                d + "/pipe.img"});
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/scan.DAT", d + "/scan.DAT", d + "/notes.DAT",
                                                      d + "/folder.DAT", d + "/gone.DAT", d + "/pipe.DAT"});
    DialogResponder responder;
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));

    // Disk images (kinds 6, 10) are row kind 7 with their volume; a volume image is row kind 6. The
    // same path twice gives one row, an optical image, an upper-case ending, a foreign image and a
    // missing file none; two names that differ in case are two rows.
    QCOMPARE(Rows(p->ImageTreeWidget),
             (QStringList{"fixed.img|7", "  IMG_Volume 1|0|32 KB|FAT32", "stick.img|7",
                          "  IMG_Volume 1|0|32 KB|FAT32", "volume.img|6", "Case.img|6", "case.img|6"}));
    QCOMPARE(Rows(p->SavedScanTreeWidget), QStringList{"scan.DAT|5"});
    QCOMPARE(p->ImageTreeWidget->topLevelItem(0)->text(0), "fixed.img\n(" + d + "/fixed.img)");
    QCOMPARE(p->ImageTreeWidget->topLevelItem(0)->text(2), SizeOfDrive(QFileInfo(d + "/fixed.img").size()));
    // The first image is selected and applied; its group is open, the other closed.
    QCOMPARE(p->m_strSelectedFile, d + "/fixed.img");
    QCOMPARE(p->m_nSelectedKind, 7);
    QVERIFY(p->ImageGroupButton->isChecked() && !p->ImageTreeWidget->isHidden());
    QVERIFY(!p->SavedScanGroupButton->isChecked() && p->SavedScanTreeWidget->isHidden());
    QVERIFY(p->ContinueButton->isEnabled());
    QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDiskImage);
    // Nothing listed opened a dialog: rejected files go quietly.
    QCOMPARE(responder.shown.size(), 0);

    // Empty settings: both lists empty, both groups closed.
    SetHistory(UserSettingsKey::Imaging, {});
    SetHistory(UserSettingsKey::SaveScanInformation, {});
    p->OnDefault();
    QVERIFY(Settled(p));
    QCOMPARE(p->ImageTreeWidget->topLevelItemCount() + p->SavedScanTreeWidget->topLevelItemCount(), 0);
    QVERIFY(!p->ImageGroupButton->isChecked() && !p->SavedScanGroupButton->isChecked());
    QVERIFY(p->ImageTreeWidget->isHidden() && p->SavedScanTreeWidget->isHidden());
}

void TestResumePage::firstScanSelectedWhenNoImage()
{
    const QString d = m_dir.path() + "/scans";
    QDir().mkpath(d);
    WriteScanInfo(d + "/a.DAT", "Vol A (F:)", "/nowhere/a.img", "2026/12/3 Thu 08:00:00");
    WriteScanInfo(d + "/b.DAT", "Vol B (G:)", "/nowhere/b.img", "2026/12/4 Fri 08:00:00");
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/a.DAT", d + "/b.DAT"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QCOMPARE(Rows(p->SavedScanTreeWidget), (QStringList{"a.DAT|5", "b.DAT|5"}));
    QVERIFY(p->SavedScanTreeWidget->topLevelItem(0)->isSelected());
    QVERIFY(p->SavedScanGroupButton->isChecked() && !p->SavedScanTreeWidget->isHidden());
    QVERIFY(p->ImageTreeWidget->isHidden());
    QCOMPARE(p->DetailsValueLabel2->text(), QString("Vol A (F:)"));
    QCOMPARE(p->m_nSelectedKind, 5);
}

void TestResumePage::volumeRows_data()
{
    QTest::addColumn<QByteArray>("sectors");
    QTest::addColumn<QStringList>("rows");
    const QByteArray fat = Fat32Boot(8, 100);
    QTest::newRow("FAT32 0x0C and NTFS 0x07")
        << Sectors(400, {{0, Mbr({{0x0C, 10, 100}, {0x07, 200, 150}})}, {10, fat}, {200, NtfsBoot(149)}})
        << QStringList{"  IMG_Volume 1|10|50 KB|FAT32", "  IMG_Volume 2|200|75 KB|NTFS"};
    // 0x0B and 0x0C both name FAT32, as the volume entries of the drive list do.
    QTest::newRow("type 0x0B is FAT32") << Sectors(200, {{0, Mbr({{0x0B, 10, 100}})}, {10, fat}})
                                        << QStringList{"  IMG_Volume 1|10|50 KB|FAT32"};
    QTest::newRow("type 0x06 is FAT")
        << Sectors(200, {{0, Mbr({{0x06, 10, 100}})}}) << QStringList{"  IMG_Volume 1|10|50 KB|FAT"};
    // Logical volumes count from their own extended boot records.
    QTest::newRow("extended with two logical")
        << Sectors(400, {{0, Mbr({{0x05, 100, 300}})},
                         {100, Mbr({{0x0C, 10, 50}, {0x05, 100, 100}})},
                         {200, Mbr({{0x0C, 10, 50}})}})
        << QStringList{"  IMG_Volume 1|110|25 KB|FAT32", "  IMG_Volume 2|210|25 KB|FAT32"};
    QTest::newRow("extended before primary numbers first")
        << Sectors(400, {{0, Mbr({{0x05, 100, 200}, {0x0C, 300, 50}})}, {100, Mbr({{0x0C, 10, 50}})}})
        << QStringList{"  IMG_Volume 1|110|25 KB|FAT32", "  IMG_Volume 2|300|25 KB|FAT32"};
    // An extended boot record that points back at itself ends the walk instead of the stack.
    QTest::newRow("looping chain") << Sectors(400, {{0, Mbr({{0x05, 100, 200}})},
                                                    {100, Mbr({{0x0C, 10, 50}, {0x05, 0, 200}})}})
                                   << QStringList{"  IMG_Volume 1|110|25 KB|FAT32"};
    QTest::newRow("FAT32 boot sector, 8 per cluster")
        << Sectors(128, {{0, Fat32Boot(8, 128)}}) << QStringList{"  IMG_Volume 1|0|64 KB|FAT32"};
    QTest::newRow("FAT32 boot sector, 2 per cluster")
        << Sectors(128, {{0, Fat32Boot(2, 128)}}) << QStringList{};
    // A FAT12 floppy with its 224 root entries in byte 17 and a boot signature is no volume here.
    QByteArray floppy = Fat32Boot(4, 2880);
    floppy[17] = char(0xE0);
    floppy.replace(82, 8, QByteArray(8, 0));
    floppy.replace(54, 8, "FAT12   ");
    QTest::newRow("FAT12, 224 root entries") << Sectors(128, {{0, floppy}}) << QStringList{};
    // A small FAT16 volume keeps its count in the 16-bit field: its size is read from there.
    QByteArray small = Fat32Boot(4, 0);
    small[17] = 0;
    small[18] = 2;
    PutLe(small, 19, 100, 2);
    small.replace(82, 8, QByteArray(8, 0));
    small.replace(54, 8, "FAT16   ");
    QTest::newRow("FAT16, 16-bit count")
        << Sectors(128, {{0, small}}) << QStringList{"  IMG_Volume 1|0|50 KB|FAT16"};
    QTest::newRow("exFAT boot sector")
        << Sectors(128, {{0, ExFatBoot(128)}}) << QStringList{"  IMG_Volume 1|0|64 KB|exFAT"};
    QTest::newRow("neither table nor boot sector") << Sectors(128, {}) << QStringList{};
}

void TestResumePage::volumeRows()
{
    QFETCH(QByteArray, sectors);
    QFETCH(QStringList, rows);
    const QString path = m_dir.path() + "/" + QTest::currentDataTag() + ".img";
    WriteFile(path, DiskImage(sectors, 6));
    SetHistory(UserSettingsKey::Imaging, {path});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QStringList got = Rows(p->ImageTreeWidget);
    QVERIFY(!got.isEmpty());
    got.removeFirst();
    QCOMPARE(got, rows);
    QCOMPARE(p->ImageTreeWidget->topLevelItem(0)->isExpanded(), !rows.isEmpty());
    // Each row's first sector finds the drive-list entry of its volume.
    for (int i = 0; i < p->ImageTreeWidget->topLevelItem(0)->childCount(); ++i) {
        QTreeWidgetItem *row = p->ImageTreeWidget->topLevelItem(0)->child(i);
        Click(p->ImageTreeWidget, row);
        QVERIFY(Settled(p));
        QVERIFY2(g_pSelectedDrive && g_pSelectedDrive->Kind == ImageVolume, qPrintable(row->text(0)));
        QCOMPARE(QString::number(VolumeDetailOf(g_pSelectedDrive)->StartSector), row->text(1));
    }
}

void TestResumePage::imageSelection()
{
    const QString d = m_dir.path() + "/select";
    QDir().mkpath(d);
    WriteFile(d + "/stick.img", DiskImage(Sectors(64, {}), 10, "2026/11/30 Mon 23:59:58"));
    SetHistory(UserSettingsKey::Imaging, {d + "/stick.img"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QTreeWidgetItem *row = RowOf(p->ImageTreeWidget, d + "/stick.img", 7);
    QVERIFY(row);
    Click(p->ImageTreeWidget, row);
    QVERIFY(Settled(p));
    QVERIFY(g_pDriveList && !g_pDriveList->Next);
    QCOMPARE(g_pSelectedDrive, g_pDriveList);
    QCOMPARE(int(g_pSelectedDrive->Id), 1);
    QCOMPARE(int(g_pSelectedDrive->Kind), int(RemovableDiskImage));
    QCOMPARE(int(theApp.g_bImageMode), 1);
    QCOMPARE(theApp.g_strImagePath, d + "/stick.img");
    QCOMPARE(theApp.g_nScanStart, 0);
    QCOMPARE(theApp.g_nScanEnd, 64);
    QCOMPARE(theApp.g_nRegionEnd, 64);
    QCOMPARE(Details(p), (QStringList{"Image Details: -", "Image Location:", d, "Image Created On:",
                                      "2026/11/30 Mon 23:59:58", "Image Type:", "Removable Disk Image "}));
    QVERIFY(p->ContinueButton->isEnabled() && p->AdvanceSettingsButton->isEnabled() &&
            p->RemoveButton->isEnabled());
    QVERIFY(!p->PhotoCheckBox->isHidden() && !p->AdvanceSettingsButton->isHidden());
}

void TestResumePage::volumeSelection()
{
    const QString path = m_dir.path() + "/twovolumes.img";
    WriteFile(path, DiskImage(Sectors(400, {{0, Mbr({{0x0C, 10, 100}, {0x0C, 200, 150}})},
                                            {10, Fat32Boot(8, 100)},
                                            {200, Fat32Boot(8, 150)}}),
                              6));
    SetHistory(UserSettingsKey::Imaging, {path});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QTreeWidgetItem *row = RowOf(p->ImageTreeWidget, path, 8, "200");
    QVERIFY(row);
    Click(p->ImageTreeWidget, row);
    QVERIFY(Settled(p));
    QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == ImageVolume);
    QCOMPARE(VolumeDetailOf(g_pSelectedDrive)->StartSector, uint64_t(200));
    QCOMPARE(theApp.g_nRegionStart, 200);
    QCOMPARE(theApp.g_nRegionEnd, 350);
    QVERIFY(!p->RemoveButton->isEnabled());
    QVERIFY(p->ContinueButton->isEnabled());
    QCOMPARE(Details(p),
             (QStringList{"Local Disk Details:-", "Local Disk Size:",
                          FieldText(g_pSelectedDrive->SizeText, sizeof g_pSelectedDrive->SizeText),
                          "File System:", "FAT32", "Local Disk Type:   ", "Local Disk in Disk Image"}));
}

void TestResumePage::scanSelectionAndPlainTexts()
{
    const QString d = m_dir.path() + "/plain";
    QDir().mkpath(d);
    // Marks in a name from the file are shown as they are, never read as rich text.
    const QString name = "<b>Card</b> &amp; <img src=x>";
    WriteScanInfo(d + "/marks.DAT", name, "/nowhere/card.img", "2026/12/5 Sat 07:06:05");
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/marks.DAT"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    FreeDriveLists();
    DriveEntry *before = AddDisk(FixedDisk, 100, "50 KB");
    g_pSelectedDrive = before;
    Click(p->SavedScanTreeWidget, p->SavedScanTreeWidget->topLevelItem(0));
    QCOMPARE(Details(p), (QStringList{"File Details : ", "File Location:", d, "Scan Information:", name,
                                      "Scan Date:" + QString(21, ' '), "2026/12/5 Sat 07:06:05"}));
    QCOMPARE(p->DetailsValueLabel2->textFormat(), Qt::PlainText);
    // The type row goes; the drive list and the selected drive are left alone.
    QVERIFY(p->PhotoCheckBox->isHidden() && p->AdvanceSettingsButton->isHidden());
    QCOMPARE(g_pSelectedDrive, before);
    QVERIFY(p->ContinueButton->isEnabled());

    // The hint names the source as it is, in plain text.
    DialogResponder responder;
    p->OnHintForConnectDrive(name);
    QCOMPARE(responder.shown.size(), 1);
    QCOMPARE(
        responder.shown[0].text,
        "\nPlease make sure to connect the media whose scan information is being used for recovery.\n"
        "If scan information is of an image file please verify that it is present at the same location.\n"
        "Drive/Media or Image Name : " +
            name);
    // Another medium in the source's place is told as such, under the same name.
    p->OnHintForOtherMedium(name);
    QCOMPARE(responder.shown.size(), 2);
    QCOMPARE(responder.shown[1].text,
             "\nThe media connected is not the one the scan information was saved from.\n"
             "Another card, disk or image of the same size and name is in its place. Please connect the "
             "media whose scan information is being used for recovery.\n"
             "Drive/Media or Image Name : " +
                 name);
}

void TestResumePage::refusedImageClearsTheSelection_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QStringList>("messages");
    // Signature gone: refused without a word.
    QTest::newRow("signature wiped") << QByteArray("wiped") << QStringList{};
    // Shorter than its trailer and record: nothing is read past the start.
    QTest::newRow("cut short") << QByteArray("cut") << QStringList{};
    // No longer a file that can be read as an image.
    QTest::newRow("replaced by a folder")
        << QByteArray("folder") << QStringList{"\n\nUndefined Image Format"};
}

void TestResumePage::refusedImageClearsTheSelection()
{
    QFETCH(QByteArray, damage);
    QFETCH(QStringList, messages);
    const QString d = m_dir.path() + "/refused-" + QTest::currentDataTag();
    QDir().mkpath(d);
    WriteFile(d + "/good.img", DiskImage(Sectors(64, {}), 7));
    WriteFile(d + "/bad.img", DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {d + "/good.img", d + "/bad.img"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QVERIFY(g_pSelectedDrive && p->ContinueButton->isEnabled());
    if (damage == "wiped") {
        QFile f(d + "/bad.img");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 512 + 136));
        f.write(QByteArray(42, 'X'));
    } else if (damage == "cut") {
        QFile f(d + "/bad.img");
        QVERIFY(f.resize(300));
    } else {
        QVERIFY(QFile::remove(d + "/bad.img"));
        QVERIFY(QDir().mkpath(d + "/bad.img"));
    }
    DialogResponder responder;
    Click(p->ImageTreeWidget, RowOf(p->ImageTreeWidget, d + "/bad.img", 6));
    QVERIFY(Settled(p));
    QCOMPARE(responder.texts("small"), messages);
    // The good image chosen before is not scanned in the refused one's stead.
    QCOMPARE(g_pSelectedDrive, nullptr);
    QCOMPARE(int(theApp.g_bImageMode), 0);
    QVERIFY(!p->ContinueButton->isEnabled());
    QVERIFY(!p->AdvanceSettingsButton->isEnabled());
    p->OnContinue();
    QCOMPARE(responder.shown.size(), messages.size());
}

void TestResumePage::longFolderIsCutWithItsToolTip()
{
    const QString d = m_dir.path() + "/" + QString(40, 'f') + "/" + QString(40, 'g') + "/" +
                      QString(40, 'h') + "/" + QString(40, '<');
    QVERIFY(QDir().mkpath(d));
    WriteFile(d + "/deep.img", DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {d + "/deep.img"});
    ResumeRecoveryWindow *p = Page();
    p->show();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QLabel *value = p->DetailsValueLabel1;
    QVERIFY(value->text().endsWith(QChar(0x2026)));
    QVERIFY(value->text() != d);
    QVERIFY(QFontMetrics(value->font()).horizontalAdvance(value->text()) <= value->width());
    QVERIFY(value->toolTip().contains(d.toHtmlEscaped()));
    QVERIFY(!value->toolTip().contains(QString(40, '<')));
    p->hide();
}

void TestResumePage::groupsAndKeys()
{
    ResumeRecoveryWindow *p = Page();
    p->OpenImageGroup();
    const int closed = p->ImageFrame->height() + p->SavedScanFrame->height();
    QCOMPARE(p->ListAreaLabel->height(), closed + 160);
    QTest::mouseClick(p->ImageGroupButton, Qt::LeftButton);
    QVERIFY(p->ImageTreeWidget->isHidden() && p->SavedScanTreeWidget->isHidden());
    QCOMPARE(p->ListAreaLabel->height(), closed);
    QTest::mouseClick(p->SavedScanGroupButton, Qt::LeftButton);
    QVERIFY(p->ImageTreeWidget->isHidden() && !p->SavedScanTreeWidget->isHidden());
    QTest::mouseClick(p->ImageGroupButton, Qt::LeftButton);
    QVERIFY(!p->ImageTreeWidget->isHidden() && p->SavedScanTreeWidget->isHidden());
    QVERIFY(p->ImageGroupButton->isChecked() && !p->SavedScanGroupButton->isChecked());
    QCOMPARE(p->ListAreaLabel->height(), closed + 160);

    // Space and the right button leave the selection alone.
    auto *a = new QTreeWidgetItem(p->ImageTreeWidget, {"a"});
    auto *b = new QTreeWidgetItem(p->ImageTreeWidget, {"b"});
    a->setSelected(true);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(p->ImageTreeWidget, &space);
    QVERIFY(a->isSelected());
    p->show();
    QTest::mouseClick(p->ImageTreeWidget->viewport(), Qt::RightButton, {},
                      p->ImageTreeWidget->visualItemRect(b).center());
    QVERIFY(a->isSelected() && !b->isSelected());
    // Escape does not close the page.
    QTest::keyClick(p, Qt::Key_Escape);
    QVERIFY(p->isVisible());
    p->hide();
    p->ImageTreeWidget->clear();

    // Reset checks the boxes without touching a signature; a box click sets its group.
    OneEnabledSignature(false);
    p->PhotoCheckBox->setCheckState(Qt::Unchecked);
    p->ResetPage();
    QVERIFY(p->PhotoCheckBox->isChecked());
    QCOMPARE(int(theApp.g_pActiveHeaders->Enabled), 0);
    p->OnPhotoChecked(true);
    QCOMPARE(int(theApp.g_pActiveHeaders->Enabled), 1);
    QCOMPARE(int(theApp.g_pHeaderList->Enabled), 1);
}

void TestResumePage::addAndRemove()
{
    const QString d = m_dir.path() + "/add";
    QDir().mkpath(d);
    WriteScanInfo(d + "/new.DAT", "Card (H:)", "/nowhere/x.img", "2026/12/6 Sun 06:00:00");
    WriteFile(d + "/notes.txt", "text");
    WriteFile(d + "/disk.img", DiskImage(Sectors(128, {{0, Fat32Boot(8, 128)}}), 6));
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    QString answer;
    QString folder;
    g_chooseSavedScanFile = [&](QWidget *, const QString &caption, const QString &start) {
        folder = start;
        Q_UNUSED(caption);
        return answer;
    };
    DialogResponder responder;

    answer = d + "/notes.txt";
    p->OnAdd();
    QVERIFY(Settled(p));
    QCOMPARE(
        responder.texts("small"),
        QStringList{
            "\nIt is not a valid scan file.\nPlease select a valid scan file or Image that is created by "
            "Quarvel Dromlet Photo Recovery."});
    // The dialog starts at home, not in the program's resources.
    QCOMPARE(folder, QDir::homePath());

    answer = d + "/new.DAT";
    p->OnAdd();
    QVERIFY(Settled(p));
    QCOMPARE(Rows(p->SavedScanTreeWidget), QStringList{"new.DAT|5"});
    QVERIFY(p->SavedScanTreeWidget->topLevelItem(0)->isSelected());
    QVERIFY(p->ContinueButton->isEnabled());
    p->OnAdd(); // listed already: nothing
    QVERIFY(Settled(p));
    QCOMPARE(p->SavedScanTreeWidget->topLevelItemCount(), 1);

    answer = d + "/disk.img";
    p->OnAdd();
    QVERIFY(Settled(p));
    QCOMPARE(Rows(p->ImageTreeWidget), (QStringList{"disk.img|7", "  IMG_Volume 1|0|64 KB|FAT32"}));

    // Removing the image row takes its volume with it; nothing selected then empties the details.
    p->ImageTreeWidget->topLevelItem(0)->setSelected(true);
    p->OnRemove();
    QCOMPARE(p->ImageTreeWidget->topLevelItemCount(), 0);
    p->SavedScanTreeWidget->clearSelection();
    p->OnRemove();
    QCOMPARE(p->SavedScanTreeWidget->topLevelItemCount(), 1);
    QVERIFY(!p->ContinueButton->isEnabled() && !p->AdvanceSettingsButton->isEnabled());
    QVERIFY(p->DetailsTitleLabel->text().isEmpty() && p->DetailsValueLabel1->text().isEmpty());
    // Reset brings back what the settings list, and drops what was added.
    p->OnDefault();
    QVERIFY(Settled(p));
    QCOMPARE(p->SavedScanTreeWidget->topLevelItemCount(), 0);
}

// "Add Files" selects the file chosen, whether it is added beside a listed scan or is listed already
// below the selected one; Continue resumes that file.
void TestResumePage::addedScanIsSelectedAndContinued_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("added beside another") << QStringList{"listed.DAT"};
    QTest::newRow("listed already") << QStringList{"listed.DAT", "added.DAT"};
}

void TestResumePage::addedScanIsSelectedAndContinued()
{
    QFETCH(QStringList, listed);
    const QString d = m_dir.path() + "/added " + QTest::currentDataTag();
    QDir().mkpath(d);
    WriteScanInfo(d + "/listed.DAT", "Vol L (L:)", "/nowhere/l.img", "2026/12/3 Thu 08:00:00");
    WriteScanInfo(d + "/added.DAT", "Vol M (M:)", "/nowhere/m.img", "2026/12/4 Fri 08:00:00");
    QStringList history;
    for (const QString &name : listed)
        history << d + "/" + name;
    SetHistory(UserSettingsKey::SaveScanInformation, history);
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    QCOMPARE(p->m_strSelectedFile, d + "/listed.DAT");
    g_chooseSavedScanFile = [&](QWidget *, const QString &, const QString &) { return d + "/added.DAT"; };
    QTest::mouseClick(p->AddButton, Qt::LeftButton);
    QCOMPARE(Rows(p->SavedScanTreeWidget), (QStringList{"listed.DAT|5", "added.DAT|5"}));
    const QList<QTreeWidgetItem *> selected = p->SavedScanTreeWidget->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.value(0)->text(kPathColumn), d + "/added.DAT");
    QCOMPARE(p->DetailsValueLabel2->text(), QString("Vol M (M:)"));

    RecordingResults results;
    ReloadWatch resume(*p);
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(resume.Over(), 60000);
    QCOMPARE(results.calls.filter("StartResume"), QStringList{"StartResume(" + d + "/added.DAT)"});
    p->hide();
}

void TestResumePage::continueWithImage()
{
    const QString path = m_dir.path() + "/scanme.img";
    WriteFile(path, DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {path});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    RecordingResults results;

    // No format chosen: the medium message, and Continue may be pressed again.
    OneEnabledSignature(false);
    DialogResponder responder;
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QCOMPARE(
        responder.texts("medium"),
        QStringList{
            "\nNo photo, audio & video format selected\n\nPlease select at least one format to start scan."});
    QVERIFY(p->ContinueButton->isEnabled());
    QVERIFY(results.calls.isEmpty());

    OneEnabledSignature(true);
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QCOMPARE(results.calls,
             (QStringList{"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(0, 64)", "show"}));
    QVERIFY(!p->isVisible());
    // Continue with no row selected uses the earlier one again.
    p->show();
    results.calls.clear();
    p->ImageTreeWidget->clearSelection();
    p->OnContinue();
    QCOMPARE(results.calls.mid(1),
             (QStringList{"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(0, 64)", "show"}));
}

void TestResumePage::continueWithScan()
{
    const QString d = m_dir.path() + "/resume";
    QDir().mkpath(d);
    WriteScanInfo(d + "/go.DAT", "Card (J:)", "/nowhere/x.img", "2026/12/7 Mon 05:00:00");
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/go.DAT"});
    ResumeRecoveryWindow *p = Page();
    p->m_ThreadLoad.m_pauseMs = 300;
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    RecordingResults results;
    theApp.g_nScanSectorSize = 2048;
    // The page while the drive list is rebuilt, as it is when it has shown the reload.
    ReloadWatch reload(*p);
    bool usable = true;
    QAbstractItemView::SelectionMode selection = QAbstractItemView::SingleSelection;
    reload.whileRefreshing = [&] {
        usable = p->ContinueButton->isEnabled() || p->AddButton->isEnabled() || p->m_tools.back->isEnabled();
        selection = p->ImageTreeWidget->selectionMode();
    };
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QCOMPARE(theApp.g_nScanSectorSize, 512u);
    QCOMPARE(int(g_bResumePending), 1);
    QTRY_VERIFY_WITH_TIMEOUT(reload.Over(), 60000);
    QCOMPARE(reload.shown, QStringList{"   Checking connected drives..."});
    QVERIFY(!usable);
    QCOMPARE(selection, QAbstractItemView::NoSelection);
    QVERIFY(!p->isVisible());
    QCOMPARE(results.calls,
             (QStringList{"new", "ResetForNewScan", "connectResumeTexts",
                          "CheckScanInfoSource(" + d + "/go.DAT)", "StartResume(" + d + "/go.DAT)", "show"}));
    QCOMPARE(int(g_bResumePending), 0);
    QVERIFY(p->ProgressLabel->isHidden());
    QCOMPARE(p->ImageTreeWidget->selectionMode(), QAbstractItemView::SingleSelection);

    // Back from the results window: the page reloads the drive list and then its lists.
    SetHistory(UserSettingsKey::SaveScanInformation, {});
    ReloadWatch back(*p);
    p->OnThisPage();
    QTRY_VERIFY_WITH_TIMEOUT(back.Over(), 60000);
    QCOMPARE(back.shown, QStringList{"   Refreshing list..."});
    QVERIFY(p->ProgressLabel->isHidden());
    QCOMPARE(p->SavedScanTreeWidget->topLevelItemCount(), 0);
    p->m_ThreadLoad.m_pauseMs = 0;
    p->hide();
}

void TestResumePage::missingSourceGivesTheHint()
{
    const QString d = m_dir.path() + "/missing";
    QDir().mkpath(d);
    WriteScanInfo(d + "/gone.DAT", "Stick (K:)", "/nowhere/x.img", "2026/12/8 Tue 04:00:00");
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/gone.DAT"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    RecordingResults results;
    results.sourceConnected = false;
    results.missingSourceName = "Stick (K:)";
    DialogResponder responder;
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(responder.shown.size(), 1, 60000);
    QVERIFY(responder.shown[0].text.endsWith("Drive/Media or Image Name : Stick (K:)"));
    QTRY_VERIFY_WITH_TIMEOUT(!p->m_ThreadLoad.isRunning(), 60000);
    // No resume, the page usable again, its lists not reloaded meanwhile.
    QVERIFY(!results.calls.join(' ').contains("StartResume"));
    QVERIFY(p->isVisible());
    QVERIFY(p->ContinueButton->isEnabled() && p->AddButton->isEnabled());
    QCOMPARE(p->SavedScanTreeWidget->topLevelItemCount(), 1);
    // An error of the worker is shown as a short message.
    results.onError("It is not a valid scan file.");
    QCOMPARE(responder.texts("small").last(), QString("\n\nIt is not a valid scan file."));
    p->hide();
}

void TestResumePage::clicksWhileReloadingChangeNothing()
{
    const QString path = m_dir.path() + "/busy.img";
    WriteFile(path, DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {path});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->m_ThreadLoad.m_pauseMs = 500;
    ReloadWatch reload(*p);
    p->m_ThreadLoad.start();
    QTRY_VERIFY_WITH_TIMEOUT(p->m_ThreadLoad.isRunning() || !p->ProgressLabel->isHidden(), 60000);
    const QString before = p->m_strSelectedFile;
    p->m_strSelectedFile = "unchanged";
    if (p->m_ThreadLoad.isRunning())
        emit p->ImageTreeWidget->itemClicked(p->ImageTreeWidget->topLevelItem(0), 0);
    QCOMPARE(p->m_strSelectedFile, QString("unchanged"));
    QTRY_VERIFY_WITH_TIMEOUT(reload.Over(), 60000);
    QVERIFY(p->ProgressLabel->isHidden());
    p->m_ThreadLoad.m_pauseMs = 0;
    Q_UNUSED(before);
}

// For a while after the results window goes back, the page rebuilds the drive list and then reloads
// its lists. A row picked meanwhile shows picked and stays the selection after the reload (it is not
// replaced by the first row); Continue waits for the list and then resumes that row's scan.
void TestResumePage::rowPickedWhileReloadingIsContinued()
{
    const QString d = m_dir.path() + "/picked";
    QDir().mkpath(d);
    WriteScanInfo(d + "/a.DAT", "Vol A (F:)", "/nowhere/a.img", "2026/12/3 Thu 08:00:00");
    WriteScanInfo(d + "/b.DAT", "Vol B (G:)", "/nowhere/b.img", "2026/12/4 Fri 08:00:00");
    const QString image = d + "/c.img";
    WriteFile(image, DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {image});
    SetHistory(UserSettingsKey::SaveScanInformation, {d + "/a.DAT", d + "/b.DAT"});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    RecordingResults results;
    p->m_ThreadLoad.m_pauseMs = 300;
    ReloadWatch back(*p);
    bool continueOff = false;
    back.whileRefreshing = [&] { continueOff = !p->ContinueButton->isEnabled(); };
    p->OnThisPage();
    QTRY_VERIFY_WITH_TIMEOUT(!back.shown.isEmpty(), 60000);
    QVERIFY(continueOff);
    // The second scan, clicked while the list is rebuilt (its group opened by hand).
    p->OnSavedScanButtonClicked();
    QTreeWidgetItem *b = p->SavedScanTreeWidget->topLevelItem(1);
    Click(p->SavedScanTreeWidget, b);
    QVERIFY(b->isSelected());
    QVERIFY(p->ImageTreeWidget->selectedItems().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(back.Over(), 60000);
    QCOMPARE(back.shown, QStringList{"   Refreshing list..."});
    QTreeWidgetItem *picked = p->SavedScanTreeWidget->topLevelItem(1);
    QVERIFY(picked->isSelected());
    QVERIFY(p->ImageTreeWidget->selectedItems().isEmpty());
    QVERIFY(!p->SavedScanTreeWidget->isHidden());
    QCOMPARE(p->m_strSelectedFile, d + "/b.DAT");
    QCOMPARE(p->DetailsValueLabel2->text(), QString("Vol B (G:)"));
    QVERIFY(p->ContinueButton->isEnabled());

    ReloadWatch resume(*p);
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(resume.Over(), 60000);
    QVERIFY(results.calls.contains("StartResume(" + d + "/b.DAT)"));
    p->m_ThreadLoad.m_pauseMs = 0;
    p->hide();
}

// A row selected without a click (a drag across the list) is what Continue starts from.
void TestResumePage::continueTakesTheRowShownSelected()
{
    const QString d = m_dir.path() + "/shown";
    QDir().mkpath(d);
    const QString first = d + "/first.img", second = d + "/second.img";
    WriteFile(first, DiskImage(Sectors(64, {}), 7));
    WriteFile(second, DiskImage(Sectors(128, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {first, second});
    ResumeRecoveryWindow *p = Page();
    p->RefreshLists();
    QVERIFY(Settled(p));
    p->show();
    QCOMPARE(p->m_strSelectedFile, first);
    p->ClearImageSelection();
    p->ImageTreeWidget->topLevelItem(1)->setSelected(true);
    RecordingResults results;
    QTest::mouseClick(p->ContinueButton, Qt::LeftButton);
    // The row is read first, then the scan starts.
    QVERIFY(Settled(p));
    QCOMPARE(results.calls,
             (QStringList{"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(0, 128)", "show"}));
    QCOMPARE(theApp.g_strImagePath, second);
}

// The images of the lists, a picked image or volume and an added image are read apart: while a read
// waits, the window's thread serves its events and the page shows itself busy; what lands then is
// what the page shows without a wait. A list asked for again meanwhile lands alone.
void TestResumePage::imageReadsWaitOffTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("rows");
    const QStringList both{"disk.img|7", "  IMG_Volume 1|10|50 KB|FAT32", "  IMG_Volume 2|200|75 KB|FAT32"};
    QTest::newRow("list") << "list" << both;
    QTest::newRow("list asked again") << "list again" << QStringList{"other.img|6"};
    QTest::newRow("pick the image") << "image" << both;
    QTest::newRow("pick a volume") << "volume" << both;
    QTest::newRow("add") << "add" << (QStringList{"other.img|6"} + both);
}

void TestResumePage::imageReadsWaitOffTheWindow()
{
    QFETCH(QString, action);
    QFETCH(QStringList, rows);
    const QString d = m_dir.path() + "/held " + QTest::currentDataTag();
    QDir().mkpath(d);
    const QString disk = d + "/disk.img", other = d + "/other.img";
    WriteFile(disk, DiskImage(Sectors(400, {{0, Mbr({{0x0C, 10, 100}, {0x0C, 200, 150}})},
                                            {10, Fat32Boot(8, 100)},
                                            {200, Fat32Boot(8, 150)}}),
                              6));
    WriteFile(other, DiskImage(Sectors(64, {}), 7));
    SetHistory(UserSettingsKey::Imaging, {action == "add" ? other : disk});
    ResumeRecoveryWindow *p = Page();
    p->show();
    if (action != "list" && action != "list again") {
        p->RefreshLists();
        QVERIFY(Settled(p));
    }
    g_chooseSavedScanFile = [&](QWidget *, const QString &, const QString &) { return disk; };

    auto held = std::make_unique<HeldBuild>();
    if (action == "list" || action == "list again") {
        p->RefreshLists();
        if (action == "list again") {
            SetHistory(UserSettingsKey::Imaging, {other});
            p->OnDefault();
        }
    } else if (action == "add") {
        p->OnAdd();
    } else {
        QTreeWidgetItem *row = action == "image" ? RowOf(p->ImageTreeWidget, disk, 7)
                                                 : RowOf(p->ImageTreeWidget, disk, 8, "200");
        QVERIFY(row);
        Click(p->ImageTreeWidget, row);
    }
    bool served = false;
    QTimer::singleShot(0, p, [&served] { served = true; });
    QTRY_VERIFY(served);
    QVERIFY(p->m_reads.Busy());
    QCOMPARE(p->ProgressLabel->text(), QString("   Refreshing list..."));
    QVERIFY(!p->ProgressLabel->isHidden());
    QVERIFY(!p->ContinueButton->isEnabled() && !p->AddButton->isEnabled() && !p->m_tools.back->isEnabled());
    QCOMPARE(p->ImageTreeWidget->selectionMode(), QAbstractItemView::NoSelection);

    held->LetGo();
    QVERIFY(Settled(p));
    held.reset();
    QCOMPARE(Rows(p->ImageTreeWidget), rows);
    QVERIFY(p->ProgressLabel->isHidden());
    QVERIFY(p->AddButton->isEnabled() && p->m_tools.back->isEnabled());
    QCOMPARE(p->ImageTreeWidget->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(g_pSelectedDrive);
    QVERIFY(p->ContinueButton->isEnabled());
    if (action == "volume") {
        QCOMPARE(int(g_pSelectedDrive->Kind), int(ImageVolume));
        QCOMPARE(VolumeDetailOf(g_pSelectedDrive)->StartSector, uint64_t(200));
    } else {
        QCOMPARE(theApp.g_strImagePath, action == "list again" ? other : disk);
        QCOMPARE(int(g_pSelectedDrive->Kind), int(action == "list again" ? VolumeImage : FixedDiskImage));
    }
    p->hide();
}

// A page closed while an image is read: whether the read ends before or while the page goes, no
// answer reaches it.
void TestResumePage::pageGoneWhileAnImageIsRead()
{
    const QString path = m_dir.path() + "/gone-while-read.img";
    WriteFile(path, DiskImage(Sectors(128, {{0, Fat32Boot(8, 128)}}), 6));
    SetHistory(UserSettingsKey::Imaging, {path});
    auto held = std::make_unique<HeldBuild>();
    auto *page = new ResumeRecoveryWindow;
    page->RefreshLists();
    QTRY_VERIFY_WITH_TIMEOUT(page->m_reads.isRunning(), 60000);
    std::thread letGo([&held] { held->LetGo(); });
    delete page;
    letGo.join();
    held.reset();
    // Nothing is left to land: the events of the read's end went with the page.
    QCoreApplication::processEvents();
    QCOMPARE(g_pSelectedDrive, nullptr);
}

QTEST_MAIN(TestResumePage)
#include "tst_resumepage.moc"
