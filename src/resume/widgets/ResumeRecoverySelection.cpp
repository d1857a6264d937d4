// The saved-scans page's selection: what a click on a row selects as the source, and the details
// it shows.
#include "resume/widgets/ResumeRecoveryWindow.h"

#include "imaging/ScanRange.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"
#include "media/SizeText.h"
#include "resume/SavedImageFile.h"
#include "resume/ScanInfoFile.h"
#include "ui/DriveTreeRows.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <memory>

namespace {

// A tool tip that shows its text as it is, whatever marks it holds (texts from files and settings).
QString plainToolTip(const QString &text)
{
    // Escaping turns angle brackets and ampersands into entities, so the rich-text tool tip shows
    // them as typed. The pre white-space style keeps runs of spaces and line breaks instead of
    // folding them.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// The folder that holds a file, without the file's name.
QString folderOf(const QString &path)
{
    // QFileInfo makes the path absolute and drops the last part: "C:/scans/card.img" gives
    // "C:/scans". A relative path is resolved against the current folder first.
    return QFileInfo(path).absolutePath();
}

// Maps the image header's kind byte to the text of the Image Type detail, each text ending in a
// blank. A kind outside the four gives an empty string, so the value row stays blank.
QString imageTypeText(uint8_t imageKind)
{
    switch (imageKind) {
    case FixedDiskImageKind:
        return ResumeRecoveryWindow::tr("Physical Disk Image ");
    case RemovableDiskImageKind:
        return ResumeRecoveryWindow::tr("Removable Disk Image ");
    case OpticalImageKind:
        return ResumeRecoveryWindow::tr("CD Image ");
    case VolumeImageKind:
        return ResumeRecoveryWindow::tr("Local Disk Image ");
    default:
        return {};
    }
}

} // namespace

// ---- Selection and details ----

QString ResumeRecoveryWindow::SizeOfDrive(long long size) const
{
    // Negative sizes are clamped to zero before the unsigned conversion, so -5 is shown as a size
    // of 0 and does not wrap to a huge value.
    QString text = ::SizeOfDrive(uint64_t(std::max<long long>(size, 0)));
    // The unit through the page's translation.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    return text.left(blank) + tr(qPrintable(text.mid(blank)));
}

void ResumeRecoveryWindow::ClearDetails()
{
    // Clears all seven labels (title, three captions, three values), so no text from the earlier
    // selection stays beside the new one.
    for (QLabel *label : {DetailsTitleLabel, DetailsCaptionLabel1, DetailsCaptionLabel2, DetailsCaptionLabel3,
                          DetailsValueLabel1, DetailsValueLabel2, DetailsValueLabel3})
        label->clear();
}

// Measures the text in the label's own font against its current width. A value that fits is set
// whole; a wider one is cut at the right with an ellipsis, and the full text goes to the tool tip.
// For example, a 600-pixel path in a 300-pixel label shows as its start plus "…".
void ResumeRecoveryWindow::SetDetailValue(QLabel *label, const QString &text)
{
    // Activating the frame's layout first settles the label's geometry, so the width read below is
    // the one it has now and not one from before the captions changed.
    if (QLayout *l = InformationFrame->layout())
        l->activate();
    const QFontMetrics metrics(label->font());
    const int width = label->width();
    if (metrics.horizontalAdvance(text) > width) {
        label->setToolTip(plainToolTip(text));
        label->setText(metrics.elidedText(text, Qt::ElideRight, width));
    } else {
        label->setText(text);
    }
}

// Shows or hides the scan-type row as one unit: the Scan For caption, the three type boxes and the
// settings button. Image rows show it and saved-scan rows hide it.
void ResumeRecoveryWindow::ShowTypeRow(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
                       static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox),
                       static_cast<QWidget *>(AdvanceSettingsButton)})
        w->setVisible(visible);
}

void ResumeRecoveryWindow::OnImageClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    // While the lists are reloading, a click is only remembered by KeepPick, to be replayed once
    // the rebuild ends. While a resume is pending, not even that happens.
    if (Reloading()) {
        // The lists are reloaded once the drive list is: the row is picked for then.
        if (item && !g_bResumePending)
            KeepPick(item);
        return;
    }
    // Clearing the other list's selection keeps at most one row selected across both lists.
    ClearSavedScanSelection();
    if (!item)
        return;
    // The hidden columns carry the row's path, kind and, for a volume inside an image, its first
    // sector. These three identify the pick, and ShowPickedImage compares against them to drop
    // answers for rows no longer picked.
    m_strSelectedFile = item->text(kPathColumn);
    m_nSelectedKind = item->text(kKindColumn).toInt();
    m_strSelectedSector = m_nSelectedKind == RowKind::ImageVolume ? item->text(kSectorColumn) : QString();
    g_bWholeSourceScan = 1;
    // Continue stays off until the image read has answered and ShowPickedImage decides whether a
    // source was taken.
    ContinueButton->setEnabled(false);
    RemoveButton->setEnabled(true);
    switch (m_nSelectedKind) {
    case RowKind::ImageVolume:
        // A volume inside an image cannot be removed on its own, so Remove is turned back off for
        // it.
        RemoveButton->setEnabled(false);
        SelectImageVolume(m_strSelectedFile, item->text(kSectorColumn).toLongLong());
        break;
    case RowKind::VolumeImage:
    case RowKind::DiskImage:
        SelectImage(m_strSelectedFile);
        break;
    // Rows of any other kind return before the type row is shown, leaving the page as it was.
    default:
        return;
    }
    ShowTypeRow(true);
    // Until the image is read (ShowPickedImage), and where nothing was asked of it, there is nothing
    // to scan: Continue and the settings stay off.
    AdvanceSettingsButton->setEnabled(false);
}

// The read goes through AskRead as two steps. The first fills the shared PickedImage and the
// second shows it; both closures hold the shared pointer, so the result lives until the second has
// run. The kind is captured now so the answer is matched against the pick made at this moment. An
// empty path returns false and keeps the earlier source.
bool ResumeRecoveryWindow::SelectImage(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Whatever was selected before is not the source any more, also when this image is refused.
    g_pSelectedDrive = nullptr;
    theApp.g_bImageMode = 0;
    auto picked = std::make_shared<PickedImage>();
    const int kind = m_nSelectedKind;
    AskRead([picked, path] { ReadPickedImage(path, *picked); },
            [this, picked, path, kind] { ShowPickedImage(path, kind, -1, *picked); });
    return true;
}

// Works like SelectImage for a volume inside an image, with no empty-path check. The first sector
// is carried to the show step, where it picks out the matching volume in the rebuilt drive list.
bool ResumeRecoveryWindow::SelectImageVolume(const QString &path, qint64 firstSector)
{
    g_pSelectedDrive = nullptr;
    theApp.g_bImageMode = 0;
    auto picked = std::make_shared<PickedImage>();
    AskRead([picked, path, firstSector] { ReadPickedImageVolume(path, firstSector, *picked); },
            [this, picked, path, firstSector] {
                ShowPickedImage(path, RowKind::ImageVolume, firstSector, *picked);
            });
    return true;
}

void ResumeRecoveryWindow::ShowPickedImage(const QString &path, int kind, qint64 firstSector,
                                           PickedImage &picked)
{
    BeginLanding();
    // Another row picked since leaves this answer out.
    const bool stillPicked =
        path == m_strSelectedFile && kind == m_nSelectedKind &&
        (kind != RowKind::ImageVolume || m_strSelectedSector == QString::number(firstSector));
    bool selected = false;
    if (stillPicked) {
        if (picked.undefinedFormat)
            theApp.ShowSmallMessage(QStringLiteral("Undefined Image Format"), 0);
        if (picked.listBuilt) {
            // The image's entries are the drive list, numbered from 1.
            FreeDriveLists();
            g_nNextDriveId = 1;
            SwapInDriveLists(picked.lists);
        }
        // For a whole image the source is the head of the drive list just swapped in, and its
        // range comes from the header's sector count.
        if (picked.taken && kind != RowKind::ImageVolume) {
            g_pSelectedDrive = g_pDriveList;
            theApp.g_strImagePath = path;
            theApp.g_bImageMode = 1;
            ClearDetails();
            DetailsTitleLabel->setText(tr("Image Details: ") + QLatin1Char('-'));
            DetailsCaptionLabel1->setText(tr("Image Location:"));
            DetailsCaptionLabel2->setText(tr("Image Created On:"));
            DetailsCaptionLabel3->setText(tr("Image Type:"));
            SetDetailValue(DetailsValueLabel1, folderOf(path));
            SetDetailValue(DetailsValueLabel2, picked.fields.date);
            SetDetailValue(DetailsValueLabel3, imageTypeText(picked.fields.kind));
            SetScanRangeFromImage(picked.fields.sectorCount);
            selected = true;
        }
        // A volume the image no longer holds selects nothing: no range is read from a missing drive.
        for (DriveEntry *e = g_pDriveList; e && picked.taken && kind == RowKind::ImageVolume; e = e->Next) {
            VolumeDetail *v = VolumeDetailOf(e);
            // The negative check comes before the unsigned conversion, so -1 cannot turn into a
            // huge sector number that matches by chance.
            if (e->Kind != ImageVolume || !v || FieldText(e->Path) != path || firstSector < 0 ||
                v->StartSector != uint64_t(firstSector))
                continue;
            StoreDriveName(e, FieldText(v->RootPath));
            StoreDriveSizeText(e, v->SizeText, 32);
            g_pSelectedDrive = e;
            theApp.g_strImagePath = FieldText(e->Path);
            theApp.g_bImageMode = 1;
            ClearDetails();
            DetailsTitleLabel->setText(tr("Local Disk Details:") + QLatin1Char('-'));
            DetailsCaptionLabel1->setText(tr("Local Disk Size:"));
            DetailsCaptionLabel2->setText(tr("File System:"));
            DetailsCaptionLabel3->setText(tr("Local Disk Type:") + QStringLiteral("   "));
            SetDetailValue(DetailsValueLabel1, FieldText(e->SizeText, sizeof e->SizeText));
            SetDetailValue(DetailsValueLabel2, FieldText(v->FileSystemName));
            SetDetailValue(DetailsValueLabel3, tr("Local Disk in Disk Image"));
            SetScanRangeFromVolume();
            selected = true;
            break;
        }
        // Remove follows the row kind and not the result, so a refused whole image can still be
        // removed from the list.
        RemoveButton->setEnabled(kind != RowKind::ImageVolume);
        // A source that could not be selected leaves nothing to scan: Continue and the settings stay off.
        AdvanceSettingsButton->setEnabled(selected);
        ContinueButton->setEnabled(selected);
    }
    EndLanding();
}

// A saved-scan row hides the type row and clears any image selection. Only ScanInfo rows go on to
// show details and turn Continue on; other kinds leave it off.
void ResumeRecoveryWindow::OnSaveScanClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (Reloading()) {
        if (item && !g_bResumePending)
            KeepPick(item);
        return;
    }
    ClearImageSelection();
    if (!item)
        return;
    m_strSelectedFile = item->text(kPathColumn);
    m_nSelectedKind = item->text(kKindColumn).toInt();
    m_strSelectedSector.clear();
    ContinueButton->setEnabled(false);
    RemoveButton->setEnabled(true);
    ShowTypeRow(false);
    if (m_nSelectedKind != RowKind::ScanInfo)
        return;
    ShowScanDetails(m_strSelectedFile);
    ContinueButton->setEnabled(true);
}

// exists is true only when the check could not open the file and the file is still present. So
// only a file that is there but unreadable raises the message, and a missing file fails silently.
bool ResumeRecoveryWindow::ReadScanInfoHeader(const QString &path)
{
    ListedScan scan;
    scan.path = path;
    scan.check = CheckScanInfoFile(path, &scan.date, &scan.source);
    scan.exists = scan.check == ScanInfoCheck::CannotOpen && QFileInfo::exists(path);
    return TakeScanInfoHeader(scan);
}

// On Ok the header's date and source are stored in the globals that ShowScanDetails shows. Any
// other result returns false and leaves those globals as they were.
bool ResumeRecoveryWindow::TakeScanInfoHeader(const ListedScan &scan)
{
    switch (scan.check) {
    case ScanInfoCheck::Ok:
        g_strScanInfoDate = scan.date;
        g_strScanInfoSource = scan.source;
        return true;
    case ScanInfoCheck::CannotOpen:
        if (scan.exists)
            theApp.ShowSmallMessage(tr("Unable to open file containing scan information"), 0);
        return false;
    default:
        return false;
    }
}

void ResumeRecoveryWindow::ShowScanDetails(const QString &path)
{
    // If the header cannot be read, the details from the earlier selection stay on screen.
    if (!ReadScanInfoHeader(path))
        return;
    ClearDetails();
    DetailsTitleLabel->setText(tr("File Details : "));
    DetailsCaptionLabel1->setText(tr("File Location:"));
    DetailsCaptionLabel2->setText(tr("Scan Information:"));
    // Twenty-one blanks pad the last caption, so the captions take that width in the grid.
    DetailsCaptionLabel3->setText(tr("Scan Date:") + QString(21, QLatin1Char(' ')));
    SetDetailValue(DetailsValueLabel1, folderOf(path));
    SetDetailValue(DetailsValueLabel2, g_strScanInfoSource);
    SetDetailValue(DetailsValueLabel3, g_strScanInfoDate);
}

// Sets the kind first so the double-click is routed to the matching click handler, then goes
// straight to Continue. During a reload, with no row or on an unknown kind, nothing happens.
void ResumeRecoveryWindow::OnItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (Reloading() || !item)
        return;
    m_strSelectedFile = item->text(kPathColumn);
    m_nSelectedKind = item->text(kKindColumn).toInt();
    switch (m_nSelectedKind) {
    case RowKind::ScanInfo:
        OnSaveScanClicked(item, 0);
        break;
    case RowKind::VolumeImage:
    case RowKind::DiskImage:
    case RowKind::ImageVolume:
        OnImageClicked(item, 0);
        break;
    default:
        return;
    }
    OnContinue();
}

// Checks the image list before the saved-scan list and stores only the row's path and kind.
// Nothing is read and no details are shown.
void ResumeRecoveryWindow::ShowInfo()
{
    QTreeWidgetItem *row = FirstSelected(ImageTreeWidget);
    if (!row)
        row = FirstSelected(SavedScanTreeWidget);
    if (!row)
        return;
    m_strSelectedFile = row->text(kPathColumn);
    m_nSelectedKind = row->text(kKindColumn).toInt();
}
