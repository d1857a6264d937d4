// The three list modes of the results window (normal list, file list by type, filtered list): the
// stores that keep the folder tree of each mode, the mode buttons, the build of the filtered list
// and the view buttons of the right pane.
//
// Each mode keeps its own folder tree. The mode shown lives in LeftTree, the others as copies in
// three hidden trees; a mode's marks reach its store only through the copy made when it is left.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "results/FileMask.h"
#include "results/ResultsLook.h"
#include "results/ScanResults.h"

#include "results/Browser.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Keeps one folder tree per list mode and moves it between the shown LeftTree and that mode's
// store by deep cloning, then re-indexes the shown rows by id. A mode switch first saves LeftTree
// into the store named by its column-6 tags, then restores the chosen mode's store. The filtered
// list is built in a fixed order: BuildFilterList flags kept files in the shared entry index and
// codes the rows of NormalListStore in column 7. CopyNormalToFilteredStore carries those codes
// over, PruneFilteredStore drops uncoded rows, and UpdateFilterList writes each row's check state
// back to its entry. All reads and writes of theApp's entry index happen under g_ResultsLock.
QList<uint64_t> g_FilterParentIds;
// Every entry flagged into the filtered list by BuildFilterList, both kept files and the parents
// found for them, keyed by id; ClearFilterFlags reads these keys to unflag them and then empties
// the map.
QHash<uint64_t, DosDirRef *> g_FilterEntries;

namespace {

// The view numbers the three view-button handlers pass to SwitchRightPaneView; only equality is
// tested, so the values just need to differ.
enum
{
    ThumbViewIcons,
    ThumbViewColumns,
    ThumbViewDetails,
};

// Codes of column 7 of the folder-tree stores while the filtered list is built.
const QString kNotFiltered = QStringLiteral("5");
// Written on each row holding a kept file's parent and on every ancestor of such a row, so
// PruneFilteredStore keeps them; every other row keeps kNotFiltered and is removed.
const QString kLeadsToKept = QStringLiteral("4");
// Set by UpdateFilterList on each row it handles; a row already carrying it is skipped on a later
// pass.
const QString kTaken = QStringLiteral("1");

// An entry is kept when bit 0x20 of its attributes is set and it is deleted or carved; for example
// 0x21 with bCarved set qualifies, while any value without bit 0x20 never does, whatever the
// flags.
bool IsKeptFile(const DosDir &entry)
{
    return (entry.bAttributes & 0x20) && (entry.bDeleted || entry.bCarved);
}

// Rows carry their entry id as text in column 1; text that is not a number reads as 0, so such
// rows all share id 0.
uint64_t IdOfItem(const QTreeWidgetItem *item)
{
    return item->text(1).toULongLong();
}

// Visits every item in pre-order, including children of collapsed rows; visit must not delete
// items, or the iterator would step onto freed ones.
template<typename Visit>
void ForEachItem(QTreeWidget *tree, Visit visit)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        visit(*it);
}

// Sets the same text in one column of every item, nested ones included.
void WriteColumn(QTreeWidget *tree, int column, const QString &text)
{
    ForEachItem(tree, [&](QTreeWidgetItem *item) { item->setText(column, text); });
}

} // namespace

// --- stores ---

bool ScanResults::StoreHasItems(const QTreeWidget *store)
{
    // A null store counts as empty rather than being dereferenced.
    return store && store->topLevelItemCount() > 0;
}

// Clearing LeftTree deletes its items, so CurrentFolderItem and the id-to-row index are dropped
// first and rebuilt afterwards; otherwise they would point at freed rows. clone copies each
// top-level row with its whole subtree, so the two trees share no items and later marks in one
// never reach the other.
void ScanResults::CopyTreeItems(QTreeWidget *source, QTreeWidget *target)
{
    if (target == LeftTree) {
        CurrentFolderItem = nullptr;
        ForgetFolderRows();
    }
    target->clear();
    QList<QTreeWidgetItem *> clones;
    clones.reserve(source->topLevelItemCount());
    for (int i = 0; i < source->topLevelItemCount(); ++i)
        clones.append(source->topLevelItem(i)->clone());
    target->addTopLevelItems(clones);
    if (target == LeftTree)
        RenewFolderRows();
}

// Maps each id to its first row in pre-order; a later row with the same id is ignored. The root
// item becomes the first top-level row, which is null for an empty tree.
void ScanResults::RenewFolderRows()
{
    ForgetFolderRows();
    ForEachItem(LeftTree, [this](QTreeWidgetItem *item) {
        const uint64_t id = IdOfItem(item);
        if (!m_FolderRows.contains(id))
            m_FolderRows.insert(id, item);
    });
    theApp.g_pRootItem = LeftTree->topLevelItem(0);
}

// The tag is written after the copy, so it lands only on LeftTree; column 6 value 1 is what
// StoreOfShownTree treats as the normal list.
void ScanResults::SaveNormalTree()
{
    CopyTreeItems(LeftTree, NormalListStore);
    WriteColumn(LeftTree, 6, QStringLiteral("1"));
}

// Unlike the other saves, this writes no column-6 tag, so the file list is recognised only by tags
// its rows already carry.
void ScanResults::SaveFileListTree()
{
    CopyTreeItems(LeftTree, FileListStore);
}

void ScanResults::SaveFilteredTree()
{
    CopyTreeItems(LeftTree, FilteredListStore);
}

// The tag makes StoreOfShownTree send these rows back to NormalListStore when the mode is left.
void ScanResults::RestoreNormalTree()
{
    CopyTreeItems(NormalListStore, LeftTree);
    WriteColumn(LeftTree, 6, QStringLiteral("1"));
}

// Only the first top-level row is expanded; deeper rows keep the expansion state stored with them.
void ScanResults::RestoreFileListTree()
{
    CopyTreeItems(FileListStore, LeftTree);
    if (QTreeWidgetItem *first = LeftTree->topLevelItem(0))
        first->setExpanded(true);
}

// Tag 3 routes these rows back to FilteredListStore when the mode is left.
void ScanResults::RestoreFilteredTree()
{
    CopyTreeItems(FilteredListStore, LeftTree);
    WriteColumn(LeftTree, 6, QStringLiteral("3"));
}

// The column-7 codes that BuildFilterList has just written into NormalListStore come along, ready
// for PruneFilteredStore.
void ScanResults::CopyNormalToFilteredStore()
{
    CopyTreeItems(NormalListStore, FilteredListStore);
}

// Runs before UpdateFilterList, which reads check states, so on a fresh build every row found in
// the index ends with bMarkFiltered 3.
void ScanResults::ResetFilteredStoreChecks()
{
    ForEachItem(FilteredListStore, [](QTreeWidgetItem *item) {
        item->setCheckState(0, Qt::Unchecked);
        item->setText(5, QStringLiteral("0"));
    });
}

// --- the filtered list ---

void ScanResults::SetInFilteredList(qint64 id, quint8 flag)
{
    // The mode is read before the lock is taken. A parent is looked up only in modes 1 to 3; any
    // other mode uses the all-ones id, which the fast path can only match through that same id.
    const int mode = theApp.g_nListMode;
    QMutexLocker lock(&theApp.g_ResultsLock);
    const uint64_t key = uint64_t(id);
    const uint64_t parent = (mode >= 1 && mode <= 3) ? theApp.g_ParentById.value(key, ~uint64_t(0)) : ~uint64_t(0);
    // The entry the indexes share is listed under its parent: no walk of the parent's entries,
    // which a root of 100,000 files would make a walk per call.
    if (DosDirRef *ref = theApp.g_EntryById.value(key, nullptr)) {
        // Matches on the parent id or the file-type id, so one call serves both the folder tree
        // and the file list by type.
        const DosDir &entry = *ref->pEntry;
        if (entry.nId == key && (entry.nParentId == parent || entry.nFileTypeId == parent)) {
            ref->pEntry->bInFilteredList = flag;
            return;
        }
    }
    // Fallback: walks only the entries stored under this parent key in the multi-hash and sets the
    // flag on the first one with the id; when none matches, nothing changes.
    for (auto it = theApp.g_ChildrenByParent.constFind(parent);
         it != theApp.g_ChildrenByParent.cend() && it.key() == parent; ++it) {
        if (it.value()->pEntry->nId == key) {
            it.value()->pEntry->bInFilteredList = flag;
            return;
        }
    }
}

// Ids come from the last UpdateFilterList pass and from the last build; an id found in both is
// simply handled twice with the same writes.
void ScanResults::ClearFilterFlags()
{
    QList<uint64_t> ids = m_FilterIds;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        ids += g_FilterEntries.keys();
    }
    // The lock is released before SetInFilteredList, which takes g_ResultsLock itself.
    for (uint64_t id : std::as_const(ids)) {
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            if (!ref)
                continue;
            DosDir &entry = *ref->pEntry;
            // Only entries that were in the filtered list get bMarkFiltered reset to 3.
            if (entry.bInFilteredList) {
                entry.bMarkFiltered = 3;
                // Only the filtered list's counted bit: the other modes' counts stay as they are.
                entry.bCountedMode &= uint8_t(~0x04);
            }
            entry.bInFilteredList = 0;
        }
        SetInFilteredList(qint64(id), 0);
    }
    QMutexLocker lock(&theApp.g_ResultsLock);
    g_FilterEntries.clear();
}

// Two passes. The first flags kept files and their parents in the index and sums their sizes and
// counts. The second codes the rows of NormalListStore: 4 on rows leading to a kept file, 5 on all
// others.
void ScanResults::BuildFilterList()
{
    g_FilterParentIds.clear();
    FilteredBytes = 0;
    FilteredFiles = 0;
    QList<uint64_t> ids;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // The ids are snapshotted, so each one is looked up again under the lock and skipped if
        // its entry has gone meanwhile.
        ids = theApp.g_EntryById.keys();
    }
    QProgressBar *bar = m_pFileMask->progressBar;
    bar->reset();
    bar->show();
    // The bar's maximum is an int, so a count above INT_MAX is clamped.
    bar->setMaximum(int(qMin<qsizetype>(ids.size(), INT_MAX)));

    QSet<uint64_t> listedParents;
    bool first = true;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const uint64_t id = ids[i];
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            if (!ref || !IsKeptFile(*ref->pEntry))
                continue;
        }
        // Old flags are cleared only once a kept file exists; a scan without any leaves the
        // previous filter's flags as they were.
        if (first) {
            first = false;
            ClearFilterFlags();
        }
        // The bar moves on each of the first 20 ids, then on every 50th, for example at 0 to 19,
        // 50, 100 and so on.
        if (i < 20 || i % 50 == 0) {
            bar->setValue(int(i));
            FillEventPoint("filter-entries", i);
        }
        uint64_t parentId = 0;
        bool parentFound = false;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            if (!ref)
                continue;
            DosDir &entry = *ref->pEntry;
            entry.bInFilteredList = 1;
            FilteredBytes += entry.nSize;
            FilteredFiles += 1;
            g_FilterEntries.insert(id, ref);
            parentId = entry.nParentId;
            // A parent missing from the index is not flagged, but its id is still listed below,
            // for example 0 for a file with no parent entry.
            if (DosDirRef *parent = theApp.g_EntryById.value(parentId, nullptr)) {
                parent->pEntry->bInFilteredList = 1;
                g_FilterEntries.insert(parentId, parent);
                parentFound = true;
            }
        }
        SetInFilteredList(qint64(id), 1);
        if (parentFound)
            SetInFilteredList(qint64(parentId), 1);
        // A folder with many kept files is looked up once.
        if (!listedParents.contains(parentId)) {
            listedParents.insert(parentId);
            g_FilterParentIds.append(parentId);
        }
    }

    // When no kept file was found, NormalListStore's column 7 is left untouched.
    if (!g_FilterParentIds.isEmpty()) {
        WriteColumn(NormalListStore, 7, kNotFiltered);
        bar->reset();
        bar->show();
        bar->setMaximum(int(qMin<qsizetype>(g_FilterParentIds.size(), INT_MAX)));
        // The first item of each id in the store's order, as a walk per id would find it.
        QHash<uint64_t, QTreeWidgetItem *> itemById;
        ForEachItem(NormalListStore, [&](QTreeWidgetItem *item) {
            const uint64_t id = IdOfItem(item);
            if (!itemById.contains(id))
                itemById.insert(id, item);
        });
        QList<QTreeWidgetItem *> kept;
        for (qsizetype j = 0; j < g_FilterParentIds.size(); ++j) {
            if (j % 50 == 0) {
                bar->setValue(int(j));
                FillEventPoint("filter-parents", j);
            }
            if (QTreeWidgetItem *item = itemById.value(g_FilterParentIds[j], nullptr)) {
                item->setText(7, kLeadsToKept);
                kept.append(item);
            }
        }
        // Climbing stops at a row already climbed, whose ancestors were coded then. For kept
        // folders /a/b and /a/c, b's climb codes a, and c's climb stops at a.
        QSet<QTreeWidgetItem *> climbed;
        for (QTreeWidgetItem *item : std::as_const(kept)) {
            for (QTreeWidgetItem *up = item->parent(); up && !climbed.contains(up); up = up->parent()) {
                climbed.insert(up);
                up->setText(7, kLeadsToKept);
            }
        }
    }
    bar->reset();
    bar->hide();
}

// Compares with the number 5 rather than the kNotFiltered text, so any text reading as 5 is
// pruned.
void ScanResults::PruneFilteredStore()
{
    // Children before parents' siblings; a removed item takes its subtree with it.
    std::function<void(QTreeWidgetItem *)> prune = [&](QTreeWidgetItem *parent) {
        // Walks backwards so takeChild does not shift the rows still to be visited; rows coded 4
        // stay and have their own children checked.
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem *child = parent->child(i);
            if (child->text(7).toInt() == 5)
                delete parent->takeChild(i);
            else
                prune(child);
        }
    };
    for (int i = FilteredListStore->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *top = FilteredListStore->topLevelItem(i);
        if (top->text(7).toInt() == 5)
            delete FilteredListStore->takeTopLevelItem(i);
        else
            prune(top);
    }
}

// The row counter covers skipped rows too, so event points follow the pre-order position in the
// store.
void ScanResults::UpdateFilterList()
{
    m_FilterIds.clear();
    qsizetype index = 0;
    for (QTreeWidgetItemIterator it(FilteredListStore); *it; ++it, ++index) {
        QTreeWidgetItem *item = *it;
        if (item->text(7).toUInt() == 1)
            continue;
        item->setText(7, kTaken);
        const uint64_t id = IdOfItem(item);
        FillEventPoint("filter-update", index);
        bool found = false;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            if (DosDirRef *ref = theApp.g_EntryById.value(id, nullptr)) {
                found = true;
                DosDir &entry = *ref->pEntry;
                entry.bInFilteredList = 1;
                // Unchecked maps to 3, checked to 1 and partly checked to 2, the codes
                // ClearFilterFlags also uses.
                switch (item->checkState(0)) {
                case Qt::Unchecked:
                    entry.bMarkFiltered = 3;
                    break;
                case Qt::Checked:
                    entry.bMarkFiltered = 1;
                    break;
                case Qt::PartiallyChecked:
                    entry.bMarkFiltered = 2;
                    break;
                }
            }
        }
        if (found)
            SetInFilteredList(qint64(id), 1);
        // Every handled row's id is recorded, even one missing from the index, so ClearFilterFlags
        // later sees it.
        m_FilterIds.append(id);
    }
}

// --- mode buttons ---

QTreeWidgetItem *ScanResults::FirstSelectedFolder() const
{
    // Returns the first selected row in pre-order, or null when nothing is selected.
    for (QTreeWidgetItemIterator it(LeftTree, QTreeWidgetItemIterator::Selected); *it;)
        return *it;
    return nullptr;
}

// Any value other than 1, 2 or 3 leaves all three buttons unchecked.
void ScanResults::CheckListModeButtons(int listMode)
{
    NormalListButton->setChecked(listMode == 1);
    FileListButton->setChecked(listMode == 2);
    FilteredListButton->setChecked(listMode == 3);
}

void ScanResults::CheckViewButtons()
{
    ThumbViewButton->setChecked(g_bThumbView);
    ColumnViewButton->setChecked(g_bColumnView);
    DetailsViewButton->setChecked(g_bDetailsView);
    CoverFlowViewButton->setChecked(g_bCoverFlowView);
}

// The first row tagged 2 or 3 decides. With no such tag, an empty tree included, the rows belong
// to NormalListStore.
QTreeWidget *ScanResults::StoreOfShownTree() const
{
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        const QString tag = (*it)->text(6);
        if (tag == QLatin1String("2"))
            return FileListStore;
        if (tag == QLatin1String("3"))
            return FilteredListStore;
    }
    return NormalListStore;
}

// An empty LeftTree is not saved, so it never wipes a store. The store comes from the row tags,
// not from g_nListMode, which callers may already have changed. The marked caption is kept per
// mode beside the tree.
void ScanResults::SaveLeavingMode()
{
    if (LeftTree->topLevelItemCount() == 0)
        return;
    QTreeWidget *store = StoreOfShownTree();
    CopyTreeItems(LeftTree, store);
    if (store == NormalListStore)
        g_strMarkedCaptionNormal = MarkedSummaryLabel->text();
    else if (store == FileListStore)
        g_strMarkedCaptionFileList = MarkedSummaryLabel->text();
    else
        g_strMarkedCaptionFiltered = MarkedSummaryLabel->text();
}

// Disables navigation and hides the thumbnail zoom controls; each mode handler re-enables the
// buttons at its end.
void ScanResults::LeaveForListMode()
{
    for (QPushButton *button : {AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);
    for (QWidget *widget : {static_cast<QWidget *>(ThumbSizeSlider), static_cast<QWidget *>(ZoomOutLabel),
                            static_cast<QWidget *>(ZoomInLabel)})
        widget->hide();
    StopPlayer();
}

// In details view for the file list with no selected row, the pane is left as it is. Otherwise
// each view shows its own widgets, and the thumbnail view switches to the list only when a row is
// selected.
void ScanResults::PrepareRightPane(bool forFileList)
{
    const bool rowSelected = FirstSelectedFolder() != nullptr;
    if (g_bDetailsView) {
        if (forFileList && !rowSelected)
            return;
        ClickToPreviewLabel->hide();
        ListClickToPreviewLabel->hide();
        ThumbList->hide();
        CoverFlow->hide();
        ThumbList->clear();
        PreviewFrame->show();
        PreviewLabel->show();
        RightTree->show();
    } else if (g_bThumbView) {
        if (rowSelected) {
            for (QWidget *w : {static_cast<QWidget *>(ClickToPreviewLabel), static_cast<QWidget *>(PreviewFrame),
                               static_cast<QWidget *>(RightTree), static_cast<QWidget *>(PreviewLabel),
                               static_cast<QWidget *>(PlayerTextLabel), static_cast<QWidget *>(PlayerHostLabel),
                               static_cast<QWidget *>(CoverFlow)})
                w->hide();
            ThumbList->show();
        } else {
            ClickToPreviewLabel->hide();
            PreviewLabel->hide();
            PreviewFrame->hide();
            if (!forFileList)
                PlayerHostLabel->hide();
        }
    } else if (g_bColumnView) {
        ClickToPreviewLabel->hide();
        PlayerHostLabel->hide();
        if (rowSelected) {
            RightTree->hide();
            PlayerTextLabel->hide();
            CoverFlow->hide();
        }
        PreviewFrame->show();
        PreviewLabel->show();
        ThumbList->show();
    } else if (g_bCoverFlowView) {
        ThumbList->hide();
        PreviewFrame->hide();
        PreviewLabel->hide();
        ThumbList->clear();
        RightTree->show();
        CoverFlow->show();
        CoverFlowCaptionLabel->show();
    }
}

// In the file list, column 7 holds the row's level: 0 for a category, 1 for a type, anything
// higher for a row of files. In the other modes the same column holds the filter codes.
void ScanResults::ShowFolderDetails(QTreeWidgetItem *folder)
{
    const qint64 id = folder->text(1).toLongLong();
    switch (theApp.g_nListMode) {
    case 1:
        ShowRightTreeWidgetItem(folder);
        break;
    case 2: {
        const uint level = folder->text(7).toUInt();
        if (level == 0)
            ShowFileListCategoryRows(id);
        else if (level == 1)
            ShowFileListTypeRows(id);
        else
            ShowRightTreeFileListItems(id);
        break;
    }
    case 3:
        ShowRightTreeFilteredItems(id);
        break;
    default:
        break;
    }
}

// Cover flow takes precedence over the thumbnail and column views, and details is the fallback
// when no other view flag is set.
void ScanResults::ShowFolderInView(QTreeWidgetItem *folder)
{
    if (!folder)
        return;
    if (g_bCoverFlowView) {
        CurrentFolderItem = folder;
        ShowRightTreeAndCoverFlowItem(folder);
    } else if (g_bThumbView || g_bColumnView) {
        CurrentFolderItem = folder;
        ShowRightThumbAndListWidgetItem(folder);
    } else {
        CurrentFolderItem = folder;
        ShowFolderDetails(folder);
    }
}

// A refused click, or a click on the mode already shown, only re-checks the current mode's button,
// so the clicked button does not stay checked.
void ScanResults::OnNormalList()
{
    if (g_bFillingView || g_bExtracting || theApp.g_nListMode == 1) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    CheckListModeButtons(1);
    PrepareRightPane(false);
    theApp.g_nListMode = 1;
    // The shown tree must be saved before RestoreNormalTree overwrites LeftTree.
    SaveLeavingMode();
    RestoreNormalTree();
    if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
        ShowFolderInView(first);
        first->setExpanded(true);
    }
    MarkedSummaryLabel->setText(g_strMarkedCaptionNormal);
    for (QPushButton *button : {BackButton, AboutButton, PreferencesButton, RecoverButton})
        button->setEnabled(true);
    ShowScanSummary(g_strSummaryNormal);
}

void ScanResults::OnFileList()
{
    if (g_bFillingView || g_bExtracting || theApp.g_nListMode == 2) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    CheckListModeButtons(2);
    PrepareRightPane(true);
    theApp.g_nListMode = 2;
    SaveLeavingMode();
    // The tree by type is built only on the first visit and stored at once. Its summary counts
    // every row, nested ones included.
    if (HasFileListTree()) {
        RestoreFileListTree();
    } else {
        FillFileTypeTree();
        SaveFileListTree();
        int rows = 0;
        ForEachItem(LeftTree, [&](QTreeWidgetItem *) { ++rows; });
        g_strSummaryFileList = FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, uint32_t(rows));
    }
    MarkedSummaryLabel->setText(g_strMarkedCaptionFileList);
    if (QTreeWidgetItem *first = LeftTree->topLevelItem(0))
        ShowFolderInView(first);
    for (QPushButton *button : {BackButton, AboutButton, PreferencesButton, RecoverButton})
        button->setEnabled(true);
    ShowScanSummary(g_strSummaryFileList);
}

// There is no same-mode guard, so a second click saves the shown filtered tree and restores it
// again.
void ScanResults::OnFilteredList()
{
    if (g_bFillingView || g_bExtracting) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    if (HasFilteredTree()) {
        SaveLeavingMode();
        CheckListModeButtons(3);
        theApp.g_nListMode = 3;
        RestoreFilteredTree();
        if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
            ShowFolderInView(first);
            first->setExpanded(true);
        }
        MarkedSummaryLabel->setText(g_strMarkedCaptionFiltered);
        int rows = 0;
        ForEachItem(LeftTree, [&](QTreeWidgetItem *) { ++rows; });
        // When both totals are zero, for example after a restart with a stored tree, they are
        // recounted from the index using each row's id as a parent key.
        if (FilteredBytes == 0 && FilteredFiles == 0) {
            QMutexLocker lock(&theApp.g_ResultsLock);
            QSet<uint64_t> counted; // a file listed under two folder rows counts once
            ForEachItem(LeftTree, [&](QTreeWidgetItem *item) {
                const uint64_t key = IdOfItem(item);
                for (auto it = theApp.g_ChildrenByParent.constFind(key);
                     it != theApp.g_ChildrenByParent.cend() && it.key() == key; ++it) {
                    const DosDir &entry = *it.value()->pEntry;
                    if ((entry.bAttributes & 0x20) && entry.bInFilteredList && !counted.contains(entry.nId)) {
                        counted.insert(entry.nId);
                        FilteredBytes += entry.nSize;
                        FilteredFiles += 1;
                    }
                }
            });
        }
        ShowScanSummary(FormatScanSummary(FilteredBytes, FilteredFiles, uint32_t(rows)));
    } else {
        // Without a stored filtered tree, the mask is shown and painted before a background thread
        // starts; the caption stays empty until the new list exists.
        m_pFileMask->setModal(true);
        m_pFileMask->show();
        QCoreApplication::processEvents();
        m_FilterIds.clear();
        SaveLeavingMode();
        MarkedSummaryLabel->setText(QString());
        m_filterThread.start(QThread::InheritPriority);
    }
    for (QPushButton *button : {AboutButton, PreferencesButton, BackButton, RecoverButton})
        button->setEnabled(true);
}

// Rows and the current folder are forgotten because LeftTree's items have just been deleted.
void ScanResults::ShowEmptyFilteredList()
{
    RightTree->clear();
    LeftTree->clear();
    ForgetFolderRows();
    CurrentFolderItem = nullptr;
    ThumbList->clear();
    CoverFlowCaptionLabel->clear();
    MarkedSummaryLabel->setText(QString());
    PrepareRightPane(false);
}

void ScanResults::OnFilterStart()
{
    // The mode is set to 3 before any work so the buttons and later calls see the filtered list.
    theApp.g_nListMode = 3;
    CheckListModeButtons(3);
    m_pFileMask->setModal(true);
    m_pFileMask->show();
    m_pFileMask->StartAnimation();
    // Each step's text is painted before the step runs.
    int stepNumber = 0;
    auto step = [&](const QString &text) {
        m_pFileMask->SearchLabel->setText(text);
        FillEventPoint("filter-step", stepNumber++);
    };
    step(tr("Creating fresh filter list..."));
    QCoreApplication::processEvents();
    BuildFilterList();
    // No kept file gives an empty list with zero totals, so the summary shows 0 files, 0 bytes and
    // 0 rows.
    if (g_FilterParentIds.isEmpty()) {
        ShowEmptyFilteredList();
    } else {
        step(tr("Removing duplicate entries..."));
        // The steps must run in this order: copy the coded normal rows, prune the rows coded 5,
        // uncheck what is left, then write marks back to the index.
        CopyNormalToFilteredStore();
        step(tr("Filtering files..."));
        PruneFilteredStore();
        step(tr("Marking items..."));
        ResetFilteredStoreChecks();
        step(tr("Updating list..."));
        UpdateFilterList();
        RestoreFilteredTree();
        PrepareRightPane(false);
        if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
            ShowFolderInView(first);
            first->setExpanded(true);
        }
    }
    m_pFileMask->StopAnimation();
    m_pFileMask->hide();
    int rows = 0;
    ForEachItem(LeftTree, [&](QTreeWidgetItem *) { ++rows; });
    g_strSummaryFiltered = FormatScanSummary(FilteredBytes, FilteredFiles, uint32_t(rows));
    ShowScanSummary(g_strSummaryFiltered);
    if (FilteredFiles == 0) {
        StopPlayer();
        ClickToPreviewLabel->hide();
        ListClickToPreviewLabel->hide();
        for (QLabel *label : {PreviewLabel, PlayerTextLabel, PlayerHostLabel})
            label->clear();
        ShowClickToPreview();
    }
}

// --- view buttons ---

void ScanResults::SwitchRightPaneView(int view)
{
    // A refused click only re-checks the current view's button.
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView) {
        CheckViewButtons();
        return;
    }
    // A click on the button of the view shown refills it, as a switch would.
    StopPlayer();
    g_bThumbView = view == ThumbViewIcons;
    g_bColumnView = view == ThumbViewColumns;
    g_bDetailsView = view == ThumbViewDetails;
    // Cover flow is always switched off here; exactly one of the other three flags is set.
    g_bCoverFlowView = 0;
    CheckViewButtons();

    const float s = ScreenFactor();
    if (view == ThumbViewDetails) {
        for (QWidget *w : {static_cast<QWidget *>(ThumbSizeSlider), static_cast<QWidget *>(ZoomOutLabel),
                           static_cast<QWidget *>(ZoomInLabel), static_cast<QWidget *>(ClickToPreviewLabel),
                           static_cast<QWidget *>(ListClickToPreviewLabel), static_cast<QWidget *>(ThumbList),
                           static_cast<QWidget *>(CoverFlow)})
            w->hide();
        ThumbList->clear();
        PreviewFrame->show();
        PreviewLabel->show();
        RightTree->show();
        // Details shows the selected row, or else the first top-level row; an empty tree shows
        // nothing.
        QTreeWidgetItem *row = FirstSelectedFolder();
        if (!row)
            row = LeftTree->topLevelItem(0);
        if (row)
            ShowFolderDetails(row);
        return;
    }

    if (view == ThumbViewIcons) {
        for (QWidget *w : {static_cast<QWidget *>(PreviewLabel), static_cast<QWidget *>(PlayerTextLabel),
                           static_cast<QWidget *>(PlayerHostLabel), static_cast<QWidget *>(ThumbSizeSlider),
                           static_cast<QWidget *>(ZoomOutLabel), static_cast<QWidget *>(ZoomInLabel),
                           static_cast<QWidget *>(PreviewFrame), static_cast<QWidget *>(RightTree), static_cast<QWidget *>(CoverFlow)})
            w->hide();
        ThumbList->show();
        ThumbList->setViewMode(QListView::IconMode);
        // Sizes go through Scaled with the screen factor: 62 for icons here, and 16 with spacing 2
        // for the list below.
        const int edge = Scaled(62, s);
        ThumbList->setIconSize(QSize(edge, edge));
    } else {
        for (QWidget *w : {static_cast<QWidget *>(ThumbSizeSlider), static_cast<QWidget *>(ZoomOutLabel),
                           static_cast<QWidget *>(ZoomInLabel), static_cast<QWidget *>(PlayerTextLabel),
                           static_cast<QWidget *>(PlayerHostLabel), static_cast<QWidget *>(RightTree), static_cast<QWidget *>(CoverFlow)})
            w->hide();
        PreviewLabel->show();
        PreviewFrame->show();
        ThumbList->show();
        ThumbList->setViewMode(QListView::ListMode);
        const int edge = Scaled(16, s);
        ThumbList->setIconSize(QSize(edge, edge));
        ThumbList->setSpacing(Scaled(2, s));
    }
    // The rest of the list's set-up, as the window made it.
    ThumbList->setResizeMode(QListView::Adjust);
    ThumbList->setUniformItemSizes(true);
    ThumbList->setSelectionRectVisible(true);
    ThumbList->setSelectionMode(QAbstractItemView::SingleSelection);

    CurrentFolderItem = FirstSelectedFolder();
    if (!CurrentFolderItem) {
        // The first row becomes current without being left selected.
        if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
            first->setSelected(true);
            first->setSelected(false);
            CurrentFolderItem = first;
        }
    }
    if (!CurrentFolderItem) {
        ClickToPreviewLabel->hide();
        PreviewLabel->hide();
        PreviewFrame->hide();
        ListClickToPreviewLabel->show();
        return;
    }
    ListClickToPreviewLabel->hide();
    // The shown widgets are painted before the list is filled.
    QCoreApplication::processEvents();
    if (CurrentFolderItem)
        ShowRightThumbAndListWidgetItem(CurrentFolderItem);
}

// Each view handler passes its own view number; cover flow has no handler here, and
// SwitchRightPaneView always clears its flag.
void ScanResults::OnThumbViewClicked()
{
    SwitchRightPaneView(ThumbViewIcons);
}

void ScanResults::OnColumnViewClicked()
{
    SwitchRightPaneView(ThumbViewColumns);
}

void ScanResults::OnDetailsViewClicked()
{
    SwitchRightPaneView(ThumbViewDetails);
}
