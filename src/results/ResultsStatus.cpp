// The status area of the results window while a scan runs (progress, status rows, the scan's
// explanation) and the drive panel.

#include "results/ScanResults.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/SizeText.h"
#include "results/ResultIndex.h"
#include "results/ResultsLook.h"
#include "results/RightPane.h"
#include "scanners/ScanWorkers.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The bar's range stays below this; larger maxima are shown scaled down by a power of two.
constexpr uint64_t kBarRangeLimit = uint64_t(1) << 30;

// Status labels get dark grey text when active or inactive and a lighter grey when disabled, for
// both window and button text; auto-fill makes the widget paint its palette's window background.
void SetStatusPalette(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColor(50, 50, 50));
        palette.setColor(group, QPalette::ButtonText, QColor(50, 50, 50));
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(118, 116, 108));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// --- progress and status ---

void ScanResults::SetStatusText(QLabel *label, const QString &text)
{
    // The full text is compared with the label's current width. When it is wider, the label shows
    // it cut at the right end and the tooltip carries the whole text. When it fits, it is shown as
    // is.
    const QFontMetrics metrics(label->font());
    const int width = label->width();
    if (width < metrics.horizontalAdvance(text)) {
        label->setToolTip(PlainToolTip(text));
        label->setText(metrics.elidedText(text, Qt::ElideRight, width));
    } else {
        label->setText(text);
    }
}

// The value shown is the bar's own text. Call this after ApplyProgress, so the row repeats the
// bar's current state.
void ScanResults::ShowProgressRow()
{
    ProgressCaptionLabel->setText(tr("Progress:"));
    ProgressCaptionLabel->show();
    SetStatusText(ProgressValueLabel, ScanProgressBar->text());
    ProgressValueLabel->show();
}

// QProgressBar takes int ranges, so a large maximum is shifted right until it falls below 2^30,
// and the value gets the same shift to keep the ratio. For example, a maximum of 3,000,000,000
// needs a shift of 2, giving 750,000,000. A value of 1,500,000,000 then becomes 375,000,000, still
// half. The value is clamped to the maximum first. A maximum of 0 gives a range of 0 to 0, which
// QProgressBar shows as a busy indicator.
void ScanResults::ApplyProgress()
{
    int shift = 0;
    while ((m_nProgressMax >> shift) >= kBarRangeLimit)
        ++shift;
    const uint64_t maximum = m_nProgressMax >> shift;
    const uint64_t value = std::min(m_nProgressValue, m_nProgressMax) >> shift;
    ScanProgressBar->setMaximum(int(maximum));
    ScanProgressBar->setValue(int(value));
}

// The buttons stay disabled while the scan runs.
void ScanResults::OnInitialSettings()
{
    for (QPushButton *button : {RecoverButton, AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);
    ShowScanInformation();
}

// ShowScanInformation shows the drive-information and scan-type rows. ShowInsertingStatus then
// hides them again, so it must run last to leave only the process row visible while a saved scan
// is loaded.
void ScanResults::OnResumeRecoveryInitialSettings()
{
    for (QPushButton *button : {RecoverButton, AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);
    ShowScanInformation();
    FillDriveInformation();
    ShowInsertingStatus();
}

// The progress bar is left as ShowScanInformation set it; only the labels are hidden.
void ScanResults::ShowInsertingStatus()
{
    ProcessCaptionLabel->setText(tr("Scanning Status:"));
    ProcessCaptionLabel->show();
    SetStatusText(ProcessValueLabel, tr("Inserting data from saved scan information"));
    ProcessValueLabel->show();
    for (QLabel *label :
         {ProgressCaptionLabel, ProgressValueLabel, ItemsFoundCaptionLabel, ItemsFoundValueLabel,
          ElapsedCaptionLabel, ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel,
          ScanTypeCaptionLabel, ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();
}

// Only the caption and text change. The row must already be visible, as ShowScanInformation or an
// earlier call leaves it.
void ScanResults::OnProcessInfo(const QString &text)
{
    ProcessCaptionLabel->setText(tr("Scanning Status:"));
    SetStatusText(ProcessValueLabel, text);
}

// The progress string goes to the process row, not the Progress row. The elapsed and remaining
// rows are shown here.
void ScanResults::OnProcessInfo(const QString &progress, const QString &elapsed, const QString &left)
{
    OnProcessInfo(progress);
    ElapsedCaptionLabel->setText(tr("Time Elapsed:"));
    ElapsedCaptionLabel->show();
    SetStatusText(ElapsedValueLabel, elapsed);
    ElapsedValueLabel->show();
    RemainingCaptionLabel->setText(tr("Estimated Time Remaining:"));
    RemainingCaptionLabel->show();
    SetStatusText(RemainingValueLabel, left);
    RemainingValueLabel->show();
}

void ScanResults::SetSectorReadAndFileFolder(const QString &label, const QString &position, quint32 done,
                                             const QString &elapsed, const QString &left)
{
    ProcessCaptionLabel->setText(label);
    ProcessCaptionLabel->show();
    SetStatusText(ProcessValueLabel, position);
    ProcessValueLabel->show();
    // The count replaces the stored value. ApplyProgress clamps it to the current maximum, so a
    // count past the maximum shows a full bar.
    m_nProgressValue = done;
    ApplyProgress();
    ShowProgressRow();
    ElapsedCaptionLabel->setText(tr("Time Elapsed:"));
    ElapsedCaptionLabel->show();
    SetStatusText(ElapsedValueLabel, elapsed);
    ElapsedValueLabel->show();
    RemainingCaptionLabel->setText(tr("Estimated Time Remaining:"));
    RemainingCaptionLabel->show();
    SetStatusText(RemainingValueLabel, left);
    RemainingValueLabel->show();
}

// The value is zeroed so a count from an earlier phase does not carry over. The second reset
// undoes the setValue(0) made by ApplyProgress, so the bar shows no progress rather than 0%.
void ScanResults::SetMaxProgress(quint32 value)
{
    ScanProgressBar->reset();
    m_nProgressMax = value;
    m_nProgressValue = 0;
    ApplyProgress();
    ScanProgressBar->reset();
}

void ScanResults::OnProgressMaxValueForFile(quint32 value)
{
    SetMaxProgress(value);
}

void ScanResults::OnResumeMaxProgress(uint value)
{
    SetMaxProgress(value);
}

void ScanResults::OnProgressValueForSearching(quint32 value)
{
    m_nProgressValue = value;
    ApplyProgress();
    ShowProgressRow();
}

// Each call advances the bar by one unit. Steps beyond the maximum are clamped in ApplyProgress.
void ScanResults::SetStepProgressBar()
{
    ++m_nProgressValue;
    ApplyProgress();
    ShowProgressRow();
}

void ScanResults::SetStatusMsg()
{
    ItemsFoundCaptionLabel->setText(tr("Items Found:"));
    ItemsFoundCaptionLabel->show();
    // The totals come from the application-wide counters that the scan updates.
    SetStatusText(ItemsFoundValueLabel,
                  FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, theApp.g_nFoldersFound));
    ItemsFoundValueLabel->show();
}

void ScanResults::OnResumeProgress(ulong value, const QString &text)
{
    m_nProgressValue = value;
    ApplyProgress();
    ShowProgressRow();
    ItemsFoundCaptionLabel->setText(tr("Items Found:"));
    SetStatusText(ItemsFoundValueLabel, text);
    ItemsFoundCaptionLabel->show();
    ItemsFoundValueLabel->show();
}

void ScanResults::OnFileTypeVisible(bool visible)
{
    // The strip label may be absent, so it is checked before use.
    if (ListModeStripLabel)
        ListModeStripLabel->setVisible(visible);
}

void ScanResults::OnSetFolderFound(const QString &text)
{
    // Empty text means no count to show, so the whole row is hidden rather than left blank.
    if (text.isEmpty()) {
        ItemsFoundCaptionLabel->hide();
        ItemsFoundValueLabel->hide();
        return;
    }
    ItemsFoundCaptionLabel->setText(tr("Items Found:"));
    ItemsFoundCaptionLabel->show();
    SetStatusText(ItemsFoundValueLabel, text);
    ItemsFoundValueLabel->show();
}

// The view buttons are disabled here; OnSavingWidgetHide enables them again after calling this.
void ScanResults::HideScanStatusPanel()
{
    ScanProgressBar->hide();
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel,
                          ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel,
                          ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();
    CancelScanButton->hide();
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton})
        button->setEnabled(false);
}

// --- drive and scan information ---

void ScanResults::FillDriveInformation()
{
    const DriveEntry *drive = g_pSelectedDrive;
    // With no selected drive, the previous name and details are kept, since the clear below is
    // skipped.
    if (!drive)
        return;
    m_strDriveDetails.clear();
    QString name;
    const QString sizeCaption = tr("Drive Size: ");
    // Either detail may be null for a given drive; each use is guarded, and a missing disk detail
    // leaves only the size caption.
    const DiskDetail *disk = DiskDetailOf(drive);
    const VolumeDetail *volume = VolumeDetailOf(drive);
    switch (drive->Kind) {
    case FixedDisk:
        name = ResultIndex::RootCaption(ResultIndex::RootKind::Raw);
        // Field texts are capped at 32 characters.
        m_strDriveDetails = sizeCaption + (disk ? FieldText(disk->SizeText).left(32) : QString());
        LoadPicture(DrivePictureLabel, QStringLiteral("img_DriveForResult"), true);
        break;
    case Volume:
        name = ResultIndex::RootCaption(ResultIndex::RootKind::Raw);
        if (volume) {
            m_strDriveDetails = sizeCaption + FieldText(volume->SizeText).left(32);
            const QString fs = FieldText(volume->FileSystemName).left(32);
            if (!fs.isEmpty())
                m_strDriveDetails += QStringLiteral(", ") + tr("File System: ") + fs;
        } else {
            m_strDriveDetails = sizeCaption;
        }
        LoadPicture(DrivePictureLabel, QStringLiteral("img_DriveForResult"), true);
        break;
    case RemovableDisk:
        // Removable disks are named by the drive's own name, not the raw root caption.
        name = FieldText(drive->Name);
        m_strDriveDetails = sizeCaption + (disk ? FieldText(disk->SizeText).left(32) : QString());
        LoadPicture(DrivePictureLabel, QStringLiteral("img_DriveForResult"), true);
        break;
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage: {
        // For images, only the file-name part of the path is shown.
        name = QFileInfo(FieldText(drive->Name)).fileName();
        // The size text is read within the field's size.
        m_strDriveDetails = sizeCaption + FieldText(drive->SizeText, sizeof drive->SizeText).left(32);
        if (drive->Kind == ImageVolume && volume)
            m_strDriveDetails +=
                QStringLiteral(", ") + tr("File System: ") + FieldText(volume->FileSystemName).left(32);
        // The image picture is scaled to 54 units times the screen factor, keeping its aspect
        // ratio, before it is set on the label.
        const QPixmap picture = LoadPicture(nullptr, QStringLiteral("img_ImageIcn"), false);
        if (!picture.isNull()) {
            const int edge = Scaled(54, ScreenFactor());
            DrivePictureLabel->setPixmap(
                picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        break;
    }
    // Other kinds leave the name and details empty and keep the picture shown last.
    default:
        break;
    }
    // The name is cut in the middle to 230 pixels in the label's font. The HTML below escapes both
    // texts.
    m_strDriveName = DriveTextLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 230);
    // Names come from the disk: they are shown as written, never as markup.
    DriveTextLabel->setText(
        RichTextHead(10) + RichTextParagraph() +
        QStringLiteral("<span style=\" font-size:12pt; font-weight:600; color:#333333;\">") +
        m_strDriveName.toHtmlEscaped() + QStringLiteral("</span></p>\n") + RichTextParagraph() +
        QStringLiteral("<span style=\" color:#333333;\">") + m_strDriveDetails.toHtmlEscaped() +
        QStringLiteral("</span></p></body></html>"));
}

// The bar and process row are shown and the other rows hidden. Then the drive-information and
// scan-type rows are filled and shown, using the name and details from the last
// FillDriveInformation call.
void ScanResults::ShowScanInformation()
{
    ScanProgressBar->show();
    ProcessCaptionLabel->show();
    ProcessValueLabel->show();
    for (QLabel *label :
         {ProgressCaptionLabel, ProgressValueLabel, ItemsFoundCaptionLabel, ItemsFoundValueLabel,
          ElapsedCaptionLabel, ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel,
          ScanTypeCaptionLabel, ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();

    // The text is rich text, so the ampersand in the translated string is written as an entity.
    ScanInfoLabel->setText(
        RichTextHead(11) + RichTextParagraph() +
        QStringLiteral("<span style=\" font-size:10pt; font-weight:600;\">") +
        tr("Quarvel Dromlet Photo Recovery is looking for your multimedia files.") +
        QStringLiteral("</span></p>\n") + RichTextParagraph() +
        QStringLiteral("<span style=\" font-size:10pt;\">") +
        tr("This may take some time, depending upon the size &amp; condition of your storage device.") +
        QStringLiteral("</span></p></body></html>"));
    // The palette is applied to the explanation and to every status label.
    SetStatusPalette(ScanInfoLabel);
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel,
                          ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel,
                          ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        SetStatusPalette(label);

    DriveInfoCaptionLabel->setText(tr("Drive Information:"));
    DriveInfoCaptionLabel->show();
    SetStatusText(DriveInfoValueLabel, m_strDriveName + QStringLiteral(", ") + m_strDriveDetails);
    DriveInfoValueLabel->show();
    ScanTypeCaptionLabel->setText(tr("Scan Type:"));
    ScanTypeCaptionLabel->show();
    SetStatusText(ScanTypeValueLabel, g_bWholeSourceScan ? tr("Full Disk") : tr("Selected Region"));
    ScanTypeValueLabel->show();

    // The drive panel starts collapsed, with the show button visible but disabled, and the hide
    // button disabled too.
    DrivePictureLabel->hide();
    DriveTextLabel->hide();
    HideInfoButton->hide();
    ShowInfoButton->show();
    ShowInfoButton->setEnabled(false);
    HideInfoButton->setEnabled(false);
}

// This and OnHideInfoClicked are exact opposites: each hides what the other shows, switching
// between the small icon and the full drive panel.
void ScanResults::OnShowInfoClicked()
{
    DriveInfoIconLabel->hide();
    DriveInfoSpacerLabel->hide();
    DrivePictureLabel->show();
    DriveTextLabel->show();
    HideInfoButton->show();
    ShowInfoButton->hide();
}

void ScanResults::OnHideInfoClicked()
{
    DriveInfoIconLabel->show();
    DriveInfoSpacerLabel->show();
    DrivePictureLabel->hide();
    DriveTextLabel->hide();
    HideInfoButton->hide();
    ShowInfoButton->show();
}

void ScanResults::ShowScanSummary(const QString &summary)
{
    ShowScanSummaryText(ScanSummaryLabel, summary);
}
