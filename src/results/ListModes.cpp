// The three list modes of the results window (see ListModes.h).

#include "results/ListModes.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/SizeText.h"
#include "results/FileMask.h"
#include "results/QFilterThread.h"
#include "results/ResultIndex.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"
#include "results/RightPane.h"
#include "scanners/ScanWorkers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Parent ids of kept files, each once, in the order BuildFilterList first met them. If it is empty
// after a build, nothing was kept, and OnFilterStart then shows an empty filtered list.
QList<uint64_t> g_FilterParentIds;
// Kept files and their found parents by id. BuildFilterList fills it and ClearFilterFlags reads it
// to reset their flags; every use in this file goes through m_index.Locked.
QHash<uint64_t, DosDirRef *> g_FilterEntries;

namespace {

// Codes of column 7 of the folder-tree stores while the filtered list is built.
const QString kNotFiltered = QStringLiteral("5");
// 4 marks a row that is a kept file's parent or one of that parent's ancestors. Rows still at 5
// after BuildFilterList are deleted by PruneFilteredStore, which compares toInt() with 5.
const QString kLeadsToKept = QStringLiteral("4");
// UpdateFilterList writes this on each row it takes and skips rows that already carry it.
const QString kTaken = QStringLiteral("1");

// Kept means the Archive attribute is set and the entry is deleted or carved. A deleted JPEG with
// Archive is kept; a live one, or a folder without Archive, is not.
bool IsKeptFile(const DosDir &entry)
{
    return (entry.bAttributes & FatAttribute::Archive) && (entry.bDeleted || entry.bCarved);
}

// Column 1 holds the decimal id; a text that is not a number yields 0.
uint64_t IdOfItem(const QTreeWidgetItem *item)
{
    return item->text(1).toULongLong();
}

// QTreeWidgetItemIterator with default flags visits every item in pre-order, collapsed subtrees
// included.
template<typename Visit> void ForEachItem(QTreeWidget *tree, Visit visit)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        visit(*it);
}

void WriteColumn(QTreeWidget *tree, int column, const QString &text)
{
    ForEachItem(tree, [&](QTreeWidgetItem *item) { item->setText(column, text); });
}

} // namespace

// The three stores are made here and owned by ListModes, though the rest of the window reaches
// them through m_ui. The busy panel stays hidden until a build.
ListModes::ListModes(ResultsWidgets &ui, ResultIndex &index, RightPane &pane, QWidget *window)
    : m_ui(ui)
    , m_index(index)
    , m_pane(pane)
    , m_filterThread(new QFilterThread)
    , m_pFileMask(new FileMask(window))
{
    m_ui.NormalListStore = new QTreeWidget;
    m_ui.FileListStore = new QTreeWidget;
    m_ui.FilteredListStore = new QTreeWidget;
    m_pFileMask->hide();
}

// The filter thread goes first, so its wait ends before the stores are deleted. The pointers in
// m_ui are then nulled so nothing reaching them there finds freed trees.
ListModes::~ListModes()
{
    delete m_filterThread;
    delete m_ui.NormalListStore;
    delete m_ui.FileListStore;
    delete m_ui.FilteredListStore;
    m_ui.NormalListStore = m_ui.FileListStore = m_ui.FilteredListStore = nullptr;
    delete m_pFileMask;
}

// --- stores ---

bool ListModes::StoreHasItems(const QTreeWidget *store)
{
    // A null store counts as empty.
    return store && store->topLevelItemCount() > 0;
}

void ListModes::CopyTreeItems(QTreeWidget *source, QTreeWidget *target)
{
    // clear() below deletes LeftTree's rows, so the current-folder pointer and the id-to-row hash
    // are dropped first. The hash is rebuilt from the clones afterwards. clone() copies each row's
    // whole subtree.
    if (target == m_ui.LeftTree) {
        m_pane.CurrentFolderItem = nullptr;
        m_index.ForgetFolderRows();
    }
    target->clear();
    QList<QTreeWidgetItem *> clones;
    clones.reserve(source->topLevelItemCount());
    for (int i = 0; i < source->topLevelItemCount(); ++i)
        clones.append(source->topLevelItem(i)->clone());
    target->addTopLevelItems(clones);
    if (target == m_ui.LeftTree)
        m_index.RenewFolderRows();
}

bool ListModes::HasFileListTree() const
{
    return StoreHasItems(m_ui.FileListStore);
}

bool ListModes::HasFilteredTree() const
{
    return StoreHasItems(m_ui.FilteredListStore);
}

void ListModes::ClearStores()
{
    m_ui.NormalListStore->clear();
    m_ui.FileListStore->clear();
    m_ui.FilteredListStore->clear();
}

void ListModes::ForgetFilter()
{
    // Unlike ClearFilterFlags, this leaves the entries' bInFilteredList flags as they are; only
    // ids and totals go.
    m_FilterIds.clear();
    m_index.Locked([] { g_FilterEntries.clear(); });
    g_FilterParentIds.clear();
    FilteredBytes = 0;
    FilteredFiles = 0;
}

void ListModes::SaveNormalTree()
{
    CopyTreeItems(m_ui.LeftTree, m_ui.NormalListStore);
    // Tag 1 in column 6 is what StoreOfShownTree reads as the normal list. Any tag other than 2 or
    // 3 reads that way.
    WriteColumn(m_ui.LeftTree, 6, QStringLiteral("1"));
}

void ListModes::SaveFileListTree()
{
    CopyTreeItems(m_ui.LeftTree, m_ui.FileListStore);
}

void ListModes::SaveFilteredTree()
{
    CopyTreeItems(m_ui.LeftTree, m_ui.FilteredListStore);
}

void ListModes::RestoreNormalTree()
{
    CopyTreeItems(m_ui.NormalListStore, m_ui.LeftTree);
    // The rows come back tagged as the normal list, whatever the store held.
    WriteColumn(m_ui.LeftTree, 6, QStringLiteral("1"));
}

void ListModes::RestoreFileListTree()
{
    // No tag is written: the rows keep whatever column 6 holds in the file-list store.
    CopyTreeItems(m_ui.FileListStore, m_ui.LeftTree);
    if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0))
        first->setExpanded(true);
}

void ListModes::RestoreFilteredTree()
{
    CopyTreeItems(m_ui.FilteredListStore, m_ui.LeftTree);
    // Tag 3 makes StoreOfShownTree send this tree back to FilteredListStore when the mode is left.
    WriteColumn(m_ui.LeftTree, 6, QStringLiteral("3"));
}

void ListModes::CopyNormalToFilteredStore()
{
    CopyTreeItems(m_ui.NormalListStore, m_ui.FilteredListStore);
}

void ListModes::ResetFilteredStoreChecks()
{
    // Every row of the filtered store starts unchecked with column 5 at 0. UpdateFilterList then
    // takes each entry's filtered mark from these boxes.
    ForEachItem(m_ui.FilteredListStore, [](QTreeWidgetItem *item) {
        item->setCheckState(0, Qt::Unchecked);
        item->setText(5, QStringLiteral("0"));
    });
}

// --- the filtered list ---

void ListModes::SetInFilteredList(qint64 id, quint8 flag)
{
    // Outside the modes IsListMode accepts, the parent key is all ones. Then only an entry whose
    // nParentId or nFileTypeId is all ones matches, as the exFAT root's parent is.
    const int mode = theApp.g_nListMode;
    m_index.Locked([&] {
        const uint64_t key = uint64_t(id);
        const uint64_t parent =
            IsListMode(mode) ? theApp.g_ParentById.value(key, ~uint64_t(0)) : ~uint64_t(0);
        // The entry the indexes share is listed under its parent: no walk of the parent's entries,
        // which a root of 100,000 files would make a walk per call.
        if (DosDirRef *ref = theApp.g_EntryById.value(key, nullptr)) {
            const DosDir &entry = *ref->pEntry;
            // The fast path holds only when the shared holder still has this id and sits under the
            // parent looked up, either as a folder's child or as a file type's child. Otherwise
            // the parent's children are scanned.
            if (entry.nId == key && (entry.nParentId == parent || entry.nFileTypeId == parent)) {
                ref->pEntry->bInFilteredList = flag;
                return;
            }
        }
        // Starting at constFind and stepping while the key stays equal walks only that parent's
        // values; the first holder with the id gets the flag.
        for (auto it = theApp.g_ChildrenByParent.constFind(parent);
             it != theApp.g_ChildrenByParent.cend() && it.key() == parent; ++it) {
            if (it.value()->pEntry->nId == key) {
                it.value()->pEntry->bInFilteredList = flag;
                return;
            }
        }
    });
}

void ListModes::ClearFilterFlags()
{
    // Ids from the last UpdateFilterList and from the last BuildFilterList are both reset. An id
    // found in both is handled twice, which only repeats the same writes.
    QList<uint64_t> ids = m_FilterIds;
    ids += m_index.Locked([] { return g_FilterEntries.keys(); });
    for (uint64_t id : std::as_const(ids)) {
        const bool found = m_index.Locked([&] {
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            if (!ref)
                return false;
            DosDir &entry = *ref->pEntry;
            // The mark and the counted bit are reset only for entries that were listed; the listed
            // flag is cleared for all.
            if (entry.bInFilteredList) {
                entry.bMarkFiltered = MarkState::Unmarked;
                // Only the filtered list's counted bit: the other modes' counts stay as they are.
                entry.bCountedMode &= uint8_t(~ListModeBit(ListMode::FilteredList));
            }
            entry.bInFilteredList = 0;
            return true;
        });
        // The holder filed under the entry's parent is zeroed too, through the same lookup that
        // set it.
        if (found)
            SetInFilteredList(qint64(id), 0);
    }
    m_index.Locked([] { g_FilterEntries.clear(); });
}

void ListModes::BuildFilterList()
{
    // Every entry id is walked. Kept files and their direct parents are flagged, sizes and count
    // are summed, and distinct parent ids are collected. Then, in NormalListStore, each parent row
    // and its ancestors get 4 and all other rows 5, ready for PruneFilteredStore.
    g_FilterParentIds.clear();
    FilteredBytes = 0;
    FilteredFiles = 0;
    const QList<uint64_t> ids = m_index.EntryIds();
    QProgressBar *bar = m_pFileMask->progressBar;
    bar->reset();
    bar->show();
    // QProgressBar takes int, so the maximum is capped at INT_MAX.
    bar->setMaximum(int(qMin<qsizetype>(ids.size(), INT_MAX)));

    QSet<uint64_t> listedParents;
    bool first = true;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const uint64_t id = ids[i];
        const bool kept = m_index.Locked([&] {
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            return ref && IsKeptFile(*ref->pEntry);
        });
        if (!kept)
            continue;
        // Old flags are cleared only once the first kept file appears. If no file is kept, the
        // previous build's flags stay as they were.
        if (first) {
            first = false;
            ClearFilterFlags();
        }
        // Only kept entries reach this line, so the bar moves at their indexes among all ids. It
        // paints at the first twenty, then at multiples of 50 such as 50 and 100, and kept files
        // elsewhere move nothing.
        if (i < 20 || i % 50 == 0) {
            bar->setValue(int(i));
            RightPane::FillEventPoint("filter-entries", i);
        }
        uint64_t parentId = 0;
        bool parentFound = false;
        const bool listed = m_index.Locked([&] {
            DosDirRef *ref = theApp.g_EntryById.value(id, nullptr);
            if (!ref)
                return false;
            DosDir &entry = *ref->pEntry;
            entry.bInFilteredList = 1;
            FilteredBytes = AddSaturating(FilteredBytes, entry.nSize);
            FilteredFiles += 1;
            g_FilterEntries.insert(id, ref);
            parentId = entry.nParentId;
            // A parent missing from g_EntryById goes unflagged, but its id is still collected
            // below.
            if (DosDirRef *parent = theApp.g_EntryById.value(parentId, nullptr)) {
                parent->pEntry->bInFilteredList = 1;
                g_FilterEntries.insert(parentId, parent);
                parentFound = true;
            }
            return true;
        });
        if (!listed)
            continue;
        // Called after the locked block has returned, since SetInFilteredList takes the lock
        // itself.
        SetInFilteredList(qint64(id), 1);
        if (parentFound)
            SetInFilteredList(qint64(parentId), 1);
        // A folder with many kept files is looked up once.
        if (!listedParents.contains(parentId)) {
            listedParents.insert(parentId);
            g_FilterParentIds.append(parentId);
        }
    }

    if (!g_FilterParentIds.isEmpty()) {
        // Every row starts at 5, meaning dropped; only rows reached below become 4.
        WriteColumn(m_ui.NormalListStore, 7, kNotFiltered);
        bar->reset();
        bar->show();
        bar->setMaximum(int(qMin<qsizetype>(g_FilterParentIds.size(), INT_MAX)));
        // The first item of each id in the store's order, as a walk per id would find it.
        QHash<uint64_t, QTreeWidgetItem *> itemById;
        ForEachItem(m_ui.NormalListStore, [&](QTreeWidgetItem *item) {
            const uint64_t id = IdOfItem(item);
            if (!itemById.contains(id))
                itemById.insert(id, item);
        });
        QList<QTreeWidgetItem *> kept;
        for (qsizetype j = 0; j < g_FilterParentIds.size(); ++j) {
            if (j % 50 == 0) {
                bar->setValue(int(j));
                RightPane::FillEventPoint("filter-parents", j);
            }
            // A parent id with no row in the normal store marks nothing.
            if (QTreeWidgetItem *item = itemById.value(g_FilterParentIds[j], nullptr)) {
                item->setText(7, kLeadsToKept);
                kept.append(item);
            }
        }
        // A climb stops at the first ancestor already marked, so shared ancestors are walked once.
        // Two folders under the same root mark the root only once.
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

void ListModes::PruneFilteredStore()
{
    // Children before parents' siblings; a removed item takes its subtree with it.
    std::function<void(QTreeWidgetItem *)> prune = [&](QTreeWidgetItem *parent) {
        // Indexes run from last to first, so taking a child does not shift those still to be
        // visited. A deleted row takes its whole subtree with it.
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem *child = parent->child(i);
            if (child->text(7).toInt() == 5)
                delete parent->takeChild(i);
            else
                prune(child);
        }
    };
    // Top-level rows follow the same rule: a 5 drops the row, anything else is searched below.
    for (int i = m_ui.FilteredListStore->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *top = m_ui.FilteredListStore->topLevelItem(i);
        if (top->text(7).toInt() == 5)
            delete m_ui.FilteredListStore->takeTopLevelItem(i);
        else
            prune(top);
    }
}

void ListModes::UpdateFilterList()
{
    // Walks FilteredListStore in pre-order and tags each row 1. Each row's entry is flagged as
    // listed, with its mark from the row's check box, and each id goes into m_FilterIds in tree
    // order, found or not.
    m_FilterIds.clear();
    qsizetype index = 0;
    for (QTreeWidgetItemIterator it(m_ui.FilteredListStore); *it; ++it, ++index) {
        QTreeWidgetItem *item = *it;
        if (item->text(7).toUInt() == 1)
            continue;
        item->setText(7, kTaken);
        const uint64_t id = IdOfItem(item);
        // index counts every row visited, skipped ones included, so the event points jump past
        // them.
        RightPane::FillEventPoint("filter-update", index);
        bool found = false;
        {
            m_index.Locked([&] {
                if (DosDirRef *ref = theApp.g_EntryById.value(id, nullptr)) {
                    found = true;
                    DosDir &entry = *ref->pEntry;
                    entry.bInFilteredList = 1;
                    entry.bMarkFiltered = MarkStateOf(item->checkState(0));
                }
            });
        }
        if (found)
            SetInFilteredList(qint64(id), 1);
        m_FilterIds.append(id);
    }
}

// --- mode buttons ---

void ListModes::CheckListModeButtons(int listMode)
{
    m_ui.NormalListButton->setChecked(listMode == ListMode::NormalList);
    m_ui.FileListButton->setChecked(listMode == ListMode::FileList);
    m_ui.FilteredListButton->setChecked(listMode == ListMode::FilteredList);
}

QTreeWidget *ListModes::StoreOfShownTree() const
{
    // The first row in pre-order tagged 2 or 3 decides. A tree with neither tag, or an empty one,
    // is taken as the normal list.
    for (QTreeWidgetItemIterator it(m_ui.LeftTree); *it; ++it) {
        const QString tag = (*it)->text(6);
        if (tag == QLatin1String("2"))
            return m_ui.FileListStore;
        if (tag == QLatin1String("3"))
            return m_ui.FilteredListStore;
    }
    return m_ui.NormalListStore;
}

void ListModes::SaveLeavingMode()
{
    // This must run before LeftTree is replaced. It copies the shown tree, marks included, back to
    // its own store and keeps that mode's marked caption. An empty LeftTree saves nothing and
    // leaves the old captions.
    if (m_ui.LeftTree->topLevelItemCount() == 0)
        return;
    QTreeWidget *store = StoreOfShownTree();
    CopyTreeItems(m_ui.LeftTree, store);
    if (store == m_ui.NormalListStore)
        g_strMarkedCaptionNormal = m_ui.MarkedSummaryLabel->text();
    else if (store == m_ui.FileListStore)
        g_strMarkedCaptionFileList = m_ui.MarkedSummaryLabel->text();
    else
        g_strMarkedCaptionFiltered = m_ui.MarkedSummaryLabel->text();
}

void ListModes::LeaveForListMode()
{
    // The On* handlers enable these buttons again, RecoverButton with them; the slider and zoom
    // labels stay hidden.
    for (QPushButton *button : {m_ui.AboutButton, m_ui.PreferencesButton, m_ui.BackButton})
        button->setEnabled(false);
    for (QWidget *widget :
         {static_cast<QWidget *>(m_ui.ThumbSizeSlider), static_cast<QWidget *>(m_ui.ZoomOutLabel),
          static_cast<QWidget *>(m_ui.ZoomInLabel)})
        widget->hide();
    m_pane.StopPlayer();
}

void ListModes::OnNormalList()
{
    // A click while the view fills, while extracting, or on the mode already shown only sets the
    // buttons back to the current mode.
    if (g_bFillingView || g_bExtracting || theApp.g_nListMode == ListMode::NormalList) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    CheckListModeButtons(ListMode::NormalList);
    m_pane.PrepareRightPane(false);
    // The mode changes before SaveLeavingMode, which goes by LeftTree's column-6 tags and not by
    // this value.
    theApp.g_nListMode = ListMode::NormalList;
    SaveLeavingMode();
    RestoreNormalTree();
    if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0)) {
        m_pane.ShowFolderInView(first);
        first->setExpanded(true);
    }
    m_ui.MarkedSummaryLabel->setText(g_strMarkedCaptionNormal);
    for (QPushButton *button :
         {m_ui.BackButton, m_ui.AboutButton, m_ui.PreferencesButton, m_ui.RecoverButton})
        button->setEnabled(true);
    ShowScanSummaryText(m_ui.ScanSummaryLabel, g_strSummaryNormal);
}

void ListModes::OnFileList()
{
    if (g_bFillingView || g_bExtracting || theApp.g_nListMode == ListMode::FileList) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    CheckListModeButtons(ListMode::FileList);
    m_pane.PrepareRightPane(true);
    theApp.g_nListMode = ListMode::FileList;
    SaveLeavingMode();
    // The file-type tree is built once per set of stores. Later visits restore the copy, and the
    // summary with its row count is made only on that first build.
    if (HasFileListTree()) {
        RestoreFileListTree();
    } else {
        m_index.FillFileTypeTree();
        SaveFileListTree();
        int rows = 0;
        ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *) { ++rows; });
        g_strSummaryFileList =
            FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, uint32_t(rows));
    }
    m_ui.MarkedSummaryLabel->setText(g_strMarkedCaptionFileList);
    if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0))
        m_pane.ShowFolderInView(first);
    for (QPushButton *button :
         {m_ui.BackButton, m_ui.AboutButton, m_ui.PreferencesButton, m_ui.RecoverButton})
        button->setEnabled(true);
    ShowScanSummaryText(m_ui.ScanSummaryLabel, g_strSummaryFileList);
}

void ListModes::OnFilteredList()
{
    // Unlike the other two buttons, a click on this mode while it is shown still runs. It restores
    // the stored tree again, or starts a build if there is none.
    if (g_bFillingView || g_bExtracting) {
        CheckListModeButtons(theApp.g_nListMode);
        return;
    }
    LeaveForListMode();
    if (HasFilteredTree()) {
        SaveLeavingMode();
        CheckListModeButtons(ListMode::FilteredList);
        theApp.g_nListMode = ListMode::FilteredList;
        RestoreFilteredTree();
        if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0)) {
            m_pane.ShowFolderInView(first);
            first->setExpanded(true);
        }
        m_ui.MarkedSummaryLabel->setText(g_strMarkedCaptionFiltered);
        int rows = 0;
        ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *) { ++rows; });
        // Zero totals are recounted from the children of every row in LeftTree. Only Archive files
        // flagged as listed count, each id once.
        if (FilteredBytes == 0 && FilteredFiles == 0) {
            m_index.Locked([&] {
                QSet<uint64_t> counted; // a file listed under two folder rows counts once
                ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *item) {
                    const uint64_t key = IdOfItem(item);
                    for (auto it = theApp.g_ChildrenByParent.constFind(key);
                         it != theApp.g_ChildrenByParent.cend() && it.key() == key; ++it) {
                        const DosDir &entry = *it.value()->pEntry;
                        if ((entry.bAttributes & FatAttribute::Archive) && entry.bInFilteredList &&
                            !counted.contains(entry.nId)) {
                            counted.insert(entry.nId);
                            FilteredBytes = AddSaturating(FilteredBytes, entry.nSize);
                            FilteredFiles += 1;
                        }
                    }
                });
            });
        }
        ShowScanSummaryText(m_ui.ScanSummaryLabel,
                            FormatScanSummary(FilteredBytes, FilteredFiles, uint32_t(rows)));
    } else {
        // With no stored tree, the busy panel is shown and painted, the shown mode is saved, and
        // the worker starts. Its run only signals, so the build comes later in OnFilterStart,
        // which is also where g_nListMode changes.
        m_pFileMask->setModal(true);
        m_pFileMask->show();
        QCoreApplication::processEvents();
        m_FilterIds.clear();
        SaveLeavingMode();
        m_ui.MarkedSummaryLabel->setText(QString());
        m_filterThread->start(QThread::InheritPriority);
    }
    for (QPushButton *button :
         {m_ui.AboutButton, m_ui.PreferencesButton, m_ui.BackButton, m_ui.RecoverButton})
        button->setEnabled(true);
}

void ListModes::ShowEmptyFilteredList()
{
    m_ui.RightTree->clear();
    m_ui.LeftTree->clear();
    // The rows are gone, so the folder hash and the current-folder pointer go with them.
    m_index.ForgetFolderRows();
    m_pane.CurrentFolderItem = nullptr;
    m_ui.ThumbList->clear();
    m_ui.CoverFlowCaptionLabel->clear();
    m_ui.MarkedSummaryLabel->setText(QString());
    m_pane.PrepareRightPane(false);
}

void ListModes::OnFilterStart()
{
    // Runs the whole build in the GUI thread. It renews flags and parent marks in the normal
    // store, copies that store, prunes it to marked rows and clears its checks. Entry flags are
    // then taken from the remaining rows and the pruned tree is shown. With no kept file, the tree
    // is emptied instead.
    theApp.g_nListMode = ListMode::FilteredList;
    CheckListModeButtons(ListMode::FilteredList);
    m_pFileMask->setModal(true);
    m_pFileMask->show();
    m_pFileMask->StartAnimation();
    // Each step's text is painted before the step runs.
    int stepNumber = 0;
    auto step = [&](const QString &text) {
        m_pFileMask->SearchLabel->setText(text);
        RightPane::FillEventPoint("filter-step", stepNumber++);
    };
    step(tr("Creating fresh filter list..."));
    QCoreApplication::processEvents();
    BuildFilterList();
    if (g_FilterParentIds.isEmpty()) {
        ShowEmptyFilteredList();
    } else {
        step(tr("Removing duplicate entries..."));
        CopyNormalToFilteredStore();
        step(tr("Filtering files..."));
        PruneFilteredStore();
        step(tr("Marking items..."));
        ResetFilteredStoreChecks();
        step(tr("Updating list..."));
        UpdateFilterList();
        // FilteredListStore already holds the pruned tree, so copying it into LeftTree is all the
        // save it needs.
        RestoreFilteredTree();
        m_pane.PrepareRightPane(false);
        if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0)) {
            m_pane.ShowFolderInView(first);
            first->setExpanded(true);
        }
    }
    m_pFileMask->StopAnimation();
    m_pFileMask->hide();
    int rows = 0;
    ForEachItem(m_ui.LeftTree, [&](QTreeWidgetItem *) { ++rows; });
    // The summary uses BuildFilterList's totals and the rows now in LeftTree, which is zero rows
    // for an empty result.
    g_strSummaryFiltered = FormatScanSummary(FilteredBytes, FilteredFiles, uint32_t(rows));
    ShowScanSummaryText(m_ui.ScanSummaryLabel, g_strSummaryFiltered);
    // With no kept file, the player is stopped and every preview text is cleared.
    if (FilteredFiles == 0) {
        m_pane.StopPlayer();
        m_ui.ClickToPreviewLabel->hide();
        m_ui.ListClickToPreviewLabel->hide();
        for (QLabel *label : {m_ui.PreviewLabel, m_ui.PlayerTextLabel, m_ui.PlayerHostLabel})
            label->clear();
        m_pane.ShowClickToPreview();
    }
}
