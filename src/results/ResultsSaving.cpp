// Saving the marked entries from the results window: the three ways a recovery starts, the check
// of the chosen folder, the saving dialog the worker fills, and tidying the window when it ends.
//
// A recovery runs the saving worker; the dialog stands modal over the window meanwhile. At its end
// the worker has unmarked what it saved; files it could not write keep their marks, and the window
// checks their rows again and says why they were left.

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "platform/LinuxDrives.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/RecoveryStart.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/ScanResults.h"
#include "ui/DialogPlacement.h"

#include "results/ResultIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QSet>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <climits>

std::function<QString(QWidget *parent)> g_chooseRecoveryFolder = [](QWidget *parent) {
    // The home folder: the administrator's own folder is not readable by the user who runs this.
    return ChooseExistingDirectory(parent, QCoreApplication::translate("ScanResults", "Open Directory"),
                                   QDir::homePath(), QFileDialog::ShowDirsOnly);
};

namespace {

QString RunningText()
{
    return QCoreApplication::translate("ScanResults",
                                       "Application Running !!\nPlease halt the current process to Exit.");
}

template<typename Visit> void ForEachItem(QTreeWidget *tree, Visit visit)
{
    if (!tree)
        return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        visit(*it);
}

// Sets a text box of the saving dialog to `text`, elided in the middle to one line of the box
// (its width less the document's margins, so the elided text does not wrap).
void SetElided(QTextEdit *box, const QString &text)
{
    const int width = box->width() - int(2 * box->document()->documentMargin()) - 2;
    box->setPlainText(box->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
}

} // namespace

void ScanResults::CreateSavingObjects()
{
    m_pSavingProgress = new QSavingProgress(this);
    m_pSavingProgress->hide();

    connect(m_savingThread.get(), &QSavingFilesThread::initialToolBarOptionforSaving, this,
            &ScanResults::SetInitialToolBarSettings);
    connect(m_savingThread.get(), &QSavingFilesThread::FileSavingStart, this,
            &ScanResults::OnFileSavingStart);
    connect(m_savingThread.get(), &QSavingFilesThread::SavingProgress, this, &ScanResults::OnSavingProgress);
    connect(m_savingThread.get(), &QSavingFilesThread::SavingFinish, this, &ScanResults::OnSavingFinish);
    connect(m_savingThread.get(), &QSavingFilesThread::SetSectorReadLabel, this,
            &ScanResults::SavingFilesSectorRead);
    connect(m_savingThread.get(), &QSavingFilesThread::OnUncheckAllSelectedItem, this,
            &ScanResults::OnUncheckAllSelectedItems);
    connect(m_savingThread.get(), &QSavingFilesThread::HideSavingFilesWidget, this,
            &ScanResults::OnSavingWidgetHide);
    connect(m_savingThread.get(), &QSavingFilesThread::ToolBarOptionsForSaving, this,
            &ScanResults::SetToolBarOptionsForSavings);
    // Runs after the clears above, in connection order.
    connect(m_savingThread.get(), &QSavingFilesThread::ToolBarOptionsForSaving, this,
            &ScanResults::OnSavingEnded);
}

// --- the three starts ---

void ScanResults::OnRecover()
{
    if (g_bFillingView || g_bExtracting)
        return;
    if (theApp.g_bBusy) {
        theApp.ShowSmallMessage(RunningText(), 2);
        return;
    }
    OnSaveRequested();
}

void ScanResults::OnSaveRequested()
{
    const MarkedTotals marked = CountMarkedEntries(g_pSelectedDrive);
    if (marked.count == 0) {
        theApp.ShowMediumMessage(tr("Select data for recovery."),
                                 tr("Select files/folders in the scan result, that you wish to recover."));
        return;
    }
    const QString folder = g_chooseRecoveryFolder(this);
    if (folder.isEmpty())
        return;
    if (!CheckRecoveryDestination(folder, g_pSelectedDrive, marked.bytes))
        return;
    StartSaving(marked.count, folder);
}

void ScanResults::OnRecoverFilesOnRightClick()
{
    QTreeWidgetItem *row = nullptr;
    QListWidgetItem *icon = nullptr;
    if (g_bDetailsView || g_bCoverFlowView) {
        for (QTreeWidgetItemIterator it(RightTree); *it && !row; ++it) {
            if ((*it)->isSelected())
                row = *it;
        }
    } else if (g_bThumbView || g_bColumnView) {
        for (int i = 0; i < ThumbList->count() && !icon; ++i) {
            if (ThumbList->item(i)->isSelected())
                icon = ThumbList->item(i);
        }
    }
    if (!row && !icon)
        return;
    if (g_bFillingView)
        return;
    // A scan or resume still filling the result indexes must not be read by a save.
    if (theApp.g_bBusy) {
        theApp.ShowSmallMessage(RunningText(), 2);
        return;
    }
    const QString folder = g_chooseRecoveryFolder(this);
    if (folder.isEmpty())
        return;
    if (row) {
        row->setCheckState(0, Qt::Checked);
        CheckedRightTreeWidgetItem(row, 0);
    } else {
        icon->setCheckState(Qt::Checked);
        ListItemSelectionChanged(icon);
    }
    const MarkedTotals marked = CountMarkedEntries(g_pSelectedDrive);
    if (!CheckRecoveryDestination(folder, g_pSelectedDrive, marked.bytes))
        return;
    StartSaving(marked.count, folder);
}

bool ScanResults::CheckRecoveryDestination(const QString &destination, DriveEntry *source,
                                           uint64_t bytesNeeded)
{
    switch (::CheckRecoveryDestination(destination, source, bytesNeeded, LinuxDrives::Roots())) {
    case DestinationCheck::SameStorage:
        theApp.ShowSmallMessage(SameStorageText(), 2);
        return false;
    case DestinationCheck::NotEnoughSpace:
        theApp.ShowSmallMessage(NotEnoughSpaceText(), 0);
        return false;
    case DestinationCheck::Ok:
        break;
    }
    return true;
}

void ScanResults::StartSaving(int count, const QString &destination)
{
    PrepareSavingPanel(count);
    m_savingThread->Start(destination);
}

// --- the saving dialog ---

void ScanResults::PrepareSavingPanel(int count)
{
    QSavingProgress *dialog = m_pSavingProgress;
    for (QTextEdit *box : {dialog->prgMsg1, dialog->prgMsg2, dialog->prgMsg3})
        box->clear();
    dialog->prgBarTemp->reset();
    dialog->prgBarTemp->show();
    dialog->prgBarMain->reset();
    dialog->stopBtn->setEnabled(true);
    dialog->prgBarMain->setMaximum(count);
    dialog->prgBarTemp->setMaximum(100);

    const float f = ScreenFactor();
    if (const DriveEntry *drive = g_pSelectedDrive) {
        switch (drive->Kind) {
        case FixedDisk:
        case Volume:
        case RemovableDisk: {
            const QString picture = SetPicture(f, QStringLiteral("img_DriveForResult"));
            if (!picture.isEmpty())
                dialog->PixmapLabel->setPixmap(QIcon(picture).pixmap(Scaled(54, f)));
            break;
        }
        case FixedDiskImage:
        case VolumeImage:
        case OpticalImage:
        case ImageVolume:
        case RemovableDiskImage: {
            const int side = Scaled(60, f);
            const QIcon icon = QFileIconProvider().icon(QFileInfo(FieldText(drive->Path)));
            const QPixmap picture = icon.pixmap(side);
            if (!picture.isNull())
                dialog->PixmapLabel->setPixmap(
                    picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            break;
        }
        default:
            break; // an optical drive keeps the picture shown last
        }
    }
    dialog->setModal(true);
    dialog->activateWindow();
    dialog->show();
}

// --- what the saving worker reports ---

void ScanResults::SetInitialToolBarSettings()
{
    if (!m_pSavingProgress)
        return;
    for (QPushButton *button : {AboutButton, PreferencesButton, RecoverButton, BackButton, ThumbViewButton,
                                ColumnViewButton, DetailsViewButton, CoverFlowViewButton})
        button->setEnabled(false);
}

void ScanResults::OnFileSavingStart(const QString &name)
{
    if (!m_pSavingProgress)
        return;
    m_pSavingProgress->prgBarTemp->reset();
    m_pSavingProgress->prgBarTemp->setMaximum(100);
    SetElided(m_pSavingProgress->prgMsg2, tr("Saving Files in ") + name);
}

void ScanResults::SavingFilesSectorRead(const QString &text, ulong value)
{
    if (!m_pSavingProgress)
        return;
    m_pSavingProgress->prgBarMain->setValue(int(std::min<ulong>(value, INT_MAX)));
    m_pSavingProgress->prgMsg1->setPlainText(tr("Saving File(s)... "));
    SetElided(m_pSavingProgress->prgMsg3, text);
}

void ScanResults::OnSavingProgress(int value)
{
    if (m_pSavingProgress)
        m_pSavingProgress->prgBarTemp->setValue(value);
}

void ScanResults::OnSavingFinish()
{
    if (!m_pSavingProgress)
        return;
    m_pSavingProgress->prgBarTemp->setValue(100);
    m_pSavingProgress->prgMsg2->clear();
}

void ScanResults::OnUncheckAllSelectedItems(ulong id)
{
    if (!m_pSavingProgress)
        return;
    m_pSavingProgress->prgMsg3->setPlainText(tr("Updating list..."));
    m_pSavingProgress->prgBarTemp->reset();
    m_pSavingProgress->prgBarTemp->setMaximum(int(std::min<ulong>(id, INT_MAX)));
}

// --- the end of a recovery ---

void ScanResults::SetToolBarOptionsForSavings()
{
    m_marks->ClearCounters();
    MarkedSummaryLabel->clear();
    for (QTreeWidget *tree :
         {static_cast<QTreeWidget *>(LeftTree), NormalListStore, FileListStore, FilteredListStore})
        ForEachItem(tree, [](QTreeWidgetItem *item) { item->setText(5, QStringLiteral("0")); });
    ForEachItem(RightTree, [](QTreeWidgetItem *row) { row->setText(11, QStringLiteral("0")); });
    UncheckAllItems();
    for (QPushButton *button : {AboutButton, PreferencesButton, RecoverButton, BackButton})
        if (button)
            button->setEnabled(true);
    if (m_pSavingProgress)
        m_pSavingProgress->hide();
}

void ScanResults::OnSavingWidgetHide()
{
    // The save has ended: a Stop asked about it would stop whatever runs next.
    if (m_pSavingProgress)
        m_pSavingProgress->CloseStopQuestion();
    HideScanStatusPanel();
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel,
                          ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel,
                          ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->clear();
    ScanSummaryLabel->show();
    ClearAllChecks();
    // What could not be written keeps its marks (the clear above took the normal list's).
    m_savingThread->RemarkUnsavedEntries();
    for (QPushButton *button :
         {RecoverButton, ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton})
        button->setEnabled(true);
}

void ScanResults::OnSavingEnded()
{
    // The worker has sent its last signal; let it finish before its outcome is read.
    m_savingThread->wait();
    const bool anyUnsaved = !m_savingThread->UnsavedEntries().isEmpty();
    // The unsaved files, and those kept as far as they were read, stay marked.
    const QList<UnsavedEntry> unsaved = m_savingThread->StillMarkedEntries();
    // Files written with zeros for what the source could not give are listed after the unsaved.
    const QString partly = m_savingThread->PartlyReadReport();
    const auto tell = [&] {
        if (anyUnsaved) {
            const QString report = m_savingThread->UnsavedReport();
            theApp.ShowMediumMessage(UnsavedHeading(),
                                     partly.isEmpty() ? report : report + QStringLiteral("\n\n") + partly);
        } else if (!partly.isEmpty()) {
            theApp.ShowMediumMessage(m_savingThread->PartlyReadReportHeading(), partly);
        }
    };
    if (unsaved.isEmpty()) {
        tell();
        return;
    }

    // Check the rows of the files left, and the folders above them as their marks now say.
    const int mode = theApp.g_nListMode;
    QSet<QString> fileIds;
    QHash<QString, uint8_t> folderMarks;
    m_index->Locked([&] {
        for (const UnsavedEntry &u : unsaved) {
            DosDirRef *ref = theApp.g_EntryById.value(u.id);
            if (!ref || !ref->pEntry)
                continue;
            DosDir &file = *ref->pEntry;
            fileIds.insert(QString::number(u.id));
            // Every counter was zeroed at the end of the save; count the file anew.
            file.bCountedMode = 0;
            m_marks->CountFile(file, MarkState::Marked);
            QSet<uint64_t> seen;
            const bool byType = mode == ListMode::FileList;
            for (uint64_t parent = byType ? file.nFileTypeId : file.nParentId; !seen.contains(parent);) {
                seen.insert(parent);
                DosDirRef *up = theApp.g_EntryById.value(parent);
                if (!up || !up->pEntry)
                    break;
                const uint8_t mark = MarkOf(*up->pEntry, byType ? ListMode::FileList : ListMode::NormalList);
                if (IsMarkedOrPartly(mark))
                    folderMarks.insert(QString::number(parent), mark);
                parent = byType ? up->pEntry->nFileTypeId : up->pEntry->nParentId;
            }
        }
    });
    for (QTreeWidgetItemIterator it(RightTree); *it; ++it) {
        if (fileIds.contains((*it)->text(2))) {
            (*it)->setCheckState(0, Qt::Checked);
            (*it)->setText(11, QStringLiteral("1"));
        }
    }
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it) {
        const auto found = folderMarks.constFind((*it)->text(1));
        if (found != folderMarks.cend())
            (*it)->setCheckState(0, found.value() == MarkState::Marked ? Qt::Checked : Qt::PartiallyChecked);
    }
    CountMarkedFolders();
    PublishMarkedCounts();
    ShowMarkedSummary();
    SyncFolderCheckCodes();
    tell();
}
