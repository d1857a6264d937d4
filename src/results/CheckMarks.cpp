// Check marks of the results window: the mark byte of each entry per list mode, the marked
// counters with their caption, the toggles of the folder tree and the file list, and the clearing
// after a recovery.
//
// Each list mode counts a file at most once: DosDir::bCountedMode holds one bit per list mode
// (0x01 normal list, 0x02 file list, 0x04 filtered list), set when the file is added to that mode's
// counters and cleared when it is taken out again, so a mode never subtracts what it did not add.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/SizeText.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/ScanResults.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// The numbers the caption shows: PublishMarkedCounts copies them from the current list mode's
// counters, and ShowMarkedSummary reads them.
uint64_t g_MarkedBytesShown = 0;
uint32_t g_MarkedFilesShown = 0;
uint32_t g_MarkedFoldersShown = 0;
// One saved caption per list mode; UncheckAllItems clears only the current mode's.
QString g_strMarkedCaptionNormal;
QString g_strMarkedCaptionFileList;
QString g_strMarkedCaptionFiltered;

namespace {

// Values of the per-mode mark bytes. SetSubtreeMark and MarkAllEntries accept only kMarked and
// kUnmarked.
constexpr uint8_t kMarked = 1;
constexpr uint8_t kPartly = 2;
constexpr uint8_t kUnmarked = 3;

// Attribute bit 0x20 marks a file and 0x10 a folder; each test looks at its one bit alone.
bool IsFile(const DosDir &entry)
{
    return entry.bAttributes & 0x20;
}

bool IsFolder(const DosDir &entry)
{
    return entry.bAttributes & 0x10;
}

// List mode 1, 2 or 3 gives bit 0x01, 0x02 or 0x04; callers keep the mode within 1 to 3 before
// calling.
uint8_t CountedBit(int listMode)
{
    return uint8_t(1u << (listMode - 1));
}

// Returns null for any mode outside 1 to 3; each caller here has rejected such modes before it
// writes through the pointer.
uint8_t *MarkByte(DosDir &entry, int listMode)
{
    switch (listMode) {
    case 1:
        return &entry.bMarkNormal;
    case 2:
        return &entry.bMarkFileList;
    case 3:
        return &entry.bMarkFiltered;
    default:
        return nullptr;
    }
}

// The file list (mode 2) keys entries by nFileListId and groups them under nFileTypeId; the other
// modes use nId and nParentId.
uint64_t EntryKey(const DosDir &entry, int listMode)
{
    return listMode == 2 ? entry.nFileListId : entry.nId;
}

uint64_t ParentKey(const DosDir &entry, int listMode)
{
    return listMode == 2 ? entry.nFileTypeId : entry.nParentId;
}

// Only the filtered list (mode 3) skips entries that are not in it; modes 1 and 2 take every
// entry.
bool InMode(const DosDir &entry, int listMode)
{
    return listMode != 3 || entry.bInFilteredList;
}

// An id column read as a signed number; the exFAT root's parent is written as 2^64 - 1 and reads -1.
qint64 IdNumber(const QString &text)
{
    // Signed is tried first. Text too large for qint64 is read unsigned and wraps, so
    // 18446744073709551615 becomes -1; text that is no number gives 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        return value;
    return qint64(text.toULongLong());
}

// The codes kept in the item text columns: 1 checked, 2 partly, 0 for anything else.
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

// Sets the box and its code column together, so later comparisons against the code see the new
// state.
void SetItemState(QTreeWidgetItem *item, Qt::CheckState state, int codeColumn)
{
    item->setCheckState(0, state);
    item->setText(codeColumn, CodeOf(state));
}

template<typename Visit>
void ForEachItem(QTreeWidget *tree, Visit visit)
{
    if (!tree)
        return;
    // Visits every item of the tree in depth-first order, collapsed ones included.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        visit(*it);
}

// The counters stop at zero instead of wrapping: 100 minus 150 gives 0.
void SaturatingSubtract(uint64_t &counter, uint64_t amount)
{
    counter = counter > amount ? counter - amount : 0;
}

void SaturatingSubtract(uint32_t &counter, uint32_t amount)
{
    counter = counter > amount ? counter - amount : 0;
}

} // namespace

// --- one entry ---

void ScanResults::CountFile(DosDir &file, uint8_t state)
{
    // Marked adds the file once per mode; unmarked removes it, and partly removes it only in the
    // filtered list. The counted bit makes repeats harmless: marking a 4096-byte file twice adds
    // 4096 bytes and one file, once.
    const int mode = theApp.g_nListMode;
    if (mode < 1 || mode > 3)
        return;
    ListModeCounters &counters = m_counters[mode - 1];
    const uint8_t bit = CountedBit(mode);
    if (state == kMarked) {
        if (!(file.bCountedMode & bit)) {
            counters.nMarkedBytes += file.nSize;
            counters.nMarkedFiles += 1;
            file.bCountedMode |= bit;
        }
        return;
    }
    // The normal and file lists leave a partly marked file as it is; the filtered list takes it out.
    if (state == kPartly && mode != 3)
        return;
    if (file.bCountedMode & bit) {
        SaturatingSubtract(counters.nMarkedBytes, file.nSize);
        SaturatingSubtract(counters.nMarkedFiles, 1);
        file.bCountedMode &= uint8_t(~bit);
    }
}

void ScanResults::ForgetCountedFiles(int listMode)
{
    // Clears this mode's counted bit on every entry but leaves the counters alone.
    // CountMarkedFolders zeroes them first and holds the results lock.
    const uint8_t bit = CountedBit(listMode);
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
        ref->pEntry->bCountedMode &= uint8_t(~bit);
}

qint64 ScanResults::GetParentOfEntry(qint64 id, quint8 attributeMask) const
{
    // Tries each parent recorded for id. Among that parent's children it looks for the entry whose
    // mode key equals id and whose attributes meet the mask, and returns that entry's mode parent
    // key. Returns -1 when nothing matches or the mode is out of range.
    const int mode = theApp.g_nListMode;
    if (mode < 1 || mode > 3)
        return -1;
    // SetFileMark already holds this lock when it calls here, so the same thread takes it twice.
    QMutexLocker lock(&theApp.g_ResultsLock);
    const uint64_t key = uint64_t(id);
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

void ScanResults::SetEntryMark(qint64 id, uint8_t state)
{
    // Uses only the first parent recorded for the id, then marks the first matching in-mode child
    // and stops; files also update the counters. An id with no recorded parent changes nothing.
    const int mode = theApp.g_nListMode;
    if (mode < 1 || mode > 3)
        return;
    QMutexLocker lock(&theApp.g_ResultsLock);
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
}

void ScanResults::SetFileMark(qint64 id, uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (mode < 1 || mode > 3)
        return;
    QMutexLocker lock(&theApp.g_ResultsLock);
    // Only a file entry (0x20) is looked for, so a folder with the same id is passed over.
    const qint64 parentKey = GetParentOfEntry(id, 0x20);
    if (parentKey == -1)
        return;
    const uint64_t key = uint64_t(id);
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
}

// --- folders ---

int ScanResults::GetRootParentId() const
{
    // Reads the parent column of the first top-level folder: -1 (the exFAT root's parent) gives
    // -1, anything else gives 0.
    const QTreeWidgetItem *first = LeftTree->topLevelItem(0);
    if (!first)
        return 0;
    return IdNumber(first->text(2)) == -1 ? -1 : 0;
}

void ScanResults::ApplyFolderCheck(QTreeWidgetItem *folderItem)
{
    if (!folderItem)
        return;
    const Qt::CheckState check = folderItem->checkState(0);
    // The root item stands for the whole scan: a full check or uncheck marks every entry, while a
    // partly checked root changes no marks.
    if (IdNumber(folderItem->text(2)) == GetRootParentId()) {
        if (check == Qt::Checked)
            MarkAllEntries(kMarked);
        else if (check == Qt::Unchecked)
            MarkAllEntries(kUnmarked);
    } else {
        const uint8_t state = check == Qt::Checked ? kMarked : check == Qt::PartiallyChecked ? kPartly : kUnmarked;
        SetEntryMark(IdNumber(folderItem->text(1)), state);
        // A partly checked folder keeps its children's marks as they are; only a full check or
        // uncheck is pushed down.
        if (state != kPartly)
            SetSubtreeMark(folderItem, state);
        UpdateParentCheckState(folderItem);
    }
    // Column 5 is rewritten for every folder, so each code matches its box after the cascade.
    SyncFolderCheckCodes();
}

void ScanResults::SetSubtreeMark(QTreeWidgetItem *folderItem, uint8_t state)
{
    const int mode = theApp.g_nListMode;
    if (!folderItem || mode < 1 || mode > 3 || (state != kMarked && state != kUnmarked))
        return;
    const Qt::CheckState check = state == kMarked ? Qt::Checked : Qt::Unchecked;

    // The first item of each id in tree order, as a walk of the tree would find it.
    QHash<QString, QTreeWidgetItem *> itemById;
    ForEachItem(LeftTree, [&](QTreeWidgetItem *item) {
        if (!itemById.contains(item->text(1)))
            itemById.insert(item->text(1), item);
    });

    QMutexLocker lock(&theApp.g_ResultsLock);
    // A breadth-first walk over the store from the folder's id. Each folder child is queued by its
    // mode key and gets its tree box set if the tree shows it. Every in-mode child, file or
    // folder, gets the mark.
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
                // Folders that have no item in the tree still get their marks in the store.
                if (QTreeWidgetItem *item = itemById.value(QString::number(childKey), nullptr))
                    item->setCheckState(0, check);
                if (!seen.contains(childKey)) {
                    seen.insert(childKey);
                    queue.append(childKey);
                }
            }
            *MarkByte(child, mode) = state;
            if (IsFile(child))
                CountFile(child, state);
        }
    }
}

void ScanResults::UpdateParentCheckState(QTreeWidgetItem *folderItem)
{
    // Walks up from the item and stops at an item with no parent or one whose parent id is the
    // root parent. A parent becomes partly checked if any child box or any file directly under it
    // disagrees with the item's state; otherwise it takes the item's state.
    const int mode = theApp.g_nListMode;
    const int rootParent = GetRootParentId();
    for (QTreeWidgetItem *item = folderItem; item;) {
        QTreeWidgetItem *parent = item->parent();
        if (!parent || IdNumber(item->text(2)) == rootParent)
            return;
        const Qt::CheckState check = item->checkState(0);
        if (check != Qt::Checked && check != Qt::PartiallyChecked && check != Qt::Unchecked)
            return;
        // A partly checked item always makes its parent partly checked, because the sibling loop
        // meets the item itself.
        const bool lookingAtChecked = check == Qt::Unchecked;

        bool mixed = false;
        for (int i = 0; i < parent->childCount() && !mixed; ++i) {
            const Qt::CheckState sibling = parent->child(i)->checkState(0);
            mixed = sibling == Qt::PartiallyChecked ||
                    (lookingAtChecked ? sibling == Qt::Checked : sibling == Qt::Unchecked);
        }
        // Files are not tree items, so the store is searched for files directly under the parent
        // whose marks disagree.
        if (!mixed && mode >= 1 && mode <= 3) {
            QMutexLocker lock(&theApp.g_ResultsLock);
            const uint64_t pid = uint64_t(IdNumber(item->text(2)));
            for (auto it = theApp.g_ChildrenByParent.constFind(pid);
                 it != theApp.g_ChildrenByParent.cend() && it.key() == pid && !mixed; ++it) {
                DosDir &entry = *it.value()->pEntry;
                if (!IsFile(entry) || ParentKey(entry, mode) != pid || !InMode(entry, mode))
                    continue;
                const uint8_t mark = *MarkByte(entry, mode);
                mixed = mark == kPartly || (lookingAtChecked ? mark == kMarked : mark == kUnmarked);
            }
        }

        const qint64 parentId = IdNumber(parent->text(1));
        if (mixed) {
            // Only the partly state writes the code here; the full states leave column 5 to
            // SyncFolderCheckCodes.
            SetItemState(parent, Qt::PartiallyChecked, 5);
            SetEntryMark(parentId, kPartly);
        } else if (lookingAtChecked) {
            parent->setCheckState(0, Qt::Unchecked);
            SetEntryMark(parentId, kUnmarked);
        } else {
            parent->setCheckState(0, Qt::Checked);
            SetEntryMark(parentId, kMarked);
        }
        item = parent;
    }
}

void ScanResults::MarkAllEntries(uint8_t state)
{
    // Sets every tree box and the mark and counted bit of every in-mode entry. The counters are
    // then set to the scan totals instead of being summed: the found totals for modes 1 and 2, and
    // a sum over the filtered files for mode 3.
    const int mode = theApp.g_nListMode;
    if (state != kMarked && state != kUnmarked)
        return;
    const Qt::CheckState check = state == kMarked ? Qt::Checked : Qt::Unchecked;
    ForEachItem(LeftTree, [&](QTreeWidgetItem *item) { item->setCheckState(0, check); });
    if (mode < 1 || mode > 3)
        return;

    ListModeCounters &own = m_counters[mode - 1];
    // Modes 1 and 3 share the normal list's folder counter; the file list keeps its own.
    uint32_t &folders = mode == 2 ? m_counters[1].nMarkedFolders : m_counters[0].nMarkedFolders;
    own.nMarkedBytes = 0;
    own.nMarkedFiles = 0;
    folders = 0;

    QMutexLocker lock(&theApp.g_ResultsLock);
    const uint8_t bit = CountedBit(mode);
    uint64_t filteredBytes = 0;
    uint32_t filteredFiles = 0;
    // Only marks and counted bits are set in this loop; the byte and file totals come from the
    // totals below.
    for (DosDirRef *ref : std::as_const(theApp.g_ChildrenByParent)) {
        DosDir &entry = *ref->pEntry;
        if (!InMode(entry, mode))
            continue;
        *MarkByte(entry, mode) = state;
        if (state == kMarked)
            entry.bCountedMode |= bit;
        else
            entry.bCountedMode &= uint8_t(~bit);
    }
    // Unmarking leaves the counters at the zeros set above.
    if (state != kMarked)
        return;
    if (mode == 3) {
        // The totals of the filtered list: each file once, however often it is listed.
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            if (ref->pEntry->bInFilteredList && IsFile(*ref->pEntry)) {
                filteredBytes += ref->pEntry->nSize;
                ++filteredFiles;
            }
        }
        own.nMarkedBytes = filteredBytes;
        own.nMarkedFiles = filteredFiles;
    } else {
        own.nMarkedBytes = theApp.g_nTotalBytesFound;
        own.nMarkedFiles = theApp.g_nFilesFound;
    }
    folders = theApp.g_nFoldersFound;
}

void ScanResults::CountMarkedFolders()
{
    const int mode = theApp.g_nListMode;
    // Counts checked and partly checked tree items, so a folder with only some files marked still
    // counts: 3 checked and 1 partly give 4.
    uint32_t n = 0;
    ForEachItem(LeftTree, [&](QTreeWidgetItem *item) {
        const Qt::CheckState check = item->checkState(0);
        if (check == Qt::Checked || check == Qt::PartiallyChecked)
            ++n;
    });
    if (mode < 1 || mode > 3)
        return;
    (mode == 2 ? m_counters[1] : m_counters[0]).nMarkedFolders = n;
    // With no marked folder, nothing may remain in this mode's counters.
    if (n == 0) {
        m_counters[mode - 1].nMarkedBytes = 0;
        m_counters[mode - 1].nMarkedFiles = 0;
        // What was counted is gone from the counters; unmarking those files later takes nothing off.
        QMutexLocker lock(&theApp.g_ResultsLock);
        ForgetCountedFiles(mode);
    }
}

void ScanResults::SyncFolderCheckCodes()
{
    ForEachItem(LeftTree, [](QTreeWidgetItem *item) { item->setText(5, CodeOf(item->checkState(0))); });
}

void ScanResults::RefreshRecoverAndCheckCodes()
{
    // While theApp.g_bBusy or g_bExtracting is set, the Recover button and the codes are left as
    // they are.
    if (theApp.g_bBusy || g_bExtracting)
        return;
    RecoverButton->setEnabled(true);
    RecoverButton->show();
    SyncFolderCheckCodes();
}

// --- counts and caption ---

void ScanResults::PublishMarkedCounts()
{
    // The filtered list shows its own bytes and files but the normal list's folder count, the
    // counter it shares in MarkAllEntries.
    switch (theApp.g_nListMode) {
    case 1:
    case 2: {
        const ListModeCounters &counters = m_counters[theApp.g_nListMode - 1];
        g_MarkedBytesShown = counters.nMarkedBytes;
        g_MarkedFilesShown = counters.nMarkedFiles;
        g_MarkedFoldersShown = counters.nMarkedFolders;
        break;
    }
    case 3:
        g_MarkedBytesShown = m_counters[2].nMarkedBytes;
        g_MarkedFilesShown = m_counters[2].nMarkedFiles;
        g_MarkedFoldersShown = m_counters[0].nMarkedFolders;
        break;
    default:
        return;
    }
    // The members keep the last numbers shown; a mode out of range returns before either is
    // touched.
    m_nMarkedBytesShown = g_MarkedBytesShown;
    m_nMarkedFilesShown = g_MarkedFilesShown;
    m_nMarkedFoldersShown = g_MarkedFoldersShown;
}

void ScanResults::ShowMarkedSummary()
{
    // Counts are shown as int32. The caption is blanked when no bytes or no files are marked, for
    // example when only folders without files are checked.
    const QString text = tr("Marked ") + SizeToText(int64_t(g_MarkedBytesShown)) + tr(" in") + QLatin1Char(' ') +
                         QString::number(int32_t(g_MarkedFilesShown)) + QLatin1Char(' ') + tr("file(s)") + tr(" in") +
                         QLatin1Char(' ') + QString::number(int32_t(g_MarkedFoldersShown)) + QLatin1Char(' ') +
                         tr("folder(s)");
    MarkedSummaryLabel->setText(text);
    if (g_MarkedBytesShown == 0 || g_MarkedFilesShown == 0)
        MarkedSummaryLabel->clear();
}

// --- the file list's check boxes ---

void ScanResults::CheckedRightTreeWidgetItem(QTreeWidgetItem *row, int column)
{
    if (row) {
        bool ok = false;
        // Column 11 holds the row's last applied code, and a box change counts only when it
        // differs from it, so a repeated signal for the same state does nothing. An unreadable
        // code counts as 0, and a partly checked row never counts.
        uint code = row->text(11).toUInt(&ok);
        if (!ok)
            code = 0;
        const Qt::CheckState check = row->checkState(0);
        const bool changed = (check == Qt::Checked && code != 1) || (check == Qt::Unchecked && code != 0);
        if (changed) {
            RecoverButton->setEnabled(true);
            // Only a click in the check column applies marks; every call still refreshes the
            // counts and the caption below.
            if (column == 0) {
                const QString type = row->text(1).trimmed();
                // The type column is matched exactly, after trimming, against these texts.
                const bool file = type == QLatin1String("File") || type == QLatin1String("Deleted File");
                const bool folder = type == QLatin1String("Folder") || type == QLatin1String("Deleted Folder");
                if (file) {
                    SetFileMark(IdNumber(row->text(2)), check == Qt::Checked ? kMarked : kUnmarked);
                    row->setText(11, CodeOf(check));
                }

                auto anyRowIn = [this](Qt::CheckState a, Qt::CheckState b) {
                    bool found = false;
                    ForEachItem(RightTree, [&](QTreeWidgetItem *other) {
                        found = found || other->checkState(0) == a || other->checkState(0) == b;
                    });
                    return found;
                };
                // Finds the row's folder item, matching the row's own id for a folder row and its
                // parent id in column 3 for a file row. The first match ends the search.
                for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
                    QTreeWidgetItem *folderItem = *it;
                    if (folder && row->text(2) == folderItem->text(1)) {
                        row->setText(11, CodeOf(check));
                        folderItem->setCheckState(0, check);
                        ApplyFolderCheck(folderItem);
                        break;
                    }
                    if (file && row->text(3) == folderItem->text(1)) {
                        const qint64 folderId = IdNumber(folderItem->text(1));
                        // The folder goes partly checked if any row of the list, not only this
                        // folder's files, still disagrees with the new state.
                        const bool mixed = check == Qt::Checked ? anyRowIn(Qt::Unchecked, Qt::PartiallyChecked)
                                                                : anyRowIn(Qt::Checked, Qt::PartiallyChecked);
                        if (mixed) {
                            SetItemState(folderItem, Qt::PartiallyChecked, 5);
                            SetEntryMark(folderId, kPartly);
                        } else {
                            SetItemState(folderItem, check, 5);
                            SetEntryMark(folderId, check == Qt::Checked ? kMarked : kUnmarked);
                        }
                        UpdateParentCheckState(folderItem);
                        break;
                    }
                }
                // Recounted after each applied click; this also empties the counters when no
                // folder is left marked.
                CountMarkedFolders();
            }
        }
    }
    PublishMarkedCounts();
    RefreshRecoverAndCheckCodes();
    ShowMarkedSummary();
}

// --- after a recovery ---

void ScanResults::SetToolBarOptionsForSavings()
{
    // Every counter is zeroed, and every code column is set to 0 in the folder tree, the three
    // list stores and the file list, before the boxes are unchecked.
    for (ListModeCounters &counters : m_counters)
        counters = ListModeCounters{};
    MarkedSummaryLabel->clear();
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(LeftTree), NormalListStore, FileListStore, FilteredListStore})
        ForEachItem(tree, [](QTreeWidgetItem *item) { item->setText(5, QStringLiteral("0")); });
    ForEachItem(RightTree, [](QTreeWidgetItem *row) { row->setText(11, QStringLiteral("0")); });
    UncheckAllItems();
    for (QPushButton *button : {AboutButton, PreferencesButton, RecoverButton, BackButton})
        if (button)
            button->setEnabled(true);
    // The progress dialog is hidden, not closed, so it stays for the next save.
    if (m_pSavingProgress)
        m_pSavingProgress->hide();
}

void ScanResults::UncheckAllItems()
{
    // Only checked and partly checked items are touched; unchecked ones get no state change.
    for (QTreeWidget *tree :
         {static_cast<QTreeWidget *>(LeftTree), static_cast<QTreeWidget *>(RightTree), NormalListStore, FileListStore,
          FilteredListStore}) {
        ForEachItem(tree, [](QTreeWidgetItem *item) {
            if (item->checkState(0) == Qt::Checked || item->checkState(0) == Qt::PartiallyChecked)
                item->setCheckState(0, Qt::Unchecked);
        });
    }
    if (ThumbList) {
        for (int i = 0; i < ThumbList->count(); ++i)
            ThumbList->item(i)->setCheckState(Qt::Unchecked);
    }
    MarkedSummaryLabel->clear();
    // Only the current mode's saved caption is cleared; the other modes keep theirs.
    switch (theApp.g_nListMode) {
    case 1:
        g_strMarkedCaptionNormal.clear();
        break;
    case 2:
        g_strMarkedCaptionFileList.clear();
        break;
    case 3:
        g_strMarkedCaptionFiltered.clear();
        break;
    default:
        break;
    }
}

void ScanResults::ClearAllChecks()
{
    // Unchecks the folder tree and whichever of the file list or the thumbnail list is shown. It
    // then resets only the normal-list mark of every entry and leaves the counters and the other
    // modes' marks as they are.
    ForEachItem(LeftTree, [](QTreeWidgetItem *item) { item->setCheckState(0, Qt::Unchecked); });
    if (!g_bThumbView) {
        ForEachItem(RightTree, [](QTreeWidgetItem *row) { row->setCheckState(0, Qt::Unchecked); });
    } else if (ThumbList) {
        for (int i = 0; i < ThumbList->count(); ++i)
            ThumbList->item(i)->setCheckState(Qt::Unchecked);
    }
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkNormal = kUnmarked;
    }
    RecoverButton->setEnabled(true);
}
