/*
 * Builds and runs the resume-recovery page. The constructor scales the form by the screen factor,
 * moves its widgets into the page's own layouts and wires the signals. Two collapsible lists,
 * images and saved scan information, open one at a time. Reloads run on m_ThreadLoad: its
 * OnRefreshing signal greys the page, and OnLoading brings OnRefreshedShow, which swaps in the
 * rebuilt lists. When Continue on a scan-information row set g_bResumePending, OnRefreshedShow
 * asks the results window to check the source before starting the resume. Clicks made during a
 * reload are kept by KeepPick and replayed by TakePick through PickRow.
 */
#include "resume/widgets/ResumeRecoveryWindow.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/DialogPlacement.h"
#include "ui/DriveSelection.h"
#include "ui/DriveTreeRows.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/ResultsWindowLink.h"
#include "ui/ScanStartPage.h"
#include "ui/WindowChrome.h"
#include "ui/ShellServices.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/FileListWidget.h"
#include "settings/QPreferencesMainWindow.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

// A reassignable function object; by default it only forwards its three arguments to
// ChooseOpenFileName.
std::function<QString(QWidget *, const QString &, const QString &)> g_chooseSavedScanFile =
    [](QWidget *parent, const QString &caption, const QString &folder) {
        return ChooseOpenFileName(parent, caption, folder);
    };

// The list area's fixed size. CloseBothGroups resets it to the two heading bars, and each
// ToggleGroup adds or takes away one list height.
int g_nListAreaWidth = 0;
int g_nListAreaHeight = 0;
// Set to 1 by Continue on a scan-information row. OnRefreshedShow reads it to tell a plain refresh
// from a resume check, and every end path clears it.
uint8_t g_bResumePending = 0;

// ---- Construction ----

ResumeRecoveryWindow::ResumeRecoveryWindow(QWidget *parent)
    : FramelessPage(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    // The page has a fixed size of 850 by 600, multiplied by the screen factor.
    setFixedSize(Scaled(850, f), Scaled(600, f));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(pal);
    // BuildPage later moves the form's widgets into new layouts and deletes centralwidget. Scaling
    // is done first, while the widgets can still be found under it.
    for (QWidget *w : centralwidget->findChildren<QWidget *>())
        ScaleFormGeometry(w, f);
    if (!PictureSetFolder(f).isEmpty())
        AdvanceSettingsButton->setIcon(QIcon(SetPicture(f, QStringLiteral("img_AdvancedSettings"))));
    AdvanceSettingsButton->setIconSize(QSize(Scaled(20, f), Scaled(20, f)));

    BuildPage();
    StyleListButtons();
    ConnectSignals();
    AdvanceSettingsButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    // Both stay off until a selection has produced a source.
    AdvanceSettingsButton->setEnabled(false);
    ContinueButton->setEnabled(false);

    CentreOnDesktop(this);
    // Registers the page globally; the destructor clears this only if it still points here.
    g_pResumeRecoveryWindow = this;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
}

ResumeRecoveryWindow::~ResumeRecoveryWindow()
{
    if (g_pResumeRecoveryWindow == this)
        g_pResumeRecoveryWindow = nullptr;
    // The reload must not report to a page that is going.
    disconnect(&m_ThreadLoad, nullptr, this, nullptr);
    m_ThreadLoad.wait();
}

// All lists share this setup. The sector, kind and path columns are hidden but still hold the
// values the selection code reads. The height is the same g_nFileListHeight step that ToggleGroup
// adds and removes, and each list starts hidden.
void ResumeRecoveryWindow::SetUpList(MyCustomTreeWidget *list, int columns)
{
    const float f = ScreenFactor();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAlternatingRowColors(true);
    list->setHeaderHidden(true);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::Box);
    list->setFrameShadow(QFrame::Plain);
    SetTextColours(list, QColor(213, 213, 213));
    list->setAutoFillBackground(true);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setRootIsDecorated(true);
    list->setColumnCount(columns);
    list->setColumnWidth(0, Scaled(550, f));
    for (int c : {kSectorColumn, kKindColumn, kPathColumn})
        list->setColumnHidden(c, true);
    list->setStyleSheet(ScrollBarStyleSheet() +
                        QStringLiteral("QTreeWidget::item:pressed,QTreeWidget::item:selected"
                                       "{background-color:#3399FF;}"));
    list->setFixedSize(Scaled(810, f), int(g_nFileListHeight * f));
    list->hide();
}

void ResumeRecoveryWindow::BuildPage()
{
    const float f = ScreenFactor();
    QGridLayout *outer = BuildPageChrome(true);

    // The texts the form leaves to the code.
    TopDescLabel->setText(
        QStringLiteral("<p style=\"color:#010101;\"><span style=\"font-family:'Segoe UI Semibold'; "
                       "font-size:12pt; font-weight:600;\">%1%2</span><br/><span style=\"font-family:"
                       "'Segoe UI Semibold';\">%1%3</span></p>")
            .arg(QString(7, QChar(0xA0)), tr("Resume Recovery"),
                 tr("Select previously saved scan information or image file to recover from saved point.")));
    SetCaptionColours(TopDescLabel);
    const QString groupTitle =
        QStringLiteral("<span style=\"font-family:'Segoe UI'; font-size:10pt; font-weight:600; "
                       "color:#191919;\">%1</span>");
    ImageGroupLabel->setText(groupTitle.arg(tr("Images")));
    SavedScanGroupLabel->setText(groupTitle.arg(tr("Saved Scan Information")));
    SetCaptionColours(ProgressLabel);
    ProgressLabel->setText(QString());
    for (QWidget *w : {static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
                       static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox)})
        SetCaptionColours(w);
    for (QFrame *frame : {ImageFrame, SavedScanFrame})
        SetTextColours(frame, QColor(213, 213, 213));
    QPalette bp = BottomFrame->palette();
    bp.setColor(QPalette::Window, Qt::white);
    BottomFrame->setPalette(bp);
    BottomFrame->setAutoFillBackground(true);

    BuildListArea();
    BuildDetailsPanel();
    outer->addLayout(LayOutBody(), 2, 0);
    AddBottomFrame(outer, BottomFrame);
    // The form's widgets now live in the page's own layouts, so the empty form container is
    // deleted and its pointer cleared.
    delete centralwidget;
    centralwidget = nullptr;

    // Pictures and sheets of the factor's set.
    for (QCheckBox *box : {PhotoCheckBox, AudioCheckBox, VideoCheckBox}) {
        box->setStyleSheet(TypeBoxSheet(f));
        box->setChecked(true);
    }
    ContinueButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_ScanOnly")));
    FadeWhenDisabled(ContinueButton);
    // An empty sheet means no picture was found, so the button gets a text label instead.
    if (ContinueButton->styleSheet().isEmpty())
        ContinueButton->setText(tr("Continue"));
    if (!PictureSetFolder(f).isEmpty()) {
        const QString sheet =
            QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:checked{border-image: "
                           "url(%2)}")
                .arg(SetPicture(f, QStringLiteral("img_FileListAdd")),
                     SetPicture(f, QStringLiteral("img_FileListExpand")));
        ImageGroupButton->setStyleSheet(sheet);
        SavedScanGroupButton->setStyleSheet(sheet);
    }
    LoadingLabel->hide();
    ProgressLabel->hide();
    ConnectHelpAndPreferences(this);
    // Runs last, once the frames and lists exist, so the image group opens with the list area
    // sized from them.
    OpenImageGroup();
}

void ResumeRecoveryWindow::BuildListArea()
{
    const float f = ScreenFactor();
    // The two lists.
    ImageTreeWidget = new MyCustomTreeWidget(this);
    ImageTreeWidget->setObjectName(QStringLiteral("ImageTreeWidget"));
    // The image list has six columns and the saved-scan list five; the hidden columns they share
    // are set up in SetUpList.
    SetUpList(ImageTreeWidget, 6);
    SavedScanTreeWidget = new MyCustomTreeWidget(this);
    SavedScanTreeWidget->setObjectName(QStringLiteral("SavedScanTreeWidget"));
    SetUpList(SavedScanTreeWidget, 5);

    // The heading bars: expand button, icon, title.
    const auto buildHeading = [&](QFrame *frame, QPushButton *button, QLabel *icon, QLabel *title,
                                  const QString &picture) {
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(Scaled(4, f), 0, 0, 0);
        row->setSpacing(0);
        auto *buttonColumn = new QVBoxLayout;
        buttonColumn->setContentsMargins(0, Scaled(6, f), 0, Scaled(4, f));
        buttonColumn->addWidget(button, 0, Qt::AlignVCenter);
        row->addLayout(buttonColumn);
        icon->setAlignment(Qt::AlignCenter);
        const QString path = SetPicture(f, picture);
        if (!path.isEmpty())
            icon->setPixmap(QPixmap(path).scaled(Scaled(24, f), Scaled(24, f), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation));
        row->addWidget(icon);
        row->addSpacing(Scaled(10, f));
        row->addWidget(title);
        row->addStretch(1);
    };
    buildHeading(ImageFrame, ImageGroupButton, ImagePixmapLabel, ImageGroupLabel,
                 QStringLiteral("img_ImageIcn"));
    buildHeading(SavedScanFrame, SavedScanGroupButton, SavedScanPixmapLabel, SavedScanGroupLabel,
                 QStringLiteral("img_ScanFileInfo"));

    // This label is only a container for the heading bars and lists; ResizeListArea fixes its size
    // as groups open and close.
    ListAreaLabel = new QLabel(this);
    ListAreaLabel->setObjectName(QStringLiteral("ListAreaLabel"));
    auto *groups = new QVBoxLayout(ListAreaLabel);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(0);
    groups->addWidget(ImageFrame);
    groups->addWidget(ImageTreeWidget);
    groups->addWidget(SavedScanFrame);
    groups->addWidget(SavedScanTreeWidget);
    groups->addStretch(1);
}

void ResumeRecoveryWindow::BuildDetailsPanel()
{
    const float f = ScreenFactor();
    const auto detailsLabel = [&](const char *name, int height) {
        auto *label = new QLabel(InformationFrame);
        label->setObjectName(QLatin1String(name));
        label->setFont(QFont(QStringLiteral("Segoe UI"), 9));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAutoFillBackground(true);
        // Names and paths come from files and settings: never read as marks.
        label->setTextFormat(Qt::PlainText);
        QPalette p = label->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, QPalette::WindowText, Qt::black);
        label->setPalette(p);
        label->setFixedHeight(Scaled(height, f));
        return label;
    };
    DetailsTitleLabel = detailsLabel("DetailsTitleLabel", 20);
    DetailsCaptionLabel1 = detailsLabel("DetailsCaptionLabel1", 18);
    DetailsCaptionLabel2 = detailsLabel("DetailsCaptionLabel2", 18);
    DetailsCaptionLabel3 = detailsLabel("DetailsCaptionLabel3", 18);
    DetailsValueLabel1 = detailsLabel("DetailsValueLabel1", 18);
    DetailsValueLabel2 = detailsLabel("DetailsValueLabel2", 18);
    DetailsValueLabel3 = detailsLabel("DetailsValueLabel3", 18);
    for (QLabel *value : {DetailsValueLabel1, DetailsValueLabel2, DetailsValueLabel3}) {
        value->setWordWrap(true);
        // The values take what the captions leave; a long one is cut to it (SetDetailValue).
        value->setMinimumWidth(1);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    DetailsTitleLabel->setText(tr("File Details : "));
    DetailsCaptionLabel1->setText(tr("-----------------------"));
    QPalette ip = InformationFrame->palette();
    ip.setColor(QPalette::WindowText, Qt::black);
    InformationFrame->setPalette(ip);
    InformationFrame->setAutoFillBackground(true);
    auto *details = new QGridLayout(InformationFrame);
    details->setContentsMargins(0, Scaled(4, f), 0, 0);
    details->setSpacing(0);
    details->setColumnMinimumWidth(0, Scaled(10, f));
    details->setColumnMinimumWidth(2, Scaled(10, f));
    details->addWidget(DetailsTitleLabel, 0, 1);
    details->addWidget(DetailsCaptionLabel1, 1, 1);
    details->addWidget(DetailsValueLabel1, 1, 3);
    details->addWidget(DetailsCaptionLabel2, 2, 1);
    details->addWidget(DetailsValueLabel2, 2, 3);
    details->addWidget(DetailsCaptionLabel3, 3, 1);
    details->addWidget(DetailsValueLabel3, 3, 3);
    details->setColumnStretch(3, 1);
    details->setRowStretch(4, 1);
    // The heading and three rows need a little more than the form's 70 pixels: the frame grows to
    // them, so that its last row does not run over its border.
    const int needed = details->sizeHint().height() + 2 * InformationFrame->frameWidth() + Scaled(4, f);
    if (needed > InformationFrame->height())
        InformationFrame->setFixedHeight(needed);
}

QVBoxLayout *ResumeRecoveryWindow::LayOutBody()
{
    const float f = ScreenFactor();
    // The body: heading text, the groups with their buttons, the details, the type row.
    auto *body = new QVBoxLayout;
    body->setContentsMargins(6, 0, 6, 0);
    body->setSpacing(0);
    body->addWidget(TopDescLabel);
    auto *listArea = new QVBoxLayout;
    const int m = Scaled(10, f);
    listArea->setContentsMargins(m, m, m, m);
    listArea->setSpacing(0);
    listArea->addWidget(ListAreaLabel);
    listArea->addSpacing(Scaled(5, f));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(AddButton);
    buttons->addSpacing(Scaled(5, f));
    buttons->addWidget(RemoveButton);
    buttons->addStretch(1);
    buttons->addWidget(LoadingLabel);
    buttons->addWidget(ProgressLabel);
    buttons->addWidget(DefaultButton);
    listArea->addLayout(buttons);
    body->addLayout(listArea);
    body->addStretch(1);
    auto *detailsRow = new QHBoxLayout;
    detailsRow->addStretch(1);
    detailsRow->addWidget(InformationFrame);
    detailsRow->addSpacing(Scaled(28, f));
    body->addLayout(detailsRow);
    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(0);
    // The form leaves 8 pixels between "Scan For" and the first box; the layout keeps them.
    ScanForLabel->setContentsMargins(0, 0, Scaled(8, f), 0);
    typeRow->addStretch(1);
    // Where the program's font draws a text wider than the form allows, the widget takes the width
    // its text needs.
    for (QWidget *w : {static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
                       static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox),
                       static_cast<QWidget *>(AdvanceSettingsButton)}) {
        // For example, a box laid out 60 wide whose text needs 72 is fixed at 72, so its text is
        // not clipped.
        if (w->sizeHint().width() > w->width())
            w->setFixedWidth(w->sizeHint().width());
        typeRow->addWidget(w, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    typeRow->addSpacing(6);
    auto *typeHolder = new QWidget(this);
    typeHolder->setLayout(typeRow);
    typeHolder->setMinimumHeight(Scaled(60, f));
    body->addWidget(typeHolder);
    return body;
}

void ResumeRecoveryWindow::StyleListButtons()
{
    const float f = ScreenFactor();
    const QString medium = QStringLiteral("img_MediumButton");
    AddButton->setStyleSheet(PictureButtonSheet(f, medium, medium, medium, medium));
    RemoveButton->setStyleSheet(PictureButtonSheet(f, medium, medium, medium, medium));
    DefaultButton->setStyleSheet(SamePictureSheet(f, medium));
}

void ResumeRecoveryWindow::ConnectSignals()
{
    connect(AddButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAdd);
    connect(RemoveButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnRemove);
    connect(DefaultButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnDefault);
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)})
        connect(list, &QTreeWidget::itemDoubleClicked, this, &ResumeRecoveryWindow::OnItemDoubleClicked);
    connect(ImageTreeWidget, &QTreeWidget::itemClicked, this, &ResumeRecoveryWindow::OnImageClicked);
    connect(SavedScanTreeWidget, &QTreeWidget::itemClicked, this, &ResumeRecoveryWindow::OnSaveScanClicked);
    // Queued connections, because the worker emits from its own thread; the slots then run on the
    // page's thread.
    connect(&m_ThreadLoad, &QThreadLoad::OnLoading, this, &ResumeRecoveryWindow::OnRefreshedShow,
            Qt::QueuedConnection);
    connect(&m_ThreadLoad, &QThreadLoad::OnRefreshing, this, &ResumeRecoveryWindow::OnRefreshingList,
            Qt::QueuedConnection);
    connect(AdvanceSettingsButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAdvanceSettingsShow);
    connect(ContinueButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnContinue);
    ConnectTypeBoxes(this);
    connect(ImageGroupButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnImageButtonClicked);
    connect(SavedScanGroupButton, &QPushButton::clicked, this,
            &ResumeRecoveryWindow::OnSavedScanButtonClicked);
    ImageTreeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    SavedScanTreeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
}

// ---- Pages and groups ----

void ResumeRecoveryWindow::RefreshLists()
{
    LoadLists();
}

void ResumeRecoveryWindow::ResetPage()
{
    for (QCheckBox *box : {PhotoCheckBox, AudioCheckBox, VideoCheckBox})
        box->setCheckState(Qt::Checked);
}

void ResumeRecoveryWindow::ResizeListArea()
{
    ListAreaLabel->setFixedSize(g_nListAreaWidth, g_nListAreaHeight);
}

// Shrinks the list area to the two heading bars and hides both lists. This is the base height that
// ToggleGroup adds to.
void ResumeRecoveryWindow::CloseBothGroups()
{
    g_nListAreaWidth = ImageFrame->width();
    g_nListAreaHeight = ImageFrame->height() + SavedScanFrame->height();
    ResizeListArea();
    ImageGroupButton->setChecked(false);
    SavedScanGroupButton->setChecked(false);
    ImageTreeWidget->hide();
    SavedScanTreeWidget->hide();
}

void ResumeRecoveryWindow::OpenImageGroup()
{
    CloseBothGroups();
    // The checked state is set here and set again by ToggleGroup, which finds the list hidden and
    // shows it.
    ImageGroupButton->setChecked(true);
    OnImageButtonClicked();
}

void ResumeRecoveryWindow::ToggleGroup(QPushButton *button, QTreeWidget *list)
{
    // The step is the list height times the screen factor; for example, 200 at 1.25 gives 250
    // pixels added or removed.
    const int step = int(g_nFileListHeight * ScreenFactor());
    if (!list->isHidden()) {
        g_nListAreaHeight -= step;
        ResizeListArea();
        button->setChecked(false);
        list->hide();
    } else {
        g_nListAreaHeight += step;
        ResizeListArea();
        button->setChecked(true);
        list->show();
    }
}

// Closing the saved-scan group whenever it is open keeps at most one list shown.
// OnSavedScanButtonClicked does the same the other way round.
void ResumeRecoveryWindow::OnImageButtonClicked()
{
    ToggleGroup(ImageGroupButton, ImageTreeWidget);
    if (!SavedScanTreeWidget->isHidden())
        ToggleGroup(SavedScanGroupButton, SavedScanTreeWidget);
}

void ResumeRecoveryWindow::OnSavedScanButtonClicked()
{
    ToggleGroup(SavedScanGroupButton, SavedScanTreeWidget);
    if (!ImageTreeWidget->isHidden())
        ToggleGroup(ImageGroupButton, ImageTreeWidget);
}

// ---- Reload, Continue and the resume start ----

QString ResumeRecoveryWindow::LoadingMoviePath() const
{
    // An empty folder gives an empty path, and ShowBusy then shows no movie.
    const QString folder = PictureSetFolder(ScreenFactor());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("img_Scan.gif");
}

// The results window's go-back signal lands here. Clearing the pending flag before the reload
// makes it a plain refresh, and show() brings the page back.
void ResumeRecoveryWindow::OnThisPage()
{
    m_bContinueAfterRead = false;
    OpenImageGroup();
    g_bResumePending = 0;
    StartReload();
    show();
}

void ResumeRecoveryWindow::StartReload()
{
    m_bReloadUnderWay = true;
    m_ThreadLoad.start();
}

// Only the path, kind and sector are kept, so the pick can be found again by value in the rebuilt
// lists.
void ResumeRecoveryWindow::KeepPick(QTreeWidgetItem *item)
{
    m_pickPath = item->text(kPathColumn);
    m_pickKind = item->text(kKindColumn).toInt();
    m_pickSector = m_pickKind == RowKind::ImageVolume ? item->text(kSectorColumn) : QString();
    // Shown picked at once, though the lists take no selection of their own meanwhile.
    ClearImageSelection();
    ClearSavedScanSelection();
    item->setSelected(true);
}

void ResumeRecoveryWindow::TakePick()
{
    if (m_pickPath.isEmpty())
        return;
    // The kept pick is cleared before the search, so it is applied at most once even when no row
    // matches. The image list is searched first, and the first matching row is taken.
    const QString path = std::exchange(m_pickPath, QString());
    const QString sector = std::exchange(m_pickSector, QString());
    const int kind = std::exchange(m_pickKind, 0);
    for (MyCustomTreeWidget *list : {ImageTreeWidget, SavedScanTreeWidget}) {
        for (QTreeWidgetItemIterator it(list); *it; ++it) {
            QTreeWidgetItem *row = *it;
            if (row->text(kPathColumn) != path || row->text(kKindColumn).toInt() != kind ||
                (kind == RowKind::ImageVolume && row->text(kSectorColumn) != sector))
                continue;
            PickRow(list, row);
            return;
        }
    }
}

void ResumeRecoveryWindow::PickRow(MyCustomTreeWidget *list, QTreeWidgetItem *row)
{
    // Opening the group through its button handler also closes the other group if it is open.
    if (list->isHidden())
        list == ImageTreeWidget ? OnImageButtonClicked() : OnSavedScanButtonClicked();
    ClearImageSelection();
    ClearSavedScanSelection();
    row->setSelected(true);
    if (list == ImageTreeWidget)
        OnImageClicked(row, 0);
    else
        OnSaveScanClicked(row, 0);
}

void ResumeRecoveryWindow::OnRefreshingList()
{
    ShowBusy();
}

void ResumeRecoveryWindow::ShowBusy()
{
    for (QWidget *w : {static_cast<QWidget *>(m_tools.preferences), static_cast<QWidget *>(m_tools.about),
                       static_cast<QWidget *>(m_tools.back), static_cast<QWidget *>(ContinueButton),
                       static_cast<QWidget *>(AddButton), static_cast<QWidget *>(RemoveButton),
                       static_cast<QWidget *>(DefaultButton)})
        w->setEnabled(false);
    SetListsSelectable(false);
    LoadingLabel->show();
    const QString movie = LoadingMoviePath();
    // The movie is created once and kept for later reloads.
    if (!m_pLoadingMovie && !movie.isEmpty()) {
        m_pLoadingMovie = new QMovie(movie, QByteArray(), this);
        m_pLoadingMovie->setScaledSize(LoadingLabel->size());
        LoadingLabel->setMovie(m_pLoadingMovie);
        m_pLoadingMovie->start();
    }
    ProgressLabel->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    ProgressLabel->setText(QStringLiteral("   ") + (g_bResumePending ? tr("Checking connected drives...")
                                                                     : tr("Refreshing list...")));
    ProgressLabel->show();
}

void ResumeRecoveryWindow::CreateResultsWindow()
{
    ResultsWindow().deleteCurrent();
    m_pResults = ResultsWindow().createNew();
    // Connects by signal name only when the window has an OnGoBack() signal, so a window without
    // it is simply not connected.
    if (m_pResults && m_pResults->metaObject()->indexOfSignal("OnGoBack()") >= 0)
        connect(m_pResults, SIGNAL(OnGoBack()), this, SLOT(OnThisPage()));
}

void ResumeRecoveryWindow::OnContinue()
{
    // With both lists empty there is nothing to continue from, so Continue is turned off.
    if (ImageTreeWidget->topLevelItemCount() == 0 && SavedScanTreeWidget->topLevelItemCount() == 0) {
        ContinueButton->setEnabled(false);
        return;
    }
    QTreeWidgetItem *row = FirstSelected(ImageTreeWidget);
    const bool imageRow = row != nullptr;
    if (!row)
        row = FirstSelected(SavedScanTreeWidget);
    if (row) {
        // The row shown selected is what Continue starts from, however it came to be selected (a
        // drag across the list selects a row without a click).
        const int kind = row->text(kKindColumn).toInt();
        // Worked case: a drag selects row B while the fields still describe A. The mismatch
        // replays B's click handler, so the selection state, source and details match the row
        // shown.
        if (row->text(kPathColumn) != m_strSelectedFile || kind != m_nSelectedKind ||
            (kind == RowKind::ImageVolume && row->text(kSectorColumn) != m_strSelectedSector)) {
            if (imageRow)
                OnImageClicked(row, 0);
            else
                OnSaveScanClicked(row, 0);
        }
        m_strSelectedFile = row->text(kPathColumn);
        m_nSelectedKind = kind;
    }
    // The image is still read: Continue goes on once it is selected.
    if (m_reads.Busy()) {
        m_bContinueAfterRead = true;
        return;
    }
    g_bResumePending = 0;
    ContinueButton->setEnabled(false);

    switch (m_nSelectedKind) {
    case RowKind::ScanInfo:
        // The sector size is set to 512 before the header is read. A good header only starts a
        // pending reload; the resume itself follows in OnRefreshedShow.
        theApp.g_nScanSectorSize = 512;
        if (ReadScanInfoHeader(m_strSelectedFile)) {
            g_bResumePending = 1;
            StartReload();
        }
        return;
    case RowKind::VolumeImage:
    case RowKind::DiskImage:
    case RowKind::ImageVolume: {
        // Only the source the selection made: a refused image left none.
        if (!g_pSelectedDrive)
            return;
        // With no file type chosen, Continue is turned back on so the user can tick a box and try
        // again.
        if (!ScanTypesChosen()) {
            ContinueButton->setEnabled(true);
            return;
        }
        hide();
        CreateResultsWindow();
        StartRegionScan(m_pResults);
        return;
    }
    default:
        return;
    }
}

void ResumeRecoveryWindow::FillDriveTexts()
{
    // Removable disks are numbered 1, 2, … in list order. An optical drive is taken as having
    // 512-byte sectors: 700,000,256 bytes gives an end sector of 1,367,188.
    int removable = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        switch (e->Kind) {
        case RemovableDisk:
            NameRemovableDisk(e, ++removable);
            break;
        case FixedDisk:
            NameFixedDisk(e);
            break;
        case Volume:
            NameVolume(e);
            break;
        case OpticalDrive:
            if (VolumeDetail *v = VolumeDetailOf(e)) {
                v->BytesPerSector = 512;
                v->EndSector = v->TotalBytes / 512;
                StoreDriveName(e, FieldText(v->RootPath));
                StoreDriveSizeText(e, v->SizeText, 32);
            }
            break;
        default:
            break;
        }
    }
}

void ResumeRecoveryWindow::OnRefreshedShow()
{
    // Its last signal is out: the worker only ends, and the lists take clicks again below.
    m_ThreadLoad.wait();
    m_ThreadLoad.SwapIn();
    if (!g_bResumePending) {
        m_bReloadUnderWay = false;
        EndRefresh();
        g_bResumePending = 0;
        return;
    }
    CreateResultsWindow();
    QWidget *results = m_pResults;
    FillDriveTexts();
    // With no results window, or no source check offered by it, the resume is dropped and the page
    // returns to normal.
    if (!results || !ResultsWindow().checkResumeSource) {
        m_bReloadUnderWay = false;
        g_bResumePending = 0;
        EndRefresh();
        return;
    }
    if (ResultsWindow().connectResumeTexts) {
        // Each callback holds a QPointer and does nothing if the page has been destroyed before
        // the results window answers.
        QPointer<ResumeRecoveryWindow> page(this);
        ResultsWindow().connectResumeTexts(
            results, this,
            [page](const QString &text) {
                if (page)
                    page->OnErrorInFile(text);
            },
            [page](const QString &text) {
                if (page)
                    page->OnHintForConnectDrive(text);
            },
            [page](const QString &text) {
                if (page)
                    page->OnHintForOtherMedium(text);
            });
    }
    // The check reads the medium off the window's thread; the page stays as while the list is
    // rebuilt (nothing to click but the window's own frame, the drive list kept as it is) until it
    // has ended.
    QPointer<ResumeRecoveryWindow> page(this);
    // The path is copied now, so the answer refers to the file Continue checked even if the
    // selection changes while the check runs.
    const QString path = m_strSelectedFile;
    ResultsWindow().checkResumeSource(results, path, [page, path](bool found) {
        if (page)
            page->OnSourceChecked(path, found);
    });
}

// Ends the busy state first. Only a found source, with a results window present, hides the page
// and starts the resume from that path.
void ResumeRecoveryWindow::OnSourceChecked(const QString &path, bool found)
{
    m_bReloadUnderWay = false;
    EndRefresh();
    if (found && m_pResults) {
        hide();
        ResultsWindow().startResume(m_pResults, path);
        m_pResults->show();
    }
    g_bResumePending = 0;
}

void ResumeRecoveryWindow::OnHintForConnectDrive(const QString &strHint)
{
    ShowSourceHint(
        tr("Please make sure to connect the media whose scan information is being used for recovery."),
        tr("If scan information is of an image file please verify that it is present at the same "
           "location."),
        strHint);
}

void ResumeRecoveryWindow::OnHintForOtherMedium(const QString &strHint)
{
    ShowSourceHint(tr("The media connected is not the one the scan information was saved from."),
                   tr("Another card, disk or image of the same size and name is in its place. Please "
                      "connect the media whose scan information is being used for recovery."),
                   strHint);
}

void ResumeRecoveryWindow::ShowSourceHint(const QString &heading, const QString &body, const QString &source)
{
    // The busy state ends before the modal dialog, so the page is back to normal under it.
    EndRefresh();
    ExtendedMediumMessageDlg dialog;
    // Plain text in its formats: the source's name comes from the file and is never read as marks.
    QTextCursor cursor = StartMessageText(dialog.textEdit);
    cursor.insertBlock();
    cursor.insertText(heading, MessageTextFormat(11, QFont::Bold));
    cursor.insertBlock();
    const QTextCharFormat text = MessageTextFormat(10, QFont::Normal);
    cursor.insertText(body, text);
    cursor.insertText(QString(QChar::LineSeparator), text);
    cursor.insertText(tr("Drive/Media or Image Name : ") + source, text);
    dialog.exec();
}

void ResumeRecoveryWindow::OnErrorInFile(const QString &text)
{
    theApp.ShowSmallMessage(text, 0);
}

// ---- Type boxes, settings, help, keys ----

void ResumeRecoveryWindow::OnPhotoChecked(bool bChecked)
{
    SetScanTypeGroup(PhotoCheckBox, kPhotoGroup, bChecked);
}

void ResumeRecoveryWindow::OnAudioChecked(bool bChecked)
{
    SetScanTypeGroup(AudioCheckBox, kAudioGroup, bChecked);
}

void ResumeRecoveryWindow::OnVideoChecked(bool bChecked)
{
    SetScanTypeGroup(VideoCheckBox, kVideoGroup, bChecked);
}

void ResumeRecoveryWindow::OnAdvanceSettingsShow()
{
    // With no selected source there is nothing to open settings for, so the click does nothing.
    if (!g_pSelectedDrive)
        return;
    if (auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings))
        settings->OpenForScan(AdvanceSettingsDlg::SelectedSourceKind());
}

void ResumeRecoveryWindow::OnPreferences()
{
    // The results window is closed or hidden while this page shows: a running worker is the one
    // thing that keeps the preferences closed.
    if (theApp.g_bBusy)
        return;
    QPreferencesMainWindow::ShowOnGeneralPage(theApp.g_pPreferencesWindow);
}

void ResumeRecoveryWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Resume);
}

void ResumeRecoveryWindow::keyPressEvent(QKeyEvent *event)
{
    // Every key goes to LeaveEscapeToWindow; the base class handler is not called here.
    LeaveEscapeToWindow(event);
}
