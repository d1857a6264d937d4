#include "resume/widgets/ResumeRecoveryWindow.h"

#include "imaging/ScanRange.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/ImageTrailer.h"
#include "media/PartitionTable.h"
#include "media/SizeText.h"
#include "media/UserSettings.h"
#include "ui/DriveTreeRows.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/ResultsWindowLink.h"
#include "ui/ScanStartPage.h"
#include "ui/WindowChrome.h"
#include "ui/ShellServices.h"
#include "resume/ScanInfoFile.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/FileListWidget.h"
#include "settings/QPreferencesMainWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

std::function<QString(QWidget *, const QString &, const QString &)> g_chooseSavedScanFile =
    [](QWidget *parent, const QString &caption, const QString &folder) {
        return QFileDialog::getOpenFileName(parent, caption, folder);
    };

int g_nListAreaWidth = 0;
int g_nListAreaHeight = 0;
uint8_t g_bResumePending = 0;

namespace {

constexpr int kPathColumn = 4, kKindColumn = 3, kSizeColumn = 2, kSectorColumn = 1, kFsColumn = 5;

// A tool tip that shows its text as it is, whatever marks it holds (texts from files and settings).
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// "name\n(path)": the first column of a file or image row.
QString fileRowText(const QString &path)
{
    return QFileInfo(path).fileName() + QLatin1Char('\n') + QLatin1Char('(') + path + QLatin1Char(')');
}

// The folder that holds a file, without the file's name.
QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Only a regular file is opened: a FIFO or a device named in the settings would block or read a disk.
bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The disk-image test of the lists: a regular file named "*.img" whose trailer carries the
// signature; `kind` gets the trailer's image kind.
bool IsProgramImage(const QString &path, uint8_t &kind)
{
    kind = 0;
    if (!path.endsWith(QLatin1String(".img"), Qt::CaseSensitive) || !isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(ImageTrailerLayout::Size))
        return false;
    if (!file.seek(file.size() - qint64(ImageTrailerLayout::Size)))
        return false;
    const QByteArray block = file.read(qint64(ImageTrailerLayout::Size));
    if (block.size() != qsizetype(ImageTrailerLayout::Size))
        return false;
    const ImageTrailerFields fields = ParseImageTrailer(
        ByteReader(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size())));
    kind = fields.kind;
    return fields.hasSignature;
}

// The sectors an image holds before its record and trailer, as the drive list counts them.
uint64_t imageDataSectors(const QString &path)
{
    uint8_t imageKind = 0;
    IsProgramImage(path, imageKind);
    const qint64 size = QFileInfo(path).size();
    const qint64 records = qint64(ImageRecordLengthToRead(imageKind)) + qint64(ImageTrailerLayout::Size);
    return size > records ? uint64_t(size - records) / 512 : 0;
}

int rowKindOfImage(uint8_t imageKind)
{
    if (imageKind == FixedDiskImageKind || imageKind == RemovableDiskImageKind)
        return RowKind::DiskImage;
    if (imageKind == VolumeImageKind)
        return RowKind::VolumeImage;
    return 0;
}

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

QTreeWidgetItem *firstSelected(QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

// ---- MyCustomTreeWidget ----

void MyCustomTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void MyCustomTreeWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        return;
    QTreeWidget::mousePressEvent(event);
}

// ---- Construction ----

ResumeRecoveryWindow::ResumeRecoveryWindow(QWidget *parent)
    : FramelessPage(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    setFixedSize(Scaled(850, f), Scaled(600, f));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(pal);
    for (QWidget *w : centralwidget->findChildren<QWidget *>())
        ScaleFormGeometry(w, f);
    if (!PictureSetFolder(f).isEmpty())
        AdvanceSettingsButton->setIcon(QIcon(SetPicture(f, QStringLiteral("img_AdvancedSettings"))));
    AdvanceSettingsButton->setIconSize(QSize(Scaled(20, f), Scaled(20, f)));

    BuildPage();
    StyleListButtons();
    ConnectSignals();
    AdvanceSettingsButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    AdvanceSettingsButton->setEnabled(false);
    ContinueButton->setEnabled(false);

    CentreOnDesktop(this);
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

    // The two lists.
    ImageTreeWidget = new MyCustomTreeWidget(this);
    ImageTreeWidget->setObjectName(QStringLiteral("ImageTreeWidget"));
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

    // The details panel.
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
        if (w->sizeHint().width() > w->width())
            w->setFixedWidth(w->sizeHint().width());
        typeRow->addWidget(w, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    typeRow->addSpacing(6);
    auto *typeHolder = new QWidget(this);
    typeHolder->setLayout(typeRow);
    typeHolder->setMinimumHeight(Scaled(60, f));
    body->addWidget(typeHolder);
    outer->addLayout(body, 2, 0);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(BottomFrame);
    outer->addLayout(bottom, 3, 0);
    delete centralwidget;
    centralwidget = nullptr;

    // Pictures and sheets of the factor's set.
    for (QCheckBox *box : {PhotoCheckBox, AudioCheckBox, VideoCheckBox}) {
        box->setStyleSheet(TypeBoxSheet(f));
        box->setChecked(true);
    }
    ContinueButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_ScanOnly")));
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
    connect(m_tools.help, &QPushButton::clicked, this, &ResumeRecoveryWindow::OpenHelp);
    connect(m_tools.preferences, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnPreferences);
    OpenImageGroup();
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
    connect(&m_ThreadLoad, &QThreadLoad::OnLoading, this, &ResumeRecoveryWindow::OnRefreshedShow,
            Qt::QueuedConnection);
    connect(&m_ThreadLoad, &QThreadLoad::OnRefreshing, this, &ResumeRecoveryWindow::OnRefreshingList,
            Qt::QueuedConnection);
    connect(AdvanceSettingsButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnAdvanceSettingsShow);
    connect(ContinueButton, &QPushButton::clicked, this, &ResumeRecoveryWindow::OnContinue);
    connect(PhotoCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnPhotoChecked);
    connect(AudioCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnAudioChecked);
    connect(VideoCheckBox, &QCheckBox::clicked, this, &ResumeRecoveryWindow::OnVideoChecked);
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
    ImageGroupButton->setChecked(true);
    OnImageButtonClicked();
}

void ResumeRecoveryWindow::ToggleGroup(QPushButton *button, QTreeWidget *list)
{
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

// ---- The lists ----

QTreeWidgetItem *ResumeRecoveryWindow::AddFileRow(MyCustomTreeWidget *list, const QString &path, int kind)
{
    const float f = ScreenFactor();
    auto *row = new QTreeWidgetItem(list);
    row->setText(0, fileRowText(path));
    row->setText(kSizeColumn, SizeOfDrive(QFileInfo(path).size()));
    row->setText(kKindColumn, QString::number(kind));
    row->setText(kPathColumn, path);
    const QFont font(QStringLiteral("Segoe UI"), 9);
    for (int c = 0; c < list->columnCount(); ++c)
        row->setFont(c, font);
    row->setSizeHint(0, QSize(Scaled(40, f), Scaled(40, f)));
    const QString icon = SetPicture(f, kind == RowKind::ScanInfo ? QStringLiteral("img_ScanFileInfo")
                                                                 : QStringLiteral("img_ImageIcn"));
    if (!icon.isEmpty())
        row->setIcon(0, QIcon(icon));
    return row;
}

bool ResumeRecoveryWindow::IsListed(const QString &path) const
{
    return m_ListedFiles.contains(path, Qt::CaseSensitive);
}

bool ResumeRecoveryWindow::AlreadyAdded(const QString &strImageFileName) const
{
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
    const float f = ScreenFactor();
    ImageTreeWidget->clear();
    SavedScanTreeWidget->clear();

    bool imageRowAdded = false;
    for (const QString &path : ReadHistory(UserSettingsKey::Imaging)) {
        if (IsListed(path) || !isRegularFile(path))
            continue;
        uint8_t imageKind = 0;
        if (!IsProgramImage(path, imageKind))
            continue;
        const int kind = rowKindOfImage(imageKind);
        if (kind == 0)
            continue;
        QTreeWidgetItem *row = AddFileRow(ImageTreeWidget, path, kind);
        if (!imageRowAdded) {
            imageRowAdded = true;
            row->setSelected(true);
            m_strSelectedFile = path;
            m_nSelectedKind = kind;
            OnImageClicked(row, 0);
        }
        m_ListedFiles.append(path);
        ImageTreeWidget->setIconSize(QSize(Scaled(24, f), Scaled(24, f)));
        if (kind == RowKind::DiskImage) {
            ResetPartitionWalk();
            ListImageVolumes(path, 0);
        }
    }
    m_ListedFiles.clear();

    bool scanRowAdded = false;
    for (const QString &path : ReadHistory(UserSettingsKey::SaveScanInformation)) {
        if (IsListed(path) || !isRegularFile(path))
            continue;
        if (!ReadScanInfoHeader(path))
            continue;
        QTreeWidgetItem *row = AddFileRow(SavedScanTreeWidget, path, RowKind::ScanInfo);
        if (!imageRowAdded && !scanRowAdded) {
            row->setSelected(true);
            m_strSelectedFile = path;
            m_nSelectedKind = RowKind::ScanInfo;
            OnSaveScanClicked(row, 0);
        }
        scanRowAdded = true;
        m_ListedFiles.append(path);
        SavedScanTreeWidget->setIconSize(QSize(Scaled(24, f), Scaled(24, f)));
    }

    const bool images = ImageTreeWidget->topLevelItemCount() > 0;
    const bool scans = SavedScanTreeWidget->topLevelItemCount() > 0;
    if (images && scans) {
        const bool imageSelected = firstSelected(ImageTreeWidget) != nullptr;
        const bool scanSelected = !imageSelected && firstSelected(SavedScanTreeWidget) != nullptr;
        if (imageSelected || scanSelected) {
            ImageGroupButton->setChecked(imageSelected);
            ImageTreeWidget->setVisible(imageSelected);
            SavedScanGroupButton->setChecked(scanSelected);
            SavedScanTreeWidget->setVisible(scanSelected);
        }
    } else if (images) {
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
}

void ResumeRecoveryWindow::OnDefault()
{
    ImageTreeWidget->clear();
    SavedScanTreeWidget->clear();
    m_ListedFiles.clear();
    LoadLists();
}

void ResumeRecoveryWindow::OnAdd()
{
    const QString path = g_chooseSavedScanFile(this, tr("Open File"), QDir::homePath());
    if (path.isEmpty() || AlreadyAdded(path))
        return;
    ClearImageSelection();
    ClearSavedScanSelection();
    if (path.endsWith(QLatin1String(".img"), Qt::CaseInsensitive)) {
        CheckValidImage(path);
        uint8_t imageKind = 0;
        if (!IsProgramImage(path, imageKind))
            return;
        const int kind = rowKindOfImage(imageKind);
        if (kind == 0)
            return;
        QTreeWidgetItem *row = AddFileRow(ImageTreeWidget, path, kind);
        m_nSelectedKind = kind;
        row->setSelected(true);
        ContinueButton->setEnabled(true);
        m_strSelectedFile = path;
        OnImageClicked(row, 0);
        if (kind == RowKind::DiskImage) {
            ResetPartitionWalk();
            ListImageVolumes(path, 0);
        }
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
        OnNotValidFile();
    }
}

void ResumeRecoveryWindow::SetNothingSelected()
{
    ContinueButton->setEnabled(false);
    AdvanceSettingsButton->setEnabled(false);
    for (QLabel *label : {DetailsTitleLabel, DetailsCaptionLabel1, DetailsCaptionLabel2, DetailsCaptionLabel3,
                          DetailsValueLabel1, DetailsValueLabel2, DetailsValueLabel3})
        label->clear();
}

void ResumeRecoveryWindow::OnRemove()
{
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)})
        delete firstSelected(list);
    const bool rowsLeft =
        ImageTreeWidget->topLevelItemCount() > 0 || SavedScanTreeWidget->topLevelItemCount() > 0;
    if (rowsLeft) {
        if (QTreeWidgetItem *row = firstSelected(ImageTreeWidget))
            OnImageClicked(row, 0);
        else if (QTreeWidgetItem *scan = firstSelected(SavedScanTreeWidget))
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

bool ResumeRecoveryWindow::CheckValidImage(const QString &strFileName)
{
    // The image test proper is IsProgramImage; this one only looks, as the lists' callers expect.
    if (!strFileName.isEmpty() && isRegularFile(strFileName)) {
        QFile file(strFileName);
        if (file.open(QIODevice::ReadOnly) && file.size() >= qint64(ImageTrailerLayout::Size) &&
            file.seek(file.size() - qint64(ImageTrailerLayout::Size)))
            file.read(qint64(ImageTrailerLayout::Size));
    }
    return true;
}

void ResumeRecoveryWindow::SetListsSelectable(bool selectable)
{
    for (QTreeWidget *list :
         {static_cast<QTreeWidget *>(ImageTreeWidget), static_cast<QTreeWidget *>(SavedScanTreeWidget)}) {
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
        LoadingLabel->setMovie(nullptr);
        delete m_pLoadingMovie;
        m_pLoadingMovie = nullptr;
    }
    SetListsSelectable(true);
    if (!g_bResumePending)
        OnDefault();
}

bool ResumeRecoveryWindow::OpenImageForScan(const QString &strFileName)
{
    if (strFileName.isEmpty())
        return false;
    {
        CCreateDiskDriveList list;
    }
    g_nNextDriveId = 1;
    QString message;
    int lines = 0;
    const ImageFileCheck result = isRegularFile(strFileName)
                                      ? AddImageFileEntry(strFileName, &message, &lines)
                                      : ImageFileCheck::UndefinedFormat;
    if (result == ImageFileCheck::UndefinedFormat) {
        theApp.ShowSmallMessage(message.isEmpty() ? QStringLiteral("Undefined Image Format") : message, 0);
        return false;
    }
    if (result != ImageFileCheck::Added) {
        if (!message.isEmpty())
            theApp.ShowSmallMessage(message, lines);
        return false;
    }
    return true;
}

// ---- Selection and details ----

QString ResumeRecoveryWindow::SizeOfDrive(long long size) const
{
    QString text = ::SizeOfDrive(int64_t(size));
    // The unit through the page's translation.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    return text.left(blank) + tr(qPrintable(text.mid(blank)));
}

void ResumeRecoveryWindow::ClearDetails()
{
    for (QLabel *label : {DetailsTitleLabel, DetailsCaptionLabel1, DetailsCaptionLabel2, DetailsCaptionLabel3,
                          DetailsValueLabel1, DetailsValueLabel2, DetailsValueLabel3})
        label->clear();
}

void ResumeRecoveryWindow::SetDetailValue(QLabel *label, const QString &text)
{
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
    if (m_ThreadLoad.isRunning())
        return;
    ClearSavedScanSelection();
    if (!item)
        return;
    m_strSelectedFile = item->text(kPathColumn);
    m_nSelectedKind = item->text(kKindColumn).toInt();
    g_bWholeSourceScan = 1;
    ContinueButton->setEnabled(false);
    RemoveButton->setEnabled(true);
    bool selected = false;
    switch (m_nSelectedKind) {
    case RowKind::ImageVolume:
        RemoveButton->setEnabled(false);
        selected = SelectImageVolume(m_strSelectedFile, item->text(kSectorColumn).toLongLong());
        // A volume the image no longer holds selects nothing: no range is read from a missing drive.
        if (selected)
            SetScanRangeFromVolume();
        break;
    case RowKind::VolumeImage:
    case RowKind::DiskImage:
        selected = SelectImage(m_strSelectedFile);
        if (selected)
            SetScanRangeFromImage();
        break;
    default:
        return;
    }
    ShowTypeRow(true);
    // A source that could not be selected leaves nothing to scan: Continue and the settings stay off.
    AdvanceSettingsButton->setEnabled(selected);
    ContinueButton->setEnabled(selected);
}

bool ResumeRecoveryWindow::SelectImage(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Whatever was selected before is not the source any more, also when this image is refused.
    g_pSelectedDrive = nullptr;
    theApp.g_bImageMode = 0;

    uint8_t imageKind = 0;
    if (!path.endsWith(QLatin1String(".img"), Qt::CaseSensitive) || !isRegularFile(path)) {
        theApp.ShowSmallMessage(QStringLiteral("Undefined Image Format"), 0);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        theApp.ShowSmallMessage(QStringLiteral("Undefined Image Format"), 0);
        return false;
    }
    // The trailer and the record before it must both be there before anything is read.
    const qint64 size = file.size();
    if (size < qint64(ImageTrailerLayout::Size) || !file.seek(size - qint64(ImageTrailerLayout::Size)))
        return false;
    QByteArray trailer = file.read(qint64(ImageTrailerLayout::Size));
    if (trailer.size() != qsizetype(ImageTrailerLayout::Size))
        return false;
    imageKind = uint8_t(trailer[qsizetype(ImageTrailerLayout::Kind)]);
    const qint64 recordLength = qint64(ImageRecordLengthToRead(imageKind));
    if (size < recordLength + qint64(ImageTrailerLayout::Size))
        return false;
    const ImageTrailerFields fields = ParseImageTrailer(
        ByteReader(reinterpret_cast<const uint8_t *>(trailer.constData()), size_t(trailer.size())));
    if (!fields.hasSignature || rowKindOfImage(fields.kind) == 0)
        return false;
    file.close();

    // The image is the one entry of the drive list, and the selected drive.
    {
        CCreateDiskDriveList list;
    }
    g_nNextDriveId = 1;
    if (AddImageFileEntry(path) != ImageFileCheck::Added || !g_pDriveList)
        return false;
    // Only the image itself: its volumes are listed as rows of their own.
    while (g_pDriveList->Next) {
        DriveEntry *extra = g_pDriveList->Next;
        g_pDriveList->Next = extra->Next;
        FreeDriveEntry(extra);
    }
    g_pDriveListTail = g_pDriveList;
    g_nNextDriveId = 2;
    g_pSelectedDrive = g_pDriveList;
    theApp.g_strImagePath = path;
    theApp.g_bImageMode = 1;

    ClearDetails();
    DetailsTitleLabel->setText(tr("Image Details: ") + QLatin1Char('-'));
    DetailsCaptionLabel1->setText(tr("Image Location:"));
    DetailsCaptionLabel2->setText(tr("Image Created On:"));
    DetailsCaptionLabel3->setText(tr("Image Type:"));
    SetDetailValue(DetailsValueLabel1, folderOf(path));
    SetDetailValue(DetailsValueLabel2, fields.date);
    SetDetailValue(DetailsValueLabel3, imageTypeText(fields.kind));
    return true;
}

bool ResumeRecoveryWindow::SelectImageVolume(const QString &path, qint64 firstSector)
{
    {
        CCreateDiskDriveList list;
    }
    g_nNextDriveId = 1;
    g_pSelectedDrive = nullptr;
    theApp.g_bImageMode = 0;
    uint8_t imageKind = 0;
    if (!IsProgramImage(path, imageKind))
        return false;
    // The image's volumes, by the walk its rows came from.
    ResetPartitionWalk();
    AddImageVolume(path, 0, imageDataSectors(path));
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        VolumeDetail *v = VolumeDetailOf(e);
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
        return true;
    }
    return false;
}

void ResumeRecoveryWindow::OnSaveScanClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (m_ThreadLoad.isRunning())
        return;
    ClearImageSelection();
    if (!item)
        return;
    m_strSelectedFile = item->text(kPathColumn);
    m_nSelectedKind = item->text(kKindColumn).toInt();
    ContinueButton->setEnabled(false);
    RemoveButton->setEnabled(true);
    ShowTypeRow(false);
    if (m_nSelectedKind != RowKind::ScanInfo)
        return;
    ShowScanDetails(m_strSelectedFile);
    ContinueButton->setEnabled(true);
}

bool ResumeRecoveryWindow::ReadScanInfoHeader(const QString &path)
{
    QString date, source;
    switch (CheckScanInfoFile(path, &date, &source)) {
    case ScanInfoCheck::Ok:
        g_strScanInfoDate = date;
        g_strScanInfoSource = source;
        return true;
    case ScanInfoCheck::CannotOpen:
        if (QFileInfo::exists(path))
            theApp.ShowSmallMessage(tr("Unable to open file containing scan information"), 0);
        return false;
    default:
        return false;
    }
}

void ResumeRecoveryWindow::ShowScanDetails(const QString &path)
{
    if (!ReadScanInfoHeader(path))
        return;
    ClearDetails();
    DetailsTitleLabel->setText(tr("File Details : "));
    DetailsCaptionLabel1->setText(tr("File Location:"));
    DetailsCaptionLabel2->setText(tr("Scan Information:"));
    DetailsCaptionLabel3->setText(tr("Scan Date:") + QString(21, QLatin1Char(' ')));
    SetDetailValue(DetailsValueLabel1, folderOf(path));
    SetDetailValue(DetailsValueLabel2, g_strScanInfoSource);
    SetDetailValue(DetailsValueLabel3, g_strScanInfoDate);
}

void ResumeRecoveryWindow::OnItemDoubleClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (m_ThreadLoad.isRunning() || !item)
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

void ResumeRecoveryWindow::ShowInfo()
{
    QTreeWidgetItem *row = firstSelected(ImageTreeWidget);
    if (!row)
        row = firstSelected(SavedScanTreeWidget);
    if (!row)
        return;
    m_strSelectedFile = row->text(kPathColumn);
    m_nSelectedKind = row->text(kKindColumn).toInt();
}

// ---- Volume rows ----

void ResumeRecoveryWindow::ListImageVolumes(const QString &path, uint32_t tableSector)
{
    const float f = ScreenFactor();
    QTreeWidgetItem *parent = nullptr;
    for (QTreeWidgetItemIterator it(ImageTreeWidget); *it && !parent; ++it)
        if ((*it)->text(kKindColumn) == QString::number(RowKind::DiskImage) &&
            (*it)->text(kPathColumn) == path)
            parent = *it;
    ImageTreeWidget->setIconSize(QSize(Scaled(25, f), Scaled(25, f)));
    if (!parent || !isRegularFile(path))
        return;
    // The same walk as the drive list's volumes of the image, over the sectors before its records, so
    // that a row's first sector finds its entry.
    const uint64_t imageSectors = imageDataSectors(path);
    if (imageSectors == 0)
        return;
    const std::vector<VolumeDetail> volumes = ParsePartitionTable(path, tableSector, imageSectors);
    const QFont font(QStringLiteral("Segoe UI"), 9);
    const QString icon = SetPicture(f, QStringLiteral("img_Volume"));
    for (const VolumeDetail &v : volumes) {
        auto *row = new QTreeWidgetItem(parent);
        row->setText(0, FieldText(v.RootPath));
        row->setText(kSectorColumn, QString::number(v.StartSector));
        row->setText(kSizeColumn, SizeToText(int64_t(
                                      std::min<uint64_t>(v.TotalSectors, uint64_t(INT64_MAX) / 512) * 512)));
        row->setText(kKindColumn, QString::number(RowKind::ImageVolume));
        row->setText(kPathColumn, path);
        row->setText(kFsColumn, FieldText(v.FileSystemName));
        for (int c = 0; c < ImageTreeWidget->columnCount(); ++c)
            row->setFont(c, font);
        row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
        row->setSizeHint(1, QSize(Scaled(30, f), Scaled(30, f)));
        if (!icon.isEmpty())
            row->setIcon(0, QIcon(icon));
    }
    if (!volumes.empty())
        parent->setExpanded(true);
}

// ---- Reload, Continue and the resume start ----

QString ResumeRecoveryWindow::LoadingMoviePath() const
{
    const QString folder = PictureSetFolder(ScreenFactor());
    return folder.isEmpty() ? QString() : folder + QStringLiteral("img_Scan.gif");
}

void ResumeRecoveryWindow::OnThisPage()
{
    OpenImageGroup();
    g_bResumePending = 0;
    m_ThreadLoad.start();
    show();
}

void ResumeRecoveryWindow::OnRefreshingList()
{
    for (QWidget *w : {static_cast<QWidget *>(m_tools.preferences), static_cast<QWidget *>(m_tools.about),
                       static_cast<QWidget *>(m_tools.back), static_cast<QWidget *>(ContinueButton),
                       static_cast<QWidget *>(AddButton), static_cast<QWidget *>(RemoveButton),
                       static_cast<QWidget *>(DefaultButton)})
        w->setEnabled(false);
    SetListsSelectable(false);
    LoadingLabel->show();
    const QString movie = LoadingMoviePath();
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
    if (m_pResults && m_pResults->metaObject()->indexOfSignal("OnGoBack()") >= 0)
        connect(m_pResults, SIGNAL(OnGoBack()), this, SLOT(OnThisPage()));
}

void ResumeRecoveryWindow::OnContinue()
{
    if (ImageTreeWidget->topLevelItemCount() == 0 && SavedScanTreeWidget->topLevelItemCount() == 0) {
        ContinueButton->setEnabled(false);
        return;
    }
    QTreeWidgetItem *row = firstSelected(ImageTreeWidget);
    if (!row)
        row = firstSelected(SavedScanTreeWidget);
    if (row) {
        m_strSelectedFile = row->text(kPathColumn);
        m_nSelectedKind = row->text(kKindColumn).toInt();
    }
    g_bResumePending = 0;
    ContinueButton->setEnabled(false);

    switch (m_nSelectedKind) {
    case RowKind::ScanInfo:
        theApp.g_nScanSectorSize = 512;
        if (ReadScanInfoHeader(m_strSelectedFile)) {
            g_bResumePending = 1;
            m_ThreadLoad.start();
        }
        return;
    case RowKind::VolumeImage:
    case RowKind::DiskImage:
    case RowKind::ImageVolume: {
        // Only the source the selection made: a refused image left none.
        if (!g_pSelectedDrive)
            return;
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
    if (!g_bResumePending) {
        EndRefresh();
        g_bResumePending = 0;
        return;
    }
    CreateResultsWindow();
    QWidget *results = m_pResults;
    FillDriveTexts();
    if (!results) {
        g_bResumePending = 0;
        EndRefresh();
        return;
    }
    if (ResultsWindow().connectResumeTexts) {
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
            });
    }
    const bool connected =
        ResultsWindow().checkResumeSource && ResultsWindow().checkResumeSource(results, m_strSelectedFile);
    if (connected) {
        EndRefresh();
        hide();
        ResultsWindow().startResume(results, m_strSelectedFile);
        results->show();
        g_bResumePending = 0;
    } else {
        EndRefresh();
        g_bResumePending = 0;
    }
}

void ResumeRecoveryWindow::OnHintForConnectDrive(const QString &strHint)
{
    EndRefresh();
    ExtendedMediumMessageDlg dialog;
    // Plain text in its formats: the source's name comes from the file and is never read as marks.
    QTextCursor cursor = StartMessageText(dialog.textEdit);
    cursor.insertBlock();
    cursor.insertText(
        tr("Please make sure to connect the media whose scan information is being used for recovery."),
        MessageTextFormat(11, QFont::Bold));
    cursor.insertBlock();
    const QTextCharFormat text = MessageTextFormat(10, QFont::Normal);
    cursor.insertText(
        tr("If scan information is of an image file please verify that it is present at the same "
           "location."),
        text);
    cursor.insertText(QString(QChar::LineSeparator), text);
    cursor.insertText(tr("Drive/Media or Image Name : ") + strHint, text);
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
    if (auto *prefs = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow)) {
        prefs->ShowGeneralPage();
        prefs->show();
    }
}

void ResumeRecoveryWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Resume);
}

void ResumeRecoveryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    event->accept();
}
