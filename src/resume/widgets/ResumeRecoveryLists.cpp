// The saved-scans page's two lists: their rows, filling, adding and removing them, the volume rows
// of a disk image, and the lists' look while they are refreshed.
#include "resume/widgets/ResumeRecoveryWindow.h"

#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"
#include "media/SizeText.h"
#include "media/UserSettings.h"
#include "resume/SavedImageFile.h"
#include "ui/WindowChrome.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>

#include <memory>
#include <utility>
#include <vector>

namespace {

// "name\n(path)": the first column of a file or image row.
QString fileRowText(const QString &path)
{
    // For the path /data/card.img this gives "card.img", a line break, then "(/data/card.img)".
    return QFileInfo(path).fileName() + QLatin1Char('\n') + QLatin1Char('(') + path + QLatin1Char(')');
}

} // namespace

int RowKindOfImage(uint8_t imageKind)
{
    // Any other image kind gives 0, which callers take as a file the lists do not show.
    if (imageKind == FixedDiskImageKind || imageKind == RemovableDiskImageKind)
        return RowKind::DiskImage;
    if (imageKind == VolumeImageKind)
        return RowKind::VolumeImage;
    return 0;
}

QTreeWidgetItem *ResumeRecoveryWindow::FirstSelected(QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    // Lists are at most single-selection, so the first selected row is the selected row, and null
    // means none.
    return selected.isEmpty() ? nullptr : selected.first();
}

// ---- MyCustomTreeWidget ----

void MyCustomTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // Space is ignored by the list, so Qt passes it on to the parent widget rather than
        // letting it act on the rows.
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void MyCustomTreeWidget::mousePressEvent(QMouseEvent *event)
{
    // Right clicks are dropped, so they neither select a row nor move the current one.
    if (event->button() == Qt::RightButton)
        return;
    QTreeWidget::mousePressEvent(event);
}

// ---- The lists ----

QTreeWidgetItem *ResumeRecoveryWindow::AddFileRow(MyCustomTreeWidget *list, const QString &path, int kind)
{
    const float f = ScreenFactor();
    auto *row = new QTreeWidgetItem(list);
    row->setText(0, fileRowText(path));
    row->setText(kSizeColumn, SizeOfDrive(QFileInfo(path).size()));
    // The kind and path columns hold the row's kind as a number and its full path as text;
    // AlreadyAdded and ListImageVolumes look rows up by comparing these texts.
    row->setText(kKindColumn, QString::number(kind));
    row->setText(kPathColumn, path);
    const QFont font(QStringLiteral("Segoe UI"), 9);
    for (int c = 0; c < list->columnCount(); ++c)
        row->setFont(c, font);
    row->setSizeHint(0, QSize(Scaled(40, f), Scaled(40, f)));
    const QString icon = SetPicture(f, kind == RowKind::ScanInfo ? QStringLiteral("img_ScanFileInfo")
                                                                 : QStringLiteral("img_ImageIcn"));
    // An empty picture name leaves the row without an icon.
    if (!icon.isEmpty())
        row->setIcon(0, QIcon(icon));
    return row;
}

bool ResumeRecoveryWindow::IsListed(const QString &path) const
{
    // The comparison is case-sensitive, so two paths that differ only in letter case are listed as
    // two files.
    return m_ListedFiles.contains(path, Qt::CaseSensitive);
}

bool ResumeRecoveryWindow::AlreadyAdded(const QString &strImageFileName) const
{
    // Every row of both lists is walked, volume rows included, and volume rows carry their disk
    // image's path as well.
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)})
        for (QTreeWidgetItemIterator it(list); *it; ++it)
            if ((*it)->text(kPathColumn) == strImageFileName)
                return true;
    return false;
}

void ResumeRecoveryWindow::ClearImageSelection()
{
    ImageTreeWidget->clearSelection();
}

void ResumeRecoveryWindow::ClearSavedScanSelection()
{
    SavedScanTreeWidget->clearSelection();
}

void ResumeRecoveryWindow::LoadLists()
{
    // The files are read apart: an image on a failing disk takes seconds a read. The lists keep
    // their rows until the answer is shown.
    const QStringList images = ReadHistory(UserSettingsKey::Imaging);
    // The lambda works only on its own copies of the histories and of the paths listed before. The
    // shared listing it fills is the one ShowListing receives when the read lands.
    const QStringList scans = ReadHistory(UserSettingsKey::SaveScanInformation);
    const QStringList listedBefore = m_ListedFiles;
    auto listing = std::make_shared<SavedFileListing>();
    auto read = [listing, images, scans, listedBefore] {
        *listing = ReadSavedFileListing(images, scans, listedBefore);
    };
    AskRead(read, [this, listing] { ShowListing(*listing); });
}

void ResumeRecoveryWindow::ShowListing(const SavedFileListing &listing)
{
    // Both lists are cleared and filled again from the listing, so no row from before remains.
    BeginLanding();
    const float f = ScreenFactor();
    ImageTreeWidget->clear();
    SavedScanTreeWidget->clear();

    bool imageRowAdded = false;
    for (const ListedImage &image : listing.images) {
        const int kind = RowKindOfImage(image.imageKind);
        // Image kinds the lists do not show are skipped.
        if (kind == 0)
            continue;
        QTreeWidgetItem *row = AddFileRow(ImageTreeWidget, image.path, kind);
        // The first image row shown is selected and shown in the details, and image rows come
        // before scan rows.
        if (!imageRowAdded) {
            imageRowAdded = true;
            row->setSelected(true);
            m_strSelectedFile = image.path;
            m_nSelectedKind = kind;
            OnImageClicked(row, 0);
        }
        m_ListedFiles.append(image.path);
        ImageTreeWidget->setIconSize(QSize(Scaled(24, f), Scaled(24, f)));
        if (kind == RowKind::DiskImage)
            ListImageVolumes(image.path, image.volumes);
    }
    m_ListedFiles.clear();

    bool scanRowAdded = false;
    for (const ListedScan &scan : listing.scans) {
        // A scan file whose header is not taken gets no row.
        if (!TakeScanInfoHeader(scan))
            continue;
        QTreeWidgetItem *row = AddFileRow(SavedScanTreeWidget, scan.path, RowKind::ScanInfo);
        // A scan row is selected only when no image row was added and no scan row has been added
        // yet.
        if (!imageRowAdded && !scanRowAdded) {
            row->setSelected(true);
            m_strSelectedFile = scan.path;
            m_nSelectedKind = RowKind::ScanInfo;
            OnSaveScanClicked(row, 0);
        }
        scanRowAdded = true;
        m_ListedFiles.append(scan.path);
        SavedScanTreeWidget->setIconSize(QSize(Scaled(24, f), Scaled(24, f)));
    }

    const bool images = ImageTreeWidget->topLevelItemCount() > 0;
    const bool scans = SavedScanTreeWidget->topLevelItemCount() > 0;
    // When both lists have rows, only the group that holds the selected row is left open. With
    // nothing selected, both groups stay as they were.
    if (images && scans) {
        const bool imageSelected = FirstSelected(ImageTreeWidget) != nullptr;
        const bool scanSelected = !imageSelected && FirstSelected(SavedScanTreeWidget) != nullptr;
        if (imageSelected || scanSelected) {
            ImageGroupButton->setChecked(imageSelected);
            ImageTreeWidget->setVisible(imageSelected);
            SavedScanGroupButton->setChecked(scanSelected);
            SavedScanTreeWidget->setVisible(scanSelected);
        }
    } else if (images) {
        // When only one list has rows, both groups are closed and then that list's group is opened
        // if it is hidden.
        CloseBothGroups();
        if (ImageTreeWidget->isHidden())
            OnImageButtonClicked();
    } else if (scans) {
        CloseBothGroups();
        if (SavedScanTreeWidget->isHidden())
            OnSavedScanButtonClicked();
    } else {
        CloseBothGroups();
    }
    EndLanding();
}

void ResumeRecoveryWindow::OnDefault()
{
    // Clearing the listed paths first means the listing starts from an empty list of paths listed
    // before.
    ImageTreeWidget->clear();
    SavedScanTreeWidget->clear();
    m_ListedFiles.clear();
    LoadLists();
}

void ResumeRecoveryWindow::OnAdd()
{
    const QString path = g_chooseSavedScanFile(this, tr("Open File"), QDir::homePath());
    // An empty path adds nothing.
    if (path.isEmpty())
        return;
    if (AlreadyAdded(path)) {
        // The file's own row is picked, as a click on it would: Continue then starts from the file
        // the user chose, not from the row that was selected before.
        for (MyCustomTreeWidget *list : {ImageTreeWidget, SavedScanTreeWidget}) {
            // Only top-level rows are searched, so for a disk image it is the image's own row that
            // is picked, not one of its volume rows, which share its path.
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QTreeWidgetItem *row = list->topLevelItem(i);
                if (row->text(kPathColumn) != path)
                    continue;
                PickRow(list, row);
                return;
            }
        }
        return;
    }
    ClearImageSelection();
    ClearSavedScanSelection();
    // The ".img" ending, in any letter case, sends the file to a read in the background; any other
    // file has its header read here and now.
    if (path.endsWith(QLatin1String(".img"), Qt::CaseInsensitive)) {
        auto image = std::make_shared<ListedImage>();
        AskRead([image, path] { *image = ReadListedImage(path); },
                [this, image, path] { ShowAddedImage(path, *image); });
        return;
    }
    if (ReadScanInfoHeader(path)) {
        QTreeWidgetItem *row = AddFileRow(SavedScanTreeWidget, path, RowKind::ScanInfo);
        row->setSelected(true);
        m_strSelectedFile = path;
        m_nSelectedKind = RowKind::ScanInfo;
        ContinueButton->setEnabled(true);
        OnSaveScanClicked(row, 0);
    } else {
        ClearImageSelection();
        ClearSavedScanSelection();
        // A file that is neither an image nor a scan file with a readable header adds no row, and
        // the user is told.
        OnNotValidFile();
    }
}

void ResumeRecoveryWindow::ShowAddedImage(const QString &path, const ListedImage &image)
{
    BeginLanding();
    // Not an image the lists show, or listed meanwhile: nothing added.
    const int kind = RowKindOfImage(image.imageKind);
    // A kind of 0 means the image is not one the lists show.
    if (kind != 0 && !AlreadyAdded(path)) {
        QTreeWidgetItem *row = AddFileRow(ImageTreeWidget, path, kind);
        m_nSelectedKind = kind;
        row->setSelected(true);
        ContinueButton->setEnabled(true);
        m_strSelectedFile = path;
        OnImageClicked(row, 0);
        if (kind == RowKind::DiskImage)
            ListImageVolumes(path, image.volumes);
    }
    EndLanding();
}

void ResumeRecoveryWindow::SetNothingSelected()
{
    ContinueButton->setEnabled(false);
    AdvanceSettingsButton->setEnabled(false);
    // With nothing selected, Continue and the advanced settings cannot be used, and the details
    // panel is emptied.
    for (QLabel *label : {DetailsTitleLabel, DetailsCaptionLabel1, DetailsCaptionLabel2, DetailsCaptionLabel3,
                          DetailsValueLabel1, DetailsValueLabel2, DetailsValueLabel3})
        label->clear();
}

void ResumeRecoveryWindow::OnRemove()
{
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)})
        delete FirstSelected(list);
    const bool rowsLeft =
        ImageTreeWidget->topLevelItemCount() > 0 || SavedScanTreeWidget->topLevelItemCount() > 0;
    if (rowsLeft) {
        // The details then follow whichever selection is left, image rows first.
        if (QTreeWidgetItem *row = FirstSelected(ImageTreeWidget))
            OnImageClicked(row, 0);
        else if (QTreeWidgetItem *scan = FirstSelected(SavedScanTreeWidget))
            OnSaveScanClicked(scan, 0);
        else
            SetNothingSelected();
    } else {
        SetNothingSelected();
    }
}

void ResumeRecoveryWindow::OnNotValidFile()
{
    theApp.ShowSmallMessage(
        tr("It is not a valid scan file.") + QLatin1Char('\n') +
            tr("Please select a valid scan file or Image that is created by Quarvel Dromlet "
               "Photo Recovery."),
        2);
}

void ResumeRecoveryWindow::SetListsSelectable(bool selectable)
{
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)}) {
        // While the page is busy, the list's base colour is made fully transparent, alternating
        // row colours are turned off and no selection is possible, so the rows cannot be picked
        // until HideBusy makes them selectable again.
        QPalette p = ImageTreeWidget->palette();
        QColor base = p.color(QPalette::Base);
        base.setAlpha(selectable ? 255 : 0);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::Base, base);
        list->setAlternatingRowColors(selectable);
        list->setPalette(p);
        list->setSelectionMode(selectable ? QAbstractItemView::SingleSelection
                                          : QAbstractItemView::NoSelection);
    }
}

void ResumeRecoveryWindow::EndRefresh()
{
    // An image still read keeps the page busy until it is handled.
    if (!m_reads.Busy())
        HideBusy();
    // The row picked meanwhile is selected again once the lists are (EndLanding).
    if (!g_bResumePending)
        OnDefault();
}

void ResumeRecoveryWindow::AskRead(PageReads::Read read, PageReads::Land land)
{
    // Every read puts the page into its busy state; it ends in BeginLanding or EndRefresh.
    m_reads.Ask(std::move(read), std::move(land));
    ShowBusy();
}

void ResumeRecoveryWindow::BeginLanding()
{
    // The page stays busy while a reload or the load thread is still running, so a landing read
    // does not bring back the buttons under them.
    if (!m_bReloadUnderWay && !m_ThreadLoad.isRunning())
        HideBusy();
}

void ResumeRecoveryWindow::EndLanding()
{
    TakePick();
    // A Continue asked for while reads were running is carried out once the last of them has
    // landed.
    if (m_bContinueAfterRead && !m_reads.Busy()) {
        m_bContinueAfterRead = false;
        OnContinue();
    }
}

void ResumeRecoveryWindow::HideBusy()
{
    for (QWidget *w : {static_cast<QWidget *>(m_tools.preferences), static_cast<QWidget *>(m_tools.back),
                       static_cast<QWidget *>(m_tools.about), static_cast<QWidget *>(ContinueButton),
                       static_cast<QWidget *>(AddButton), static_cast<QWidget *>(RemoveButton),
                       static_cast<QWidget *>(DefaultButton)})
        w->setEnabled(true);
    ProgressLabel->hide();
    ProgressLabel->clear();
    LoadingLabel->hide();
    if (m_pLoadingMovie) {
        m_pLoadingMovie->stop();
        // The label is detached from the movie before the movie is deleted, so it never keeps a
        // pointer to a deleted movie.
        LoadingLabel->setMovie(nullptr);
        delete m_pLoadingMovie;
        m_pLoadingMovie = nullptr;
    }
    SetListsSelectable(true);
}

bool ResumeRecoveryWindow::OpenImageForScan(const QString &strFileName)
{
    // An empty name is refused without any message.
    if (strFileName.isEmpty())
        return false;
    {
        CCreateDiskDriveList list;
    }
    g_nNextDriveId = 1;
    QString message;
    int lines = 0;
    // Anything that is not a regular file is treated as an undefined format without being read.
    const ImageFileCheck result = IsRegularFile(strFileName)
                                      ? AddImageFileEntry(strFileName, &message, &lines)
                                      : ImageFileCheck::UndefinedFormat;
    if (result == ImageFileCheck::UndefinedFormat) {
        // A fixed text is shown when the check gave no message.
        theApp.ShowSmallMessage(message.isEmpty() ? QStringLiteral("Undefined Image Format") : message, 0);
        return false;
    }
    // Any other result than Added refuses the file, showing a message only if the check gave one.
    if (result != ImageFileCheck::Added) {
        if (!message.isEmpty())
            theApp.ShowSmallMessage(message, lines);
        return false;
    }
    return true;
}

// ---- Volume rows ----

void ResumeRecoveryWindow::ListImageVolumes(const QString &path, const std::vector<VolumeDetail> &volumes)
{
    const float f = ScreenFactor();
    QTreeWidgetItem *parent = nullptr;
    // The disk image row is found by its kind and path among all rows, and the search stops at the
    // first match.
    for (QTreeWidgetItemIterator it(ImageTreeWidget); *it && !parent; ++it)
        if ((*it)->text(kKindColumn) == QString::number(RowKind::DiskImage) &&
            (*it)->text(kPathColumn) == path)
            parent = *it;
    ImageTreeWidget->setIconSize(QSize(Scaled(25, f), Scaled(25, f)));
    // The icon size is set even when no parent row is found; without a parent, no volume rows are
    // added.
    if (!parent)
        return;
    const QFont font(QStringLiteral("Segoe UI"), 9);
    const QString icon = SetPicture(f, QStringLiteral("img_Volume"));
    for (const VolumeDetail &v : volumes) {
        auto *row = new QTreeWidgetItem(parent);
        row->setText(0, FieldText(v.RootPath));
        row->setText(kSectorColumn, QString::number(v.StartSector));
        // The sector count is capped at UINT64_MAX / 512, so multiplying it by 512 cannot
        // overflow.
        row->setText(kSizeColumn, SizeToText(std::min<uint64_t>(v.TotalSectors, UINT64_MAX / 512) * 512));
        row->setText(kKindColumn, QString::number(RowKind::ImageVolume));
        // Volume rows carry the image's path, so AlreadyAdded finds the image through them as
        // well.
        row->setText(kPathColumn, path);
        row->setText(kFsColumn, FieldText(v.FileSystemName));
        for (int c = 0; c < ImageTreeWidget->columnCount(); ++c)
            row->setFont(c, font);
        row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
        row->setSizeHint(1, QSize(Scaled(30, f), Scaled(30, f)));
        if (!icon.isEmpty())
            row->setIcon(0, QIcon(icon));
    }
    // The parent row is expanded only when it has volume rows to show.
    if (!volumes.empty())
        parent->setExpanded(true);
}
