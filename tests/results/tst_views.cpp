// The right pane of the results window: the details rows (columns, kinds, dates by source, marks),
// the three details fills, the folder rows of the file list by type, the icon and column views with
// their items, the cover-flow rows, the right-click menus and the preview placeholders.

#include "ResultsTestKit.h"

#include "results/Browser.h"

#include "media/DateTime.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "results/DetailsRow.h"
#include "results/ImageItem.h"
#include "results/ResultIndex.h"
#include "results/ResultsLook.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>

#include <cstring>

namespace {

// One entry to insert: name, id, parent, attributes (FatAttribute bits), size, deleted.
struct MadeEntry
{
    QString name;
    uint64_t id;
    uint64_t parent;
    uint8_t attributes;
    // The size and the deleted flag default to zero, so a brace list can stop after the
    // attributes, as BuildFolders does for most folders; deleted is stored as given, and the tests
    // use only 0 and 1.
    uint64_t size = 0;
    uint8_t deleted = 0;
};

// Builds a zeroed DosDir from the spec and hands it to AddFoundEntry as a walked find of the given
// file system, FAT unless a caller says otherwise; dates and marks stay zero unless the test sets
// them later through Entry.
void Insert(ScanResults &w, const MadeEntry &s, ScanResultsSink::FsCode fs = ScanResultsSink::FsFat)
{
    DosDir d{};
    d.nId = s.id;
    d.nParentId = s.parent;
    d.bAttributes = s.attributes;
    d.nSize = s.size;
    d.bDeleted = s.deleted;
    // One unit more than the name: the buffer starts all zeros and memcpy copies only the name's
    // UTF-16 units (two bytes each), so the last unit stays a terminator. The buffer is local to
    // this call.
    std::u16string buffer(size_t(s.name.size()) + 1, u'\0');
    std::memcpy(buffer.data(), s.name.utf16(), size_t(s.name.size()) * 2);
    w.AddFoundEntry(&d, buffer.data(), fs, ScanResultsSink::KindWalked);
}

// Looks the entry up by id in the app-wide index and dereferences the result with no check, so the
// id must already have been inserted.
DosDir &Entry(uint64_t id)
{
    return *theApp.g_EntryById.value(id)->pEntry;
}

// Walks every item of the folder tree, nested ones included, and returns the first whose column 1
// holds the id as decimal text. It returns nullptr when none does, and callers pass that on
// unchecked.
QTreeWidgetItem *FolderItem(ScanResults &w, uint64_t id)
{
    for (QTreeWidgetItemIterator it(w.LeftTree); *it; ++it)
        if ((*it)->text(1) == QString::number(id))
            return *it;
    return nullptr;
}

// Reads one column of the top-level rows in their current display order, so the comparisons that
// follow see the effect of sorting or of an unsorted fill.
QStringList Column(QTreeWidget *tree, int column)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

// Takes each item's whole name from GetText3 rather than text(), which can hold an elided form, as
// columnViewSelectsTheRememberedEntry shows.
QStringList ItemNames(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << static_cast<ImageItem *>(list->item(i))->GetText3();
    return out;
}

// Turns a check state into one letter so that a test can compare a row's check box and its
// column-11 code as one string, such as "C1" or "P2".
QString CheckText(Qt::CheckState state)
{
    return state == Qt::Checked ? QStringLiteral("C") : state == Qt::PartiallyChecked ? QStringLiteral("P") : QStringLiteral("U");
}

// The event points a fill passes, as "fill:position" texts.
struct EventPoints
{
    // Installs a global hook that appends one "fill:position" text per event point, for example
    // "details:100". The hook captures this, so the object must stay alive while fills run;
    // cleanup sets g_fillEventHook back to nullptr.
    explicit EventPoints(ScanResults &)
    {
        g_fillEventHook = [this](const char *fill, qint64 position) {
            points << QStringLiteral("%1:%2").arg(QLatin1String(fill)).arg(position);
        };
    }
    QStringList points;
};

// Sets exactly one of the four view flags from the number, so no two views ever claim to be
// current at once.
void SetView(int view) // 0 details, 1 icons, 2 columns, 3 cover flow
{
    g_bDetailsView = view == 0;
    g_bThumbView = view == 1;
    g_bColumnView = view == 2;
    g_bCoverFlowView = view == 3;
}

} // namespace

class TestViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void detailsRow_data();
    void detailsRow();
    void dateTextMatchesTheToolkit();
    void longNameShowsItsFirst255Units();

    void normalListFill();
    void normalListCadenceCountsSkippedPositions();
    void emptyFolderLeavesAnEmptyTable();
    void coverFlowKeepsIndexOrderOtherwiseSorted();
    void rawCategoryFolderAndShownFolderId();
    void fileListFill();
    void filteredListFill_data();
    void filteredListFill();
    void folderRowsOfTheFileList();

    void imageItem_data();
    void imageItem();
    void clearingTheListDestroysItems();
    void iconFill_data();
    void iconFill();
    void iconCadence_data();
    void iconCadence();
    void columnViewSelectsTheRememberedEntry();
    void switchingViewsKeepsFolderNamesInSight();
    void viewButtonsShowTheViewFilled_data();
    void viewButtonsShowTheViewFilled();
    void iconViewResetsTheSlider_data();
    void iconViewResetsTheSlider();
    void zoomStripIsUsable_data();
    void zoomStripIsUsable();
    void sliderKeepsTheKeys();
    void thumbItemsMark();

    void coverFlowRowsFollowTheFolderCheck_data();
    void coverFlowRowsFollowTheFolderCheck();

    void rightClickMenu_data();
    void rightClickMenu();
    void previewPlaceholders();

private:
    void BuildFolders();
    // The folders of BuildFolders in the results window after its scan, on screen with the keyboard.
    bool ShowFoldersWindow();
    std::unique_ptr<ScanResults> m_window;
};

// Test mode points QStandardPaths-based settings at test locations. Scale 1.0 lets the fixed pixel
// sizes checked below, such as the 18x18 hints and the 60x15 slider, hold unscaled.
void TestViews::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = 1.0f;
}

// Each test starts with a fresh FAT volume and window, in normal-list details mode with no
// remembered entry and no shown folder. This keeps the globals left by one test from steering the
// next.
void TestViews::init()
{
    SelectDrive(Volume, PartitionTypeCode::Fat, FsFamilyCode::Fat);
    m_window = NewWindow();
    theApp.g_nListMode = ListMode::NormalList;
    SetView(0);
    g_nSelectedEntryId = 0;
    g_nShownFolderId = 0;
}

// FreeResults runs while the window still exists, and the hook is cleared first so no recorder is
// reached after its test returns. The window is then destroyed, store leftovers and drive lists
// are freed, and the globals init does not set go back to their defaults.
void TestViews::cleanup()
{
    if (m_window) {
        g_fillEventHook = nullptr;
        m_window->FreeResults();
    }
    m_window.reset();
    FreeStoreLeftovers();
    FreeDriveLists();
    theApp.g_nListMode = 0;
    theApp.g_pScanResults = nullptr;
    theApp.g_fDpiScale = 1.0f;
    SetView(0);
}

// Root 1 holding folder A (10) with three files, an empty folder E (12), and folder B (11) with a
// subfolder and a file; names chosen so that sorting differs from insertion order.
void TestViews::BuildFolders()
{
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {QStringLiteral("A"), 10, 1, FatAttribute::Folder});
    // B is the one deleted folder, its sixth field being 1, while A and E are not deleted.
    Insert(w, {QStringLiteral("B"), 11, 1, FatAttribute::Folder, 0, 1});
    Insert(w, {QStringLiteral("E"), 12, 1, FatAttribute::Folder});
    Insert(w, {QStringLiteral("b.jpg"), 101, 10, FatAttribute::Archive, 2048});
    // 1572864 bytes is 1.5 x 1048576, the "1.5 MB" the size column shows; c.mp3 is also the
    // deleted file of folder A.
    Insert(w, {QStringLiteral("c.mp3"), 102, 10, FatAttribute::Archive, 1572864, 1});
    Insert(w, {QStringLiteral("a.jpg"), 103, 10, FatAttribute::Archive, 100});
    Insert(w, {QStringLiteral("Sub"), 110, 11, FatAttribute::Folder});
    Insert(w, {QStringLiteral("x.png"), 111, 11, FatAttribute::Archive, 700});
}

// Hides the scan status panel and the file progress widget so that only the panes share the
// window. It then shows the window at 1000x650 and returns whether it became active, which callers
// wrap in QVERIFY.
bool TestViews::ShowFoldersWindow()
{
    BuildFolders();
    ScanResults &w = *m_window;
    w.HideScanStatusPanel();
    w.HideMacFileProgressWidget(QString());
    w.resize(1000, 650);
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// --- the details row ---

void TestViews::detailsRow_data()
{
    QTest::addColumn<int>("source"); // 0 FAT, 1 exFAT, 2 NTFS, 3 raw (disk image)
    QTest::addColumn<int>("attributes");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("carved");
    QTest::addColumn<QByteArray>("dateText");
    QTest::addColumn<quint32>("createdLow");
    QTest::addColumn<quint32>("createdHigh");
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<bool>("hiddenDates"); // column 12 holds the creation value
    QTest::addColumn<QString>("check");   // check box and column 11

    // FAT words: date 0x421F = 2013-01-31? (year 33 + 1980, month 1, day 31); time 0x78E0 = 15:07:00.
    QTest::newRow("FAT file, both words")
        << 0 << 0x20 << 0 << 0 << QByteArray() << 0x78E0u << 0x4225u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << "Jan 05, 2013 03:07 PM"
        << "" << true << "C1";
    // With both words zero the created column is empty. A carved or raw entry without a date text
    // shows "--  " instead.
    QTest::newRow("FAT, time and date words 0: empty, not --")
        << 0 << 0x20 << 1 << 0 << QByteArray() << 0u << 0u << int(MarkState::Unmarked) << "Deleted File"
        << "1.5 MB"
        << ""
        << "" << false << "U0";
    // A folder's size reads "--", and PartlyMarked comes out as check P with code 2.
    QTest::newRow("FAT, date word 0 with a time: day 0, empty")
        << 0 << 0x10 << 0 << 0 << QByteArray() << 0x78E0u << 0u << int(MarkState::PartlyMarked) << "Folder"
        << "--"
        << ""
        << "" << false << "P2";
    // Mark 7 is none of the named states; the expected row shows it unchecked with code 0.
    QTest::newRow("FAT deleted folder") << 0 << 0x10 << 1 << 0 << QByteArray() << 0u << 0u << 7 << "Deleted Folder"
                                        << "--" << "" << "" << false << "U0";
    // For a carved entry both dates come from the date text; the created words 5 and 6 do not
    // appear in either column.
    QTest::newRow("NTFS carved with a date text")
        << 2 << 0x20 << 0 << 1 << QByteArray("20130105150700") << 5u << 6u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << "Jan 05, 2013 03:07 PM"
        << "Jan 05, 2013 03:07 PM" << true << "C1";
    // Carved with no date text: both columns read "--  ", two dashes and two spaces, and column 12
    // holds no value.
    QTest::newRow("NTFS carved without a date text")
        << 2 << 0x20 << 0 << 1 << QByteArray() << 5u << 6u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << "--  "
        << "--  " << false << "C1";
    // NTFS reads the created words as a FILETIME, so a zero value shows the FILETIME epoch, Jan
    // 01, 1601 12:00 AM. Modified, left at zero by d{}, shows the same.
    QTest::newRow("NTFS FILETIME 0") << 2 << 0x20 << 0 << 0 << QByteArray() << 0u << 0u
                                     << int(MarkState::Marked) << "File"
                                     << "1.5 MB"
                                     << "Jan 01, 1601 12:00 AM"
                                     << "Jan 01, 1601 12:00 AM" << true << "C1";
    // A high word of 0x80000000 makes the 64-bit value 2^63. The created date is refused and left
    // empty, while the modified words, still zero, show 1601.
    QTest::newRow("NTFS FILETIME 2^63 refused")
        << 2 << 0x20 << 0 << 0 << QByteArray() << 0u << 0x80000000u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << ""
        << "Jan 01, 1601 12:00 AM" << false << "C1";
    // exFAT: DOS date in the high half of the created value: 2013-01-05 15:07:00.
    QTest::newRow("exFAT date-time") << 1 << 0x20 << 0 << 0 << QByteArray() << 0u << 0x422578E0u
                                     << int(MarkState::Marked) << "File"
                                     << "1.5 MB"
                                     << "Jan 05, 2013 03:07 PM"
                                     << "" << true << "C1";
    // The same exFAT value with its month field set to zero: both date columns stay empty.
    QTest::newRow("exFAT month 0 refused")
        << 1 << 0x20 << 0 << 0 << QByteArray() << 0u << 0x420578E0u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << ""
        << "" << false << "C1";
    // Raw date texts read as year, month, day, hour, minute and second, four digits then pairs.
    // The leap day 2024-02-29 at hour 00 shows as 12:00 AM.
    QTest::newRow("raw find, midnight")
        << 3 << 0x20 << 0 << 0 << QByteArray("20240229000000") << 0u << 0u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << "Feb 29, 2024 12:00 AM"
        << "Feb 29, 2024 12:00 AM" << true << "C1";
    // Year 0999 is refused, so both columns are empty and column 12 has no value.
    QTest::newRow("raw find, noon, three-digit year")
        << 3 << 0x20 << 0 << 0 << QByteArray("09991231120000") << 0u << 0u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << ""
        << "" << false << "C1";
    // Minute 60 is out of range, so the whole text is refused.
    QTest::newRow("raw find, minute 60")
        << 3 << 0x20 << 0 << 0 << QByteArray("20130105156000") << 0u << 0u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << ""
        << "" << false << "C1";
    QTest::newRow("raw find without a date text")
        << 3 << 0x20 << 0 << 0 << QByteArray() << 0u << 0u << int(MarkState::Marked) << "File"
        << "1.5 MB"
        << "--  "
        << "--  " << false << "C1";
}

// Builds one DetailsRow straight from a DosDir, without any window fill, and checks the columns
// the data row names. It then checks the parts every row shares: name, id, parent, raw size,
// flags, font, size hint and alignments.
void TestViews::detailsRow()
{
    QFETCH(int, source);
    QFETCH(int, attributes);
    QFETCH(int, deleted);
    QFETCH(int, carved);
    QFETCH(QByteArray, dateText);
    QFETCH(quint32, createdLow);
    QFETCH(quint32, createdHigh);
    QFETCH(int, mark);
    // The drive selected here is what CurrentDateSource() reports when the row is made, so the
    // same words are read as FAT, exFAT, NTFS or raw dates.
    switch (source) {
    case 0:
        SelectDrive(Volume, PartitionTypeCode::Fat, FsFamilyCode::Fat);
        break;
    case 1:
        SelectDrive(Volume, MbrType::Ntfs, FsFamilyCode::ExFat);
        break;
    case 2:
        SelectDrive(VolumeImage, PartitionTypeCode::Ntfs, FsFamilyCode::Ntfs);
        break;
    default:
        SelectDrive(FixedDiskImage);
        break;
    }
    const std::u16string name = u"pic.jpg";
    DosDir d{};
    d.nId = 42;
    d.nParentId = 7;
    d.bAttributes = uint8_t(attributes);
    d.bDeleted = uint8_t(deleted);
    d.bCarved = uint8_t(carved);
    d.nSize = 1572864;
    // pName points into the local name string, which lives until the row has been made; the
    // const_cast only fits the field's non-const type.
    d.pName = const_cast<char16_t *>(name.c_str());
    // An empty QByteArray means no date text at all, a null pointer, rather than an empty text;
    // the rows "without a date text" depend on that.
    d.pDateText = dateText.isEmpty() ? nullptr : DosDirDateText(dateText);
    d.dwCreatedLow = createdLow;
    d.dwCreatedHigh = createdHigh;
    d.bMarkNormal = uint8_t(mark);
    RowIcons icons;
    std::unique_ptr<DetailsRow> row(
        MakeDetailsRow(m_window->Index(), icons, d, ListMode::NormalList, CurrentDateSource(), 18));

    QTEST(row->text(1), "kind");
    QTEST(row->text(4), "size");
    QTEST(row->text(7), "created");
    QTEST(row->text(8), "modified");
    QFETCH(bool, hiddenDates);
    // Column 12 carries a value only in the rows whose created date was read as a real date; rows
    // showing "" or "--  " have none.
    QCOMPARE(row->data(12, Qt::DisplayRole).isValid(), hiddenDates);
    QTEST(CheckText(row->checkState(0)) + row->text(11), "check");
    // The parts every row shares.
    QCOMPARE(row->text(0), QStringLiteral("pic.jpg"));
    QCOMPARE(row->text(2), QStringLiteral("42"));
    QCOMPARE(row->text(3), QStringLiteral("7"));
    // Column 14 holds the raw byte count as text for files, and "0" for folders even though nSize
    // is 1572864 here too.
    QCOMPARE(row->text(14),
             (attributes & FatAttribute::Folder) ? QStringLiteral("0") : QStringLiteral("1572864"));
    // 0x31 is Qt::ItemIsSelectable | ItemIsUserCheckable | ItemIsEnabled: the row is not editable
    // and not draggable.
    QCOMPARE(int(row->flags()), 0x31);
    QCOMPARE(row->data(14, Qt::FontRole).value<QFont>().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(row->data(14, Qt::FontRole).value<QFont>().pointSize(), 10);
    QCOMPARE(row->data(9, Qt::SizeHintRole).toSize(), QSize(18, 18));
    QCOMPARE(row->data(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(row->data(4, Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    // The created column gets an alignment only when it shows text.
    QCOMPARE(row->data(7, Qt::TextAlignmentRole).isValid(), !row->text(7).isEmpty());
}

// The samples cover midnight (12 AM), noon (12 PM), 11:59 just before noon, a single-digit day
// that dd pads, and both ends of the range, 1601 and 9999.
void TestViews::dateTextMatchesTheToolkit()
{
    // The quick formatting of the date columns says what the toolkit's pattern says.
    for (const QDateTime &value :
         {QDateTime(QDate(2013, 1, 5), QTime(15, 7)), QDateTime(QDate(1601, 1, 1), QTime(0, 0)),
          QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)), QDateTime(QDate(2000, 6, 9), QTime(12, 0)),
          QDateTime(QDate(1980, 11, 30), QTime(11, 59))})
        QCOMPARE(DetailsDateText(value), value.toString(QStringLiteral("MMM dd, yyyy hh:mm AP")));
}

void TestViews::longNameShowsItsFirst255Units()
{
    // 300 units with an 'x' at index 254, the 255th unit. A row cut to exactly 255 units must then
    // end on that 'x', which proves units 0 to 254 are the ones kept.
    std::u16string name(300, u'n');
    name[254] = u'x';
    DosDir d{};
    d.nId = 1;
    d.bAttributes = FatAttribute::Archive;
    d.pName = name.data();
    RowIcons icons;
    std::unique_ptr<DetailsRow> row(
        MakeDetailsRow(m_window->Index(), icons, d, ListMode::NormalList, DateSource::Text, 18));
    QCOMPARE(row->text(0).size(), 255);
    QVERIFY(row->text(0).endsWith(QLatin1Char('x')));
    // A name that looks like markup shows as written in its tool tip.
    const std::u16string markup = u"<b>bold</b>.jpg";
    d.pName = const_cast<char16_t *>(markup.c_str());
    row.reset(MakeDetailsRow(m_window->Index(), icons, d, ListMode::NormalList, DateSource::Text, 18));
    // The tool tip goes through PlainToolTip, so "<b>" shows as written instead of turning the
    // text bold.
    QCOMPARE(row->toolTip(0), PlainToolTip(QStringLiteral("<b>bold</b>.jpg")));
}

// --- the details fills ---

void TestViews::normalListFill()
{
    BuildFolders();
    ScanResults &w = *m_window;
    // Sorting by name first makes the rows come out alphabetical instead of in insertion order.
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    QSignalSpy progressShown(w.ExtractProgressBar, &QProgressBar::valueChanged);
    // The remembered entry 101 is in folder A, so its row is the one selected after the fill.
    g_nSelectedEntryId = 101;
    w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"a.jpg", "b.jpg", "c.mp3"}));
    QCOMPARE(Column(w.RightTree, 1), (QStringList{"File", "File", "Deleted File"}));
    // 100 bytes is 100/1024 = 0.0977 KB, shown as "0.09 KB"; 2048 bytes shows as "2 KB" and
    // 1572864 bytes as "1.5 MB".
    QCOMPARE(Column(w.RightTree, 4), (QStringList{"0.09 KB", "2 KB", "1.5 MB"}));
    QCOMPARE(w.RightTree->selectedItems().value(0)->text(2), QStringLiteral("101"));
    QCOMPARE(g_nShownFolderId, 10u);
    // The filling flag is back to zero once the fill returns, and sorting is switched back on.
    QCOMPARE(g_bFillingView, uint8_t(0));
    QVERIFY(w.RightTree->isSortingEnabled());
    QVERIFY(w.ExtractProgressBar->isHidden());
    for (QPushButton *b : {w.ThumbViewButton, w.DetailsViewButton, w.BackButton, w.RecoverButton})
        QVERIFY(b->isEnabled());
    // The caption takes the first row made (the newest entry).
    QCOMPARE(w.CoverFlowCaptionLabel->text(), QStringLiteral("a.jpg"));
    // Sorting by size follows the byte counts.
    w.RightTree->sortByColumn(4, Qt::DescendingOrder);
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"c.mp3", "b.jpg", "a.jpg"}));
    // The remembered entry is not here: the first row is chosen and remembered.
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    // 999 is not in folder B. The first sorted row, the folder Sub (110), is selected and written
    // back to g_nSelectedEntryId.
    g_nSelectedEntryId = 999;
    w.ShowRightTreeWidgetItem(FolderItem(w, 11));
    QCOMPARE(Column(w.RightTree, 1), (QStringList{"Folder", "File"}));
    QCOMPARE(g_nSelectedEntryId, 110u);
}

void TestViews::normalListCadenceCountsSkippedPositions()
{
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {QStringLiteral("F"), 10, 1, FatAttribute::Folder});
    for (int i = 0; i < 120; ++i)
        Insert(w, {QStringLiteral("f%1.jpg").arg(i), uint64_t(1000 + i), 10, FatAttribute::Archive, 10});
    // Entries with id 0 and parent 0 at positions 0 and 50 (filed under the folder's key).
    for (DosDirRef *ref : theApp.g_ChildrenByParent.values(10).mid(0, 1) + theApp.g_ChildrenByParent.values(10).mid(50, 1)) {
        ref->pEntry->nId = 0;
        ref->pEntry->nParentId = 0;
    }
    EventPoints events(w);
    w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    // The event points fall at list positions 1 and 100 of the 120 children. The positions still
    // count the two entries that made no row.
    QCOMPARE(events.points, (QStringList{"details:1", "details:100"}));
    QCOMPARE(w.RightTree->topLevelItemCount(), 118);
}

void TestViews::emptyFolderLeavesAnEmptyTable()
{
    BuildFolders();
    ScanResults &w = *m_window;
    w.show();
    QSignalSpy selection(w.RightTree, &QTreeWidget::itemSelectionChanged);
    g_nSelectedEntryId = 55;
    // Folder E has no children. Nothing is selected, no selection signal fires, and the remembered
    // id 55 stays as it was, unlike the first-row fallback when rows exist.
    w.ShowRightTreeWidgetItem(FolderItem(w, 12));
    QCOMPARE(w.RightTree->topLevelItemCount(), 0);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(g_nSelectedEntryId, 55u);
    QVERIFY(w.ExtractProgressBar->isHidden());
    QVERIFY(w.RecoverButton->isEnabled() && w.CoverFlowViewButton->isEnabled());
}

void TestViews::coverFlowKeepsIndexOrderOtherwiseSorted()
{
    BuildFolders();
    ScanResults &w = *m_window;
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    // In the cover-flow view the rows keep the index's order, newest insert first, so a.jpg,
    // c.mp3, b.jpg reverses the insertion of b, c, a. Sorting is switched off for it.
    SetView(3);
    w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"a.jpg", "c.mp3", "b.jpg"})); // newest first
    QVERIFY(!w.RightTree->isSortingEnabled());
    SetView(0);
    // Back in details the same folder is sorted again by the name column chosen earlier.
    w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"a.jpg", "b.jpg", "c.mp3"}));
}

void TestViews::rawCategoryFolderAndShownFolderId()
{
    ScanResults &w = *m_window;
    w.show();
    QTreeWidgetItem photos;
    // This id, given as text on an item that belongs to no tree, makes the fill put the preview
    // picture up and show the label.
    photos.setText(1, QStringLiteral("2147481800")); // 0x7FFFF8C8
    w.PreviewLabel->clear();
    w.ShowRightTreeWidgetItem(&photos);
    QVERIFY(!w.PreviewLabel->pixmap().isNull());
    QVERIFY(!w.PreviewLabel->isHidden());
    QTreeWidgetItem wide;
    // 4294967296 is 2^32, one past the 32-bit range. The shown folder id is then reset to 0 rather
    // than left at 9.
    wide.setText(1, QStringLiteral("4294967296"));
    g_nShownFolderId = 9;
    w.ShowRightTreeWidgetItem(&wide);
    QCOMPARE(g_nShownFolderId, 0u);
}

void TestViews::fileListFill()
{
    BuildFolders();
    ScanResults &w = *m_window;
    // Marks of the file list, and a jpg whose name the index does not know.
    Entry(101).bMarkFileList = MarkState::Marked;
    Entry(103).bMarkFileList = MarkState::PartlyMarked;
    // With 103's name gone from the name index, its row shows an empty name and no tool tip, and
    // the empty text sorts first.
    theApp.g_NameById.remove(103);
    const uint64_t jpg = Entry(101).nFileTypeId;
    QVERIFY(jpg != 0);
    // A folder filed under the type is never a row.
    DosDir folder{};
    folder.bAttributes = FatAttribute::Folder;
    folder.nFileListId = 5;
    auto *folderRef = new DosDirRef(folder, QStringLiteral("folder"));
    theApp.g_EntriesByType.insert(jpg, folderRef);
    theApp.g_nListMode = ListMode::FileList;
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    w.ShowRightTreeFileListItems(qint64(jpg));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"", "b.jpg"}));
    QCOMPARE(Column(w.RightTree, 2), (QStringList{"103", "101"}));
    // In the file list the parent column carries the file type id, not the folder 10 the entries
    // live in.
    QCOMPARE(Column(w.RightTree, 3), (QStringList{QString::number(jpg), QString::number(jpg)}));
    // Codes 2 and 1 follow the file-list marks set above: PartlyMarked for 103 and Marked for 101.
    QCOMPARE(Column(w.RightTree, 11), (QStringList{"2", "1"}));
    QCOMPARE(w.RightTree->topLevelItem(0)->toolTip(0), QString());
    // Here the name column is aligned only vertically, unlike the AlignLeft | AlignVCenter of a
    // details row, and the id column gets no alignment.
    QCOMPARE(w.RightTree->topLevelItem(0)->data(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    QVERIFY(!w.RightTree->topLevelItem(0)->data(2, Qt::TextAlignmentRole).isValid());
    theApp.g_EntriesByType.remove(jpg, folderRef);
    delete folderRef;
}

void TestViews::filteredListFill_data()
{
    QTest::addColumn<int>("listMode");
    QTest::addColumn<qint64>("folder");
    QTest::addColumn<QStringList>("rows");
    // Only a.jpg (103) and c.mp3 (102) are flagged as filtered below, so b.jpg never shows.
    QTest::newRow("filtered children only")
        << int(ListMode::FilteredList) << qint64(10) << QStringList{"a.jpg", "c.mp3"};
    QTest::newRow("another list mode lists nothing")
        << int(ListMode::NormalList) << qint64(10) << QStringList{};
    // No entry has 77 as its parent, so the filtered fill makes no rows.
    QTest::newRow("a folder id no row carries") << int(ListMode::FilteredList) << qint64(77) << QStringList{};
}

void TestViews::filteredListFill()
{
    QFETCH(int, listMode);
    QFETCH(qint64, folder);
    BuildFolders();
    ScanResults &w = *m_window;
    Entry(103).bInFilteredList = 1;
    Entry(102).bInFilteredList = 1;
    Entry(103).bMarkFiltered = MarkState::Marked;
    theApp.g_nListMode = listMode;
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    EventPoints events(w);
    w.ShowRightTreeFilteredItems(folder);
    QTEST(Column(w.RightTree, 0), "rows");
    // A filtered fill reports no event points at all, whatever the rows.
    QVERIFY(events.points.isEmpty());
    QCOMPARE(w.RightTree->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(g_bFillingView, uint8_t(0));
    QVERIFY(w.RecoverButton->isEnabled());
    if (!Column(w.RightTree, 0).isEmpty())
        QCOMPARE(Column(w.RightTree, 11), (QStringList{"1", "0"}));
}

void TestViews::folderRowsOfTheFileList()
{
    BuildFolders();
    ScanResults &w = *m_window;
    theApp.g_nListMode = ListMode::FileList;
    // Builds the file-type tree; its first top-level item's column 1 holds the key the category
    // rows hang from.
    w.FillFileTypeTree();
    QTreeWidgetItem *root = w.LeftTree->topLevelItem(0);
    QVERIFY(root);
    const qint64 rootKey = root->text(1).toLongLong();
    // Partly marked photos category.
    for (DosDirRef *ref : theApp.g_ChildrenByParent.values(uint64_t(rootKey)))
        if (ref->pEntry->nFileListId == MediaCategoryPhotos)
            ref->pEntry->bMarkFileList = MarkState::PartlyMarked;
    w.RightTree->sortByColumn(0, Qt::AscendingOrder);
    w.ShowFileListCategoryRows(rootKey);
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"Audio", "Photos"}));
    // Category rows read "  Folder" with two leading spaces and "--" as their size, and their
    // parent column is the root key.
    QCOMPARE(Column(w.RightTree, 1), (QStringList{"  Folder", "  Folder"}));
    QCOMPARE(Column(w.RightTree, 4), (QStringList{"--", "--"}));
    QCOMPARE(Column(w.RightTree, 11), (QStringList{"0", "2"}));
    QCOMPARE(CheckText(w.RightTree->topLevelItem(1)->checkState(0)), QStringLiteral("P"));
    QCOMPARE(Column(w.RightTree, 3), (QStringList{QString::number(rootKey), QString::number(rootKey)}));

    // The type rows under the photos category are JPEG and PNG, each with the category as its
    // parent.
    w.ShowFileListTypeRows(qint64(MediaCategoryPhotos));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"JPEG", "PNG"}));
    QCOMPARE(Column(w.RightTree, 3), (QStringList{QString::number(MediaCategoryPhotos), QString::number(MediaCategoryPhotos)}));
    QCOMPARE(w.RightTree->topLevelItem(0)->data(1, Qt::SizeHintRole).toSize(), QSize(18, 18));

    // In the cover flow the rows keep the order of the index.
    SetView(3);
    // Under the cover flow the same type rows come out in the index's order, PNG before JPEG.
    w.ShowFileListTypeRows(qint64(MediaCategoryPhotos));
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"PNG", "JPEG"}));
}

// --- items of the icon and column views ---

void TestViews::imageItem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("folderFlag");
    // A folder gets no extension even with a dot in its name. A file takes the text after its last
    // dot in capitals, so "archive.tar.gz" gives "GZ"; with no dot the extension is empty.
    QTest::newRow("folder") << "Holiday.2019" << int(FatAttribute::Folder) << "" << 1;
    QTest::newRow("archive.tar.gz") << "archive.tar.gz" << int(FatAttribute::Archive) << "GZ" << 0;
    QTest::newRow("no dot") << "README" << int(FatAttribute::Archive) << "" << 0;
    QTest::newRow("a.b.jpg") << "a.b.jpg" << int(FatAttribute::Archive) << "JPG" << 0;
}

void TestViews::imageItem()
{
    QFETCH(QString, name);
    QFETCH(int, attributes);
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {name, 10, 1, uint8_t(attributes), 5});
    g_bThumbView = 1;
    g_bDetailsView = 0;
    // FolderItem(w, 1) is the root's item; the single entry was inserted under parent 1. At scale
    // 1.0 the item's thumbnail width is 62.
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 1));
    QCOMPARE(w.ThumbList->count(), 1);
    auto *item = static_cast<ImageItem *>(w.ThumbList->item(0));
    QTEST(item->m_strExtension, "extension");
    QTEST(int(item->m_bFolder), "folderFlag");
    QCOMPARE(item->m_nId, 10u);
    QCOMPARE(item->m_nParentId, 1u);
    QCOMPARE(item->m_nThumbWidth, 62);
    QCOMPARE(item->font().pointSize(), 10);
    QCOMPARE(item->GetText3(), name);
}

void TestViews::clearingTheListDestroysItems()
{
    BuildFolders();
    ScanResults &w = *m_window;
    g_bThumbView = 1;
    g_bDetailsView = 0;
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QCOMPARE(w.ThumbList->count(), 3);
    int destroyed = 0;
    for (int i = 0; i < w.ThumbList->count(); ++i)
        connect(static_cast<ImageItem *>(w.ThumbList->item(i)), &QObject::destroyed, this, [&] { ++destroyed; });
    w.ThumbList->clear();
    QCOMPARE(destroyed, 3);
}

void TestViews::iconFill_data()
{
    QTest::addColumn<int>("listMode");
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("names");
    // Zero.jpg loses its id, parent and list ids, so the normal list leaves it out; the other
    // three appear newest first.
    QTest::newRow("normal list, id 0 with parent 0 left out")
        << int(ListMode::NormalList) << 0 << QStringList{"keep.jpg", "both.jpg", "filtered.jpg"};
    QTest::newRow("filtered list keeps only filtered entries")
        << int(ListMode::FilteredList) << 0 << QStringList{"both.jpg", "filtered.jpg"};
    QTest::newRow("file list, file-type level keeps depth 3")
        << int(ListMode::FileList) << 2 << QStringList{"both.jpg"};
    QTest::newRow("file list, root level keeps depth 1")
        << int(ListMode::FileList) << 0 << QStringList{"keep.jpg"};
    // List mode 0 is none of the named modes, so the fill makes no items.
    QTest::newRow("another list mode shows nothing") << 0 << 0 << QStringList{};
}

void TestViews::iconFill()
{
    QFETCH(int, listMode);
    QFETCH(int, level);
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {QStringLiteral("F"), 10, 1, FatAttribute::Folder});
    Insert(w, {QStringLiteral("filtered.jpg"), 20, 10, FatAttribute::Archive, 5});
    Insert(w, {QStringLiteral("both.jpg"), 21, 10, FatAttribute::Archive, 5});
    Insert(w, {QStringLiteral("keep.jpg"), 22, 10, FatAttribute::Archive, 5});
    Insert(w, {QStringLiteral("zero.jpg"), 23, 10, FatAttribute::Archive, 5});
    Entry(20).bInFilteredList = 1;
    Entry(21).bInFilteredList = 1;
    Entry(20).bFileListDepth = 0;
    Entry(22).bFileListDepth = 1;
    // Finds zero.jpg by its id 23 among folder 10's children and zeroes its ids, so only its list
    // positions remain.
    for (DosDirRef *ref : theApp.g_ChildrenByParent.values(10))
        if (ref->pEntry->nId == 23) {
            ref->pEntry->nId = 0;
            ref->pEntry->nParentId = 0;
            ref->pEntry->nFileListId = 0;
            ref->pEntry->nFileTypeId = 0;
        }
    theApp.g_nListMode = listMode;
    QTreeWidgetItem *folder = FolderItem(w, 10);
    // The level is written into the folder item's column 7, which the file-list rows above show
    // deciding which entry depth is kept.
    folder->setText(7, QString::number(level));
    SetView(2);
    w.ShowRightThumbAndListWidgetItem(folder);
    QTEST(ItemNames(w.ThumbList), "names");
    // The column view uses 16x16 icons.
    QCOMPARE(w.ThumbList->iconSize(), QSize(16, 16));
    QCOMPARE(g_bFillingView, uint8_t(0));
}

void TestViews::iconCadence_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("points");
    // Two entries reach only the first point, "icons:1"; 40 entries reach 1, 20 and 40.
    QTest::newRow("2 entries") << 2 << QStringList{"icons:1"};
    QTest::newRow("40 entries") << 40 << QStringList{"icons:1", "icons:20", "icons:40"};
}

void TestViews::iconCadence()
{
    QFETCH(int, kept);
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    for (int i = 0; i < kept; ++i)
        Insert(w, {QStringLiteral("f%1.jpg").arg(i), uint64_t(100 + i), 1, FatAttribute::Archive, 5});
    SetView(1);
    EventPoints events(w);
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 1));
    QTEST(events.points, "points");
    QCOMPARE(w.ThumbList->count(), kept);
}

void TestViews::columnViewSelectsTheRememberedEntry()
{
    ScanResults &w = *m_window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {QStringLiteral("F"), 10, 1, FatAttribute::Folder});
    Insert(w, {QStringLiteral("seventy-seven.jpg"), 77, 10, FatAttribute::Archive, 5});
    // 17 + 80 + 8 = 105 characters, far too long for a column-view row, so the shown text is
    // elided in the middle.
    const QString longName = QStringLiteral("a-very-long-name-") + QString(80, QLatin1Char('m')) + QStringLiteral("-end.jpg");
    Insert(w, {longName, 78, 10, FatAttribute::Archive, 5});
    SetView(2);
    g_nSelectedEntryId = 77;
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    const QList<QListWidgetItem *> selected = w.ThumbList->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(static_cast<ImageItem *>(selected[0])->m_nId, 77u);
    // The long name shows its start and its end around an ellipsis; the item keeps the whole.
    auto *elided = static_cast<ImageItem *>(w.ThumbList->item(0));
    QVERIFY(elided->text().startsWith(QStringLiteral("a-very")));
    QVERIFY(elided->text().endsWith(QStringLiteral("-end.jpg")));
    QVERIFY(elided->text().contains(QChar(0x2026)));
    QCOMPARE(elided->GetText3(), longName);
    // Not in the folder: the first item.
    g_nSelectedEntryId = 5;
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QCOMPARE(static_cast<ImageItem *>(w.ThumbList->selectedItems().value(0))->m_nId, 78u);
    // The raw photo category folder puts the click-to-preview picture up.
    QTreeWidgetItem photos;
    photos.setText(1, QStringLiteral("2147481800"));
    w.PreviewLabel->clear();
    w.ShowRightThumbAndListWidgetItem(&photos);
    QVERIFY(!w.PreviewLabel->pixmap().isNull());
}

void TestViews::switchingViewsKeepsFolderNamesInSight()
{
    // After a click on a view button the arrow keys move in the view shown; they do not scroll the
    // folder tree sideways until only the selected row's colour is left of it.
    ScanResults &w = *m_window;
    QVERIFY(ShowFoldersWindow());
    for (QPushButton *button : {w.ThumbViewButton, w.DetailsViewButton, w.ColumnViewButton})
        button->setEnabled(true);
    QTreeWidgetItem *folder = FolderItem(w, 10);
    w.LeftTree->setCurrentItem(folder);
    w.LeftTree->setFocus(); // the folder was clicked
    w.ShowRightTreeWidgetItem(folder);
    const QScrollBar *sideways = w.LeftTree->horizontalScrollBar();
    // The folder tree must be able to scroll sideways at all, or a value of 0 after the key
    // presses would prove nothing.
    QVERIFY(sideways->maximum() > 0);
    QWidget *const focused = nullptr; // the keys go where the window sends them
    // Column, icons and column again, so the column view is also checked after a switch away and
    // back.
    for (QPushButton *button : {w.ColumnViewButton, w.ThumbViewButton, w.ColumnViewButton}) {
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents(); // the list lays its items out
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(focused, Qt::Key_Right);
        QCOMPARE(sideways->value(), 0);
        QTest::keyClick(focused, Qt::Key_Home);
        QCOMPARE(w.ThumbList->currentRow(), 0);
        QTest::keyClick(focused, Qt::Key_End);
        QCOMPARE(w.ThumbList->currentRow(), w.ThumbList->count() - 1);
        QCOMPARE(w.LeftTree->selectedItems(), QList<QTreeWidgetItem *>{folder});
    }
}

void TestViews::viewButtonsShowTheViewFilled_data()
{
    QTest::addColumn<int>("view");   // 0 details, 1 icons, 2 columns
    QTest::addColumn<int>("before"); // the view whose button was checked
    QTest::newRow("icons after the end of a scan") << 1 << 0;
    QTest::newRow("columns after icons") << 2 << 1;
    QTest::newRow("details after columns") << 0 << 2;
}

void TestViews::viewButtonsShowTheViewFilled()
{
    QFETCH(int, view);
    QFETCH(int, before);
    BuildFolders();
    ScanResults &w = *m_window;
    QPushButton *const buttons[] = {w.DetailsViewButton, w.ThumbViewButton, w.ColumnViewButton};
    // Checks only the button of the earlier view, as if that view had been shown before.
    for (int b = 0; b < 3; ++b)
        buttons[b]->setChecked(b == before);
    SetView(view);
    if (view == 0)
        w.ShowRightTreeWidgetItem(FolderItem(w, 10));
    else
        w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    // After the fill only the shown view's button is checked, and the cover-flow button never is.
    for (int b = 0; b < 3; ++b)
        QCOMPARE(buttons[b]->isChecked(), b == view);
    QVERIFY(!w.CoverFlowViewButton->isChecked());
}

void TestViews::iconViewResetsTheSlider_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("updates");
    // valueChanged fires only when the value really changes: from 50 the fill sends one update to
    // 1, and from 1 it sends none.
    QTest::newRow("at 50") << 50 << QList<int>{1};
    QTest::newRow("already at 1") << 1 << QList<int>{};
}

void TestViews::iconViewResetsTheSlider()
{
    QFETCH(int, before);
    BuildFolders();
    ScanResults &w = *m_window;
    w.ThumbSizeSlider->setValue(before);
    QList<int> updates;
    connect(w.ThumbSizeSlider, &QSlider::valueChanged, this, [&](int v) { updates << v; });
    SetView(1);
    w.show();
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QCOMPARE(w.ThumbSizeSlider->value(), 1);
    QTEST(updates, "updates");
    QVERIFY(!w.ThumbSizeSlider->isHidden());
}

void TestViews::zoomStripIsUsable_data()
{
    QTest::addColumn<float>("scale");
    QTest::newRow("96 DPI") << 1.0f;
    QTest::newRow("120 DPI") << 1.25f;
    QTest::newRow("144 DPI") << 1.5f;
}

void TestViews::zoomStripIsUsable()
{
    QFETCH(float, scale);
    // The window is made again after the scale changes, so its scaled sizes are taken at the new
    // scale.
    m_window.reset();
    theApp.g_fDpiScale = scale;
    m_window = NewWindow();
    BuildFolders();
    ScanResults &w = *m_window;
    w.resize(Scaled(1000, scale), Scaled(650, scale));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    SetView(1);
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QSlider *slider = w.ThumbSizeSlider;
    // At 120 DPI the slider is expected at Scaled(60, 1.25) by Scaled(15, 1.25), and it waits
    // until the layout has applied it.
    QTRY_COMPARE(slider->size(), QSize(Scaled(60, scale), Scaled(15, scale)));
    // The slider shows whole, with the zoom pictures beside it, not over it.
    QVERIFY(slider->parentWidget()->rect().contains(slider->geometry()));
    QVERIFY(!slider->geometry().intersects(w.ZoomOutLabel->geometry()));
    QVERIFY(!slider->geometry().intersects(w.ZoomInLabel->geometry()));
    // A click on the groove right of the handle, a key and the wheel each move it.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
    const int clicked = slider->value();
    QVERIFY(clicked > 1);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), clicked + 1);
    const QPoint centre(slider->width() / 2, slider->height() / 2);
    // A delta of -120 is one notch turned down, which must lower the value below the one the key
    // gave.
    QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);
    QVERIFY(slider->value() < clicked + 1);
    // The progress bar a fill shows in the same place has its size too.
    slider->hide();
    w.ExtractProgressBar->show();
    QTRY_COMPARE(w.ExtractProgressBar->size(), QSize(Scaled(60, scale), Scaled(15, scale)));
}

void TestViews::sliderKeepsTheKeys()
{
    // A click on the handle gives the slider the keyboard; each step sets off a thumbnail pass,
    // which turns the slider off while it runs. The keys stay with the slider through the passes
    // and never reach the folder tree.
    ScanResults &w = *m_window;
    QVERIFY(ShowFoldersWindow());
    QTreeWidgetItem *folder = FolderItem(w, 10);
    w.LeftTree->setCurrentItem(folder);
    w.LeftTree->setFocus(); // the folder was clicked
    SetView(1);
    w.ShowRightThumbAndListWidgetItem(folder);
    QSlider *slider = w.ThumbSizeSlider;
    QTRY_COMPARE(slider->size(), QSize(60, 15));
    QCOMPARE(slider->value(), 1);
    // x = 4 is where the handle stands at value 1, so the press lands on it and gives the slider
    // the focus.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2)); // the handle, at 1
    QCOMPARE(QApplication::focusWidget(), slider);
    for (int i = 0; i < 15; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // Each step is followed by the pass it asks for, called directly; the slider must be
        // enabled again when the pass returns.
        w.OnVerticalSliderChanged(); // the pass the step asks for
        QVERIFY(slider->isEnabled());
    }
    QCOMPARE(slider->value(), 16);
    QCOMPARE(QApplication::focusWidget(), slider);
    QCOMPARE(w.LeftTree->horizontalScrollBar()->value(), 0);
    QCOMPARE(w.LeftTree->currentItem(), folder);
    // From 16 the page keys move by 10 (26, then 120 down from 130), End goes to the maximum 130
    // and Home to the minimum 1.
    for (auto [key, value] : {std::pair{Qt::Key_PageUp, 26}, std::pair{Qt::Key_End, 130},
                              std::pair{Qt::Key_PageDown, 120}, std::pair{Qt::Key_Home, 1}}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(slider->value(), value);
    }
}

void TestViews::thumbItemsMark()
{
    BuildFolders();
    ScanResults &w = *m_window;
    Entry(101).bMarkNormal = MarkState::Marked;
    Entry(102).bMarkNormal = MarkState::PartlyMarked;
    SetView(1);
    w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
    QStringList before;
    for (int i = 0; i < w.ThumbList->count(); ++i) {
        auto *item = static_cast<ImageItem *>(w.ThumbList->item(i));
        before << CheckText(item->checkState()) + QString::number(item->m_nCheckCode);
    }
    // a.jpg was never marked (U0), c.mp3 partly (P2) and b.jpg fully (C1).
    QCOMPARE(before, (QStringList{"U0", "P2", "C1"})); // newest first: a.jpg, c.mp3, b.jpg
    for (const auto &[state, expected] :
         {std::pair{int(MarkState::PartlyMarked), QStringLiteral("P2")},
          std::pair{int(MarkState::Marked), QStringLiteral("C1")}, std::pair{0, QStringLiteral("U3")}}) {
        w.SetThumbItemsMark(state);
        for (int i = 0; i < w.ThumbList->count(); ++i) {
            auto *item = static_cast<ImageItem *>(w.ThumbList->item(i));
            QCOMPARE(CheckText(item->checkState()) + QString::number(item->m_nCheckCode), expected);
        }
    }
    w.ThumbList->clear();
    // Runs the call once more with the list empty, with no item left for it to reach.
    w.SetThumbItemsMark(MarkState::Marked);
}

// --- the cover-flow rows ---

void TestViews::coverFlowRowsFollowTheFolderCheck_data()
{
    QTest::addColumn<int>("folderCheck");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("marks");
    QTest::newRow("checked folder marks every entry") << int(Qt::Checked) << QStringList{"1", "1", "1"}
                                                      << QStringList{"1", "1", "1"};
    QTest::newRow("unchecked folder unmarks") << int(Qt::Unchecked) << QStringList{"0", "0", "0"}
                                              << QStringList{"3", "3", "3"};
    // Partly checked keeps the entries' own marks on the rows, except that the never-marked a.jpg
    // gets mark 3 written while its row shows 0.
    QTest::newRow("partly checked shows the marks") << int(Qt::PartiallyChecked) << QStringList{"0", "2", "1"}
                                                    << QStringList{"3", "2", "1"};
}

void TestViews::coverFlowRowsFollowTheFolderCheck()
{
    QFETCH(int, folderCheck);
    BuildFolders();
    ScanResults &w = *m_window;
    Entry(101).bMarkNormal = MarkState::Marked;
    Entry(102).bMarkNormal = MarkState::PartlyMarked;
    QTreeWidgetItem *folder = FolderItem(w, 10);
    folder->setCheckState(0, Qt::CheckState(folderCheck));
    SetView(3);
    g_nSelectedEntryId = 102;
    EventPoints events(w);
    w.ShowRightTreeAndCoverFlowItem(folder);
    QCOMPARE(Column(w.RightTree, 0), (QStringList{"a.jpg", "c.mp3", "b.jpg"}));
    QTEST(Column(w.RightTree, 11), "codes");
    QStringList marks;
    // Ids in row order, newest first: a.jpg, c.mp3, b.jpg.
    for (uint64_t id : {103, 102, 101})
        marks << QString::number(Entry(id).bMarkNormal);
    QTEST(marks, "marks");
    QCOMPARE(w.RightTree->selectedItems().value(0)->text(2), QStringLiteral("102"));
    // A cover-flow fill reports points at positions 0 and 1 for these three rows.
    QCOMPARE(events.points, (QStringList{"coverflow:0", "coverflow:1"}));
    QCOMPARE(w.RightTree->topLevelItem(0)->data(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignVCenter));
    // Slide i is row i; the remembered entry's slide is named under the flow.
    QCOMPARE(w.CoverFlow->slideCount(), 3);
    // Slide i matches row i, so slide 1 is c.mp3, id 102, the remembered entry whose name the
    // caption shows.
    QCOMPARE(w.CoverFlow->slideKey(1), 102ul);
    QCOMPARE(w.CoverFlowCaptionLabel->text(), QStringLiteral("c.mp3"));
}

// --- right-click menus and placeholders ---

void TestViews::rightClickMenu_data()
{
    QTest::addColumn<bool>("onList");
    QTest::addColumn<int>("target"); // 0 selected row, 1 unselected row, 2 empty space
    QTest::addColumn<bool>("menu");
    QTest::newRow("details, selected row") << false << 0 << true;
    QTest::newRow("details, unselected row") << false << 1 << false;
    QTest::newRow("details, empty space") << false << 2 << false;
    QTest::newRow("icons, selected item") << true << 0 << true;
    QTest::newRow("icons, unselected item") << true << 1 << false;
    QTest::newRow("icons, empty space") << true << 2 << false;
}

void TestViews::rightClickMenu()
{
    QFETCH(bool, onList);
    QFETCH(int, target);
    BuildFolders();
    ScanResults &w = *m_window;
    w.resize(1200, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *viewport = nullptr;
    QRect firstRect;
    QRect secondRect;
    if (onList) {
        SetView(2);
        w.ThumbList->show();
        w.ShowRightThumbAndListWidgetItem(FolderItem(w, 10));
        w.ThumbList->setCurrentRow(0);
        viewport = w.ThumbList->viewport();
        firstRect = w.ThumbList->visualItemRect(w.ThumbList->item(0));
        secondRect = w.ThumbList->visualItemRect(w.ThumbList->item(1));
    } else {
        w.RightTree->show();
        w.ShowRightTreeWidgetItem(FolderItem(w, 10));
        w.RightTree->setCurrentItem(w.RightTree->topLevelItem(0));
        viewport = w.RightTree->viewport();
        firstRect = w.RightTree->visualItemRect(w.RightTree->topLevelItem(0));
        secondRect = w.RightTree->visualItemRect(w.RightTree->topLevelItem(1));
    }
    QApplication::processEvents();
    // Five pixels in from the viewport's bottom-left corner lies below the three rows, in empty
    // space.
    const QPoint at = target == 0 ? firstRect.center() : target == 1 ? secondRect.center()
                                                                       : QPoint(5, viewport->height() - 5);
    QStringList shown;
    QPoint shownAt;
    // The zero timer fires inside the menu's own event loop once it opens, records its actions and
    // position, and closes it. When no menu opens, it fires in processEvents and finds no popup.
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                shown << action->text();
            shownAt = menu->pos();
            menu->close();
        }
    });
    // The cursor is moved to the click point so that the menu's position can be compared with it.
    QCursor::setPos(viewport->mapToGlobal(at));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QApplication::processEvents();
    QFETCH(bool, menu);
    // A menu appears only on the current, selected row or item, and it holds the single action
    // "&Recover...".
    QCOMPARE(shown, menu ? QStringList{QStringLiteral("&Recover...")} : QStringList{});
    if (menu)
        QCOMPARE(shownAt, QCursor::pos());
}

void TestViews::previewPlaceholders()
{
    ScanResults &w = *m_window;
    w.show();
    const QList<std::pair<float, QString>> sets = {{1.0f, QStringLiteral("96-DPI")},
                                                   {1.25f, QStringLiteral("120-DPI")},
                                                   {1.5f, QStringLiteral("144-DPI")}};
    // Each scale picks its own resource folder for both pictures; the player text is emptied by
    // ShowNoPreview.
    for (const auto &[scale, folder] : sets) {
        theApp.g_fDpiScale = scale;
        w.PlayerHostLabel->show();
        w.ShowClickToPreview();
        QVERIFY(w.PlayerHostLabel->isHidden());
        QCOMPARE(w.PreviewLabel->pixmap().toImage(),
                 QPixmap(QStringLiteral(":/images/Resources/%1/img_ClickToPreview.png").arg(folder)).toImage());
        QVERIFY(!w.PreviewLabel->isHidden());
        w.PlayerTextLabel->setText(QStringLiteral("playing"));
        w.ShowNoPreview();
        QCOMPARE(w.PlayerTextLabel->text(), QString());
        QCOMPARE(w.PreviewLabel->pixmap().toImage(),
                 QPixmap(QStringLiteral(":/images/Resources/%1/NoPreview.png").arg(folder)).toImage());
    }
    // 0.9 matches none of the three scales, so ShowNoPreview leaves the label without a picture.
    theApp.g_fDpiScale = 0.9f; // no picture set: the label is left empty
    w.ShowNoPreview();
    QVERIFY(w.PreviewLabel->pixmap().isNull());
    theApp.g_fDpiScale = 1.0f;
}

// With "--screenshots DIR" (on a display, QT_FONT_DPI chooses the screen factor): the details, icon
// and column views of a small folder, saved as views-<view>-<dpi>.png.
int Screenshots(int argc, char **argv, const QString &dir)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    theApp.g_fDpiScale = ComputeDpiScale();
    SelectDrive(Volume, PartitionTypeCode::Fat, FsFamilyCode::Fat);
    theApp.g_nListMode = ListMode::NormalList;
    auto window = NewWindow();
    ScanResults &w = *window;
    w.CreateRootEntry(ScanResultsSink::FsFat);
    Insert(w, {QStringLiteral("Holidays"), 10, 1, FatAttribute::Folder});
    // A deleted subfolder whose name contains markup, to show how it is drawn in each view.
    Insert(w, {QStringLiteral("Removed <b>folder</b>"), 11, 10, FatAttribute::Folder, 0, 1});
    const QStringList names = {"IMG_0001.JPG", "IMG_0002.JPG", "beach-with-a-rather-long-file-name-taken-2019.jpg",
                               "song.mp3", "clip.mp4", "scan.png", "IMG_0003.JPG", "interview.wav"};
    for (int i = 0; i < names.size(); ++i) {
        // Sizes grow by 123457 bytes per entry from 1000, and entries 1, 4 and 7 (i % 3 == 1) are
        // marked deleted.
        Insert(w, {names[i], uint64_t(100 + i), 10, FatAttribute::Archive, uint64_t(1000 + 123457 * i),
                   uint8_t(i % 3 == 1)});
        DosDir &e = Entry(uint64_t(100 + i));
        e.dwCreatedLow = e.dwModifiedLow = 0x78E0;
        // Created and modified share the same words, with the date word rising by i, so each row
        // shows a different date.
        e.dwCreatedHigh = e.dwModifiedHigh = uint32_t(0x4225 + i);
    }
    Entry(100).bMarkNormal = MarkState::Marked;
    Entry(103).bMarkNormal = MarkState::Marked;
    w.HideScanStatusPanel();
    w.HideMacFileProgressWidget(QString());
    w.resize(Scaled(1000, ScreenFactor()), Scaled(650, ScreenFactor()));
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;
    QTreeWidgetItem *folder = FolderItem(w, 10);
    w.LeftTree->setCurrentItem(folder);
    // The file name carries the factor in DPI, for example 1.25 x 96 gives "120".
    const QString dpi = QString::number(qRound(ScreenFactor() * 96));
    bool ok = true;
    auto shoot = [&](const QString &name) {
        QTest::qWait(200);
        // The save comes first so each picture is written even after a failure, while ok stays
        // false once any save has failed.
        ok = w.grab().save(QStringLiteral("%1/views-%2-%3.png").arg(dir, name, dpi)) && ok;
    };
    SetView(0);
    w.ThumbList->hide();
    w.RightTree->show();
    w.ShowRightTreeWidgetItem(folder);
    shoot(QStringLiteral("details"));
    for (const int view : {1, 2}) {
        SetView(view);
        w.RightTree->hide();
        // The preview frame is shown only in the column view; the icon view hides it.
        w.PreviewFrame->setVisible(view == 2);
        w.ThumbList->setViewMode(view == 1 ? QListView::IconMode : QListView::ListMode);
        w.ThumbList->show();
        w.ShowRightThumbAndListWidgetItem(folder);
        shoot(view == 1 ? QStringLiteral("icons") : QStringLiteral("columns"));
    }
    w.FreeResults();
    window.reset();
    FreeStoreLeftovers();
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    // "--screenshots DIR" needs both arguments; argc is passed as 1 so that the QApplication does
    // not see the options.
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Screenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    // Without the option the binary runs the test slots, with the command line passed to QTest.
    TestViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_views.moc"
