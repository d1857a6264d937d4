// The imaging page (drive tree, Continue and its checks), the progress window (bar, Stop, the end
// of an imaging and what it tells) and the result dialog, driven offscreen.
#include "ImagingKit.h"
#include "ui/DialogResponder.h"

#include "common/FifoGate.h"
#include "common/GatedSource.h"
#include "common/LimitedSink.h"
#include "common/SmallMachine.h"
#include "imaging/widgets/CreateImageWindow.h"
#include "imaging/widgets/ImageCreatingWindow.h"
#include "imaging/widgets/ImageSuccessDialog.h"
#include "imaging/widgets/QRoundProgressBar.h"
#include "media/DriveList.h"
#include "media/UserSettings.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/DriveSelection.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// What the progress window asks of the drive page, which sits above it.
class FakeDrivePage : public QWidget
{
    Q_OBJECT
public:
    // Each call the progress window makes is appended as text, in order, so a test can compare the
    // whole sequence. The list is cleared in init.
    QStringList calls;
    Q_INVOKABLE void ResetPage() { calls << "ResetPage"; }
    // Records whether this page was visible when the refresh came, as 1 or 0. The imaging test
    // expects "RefreshDriveList(1)", so the drive page must already be shown before its list is
    // refreshed.
    Q_INVOKABLE void RefreshDriveList() { calls << QStringLiteral("RefreshDriveList(%1)").arg(isVisible()); }
    Q_INVOKABLE void SelectDriveByName(const QString &name) { calls << "SelectDriveByName " + name; }
};

// What the result dialog showed (OK is clicked), and the texts of the messages answered meanwhile.
struct ResultSeen
{
    // finished and partial say which of the dialog's two main labels was not hidden. They let a
    // test tell a complete image from a partial one.
    bool shown = false, finished = false, partial = false;
    // path has the label's U+200B characters removed. reason stays empty when the reason label is
    // hidden, so an empty reason means no notice was shown.
    QString path, reason;
    // Texts of the small and medium messages that were answered, in the order they appeared.
    QStringList messages;
};

// Walks every row depth-first, group rows before their children, and returns the first whose
// column 0 matches exactly. With duplicate names the earlier row wins. Returns null when nothing
// matches, and callers check for that with QVERIFY.
QTreeWidgetItem *RowNamed(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

// Produces one string per row in tree order, with children indented by two spaces. Each string
// joins columns 0, 2, 3 and 4 with "|"; column 1 is left out. A group row has only column 0
// filled, so it reads like "Removable Disk|||".
QStringList Rows(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem *r = *it;
        out << (r->parent() ? QStringLiteral("  ") : QString()) + r->text(0) + "|" + r->text(2) + "|" +
                   r->text(3) + "|" + r->text(4);
    }
    return out;
}

// Appends a disk entry with 512-byte sectors to the global drive list. Only a fixed disk gets an
// identity. qstrncpy cuts the model and serial to the field size and always ends them with a NUL.
// drive defaults to 0x80, and tests that serve a medium pass their own number.
DriveEntry *AddDisk(uint8_t kind, uint64_t sectors, const QString &size, const char *model = "",
                    const char *serial = "", uint8_t drive = 0x80)
{
    DriveEntry *e = AppendDriveEntry(kind);
    DiskDetail *d = AttachDiskDetail(e);
    d->DriveNumber = drive;
    d->TotalSectors = sectors;
    d->BytesPerSector = 512;
    SetFieldText(d->SizeText, size);
    if (kind == FixedDisk) {
        d->Identity = new DiskIdentity{};
        qstrncpy(d->Identity->Model, model, sizeof d->Identity->Model);
        qstrncpy(d->Identity->Serial, serial, sizeof d->Identity->Serial);
    }
    return e;
}

// Appends a volume entry. TotalSectors is end minus start, so 2048..1026048 gives 1024000 sectors.
// The difference is unsigned, so end must not be below start. FsFamily is always Fat, whatever
// file system name is given.
DriveEntry *AddVolume(uint8_t kind, uint64_t start, uint64_t end, const QString &label, const QString &root,
                      const QString &fs, const QString &size, uint8_t drive = 0x80)
{
    DriveEntry *e = AppendDriveEntry(kind);
    VolumeDetail *v = AttachVolumeDetail(e);
    v->StartSector = start;
    v->EndSector = end;
    v->TotalSectors = end - start;
    v->IoDrive = drive;
    v->FsFamily = FsFamilyCode::Fat;
    SetFieldText(v->Label, label);
    SetFieldText(v->RootPath, root);
    SetFieldText(v->FileSystemName, fs);
    SetFieldText(v->SizeText, size);
    return e;
}

// A 2 MiB disk whose sector 1000 fails (the rest of its 4 KiB block is skipped, then read in the
// second pass), which raises the stop at a chosen read: the copy's read of its second sub-read
// ("first"), or the n-th read after the copy's last read ("second <n>").
class StoppingSource : public FlakySource
{
public:
    // 4096 sectors of 512 bytes make 2 MiB.
    static constexpr uint64_t kSectors = 4096;
    // The medium holds numbered sectors, and reads of bytes [1000*512, 1001*512), that is sector
    // 1000, fail.
    explicit StoppingSource(const QString &when)
        : FlakySource(NumberedSectors(kSectors), {{1000 * 512, 1001 * 512}})
        , m_when(when)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        // Offset 2048 sectors (1 MiB) with a length of 1 MiB is the read of sectors 2048..4095,
        // the second half of the disk.
        const bool secondSubRead = offset == 2048 * 512 && length == (1u << 20);
        // "first" raises the stop as that read begins. Because of short-circuiting, m_secondReads
        // grows only once the copy's last read has been seen and the mode is not "first". "second
        // 3" therefore matches the third read after it. An empty m_when never matches, because the
        // counter always yields "second <n>".
        if ((m_when == "first" && secondSubRead) ||
            (m_copied && m_when == QStringLiteral("second %1").arg(++m_secondReads)))
            theApp.g_bStop = 1;
        // Set after the check, so the copy's own last read is not counted among the reads that
        // follow it.
        m_copied = m_copied || secondSubRead; // the copy's last read
        return FlakySource::readAt(offset, buffer, length);
    }

private:
    QString m_when;
    bool m_copied = false;
    int m_secondReads = 0;
};

// Sends only a key press, with no release, synchronously through sendEvent. The widget has handled
// it by the time this returns.
void PressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

// The slots fall into three groups: the drive page, the progress window with its endings, and the
// result dialog and gauge. Qt runs initTestCase once, and runs init and cleanup around every test
// function and every data row.
class TestImagingPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeOfKinds_data();
    void treeOfKinds();
    void namedAsOnTheDrivePage();
    void selection();
    void keysSelectWhatContinueImages();
    void refreshLeavesThePageAnswering();
    void suggestedName_data();
    void suggestedName();
    void continueChecks_data();
    void continueChecks();
    void destinationOnTheSource_data();
    void destinationOnTheSource();
    void keysAndButtonsThatDoNothing();

    void imagingOfAHundredSectors();
    void stopQuestion_data();
    void stopQuestion();
    void copyEndingUnderTheStopQuestion();
    void endings_data();
    void endings();
    void labelsOfOneImagingAfterAnother_data();
    void labelsOfOneImagingAfterAnother();
    void historyKeepsTheLastTen();

    void resultDialog();
    void gaugeScalesWithTheScreen_data();
    void gaugeScalesWithTheScreen();

private:
    // Runs `action` while a poller answers the result dialog (and records it) and the messages.
    ResultSeen WithResultDialog(const std::function<void()> &action);
    // Refills the tree, so the rows reflect the current drive list, then selects the named row as
    // a click would.
    void SelectRow(const QString &name);

    // m_dir holds the images and the made-up machines. m_config holds the settings, which is where
    // the history and counts are read back from.
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    // Built once in initTestCase and shared by all tests. init resets its buttons and shows it
    // again.
    CreateImageWindow *m_page = nullptr;
    // Registered as theApp.g_pPhotoRecoveryWindow, so whatever the progress window asks of the
    // drive page lands in calls.
    FakeDrivePage m_drivePage;
    // An empty answer acts as a cancel: Continue then does nothing more.
    QString m_answer;    // what the save dialog answers
    QString m_suggested; // what it was offered
    // Number of times the save dialog was asked for since init. It tells whether Continue got as
    // far as choosing a file.
    int m_asked = 0;
};

// The environment variable is set before anything else runs, so all settings written during the
// run land in m_config.
void TestImagingPages::initTestCase()
{
    // Settings of our own, not the test-mode folder every test of the machine shares.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    InitPictureResources();
    // A scale of 1 keeps every size at its 96 DPI value. The gauge test raises it only briefly.
    theApp.g_fDpiScale = 1.0f;
    // Keeps the time and date in suggested file names the same on every run, so suggestedName can
    // compare whole names.
    FixImagingClock();
    theApp.g_pPhotoRecoveryWindow = &m_drivePage;
    // Replaces the save dialog for the whole run: it counts the call, keeps the offered name and
    // returns m_answer.
    g_chooseImageFile = [this](QWidget *, const QString &, const QString &suggested, const QString &) {
        ++m_asked;
        m_suggested = suggested;
        return m_answer;
    };
    m_page = new CreateImageWindow;
}

// Each test starts with an empty drive list and ids counting from 1. The selection test moves that
// start to 0 on purpose.
void TestImagingPages::init()
{
    FreeDriveLists();
    g_nNextDriveId = 1;
    m_asked = 0;
    m_answer.clear();
    m_drivePage.calls.clear();
    m_drivePage.hide();
    theApp.g_strImageDestPath.clear();
    // Cleared so that a stop left over from an earlier test cannot end the next imaging.
    theApp.g_bStop = 0;
    // The page is reused, so the buttons are put back before each test, which then sets its own
    // selection.
    m_page->ResetButtons();
    m_page->show();
}

// Waits for the worker thread before anything is reset, so no worker still reads the drive list,
// the stop flag or the roots while they change.
void TestImagingPages::cleanup()
{
    m_page->ProgressWindow()->Worker().wait();
    m_page->ProgressWindow()->Worker().m_wrapSink = nullptr;
    m_page->ProgressWindow()->hide();
    m_page->hide();
    // Restores the default roots and machine, which several tests replace with made-up ones.
    LinuxDrives::SetRoots(DriveRoots{});
    LinuxDrives::Install(LinuxMachine{});
    FreeDriveLists();
    // Bad sectors found by an imaging would otherwise carry into the next test.
    theApp.g_BadSectorList.clear();
}

void TestImagingPages::SelectRow(const QString &name)
{
    m_page->FillDriveTree();
    QTreeWidgetItem *row = RowNamed(m_page->DriveTreeWidget, name);
    QVERIFY2(row, qPrintable(name));
    m_page->GetDriveForRecovery(row, 0);
}

// The timer fires only while action runs the event loop, through QTRY waits, qWait or a modal
// exec, so action must do one of these. Every small or medium message is recorded and closed with
// OK. The result dialog is recorded only the first time it is seen, then closed. The timer stops
// when it goes out of scope at return.
ResultSeen TestImagingPages::WithResultDialog(const std::function<void()> &action)
{
    ResultSeen seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *small = qobject_cast<ExtendedSmallMessageDlg *>(modal); small && small->isVisible()) {
            seen.messages << small->textEdit->toPlainText();
            small->OkButton->click();
            return;
        }
        if (auto *medium = qobject_cast<ExtendedMediumMessageDlg *>(modal); medium && medium->isVisible()) {
            seen.messages << medium->textEdit->toPlainText();
            medium->OkButton->click();
            return;
        }
        auto *dialog = qobject_cast<ImageSuccessDialog *>(modal);
        if (!dialog || seen.shown)
            return;
        seen.shown = true;
        seen.finished = !dialog->MainInfoLabel->isHidden();
        seen.partial = !dialog->MainInfoLabelPartial->isHidden();
        // The dialog's path label carries U+200B characters; removing them lets the path compare
        // with the plain string.
        seen.path = dialog->PathLabel->text().remove(QChar(0x200B));
        seen.reason = dialog->ReasonLabel->isHidden() ? QString() : dialog->ReasonLabel->text();
        dialog->OkButton->click();
    });
    poll.start(5);
    action();
    return seen;
}

// Rows are grouped by kind in a fixed order (Removable Disk, Local Disk, Physical Disk), each
// group keeping list order. In the first row, both removable disks share one group even though a
// volume and a fixed disk come between them.
void TestImagingPages::treeOfKinds_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("two removable disks, two volumes, a fixed disk")
        << "removable,C,fixed,D,removable,optical" << QStringList{"Removable Disk|||",
                                                                  "  Drive 1|Removable Disk|--|488.2 KB",
                                                                  "  Drive 2|Removable Disk|--|488.2 KB",
                                                                  "Local Disk|||",
                                                                  "  SYSTEM (C:)|Local Disk|NTFS|500 MB",
                                                                  "  DATA (D:)|Local Disk|NTFS|500 MB",
                                                                  "Physical Disk|||",
                                                                  "  ST500 (Z3T7)|Local Disk|--|465.7 GB"};
    QTest::newRow("no removable disk: no group for them")
        << "C,fixed"
        << QStringList{"Local Disk|||", "  SYSTEM (C:)|Local Disk|NTFS|500 MB", "Physical Disk|||",
                       "  ST500 (Z3T7)|Local Disk|--|465.7 GB"};
    // An empty model leaves the row's name as a blank before the serial in brackets, which shows
    // as three leading blanks after the indent.
    QTest::newRow("an identity that could not be read")
        << "untitled" << QStringList{"Physical Disk|||", "   (Untitled)|Local Disk|--|465.7 GB"};
    // Optical drives and disk images give no rows, and no group heading appears for them either.
    QTest::newRow("images and optical drives are not imaged here") << "optical,image" << QStringList{};
    QTest::newRow("an empty list") << "" << QStringList{};
}

void TestImagingPages::treeOfKinds()
{
    QFETCH(QString, list);
    QFETCH(QStringList, rows);
    // Qt::SkipEmptyParts makes the empty list add no entry at all.
    for (const QString &item : list.split(',', Qt::SkipEmptyParts)) {
        if (item == "removable")
            AddDisk(RemovableDisk, 1000, "488.2 KB");
        else if (item == "fixed")
            AddDisk(FixedDisk, 976773168, "465.7 GB", "ST500", "Z3T7");
        else if (item == "untitled")
            AddDisk(FixedDisk, 976773168, "465.7 GB", "", "Untitled");
        else if (item == "C" || item == "D")
            AddVolume(Volume, 2048, 1026048, item == "C" ? "SYSTEM" : "DATA", item + ":\\", "NTFS", "500 MB");
        else if (item == "optical")
            AddVolume(OpticalDrive, 0, 358400, "CD", "G:\\", "CDFS", "700 MB");
        else if (item == "image")
            AddDisk(FixedDiskImage, 4096, "2 MB");
    }
    // The tree is built from the global list that the AddDisk and AddVolume calls just filled.
    m_page->FillDriveTree();
    QCOMPARE(Rows(m_page->DriveTreeWidget), rows);
    // The fill names the entries for Continue and the trailer.
    if (!rows.isEmpty() && list.startsWith("removable"))
        QCOMPARE(FieldText(g_pDriveList->Name), QString("Drive 1"));
}

// A disk without a model and a volume without a label get the names and tool tips the drive page
// gives them, so the imaging page and the drive list that opens after it agree.
void TestImagingPages::namedAsOnTheDrivePage()
{
    // A machine with disk vda and its volume vda1 as D:. Its names replace the entries' own: the
    // "Local Disk" label and the empty model.
    LinuxMachine machine;
    LinuxDisk vda;
    vda.number = 0;
    vda.name = "vda";
    vda.node = "/dev/vda";
    vda.identityReadable = true;
    machine.disks.push_back(vda);
    LinuxVolume bare;
    bare.letter = 'D';
    bare.name = "vda1";
    bare.node = "/dev/vda1";
    bare.fileSystem = "NTFS";
    machine.volumes.push_back(bare);
    LinuxDrives::Install(machine);
    // The disk keeps the default drive number 0x80, set here explicitly.
    DiskDetailOf(AddDisk(FixedDisk, 976773168, "465.7 GB", "", "Untitled"))->DriveNumber = 0x80;
    VolumeDetailOf(AddVolume(Volume, 2048, 1026048, "Local Disk", "D:\\", "NTFS", "500 MB"))->Letter = 3;
    m_page->FillDriveTree();

    const std::pair<const char *, const char *> expected[] = {
        {"vda (/dev/vda)", "vda (/dev/vda)\nDevice: /dev/vda\nSize: 465.7 GB"},
        {"vda1 (D:)", "vda1 (D:)\nDevice: /dev/vda1\nFile system: NTFS\nSize: 500 MB"},
    };
    // Each tool tip repeats the row name on its first line, then the device node, the file system
    // for a volume only, and the size.
    for (const auto &[name, toolTip] : expected) {
        QTreeWidgetItem *row = RowNamed(m_page->DriveTreeWidget, name);
        QVERIFY2(row, name);
        QCOMPARE(row->toolTip(0), QString(toolTip));
    }
    // The name the fill gives the entry matches the row's, so the drive list opened after imaging
    // names it the same way.
    QCOMPARE(FieldText(g_pDriveList->Name), QString("vda (/dev/vda)"));
}

void TestImagingPages::selection()
{
    // The ids start at 0 here, so the first entry gets id 0. A group row must not be mistaken for
    // it.
    g_nNextDriveId = 0; // the ids have wrapped: an entry has id 0
    DriveEntry *card = AddDisk(RemovableDisk, 20480, "10 MB");
    DriveEntry *volume = AddVolume(Volume, 2048, 71680, "PHOTOS", "E:\\", "FAT32", "34 MB");
    QCOMPARE(card->Id, uint8_t(0));
    m_page->FillDriveTree();
    QTreeWidget *tree = m_page->DriveTreeWidget;

    // A group row selects nothing, not even the entry with id 0.
    m_page->GetDriveForRecovery(RowNamed(tree, "Removable Disk"), 0);
    QVERIFY(!g_pSelectedDrive);
    QVERIFY(!m_page->ContinueButton->isEnabled() && !m_page->AdvanceSettingsButton->isEnabled());

    // A click on the volume takes its whole range, also after a narrower region was chosen.
    QTreeWidgetItem *row = RowNamed(tree, "PHOTOS (E:)");
    m_page->GetDriveForRecovery(row, 0);
    QCOMPARE(g_pSelectedDrive, volume);
    // A narrower region set before the double click must be replaced, not kept.
    theApp.g_nRegionStart = 3000;
    theApp.g_nRegionEnd = 4000;
    m_page->StartRecovery(row, 0); // a double click selects as a click does
    // The volume's own range: StartSector 2048 to EndSector 71680.
    QCOMPARE(quint64(theApp.g_nRegionStart), 2048ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), 71680ull);
    QVERIFY(m_page->ContinueButton->isEnabled() && m_page->AdvanceSettingsButton->isEnabled());

    // A disk: 0 .. its total.
    m_page->GetDriveForRecovery(RowNamed(tree, "Drive 1"), 0);
    QCOMPARE(g_pSelectedDrive, card);
    // For a disk the scan ends at its TotalSectors, here 20480.
    QCOMPARE(quint64(theApp.g_nScanEnd), 20480ull);

    // Refresh rebuilds the list from the machine and leaves both buttons off.
    SmallMachine machine(m_dir.filePath("empty-machine"));
    LinuxDrives::SetRoots(machine.roots);
    m_page->RefreshDriveButton->click();
    // The rebuild runs on another thread, so the test waits for it for up to 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
    QVERIFY(!g_pSelectedDrive);
    QVERIFY(!m_page->ContinueButton->isEnabled() && !m_page->AdvanceSettingsButton->isEnabled());
    QVERIFY(m_page->RefreshDriveButton->isEnabled());

    // With no row selected, the scan start of the page names the missing disk.
    DialogResponder responder;
    m_page->StartScanOnDrive();
    QCOMPARE(responder.texts("small"),
             QStringList{"\n\nNo disk selected! Please select a disk to continue."});
}

// Continue images the row that is shown selected, also when the arrow keys moved the selection
// there from the row clicked last.
void TestImagingPages::keysSelectWhatContinueImages()
{
    AddDisk(RemovableDisk, 20480, "10 MB");
    DriveEntry *volume = AddVolume(Volume, 2048, 71680, "PHOTOS", "E:\\", "FAT32", "34 MB");
    m_page->FillDriveTree();
    // The mouse click needs real geometry, so the window must be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(m_page));
    QTreeWidget *tree = m_page->DriveTreeWidget;
    QTreeWidgetItem *card = RowNamed(tree, "Drive 1");
    // Scrolls first so visualItemRect gives a point inside the viewport.
    tree->scrollToItem(card);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(card).center());
    // The click selected the card, whose region ends at its 20480 sectors.
    QCOMPARE(quint64(theApp.g_nRegionEnd), 20480ull);
    // Down to the "Local Disk" heading, then to the volume.
    QTest::keyClick(tree, Qt::Key_Down);
    QVERIFY(!g_pSelectedDrive);
    QVERIFY(!m_page->ContinueButton->isEnabled());
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->selectedItems().value(0), RowNamed(tree, "PHOTOS (E:)"));
    QCOMPARE(g_pSelectedDrive, volume);
    QCOMPARE(quint64(theApp.g_nRegionStart), 2048ull);
    QCOMPARE(quint64(theApp.g_nRegionEnd), 71680ull);
    QVERIFY(m_page->ContinueButton->isEnabled());
    // m_answer is empty here, so the dialog is asked once and nothing else happens.
    m_page->ContinueButton->click(); // no file chosen: nothing more
    QCOMPARE(m_asked, 1);
    // The colon in "E:" becomes "-" in the offered name.
    QVERIFY(m_suggested.contains("PHOTOS (E-) FAT32, 34 MB"));
}

// The list is rebuilt off the window's thread: while a disk keeps the rebuild waiting, the page
// answers, says so, lists nothing, images nothing and cannot be left.
void TestImagingPages::refreshLeavesThePageAnswering()
{
    // The made-up machine has disk sda, so the refresh has something to find once it can go on.
    SmallMachine machine(m_dir.filePath("gated-machine"));
    machine.addDisk("sda", "8:0", 8192, false);
    LinuxDrives::SetRoots(machine.roots);
    DriveEntry *card = AddDisk(RemovableDisk, 20480, "10 MB");
    SelectRow("Drive 1");
    QCOMPARE(g_pSelectedDrive, card);

    // The gate holds the rebuild's read of the machine's mountinfo until Open is called. That
    // keeps the refresh running for as long as the test needs.
    FifoGate gate(machine.roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw\n");
    QVERIFY(gate.made());
    // Continue is grabbed while enabled, so its look during the refresh can be compared with it.
    const QImage continueOn = m_page->ContinueButton->grab().toImage();
    QTest::mouseClick(m_page->RefreshDriveButton, Qt::LeftButton);
    // qWait runs the event loop. The checks that follow show the page keeps working while the
    // rebuild waits.
    QTest::qWait(50); // the window goes on handling its events
    QVERIFY(m_page->IsRefreshing());
    QCOMPARE(m_page->DriveTreeWidget->topLevelItemCount(), 0);
    QVERIFY(!g_pSelectedDrive);
    // The list the window had stays whole until the new one takes its place.
    QCOMPARE(g_pDriveList, card);
    QCOMPARE(FieldText(DiskDetailOf(card)->SizeText), QString("10 MB"));
    // Continue, which does nothing meanwhile, does not look as if it would.
    QVERIFY(m_page->ContinueButton->grab().toImage() != continueOn);
    QVERIFY(m_page->m_pRefreshingNotice->isVisible());
    QCOMPARE(m_page->m_pRefreshingNotice->m_text->text(), QString("   Refreshing list..."));
    for (QWidget *w : {static_cast<QWidget *>(m_page->RefreshDriveButton),
                       static_cast<QWidget *>(m_page->ContinueButton),
                       static_cast<QWidget *>(m_page->AdvanceSettingsButton),
                       static_cast<QWidget *>(m_page->m_tools.back)})
        QVERIFY(!w->isEnabled());
    // Called directly, since the disabled button would ignore a click. m_asked stays 0, which
    // shows no save dialog was opened.
    m_page->OnContinue();
    QCOMPARE(m_asked, 0);

    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsRefreshing(), 60000);
    // The new row is named after the machine's disk node under its dev root.
    QVERIFY(RowNamed(m_page->DriveTreeWidget, "sda (" + machine.roots.dev + "/sda)"));
    QVERIFY(!m_page->m_pRefreshingNotice->isVisible());
    QVERIFY(m_page->RefreshDriveButton->isEnabled() && m_page->m_tools.back->isEnabled());
    // The refresh leaves no row selected, so Continue stays off.
    QVERIFY(!m_page->ContinueButton->isEnabled());
}

// Slashes in a label and the colon of the root become "-", so the offered name stays one file
// inside the folder. A disk is offered under its model with the serial in brackets.
void TestImagingPages::suggestedName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::newRow("a volume: file system, size, time and date")
        << "Data|E:\\|NTFS|931.51 GB"
        << "Data (E-) NTFS, 931.51 GB ,14-05-09 Tue Jun 23 2015";
    QTest::newRow("a label with a slash stays in the folder")
        << "a/../b|F:\\|FAT32|1 GB"
        << "a-..-b (F-) FAT32, 1 GB ,14-05-09 Tue Jun 23 2015";
    QTest::newRow("a disk: its name only") << "disk"
                                           << "ST500 (Z3T7) ,14-05-09 Tue Jun 23 2015";
}

void TestImagingPages::suggestedName()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    // Four fields describe a volume. Anything else stands for the fixed disk.
    const QStringList f = source.split('|');
    if (f.size() == 4)
        AddVolume(Volume, 0, 100, f[0], f[1], f[2], f[3]);
    else
        AddDisk(FixedDisk, 100, "50 KB", "ST500", "Z3T7");
    m_page->FillDriveTree();
    // Selects the only entry: the first child of the first group.
    m_page->GetDriveForRecovery(m_page->DriveTreeWidget->topLevelItem(0)->child(0), 0);
    m_answer.clear(); // cancelled: nothing further happens
    DialogResponder responder;
    m_page->ContinueButton->click();
    QCOMPARE(m_asked, 1);
    // The name is offered inside the Desktop folder that QStandardPaths reports.
    QCOMPARE(m_suggested, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/" + name);
    // A cancel shows no message and leaves the page on screen.
    QVERIFY(responder.shown.isEmpty());
    QVERIFY(m_page->isVisible());
}

// The placeholders are filled in at run time, because the temporary folder's path is only known
// then. .img is appended unless the name already ends in lower-case ".img", and blanks around the
// answer are trimmed. A name of 128 characters is accepted, and 129 is refused with a message.
void TestImagingPages::continueChecks_data()
{
    QTest::addColumn<QString>("answer"); // "<dir>" is the temporary folder
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<QString>("started"); // the path handed over; empty when refused
    QTest::addColumn<QString>("message");
    QTest::newRow("no extension: .img appended") << "<dir>/disk" << 8ull << "<dir>/disk.img"
                                                 << "";
    QTest::newRow("upper-case extension: .img appended") << "<dir>/x.IMG" << 8ull << "<dir>/x.IMG.img"
                                                         << "";
    QTest::newRow(".img inside the name only: appended")
        << "<dir>/my.img.files" << 8ull << "<dir>/my.img.files.img"
        << "";
    QTest::newRow("blanks around the answer") << "  <dir>/b.img  " << 8ull << "<dir>/b.img"
                                              << "";
    QTest::newRow("a folder, no file name: nothing") << "<dir>/" << 8ull << ""
                                                     << "";
    QTest::newRow("128 characters") << "<dir>/<pad128>" << 8ull << "<dir>/<pad128>"
                                    << "";
    QTest::newRow("129 characters") << "<dir>/<pad129>" << 8ull << ""
                                    << "Exceeded limit of file name or file location.";
    // 2^31 sectors of 512 bytes make 1 TiB. The row expects this to be more than the temporary
    // folder has free.
    QTest::newRow("more than the destination holds") << "<dir>/big.img" << (1ull << 31) << ""
                                                     << "Not Enough Space Available";
    QTest::newRow("2^32 sectors: more than one image describes") << "<dir>/huge.img" << (1ull << 32) << ""
                                                                 << "The region is too large for one image.";
}

void TestImagingPages::continueChecks()
{
    QFETCH(QString, answer);
    QFETCH(quint64, sectors);
    QFETCH(QString, started);
    QFETCH(QString, message);
    const QString dir = m_dir.path();
    // Pads so that dir + "/" + pad + ".img" is exactly n characters. With a 20-character dir and n
    // = 128, the pad is 128 - 20 - 1 - 4 = 103 characters.
    auto expand = [&](QString s) {
        s.replace("<dir>", dir);
        for (int n : {128, 129}) {
            const QString tag = QStringLiteral("<pad%1>").arg(n);
            if (s.contains(tag))
                s.replace(tag, QString(n - dir.size() - 1 - 4, 'p') + ".img");
        }
        return s;
    };
    answer = expand(answer);
    started = expand(started);
    // Confirms the expansion really gives 128 characters, so the limit checked is the one
    // intended.
    if (QTest::currentDataTag() == QString("128 characters"))
        QCOMPARE(started.size(), 128);
    // A disk held in memory, read as drive 0x84.
    const QByteArray medium = NumberedSectors(8);
    ServedMedium served(0x84, std::make_shared<MemorySectorSource>(medium));
    AddDisk(RemovableDisk, sectors, "4 KB", "", "", 0x84);
    SelectRow("Drive 1");
    m_answer = answer;
    // Cleared so the refused rows can show that no imaging was requested.
    g_bImagingRequested = 0;
    const ResultSeen seen = WithResultDialog([&] {
        m_page->ContinueButton->click();
        // Only an accepted path starts a worker, so only then does the test wait for the copy and
        // the progress window to finish.
        if (!started.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!m_page->ProgressWindow()->Worker().isRunning() &&
                                         !m_page->ProgressWindow()->isVisible(),
                                     60000);
    });
    if (started.isEmpty()) {
        QCOMPARE(g_bImagingRequested, uint8_t(0));
        QVERIFY(m_page->isVisible());
        QVERIFY(!seen.shown);
        if (message.isEmpty())
            QVERIFY(seen.messages.isEmpty());
        else
            QVERIFY2(seen.messages.value(0).contains(message), qPrintable(seen.messages.value(0)));
        return;
    }
    QVERIFY(seen.messages.isEmpty());
    QVERIFY(seen.finished);
    // A long path, such as the 128-character one, may be shown shortened with an ellipsis
    // (U+2026).
    QVERIFY(seen.path == started || seen.path.contains(QChar(0x2026))); // long paths are shortened
    QCOMPARE(theApp.g_strImageDestPath, started);
    // The image begins with the medium's bytes. The file may be longer than the medium.
    QVERIFY(ReadFileBytes(started).startsWith(medium));
    QVERIFY(!m_page->isVisible());
}

// A destination is refused when its storage is the source itself, either as a partition of a loop
// device backed by the source file or as the source file itself.
void TestImagingPages::destinationOnTheSource_data()
{
    QTest::addColumn<QString>("source"); // the disk node: "backing" file or "other" file
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the folder's storage is a partition of a loop device over the source")
        << "backing"
        << "<dir>/a.img" << true;
    QTest::newRow("the source's own file") << "other"
                                           << "<other>" << true;
    QTest::newRow("another source") << "other"
                                    << "<dir>/b.img" << false;
}

void TestImagingPages::destinationOnTheSource()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, refused);
    // stat gives the device number of the temporary folder. Major 0 means it lies on no block
    // device, and then the loop layout below cannot be built.
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(m_dir.path()).constData(), &st) == 0);
    if (major(st.st_dev) == 0)
        QSKIP("the temporary folder lies on no block device here");
    // A made-up sysfs in which the temporary folder's device is partition 1 of loop0, whose backing
    // file is the "backing" source.
    const QString backing = m_dir.filePath("backing.img"), other = m_dir.filePath("other.img");
    QVERIFY(WriteFileBytes(backing, NumberedSectors(8)) && WriteFileBytes(other, NumberedSectors(8)));
    // Each data row gets its own machine folder, named from a hash of the row's tag, so the rows
    // do not share a sysfs.
    SmallMachine machine(
        m_dir.filePath(QStringLiteral("loop-machine-%1").arg(qHash(QString(QTest::currentDataTag())))));
    const QString number = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    const QString loop = machine.roots.sys + "/devices/virtual/block/loop0";
    auto write = [](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(path).path());
        return WriteFileBytes(path, text);
    };
    QVERIFY(write(loop + "/dev", "7:0\n") && write(loop + "/loop/backing_file", backing.toUtf8() + "\n"));
    QVERIFY(write(loop + "/loop0p1/dev", number.toLatin1() + "\n") &&
            write(loop + "/loop0p1/partition", "1\n"));
    QDir().mkpath(machine.roots.sys + "/dev/block");
    QVERIFY(QFile::link(loop + "/loop0p1", machine.roots.sys + "/dev/block/" + number));
    QVERIFY(QFile::link(loop, machine.roots.sys + "/dev/block/7:0"));
    LinuxDrives::SetRoots(machine.roots);

    const QString node = source == "backing" ? backing : other;
    // Here the medium is served from a file path, so the source file is the disk node.
    ServedMedium served(0x85, node);
    AddDisk(RemovableDisk, 8, "4 KB", "", "", 0x85);
    SelectRow("Drive 1");
    m_answer = QString(destination).replace("<dir>", m_dir.path()).replace("<other>", other);
    const ResultSeen seen = WithResultDialog([&] {
        m_page->ContinueButton->click();
        if (!refused)
            QTRY_VERIFY_WITH_TIMEOUT(!m_page->ProgressWindow()->Worker().isRunning() &&
                                         !m_page->ProgressWindow()->isVisible(),
                                     60000);
    });
    QCOMPARE(seen.messages.size(), refused ? 1 : 0);
    if (refused) {
        QVERIFY(seen.messages.value(0).contains("Source and destination volume are same."));
        QVERIFY(m_page->isVisible());
    }
    QCOMPARE(seen.shown, !refused);
    // The source file is unchanged in every row, including when the refused destination was that
    // very file.
    QCOMPARE(ReadFileBytes(node), NumberedSectors(8));
}

void TestImagingPages::keysAndButtonsThatDoNothing()
{
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    const QPoint at = m_page->pos();
    // Maximising must leave the window where it was.
    QMetaObject::invokeMethod(m_page, "OnMaximized");
    QCOMPARE(m_page->pos(), at);
    // Escape and Return close neither the page nor the progress window.
    for (QWidget *w : {static_cast<QWidget *>(m_page), static_cast<QWidget *>(progress)}) {
        w->show();
        PressKey(w, Qt::Key_Escape);
        PressKey(w, Qt::Key_Return);
        QApplication::processEvents();
        QVERIFY(w->isVisible());
    }
    // The progress window does not close while a worker runs.
    theApp.g_bBusy = 1;
    progress->close();
    QVERIFY(progress->isVisible());
    theApp.g_bBusy = 0;
    // The window is hidden directly, since close would not have done it while the flag was set.
    progress->hide();
}

void TestImagingPages::imagingOfAHundredSectors()
{
    // During the copy the bar goes up to 100 of 6695 (1%), then the final 6694 shows 100% with the
    // end cap; the sector line follows the steps.
    const QByteArray medium = NumberedSectors(100);
    ServedMedium served(0x86, std::make_shared<MemorySectorSource>(medium));
    AddDisk(RemovableDisk, 100, "50 KB", "", "", 0x86);
    SelectRow("Drive 1");
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    QStringList texts;
    // Records the bar's text when the worker reports 100 and 6694, the two values the existing
    // comment describes.
    const QMetaObject::Connection watch =
        connect(&progress->Worker(), &QCreateImageThread::CreateImageProgressValue, progress, [&](ulong v) {
            if (v == 100 || v == 6694)
                texts << progress->ProgressBar()->composeValueText(progress->ProgressBar()->value());
        });
    m_answer = m_dir.filePath("hundred.img");
    const ResultSeen seen = WithResultDialog([&] {
        m_page->ContinueButton->click();
        // Just after the click the progress window is up and the page hidden, while the copy runs
        // on the worker.
        QVERIFY(progress->isVisible() && !m_page->isVisible());
        QVERIFY(progress->StopButton->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
    });
    disconnect(watch);
    // The bar's slot runs before the watcher: 100 of 6695 is 1%, the final 6694 reads 100%.
    QCOMPARE(texts, (QStringList{"1%\nComplete", "100%\nComplete"}));
    QVERIFY(seen.finished && !seen.partial);
    QVERIFY(seen.reason.isEmpty());
    QCOMPARE(progress->ProgressBar()->maximum(), 6695.0);
    QCOMPARE(progress->ProgressBar()->value(), 6694.0);
    QVERIFY(progress->ProgressBar()->endCapShown(6694));
    QCOMPARE(progress->ReadingSectorLabel->text(), QString("Reading Sector  100  of  100"));
    QCOMPARE(progress->DriveTypeLabel1->text(), QString("Removable Disk"));
    QCOMPARE(progress->DriveTypeLabel2->text(), QString(" : Drive 1"));
    QCOMPARE(progress->EndSectorLabel2->text(), QString(" : 100"));
    // In order: the drive page is reset, refreshed while already visible, then told to select the
    // new image by its path.
    QCOMPARE(m_drivePage.calls,
             (QStringList{"ResetPage", "RefreshDriveList(1)", "SelectDriveByName " + m_answer}));
    QCOMPARE(theApp.g_bNoRemovablePrompt, uint8_t(1));
    // The imaging history read back from the settings now holds the new image's path.
    QVERIFY(ReadHistory(UserSettingsKey::Imaging).contains(m_answer));
}

void TestImagingPages::stopQuestion_data()
{
    // The answer given to the stop question.
    QTest::addColumn<bool>("yes");
    QTest::newRow("No changes nothing") << false;
    QTest::newRow("Yes ends in the aborted dialog") << true;
}

void TestImagingPages::stopQuestion()
{
    QFETCH(bool, yes);
    // GatedSource holds each read until open is set. waiting above 0 means the worker is held
    // inside a read.
    auto gated = std::make_shared<GatedSource>(NumberedSectors(4096));
    ServedMedium served(0x87, gated);
    AddDisk(RemovableDisk, 4096, "2 MB", "", "", 0x87);
    SelectRow("Drive 1");
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    m_answer = m_dir.filePath(QStringLiteral("stop-%1.img").arg(yes));
    const ResultSeen seen = WithResultDialog([&] {
        m_page->ContinueButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(gated->waiting > 0, 60000);
        {
            // Scoped, so the responder answers only the stop question and not the later result
            // dialog.
            DialogResponder responder(yes ? DialogResponder::Answer::Yes : DialogResponder::Answer::No);
            progress->StopButton->click();
            QCOMPARE(responder.shown.size(), 1);
            QVERIFY(responder.shown[0].text.contains("Imaging cannot be resumed from the current stage."));
            QVERIFY(responder.shown[0].text.contains("Do you wish to abort the imaging?"));
        }
        // Yes raises the stop flag and No leaves it down, while the copy is still held.
        QCOMPARE(theApp.g_bStop.load(), uint8_t(yes ? 1 : 0));
        // Releases the held reads, so the worker goes on and reaches its end.
        gated->open = true;
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
    });
    QVERIFY(seen.shown);
    QCOMPARE(seen.partial, yes);
    QCOMPARE(seen.finished, !yes);
    // The flag is down again once the imaging has ended, whichever answer was given.
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
}

void TestImagingPages::copyEndingUnderTheStopQuestion()
{
    // The copy ends while the question is open: the end closes it first, and a Yes that comes after
    // the end stops nothing.
    auto gated = std::make_shared<GatedSource>(NumberedSectors(64));
    ServedMedium served(0x88, gated);
    AddDisk(RemovableDisk, 64, "32 KB", "", "", 0x88);
    SelectRow("Drive 1");
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    m_answer = m_dir.filePath("late-yes.img");
    // State shared with the poll below: the question seen, whether it was gone when the result
    // came, and the id of the run it belonged to.
    ExtendedMessageDlg *question = nullptr;
    bool questionClosedFirst = false;
    uint64_t run = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // The first modal message is the stop question. The current run's id is kept, and the gate
        // opens so the copy can end while the question is still up.
        if (auto *q = qobject_cast<ExtendedMessageDlg *>(modal); q && !question) {
            question = q;
            run = theApp.OpenRun();
            gated->open = true; // the copy ends now, under the open question
        } else if (auto *dialog = qobject_cast<ImageSuccessDialog *>(modal)) {
            questionClosedFirst = question && !question->isVisible();
            question->YesButton->click(); // too late
            dialog->OkButton->click();
        }
    });
    poll.start(5);
    m_page->ContinueButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(gated->waiting > 0, 60000);
    // StopButton's click returns only once the question closes, and by then the copy has ended.
    progress->StopButton->click(); // returns once the question has closed
    QVERIFY(question == nullptr || questionClosedFirst);
    QVERIFY(questionClosedFirst);
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
    QVERIFY(!progress->Worker().isRunning());
    poll.stop();
    // The imaging's run ended with it: an answer that reaches it even later raises nothing.
    QVERIFY(run != 0);
    // The run ended with the imaging, so raising a stop for it returns false and leaves the flag
    // down.
    QVERIFY(!theApp.RaiseStop(run));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));

    // The next imaging is not stopped by the late answer: it copies the whole disk.
    SelectRow("Drive 1");
    m_answer = m_dir.filePath("after-late-yes.img");
    const ResultSeen next = WithResultDialog([&] {
        m_page->ContinueButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
    });
    QVERIFY(next.finished && !next.partial);
    const QByteArray image = ReadFileBytes(m_answer);
    QVERIFY(image.startsWith(NumberedSectors(64)));
}

// Each row hands the progress window an outcome directly. The expected notice text follows from
// the counts, with numbers grouped in the English way.
void TestImagingPages::endings_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("dialog");  // "finished", "partial" or "" (a message instead)
    QTest::addColumn<QString>("message"); // a part of the message
    QTest::addColumn<bool>("drivePage");  // the drive page opens with the image
    QTest::addColumn<quint64>("badSectors");
    // Sectors inside the image that were not read and are stored as zeros.
    QTest::addColumn<quint64>("untried"); // sectors a stop or a failed write left unread inside the image
    QTest::addColumn<quint64>("leftOut"); // sectors of the region past the image's end
    QTest::addColumn<quint64>("unwritten"); // sectors inside the image a failed write could not store
    using R = ImagingOutcome::Result;
    QTest::newRow("completed") << int(R::Completed) << false << "finished"
                               << "" << true << 0ull << 0ull << 0ull << 0ull;
    // Written in the locale's way, as the scan's notices write their counts (English here).
    QTest::newRow("completed with unreadable sectors")
        << int(R::Completed) << false << "finished"
        << "20,480 unreadable sector(s) stored as zeros." << true << 20480ull << 0ull << 0ull << 0ull;
    // A stop before any sector still gives the partial dialog, but without a notice.
    QTest::newRow("stopped before a sector was copied") << int(R::Stopped) << true << "partial"
                                                        << "" << true << 0ull << 0ull << 0ull << 0ull;
    // Stopped in the first pass: the image ends at the stop, and how much of the region is not in
    // it is said, after what lies in it as zeros.
    QTest::newRow("stopped in the first pass")
        << int(R::Stopped) << true << "partial"
        << "114,688 sector(s) not read, left out of the image." << true << 0ull << 0ull << 114688ull << 0ull;
    QTest::newRow("stopped in the first pass past a bad area")
        << int(R::Stopped) << true << "partial"
        << "26 unreadable sector(s) stored as zeros. 20,422 sector(s) not read, stored as zeros. "
           "94,240 sector(s) not read, left out of the image."
        << true << 26ull << 20422ull << 94240ull << 0ull;
    // Stopped while the skipped sectors of a bad area were read again: the image holds the whole
    // range, and what was not read is said.
    QTest::newRow("stopped in the second pass")
        << int(R::Stopped) << true << "partial"
        << "1,234 unreadable sector(s) stored as zeros. 19,246 sector(s) not read, stored as zeros." << true
        << 1234ull << 19246ull << 0ull << 0ull;
    QTest::newRow("a write failed, the part written kept")
        << int(R::WriteFailedKept) << false << "partial"
        << "Writing stopped early: No space left on device. 400 sector(s) not read, left out of the image."
        << true << 0ull << 0ull << 400ull << 0ull;
    // A write of the second pass failed: the image holds the whole region, the sectors of that
    // write told apart from those not read.
    QTest::newRow("a write of the second pass failed")
        << int(R::WriteFailedKept) << false << "partial"
        << "Writing stopped early: No space left on device. 7 sector(s) not written in full. 2 unreadable "
           "sector(s) stored as zeros. 1,234 sector(s) not read, stored as zeros."
        << true << 2ull << 1234ull << 0ull << 7ull;
    // When the file could not be written and was removed, there is no result dialog and no drive
    // page: only a message.
    QTest::newRow("a write failed and the file went")
        << int(R::WriteFailedRemoved) << false << ""
        << "could not be written and was removed" << false << 0ull << 0ull << 0ull << 0ull;
    QTest::newRow("not created") << int(R::NotCreated) << false << ""
                                 << "could not be created" << false << 0ull << 0ull << 0ull << 0ull;
    QTest::newRow("not created after a stop")
        << int(R::NotCreated) << true << ""
        << "could not be created" << false << 0ull << 0ull << 0ull << 0ull;
}

void TestImagingPages::endings()
{
    QFETCH(int, result);
    QFETCH(bool, aborted);
    QFETCH(QString, dialog);
    QFETCH(QString, message);
    QFETCH(bool, drivePage);
    QFETCH(quint64, badSectors);
    QFETCH(quint64, untried);
    QFETCH(quint64, leftOut);
    QFETCH(quint64, unwritten);
    // The default locale is switched to United States English for the grouped counts. The scope
    // guard puts the old one back, even when a QCOMPARE returns early.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([locale] { QLocale::setDefault(locale); });
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    // An earlier destination, so a failure can be seen to keep it.
    theApp.g_strImageDestPath = "/earlier/image.img";
    const QString path = m_dir.filePath("ending.img");
    // What StartImaging sets, without a worker.
    g_bImagingRequested = 0;
    progress->StartImaging(nullptr, path, "0", "8");
    progress->show();
    m_page->hide();
    // The imaging count before this outcome. Only an ending that opens the drive page adds one.
    const int before = ReadUserValue(UserSettingsKey::ImagingCount, 0).toInt();
    ImagingOutcome outcome;
    outcome.result = ImagingOutcome::Result(result);
    outcome.path = path;
    // The system's text for ENOSPC. The WriteFailedKept rows expect it to read "No space left on
    // device".
    outcome.reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    outcome.badSectors = badSectors;
    outcome.untriedSectors = untried;
    outcome.leftOutSectors = leftOut;
    outcome.unwrittenSectors = unwritten;
    // The outcome is handed over first. The result slot below then shows what it describes.
    progress->OnCreateImageOutcome(outcome);
    const ResultSeen seen = WithResultDialog([&] {
        // A stop ends through the abort slot. Every other ending goes through the normal one.
        if (aborted)
            progress->OnCreateImageResult_Abort();
        else
            progress->OnCreateImageResult();
    });
    QVERIFY(!progress->isVisible());
    QCOMPARE(seen.shown, !dialog.isEmpty());
    if (!dialog.isEmpty()) {
        QCOMPARE(seen.finished, dialog == "finished");
        QCOMPARE(seen.partial, dialog == "partial");
        QCOMPARE(seen.path, path);
        QCOMPARE(seen.reason.isEmpty(), message.isEmpty());
        QVERIFY2(seen.reason.contains(message), qPrintable(seen.reason));
        // The counts are the whole of the notice, but for why a write failed.
        if (result != int(ImagingOutcome::Result::WriteFailedKept))
            QCOMPARE(seen.reason, message);
        QVERIFY(seen.messages.isEmpty());
    } else {
        // No image: a message with the path and the reason, back to the imaging page.
        const QStringList texts = seen.messages;
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].contains(message) && texts[0].contains(path) && texts[0].contains(outcome.reason),
                 qPrintable(texts[0]));
        QVERIFY(!texts[0].contains("successfully"));
        QVERIFY(m_page->isVisible());
        QCOMPARE(theApp.g_strImageDestPath, QString("/earlier/image.img"));
    }
    // The drive page is asked for something exactly when an image file is left.
    QCOMPARE(!m_drivePage.calls.isEmpty(), drivePage);
    // Only a file that is an image goes into the history.
    QCOMPARE(ReadUserValue(UserSettingsKey::ImagingCount, 0).toInt(), before + (drivePage ? 1 : 0));
}

// The first pass skips the rest of sector 1000's 8-sector block, 7 sectors, which the second pass
// reads one at a time. That gives "7 of 7". Stopping at the third of those reads leaves 7 - 3 = 4
// not read. Stopping at the second 1 MiB read leaves its 2048 sectors out, and the 7 skipped ones
// stay zeros.
void TestImagingPages::labelsOfOneImagingAfterAnother_data()
{
    QTest::addColumn<QString>("stop"); // when StoppingSource raises the stop; "" never
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("label"); // the sector label behind the result dialog
    QTest::addColumn<QString>("reason");
    QTest::newRow("finished, its bad area read again")
        << "" << false << "Reading Sector  4096  of  4096\nReading bad areas sector by sector  7 of  7"
        << "1 unreadable sector(s) stored as zeros.";
    QTest::newRow("stopped while its bad area is read again")
        << "second 3" << true << "Reading Sector  4096  of  4096\nReading bad areas sector by sector  3 of  7"
        << "1 unreadable sector(s) stored as zeros. 4 sector(s) not read, stored as zeros.";
    QTest::newRow("stopped in the first pass") << "first" << true << "Reading Sector  2048 of  4096"
                                               << "1 unreadable sector(s) stored as zeros. 7 sector(s) not "
                                                  "read, stored as zeros. 2,048 sector(s) not "
                                                  "read, left out of the image.";
}

// The sector label shows where an imaging ended, also after the second pass, and the next imaging
// starts on its own first sector at 0 %, not on what the last one showed.
void TestImagingPages::labelsOfOneImagingAfterAnother()
{
    QFETCH(QString, stop);
    QFETCH(bool, partial);
    QFETCH(QString, label);
    QFETCH(QString, reason);
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([locale] { QLocale::setDefault(locale); });
    ImageCreatingWindow *progress = m_page->ProgressWindow();
    {
        ServedMedium served(0x89, std::make_shared<StoppingSource>(stop));
        AddDisk(RemovableDisk, StoppingSource::kSectors, "2 MB", "", "", 0x89);
        SelectRow("Drive 1");
        m_answer = m_dir.filePath(QStringLiteral("labels-%1.img").arg(QTest::currentDataTag()));
        const ResultSeen seen = WithResultDialog([&] {
            m_page->ContinueButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
        });
        QCOMPARE(seen.partial, partial);
        QCOMPARE(seen.reason, reason);
        QCOMPARE(progress->ReadingSectorLabel->text(), label);
    }

    // The next imaging, of another disk, held at its first read.
    FreeDriveLists();
    m_page->show();
    auto gated = std::make_shared<GatedSource>(NumberedSectors(64));
    ServedMedium served(0x8A, gated);
    AddDisk(RemovableDisk, 64, "32 KB", "", "", 0x8A);
    SelectRow("Drive 1");
    m_answer = m_dir.filePath(QStringLiteral("next-%1.img").arg(QTest::currentDataTag()));
    const ResultSeen next = WithResultDialog([&] {
        m_page->ContinueButton->click();
        // Right after the click, and again while the worker is held at its first read, the label
        // and the bar show this imaging's start rather than the last imaging's end.
        QCOMPARE(progress->ReadingSectorLabel->text(), QString("Reading Sector  0 of  64"));
        QCOMPARE(progress->ProgressBar()->value(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(gated->waiting > 0, 60000);
        QCOMPARE(progress->ReadingSectorLabel->text(), QString("Reading Sector  0 of  64"));
        QCOMPARE(progress->ProgressBar()->value(), 0.0);
        gated->open = true;
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 60000);
    });
    QVERIFY(next.finished);
    // After the whole copy the label shows the last sector of 64.
    QCOMPARE(progress->ReadingSectorLabel->text(), QString("Reading Sector  64  of  64"));
}

void TestImagingPages::historyKeepsTheLastTen()
{
    // Both keys are removed, so the count starts from zero.
    OpenUserSettings()->remove(UserSettingsKey::Imaging);
    OpenUserSettings()->remove(UserSettingsKey::ImagingCount);
    for (int n = 1; n <= 11; ++n)
        AddImageToHistory(QStringLiteral("/images/%1.img").arg(n));
    // The expected order matches eleven writes into ten slots: the eleventh path takes the first
    // slot in place of the first path, while the count goes on to 11.
    QStringList expected{"/images/11.img"};
    for (int n = 2; n <= 10; ++n)
        expected << QStringLiteral("/images/%1.img").arg(n);
    QCOMPARE(ReadHistory(UserSettingsKey::Imaging), expected);
    QCOMPARE(ReadUserValue(UserSettingsKey::ImagingCount).toInt(), 11);
}

void TestImagingPages::resultDialog()
{
    ImageSuccessDialog dialog;
    // A path of more than 300 characters, longer than the label shows.
    const QString longPath = "/media/user/Backup drive/" + QString(300, 'x') + "/holiday-card.img";
    dialog.SetPath(longPath);
    const QString shown = dialog.PathLabel->text().remove(QChar(0x200B));
    // The shortened path keeps its start and the file name, with an ellipsis between them.
    QVERIFY(shown.startsWith("/media/user/"));
    QVERIFY(shown.endsWith("holiday-card.img"));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.size() < longPath.size());
    // A short path is shown whole.
    dialog.SetPath("/tmp/a.img");
    QCOMPARE(dialog.PathLabel->text().remove(QChar(0x200B)), QString("/tmp/a.img"));

    // Escape does not end it; OK does.
    QTimer::singleShot(0, &dialog, [&] {
        PressKey(&dialog, Qt::Key_Escape);
        QTimer::singleShot(20, &dialog, [&] {
            QVERIFY(dialog.isVisible());
            dialog.OkButton->click();
        });
    });
    // exec returns only after OK, and reports Accepted.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

void TestImagingPages::gaugeScalesWithTheScreen_data()
{
    QTest::addColumn<float>("factor");
    for (float factor : {1.0f, 1.25f, 1.5f})
        QTest::addRow("factor %g", double(factor)) << factor;
}

// The progress window grows with the screen factor, and the gauge with it: a gauge of the size of
// 96 DPI would leave a gap beside it on a larger window.
void TestImagingPages::gaugeScalesWithTheScreen()
{
    QFETCH(float, factor);
    // The scale is raised only while the window is built, then put back to 1 so the other tests
    // see 96 DPI sizes.
    theApp.g_fDpiScale = factor;
    ImageCreatingWindow window;
    theApp.g_fDpiScale = 1.0f;
    const auto *gauge = window.findChild<QRoundProgressBar *>(QStringLiteral("RoundProgressBar"));
    const auto *frame = window.findChild<QFrame *>(QStringLiteral("GraphFrame"));
    const auto *path = window.findChild<QLabel *>(QStringLiteral("DestPathLabel"));
    QVERIFY(gauge && frame && path);
    // The gauge's side scales with the factor from 210 pixels, and its top-left from (30, 27)
    // inside the frame.
    QCOMPARE(gauge->size(), QSize(Scaled(210, factor), Scaled(210, factor)));
    const QRect inFrame(gauge->mapTo(frame, QPoint(0, 0)), gauge->size());
    QCOMPARE(inFrame.topLeft(), QPoint(Scaled(30, factor), Scaled(27, factor)));
    // The whole gauge lies inside the frame and left of the path label, so no gap or overlap forms
    // beside it.
    QVERIFY(frame->rect().contains(inFrame));
    QVERIFY(inFrame.right() < path->x());
}

// With "--screenshots <folder>" on a real display: the imaging page, the progress window during a
// copy and the result dialogs at the screen's density, instead of the tests (see the developer
// notes for the Xvfb command).
static int takeScreenshots(int argc, char **argv, const QString &folder)
{
    // Called before QApplication is built.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    // The scale comes from the real screen. 1.25, for instance, names the files with 120.
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    const QString dpi = QString::number(qRound(theApp.g_fDpiScale * 96));
    // Shows the widget, waits 300 ms for it to be laid out and painted, then saves
    // "<folder>/<name>-<dpi>.png" and hides it.
    auto save = [&](QWidget *w, const QString &name) {
        w->show();
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dpi));
        w->hide();
    };
    AddDisk(RemovableDisk, 31116288, "14.83 GB");
    AddDisk(FixedDisk, 976773168, "465.7 GB", "ST500DM002-1BD142", "Z3T7QX4A");
    AddVolume(Volume, 2048, 1026048, "SYSTEM", "C:\\", "NTFS", "500 MB");
    AddVolume(Volume, 1026048, 976771072, "PHOTOS", "D:\\", "FAT32", "465.2 GB");
    CreateImageWindow page;
    page.FillDriveTree();
    // The groups come as Removable Disk, Local Disk, Physical Disk. Child 1 of Local Disk is
    // PHOTOS.
    QTreeWidgetItem *photos = page.DriveTreeWidget->topLevelItem(1)->child(1);
    photos->setSelected(true);
    page.GetDriveForRecovery(photos, 0);
    save(&page, "imaging-page");

    ImageCreatingWindow *progress = page.ProgressWindow();
    const QString path =
        QStringLiteral("/media/user/Backup/PHOTOS (D-) FAT32, 465.2 GB ,14-05-09 Tue Jun 23 2015.img");
    // With the flag at 0, StartImaging only sets the labels, as in endings.
    g_bImagingRequested = 0; // the labels only: no copy starts
    progress->StartImaging(g_pSelectedDrive, path, "1026048", "976771072");
    g_bImagingRequested = 1;
    progress->DestPathLabel->setText(QObject::tr("Creating and saving image at :"));
    progress->DestPathInfoLabel->setText(path);
    progress->StopButton->show();
    // The labels, maximum, value and sector line are fed directly, as the worker's reports would
    // be, so a copy of that size can be shown without one running.
    progress->CreateImageDisplayLableForDisk("PHOTOS (D:)", 1026048, 976771072, 71);
    progress->CreateImageMaxProgressForDisk();
    progress->CreateImageProgValForDisk(4321);
    progress->CreateImageSectorReadForDisk("Reading Sector  631231590 of  976771072", QString());
    save(progress, "imaging-progress");
    // The second pass over a bad area.
    progress->CreateImageProgValForDisk(6411);
    progress->CreateImageSectorReadForDisk(
        "Reading Sector  631231598 of  976771072\nReading bad areas sector by sector  273 of  20455",
        QString());
    save(progress, "imaging-second-pass");

    // One dialog for a complete image and one for a partial image with a notice.
    for (const bool partial : {false, true}) {
        ImageSuccessDialog dialog(progress);
        dialog.PixmapLabel->setPixmap(
            QPixmap(SetPicture(theApp.g_fDpiScale, QStringLiteral("img_SelectRegion"))));
        dialog.MainInfoLabel->setVisible(!partial);
        dialog.MainInfoLabelPartial->setVisible(partial);
        dialog.SetPath(path);
        if (partial)
            dialog.SetReason(
                QObject::tr("Writing stopped early: No space left on device. 3 unreadable sector(s) "
                            "stored as zeros."));
        save(&dialog, partial ? "imaging-partial" : "imaging-done");
    }
    {
        ImageSuccessDialog dialog(progress);
        dialog.PixmapLabel->setPixmap(
            QPixmap(SetPicture(theApp.g_fDpiScale, QStringLiteral("img_SelectRegion"))));
        // Hiding the finished label without showing the partial one.
        dialog.MainInfoLabel->hide();
        dialog.SetPath(path);
        dialog.SetReason(QObject::tr("25 unreadable sector(s) stored as zeros. 20,455 sector(s) not read, "
                                     "stored as zeros."));
        save(&dialog, "imaging-stopped-second-pass");
    }
    {
        // Stopped in the first pass, past a bad area: three counts.
        ImageSuccessDialog dialog(progress);
        dialog.PixmapLabel->setPixmap(
            QPixmap(SetPicture(theApp.g_fDpiScale, QStringLiteral("img_SelectRegion"))));
        dialog.MainInfoLabel->hide();
        dialog.SetPath(path);
        dialog.SetReason(QObject::tr("26 unreadable sector(s) stored as zeros. 20,422 sector(s) not read, "
                                     "stored as zeros. 94,240 sector(s) not read, left out of the image."));
        save(&dialog, "imaging-stopped-first-pass");
    }
    {
        // A write of the second pass failed: the longest notice, the failure and three counts.
        ImageSuccessDialog dialog(progress);
        dialog.PixmapLabel->setPixmap(
            QPixmap(SetPicture(theApp.g_fDpiScale, QStringLiteral("img_SelectRegion"))));
        dialog.MainInfoLabel->hide();
        dialog.SetPath(path);
        dialog.SetReason(
            QObject::tr("Writing stopped early: No space left on device. 7 sector(s) not written in "
                        "full. 1,250,025 unreadable sector(s) stored as zeros. 20,971,455 sector(s) not "
                        "read, stored as zeros."));
        save(&dialog, "imaging-second-pass-write-failed");
    }
    return 0;
}

// Runs the tests, unless the first two arguments ask for screenshots.
int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return takeScreenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestImagingPages test;
    // qExec runs initTestCase, then each slot with its data rows, and returns the number of
    // failures.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_imagingpages.moc"
