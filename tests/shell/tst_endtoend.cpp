// From start-up to the scan start on a machine with one memory card: a FAT32 volume on which a JPEG
// was written and then deleted. The start-up dialog makes the home window, the recover button opens
// the drive page, the page offers the card, and Scan Now scans the whole card; then the same from
// the home window through the real results window, which shows the deleted photo.
#include "ShellFixture.h"

#include "common/DiskImageKit.h"
#include "media/GlobalApp.h"
#include "results/ScanResults.h"
#include "scanners/ScanWorkers.h"
#include "shell/CustomButton.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "shell/QRemovableRecovery.h"
#include "shell/QWaitClass.h"
#include "shell/StartUp.h"
#include "ui/DialogResponder.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void loneCardFromStartUpToScan();
    void loneCardShowsTheDeletedPhoto();
    void terminationEndsAScan();
};

namespace {
constexpr uint64_t kCardSectors = 131072; // 64 MiB: enough clusters of one sector for FAT32

// A machine with a fixed disk and one card: a FAT32 volume on which sunset.jpg was written and
// then deleted. False when the tools failed.
bool MakeLoneCard(SmallMachine &machine)
{
    machine.addDisk("sda", "8:0", 8192, false);
    machine.addDisk("sdb", "8:16", kCardSectors, true);
    const QString card = machine.roots.dev + "/sdb";
    if (!QFile::remove(card))
        return false;
    if (!Run("mkfs.fat", {"-C", "-F", "32", "-S", "512", "-s", "1", card, QString::number(kCardSectors / 2)}))
        return false;
    qputenv("MTOOLS_SKIP_CHECK", "1");
    if (!Run("mcopy", {"-i", card, QStringLiteral(QUARVEL_FIXTURES "/fat/sunset.jpg"), "::/"}))
        return false;
    if (!Run("mdel", {"-i", card, "::/sunset.jpg"}))
        return false;
    LinuxDrives::SetRoots(machine.roots);
    return true;
}

// Clicks the recover button of the home window and Scan Now in the card offer that follows; the
// drive name the offer showed.
QString ScanTheOfferedCard(QObject *context)
{
    QString offer;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, context, [&] {
        if (auto *dlg = qobject_cast<QRemovableRecovery *>(QApplication::activeModalWidget())) {
            offer = dlg->DriveNameLabel->text();
            QTest::mouseClick(dlg->m_pStartScanButton, Qt::LeftButton);
        }
    });
    answer.start(5);
    QTest::mouseClick(g_pMainWindow->m_pRecoverButton, Qt::LeftButton);
    // The offer follows the rebuild of the drive list.
    QTest::qWaitFor([&] { return !offer.isEmpty(); }, 30000);
    return offer;
}
// The scan of the lone card through the real results window, started from the home window.
struct LoneCardScan
{
    explicit LoneCardScan(QObject *context)
    {
        ResultsWindow() = ProgramResultsWindowOps();
        if (!MakeLoneCard(machine))
            return;
        g_pMainWindow->show();
        offer = ScanTheOfferedCard(context);
    }
    QTemporaryDir dir;
    SmallMachine machine{dir.path()};
    QString offer; // the drive name the card's offer showed; empty when the card was not made
};
} // namespace

void TestEndToEnd::loneCardFromStartUpToScan()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the card");
    InitPictureResources();
    QTemporaryDir dir;
    SmallMachine machine(dir.path());
    QVERIFY(MakeLoneCard(machine));
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");

    // Start-up: the preload and the fade-out make the home window once.
    auto *wait = new QWaitClass;
    wait->m_loader.m_pauseMs = 0;
    wait->show();
    QTRY_VERIFY_WITH_TIMEOUT(g_pMainWindow && g_pMainWindow->isVisible(), 30000);
    QVERIFY(!wait->isVisible());

    RecordingResults results;
    const QString offer = ScanTheOfferedCard(this);
    QCOMPARE(offer, QString("Drive 1[64 MB]"));
    QCOMPARE(results.calls, (QStringList{"new", "ResetForNewScan", "ShowDriveInformation",
                                         QStringLiteral("StartScan(0, %1)").arg(kCardSectors), "show"}));
    QVERIFY(!g_pPhotoRecoveryWindow->isVisible());
    QVERIFY(!g_pMainWindow->isVisible());
    delete wait;
}

void TestEndToEnd::loneCardShowsTheDeletedPhoto()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the card");
    QVERIFY2(g_pMainWindow, "the first test made the home window");
    const LoneCardScan scan(this);
    QCOMPARE(scan.offer, QString("Drive 1[64 MB]"));
    DialogResponder responder; // for the end of the scan (it would answer the offer too)
    ScanResults *w = g_pScanResultsWindow;
    QVERIFY(w && w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(responder.texts("other").contains("MsgDlg"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!theApp.g_bBusy && !w->RawWorker().isRunning(), 60000);

    // The card is scanned as a disk: the photo is carved into "Photos", "JPEG (1)", which the root
    // display opens with the photo's row in the details.
    QTreeWidgetItem *root = w->LeftTree->topLevelItem(0);
    QVERIFY(root);
    QStringList folders;
    for (int i = 0; i < root->childCount(); ++i)
        for (int j = 0; j < root->child(i)->childCount(); ++j)
            folders << root->child(i)->text(0) + "/" + root->child(i)->child(j)->text(0);
    QCOMPARE(folders, QStringList{"Photos (1)/JPEG (1)"});
    QTRY_COMPARE_WITH_TIMEOUT(w->RightTree->topLevelItemCount(), 1, 60000);
    const QTreeWidgetItem *row = w->RightTree->topLevelItem(0);
    QVERIFY2(row->text(0).endsWith(".JPEG", Qt::CaseInsensitive), qPrintable(row->text(0)));
    const qint64 size = QFileInfo(QStringLiteral(QUARVEL_FIXTURES "/fat/sunset.jpg")).size();
    QVERIFY2(row->text(14).toLongLong() == size || row->toolTip(0).contains(QString::number(size)),
             qPrintable(row->text(14)));
    w->FreeResults();
}

// A termination request while the card is scanned: the scan stops, its end notices close
// unanswered, and the windows close without asking whether to save the scan; the main loop ends
// with status 0. (The last test: the main loop it runs closes every window.)
void TestEndToEnd::terminationEndsAScan()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the card");
    QVERIFY2(g_pMainWindow, "the first test made the home window");
    const LoneCardScan scan(this);
    QCOMPARE(scan.offer, QString("Drive 1[64 MB]"));
    ScanResults *w = g_pScanResultsWindow;
    QVERIFY(w && w->isVisible());
    QVERIFY(w->RawWorker().isRunning());
    QTimer::singleShot(0, qApp, [] { EndOnTerminationRequest(); });
    // A loop that would not end (a question waiting for its answer) ends with 2 instead.
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(2); });
    const int status = QApplication::exec();
    QCOMPARE(status, 0);
    // Closed as windows close, not left standing by the last resort that ends the loop anyway.
    QVERIFY(!w->isVisible());
    QVERIFY(!g_pMainWindow->isVisible());
    QVERIFY(!theApp.g_bScanInfoSaved);
    QTRY_VERIFY_WITH_TIMEOUT(!w->RawWorker().isRunning(), 60000);
    theApp.g_bTerminating = 0;
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
