// From the saved-scans page to a recovered file: the page lists the image of a FAT32 volume, scans
// it through the real results window, the results are saved on leaving, the page then lists the
// saved scan, shows its details and resumes it, and a photo recovered from the resumed results is
// the one put on the volume. With the image moved away, the page names it and resumes nothing.
// "--screenshots DIR" saves pictures of the page instead (at the screen's own density).
#include "common/DiskImageKit.h"
#include "resume/ReloadWatch.h"
#include "ui/DialogResponder.h"
#include "shell/ShellFixture.h"

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ImageTrailer.h"
#include "media/MarkState.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "recovery/QSavingFilesThread.h"
#include "results/ResultsGlobals.h"
#include "results/ScanResults.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/widgets/ResumeRecoveryWindow.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr uint32_t kVolumeKiB = 65536; // 64 MiB: enough clusters of one sector for FAT32

QString g_shotsFolder;

// The image of a FAT32 volume holding sunset.jpg, as the imaging page writes it (kind 7).
bool MakeVolumeImage(const QString &path)
{
    if (!Run("mkfs.fat",
             {"-C", "-F", "32", "-S", "512", "-s", "1", "-n", "HOLIDAY", path, QString::number(kVolumeKiB)}))
        return false;
    qputenv("MTOOLS_SKIP_CHECK", "1");
    if (!Run("mcopy", {"-i", path, QStringLiteral(QUARVEL_FIXTURES "/fat/sunset.jpg"), "::/"}))
        return false;
    const uint32_t sectors = kVolumeKiB * 2;
    DriveEntry *source = AppendDriveEntry(Volume);
    VolumeDetail *volume = AttachVolumeDetail(source);
    volume->EndSector = sectors;
    volume->TotalSectors = sectors;
    volume->TotalBytes = uint64_t(sectors) * 512;
    volume->BytesPerSector = 512;
    volume->FsFamily = FsFamilyCode::Fat;
    volume->PartitionType = FatKindCode::Fat32;
    SetFieldText(volume->FileSystemName, QStringLiteral("FAT32"));
    SetFieldText(volume->Label, QStringLiteral("HOLIDAY"));
    SetFieldText(source->Name, QStringLiteral("HOLIDAY (E:)"));
    const QByteArray tail = BuildImageTail(*source, sectors, QStringLiteral("2026/12/13 Sun 08:00:00"));
    FreeDriveLists();
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(tail) == tail.size();
}

QString Sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// The bytes of a scan-information file up to the end of its entry count, and that count.
QByteArray UpToEntryCount(const QByteArray &bytes, uint32_t &count)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(drive, state) != ScanInfoReader::Result::Ok)
        return {};
    count = reader.ReadEntryCount();
    return bytes.left(bytes.size() - qsizetype(reader.bytesLeft()));
}

// `dat` as the only row of the page's saved scans, and the only row selected.
void ListOnly(ResumeRecoveryWindow &page, const QString &dat)
{
    page.ClearImageSelection();
    page.SavedScanTreeWidget->clear();
    auto *row = new QTreeWidgetItem(page.SavedScanTreeWidget);
    row->setText(3, "5");
    row->setText(4, dat);
    row->setSelected(true);
}

QTreeWidgetItem *Row(QTreeWidget *tree, const QString &path, int kind)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(4) == path && (*it)->text(3) == QString::number(kind))
            return *it;
    return nullptr;
}

// Waits for the results window's worker to end, answering the end-of-scan notice.
bool WaitForResults(ScanResults *w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        QTest::qWait(50);
        if (!theApp.g_bBusy && w->isVisible() && !w->ResumeWorker().isRunning())
            return true;
    }
    qWarning() << "busy" << theApp.g_bBusy << "visible" << w->isVisible() << "resume running"
               << w->ResumeWorker().isRunning();
    return false;
}

void Shot(QWidget *w, const QString &name)
{
    if (g_shotsFolder.isEmpty())
        return;
    const int dpi = qRound(ComputeDpiScale() * 96);
    w->grab().save(QStringLiteral("%1/%2-%3dpi.png").arg(g_shotsFolder, name).arg(dpi));
}

} // namespace

class TestResumeEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanSaveAndResume();

private:
    QTemporaryDir m_dir;
};

void TestResumeEndToEnd::initTestCase()
{
    // The page rebuilds the drive list: from a made-up machine without drives, not from this host's.
    SmallMachine machine(m_dir.filePath("machine"));
    LinuxDrives::SetRoots(machine.roots);
    InitPictureResources();
    theApp.g_fDpiScale = g_shotsFolder.isEmpty() ? 1.0f : ComputeDpiScale();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    LoadHeaderList();
    QVERIFY2(theApp.g_pActiveHeaders, "HeaderFile.cfg beside the tests");
    ResultsWindow() = ProgramResultsWindowOps();
    // The scanner objects, as the home window makes them at start-up.
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
}

void TestResumeEndToEnd::scanSaveAndResume()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the volume");
    const QString images = m_dir.path() + "/images";
    const QString saved = m_dir.path() + "/saved";
    const QString out = m_dir.path() + "/out";
    for (const QString &d : {images, saved, out})
        QVERIFY(QDir().mkpath(d));
    const QString image = images + "/holiday.img";
    QVERIFY(MakeVolumeImage(image));
    const QString imageSum = Sha256Of(image);
    AddPathToHistory(UserSettingsKey::Imaging, UserSettingsKey::ImagingCount, image);

    ResumeRecoveryWindow page;
    page.m_ThreadLoad.m_pauseMs = 100;
    page.RefreshLists();
    page.ResetPage();
    // The three boxes clicked on: every group searched.
    page.OnPhotoChecked(true);
    page.OnAudioChecked(true);
    page.OnVideoChecked(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The lists' files are read apart; the image is selected once they are shown.
    QTRY_VERIFY_WITH_TIMEOUT(!page.m_reads.Busy(), 60000);
    QTreeWidgetItem *imageRow = Row(page.ImageTreeWidget, image, RowKind::VolumeImage);
    QVERIFY(imageRow && imageRow->isSelected());
    Shot(&page, "resume-page-image");

    // Scan the image as a drive.
    {
        DialogResponder responder;
        QTest::mouseClick(page.ContinueButton, Qt::LeftButton);
        ScanResults *w = g_pScanResultsWindow;
        QVERIFY(w);
        QVERIFY(!page.isVisible());
        const bool ended = WaitForResults(w);
        QVERIFY(ended);
        QTRY_VERIFY_WITH_TIMEOUT(responder.texts("other").contains("MsgDlg"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!theApp.g_EntryById.isEmpty(), 60000);
    }
    // Leaving asks to save the scan; Yes writes it and brings the page back, which reloads the drive
    // list and then its own lists.
    g_chooseScanInfoFile = [&](QWidget *, const QString &) { return saved + "/holiday-scan"; };
    {
        ReloadWatch reloads(page);
        reloads.whileRefreshing = [&page] { Shot(&page, "resume-page-refreshing"); };
        DialogResponder yes(DialogResponder::Answer::Yes);
        g_pScanResultsWindow->OnBack();
        QTRY_VERIFY_WITH_TIMEOUT(page.isVisible(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(reloads.Over(), 60000);
        QCOMPARE(reloads.shown, QStringList{"   Refreshing list..."});
        QVERIFY(page.ProgressLabel->isHidden());
    }
    const QString dat = saved + "/holiday-scan.DAT";
    QVERIFY(QFileInfo(dat).isFile());

    // The page lists the saved scan; its row shows where it is, what was scanned and when.
    QTreeWidgetItem *scanRow = Row(page.SavedScanTreeWidget, dat, RowKind::ScanInfo);
    QVERIFY(scanRow);
    page.SavedScanTreeWidget->setCurrentItem(scanRow);
    scanRow->setSelected(true);
    emit page.SavedScanTreeWidget->itemClicked(scanRow, 0);
    QCOMPARE(page.DetailsTitleLabel->text(), QString("File Details : "));
    QCOMPARE(page.DetailsValueLabel1->text(), saved);
    QCOMPARE(page.DetailsValueLabel2->text(), g_strScanInfoSource);
    QVERIFY(!page.DetailsValueLabel2->text().isEmpty());
    QVERIFY(!page.DetailsValueLabel3->text().isEmpty());
    Shot(&page, "resume-page-scan");

    // Continue: the drive list is rebuilt first, then the saved results fill a new window.
    theApp.ResetScanState();
    {
        ReloadWatch reloads(page);
        reloads.whileRefreshing = [&page] { Shot(&page, "resume-page-checking"); };
        DialogResponder responder;
        QTest::mouseClick(page.ContinueButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isVisible(), 60000);
        QCOMPARE(reloads.shown, QStringList{"   Checking connected drives..."});
        ScanResults *w = g_pScanResultsWindow;
        QVERIFY(w);
        QVERIFY(WaitForResults(w));
        // The end notice is answered before anything else happens to the window.
        QTRY_VERIFY_WITH_TIMEOUT(responder.texts("other").contains("MsgDlg"), 60000);
        QVERIFY(responder.texts("small").isEmpty());
        bool found = false;
        for (const QString &name : std::as_const(theApp.g_NameById))
            found |= name.compare("sunset.jpg", Qt::CaseInsensitive) == 0;
        QVERIFY(found);

        // A photo recovered from the resumed results is the one on the volume.
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkNormal = MarkState::Marked;
        w->SavingWorker().Start(out);
        QVERIFY(w->SavingWorker().wait(120000));
        QStringList sums;
        for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            sums << Sha256Of(it.next());
        QVERIFY(sums.contains(Sha256Of(QStringLiteral(QUARVEL_FIXTURES "/fat/sunset.jpg"))));
        w->hide();
    }
    QCOMPARE(Sha256Of(image), imageSum);

    // A copy cut right after its entry count: only the notice that its entries are missing is
    // shown (no "No Data Found !" with it), and the empty window goes back to the page.
    {
        QFile whole(dat);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        uint32_t count = 0;
        const QByteArray cutBytes = UpToEntryCount(whole.readAll(), count);
        QVERIFY(!cutBytes.isEmpty() && count > 0);
        const QString cut = saved + "/cut-after-count.DAT";
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(cutBytes) == cutBytes.size());
        out.close();
        page.show();
        ListOnly(page, cut);
        DialogResponder responder;
        ResultsShown shown;
        ReloadWatch reloads(page);
        page.OnContinue();
        // The check of the connected drives, then the page's reload when the window goes back to it.
        QTRY_VERIFY_WITH_TIMEOUT(reloads.Over(2), 60000);
        QCOMPARE(reloads.shown, (QStringList{"   Checking connected drives...", "   Refreshing list..."}));
        QCOMPARE(shown.count, 1);
        QVERIFY(page.isVisible());
        QCOMPARE(responder.texts("small"), QStringList{"\n\n" + EntriesMissingText(0, count)});
        QVERIFY(responder.texts("other").isEmpty());
        QVERIFY(!g_pScanResultsWindow->isVisible());
    }

    // The image moved away: the page names the saved source and resumes nothing. The window made
    // for the check is never shown, not even for a moment.
    QVERIFY(QFile::rename(image, images + "/elsewhere.img"));
    page.show();
    ListOnly(page, dat);
    QWidget *before = g_pScanResultsWindow;
    {
        ReloadWatch reloads(page);
        ResultsShown shown;
        DialogResponder responder;
        page.OnContinue();
        // The reload, then the check of the source off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(reloads.Over() && !g_bResumePending, 60000);
        QCOMPARE(reloads.shown, QStringList{"   Checking connected drives..."});
        QCOMPARE(responder.texts("medium").size(), 1);
        const QString hint = responder.texts("medium").first();
        QVERIFY(hint.contains("Please make sure to connect the media"));
        QVERIFY(hint.endsWith("Drive/Media or Image Name : " + g_strScanInfoSource));
        QCOMPARE(shown.count, 0);
    }
    QVERIFY(page.isVisible());
    QVERIFY(g_pScanResultsWindow != before);
    QVERIFY(!g_pScanResultsWindow->isVisible());
    QVERIFY(page.ContinueButton->isEnabled());
    page.hide();
    delete g_pScanResultsWindow;
    g_pScanResultsWindow = nullptr;
}

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qsizetype at = args.indexOf("--screenshots");
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (at >= 0 && (i == at || i == at + 1))
            continue;
        rest.push_back(argv[i]);
    }
    if (at >= 0 && at + 1 < args.size()) {
        g_shotsFolder = args[at + 1];
        QDir().mkpath(g_shotsFolder);
    }
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    TestResumeEndToEnd test;
    int restCount = int(rest.size());
    return QTest::qExec(&test, restCount, rest.data());
}

#include "tst_resumeendtoend.moc"
