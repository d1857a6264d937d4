// The list modes of the results window: the stored folder trees, the mode buttons, the build of the
// filtered list over a made-up FAT scan, and a whole FAT32 image scanned, filtered and marked.

#include "ResultsTestKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/SizeText.h"
#include "ui/DialogResponder.h"
#include "ui/WindowChrome.h"
#include "results/FileMask.h"
#include "results/ImageItem.h"
#include "results/MsgInfoDlg.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/fat/FatTestKit.h"

#include "common/ImageFileKit.h"
#include "common/ScanTestKit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstring>

namespace {

// Root (id 1) with DCIM (a live photo, two deleted), OLD/DEEP (one deleted photo two levels
// down), MUSIC (live only) and the carved files' folder (one carved photo, not deleted).
const QList<FoundEntry> kScan = {
    {"DCIM", 10, 1, FatAttribute::Folder},
    {"OLD", 11, 1, FatAttribute::Folder},
    {"DEEP", 12, 11, FatAttribute::Folder},
    {"MUSIC", 13, 1, FatAttribute::Folder},
    {"Raw Files", 14, 1, FatAttribute::Folder},
    {"live.jpg", 101, 10, FatAttribute::Archive, 1000},
    {"gone1.jpg", 102, 10, FatAttribute::Archive, 524288, 1},
    {"gone2.jpg", 103, 10, FatAttribute::Archive, 524288, 1},
    {"gone3.jpg", 121, 12, FatAttribute::Archive, 2048, 1},
    {"song.mp3", 131, 13, FatAttribute::Archive, 4000},
    {"carved.jpg", 141, 14, FatAttribute::Archive, 300, 0, 1},
};

// Event points of the fills, and the busy panel's text at each filter step.
QStringList g_points;
// Filled by RecordPoint only while g_window points at a live window, which init sets and cleanup
// nulls, so the hook never reads a freed window's busy panel.
QStringList g_stepTexts;
// Non-owning pointer to the window that m_window owns, used by RecordPoint.
ScanResults *g_window = nullptr;

// Installed as g_fillEventHook in init; each event is stored as "fill:index", so
// RecordPoint("filter-entries", 7) adds "filter-entries:7" to g_points.
void RecordPoint(const char *fill, qint64 index)
{
    g_points << QStringLiteral("%1:%2").arg(QLatin1String(fill)).arg(index);
    // The label is read at the moment of each filter-step event, so g_stepTexts keeps every text
    // the panel showed in order, not just the last one.
    if (g_window && qstrcmp(fill, "filter-step") == 0)
        g_stepTexts << g_window->BusyPanel()->SearchLabel->text();
}

// Returns the indices recorded for one fill in the order they arrived. The prefix includes the
// colon, so "filter-entries:7" yields "7" for "filter-entries" but does not match
// "filter-entries-x".
QStringList PointsOf(const char *fill)
{
    QStringList out;
    const QString prefix = QLatin1String(fill) + QLatin1Char(':');
    for (const QString &p : std::as_const(g_points))
        if (p.startsWith(prefix))
            out << p.mid(prefix.size());
    return out;
}

// Walks every row with the iterator, parents before their children, and returns the column 0
// captions as one flat list for order-sensitive comparison of two trees.
QStringList Captions(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// What a click on a folder row's check box does.
void ClickBox(ScanResults &w, QTreeWidgetItem *row, Qt::CheckState state)
{
    // Setting the state alone does not run the window's own handling, so the handler is then
    // called directly with column 0, as a real click on the box would.
    row->setCheckState(0, state);
    w.OnRightTreeWidgetItemShow(row, 0);
}

bool FilterDone(ScanResults &w)
{
    // Both conditions must hold: the mode has switched to the filtered list and the busy panel is
    // hidden again. 20000 is passed as WaitFor's limit, longer than the scan waits elsewhere.
    return WaitFor(
        [&] { return theApp.g_nListMode == ListMode::FilteredList && !w.BusyPanel()->isVisible(); }, 20000);
}

QTreeWidgetItem *Folder(ScanResults &w, const char *name)
{
    // Looks the folder up by its caption in column 0, so it still finds the row after a tree has
    // been cleared and rebuilt.
    return RowWith(w.LeftTree, 0, QLatin1String(name));
}

QString ShortState(const QTreeWidgetItem *row)
{
    // Maps the box to one letter, C for checked, P for partly checked, U otherwise, which is the
    // form the tests and data rows compare against.
    const Qt::CheckState s = row->checkState(0);
    return s == Qt::Checked ? QStringLiteral("C") : s == Qt::PartiallyChecked ? QStringLiteral("P") : QStringLiteral("U");
}

// A FAT32 volume with live files, two deleted files in DCIM and one in OTHER.
QByteArray MakeVolume()
{
    // The mkfs.fat options make a FAT32 volume with one sector per cluster. An image that could
    // not be made returns an empty array, which callers treat as failure.
    FatImage image({"-F", "32", "-s", "1"}, 34 * 1024);
    if (!image.isValid())
        return {};
    const QByteArray beach = FatFixture("beach.jpg");
    const QByteArray sunset = FatFixture("sunset.jpg");
    const QByteArray shell = FatFixture("shell.png");
    // The && chain stops at the first failing step. All files are written before any is deleted,
    // leaving DCIM with live LIVE.JPG and deleted GONE1.JPG and GONE2.PNG, and OTHER with live
    // KEEP.JPG and deleted GONE3.JPG.
    const bool ok = image.mkdir("/DCIM") && image.put("/DCIM/LIVE.JPG", beach) &&
                    image.put("/DCIM/GONE1.JPG", sunset) && image.put("/DCIM/GONE2.PNG", shell) &&
                    image.mkdir("/OTHER") && image.put("/OTHER/KEEP.JPG", sunset) &&
                    image.put("/OTHER/GONE3.JPG", beach) && image.del("/DCIM/GONE1.JPG") &&
                    image.del("/DCIM/GONE2.PNG") && image.del("/OTHER/GONE3.JPG");
    // Any failed step gives an empty array rather than a partly built volume.
    return ok ? image.bytes() : QByteArray();
}

// Scans the volume in `w` to its end and closes the completion notice.
bool ScanVolume(ScanResults &w, const QByteArray &volume, const QString &path)
{
    // Counts 512-byte sectors and drops any remainder; a 1048576-byte volume gives 2048 sectors,
    // and the scan then runs over sectors 0 to 2048.
    const uint32_t sectors = uint32_t(volume.size() / 512);
    // If the image cannot be registered under `path`, the function returns before the window is
    // reset or a scan starts.
    if (!AddImage(path, ImageFile(volume, 7, VolumeDetailBytes(sectors), sectors, "d")))
        return false;
    // The window is reset and shows the drive's details before the scan is started over the whole
    // volume.
    w.ResetForNewScan();
    w.ShowDriveInformation();
    w.StartScan(0, sectors);
    // The scan counts as ended only when the folder tree has a top row, the app is no longer busy
    // and the FAT worker thread has stopped.
    const bool ended = WaitFor(
        [&] { return w.LeftTree->topLevelItemCount() > 0 && !theApp.g_bBusy && !w.FatWorker().isRunning(); });
    SettleScanEnd();
    // Every open completion notice is closed with its OK button; the return value reflects only
    // whether the wait succeeded.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *done = qobject_cast<MsgInfoDlg *>(top))
            done->OkButton->click();
    return ended;
}

} // namespace

// QtTest runs each private slot as a test function, calling init before and cleanup after each
// one, and runs the body of a slot with a _data companion once per data row.
class TestListModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copiesOfTrees();
    void rememberedRow();
    void filteredList_data();
    void filteredList();
    void filterCadence();
    void filteredListShownAgainFromItsStore();
    void scanWithoutDeletedFiles();
    void clearFilterFlagsKeepsOtherModesCounts();
    void modeButtons_data();
    void modeButtons();
    void viewButtons_data();
    void viewButtons();
    void fatImageEndToEnd();

private:
    // A fresh window per test function, created in init and destroyed in cleanup.
    std::unique_ptr<ScanResults> m_window;
};

// Test mode sends QStandardPaths writes to test locations, and a DPI scale of 1.0 keeps sizes the
// same on every screen.
void TestListModes::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
}

void TestListModes::init()
{
    // The drive is chosen before the window is made, and the hook and recorded lists are reset so
    // that no events from an earlier test remain.
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    m_window = NewWindow();
    g_fillEventHook = RecordPoint;
    g_window = m_window.get();
    g_points.clear();
    g_stepTexts.clear();
}

void TestListModes::cleanup()
{
    // Results are freed while the window still exists; only then is it destroyed and the shared
    // stores, drive lists and image mode flag reset for the next test.
    if (m_window)
        m_window->FreeResults();
    m_window.reset();
    g_window = nullptr;
    FreeStoreLeftovers();
    FreeDriveLists();
    theApp.g_bImageMode = 0;
}

void TestListModes::copiesOfTrees()
{
    // SaveNormalTree on an empty folder tree must empty the store too, so the stale row shows that
    // saving replaces the store's contents rather than appending to them.
    ScanResults &w = *m_window;
    // An empty tree copies to an empty one.
    auto *stale = new QTreeWidgetItem(w.NormalListStore);
    stale->setText(0, QStringLiteral("stale"));
    w.SaveNormalTree();
    QCOMPARE(w.NormalListStore->topLevelItemCount(), 0);

    InsertFatScan(w, kScan);
    w.ShowRootChild();
    // After ShowRootChild the store holds a copy with the same captions in the same order as the
    // folder tree.
    QVERIFY(ScanResults::StoreHasItems(w.NormalListStore));
    QCOMPARE(Captions(w.NormalListStore), Captions(w.LeftTree));

    // A store copy into the folder tree renews the rows found by id.
    ClickBox(w, Folder(w, "DCIM"), Qt::Checked);
    w.SaveNormalTree();
    w.LeftTree->clear();
    // Restoring rebuilds the tree from the store and renews the id-to-row lookup and the root
    // pointer, so FolderRow(10) and g_pRootItem point at the new rows, and DCIM's box is kept.
    w.RestoreNormalTree();
    QTreeWidgetItem *dcim = Folder(w, "DCIM");
    QCOMPARE(w.FolderRow(10), dcim);
    QCOMPARE(ShortState(dcim), QStringLiteral("C"));
    QCOMPARE(dcim->text(6), QStringLiteral("1"));
    QCOMPARE(theApp.g_pRootItem, w.LeftTree->topLevelItem(0));
}

void TestListModes::rememberedRow()
{
    // Column 2 of a right tree row holds the entry id. With no rows, the remembered id 77 is left
    // as it is.
    ScanResults &w = *m_window;
    w.RightTree->clear();
    g_nSelectedEntryId = 77;
    w.SelectRememberedRow();
    QCOMPARE(g_nSelectedEntryId, uint64_t(77));

    for (const char *id : {"5", "77", "9"}) {
        auto *row = new QTreeWidgetItem(w.RightTree);
        row->setText(2, QLatin1String(id));
    }
    // With a row for 77 present, that row is selected.
    w.SelectRememberedRow();
    QCOMPARE(w.RightTree->selectedItems().value(0)->text(2), QStringLiteral("77"));
    w.RightTree->clearSelection();
    // An id with no matching row selects the first row instead and rewrites the remembered id to
    // that row's 5.
    g_nSelectedEntryId = 1000;
    w.SelectRememberedRow();
    QCOMPARE(w.RightTree->selectedItems().value(0)->text(2), QStringLiteral("5"));
    QCOMPARE(g_nSelectedEntryId, uint64_t(5));
}

void TestListModes::filteredList_data()
{
    // Each row gives an entry id, whether its bInFilteredList flag should be set after the filter
    // runs, and whether a row for it should be found in the folder tree.
    QTest::addColumn<uint64_t>("id");
    QTest::addColumn<bool>("flagged");
    QTest::addColumn<bool>("shown");
    // A folder shows when it holds a kept file or leads to one.
    QTest::newRow("root") << uint64_t(1) << true << true;
    QTest::newRow("folder with deleted and live files") << uint64_t(10) << true << true;
    // Files are never folder tree rows, so the shown column is false for every file and only the
    // flag tells whether a file was kept.
    QTest::newRow("live file next to deleted ones") << uint64_t(101) << false << false;
    QTest::newRow("deleted file") << uint64_t(102) << true << false;
    QTest::newRow("folder above a kept file two levels down") << uint64_t(11) << true << true;
    QTest::newRow("folder of the kept file two levels down") << uint64_t(12) << true << true;
    QTest::newRow("folder of live files only") << uint64_t(13) << false << false;
    QTest::newRow("live file") << uint64_t(131) << false << false;
    QTest::newRow("carved files' folder") << uint64_t(14) << true << true;
    // The carved photo is kept although it is not deleted.
    QTest::newRow("carved file, not deleted") << uint64_t(141) << true << false;
}

void TestListModes::filteredList()
{
    QFETCH(uint64_t, id);
    QFETCH(bool, flagged);
    QFETCH(bool, shown);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.FilteredListButton->click();
    // Every data row runs the full filter over kScan and then checks one entry.
    QVERIFY(FilterDone(w));

    QCOMPARE(bool(StoredEntry(id)->bInFilteredList), flagged);
    // Column 1 of a folder row holds the entry id as text.
    QCOMPARE(RowWith(w.LeftTree, 1, QString::number(id)) != nullptr, shown);
    if (shown) {
        QTreeWidgetItem *row = RowWith(w.LeftTree, 1, QString::number(id));
        // Each shown row starts unchecked, and its stored entry's filtered-list mark is unmarked.
        QCOMPARE(row->text(6), QStringLiteral("3"));
        QCOMPARE(ShortState(row), QStringLiteral("U"));
        QCOMPARE(StoredEntry(id)->bMarkFiltered, uint8_t(MarkState::Unmarked));
    }
    // The four kept files are gone1, gone2, gone3 and carved: 524288 + 524288 + 2048 + 300 =
    // 1050924 bytes.
    QCOMPARE(w.FilteredFiles(), 4u);
    QCOMPARE(w.FilteredBytes(), uint64_t(2 * 524288 + 2048 + 300));
    // One text is captured per filter-step event, so this checks the five steps, their order, and
    // that each runs once.
    QCOMPARE(g_stepTexts, QStringList({"Creating fresh filter list...", "Removing duplicate entries...",
                                       "Filtering files...", "Marking items...", "Updating list..."}));
    QVERIFY(w.FilteredListButton->isChecked());
    QVERIFY(!w.NormalListButton->isChecked() && !w.FileListButton->isChecked());
    // The filtered summary string is also shown, HTML-escaped, in the summary label.
    QCOMPARE(g_strSummaryFiltered, FormatScanSummary(w.FilteredBytes(), w.FilteredFiles(), 5));
    QVERIFY(w.ScanSummaryLabel->text().contains(g_strSummaryFiltered.toHtmlEscaped()));
}

void TestListModes::filterCadence()
{
    // 200 deleted files in one folder: events for the first 20 ids and every 50th.
    QList<FoundEntry> scan = {{"BIG", 10, 1, FatAttribute::Folder}};
    // The byte arrays own the file names that the entries point to through constData, so they stay
    // alive for the whole test.
    QList<QByteArray> names;
    for (int i = 0; i < 200; ++i)
        names << QByteArray("f") + QByteArray::number(i) + ".jpg";
    for (int i = 0; i < 200; ++i)
        scan << FoundEntry{names[i].constData(), uint64_t(1000 + i), 10, FatAttribute::Archive, 600, 1};
    ScanResults &w = *m_window;
    InsertFatScan(w, scan);
    w.ShowRootChild();
    QList<uint64_t> ids;
    {
        // The entry map is read under the results lock; its key order fixes which list index each
        // id gets.
        QMutexLocker lock(&theApp.g_ResultsLock);
        ids = theApp.g_EntryById.keys();
    }
    QStringList expected;
    // Only file ids (1000 and up) are expected, and only at list index below 20 or at a multiple
    // of 50; a file at index 37 is left out, one at index 150 is kept.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (ids[i] >= 1000 && (i < 20 || i % 50 == 0))
            expected << QString::number(i);
    // Events recorded while the scan was inserted and shown are dropped, so only the filter's own
    // events are compared.
    g_points.clear();
    w.FilteredListButton->click();
    QVERIFY(FilterDone(w));
    QCOMPARE(PointsOf("filter-entries"), expected);
    // One folder holds every kept file: it is looked up once.
    QCOMPARE(g_FilterParentIds, QList<uint64_t>({10}));
    QCOMPARE(PointsOf("filter-parents"), QStringList({"0"}));
    QCOMPARE(PointsOf("filter-update").size(), 2); // the root and BIG
}

void TestListModes::filteredListShownAgainFromItsStore()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.FilteredListButton->click();
    QVERIFY(FilterDone(w));
    ClickBox(w, Folder(w, "DCIM"), Qt::Checked);
    // DCIM holds two deleted files of 524288 bytes each, giving the caption's size and file count.
    const QString caption = w.MarkedSummaryLabel->text();
    QCOMPARE(caption, QStringLiteral("Marked ") + SizeToText(2 * 524288) + QStringLiteral(" in 2 file(s) in 2 folder(s)"));

    w.NormalListButton->click();
    // Switching to the normal list shows DCIM unchecked and no marked caption, because the
    // filtered list's marks belong to that mode only.
    QCOMPARE(theApp.g_nListMode, int(ListMode::NormalList));
    QCOMPARE(ShortState(Folder(w, "DCIM")), QStringLiteral("U"));
    QVERIFY(w.MarkedSummaryLabel->text().isEmpty());
    g_points.clear();
    w.FilteredListButton->click();
    QCOMPARE(theApp.g_nListMode, int(ListMode::FilteredList));
    // No filter-entries events means the filtered list came back from its store rather than being
    // rebuilt, with DCIM's box, the root's partial state and the caption as they were.
    QVERIFY(PointsOf("filter-entries").isEmpty()); // not built again
    QCOMPARE(ShortState(Folder(w, "DCIM")), QStringLiteral("C"));
    QCOMPARE(ShortState(w.LeftTree->topLevelItem(0)), QStringLiteral("P"));
    QCOMPARE(w.MarkedSummaryLabel->text(), caption);
    // The mark is kept per entry in bMarkFiltered; the live file was never in the list, so its
    // mark was never set.
    QCOMPARE(StoredEntry(102)->bMarkFiltered, uint8_t(MarkState::Marked));
    QCOMPARE(StoredEntry(101)->bMarkFiltered, uint8_t(0)); // the live file is not in the list
    // A click on the filtered list's own button shows it again.
    w.FilteredListButton->click();
    QCOMPARE(ShortState(Folder(w, "DCIM")), QStringLiteral("C"));
    QCOMPARE(w.MarkedSummaryLabel->text(), caption);
}

void TestListModes::scanWithoutDeletedFiles()
{
    ScanResults &w = *m_window;
    // A scan with one folder and one live file leaves the filter with nothing to keep.
    InsertFatScan(
        w, {{"DCIM", 10, 1, FatAttribute::Folder}, {"live.jpg", 101, 10, FatAttribute::Archive, 1000}});
    w.ShowRootChild();
    // A flag left by an earlier filtered list stays.
    StoredEntry(10)->bInFilteredList = 1;
    w.FilteredListButton->click();
    QVERIFY(FilterDone(w));
    QCOMPARE(w.LeftTree->topLevelItemCount(), 0);
    QCOMPARE(w.RightTree->topLevelItemCount(), 0);
    QCOMPARE(StoredEntry(10)->bInFilteredList, uint8_t(1));
    // With both trees empty, the preview label shows an image and the click-to-preview label stays
    // hidden.
    QVERIFY(!w.PreviewLabel->isHidden());
    QVERIFY(!w.PreviewLabel->pixmap().isNull());
    QVERIFY(w.ClickToPreviewLabel->isHidden());
    QVERIFY(w.MarkedSummaryLabel->text().isEmpty());
    QCOMPARE(w.FilteredFiles(), 0u);
}

void TestListModes::clearFilterFlagsKeepsOtherModesCounts()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    // Sets up an entry as if it had been kept, marked and counted in both the normal and the
    // filtered list.
    DosDir &gone = *StoredEntry(102);
    gone.bInFilteredList = 1;
    gone.bMarkFiltered = MarkState::Marked;
    gone.bCountedMode = 0x01 | 0x04; // counted in the normal and the filtered list
    // The entry is listed in g_FilterEntries with a null value; the folder's flag is reached
    // through FilterIds instead.
    g_FilterEntries.insert(102, nullptr);
    w.FilterIds() = {10};
    StoredEntry(10)->bInFilteredList = 1;
    w.ClearFilterFlags();
    QCOMPARE(gone.bInFilteredList, uint8_t(0));
    QCOMPARE(gone.bMarkFiltered, uint8_t(MarkState::Unmarked));
    // Only the filtered list's bit is cleared: 0x05 becomes 0x01, so the normal list's count
    // stays.
    QCOMPARE(gone.bCountedMode, uint8_t(0x01));
    QCOMPARE(StoredEntry(10)->bInFilteredList, uint8_t(0));
    QVERIFY(g_FilterEntries.isEmpty());
}

void TestListModes::modeButtons_data()
{
    // Script steps are separated by ';'. The expected string has four words: the list mode number,
    // the three button states in N, F, R order, a row caption with its box letter, and "caption"
    // or "-" for the marked summary.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    // Steps: N F R (the three buttons), check X, busy / idle; the result: mode, buttons, the
    // DCIM row's box (or -), caption.
    QTest::newRow("normal list again changes nothing")
        << "check DCIM; N" << "1 NOR=100 DCIM=C caption";
    // "2 NOR=010 Photos=C caption" means mode 2, only the file list button checked, the row
    // starting with Photos checked, and a marked caption shown.
    QTest::newRow("file list kept with its marks and caption")
        << "F; check Photos; N; F" << "2 NOR=010 Photos=C caption";
    QTest::newRow("normal list keeps its own marks")
        << "check DCIM; F; N" << "1 NOR=100 DCIM=C caption";
    QTest::newRow("file list again changes nothing")
        << "F; check Photos; F" << "2 NOR=010 Photos=C caption";
    // While g_bFillingView is set, button clicks do not switch the mode, so the window stays in
    // the normal list with nothing checked.
    QTest::newRow("busy: the buttons only")
        << "busy; F; R; idle" << "1 NOR=100 DCIM=U -";
    QTest::newRow("busy in the file list")
        << "F; busy; N; idle" << "2 NOR=010 Photos=U -";
}

void TestListModes::modeButtons()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    // Holds the top row as it was just before the last button click, for the check at the end.
    QTreeWidgetItem *before = nullptr;
    for (const QString &step : script.split(QLatin1Char(';'))) {
        const QStringList words = step.simplified().split(QLatin1Char(' '));
        if (words[0] == QLatin1String("N") || words[0] == QLatin1String("F") || words[0] == QLatin1String("R")) {
            before = w.LeftTree->topLevelItem(0);
            QPushButton *button = words[0] == QLatin1String("N")   ? w.NormalListButton
                                  : words[0] == QLatin1String("F") ? w.FileListButton
                                                                   : w.FilteredListButton;
            button->click();
        } else if (words[0] == QLatin1String("check")) {
            QTreeWidgetItem *row = RowWith(w.LeftTree, 0, words[1]);
            // The prefix search runs only when no caption matches exactly.
            if (!row) // the file list's categories carry their counts
                for (QTreeWidgetItemIterator it(w.LeftTree); *it && !row; ++it)
                    if ((*it)->text(0).startsWith(words[1]))
                        row = *it;
            QVERIFY2(row, qPrintable(words[1]));
            ClickBox(w, row, Qt::Checked);
        } else if (words[0] == QLatin1String("busy")) {
            // Busy and idle set the fill flag directly instead of starting a real fill.
            g_bFillingView = 1;
        } else if (words[0] == QLatin1String("idle")) {
            g_bFillingView = 0;
        }
    }
    const QStringList want = expected.split(QLatin1Char(' '));
    QCOMPARE(theApp.g_nListMode, want[0].toInt());
    const QString buttons = QStringLiteral("NOR=%1%2%3")
                                .arg(int(w.NormalListButton->isChecked()))
                                .arg(int(w.FileListButton->isChecked()))
                                .arg(int(w.FilteredListButton->isChecked()));
    QCOMPARE(buttons, want[1]);
    // The part before '=' is the row caption, found exactly or by prefix; the part after it is the
    // expected box letter.
    const QString folder = want[2].section(QLatin1Char('='), 0, 0);
    QTreeWidgetItem *row = RowWith(w.LeftTree, 0, folder);
    for (QTreeWidgetItemIterator it(w.LeftTree); *it && !row; ++it)
        if ((*it)->text(0).startsWith(folder))
            row = *it;
    QVERIFY2(row, qPrintable(folder));
    QCOMPARE(ShortState(row), want[2].section(QLatin1Char('='), 1));
    QCOMPARE(!w.MarkedSummaryLabel->text().isEmpty(), want[3] == QLatin1String("caption"));
    // A click on the mode shown keeps the very same tree.
    if (script == QLatin1String("check DCIM; N"))
        QCOMPARE(w.LeftTree->topLevelItem(0), before);
}

void TestListModes::viewButtons_data()
{
    // Setup "busy" sets g_bBusy during the click and "empty" clears the folder tree first. The
    // expected words are the checked view button, then optional checks: list, tree, noselection
    // and listlabel.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("expected");
    // Result: the checked view button, then what the preview area shows.
    QTest::newRow("a click while a scan runs re-checks the view shown")
        << "busy" << "icons" << "details";
    QTest::newRow("icons without a selected folder: nothing stays selected")
        << "" << "icons" << "icons list noselection";
    QTest::newRow("icons with an empty folder tree: the list's click-to-preview label")
        << "empty" << "icons" << "icons listlabel";
    QTest::newRow("columns with an empty folder tree")
        << "empty" << "columns" << "columns listlabel";
    QTest::newRow("details again refills")
        << "" << "details" << "details tree";
}

void TestListModes::viewButtons()
{
    QFETCH(QString, setup);
    QFETCH(QString, button);
    QFETCH(QString, expected);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    // The window is shown so that isVisible reports real visibility; a child of a hidden window
    // never counts as visible.
    w.ResultsFrame->show();
    w.show();
    w.LeftTree->clearSelection();
    if (setup == QLatin1String("busy"))
        theApp.g_bBusy = 1;
    if (setup == QLatin1String("empty"))
        w.LeftTree->clear();
    QPushButton *clicked = button == QLatin1String("icons")     ? w.ThumbViewButton
                           : button == QLatin1String("columns") ? w.ColumnViewButton
                                                                : w.DetailsViewButton;
    clicked->click();
    // Busy is cleared right after the click so that later code in the test runs as idle.
    theApp.g_bBusy = 0;
    const QStringList want = expected.split(QLatin1Char(' '));
    const QString checked = w.ThumbViewButton->isChecked()     ? QStringLiteral("icons")
                            : w.ColumnViewButton->isChecked()  ? QStringLiteral("columns")
                            : w.DetailsViewButton->isChecked() ? QStringLiteral("details")
                                                               : QStringLiteral("none");
    QCOMPARE(checked, want[0]);
    // After any click, exactly one of the four view flags is set.
    QCOMPARE(int(g_bThumbView) + int(g_bColumnView) + int(g_bDetailsView) + int(g_bCoverFlowView), 1);
    if (want.contains(QLatin1String("list")))
        QVERIFY(w.ThumbList->isVisible() && !w.RightTree->isVisible());
    if (want.contains(QLatin1String("tree")))
        QVERIFY(w.RightTree->isVisible() && !w.ThumbList->isVisible());
    if (want.contains(QLatin1String("noselection"))) {
        QVERIFY(w.LeftTree->selectedItems().isEmpty());
        // With no row selected, the current folder falls back to the top row.
        QCOMPARE(w.CurrentFolderItem(), w.LeftTree->topLevelItem(0));
    }
    if (want.contains(QLatin1String("listlabel"))) {
        QVERIFY(w.ListClickToPreviewLabel->isVisible());
        QVERIFY(!w.PreviewLabel->isVisible() && !w.ClickToPreviewLabel->isVisible() && !w.PreviewFrame->isVisible());
    }
    w.hide();
}

// Builds a real FAT32 volume, scans it, filters it, marks DCIM and walks every view and list mode,
// checking where the marks go.
void TestListModes::fatImageEndToEnd()
{
    const QByteArray volume = MakeVolume();
    QVERIFY2(!volume.isEmpty(), "mkfs.fat and mtools make the test volume");
    const QByteArray sunset = FatFixture("sunset.jpg");
    const QByteArray shell = FatFixture("shell.png");
    QTemporaryDir dir;
    TestSignatures signatures(StandardRows());
    theApp.g_pDosPartition = new CDosPartition;
    // The guard deletes and nulls the partition object on any return, including one from a failed
    // QVERIFY.
    auto release = qScopeGuard([] {
        delete theApp.g_pDosPartition;
        theApp.g_pDosPartition = nullptr;
    });
    ScanResults &w = *m_window;
    DialogResponder responder;
    QVERIFY(ScanVolume(w, volume, dir.filePath("card.img")));
    // After the scan, the filtered list button must be enabled before it is clicked.
    QVERIFY(w.FilteredListButton->isEnabled());

    g_stepTexts.clear();
    w.FilteredListButton->click();
    QVERIFY(FilterDone(w));
    QCOMPARE(g_stepTexts, QStringList({"Creating fresh filter list...", "Removing duplicate entries...",
                                       "Filtering files...", "Marking items...", "Updating list..."}));
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    // Both DCIM and OTHER hold deleted files, so the root shows exactly those two folders, DCIM
    // first.
    QVERIFY(root && root->childCount() == 2);
    QTreeWidgetItem *dcim = root->child(0);
    QCOMPARE(dcim->text(0), QStringLiteral("DCIM"));

    // The deleted files of DCIM, as the scan found them.
    QList<uint64_t> gone;
    uint64_t goneBytes = 0;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // DCIM's id is read from column 1 and its children are taken from the parent map; only
        // deleted archive entries are kept: GONE1.JPG and GONE2.PNG.
        const uint64_t key = dcim->text(1).toULongLong();
        for (DosDirRef *ref : theApp.g_ChildrenByParent.values(key)) {
            if ((ref->pEntry->bAttributes & FatAttribute::Archive) && ref->pEntry->bDeleted) {
                gone << ref->pEntry->nId;
                goneBytes += ref->pEntry->nSize;
            }
        }
    }
    QCOMPARE(gone.size(), 2);
    // The deleted files kept their sizes, so their bytes add up to the sunset and shell fixtures.
    QCOMPARE(goneBytes, uint64_t(sunset.size() + shell.size()));

    // Selecting DCIM first makes the right views list its files.
    dcim->setSelected(true);
    ClickBox(w, dcim, Qt::Checked);
    const QString caption =
        QStringLiteral("Marked ") + SizeToText(int64_t(goneBytes)) + QStringLiteral(" in 2 file(s) in 2 folder(s)");
    QCOMPARE(w.MarkedSummaryLabel->text(), caption);
    QCOMPARE(ShortState(root), QStringLiteral("P"));

    // Collects, under the lock, the sorted ids of archive entries marked in the filtered list, so
    // it can be compared with the sorted deleted ids.
    auto markedInFiltered = [] {
        QList<uint64_t> ids;
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            if ((ref->pEntry->bAttributes & FatAttribute::Archive) &&
                ref->pEntry->bMarkFiltered == MarkState::Marked)
                ids << ref->pEntry->nId;
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::sort(gone.begin(), gone.end());
    QCOMPARE(markedInFiltered(), gone);

    // Details, icons and columns show the folder's two deleted files, both checked.
    auto shownChecked = [&w](int *shown) {
        QList<uint64_t> ids;
        *shown = 0;
        if (g_bDetailsView) {
            for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i, ++*shown)
                if (w.RightTree->topLevelItem(i)->checkState(0) == Qt::Checked)
                    ids << w.RightTree->topLevelItem(i)->text(2).toULongLong();
        } else {
            for (int i = 0; i < w.ThumbList->count(); ++i, ++*shown)
                if (auto *item = dynamic_cast<ImageItem *>(w.ThumbList->item(i)); item && item->checkState() == Qt::Checked)
                    ids << item->m_nId;
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Details comes first and last, so the tree is checked again after the icon and column views.
    for (QPushButton *view : {w.DetailsViewButton, w.ThumbViewButton, w.ColumnViewButton, w.DetailsViewButton}) {
        view->click();
        int shown = 0;
        QCOMPARE(shownChecked(&shown), gone);
        QCOMPARE(shown, 2);
    }
    QCOMPARE(w.MarkedSummaryLabel->text(), caption);

    // The normal and the file list have no marks of their own.
    w.NormalListButton->click();
    QVERIFY(w.MarkedSummaryLabel->text().isEmpty());
    int shownNormal = 0;
    // The normal list shows files with none of them checked.
    QVERIFY(shownChecked(&shownNormal).isEmpty());
    QVERIFY(shownNormal > 0);
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        QCOMPARE(ShortState(*it), QStringLiteral("U"));
    w.FileListButton->click();
    QCOMPARE(theApp.g_nListMode, int(ListMode::FileList));
    QVERIFY(w.MarkedSummaryLabel->text().isEmpty());
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        QCOMPARE(ShortState(*it), QStringLiteral("U"));
    {
        // No entry is marked in the normal or file list, so the filtered list's marks did not
        // spread to them.
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            QVERIFY(ref->pEntry->bMarkNormal != MarkState::Marked);
            QVERIFY(ref->pEntry->bMarkFileList != MarkState::Marked);
        }
    }

    // Back in the filtered list: caption and boxes return, and the marks are those files' only.
    w.FilteredListButton->click();
    QCOMPARE(theApp.g_nListMode, int(ListMode::FilteredList));
    QCOMPARE(w.MarkedSummaryLabel->text(), caption);
    QCOMPARE(ShortState(Folder(w, "DCIM")), QStringLiteral("C"));
    QCOMPARE(ShortState(w.LeftTree->topLevelItem(0)), QStringLiteral("P"));
    QCOMPARE(markedInFiltered(), gone);
    // Results are freed here, before the scope guard deletes the partition object on return.
    w.FreeResults();
}

namespace {

// The window in each list mode after a scan of the test volume, saved into `folder`.
int Screenshots(int argc, char **argv, const QString &folder)
{
    // Called before the QApplication exists.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    // The file suffix records the pixel density: a scale of 1.5 gives round(1.5 × 96) = 144, so
    // "-144dpi.png".
    const QString tag = QStringLiteral("-%1dpi.png").arg(qRound(theApp.g_fDpiScale * 96));
    const QByteArray volume = MakeVolume();
    // A volume or scan that fails gives exit code 1 before any shot is taken.
    if (volume.isEmpty())
        return 1;
    QTemporaryDir dir;
    TestSignatures signatures(StandardRows());
    theApp.g_pDosPartition = new CDosPartition;
    auto w = NewWindow();
    if (!ScanVolume(*w, volume, dir.filePath("Holiday card.img")))
        return 1;
    // Each Snap result is ANDed in, so one failed shot still lets the later ones be taken but
    // gives exit code 1.
    bool ok = Snap(w.get(), folder + "/listmodes-normal" + tag);
    w->FileListButton->click();
    ok &= Snap(w.get(), folder + "/listmodes-filelist" + tag);
    w->FilteredListButton->click();
    WaitFor([&] { return theApp.g_nListMode == ListMode::FilteredList && !w->BusyPanel()->isVisible(); });
    // Only when the root has a child: its first child is checked and the check box handler is run,
    // as ClickBox does.
    if (QTreeWidgetItem *root = w->LeftTree->topLevelItem(0); root && root->childCount()) {
        root->child(0)->setCheckState(0, Qt::Checked);
        w->OnRightTreeWidgetItemShow(root->child(0), 0);
    }
    ok &= Snap(w.get(), folder + "/listmodes-filtered" + tag);
    w->ThumbViewButton->click();
    ok &= Snap(w.get(), folder + "/listmodes-filtered-icons" + tag);
    w->ColumnViewButton->click();
    ok &= Snap(w.get(), folder + "/listmodes-filtered-columns" + tag);
    w->FreeResults();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // "--screenshots <folder>" makes the shots instead of running the tests; argc is passed as 1,
    // so that QApplication sees only the program name.
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    // Otherwise QApplication and QTest both get the full arguments, so QTest options still apply.
    QApplication app(argc, argv);
    TestListModes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_listmodes.moc"
