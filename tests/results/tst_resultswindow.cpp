// The results window itself: which worker a scan starts, the status rows and progress, the drive
// texts, the menu strip, help and preferences, the scan-completed dialog and the busy panel.

#include "ResultsTestKit.h"

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "ui/DialogResponder.h"
#include "ui/ShellServices.h"
#include "results/FileMask.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultsLook.h"
#include "results/ResultsWindowOps.h"
#include "resume/ScanInfoFile.h"
#include "settings/QPreferencesMainWindow.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

class TestResultsWindow : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test-only locations, so settings that windows save during
    // these tests stay apart from the user's own. The DPI scale starts at 1.0, because later tests
    // compare pixel sizes against it.
    void initTestCase();
    // Runs after every test function and after every data row. It frees what the last window left
    // behind and restores the 1.0 scale, so a row that set 2.0 cannot change the sizes that the
    // next row checks.
    void cleanup();

    void startScanChoosesWorker_data();
    void startScanChoosesWorker();
    void startScanWithoutDriveDoesNothing();
    void progressBeyond32Bits();
    void labelRule();
    void driveTextsShowNamesAsWritten();
    void scanTypeFollowsRegion();
    void menuStripAndHelp();
    void resetTwiceIsReset();
    void maximizeTwiceRestores();
    void windowScalesAtFactors_data();
    void windowScalesAtFactors();
    void scanCompletedDialog();
    void busyPanel();
    void programOperationsStartAResume();
    void closingDuringAResumeEnds();
};

void TestResultsWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
}

void TestResultsWindow::cleanup()
{
    FreeStoreLeftovers();
    FreeDriveLists();
    theApp.g_fDpiScale = 1.0f;
}

// Each row gives a drive kind, a partition type code and a file-system family. It then gives the
// name of the worker expected to receive the range, which is a key into the hash in the test. Last
// come the expected scan sector size and whether the list-mode controls show.
void TestResultsWindow::startScanChoosesWorker_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("partitionType");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("worker");
    QTest::addColumn<int>("sectorSize");
    QTest::addColumn<bool>("listModes");

    // The volume record's codes; a volume in an image may keep its table's type id. The ext4 row's
    // Linux type id 0x83 and family 5 are codes no scanner knows.
    const int noType = PartitionTypeCode::None, fatType = PartitionTypeCode::Fat,
              ntfsType = PartitionTypeCode::Ntfs, fat32Id = MbrType::Fat32Lba, ntfsId = MbrType::Ntfs;
    const int noFamily = FsFamilyCode::None, fat = FsFamilyCode::Fat, exfat = FsFamilyCode::ExFat,
              ntfs = FsFamilyCode::Ntfs;
    // Whole disks and disk images with no type or family all expect the raw worker, 512-byte
    // sectors and no list-mode controls.
    QTest::newRow("fixed disk") << int(FixedDisk) << noType << noFamily << "raw" << 512 << false;
    QTest::newRow("removable disk") << int(RemovableDisk) << noType << noFamily << "raw" << 512 << false;
    QTest::newRow("disk image") << int(FixedDiskImage) << noType << noFamily << "raw" << 512 << false;
    QTest::newRow("removable image") << int(RemovableDiskImage) << noType << noFamily << "raw" << 512
                                     << false;
    QTest::newRow("FAT volume") << int(Volume) << fat32Id << fat << "fat" << 512 << true;
    // This row has the FAT type code but the NTFS family, and it still expects the FAT worker, so
    // the type code decides before the family does.
    QTest::newRow("type 4 beats the family") << int(Volume) << fatType << ntfs << "fat" << 512 << true;
    QTest::newRow("exFAT volume image") << int(VolumeImage) << ntfsId << exfat << "exfat" << 512 << true;
    QTest::newRow("NTFS volume in an image") << int(ImageVolume) << ntfsType << ntfs << "ntfs" << 512 << true;
    // Neither 0x83 nor family 5 matches a file-system worker, so the test expects the raw
    // signature scan.
    QTest::newRow("ext4 volume: signature scan") << int(Volume) << 0x83 << 5 << "raw" << 512 << false;
    // An optical drive counts in 2048-byte sectors, while the optical image row further down
    // expects 512.
    QTest::newRow("optical drive, type 4")
        << int(OpticalDrive) << fatType << noFamily << "fat" << 2048 << true;
    QTest::newRow("optical drive: signature scan")
        << int(OpticalDrive) << noType << noFamily << "raw" << 2048 << false;
    QTest::newRow("optical image") << int(OpticalImage) << noType << noFamily << "raw" << 512 << false;
    // The raw-volume kind expects the raw worker even though its family is exFAT.
    QTest::newRow("unformatted volume") << int(RawVolume) << noType << exfat << "raw" << 512 << false;
}

void TestResultsWindow::startScanChoosesWorker()
{
    QFETCH(int, kind);
    QFETCH(int, partitionType);
    QFETCH(int, family);
    QFETCH(QString, worker);
    QFETCH(int, sectorSize);
    QFETCH(bool, listModes);
    // The codes are narrowed to uint8_t; 0x83 still fits unchanged.
    SelectDrive(uint8_t(kind), uint8_t(partitionType), uint8_t(family));
    // As the drive page marks an optical drive when it is chosen.
    theApp.g_bOpticalMedia = kind == OpticalDrive;
    auto w = NewWindow();
    // This is set to 1 before the scan so that the check after StartScan shows the scan cleared
    // it.
    theApp.g_bScanInfoSaved = 1;
    // A range past 2^33 reaches the worker whole.
    const quint64 first = (quint64(1) << 33) + 5;
    const quint64 end = (quint64(1) << 34) + 7;
    w->StartScan(first, end);
    const QHash<QString, ScanWorker *> workers = {{"raw", &w->RawWorker()},
                                                  {"fat", &w->FatWorker()},
                                                  {"exfat", &w->ExFatWorker()},
                                                  {"ntfs", &w->NtfsWorker()}};
    // Exactly one worker, the expected one, must hold first and end. Every other worker must still
    // report 0 for both, which shows that StartScan handed the range to a single worker.
    for (auto it = workers.cbegin(); it != workers.cend(); ++it) {
        QCOMPARE(it.value()->FirstSector(), it.key() == worker ? first : 0);
        QCOMPARE(it.value()->EndSector(), it.key() == worker ? end : 0);
    }
    // The raw worker may already have started: it keeps the unit its scan counts in, the same.
    QCOMPARE(theApp.g_nScanSectorSize.load(), sectorSize);
    // This is cleared before the remaining checks, because a failing QCOMPARE returns at once and
    // cleanup does not reset this flag.
    theApp.g_bOpticalMedia = 0;
    QCOMPARE(int(theApp.g_bScanInfoSaved), 0);
    // The file-list button and the strip label show only for the file-system workers. The button
    // stays disabled right after the scan starts.
    QCOMPARE(w->FileListButton->isVisibleTo(w.get()), listModes);
    QCOMPARE(w->ListModeStripLabel->isVisibleTo(w.get()), listModes);
    QVERIFY(!w->FileListButton->isEnabled());
}

// With no drive list there is nothing to scan. StartScan must leave every worker's end sector at 0
// and must not start the raw thread.
void TestResultsWindow::startScanWithoutDriveDoesNothing()
{
    FreeDriveLists();
    auto w = NewWindow();
    w->StartScan(0, 100);
    QCOMPARE(w->RawWorker().EndSector(), quint64(0));
    QCOMPARE(w->FatWorker().EndSector(), quint64(0));
    QVERIFY(!w->RawWorker().isRunning());
}

void TestResultsWindow::progressBeyond32Bits()
{
    auto w = NewWindow();
    // 3000000000 is larger than the 2147483647 that a QProgressBar's int range can hold. The
    // window keeps the 64-bit values itself and gives the bar a positive range, and 1500000000 of
    // 3000000000 shows as "50%".
    w->OnProgressMaxValueForFile(3000000000u);
    w->OnProgressValueForSearching(1500000000u);
    QCOMPARE(w->ProgressMaximum(), quint64(3000000000u));
    QCOMPARE(w->ProgressValue(), quint64(1500000000u));
    QVERIFY(w->ScanProgressBar->maximum() > 0);
    QCOMPARE(w->ScanProgressBar->text(), QString("50%"));
    QCOMPARE(w->ProgressValueLabel->text(), QString("50%"));
    // A single step adds one to the stored 64-bit value, giving 1500000001.
    w->SetStepProgressBar();
    QCOMPARE(w->ProgressValue(), quint64(1500000001u));
    // A small range is shown as it is.
    w->SetMaxProgress(200);
    w->OnProgressValueForSearching(50);
    QCOMPARE(w->ScanProgressBar->maximum(), 200);
    QCOMPARE(w->ScanProgressBar->text(), QString("25%"));
}

void TestResultsWindow::labelRule()
{
    auto w = NewWindow();
    QLabel *label = w->ProcessValueLabel;
    // The folder name is 200 characters long, far wider than the label, so the text is cut and
    // ends in an ellipsis. The full text moves into the tool tip.
    const QString longText = QString("Searching folder ") + QString(200, QChar('x'));
    w->OnProcessInfo(longText);
    QVERIFY(label->text() != longText);
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->toolTip().contains(QString(200, QChar('x'))));
    w->OnProcessInfo("short");
    QCOMPARE(label->text(), QString("short"));
    // Short text is shown whole, but the window does not clear the tool tip left by the previous
    // long text.
    QVERIFY(label->toolTip().contains(QString(200, QChar('x')))); // the old tool tip stays
    QCOMPARE(w->ProcessCaptionLabel->text(), QString("Scanning Status:"));

    // An empty text hides the items-found value, and any non-empty text shows it again.
    w->OnSetFolderFound(QString());
    QVERIFY(!w->ItemsFoundValueLabel->isVisibleTo(w.get()));
    w->OnSetFolderFound("Total 2 KB in 3 File(s) in 1 Folder(s)");
    QVERIFY(w->ItemsFoundValueLabel->isVisibleTo(w.get()));
    QCOMPARE(w->ItemsFoundCaptionLabel->text(), QString("Items Found:"));
}

void TestResultsWindow::driveTextsShowNamesAsWritten()
{
    DriveEntry *drive = SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    VolumeDetail *volume = VolumeDetailOf(drive);
    // The label holds markup-like characters. This checks that they reach the screen as literal
    // text and are not treated as formatting.
    SetFieldText(volume->Label, QStringLiteral("<b>R&D</b>"));
    SetFieldText(volume->RootPath, QStringLiteral("F:\\"));
    SetFieldText(volume->SizeText, QStringLiteral("1.5 GB"));
    SetFieldText(volume->FileSystemName, QStringLiteral("FAT32"));
    auto w = NewWindow();
    w->ShowDriveInformation();
    QTextDocument shown;
    // DriveTextLabel holds rich text, so the test renders it through QTextDocument. The plain text
    // must then show "<b>R&D</b>" as written. The root path "F:\" appears as "(F:)", and the
    // newline separates name from size.
    shown.setHtml(w->DriveTextLabel->text());
    QCOMPARE(shown.toPlainText(), QString("<b>R&D</b> (F:)\nDrive Size: 1.5 GB, File System: FAT32"));
    w->OnInitialSettings();
    // The single-line info label uses plain text, so it gets the raw name, with a comma where the
    // rich label has a line break.
    QCOMPARE(w->DriveInfoValueLabel->textFormat(), Qt::PlainText);
    QCOMPARE(w->DriveInfoValueLabel->text(),
             QString("<b>R&D</b> (F:), Drive Size: 1.5 GB, File System: FAT32"));
    QCOMPARE(w->DriveInfoCaptionLabel->text(), QString("Drive Information:"));
    QVERIFY(!w->RecoverButton->isEnabled());

    // A name wider than the panel is cut in the middle and still shown as text.
    SetFieldText(volume->Label, QStringLiteral("<i>") + QString(60, QChar('W')) + QStringLiteral("</i>"));
    w->ShowDriveInformation();
    shown.setHtml(w->DriveTextLabel->text());
    QVERIFY(shown.toPlainText().startsWith("<i>"));
    QVERIFY(shown.toPlainText().contains(QChar(0x2026)));
}

void TestResultsWindow::scanTypeFollowsRegion()
{
    SelectDrive(FixedDiskImage);
    auto w = NewWindow();
    w->ShowDriveInformation();
    // g_bWholeSourceScan alone picks the scan-type text: 0 gives "Selected Region" and 1 gives
    // "Full Disk".
    g_bWholeSourceScan = 0;
    w->ShowScanInformation();
    QCOMPARE(w->ScanTypeValueLabel->text(), QString("Selected Region"));
    g_bWholeSourceScan = 1;
    w->ShowScanInformation();
    QCOMPARE(w->ScanTypeValueLabel->text(), QString("Full Disk"));
    QVERIFY(!w->ShowInfoButton->isEnabled());
}

void TestResultsWindow::menuStripAndHelp()
{
    auto w = NewWindow();
    QVERIFY(!w->ThumbViewButton->isEnabled());
    QVERIFY(!w->HelpButton->isVisibleTo(w.get()));
    // The menu button toggles the strip: the first click shows Help and About, and the second
    // click hides the strip again.
    w->MenuButton->click();
    QVERIFY(w->HelpButton->isVisibleTo(w.get()) && w->AboutButton->isVisibleTo(w.get()));
    w->MenuButton->click();
    QVERIFY(!w->PreferencesButton->isVisibleTo(w.get()));

    QStringList opened;
    // This replaces opening a URL with recording its local file path. It returns true as though
    // the page had opened.
    g_openUrlHandler = [&](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    };
    // Before any resume, help opens the drive-selection page. After the failed resume below, it
    // opens the resume page, as the final list comparison shows.
    w->OpenHelp();
    {
        // The resume refuses the missing file and ends as one that found nothing.
        DialogResponder responder;
        w->StartResume(QStringLiteral("/nonexistent/scan.dat"));
        // Waits up to 60 seconds for the responder to record one dialog text under "small", which
        // is the window's report that nothing was found.
        QTRY_COMPARE_WITH_TIMEOUT(responder.texts(QStringLiteral("small")).size(), 1, 60000);
    }
    w->OpenHelp();
    g_openUrlHandler = nullptr;
    QCOMPARE(opened,
             (QStringList{HelpPagePath(HelpContext::DriveSelection), HelpPagePath(HelpContext::Resume)}));

    // The preferences open on their Preview page, wherever they were left.
    QPreferencesMainWindow preferences;
    // Called before the window is handed to the application, so the Preview check below does not
    // depend on the page the preferences start on.
    preferences.OnUpdateOptions();
    theApp.g_pPreferencesWindow = &preferences;
    // While g_bFillingView is 1, OnPreferences leaves the window hidden. Once it is 0, the same
    // call shows the window.
    g_bFillingView = 1;
    w->OnPreferences();
    QVERIFY(!preferences.isVisible());
    g_bFillingView = 0;
    w->OnPreferences();
    QVERIFY(preferences.isVisible());
    QVERIFY(preferences.m_pPreviewButton->isChecked());
    QVERIFY(preferences.PreviewFrame->isVisible() && !preferences.UpdateFrame->isVisible());
    preferences.hide();
    theApp.g_pPreferencesWindow = nullptr;
}

void TestResultsWindow::resetTwiceIsReset()
{
    auto w = NewWindow();
    w->OnProgressMaxValueForFile(10);
    w->OnProcessInfo("busy");
    g_bThumbView = 1;
    // Resetting a second time must give the same state as resetting once. The view returns to
    // details, the texts and the 64-bit progress maximum clear, the last file type id goes back to
    // 0x7FFFCE98, and only the status frame is shown.
    w->ResetForNewScan();
    w->ResetForNewScan();
    QCOMPARE(int(g_bDetailsView), 1);
    QCOMPARE(int(g_bThumbView), 0);
    QCOMPARE(w->ProcessValueLabel->text(), QString());
    QCOMPARE(w->ProgressMaximum(), quint64(0));
    QCOMPARE(w->LastFileTypeId(), qint64(0x7FFFCE98));
    QVERIFY(w->ScanStatusFrame->isVisibleTo(w.get()));
    QVERIFY(!w->ResultsFrame->isVisibleTo(w.get()));
    QVERIFY(!w->BackButton->isEnabled());
}

void TestResultsWindow::maximizeTwiceRestores()
{
    auto w = NewWindow();
    const QRect built = g_ResultsWindowRect;
    // The window is moved after it is built. The restore must then return to g_ResultsWindowRect,
    // not to the moved position.
    w->move(built.topLeft() + QPoint(40, 30)); // the user moved it
    // The first call fills the available geometry of the primary screen, and the second call
    // restores the saved rectangle.
    w->OnMaximized();
    QCOMPARE(w->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    w->OnMaximized();
    QCOMPARE(w->geometry(), built);
    w->hide();
}

void TestResultsWindow::windowScalesAtFactors_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("preview");
    QTest::addColumn<bool>("styled");
    // The preview height is 200 times the factor, so 1.25 gives 250 and 2 gives 400. The 1.1 row
    // expects no style sheet on the thumb-view button, unlike the factors listed above it.
    QTest::newRow("1") << 1.0f << 200 << true;
    QTest::newRow("1.25") << 1.25f << 250 << true;
    QTest::newRow("1.5") << 1.5f << 300 << true;
    QTest::newRow("2") << 2.0f << 400 << true;
    QTest::newRow("1.1: no picture set") << 1.1f << 220 << false;
}

void TestResultsWindow::windowScalesAtFactors()
{
    QFETCH(float, factor);
    QFETCH(int, preview);
    QFETCH(bool, styled);
    theApp.g_fDpiScale = factor;
    auto w = NewWindow();
    QCOMPARE(w->PreviewFrame->maximumHeight(), preview);
    // The sizes are truncated with int(). For example, 80 * 1.25 = 100 and 62 * 1.1 ≈ 68.2, which
    // becomes 68.
    QCOMPARE(w->DrivePictureLabel->width(), int(80 * factor));
    QCOMPARE(w->width(), int(850 * factor));
    QCOMPARE(w->ThumbViewButton->styleSheet().isEmpty(), !styled);
    QCOMPARE(g_nThumbIconWidth, int(62 * factor));
    // The details columns widen with the rest of the window (the last shown one, 8, also takes
    // what the view has to spare); kinds, sizes and dates take at least that, more where their
    // texts need it: the size column holds the largest size whole.
    QCOMPARE(w->RightTree->columnWidth(0), int(200 * factor));
    QVERIFY(w->RightTree->columnWidth(1) >= int(50 * factor));
    QVERIFY(w->RightTree->columnWidth(4) >= int(100 * factor));
    const QFontMetrics rows(QFont(QStringLiteral("Segoe UI"), 10));
    // The size column must be at least as wide as the text for UINT64_MAX in a 10-point font, so
    // the largest possible size never gets cut off.
    QVERIFY(w->RightTree->columnWidth(4) >= rows.horizontalAdvance(ScanResults::SizeText(UINT64_MAX)));
    for (int column : {7, 8})
        QVERIFY(w->RightTree->columnWidth(column) >= int(100 * factor));
}

void TestResultsWindow::scanCompletedDialog()
{
    theApp.g_fDpiScale = 2.0f;
    auto *dialog = new MsgInfoDlg;
    // At scale 2 the dialog must measure exactly 736 × 502, with OK at 162 × 46 placed at (542,
    // 426).
    QCOMPARE(dialog->size(), QSize(736, 502));
    QCOMPARE(dialog->OkButton->size(), QSize(162, 46));
    QCOMPARE(dialog->OkButton->pos(), QPoint(542, 426));
    // The QPointer turns null once the dialog is deleted. The wait below can therefore find out
    // that closing deleted the dialog without touching a freed object.
    QPointer<MsgInfoDlg> guard(dialog);
    dialog->show();
    dialog->activateWindow();
    dialog->OkButton->setFocus();
    // Escape and other keys leave it open, at the dialog and at its focused button; Return presses OK.
    for (int key : {Qt::Key_Escape, Qt::Key_Down, Qt::Key_A}) {
        QTest::keyClick(dialog, Qt::Key(key));
        QTest::keyClick(dialog->OkButton, Qt::Key(key));
        QVERIFY2(dialog->isVisible(), qPrintable(QKeySequence(key).toString()));
    }
    // Only Return on OK closes the dialog.
    QTest::keyClick(dialog->OkButton, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 2000)); // deleted once closed
}

void TestResultsWindow::busyPanel()
{
    theApp.g_fDpiScale = 1.5f;
    auto w = NewWindow();
    FileMask *mask = w->BusyPanel();
    QVERIFY(mask && !mask->isVisible());
    // At scale 1.5 the busy panel measures 360 × 140 and starts hidden.
    QCOMPARE(mask->size(), QSize(360, 140));
    mask->SearchLabel->setText("Filtering files...");
    // Stopping before any start still clears the search text and leaves OK enabled.
    mask->StopAnimation(); // before any start
    QVERIFY(mask->SearchLabel->text().isEmpty());
    QVERIFY(mask->OkButton->isEnabled());
    mask->StartAnimation();
    QVERIFY(!mask->OkButton->isEnabled());
    // Two starts followed by a single stop re-enable OK, so starts are not counted against stops.
    mask->StartAnimation();
    mask->StopAnimation();
    QVERIFY(mask->OkButton->isEnabled());
    QCOMPARE(mask->CenterTitleLabel->text(), QString("Deleted List"));
}

// The operations the pages use make the window and hand a resume to it.
void TestResultsWindow::programOperationsStartAResume()
{
    // A scan file gone between the page's check and the start: the refusal reaches the page, then
    // the window reports that nothing was found and goes back, as after an empty scan.
    DialogResponder responder;
    // createNew builds the window and stores it in g_pScanResultsWindow. The spies attach to that
    // global, and the comparison below confirms it is the same object.
    const ResultsWindowOps ops = ProgramResultsWindowOps();
    QWidget *window = ops.createNew();
    QCOMPARE(window, static_cast<QWidget *>(g_pScanResultsWindow));
    QSignalSpy refused(g_pScanResultsWindow, &ScanResults::OnErrorInFile);
    QSignalSpy back(g_pScanResultsWindow, &ScanResults::OnGoBack);
    ops.startResume(window, QStringLiteral("/nowhere/scan.dat"));
    // Resume mode is already on as soon as startResume returns, before the file has been refused.
    QCOMPARE(int(g_bResumeMode), 1);
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 60000);
    QCOMPARE(refused[0][0].toString(), QStringLiteral("Unable to open file containing scan information"));
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 60000);
    // The responder saw exactly one "small" dialog, holding the no-data text.
    QCOMPARE(responder.texts(QStringLiteral("small")), QStringList{QStringLiteral("\n\nNo Data Found !")});
    // deleteCurrent destroys the window and sets the global back to null.
    ops.deleteCurrent();
    QCOMPARE(g_pScanResultsWindow, nullptr);
    // Cleanup does not reset resume mode, so each resume test turns it off itself.
    g_bResumeMode = 0;
}

void TestResultsWindow::closingDuringAResumeEnds()
{
    // A raw scan of a disk image saved with many folders: every folder waits for the window to make
    // its row. Closing the window while they arrive must end the resume, not wait on it.
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("raw.DAT"));
    DriveEntry *image = AppendDriveEntry(FixedDiskImage);
    // The image path names a file that is never created in the temporary folder. The resume can
    // still read the saved entries.
    SetFieldText(image->Path, temp.filePath(QStringLiteral("gone.img")));
    // PathBytes is two bytes for each UTF-16 code unit of the path.
    image->PathBytes = uint32_t(2 * FieldText(image->Path).size());
    AttachDiskDetail(image);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        ScanInfoEncoder encoder(out);
        encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
        encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(image));
        constexpr uint32_t folders = 3000;
        // Root and Photos plus 3000 folders, each holding one file, give 2 + 2 × 3000 = 6002
        // entries.
        encoder.WriteEntryCount(2 + 2 * folders);
        char16_t root[] = u"Root", photos[] = u"Photos", folderName[] = u"JPEG", fileName[] = u"1.JPEG";
        // d is reused for every entry, so fields that are not reset carry over. For example,
        // bCategory stays 1 throughout, and nSize stays 1000 on each folder written after the
        // first file.
        DosDir d{};
        d.bCategory = 1;
        d.bAttributes = FatAttribute::Folder;
        d.nId = 2;
        d.pName = root;
        encoder.WriteEntry(d, false);
        d.nId = RawCategoryFolderIdPhoto;
        d.nParentId = 2;
        d.pName = photos;
        encoder.WriteEntry(d, false);
        for (uint32_t i = 0; i < folders; ++i) {
            // Folder i gets id 100 + 2i and its file gets 101 + 2i. The file's parent is that
            // folder, so folder 0 is id 100 and its file is id 101.
            d.nId = 100 + 2 * i;
            d.nParentId = RawCategoryFolderIdPhoto;
            d.bAttributes = FatAttribute::Folder;
            d.pName = folderName;
            encoder.WriteEntry(d, false);
            d.nParentId = d.nId;
            d.nId += 1;
            d.bAttributes = FatAttribute::Archive;
            d.nSize = 1000;
            d.pName = fileName;
            encoder.WriteEntry(d, false);
        }
        QVERIFY(encoder.Flush());
    }

    DialogResponder responder;
    const ResultsWindowOps ops = ProgramResultsWindowOps();
    QWidget *window = ops.createNew();
    window->show();
    // Closed between two folders, from the event loop that makes their rows.
    QEventLoop loop;
    QTimer poll;
    // With a 0 interval the timer fires on every pass of this loop. Once 20 folders have been
    // counted, the window is deleted from inside the loop that makes the rows, and the loop quits.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (theApp.g_nFoldersFound.load() >= 20) {
            poll.stop();
            ops.deleteCurrent();
            loop.quit();
        }
    });
    poll.start(0);
    ops.startResume(window, file);
    loop.exec();
    QCOMPARE(g_pScanResultsWindow, nullptr);
    // Deleting the window must leave the application not busy, and the resume must have stopped
    // before all 3000 folders were counted.
    QVERIFY(!theApp.g_bBusy);
    // It ended at the folder it was on, not after every folder left.
    QVERIFY(theApp.g_nFoldersFound.load() < 3000);
    g_bResumeMode = 0;
}

QTEST_MAIN(TestResultsWindow)
#include "tst_resultswindow.moc"
