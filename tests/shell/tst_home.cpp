// The home window: sizes at a factor, the description line, the menu strip, page navigation with
// the signature reload, and the close handling.
#include "ShellFixture.h"
#include "ui/DialogResponder.h"

#include "common/ImageFileKit.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "ui/WindowChrome.h"
#include "shell/CustomButton.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "results/ResultViews.h"
#include "settings/QPreferencesMainWindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// QtTest runs these slots in declared order against the one MainWindow from initTestCase, so each
// test starts from the page and globals the previous one left.
class TestHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizesAtOneAndAQuarter();
    void description_data();
    void description();
    void menuStrip();
    void preferencesWaitForWork_data();
    void preferencesWaitForWork();
    void signaturesReloadBetweenTaskClicks();
    void imagesMadeEarlierListedEveryTime();
    void closeResetsOnce();

private:
    // Holds the header copy, the machine folder and the image files; it is removed with the test
    // object.
    QTemporaryDir m_dir;
    MainWindow *m_home = nullptr;
    // Follows pNext from g_pActiveHeaders until null: an empty list gives 0, and three linked
    // entries give 3.
    int recordCount() const
    {
        int n = 0;
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            ++n;
        return n;
    }
};

void TestHome::initTestCase()
{
    InitPictureResources();
    // Set before the MainWindow is built; the sizes checked in sizesAtOneAndAQuarter hold only at
    // this factor.
    theApp.g_fDpiScale = 1.25f;
    // A private copy, made owner read-write, so signaturesReloadBetweenTaskClicks can append to it
    // through ReadWrite without touching the build folder's file.
    const QString cfg = m_dir.filePath("HeaderFile.cfg");
    QVERIFY(QFile::copy(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"), cfg));
    QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner);
    theApp.g_strHeaderFilePath = cfg;
    SmallMachine machine(m_dir.filePath("machine"));
    LinuxDrives::SetRoots(machine.roots);
    theApp.g_bNoRemovablePrompt = 1;
    m_home = new MainWindow;
    m_home->show();
}

void TestHome::sizesAtOneAndAQuarter()
{
    QCOMPARE(m_home->size(), QSize(1062, 750));
    QCOMPARE(m_home->m_pRecoverButton->size(), QSize(713, 112));
    QCOMPARE(m_home->m_pImageButton->size(), QSize(332, 66));
    QVERIFY(!m_home->FirstLine->pixmap().isNull());
}

void TestHome::description_data()
{
    // Each row names a CustomButton by object name and the DescLabel text expected while the
    // pointer is over it; the recover row expects the default text throughout.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("onEnter");
    QTest::newRow("recover") << "RecoverButton" << MainWindow::DefaultDescription();
    QTest::newRow("image") << "ImageButton" << MainWindow::ImagingDescription();
    QTest::newRow("resume") << "ResumeButton" << MainWindow::ResumeDescription();
}

void TestHome::description()
{
    QFETCH(QString, button);
    QFETCH(QString, onEnter);
    auto *b = m_home->findChild<CustomButton *>(button);
    QVERIFY(b);
    // Sent straight to the button, so no real pointer move is needed; all three positions sit at
    // 5,5 inside it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    QCOMPARE(m_home->DescLabel->text(), onEnter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    QCOMPARE(m_home->DescLabel->text(), MainWindow::DefaultDescription());
}

void TestHome::menuStrip()
{
    const QList<QWidget *> strip = {m_home->m_tools.separator, m_home->m_tools.preferences, m_home->m_tools.about,
                                    m_home->m_tools.help};
    // The first click must show all four widgets and the second must hide them, so the strip
    // starts and ends hidden.
    for (bool open : {true, false}) {
        m_home->m_tools.menu->click();
        for (QWidget *w : strip)
            QCOMPARE(w->isVisible(), open);
    }
    const QRect before = m_home->geometry();
    m_home->m_title.maximize->click();
    QCOMPARE(m_home->geometry(), before);
}

void TestHome::preferencesWaitForWork_data()
{
    QTest::addColumn<int>("flag"); // 0 none, 1 busy, 2 filling a view, 3 extracting
    QTest::addColumn<bool>("shown");
    QTest::newRow("nothing runs") << 0 << true;
    QTest::newRow("a worker runs") << 1 << false;
    QTest::newRow("a view is filled") << 2 << false;
    QTest::newRow("a file is extracted") << 3 << false;
}

void TestHome::preferencesWaitForWork()
{
    QFETCH(int, flag);
    QFETCH(bool, shown);
    // Hidden first so its visibility below reflects only this OnPreferences call.
    QWidget *prefs = theApp.g_pPreferencesWindow;
    QVERIFY(prefs);
    prefs->hide();
    // Sets only the global named by the row's flag; flag 0 sets nothing.
    auto set = [flag](uint8_t value) {
        if (flag == 1)
            theApp.g_bBusy = value;
        else if (flag == 2)
            g_bFillingView = value;
        else if (flag == 3)
            g_bExtracting = value;
    };
    set(1);
    m_home->OnPreferences();
    const bool visible = prefs->isVisible();
    // Hidden and cleared before the comparison, since a failing QCOMPARE returns at once and would
    // leave the window open and the flag set for the next row.
    prefs->hide();
    set(0);
    QCOMPARE(visible, shown);
}

void TestHome::signaturesReloadBetweenTaskClicks()
{
    m_home->m_pRecoverButton->click();
    QVERIFY(!m_home->isVisible());
    QVERIFY(g_pPhotoRecoveryWindow->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!g_pPhotoRecoveryWindow->IsRefreshing(), 60000);
    const int before = recordCount();
    QVERIFY(before > 0);
    // A signature is added to the file while the drive page is up (as the preferences window does).
    QFile f(theApp.g_strHeaderFilePath);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // ReadWrite keeps the contents; the first 321 bytes are appended at the end, so a count of N
    // before must become N+1 after.
    const QByteArray first = f.read(321);
    f.seek(f.size());
    f.write(first);
    f.close();
    g_pPhotoRecoveryWindow->m_tools.back->click();
    QVERIFY(m_home->isVisible());
    QVERIFY(!g_pPhotoRecoveryWindow->isVisible());
    m_home->m_pRecoverButton->click();
    // Counted before the refresh wait, so the reload must already have happened within the click.
    QCOMPARE(recordCount(), before + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!g_pPhotoRecoveryWindow->IsRefreshing(), 60000);
    g_pPhotoRecoveryWindow->m_tools.back->click();
    QVERIFY(m_home->isVisible());
}

void TestHome::imagesMadeEarlierListedEveryTime()
{
    // The imaging history of earlier runs: an image still there, one deleted since, a file that is
    // no longer an image of ours, and the image made last in this run, which the history holds too.
    const QByteArray image = ImageFile(QByteArray(1024, 0), OpticalImage, {}, 1433600, "12/12/2026");
    const QString earlier = m_dir.filePath("earlier.img"), gone = m_dir.filePath("gone.img"),
                  foreign = m_dir.filePath("foreign.img"), last = m_dir.filePath("last.img");
    // earlier.img and last.img get the same image bytes and foreign.img gets 4096 'x' bytes;
    // gone.img is never written.
    for (const auto &[path, bytes] :
         {std::pair{earlier, image}, std::pair{foreign, QByteArray(4096, 'x')}, std::pair{last, image}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    for (const QString &path : {earlier, gone, foreign, last})
        AddPathToHistory(UserSettingsKey::Imaging, UserSettingsKey::ImagingCount, path);

    QTreeWidget *tree = g_pPhotoRecoveryWindow->DriveTreeWidget;
    // First with no last-made path, then with last.img both last made and in the history; it must
    // still be listed only once.
    for (const QString &lastMade : {QString(), last}) {
        theApp.g_strImageDestPath = lastMade;
        for (int visit = 1; visit <= 2; ++visit) {
            DialogResponder responder;
            m_home->m_pRecoverButton->click();
            QVERIFY(g_pPhotoRecoveryWindow->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!g_pPhotoRecoveryWindow->IsRefreshing(), 60000);
            QStringList listed;
            // Every child of every top-level row is collected, so the comparison also requires
            // that no group but Image File has children.
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
                    listed << tree->topLevelItem(i)->text(0) + "/" + tree->topLevelItem(i)->child(j)->text(0);
            QCOMPARE(listed, (QStringList{"Image File/" + earlier, "Image File/" + last}));
            // Files of the history that are gone or not ours are left out without a word.
            QCOMPARE(responder.shown.size(), 0);
            g_pPhotoRecoveryWindow->m_tools.back->click();
            QVERIFY(m_home->isVisible());
        }
    }
    // Cleared so no later test sees the last-made path.
    theApp.g_strImageDestPath.clear();
}

void TestHome::closeResetsOnce()
{
    // The launcher only has to exist; it is never run, because g_startLauncher is replaced below.
    QTemporaryDir appDir;
    QFile launcher(appDir.filePath("Launcher"));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.close();
    theApp.g_strAppDir = appDir.path();
    theApp.g_strLauncherExeName = QStringLiteral("Launcher");
    theApp.g_bLaunchOnClose = 1;
    QStringList started;
    auto saved = g_startLauncher;
    // Captures started by reference, so it is put back right after the close click, before started
    // goes out of scope.
    g_startLauncher = [&started](const QString &p) {
        started << p;
        return true;
    };
    m_home->m_title.close->click();
    g_startLauncher = saved;
    theApp.g_bLaunchOnClose = 0;
    QVERIFY(!m_home->isVisible());
    // Exactly one entry: the close started the launcher once, at the path joined from g_strAppDir
    // and g_strLauncherExeName.
    QCOMPARE(started, QStringList{appDir.filePath("Launcher")});
    QVERIFY(!theApp.g_pDosPartition && !theApp.g_pNtfs && !theApp.g_pExFat);
}

QTEST_MAIN(TestHome)
#include "tst_home.moc"
