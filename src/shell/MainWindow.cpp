/*
 * Builds the start page: a logo, three task buttons, two separator lines and a description label
 * in a centred grid inside the page chrome. The constructor also creates the objects of the whole
 * run (the file-system scanners, the three task windows, the preferences window and the advanced
 * settings dialog) and publishes several of them through theApp and globals. Each task button
 * hides this page, reloads the signatures and shows its own window; each window's OnGoBack shows
 * this page again. Hovering over a button shows its description, and leaving it brings back the
 * default text.
 */
#include "shell/MainWindow.h"

#include "imaging/widgets/CreateImageWindow.h"
#include "media/GlobalApp.h"
#include "ui/ShellServices.h"
#include "results/ResultViews.h"
#include "resume/widgets/ResumeRecoveryWindow.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/FileListWidget.h"
#include "settings/SelectRegionWidget.h"
#include "settings/QPreferencesMainWindow.h"
#include "shell/CustomButton.h"
#include "shell/MyLabel.h"
#include "shell/PhotoRecoveryWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

// Set by the constructor; null until a MainWindow is built.
MainWindow *g_pMainWindow = nullptr;

// Each description is built on every call, so tr() gives the text of the translation loaded at
// that time.
QString MainWindow::DefaultDescription()
{
    return tr("Click on 'Recover Photo, Audio & Video' button to start recovering your desired multimedia files "
              "from Hard Disk or any other storage device.");
}

QString MainWindow::ImagingDescription()
{
    return tr("This method takes sector by sector image of the selected region. It is useful in case your media  "
              "has developed bad sectors. This image can be used later to recover data.");
}

QString MainWindow::ResumeDescription()
{
    return tr("Use this option to resume data recovery process. This option requires previously saved scan "
              "information or image of storage device.");
}

MainWindow::MainWindow(QWidget *parent)
    : FramelessPage(parent)
{
    // The form.
    setObjectName(QStringLiteral("MainDialog"));
    // Both colours are set in all three colour groups, so the background does not change when the
    // window is inactive or disabled.
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, QColor(250, 250, 250));
        pal.setColor(g, QPalette::Base, QColor(250, 250, 250));
    }
    setPalette(pal);
    setAutoFillBackground(true);
    // These geometries are the unscaled form values; ScaleFormGeometry receives them below, before
    // the labels go into the grid.
    DescLabel = new QLabel(this);
    DescLabel->setObjectName(QStringLiteral("DescLabel"));
    DescLabel->setGeometry(139, 460, 565, 65);
    DescLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DescLabel->setWordWrap(true);
    FirstLine = new QLabel(this);
    FirstLine->setObjectName(QStringLiteral("FirstLine"));
    FirstLine->setGeometry(139, 192, 571, 20);
    SecondLine = new QLabel(this);
    SecondLine->setObjectName(QStringLiteral("SecondLine"));
    SecondLine->setGeometry(139, 425, 571, 20);
    // The resource separator is the default; it is replaced below when SetPicture gives a picture
    // for this factor.
    for (QLabel *l : {FirstLine, SecondLine})
        l->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_Seperator.png")));
    g_pMainWindow = this;

    const float f = ScreenFactor();
    setFixedSize(Scaled(850, f), Scaled(600, f));
    for (QLabel *l : {DescLabel, FirstLine, SecondLine})
        ScaleFormGeometry(l, f);
    const QString line = SetPicture(f, QStringLiteral("img_Seperator"));
    if (!line.isEmpty())
        for (QLabel *l : {FirstLine, SecondLine})
            l->setPixmap(QPixmap(line));

    // The objects of the whole run.
    theApp.g_pNtfs = new NTFileSys;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pExFat = new CexFAT;
    // Created without a parent, these are separate top-level windows that are not deleted with
    // this page.
    g_pPhotoRecoveryWindow = new PhotoRecoveryWindow(nullptr);
    theApp.g_pPhotoRecoveryWindow = g_pPhotoRecoveryWindow;
    m_pCreateImageWindow = new CreateImageWindow(nullptr);
    m_pResumeWindow = new ResumeRecoveryWindow(nullptr);
    theApp.g_pPreferencesWindow = new QPreferencesMainWindow(nullptr);
    // A child of this page, prepared once and kept hidden. reloadSignatures reaches a settings
    // dialog through theApp.g_pAdvanceSettings, not through this local pointer.
    auto *settings = new AdvanceSettingsDlg(this);
    // The span slider and the header file are set up once here; LoadHeaderFile runs again before
    // each task.
    settings->m_pSelectRegionWidget->CreateSpanSlider();
    settings->m_pFileListWidget->LoadHeaderFile();
    settings->hide();

    // Chrome: title strip, menu strip, body.
    QGridLayout *outer = BuildPageChrome(false);
    m_pRecoverButton = new CustomButton(this);
    m_pRecoverButton->setObjectName(QStringLiteral("RecoverButton"));
    m_pRecoverButton->setFixedSize(Scaled(571, f), Scaled(90, f));
    m_pRecoverButton->setStyleSheet(TaskButtonSheet(f, QStringLiteral("img_RecoverData")));
    m_pRecoverButton->setAccessibleName(tr("Recover Photo, Audio & Video"));
    m_pImageButton = new CustomButton(this);
    m_pImageButton->setObjectName(QStringLiteral("ImageButton"));
    m_pImageButton->setFixedSize(Scaled(266, f), Scaled(53, f));
    m_pImageButton->setStyleSheet(TaskButtonSheet(f, QStringLiteral("img_CreateImage")));
    m_pResumeButton = new CustomButton(this);
    m_pResumeButton->setObjectName(QStringLiteral("ResumeButton"));
    m_pResumeButton->setFixedSize(Scaled(266, f), Scaled(53, f));
    m_pResumeButton->setStyleSheet(TaskButtonSheet(f, QStringLiteral("img_ResumeRecovery")));
    // Every task button gets the pointing-hand cursor.
    for (CustomButton *b : {m_pRecoverButton, m_pImageButton, m_pResumeButton}) {
        b->setCursor(Qt::PointingHandCursor);
        // Where no picture set applies, the buttons still say what they do.
        if (b->styleSheet().isEmpty())
            b->setText(b == m_pRecoverButton ? tr("Recover Photo, Audio & Video")
                                             : b == m_pImageButton ? tr("Create Image") : tr("Resume Recovery"));
    }
    m_pLogo = new MyLabel(this);
    m_pLogo->setFixedSize(Scaled(571, f), Scaled(127, f));
    m_pLogo->setAlignment(Qt::AlignCenter);
    // When no logo picture exists for this factor, the logo label stays empty.
    const QString logo = SetPicture(f, QStringLiteral("img_TopLogo"));
    if (!logo.isEmpty())
        m_pLogo->setPixmap(QPixmap(logo));

    DescLabel->setFont(QFont(QStringLiteral("Segoe UI SemiBold 8"), 10));
    DescLabel->setText(DefaultDescription());
    // The description text is near-black in every colour group, like the window colours above.
    QPalette dp = DescLabel->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dp.setColor(g, QPalette::WindowText, QColor(10, 10, 10));
        dp.setColor(g, QPalette::Text, QColor(10, 10, 10));
    }
    DescLabel->setPalette(dp);

    // Columns 0 and 5 take all the stretch, so columns 1 to 3 stay centred. Columns 1 and 3 hold
    // the two small buttons, with column 2 as the gap between them.
    auto *tasks = new QGridLayout;
    tasks->setContentsMargins(0, 0, 0, 0);
    tasks->setSpacing(0);
    tasks->setColumnStretch(0, 1);
    tasks->setColumnStretch(5, 1);
    tasks->setColumnMinimumWidth(1, Scaled(263, f));
    tasks->setColumnMinimumWidth(2, Scaled(25, f));
    tasks->setColumnMinimumWidth(3, Scaled(263, f));
    // Each pair is {row, unscaled minimum height}. Row 7 gets no minimum and holds the description
    // layout.
    const int rows[][2] = {{1, 170}, {2, 20}, {3, 109}, {4, 60}, {5, 20}, {6, 10}};
    for (const auto &r : rows)
        tasks->setRowMinimumHeight(r[0], Scaled(r[1], f));
    tasks->addWidget(m_pLogo, 1, 1, 1, 3, Qt::AlignCenter);
    tasks->addWidget(FirstLine, 2, 1, 1, 3);
    tasks->addWidget(m_pRecoverButton, 3, 1, 1, 3);
    tasks->addWidget(m_pImageButton, 4, 1);
    tasks->addWidget(m_pResumeButton, 4, 3);
    tasks->addWidget(SecondLine, 5, 1, 1, 3);
    auto *desc = new QGridLayout;
    desc->setContentsMargins(0, 0, 0, 0);
    desc->setSpacing(0);
    // A fixed, unscaled 5-pixel column 0 indents the description label.
    desc->setColumnMinimumWidth(0, 5);
    desc->addWidget(DescLabel, 0, 1);
    tasks->addLayout(desc, 7, 1, 1, 3, Qt::AlignTop);

    // Empty labels in columns 0 and 2 stretch equally on both sides, so the task grid sits centred
    // across the body.
    auto *body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(new QLabel(this), 0, 0);
    body->addLayout(tasks, 0, 1);
    body->addWidget(new QLabel(this), 0, 2);
    body->setColumnStretch(0, 1);
    body->setColumnStretch(2, 1);
    // The body goes into row 2 of the chrome grid, and the stretch gives that row all the spare
    // height.
    outer->addLayout(body, 2, 0);
    outer->setRowStretch(2, 1);

    // Connections.
    connect(m_tools.preferences, &QPushButton::clicked, this, &MainWindow::OnPreferences);
    // Going back from any task window shows this page again, the counterpart of the hide() in each
    // task slot.
    connect(g_pPhotoRecoveryWindow, &FramelessPage::OnGoBack, this, &MainWindow::OnThisPage);
    connect(m_pCreateImageWindow, &FramelessPage::OnGoBack, this, &MainWindow::OnThisPage);
    connect(m_pResumeWindow, &FramelessPage::OnGoBack, this, &MainWindow::OnThisPage);
    connect(m_pRecoverButton, &QPushButton::clicked, this, &MainWindow::OnStartScan);
    connect(m_pImageButton, &QPushButton::clicked, this, &MainWindow::OnCreateImageScan);
    connect(m_pResumeButton, &QPushButton::clicked, this, &MainWindow::OnSavedScan);
    // Each button swaps in its own text on enter; each leave restores the default, whichever
    // button was left.
    connect(m_pRecoverButton, &CustomButton::MouseEnter, this, &MainWindow::OnDataRecoveryDesc);
    connect(m_pImageButton, &CustomButton::MouseEnter, this, &MainWindow::OnCreateImageDesc);
    connect(m_pResumeButton, &CustomButton::MouseEnter, this, &MainWindow::OnResumeRecoveryDesc);
    connect(m_pRecoverButton, &CustomButton::MouseLeave, this, &MainWindow::OnDataRecoveryLeaveDesc);
    connect(m_pImageButton, &CustomButton::MouseLeave, this, &MainWindow::OnCreateImageLeaveDesc);
    connect(m_pResumeButton, &CustomButton::MouseLeave, this, &MainWindow::OnResumeRecoveryLeaveDesc);
    connect(m_tools.help, &QPushButton::clicked, this, &MainWindow::OpenHelp);

    CentreOnDesktop(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
}

void MainWindow::reloadSignatures()
{
    // qobject_cast gives null when no settings dialog is registered or it is of another type; then
    // nothing is reloaded.
    if (auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings))
        settings->m_pFileListWidget->LoadHeaderFile();
}

void MainWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Home);
}

void MainWindow::OnThisPage()
{
    show();
}

// This page hides first and the signatures are reloaded before the window is reset; the drive list
// is refreshed only after the window is shown.
void MainWindow::OnStartScan()
{
    hide();
    // Cleared only on this path; imaging and resume leave it as it is.
    theApp.g_bNoRemovablePrompt = 0;
    reloadSignatures();
    g_pPhotoRecoveryWindow->ResetPage();
    g_pPhotoRecoveryWindow->show();
    g_pPhotoRecoveryWindow->RefreshDriveList();
}

void MainWindow::OnCreateImageScan()
{
    hide();
    reloadSignatures();
    m_pCreateImageWindow->ResetButtons();
    m_pCreateImageWindow->show();
    m_pCreateImageWindow->RefreshDriveList();
}

void MainWindow::OnSavedScan()
{
    hide();
    reloadSignatures();
    // Unlike the other two tasks, the lists are refreshed before the page is reset and shown.
    m_pResumeWindow->RefreshLists();
    m_pResumeWindow->ResetPage();
    m_pResumeWindow->show();
}

void MainWindow::OnDataRecoveryDesc()
{
    DescLabel->setText(DefaultDescription());
}

void MainWindow::OnCreateImageDesc()
{
    DescLabel->setText(ImagingDescription());
}

void MainWindow::OnResumeRecoveryDesc()
{
    DescLabel->setText(ResumeDescription());
}

void MainWindow::OnDataRecoveryLeaveDesc()
{
    DescLabel->setText(DefaultDescription());
}

void MainWindow::OnCreateImageLeaveDesc()
{
    DescLabel->setText(DefaultDescription());
}

void MainWindow::OnResumeRecoveryLeaveDesc()
{
    DescLabel->setText(DefaultDescription());
}

void MainWindow::OnPreferences()
{
    // A running worker, a view being filled or a file being extracted keeps the preferences closed.
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    // Nothing opens when the window is missing or of another type. ShowGeneralPage runs before
    // show(), so the window always opens on its General page.
    if (auto *prefs = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow)) {
        prefs->ShowGeneralPage();
        prefs->show();
    }
}
