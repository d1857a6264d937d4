#pragma once

#include <functional>

#include "results/PreviewWorkers.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdint>

class QTreeWidgetItem;
class ResultIndex;
class ResultsWidgets;

// The right pane of the results window: the details view (RightTree) of a folder in each list
// mode, the file list's type rows, the rows the cover flow lists, the icon and column views
// (ThumbList) with their thumbnail worker, the switch between the views and the preview area's
// placeholders.
//
// A fill copies the index values it lists under the results lock and lets go of it before it lets
// events run (FillEventPoint). g_bFillingView is 1 while a fill runs.
class RightPane
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    RightPane(ResultsWidgets &ui, ResultIndex &index);
    ~RightPane();
    RightPane(const RightPane &) = delete;
    RightPane &operator=(const RightPane &) = delete;

    // --- the details view (RightPaneDetails.cpp) ---
    // Details rows of every child of a folder-tree item (normal list).
    void ShowRightTreeWidgetItem(QTreeWidgetItem *item);
    // The normal-list rows of a folder-tree item without progress or events, for a jump to an entry.
    void ShowRightTreeForFolder(QTreeWidgetItem *folderItem);
    // Details rows of the files of one file type (file list).
    void ShowRightTreeFileListItems(qint64 typeId);
    // Details rows of a folder of the filtered list (the folder must be a row of LeftTree).
    void ShowRightTreeFilteredItems(qint64 folderId);
    // File list by type: the category rows below a key, and one row per file type of a category.
    void ShowFileListCategoryRows(qint64 parentKey);
    void ShowFileListTypeRows(qint64 categoryId);
    // Details rows of a folder-tree item as the cover flow lists them (unsorted there), writing the
    // folder's check to the rows' marks; the slides come with the cover flow.
    void ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *item);
    // Selects the row of RightTree whose id is g_nSelectedEntryId, else the first row (whose id it
    // then keeps), and scrolls to it.
    void SelectRememberedRow();
    // Every fill that lets events run does so here: g_fillEventHook hears of the point first.
    static void FillEventPoint(const char *fill, qint64 position);

    // --- the icon and column views (RightPaneIcons.cpp) ---
    // Icon or column view of a folder-tree item's children (whichever of the two is current).
    void ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item);
    // Sets the check box and mark value of every ThumbList item from a MarkState (any other value
    // unmarks).
    void SetThumbItemsMark(int state);
    // The cell of an icon-view item at thumbnail-slider value `sliderValue` (0 for a fill): the
    // scaled 100 x 90 plus the value, wide enough for a camera's file name.
    QSize IconCellSize(int sliderValue) const;
    // Gives every ThumbList item the cell `cell` and shows its name in it again: whole when it
    // fits, else elided in the middle.
    void SetIconCellSize(QSize cell);
    // Whether ThumbList shows the children of the folder selected in LeftTree.
    bool ListShowsSelectedFolder() const;
    // Starts (or wakes) the thumbnail worker of the icon view.
    void StartThumbnails();
    QConvertImageThread &ThumbnailWorker() { return m_convertThread; }

    // --- the preview area's placeholders ---
    void ShowClickToPreview();
    void ShowNoPreview();
    // Stops the window's media player (through the hook the window sets).
    void StopPlayer();
    std::function<void()> stopPlayer;

    // --- switching views (RightPane.cpp) ---
    enum class View
    {
        Icons,
        Columns,
        Details,
    };
    // Shows `view` for the selected folder (or the first); a click on the button of the view shown
    // refills it. Refused while work runs.
    void SwitchRightPaneView(View view);
    // The widgets of the current view before a list mode shows its first folder.
    void PrepareRightPane(bool forFileList);
    // The details of a folder-tree item in the current list mode.
    void ShowFolderDetails(QTreeWidgetItem *folder);
    // A folder-tree item in the current view (it becomes CurrentFolderItem).
    void ShowFolderInView(QTreeWidgetItem *folder);
    // Checks the button of the view the flags name and unchecks the others; the fills call it as
    // they hand the buttons back, so the button shown active is the view's whatever filled it.
    void CheckViewButtons();
    QTreeWidgetItem *FirstSelectedFolder() const;

    // The folder-tree row whose contents the icon and column views show.
    QTreeWidgetItem *CurrentFolderItem = nullptr;

private:
    // Gives the keyboard to the list of the view just shown.
    void FocusShownView();

    ResultsWidgets &m_ui;
    ResultIndex &m_index;
    QConvertImageThread m_convertThread;
};
