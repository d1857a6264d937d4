// The drive-selection page: its tree, what a click selects, the scan start and its refusals, the
// disk-image check's messages and the lone-removable-disk offer.
#include "ShellFixture.h"
#include "ui/DialogResponder.h"

#include "common/FifoGate.h"
#include "common/ImageFileKit.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/AboutDlg.h"
#include "ui/DriveSelection.h"
#include "ui/WindowChrome.h"
#include "platform/LinuxDrives.h"
#include "imaging/widgets/CreateImageWindow.h"
#include "resume/widgets/ResumeRecoveryWindow.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "shell/QRemovableRecovery.h"
#include "shell/QWaitClass.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>

namespace {

QTreeWidgetItem *rowNamed(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// Every row as "parent/name|type|fs|size", in tree order.
QStringList rows(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem *r = *it;
        out << (r->parent() ? r->parent()->text(0) + "/" : QString()) + r->text(0) + "|" + r->text(2) + "|" +
                   r->text(3) + "|" + r->text(4);
    }
    return out;
}

} // namespace

class TestDrivePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void treeOfEveryKind();
    void disksNamedByWhatLinuxKnows();
    void clickSelects_data();
    void clickSelects();
    void headingRowSelectsNothingBesideIdZero();
    void scanStartOrderAndRefusals();
    void resultsWindowOpensAndGoesBack();
    void typeBoxesSetBothLists();
    void imageCheckMessages_data();
    void imageCheckMessages();
    void loneRemovableDiskOffer_data();
    void loneRemovableDiskOffer();
    void refreshLeavesThePageAnswering();
    void pageDeletedWhileItsListIsRebuilt_data();
    void pageDeletedWhileItsListIsRebuilt();
    void keysSelectWhatScanNowScans();

private:
    PhotoRecoveryWindow *m_page = nullptr;
    QTemporaryDir m_dir;
};

void TestDrivePage::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY(theApp.g_pActiveHeaders);
    ResultsWindow() = ProgramResultsWindowOps();
    m_page = new PhotoRecoveryWindow;
}

void TestDrivePage::init()
{
    FreeDriveLists();
    g_nNextDriveId = 1;
    theApp.g_strImageDestPath.clear();
    theApp.g_bNoRemovablePrompt = 1;
    LoadHeaderList();
    m_page->ResetPage();
}

void TestDrivePage::cleanup()
{
    LinuxDrives::Install(LinuxMachine{});
    LinuxDrives::SetRoots(DriveRoots{});
    FreeDriveLists();
}

void TestDrivePage::treeOfEveryKind()
{
    AddDisk(RemovableDisk, 1000, "488.2 KB");
    AddDisk(FixedDisk, 94208, "46 MB", "ST1000", "Z1D5");
    AddVolume(Volume, 2048, 71680, "PHOTOS", "C:\\", "FAT32", "34 MB");
    AddDisk(RemovableDisk, 2000, "976.5 KB");
    AddVolume(OpticalDrive, 0, 100, "CD", "G:\\", "CDFS", "200 KB");
    AddVolume(RawVolume, 0, 100, "", "H:\\", "", "50 KB");
    DriveEntry *image = AddDisk(FixedDiskImage, 4096, "2 MB");
    SetPath(image, "/tmp/disk.img");
    SetPath(AddVolume(ImageVolume, 63, 4000, "", "IMG_Volume 1", "FAT16", "1.9 MB"), "/tmp/disk.img");
    SetPath(AddVolume(ImageVolume, 63, 4000, "", "IMG_Volume 2", "FAT16", "1.9 MB"), "/tmp/other.img");
    DriveEntry *cd = AppendDriveEntry(OpticalImage);
    SetPath(cd, "/tmp/cd.img");
    SetFieldText(cd->SizeText, sizeof cd->SizeText, "700 MB");

    m_page->FillDriveTree();
    const QStringList expected = {
        "Removable Disk|||",
        "Removable Disk/Drive 1|Removable Disk|--|488.2 KB",
        "Removable Disk/Drive 2|Removable Disk|--|976.5 KB",
        "Local Disk|||",
        "Local Disk/PHOTOS (C:)|Local Disk|FAT32|34 MB",
        "Physical Disk|||",
        "Physical Disk/ST1000 (Z1D5)|Local Disk|--|46 MB",
        "Image File|||",
        "Image File//tmp/disk.img|Image|--|",
        "/tmp/disk.img/IMG_Volume 1|Local Disk|FAT16|1.9 MB",
        "Image File//tmp/cd.img||--|700 MB",
    };
    QCOMPARE(rows(m_page->DriveTreeWidget), expected);
    QCOMPARE(m_page->m_nRemovableCount, 2);
    // The fill names the entries for the windows that read them later.
    QCOMPARE(FieldText(g_pDriveList->Name), QString("Drive 1"));
    QCOMPARE(FieldText(g_pDriveList->SizeText, 32), QString("488.2 KB"));
    QTreeWidgetItem *volume = rowNamed(m_page->DriveTreeWidget, "IMG_Volume 1");
    QCOMPARE(volume->toolTip(0), QString("/tmp/disk.img"));
    QVERIFY(volume->parent()->isExpanded());
    QVERIFY(rowNamed(m_page->DriveTreeWidget, "Removable Disk")->text(1).isEmpty());
}

// A virtio disk without a model, a loop device over an image file and a disk with a model and
// serial, as Linux lists them; two volumes, one without a label.
void TestDrivePage::disksNamedByWhatLinuxKnows()
{
    LinuxMachine machine;
    auto disk = [&](const char *name, const char *model, const char *serial, const char *backing) {
        LinuxDisk d;
        d.number = int(machine.disks.size());
        d.name = name;
        d.node = QStringLiteral("/dev/") + name;
        d.model = model;
        d.serial = serial;
        d.backingFile = backing;
        d.identityReadable = true;
        machine.disks.push_back(d);
    };
    disk("vda", "", "", "");
    disk("loop0", "", "", "/home/ann/holiday.img");
    disk("sda", "WDC WD10EZEX", "WD-WCC3F1", "");
    disk("sdb", "", "", ""); // a card reader
    LinuxVolume labelled;
    labelled.letter = 'C';
    labelled.name = "vda1";
    labelled.node = "/dev/vda1";
    labelled.label = "PHOTOS";
    labelled.fileSystem = "FAT32";
    labelled.mountPoint = "/media/ann/PHOTOS";
    LinuxVolume bare = labelled;
    bare.letter = 'D';
    bare.name = "loop0p1";
    bare.node = "/dev/loop0p1";
    bare.label.clear();
    bare.fileSystem = "NTFS";
    bare.mountPoint.clear();
    machine.volumes = {labelled, bare};
    LinuxDrives::Install(machine);

    auto fixed = [](int number, const char *model, const char *serial, const char *size) {
        DriveEntry *e = AddDisk(FixedDisk, 2048, size, model, serial);
        DiskDetailOf(e)->DriveNumber = uint8_t(0x80 + number);
    };
    fixed(0, "", "Untitled", "20 GB"); // what the identity query answers for a disk without one
    fixed(1, "", "Untitled", "64 MB");
    fixed(2, "WDC WD10EZEX", "WD-WCC3F1", "931.5 GB");
    DiskDetailOf(AddDisk(RemovableDisk, 1000, "7.4 GB"))->DriveNumber = 0x83;
    VolumeDetailOf(AddVolume(Volume, 2048, 4096, "PHOTOS", "C:\\", "FAT32", "19.9 GB"))->Letter = 2;
    VolumeDetailOf(AddVolume(Volume, 2048, 4096, "Local Disk", "D:\\", "NTFS", "63 MB"))->Letter = 3;
    m_page->FillDriveTree();

    struct Row
    {
        const char *text;
        const char *toolTip;
    };
    const Row expected[] = {
        {"vda (/dev/vda)", "vda (/dev/vda)\nDevice: /dev/vda\nSize: 20 GB"},
        {"holiday.img (/dev/loop0)",
         "holiday.img (/dev/loop0)\nDevice: /dev/loop0\nImage file: /home/ann/holiday.img\nSize: 64 MB"},
        // A disk that names itself keeps its model and serial.
        {"WDC WD10EZEX (WD-WCC3F1)", "WDC WD10EZEX (WD-WCC3F1)\nDevice: /dev/sda\nModel: WDC "
                                     "WD10EZEX\nSerial: WD-WCC3F1\nSize: 931.5 GB"},
        {"Drive 1", "Drive 1\nDevice: /dev/sdb\nSize: 7.4 GB"},
        {"PHOTOS (C:)",
         "PHOTOS (C:)\nDevice: /dev/vda1\nLabel: PHOTOS\nFile system: FAT32\nMounted at: /media/ann/PHOTOS\n"
         "Size: 19.9 GB"},
        {"loop0p1 (D:)", "loop0p1 (D:)\nDevice: /dev/loop0p1\nFile system: NTFS\nSize: 63 MB"},
    };
    for (const Row &r : expected) {
        QTreeWidgetItem *row = rowNamed(m_page->DriveTreeWidget, r.text);
        QVERIFY2(row, r.text);
        QCOMPARE(row->toolTip(0), QString(r.toolTip));
    }
    // The name the other windows read from the entry is the one shown.
    QCOMPARE(FieldText(g_pDriveList->Name), QString("vda (/dev/vda)"));
}

void TestDrivePage::clickSelects_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("selects");
    QTest::addColumn<bool>("imageMode");
    QTest::addColumn<bool>("optical");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("end");
    QTest::newRow("fixed disk: 0 .. total")
        << int(FixedDisk) << true << false << false << 0ull << 976773168ull;
    QTest::newRow("removable disk") << int(RemovableDisk) << true << false << false << 0ull << 976773168ull;
    QTest::newRow("volume: its own sectors") << int(Volume) << true << false << false << 2048ull << 71680ull;
    QTest::newRow("optical drive: 0 .. end")
        << int(OpticalDrive) << true << false << true << 0ull << 71680ull;
    QTest::newRow("volume in an image") << int(ImageVolume) << true << true << false << 2048ull << 71680ull;
    QTest::newRow("volume image: trailer count")
        << int(VolumeImage) << true << true << false << 0ull << 1433600ull;
    QTest::newRow("unformatted volume: nothing") << int(RawVolume) << false << false << false << 7ull << 9ull;
}

void TestDrivePage::clickSelects()
{
    QFETCH(int, kind);
    QFETCH(bool, selects);
    QFETCH(bool, imageMode);
    QFETCH(bool, optical);
    QFETCH(quint64, start);
    QFETCH(quint64, end);
    const QString img = m_dir.filePath("volume.img");
    QFile f(img);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ImageFile(QByteArray(1024, 0), VolumeImage, QByteArray(404, 0), 1433600, "today"));
    f.close();
    DriveEntry *e = nullptr;
    if (kind == FixedDisk || kind == RemovableDisk)
        e = AddDisk(uint8_t(kind), 976773168, "465.7 GB");
    else if (kind == VolumeImage) {
        // The image as the page lists it: its rebuild reads the trailer, a click reads nothing (the
        // file cut meanwhile changes nothing).
        SmallMachine machine(m_dir.filePath("machine-click"));
        LinuxDrives::SetRoots(machine.roots);
        theApp.g_strImageDestPath = img;
        m_page->RefreshDriveList();
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
        for (e = g_pDriveList; e && e->Kind != VolumeImage; e = e->Next) {
        }
        QVERIFY(e);
        QVERIFY(QFile::resize(img, 0));
    } else
        e = AddVolume(uint8_t(kind), 2048, 71680, "L", "C:\\", "FAT32", "34 MB");
    SetPath(e, img);
    theApp.g_nScanStart = theApp.g_nRegionStart = 7;
    theApp.g_nScanEnd = theApp.g_nRegionEnd = 9;
    QTreeWidgetItem row;
    row.setText(1, QString::number(e->Id));
    m_page->GetDriveForRecovery(&row, 0);
    QCOMPARE(g_pSelectedDrive == e, selects);
    QCOMPARE(bool(theApp.g_bImageMode), imageMode);
    QCOMPARE(bool(theApp.g_bOpticalMedia), optical);
    QCOMPARE(m_page->AdvanceSettingsButton->isEnabled(), selects);
    QCOMPARE(quint64(theApp.g_nRegionStart), start);
    QCOMPARE(quint64(theApp.g_nRegionEnd), end);
    QCOMPARE(quint64(theApp.g_nScanEnd), end);
    QCOMPARE(g_bWholeSourceScan, uint8_t(1));
}

void TestDrivePage::headingRowSelectsNothingBesideIdZero()
{
    g_nNextDriveId = 0; // the counter has wrapped: an entry with id 0 exists
    DriveEntry *zero = AddDisk(RemovableDisk, 1000, "488.2 KB");
    QCOMPARE(zero->Id, uint8_t(0));
    m_page->FillDriveTree();
    QTreeWidgetItem *heading = rowNamed(m_page->DriveTreeWidget, "Removable Disk");
    m_page->GetDriveForRecovery(heading, 0);
    QVERIFY(!g_pSelectedDrive);
    QVERIFY(!m_page->AdvanceSettingsButton->isEnabled());
    // Scan Now with the heading selected refuses.
    heading->setSelected(true);
    DialogResponder responder;
    RecordingResults results;
    m_page->StartScanOnDrive();
    QCOMPARE(responder.texts("small"),
             QStringList{"\n\nNo disk selected! Please select a disk to continue."});
    QVERIFY(results.calls.isEmpty());
}

void TestDrivePage::scanStartOrderAndRefusals()
{
    DriveEntry *disk = AddDisk(FixedDisk, 94208, "46 MB", "M", "S");
    m_page->FillDriveTree();
    m_page->show();
    DialogResponder responder;
    RecordingResults results;

    // No row selected.
    m_page->StartScanOnDrive();
    // A row, but no format: every box unchecked.
    QTreeWidgetItem *row = rowNamed(m_page->DriveTreeWidget, "M (S)");
    row->setSelected(true);
    m_page->GetDriveForRecovery(row, 0);
    for (QCheckBox *b : {m_page->PhotoCheckBox, m_page->AudioCheckBox, m_page->VideoCheckBox})
        b->click();
    m_page->StartScanOnDrive();
    QTRY_COMPARE_WITH_TIMEOUT(responder.shown.size(), 2, 60000);
    QCOMPARE(responder.shown[0].text, QString("\n\nNo disk selected! Please select a disk to continue."));
    QCOMPARE(responder.shown[1].kind, QString("medium"));
    QVERIFY(responder.shown[1].text.contains("Please select at least one format to start scan."));
    QVERIFY(m_page->isVisible());
    QVERIFY(results.calls.isEmpty());

    // Two scans: the second deletes the first window before it makes the next.
    m_page->PhotoCheckBox->click();
    theApp.g_nRegionStart = 100;
    theApp.g_nRegionEnd = 5000;
    m_page->StartScanOnDrive();
    QVERIFY(!m_page->isVisible());
    const QStringList one = {"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(100, 5000)",
                             "show"};
    QCOMPARE(results.calls, one);
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    // The results window goes back: the page shows with no row selected, the source still set.
    QMetaObject::invokeMethod(m_page, "OnThisPage");
    QVERIFY(m_page->isVisible());
    QVERIFY(m_page->DriveTreeWidget->selectedItems().isEmpty());
    QCOMPARE(g_pSelectedDrive, disk);
    results.calls.clear();
    m_page->StartRecovery(row, 0); // a double click scans at once
    QCOMPARE(results.calls.value(0), QString("delete"));
    QCOMPARE(results.calls.mid(1),
             (QStringList{"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(0, 94208)", "show"}));
    m_page->hide();
}

void TestDrivePage::resultsWindowOpensAndGoesBack()
{
    // The program's own results window, not a recorder.
    AddDisk(FixedDisk, 94208, "46 MB", "M", "S");
    m_page->FillDriveTree();
    m_page->show();
    QTreeWidgetItem *row = rowNamed(m_page->DriveTreeWidget, "M (S)");
    row->setSelected(true);
    m_page->GetDriveForRecovery(row, 0);
    m_page->StartScanOnDrive();
    QWidget *results = m_page->m_pResults;
    QVERIFY(results);
    QTRY_VERIFY_WITH_TIMEOUT(results->isVisible(), 60000);
    QVERIFY(!m_page->isVisible());
    QVERIFY(QMetaObject::invokeMethod(results, "OnGoBack"));
    QVERIFY(m_page->isVisible());
    ResultsWindow().deleteCurrent();
    m_page->hide();
}

void TestDrivePage::typeBoxesSetBothLists()
{
    auto groupEnabled = [](HeaderEntry *list, uint8_t group) {
        QList<int> v;
        for (HeaderEntry *h = list; h; h = h->pNext)
            if (h->Group == group)
                v << h->Enabled;
        return v;
    };
    QVERIFY(!groupEnabled(theApp.g_pHeaderList, 6).isEmpty());
    m_page->PhotoCheckBox->click();
    QCOMPARE(m_page->PhotoCheckBox->checkState(), Qt::Unchecked);
    for (HeaderEntry *list : {theApp.g_pHeaderList, theApp.g_pActiveHeaders}) {
        QVERIFY(!groupEnabled(list, 6).contains(1));
        QVERIFY(!groupEnabled(list, 5).contains(0)); // audio untouched
    }
    // One photo type cleared by hand comes back with the box.
    theApp.g_pActiveHeaders->Enabled = 0;
    m_page->PhotoCheckBox->setCheckState(Qt::PartiallyChecked);
    m_page->PhotoCheckBox->click();
    QCOMPARE(m_page->PhotoCheckBox->checkState(), Qt::Checked);
    QVERIFY(!groupEnabled(theApp.g_pActiveHeaders, 6).contains(0));
}

void TestDrivePage::imageCheckMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("row");
    const QByteArray good = ImageFile(QByteArray(1024, 0), OpticalImage, {}, 1433600, "12/12/2026");
    QTest::newRow("an image of a disc") << "cd.img" << good << ""
                                        << "Image File/";
    QTest::newRow("not .img") << "cd.IMG" << good << "\n\nUndefined Image Format"
                              << "";
    QTest::newRow("foreign .img") << "foreign.img" << QByteArray(4096, 'x')
                                  << "\nImage is not created by Quarvel Dromlet Photo Recovery"
                                  << "";
    QTest::newRow("too short for a trailer")
        << "short.img" << QByteArray(100, 0) << "\nImage is not created by Quarvel Dromlet Photo Recovery"
        << "";
}

void TestDrivePage::imageCheckMessages()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, row);
    SmallMachine machine(m_dir.filePath("empty-" + name));
    LinuxDrives::SetRoots(machine.roots);
    const QString path = m_dir.filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    theApp.g_strImageDestPath = path;
    DialogResponder responder;
    m_page->RefreshDriveList();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
    QCOMPARE(responder.texts("small"), message.isEmpty() ? QStringList{} : QStringList{message});
    const QStringList tree = rows(m_page->DriveTreeWidget);
    if (row.isEmpty())
        QVERIFY(tree.isEmpty());
    else
        QCOMPARE(tree.value(1), "Image File/" + path + "||--|700 MB");
}

void TestDrivePage::loneRemovableDiskOffer_data()
{
    QTest::addColumn<int>("removables");
    QTest::addColumn<bool>("afterImaging");
    QTest::addColumn<bool>("offered");
    QTest::newRow("one removable disk") << 1 << false << true;
    QTest::newRow("two removable disks") << 2 << false << false;
    QTest::newRow("none") << 0 << false << false;
    QTest::newRow("one, but after imaging") << 1 << true << false;
}

void TestDrivePage::loneRemovableDiskOffer()
{
    QFETCH(int, removables);
    QFETCH(bool, afterImaging);
    QFETCH(bool, offered);
    SmallMachine machine(m_dir.filePath(QStringLiteral("machine-%1-%2").arg(removables).arg(afterImaging)));
    machine.addDisk("sda", "8:0", 8192, false);
    for (int i = 0; i < removables; ++i)
        machine.addDisk(QStringLiteral("sd%1").arg(QChar('b' + i)), QStringLiteral("8:%1").arg(16 * (i + 1)),
                        20480, true);
    LinuxDrives::SetRoots(machine.roots);
    theApp.g_bNoRemovablePrompt = afterImaging ? 1 : 0;
    RecordingResults results;
    QString offer;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *dlg = qobject_cast<QRemovableRecovery *>(QApplication::activeModalWidget())) {
            offer = dlg->DriveNameLabel->text();
            dlg->m_pStartScanButton->click();
        }
    });
    answer.start(5);
    m_page->RefreshDriveList();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
    QCOMPARE(!offer.isEmpty(), offered);
    if (offered) {
        QCOMPARE(offer, QString("Drive 1[10 MB]"));
        QCOMPARE(results.calls, (QStringList{"new", "ResetForNewScan", "ShowDriveInformation",
                                             "StartScan(0, 20480)", "show"}));
        QCOMPARE(g_bWholeSourceScan, uint8_t(1));
    } else {
        QVERIFY(results.calls.isEmpty());
    }
}

// The drive list is rebuilt off the window's thread. While a disk keeps the rebuild waiting (a
// failing disk takes up to half a minute over each read that fails), the page answers, says so,
// lists nothing, starts no scan and cannot be left; a row asked for meanwhile (after an imaging) is
// selected once the rebuilt list is in the tree.
void TestDrivePage::refreshLeavesThePageAnswering()
{
    SmallMachine machine(m_dir.filePath("gated"));
    machine.addDisk("sda", "8:0", 8192, false);
    LinuxDrives::SetRoots(machine.roots);
    DriveEntry *before = AddDisk(FixedDisk, 94208, "46 MB", "M", "S");
    m_page->FillDriveTree();
    m_page->show();
    rowNamed(m_page->DriveTreeWidget, "M (S)")->setSelected(true);
    QCOMPARE(g_pSelectedDrive, before);

    FifoGate gate(machine.roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw\n");
    QVERIFY(gate.made());
    DialogResponder responder;
    RecordingResults results;
    const QImage scanNow = m_page->ScanNowButton->grab().toImage();
    QTest::mouseClick(m_page->RefreshDriveButton, Qt::LeftButton);
    QVERIFY(m_page->IsRefreshing());
    QTest::qWait(50); // the window goes on handling its events
    QVERIFY(m_page->IsRefreshing());
    QCOMPARE(m_page->DriveTreeWidget->topLevelItemCount(), 0);
    QVERIFY(!g_pSelectedDrive);
    // The list the window had stays whole until the new one takes its place.
    QCOMPARE(g_pDriveList, before);
    QCOMPARE(FieldText(DiskDetailOf(before)->SizeText), QString("46 MB"));
    // Scan Now, which does nothing meanwhile, does not look as if it would.
    QVERIFY(m_page->ScanNowButton->grab().toImage() != scanNow);
    QVERIFY(m_page->m_pRefreshingNotice->isVisible());
    QCOMPARE(m_page->m_pRefreshingNotice->m_text->text(), QString("   Refreshing list..."));
    for (QWidget *w : {static_cast<QWidget *>(m_page->RefreshDriveButton),
                       static_cast<QWidget *>(m_page->ScanNowButton),
                       static_cast<QWidget *>(m_page->AdvanceSettingsButton),
                       static_cast<QWidget *>(m_page->m_tools.back)})
        QVERIFY(!w->isEnabled());
    // Nothing starts from the list while it is rebuilt.
    QTest::mouseClick(m_page->ScanNowButton, Qt::LeftButton);
    m_page->StartScanOnDrive();
    m_page->OnStartScanClicked();
    QVERIFY(results.calls.isEmpty());
    QVERIFY(responder.shown.isEmpty());
    const QString sda = "sda (" + machine.roots.dev + "/sda)";
    m_page->SelectDriveByName(sda);

    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
    QCOMPARE(rows(m_page->DriveTreeWidget),
             (QStringList{"Physical Disk|||", "Physical Disk/" + sda + "|Local Disk|--|4 MB"}));
    QVERIFY(!m_page->m_pRefreshingNotice->isVisible());
    for (QWidget *w : {static_cast<QWidget *>(m_page->RefreshDriveButton),
                       static_cast<QWidget *>(m_page->ScanNowButton),
                       static_cast<QWidget *>(m_page->m_tools.back)})
        QVERIFY(w->isEnabled());
    QCOMPARE(m_page->ScanNowButton->grab().toImage(), scanNow);
    QCOMPARE(m_page->DriveTreeWidget->selectedItems().value(0)->text(0), sda);
    QCOMPARE(g_pSelectedDrive, g_pDriveList);
    QVERIFY(m_page->AdvanceSettingsButton->isEnabled());
    m_page->hide();
}

// A page deleted while its list is rebuilt (its window closed, the program ending) waits for the
// rebuild, which reads and writes nothing of the page meanwhile (ASan tells when it does); the list
// it built is freed, and the program's list stays as it was.
void TestDrivePage::pageDeletedWhileItsListIsRebuilt_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("drive page") << "drive";
    QTest::newRow("imaging page") << "imaging";
    QTest::newRow("saved-scans page") << "saved scans";
}

void TestDrivePage::pageDeletedWhileItsListIsRebuilt()
{
    QFETCH(QString, page);
    SmallMachine machine(m_dir.filePath("gone " + page));
    machine.addDisk("sda", "8:0", 8192, false);
    LinuxDrives::SetRoots(machine.roots);
    // An image the drive page adds after the drives (the one made last), so that its rebuild has a
    // step after the build.
    theApp.g_strImageDestPath = m_dir.filePath("made.img");
    QFile made(theApp.g_strImageDestPath);
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.write(QByteArray(1 << 20, '\0'));
    made.close();
    DriveEntry *kept = AddDisk(FixedDisk, 94208, "46 MB", "M", "S");

    // The page is made first: its making may take longer than the gate holds on a loaded machine.
    QWidget *gone = nullptr;
    std::function<void()> rebuild;
    if (page == "drive") {
        auto *drivePage = new PhotoRecoveryWindow;
        rebuild = [drivePage] { drivePage->RefreshDriveList(); };
        gone = drivePage;
    } else if (page == "imaging") {
        auto *imaging = new CreateImageWindow;
        rebuild = [imaging] { imaging->RefreshDriveList(); };
        gone = imaging;
    } else {
        auto *savedScans = new ResumeRecoveryWindow;
        savedScans->m_ThreadLoad.m_pauseMs = 0;
        rebuild = [savedScans] { savedScans->m_ThreadLoad.start(); };
        gone = savedScans;
    }
    // The build waits 300 ms here, as on a failing disk's read, then goes on by itself. No event is
    // handled before the page goes, so the rebuild is never over for the page, however slow the run.
    FifoGate gate(machine.roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw\n", 300);
    QVERIFY(gate.made());
    rebuild();
    delete gone;
    QCOMPARE(g_pDriveList, kept);
    QCOMPARE(FieldText(DiskDetailOf(kept)->SizeText), QString("46 MB"));
    QVERIFY(!kept->Next);
}

// Scan Now scans the row that is shown selected, also when the arrow keys moved the selection there
// from the row clicked last; a heading row reached so selects nothing.
void TestDrivePage::keysSelectWhatScanNowScans()
{
    AddDisk(FixedDisk, 94208, "46 MB", "M", "S");
    DriveEntry *second = AddDisk(FixedDisk, 20480, "10 MB", "N", "T");
    m_page->FillDriveTree();
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page));
    QTreeWidget *tree = m_page->DriveTreeWidget;
    QTreeWidgetItem *first = rowNamed(tree, "M (S)");
    tree->scrollToItem(first);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(first).center());
    QCOMPARE(FieldText(g_pSelectedDrive->Name), QString("M (S)"));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->selectedItems().value(0), rowNamed(tree, "N (T)"));
    QCOMPARE(g_pSelectedDrive, second);
    RecordingResults results;
    QTest::mouseClick(m_page->ScanNowButton, Qt::LeftButton);
    QCOMPARE(results.calls,
             (QStringList{"new", "ResetForNewScan", "ShowDriveInformation", "StartScan(0, 20480)", "show"}));

    m_page->OnThisPage();
    tree->setCurrentItem(rowNamed(tree, "M (S)"));
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(tree->selectedItems().value(0), rowNamed(tree, "Physical Disk"));
    QVERIFY(!g_pSelectedDrive);
    QVERIFY(!m_page->AdvanceSettingsButton->isEnabled());
    DialogResponder responder;
    results.calls.clear();
    QTest::mouseClick(m_page->ScanNowButton, Qt::LeftButton);
    QCOMPARE(responder.texts("small"),
             QStringList{"\n\nNo disk selected! Please select a disk to continue."});
    QVERIFY(results.calls.isEmpty());
    m_page->hide();
}

// With "--screenshots <folder>" on a real display: a picture of every shell window at the screen's
// density instead of the tests (see the developer notes for the Xvfb command).
static int takeScreenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    QDir().mkpath(folder);
    const QString dpi = QString::number(qRound(ComputeDpiScale() * 96));
    auto save = [&](QWidget *w, const QString &name) {
        w->show();
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dpi));
        w->hide();
    };
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    auto *wait = new QWaitClass; // computes the factor
    wait->m_pFadeInTimer->stop();
    wait->m_loader.m_pauseMs = 0;
    g_bMainWindowCreated = 1; // the home window below is made here, not by the fade-out
    wait->show();
    for (int tick = 0; tick < 41; ++tick) // to the end of the fade-in: the animation runs
        wait->OnTimerLoadSlot();
    QTest::qWait(200);
    save(wait, "startup");
    theApp.g_strAppDir = QCoreApplication::applicationDirPath();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    auto *home = new MainWindow;
    home->m_tools.menu->click();
    save(home, "home");
    // The drive page and the imaging page while their list is rebuilt, held by a made-up machine.
    QTemporaryDir machineRoot;
    SmallMachine machine(machineRoot.path());
    LinuxDrives::SetRoots(machine.roots);
    auto whileRefreshing = [&](QWidget *page, auto refresh, auto refreshing, const QString &name) {
        FifoGate gate(machine.roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw\n");
        page->show();
        refresh();
        save(page, name);
        gate.Open();
        for (int wait = 0; wait < 2000 && refreshing(); ++wait)
            QTest::qWait(10);
    };
    whileRefreshing(
        g_pPhotoRecoveryWindow, [] { g_pPhotoRecoveryWindow->RefreshDriveList(); },
        [] { return g_pPhotoRecoveryWindow->IsRefreshing(); }, "drivepage-refreshing");
    CreateImageWindow *imaging = home->m_pCreateImageWindow;
    whileRefreshing(
        imaging, [imaging] { imaging->RefreshDriveList(); }, [imaging] { return imaging->IsRefreshing(); },
        "imaging-refreshing");
    FreeDriveLists();
    AddDisk(RemovableDisk, 31116288, "14.83 GB");
    AddDisk(FixedDisk, 976773168, "465.7 GB", "ST500DM002-1BD142", "Z3T7QX4A");
    AddVolume(Volume, 2048, 1026048, "SYSTEM", "C:\\", "NTFS", "500 MB", 4);
    AddVolume(Volume, 1026048, 976771072, "PHOTOS", "D:\\", "FAT32", "465.2 GB");
    DriveEntry *image = AddDisk(RemovableDiskImage, 4096, "2 MB");
    SetPath(image, "/home/user/card.img");
    SetFieldText(image->SizeText, sizeof image->SizeText, "2 MB");
    SetPath(AddVolume(ImageVolume, 63, 4096, "", "IMG_Volume 1", "FAT16", "1.96 MB"), "/home/user/card.img");
    g_pPhotoRecoveryWindow->FillDriveTree();
    g_pPhotoRecoveryWindow->DriveTreeWidget->topLevelItem(1)->child(0)->setSelected(true);
    save(g_pPhotoRecoveryWindow, "drivepage");
    auto *offer = g_pPhotoRecoveryWindow->m_pRemovableDlg;
    offer->DriveNameLabel->setText("Drive 1[14.83 GB]");
    offer->DriveNameLabel->setFont(QFont(QStringLiteral("Segoe UI"), 16));
    save(offer, "removable");
    AboutDlg about;
    save(&about, "about");
    imaging->FillDriveTree();
    imaging->DriveTreeWidget->topLevelItem(1)->child(1)->setSelected(true);
    save(imaging, "imaging");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return takeScreenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestDrivePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_drivepage.moc"
