// Clicks and keys on the folder tree and the details list, and the first display of the results
// after a scan, over made-up FAT and signature scans.

#include "ResultsTestKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "media/SizeText.h"
#include "media/UserSettings.h"
#include "results/ImageItem.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QList<FoundEntry> kScan = {
    {"DCIM", 10, 1, FatAttribute::Folder},
    {"MUSIC", 13, 1, FatAttribute::Folder},
    {"a.jpg", 101, 10, FatAttribute::Archive, 1000},
    {"b.jpg", 102, 10, FatAttribute::Archive, 3000, 1},
    {"song.mp3", 131, 13, FatAttribute::Archive, 4000},
    {"top.jpg", 150, 1, FatAttribute::Archive, 20},
    {"big.jpg", 151, 1, FatAttribute::Archive, 1000000},
    {"mid.jpg", 152, 1, FatAttribute::Archive, 300},
};

// Each point the fill hook reports, as "fill:index". init clears it, so each test sees only the
// points of its own fills.
QStringList g_points;

// Installed as g_fillEventHook in init. rootDisplayCadence compares what it records with the
// indices the root display is expected to report.
void RecordPoint(const char *fill, qint64 index)
{
    g_points << QStringLiteral("%1:%2").arg(QLatin1String(fill)).arg(index);
}

// One letter per box state (C checked, P partly checked, U unchecked), so that expected states fit
// in short data-row strings.
QString ShortState(const QTreeWidgetItem *row)
{
    const Qt::CheckState s = row->checkState(0);
    return s == Qt::Checked ? QStringLiteral("C") : s == Qt::PartiallyChecked ? QStringLiteral("P") : QStringLiteral("U");
}

// The files of a folder as details rows, each with its normal-list mark.
void ShowFileRows(ScanResults &w, uint64_t folder)
{
    // The rows of the root display are replaced. The rows made here fill the columns the tests
    // read: 0 name, 1 kind, 2 id, 3 parent id, 11 the mark as "1" or "0".
    w.RightTree->clear();
    // The store is read under g_ResultsLock, as the other readers of the store read it.
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (DosDirRef *ref : theApp.g_ChildrenByParent.values(folder)) {
        const DosDir &e = *ref->pEntry;
        // Only entries with the Archive attribute get a row, so ShowFileRows(w, 10) on kScan lists
        // a.jpg and b.jpg and leaves folders out.
        if (!(e.bAttributes & FatAttribute::Archive))
            continue;
        auto *row = new QTreeWidgetItem(w.RightTree);
        // The flags are set so that the box can be checked by the user and Space can flip it.
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // The box and column 11 both follow bMarkNormal alone, whatever list mode is current.
        row->setCheckState(0, e.bMarkNormal == MarkState::Marked ? Qt::Checked : Qt::Unchecked);
        row->setText(0, DosDirName(e));
        row->setText(1, QStringLiteral("File"));
        row->setText(2, QString::number(e.nId));
        row->setText(3, QString::number(e.nParentId));
        row->setText(11, e.bMarkNormal == MarkState::Marked ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// A signature scan's folder tree: the raw root with category folders and type folders below.
void MakeRawTree(ScanResults &w, const QList<QPair<uint64_t, QString>> &typeFolders)
{
    // The tree InsertFatScan built is replaced. The root carries RawRootId in column 1 and "1" in
    // column 2.
    w.LeftTree->clear();
    auto *root = new QTreeWidgetItem(w.LeftTree);
    root->setText(0, QStringLiteral("Raw"));
    root->setText(1, QString::number(RawRootId));
    root->setText(2, QStringLiteral("1"));
    // The type folders get ids from 501 upward (pre-increment from 500). Column 2 holds their
    // category id, which is what the first-folder choice reads.
    uint64_t id = 500;
    for (const auto &[category, caption] : typeFolders) {
        auto *row = new QTreeWidgetItem(root);
        row->setText(0, caption);
        row->setText(1, QString::number(++id));
        row->setText(2, QString::number(category));
    }
}

// The window after the scan of kScan, on the screen with its results pane, active, the folder tree
// opened.
bool ShowResults(ScanResults &w)
{
    // The scan is inserted and the root displayed before the window is shown. The scan panel and
    // the progress widget are hidden so that the results pane fills the window.
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.HideScanStatusPanel();
    w.HideMacFileProgressWidget(QString());
    w.resize(1000, 650);
    w.show();
    w.activateWindow();
    // Every folder row is expanded, so Up, Down, Home and End step over DCIM and MUSIC below the
    // root.
    w.LeftTree->expandAll();
    // False when the window never became active. The key and mouse tests need it active to get
    // focus and input.
    return QTest::qWaitForWindowActive(&w);
}

// Clicks the button of a view: 0 details, 1 icons, 2 columns, 3 cover flow.
void ChooseView(ScanResults &w, int view)
{
    // The order of the array is the order of the view numbers that callers pass.
    QPushButton *const buttons[] = {w.DetailsViewButton, w.ThumbViewButton, w.ColumnViewButton,
                                    w.CoverFlowViewButton};
    // A real mouse click, so the button's own signal handlers switch the view.
    QTest::mouseClick(buttons[view], Qt::LeftButton);
}

// The names the right pane lists, sorted.
QStringList ShownNames(ScanResults &w)
{
    QStringList names;
    // The icon and column views fill ThumbList, whose items give their name through GetText3.
    // Details and cover flow are read from RightTree.
    if (g_bThumbView || g_bColumnView) {
        for (int i = 0; i < w.ThumbList->count(); ++i)
            names << static_cast<ImageItem *>(w.ThumbList->item(i))->GetText3();
    } else {
        for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
            names << w.RightTree->topLevelItem(i)->text(0);
    }
    // Sorted, so the comparison with NamesIn does not depend on the order in which the view shows
    // its rows.
    names.sort();
    return names;
}

// The names of kScan's entries in a folder, sorted.
QStringList NamesIn(uint64_t folder)
{
    // Folders and files alike. For example, parent 1 gives DCIM, MUSIC, big.jpg, mid.jpg and
    // top.jpg; parent 10 gives a.jpg and b.jpg.
    QStringList names;
    for (const FoundEntry &e : kScan)
        if (e.parent == folder)
            names << QString::fromUtf8(e.name);
    names.sort();
    return names;
}

// Every folder row's box and recorded state, and every entry's marks: what no move may change.
QString MarkPicture(ScanResults &w)
{
    // Each folder row adds its box letter and its column 5, then each kScan entry adds "id:" with
    // its normal, file-list and filtered marks. The whole string is compared before and after the
    // moves.
    QString picture;
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        picture += ShortState(*it) + (*it)->text(5) + QLatin1Char(' ');
    for (const FoundEntry &e : kScan) {
        // This relies on InsertFatScan having stored every kScan entry; a missing one would give a
        // null pointer here.
        const DosDir *d = StoredEntry(e.id);
        picture += QStringLiteral("%1:%2%3%4 ")
                       .arg(e.id)
                       .arg(d->bMarkNormal)
                       .arg(d->bMarkFileList)
                       .arg(d->bMarkFiltered);
    }
    return picture;
}

} // namespace

// Each slot gets a fresh window and a FAT32 volume from init; cleanup frees them and lowers the
// shared flags.
class TestActivation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rootDisplayOfAFatScan();
    void rootDisplayCadence();
    void dateCells_data();
    void dateCells();
    void firstFolderOfASignatureScan_data();
    void firstFolderOfASignatureScan();
    void folderClicks_data();
    void folderClicks();
    void doubleClickOnADetailsRow();
    void spaceOnAFolderRow();
    void spaceInTheDetailsList();
    void keysWhileFilling();
    void folderTreeKeysShowTheFolder_data();
    void folderTreeKeysShowTheFolder();
    void mouseMovesOfTheHighlightShowTheFolder_data();
    void mouseMovesOfTheHighlightShowTheFolder();
    void iconItemClicks_data();
    void iconItemClicks();
    void doubleClickOnAListItem();
    void folderClickInTheIconView();
    void iconViewWithPreviewsLetsTheWindowClose();

private:
    // Made in init and destroyed in cleanup. iconViewWithPreviewsLetsTheWindowClose resets it
    // itself, to time the close.
    std::unique_ptr<ScanResults> m_window;
};

void TestActivation::initTestCase()
{
    // Qt's test mode sends the settings that WriteUserValue stores to test locations, apart from
    // the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // A fixed scale of 1.0, so sizes that depend on the scale are the same on every screen.
    theApp.g_fDpiScale = 1.0f;
}

void TestActivation::init()
{
    // The default drive for every test. dateCells and firstFolderOfASignatureScan select their own
    // drive over it.
    SelectDrive(Volume, MbrType::Fat32Lba, FsFamilyCode::Fat);
    m_window = NewWindow();
    // Installed before any fill runs, so the first display's points are recorded.
    g_fillEventHook = RecordPoint;
    g_points.clear();
}

void TestActivation::cleanup()
{
    // FreeResults runs before the window is destroyed. FreeStoreLeftovers then frees what a test
    // that failed half-way left in the store.
    if (m_window)
        m_window->FreeResults();
    m_window.reset();
    FreeStoreLeftovers();
    FreeDriveLists();
    // A test that failed with one of these flags raised would otherwise block the clicks and keys
    // of the tests after it.
    g_bFillingView = 0;
    g_bExtracting = 0;
    theApp.g_bBusy = 0;
}

void TestActivation::rootDisplayOfAFatScan()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    // After a FAT scan the normal list is the one shown, and the folder shown is the root, id 1.
    QCOMPARE(theApp.g_nListMode, int(ListMode::NormalList));
    QCOMPARE(g_nShownFolderId, uint64_t(1));
    QCOMPARE(g_bFillingView, uint8_t(0));
    // Raised by the first display; the preview of the row it selected took it down again.
    QCOMPARE(g_bAutoSelection, uint8_t(0));
    QVERIFY(w.DetailsViewButton->isChecked() && !w.ThumbViewButton->isChecked());
    QVERIFY(w.NormalListButton->isChecked() && w.NormalListButton->isEnabled());
    QVERIFY(w.RecoverButton->isEnabled());
    // The normal-list store holds the single root row.
    QCOMPARE(w.NormalListStore->topLevelItemCount(), 1);

    // The root's folders and files, each once.
    QStringList names;
    for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
        names << w.RightTree->topLevelItem(i)->text(0);
    names.sort();
    QCOMPARE(names, QStringList({"DCIM", "MUSIC", "big.jpg", "mid.jpg", "top.jpg"}));
    QTreeWidgetItem *dcim = RowWith(w.RightTree, 0, QStringLiteral("DCIM"));
    QCOMPARE(dcim->text(1), QStringLiteral("Folder"));
    // A folder row shows "--" in the size column (4) and 0 in column 14; a file row holds its byte
    // count in column 14, for example 1000000 for big.jpg.
    QCOMPARE(dcim->text(4), QStringLiteral("--"));
    QCOMPARE(dcim->text(14), QStringLiteral("0"));
    QCOMPARE(RowWith(w.RightTree, 0, QStringLiteral("big.jpg"))->text(14), QStringLiteral("1000000"));

    // Without a previewed candidate the first row is selected and remembered.
    const QList<QTreeWidgetItem *> selected = w.RightTree->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0], w.RightTree->topLevelItem(0));
    QCOMPARE(g_nSelectedEntryId, selected[0]->text(2).toULongLong());

    // The size column sorts folders first, then files by their byte count.
    w.RightTree->sortByColumn(4, Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
        order << w.RightTree->topLevelItem(i)->text(0);
    // mid(2) skips the two folders that sort first, leaving the files by size: 20, 300, 1000000.
    QCOMPARE(order.mid(2), QStringList({"top.jpg", "mid.jpg", "big.jpg"}));
}

void TestActivation::rootDisplayCadence()
{
    QList<QByteArray> names;
    // The byte arrays are kept in names so that the const char pointers in each FoundEntry stay
    // valid while InsertFatScan reads them.
    for (int i = 0; i < 120; ++i)
        names << "f" + QByteArray::number(i) + ".jpg";
    QList<FoundEntry> scan;
    for (int i = 0; i < 120; ++i)
        scan << FoundEntry{names[i].constData(), uint64_t(100 + i), 1, FatAttribute::Archive, 10};
    InsertFatScan(*m_window, scan);
    m_window->ShowRootChild();
    QStringList expected;
    // With 120 files at the root, the display reports at each of rows 0 to 10, then only at rows
    // 50 and 100.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 100})
        expected << QStringLiteral("root-display:%1").arg(i);
    QCOMPARE(g_points, expected);
    QCOMPARE(m_window->RightTree->topLevelItemCount(), 120);
}

void TestActivation::dateCells_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("carved");
    QTest::addColumn<uint32_t>("date");
    QTest::addColumn<uint32_t>("time");
    QTest::addColumn<QByteArray>("dateText");
    QTest::addColumn<QString>("created");
    // FAT words: 2013-01-05 = (33 << 9) | (1 << 5) | 5, 15:07:00 = (15 << 11) | (7 << 5).
    const uint32_t fatDate = (33u << 9) | (1u << 5) | 5u;
    const uint32_t fatTime = (15u << 11) | (7u << 5);
    QTest::newRow("FAT words all 0: empty cells") << 2 << false << 0u << 0u << QByteArray() << "";
    QTest::newRow("carved, no date text") << 2 << true << fatDate << fatTime << QByteArray() << "--  ";
}

void TestActivation::dateCells()
{
    QFETCH(int, family);
    QFETCH(bool, carved);
    QFETCH(uint32_t, date);
    QFETCH(uint32_t, time);
    QFETCH(QByteArray, dateText);
    QFETCH(QString, created);
    // The MBR type follows the family: Fat32Lba when the family is FsFamilyCode::Fat, Ntfs
    // otherwise.
    SelectDrive(Volume, family == FsFamilyCode::Fat ? MbrType::Fat32Lba : MbrType::Ntfs, uint8_t(family));
    ScanResults &w = *m_window;
    InsertFatScan(w, {{"one.jpg", 100, 1, FatAttribute::Archive, 10}});
    DosDir &e = *StoredEntry(100);
    e.bCarved = carved;
    e.dwCreateDate = e.dwModifyDate = date;
    e.dwCreateTime = e.dwModifyTime = time;
    // An empty dateText row leaves the entry with no date text at all, rather than an empty one.
    e.pDateText = dateText.isEmpty() ? nullptr : DosDirDateText(dateText);
    w.ShowFileSystemRoot();
    QTreeWidgetItem *row = w.RightTree->topLevelItem(0);
    QVERIFY(row);
    // Columns 7 and 8 both read the create and modify fields, which are set to the same words
    // here, so one expected text serves both.
    QCOMPARE(row->text(7), created);
    QCOMPARE(row->text(8), created);
    // Column 12 holds a date-time value behind its text, which is valid only when the cell shows a
    // real date, neither empty nor "--  ".
    QCOMPARE(row->data(12, Qt::DisplayRole).toDateTime().isValid(), !created.isEmpty() && created != "--  ");
}

void TestActivation::firstFolderOfASignatureScan_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("chosen");
    // "p" photo, "a" audio, "v" video category.
    QTest::newRow("a JPEG folder below a PNG folder") << QStringList({"p:PNG (2)", "p:JPEG (3)"}) << "JPEG (3)";
    QTest::newRow("a known photo type before an unknown one")
        << QStringList({"p:XYZ (1)", "p:TIFF (2)"}) << "TIFF (2)";
    QTest::newRow("any photo folder") << QStringList({"a:MP3 (1)", "p:XYZ (1)"}) << "XYZ (1)";
    QTest::newRow("audio only") << QStringList({"a:MP3 (4)", "a:WAV (1)"}) << "MP3 (4)";
    QTest::newRow("video after audio") << QStringList({"v:AVI (1)", "a:MP3 (4)"}) << "AVI (1)";
    QTest::newRow("nothing to choose") << QStringList() << "";
}

void TestActivation::firstFolderOfASignatureScan()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, chosen);
    // A fixed disk, as a signature scan of a whole disk has.
    SelectDrive(FixedDisk);
    ScanResults &w = *m_window;
    InsertFatScan(w, {{"one.jpg", 100, 1, FatAttribute::Archive, 10}});
    QList<QPair<uint64_t, QString>> rows;
    for (const QString &f : folders) {
        const QChar c = f.at(0);
        // Any letter other than p or a is taken as video.
        const uint64_t category = c == QLatin1Char('p')   ? RawCategoryFolderIdPhoto
                                  : c == QLatin1Char('a') ? RawCategoryFolderIdAudio
                                                          : RawCategoryFolderIdVideo;
        // The caption starts after the letter and its colon: "p:JPEG (3)" gives "JPEG (3)".
        rows << qMakePair(category, f.mid(2));
    }
    MakeRawTree(w, rows);
    theApp.g_bListModesEnabled = 0; // as a signature scan leaves it
    w.ShowRootChild();
    const QList<QTreeWidgetItem *> selected = w.LeftTree->selectedItems();
    // An empty selection reads as an empty string, which matches the "nothing to choose" row.
    QCOMPARE(selected.isEmpty() ? QString() : selected[0]->text(0), chosen);
    QCOMPARE(selected.size(), chosen.isEmpty() ? 0 : 1);
    // The result folders are opened below their categories; no list modes for a signature scan.
    for (int i = 0; i < w.LeftTree->topLevelItem(0)->childCount(); ++i)
        QVERIFY(w.LeftTree->topLevelItem(0)->child(i)->isExpanded());
    QVERIFY(!w.NormalListButton->isEnabled());
}

void TestActivation::folderClicks_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("expected");
    // Expected: the row's box afterwards, the mark of a.jpg, whether the folder became the shown one.
    QTest::newRow("check") << "" << int(Qt::Checked) << "C 1 shown";
    QTest::newRow("only a selection") << "" << int(Qt::Unchecked) << "U 3 shown";
    QTest::newRow("partly checked: no mark change") << "" << int(Qt::PartiallyChecked) << "P 3 shown";
    QTest::newRow("check while a scan runs") << "busy" << int(Qt::Checked) << "U 3 -";
    QTest::newRow("check while extracting") << "extracting" << int(Qt::Checked) << "U 3 -";
    QTest::newRow("check while a view is filled") << "filling" << int(Qt::Checked) << "U 3 -";
}

void TestActivation::folderClicks()
{
    QFETCH(QString, flag);
    QFETCH(int, box);
    QFETCH(QString, expected);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    const int rowsBefore = w.RightTree->topLevelItemCount();
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    // Only the flag the row names is raised, and only around the one call.
    theApp.g_bBusy = flag == QLatin1String("busy");
    g_bExtracting = flag == QLatin1String("extracting");
    g_bFillingView = flag == QLatin1String("filling");
    dcim->setSelected(true);
    dcim->setCheckState(0, Qt::CheckState(box));
    // The tree's item handler is called directly, with the row selected and its box set as a click
    // would leave them.
    w.OnRightTreeWidgetItemShow(dcim, 0);
    // The flags are lowered before the checks, so the checks and cleanup see an idle window.
    theApp.g_bBusy = 0;
    g_bExtracting = 0;
    g_bFillingView = 0;

    const QStringList want = expected.split(QLatin1Char(' '));
    QCOMPARE(ShortState(dcim), want[0]);
    QCOMPARE(int(StoredEntry(101)->bMarkNormal), want[1].toInt());
    const bool shown = want[2] == QLatin1String("shown");
    QCOMPARE(w.CurrentFolderItem() == dcim, shown);
    // A folder that was not shown leaves the details list with the rows the root display made.
    if (!shown)
        QCOMPARE(w.RightTree->topLevelItemCount(), rowsBefore);
    // During a fill or an extraction the click also loses its selection; during a fill the root,
    // the folder shown, is selected again.
    if (flag == QLatin1String("filling") || flag == QLatin1String("extracting"))
        QVERIFY(!dcim->isSelected());
    if (flag == QLatin1String("filling"))
        QVERIFY(w.LeftTree->topLevelItem(0)->isSelected()); // the shown folder, the root
}

void TestActivation::doubleClickOnADetailsRow()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.LeftTree->clearSelection();
    // A file row opens nothing: the folder tree keeps no selection.
    w.OpenFolderContents(RowWith(w.RightTree, 0, QStringLiteral("top.jpg")), 0);
    QVERIFY(w.LeftTree->selectedItems().isEmpty());
    // While busy, a folder row opens nothing either.
    theApp.g_bBusy = 1;
    w.OpenFolderContents(RowWith(w.RightTree, 0, QStringLiteral("DCIM")), 0);
    QVERIFY(w.LeftTree->selectedItems().isEmpty());
    theApp.g_bBusy = 0;
    w.OpenFolderContents(RowWith(w.RightTree, 0, QStringLiteral("DCIM")), 0);
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>({RowWith(w.LeftTree, 0, QStringLiteral("DCIM"))}));

    // A row id of 2^32 and more finds no folder whose id is its low half.
    auto *row = new QTreeWidgetItem(w.RightTree);
    row->setText(1, QStringLiteral("Folder"));
    // Here (1 << 32) + 10 = 4294967306.
    row->setText(2, QString::number((uint64_t(1) << 32) + 10));
    w.LeftTree->clearSelection();
    w.OpenFolderContents(row, 0);
    QVERIFY(w.LeftTree->selectedItems().isEmpty());
}

void TestActivation::spaceOnAFolderRow()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.show();
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    // The current item is the row that Space acts on.
    w.LeftTree->setCurrentItem(dcim);
    w.LeftTree->setFocus();
    // The first Space checks DCIM and marks both its files, 101 and 102, and its column 5 reads
    // "1"; the second Space undoes both.
    QTest::keyClick(w.LeftTree, Qt::Key_Space);
    QCOMPARE(ShortState(dcim), QStringLiteral("C"));
    QCOMPARE(StoredEntry(101)->bMarkNormal, uint8_t(MarkState::Marked));
    QCOMPARE(StoredEntry(102)->bMarkNormal, uint8_t(MarkState::Marked));
    QCOMPARE(dcim->text(5), QStringLiteral("1"));
    QVERIFY(!w.MarkedSummaryLabel->text().isEmpty());
    QTest::keyClick(w.LeftTree, Qt::Key_Space);
    QCOMPARE(ShortState(dcim), QStringLiteral("U"));
    QCOMPARE(StoredEntry(101)->bMarkNormal, uint8_t(MarkState::Unmarked));
    w.hide();
}

void TestActivation::spaceInTheDetailsList()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.show();
    ShowFileRows(w, 10);
    // Multi-selection, so that both rows can be selected at once.
    w.RightTree->setSelectionMode(QAbstractItemView::MultiSelection);
    QTreeWidgetItem *first = w.RightTree->topLevelItem(0);
    QTreeWidgetItem *second = w.RightTree->topLevelItem(1);
    first->setSelected(true);
    second->setSelected(true);
    // The current row's box is the one Space flips; only the first selected row is applied.
    w.RightTree->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    w.RightTree->setFocus();
    QTest::keyClick(w.RightTree, Qt::Key_Space);
    const uint64_t firstId = first->text(2).toULongLong();
    const uint64_t secondId = second->text(2).toULongLong();
    // The first row's mark follows whatever its box became; the second row, though selected, stays
    // unmarked.
    QCOMPARE(StoredEntry(firstId)->bMarkNormal,
             uint8_t(first->checkState(0) == Qt::Checked ? MarkState::Marked : MarkState::Unmarked));
    QCOMPARE(StoredEntry(secondId)->bMarkNormal, uint8_t(MarkState::Unmarked));
    w.hide();
}

void TestActivation::keysWhileFilling()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.show();
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    w.LeftTree->setCurrentItem(dcim);
    w.LeftTree->setFocus();
    // While a view is filled, Space and Up are both dropped: the current row and its box stay as
    // they were.
    g_bFillingView = 1;
    QTest::keyClick(w.LeftTree, Qt::Key_Space);
    QTest::keyClick(w.LeftTree, Qt::Key_Up);
    g_bFillingView = 0;
    QCOMPARE(w.LeftTree->currentItem(), dcim);
    QCOMPARE(ShortState(dcim), QStringLiteral("U"));
    QCOMPARE(StoredEntry(101)->bMarkNormal, uint8_t(MarkState::Unmarked));
    // Once the flag is lowered, the same key moves to the root.
    QTest::keyClick(w.LeftTree, Qt::Key_Up);
    QCOMPARE(w.LeftTree->currentItem(), root);
    w.hide();
}

void TestActivation::folderTreeKeysShowTheFolder_data()
{
    QTest::addColumn<int>("view");
    // The numbers are the view indices that ChooseView takes.
    QTest::newRow("details") << 0;
    QTest::newRow("icons") << 1;
    QTest::newRow("columns") << 2;
    QTest::newRow("cover flow") << 3;
}

void TestActivation::folderTreeKeysShowTheFolder()
{
    // A key that moves the tree's highlight shows the folder as a click on its row does, and
    // changes no mark; no key scrolls the names out of sight.
    QFETCH(int, view);
    ScanResults &w = *m_window;
    QVERIFY(ShowResults(w));
    ChooseView(w, view);
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    QTreeWidgetItem *music = RowWith(w.LeftTree, 0, QStringLiteral("MUSIC"));
    // A click on DCIM's name shows DCIM and gives the tree the focus that the keys below need.
    QTest::mouseClick(w.LeftTree->viewport(), Qt::LeftButton, {}, NamePoint(w.LeftTree, dcim));
    QCOMPARE(ShownNames(w), NamesIn(10));
    QCOMPARE(QApplication::focusWidget(), w.LeftTree);
    // The marks before any key, to check that no move changes them.
    const QString marks = MarkPicture(w);

    const struct
    {
        Qt::Key key;
        QTreeWidgetItem *row;
    } steps[] = {{Qt::Key_Down, music}, {Qt::Key_Up, dcim},     {Qt::Key_Home, root},
                 {Qt::Key_End, music},  {Qt::Key_PageUp, root}, {Qt::Key_PageDown, music},
                 {Qt::Key_Right, music}};
    for (const auto &step : steps) {
        // Right is pressed 30 times on MUSIC, which has no children; the horizontal scroll bar
        // must still read 0 afterwards.
        for (int i = 0; i < (step.key == Qt::Key_Right ? 30 : 1); ++i)
            QTest::keyClick(w.LeftTree, step.key);
        QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{step.row});
        QCOMPARE(g_nShownFolderId, step.row->text(1).toULongLong());
        QCOMPARE(ShownNames(w), NamesIn(step.row->text(1).toULongLong()));
        QCOMPARE(w.LeftTree->horizontalScrollBar()->value(), 0);
    }
    QCOMPARE(MarkPicture(w), marks);

    // While a worker runs nothing is shown: the highlight stays with the folder shown.
    theApp.g_bBusy = 1;
    QTest::keyClick(w.LeftTree, Qt::Key_Up);
    theApp.g_bBusy = 0;
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{music});
    QCOMPARE(ShownNames(w), NamesIn(13));
    QCOMPARE(MarkPicture(w), marks);
    w.hide();
}

void TestActivation::mouseMovesOfTheHighlightShowTheFolder_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("onTheBox"); // a click on the row's box, else a press dragged onto the row
    QTest::newRow("details, box") << 0 << true;
    QTest::newRow("icons, box") << 1 << true;
    QTest::newRow("details, drag") << 0 << false;
    QTest::newRow("icons, drag") << 1 << false;
}

void TestActivation::mouseMovesOfTheHighlightShowTheFolder()
{
    // A click on the box of a row other than the highlighted one marks that folder and shows it; a
    // press dragged onto another row highlights it. Either way the tree highlights the folder the
    // list shows, and the list's boxes are the marks of what it shows.
    QFETCH(int, view);
    QFETCH(bool, onTheBox);
    ScanResults &w = *m_window;
    QVERIFY(ShowResults(w));
    ChooseView(w, view);
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    QTreeWidgetItem *music = RowWith(w.LeftTree, 0, QStringLiteral("MUSIC"));
    // Mouse events for rows go to the tree's viewport, in its coordinates.
    QWidget *rows = w.LeftTree->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, NamePoint(w.LeftTree, dcim));
    QCOMPARE(ShownNames(w), NamesIn(10));
    if (onTheBox) {
        QTest::mouseClick(rows, Qt::LeftButton, {}, CheckBoxPoint(w.LeftTree, music));
    } else {
        // The press starts on DCIM, which is highlighted, and is released over MUSIC without
        // touching its box.
        QTest::mousePress(rows, Qt::LeftButton, {}, NamePoint(w.LeftTree, dcim));
        QTest::mouseMove(rows, NamePoint(w.LeftTree, music));
        QTest::mouseRelease(rows, Qt::LeftButton, {}, NamePoint(w.LeftTree, music));
    }
    // Only the box click checks MUSIC and marks song.mp3 (131); the drag highlights MUSIC without
    // marking it.
    QCOMPARE(ShortState(music), onTheBox ? QStringLiteral("C") : QStringLiteral("U"));
    QCOMPARE(StoredEntry(131)->bMarkNormal == MarkState::Marked, onTheBox);
    QVERIFY(StoredEntry(101)->bMarkNormal != MarkState::Marked);
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{music});
    QCOMPARE(g_nShownFolderId, uint64_t(13));
    QCOMPARE(ShownNames(w), NamesIn(13));
    // Whatever items the icon list holds must have boxes that agree with the stored normal mark.
    for (int i = 0; i < w.ThumbList->count(); ++i) {
        auto *item = static_cast<ImageItem *>(w.ThumbList->item(i));
        QCOMPARE(item->checkState() == Qt::Checked,
                 StoredEntry(item->m_nId)->bMarkNormal == MarkState::Marked);
    }
    w.hide();
}

namespace {

ImageItem *ListItem(ScanResults &w, uint64_t id, uint64_t parent, uint8_t attributes)
{
    // An item of w.ThumbList for entry id under parent. The folder flag passed is 1 or 0 by the
    // Folder attribute.
    auto *item = new ImageItem(62, 62, QStringLiteral("x"), QString(), attributes, 0,
                               attributes & FatAttribute::Folder ? 1 : 0, parent, id, QIcon(),
                               QStringLiteral("x"), w.ThumbList);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // Every item starts unchecked with m_nCheckCode 0, so a test's own check is the only change.
    item->setCheckState(Qt::Unchecked);
    item->m_nCheckCode = 0;
    return item;
}

} // namespace

void TestActivation::iconItemClicks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inFiltered");
    QTest::addColumn<bool>("filling");
    QTest::addColumn<QString>("expected");
    // Expected: the item's box, then b.jpg's marks normal/file list/filtered.
    QTest::newRow("normal list") << int(ListMode::NormalList) << false << false << "C 1/3/0";
    QTest::newRow("filtered list, file in it") << int(ListMode::FilteredList) << true << false << "C 3/3/1";
    QTest::newRow("filtered list, file not in it")
        << int(ListMode::FilteredList) << false << false << "C 3/3/0";
    QTest::newRow("while a view is filled: the box goes back")
        << int(ListMode::NormalList) << false << true << "U 3/3/0";
}

void TestActivation::iconItemClicks()
{
    QFETCH(int, mode);
    QFETCH(bool, inFiltered);
    QFETCH(bool, filling);
    QFETCH(QString, expected);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    DosDir &b = *StoredEntry(102);
    // Whether b.jpg belongs to the filtered list comes from the data row.
    b.bInFilteredList = inFiltered;
    // The mode is set directly, without the mode buttons.
    theApp.g_nListMode = mode;
    // The list is rebuilt with DCIM's two files, a.jpg (101) and b.jpg (102), so that item is
    // b.jpg.
    w.ThumbList->clear();
    ListItem(w, 101, 10, FatAttribute::Archive);
    ImageItem *item = ListItem(w, 102, 10, FatAttribute::Archive);
    g_bFillingView = filling;
    // The box is checked, then the handler is called as a click on the item would call it.
    item->setCheckState(Qt::Checked);
    w.ListItemSelectionChanged(item);
    g_bFillingView = 0;
    const QString state = item->checkState() == Qt::Checked ? QStringLiteral("C") : QStringLiteral("U");
    QCOMPARE(QStringLiteral("%1 %2/%3/%4").arg(state).arg(b.bMarkNormal).arg(b.bMarkFileList).arg(b.bMarkFiltered),
             expected);
    if (mode == ListMode::NormalList && !filling) {
        // One of two files of DCIM: the folder is partly checked, the caption counts the file.
        QCOMPARE(ShortState(RowWith(w.LeftTree, 0, QStringLiteral("DCIM"))), QStringLiteral("P"));
        // b.jpg's 3000 bytes are the only marked file.
        QCOMPARE(w.MarkedSummaryLabel->text(), QStringLiteral("Marked ") + SizeToText(3000) + QStringLiteral(" in 1 file(s) in 2 folder(s)"));
    }
}

void TestActivation::doubleClickOnAListItem()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.LeftTree->clearSelection();
    // A file item opens nothing.
    w.OpenFolderContentsInColumnView(ListItem(w, 150, 1, FatAttribute::Archive));
    QVERIFY(w.LeftTree->selectedItems().isEmpty());
    // A folder item with DCIM's id selects DCIM's row in the tree.
    ImageItem *folder = ListItem(w, 10, 1, FatAttribute::Folder);
    w.OpenFolderContentsInColumnView(folder);
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>({RowWith(w.LeftTree, 0, QStringLiteral("DCIM"))}));

    // In the file list the folder's file-list id is looked for.
    auto *typeRow = new QTreeWidgetItem(w.LeftTree);
    typeRow->setText(1, QStringLiteral("4242"));
    StoredEntry(10)->nFileListId = 4242;
    theApp.g_nListMode = ListMode::FileList;
    w.LeftTree->clearSelection();
    w.OpenFolderContentsInColumnView(
        ListItem(w, 10, 1, FatAttribute::Folder)); // the fill above made a new list
    QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>({typeRow}));
}

void TestActivation::folderClickInTheIconView()
{
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.show();
    QTreeWidgetItem *dcim = RowWith(w.LeftTree, 0, QStringLiteral("DCIM"));
    w.LeftTree->clearSelection();
    dcim->setSelected(true);
    w.ThumbViewButton->click();
    // The icon list shows DCIM's two files.
    QCOMPARE(w.ThumbList->count(), 2);
    // The list shows the selected folder: a check only marks the items, the list stays.
    QListWidgetItem *first = w.ThumbList->item(0);
    dcim->setCheckState(0, Qt::Checked);
    w.OnRightTreeWidgetItemShow(dcim, 0);
    // The same item pointer: the check marked the items in place and did not refill the list.
    QCOMPARE(w.ThumbList->item(0), first);
    for (int i = 0; i < w.ThumbList->count(); ++i)
        QCOMPARE(w.ThumbList->item(i)->checkState(), Qt::Checked);
    QCOMPARE(StoredEntry(101)->bMarkNormal, uint8_t(MarkState::Marked));

    // Space on an item while a view is filled is undone.
    w.ThumbList->setCurrentItem(first);
    w.ThumbList->setFocus();
    // Space during a fill is undone, so the item stays checked.
    g_bFillingView = 1;
    QTest::keyClick(w.ThumbList, Qt::Key_Space);
    g_bFillingView = 0;
    QCOMPARE(first->checkState(), Qt::Checked);
    // Once idle, Space unchecks a.jpg; b.jpg stays checked, so DCIM is partly checked.
    QTest::keyClick(w.ThumbList, Qt::Key_Space);
    QCOMPARE(first->checkState(), Qt::Unchecked);
    QCOMPARE(ShortState(dcim), QStringLiteral("P"));
    w.hide();
}

// Defines the main that runs TestActivation's slots.
QTEST_MAIN(TestActivation)
void TestActivation::iconViewWithPreviewsLetsTheWindowClose()
{
    // The preview preferences are on after the first start: the icon view then asks its thumbnail
    // worker for a rebuild, and closing the window waits for that worker.
    WriteUserValue(UserSettingsKey::ShowThumbPreview, true);
    ScanResults &w = *m_window;
    InsertFatScan(w, kScan);
    w.ShowRootChild();
    w.show();
    RowWith(w.LeftTree, 0, QStringLiteral("DCIM"))->setSelected(true);
    // The icon view, with previews on, starts its thumbnail worker.
    w.ThumbViewButton->click();
    // A short wait, so that the worker is running when the window closes.
    QTest::qWait(100);
    // Results are freed first, as cleanup does before it destroys the window.
    w.FreeResults();

    std::atomic<bool> closed{false};
    // Gives the close 2000 × 10 ms, about 20 seconds. If it has not returned by then, qFatal ends
    // the run rather than leaving it to hang.
    std::thread watchdog([&closed] {
        for (int i = 0; i < 2000 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed)
            qFatal("the results window did not close: its thumbnail worker never ended");
    });
    // Destroying the window waits for its thumbnail worker.
    m_window.reset();
    closed = true;
    watchdog.join();
    // Previews are turned off again, so the tests after this one start with the preference off.
    WriteUserValue(UserSettingsKey::ShowThumbPreview, false);
}

#include "tst_activation.moc"
