// Clicks, double clicks and keys on the folder tree and the right pane, and the first display of
// the results when a scan ends.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "carving/RawFileSys.h"
#include "results/DetailsRow.h"
#include "results/ImageItem.h"
#include "results/ListModes.h"
#include "results/ResultIndex.h"
#include "results/ResultsLook.h"
#include "results/RightPane.h"
#include "results/WindowReads.h"
#include "results/ScanResults.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

uint8_t g_bAutoSelection = 0;

namespace {

QTreeWidgetItem *RowWith(QTreeWidget *tree, int column, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(column) == text)
            return *it;
    return nullptr;
}

Qt::CheckState RecordedState(const QTreeWidgetItem *row)
{
    const uint code = row->text(5).toUInt();
    return code == 1 ? Qt::Checked : code == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Photo type names the first display looks for after a signature scan.
bool IsPhotoTypeName(const QString &name)
{
    static const QStringList kTypes = {
        QStringLiteral("NEF"),  QStringLiteral("CRW"), QStringLiteral("CR2"),  QStringLiteral("ORF"),
        QStringLiteral("SR2"),  QStringLiteral("SRF"), QStringLiteral("K25"),  QStringLiteral("KDC"),
        QStringLiteral("DCR"),  QStringLiteral("RAF"), QStringLiteral("MRW"),  QStringLiteral("PEF"),
        QStringLiteral("JPEG"), QStringLiteral("JPG"), QStringLiteral("TIFF"), QStringLiteral("TIF"),
        QStringLiteral("PNG"),  QStringLiteral("BMP"), QStringLiteral("GIF"),  QStringLiteral("ARW"),
        QStringLiteral("DNG"),  QStringLiteral("ERF"), QStringLiteral("NRW"),  QStringLiteral("MOS"),
        QStringLiteral("RAW"),  QStringLiteral("X3F")};
    return kTypes.contains(name.toUpper());
}

// The type name of a raw-scan result folder: its caption before " (", trimmed.
QString TypeNameOf(const QTreeWidgetItem *row)
{
    const QString text = row->text(0);
    const qsizetype cut = text.indexOf(QLatin1String(" ("));
    return (cut < 0 ? text : text.left(cut)).trimmed();
}

bool IsRawCategoryParent(const QTreeWidgetItem *row)
{
    const uint64_t parent = row->text(2).toULongLong();
    return parent == RawCategoryFolderIdPhoto || parent == RawCategoryFolderIdAudio ||
           parent == RawCategoryFolderIdVideo;
}

} // namespace

// --- clicks ---

void ScanResults::OnRightTreeWidgetItemShow(QTreeWidgetItem *row, int)
{
    if (!row)
        return;
    if (g_bFillingView) {
        row->setSelected(false);
        row->setCheckState(0, RecordedState(row));
        if (QTreeWidgetItem *shown = m_index->FolderRow(g_nShownFolderId))
            shown->setSelected(true);
        return;
    }
    g_nShownFolderId = row->text(1).toULongLong();
    if (theApp.g_bBusy) {
        row->setCheckState(0, Qt::Unchecked);
        return;
    }
    if (g_bExtracting) {
        row->setSelected(false);
        row->setCheckState(0, RecordedState(row));
        return;
    }

    const Qt::CheckState check = row->checkState(0);
    const uint code = row->text(5).toUInt();
    const bool changed = (check == Qt::Checked && code != 1) || (check == Qt::Unchecked && code != 0);
    if (changed) {
        g_MarkedBytesShown = 0;
        g_MarkedFilesShown = 0;
        g_MarkedFoldersShown = 0;
        RecoverButton->setEnabled(true);
        MarkedSummaryLabel->clear();
        ApplyFolderCheck(row);
        CountMarkedFolders();
    }

    // A click on a row's check box leaves the tree's highlight where it was; the folder shown is the
    // row clicked, so the tree highlights it too.
    if (row->treeWidget() == LeftTree && (!row->isSelected() || LeftTree->currentItem() != row))
        LeftTree->setCurrentItem(row);
    if ((g_bThumbView || g_bColumnView) && m_pane->ListShowsSelectedFolder())
        SetThumbItemsMark(MarkStateOf(RecordedState(row)));
    else
        ShowFolderOfRow(row);

    PublishMarkedCounts();
    ShowMarkedSummary();
    if (changed)
        RefreshRecoverAndCheckCodes();
}

void ScanResults::ShowFolderOfRow(QTreeWidgetItem *row)
{
    m_pane->CurrentFolderItem = row;
    if (g_bThumbView || g_bColumnView) {
        ShowRightThumbAndListWidgetItem(row);
    } else if (g_bCoverFlowView) {
        ClickToPreviewLabel->hide();
        ShowRightTreeAndCoverFlowItem(row);
    } else {
        m_pane->ShowFolderDetails(row);
    }
}

void ScanResults::OpenFolderContents(QTreeWidgetItem *row, int)
{
    if (!row || theApp.g_bBusy || g_bExtracting)
        return;
    const QString type = row->text(1).trimmed();
    if (type == QLatin1String("File") || type == QLatin1String("Deleted File"))
        return;
    // The whole id is compared: an id of 2^32 or more finds its own folder, never another one.
    const uint64_t id = row->text(2).toULongLong();
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        QTreeWidgetItem *folder = *it;
        if (folder->text(1).toULongLong() != id)
            continue;
        LeftTree->clearSelection();
        folder->setSelected(true);
        ShowRightTreeAndCoverFlowItem(folder);
        return;
    }
}

// --- the icon and column list ---

void ScanResults::CheckedListWidgetItem(QListWidgetItem *listItem)
{
    auto *item = dynamic_cast<ImageItem *>(listItem);
    if (!item || theApp.g_bBusy || g_bExtracting)
        return;
    const Qt::CheckState check = item->checkState();
    const int code = check == Qt::Checked ? 1 : check == Qt::PartiallyChecked ? 2 : 0;
    // A folder's icon acts on its folder.
    if (QTreeWidgetItem *folder = RowWith(LeftTree, 1, QString::number(item->m_nId))) {
        item->m_nCheckCode = code;
        folder->setCheckState(0, check);
        ApplyFolderCheck(folder);
    }
    if (item->m_bAttributes & FatAttribute::Archive) {
        item->m_nCheckCode = check == Qt::Checked ? 1 : 0;
        SetFileMark(qint64(item->m_nId), check == Qt::Checked ? MarkState::Marked : MarkState::Unmarked);
    }
    QTreeWidgetItem *shown = RowWith(LeftTree, 1, QString::number(item->m_nParentId));
    if (shown && check != Qt::PartiallyChecked) {
        bool mixed = false;
        for (int i = 0; i < ThumbList->count() && !mixed; ++i) {
            const Qt::CheckState other = ThumbList->item(i)->checkState();
            mixed = other == Qt::PartiallyChecked ||
                    other == (check == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        const Qt::CheckState folderState = mixed ? Qt::PartiallyChecked : check;
        shown->setCheckState(0, folderState);
        SetEntryMark(qint64(item->m_nParentId), MarkStateOf(folderState));
        UpdateParentCheckState(shown);
    }
    CountMarkedFolders();
}

void ScanResults::ListItemSelectionChanged(QListWidgetItem *listItem)
{
    auto *item = dynamic_cast<ImageItem *>(listItem);
    if (!item)
        return;
    if (g_bFillingView || g_bExtracting) {
        item->setCheckState(item->m_nCheckCode == 1   ? Qt::Checked
                            : item->m_nCheckCode == 2 ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
        return;
    }
    const Qt::CheckState check = item->checkState();
    const bool toChecked = check == Qt::Checked && item->m_nCheckCode != 1;
    const bool toUnchecked = check == Qt::Unchecked && item->m_nCheckCode != 0;
    if (toChecked || toUnchecked) {
        item->m_nCheckCode = toChecked ? 1 : 0;
        const int mode = theApp.g_nListMode;
        m_index->Locked([&] {
            DosDirRef *ref = theApp.g_EntryById.value(item->m_nId, nullptr);
            if (ref && (ref->pEntry->bAttributes & FatAttribute::Archive) &&
                (mode != ListMode::FilteredList || ref->pEntry->bInFilteredList)) {
                if (uint8_t *mark = MarkByte(*ref->pEntry, mode))
                    *mark = toChecked ? MarkState::Marked : MarkState::Unmarked;
            }
        });
        CheckedListWidgetItem(item);
    }
    PublishMarkedCounts();
    RefreshRecoverAndCheckCodes();
    ShowMarkedSummary();
}

void ScanResults::OpenFolderContentsInColumnView(QListWidgetItem *listItem)
{
    auto *item = dynamic_cast<ImageItem *>(listItem);
    if (!item || g_bFillingView || g_bExtracting || theApp.g_bBusy ||
        (item->m_bAttributes & FatAttribute::Archive))
        return;
    uint64_t id = 0;
    const bool folder = m_index->Locked([&] {
        DosDirRef *ref = theApp.g_EntryById.value(item->m_nId, nullptr);
        if (!ref || !(ref->pEntry->bAttributes & FatAttribute::Folder))
            return false;
        id = theApp.g_nListMode == ListMode::FileList ? ref->pEntry->nFileListId : ref->pEntry->nId;
        return true;
    });
    if (!folder)
        return;
    // The whole id is compared, so an id of 2^32 or more never finds a folder by its low half.
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        if ((*it)->text(1).toULongLong() != id)
            continue;
        LeftTree->clearSelection();
        (*it)->setSelected(true);
        m_pane->CurrentFolderItem = *it;
        ShowRightThumbAndListWidgetItem(*it);
        return;
    }
}

// --- keys ---

void ScanResults::ActivateSelectedFolder()
{
    if (QTreeWidgetItem *row = m_pane->FirstSelectedFolder())
        OnRightTreeWidgetItemShow(row, 0);
}

void ScanResults::ShowHighlightedFolder()
{
    QTreeWidgetItem *row = m_pane->FirstSelectedFolder();
    if (!row)
        return;
    if (g_bFillingView || g_bExtracting || theApp.g_bBusy) {
        // Nothing is shown while work runs: the highlight goes back to the folder shown.
        if (QTreeWidgetItem *shown = m_index->FolderRow(g_nShownFolderId))
            LeftTree->setCurrentItem(shown);
        else
            row->setSelected(false);
        return;
    }
    g_nShownFolderId = row->text(1).toULongLong();
    // As after a click that changes no box: a list that shows the folder already stays as it is.
    if ((g_bThumbView || g_bColumnView) && m_pane->ListShowsSelectedFolder())
        return;
    ShowFolderOfRow(row);
    PublishMarkedCounts();
    ShowMarkedSummary();
}

void ScanResults::ToggleSelectedRightRow()
{
    for (QTreeWidgetItemIterator it(RightTree, QTreeWidgetItemIterator::Selected); *it;) {
        CheckedRightTreeWidgetItem(*it, 0);
        return;
    }
}

void ScanResults::ActivateSelectedListItem()
{
    for (int i = 0; i < ThumbList->count(); ++i) {
        if (ThumbList->item(i)->isSelected()) {
            ListItemSelectionChanged(ThumbList->item(i));
            return;
        }
    }
}

void MyLeftTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (g_bFillingView || g_bExtracting) {
        event->ignore();
        return;
    }
    const QTreeWidgetItem *before = currentItem();
    QTreeWidget::keyPressEvent(event);
    if (!g_pScanResults)
        return;
    if (event->key() == Qt::Key_Space)
        g_pScanResults->ActivateSelectedFolder();
    else if (currentItem() != before) // arrows, pages, Home, End or a typed name moved the highlight
        g_pScanResults->ShowHighlightedFolder();
}

void MyLeftTreeWidget::mousePressEvent(QMouseEvent *event)
{
    m_pressedRow = itemAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void MyLeftTreeWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const QTreeWidgetItem *pressed = m_pressedRow;
    m_pressedRow = nullptr;
    QTreeWidget::mouseReleaseEvent(event);
    // A release on the row pressed is a click, which shows the row; one on another row is a drag
    // that left the highlight where it ended.
    const QTreeWidgetItem *released = itemAt(event->position().toPoint());
    if (g_pScanResults && event->button() == Qt::LeftButton && pressed && released != pressed &&
        currentItem() != pressed)
        g_pScanResults->ShowHighlightedFolder();
}

QModelIndex MyLeftTreeWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Left and Right on a row that has nothing to open, close or go to scroll the view sideways by
    // a step. The names' column is far wider than the view, so Right would scroll the names out of
    // sight and leave only the highlight: a key may scroll back towards the names, never away.
    QScrollBar *sideways = horizontalScrollBar();
    const int before = sideways->value();
    const QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
    if (sideways->value() > before)
        sideways->setValue(before);
    return next;
}

void MyRightTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (g_bFillingView || g_bExtracting) {
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space && g_pScanResults)
        g_pScanResults->ToggleSelectedRightRow();
}

void MyListWidget::keyPressEvent(QKeyEvent *event)
{
    QListWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space && g_pScanResults)
        g_pScanResults->ActivateSelectedListItem();
}

// --- the first display after a scan ---

void ScanResults::ShowRootChild()
{
    if (m_index->Empty())
        return;
    if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
        if (first->checkState(0) != Qt::Checked)
            first->setCheckState(0, Qt::Unchecked);
    }
    if (QTreeWidgetItem *selected = m_pane->FirstSelectedFolder())
        selected->setSelected(false);

    ShowFirstResults();

    RecoverButton->setEnabled(true);
    RecoverButton->show();
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton})
        button->setEnabled(true);
    ThumbViewButton->setChecked(false);
    ColumnViewButton->setChecked(false);
    DetailsViewButton->setChecked(true);
    CoverFlowViewButton->setChecked(false);

    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it)
        if (IsRawCategoryParent(*it))
            (*it)->setExpanded(true);

    theApp.g_nListMode = ListMode::NormalList;
    if (theApp.g_bListModesEnabled) {
        SaveNormalTree();
        ListModeStripLabel->show();
        for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton}) {
            button->show();
            button->setEnabled(true);
        }
        m_modes->CheckListModeButtons(ListMode::NormalList);
    }
}

void ScanResults::ShowFirstResults()
{
    g_bAutoSelection = 1;
    if (CurrentDateSource() != DateSource::Text) {
        ShowFileSystemRoot();
        return;
    }
    // A signature scan: the first JPEG folder, else any photo folder of a known type, else any
    // photo folder, else any audio or video folder.
    const auto passes = {
        +[](const QTreeWidgetItem *row) {
            return row->text(2).toULongLong() == RawCategoryFolderIdPhoto &&
                   TypeNameOf(row).contains(QLatin1String("JPEG"));
        },
        +[](const QTreeWidgetItem *row) {
            return row->text(2).toULongLong() == RawCategoryFolderIdPhoto && IsPhotoTypeName(TypeNameOf(row));
        },
        +[](const QTreeWidgetItem *row) { return row->text(2).toULongLong() == RawCategoryFolderIdPhoto; },
        +[](const QTreeWidgetItem *row) {
            const uint64_t parent = row->text(2).toULongLong();
            return parent == RawCategoryFolderIdAudio || parent == RawCategoryFolderIdVideo;
        },
    };
    int pass = 0;
    for (auto qualifies : passes) {
        ++pass;
        for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
            QTreeWidgetItem *row = *it;
            if (!qualifies(row))
                continue;
            row->setSelected(true);
            LeftTree->setCurrentItem(row);
            ShowRightTreeWidgetItem(row);
            if (pass <= 2)
                ShowFirstPreview();
            return;
        }
    }
}

void ScanResults::ShowFileSystemRoot()
{
    const float f = ScreenFactor();
    const int edge = Scaled(16, f);
    RightTree->setIconSize(QSize(edge, edge));
    RightTree->clear();
    m_pane->StopPlayer();
    PlayerHostLabel->hide();
    PlayerTextLabel->hide();
    PreviewLabel->setPixmap(QPixmap());
    PreviewLabel->show();
    g_bFillingView = 1;

    uint64_t rootId = 0;
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        const QString parent = (*it)->text(2);
        if (parent == QLatin1String("0") || parent == QLatin1String("-1") ||
            parent == QString::number(~uint64_t(0))) {
            rootId = (*it)->text(1).toULongLong();
            break;
        }
    }
    g_nShownFolderId = rootId;

    const QList<QPushButton *> locked = {ThumbViewButton,     ColumnViewButton, DetailsViewButton,
                                         CoverFlowViewButton, AboutButton,      PreferencesButton,
                                         BackButton};
    for (QPushButton *button : locked)
        button->setEnabled(false);
    QCoreApplication::processEvents();
    LoadPicture(PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    PreviewLabel->show();

    const QList<DosDirRef *> children = m_index->ChildrenOf(rootId);
    ExtractProgressBar->show();
    ExtractProgressBar->reset();
    ExtractProgressBar->setMaximum(int(qMin<qsizetype>(children.size(), INT_MAX)));

    // Rows are made detached and inserted at once, with sorting and updates off meanwhile: sorting
    // a growing list costs a sort per insertion.
    RightTree->setSortingEnabled(false);
    RightTree->setUpdatesEnabled(false);
    const DateSource dates = CurrentDateSource();
    const int rowEdge = Scaled(18, f);
    RowIcons icons;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i <= 10 || i % 50 == 0) {
            ExtractProgressBar->setValue(int(i));
            FillEventPoint("root-display", i);
        }
        // The record is read under the lock (a resume may still be writing marks), the row made
        // from the copy.
        const DosDir entry = m_index->Locked([&] { return *children[i]->pEntry; });
        DetailsRow *row = MakeDetailsRow(*m_index, icons, entry, ListMode::NormalList, dates, rowEdge);
        if (i == 0)
            CoverFlowCaptionLabel->setText(row->text(0));
        rows.append(row);
    }
    RightTree->addTopLevelItems(rows);
    RightTree->setSortingEnabled(!g_bCoverFlowView);
    RightTree->setUpdatesEnabled(true);
    ExtractProgressBar->hide();
    PreviewLabel->show();

    bool previewed = false;
    const QList<uint64_t> candidates = m_index->PreviewCandidates();
    const FirstPreviewWalk walk;
    for (uint64_t id : std::as_const(candidates)) {
        if (m_reads->Superseded() || !walk.GoesOn())
            break;
        if (id == 0 || !PreviewEntryById(id, walk))
            continue;
        g_nSelectedEntryId = id;
        // The folder's rows replace the root's, and the picture shown stays: the file is not read
        // again for the preview of its row (on a failing disk, its unreadable part a second time).
        const QPixmap picture = PreviewLabel->pixmap();
        RevealEntry(m_index->ParentOf(id), id);
        ShowPreviewPicture(picture);
        g_bAutoSelection = 0;
        previewed = true;
        break;
    }
    // A selection the user made while the first preview loaded is shown instead.
    if (!previewed && !m_reads->Superseded()) {
        if (QTreeWidgetItem *first = RightTree->topLevelItem(0)) {
            first->setSelected(true);
            g_nSelectedEntryId = first->text(2).toULongLong();
            RightTree->scrollToItem(first);
        }
        ShowClickToPreview();
    }

    for (QPushButton *button : locked)
        button->setEnabled(true);
    RecoverButton->setEnabled(true);
    g_bFillingView = 0;
}

void ScanResults::RevealEntry(uint64_t folderId, uint64_t entryId)
{
    LeftTree->clearSelection();
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        QTreeWidgetItem *folder = *it;
        if (folder->text(1).toULongLong() != folderId)
            continue;
        folder->setSelected(true);
        LeftTree->setCurrentItem(folder);
        folder->setExpanded(true);
        for (QTreeWidgetItem *up = folder->parent(); up; up = up->parent())
            up->setExpanded(true);
        LeftTree->scrollToItem(folder);
        ShowRightTreeForFolder(folder);
        break;
    }
    // Selecting the row does not preview it: its picture is shown already.
    const QSignalBlocker quiet(RightTree);
    RightTree->clearSelection();
    for (int i = 0; i < RightTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = RightTree->topLevelItem(i);
        if (row->text(2).toULongLong() == entryId) {
            row->setSelected(true);
            RightTree->scrollToItem(row);
            return;
        }
    }
}

// --- right-click menus of the right pane ---

namespace {

// The Recover menu at the mouse, for an item that is selected.
void RunRecoverMenu(bool itemSelected)
{
    ScanResults *window = g_pScanResults;
    if (!window || !window->RecoverAction || !itemSelected)
        return;
    QMenu menu;
    menu.addAction(window->RecoverAction);
    menu.exec(QCursor::pos());
}

} // namespace

void MyRightTreeWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->pos());
    RunRecoverMenu(item && item->treeWidget() == this && item->isSelected());
    event->accept();
}

void MyListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *item = itemAt(event->pos());
    RunRecoverMenu(item && item->listWidget() == this && item->isSelected());
    event->accept();
}
