/*
 * Runs the results window of a scan. It builds its workers (resume, signature scan, three
 * file-system scanners, preview, saving) and the parts that share its widgets. It wires the
 * workers' signals to its slots and starts either a file-system scanner or the signature scan on
 * the selected drive. The end of each run goes to the ScanEnd part, whose closing, geometry,
 * question-hiding and leaving callbacks this window supplies. Stop, close and back pass through
 * modal questions that may save scan information before the results are freed. Global flags
 * (g_bFillingView, g_bExtracting, theApp.g_bBusy, theApp.g_bStop) are shared with the workers and
 * parts; ResetForNewScan lowers them, and the close, back and preferences handlers test them.
 */
#include "results/ScanResults.h"

#include "recovery/widgets/PlayerWindow.h"
#include "results/Browser.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "media/SectorAccess.h"
#include "media/UserSettings.h"
#include "ui/DialogPlacement.h"
#include "ui/AboutDlg.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/ShellServices.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/FileMask.h"
#include "results/ListModes.h"
#include "results/PreviewWorkers.h"
#include "results/QFilterThread.h"
#include "results/ResultIndex.h"
#include "results/ResultsLook.h"
#include "results/RightPane.h"
#include "results/ScanEnd.h"
#include "results/WindowReads.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"
#include "scanners/ScanWorkers.h"
#include "settings/QPreferencesMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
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
#include <QSlider>
#include <QStandardPaths>
#include <QTextCursor>
#include <QThread>
#include <QTreeWidgetItemIterator>

ScanResults *g_pScanResultsWindow = nullptr;
// Set by the constructor and cleared by the destructor only while it still points at this window,
// so a newer window that took it over keeps it.
ScanResults *g_pScanResults = nullptr;

// Raised by StartResume and lowered by ResetForNewScan; OpenHelp reads it to choose the help
// context.
uint8_t g_bResumeMode = 0;
uint8_t g_bScanInfoWritten = 0;
// Each is raised only while its modal dialog's exec runs (OnStop, closeEvent); hideOpenQuestions
// and CloseStopQuestion read them to touch only a dialog that is open.
uint8_t g_bStopQuestionOpen = 0;
uint8_t g_bBusyNoticeOpen = 0;
// The view flags: ResetForNewScan and HideMacFileProgressWidget both leave the details view as the
// only one set.
uint8_t g_bThumbView = 0;
uint8_t g_bColumnView = 0;
uint8_t g_bCoverFlowView = 0;
uint8_t g_bDetailsView = 1;
uint8_t g_bShowPartialPreviewNotice = 1;
// Thumbnail icon size in pixels; ResetForNewScan rescales the 62 by the screen factor, so at a
// factor of 1.5 it would become Scaled(62, 1.5).
int32_t g_nThumbIconWidth = 62;
int32_t g_nThumbIconHeight = 62;
// The window's geometry when it was built; OnMaximized returns to it when the window already fills
// the screen's available area.
QRect g_ResultsWindowRect;
// One scan-summary text per list mode; all are cleared for a new scan, and the normal one is
// written when the scan's results are shown.
QString g_strSummaryNormal;
QString g_strSummaryFileList;
QString g_strSummaryFiltered;
QString g_strCurrentTypeName;

// Builds the form, scales it, creates the workers and parts in their needed order, connects them,
// and centres the frameless window.
ScanResults::ScanResults(QWidget *parent)
    : QMainWindow(parent)
{
    // setupUi must run first: the scaling below reads the form's designed width, height and
    // positions.
    setupUi(this);
    g_pScanResults = this;
    theApp.g_pScanResults = this;

    // Fixed size and the status frame's minimum and height cap are multiplied by the screen
    // factor; 16777215 is Qt's largest widget size, so the frame's width stays free.
    const float f = ScreenFactor();
    setFixedSize(Scaled(width(), f), Scaled(height(), f));
    pStatusFrame->setMinimumSize(Scaled(848, f), Scaled(46, f));
    pStatusFrame->setMaximumSize(16777215, Scaled(46, f));
    pStatusFrame->move(Scaled(pStatusFrame->x(), f), Scaled(pStatusFrame->y(), f));
    ScaleFormGeometry(RecoverButton, f);

    // Order matters: CreateParts hands the preview worker to the index, the connect steps use the
    // parts and workers, and OnStop and closeEvent need the dialogs that StopMessage makes.
    CreateWorkers();
    CreateParts();
    CreateSavingObjects();
    BuildWidgets(*this);
    StopMessage();
    ConnectControls();
    ConnectWorkers();

    // Centres on the virtual desktop and lifts the window 25 px: a 1920x1080 desktop at 0,0 and a
    // 900x600 window give x = 510, y = 240 - 25 = 215.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, width(), height());
    move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2 - 25);

    // Without a frame the window has no system title bar; dragging runs through the mouse handlers
    // and ChromeMouse* helpers below.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    // Read after the move, so this holds the centred position as well as the scaled size.
    g_ResultsWindowRect = geometry();
}

ScanResults::~ScanResults()
{
    // Raised first so the end steps, HideMacFileProgressWidget and the answered resume notices all
    // do nothing while the workers are waited for.
    m_bClosing = true;
    // A worker may be waiting in a blocking call to this window: keep serving those calls until
    // every worker has stopped, or the wait below and the worker would wait on each other.
    QThread *workers[] = {&m_pane->ThumbnailWorker(), &m_modes->FilterWorker(), m_previewThread.get(),
                          m_ntfsThread.get(),         m_exFatThread.get(),      m_fatThread.get(),
                          m_rawThread.get(),          m_resumeThread.get(),     m_savingThread.get()};
    // Checked before anything is raised: the stop flag is only raised, and later lowered, when at
    // least one worker is running.
    bool anyRunning = false;
    for (QThread *worker : workers)
        anyRunning = anyRunning || worker->isRunning();
    if (anyRunning)
        theApp.g_bStop = 1;
    m_modes->FilterWorker().Wake();
    // The object whose posted meta-calls carry the workers' blocking calls to the GUI thread;
    // flushing only those keeps other events from running inside the destructor.
    QObject *hop = m_index->GuiHop();
    // Each worker is waited for in 5 ms slices, with the pending calls served between slices,
    // until it returns from run.
    for (QThread *worker : workers) {
        while (!worker->wait(5))
            QCoreApplication::sendPostedEvents(hop, QEvent::MetaCall);
    }
    // A last flush serves any call posted after the final wait returned.
    QCoreApplication::sendPostedEvents(hop, QEvent::MetaCall);
    // The workers that do not end a run of their own (previews, thumbnails, the filter) leave the
    // flag as it was raised for them: lowered here, it stops nothing that starts next.
    if (anyRunning && theApp.OpenRun() == 0)
        theApp.g_bStop = 0;

    // Each global is cleared only when it names this window, leaving one that a newer window set
    // untouched.
    if (theApp.g_pScanResults == this)
        theApp.g_pScanResults = nullptr;
    if (g_pCurrentScanResults == this)
        g_pCurrentScanResults = nullptr;
    if (g_pScanResults == this)
        g_pScanResults = nullptr;
}

// All workers are owned by unique pointers; their threads have been waited for in the destructor
// before the members are destroyed.
void ScanResults::CreateWorkers()
{
    m_resumeThread = std::make_unique<QResumeRecoveryThread>();
    m_rawThread = std::make_unique<QRawRecoveryThread>();
    m_fatThread = std::make_unique<QFileSysThread>();
    m_exFatThread = std::make_unique<QExFatThread>();
    m_ntfsThread = std::make_unique<QNTFSThread>();
    m_previewThread = std::make_unique<QPreviewThread>();
    m_savingThread = std::make_unique<QSavingFilesThread>();
}

// Creation order follows the constructor arguments: the index takes the preview worker, marks and
// pane take the index, list modes take index and pane.
void ScanResults::CreateParts()
{
    m_reads = std::make_unique<WindowReads>(this);
    m_index = std::make_unique<ResultIndex>(*this, *m_previewThread, this);
    m_marks = std::make_unique<ResultMarks>(*this, *m_index);
    m_pane = std::make_unique<RightPane>(*this, *m_index);
    m_pane->stopPlayer = [this] { StopPlayer(); };
    m_modes = std::make_unique<ListModes>(*this, *m_index, *m_pane, this);
    m_end = std::make_unique<ScanEnd>(*this, this);
    // The end steps test this first, so nothing of the end runs once the destructor has started.
    m_end->closing = [this] { return m_bClosing; };
    m_end->writeGeometry = [this] { WriteGeometrySetting(); };
    // Hides the dialogs without ending their exec; the flags keep it from touching a dialog that
    // is not open.
    m_end->hideOpenQuestions = [this] {
        if (g_bStopQuestionOpen && m_pStopQuestion)
            m_pStopQuestion->hide();
        if (g_bBusyNoticeOpen && m_pBusyNotice)
            m_pBusyNotice->hide();
    };
    // Hidden first, then the signal that takes the application back to the page that made this
    // window.
    m_end->leave = [this] {
        hide();
        emit OnGoBack();
    };
}

// Connects the buttons, trees, thumbnail list and slider to their slots; the thumbnail list starts
// empty and hidden.
void ScanResults::ConnectControls()
{
    connect(ThumbViewButton, &QPushButton::clicked, this, &ScanResults::OnThumbViewClicked);
    connect(DetailsViewButton, &QPushButton::clicked, this, &ScanResults::OnDetailsViewClicked);
    connect(ColumnViewButton, &QPushButton::clicked, this, &ScanResults::OnColumnViewClicked);
    connect(CoverFlowViewButton, &QPushButton::clicked, this, &ScanResults::OnCoverFlowViewClicked);
    CoverFlow->SetSlideProvider([this](unsigned long key, QSize size) { return GetSlideImage(key, size); });
    // Direct: the slot runs in the emitting thread at the moment the cover flow shows a slide.
    connect(CoverFlow, qOverload<unsigned long>(&PictureFlow::showSlide), this, &ScanResults::PressedSlideIndex,
            Qt::DirectConnection);
    connect(MinimizeButton, &QPushButton::clicked, this, &ScanResults::OnMinimized);
    connect(MaximizeButton, &QPushButton::clicked, this, &ScanResults::OnMaximized);
    connect(CloseButton, &QPushButton::clicked, this, &ScanResults::OnClose);
    connect(RecoverAction, &QAction::triggered, this, &ScanResults::OnRecoverFilesOnRightClick);
    connect(PreferencesButton, &QPushButton::clicked, this, &ScanResults::OnPreferences);
    connect(AboutButton, &QPushButton::clicked, this, &ScanResults::OnAbout);
    connect(HelpButton, &QPushButton::clicked, this, &ScanResults::OpenHelp);
    connect(ShowInfoButton, &QPushButton::clicked, this, &ScanResults::OnShowInfoClicked);
    connect(HideInfoButton, &QPushButton::clicked, this, &ScanResults::OnHideInfoClicked);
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
    connect(ThumbList->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScanResults::OnStepChange);
    connect(RecoverButton, &QPushButton::clicked, this, &ScanResults::OnRecover);
    connect(BackButton, &QPushButton::clicked, this, &ScanResults::OnBack);
    connect(CancelScanButton, &QPushButton::clicked, this, &ScanResults::OnStop);
    connect(NormalListButton, &QPushButton::clicked, this, &ScanResults::OnNormalList);
    connect(FileListButton, &QPushButton::clicked, this, &ScanResults::OnFileList);
    connect(FilteredListButton, &QPushButton::clicked, this, &ScanResults::OnFilteredList);
    // The window's own signals are connected to its own slots, so OnSaveFiles and OnSaveScanInfo
    // act through OnSaveRequested and OnSavedInformation.
    connect(this, &ScanResults::OnSave, this, &ScanResults::OnSaveRequested);
    connect(this, &ScanResults::OnSaveInfo, this, &ScanResults::OnSavedInformation);
    connect(this, &ScanResults::SetFolderFound, this, &ScanResults::OnSetFolderFound);
    ThumbList->clear();
    ThumbList->hide();
}

// Connects each worker's signals; most use Qt's default connection and so reach the GUI thread
// through the event loop.
void ScanResults::ConnectWorkers()
{
    // The end's first list of results; the end's notices that it held back follow it at once.
    const auto showRootChildAtEnd = [this] {
        ShowRootChild();
        // RunPendingEndSteps looks again 20 ms later if a fill or an extraction is still running.
        m_end->RunPendingEndSteps();
    };
    connect(&m_pane->ThumbnailWorker(), &QConvertImageThread::ConvertImage, this,
            &ScanResults::OnVerticalSliderChanged);

    // A notice of the resume is answered before its worker goes on: nothing it lists, and no notice of
    // the end, comes over it. The worker waits in the call, which the window's destruction serves
    // without a notice.
    const auto answered = [this](void (ScanResults::*notice)(const QString &)) {
        // The returned slot runs on the worker's thread; text is captured by reference, which
        // holds only because the worker stays inside this call until the GUI thread has run it.
        return [this, notice](const QString &text) {
            m_index->OnGuiThread([this, notice, &text] {
                if (!m_bClosing)
                    (this->*notice)(text);
            });
        };
    };
    connect(m_resumeThread.get(), &QResumeRecoveryThread::ErrorInFile, this,
            answered(&ScanResults::OnErrorInFile), Qt::DirectConnection);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::HintForConnectDrive, this,
            answered(&ScanResults::OnHintForConnectDrive), Qt::DirectConnection);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::HintForOtherMedium, this,
            answered(&ScanResults::OnHintForOtherMedium), Qt::DirectConnection);
    // Progress, visibility and end signals of the resume worker use the default connection and run
    // on the GUI thread.
    connect(m_resumeThread.get(), &QResumeRecoveryThread::ResumeRecoveryInitialSettings, this,
            &ScanResults::OnResumeRecoveryInitialSettings);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::FileTypeVisible, this,
            &ScanResults::OnFileTypeVisible);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::ResumeMaxProgress, this,
            &ScanResults::OnResumeMaxProgress);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::ResumeProgress, this,
            &ScanResults::OnResumeProgress);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::AbortProcess, this, &ScanResults::OnAbortProcess);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::HideMacFileSysWidget, this,
            &ScanResults::HideMacFileProgressWidget);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::OnRawRecoveryWidgetHide, this,
            &ScanResults::OnRawRecoveryWidgetHide);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::ShowRootDirChild, this, showRootChildAtEnd);
    connect(m_resumeThread.get(), &QResumeRecoveryThread::CheckIfNoDataFound, this,
            &ScanResults::SetIfNothingFound);
    // A resume that lists nothing ends without the notice that SetIfNothingFound would show.
    connect(m_resumeThread.get(), &QResumeRecoveryThread::CheckIfNothingListed, this,
            [this] { m_end->SetIfNothingListed(); });
    connect(m_resumeThread.get(), &QResumeRecoveryThread::CompleteProcess, this,
            &ScanResults::OnCompleteProcess);
    // A raw resume hands its folders over as the raw scan does: the two tree calls run on the
    // worker's thread and hop to the GUI thread themselves.
    RawFileSys *rawHandOver = m_resumeThread->RawHandOver();
    connect(
        rawHandOver, &RawFileSys::AddDirToTree, this,
        [this](DosDir *folder, const QString &name, char category) {
            GetDirRawRecovery(folder, name, category);
        },
        Qt::DirectConnection);
    connect(rawHandOver, &RawFileSys::CreateDirTreeRootItem, this, qOverload<>(&ScanResults::SetDirTreeItem),
            Qt::DirectConnection);
    // Not direct, unlike the two tree calls above: this one runs later on the GUI thread.
    connect(rawHandOver, &RawFileSys::FileFoundForPID, this, &ScanResults::GetFileFoundForPID);

    connect(&m_modes->FilterWorker(), &QFilterThread::OnTreeFilterStart, this, &ScanResults::OnFilterStart);

    // The raw worker: a stop before its first folder ends like a scan that found nothing.
    connect(m_rawThread.get(), &QRawRecoveryThread::CheckIfNoDataFound, this,
            &ScanResults::SetIfNothingFound);
    connect(m_rawThread.get(), &QRawRecoveryThread::SetMaximumProgressRange, this,
            &ScanResults::SetMaxProgress);
    connect(m_rawThread.get(), &QRawRecoveryThread::initialToolBarOptionForRawRecovery, this,
            &ScanResults::OnInitialSettings);
    connect(m_rawThread.get(), &QRawRecoveryThread::SetSectorReadText, this,
            &ScanResults::SetSectorReadAndFileFolder);
    // Folders reach the window while the raw scan waits: these two run on the scan's thread and
    // hand the tree work to the GUI thread themselves.
    connect(m_rawThread.get(), &QRawRecoveryThread::SetDirToTree, this, &ScanResults::GetDirRawRecovery,
            Qt::DirectConnection);
    connect(m_rawThread.get(), &QRawRecoveryThread::CreateDirTree, this,
            qOverload<>(&ScanResults::SetDirTreeItem), Qt::DirectConnection);
    connect(m_rawThread.get(), &QRawRecoveryThread::ShowRootDirChild, this, showRootChildAtEnd);
    connect(m_rawThread.get(), &QRawRecoveryThread::SetRawRecoverWidgetVisibility, this,
            &ScanResults::HideMacFileProgressWidget);
    connect(m_rawThread.get(), &QRawRecoveryThread::HideRawFilesWidget, this,
            &ScanResults::OnRawRecoveryWidgetHide);
    connect(m_rawThread.get(), &QRawRecoveryThread::GetFilePreview, this, &ScanResults::GetItemPreview);
    connect(m_rawThread.get(), &QRawRecoveryThread::OnFileFoundForPID, this,
            &ScanResults::GetFileFoundForPID);

    // The three file-system workers share one set of signals through FileSysWorker; the lambda
    // copies showRootChildAtEnd so each connection keeps its own.
    auto connectFileSys = [this, showRootChildAtEnd](FileSysWorker *worker) {
        connect(worker, &FileSysWorker::SetProgressMaxValueForFile, this,
                &ScanResults::OnProgressMaxValueForFile);
        connect(worker, &FileSysWorker::SetProgressValueForSearching, this,
                &ScanResults::OnProgressValueForSearching);
        connect(worker, qOverload<const QString &>(&FileSysWorker::ShowProcessInfo), this,
                qOverload<const QString &>(&ScanResults::OnProcessInfo));
        connect(worker, &FileSysWorker::OnSetStatusMsg, this, &ScanResults::SetStatusMsg);
        connect(worker, &FileSysWorker::OnStepProgressBar, this, &ScanResults::SetStepProgressBar);
        connect(worker, &FileSysWorker::AbortProcess, this, &ScanResults::OnAbortProcess);
        connect(worker, &FileSysWorker::CompleteProcess, this, &ScanResults::OnCompleteProcess);
        connect(worker, &FileSysWorker::ShowRootDirChild, this, showRootChildAtEnd);
        connect(worker, &FileSysWorker::HideMacFileSysWidget, this, &ScanResults::HideMacFileProgressWidget);
        connect(worker, &FileSysWorker::CheckIfNoDataFound, this, &ScanResults::SetIfNothingFound);
        connect(worker, &FileSysWorker::HideRawFilesWidget, this, &ScanResults::OnRawRecoveryWidgetHide);
    };
    // Each worker announces its first toolbar settings through its own signal, so these three are
    // connected one by one.
    connect(m_fatThread.get(), &QFileSysThread::initialToolBarSettingsForFatFileSys, this,
            &ScanResults::OnInitialSettings);
    connect(m_exFatThread.get(), &QExFatThread::initialToolBarSettingsForExFatFileSys, this,
            &ScanResults::OnInitialSettings);
    connect(m_ntfsThread.get(), &QNTFSThread::initialToolBarSettingsForNTFileSys, this,
            &ScanResults::OnInitialSettings);
    connectFileSys(m_fatThread.get());
    connectFileSys(m_exFatThread.get());
    connectFileSys(m_ntfsThread.get());
    // Only the FAT worker's three-text progress reaches the window.
    connect(m_fatThread.get(),
            qOverload<const QString &, const QString &, const QString &>(&FileSysWorker::ShowProcessInfo),
            this, qOverload<const QString &, const QString &, const QString &>(&ScanResults::OnProcessInfo));
    // Connected through the ScanWorker base, as the file-system workers' AbortProcess and
    // CompleteProcess are through FileSysWorker.
    connect(m_rawThread.get(), &ScanWorker::AbortProcess, this, &ScanResults::OnAbortProcess);
    connect(m_rawThread.get(), &ScanWorker::CompleteProcess, this, &ScanResults::OnCompleteProcess);
    // The resume worker is not in this list, so during a resume the read summary stays as
    // ResetForNewScan left it.
    for (ScanWorker *worker : std::initializer_list<ScanWorker *>{m_rawThread.get(), m_fatThread.get(),
                                                                  m_exFatThread.get(), m_ntfsThread.get()})
        connect(worker, &ScanWorker::SourceReadEnded, this, &ScanResults::OnSourceReadEnded);
    // Queued: each pixmap is handled on the GUI thread after the preview worker has emitted it.
    connect(m_previewThread.get(), &QPreviewThread::SetPixmap, this, &ScanResults::GetRunningPreview,
            Qt::QueuedConnection);
}

// --- starting a scan ---

void ScanResults::ResetForNewScan()
{
    // Clears the read summary and any held-back end steps, so no notice of the last scan fires
    // into the new one.
    m_end->ResetForNewScan();
    g_strCurrentTypeName.clear();
    GlobalApp::g_strFileTitle.clear();
    theApp.g_strRecoverDestPath.clear();

    // The player is released before the index and trees it may be showing are cleared.
    ReleasePlayer();
    theApp.Counters().reset();
    g_nPreviewTempCounter = 0;
    // The store, its file-type catalogue and the folder rows start again.
    m_index->ResetForNewScan();

    // A stop raised for the last run is lowered here, so it does not end the next scan at once.
    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
    theApp.g_bTreeItemAdded = 0;
    theApp.g_bListModesEnabled = 0;
    // Lowered so the new scan's end steps are not held back waiting for a fill or extraction of
    // the old one.
    g_bExtracting = 0;
    g_bFillingView = 0;
    g_bThumbView = 0;
    g_bColumnView = 0;
    g_bCoverFlowView = 0;
    g_bDetailsView = 1;
    g_bShowPartialPreviewNotice = 1;
    g_bResumeMode = 0;

    theApp.g_nListMode = ListMode::NormalList;
    g_strSummaryNormal.clear();
    g_strSummaryFileList.clear();
    g_strSummaryFiltered.clear();
    m_marks->ResetForNewScan();

    const float f = ScreenFactor();
    g_nThumbIconWidth = Scaled(62, f);
    g_nThumbIconHeight = Scaled(62, f);

    // Cleared before the trees, whose clear deletes the item it pointed at.
    m_pane->CurrentFolderItem = nullptr;
    LeftTree->clear();
    RightTree->clear();
    // Text and tooltips of every status and summary label go back to empty.
    for (QLabel *label : {ProcessCaptionLabel, ProcessValueLabel, ProgressCaptionLabel, ProgressValueLabel,
                          ItemsFoundCaptionLabel, ItemsFoundValueLabel, ElapsedCaptionLabel,
                          ElapsedValueLabel, RemainingCaptionLabel, RemainingValueLabel, ScanTypeCaptionLabel,
                          ScanTypeValueLabel, DriveInfoCaptionLabel, DriveInfoValueLabel, ScanInfoLabel,
                          DrivePictureLabel, DriveTextLabel, MarkedSummaryLabel, ScanSummaryLabel}) {
        label->clear();
        label->setToolTip(QString());
    }
    m_nProgressMax = 0;
    m_nProgressValue = 0;
    ScanProgressBar->reset();
    RunningPreviewLabel->clear();
    RunningPreviewLabel->show();
    m_modes->ClearStores();

    // Disabled and unchecked; StartScan shows them only for a file-system scan.
    for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton}) {
        button->setEnabled(false);
        button->setChecked(false);
    }
    m_TemporaryMediaFiles.clear();

    // The scan-status panel replaces the results until HideMacFileProgressWidget swaps them back.
    ScanPreviewFrame->show();
    ScanStatusFrame->show();
    ResultsFrame->hide();
    LoadPicture(RunningPreviewLabel, QStringLiteral("img_Scan"), false);

    // Stay disabled for the scan; HideMacFileProgressWidget enables them again.
    for (QPushButton *button : {AboutButton, PreferencesButton, BackButton, RecoverButton})
        button->setEnabled(false);
}

void ScanResults::ShowDriveInformation()
{
    if (g_pSelectedDrive)
        FillDriveInformation();
}

// Starts a file-system scanner for a volume it recognises, otherwise the signature scan over the
// same sector range; without a selected drive it does nothing.
void ScanResults::StartScan(quint64 firstSector, quint64 endSector)
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive)
        return;
    // The summary of any earlier run is dropped before a worker can report this one.
    m_end->SetReadSummary(SourceReadSummary{});
    for (QPushButton *button : {NormalListButton, FileListButton, FilteredListButton})
        button->hide();
    ListModeStripLabel->hide();

    const DiskDetail *disk = DiskDetailOf(drive);
    const VolumeDetail *volume = VolumeDetailOf(drive);
    // 512 unless the source gives a size: disks take the disk detail's, volumes the volume
    // detail's, optical drives 2048; a reported 0 keeps 512, so a volume of 4096-byte sectors
    // gives 4096.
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
    // Set before any worker starts, so previews made during the scan use this screen's fitting
    // box.
    m_previewThread->SetContext(PreviewCopyContext(), PreviewFit::Box(PreviewFittingBox(ScreenFactor())),
                                m_previewSources);

    // Only the three volume kinds look at the family: FAT by partition type or family first, then
    // exFAT, then NTFS; other unlisted kinds take FAT only by partition type.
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
            if (volume->PartitionType == PartitionTypeCode::Fat || volume->FsFamily == FsFamilyCode::Fat)
                worker = m_fatThread.get();
            else if (volume->FsFamily == FsFamilyCode::ExFat)
                worker = m_exFatThread.get();
            else if (volume->FsFamily == FsFamilyCode::Ntfs)
                worker = m_ntfsThread.get();
        }
        break;
    default:
        if (volume && volume->PartitionType == PartitionTypeCode::Fat)
            worker = m_fatThread.get();
        break;
    }

    // The list-mode buttons and strip are shown only for file-system scans; the progress is reset
    // before the worker starts.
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
    // The range is handed over as decimal text: sectors 0 and 2048 become "0" and "2048".
    m_rawThread->SetRange(QString::number(firstSector), QString::number(endSector));
    m_rawThread->Start();
}

void ScanResults::StartResume(const QString &path)
{
    // Raised before the worker starts, so help opened during the resume shows the resume context.
    g_bResumeMode = 1;
    m_resumeThread->Start(path);
}

uint8_t ScanResults::GetSourceDriveNumber()
{
    return SourceDriveNumber(g_pSelectedDrive);
}

void ScanResults::OnFlatMenuClicked()
{
    // The menu button's checked state shows or hides the separator and the three buttons together.
    const bool open = MenuButton->isChecked();
    for (QWidget *widget : {static_cast<QWidget *>(MenuSeparatorLabel), static_cast<QWidget *>(HelpButton),
                            static_cast<QWidget *>(PreferencesButton), static_cast<QWidget *>(AboutButton)})
        widget->setVisible(open);
}

void ScanResults::OpenHelp()
{
    // The chosen context is kept in the window as well as opened.
    m_nLastHelpContext = g_bResumeMode ? HelpContext::Resume : HelpContext::DriveSelection;
    OpenHelpContext(m_nLastHelpContext);
}

void ScanResults::OnPreferences()
{
    // Ignored while the application is busy or a fill or extraction runs.
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    // When the preferences window is not of that type the cast gives null and nothing opens.
    if (auto *prefs = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow)) {
        prefs->ShowGeneralPage();
        prefs->show();
    }
}

void ScanResults::OnAbout()
{
    ShowAboutBox(this);
}

void ScanResults::OnSavedInformation()
{
    theApp.ShowSmallMessage(tr("Scan Informaton is Saved Successfully!"), 0);
}

// --- end of a scan, stop, close, back ---

void ScanResults::WriteGeometrySetting()
{
    // Stored under the key "geometry" in the settings that OpenGeometrySettings opens.
    OpenGeometrySettings()->setValue(QStringLiteral("geometry"), saveGeometry());
}

// Swaps the scan-status panel for the results, enables the controls and shows the summary; it does
// nothing once the window is closing.
void ScanResults::HideMacFileProgressWidget(const QString &)
{
    if (m_bClosing)
        return;
    // The scan has ended, so a stop question still open would ask about nothing.
    CloseStopQuestion();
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

    // The iterator walks every item, nested ones included: a root with three subfolders counts 4.
    uint32_t folders = 0;
    for (QTreeWidgetItemIterator it(LeftTree); *it; ++it)
        ++folders;
    theApp.g_nFoldersFound = folders;
    const QString summary =
        FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, theApp.g_nFoldersFound);
    ShowScanSummary(summary);
    // Kept so the normal list mode can show the summary again.
    g_strSummaryNormal = summary;

    RecoverButton->setEnabled(true);
    PreviewStripLabel->hide();
    ShowInfoButton->setEnabled(true);
    HideInfoButton->setEnabled(true);
    ShowInfoButton->hide();
    HideInfoButton->show();

    // The details view is checked and the flags set to match it, as after ResetForNewScan.
    for (QPushButton *button : {ThumbViewButton, ColumnViewButton, DetailsViewButton, CoverFlowViewButton}) {
        button->setEnabled(true);
        button->show();
        button->setChecked(button == DetailsViewButton);
    }
    g_bDetailsView = 1;
    g_bThumbView = 0;
    g_bColumnView = 0;
    g_bCoverFlowView = 0;

    // The first list is filled next, its drawing held back while events run: the results layout is
    // drawn once now, so the scan-status panel it replaces does not stay on screen meanwhile.
    if (isVisible()) {
        RightPaneLayout->activate();
        repaint();
    }
}

// Enables and shows the recover button, then hides the scan-status panel.
void ScanResults::OnRawRecoveryWidgetHide()
{
    RecoverButton->setEnabled(true);
    RecoverButton->show();
    HideScanStatusPanel();
}

void ScanResults::OnSourceReadEnded(const SourceReadSummary &summary)
{
    // Stored before the end steps that read it run, since they come from later signals or from the
    // queue.
    m_end->SetReadSummary(summary);
    CloseStopQuestion();
}

// Ending the dialog with Rejected makes OnStop's exec return Rejected, so the Yes check there
// fails.
void ScanResults::CloseStopQuestion()
{
    // The scan the question was about has ended: its answer would stop nothing of it.
    if (g_bStopQuestionOpen && m_pStopQuestion && m_pStopQuestion->isVisible())
        m_pStopQuestion->done(QDialog::Rejected);
}

// Both dialogs are made once, parented to the window and hidden; OnStop and closeEvent reuse them
// with exec.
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

// exec's result alone does not tell Yes from No: callers test which button is checked. yesActive
// draws Yes in the active style; Cancel is shown only when asked for.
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

// Asks whether to abort; the run is recorded before the question, because the run may end while it
// is open.
void ScanResults::OnStop()
{
    // The answer counts for the scan or resume running now, and only while it runs.
    const uint64_t run = theApp.OpenRun();
    g_bStopQuestionOpen = 1;
    const float f = ScreenFactor();
    // No is drawn as the active button and Cancel is hidden: the stop question offers only Yes and
    // No.
    m_pStopQuestion->NoButton->setStyleSheet(MediumButtonActiveStyle(f));
    m_pStopQuestion->YesButton->setStyleSheet(MediumButtonStyle(f));
    m_pStopQuestion->YesButton->show();
    m_pStopQuestion->NoButton->show();
    m_pStopQuestion->CancelButton->hide();
    m_pStopQuestion->ProceedButton->hide();
    const int answer = m_pStopQuestion->exec();
    g_bStopQuestionOpen = 0;
    // A question the end of its run has closed, or a Yes that came after the run ended, stops
    // nothing and leaves the window as the end made it.
    if (answer == QDialog::Accepted && m_pStopQuestion->YesButton->isChecked() && theApp.RaiseStop(run))
        HideScanStatusPanel();
}

// Replaceable chooser of the save path; the default asks for a .DAT file, and an empty result
// means the user cancelled.
std::function<QString(QWidget *parent, const QString &defaultPath)> g_chooseScanInfoFile =
    [](QWidget *parent, const QString &defaultPath) {
        return ChooseSaveFileName(parent, QCoreApplication::translate("ScanResults", "Save Scan Information"),
                                  defaultPath, QStringLiteral("(*.DAT)"));
    };

namespace {

// The offered file: on the Desktop (the home folder when there is none), named by the moment.
QString DefaultScanInfoPath(const QDateTime &now)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to the home folder when there is no Desktop location or it is not a folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QString name = QCoreApplication::translate("ScanResults", "Quarvel Dromlet Photo Recovery Scan") +
                   QStringLiteral(" ,") + now.date().toString() + QLatin1Char(' ') + now.time().toString();
    // Colons from the time are replaced: "14:05:09" becomes "14-05-09", as some file systems
    // refuse colons in names.
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return folder + QLatin1Char('/') + name;
}

} // namespace

// Stops playback, asks for a path and writes the file; false means cancelled or failed, and the
// caller then keeps the window open.
bool ScanResults::SaveScanInformation()
{
    m_pane->StopPlayer();
    const QString chosen = g_chooseScanInfoFile(this, DefaultScanInfoPath(QDateTime::currentDateTime()));
    if (chosen.isEmpty())
        return false;
    // The file is written whole before the history and the flags record it; a refusal or a failed
    // write is reported and the window keeps asking.
    const ScanInfoSaveResult result = SaveScanInformationAt(chosen);
    // Any result other than Saved is shown with its text and counts as not saved.
    if (result != ScanInfoSaveResult::Saved) {
        theApp.ShowSmallMessage(ScanInfoSaveText(result), 2);
        return false;
    }
    g_bScanInfoWritten = 1;
    theApp.ShowSmallMessage(ScanInfoSaveText(result), 0);
    return true;
}

// Blocks closing while a fill, extraction or busy task runs; otherwise asks (unless terminating),
// then releases the player, frees the results and resets the scan state.
void ScanResults::closeEvent(QCloseEvent *event)
{
    // Ignored without a word: the fill or extraction is running events and would be cut off.
    if (g_bFillingView || g_bExtracting) {
        event->ignore();
        return;
    }
    if (theApp.g_bBusy) {
        g_bBusyNoticeOpen = 1;
        // While saving, the saving progress window is brought up as well, so the user sees what
        // holds the window open.
        if (theApp.g_bSavingBusy && m_pSavingProgress) {
            m_pSavingProgress->activateWindow();
            m_pSavingProgress->show();
        }
        // The notice only informs: however it is closed, the window stays open.
        m_pBusyNotice->exec();
        g_bBusyNoticeOpen = 0;
        event->ignore();
        return;
    }
    // Ending on a termination request, nothing is asked: the scan is not saved.
    if (!theApp.g_bTerminating && !AskBeforeClosing()) {
        event->ignore();
        return;
    }
    // The player is released before the results it may be showing are freed.
    ReleasePlayer();
    event->accept();
    FreeResults();
    theApp.ResetScanState();
}

// Before any save: Yes saves and closes, No closes unsaved, Cancel or a dismissed dialog keeps the
// window. After a save: a plain Yes/No close question.
bool ScanResults::AskBeforeClosing()
{
    if (!theApp.g_bScanInfoSaved) {
        ExtendedMessageDlg question;
        WriteHeadedMessage(question.textEdit, tr("Save Scan Information?"),
                           tr("Click Yes if you wish to resume recovery at a later stage."));
        if (RunQuestion(question, true, true) != QDialog::Accepted)
            return false;
        if (question.YesButton->isChecked()) {
            if (!SaveScanInformation())
                return false;
            // Marked saved so a later close asks only the plain question.
            theApp.g_bScanInfoSaved = 1;
            return true;
        }
        return question.NoButton->isChecked();
    }
    ExtendedMessageDlg question;
    QTextCursor cursor = StartMessageText(question.textEdit);
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.insertText(tr("Do you want to close Quarvel Dromlet Photo Recovery ?"),
                      MessageTextFormat(10, QFont::Normal));
    return RunQuestion(question, false, false) == QDialog::Accepted && question.YesButton->isChecked();
}

// Goes back to the previous page after the save question; with the information already saved it
// asks nothing.
void ScanResults::OnBack()
{
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    // Written before the question, so a back that is then cancelled has still stored the geometry.
    WriteGeometrySetting();
    if (!theApp.g_bScanInfoSaved) {
        ExtendedMessageDlg question;
        WriteHeadedMessage(question.textEdit, tr("Save Scan Information?"),
                           tr("Click Yes if you wish to resume recovery at a later stage."));
        // Cancel or a dismissed dialog keeps the window; a failed or cancelled save does too.
        if (RunQuestion(question, true, true) != QDialog::Accepted)
            return;
        if (question.YesButton->isChecked()) {
            if (!SaveScanInformation())
                return;
        } else if (!question.NoButton->isChecked()) {
            return;
        }
    }
    // The results are freed before the window hides and the signal takes the user back.
    FreeResults();
    hide();
    ReleasePlayer();
    emit OnGoBack();
}

// Toggles between the available screen area and the rectangle recorded at construction, judged by
// size: at 1920x1040 available, a 1920x1040 window goes back.
void ScanResults::OnMaximized()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect target =
        (width() == available.width() && height() == available.height()) ? g_ResultsWindowRect : available;
    // The window has a fixed size, so the size limits must change before setGeometry can resize
    // it.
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

// The frameless window is dragged through these three handlers and the shared drag state m_drag.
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
    // Escape is passed on to the parent; every other key is accepted and goes no further.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

bool ScanResults::focusNextPrevChild(bool next)
{
    // Qt hands the keyboard on along the focus chain when the widget that has it is disabled or
    // hidden: a fill turns off the clicked button, the thumbnail pass the slider. The next widget
    // is one the user did not choose, often the folder tree, whose keys would then act on it. The
    // window keeps the keyboard instead (it swallows keys) until the user gives it to a widget or
    // the work hands it back.
    QWidget *holder = focusWidget();
    // Returning true tells Qt that focus has been handled, so it moves to no other widget.
    if (holder && holder != this && (!holder->isEnabled() || !holder->isVisible())) {
        holder->clearFocus();
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}
