/*
 * Builds and runs the frameless Advanced Settings dialog: a drawn title strip, two page buttons, a
 * file-types frame and a region frame sharing one row, and a bottom bar with Add File Type and OK.
 * OpenForScan shows both pages with the file types first, and OpenForImaging hides the page
 * buttons and shows the region page alone. Both record through SetPages which pages are on and the
 * file-system kind. OK and closing then run applyPages, which reads those flags. The three mouse
 * handlers share m_dragOffset to drag the window by hand.
 */
#include "settings/AdvanceSettingsDlg.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "settings/FileListWidget.h"
#include "settings/QPreferencesMainWindow.h"
#include "settings/SelectRegionWidget.h"
#include "ui/DialogPlacement.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The dialog sits this many pixels (unscaled) above the middle of the desktop.
constexpr int kAboveMiddle = 35;

// Sets every listed role in the active, inactive and disabled groups alike, so the colour holds
// whether or not the window has focus.
void setColour(QWidget *w, std::initializer_list<QPalette::ColorRole> roles, const QColor &colour)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole role : roles)
            p.setColor(g, role, colour);
    w->setPalette(p);
}

// No margins and no spacing, so the pieces of a row abut like one drawn strip; the caller takes
// the layout over by adding it to another.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    return layout;
}

// An empty name from SetPicture gives a null pixmap, which leaves the label blank.
QPixmap setPixmap(const QString &name)
{
    const QString picture = SetPicture(ScreenFactor(), name);
    return picture.isEmpty() ? QPixmap() : QPixmap(picture);
}

// A picture button: `normal` always, `second` while checked (or pressed).
QString buttonSheet(const QString &normal, const char *state, const QString &second)
{
    // With no picture set for the factor the sheet is empty, and setting an empty sheet leaves the
    // button's plain look.
    const float f = ScreenFactor();
    if (PictureSetFolder(f).isEmpty())
        return {};
    // For the OK button both pictures are img_OkButton and the state is "pressed", so the button
    // looks the same when pressed.
    return QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:%2 { border-image: url(%3);}")
        .arg(SetPicture(f, normal), QLatin1String(state), SetPicture(f, second));
}

} // namespace

AdvanceSettingsDlg::AdvanceSettingsDlg(QWidget *parent)
    : QDialog(parent)
{
    // The form's widgets must exist before they are scaled, coloured and laid out below.
    setupUi(this);
    // Other windows reach the dialog through this pointer on theApp.
    theApp.g_pAdvanceSettings = this;
    const float f = ScreenFactor();
    setFixedSize(Scaled(427, f), Scaled(500, f));
    for (QWidget *w :
         std::initializer_list<QWidget *>{OkButton, FileListButton, SelectRegionButton, SelectRegionFrame,
                                          FileListFrame, SupportedFormatLabel, AddFileTypeButton})
        ScaleFormGeometry(w, f);
    setColour(this, {QPalette::Base, QPalette::Window}, Qt::white);
    // With no system frame, BuildFrame draws the title and the mouse handlers do the dragging.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowModality(Qt::ApplicationModal);
    // BuildFrame creates TitleTextLabel, so it has to run before the title text is read on the
    // next line.
    BuildFrame();
    // The window manager shows the heading the dialog draws.
    setWindowTitle(TitleTextLabel->text());
    // Both pages stay off until an opening sets them, so closing before any opening applies
    // nothing.
    m_bFileTypesOn = false;
    m_bRegionOn = false;
    CentreOnDesktop(this, kAboveMiddle);
}

void AdvanceSettingsDlg::BuildFrame()
{
    const float f = ScreenFactor();
    // The outer frame is sized once here; fixSize resizes it along with the dialog.
    OuterFrame = new QFrame(this);
    OuterFrame->setFrameShape(QFrame::Box);
    OuterFrame->setFrameShadow(QFrame::Plain);
    setColour(OuterFrame, {QPalette::WindowText}, QColor(150, 150, 150));
    OuterFrame->setGeometry(0, 0, width(), height());
    auto *rows = new QVBoxLayout(OuterFrame);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Title strip: blank pieces around the title text, the program mark in the first piece.
    auto *strip = new QGridLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    // A reference to each array slot, so the new labels are stored in m_pBlankTitle.
    for (QLabel *&blank : m_pBlankTitle) {
        blank = new QLabel(OuterFrame);
        blank->setScaledContents(true);
        blank->setFixedHeight(Scaled(30, f));
        blank->setPixmap(setPixmap(QStringLiteral("img_BlankTitle")));
    }
    // The mark is a child of the first blank piece, set by a grid after an empty column 7 pixels
    // wide at factor 1.
    m_pCornerIcon = new QLabel(m_pBlankTitle[0]);
    m_pCornerIcon->setFixedSize(Scaled(15, f), Scaled(15, f));
    m_pCornerIcon->setScaledContents(true);
    m_pCornerIcon->setPixmap(setPixmap(QStringLiteral("img_TopLeft")));
    auto *cornerGrid = new QGridLayout(m_pBlankTitle[0]);
    cornerGrid->setContentsMargins(0, 0, 0, 0);
    cornerGrid->setSpacing(0);
    cornerGrid->setColumnMinimumWidth(0, Scaled(7, f));
    cornerGrid->setColumnStretch(0, 0);
    cornerGrid->addWidget(m_pCornerIcon, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // The title label is made here; the form's own widgets go into the layouts below.
    TitleTextLabel = new QLabel(tr("Advanced Settings"), OuterFrame);
    TitleTextLabel->setObjectName(QStringLiteral("TitleTextLabel"));
    TitleTextLabel->setFixedSize(Scaled(166, f), Scaled(30, f));
    QFont titleFont(QStringLiteral("Segoe UI Semibold 8"), 9);
    titleFont.setBold(true);
    TitleTextLabel->setFont(titleFont);
    TitleTextLabel->setAlignment(Qt::AlignCenter);
    // The title stands on the strip's own picture, in white like the other windows' titles.
    QPalette titlePalette = TitleTextLabel->palette();
    titlePalette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    titlePalette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    titlePalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    TitleTextLabel->setPalette(titlePalette);
    const QString blank = SetPicture(f, QStringLiteral("img_BlankTitle"));
    if (!blank.isEmpty())
        TitleTextLabel->setStyleSheet(QStringLiteral("QLabel{border-image: url(%1);}").arg(blank));
    // Two blank pieces stand on each side of the title, which sits in column 2.
    strip->addWidget(m_pBlankTitle[0], 0, 0);
    strip->addWidget(m_pBlankTitle[1], 0, 1);
    strip->addWidget(TitleTextLabel, 0, 2);
    strip->addWidget(m_pBlankTitle[2], 0, 3);
    strip->addWidget(m_pBlankTitle[3], 0, 4);
    rows->addLayout(strip);

    auto *pageButtons = row({FileListButton, SelectRegionButton});
    pageButtons->setContentsMargins(Scaled(2, f), Scaled(4, f), Scaled(2, f), 0);
    rows->addLayout(pageButtons);
    rows->addLayout(row({SupportedFormatLabel}));
    // Both frames share one row; the page handlers show only one of them at a time.
    rows->addLayout(row({FileListFrame, SelectRegionFrame}));

    // The bar gets a light grey fill. The spacer's width, 198 at factor 1, keeps Add File Type
    // left and OK right. SetRegionOnlyLayout widens it to 310 once Add File Type is hidden.
    auto *bottomBar = new QLabel(OuterFrame);
    bottomBar->setAutoFillBackground(true);
    setColour(bottomBar, {QPalette::Base, QPalette::Window}, QColor(240, 240, 240));
    BottomSpacerLabel = new QLabel(bottomBar);
    BottomSpacerLabel->setFixedSize(Scaled(198, f), Scaled(25, f));
    auto *bar = row({AddFileTypeButton, BottomSpacerLabel, OkButton});
    bar->setContentsMargins(Scaled(1, f), 0, 0, 0);
    bottomBar->setLayout(bar);
    rows->addWidget(bottomBar);

    // Each page widget lives in its frame and stays hidden until an opening shows it.
    m_pFileListWidget = new FileListWidget(FileListFrame);
    m_pSelectRegionWidget = new SelectRegionWidget(SelectRegionFrame);
    m_pFileListWidget->hide();
    m_pSelectRegionWidget->hide();
    FileListFrame->hide();
    SelectRegionFrame->hide();

    connect(OkButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnOk);
    connect(AddFileTypeButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnAddHeaderPage);
    connect(FileListButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnFileListClicked);
    connect(SelectRegionButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnSelectRegionClicked);

    FileListButton->setStyleSheet(buttonSheet(QStringLiteral("img_SupportedFileList"), "checked",
                                              QStringLiteral("img_SupportedFileListSelected")));
    SelectRegionButton->setStyleSheet(buttonSheet(QStringLiteral("img_SelectRegions"), "checked",
                                                  QStringLiteral("img_SelectRegionsSelect")));
    // Add File Type and OK use one picture for both states.
    AddFileTypeButton->setStyleSheet(
        buttonSheet(QStringLiteral("img_AddFileType"), "pressed", QStringLiteral("img_AddFileType")));
    OkButton->setStyleSheet(
        buttonSheet(QStringLiteral("img_OkButton"), "pressed", QStringLiteral("img_OkButton")));
    // The shared OK picture is a plain button: the word stands on it.
    OkButton->setText(tr("OK"));
    setColour(OkButton, {QPalette::ButtonText}, Qt::white);
}

// Only a volume, a volume image or an image volume is looked up. Any other kind, no selection or a
// missing volume record gives FsFamilyCode::None.
uint8_t AdvanceSettingsDlg::SelectedSourceKind()
{
    const DriveEntry *source = g_pSelectedDrive;
    if (!source || (source->Kind != Volume && source->Kind != VolumeImage && source->Kind != ImageVolume))
        return FsFamilyCode::None;
    const VolumeDetail *volume = VolumeDetailOf(source);
    return volume ? volume->FsFamily : FsFamilyCode::None;
}

void AdvanceSettingsDlg::OpenForScan(uint8_t fileSystemKind)
{
    FileListFrame->hide();
    SelectRegionFrame->hide();
    // The pictures are set again on each opening because OpenForImaging clears the file-list frame
    // and changes the region picture.
    FileListFrame->setPixmap(setPixmap(QStringLiteral("img_FileListPixmap")));
    SelectRegionFrame->setPixmap(setPixmap(QStringLiteral("img_SelectRegionPixmap")));
    FileListButton->show();
    SelectRegionButton->show();
    m_pSelectRegionWidget->hide();
    FileListFrame->show();
    // Both flags are on, so leaving the dialog applies both the region and the file types.
    SetPages(true, true, fileSystemKind);
    // Reloads the three tables and opens the photo table.
    m_pFileListWidget->ShowFileTypes();
    m_pFileListWidget->show();
    SetFullLayout();
    // Both palette calls only hide SupportedFormatLabel.
    SetGreyPalette();
    SetLightPalette();
    FileListButton->setChecked(true);
    SelectRegionButton->setChecked(false);
    // The hidden region page is prepared with its scan labels; CreateImageLabel is shown only by
    // OpenForImaging.
    m_pSelectRegionWidget->PixmapLabel->show();
    m_pSelectRegionWidget->Label1->show();
    m_pSelectRegionWidget->Label2->show();
    m_pSelectRegionWidget->CreateImageLabel->hide();
    m_pSelectRegionWidget->ShowRegionControls();
    m_pSelectRegionWidget->SetRegion(fileSystemKind);
    activateWindow();
    show();
}

void AdvanceSettingsDlg::OpenForImaging(uint8_t fileSystemKind)
{
    FileListFrame->hide();
    SelectRegionFrame->setPixmap(setPixmap(QStringLiteral("img_SelectRegionPixmapOnly")));
    // Clearing the picture and hiding both page buttons leave the region page as the only one the
    // user can reach.
    FileListFrame->clear();
    FileListButton->setChecked(false);
    SelectRegionButton->setChecked(false);
    FileListButton->hide();
    SelectRegionButton->hide();
    FileListFrame->hide();
    // 427 by 333 at factor 1, with Add File Type hidden.
    SetRegionOnlyLayout();
    SetLightPalette();
    SelectRegionFrame->show();
    m_pSelectRegionWidget->show();
    // File types stay off, so leaving after an imaging validates only the region.
    SetPages(false, true, fileSystemKind);
    m_pSelectRegionWidget->ShowRegionControls();
    m_pSelectRegionWidget->SetRegion(fileSystemKind);
    m_pSelectRegionWidget->PixmapLabel->show();
    m_pSelectRegionWidget->CreateImageLabel->show();
    m_pSelectRegionWidget->Label1->hide();
    m_pSelectRegionWidget->Label2->hide();
    activateWindow();
    show();
}

// applyPages reads the two flags, and OnSelectRegionClicked reads the kind.
void AdvanceSettingsDlg::SetPages(bool fileTypesOn, bool regionOn, uint8_t fileSystemKind)
{
    m_bFileTypesOn = fileTypesOn;
    m_bRegionOn = regionOn;
    m_nFileSystemKind = fileSystemKind;
}

// The outer frame is resized with the dialog, since its geometry was fixed when it was built and
// would not follow otherwise.
void AdvanceSettingsDlg::fixSize(int width, int height)
{
    const float f = ScreenFactor();
    setFixedSize(Scaled(width, f), Scaled(height, f));
    OuterFrame->setFixedSize(Scaled(width, f), Scaled(height, f));
}

void AdvanceSettingsDlg::SetRegionOnlyLayout()
{
    const float f = ScreenFactor();
    BottomSpacerLabel->setFixedSize(Scaled(310, f), Scaled(25, f));
    fixSize(427, 333);
    SupportedFormatLabel->hide();
    AddFileTypeButton->hide();
}

void AdvanceSettingsDlg::SetFullLayout()
{
    const float f = ScreenFactor();
    BottomSpacerLabel->setFixedSize(Scaled(198, f), Scaled(25, f));
    fixSize(427, 515);
    AddFileTypeButton->show();
}

void AdvanceSettingsDlg::SetLightPalette()
{
    SupportedFormatLabel->hide();
}

void AdvanceSettingsDlg::SetGreyPalette()
{
    SupportedFormatLabel->hide();
}

// Only the pages the last opening switched on are touched, the region first.
void AdvanceSettingsDlg::applyPages()
{
    if (m_bRegionOn)
        m_pSelectRegionWidget->ValidateRegion();
    if (m_bFileTypesOn)
        m_pFileListWidget->ApplyCheckStates();
}

void AdvanceSettingsDlg::OnOk()
{
    applyPages();
    accept();
}

// The dialog closes before the Add Header page opens. If the stored window is not a
// QPreferencesMainWindow, the cast gives null and nothing opens.
void AdvanceSettingsDlg::OnAddHeaderPage()
{
    // Leaves without validating or applying anything: the region stays the whole source.
    accept();
    if (auto *preferences = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow)) {
        preferences->ShowAddHeaderPage();
        preferences->show();
    }
}

void AdvanceSettingsDlg::OnSelectRegionClicked()
{
    // The region is set again from the kind recorded by the opening.
    m_pSelectRegionWidget->SetRegion(m_nFileSystemKind);
    // Hides Add File Type and widens the spacer; the fixSize call below then gives the height with
    // the page buttons, 365 instead of 333.
    SetRegionOnlyLayout();
    FileListFrame->hide();
    SupportedFormatLabel->hide();
    SelectRegionFrame->show();
    m_pFileListWidget->hide();
    m_pSelectRegionWidget->show();
    FileListButton->setChecked(false);
    SelectRegionButton->setChecked(true);
    fixSize(427, 365);
}

// SetFullLayout brings back Add File Type, which the region page hid.
void AdvanceSettingsDlg::OnFileListClicked()
{
    SetFullLayout();
    SetLightPalette();
    SupportedFormatLabel->hide();
    SelectRegionFrame->hide();
    FileListFrame->show();
    m_pSelectRegionWidget->hide();
    // The tables are reloaded and collapsed to the photo table on each switch to this page.
    m_pFileListWidget->ShowFileTypes();
    m_pFileListWidget->show();
    SelectRegionButton->setChecked(false);
    FileListButton->setChecked(true);
    fixSize(427, 515);
}

void AdvanceSettingsDlg::closeEvent(QCloseEvent *event)
{
    // Closing is leaving by OK; the dialog's own close handling (a rejection) does not run.
    applyPages();
    // Accepting the event lets the window close.
    event->accept();
}

void AdvanceSettingsDlg::keyPressEvent(QKeyEvent *event)
{
    // QDialog::keyPressEvent is never called, so its Escape and Enter handling never runs here.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

void AdvanceSettingsDlg::mousePressEvent(QMouseEvent *event)
{
    // The press hands m_dragOffset to ChromeMousePress before the base handler. Move and release
    // run the base handler first and then pass the same offset on.
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void AdvanceSettingsDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void AdvanceSettingsDlg::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}
