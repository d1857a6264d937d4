// Stand-ins for the right-pane fills, which are built next to this code: each keeps the call the
// list modes and clicks make and fills nothing. Removed once the real fills are in.

#include "results/ScanResults.h"

uint64_t g_nShownFolderId = 0;
uint64_t g_nSelectedEntryId = 0;

void ScanResults::ShowRightTreeWidgetItem(QTreeWidgetItem *) {}
void ScanResults::ShowRightThumbAndListWidgetItem(QTreeWidgetItem *) {}
void ScanResults::ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *) {}
void ScanResults::ShowRightTreeForFolder(QTreeWidgetItem *) {}
void ScanResults::ShowFileListCategoryRows(qint64) {}
void ScanResults::ShowFileListTypeRows(qint64) {}
void ScanResults::ShowRightTreeFileListItems(qint64) {}
void ScanResults::ShowRightTreeFilteredItems(qint64) {}
void ScanResults::SetThumbItemsMark(int) {}

bool ScanResults::ListShowsSelectedFolder() const
{
    return false;
}
