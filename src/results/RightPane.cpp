// The views of the results window's right pane: which widgets each view shows, the switch between
// them, and the folder a list mode shows in them.

#include "results/RightPane.h"
#include "results/Browser.h"

#include "media/GlobalApp.h"
#include "media/ListMode.h"
#include "ui/WindowChrome.h"
#include "results/ImageItem.h"
#include "results/ResultIndex.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsLook.h"
#include "results/ResultsWidgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Keeps references only, so the widgets and the index must outlive the pane.
RightPane::RightPane(ResultsWidgets &ui, ResultIndex &index)
    : m_ui(ui)
    , m_index(index)
{
}

// The thumbnail worker's own destructor wakes it and waits for it.
RightPane::~RightPane() = default;

void RightPane::StartThumbnails()
{
    m_convertThread.Request();
}

// Judges by the first ThumbList item alone: its parent id is compared with column 1 of each
// selected LeftTree row. An empty list, or a first item that is not an ImageItem, answers false.
bool RightPane::ListShowsSelectedFolder() const
{
    if (m_ui.ThumbList->count() == 0)
        return false;
    const auto *item = dynamic_cast<const ImageItem *>(m_ui.ThumbList->item(0));
    if (!item)
        return false;
    for (QTreeWidgetItemIterator it(m_ui.LeftTree, QTreeWidgetItemIterator::Selected); *it; ++it)
        if ((*it)->text(1).toULongLong() == item->m_nParentId)
            return true;
    return false;
}

QTreeWidgetItem *RightPane::FirstSelectedFolder() const
{
    // The loop never advances: it only tests whether the iterator has a row and returns the first
    // selected one in tree order.
    for (QTreeWidgetItemIterator it(m_ui.LeftTree, QTreeWidgetItemIterator::Selected); *it;)
        return *it;
    return nullptr;
}

void RightPane::CheckViewButtons()
{
    m_ui.ThumbViewButton->setChecked(g_bThumbView);
    m_ui.ColumnViewButton->setChecked(g_bColumnView);
    m_ui.DetailsViewButton->setChecked(g_bDetailsView);
    m_ui.CoverFlowViewButton->setChecked(g_bCoverFlowView);
}

void RightPane::StopPlayer()
{
    if (stopPlayer)
        stopPlayer();
}

void RightPane::PrepareRightPane(bool forFileList)
{
    // Most branches depend on this: with no folder selected several views leave their widgets as
    // they already are.
    const bool rowSelected = FirstSelectedFolder() != nullptr;
    if (g_bDetailsView) {
        // A file-list prepare with nothing selected leaves the details view untouched.
        if (forFileList && !rowSelected)
            return;
        m_ui.ClickToPreviewLabel->hide();
        m_ui.ListClickToPreviewLabel->hide();
        m_ui.ThumbList->hide();
        m_ui.CoverFlow->hide();
        m_ui.ThumbList->clear();
        m_ui.PreviewFrame->show();
        m_ui.PreviewLabel->show();
        m_ui.RightTree->show();
    } else if (g_bThumbView) {
        if (rowSelected) {
            for (QWidget *w :
                 {static_cast<QWidget *>(m_ui.ClickToPreviewLabel), static_cast<QWidget *>(m_ui.PreviewFrame),
                  static_cast<QWidget *>(m_ui.RightTree), static_cast<QWidget *>(m_ui.PreviewLabel),
                  static_cast<QWidget *>(m_ui.PlayerTextLabel), static_cast<QWidget *>(m_ui.PlayerHostLabel),
                  static_cast<QWidget *>(m_ui.CoverFlow)})
                w->hide();
            m_ui.ThumbList->show();
        } else {
            m_ui.ClickToPreviewLabel->hide();
            m_ui.PreviewLabel->hide();
            m_ui.PreviewFrame->hide();
            // In icon view, a file-list prepare without a selection keeps the player host label as
            // it is.
            if (!forFileList)
                m_ui.PlayerHostLabel->hide();
        }
    } else if (g_bColumnView) {
        m_ui.ClickToPreviewLabel->hide();
        m_ui.PlayerHostLabel->hide();
        if (rowSelected) {
            m_ui.RightTree->hide();
            m_ui.PlayerTextLabel->hide();
            m_ui.CoverFlow->hide();
        }
        m_ui.PreviewFrame->show();
        m_ui.PreviewLabel->show();
        m_ui.ThumbList->show();
    } else if (g_bCoverFlowView) {
        m_ui.ThumbList->hide();
        m_ui.PreviewFrame->hide();
        m_ui.PreviewLabel->hide();
        // ThumbList is cleared here, as in the details branch, since neither view shows it and its
        // items would stay behind otherwise.
        m_ui.ThumbList->clear();
        m_ui.RightTree->show();
        m_ui.CoverFlow->show();
        m_ui.CoverFlowCaptionLabel->show();
    }
}

void RightPane::ShowFolderDetails(QTreeWidgetItem *folder)
{
    const qint64 id = folder->text(1).toLongLong();
    switch (theApp.g_nListMode) {
    case ListMode::NormalList:
        ShowRightTreeWidgetItem(folder);
        break;
    case ListMode::FileList: {
        // Column 7 holds the folder's depth in the by-type tree: 0 lists its categories, 1 lists
        // one category's types, and any deeper row lists the files of one type, its id then passed
        // as a type id.
        const uint level = folder->text(7).toUInt();
        if (level == 0)
            ShowFileListCategoryRows(id);
        else if (level == 1)
            ShowFileListTypeRows(id);
        else
            ShowRightTreeFileListItems(id);
        break;
    }
    case ListMode::FilteredList:
        ShowRightTreeFilteredItems(id);
        break;
    // Any other list mode shows nothing and leaves RightTree as it was.
    default:
        break;
    }
}

void RightPane::ShowFolderInView(QTreeWidgetItem *folder)
{
    if (!folder)
        return;
    // The flags are tried cover flow first, then icon or column; details is the fallback when
    // neither is set.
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

void RightPane::SwitchRightPaneView(View view)
{
    // While the program is busy, an extraction runs or another fill runs, the switch is refused;
    // the buttons are checked again so the clicked one does not stay on for a view that is not
    // shown.
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView) {
        CheckViewButtons();
        return;
    }
    // A click on the button of the view shown refills it, as a switch would.
    StopPlayer();
    g_bThumbView = view == View::Icons;
    g_bColumnView = view == View::Columns;
    g_bDetailsView = view == View::Details;
    // This switch always leaves the cover flow, which View does not name.
    g_bCoverFlowView = 0;
    CheckViewButtons();

    const float s = ScreenFactor();
    if (view == View::Details) {
        for (QWidget *w :
             {static_cast<QWidget *>(m_ui.ThumbSizeSlider), static_cast<QWidget *>(m_ui.ZoomOutLabel),
              static_cast<QWidget *>(m_ui.ZoomInLabel), static_cast<QWidget *>(m_ui.ClickToPreviewLabel),
              static_cast<QWidget *>(m_ui.ListClickToPreviewLabel), static_cast<QWidget *>(m_ui.ThumbList),
              static_cast<QWidget *>(m_ui.CoverFlow)})
            w->hide();
        m_ui.ThumbList->clear();
        m_ui.PreviewFrame->show();
        m_ui.PreviewLabel->show();
        m_ui.RightTree->show();
        // With no selection the first top-level folder is shown; with an empty tree only the
        // widgets change.
        QTreeWidgetItem *row = FirstSelectedFolder();
        if (!row)
            row = m_ui.LeftTree->topLevelItem(0);
        if (row)
            ShowFolderDetails(row);
        FocusShownView();
        return;
    }

    if (view == View::Icons) {
        for (QWidget *w :
             {static_cast<QWidget *>(m_ui.PreviewLabel), static_cast<QWidget *>(m_ui.PlayerTextLabel),
              static_cast<QWidget *>(m_ui.PlayerHostLabel), static_cast<QWidget *>(m_ui.ThumbSizeSlider),
              static_cast<QWidget *>(m_ui.ZoomOutLabel), static_cast<QWidget *>(m_ui.ZoomInLabel),
              static_cast<QWidget *>(m_ui.PreviewFrame), static_cast<QWidget *>(m_ui.RightTree),
              static_cast<QWidget *>(m_ui.CoverFlow)})
            w->hide();
        m_ui.ThumbList->show();
        m_ui.ThumbList->setViewMode(QListView::IconMode);
        const int edge = Scaled(62, s);
        m_ui.ThumbList->setIconSize(QSize(edge, edge));
    } else {
        for (QWidget *w :
             {static_cast<QWidget *>(m_ui.ThumbSizeSlider), static_cast<QWidget *>(m_ui.ZoomOutLabel),
              static_cast<QWidget *>(m_ui.ZoomInLabel), static_cast<QWidget *>(m_ui.PlayerTextLabel),
              static_cast<QWidget *>(m_ui.PlayerHostLabel), static_cast<QWidget *>(m_ui.RightTree),
              static_cast<QWidget *>(m_ui.CoverFlow)})
            w->hide();
        m_ui.PreviewLabel->show();
        m_ui.PreviewFrame->show();
        m_ui.ThumbList->show();
        m_ui.ThumbList->setViewMode(QListView::ListMode);
        const int edge = Scaled(16, s);
        m_ui.ThumbList->setIconSize(QSize(edge, edge));
        m_ui.ThumbList->setSpacing(Scaled(2, s));
    }
    // The rest of the list's set-up, as the window made it.
    m_ui.ThumbList->setResizeMode(QListView::Adjust);
    m_ui.ThumbList->setUniformItemSizes(true);
    m_ui.ThumbList->setSelectionRectVisible(true);
    m_ui.ThumbList->setSelectionMode(QAbstractItemView::SingleSelection);

    CurrentFolderItem = FirstSelectedFolder();
    if (!CurrentFolderItem) {
        // With no selection the first folder becomes the current one; selecting and at once
        // deselecting it leaves it unselected while the view lists its children.
        if (QTreeWidgetItem *first = m_ui.LeftTree->topLevelItem(0)) {
            first->setSelected(true);
            first->setSelected(false);
            CurrentFolderItem = first;
        }
    }
    // Only an empty LeftTree reaches here: the list's placeholder stands in for the preview
    // widgets.
    if (!CurrentFolderItem) {
        m_ui.ClickToPreviewLabel->hide();
        m_ui.PreviewLabel->hide();
        m_ui.PreviewFrame->hide();
        m_ui.ListClickToPreviewLabel->show();
        return;
    }
    m_ui.ListClickToPreviewLabel->hide();
    // Pending events run before the fill, so the widgets shown and hidden above take effect before
    // it starts.
    QCoreApplication::processEvents();
    if (CurrentFolderItem)
        ShowRightThumbAndListWidgetItem(CurrentFolderItem);
    FocusShownView();
}

void RightPane::FocusShownView()
{
    // The fill turns the clicked button off, which leaves the keyboard with the window: the arrow
    // keys move in the view the user chose.
    QWidget *view = g_bDetailsView ? static_cast<QWidget *>(m_ui.RightTree) : m_ui.ThumbList;
    // A hidden view cannot take focus, so focus stays where it is then.
    if (view->isVisible())
        view->setFocus(Qt::OtherFocusReason);
}
