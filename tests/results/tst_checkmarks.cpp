// Check marks of the results window: the mark bytes per list mode, the counters behind the marked
// caption, the folder-tree and file-list toggles, the root's check box and the clearing after a
// recovery, over a small store made through the insertion.

#include "ResultsTestKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/SizeText.h"

#include <QAction>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstring>

namespace {

// The store: root (FAT, id 1) holding folder A (three files of 512 KiB) and folder B (a file of 100
// bytes and an empty one).
struct Named
{
    // Name is Latin-1 text that BuildStore copies into a UTF-16 buffer; id is the key that IdOf,
    // g_EntryById and the folder tree's column 1 use; parent is 1 for the root or the id of a
    // folder listed above.
    const char *name;
    uint64_t id;
    uint64_t parent;
    uint8_t attributes;
    uint64_t size;
};
// Sizes add up to 3 × 524288 + 100 = 1572964 bytes over five files; e0.jpg adds a file but no
// bytes.
const Named kStore[] = {
    {"A", 10, 1, FatAttribute::Folder, 0},
    {"B", 11, 1, FatAttribute::Folder, 0},
    {"a1.jpg", 101, 10, FatAttribute::Archive, 524288},
    {"a2.jpg", 102, 10, FatAttribute::Archive, 524288},
    {"a3.mp3", 103, 10, FatAttribute::Archive, 524288},
    {"b1.jpg", 111, 11, FatAttribute::Archive, 100},
    {"e0.jpg", 112, 11, FatAttribute::Archive, 0},
};

// Finds a name by a linear search of kStore, with "root" fixed at 1; an unknown name ends the test
// through qFatal, so callers never get an id with no entry.
uint64_t IdOf(const QString &name)
{
    if (name == QLatin1String("root"))
        return 1;
    for (const Named &n : kStore)
        if (name == QLatin1String(n.name))
            return n.id;
    qFatal("no entry %s", qPrintable(name));
}

DosDir &EntryOf(const QString &name)
{
    // Goes through the app's id map, so marks and sizes read or written here are those of the live
    // store the window works on, not the kStore row.
    return *theApp.g_EntryById.value(IdOf(name))->pEntry;
}

void BuildStore(ScanResults &w)
{
    w.CreateRootEntry(ScanResultsSink::FsFat);
    for (const Named &n : kStore) {
        // Value-initialised, so every mark byte and every field not set below starts at zero.
        DosDir d{};
        d.nId = n.id;
        d.nParentId = n.parent;
        d.bAttributes = n.attributes;
        d.nSize = n.size;
        // The buffer holds 260 zeroed UTF-16 units and the name is copied without its terminator,
        // so the zeros after it end the string.
        std::u16string buffer(260, u'\0');
        const QString name = QString::fromLatin1(n.name);
        // Two bytes per UTF-16 unit: "a1.jpg" copies 12 bytes.
        std::memcpy(buffer.data(), name.utf16(), size_t(name.size()) * 2);
        w.AddFoundEntry(&d, buffer.data(), ScanResultsSink::FsFat, ScanResultsSink::KindWalked);
    }
    // The scan's totals as the scanners count them; folders deliberately differ from the tree.
    theApp.g_nFilesFound = 5;
    theApp.g_nTotalBytesFound = 3 * 524288 + 100;
    // The tree holds 3 folders (root, A and B), and the "check root" case expects 3, so a count
    // taken from this 7 would show in the counters.
    theApp.g_nFoldersFound = 7;
}

// Compares column 1 with the decimal id at every level of the tree; it returns null when no row
// matches, for example while the left pane shows file types.
QTreeWidgetItem *FolderItem(ScanResults &w, const QString &name)
{
    const QString id = QString::number(IdOf(name));
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        if ((*it)->text(1) == id)
            return *it;
    return nullptr;
}

uint8_t ModeMark(const DosDir &e, int mode)
{
    // Every mode other than the normal list and the file list reads the filtered mark.
    return mode == ListMode::NormalList ? e.bMarkNormal
           : mode == ListMode::FileList ? e.bMarkFileList
                                        : e.bMarkFiltered;
}

// The file list as its filler shows it: the files of a folder (or, given a file, the files of that
// file's type), each row's box and code from the mark of the list mode.
void ShowFiles(ScanResults &w, const QString &name)
{
    const int mode = theApp.g_nListMode;
    const DosDir &chosen = EntryOf(name);
    // A file lists the files of its type, because the children map is searched by nFileTypeId; a
    // folder lists its own children by nId. For example "A" gives a1.jpg, a2.jpg and a3.mp3.
    const uint64_t key = (chosen.bAttributes & FatAttribute::Archive) ? chosen.nFileTypeId : chosen.nId;
    // Rows from the previous show are removed first, so Row() sees only the rows of this show.
    w.RightTree->clear();
    for (DosDirRef *ref : theApp.g_ChildrenByParent.values(key)) {
        const DosDir &e = *ref->pEntry;
        // Children that are folders get no row.
        if (!(e.bAttributes & FatAttribute::Archive))
            continue;
        auto *row = new QTreeWidgetItem(w.RightTree);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Only the mark value 1 gives a checked box; any other value leaves the box clear.
        const bool marked = ModeMark(e, mode) == 1;
        row->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
        row->setText(0, DosDirName(e));
        row->setText(1, QStringLiteral("File"));
        // Row() compares column 2 with the entry's nId, so in the file list it finds a row only
        // where nFileListId holds that same number.
        row->setText(2, QString::number(mode == ListMode::FileList ? e.nFileListId : e.nId));
        row->setText(3, QString::number(mode == ListMode::FileList ? e.nFileTypeId : e.nParentId));
        // Column 11 keeps the row's mark code "1" or "0". The row handler reads it back, and
        // rowClickWithoutChangeOrOffTheBox shows that a value that is not a number there counts as
        // 0.
        row->setText(11, marked ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// Looks at top-level rows only and ends the test on a miss, so a step that names a file the last
// "show" did not list fails at once.
QTreeWidgetItem *Row(ScanResults &w, const QString &name)
{
    const QString id = QString::number(IdOf(name));
    for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i)
        if (w.RightTree->topLevelItem(i)->text(2) == id)
            return w.RightTree->topLevelItem(i);
    qFatal("no row %s", qPrintable(name));
}

// What the folder tree's click handler does with a box the user changed.
void ClickFolder(ScanResults &w, const QString &name, Qt::CheckState state)
{
    QTreeWidgetItem *item = FolderItem(w, name);
    // The box is set before ApplyFolderCheck because that call reads it: folderCodesFollowTheTree
    // shows that a partly checked state applies nothing.
    item->setCheckState(0, state);
    w.ApplyFolderCheck(item);
    // The folder count comes first, then the counters are published and the codes refreshed, and
    // the caption is written last, from the counters just published.
    w.CountMarkedFolders();
    w.PublishMarkedCounts();
    w.RefreshRecoverAndCheckCodes();
    w.ShowMarkedSummary();
}

// The left pane of a list mode: the normal list shows the folder tree, the file list a category row
// with one row per file type. Switching parks the other mode's rows, as the stored trees do.
QList<QTreeWidgetItem *> g_parkedFolders;
// A parked row belongs to this list while it is off the tree. cleanup deletes parked type rows;
// folder rows are put back on the tree before FreeResults.
QList<QTreeWidgetItem *> g_parkedTypes;

void SwitchLeftPane(ScanResults &w, int mode)
{
    QTreeWidget *tree = w.LeftTree;
    const bool toTypes = mode == ListMode::FileList;
    // Parked folders mean the type pane is showing. A switch to the pane already shown moves
    // nothing: mode 3 after mode 1 returns here, because both use the folder tree.
    if (toTypes == !g_parkedFolders.isEmpty())
        return;
    QList<QTreeWidgetItem *> &away = toTypes ? g_parkedFolders : g_parkedTypes;
    QList<QTreeWidgetItem *> &back = toTypes ? g_parkedTypes : g_parkedFolders;
    // takeTopLevelItem hands each row to the list without deleting it, so check states survive the
    // switch.
    while (tree->topLevelItemCount())
        away.append(tree->takeTopLevelItem(0));
    // The type rows are built only on the first switch to the file list; later switches bring back
    // the parked category.
    if (toTypes && back.isEmpty()) {
        auto *category = new QTreeWidgetItem;
        category->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        category->setCheckState(0, Qt::Unchecked);
        // Column 1 is the row's own id and column 2 names its parent: 0 for the category, and the
        // category's column 1 text for each type row.
        category->setText(1, QStringLiteral("900000"));
        category->setText(2, QStringLiteral("0"));
        for (uint32_t type : std::as_const(theApp.g_TypeIdList)) {
            auto *row = new QTreeWidgetItem(category);
            row->setFlags(category->flags());
            row->setCheckState(0, Qt::Unchecked);
            row->setText(1, QString::number(type));
            row->setText(2, category->text(1));
        }
        back.append(category);
    }
    // Puts the wanted pane's rows back and empties their list, so the non-empty parking list
    // always belongs to the pane not shown.
    tree->addTopLevelItems(back);
    back.clear();
}

// Runs a script of ";"-separated steps:
//   mode N | show X | check X | uncheck X | row X (flip the box, click column 0) | row1 X (column 1)
//   filter X,Y (those entries are in the filtered list)
void Run(ScanResults &w, const QString &script)
{
    // Steps run in order with no reset between them; SkipEmptyParts lets a trailing ";" pass.
    for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // simplified() trims and collapses blanks, so " show  A " gives op "show" and arg "A";
        // value(1) yields an empty arg when none is given.
        const QStringList words = step.simplified().split(QLatin1Char(' '));
        const QString &op = words[0];
        const QString arg = words.value(1);
        if (op == QLatin1String("mode")) {
            // The global mode is set before the pane switches, so later show and check steps read
            // the new mode.
            theApp.g_nListMode = arg.toInt();
            SwitchLeftPane(w, arg.toInt());
        } else if (op == QLatin1String("show")) {
            ShowFiles(w, arg);
        } else if (op == QLatin1String("check") || op == QLatin1String("uncheck")) {
            ClickFolder(w, arg, op == QLatin1String("check") ? Qt::Checked : Qt::Unchecked);
        } else if (op == QLatin1String("row") || op == QLatin1String("row1")) {
            QTreeWidgetItem *row = Row(w, arg);
            // The box is flipped first, as a user's click would do; the handler then acts on the
            // box differing from the row's column 11 code.
            row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            // Column 1 stands for a click off the box: it enables recovery but marks nothing.
            w.CheckedRightTreeWidgetItem(row, op == QLatin1String("row") ? 0 : 1);
        } else if (op == QLatin1String("filter")) {
            // Only sets the filtered-list flag; nothing is marked or counted until a later check
            // or row step in mode 3.
            for (const QString &name : arg.split(QLatin1Char(',')))
                EntryOf(name).bInFilteredList = 1;
        } else {
            qFatal("unknown step %s", qPrintable(step));
        }
    }
}

// Writes "mode:bytes/files/folders" for the normal list, the file list and the filtered list in
// that order; for example "1:1572864/3/2" after checking A.
QString Counters(const ScanResults &w)
{
    QStringList out;
    for (int mode : {ListMode::NormalList, ListMode::FileList, ListMode::FilteredList}) {
        const ListModeCounters &c = w.Counters(mode);
        out << QStringLiteral("%1:%2/%3/%4").arg(mode).arg(c.nMarkedBytes).arg(c.nMarkedFiles).arg(c.nMarkedFolders);
    }
    return out.join(QLatin1Char(' '));
}

// "name=normal/filelist/filtered" for each named entry.
QString Marks(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names) {
        const DosDir &e = EntryOf(name);
        out << QStringLiteral("%1=%2/%3/%4").arg(name).arg(e.bMarkNormal).arg(e.bMarkFileList).arg(e.bMarkFiltered);
    }
    return out.join(QLatin1Char(' '));
}

// Gives C, P or U for the boxes of root, A and B. FolderItem returns null while the type pane
// shows, so it is called only with the folder tree up.
QString States(ScanResults &w)
{
    QStringList out;
    for (const char *name : {"root", "A", "B"}) {
        const Qt::CheckState s = FolderItem(w, QLatin1String(name))->checkState(0);
        out << QStringLiteral("%1=%2").arg(QLatin1String(name), s == Qt::Checked ? "C" : s == Qt::PartiallyChecked ? "P" : "U");
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestCheckMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizeText_data();
    void sizeText();

    void operations_data();
    void operations();
    void captionOfACheckedFolder();
    void hugeSizesInTheCaption();
    void rowClickWithoutChangeOrOffTheBox();
    void folderCodesFollowTheTree();
    void clearingAfterRecovery();

private:
    // Made fresh in init and dropped in cleanup, so no marks carry over from one test to the next.
    std::unique_ptr<ScanResults> m_window;
};

void TestCheckMarks::initTestCase()
{
    // Test mode points QStandardPaths at test folders instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
}

void TestCheckMarks::init()
{
    m_window = NewWindow();
    BuildStore(*m_window);
    // Every test starts in the normal list, over the store BuildStore has just made.
    theApp.g_nListMode = ListMode::NormalList;
}

void TestCheckMarks::cleanup()
{
    if (m_window) {
        // The folder rows go back on the tree before FreeResults, so none stay parked; the type
        // rows are then parked and are deleted just below.
        SwitchLeftPane(*m_window, ListMode::NormalList);
        m_window->FreeResults();
    }
    qDeleteAll(g_parkedTypes);
    g_parkedTypes.clear();
    m_window.reset();
    FreeStoreLeftovers();
    theApp.g_nListMode = 0;
    theApp.g_pScanResults = nullptr;
}

void TestCheckMarks::sizeText_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    const quint64 GiB = quint64(1) << 30;
    const quint64 MiB = quint64(1) << 20;
    QTest::newRow("0") << quint64(0) << "0 KB";
    // One byte shows "0.00 KB": only exactly zero gives the bare "0 KB".
    QTest::newRow("1") << quint64(1) << "0.00 KB";
    // 100 / 1024 = 0.0977, shown as 0.09: the fraction is cut to two places, not rounded.
    QTest::newRow("100") << quint64(100) << "0.09 KB";
    QTest::newRow("512") << quint64(512) << "0.5 KB";
    // 1023 / 1024 = 0.999, cut to 0.99.
    QTest::newRow("1023") << quint64(1023) << "0.99 KB";
    QTest::newRow("1024") << quint64(1024) << "1 KB";
    QTest::newRow("1536") << quint64(1536) << "1.5 KB";
    // 1048575 bytes is 1023.999 KB, yet this one shows 1024 KB.
    QTest::newRow("MiB-1 rounds up in KB") << MiB - 1 << "1024 KB";
    QTest::newRow("MiB") << MiB << "1 MB";
    QTest::newRow("5.5 MiB") << (MiB * 11) / 2 << "5.5 MB";
    QTest::newRow("GiB-1") << GiB - 1 << "1024 MB";
    QTest::newRow("GiB") << GiB << "1 GB";
    // 1.0625 GiB is shown as 1.06.
    QTest::newRow("1.0625 GiB half to even, then cut") << GiB + GiB / 16 << "1.06 GB";
    // 2147483647 bytes is 1.999999999 GiB, shown whole as 2 GB.
    QTest::newRow("2^31-1") << (quint64(1) << 31) - 1 << "2 GB";
    QTest::newRow("2^40") << (quint64(1) << 40) << "1024 GB";
    // 1234.5 GiB goes to the even 1234.
    QTest::newRow("1234.5 GiB half to even") << 1234 * GiB + GiB / 2 << "1234 GB";
    QTest::newRow("9999 GiB") << 9999 * GiB << "9999 GB";
    // 9999.5 GiB shows as 9999 GB, not as 10000.
    QTest::newRow("9999.5 GiB would round to an exponent") << 9999 * GiB + GiB / 2 << "9999 GB";
    QTest::newRow("10000 GiB whole") << 10000 * GiB << "10000 GB";
    QTest::newRow("12345 GiB whole") << 12345 * GiB + GiB / 2 << "12345 GB";
    // Sizes from damaged entries: shown as they are, never with a sign.
    QTest::newRow("2^63") << (quint64(1) << 63) << "8589934592 GB";
    // (2^64 − 1) / 2^30 is just under 2^34 = 17179869184, so the whole number shown is
    // 17179869183.
    QTest::newRow("2^64-1") << quint64(UINT64_MAX) << "17179869183 GB";
}

void TestCheckMarks::sizeText()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(SizeToText(bytes), text);
}

void TestCheckMarks::operations_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("counters");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("states");

    // 524288 bytes, one file of folder A; all is 1572864, the three of them.
    const QString half = QString::number(524288);
    const QString all = QString::number(3 * 524288);

    // The columns hold the script, then the expected Counters() text, then the Marks() text (whose
    // names also choose which entries are read), then the States() text.
    QTest::newRow("checking a folder marks and counts its files, the root goes partly")
        << "check A" << "1:" + all + "/3/2 2:0/0/0 3:0/0/0"
        << "A=1/0/0 a1.jpg=1/3/0 a3.mp3=1/3/0 b1.jpg=3/3/0" << "root=P A=C B=U";
    QTest::newRow("rows one by one turn the folder from partly to checked")
        << "show A; row a1.jpg; row a2.jpg; row a3.mp3" << "1:" + all + "/3/2 2:0/0/0 3:0/0/0"
        << "A=1/0/0 a1.jpg=1/3/0 a2.jpg=1/3/0" << "root=P A=C B=U";
    QTest::newRow("one row leaves the folder partly checked")
        << "show A; row a2.jpg" << "1:" + half + "/1/2 2:0/0/0 3:0/0/0"
        << "A=2/0/0 a1.jpg=3/3/0 a2.jpg=1/3/0" << "root=P A=P B=U";
    QTest::newRow("both folders checked check the root")
        << "check A; check B" << "1:" + QString::number(3 * 524288 + 100) + "/5/3 2:0/0/0 3:0/0/0"
        << "A=1/0/0 B=1/0/0 e0.jpg=1/3/0" << "root=C A=C B=C";
    // The folder count is 3, the tree's folders, not the 7 in g_nFoldersFound.
    QTest::newRow("root marks everything with the scan totals, folders recounted from the tree")
        << "check root" << "1:" + QString::number(3 * 524288 + 100) + "/5/3 2:0/0/0 3:0/0/0"
        << "A=1/0/0 a1.jpg=1/3/0 b1.jpg=1/3/0" << "root=C A=C B=C";
    QTest::newRow("root unchecked again clears everything")
        << "check root; uncheck root" << "1:0/0/0 2:0/0/0 3:0/0/0" << "A=3/0/0 a1.jpg=3/3/0 b1.jpg=3/3/0"
        << "root=U A=U B=U";
    QTest::newRow("unchecking the last checked folder zeroes the counters")
        << "check A; uncheck A" << "1:0/0/0 2:0/0/0 3:0/0/0" << "A=3/0/0 a1.jpg=3/3/0" << "root=U A=U B=U";
    // Only counter 2 moves: a mark made in the file list leaves the normal list's bytes and files
    // at 0.
    QTest::newRow("a mark in the file list stays out of the normal list")
        << "mode 2; show a1.jpg; row a1.jpg; mode 1" << "1:0/0/0 2:" + half + "/1/2 3:0/0/0"
        << "a1.jpg=3/1/0 a2.jpg=3/3/0" << "root=U A=U B=U";
    // In mode 3 only a1.jpg and a2.jpg are marked: 2 × 524288 = 1048576 bytes.
    QTest::newRow("filtered list: a folder marks only its files in the list")
        << "filter A,a1.jpg,a2.jpg; mode 3; check A" << "1:0/0/2 2:0/0/0 3:" + QString::number(2 * 524288) + "/2/0"
        << "A=3/0/1 a1.jpg=3/3/1 a2.jpg=3/3/1 a3.mp3=3/3/0" << "root=P A=C B=U";
    // a1.jpg and b1.jpg give 524288 + 100 = 524388 bytes; a2.jpg is outside the list and stays
    // unmarked.
    QTest::newRow("filtered list: a folder outside the list is not entered")
        << "filter A,a1.jpg,b1.jpg; mode 3; check root" << "1:0/0/3 2:0/0/0 3:" + QString::number(524288 + 100) + "/2/0"
        << "A=3/0/1 B=3/0/0 a1.jpg=3/3/1 b1.jpg=3/3/1 a2.jpg=3/3/0" << "root=C A=C B=C";
    // An empty file counts as one file with 0 bytes.
    QTest::newRow("only an empty file marked")
        << "show B; row e0.jpg" << "1:0/1/2 2:0/0/0 3:0/0/0" << "e0.jpg=1/3/0 b1.jpg=3/3/0" << "root=P A=U B=P";

    // A file counted in the file list used to look uncounted to the normal list: checking its
    // folder added it twice, and unchecking a folder took off files the normal list never added.
    QTest::newRow("double count: normal, file list, sibling off, folder on")
        << "show A; row a1.jpg; mode 2; show a1.jpg; row a1.jpg; mode 1; show A; row a2.jpg; row a2.jpg; check A"
        << "1:" + all + "/3/2 2:" + half + "/1/2 3:0/0/0" << "a1.jpg=1/1/0 a2.jpg=1/3/0" << "root=P A=C B=U";
    // After check B the normal list holds 100 bytes in 2 files; unchecking A takes nothing from
    // it, because a1.jpg was marked only in the file list.
    QTest::newRow("unchecking subtracts only what was added")
        << "check B; mode 2; show a1.jpg; row a1.jpg; mode 1; uncheck A"
        << "1:100/2/2 2:" + half + "/1/2 3:0/0/0" << "a1.jpg=3/1/0 b1.jpg=1/3/0" << "root=P A=U B=C";
    QTest::newRow("a file marked in the filtered list, then its folder in the normal list")
        << "filter A,a1.jpg; mode 3; show A; row a1.jpg; mode 1; check A; uncheck A; check B"
        << "1:100/2/2 2:0/0/0 3:" + half + "/1/0" << "a1.jpg=3/3/1 b1.jpg=1/3/0" << "root=P A=U B=C";
}

void TestCheckMarks::operations()
{
    QFETCH(QString, script);
    QFETCH(QString, counters);
    QFETCH(QString, marks);
    QFETCH(QString, states);

    Run(*m_window, script);
    QCOMPARE(Counters(*m_window), counters);
    // Marks() gets the names parsed from the expected string, so each case chooses the entries it
    // compares; an empty string compares none.
    QCOMPARE(Marks(marks.isEmpty() ? QStringList() : [&] {
                 QStringList names;
                 for (const QString &pair : marks.split(QLatin1Char(' ')))
                     names << pair.section(QLatin1Char('='), 0, 0);
                 return names;
             }()),
             marks);
    QCOMPARE(States(*m_window), states);
}

void TestCheckMarks::captionOfACheckedFolder()
{
    ScanResults &w = *m_window;
    Run(w, "check A");
    // 1572864 bytes is 1.5 MB: 3 files in 2 folders.
    QCOMPARE(w.MarkedSummaryLabel->text(), QStringLiteral("Marked 1.5 MB in 3 file(s) in 2 folder(s)"));
    QCOMPARE(g_MarkedBytesShown, quint64(1572864));
    QCOMPARE(w.MarkedFoldersShown(), 2u);

    // No bytes or no files: no caption.
    Run(w, "uncheck A; show B; row e0.jpg");
    // e0.jpg is counted as a file but adds 0 bytes, so the caption stays empty.
    QCOMPARE(g_MarkedFilesShown, 1u);
    QCOMPARE(w.MarkedSummaryLabel->text(), QString());
    // Unmarking it leaves no files, so there is still no caption.
    Run(w, "row e0.jpg");
    QCOMPARE(w.MarkedSummaryLabel->text(), QString());
}

void TestCheckMarks::hugeSizesInTheCaption()
{
    // Sizes of damaged entries: the marked total neither wraps nor shows a sign, and taking a file
    // off again leaves what the others add up to.
    ScanResults &w = *m_window;
    EntryOf("a1.jpg").nSize = UINT64_MAX;
    EntryOf("a2.jpg").nSize = UINT64_MAX;
    // Keeps the text up to the second " in ", dropping the folder part of the caption.
    const auto caption = [&] { return w.MarkedSummaryLabel->text().section(QStringLiteral(" in "), 0, 1); };
    Run(w, "show A; row a1.jpg; row a2.jpg; row a3.mp3");
    // The same text as 2^64 − 1 gives in sizeText, where a wrapped total of 2 × (2^64 − 1) +
    // 524288 would show a small size.
    QCOMPARE(caption(), QStringLiteral("Marked 17179869183 GB in 3 file(s)"));
    Run(w, "row a1.jpg");
    QCOMPARE(caption(), QStringLiteral("Marked 17179869183 GB in 2 file(s)"));
    Run(w, "row a2.jpg");
    // With both huge files off, exactly a3.mp3's 524288 bytes remain.
    QCOMPARE(caption(), QStringLiteral("Marked 512 KB in 1 file(s)"));
    QCOMPARE(g_MarkedBytesShown, quint64(524288));
}

void TestCheckMarks::rowClickWithoutChangeOrOffTheBox()
{
    ScanResults &w = *m_window;
    Run(w, "show A");
    // Disabled first so that the enabling by the row1 step can be seen.
    w.RecoverButton->setEnabled(false);

    // The box shows what the code says: nothing changed, nothing marked, caption still rewritten.
    QTreeWidgetItem *row = Row(w, "a1.jpg");
    // A stale text shows that the caption is rewritten even when nothing changed.
    w.MarkedSummaryLabel->setText(QStringLiteral("stale"));
    w.CheckedRightTreeWidgetItem(row, 0);
    QCOMPARE(EntryOf("a1.jpg").bMarkNormal, uint8_t(MarkState::Unmarked));
    QCOMPARE(w.MarkedSummaryLabel->text(), QString());

    // A change that arrives with another column enables recovery and marks nothing.
    Run(w, "row1 a1.jpg");
    QVERIFY(w.RecoverButton->isEnabled());
    QCOMPARE(EntryOf("a1.jpg").bMarkNormal, uint8_t(MarkState::Unmarked));
    QCOMPARE(Counters(w), QStringLiteral("1:0/0/0 2:0/0/0 3:0/0/0"));

    // A code that is no number counts as 0.
    row->setCheckState(0, Qt::Checked);
    row->setText(11, QStringLiteral("x"));
    w.CheckedRightTreeWidgetItem(row, 0);
    QCOMPARE(EntryOf("a1.jpg").bMarkNormal, uint8_t(MarkState::Marked));
    QCOMPARE(row->text(11), QStringLiteral("1"));
}

void TestCheckMarks::folderCodesFollowTheTree()
{
    ScanResults &w = *m_window;
    Run(w, "show A; row a1.jpg");
    // Column 5 holds the folder code: "2" when partly marked (root and A after one row), "0" for
    // none, and "1" after A is checked.
    QCOMPARE(FolderItem(w, "root")->text(5), QStringLiteral("2"));
    QCOMPARE(FolderItem(w, "A")->text(5), QStringLiteral("2"));
    QCOMPARE(FolderItem(w, "B")->text(5), QStringLiteral("0"));
    Run(w, "check A");
    QCOMPARE(FolderItem(w, "A")->text(5), QStringLiteral("1"));

    // A partly checked click on a folder applies nothing below it.
    Run(w, "uncheck A; show A; row a1.jpg");
    QTreeWidgetItem *a = FolderItem(w, "A");
    a->setCheckState(0, Qt::PartiallyChecked);
    // The handler is called without the flip of ClickFolder: with the box partly checked, a1.jpg
    // keeps its mark and a2.jpg stays unmarked.
    w.ApplyFolderCheck(a);
    QCOMPARE(Marks({"a1.jpg", "a2.jpg"}), QStringLiteral("a1.jpg=1/3/0 a2.jpg=3/3/0"));
}

void TestCheckMarks::clearingAfterRecovery()
{
    ScanResults &w = *m_window;
    // Leaves marks in both the normal list and the file list, with A's rows shown, so the clearing
    // reaches counters, boxes, row codes and folder codes.
    Run(w, "check A; mode 2; show a1.jpg; row a1.jpg; mode 1; show A");
    g_strMarkedCaptionNormal = QStringLiteral("Marked something");
    // Checked below: every counter, both captions, every folder box and code, and every row box
    // and code are cleared.
    w.SetToolBarOptionsForSavings();
    QCOMPARE(Counters(w), QStringLiteral("1:0/0/0 2:0/0/0 3:0/0/0"));
    QCOMPARE(w.MarkedSummaryLabel->text(), QString());
    QCOMPARE(g_strMarkedCaptionNormal, QString());
    QCOMPARE(States(w), QStringLiteral("root=U A=U B=U"));
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        QCOMPARE((*it)->text(5), QStringLiteral("0"));
    for (int i = 0; i < w.RightTree->topLevelItemCount(); ++i) {
        QCOMPARE(w.RightTree->topLevelItem(i)->checkState(0), Qt::Unchecked);
        QCOMPARE(w.RightTree->topLevelItem(i)->text(11), QStringLiteral("0"));
    }

    // The hide of the saving dialog unchecks the boxes again and unmarks the normal list.
    Run(w, "check B");
    // Unchecks the boxes and unmarks the normal list's entries, as b1.jpg shows.
    w.ClearAllChecks();
    QCOMPARE(States(w), QStringLiteral("root=U A=U B=U"));
    QCOMPARE(EntryOf("b1.jpg").bMarkNormal, uint8_t(MarkState::Unmarked));
}

QTEST_MAIN(TestCheckMarks)
#include "tst_checkmarks.moc"
