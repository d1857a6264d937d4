/*
 * Builds the frameless preferences dialog in code around the form's three frame labels: a title
 * strip, a tool bar of three checkable page buttons plus Help, the page frames in one row, and a
 * bottom bar with Add Header and Close, all stacked inside one bordered QFrame. Every size goes
 * through Scaled with the ScreenFactor, and when PictureSetFolder gives no folder the picture
 * style sheets are left empty and text or palettes are used instead. Each page change goes through
 * ShowPage, which checks one tool button, shows one frame and page and fixes the window size.
 * Close, the close event and Add Header each save the Preview page's settings first.
 */
#include "settings/QPreferencesMainWindow.h"

#include "media/GlobalApp.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/ShellServices.h"
#include "ui/DialogPlacement.h"
#include "settings/AdvancePreference.h"
#include "settings/GeneralPreference.h"
#include "settings/UpdatePreference.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A grid with no margins or spacing, so picture pieces placed next to each other join without
// gaps; given `on` it becomes that widget's layout, otherwise the caller nests it with addLayout.
QGridLayout *bareGrid(QWidget *on = nullptr)
{
    auto *grid = on ? new QGridLayout(on) : new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

// A tool-bar page button: its picture, the hover picture when hovered or pressed, the selected one
// while its page is shown.
QString pageButtonSheet(float f, const QString &name)
{
    // An empty folder means there is no picture set for this factor; the empty sheet tells the
    // caller to fall back to a text label. With a folder, name "img_PreviewPref" uses
    // img_PreviewPref.png, img_PreviewPrefHover.png and img_PreviewPrefSelected.png, joined to the
    // folder with nothing in between.
    const QString set = PictureSetFolder(f);
    if (set.isEmpty())
        return QString();
    return QStringLiteral("QPushButton{border-image: url(%1%2.png)}QPushButton:hover { border-image: "
                          "url(%1%2Hover.png)}QPushButton:pressed { border-image: url(%1%2Hover.png);}"
                          "QPushButton:checked { border-image: url(%1%2Selected.png);}")
        .arg(set, name);
}

// Like the page buttons' sheet, but Help is not checkable, so it has its own pressed picture
// instead of a selected one.
QString helpButtonSheet(float f)
{
    const QString set = PictureSetFolder(f);
    if (set.isEmpty())
        return QString();
    return QStringLiteral(
               "QPushButton{border-image: url(%1img_BigHelp.png)}QPushButton:hover { border-image: "
               "url(%1img_BigHelpHover.png)}QPushButton:pressed { border-image: "
               "url(%1img_BigHelpPressed.png);}")
        .arg(set);
}

} // namespace

QPreferencesMainWindow::QPreferencesMainWindow(QWidget *parent)
    : QDialog(parent)
{
    // setupUi must come first: it creates the frame labels that are scaled here and that
    // BuildFrame lays out and parents the pages to.
    setupUi(this);
    setObjectName(QStringLiteral("QPreferencesMainWindow"));
    const float f = ScreenFactor();
    resize(Scaled(width(), f), Scaled(height(), f));
    for (QLabel *frameLabel : {AddHeaderFrame, PreviewFrame, UpdateFrame})
        frameLabel->setFixedSize(Scaled(frameLabel->width(), f), Scaled(frameLabel->height(), f));
    BuildFrame();
    setWindowModality(Qt::ApplicationModal);
    CentreOnDesktop(this, 50);
    // Setting window flags on a widget hides it in Qt, so this runs before any show; the window
    // stays hidden until a caller shows it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    // The window manager shows the heading the window draws.
    setWindowTitle(m_pTitleLabel->text());
}

void QPreferencesMainWindow::BuildFrame()
{
    const float f = ScreenFactor();

    // Title strip: blank pieces around the window's name, the program mark in the first.
    for (QLabel *&blank : m_pBlankTitle)
        blank = PictureLabel(this, f, QStringLiteral("img_BlankTitle"), 0, 30, true);
    m_pCornerIcon = PictureLabel(m_pBlankTitle[0], f, QStringLiteral("img_TopLeft"), 15, 15, true);
    // Column 0 of the corner grid is an empty scaled 7-unit indent, putting the program mark a
    // little in from the left edge.
    auto *cornerGrid = new QGridLayout(m_pBlankTitle[0]);
    cornerGrid->setColumnMinimumWidth(0, Scaled(7, f));
    cornerGrid->setColumnStretch(0, 0);
    cornerGrid->addWidget(m_pCornerIcon, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_pTitleLabel = new QLabel(tr("Preferences"), this);
    m_pTitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    m_pTitleLabel->setFixedSize(Scaled(166, f), Scaled(30, f));
    m_pTitleLabel->setFont(QFont(QStringLiteral("Segoe UI Semibold"), 9));
    m_pTitleLabel->setAlignment(Qt::AlignCenter);
    // The name sits on the strip's dark picture where there is one, in white; else in the form's black.
    const QString strip = SetPicture(f, QStringLiteral("img_BlankTitle"));
    // SetPicture gives an empty path when there is no strip picture, which selects the palette
    // branch.
    if (!strip.isEmpty()) {
        m_pTitleLabel->setStyleSheet(
            QStringLiteral("QLabel{border-image: url(%1); color: rgb(255,255,255);}").arg(strip));
    } else {
        QPalette titlePalette = m_pTitleLabel->palette();
        titlePalette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 1, 1));
        titlePalette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(1, 1, 1));
        titlePalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
        m_pTitleLabel->setPalette(titlePalette);
    }
    QGridLayout *title = bareGrid();
    // Piece 0 carries the mark at the far left and piece 1 closes the strip at the right, with the
    // title between pieces 2 and 3.
    title->addWidget(m_pBlankTitle[0], 0, 0);
    title->addWidget(m_pBlankTitle[2], 0, 1);
    title->addWidget(m_pTitleLabel, 0, 2);
    title->addWidget(m_pBlankTitle[3], 0, 3);
    title->addWidget(m_pBlankTitle[1], 0, 4);

    // Tool bar: the three page buttons and Help on a strip.
    auto pageButton = [&](const char *name, const QString &tip, const QString &picture) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        // Auto-exclusive among checkable buttons of the same parent, so checking one unchecks the
        // others; Help is not checkable and stays out of the group. ShowPage still sets all three
        // explicitly.
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setFixedSize(Scaled(26, f), Scaled(26, f));
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(pageButtonSheet(f, picture));
        // With no picture sheet the button shows the first letter of its tip, e.g. "P" for
        // Preview, so it is not blank.
        if (b->styleSheet().isEmpty())
            b->setText(tip.left(1));
        return b;
    };
    m_pPreviewButton = pageButton("PreviewButton", tr("Preview"), QStringLiteral("img_PreviewPref"));
    m_pAddHeaderToolButton =
        pageButton("AddHeaderToolButton", tr("Add Header"), QStringLiteral("img_AddHeaderPref"));
    m_pUpdateButton = pageButton("UpdateButton", tr("Update"), QStringLiteral("img_UpdatePref"));
    m_pHelpButton = new QPushButton(this);
    m_pHelpButton->setObjectName(QStringLiteral("HelpButton"));
    m_pHelpButton->setFixedSize(Scaled(26, f), Scaled(26, f));
    m_pHelpButton->setToolTip(tr("Help"));
    m_pHelpButton->setFocusPolicy(Qt::NoFocus);
    m_pHelpButton->setStyleSheet(helpButtonSheet(f));
    if (m_pHelpButton->styleSheet().isEmpty())
        m_pHelpButton->setText(QStringLiteral("?"));
    // The button strip is itself a picture label; the four buttons sit in a layout on top of it.
    QLabel *buttonStrip = PictureLabel(this, f, QStringLiteral("img_ToolBarStrip"), 150, 40, true);
    auto *buttons = new QHBoxLayout(buttonStrip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (QPushButton *b : {m_pPreviewButton, m_pAddHeaderToolButton, m_pUpdateButton, m_pHelpButton})
        buttons->addWidget(b);
    QGridLayout *toolBar = bareGrid();
    toolBar->addWidget(PictureLabel(this, f, QStringLiteral("img_ToolBarStrip"), 10, 40, true), 0, 0);
    toolBar->addWidget(buttonStrip, 0, 1);
    toolBar->addWidget(PictureLabel(this, f, QStringLiteral("img_ToolBarStrip"), 0, 40, true), 0, 2);
    // Only the right-hand piece stretches, so extra width goes there and the buttons stay after
    // the 10-unit piece at the left.
    toolBar->setColumnStretch(2, 1);

    // Pages, each inside its frame.
    m_pPreviewPage = new GeneralPreference(PreviewFrame);
    m_pAddHeaderPage = new AdvancePreference(AddHeaderFrame);
    m_pUpdatePage = new UpdatePreference(UpdateFrame);
    // All three frames share one row; only one is visible at a time, so the row shows a single
    // page.
    auto *pages = new QHBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    for (QLabel *frameLabel : {PreviewFrame, AddHeaderFrame, UpdateFrame})
        pages->addWidget(frameLabel);

    // Bottom bar: Add Header and Close at the right.
    auto bottomButton = [&](const char *name, const QString &text, const QString &sheet) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setFont(QFont(QStringLiteral("Segoe UI"), 9));
        b->setFixedSize(Scaled(90, f), Scaled(23, f));
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(sheet);
        return b;
    };
    // One check decides both bottom buttons: styled sheets with a picture set, the default look
    // without one.
    const bool pictures = !PictureSetFolder(f).isEmpty();
    m_pCloseButton = bottomButton("CloseButton", tr("Close"), pictures ? MediumButtonStyle(f) : QString());
    m_pAddHeaderButton =
        bottomButton("AddHeaderButton", tr("Add Header"), pictures ? MediumButtonActiveStyle(f) : QString());
    QGridLayout *bottom = bareGrid();
    // Column 0 stretches and pushes the buttons right: Add Header, a 5-unit gap, Close, then a
    // 10-unit margin, in a row at least 45 units high.
    bottom->setColumnStretch(0, 1);
    bottom->setRowMinimumHeight(0, Scaled(45, f));
    bottom->addWidget(m_pAddHeaderButton, 0, 1);
    bottom->setColumnMinimumWidth(2, Scaled(5, f));
    bottom->addWidget(m_pCloseButton, 0, 3);
    bottom->setColumnMinimumWidth(4, Scaled(10, f));

    // The grey one-pixel border holds it all.
    m_pOuterFrame = new QFrame(this);
    m_pOuterFrame->setObjectName(QStringLiteral("OuterFrame"));
    m_pOuterFrame->setFrameShape(QFrame::Box);
    m_pOuterFrame->setFrameShadow(QFrame::Plain);
    QPalette border = m_pOuterFrame->palette();
    border.setColor(QPalette::Active, QPalette::WindowText, QColor(131, 131, 131));
    border.setColor(QPalette::Inactive, QPalette::WindowText, QColor(131, 131, 131));
    border.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    m_pOuterFrame->setPalette(border);
    auto *stack = new QVBoxLayout(m_pOuterFrame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addLayout(title);
    stack->addLayout(toolBar);
    stack->addLayout(pages);
    stack->addLayout(bottom);
    m_pOuterFrame->raise();

    // The Preview page first, no tool button checked yet.
    for (QWidget *w : {static_cast<QWidget *>(AddHeaderFrame), static_cast<QWidget *>(UpdateFrame),
                       static_cast<QWidget *>(m_pAddHeaderPage), static_cast<QWidget *>(m_pUpdatePage)})
        w->hide();
    m_pPreviewPage->LoadSettings();
    m_pPreviewPage->show();
    PreviewFrame->show();
    m_pAddHeaderButton->hide();
    // 462 x 414 is the Preview page size that OnGeneralOptions also uses.
    setFixedSize(Scaled(462, f), Scaled(414, f));
    m_pOuterFrame->setFixedSize(Scaled(462, f), Scaled(414, f));

    connect(m_pPreviewButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnGeneralOptions);
    connect(m_pAddHeaderToolButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnAdvancedOptions);
    connect(m_pUpdateButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnUpdateOptions);
    connect(m_pCloseButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnFinalSettingsClicked);
    connect(m_pAddHeaderButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnAddNewHeaderClicked);
    connect(m_pHelpButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OpenHelp);
    // The Add Header page shows or hides the Add Header button on its own; Close stays visible
    // either way.
    connect(m_pAddHeaderPage, &AdvancePreference::AddHeaderButtonWanted, this, [this](bool shown) {
        m_pAddHeaderButton->setVisible(shown);
        m_pCloseButton->show();
    });
}

void QPreferencesMainWindow::ShowPage(QPushButton *tool, QLabel *frameLabel, QWidget *page,
                                      bool addHeaderButton, int width, int height)
{
    // Every member of each group is set, not only the new one, so whatever the previous page left
    // is overwritten. E.g. OnUpdateOptions checks only Update, shows only UpdateFrame and the
    // update page, hides Add Header and fixes the window at 462 x 284 times the factor.
    for (QPushButton *b : {m_pPreviewButton, m_pAddHeaderToolButton, m_pUpdateButton})
        b->setChecked(b == tool);
    for (QLabel *l : {PreviewFrame, AddHeaderFrame, UpdateFrame})
        l->setVisible(l == frameLabel);
    for (QWidget *p : {static_cast<QWidget *>(m_pPreviewPage), static_cast<QWidget *>(m_pAddHeaderPage),
                       static_cast<QWidget *>(m_pUpdatePage)})
        p->setVisible(p == page);
    m_pCloseButton->show();
    m_pAddHeaderButton->setVisible(addHeaderButton);
    const float f = ScreenFactor();
    // Window and outer frame get the same size because the frame covers the whole frameless
    // window.
    setFixedSize(Scaled(width, f), Scaled(height, f));
    m_pOuterFrame->setFixedSize(Scaled(width, f), Scaled(height, f));
}

void QPreferencesMainWindow::OnGeneralOptions()
{
    ShowPage(m_pPreviewButton, PreviewFrame, m_pPreviewPage, false, 462, 414);
}

void QPreferencesMainWindow::OnAdvancedOptions()
{
    // Entering the Add Header page always starts on its first tab.
    m_pAddHeaderPage->tabWidget->setCurrentIndex(0);
    ShowPage(m_pAddHeaderToolButton, AddHeaderFrame, m_pAddHeaderPage, true, 473, 470);
}

void QPreferencesMainWindow::OnUpdateOptions()
{
    ShowPage(m_pUpdateButton, UpdateFrame, m_pUpdatePage, false, 462, 284);
}

// Returns the Add Header page to its starting choice: "don't know" selected, the manual panel
// hidden and emptied, the learn panel reset and shown. Both radio buttons are set explicitly.
void QPreferencesMainWindow::ResetAddHeaderPanels()
{
    m_pAddHeaderPage->DonotKnowRadioButton->setChecked(true);
    m_pAddHeaderPage->KnowRadioButton->setChecked(false);
    m_pAddHeaderPage->m_pManualPanel->hide();
    m_pAddHeaderPage->m_pManualPanel->ClearFields();
    m_pAddHeaderPage->m_pLearnPanel->OnReset();
    m_pAddHeaderPage->m_pLearnPanel->show();
}

void QPreferencesMainWindow::ShowGeneralPage()
{
    OnGeneralOptions();
    // Loading after the page switch replaces edits left unsaved from the last visit with the
    // stored settings; the panel reset makes the next Add Header visit start fresh too.
    m_pPreviewPage->LoadSettings();
    ResetAddHeaderPanels();
}

void QPreferencesMainWindow::ShowOnGeneralPage(QWidget *window)
{
    // qobject_cast yields null for a null window or any other type, so nothing happens for those.
    if (auto *prefs = qobject_cast<QPreferencesMainWindow *>(window)) {
        prefs->ShowGeneralPage();
        prefs->show();
    }
}

void QPreferencesMainWindow::ShowAddHeaderPage()
{
    OnAdvancedOptions();
    ResetAddHeaderPanels();
}

void QPreferencesMainWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Preferences);
}

// The window is hidden, not closed, so closeEvent does not run; the settings are saved here
// instead.
void QPreferencesMainWindow::OnFinalSettingsClicked()
{
    m_pPreviewPage->SaveSettings();
    hide();
}

void QPreferencesMainWindow::OnAddNewHeaderClicked()
{
    m_pPreviewPage->SaveSettings();
    // Cleared before the attempt so a code left by an earlier attempt cannot choose the failure
    // message below.
    theApp.g_nAddHeaderOutcome = 0;
    bool added = false;
    // If neither radio button is checked, nothing is tried and `added` stays false.
    if (m_pAddHeaderPage->KnowRadioButton->isChecked())
        added = m_pAddHeaderPage->m_pManualPanel->AddHeader();
    else if (m_pAddHeaderPage->DonotKnowRadioButton->isChecked())
        added = m_pAddHeaderPage->m_pLearnPanel->LearnHeader();
    if (added) {
        hide();
        theApp.ShowMediumMessage(
            tr("New Header Added Successfully."),
            tr("New header will be listed in the file format group under Advanced Settings."));
        return;
    }
    // Only these two outcome codes produce a message; a failure with any other code, including 0,
    // ends silently.
    if (theApp.g_nAddHeaderOutcome == AddHeaderZeroSize)
        theApp.ShowMediumMessage(tr("Failed to add new header."),
                                 tr("New header can't be processed due to zero average size of file."));
    else if (theApp.g_nAddHeaderOutcome == AddHeaderSizeOutOfRange)
        theApp.ShowMediumMessage(
            tr("Failed to add new header."),
            tr("For adding a new header, put average file size between 1 KB and 2048 MB."));
}

void QPreferencesMainWindow::closeEvent(QCloseEvent *event)
{
    m_pPreviewPage->SaveSettings();
    event->accept();
}

void QPreferencesMainWindow::keyPressEvent(QKeyEvent *event)
{
    // No key closes the window; Escape goes on to the base handlers of the event chain.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

// Press lets the base class handle the event first and then records the drag; move and release
// handle the drag before the base class.
void QPreferencesMainWindow::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void QPreferencesMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QDialog::mouseMoveEvent(event);
}

void QPreferencesMainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QDialog::mouseReleaseEvent(event);
}
