// Check marks of the results window (see ResultMarks.h).

#include "results/ResultMarks.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/SizeText.h"
#include "results/ResultIndex.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsWidgets.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// The values the summary label shows. PublishMarkedCounts copies them from the shown mode's
// counters and ResetForNewScan zeroes them. ShowMarkedSummary reads only these, so a counter
// change appears only after the next publish.
uint64_t g_MarkedBytesShown = 0;
uint32_t g_MarkedFilesShown = 0;
uint32_t g_MarkedFoldersShown = 0;
// One caption per list mode. In this file they are only cleared: all three by ResetForNewScan, the
// shown mode's one by UncheckAllItems.
QString g_strMarkedCaptionNormal;
QString g_strMarkedCaptionFileList;
QString g_strMarkedCaptionFiltered;

namespace {

// An entry is a file only through its Archive bit, not through a missing folder bit. An entry with
// neither bit is neither a file nor a folder here, and it is never counted.
bool IsFile(const DosDir &entry)
{
    return entry.bAttributes & FatAttribute::Archive;
}

bool IsFolder(const DosDir &entry)
{
    return entry.bAttributes & FatAttribute::Folder;
}

// The file list groups entries by type, so there an entry's key is nFileListId and its parent is
// nFileTypeId; the normal and filtered lists use nId and nParentId. Every lookup below keys by the
// mode in effect.
uint64_t EntryKey(const DosDir &entry, int listMode)
{
    return listMode == ListMode::FileList ? entry.nFileListId : entry.nId;
}

uint64_t ParentKey(const DosDir &entry, int listMode)
{
    return listMode == ListMode::FileList ? entry.nFileTypeId : entry.nParentId;
}

// The filtered list sees only entries with bInFilteredList; the other modes see every entry.
bool InMode(const DosDir &entry, int listMode)
{
    return listMode != ListMode::FilteredList || entry.bInFilteredList;
}

// An id column read as a signed number; the exFAT root's parent is written as 2^64 - 1 and reads -1.
qint64 IdNumber(const QString &text)
{
    // A text that is not a number at all falls through to toULongLong, which gives 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        return value;
    return qint64(text.toULongLong());
}

// These codes are written into a text column beside a box, so later code can tell the previous
// state from the new one; CheckedRightTreeWidgetItem reads column 11 of a file row this way. Any
// state other than Checked and PartiallyChecked writes "0".
QString CodeOf(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return QStringLiteral("1");
    case Qt::PartiallyChecked:
        return QStringLiteral("2");
    default:
        return QStringLiteral("0");
    }
}

// Sets the box in column 0 and its code in codeColumn together, keeping the two in step.
void SetItemState(QTreeWidgetItem *item, Qt::CheckState state, int codeColumn)
{
    item->setCheckState(0, state);
    item->setText(codeColumn, CodeOf(state));
}

// Visits every item of the tree at every depth, each parent before its children. A null tree
// visits nothing.
template<typename Visit> void ForEachItem(QTreeWidget *tree, Visit visit)
{
    if (!tree)
        return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        visit(*it);
}

// Clamps at 0 instead of wrapping: a counter of 0 minus 1 stays 0.
void SaturatingSubtract(uint32_t &counter, uint32_t amount)
{
    counter = counter > amount ? counter - amount : 0;
}

} // namespace

// Only references are kept, so the widgets and the index must outlive this object.
ResultMarks::ResultMarks(ResultsWidgets &ui, ResultIndex &index)
    : m_ui(ui)
    , m_index(index)
{
}

// Clears the counters of every mode, the shown values in both the members and the globals, and the
// captions of all three modes. ClearCounters below clears only the counters.
void ResultMarks::ResetForNewScan()
{
    for (ListModeCounters &counters : m_counters)
        counters = ListModeCounters{};
    g_MarkedBytesShown = m_nMarkedBytesShown = 0;
    g_MarkedFilesShown = m_nMarkedFilesShown = 0;
    g_MarkedFoldersShown = m_nMarkedFoldersShown = 0;
    g_strMarkedCaptionNormal.clear();
    g_strMarkedCaptionFileList.clear();
    g_strMarkedCaptionFiltered.clear();
}

// The shown values and the globals keep their old numbers until the next PublishMarkedCounts.
void ResultMarks::ClearCounters()
{
    for (ListModeCounters &counters : m_counters)
        counters = ListModeCounters{};
}

const ListModeCounters &ResultMarks::Counters(int listMode) const
{
    return m_counters[ListModeIndex(listMode)];
}

// The filtered list has no folder count of its own; it reads and writes the normal list's slot.
// Marking all in the filtered list therefore also resets the normal list's folder count.
ListModeCounters &ResultMarks::FolderCounters(int listMode)
{
    return m_counters[ListModeIndex(listMode == ListMode::FileList ? ListMode::FileList
                                                                   : ListMode::NormalList)];
}

// --- one entry ---

void ResultMarks::CountFile(DosDir &file, uint8_t state)
{
    // Only the shown mode's counters change, and that mode's bit in bCountedMode guards them.
    // Example: marking a 4096-byte file adds 4096 bytes and 1 file and sets the bit, while marking
    // it again adds nothing. Unmarking it subtracts 4096 and 1 and clears the bit, and unmarking
    // it again subtracts nothing.
    const int mode = theApp.g_nListMode;
    if (!IsListMode(mode))
        return;
    ListModeCounters &counters = m_counters[ListModeIndex(mode)];
    const uint8_t bit = ListModeBit(mode);
    if (state == MarkState::Marked) {
        if (!(file.bCountedMode & bit)) {
            counters.nMarkedBytes += file.nSize;
            counters.nMarkedFiles += 1;
            file.bCountedMode |= bit;
        }
        return;
    }
    // The normal and file lists leave a partly marked file as it is; the filtered list takes it out.
    if (state == MarkState::PartlyMarked && mode != ListMode::FilteredList)
        return;
    if (file.bCountedMode & bit) {
        counters.nMarkedBytes -= file.nSize;
        SaturatingSubtract(counters.nMarkedFiles, 1);
        file.bCountedMode &= uint8_t(~bit);
    }
}

// After this, no file is counted in that mode. A later unmark takes nothing off, and a later mark
// adds the file again.
void ResultMarks::ForgetCountedFiles(int listMode)
{
    const uint8_t bit = ListModeBit(listMode);
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
        ref->pEntry->bCountedMode &= uint8_t(~bit);
}

// Returns -1 outside the list modes or when no entry matches. Otherwise it takes the results lock
// and asks ParentOfEntry with the current mode.
qint64 ResultMarks::GetParentOfEntry(qint64 id, quint8 attributeMask) const
{
    const int mode = theApp.g_nListMode;
    if (!IsListMode(mode))
        return -1;
    return m_index.Locked([&] { return ParentOfEntry(uint64_t(id), attributeMask, mode); });
}

// An id may be listed under several parents. Each candidate parent from g_ParentById is searched
// for a child whose key in this mode equals key and whose attributes share a bit with
// attributeMask. The first such child's parent key is returned; with a mask of
// FatAttribute::Archive, any child without the Archive bit is skipped.
qint64 ResultMarks::ParentOfEntry(uint64_t key, quint8 attributeMask, int mode) const
{
    const QList<uint64_t> parents = theApp.g_ParentById.values(key);
    for (uint64_t parent : parents) {
        for (auto it = theApp.g_ChildrenByParent.constFind(parent);
             it != theApp.g_ChildrenByParent.cend() && it.key() == parent; ++it) {
            const DosDir &entry = *it.value()->pEntry;
            if (EntryKey(entry, mode) == key && (entry.bAttributes & attributeMask))
                return qint64(ParentKey(entry, mode));
        }
    }
    return -1;
}

// Unlike SetFileMark, this searches only the first parent that g_ParentById lists for the id, and
// the first matching entry visible in this mode takes the mark. A folder's mark byte changes too,
// but only files reach the counters.
void ResultMarks::SetEntryMark(qint64 id, uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (!IsListMode(mode))
        return;
    m_index.Locked([&] {
        const uint64_t key = uint64_t(id);
        const auto parentIt = theApp.g_ParentById.constFind(key);
        if (parentIt == theApp.g_ParentById.cend())
            return;
        const uint64_t parent = parentIt.value();
        for (auto it = theApp.g_ChildrenByParent.constFind(parent);
             it != theApp.g_ChildrenByParent.cend() && it.key() == parent; ++it) {
            DosDir &entry = *it.value()->pEntry;
            if (EntryKey(entry, mode) != key || !InMode(entry, mode))
                continue;
            *MarkByte(entry, mode) = state;
            if (IsFile(entry))
                CountFile(entry, state);
            return;
        }
    });
}

// The parent is sought among all listed parents, restricted to entries with the Archive bit, so a
// file is reached even when its id is listed first under another parent. The unlocked
// ParentOfEntry is called because this lambda already holds the lock.
void ResultMarks::SetFileMark(qint64 id, uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (!IsListMode(mode))
        return;
    m_index.Locked([&] {
        const uint64_t key = uint64_t(id);
        const qint64 parentKey = ParentOfEntry(key, FatAttribute::Archive, mode);
        if (parentKey == -1)
            return;
        const uint64_t parent = uint64_t(parentKey);
        for (auto it = theApp.g_ChildrenByParent.constFind(parent);
             it != theApp.g_ChildrenByParent.cend() && it.key() == parent; ++it) {
            DosDir &entry = *it.value()->pEntry;
            if (!IsFile(entry) || EntryKey(entry, mode) != key || !InMode(entry, mode))
                continue;
            *MarkByte(entry, mode) = state;
            CountFile(entry, state);
            return;
        }
    });
}

// --- folders ---

int ResultMarks::GetRootParentId() const
{
    // Column 2 of a folder item holds its parent's id. The root parent id is -1 when the first
    // top-level item's parent id reads -1. Otherwise it is 0, including for an empty tree.
    const QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0);
    if (!first)
        return 0;
    return IdNumber(first->text(2)) == -1 ? -1 : 0;
}

void ResultMarks::ApplyFolderCheck(QTreeWidgetItem *folderItem)
{
    if (!folderItem)
        return;
    const Qt::CheckState check = folderItem->checkState(0);
    // The item whose parent id equals the root parent id counts as the root. Checking or
    // unchecking it marks or unmarks every entry, while a partial check of it changes no marks.
    if (IdNumber(folderItem->text(2)) == GetRootParentId()) {
        if (check == Qt::Checked)
            MarkAllEntries(MarkState::Marked);
        else if (check == Qt::Unchecked)
            MarkAllEntries(MarkState::Unmarked);
    } else {
        // Column 1 holds the folder's own id. A full check also goes down the whole subtree, while
        // a partial one changes only this folder's own mark. Either way the ancestors are
        // recomputed afterwards, and code column 5 of every item is rewritten last.
        const uint8_t state = check == Qt::Checked            ? MarkState::Marked
                              : check == Qt::PartiallyChecked ? MarkState::PartlyMarked
                                                              : MarkState::Unmarked;
        SetEntryMark(IdNumber(folderItem->text(1)), state);
        if (state != MarkState::PartlyMarked)
            SetSubtreeMark(folderItem, state);
        UpdateParentCheckState(folderItem);
    }
    SyncFolderCheckCodes();
}

// Only full states are spread; a partial state returns at once, since it has no meaning for a
// whole subtree.
void ResultMarks::SetSubtreeMark(QTreeWidgetItem *folderItem, uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (!folderItem || !IsListMode(mode) || (state != MarkState::Marked && state != MarkState::Unmarked))
        return;
    const Qt::CheckState check = state == MarkState::Marked ? Qt::Checked : Qt::Unchecked;

    // The first item of each id in tree order, as a walk of the tree would find it.
    QHash<QString, QTreeWidgetItem *> itemById;
    // Maps the id text of column 1 to an item, so each folder found in the index can find its box.
    // When an id appears twice, only its first item gets ticked.
    ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *item) {
        if (!itemById.contains(item->text(1)))
            itemById.insert(item->text(1), item);
    });

    m_index.Locked([&] {
        // A breadth-first walk of the index from the folder's id. The queue is read by position
        // and only appended to, so children found on the way are visited in the same loop. The
        // starting folder's own mark is not written here; ApplyFolderCheck sets it through
        // SetEntryMark.
        QList<uint64_t> queue{uint64_t(IdNumber(folderItem->text(1)))};
        QSet<uint64_t> seen{queue.first()}; // a damaged store may list a folder under itself
        for (qsizetype next = 0; next < queue.size(); ++next) {
            const uint64_t key = queue[next];
            for (auto it = theApp.g_ChildrenByParent.constFind(key);
                 it != theApp.g_ChildrenByParent.cend() && it.key() == key; ++it) {
                DosDir &child = *it.value()->pEntry;
                if (!InMode(child, mode))
                    continue;
                if (IsFolder(child)) {
                    const uint64_t childKey = EntryKey(child, mode);
                    // A box is found only when column 1 holds the decimal text of the child's key.
                    if (QTreeWidgetItem *item = itemById.value(QString::number(childKey), nullptr))
                        item->setCheckState(0, check);
                    // Each folder is queued once, so a folder listed under itself ends the walk
                    // instead of looping.
                    if (!seen.contains(childKey)) {
                        seen.insert(childKey);
                        queue.append(childKey);
                    }
                }
                *MarkByte(child, mode) = state;
                // Every visible child takes the mark, files and folders alike. Only files change
                // the counters, and each one at most once because of its counted bit.
                if (IsFile(child))
                    CountFile(child, state);
            }
        }
    });
}

// Walks from the changed folder up towards the root, recomputing each parent from its children. A
// parent becomes partial when any sibling box is partial or differs from this item's full state.
// Failing that, it also becomes partial when any visible file directly in the parent disagrees in
// the same way. Otherwise the parent takes this item's full state.
void ResultMarks::UpdateParentCheckState(QTreeWidgetItem *folderItem)
{
    const int mode = theApp.g_nListMode;
    const int rootParent = GetRootParentId();
    for (QTreeWidgetItem *item = folderItem; item;) {
        QTreeWidgetItem *parent = item->parent();
        // The walk stops below the top: an item whose parent id equals the root parent id leaves
        // its parent alone.
        if (!parent || IdNumber(item->text(2)) == rootParent)
            return;
        const Qt::CheckState check = item->checkState(0);
        if (check != Qt::Checked && check != Qt::PartiallyChecked && check != Qt::Unchecked)
            return;
        // An unchecked item looks for checked siblings, and a checked or partial one looks for
        // unchecked siblings. A partial item always makes its parent partial, since it is itself
        // among the parent's children.
        const bool lookingAtChecked = check == Qt::Unchecked;

        bool mixed = false;
        for (int i = 0; i < parent->childCount() && !mixed; ++i) {
            const Qt::CheckState sibling = parent->child(i)->checkState(0);
            mixed = sibling == Qt::PartiallyChecked ||
                    (lookingAtChecked ? sibling == Qt::Checked : sibling == Qt::Unchecked);
        }
        // Example: a parent holds folder A (checked), folder B and one unmarked file. Checking B
        // finds no unchecked sibling, but the file's Unmarked byte makes the parent partial.
        if (!mixed && IsListMode(mode)) {
            m_index.Locked([&] {
                // The item's parent id column names the parent, so the files under that key are
                // the parent's own files. Entries filed under it with another parent key in this
                // mode are skipped.
                const uint64_t pid = uint64_t(IdNumber(item->text(2)));
                for (auto it = theApp.g_ChildrenByParent.constFind(pid);
                     it != theApp.g_ChildrenByParent.cend() && it.key() == pid && !mixed; ++it) {
                    DosDir &entry = *it.value()->pEntry;
                    if (!IsFile(entry) || ParentKey(entry, mode) != pid || !InMode(entry, mode))
                        continue;
                    const uint8_t mark = *MarkByte(entry, mode);
                    mixed = mark == MarkState::PartlyMarked ||
                            (lookingAtChecked ? mark == MarkState::Marked : mark == MarkState::Unmarked);
                }
            });
        }

        const qint64 parentId = IdNumber(parent->text(1));
        if (mixed) {
            // Only the partial branch writes code column 5 here. The other two branches leave it
            // to SyncFolderCheckCodes, which ApplyFolderCheck runs at its end.
            SetItemState(parent, Qt::PartiallyChecked, 5);
            SetEntryMark(parentId, MarkState::PartlyMarked);
        } else if (lookingAtChecked) {
            parent->setCheckState(0, Qt::Unchecked);
            SetEntryMark(parentId, MarkState::Unmarked);
        } else {
            parent->setCheckState(0, Qt::Checked);
            SetEntryMark(parentId, MarkState::Marked);
        }
        item = parent;
    }
}

// Every box of the folder tree is set first, even outside the list modes, where nothing else
// changes. In a list mode, the shown mode's counters and its folder slot restart at 0. Then every
// visible entry gets the mark byte and, in step with it, the mode's counted bit.
void ResultMarks::MarkAllEntries(uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (state != MarkState::Marked && state != MarkState::Unmarked)
        return;
    const Qt::CheckState check = state == MarkState::Marked ? Qt::Checked : Qt::Unchecked;
    ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *item) { item->setCheckState(0, check); });
    if (!IsListMode(mode))
        return;

    ListModeCounters &own = m_counters[ListModeIndex(mode)];
    uint32_t &folders = FolderCounters(mode).nMarkedFolders;
    own.nMarkedBytes = 0;
    own.nMarkedFiles = 0;
    folders = 0;

    m_index.Locked([&] {
        const uint8_t bit = ListModeBit(mode);
        uint64_t filteredBytes = 0;
        uint32_t filteredFiles = 0;
        // An entry listed under several parents is written once per listing, with the same values
        // each time.
        for (DosDirRef *ref : std::as_const(theApp.g_ChildrenByParent)) {
            DosDir &entry = *ref->pEntry;
            if (!InMode(entry, mode))
                continue;
            *MarkByte(entry, mode) = state;
            if (state == MarkState::Marked)
                entry.bCountedMode |= bit;
            else
                entry.bCountedMode &= uint8_t(~bit);
        }
        // Unmarking leaves the totals at the 0 set above.
        if (state != MarkState::Marked)
            return;
        if (mode == ListMode::FilteredList) {
            // The totals of the filtered list: each file once, however often it is listed.
            for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
                if (ref->pEntry->bInFilteredList && IsFile(*ref->pEntry)) {
                    filteredBytes = AddSaturating(filteredBytes, ref->pEntry->nSize);
                    ++filteredFiles;
                }
            }
            own.nMarkedBytes = filteredBytes;
            own.nMarkedFiles = filteredFiles;
        } else {
            // The other lists take the scan's totals as found, without summing entries.
            own.nMarkedBytes = theApp.g_nTotalBytesFound.load();
            own.nMarkedFiles = theApp.g_nFilesFound;
        }
        // Every folder found counts as marked, in the folder slot that FolderCounters picks.
        folders = theApp.g_nFoldersFound;
    });
}

// Counts the folder items that are checked or partial at any depth and stores the number in the
// mode's folder slot. Outside the list modes the count is discarded.
void ResultMarks::CountMarkedFolders()
{
    const int mode = theApp.g_nListMode;
    uint32_t n = 0;
    ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *item) {
        const Qt::CheckState check = item->checkState(0);
        if (check == Qt::Checked || check == Qt::PartiallyChecked)
            ++n;
    });
    if (!IsListMode(mode))
        return;
    FolderCounters(mode).nMarkedFolders = n;
    // No folder marked means nothing is marked, so the mode's bytes and files are zeroed.
    if (n == 0) {
        m_counters[ListModeIndex(mode)].nMarkedBytes = 0;
        m_counters[ListModeIndex(mode)].nMarkedFiles = 0;
        // What was counted is gone from the counters; unmarking those files later takes nothing off.
        m_index.Locked([&] { ForgetCountedFiles(mode); });
    }
}

// Rewrites code column 5 of every folder item from its box. This catches up items whose box
// changed without SetItemState.
void ResultMarks::SyncFolderCheckCodes()
{
    ForEachItem(m_ui.LeftTree, [](QTreeWidgetItem *item) { item->setText(5, CodeOf(item->checkState(0))); });
}

void ResultMarks::RefreshRecoverAndCheckCodes()
{
    // While theApp.g_bBusy or g_bExtracting is set, neither the button nor the codes are touched.
    if (theApp.g_bBusy || g_bExtracting)
        return;
    m_ui.RecoverButton->setEnabled(true);
    m_ui.RecoverButton->show();
    SyncFolderCheckCodes();
}

// --- counts and caption ---

void ResultMarks::PublishMarkedCounts()
{
    // The normal and file lists show their own slot. The filtered list shows its own bytes and
    // files with the normal list's folder count. Any other mode returns with the shown values
    // unchanged.
    switch (theApp.g_nListMode) {
    case ListMode::NormalList:
    case ListMode::FileList: {
        const ListModeCounters &counters = m_counters[ListModeIndex(theApp.g_nListMode)];
        g_MarkedBytesShown = counters.nMarkedBytes;
        g_MarkedFilesShown = counters.nMarkedFiles;
        g_MarkedFoldersShown = counters.nMarkedFolders;
        break;
    }
    case ListMode::FilteredList:
        g_MarkedBytesShown = Counters(ListMode::FilteredList).nMarkedBytes;
        g_MarkedFilesShown = Counters(ListMode::FilteredList).nMarkedFiles;
        g_MarkedFoldersShown = FolderCounters(ListMode::FilteredList).nMarkedFolders;
        break;
    default:
        return;
    }
    // The members mirror the globals for the accessors declared in the header.
    m_nMarkedBytesShown = g_MarkedBytesShown;
    m_nMarkedFilesShown = g_MarkedFilesShown;
    m_nMarkedFoldersShown = g_MarkedFoldersShown;
}

void ResultMarks::ShowMarkedSummary()
{
    // Example: one file of 4096 bytes in one folder reads "Marked " + SizeToText(4096) + " in 1
    // file(s) in 1 folder(s)". Each piece of text goes through tr on its own.
    const QString text = tr("Marked ") + SizeToText(g_MarkedBytesShown) + tr(" in") + QLatin1Char(' ') +
                         QString::number(int32_t(g_MarkedFilesShown)) + QLatin1Char(' ') + tr("file(s)") +
                         tr(" in") + QLatin1Char(' ') + QString::number(int32_t(g_MarkedFoldersShown)) +
                         QLatin1Char(' ') + tr("folder(s)");
    m_ui.MarkedSummaryLabel->setText(text);
    // The label is emptied when no bytes or no files are marked, even if folders are.
    if (g_MarkedBytesShown == 0 || g_MarkedFilesShown == 0)
        m_ui.MarkedSummaryLabel->clear();
}

// --- the file list's check boxes ---

void ResultMarks::CheckedRightTreeWidgetItem(QTreeWidgetItem *row, int column)
{
    // Column 11 holds the code of the row's last handled state (see CodeOf); a missing or
    // non-numeric code counts as 0. A click changes something only when the box differs from that
    // code. A partial box, or a box that already matches its code, only refreshes the summary.
    if (row) {
        bool ok = false;
        uint code = row->text(11).toUInt(&ok);
        if (!ok)
            code = 0;
        const Qt::CheckState check = row->checkState(0);
        const bool changed = (check == Qt::Checked && code != 1) || (check == Qt::Unchecked && code != 0);
        if (changed) {
            m_ui.RecoverButton->setEnabled(true);
            // Only a click on the box column spreads the change. Column 1 holds the type text,
            // column 2 the row's id and column 3 the id of its folder.
            if (column == 0) {
                const QString type = row->text(1).trimmed();
                const bool file = type == QLatin1String("File") || type == QLatin1String("Deleted File");
                const bool folder =
                    type == QLatin1String("Folder") || type == QLatin1String("Deleted Folder");
                if (file) {
                    SetFileMark(IdNumber(row->text(2)),
                                check == Qt::Checked ? MarkState::Marked : MarkState::Unmarked);
                    // The file row's code is updated only after its mark is set.
                    row->setText(11, CodeOf(check));
                }

                // True when any row of the file list has either state. The clicked row already
                // shows its new state, so it never counts against itself.
                auto anyRowIn = [this](Qt::CheckState a, Qt::CheckState b) {
                    bool found = false;
                    ForEachItem(m_ui.RightTree, [&](QTreeWidgetItem *other) {
                        found = found || other->checkState(0) == a || other->checkState(0) == b;
                    });
                    return found;
                };
                // The first folder item whose id matches decides. For a folder row, the change
                // acts as if that item's own box in the folder tree had been clicked. For a file
                // row, its folder is recomputed from all rows of the file list, and then that
                // folder's ancestors.
                for (QTreeWidgetItemIterator it(m_ui.LeftTree); *it; ++it) {
                    QTreeWidgetItem *folderItem = *it;
                    if (folder && row->text(2) == folderItem->text(1)) {
                        row->setText(11, CodeOf(check));
                        folderItem->setCheckState(0, check);
                        ApplyFolderCheck(folderItem);
                        break;
                    }
                    if (file && row->text(3) == folderItem->text(1)) {
                        const qint64 folderId = IdNumber(folderItem->text(1));
                        // Example: checking one of three rows while the other two stay unchecked
                        // finds an unchecked row, so the folder becomes partial. Checking the last
                        // unchecked row leaves none, and the folder becomes checked.
                        const bool mixed = check == Qt::Checked
                                               ? anyRowIn(Qt::Unchecked, Qt::PartiallyChecked)
                                               : anyRowIn(Qt::Checked, Qt::PartiallyChecked);
                        if (mixed) {
                            SetItemState(folderItem, Qt::PartiallyChecked, 5);
                            SetEntryMark(folderId, MarkState::PartlyMarked);
                        } else {
                            SetItemState(folderItem, check, 5);
                            SetEntryMark(folderId,
                                         check == Qt::Checked ? MarkState::Marked : MarkState::Unmarked);
                        }
                        UpdateParentCheckState(folderItem);
                        break;
                    }
                }
                // The folder count is taken again from the tree after any change.
                CountMarkedFolders();
            }
        }
    }
    // These run on every call, even for a null row or an unchanged one, so the summary always
    // matches the counters.
    PublishMarkedCounts();
    RefreshRecoverAndCheckCodes();
    ShowMarkedSummary();
}

// --- after a recovery ---

void ResultMarks::UncheckAllItems()
{
    // Boxes are cleared in both views and in the three stored lists, but no mark byte or counter
    // changes here; ClearCounters does that separately. Only boxes reading Checked or
    // PartiallyChecked are set, so items already reading Unchecked are left as they are.
    for (QTreeWidget *tree :
         {static_cast<QTreeWidget *>(m_ui.LeftTree), static_cast<QTreeWidget *>(m_ui.RightTree),
          m_ui.NormalListStore, m_ui.FileListStore, m_ui.FilteredListStore}) {
        ForEachItem(tree, [](QTreeWidgetItem *item) {
            if (item->checkState(0) == Qt::Checked || item->checkState(0) == Qt::PartiallyChecked)
                item->setCheckState(0, Qt::Unchecked);
        });
    }
    if (m_ui.ThumbList) {
        for (int i = 0; i < m_ui.ThumbList->count(); ++i)
            m_ui.ThumbList->item(i)->setCheckState(Qt::Unchecked);
    }
    m_ui.MarkedSummaryLabel->clear();
    // Only the shown mode's caption is cleared.
    switch (theApp.g_nListMode) {
    case ListMode::NormalList:
        g_strMarkedCaptionNormal.clear();
        break;
    case ListMode::FileList:
        g_strMarkedCaptionFileList.clear();
        break;
    case ListMode::FilteredList:
        g_strMarkedCaptionFiltered.clear();
        break;
    default:
        break;
    }
}

void ResultMarks::ClearAllChecks()
{
    // Every folder box is set to unchecked without condition. Of the file list, only the view in
    // use, rows or thumbnails, is cleared.
    ForEachItem(m_ui.LeftTree, [](QTreeWidgetItem *item) { item->setCheckState(0, Qt::Unchecked); });
    if (!g_bThumbView) {
        ForEachItem(m_ui.RightTree, [](QTreeWidgetItem *row) { row->setCheckState(0, Qt::Unchecked); });
    } else if (m_ui.ThumbList) {
        for (int i = 0; i < m_ui.ThumbList->count(); ++i)
            m_ui.ThumbList->item(i)->setCheckState(Qt::Unchecked);
    }
    {
        // Only the normal list's mark byte is cleared. The other modes' mark bytes, the counted
        // bits and the counters keep their values.
        m_index.Locked([&] {
            for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
                ref->pEntry->bMarkNormal = MarkState::Unmarked;
        });
    }
    m_ui.RecoverButton->setEnabled(true);
}
