// Clicks, double clicks and keys on the folder tree and the right pane, and the first display of
// the results when a scan ends.

#include "media/DateTime.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/RawFileSys.h"
#include "results/ResultsLook.h"
#include "results/ScanResults.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

uint8_t g_bAutoSelection = 0;

namespace {

Qt::CheckState RecordedState(const QTreeWidgetItem *row)
{
    const uint code = row->text(5).toUInt();
    return code == 1 ? Qt::Checked : code == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Photo type names the first display looks for after a signature scan.
bool IsPhotoTypeName(const QString &name)
{
    static const QStringList kTypes = {
        QStringLiteral("NEF"), QStringLiteral("CRW"), QStringLiteral("CR2"),  QStringLiteral("ORF"),
        QStringLiteral("SR2"), QStringLiteral("SRF"), QStringLiteral("K25"),  QStringLiteral("KDC"),
        QStringLiteral("DCR"), QStringLiteral("RAF"), QStringLiteral("MRW"),  QStringLiteral("PEF"),
        QStringLiteral("JPEG"), QStringLiteral("JPG"), QStringLiteral("TIFF"), QStringLiteral("TIF"),
        QStringLiteral("PNG"), QStringLiteral("BMP"), QStringLiteral("GIF"),  QStringLiteral("ARW"),
        QStringLiteral("DNG"), QStringLiteral("ERF"), QStringLiteral("NRW"),  QStringLiteral("MOS"),
        QStringLiteral("RAW"), QStringLiteral("X3F")};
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

// A date cell of the root display: the text shown and the value the column sorts by.
struct DateCell
{
    QString text;
    QDateTime value;
};

DateCell CellOf(const SystemTime &time)
{
    // Written month, day, year and time, read back and shown in the list's own pattern.
    const QString written = QString::asprintf("%.2d%.2d%d %.2d%.2d%.2d", time.wMonth, time.wDay, time.wYear,
                                              time.wHour, time.wMinute, time.wSecond);
    const QDateTime value = QDateTime::fromString(written, QStringLiteral("MMddyyyy' 'hhmmss"));
    return {value.toString(QStringLiteral("MMM dd, yyyy hh:mm AP")), value};
}

const QString kNoDate = QStringLiteral("--  ");

enum class TimeSource
{
    Fat,
    ExFat,
    Ntfs,
    Text,
};

TimeSource TimeSourceOfScan()
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive || (drive->Kind != Volume && drive->Kind != VolumeImage && drive->Kind != ImageVolume))
        return TimeSource::Text;
    const VolumeDetail *volume = VolumeDetailOf(drive);
    if (!volume)
        return TimeSource::Text;
    if (volume->PartitionType == 4 || volume->FsFamily == 2)
        return TimeSource::Fat;
    if (volume->FsFamily == 3)
        return TimeSource::ExFat;
    if (volume->FsFamily == 4)
        return TimeSource::Ntfs;
    return TimeSource::Text;
}

// The creation (first) and modification (second) cells of an entry; an empty text leaves the cell
// without a value.
std::pair<DateCell, DateCell> DateCellsOf(const DosDir &entry, TimeSource source)
{
    if (entry.bCarved)
        source = TimeSource::Text;
    SystemTime created;
    SystemTime modified;
    switch (source) {
    case TimeSource::Fat: {
        DateCell c;
        DateCell m;
        if (entry.dwCreateDate || entry.dwCreateTime) {
            FatDateTimeToSystemTime(created, entry.dwCreateTime, entry.dwCreateDate);
            c = CellOf(created);
        }
        if (entry.dwModifyDate || entry.dwModifyTime) {
            FatDateTimeToSystemTime(modified, entry.dwModifyTime, entry.dwModifyDate);
            m = CellOf(modified);
        }
        return {c, m};
    }
    case TimeSource::ExFat:
        DosDateTimeToSystemTime(created, entry.dwCreateDate);
        DosDateTimeToSystemTime(modified, entry.dwModifyDate);
        return {CellOf(created), CellOf(modified)};
    case TimeSource::Ntfs:
        FileTimePartsToSystemTime(created, entry.dwCreateTime, entry.dwCreateDate);
        FileTimePartsToSystemTime(modified, entry.dwModifyTime, entry.dwModifyDate);
        return {CellOf(created), CellOf(modified)};
    case TimeSource::Text:
        break;
    }
    const QString text = entry.pDateText ? QString::fromLatin1(entry.pDateText) : QString();
    if (text.isEmpty())
        return {DateCell{kNoDate, {}}, DateCell{kNoDate, {}}};
    ParseDateTimeText(created, text);
    const DateCell cell = CellOf(created);
    return {cell, cell};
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
        if (QTreeWidgetItem *shown = FolderRow(g_nShownFolderId))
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

    if (g_bThumbView || g_bColumnView) {
        if (ListShowsSelectedFolder()) {
            SetThumbItemsMark(int(row->text(5).toUInt() == 1 ? 1 : row->text(5).toUInt() == 2 ? 2 : 3));
        } else {
            CurrentFolderItem = row;
            ShowRightThumbAndListWidgetItem(row);
        }
    } else if (g_bCoverFlowView) {
        CurrentFolderItem = row;
        ClickToPreviewLabel->hide();
        ShowRightTreeAndCoverFlowItem(row);
    } else {
        CurrentFolderItem = row;
        ShowFolderDetails(row);
    }

    PublishMarkedCounts();
    ShowMarkedSummary();
    if (changed)
        RefreshRecoverAndCheckCodes();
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

// --- keys ---

void ScanResults::ActivateSelectedFolder()
{
    if (QTreeWidgetItem *row = FirstSelectedFolder())
        OnRightTreeWidgetItemShow(row, 0);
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
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space && g_pScanResults)
        g_pScanResults->ActivateSelectedFolder();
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
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.isEmpty())
            return;
    }
    if (QTreeWidgetItem *first = LeftTree->topLevelItem(0)) {
        if (first->checkState(0) != Qt::Checked)
            first->setCheckState(0, Qt::Unchecked);
    }
    if (QTreeWidgetItem *selected = FirstSelectedFolder())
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

    theApp.g_nListMode = 1;
    if (theApp.g_bListModesEnabled) {
        SaveNormalTree();
        ListModeStripLabel->show();
        for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton}) {
            button->show();
            button->setEnabled(true);
        }
        CheckListModeButtons(1);
    }
}

void ScanResults::ShowFirstResults()
{
    g_bAutoSelection = 1;
    if (TimeSourceOfScan() != TimeSource::Text) {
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
    StopPlayer();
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

    const QList<QPushButton *> locked = {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton,
                                         AboutButton,     PreferencesButton, BackButton};
    for (QPushButton *button : locked)
        button->setEnabled(false);
    QCoreApplication::processEvents();
    LoadPicture(PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    PreviewLabel->show();

    QList<DosDirRef *> children;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        children = theApp.g_ChildrenByParent.values(rootId);
    }
    // values() lists the newest first; the rows follow the order of the index.
    ExtractProgressBar->show();
    ExtractProgressBar->reset();
    ExtractProgressBar->setMaximum(int(qMin<qsizetype>(children.size(), INT_MAX)));

    // Rows are made detached and inserted at once, with sorting off meanwhile: sorting a growing
    // list costs a sort per insertion.
    RightTree->setSortingEnabled(false);
    const TimeSource source = TimeSourceOfScan();
    const int rowEdge = Scaled(18, f);
    const QFont font(QStringLiteral("Segoe UI"), 10);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i <= 10 || i % 50 == 0) {
            ExtractProgressBar->setValue(int(i));
            ProcessFillEvents("root-display", i);
        }
        auto *row = new MyRightTreeWidgetItem;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            const DosDir &entry = *children[i]->pEntry;
            const QString name = DosDirName(entry);
            const bool folder = entry.bAttributes & 0x10;
            row->setText(0, name);
            row->setToolTip(0, PlainToolTip(name));
            const QIcon icon = ItemIcon(name, entry.bAttributes, entry.bDeleted, entry.bCategory);
            if (!icon.isNull())
                row->setIcon(0, icon);
            const uint8_t mark = entry.bMarkNormal;
            row->setCheckState(0, mark == 1 ? Qt::Checked : mark == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
            row->setText(11, mark == 1 ? QStringLiteral("1") : mark == 2 ? QStringLiteral("2") : QStringLiteral("0"));
            row->setText(1, folder ? (entry.bDeleted ? tr("Deleted Folder") : tr("Folder"))
                                   : (entry.bDeleted ? tr("Deleted File") : tr("File")));
            row->setText(2, QString::number(entry.nId));
            row->setText(3, QString::number(entry.nParentId));
            row->setText(4, folder ? QStringLiteral("--") : SizeText(int64_t(entry.nSize)));
            const auto [created, modified] = DateCellsOf(entry, source);
            row->setText(7, created.text);
            row->setText(8, modified.text);
            if (created.value.isValid())
                row->setData(12, Qt::DisplayRole, created.value);
            if (modified.value.isValid())
                row->setData(13, Qt::DisplayRole, modified.value);
            row->setText(14, folder ? QStringLiteral("0") : QString::number(entry.nSize));
        }
        for (int column = 0; column <= 14; ++column) {
            row->setFont(column, font);
            row->setSizeHint(column, QSize(rowEdge, rowEdge));
        }
        for (int column = 0; column <= 3; ++column)
            row->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        for (int column : {4, 7, 8, 12, 13})
            row->setTextAlignment(column, Qt::AlignVCenter);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        if (i == 0)
            CoverFlowCaptionLabel->setText(row->text(0));
        rows.append(row);
    }
    RightTree->addTopLevelItems(rows);
    RightTree->setSortingEnabled(!g_bCoverFlowView);
    ExtractProgressBar->hide();
    PreviewLabel->show();

    bool previewed = false;
    QList<uint64_t> candidates;
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        candidates = theApp.g_PreviewCandidates;
    }
    for (uint64_t id : std::as_const(candidates)) {
        if (id == 0 || !PreviewEntryById(id))
            continue;
        g_nSelectedEntryId = id;
        uint64_t parent = 0;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            parent = theApp.g_ParentById.value(id);
        }
        RevealEntry(parent, id);
        previewed = true;
        break;
    }
    if (!previewed) {
        if (QTreeWidgetItem *first = RightTree->topLevelItem(0)) {
            first->setSelected(true);
            g_nSelectedEntryId = first->text(2).toULongLong();
            RightTree->scrollToItem(first);
        }
        LoadPicture(PreviewLabel, QStringLiteral("img_ClickToPreview"), false);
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

// The previews come later: no entry previews yet.
bool ScanResults::PreviewEntryById(uint64_t)
{
    return false;
}

void ScanResults::ShowFirstPreview() {}
