// The window's operations that one of its parts carries out, handed to that part under the names
// the slots, the other windows and the tests know.

#include "results/ScanResults.h"

#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "results/FileMask.h"
#include "results/ItemIcons.h"
#include "results/ListModes.h"
#include "results/ResultIndex.h"
#include "results/ResultsLook.h"
#include "results/RightPane.h"
#include "results/ScanEnd.h"

#include <QListWidget>
#include <QTimer>

// --- the result store and the file-type catalogue ---

void ScanResults::CreateRootEntry(FsCode fsCode)
{
    // Each call in this group forwards to the result index m_index, which holds the found entries
    // and the file-type catalogue; the window adds no checks of its own, so any precondition is
    // the index's.
    m_index->CreateRootEntry(fsCode);
}

void ScanResults::AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind)
{
    m_index->AddFoundEntry(entry, name, fsCode, kind);
}

// Frees the stored results, then drops the filter the list modes built from them, then empties the
// icon cache; ItemIcons is called statically, so its cache belongs to the class rather than to
// this window.
void ScanResults::FreeResults()
{
    m_index->FreeResults();
    m_modes->ForgetFilter();
    ItemIcons::Clear();
}

// The raw-recovery folder report maps onto AddRawFolder; the untyped entry pointer, the name and
// the type byte pass through unchanged.
void ScanResults::GetDirRawRecovery(void *myEntry, const QString &bFileName, char bFileType)
{
    m_index->AddRawFolder(myEntry, bFileName, bFileType);
}

// Overloaded: with no arguments it sets the raw root, and with a type and an id it sets that raw
// category instead.
void ScanResults::SetDirTreeItem()
{
    m_index->SetRawRoot();
}

void ScanResults::SetDirTreeItem(char bType, uint bFileId)
{
    m_index->SetRawCategory(bType, bFileId);
}

// An empty name emits nothing, yet the folder counts are shown on every call, so a call with an
// empty string only refreshes the counts.
void ScanResults::GetFileFoundForPID(const QString &strFileFound)
{
    if (!strFileFound.isEmpty())
        emit SetFolderFound(strFileFound);
    m_index->ShowFolderCounts();
}

QTreeWidgetItem *ScanResults::FolderRow(uint64_t id) const
{
    return m_index->FolderRow(id);
}

void ScanResults::ForgetFolderRows()
{
    m_index->ForgetFolderRows();
}

uint64_t ScanResults::GetFileTypeId(const QString &name)
{
    return m_index->GetFileTypeId(name);
}

// These three judge by the name alone through free functions and use none of the window's state.
bool ScanResults::IsJpegFile(const QString &name)
{
    return IsJpegFileName(name);
}

bool ScanResults::IsCameraPhotoFile(const QString &name)
{
    return IsCameraPhotoFileName(name);
}

uint64_t ScanResults::GetThumbnailGroup(const QString &name)
{
    return ThumbnailGroupOf(name);
}

void ScanResults::FillFileTypeTree()
{
    m_index->FillFileTypeTree();
}

int64_t ScanResults::LastFileTypeId() const
{
    return m_index->LastFileTypeId();
}

QString ScanResults::GetExtensionName(uint nExtID)
{
    return m_index->GetExtensionName(nExtID);
}

// ItemIcons::Icon gets the name, attributes, deleted flag and category; IsIconCached asks the same
// static cache that FreeResults clears.
QIcon ScanResults::ItemIcon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category)
{
    return ItemIcons::Icon(name, attributes, deleted, category);
}

bool ScanResults::IsIconCached(const QString &key)
{
    return ItemIcons::IsCached(key);
}

QString ScanResults::SizeText(uint64_t bytes)
{
    return EntrySizeText(bytes);
}

// --- the end of a scan ---

void ScanResults::OnAbortProcess()
{
    // The end-of-scan part m_end handles the abort, the completion and the nothing-found notices;
    // these four only forward to it.
    m_end->OnAbortProcess();
}

void ScanResults::SetIfNothingFound()
{
    m_end->SetIfNothingFound();
}

void ScanResults::SetIfNothingOnAbort()
{
    m_end->SetIfNothingOnAbort();
}

void ScanResults::OnCompleteProcess()
{
    m_end->OnCompleteProcess();
}

// --- check marks ---

void ScanResults::CheckedRightTreeWidgetItem(QTreeWidgetItem *item, int column)
{
    // Check marks are kept by m_marks; every call in this group forwards to it with its arguments
    // unchanged.
    m_marks->CheckedRightTreeWidgetItem(item, column);
}

void ScanResults::ApplyFolderCheck(QTreeWidgetItem *folderItem)
{
    m_marks->ApplyFolderCheck(folderItem);
}

void ScanResults::UpdateParentCheckState(QTreeWidgetItem *folderItem)
{
    m_marks->UpdateParentCheckState(folderItem);
}

void ScanResults::SetSubtreeMark(QTreeWidgetItem *folderItem, uint8_t state)
{
    m_marks->SetSubtreeMark(folderItem, state);
}

void ScanResults::SetEntryMark(qint64 id, uint8_t state)
{
    m_marks->SetEntryMark(id, state);
}

void ScanResults::SetFileMark(qint64 id, uint8_t state)
{
    m_marks->SetFileMark(id, state);
}

qint64 ScanResults::GetParentOfEntry(qint64 id, quint8 attributeMask) const
{
    return m_marks->GetParentOfEntry(id, attributeMask);
}

void ScanResults::MarkAllEntries(uint8_t state)
{
    m_marks->MarkAllEntries(state);
}

void ScanResults::CountMarkedFolders()
{
    m_marks->CountMarkedFolders();
}

void ScanResults::SyncFolderCheckCodes()
{
    m_marks->SyncFolderCheckCodes();
}

void ScanResults::RefreshRecoverAndCheckCodes()
{
    m_marks->RefreshRecoverAndCheckCodes();
}

int ScanResults::GetRootParentId() const
{
    return m_marks->GetRootParentId();
}

void ScanResults::ShowMarkedSummary()
{
    m_marks->ShowMarkedSummary();
}

void ScanResults::PublishMarkedCounts()
{
    m_marks->PublishMarkedCounts();
}

void ScanResults::UncheckAllItems()
{
    m_marks->UncheckAllItems();
}

void ScanResults::ClearAllChecks()
{
    m_marks->ClearAllChecks();
}

// The reference comes from m_marks; copy the counters if they must outlive that part.
const ListModeCounters &ScanResults::Counters(int listMode) const
{
    return m_marks->Counters(listMode);
}

uint32_t ScanResults::MarkedFoldersShown() const
{
    return m_marks->MarkedFoldersShown();
}

// --- list modes and the filtered list ---

void ScanResults::OnNormalList()
{
    // The list modes, the saved tree of each mode and the filtered list are kept by m_modes, and
    // this group forwards to it.
    m_modes->OnNormalList();
}

void ScanResults::OnFileList()
{
    m_modes->OnFileList();
}

void ScanResults::OnFilteredList()
{
    m_modes->OnFilteredList();
}

void ScanResults::OnFilterStart()
{
    m_modes->OnFilterStart();
}

FileMask *ScanResults::BusyPanel() const
{
    return m_modes->BusyPanel();
}

// Static on ListModes, so it needs no window and works on any of the saved stores passed in.
bool ScanResults::StoreHasItems(const QTreeWidget *store)
{
    return ListModes::StoreHasItems(store);
}

void ScanResults::CopyTreeItems(QTreeWidget *source, QTreeWidget *target)
{
    m_modes->CopyTreeItems(source, target);
}

bool ScanResults::HasFileListTree() const
{
    return m_modes->HasFileListTree();
}

bool ScanResults::HasFilteredTree() const
{
    return m_modes->HasFilteredTree();
}

void ScanResults::SaveNormalTree()
{
    m_modes->SaveNormalTree();
}

void ScanResults::SaveFileListTree()
{
    m_modes->SaveFileListTree();
}

void ScanResults::SaveFilteredTree()
{
    m_modes->SaveFilteredTree();
}

void ScanResults::RestoreNormalTree()
{
    m_modes->RestoreNormalTree();
}

void ScanResults::RestoreFileListTree()
{
    m_modes->RestoreFileListTree();
}

void ScanResults::RestoreFilteredTree()
{
    m_modes->RestoreFilteredTree();
}

void ScanResults::CopyNormalToFilteredStore()
{
    m_modes->CopyNormalToFilteredStore();
}

void ScanResults::ResetFilteredStoreChecks()
{
    m_modes->ResetFilteredStoreChecks();
}

void ScanResults::BuildFilterList()
{
    m_modes->BuildFilterList();
}

void ScanResults::PruneFilteredStore()
{
    m_modes->PruneFilteredStore();
}

void ScanResults::UpdateFilterList()
{
    m_modes->UpdateFilterList();
}

void ScanResults::ClearFilterFlags()
{
    m_modes->ClearFilterFlags();
}

void ScanResults::SetInFilteredList(qint64 id, quint8 flag)
{
    m_modes->SetInFilteredList(id, flag);
}

// These three read m_modes' members directly rather than through methods; FilterIds hands out a
// non-const reference, so a caller's change goes straight into the list m_modes keeps.
uint64_t ScanResults::FilteredBytes() const
{
    return m_modes->FilteredBytes;
}

uint32_t ScanResults::FilteredFiles() const
{
    return m_modes->FilteredFiles;
}

QList<uint64_t> &ScanResults::FilterIds()
{
    return m_modes->m_FilterIds;
}

// --- the right pane ---

void ScanResults::OnThumbViewClicked()
{
    // The three view buttons each select one RightPane view through the same switch call.
    m_pane->SwitchRightPaneView(RightPane::View::Icons);
}

void ScanResults::OnColumnViewClicked()
{
    m_pane->SwitchRightPaneView(RightPane::View::Columns);
}

void ScanResults::OnDetailsViewClicked()
{
    m_pane->SwitchRightPaneView(RightPane::View::Details);
}

QTreeWidgetItem *ScanResults::CurrentFolderItem() const
{
    // Read from the pane's field as it stands, not computed here.
    return m_pane->CurrentFolderItem;
}

void ScanResults::ShowRightTreeWidgetItem(QTreeWidgetItem *item)
{
    m_pane->ShowRightTreeWidgetItem(item);
}

void ScanResults::ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item)
{
    m_pane->ShowRightThumbAndListWidgetItem(item);
}

void ScanResults::ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *item)
{
    m_pane->ShowRightTreeAndCoverFlowItem(item);
}

void ScanResults::ShowRightTreeFileListItems(qint64 typeId)
{
    m_pane->ShowRightTreeFileListItems(typeId);
}

void ScanResults::ShowRightTreeFilteredItems(qint64 folderId)
{
    m_pane->ShowRightTreeFilteredItems(folderId);
}

void ScanResults::ShowFileListCategoryRows(qint64 parentKey)
{
    m_pane->ShowFileListCategoryRows(parentKey);
}

void ScanResults::ShowFileListTypeRows(qint64 categoryId)
{
    m_pane->ShowFileListTypeRows(categoryId);
}

void ScanResults::ShowRightTreeForFolder(QTreeWidgetItem *folderItem)
{
    m_pane->ShowRightTreeForFolder(folderItem);
}

void ScanResults::SetThumbItemsMark(int state)
{
    m_pane->SetThumbItemsMark(state);
}

void ScanResults::ShowClickToPreview()
{
    m_pane->ShowClickToPreview();
}

void ScanResults::ShowNoPreview()
{
    m_pane->ShowNoPreview();
}

void ScanResults::SelectRememberedRow()
{
    m_pane->SelectRememberedRow();
}

// Static on RightPane: no pane instance is used.
void ScanResults::FillEventPoint(const char *fill, qint64 position)
{
    RightPane::FillEventPoint(fill, position);
}

// Acts only while the thumbnail view is on and the ShowThumbPreview setting is true; if either is
// false, the sizes are left unchanged.
void ScanResults::OnThumbSliderValueUpdate(int value)
{
    if (!g_bThumbView)
        return;
    if (!ReadUserBool(UserSettingsKey::ShowThumbPreview))
        return;
    // Width and height get the same value, 62 scaled by the screen factor plus the slider value,
    // truncated to int: a factor of 1.5 and a value of 20 give int(93 + 20) = 113.
    const float f = ScreenFactor();
    g_nThumbIconWidth = int(62 * f + value);
    g_nThumbIconHeight = int(62 * f + value);
    m_pane->SetIconCellSize(m_pane->IconCellSize(value));
    // The zero-delay timer runs the thumbnail restart from the event loop after this slot returns;
    // with this as the context object, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { OnVerticalSliderChangedThread(); });
}

void ScanResults::OnStepChange(int value)
{
    // Nothing is restarted while g_bFillingView is set, nor for a value of 0, nor when thumbnail
    // previews are turned off in the settings.
    if (g_bFillingView)
        return;
    if (ReadUserBool(UserSettingsKey::ShowThumbPreview) && value != 0)
        QTimer::singleShot(0, this, [this] { OnVerticalSliderChangedThread(); });
}

// Reached through the zero-delay timers above, on the GUI thread; it only starts the pane's
// thumbnail work.
void ScanResults::OnVerticalSliderChangedThread()
{
    m_pane->StartThumbnails();
}
