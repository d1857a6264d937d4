/*
 * Runs one imaging and shows its progress and result. StartImaging records the source in
 * g_pSelectedDrive, puts the destination into theApp's image path (keeping the old one), fills the
 * destination labels and starts m_worker over the sector range. The worker's signals then drive
 * the page: one fills the drive details, two drive the round bar, one updates the sector line, and
 * one stores the ImagingOutcome that ShowResult reads once the success or abort signal arrives.
 * m_running gates Stop and whether its answer still counts. ShowResult either restores the old
 * path and goes back, or records the image, shows ImageSuccessDialog and opens the recovery page.
 */
#include "imaging/widgets/ImageCreatingWindow.h"

#include "imaging/widgets/ImageSuccessDialog.h"
#include "imaging/widgets/QRoundProgressBar.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "ui/DriveSelection.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/ShellServices.h"
#include "settings/QPreferencesMainWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

// StartImaging returns early while this is zero, after it has already recorded the drive and the
// destination path.
uint8_t g_bImagingRequested = 0;

namespace {

// Sets both WindowText and ButtonText, so the same call colours labels and buttons; a disabled
// widget shows the second colour.
void setTextColour(QWidget *w, const QColor &colour, const QColor &disabled)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, colour);
        p.setColor(group, QPalette::ButtonText, colour);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    w->setPalette(p);
}

// Auto-fill is what makes a child widget paint its Window colour; without it the frame would show
// its parent's background.
QFrame *filledFrame(QWidget *parent, const char *name, int x, int y, int w, int h, const QColor &background)
{
    auto *frame = FormWidget<QFrame>(parent, name, x, y, w, h);
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, background);
    frame->setPalette(p);
    frame->setAutoFillBackground(true);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// A 23-pixel detail row in plain text, so a drive name is shown exactly as given and never read as
// markup.
QLabel *detailLabel(QFrame *parent, const char *name, int x, int y, int w)
{
    auto *l = FormWidget<QLabel>(parent, name, x, y, w, 23);
    l->setFont(FormFont("Segoe UI", 10));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Uses the imaging list key and its count key, so images are kept apart from other path histories.
void AddImageToHistory(const QString &path)
{
    AddPathToHistory(UserSettingsKey::Imaging, UserSettingsKey::ImagingCount, path);
}

ImageCreatingWindow::ImageCreatingWindow(QWidget *parent)
    : FramelessPage(parent)
{
    // The form.
    setObjectName(QStringLiteral("ImageCreatingWindow"));
    // Window and Base share one light grey, and auto-fill makes the page paint it itself.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::Base, QColor(240, 240, 240));
    setPalette(pal);
    setAutoFillBackground(true);
    auto *central = new QWidget(this);
    setCentralWidget(central);

    TopDescLabel = FormWidget<QLabel>(central, "TopDescLabel", 20, 20, 811, 55);
    TopDescLabel->setFont(FormFont("Segoe UI Semibold 8", 10));
    TopDescLabel->setWordWrap(true);
    // Seven non-breaking spaces, which rich text does not collapse as it does ordinary blanks,
    // indent the first line of each paragraph.
    const QString indent(7, QChar(0xA0));
    TopDescLabel->setText(
        QStringLiteral("<p>%1<span style=\"font-size:11pt; font-weight:600;\">%2</span>%3</p>"
                       "<p>%1%4</p>")
            .arg(indent, tr("Create an exact sector by sector replica"),
                 tr(" of your complete drive or a particular region of your drive. "),
                 tr("This image can be used any time to recover data and is useful in case your "
                    "drive has developed bad sectors.")));
    setTextColour(TopDescLabel, QColor(1, 1, 1), QColor(118, 116, 108));

    BottomFrame = filledFrame(central, "BottomFrame", 0, 509, 848, 52, Qt::white);
    StopButton = FormWidget<QPushButton>(BottomFrame, "StopButton", 715, 10, 117, 32);
    StopButton->setFont(FormFont("Segoe UI", 9, true));
    StopButton->setFocusPolicy(Qt::NoFocus);
    StopButton->setAutoDefault(true);

    DetailsFrame = filledFrame(central, "DetailsFrame", 20, 90, 812, 131, Qt::white);
    DrivePixmapLabel = FormWidget<QLabel>(DetailsFrame, "DrivePixmapLabel", 40, 25, 80, 80);
    DrivePixmapLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DriveTypeLabel1 = detailLabel(DetailsFrame, "DriveTypeLabel1", 140, 30, 140);
    DriveTypeLabel2 = detailLabel(DetailsFrame, "DriveTypeLabel2", 280, 30, 510);
    StartSectorLabel1 = detailLabel(DetailsFrame, "StartSectorLabel1", 140, 56, 140);
    StartSectorLabel2 = detailLabel(DetailsFrame, "StartSectorLabel2", 280, 56, 510);
    EndSectorLabel1 = detailLabel(DetailsFrame, "EndSectorLabel1", 140, 82, 140);
    EndSectorLabel2 = detailLabel(DetailsFrame, "EndSectorLabel2", 280, 82, 510);

    GraphFrame = filledFrame(central, "GraphFrame", 20, 220, 812, 280, QColor(230, 230, 230));
    ProgressWidget = FormWidget<QWidget>(GraphFrame, "ProgressWidget", 30, 27, 210, 210);
    // Wider than the form's 111 and centred under the ring: the stand-in fonts run wider.
    label = FormWidget<QLabel>(GraphFrame, "label", 71, 233, 141, 21);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(FormFont("Segoe UI Semibold 8", 11));
    label->setText(QStringLiteral("<span style=\"font-size:11pt;\">%1</span>").arg(tr("Creating Image")));
    setTextColour(label, QColor(111, 111, 111), QColor(118, 116, 108));
    DestPathLabel = FormWidget<QLabel>(GraphFrame, "DestPathLabel", 290, 47, 501, 21);
    DestPathLabel->setFont(FormFont("Segoe UI", 10, true));
    DestPathLabel->setWordWrap(true);
    DestPathInfoLabel = FormWidget<QLabel>(GraphFrame, "DestPathInfoLabel", 290, 70, 501, 41);
    DestPathInfoLabel->setFont(FormFont("Segoe UI", 10, true));
    DestPathInfoLabel->setWordWrap(true);
    // Plain text, so the path appears character for character.
    DestPathInfoLabel->setTextFormat(Qt::PlainText);
    ReadingSectorLabel = FormWidget<QLabel>(GraphFrame, "ReadingSectorLabel", 290, 120, 491, 121);
    ReadingSectorLabel->setFont(FormFont("Segoe UI Semibold 8", 10));
    ReadingSectorLabel->setWordWrap(true);
    ReadingSectorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ReadingSectorLabel->setTextFormat(Qt::PlainText);
    setTextColour(ReadingSectorLabel, QColor(111, 111, 111), QColor(118, 116, 108));

    // Scaling: every widget, the progress area too, gets its form size times the factor; the ring
    // draws itself at whatever size the area has.
    const float f = ScreenFactor();
    // The page keeps a fixed size of its form size times the factor: at 1.5, 850 x 600 becomes
    // about 1275 x 900.
    setFixedSize(Scaled(850, f), Scaled(600, f));
    for (QWidget *w : {static_cast<QWidget *>(TopDescLabel), static_cast<QWidget *>(BottomFrame),
                       static_cast<QWidget *>(StopButton), static_cast<QWidget *>(DetailsFrame),
                       static_cast<QWidget *>(DrivePixmapLabel), static_cast<QWidget *>(DriveTypeLabel1),
                       static_cast<QWidget *>(DriveTypeLabel2), static_cast<QWidget *>(StartSectorLabel1),
                       static_cast<QWidget *>(StartSectorLabel2), static_cast<QWidget *>(EndSectorLabel1),
                       static_cast<QWidget *>(EndSectorLabel2), static_cast<QWidget *>(GraphFrame),
                       static_cast<QWidget *>(label), static_cast<QWidget *>(DestPathLabel),
                       static_cast<QWidget *>(DestPathInfoLabel), static_cast<QWidget *>(ReadingSectorLabel)})
        ScaleFormGeometry(w, f);
    // Scaled before the ring is created below, because the ring takes the area's size at that
    // point.
    ScaleFormGeometry(ProgressWidget, f);
    // The big drive picture is set only when a picture set exists for this factor; otherwise the
    // label stays empty.
    if (!PictureSetFolder(f).isEmpty())
        DrivePixmapLabel->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BigDrive"))));

    // Chrome.
    QGridLayout *outer = BuildPageChrome(true);
    StopButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_Stop")));
    // With no picture sheet the button would be blank, so it gets a text instead.
    if (StopButton->styleSheet().isEmpty())
        StopButton->setText(tr("Stop"));
    // Hidden until StartImaging shows it, and hidden again by ShowResult.
    StopButton->hide();
    auto *content = new QGridLayout;
    content->setContentsMargins(10, 0, 10, 0);
    content->setSpacing(0);
    content->addWidget(TopDescLabel, 0, 0);
    content->addWidget(DetailsFrame, 1, 0);
    content->addWidget(GraphFrame, 2, 0);
    outer->addLayout(content, 2, 0);
    outer->setRowMinimumHeight(3, 20);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(BottomFrame);
    outer->addLayout(bottom, 4, 0);
    // Deleting the placeholder is only harmless because each of its direct children (the four
    // widgets above) has been placed in the chrome's layouts; a widget still under it would be
    // destroyed with it.
    delete central;

    // The round progress bar fills the progress area.
    m_pProgressBar = new QRoundProgressBar(ProgressWidget);
    m_pProgressBar->setObjectName(QStringLiteral("RoundProgressBar"));
    // Covers the whole scaled progress area.
    m_pProgressBar->setGeometry(0, 0, ProgressWidget->width(), ProgressWidget->height());
    m_pProgressBar->setStartAngle(-135);
    m_pProgressBar->setDecimalCount(0);
    const QColor green(1, 169, 26);
    // The same green at 0, 0.5 and 1, so the ring keeps one colour at every value.
    m_pProgressBar->setValueColors({{0.0, green}, {0.5, green}, {1.0, green}});

    // Connections.
    connect(&m_worker, &QCreateImageThread::CreateImageDisplayLable, this,
            &ImageCreatingWindow::CreateImageDisplayLableForDisk);
    connect(&m_worker, &QCreateImageThread::MaximumCreateImageProgress, this,
            &ImageCreatingWindow::CreateImageMaxProgressForDisk);
    connect(&m_worker, &QCreateImageThread::CreateImageProgressValue, this,
            &ImageCreatingWindow::CreateImageProgValForDisk);
    connect(&m_worker, &QCreateImageThread::CreateImageSectorRead, this,
            &ImageCreatingWindow::CreateImageSectorReadForDisk);
    connect(&m_worker, &QCreateImageThread::CreateBadImageProgressValue, this,
            &ImageCreatingWindow::BadSectorProgressForDisk);
    connect(&m_worker, &QCreateImageThread::CreateImageOutcome, this,
            &ImageCreatingWindow::OnCreateImageOutcome);
    connect(&m_worker, &QCreateImageThread::toolBarOptionsForCreateImage_OnSuccess, this,
            &ImageCreatingWindow::OnCreateImageResult);
    connect(&m_worker, &QCreateImageThread::toolBarOptionsForCreateImage_OnAbort, this,
            &ImageCreatingWindow::OnCreateImageResult_Abort);
    connect(StopButton, &QPushButton::clicked, this, &ImageCreatingWindow::OnStopScan);
    ConnectHelpAndPreferences(this);

    CentreOnDesktop(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
}

ImageCreatingWindow::~ImageCreatingWindow() = default;

void ImageCreatingWindow::StartImaging(DriveEntry *source, const QString &destination,
                                       const QString &firstSector, const QString &endSector)
{
    // The drive and path are recorded before the checks below; the previous path is kept for
    // ShowResult to restore if no image is made.
    g_pSelectedDrive = source;
    m_previousDestPath = theApp.g_strImageDestPath;
    theApp.g_strImageDestPath = destination;
    if (!g_bImagingRequested || destination.isEmpty())
        return;
    DestPathLabel->setText(tr("Creating and saving image at :"));
    DestPathLabel->setFont(FormFont("Segoe UI SemiBold", 11));
    DestPathInfoLabel->setText(destination);
    DestPathInfoLabel->setFont(FormFont("Segoe UI SemiBold", 10));
    for (QLabel *l : {DestPathLabel, DestPathInfoLabel})
        setTextColour(l, QColor(100, 100, 100), QColor(100, 100, 100));
    // Preferences, About and Back are hidden for the run, so the page cannot be left while the
    // worker writes.
    m_tools.preferences->hide();
    m_tools.about->hide();
    m_tools.back->hide();
    StopButton->show();
    // This imaging's own start, not what the last one showed when it ended: the worker's first
    // texts come only after its first read, which a failing disk can keep waiting.
    m_pProgressBar->setValue(0);
    ReadingSectorLabel->setText(
        QCreateImageThread::SectorText(firstSector.toULongLong(), endSector.toULongLong(), false));
    // Cleared so that, if the worker sends no outcome, ShowResult sees a default one rather than
    // the previous imaging's.
    m_outcome = ImagingOutcome{};
    // Set before the worker starts, so Stop is accepted from the first moment the run exists.
    m_running = true;
    // The range must be given before Start, which begins reading from it.
    m_worker.SetSectorRange(firstSector, endSector);
    m_worker.Start(destination);
}

// The kind comes from g_pSelectedDrive, which StartImaging set; with no drive the switch gets 0xFF
// and leaves the kind empty. The step size in the last argument is not used. For sectors 0 and
// 2047 the rows read "Start Sector : 0" and "End Sector : 2047".
void ImageCreatingWindow::CreateImageDisplayLableForDisk(QString name, ulong firstSector, ulong endSector,
                                                         uint)
{
    QString kind;
    switch (g_pSelectedDrive ? g_pSelectedDrive->Kind : 0xFF) {
    case FixedDisk:
        kind = tr("Physical Disk");
        break;
    case OpticalDrive:
        kind = tr("CD");
        break;
    case Volume:
        kind = tr("Local Disk");
        break;
    case RemovableDisk:
        kind = tr("Removable Disk");
        break;
    default:
        break;
    }
    DriveTypeLabel1->setText(kind);
    DriveTypeLabel2->setText(QStringLiteral(" : ") + name);
    StartSectorLabel1->setText(tr("Start Sector"));
    StartSectorLabel2->setText(QStringLiteral(" : ") + QString::number(firstSector));
    EndSectorLabel1->setText(tr("End Sector"));
    EndSectorLabel2->setText(QStringLiteral(" : ") + QString::number(endSector));
    const QFont font = FormFont("Segoe UI SemiBold", 11);
    for (QLabel *l : {DriveTypeLabel1, DriveTypeLabel2, StartSectorLabel1, StartSectorLabel2, EndSectorLabel1,
                      EndSectorLabel2, ReadingSectorLabel}) {
        setTextColour(l, QColor(111, 111, 111), QColor(118, 116, 108));
        l->setFont(font);
    }
}

void ImageCreatingWindow::CreateImageMaxProgressForDisk()
{
    // Keeps the minimum and sets the maximum to the worker's step count, so later values are steps
    // done out of QCreateImageThread::kSteps.
    m_pProgressBar->setRange(m_pProgressBar->minimum(), QCreateImageThread::kSteps);
    m_pProgressBar->setValue(0);
}

void ImageCreatingWindow::CreateImageProgValForDisk(ulong value)
{
    m_pProgressBar->setValue(int(value));
}

// Only the sector text is shown; the megabyte text is ignored.
void ImageCreatingWindow::CreateImageSectorReadForDisk(QString sectorText, QString)
{
    ReadingSectorLabel->setText(sectorText);
}

void ImageCreatingWindow::BadSectorProgressForDisk(uint)
{
    // A step with unreadable sectors leaves the bar where it was; the next good step catches up.
}

void ImageCreatingWindow::OnCreateImageOutcome(ImagingOutcome outcome)
{
    // Only stored: the dialogs wait for the success or abort signal, which calls ShowResult.
    m_outcome = outcome;
}

void ImageCreatingWindow::OnCreateImageResult()
{
    ShowResult(false);
}

void ImageCreatingWindow::OnCreateImageResult_Abort()
{
    // Marks the image as partial even when the stored outcome says Completed.
    ShowResult(true);
}

void ImageCreatingWindow::ShowResult(bool aborted)
{
    m_running = false;
    // A stop question still open is answered by the end itself: a late Yes must not stop the next
    // imaging.
    if (m_pStopQuestion)
        m_pStopQuestion->done(QDialog::Rejected);
    StopButton->hide();
    // A copy, so what is reported stays fixed while the dialogs below run their own event loops.
    const ImagingOutcome outcome = m_outcome;

    if (!outcome.imageKept()) {
        // No image is on the disk: the drive page would list nothing, so the user goes back to the
        // imaging page with the reason.
        theApp.g_strImageDestPath = m_previousDestPath;
        // A heading and the path with the reason: a reason that tells how to get permission takes
        // more lines than the small message holds.
        const QString heading = outcome.result == ImagingOutcome::Result::WriteFailedRemoved
                                    ? tr("The image could not be written and was removed:")
                                    : tr("The image could not be created:");
        // The path and the reason go on separate lines under the heading.
        theApp.ShowMediumMessage(heading, tr("%1\n%2").arg(outcome.path, outcome.reason));
        hide();
        // The page hides before the signal, so the imaging page appears in its place.
        emit OnGoBack();
        return;
    }

    AddImageToHistory(outcome.path);
    // Partial when stopped by the user or when the worker reports anything but Completed, such as
    // WriteFailedKept; exactly one of the two headings is shown.
    const bool partial = aborted || outcome.result != ImagingOutcome::Result::Completed;
    {
        ImageSuccessDialog dialog(this);
        const QString picture = SetPicture(ScreenFactor(), QStringLiteral("img_SelectRegion"));
        if (!picture.isEmpty())
            dialog.PixmapLabel->setPixmap(QPixmap(picture));
        dialog.MainInfoLabelPartial->setVisible(partial);
        dialog.MainInfoLabel->setVisible(!partial);
        dialog.SetPath(theApp.g_strImageDestPath);
        QStringList notes;
        // The notes appear in a fixed order: early stop, sectors not written in full, unreadable,
        // untried, left out. Counts use the user's locale, so 1234567 reads "1,234,567" in
        // English.
        if (outcome.result == ImagingOutcome::Result::WriteFailedKept)
            notes << tr("Writing stopped early: %1.").arg(outcome.reason);
        // The counts are written as the scan's notices write theirs, in the user's locale. Sectors
        // not written in full were read, but the write that failed may have stored any part of them.
        if (outcome.unwrittenSectors > 0)
            notes << tr("%1 sector(s) not written in full.")
                         .arg(QLocale().toString(qulonglong(outcome.unwrittenSectors)));
        if (outcome.badSectors > 0)
            notes << tr("%1 unreadable sector(s) stored as zeros.")
                         .arg(QLocale().toString(qulonglong(outcome.badSectors)));
        if (outcome.untriedSectors > 0)
            notes << tr("%1 sector(s) not read, stored as zeros.")
                         .arg(QLocale().toString(qulonglong(outcome.untriedSectors)));
        // The image ends before the region does: what lies past its end is not in it at all.
        if (outcome.leftOutSectors > 0)
            notes << tr("%1 sector(s) not read, left out of the image.")
                         .arg(QLocale().toString(qulonglong(outcome.leftOutSectors)));
        // With no notes the joined text is empty and SetReason hides the reason line.
        dialog.SetReason(notes.join(QLatin1Char(' ')));
        // Modal; the dialog is destroyed at the end of this block, before the page hides.
        dialog.exec();
    }
    hide();
    theApp.g_bNoRemovablePrompt = 1;
    // The recovery page's methods are called by name, and only when that page exists. It is reset,
    // shown and its list refreshed before the new image is selected by its path.
    if (QWidget *page = theApp.g_pPhotoRecoveryWindow) {
        QMetaObject::invokeMethod(page, "ResetPage");
        page->show();
        QMetaObject::invokeMethod(page, "RefreshDriveList");
        QMetaObject::invokeMethod(page, "SelectDriveByName", Q_ARG(QString, theApp.g_strImageDestPath));
    }
}

void ImageCreatingWindow::OnStopScan()
{
    // Stop means nothing once the imaging has ended or before it has started.
    if (!m_running)
        return;
    // The answer counts for this imaging only, and only while it still runs.
    const uint64_t run = theApp.OpenRun();
    ExtendedMessageDlg question(this);
    // The stored pointer lets ShowResult close the question if the imaging ends while it is open.
    m_pStopQuestion = &question;
    WriteHeadedMessage(question.textEdit, tr("Imaging cannot be resumed from the current stage."),
                       tr("Do you wish to abort the imaging?"));
    const float f = ScreenFactor();
    question.YesButton->setStyleSheet(MediumButtonStyle(f));
    question.NoButton->setStyleSheet(MediumButtonActiveStyle(f));
    question.YesButton->show();
    question.NoButton->show();
    question.ProceedButton->hide();
    question.CancelButton->hide();
    const int answer = question.exec();
    // Cleared before the stack dialog is destroyed on return.
    m_pStopQuestion = nullptr;
    // The stop is raised only for Yes, and only if the imaging has not already ended during the
    // question.
    if (answer == QDialog::Accepted && question.YesButton->isChecked() && m_running)
        theApp.RaiseStop(run);
}

void ImageCreatingWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Imaging);
}

void ImageCreatingWindow::OnPreferences()
{
    // Preferences cannot be opened while the application reports itself busy.
    if (theApp.g_bBusy)
        return;
    QPreferencesMainWindow::ShowOnGeneralPage(theApp.g_pPreferencesWindow);
}

void ImageCreatingWindow::keyPressEvent(QKeyEvent *event)
{
    LeaveEscapeToWindow(event);
}

void ImageCreatingWindow::closeEvent(QCloseEvent *event)
{
    // The window cannot be closed while the application is busy; the close event is ignored.
    if (theApp.g_bBusy) {
        event->ignore();
        return;
    }
    FramelessPage::closeEvent(event);
}
