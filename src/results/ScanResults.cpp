#include "results/ScanResults.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "media/widgets/ExtendedMediumMessageDlg.h"
#include "media/widgets/ExtendedMessageDlg.h"
#include "media/widgets/MessageChrome.h"
#include "media/widgets/AboutDlg.h"
#include "media/widgets/ShellServices.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/FileMask.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultsLook.h"
#include "settings/QPreferencesMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QSlider>
#include <QTextCursor>
#include <QTreeWidgetItemIterator>

ScanResults *g_pScanResultsWindow = nullptr;
ScanResults *g_pScanResults = nullptr;

uint8_t g_bResumeMode = 0;
uint8_t g_bScanInfoWritten = 0;
uint8_t g_bStopQuestionOpen = 0;
uint8_t g_bBusyNoticeOpen = 0;
uint8_t g_bThumbView = 0;
uint8_t g_bColumnView = 0;
uint8_t g_bCoverFlowView = 0;
uint8_t g_bDetailsView = 1;
uint8_t g_bShowPartialPreviewNotice = 1;
int32_t g_nThumbIconWidth = 62;
int32_t g_nThumbIconHeight = 62;
QRect g_ResultsWindowRect;
QString g_strSummaryNormal;
QString g_strSummaryFileList;
QString g_strSummaryFiltered;
QString g_strCurrentTypeName;

namespace {

// The bar's range stays below this; larger maxima are shown scaled down by a power of two.
constexpr uint64_t kBarRangeLimit = uint64_t(1) << 30;

QString RichTextHead(int pointSize)
{
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
                          "p, li { white-space: pre-wrap; }\n"
                          "</style></head><body style=\" font-family:'Segoe UI'; font-size:%1pt; "
                          "font-weight:400; font-style:normal;\">\n")
        .arg(pointSize);
}

const QString kParagraph = QStringLiteral(
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
    "text-indent:0px;\">");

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

ScanResults::ScanResults(QWidget *parent)
    : QMainWindow(parent)
{
    m_pGuiHop = new QObject(this);
    setupUi(this);
    g_pScanResults = this;
    theApp.g_pScanResults = this;

    const float f = ScreenFactor();
    setFixedSize(Scaled(width(), f), Scaled(height(), f));
    pStatusFrame->setMinimumSize(Scaled(848, f), Scaled(46, f));
    pStatusFrame->setMaximumSize(16777215, Scaled(46, f));
    pStatusFrame->move(Scaled(pStatusFrame->x(), f), Scaled(pStatusFrame->y(), f));
    ScaleFormGeometry(RecoverButton, f);

    CreateHelperObjects();
    SetUpWindow();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("QuarvelDromletPhotoRecovery"));
    g_ResultsWindowRect = geometry();
}

ScanResults::~ScanResults()
{
    m_bClosing = true;
    // A worker may be waiting in a blocking call to this window: keep serving those calls until
    // every worker has stopped, or the wait below and the worker would wait on each other.
    QThread *workers[] = {&m_convertThread, &m_filterThread, &m_previewThread, &m_ntfsThread, &m_exFatThread,
                          &m_fatThread,     &m_rawThread,    &m_resumeThread, &m_savingThread};
    bool anyRunning = false;
    for (QThread *worker : workers)
        anyRunning = anyRunning || worker->isRunning();
    if (anyRunning)
        theApp.g_bStop = 1;
    m_filterThread.Wake();
    for (QThread *worker : workers) {
        while (!worker->wait(5))
            QCoreApplication::sendPostedEvents(m_pGuiHop, QEvent::MetaCall);
    }
    QCoreApplication::sendPostedEvents(m_pGuiHop, QEvent::MetaCall);

    delete NormalListStore;
    delete FileListStore;
    delete FilteredListStore;
    delete m_pFileMask;
    if (theApp.g_pScanResults == this)
        theApp.g_pScanResults = nullptr;
    if (g_pCurrentScanResults == this)
        g_pCurrentScanResults = nullptr;
    if (g_pScanResults == this)
        g_pScanResults = nullptr;
}

void ScanResults::CreateHelperObjects()
{
    NormalListStore = new QTreeWidget;
    FileListStore = new QTreeWidget;
    FilteredListStore = new QTreeWidget;
    CreateSavingObjects();
    m_pFileMask = new FileMask(this);
    m_pFileMask->hide();
}

void ScanResults::SetUpWindow()
{
    BuildTitleAndToolBar();
    StopMessage();
    BuildDrivePanel();
    BuildResultViews();
    BuildListModeStrip();
    BuildSplitters();
    BuildScanStatusArea();
    BuildInfoButtons();
    BuildPreviewPane();
    BuildBottomStrip();
    BuildMainLayout();
    ApplyPanelPalette();
    ConnectWorkers();

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, width(), height());
    move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2 - 25);
}

void ScanResults::ConnectWorkers()
{
    connect(MenuButton, &QPushButton::clicked, this, &ScanResults::OnFlatMenuClicked);
    connect(RightTree, &QTreeWidget::itemSelectionChanged, this, &ScanResults::OnRightTreeSelectionChange);
    connect(LeftTree, &QTreeWidget::itemClicked, this, &ScanResults::OnRightTreeWidgetItemShow);
    connect(RightTree, &QTreeWidget::itemClicked, this, &ScanResults::CheckedRightTreeWidgetItem);
    connect(RightTree, &QTreeWidget::itemDoubleClicked, this, &ScanResults::OpenFolderContents);
    connect(RightTree, &QTreeWidget::currentItemChanged, this, &ScanResults::SelectFlowViewSlide);
    connect(ThumbList, &QListWidget::itemSelectionChanged, this,
            &ScanResults::OnRightThumbSelectionChangeForColumnView);
    connect(ThumbList, &QListWidget::itemClicked, this, &ScanResults::ListItemSelectionChanged);
    connect(ThumbList, &QListWidget::itemDoubleClicked, this, &ScanResults::OpenFolderContentsInColumnView);
    connect(ThumbSizeSlider, &QSlider::valueChanged, this, &ScanResults::OnThumbSliderValueUpdate);
    connect(&m_convertThread, &QConvertImageThread::ConvertImage, this, &ScanResults::OnVerticalSliderChanged);
    connect(RecoverButton, &QPushButton::clicked, this, &ScanResults::OnRecover);
    connect(BackButton, &QPushButton::clicked, this, &ScanResults::OnBack);
    connect(this, &ScanResults::OnSave, this, &ScanResults::OnSaveRequested);
    connect(CancelScanButton, &QPushButton::clicked, this, &ScanResults::OnStop);
    connect(NormalListButton, &QPushButton::clicked, this, &ScanResults::OnNormalList);
    connect(FileListButton, &QPushButton::clicked, this, &ScanResults::OnFileList);
    connect(FilteredListButton, &QPushButton::clicked, this, &ScanResults::OnFilteredList);
    connect(this, &ScanResults::SetFolderFound, this, &ScanResults::OnSetFolderFound);

    connect(&m_resumeThread, &QResumeRecoveryThread::ErrorInFile, this, &ScanResults::OnErrorInFile);
    connect(&m_resumeThread, &QResumeRecoveryThread::HintForConnectDrive, this, &ScanResults::OnHintForConnectDrive);
    connect(&m_resumeThread, &QResumeRecoveryThread::ResumeRecoveryInitialSettings, this,
            &ScanResults::OnResumeRecoveryInitialSettings);
    connect(&m_resumeThread, &QResumeRecoveryThread::FileTypeVisible, this, &ScanResults::OnFileTypeVisible);
    connect(&m_resumeThread, &QResumeRecoveryThread::ResumeMaxProgress, this, &ScanResults::OnResumeMaxProgress);
    connect(&m_resumeThread, &QResumeRecoveryThread::ResumeProgress, this, &ScanResults::OnResumeProgress);
    connect(&m_resumeThread, &QResumeRecoveryThread::AbortProcess, this, &ScanResults::OnAbortProcess);
    connect(&m_resumeThread, &QResumeRecoveryThread::HideMacFileSysWidget, this,
            &ScanResults::HideMacFileProgressWidget);
    connect(&m_resumeThread, &QResumeRecoveryThread::OnRawRecoveryWidgetHide, this,
            &ScanResults::OnRawRecoveryWidgetHide);
    connect(&m_resumeThread, &QResumeRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild);
    connect(&m_resumeThread, &QResumeRecoveryThread::CheckIfNoDataFound, this, &ScanResults::SetIfNothingFound);
    connect(&m_resumeThread, &QResumeRecoveryThread::CompleteProcess, this, &ScanResults::OnCompleteProcess);

    connect(&m_filterThread, &QFilterThread::OnTreeFilterStart, this, &ScanResults::OnFilterStart);

    // The raw worker: a stop before its first folder ends like a scan that found nothing.
    connect(&m_rawThread, &QRawRecoveryThread::CheckIfNoDataFound, this, &ScanResults::SetIfNothingFound);
    connect(&m_rawThread, &QRawRecoveryThread::SetMaximumProgressRange, this, &ScanResults::SetMaxProgress);
    connect(&m_rawThread, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, this,
            &ScanResults::OnInitialSettings);
    connect(&m_rawThread, &QRawRecoveryThread::SetSectorReadText, this, &ScanResults::SetSectorReadAndFileFolder);
    // Folders reach the window while the raw scan waits: these two run on the scan's thread and
    // hand the tree work to the GUI thread themselves.
    connect(&m_rawThread, &QRawRecoveryThread::SetDirToTree, this, &ScanResults::GetDirRawRecovery,
            Qt::DirectConnection);
    connect(&m_rawThread, &QRawRecoveryThread::CreateDirTree, this, qOverload<>(&ScanResults::SetDirTreeItem),
            Qt::DirectConnection);
    connect(&m_rawThread, &QRawRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild);
    connect(&m_rawThread, &QRawRecoveryThread::SetRawRecoverWidgetVisibility, this,
            &ScanResults::HideMacFileProgressWidget);
    connect(&m_rawThread, &QRawRecoveryThread::HideRawFilesWidget, this, &ScanResults::OnRawRecoveryWidgetHide);
    connect(&m_rawThread, &QRawRecoveryThread::GetFilePreview, this, &ScanResults::GetItemPreview);
    connect(&m_rawThread, &QRawRecoveryThread::OnFileFoundForPID, this, &ScanResults::GetFileFoundForPID);
    connect(this, &ScanResults::OnSaveInfo, this, &ScanResults::OnSavedInformation);

    auto connectFileSys = [this](FileSysWorker *worker) {
        connect(worker, &FileSysWorker::SetProgressMaxValueForFile, this, &ScanResults::OnProgressMaxValueForFile);
        connect(worker, &FileSysWorker::SetProgressValueForSearching, this,
                &ScanResults::OnProgressValueForSearching);
        connect(worker, qOverload<const QString &>(&FileSysWorker::ShowProcessInfo), this,
                qOverload<const QString &>(&ScanResults::OnProcessInfo));
        connect(worker, &FileSysWorker::OnSetStatusMsg, this, &ScanResults::SetStatusMsg);
        connect(worker, &FileSysWorker::OnStepProgressBar, this, &ScanResults::SetStepProgressBar);
        connect(worker, &FileSysWorker::AbortProcess, this, &ScanResults::OnAbortProcess);
        connect(worker, &FileSysWorker::CompleteProcess, this, &ScanResults::OnCompleteProcess);
        connect(worker, &FileSysWorker::ShowRootDirChild, this, &ScanResults::ShowRootChild);
        connect(worker, &FileSysWorker::HideMacFileSysWidget, this, &ScanResults::HideMacFileProgressWidget);
        connect(worker, &FileSysWorker::CheckIfNoDataFound, this, &ScanResults::SetIfNothingFound);
        connect(worker, &FileSysWorker::HideRawFilesWidget, this, &ScanResults::OnRawRecoveryWidgetHide);
    };
    connect(&m_fatThread, &QFileSysThread::initialToolBarSettingsForFatFileSys, this, &ScanResults::OnInitialSettings);
    connect(&m_exFatThread, &QExFatThread::initialToolBarSettingsForExFatFileSys, this,
            &ScanResults::OnInitialSettings);
    connect(&m_ntfsThread, &QNTFSThread::initialToolBarSettingsForNTFileSys, this, &ScanResults::OnInitialSettings);
    connectFileSys(&m_fatThread);
    connectFileSys(&m_exFatThread);
    connectFileSys(&m_ntfsThread);
    // Only the FAT worker's three-text progress reaches the window.
    connect(&m_fatThread, qOverload<const QString &, const QString &, const QString &>(&FileSysWorker::ShowProcessInfo),
            this, qOverload<const QString &, const QString &, const QString &>(&ScanResults::OnProcessInfo));
    connect(&m_rawThread, &ScanWorker::AbortProcess, this, &ScanResults::OnAbortProcess);
    connect(&m_rawThread, &ScanWorker::CompleteProcess, this, &ScanResults::OnCompleteProcess);
    connect(&m_previewThread, &QPreviewThread::SetPixmap, this, &ScanResults::GetRunningPreview, Qt::QueuedConnection);
    connect(ThumbList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScanResults::OnStepChange);

    ThumbList->clear();
    ThumbList->hide();
}

// --- starting a scan ---

void ScanResults::ResetForNewScan()
{
    g_strCurrentTypeName.clear();
    GlobalApp::g_strFileTitle.clear();
    theApp.g_strRecoverDestPath.clear();

    m_pPlayer = nullptr;
    m_nInsertedCount = 0;
    m_nPreviewCandidateCount = 0;
    theApp.Counters().reset();
    g_nPreviewTempCounter = 0;
    {
        // Handed-out type ids start again with the counter, so the table that names them must too.
        QMutexLocker lock(&theApp.g_ResultsLock);
        nLastFileTypeId = FirstHandedOutTypeId;
        theApp.g_FileTypeIdByExtension.clear();
    }

    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
    theApp.g_bTreeItemAdded = 0;
    theApp.g_bListModesEnabled = 0;
    g_bExtracting = 0;
    g_bFillingView = 0;
    g_bThumbView = 0;
    g_bColumnView = 0;
    g_bCoverFlowView = 0;
    g_bDetailsView = 1;
    g_bShowPartialPreviewNotice = 1;
    g_bResumeMode = 0;

    theApp.g_nListMode = 1;
    g_strSummaryNormal.clear();
    g_strSummaryFileList.clear();
    g_strSummaryFiltered.clear();
    for (ListModeCounters &counters : m_counters)
        counters = ListModeCounters{};
    g_MarkedBytesShown = m_nMarkedBytesShown = 0;
    g_MarkedFilesShown = m_nMarkedFilesShown = 0;
    g_MarkedFoldersShown = m_nMarkedFoldersShown = 0;
    g_strMarkedCaptionNormal.clear();
    g_strMarkedCaptionFileList.clear();
    g_strMarkedCaptionFiltered.clear();
    for (int32_t &value : m_nSelection)
        value = 0;

    const float f = ScreenFactor();
    g_nThumbIconWidth = Scaled(62, f);
    g_nThumbIconHeight = Scaled(62, f);

    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        theApp.g_pRootItem = nullptr;
        theApp.g_pFirstEntry = nullptr;
        theApp.g_pLastEntry = nullptr;
        theApp.g_pFolderCountsHead = nullptr;
        theApp.g_pFolderCountsTail = nullptr;
    }

    ForgetFolderRows();
    CurrentFolderItem = nullptr;
    LeftTree->clear();
    RightTree->clear();
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel, ElapsedValueLabel,
                          RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel, ScanTypeValueLabel,
                          DriveInfoCaptionLabel, DriveInfoValueLabel, ScanInfoLabel, DrivePictureLabel,
                          DriveTextLabel, MarkedSummaryLabel, ScanSummaryLabel}) {
        label->clear();
        label->setToolTip(QString());
    }
    m_nProgressMax = 0;
    m_nProgressValue = 0;
    ScanProgressBar->reset();
    RunningPreviewLabel->clear();
    RunningPreviewLabel->show();
    NormalListStore->clear();
    FileListStore->clear();
    FilteredListStore->clear();

    for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton}) {
        button->setEnabled(false);
        button->setChecked(false);
    }
    m_TemporaryMediaFiles.clear();

    ScanPreviewFrame->show();
    ScanStatusFrame->show();
    ResultsFrame->hide();
    LoadPicture(RunningPreviewLabel, QStringLiteral("img_Scan"), false);

    for (QPushButton *button : {AboutButton, PreferencesButton, BackButton, RecoverButton})
        button->setEnabled(false);

    const QString folder = SetPicturePath(QStringLiteral("img_Folder"));
    const QString deleted = SetPicturePath(QStringLiteral("img_FolderDeleted"));
    m_FolderIcon = folder.isEmpty() ? QIcon() : QIcon(folder);
    m_DeletedFolderIcon = deleted.isEmpty() ? QIcon() : QIcon(deleted);

    // The preview setting holds for the whole scan.
    m_bPreviewDuringScan = ReadUserBool(UserSettingsKey::ShowPreviewDuringScanning);
}

void ScanResults::ShowDriveInformation()
{
    if (g_pSelectedDrive)
        FillDriveInformation();
}

void ScanResults::StartScan(quint64 firstSector, quint64 endSector)
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive)
        return;
    for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton})
        button->hide();
    ListModeStripLabel->hide();

    const DiskDetail *disk = DiskDetailOf(drive);
    const VolumeDetail *volume = VolumeDetailOf(drive);
    int32_t sectorSize = 512;
    switch (drive->Kind) {
    case FixedDisk:
    case RemovableDisk:
        if (disk && disk->BytesPerSector)
            sectorSize = int32_t(disk->BytesPerSector);
        break;
    case Volume:
        if (volume && volume->BytesPerSector)
            sectorSize = int32_t(volume->BytesPerSector);
        break;
    case OpticalDrive:
        sectorSize = 2048;
        break;
    default:
        break;
    }
    theApp.g_nScanSectorSize = sectorSize;
    theApp.g_bScanInfoSaved = 0;
    m_previewThread.SetContext(PreviewCopyContext(), PreviewFit::Box(PreviewFittingBox(ScreenFactor())),
                               m_previewSources);

    FileSysWorker *worker = nullptr;
    switch (drive->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case FixedDiskImage:
    case RemovableDiskImage:
        break;
    case Volume:
    case VolumeImage:
    case ImageVolume:
        if (volume) {
            if (volume->PartitionType == 4 || volume->FsFamily == 2)
                worker = &m_fatThread;
            else if (volume->FsFamily == 3)
                worker = &m_exFatThread;
            else if (volume->FsFamily == 4)
                worker = &m_ntfsThread;
        }
        break;
    default:
        if (volume && volume->PartitionType == 4)
            worker = &m_fatThread;
        break;
    }

    if (worker) {
        for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton})
            button->show();
        ListModeStripLabel->show();
        m_nProgressMax = 0;
        m_nProgressValue = 0;
        ScanProgressBar->reset();
        worker->Start(firstSector, endSector);
        return;
    }
    // Disks, disk images and every source no file-system scanner reads (other file systems,
    // optical media) get the signature scan over the same range.
    ListModeStripLabel->hide();
    m_rawThread.SetRange(QString::number(firstSector), QString::number(endSector));
    m_rawThread.Start();
}

void ScanResults::StartResume(const QString &path)
{
    g_bResumeMode = 1;
    m_resumeThread.Start(path);
}

uint8_t ScanResults::GetSourceDriveNumber()
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive)
        return 0;
    switch (drive->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case OpticalDrive: {
        const DiskDetail *disk = DiskDetailOf(drive);
        if (disk)
            return disk->DriveNumber;
        const VolumeDetail *volume = VolumeDetailOf(drive);
        return volume ? volume->Letter : 0;
    }
    case Volume: {
        const VolumeDetail *volume = VolumeDetailOf(drive);
        return volume ? volume->IoDrive : 0;
    }
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage:
        theApp.g_bImageMode = 1;
        return 0;
    default:
        return 0;
    }
}

void ScanResults::OnFlatMenuClicked()
{
    const bool open = MenuButton->isChecked();
    for (QWidget *widget : {static_cast<QWidget *>(MenuSeparatorLabel), static_cast<QWidget *>(HelpButton),
                            static_cast<QWidget *>(PreferencesButton), static_cast<QWidget *>(AboutButton)})
        widget->setVisible(open);
}

void ScanResults::OpenHelp()
{
    m_nLastHelpContext = g_bResumeMode ? 22 : 20;
    OpenHelpContext(m_nLastHelpContext);
}

void ScanResults::OnPreferences()
{
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    if (auto *prefs = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow)) {
        prefs->ShowGeneralPage();
        prefs->show();
    }
}

void ScanResults::OnAbout()
{
    ShowAboutBox(this);
}

// --- progress and status ---

void ScanResults::SetStatusText(QLabel *label, const QString &text)
{
    const QFontMetrics metrics(label->font());
    const int width = label->width();
    if (width < metrics.horizontalAdvance(text)) {
        label->setToolTip(PlainToolTip(text));
        label->setText(metrics.elidedText(text, Qt::ElideRight, width));
    } else {
        label->setText(text);
    }
}

void ScanResults::ShowProgressRow()
{
    ProgressCaptionLabel->setText(tr("Progress:"));
    ProgressCaptionLabel->show();
    SetStatusText(ProgressValueLabel, ScanProgressBar->text());
    ProgressValueLabel->show();
}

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

void ScanResults::OnInitialSettings()
{
    for (QPushButton *button : {RecoverButton, AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);
    ShowScanInformation();
}

void ScanResults::OnResumeRecoveryInitialSettings()
{
    for (QPushButton *button : {RecoverButton, AboutButton, PreferencesButton, BackButton})
        button->setEnabled(false);
    ShowScanInformation();
    FillDriveInformation();
    ShowInsertingStatus();
}

void ScanResults::ShowInsertingStatus()
{
    ProcessCaptionLabel->setText(tr("Scanning Status:"));
    ProcessCaptionLabel->show();
    SetStatusText(ProcessValueLabel, tr("Inserting data from saved scan information"));
    ProcessValueLabel->show();
    for (QLabel *label : {ProgressCaptionLabel, ProgressValueLabel, ItemsFoundCaptionLabel, ItemsFoundValueLabel,
                          ElapsedCaptionLabel, ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel,
                          ScanTypeCaptionLabel, ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();
}

void ScanResults::OnProcessInfo(const QString &text)
{
    ProcessCaptionLabel->setText(tr("Scanning Status:"));
    SetStatusText(ProcessValueLabel, text);
}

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
    if (ListModeStripLabel)
        ListModeStripLabel->setVisible(visible);
}

void ScanResults::OnSetFolderFound(const QString &text)
{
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

void ScanResults::HideScanStatusPanel()
{
    ScanProgressBar->hide();
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel, ElapsedValueLabel,
                          RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel, ScanTypeValueLabel,
                          DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();
    CancelScanButton->hide();
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton})
        button->setEnabled(false);
}

void ScanResults::OnSavedInformation()
{
    theApp.ShowSmallMessage(tr("Scan Informaton is Saved Successfully!"), 0);
}

void ScanResults::OnThumbSliderValueUpdate(int value)
{
    if (!g_bThumbView)
        return;
    if (!ReadUserBool(UserSettingsKey::ShowThumbPreview))
        return;
    const float f = ScreenFactor();
    g_nThumbIconWidth = int(62 * f + value);
    g_nThumbIconHeight = int(62 * f + value);
    const QSize hint(int(100 * f + value), int(90 * f + value));
    for (int i = 0; i < ThumbList->count(); ++i)
        ThumbList->item(i)->setSizeHint(hint);
    QTimer::singleShot(0, this, [this] { OnVerticalSliderChangedThread(); });
}

void ScanResults::OnStepChange(int value)
{
    if (g_bFillingView)
        return;
    if (ReadUserBool(UserSettingsKey::ShowThumbPreview) && value != 0)
        QTimer::singleShot(0, this, [this] { OnVerticalSliderChangedThread(); });
}

void ScanResults::OnVerticalSliderChangedThread()
{
    m_convertThread.Request();
}

// --- end of a scan, stop, close, back ---

bool ScanResults::LeftTreeEmpty() const
{
    return LeftTree->topLevelItemCount() == 0;
}

void ScanResults::WriteGeometrySetting()
{
    OpenGeometrySettings()->setValue(QStringLiteral("geometry"), saveGeometry());
}

void ScanResults::HideMacFileProgressWidget(const QString &)
{
    if (m_bClosing)
        return;
    DriveInfoIconLabel->hide();
    DriveInfoSpacerLabel->hide();
    DrivePictureLabel->show();
    DriveTextLabel->show();

    ScanPreviewFrame->hide();
    ScanStatusFrame->hide();
    RightPaneLayout->addWidget(ResultsFrame);
    ResultsFrame->show();
    PreviewFrame->show();

    for (QPushButton *button : {AboutButton, PreferencesButton, BackButton, RecoverButton})
        button->setEnabled(true);
    RecoverButton->show();

    uint32_t folders = 0;
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it)
        ++folders;
    theApp.g_nFoldersFound = folders;
    const QString summary =
        FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, theApp.g_nFoldersFound);
    ShowScanSummary(summary);
    g_strSummaryNormal = summary;

    RecoverButton->setEnabled(true);
    PreviewStripLabel->hide();
    ShowInfoButton->setEnabled(true);
    HideInfoButton->setEnabled(true);
    ShowInfoButton->hide();
    HideInfoButton->show();

    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton}) {
        button->setEnabled(true);
        button->show();
        button->setChecked(button == DetailsViewButton);
    }
    g_bDetailsView = 1;
    g_bThumbView = 0;
    g_bColumnView = 0;
    g_bCoverFlowView = 0;
}

void ScanResults::OnRawRecoveryWidgetHide()
{
    RecoverButton->setEnabled(true);
    RecoverButton->show();
    HideScanStatusPanel();
}

void ScanResults::OnAbortProcess()
{
    if (m_bClosing)
        return;
    WriteGeometrySetting();
    const bool empty = LeftTreeEmpty();
    if (empty)
        PreviewLabel->clear();
    theApp.ShowSmallMessage(tr("Scan aborted."), 0);
    if (empty) {
        hide();
        emit OnGoBack();
    }
}

void ScanResults::SetIfNothingFound()
{
    if (m_bClosing)
        return;
    WriteGeometrySetting();
    if (!LeftTreeEmpty())
        return;
    PreviewLabel->clear();
    ScanSummaryLabel->setText(QString());
    if (g_bStopQuestionOpen && m_pStopQuestion)
        m_pStopQuestion->hide();
    if (g_bBusyNoticeOpen && m_pBusyNotice)
        m_pBusyNotice->hide();
    theApp.ShowSmallMessage(tr("No Data Found !"), 0);
    hide();
    emit OnGoBack();
}

void ScanResults::SetIfNothingOnAbort()
{
    if (m_bClosing)
        return;
    WriteGeometrySetting();
    if (!LeftTreeEmpty())
        return;
    PreviewLabel->clear();
    hide();
    emit OnGoBack();
}

void ScanResults::OnCompleteProcess()
{
    if (m_bClosing || LeftTreeEmpty())
        return;
    auto *dialog = new MsgInfoDlg;
    dialog->setModal(true);
    dialog->show();
}

void ScanResults::StopMessage()
{
    g_bStopQuestionOpen = 0;
    g_bBusyNoticeOpen = 0;
    m_pStopQuestion = new ExtendedMessageDlg(this);
    WriteHeadedMessage(m_pStopQuestion->textEdit, tr("Scan cannot be resumed from the current stage."),
                       tr("Do you wish to abort the scan?"));
    m_pStopQuestion->hide();
    m_pBusyNotice = new ExtendedMediumMessageDlg(this);
    WriteHeadedMessage(m_pBusyNotice->textEdit, tr("Application Running."),
                       tr("Please halt the current process to Exit."));
    m_pBusyNotice->hide();
}

int ScanResults::RunQuestion(ExtendedMessageDlg &dialog, bool withCancel, bool yesActive)
{
    const float f = ScreenFactor();
    dialog.YesButton->setStyleSheet(yesActive ? MediumButtonActiveStyle(f) : MediumButtonStyle(f));
    dialog.NoButton->setStyleSheet(MediumButtonStyle(f));
    dialog.CancelButton->setStyleSheet(MediumButtonStyle(f));
    dialog.YesButton->show();
    dialog.NoButton->show();
    dialog.CancelButton->setVisible(withCancel);
    dialog.ProceedButton->hide();
    return dialog.exec();
}

void ScanResults::OnStop()
{
    g_bStopQuestionOpen = 1;
    const float f = ScreenFactor();
    m_pStopQuestion->NoButton->setStyleSheet(MediumButtonActiveStyle(f));
    m_pStopQuestion->YesButton->setStyleSheet(MediumButtonStyle(f));
    m_pStopQuestion->YesButton->show();
    m_pStopQuestion->NoButton->show();
    m_pStopQuestion->CancelButton->hide();
    m_pStopQuestion->ProceedButton->hide();
    if (m_pStopQuestion->exec() != QDialog::Accepted)
        return;
    if (m_pStopQuestion->YesButton->isChecked()) {
        g_bStopQuestionOpen = 0;
        theApp.g_bStop = 1;
        HideScanStatusPanel();
    } else if (m_pStopQuestion->NoButton->isChecked()) {
        g_bStopQuestionOpen = 0;
    }
}

bool ScanResults::SaveScanInformation()
{
    // Scan-information files come with saved scans; until then nothing is written.
    return false;
}

void ScanResults::closeEvent(QCloseEvent *event)
{
    if (g_bFillingView || g_bExtracting) {
        event->ignore();
        return;
    }
    if (theApp.g_bBusy) {
        g_bBusyNoticeOpen = 1;
        if (theApp.g_bSavingBusy && m_pSavingProgress) {
            m_pSavingProgress->activateWindow();
            m_pSavingProgress->show();
        }
        if (m_pBusyNotice->exec() == QDialog::Accepted && m_pBusyNotice->OkButton->isChecked())
            g_bBusyNoticeOpen = 0;
        g_bBusyNoticeOpen = 0;
        event->ignore();
        return;
    }
    if (!theApp.g_bScanInfoSaved) {
        ExtendedMessageDlg question;
        WriteHeadedMessage(question.textEdit, tr("Save Scan Information?"),
                           tr("Click Yes if you wish to resume recovery at a later stage."));
        if (RunQuestion(question, true, true) != QDialog::Accepted) {
            event->ignore();
            return;
        }
        if (question.YesButton->isChecked()) {
            if (!SaveScanInformation()) {
                event->ignore();
                return;
            }
            theApp.g_bScanInfoSaved = 1;
        } else if (!question.NoButton->isChecked()) {
            event->ignore();
            return;
        }
    } else {
        ExtendedMessageDlg question;
        QTextCursor cursor = StartMessageText(question.textEdit);
        cursor.insertBlock();
        cursor.insertBlock();
        cursor.insertText(tr("Do you want to close Quarvel Dromlet Photo Recovery ?"),
                          MessageTextFormat(10, QFont::Normal));
        if (RunQuestion(question, false, false) != QDialog::Accepted || !question.YesButton->isChecked()) {
            event->ignore();
            return;
        }
    }
    m_pPlayer = nullptr;
    event->accept();
    FreeResults();
    theApp.ResetScanState();
}

void ScanResults::OnBack()
{
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    WriteGeometrySetting();
    if (!theApp.g_bScanInfoSaved) {
        ExtendedMessageDlg question;
        WriteHeadedMessage(question.textEdit, tr("Save Scan Information?"),
                           tr("Click Yes if you wish to resume recovery at a later stage."));
        if (RunQuestion(question, true, true) != QDialog::Accepted)
            return;
        if (question.YesButton->isChecked()) {
            if (!SaveScanInformation())
                return;
        } else if (!question.NoButton->isChecked()) {
            return;
        }
    }
    FreeResults();
    hide();
    m_pPlayer = nullptr;
    emit OnGoBack();
}

void ScanResults::OnMaximized()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect target =
        (width() == available.width() && height() == available.height()) ? g_ResultsWindowRect : available;
    setFixedSize(target.size());
    setGeometry(target);
    show();
}

void ScanResults::OnClose()
{
    close();
}

void ScanResults::OnMinimized()
{
    showMinimized();
}

void ScanResults::OnSaveFiles()
{
    emit OnSave();
}

void ScanResults::OnSaveScanInfo()
{
    emit OnSaveInfo();
}

void ScanResults::mousePressEvent(QMouseEvent *event)
{
    QMainWindow::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void ScanResults::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QMainWindow::mouseReleaseEvent(event);
}

void ScanResults::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QMainWindow::mouseMoveEvent(event);
}

void ScanResults::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

// --- drive and scan information ---

QString ScanResults::RootCaption(RootKind kind) const
{
    const DriveEntry *drive = g_pSelectedDrive;
    const bool fileTypeTree = kind == RootKind::FileTypes;
    const QString fallback = fileTypeTree ? QString() : tr("Root");
    if (!drive)
        return fallback;
    switch (drive->Kind) {
    case FixedDisk: {
        const DiskDetail *disk = DiskDetailOf(drive);
        // A disk without identity (sysfs gave none) reads as an empty model and serial.
        const DiskIdentity *identity = disk ? disk->Identity : nullptr;
        if (!identity)
            return QStringLiteral(" ()");
        return FieldText(identity->Model, sizeof identity->Model) + QStringLiteral(" (") +
               FieldText(identity->Serial, sizeof identity->Serial) + QLatin1Char(')');
    }
    case Volume: {
        const VolumeDetail *volume = VolumeDetailOf(drive);
        if (!volume)
            return fallback;
        return FieldText(volume->Label) + QStringLiteral(" (") +
               FieldText(volume->RootPath).remove(QLatin1Char('\\')) + QLatin1Char(')');
    }
    case RemovableDisk:
        return kind == RootKind::FileSystem ? fallback : FieldText(drive->Name);
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage: {
        const QString name = FieldText(drive->Name);
        return fileTypeTree ? name : QFileInfo(name).fileName();
    }
    default:
        return fallback;
    }
}

void ScanResults::FillDriveInformation()
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive)
        return;
    m_strDriveDetails.clear();
    QString name;
    const QString sizeCaption = tr("Drive Size: ");
    const DiskDetail *disk = DiskDetailOf(drive);
    const VolumeDetail *volume = VolumeDetailOf(drive);
    switch (drive->Kind) {
    case FixedDisk:
        name = RootCaption(RootKind::Raw);
        m_strDriveDetails = sizeCaption + (disk ? FieldText(disk->SizeText).left(32) : QString());
        LoadPicture(DrivePictureLabel, QStringLiteral("img_DriveForResult"), true);
        break;
    case Volume:
        name = RootCaption(RootKind::Raw);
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
        name = FieldText(drive->Name);
        m_strDriveDetails = sizeCaption + (disk ? FieldText(disk->SizeText).left(32) : QString());
        LoadPicture(DrivePictureLabel, QStringLiteral("img_DriveForResult"), true);
        break;
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage: {
        name = QFileInfo(FieldText(drive->Name)).fileName();
        m_strDriveDetails = sizeCaption + FieldText(drive->SizeText, sizeof drive->SizeText).left(32);
        if (drive->Kind == ImageVolume && volume)
            m_strDriveDetails += QStringLiteral(", ") + tr("File System: ") + FieldText(volume->FileSystemName).left(32);
        const QPixmap picture = LoadPicture(nullptr, QStringLiteral("img_ImageIcn"), false);
        if (!picture.isNull()) {
            const int edge = Scaled(54, ScreenFactor());
            DrivePictureLabel->setPixmap(
                picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        break;
    }
    default:
        break;
    }
    m_strDriveName = DriveTextLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 230);
    // Names come from the disk: they are shown as written, never as markup.
    DriveTextLabel->setText(RichTextHead(10) + kParagraph +
                            QStringLiteral("<span style=\" font-size:12pt; font-weight:600; color:#333333;\">") +
                            m_strDriveName.toHtmlEscaped() + QStringLiteral("</span></p>\n") + kParagraph +
                            QStringLiteral("<span style=\" color:#333333;\">") + m_strDriveDetails.toHtmlEscaped() +
                            QStringLiteral("</span></p></body></html>"));
}

void ScanResults::ShowScanInformation()
{
    ScanProgressBar->show();
    ProcessCaptionLabel->show();
    ProcessValueLabel->show();
    for (QLabel *label : {ProgressCaptionLabel, ProgressValueLabel, ItemsFoundCaptionLabel, ItemsFoundValueLabel,
                          ElapsedCaptionLabel, ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel,
                          ScanTypeCaptionLabel, ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel})
        label->hide();

    ScanInfoLabel->setText(
        RichTextHead(11) + kParagraph + QStringLiteral("<span style=\" font-size:10pt; font-weight:600;\">") +
        tr("Quarvel Dromlet Photo Recovery is looking for your multimedia files.") + QStringLiteral("</span></p>\n") +
        kParagraph + QStringLiteral("<span style=\" font-size:10pt;\">") +
        tr("This may take some time, depending upon the size &amp; condition of your storage device.") +
        QStringLiteral("</span></p></body></html>"));
    SetStatusPalette(ScanInfoLabel);
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel, ElapsedValueLabel,
                          RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel, ScanTypeValueLabel,
                          DriveInfoCaptionLabel, DriveInfoValueLabel})
        SetStatusPalette(label);

    DriveInfoCaptionLabel->setText(tr("Drive Information:"));
    DriveInfoCaptionLabel->show();
    SetStatusText(DriveInfoValueLabel, m_strDriveName + QStringLiteral(", ") + m_strDriveDetails);
    DriveInfoValueLabel->show();
    ScanTypeCaptionLabel->setText(tr("Scan Type:"));
    ScanTypeCaptionLabel->show();
    SetStatusText(ScanTypeValueLabel, g_bWholeSourceScan ? tr("Full Disk") : tr("Selected Region"));
    ScanTypeValueLabel->show();

    DrivePictureLabel->hide();
    DriveTextLabel->hide();
    HideInfoButton->hide();
    ShowInfoButton->show();
    ShowInfoButton->setEnabled(false);
    HideInfoButton->setEnabled(false);
}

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
    ScanSummaryLabel->setText(RichTextHead(9) + kParagraph +
                              QStringLiteral("<span style=\" font-size:11pt; font-weight:600; color:#333333;\">") +
                              summary.toHtmlEscaped() + QStringLiteral("</span></p></body></html>"));
}
