// The details view of the results window: the rows of m_ui.RightTree for the normal list, the file list
// and the filtered list, the folder rows of the file list by type, and the rows the cover flow
// lists.
//
// A fill copies the index values it lists under theApp.g_ResultsLock and lets go of the lock before
// it lets events run. Rows are made detached and put into m_ui.RightTree at once with sorting off (a
// sorted tree places every inserted row on its own, which grows with the square of the count); the
// tree sorts once at the end. Font, size hint, alignment and tool tip are the same for every row of
// a kind and are answered from the row's data() instead of being stored per cell.

#include "results/DetailsRow.h"

#include "media/DateTime.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "ui/WindowChrome.h"
#include "results/Browser.h"
#include "results/FileTypes.h"
#include "results/ItemIcons.h"
#include "results/ResultIndex.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"
#include "results/RightPane.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItemIterator>

// Column 1 of the folder RightTree lists, as FolderId32 reads it; set by the normal-list and
// cover-flow fills.
uint64_t g_nShownFolderId = 0;
// Id of the row to select after a fill (see RowId); SelectRememberedRow replaces it with the first
// row's id when no row matches.
uint64_t g_nSelectedEntryId = 0;

// --- the row ---

QFont DetailsRow::RowFont()
{
    // Built once, on first use, and shared by every row through data(); its point size is fixed,
    // not scaled with the screen.
    static const QFont font = [] {
        QFont f(QStringLiteral("Segoe UI"));
        f.setPointSize(10);
        return f;
    }();
    return font;
}

// Roles that are the same for all rows of a kind are answered from the row's fields; any other
// role, or a column outside 0 to kColumns - 1, falls through to the stored data.
QVariant DetailsRow::data(int column, int role) const
{
    switch (role) {
    case Qt::FontRole:
        if (column >= 0 && column < kColumns)
            return RowFont();
        break;
    case Qt::SizeHintRole:
        if (column >= 0 && column < kColumns)
            return QSize(m_nHint, m_nHint);
        break;
    case Qt::TextAlignmentRole:
        // One bit per column: only columns whose bit is set report an alignment, e.g. the mask (1
        // << 0) | (1 << 1) | (1 << 4) = 19 set by MakeDetailsRow covers columns 0, 1 and 4. Left
        // alignment is further limited to columns 0 to 3 of left-aligned rows; the others get
        // AlignVCenter alone.
        if (column >= 0 && column < kColumns && (m_nAlignedColumns >> column) & 1) {
            const bool left = m_bLeftAligned && column <= 3;
            return int(left ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignVCenter);
        }
        break;
    case Qt::ToolTipRole:
        // The tool tip is column 0's text as plain text, and only for rows SetName allowed one.
        if (column == 0 && m_bToolTip)
            return PlainToolTip(MyRightTreeWidgetItem::data(0, Qt::DisplayRole).toString());
        break;
    default:
        break;
    }
    return MyRightTreeWidgetItem::data(column, role);
}

// Size (column 4) sorts by byte count and name (column 0) by the lower-cased name, so case is
// ignored and folders, with size 0, come first by size; other columns and items that are not
// DetailsRow use the base comparison.
bool DetailsRow::operator<(const QTreeWidgetItem &other) const
{
    if (other.type() == kType) {
        const auto &row = static_cast<const DetailsRow &>(other);
        const QTreeWidget *view = treeWidget();
        // A detached row has no tree and then compares by name.
        const int column = view ? view->sortColumn() : 0;
        if (column == 4)
            return m_nSortSize < row.m_nSortSize;
        if (column == 0)
            return m_strSortName < row.m_strSortName;
    }
    return MyRightTreeWidgetItem::operator<(other);
}

// An empty name never gets a tool tip, whatever `toolTip` says.
void DetailsRow::SetName(const QString &name, bool toolTip)
{
    m_strSortName = name.toLower();
    m_bToolTip = toolTip && !name.isEmpty();
    setText(0, name);
}

// m_nRowId keeps the id as a number so RowId need not parse column 2.
void DetailsRow::SetIds(qint64 id, qint64 parentId)
{
    m_nRowId = id;
    setText(2, QString::number(id));
    setText(3, QString::number(parentId));
}

// Folders sort as size 0 and show "--"; column 14 keeps the byte count as decimal text.
void DetailsRow::SetSize(bool folder, uint64_t size)
{
    if (folder) {
        m_nSortSize = 0;
        setText(4, QStringLiteral("--"));
        setText(14, QStringLiteral("0"));
    } else {
        m_nSortSize = size;
        setText(4, EntrySizeText(size));
        setText(14, QString::number(size));
    }
}

// Column 11 mirrors the check as "1", "2" or "0"; any value other than Marked or PartlyMarked
// unmarks.
void DetailsRow::SetMark(uint8_t mark)
{
    switch (mark) {
    case MarkState::Marked:
        setCheckState(0, Qt::Checked);
        setText(11, QStringLiteral("1"));
        break;
    case MarkState::PartlyMarked:
        setCheckState(0, Qt::PartiallyChecked);
        setText(11, QStringLiteral("2"));
        break;
    default:
        setCheckState(0, Qt::Unchecked);
        setText(11, QStringLiteral("0"));
        break;
    }
}

// --- dates ---

namespace {

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Expects 0 to 99 and writes two digits, e.g. 7 gives "07".
void TwoDigits(QString &out, int value)
{
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}

} // namespace

QDateTime DetailsDateValue(const SystemTime &time)
{
    // The calendar time is shown as written out with a four-digit year: a year of fewer or more
    // digits, day 0, minute 60 and the like name no moment and leave the column empty.
    if (time.wYear < 1000 || time.wYear > 9999)
        return QDateTime();
    const QDate date(time.wYear, time.wMonth, time.wDay);
    const QTime clock(time.wHour, time.wMinute, time.wSecond);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    // Kept as written, without a time zone: no conversion, no gap at a daylight-saving change.
    return QDateTime(date, clock, Qt::UTC);
}

QString DetailsDateText(const QDateTime &value)
{
    // "MMM dd, yyyy hh:mm AP" in English.
    if (!value.isValid())
        return QString();
    const QDate date = value.date();
    const QTime clock = value.time();
    QString out;
    out.reserve(20);
    out += QLatin1String(kMonths[date.month() - 1]);
    out += QLatin1Char(' ');
    TwoDigits(out, date.day());
    out += QLatin1String(", ");
    // The year is not padded; DetailsDateValue only lets four-digit years through.
    out += QString::number(date.year());
    out += QLatin1Char(' ');
    // Hours 0 and 12 both show as 12: 00:30 gives "12:30 AM", 12:30 gives "12:30 PM" and 13:05
    // gives "01:05 PM".
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    TwoDigits(out, hour12);
    out += QLatin1Char(':');
    TwoDigits(out, clock.minute());
    out += clock.hour() < 12 ? QLatin1String(" AM") : QLatin1String(" PM");
    return out;
}

// Only drives of kind Volume, VolumeImage or ImageVolume whose ChooseScanner answer is Fat, ExFat
// or Ntfs decode the stored date fields; any other drive, or no selected drive, uses the entry's
// date text.
DateSource CurrentDateSource()
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive || (drive->Kind != Volume && drive->Kind != VolumeImage && drive->Kind != ImageVolume))
        return DateSource::Text;
    switch (ChooseScanner(drive)) {
    case ScannerChoice::Fat:
        return DateSource::Fat;
    case ScannerChoice::ExFat:
        return DateSource::ExFat;
    case ScannerChoice::Ntfs:
        return DateSource::Ntfs;
    default:
        return DateSource::Text;
    }
}

namespace {

// One date of an entry: `created` picks the creation or the modification fields. `given` is false
// when the source leaves the columns empty without trying a conversion.
QDateTime EntryDate(const DosDir &e, DateSource source, bool created, bool &given)
{
    SystemTime time;
    given = true;
    // The two 32-bit halves of the stored value; how they combine depends on the source.
    const uint32_t low = created ? e.dwCreatedLow : e.dwModifiedLow;
    const uint32_t high = created ? e.dwCreatedHigh : e.dwModifiedHigh;
    switch (source) {
    case DateSource::Fat:
        // FAT leaves the columns empty for an all-zero pair without converting it.
        if (low == 0 && high == 0) {
            given = false;
            return QDateTime();
        }
        FatDateTimeToSystemTime(time, low, high);
        return DetailsDateValue(time);
    case DateSource::ExFat:
        // exFAT converts only the high half as a DOS date and time; a failed conversion leaves the
        // column empty.
        if (!DosDateTimeToSystemTime(time, high))
            return QDateTime();
        return DetailsDateValue(time);
    case DateSource::Ntfs:
        if (!FileTimePartsToSystemTime(time, low, high))
            return QDateTime();
        return DetailsDateValue(time);
    case DateSource::Text:
        break;
    }
    return QDateTime();
}

void SetDateColumns(DetailsRow &row, const DosDir &e, DateSource source)
{
    // Carved entries take the text path whatever the drive; one text then fills both the created
    // and the modified columns.
    if (source == DateSource::Text || e.bCarved) {
        // A missing or empty text shows "--  " in both shown columns and leaves the hidden ones
        // empty.
        if (!e.pDateText || !*e.pDateText) {
            row.setText(7, QStringLiteral("--  "));
            row.setText(8, QStringLiteral("--  "));
            row.m_nAlignedColumns |= (1u << 7) | (1u << 8);
            return;
        }
        SystemTime time;
        ParseDateTimeText(time, QString::fromLatin1(e.pDateText));
        const QDateTime value = DetailsDateValue(time);
        // Text that does not parse to a moment leaves all four columns blank, unlike a missing
        // text.
        if (!value.isValid())
            return;
        const QString text = DetailsDateText(value);
        row.setText(7, text);
        row.setText(8, text);
        // Columns 12 and 13 hold the QDateTime itself, so they compare as moments rather than as
        // the shown text, whose month names would order alphabetically.
        row.setData(12, Qt::DisplayRole, value);
        row.setData(13, Qt::DisplayRole, value);
        row.m_nAlignedColumns |= (1u << 7) | (1u << 8) | (1u << 12) | (1u << 13);
        return;
    }
    // Created goes to columns 7 and 12, modified to 8 and 13; either pair can stay empty on its
    // own.
    for (const bool created : {true, false}) {
        bool given = false;
        const QDateTime value = EntryDate(e, source, created, given);
        if (!value.isValid())
            continue;
        const int shown = created ? 7 : 8;
        const int hidden = created ? 12 : 13;
        row.setText(shown, DetailsDateText(value));
        row.setData(hidden, Qt::DisplayRole, value);
        row.m_nAlignedColumns |= (1u << shown) | (1u << hidden);
    }
}

QString KindText(const DosDir &e)
{
    if (e.bAttributes & FatAttribute::Folder)
        return e.bDeleted ? QCoreApplication::translate("ScanResults", "Deleted Folder")
                          : QCoreApplication::translate("ScanResults", "Folder");
    return e.bDeleted ? QCoreApplication::translate("ScanResults", "Deleted File")
                      : QCoreApplication::translate("ScanResults", "File");
}

// Column 1 of a folder-tree item read as an unsigned 32-bit number (0 when it does not parse or is
// larger), the form the shown-folder id keeps.
uint64_t FolderId32(const QTreeWidgetItem *item)
{
    // e.g. "4294967296" does not fit in 32 bits and gives 0, as do "-1" and non-numeric text.
    bool ok = false;
    const uint value = item->text(1).toUInt(&ok);
    return ok ? value : 0;
}

bool IsRawCategoryFolder(uint64_t id)
{
    return id == 0x7FFFF8C8 || id == 0x7FFFF8C6 || id == 0x7FFFF8C7;
}

// The mark lookup of the file list: the record filed under the entry's parent key with the entry's
// file-list id decides (the first such record). One table per parent key and fill.
class FileListMarks
{
public:
    explicit FileListMarks(const ResultIndex &index)
        : m_index(index)
    {
    }
    // Null when there is no record.
    const DosDir *Find(uint64_t fileListId, int listMode)
    {
        // The whole lookup, including the first build of a key's table, runs inside
        // m_index.Locked.
        return m_index.Locked([&] { return FindLocked(fileListId, listMode); });
    }

private:
    const DosDir *FindLocked(uint64_t fileListId, int listMode)
    {
        // Outside a list mode, or for an id with no parent, the key is all ones; records under
        // that key then decide.
        const uint64_t key =
            IsListMode(listMode) ? theApp.g_ParentById.value(fileListId, ~uint64_t(0)) : ~uint64_t(0);
        // A key's table is built once per FileListMarks and reused, so a fill of n files under one
        // key walks that key's children once rather than n times.
        auto table = m_byKey.find(key);
        if (table == m_byKey.end()) {
            QHash<uint64_t, const DosDir *> records;
            // values() lists the newest first; the walk keeps the first record of each id.
            for (DosDirRef *ref : theApp.g_ChildrenByParent.values(key)) {
                if (ref && ref->pEntry && !records.contains(ref->pEntry->nFileListId))
                    records.insert(ref->pEntry->nFileListId, ref->pEntry);
            }
            table = m_byKey.insert(key, records);
        }
        // A file-list id with no record under the key answers null.
        return table->value(fileListId, nullptr);
    }

    const ResultIndex &m_index;
    QHash<uint64_t, QHash<uint64_t, const DosDir *>> m_byKey;
};

} // namespace

// --- building rows ---

QIcon RowIcons::Icon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category)
{
    // ItemIcon depends on the attribute bits, the deleted flag, the category and the text after the
    // first dot; equal keys share one icon (and its loaded pictures).
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // Three characters, one per input value, then the text from the first dot: "a.jpg" and "b.jpg"
    // share a key when the other three agree, and "a.tar.gz" keys on ".tar.gz".
    QString key;
    key.reserve(8 + (dot < 0 ? 0 : name.size() - dot));
    // Only the folder, archive and audio-track bits go into the key, so other attribute bits never
    // split the cache.
    key +=
        QChar(ushort(attributes & (FatAttribute::Folder | FatAttribute::Archive | FatAttribute::AudioTrack)));
    key += QChar(ushort(deleted ? 1 : 0));
    key += QChar(ushort(category));
    if (dot >= 0)
        key += QStringView(name).mid(dot);
    // Each fill makes its own RowIcons, so the cache lasts one fill.
    auto found = m_icons.constFind(key);
    if (found == m_icons.constEnd())
        found = m_icons.insert(key, ItemIcons::Icon(name, attributes, deleted, category));
    return *found;
}

// Rows of the file list by type outside the cover flow take their name from the file-list id, an
// icon without category, and the file-list and file-type ids instead of entry and parent ids. Only
// rows of the other modes outside the cover flow get left alignment of columns 2 and 3 and a mark
// from the entry; the rest leave the check to the caller.
DetailsRow *MakeDetailsRow(const ResultIndex &index, RowIcons &icons, const DosDir &e, int listMode,
                           DateSource dates, int hint, bool coverFlow)
{
    // The row is returned detached; the caller owns it until it goes into a tree.
    auto *row = new DetailsRow;
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->m_nHint = int16_t(hint);
    const bool byType = listMode == ListMode::FileList;
    const bool folder = e.bAttributes & FatAttribute::Folder;
    QString name;
    if (byType && !coverFlow) {
        name = index.NameOf(e.nFileListId);
    } else {
        name = EntryName(e);
    }
    row->SetName(name, true);
    row->setText(1, KindText(e));
    row->SetSize(folder, e.nSize);
    const QIcon icon = icons.Icon(name, e.bAttributes, e.bDeleted, byType && !coverFlow ? 0 : e.bCategory);
    if (!icon.isNull())
        row->setIcon(0, icon);
    row->SetIds(qint64(byType ? e.nFileListId : e.nId), qint64(byType ? e.nFileTypeId : e.nParentId));
    row->m_nAlignedColumns |= (1u << 0) | (1u << 1) | (1u << 4);
    SetDateColumns(*row, e, dates);
    if (!byType && !coverFlow) {
        row->m_bLeftAligned = true;
        row->m_nAlignedColumns |= (1u << 2) | (1u << 3);
        row->SetMark(MarkOf(e, listMode));
    }
    return row;
}

// --- helpers of the window ---

std::function<void(const char *fill, qint64 position)> g_fillEventHook;

// Events of every kind run here, input included, so a fill must hold no lock at this point and
// must expect clicks; g_bFillingView makes SwitchRightPaneView refuse meanwhile.
void RightPane::FillEventPoint(const char *fill, qint64 position)
{
    if (g_fillEventHook)
        g_fillEventHook(fill, position);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

// Null buttons are skipped. Fills turn the buttons off without Recover and back on with it, so
// Recover is enabled after any fill that calls this.
void SetFillButtonsEnabled(ResultsWidgets &w, bool enabled, bool withRecover)
{
    for (QPushButton *button : {w.ThumbViewButton, w.ColumnViewButton, w.DetailsViewButton,
                                w.CoverFlowViewButton, w.AboutButton, w.PreferencesButton, w.BackButton})
        if (button)
            button->setEnabled(enabled);
    if (withRecover && w.RecoverButton)
        w.RecoverButton->setEnabled(enabled);
}

int RowHint()
{
    return Scaled(18, ScreenFactor());
}

void HidePlayerLabels(ResultsWidgets &w)
{
    if (w.PlayerHostLabel)
        w.PlayerHostLabel->hide();
    if (w.PlayerTextLabel)
        w.PlayerTextLabel->hide();
}

// Rows a fill has taken out of m_ui.RightTree, deleted a slice at a time: before each event point of a
// fill and from the event loop afterwards, so that a long list goes away without a pause. What is
// left when the program ends is deleted then.
QList<QTreeWidgetItem *> s_rowsToDelete;
bool s_rowDeletionPosted = false;

// Deletes up to `count` rows from the end of the list: with 5000 waiting and count 2000, rows 3000
// to 4999 go and 3000 stay.
void DeleteSomeRows(qsizetype count)
{
    const qsizetype from = qMax<qsizetype>(0, s_rowsToDelete.size() - count);
    for (qsizetype i = from; i < s_rowsToDelete.size(); ++i)
        delete s_rowsToDelete[i];
    s_rowsToDelete.resize(from);
}

void PostRowDeletion()
{
    // Registered once, on first use: whatever still waits is deleted when the application object
    // goes away.
    static const bool registered = [] {
        qAddPostRoutine([] { DeleteSomeRows(s_rowsToDelete.size()); });
        return true;
    }();
    Q_UNUSED(registered);
    // At most one slice is queued at a time; each slice queues the next until the list is empty.
    if (s_rowDeletionPosted || s_rowsToDelete.isEmpty())
        return;
    s_rowDeletionPosted = true;
    // A zero timer runs the slice from the event loop, so other events are handled between slices
    // of 2000 rows.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        s_rowDeletionPosted = false;
        DeleteSomeRows(2000);
        PostRowDeletion();
    });
}

// The rows of one fill of m_ui.RightTree: the rows shown before are taken out at the start (and deleted
// in slices, see above); the new rows are made detached and put in at the end, with sorting off
// until they are all in.
class RowFill
{
public:
    explicit RowFill(QTreeWidget *tree)
        : m_tree(tree)
    {
        // The icon size is set on every fill, so a change of the screen factor takes effect on the
        // next one.
        const int icon = Scaled(16, ScreenFactor());
        tree->setIconSize(QSize(icon, icon));
        tree->setUpdatesEnabled(false);
        tree->setSortingEnabled(false);
        tree->clearSelection();
        s_rowsToDelete += tree->invisibleRootItem()->takeChildren();
    }
    ~RowFill()
    {
        // Rows that Finish has not handed to the tree are deleted here, together with the fill.
        qDeleteAll(rows);
        PostRowDeletion();
    }
    RowFill(const RowFill &) = delete;
    RowFill &operator=(const RowFill &) = delete;

    void BeforeEvent() { DeleteSomeRows(2000); }

    // Puts the rows made into m_ui.RightTree and sorts them once, unless the cover flow shows (its rows
    // keep the order of its slides).
    void Finish()
    {
        m_tree->addTopLevelItems(rows);
        rows.clear();
        // Turning sorting on sorts the rows once, by the tree's current sort column.
        m_tree->setSortingEnabled(!g_bCoverFlowView);
        m_tree->setUpdatesEnabled(true);
    }

    QList<QTreeWidgetItem *> rows;

private:
    QTreeWidget *m_tree;
};

void ShowCaption(QLabel *label, const QString &name)
{
    if (!label)
        return;
    // Plain text, so a file name that looks like markup shows as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
}

} // namespace

namespace {

// Column 2 of a row read as a number (kept by the rows the fills make).
qint64 RowId(const QTreeWidgetItem *row)
{
    // Rows the fills make keep the id as a number; other rows parse column 2, which gives 0 for
    // text that is not a number.
    if (row->type() == DetailsRow::kType)
        return static_cast<const DetailsRow *>(row)->m_nRowId;
    return row->text(2).toLongLong();
}

} // namespace

void RightPane::SelectRememberedRow()
{
    QTreeWidgetItem *first = m_ui.RightTree->topLevelItem(0);
    // With an empty tree the remembered id is kept as it is.
    if (!first)
        return;
    for (int i = 0, n = m_ui.RightTree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem *row = m_ui.RightTree->topLevelItem(i);
        if (uint64_t(RowId(row)) == g_nSelectedEntryId) {
            m_ui.RightTree->setCurrentItem(row);
            m_ui.RightTree->scrollToItem(row);
            return;
        }
    }
    // No row matched, so the first row becomes the remembered one and later fills look for it.
    g_nSelectedEntryId = uint64_t(RowId(first));
    m_ui.RightTree->setCurrentItem(first);
    m_ui.RightTree->scrollToItem(first);
}

// --- the normal list ---

void RightPane::ShowRightTreeWidgetItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    RowFill fill(m_ui.RightTree);
    HidePlayerLabels(m_ui);
    if ((g_bDetailsView || g_bCoverFlowView) && m_ui.PreviewLabel)
        m_ui.PreviewLabel->show();
    // Stays 1 until the end, so SwitchRightPaneView refuses while events run at the points below.
    g_bFillingView = 1;
    g_nShownFolderId = FolderId32(item);
    SetFillButtonsEnabled(m_ui, false, false);

    const QList<DosDirRef *> entries = m_index.ChildrenOf(item->text(1).toLongLong());
    m_ui.ExtractProgressBar->show();
    m_ui.ExtractProgressBar->reset();
    m_ui.ExtractProgressBar->setMaximum(int(qMin<qsizetype>(entries.size(), INT_MAX)));
    const DateSource dates = CurrentDateSource();
    const int hint = RowHint();
    RowIcons icons;
    QList<QTreeWidgetItem *> &rows = fill.rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const DosDirRef *ref = entries[i];
        if (!ref || !ref->pEntry || (ref->pEntry->nId == 0 && ref->pEntry->nParentId == 0))
            continue;
        // Event points fall on index 1 and every 50th index (0, 1, 50, 100 and so on); an entry
        // skipped at one of them skips its point, and the bar shows the entry index, not the row
        // count.
        if (i % 50 == 0 || i == 1) {
            m_ui.ExtractProgressBar->setValue(int(i));
            fill.BeforeEvent();
            FillEventPoint("details", i);
        }
        DetailsRow *row = MakeDetailsRow(m_index, icons, *ref->pEntry, ListMode::NormalList, dates, hint);
        // The caption gets the name of the first row made, which need not be the first row after
        // the sort.
        if (rows.isEmpty())
            ShowCaption(m_ui.CoverFlowCaptionLabel, row->text(0));
        rows.append(row);
    }
    fill.Finish();
    m_ui.ExtractProgressBar->hide();
    SelectRememberedRow();
    if (IsRawCategoryFolder(FolderId32(item)))
        ShowClickToPreview();
    SetFillButtonsEnabled(m_ui, true, true);
    CheckViewButtons();
    g_bFillingView = 0;
}

// The rows ShowRightTreeWidgetItem makes, but with no progress bar, no event points and no
// selection of the remembered row; the preview picture is cleared first.
void RightPane::ShowRightTreeForFolder(QTreeWidgetItem *folderItem)
{
    if (!folderItem)
        return;
    HidePlayerLabels(m_ui);
    if (m_ui.PreviewLabel) {
        m_ui.PreviewLabel->setPixmap(QPixmap());
        m_ui.PreviewLabel->show();
    }
    RowFill fill(m_ui.RightTree);
    g_bFillingView = 1;
    g_nShownFolderId = FolderId32(folderItem);
    SetFillButtonsEnabled(m_ui, false, false);
    const QList<DosDirRef *> entries = m_index.ChildrenOf(folderItem->text(1).toLongLong());
    const DateSource dates = CurrentDateSource();
    const int hint = RowHint();
    RowIcons icons;
    QList<QTreeWidgetItem *> &rows = fill.rows;
    rows.reserve(entries.size());
    for (const DosDirRef *ref : entries) {
        if (!ref || !ref->pEntry || (ref->pEntry->nId == 0 && ref->pEntry->nParentId == 0))
            continue;
        DetailsRow *row = MakeDetailsRow(m_index, icons, *ref->pEntry, ListMode::NormalList, dates, hint);
        if (rows.isEmpty())
            ShowCaption(m_ui.CoverFlowCaptionLabel, row->text(0));
        rows.append(row);
    }
    fill.Finish();
    SetFillButtonsEnabled(m_ui, true, true);
    CheckViewButtons();
    g_bFillingView = 0;
}

// --- the file list ---

void RightPane::ShowRightTreeFileListItems(qint64 typeId)
{
    // Unlike the other list fills, this one leaves the buttons and g_nShownFolderId alone.
    RowFill fill(m_ui.RightTree);
    g_bFillingView = 1;
    const QList<DosDirRef *> entries = m_index.EntriesOfType(uint64_t(typeId));
    m_ui.ExtractProgressBar->show();
    m_ui.ExtractProgressBar->reset();
    m_ui.ExtractProgressBar->setMaximum(int(qMin<qsizetype>(entries.size(), INT_MAX)));
    const DateSource dates = CurrentDateSource();
    const int hint = RowHint();
    const int listMode = theApp.g_nListMode;
    FileListMarks marks(m_index);
    RowIcons icons;
    QList<QTreeWidgetItem *> &rows = fill.rows;
    rows.reserve(entries.size());
    int64_t n = 0;
    for (const DosDirRef *ref : entries) {
        if (!ref || !ref->pEntry || (ref->pEntry->bAttributes & FatAttribute::Folder))
            continue;
        ++n;
        // n counts files only, folders being skipped: event points fall on the 1st file and every
        // 100th.
        if (n == 1 || n % 100 == 0) {
            m_ui.ExtractProgressBar->setValue(int(qMin<int64_t>(n, INT_MAX)));
            fill.BeforeEvent();
            FillEventPoint("filelist", n);
        }
        const DosDir &e = *ref->pEntry;
        DetailsRow *row = MakeDetailsRow(m_index, icons, e, ListMode::FileList, dates, hint);
        // Every row starts unmarked; a row whose record is missing, or carries a mark that is not
        // a MarkState, stays unchecked.
        row->setCheckState(0, Qt::Unchecked);
        row->setText(11, QStringLiteral("0"));
        if (const DosDir *record = marks.Find(e.nFileListId, listMode)) {
            const uint8_t mark = record->bMarkFileList;
            if (IsMarkState(mark))
                row->SetMark(mark);
        }
        rows.append(row);
    }
    fill.Finish();
    m_ui.ExtractProgressBar->hide();
    SelectRememberedRow();
    g_bFillingView = 0;
}

// --- the filtered list ---

void RightPane::ShowRightTreeFilteredItems(qint64 folderId)
{
    RowFill fill(m_ui.RightTree);
    m_ui.RightTree->setFont(DetailsRow::RowFont());
    HidePlayerLabels(m_ui);
    g_bFillingView = 1;
    SetFillButtonsEnabled(m_ui, false, false);

    // The folder must be a row of LeftTree; otherwise the tree is left empty and nothing is
    // selected, though the buttons still come back.
    bool found = false;
    for (QTreeWidgetItemIterator it(m_ui.LeftTree); *it; ++it) {
        if ((*it)->text(1).toLongLong() == folderId) {
            found = true;
            break;
        }
    }
    QList<QTreeWidgetItem *> &rows = fill.rows;
    if (found) {
        const QList<DosDirRef *> entries = m_index.ChildrenOf(folderId);
        const DriveEntry *drive = g_pSelectedDrive;
        const bool exFat =
            drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume) &&
            ChooseScanner(drive) == ScannerChoice::ExFat;
        const qint64 rootParent = exFat ? -1 : 0;
        const bool filtered = theApp.g_nListMode == ListMode::FilteredList;
        const DateSource dates = CurrentDateSource();
        const int hint = RowHint();
        RowIcons icons;
        rows.reserve(entries.size());
        for (const DosDirRef *ref : entries) {
            if (!ref || !ref->pEntry)
                continue;
            const DosDir &e = *ref->pEntry;
            // When folderId is rootParent (-1 on exFAT, else 0) every child is listed; any other
            // folder lists only filtered-list children whose parent id is that folder, and only
            // while the filtered list is the mode.
            const bool listed =
                (filtered && e.bInFilteredList && qint64(e.nParentId) == folderId) || folderId == rootParent;
            if (!listed)
                continue;
            DetailsRow *row = MakeDetailsRow(m_index, icons, e, ListMode::FilteredList, dates, hint);
            if (rows.isEmpty())
                ShowCaption(m_ui.CoverFlowCaptionLabel, row->text(0));
            rows.append(row);
        }
    }
    fill.Finish();
    if (found) {
        SelectRememberedRow();
        if (IsRawCategoryFolder(uint64_t(folderId)))
            ShowClickToPreview();
    }
    SetFillButtonsEnabled(m_ui, true, true);
    CheckViewButtons();
    g_bFillingView = 0;
}

// --- folder rows of the file list by type ---

namespace {

// Folder rows of the by-type tree: size "--" and 0, ids as given, no dates, and a mark only from a
// record whose mark is a MarkState; the alignment mask is assigned, not added to, since the row is
// new.
DetailsRow *MakeTypeFolderRow(const QString &name, uint64_t id, qint64 parentKey, const DosDir *markRecord,
                              int hint)
{
    auto *row = new DetailsRow;
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->m_nHint = int16_t(hint);
    row->SetName(name, true);
    const QString folderPicture = SetPicturePath(QStringLiteral("img_Folder"));
    if (!folderPicture.isEmpty())
        row->setIcon(0, QIcon(folderPicture));
    row->setText(1, QStringLiteral("  ") + QCoreApplication::translate("ScanResults", "Folder"));
    row->SetIds(qint64(id), parentKey);
    row->setText(4, QStringLiteral("--"));
    row->setText(14, QStringLiteral("0"));
    row->m_nAlignedColumns = (1u << 0) | (1u << 1) | (1u << 4);
    if (markRecord) {
        const uint8_t mark = markRecord->bMarkFileList;
        if (IsMarkState(mark))
            row->SetMark(mark);
    }
    return row;
}

} // namespace

void RightPane::ShowFileListCategoryRows(qint64 parentKey)
{
    RowFill fill(m_ui.RightTree);
    const int hint = RowHint();
    QList<QTreeWidgetItem *> &rows = fill.rows;
    for (const DosDirRef *ref : m_index.ChildrenOf(uint64_t(parentKey))) {
        if (!ref || !ref->pEntry)
            continue;
        const DosDir &e = *ref->pEntry;
        // Only folders at file-list depth 1 become category rows, each carrying its file-list id.
        if (e.bFileListDepth != 1 || !(e.bAttributes & FatAttribute::Folder))
            continue;
        rows.append(MakeTypeFolderRow(EntryName(e), e.nFileListId, parentKey, &e, hint));
    }
    fill.Finish();
    SelectRememberedRow();
}

void RightPane::ShowFileListTypeRows(qint64 categoryId)
{
    RowFill fill(m_ui.RightTree);
    const int hint = RowHint();
    const QList<uint64_t> types = m_index.TypesOfCategory(uint64_t(categoryId));
    const int listMode = theApp.g_nListMode;
    QList<QTreeWidgetItem *> &rows = fill.rows;
    for (const uint64_t type : types) {
        // Each type's record is found under the lock with one walk of its parent's children;
        // unlike FileListMarks, which keeps the first, the last match wins here.
        const DosDir *record = m_index.Locked([&] {
            const DosDir *last = nullptr;
            const uint64_t parent =
                IsListMode(listMode) ? theApp.g_ParentById.value(type, ~uint64_t(0)) : ~uint64_t(0);
            // The last record of the type decides.
            for (const DosDirRef *ref : theApp.g_ChildrenByParent.values(parent))
                if (ref && ref->pEntry && ref->pEntry->nFileListId == type)
                    last = ref->pEntry;
            return last;
        });
        // The type's name comes from GetExtensionName with the id cut to an unsigned int.
        rows.append(MakeTypeFolderRow(m_index.GetExtensionName(uint(type)), type, categoryId, record, hint));
    }
    fill.Finish();
    SelectRememberedRow();
}

// --- the rows the cover flow lists ---

bool KeptInListMode(const DosDir &e, int listMode, uint level)
{
    // In the file list, `level` is the folder's depth: a folder at level L keeps entries of depth
    // L + 1, e.g. level 0 keeps depth-1 categories, and levels above 2 keep nothing.
    switch (listMode) {
    case ListMode::NormalList:
        return e.nId || e.nParentId;
    case ListMode::FileList:
        return (e.nFileListId || e.nFileTypeId) && level <= 2 && e.bFileListDepth == level + 1;
    case ListMode::FilteredList:
        return e.bInFilteredList && (e.nId || e.nParentId);
    default:
        return false;
    }
}

void RightPane::ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int icon = Scaled(16, ScreenFactor());
    m_ui.RightTree->setIconSize(QSize(icon, icon));
    if (m_ui.CoverFlowCaptionLabel)
        m_ui.CoverFlowCaptionLabel->clear();
    // Slides are rebuilt along with the rows; slide i matches row i because Finish leaves sorting
    // off while the cover flow shows.
    m_ui.CoverFlow->clear();
    g_bFillingView = 1;
    g_nShownFolderId = FolderId32(item);
    SetFillButtonsEnabled(m_ui, false, false);
    RowFill fill(m_ui.RightTree);

    const QVariant checkData = item->data(0, Qt::CheckStateRole);
    // -1 when the folder row has no check; rows then stay without a mark and the entries are left
    // unchanged.
    const int folderCheck = checkData.isValid() ? checkData.toInt() : -1;
    const QList<DosDirRef *> entries = m_index.ChildrenOf(item->text(1).toLongLong());
    const uint level = item->text(7).toUInt();
    const int listMode = theApp.g_nListMode;
    m_ui.ExtractProgressBar->show();
    m_ui.ExtractProgressBar->reset();
    m_ui.ExtractProgressBar->setMaximum(int(qMin<qsizetype>(entries.size(), INT_MAX)));
    const DateSource dates = CurrentDateSource();
    const int hint = RowHint();
    RowIcons icons;
    QList<QTreeWidgetItem *> &rows = fill.rows;
    rows.reserve(entries.size());
    for (qsizetype p = 0; p < entries.size(); ++p) {
        DosDirRef *ref = entries[p];
        if (!ref || !ref->pEntry || !KeptInListMode(*ref->pEntry, listMode, level))
            continue;
        // Event points fall on positions 0, 1 and every 20th, counting skipped entries too.
        if (p == 0 || p == 1 || p % 20 == 0) {
            m_ui.ExtractProgressBar->setValue(int(p));
            fill.BeforeEvent();
            FillEventPoint("coverflow", p);
        }
        DosDir &e = *ref->pEntry;
        DetailsRow *row = MakeDetailsRow(m_index, icons, e, listMode, dates, hint, true);
        uint8_t *mark = MarkByte(e, listMode);
        // A checked or unchecked folder writes its state both to each listed row and to the
        // entry's mark byte; a partly checked folder shows each entry's own mark, 0 when the entry
        // has no byte.
        switch (folderCheck) {
        case Qt::Checked:
            row->SetMark(MarkState::Marked);
            if (mark)
                *mark = MarkState::Marked;
            break;
        case Qt::Unchecked:
            row->SetMark(MarkState::Unmarked);
            if (mark)
                *mark = MarkState::Unmarked;
            break;
        case Qt::PartiallyChecked:
            row->SetMark(mark ? *mark : 0);
            break;
        default:
            break;
        }
        rows.append(row);
        // Slide i stands for row i: its key is the low half of the entry id (the view's keys are
        // 32-bit), its picture is asked for by the view when it comes near the centre.
        m_ui.CoverFlow->addSlide(QImage(), static_cast<unsigned long>(uint32_t(RowId(row))),
                            QString::fromUtf16(e.pName, qsizetype(WideStrLen255(e.pName))));
    }
    fill.Finish();
    m_ui.ExtractProgressBar->hide();
    // Slide 0 is shown first, then the slide whose key equals the low 32 bits of the remembered
    // id, if any.
    m_ui.CoverFlow->setCenterIndex(0);
    m_ui.CoverFlow->showSlide(0);
    for (int i = 0, n = m_ui.CoverFlow->slideCount(); i < n; ++i) {
        if (m_ui.CoverFlow->slideKey(i) == (g_nSelectedEntryId & 0xFFFFFFFFu)) {
            m_ui.CoverFlow->showSlide(i);
            m_ui.CoverFlowCaptionLabel->setText(m_ui.CoverFlow->slideName(i));
            break;
        }
    }
    // Searched like SelectRememberedRow, but when no row matches nothing is selected and the
    // remembered id is kept.
    for (int i = 0, n = m_ui.RightTree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem *row = m_ui.RightTree->topLevelItem(i);
        if (uint64_t(RowId(row)) == g_nSelectedEntryId) {
            m_ui.RightTree->setCurrentItem(row);
            m_ui.RightTree->scrollToItem(row);
            break;
        }
    }
    SetFillButtonsEnabled(m_ui, true, true);
    CheckViewButtons();
    g_bFillingView = 0;
}
