// From start-up to the scan start on a machine with one memory card: a FAT32 volume on which a JPEG
// was written and then deleted. The start-up dialog makes the home window, the recover button opens
// the drive page, the page offers the card, and Scan Now scans the whole card.
#include "ShellFixture.h"

#include "common/DiskImageKit.h"
#include "media/GlobalApp.h"
#include "media/widgets/WindowChrome.h"
#include "shell/CustomButton.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "shell/QRemovableRecovery.h"
#include "shell/QWaitClass.h"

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
};

void TestEndToEnd::loneCardFromStartUpToScan()
{
    if (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty())
        QSKIP("mkfs.fat and mtools are needed for the card");
    InitPictureResources();
    QTemporaryDir dir;
    SmallMachine machine(dir.path());
    machine.addDisk("sda", "8:0", 8192, false);
    const uint64_t sectors = 131072; // 64 MiB: enough clusters of one sector for FAT32
    machine.addDisk("sdb", "8:16", sectors, true);
    const QString card = machine.roots.dev + "/sdb";
    QVERIFY(QFile::remove(card));
    QVERIFY(Run("mkfs.fat", {"-C", "-F", "32", "-S", "512", "-s", "1", card, QString::number(sectors / 2)}));
    qputenv("MTOOLS_SKIP_CHECK", "1");
    QVERIFY(Run("mcopy", {"-i", card, QStringLiteral(QUARVEL_FIXTURES "/fat/sunset.jpg"), "::/"}));
    QVERIFY(Run("mdel", {"-i", card, "::/sunset.jpg"}));
    LinuxDrives::SetRoots(machine.roots);
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");

    // Start-up: the preload and the fade-out make the home window once.
    auto *wait = new QWaitClass;
    wait->m_loader.m_pauseMs = 0;
    wait->show();
    QTRY_VERIFY_WITH_TIMEOUT(g_pMainWindow && g_pMainWindow->isVisible(), 30000);
    QVERIFY(!wait->isVisible());

    RecordingResults results;
    QString offer;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *dlg = qobject_cast<QRemovableRecovery *>(QApplication::activeModalWidget())) {
            offer = dlg->DriveNameLabel->text();
            QTest::mouseClick(dlg->m_pStartScanButton, Qt::LeftButton);
        }
    });
    answer.start(5);
    QTest::mouseClick(g_pMainWindow->m_pRecoverButton, Qt::LeftButton);
    QCOMPARE(offer, QString("Drive 1[64 MB]"));
    QCOMPARE(results.calls, (QStringList{"new", "ResetForNewScan", "ShowDriveInformation",
                                        QStringLiteral("StartScan(0, %1)").arg(sectors), "show"}));
    QVERIFY(!g_pPhotoRecoveryWindow->isVisible());
    QVERIFY(!g_pMainWindow->isVisible());
    delete wait;
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
