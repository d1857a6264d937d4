/*
 * Checks the process-wide `theApp` object: its start-up values, the scroll-bar style sheet, what
 * `ResetScanState` frees and starts, which fields each thread keeps its own copy of, the tree-item
 * wait, and the stop-run bookkeeping. The three small classes only count their destructor calls,
 * so the reset tests can tell whether `ResetScanState` deleted each scanner through the deleter
 * hooks. Each test restores any global it changes. Later tests start from the values that
 * `startUpValues` confirms, so the slot order matters.
 */
#include "media/DosDir.h"
#include "media/GlobalApp.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>

// Stand-ins for the scanner classes, which live in a library above the core.
class CDosPartition
{
public:
    // Counts destructor calls across the whole run and is never reset, so the reset tests compare
    // the sum of all three counters against a known total.
    static inline int deleted = 0;
    ~CDosPartition() { ++deleted; }
};
class CexFAT
{
public:
    static inline int deleted = 0;
    ~CexFAT() { ++deleted; }
};
class NTFileSys
{
public:
    static inline int deleted = 0;
    ~NTFileSys() { ++deleted; }
};

// QtTest runs these slots in the order they are declared. `startUpValues` therefore sees `theApp`
// before any test touches it, and `resetTwiceFreesNothingMore` runs after the scanners were
// already freed once.
class TestGlobalApp : public QObject
{
    Q_OBJECT
private slots:
    void startUpValues();
    void scrollBarStyle();
    void resetFreesEntriesAndScanners();
    void resetTwiceFreesNothingMore();
    void launcher_data();
    void launcher();
    void recogniserOutputsArePerThread();
    void treeItemWait();
    void stopCountsForItsRun();
};

// Every flag, counter, pointer, container and text must start zero, null or empty. The other tests
// assume this baseline and put each field back to it when they finish.
void TestGlobalApp::startUpValues()
{
    GlobalApp &a = theApp;
    QCOMPARE(int(a.g_nScanSectorSize), 512);
    QCOMPARE(int(a.g_nFoundCategory), 1);
    // The flags have mixed types, so the array converts them all to int and one loop can compare
    // each against zero.
    const int flags[] = {a.g_bStop,
                         a.g_bBusy,
                         a.g_bOpticalMedia,
                         a.g_bImageMode,
                         a.g_bTreeItemAdded,
                         a.g_bBigEndianHost,
                         a.g_bLostFolderPass,
                         a.g_bLaunchOnClose,
                         a.g_bDiskFull,
                         a.g_bBadSectorChunk,
                         a.g_bNoRemovablePrompt,
                         a.g_bListModesEnabled,
                         a.g_bScanInfoSaved,
                         a.g_bSavingBusy,
                         a.g_bSavePending,
                         a.g_bManualUpdateCheck,
                         a.g_bRawFilesFolderMade,
                         a.g_nAddHeaderOutcome,
                         a.g_nListMode};
    for (int f : flags)
        QCOMPARE(f, 0);
    const quint64 numbers[] = {a.g_nFoundCount,      a.g_nFilesFound,      a.g_nFoldersFound,
                               a.g_nTotalBytesFound, a.g_nNextFolderId,    a.g_nPreviewCounter,
                               a.g_nMpegAudioHeader, a.g_nScanStart,       a.g_nScanEnd,
                               a.g_nStartingSector8, a.g_nEndingSector8,   a.g_nRegionStart,
                               a.g_nRegionEnd,       a.g_nRawFilesFolderId,  a.g_nStartingSectorRem,
                               a.g_nEndingSectorRem};
    for (quint64 n : numbers)
        QCOMPARE(n, quint64(0));
    // The DPI scale also starts at zero.
    QCOMPARE(a.g_fDpiScale, 0.0f);
    const void *pointers[] = {a.g_pScanResults,
                              a.g_pHeaderList,
                              a.g_pHeaderListTail,
                              a.g_pActiveHeaders,
                              a.g_pActiveHeadersTail,
                              a.g_pFolderCountsHead,
                              a.g_pFolderCountsTail,
                              a.g_pDosPartition,
                              a.g_pExFat,
                              a.g_pNtfs,
                              a.g_pRootItem,
                              a.g_pFirstEntry,
                              a.g_pLastEntry,
                              a.g_pPhotoRecoveryWindow,
                              a.g_pPreferencesWindow,
                              a.g_pAdvanceSettings};
    for (const void *p : pointers)
        QVERIFY(p == nullptr);
    QVERIFY(a.g_ChildrenByParent.isEmpty() && a.g_ParentById.isEmpty() && a.g_EntryById.isEmpty());
    QVERIFY(a.g_EntryIds.isEmpty() && a.g_BadSectorList.isEmpty() && a.g_NameById.isEmpty());
    QVERIFY(a.g_TypesByCategory.isEmpty() && a.g_CategorySet.isEmpty() && a.g_EntriesByType.isEmpty());
    QVERIFY(a.g_TypeIdList.isEmpty() && a.g_PreviewCandidates.isEmpty() && a.g_FoundSectors.isEmpty());
    const QString texts[] = {a.g_strImagePath,       a.g_strLauncherExeName,  a.g_strHeaderFilePath,
                             a.g_strWorkDir,         a.g_strFileTitle,        a.g_strAppDir,
                             a.g_strImageDestPath,   a.g_strRecoverDestPath,  a.g_strImageFirstSector,
                             a.g_strImageLastSector, a.g_strPartnerKeyPath,   a.g_strPartnerKeyPathWow,
                             g_strTranslationDir,    g_strScanInfoDate,       g_strScanInfoSource,
                             g_strUpdateVersionFile, g_strUpdateInstallerFile};
    for (const QString &t : texts)
        QVERIFY(t.isEmpty());
    // The new-version text must be null, not just empty.
    QVERIFY(g_strNewVersion.isNull());
    QVERIFY(!a.g_ScanClock.isValid());
    QVERIFY(a.parent() == nullptr);
}

void TestGlobalApp::scrollBarStyle()
{
    const QString &s = theApp.g_strScrollBarStyle;
    // The stored sheet must equal a fresh call to `ScrollBarStyleSheet()`, so the value is built
    // once and kept unchanged.
    QCOMPARE(s, ScrollBarStyleSheet());
    const char *pictures[] = {"scrollbar_bg.png",
                              "scrollbar_body.png",
                              "scrollbar_body_hover.png",
                              "scrollbar_body_pressed.png",
                              "scrollbar_upArrow_pressed.png",
                              "scrollbar_downArrow_hover.png",
                              "scrollbar_h_bg.png",
                              "scrollbar_h_body_pressed.png",
                              "scrollbar_h_leftArrow.png",
                              "scrollbar_h_rightArrow_hover.png"};
    // `QVERIFY2` prints the missing picture name when a check fails.
    for (const char *p : pictures)
        QVERIFY2(s.contains(QStringLiteral(":/images/Resources/ScrollBar/") + QLatin1String(p)), p);
    // These are the two fixed border strings that the sheet must contain.
    QVERIFY(s.contains(QStringLiteral("4 0 4 0 stretch stretch")));
    QVERIFY(s.contains(QStringLiteral("0 6 0 6 stretch stretch")));
}

void TestGlobalApp::resetFreesEntriesAndScanners()
{
    // Builds ten records, ids 2 to 11, each under parent 1, so all three lookup containers hold
    // entries for the reset to clear.
    for (uint64_t id = 2; id < 12; ++id) {
        DosDir record{};
        record.nId = id;
        record.nParentId = 1;
        auto *ref = new DosDirRef(record, QString());
        theApp.g_EntryById.insert(id, ref);
        theApp.g_ChildrenByParent.insert(1, ref);
        theApp.g_ParentById.insert(id, 1);
    }
    theApp.g_BadSectorList << 7 << 9;
    // Sets one scanner of each kind with a deleter that really deletes it, so each destructor
    // bumps its own counter.
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    theApp.g_pNtfs = new NTFileSys;
    theApp.m_deleteDosPartition = [](CDosPartition *p) { delete p; };
    theApp.m_deleteExFat = [](CexFAT *p) { delete p; };
    theApp.m_deleteNtfs = [](NTFileSys *p) { delete p; };
    theApp.g_EntryIds << 2; // emptied by the results window, not here
    theApp.ResetScanState();
    QVERIFY(theApp.g_EntryById.isEmpty() && theApp.g_ChildrenByParent.isEmpty());
    QVERIFY(theApp.g_ParentById.isEmpty() && theApp.g_BadSectorList.isEmpty());
    QVERIFY(!theApp.g_pDosPartition && !theApp.g_pExFat && !theApp.g_pNtfs);
    // Before this test, no counter had moved, so exactly one destructor per scanner brings the sum
    // to 3.
    QCOMPARE(CDosPartition::deleted + CexFAT::deleted + NTFileSys::deleted, 3);
    // The reset leaves `g_EntryIds` alone. The test clears it itself so later tests start empty.
    QCOMPARE(theApp.g_EntryIds.size(), 1);
    theApp.g_EntryIds.clear();
}

void TestGlobalApp::resetTwiceFreesNothingMore()
{
    // After the last test, all three pointers are already null. Two more resets must call no
    // deleter, so the sum stays the same and the pointers stay null.
    const int before = CDosPartition::deleted + CexFAT::deleted + NTFileSys::deleted;
    theApp.ResetScanState();
    theApp.ResetScanState();
    QCOMPARE(CDosPartition::deleted + CexFAT::deleted + NTFileSys::deleted, before);
    QVERIFY(!theApp.g_pDosPartition && !theApp.g_pExFat && !theApp.g_pNtfs);
}

void TestGlobalApp::launcher_data()
{
    // Each row gives the close flag, the launcher name, and the exact list of programs the reset
    // is expected to start.
    QTest::addColumn<bool>("launchOnClose");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("started");
    QTest::newRow("flag clear") << false << "Launcher" << QStringList{};
    QTest::newRow("flag set, empty name") << true << "" << QStringList{};
    QTest::newRow("not beside the program: never looked up on PATH") << true << "sh" << QStringList{};
    // Only a bare name of a file that exists in `g_strAppDir` gets started. It is started by its
    // full path in that folder, and `<appdir>` is swapped for the real folder below.
    QTest::newRow("found beside the program") << true << "Beside" << QStringList{"<appdir>/Beside"};
    // An absolute path or a name with `..` gets nothing started, even though the file exists.
    QTest::newRow("a path is not a launcher name") << true << "/bin/sh" << QStringList{};
    QTest::newRow("a name leaving the folder") << true << "../Beside" << QStringList{};
}

void TestGlobalApp::launcher()
{
    QFETCH(bool, launchOnClose);
    QFETCH(QString, name);
    QFETCH(QStringList, started);
    // The temporary folder acts as the program folder. It holds one empty file, "Beside", for the
    // reset to find.
    QTemporaryDir appDir;
    QFile beside(appDir.filePath(QStringLiteral("Beside")));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    const QString savedDir = QDir::currentPath();
    theApp.g_strAppDir = appDir.path();
    started.replaceInStrings(QStringLiteral("<appdir>"), appDir.path());
    QStringList calls;
    auto saved = g_startLauncher;
    // This hook records every program the reset tries to start and returns false. The expected
    // lists show that a failed start raises nothing.
    g_startLauncher = [&calls](const QString &program) {
        calls << program;
        return false; // a failure is silent
    };
    theApp.g_bLaunchOnClose = launchOnClose;
    theApp.g_strLauncherExeName = name;
    theApp.ResetScanState();
    // Globals are put back before the comparison, because a failing `QCOMPARE` returns at once and
    // would leave the hook and fields changed for the next tests.
    g_startLauncher = saved;
    theApp.g_bLaunchOnClose = 0;
    theApp.g_strLauncherExeName.clear();
    theApp.g_strAppDir.clear();
    // The working directory is restored after the reset, so later tests run from the same place.
    QDir::setCurrent(savedDir);
    QCOMPARE(calls, started);
}

void TestGlobalApp::recogniserOutputsArePerThread()
{
    theApp.g_strFileTitle = QStringLiteral("gui");
    theApp.g_nFoundCategory = 3;
    QString seenTitle;
    int seenCategory = -1;
    // A new thread reads and writes the title and category while the main thread holds "gui" and
    // 3.
    std::thread worker([&] {
        seenTitle = theApp.g_strFileTitle;
        seenCategory = theApp.g_nFoundCategory;
        theApp.g_strFileTitle = QStringLiteral("worker");
        theApp.g_nFoundCategory = 2;
    });
    worker.join();
    // The worker saw the start-up values (empty title, category 1), not the main thread's values.
    // Its writes did not reach the main thread, so each thread has its own copy.
    QVERIFY(seenTitle.isEmpty());
    QCOMPARE(seenCategory, 1);
    QCOMPARE(theApp.g_strFileTitle, QStringLiteral("gui"));
    QCOMPARE(int(theApp.g_nFoundCategory), 3);
    // Puts the main thread's copies back to their start-up values.
    theApp.g_strFileTitle.clear();
    theApp.g_nFoundCategory = 1;
}

// Generates a `main` that runs every slot above without creating a GUI application.
QTEST_GUILESS_MAIN(TestGlobalApp)
// A scan that hands a folder to the results waits for the answer: it wakes when the answer comes
// from another thread, and gives up after its time when no answer or a stop comes.
void TestGlobalApp::treeItemWait()
{
    using namespace std::chrono_literals;
    // Lowers the acknowledgement flag first, so the wait cannot succeed from an earlier answer.
    theApp.g_bTreeItemAdded = 0;
    QElapsedTimer clock;
    clock.start();
    std::thread window([] {
        std::this_thread::sleep_for(20ms);
        theApp.AckTreeItem();
    });
    // The other thread answers after about 20 ms. The wait must return true well before its 30 s
    // limit, and the 10 s bound proves it woke on the answer rather than timing out.
    QVERIFY(theApp.WaitTreeItem(30s));
    window.join();
    QVERIFY(clock.elapsed() < 10000);

    theApp.g_bTreeItemAdded = 0;
    clock.restart();
    // With no answer, the wait returns false after its limit. The lower bound of 25 ms allows a
    // little timer slack under the 30 ms asked for.
    QVERIFY(!theApp.WaitTreeItem(30ms));
    QVERIFY(clock.elapsed() >= 25);

    theApp.g_bStop = 1;
    clock.restart();
    // With stop raised, even a 30 s wait gives up at once and returns false.
    QVERIFY(!theApp.WaitTreeItem(30s));
    QVERIFY(clock.elapsed() < 10000);
    theApp.g_bStop = 0;
}

// The user's stop counts for the run it was asked about and only while that run is open; runs start
// and end with the flag lowered.
void TestGlobalApp::stopCountsForItsRun()
{
    theApp.g_bStop = 1; // left raised by something before
    // Opening a run returns a nonzero id and lowers a stop left over from before.
    const uint64_t first = theApp.OpenStopRun();
    QVERIFY(first != 0);
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    // `OpenRun` reports the id of the run that is open, or 0 once it has been closed.
    QCOMPARE(theApp.OpenRun(), first);
    QVERIFY(theApp.RaiseStop(first));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(1));
    // Closing the open run lowers the stop it raised and leaves no run open.
    theApp.CloseStopRun(first);
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    QCOMPARE(theApp.OpenRun(), uint64_t(0));

    // Answered after its run ended: nothing is raised, now or for the next run.
    QVERIFY(!theApp.RaiseStop(first));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    const uint64_t second = theApp.OpenStopRun();
    QVERIFY(second != first);
    // A stale id, or 0, raises nothing while a different run is open.
    QVERIFY(!theApp.RaiseStop(first));
    QVERIFY(!theApp.RaiseStop(0));
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    // The end of an earlier run leaves the open one open.
    theApp.CloseStopRun(first);
    QCOMPARE(theApp.OpenRun(), second);
    // The second run is still open after the stale close, so its own id still raises stop, and its
    // own close lowers it again.
    QVERIFY(theApp.RaiseStop(second));
    theApp.CloseStopRun(second);
    QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
}

#include "tst_globalapp.moc"
