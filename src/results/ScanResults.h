#pragma once

#include "media/ScanResultsSink.h"
#include "media/widgets/WindowChrome.h"
#include "results/QFilterThread.h"
#include "recovery/QSavingFilesThread.h"
#include "results/ResultsStandIns.h"
#include "results/ResultViews.h"
#include "scanners/ScanWorkers.h"

#include "ui_ScanResultWin.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

class ExtendedMessageDlg;
class ExtendedMediumMessageDlg;
class QSavingProgress;
struct DriveEntry;
class FileMask;
class MacSplitter;
class QAction;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QListWidgetItem;
class QVBoxLayout;
struct DosDir;
class DosDirRef;

// Media categories of the file-type catalogue.
constexpr uint64_t MediaCategoryPhotos = 0x7FFFF8C9;
constexpr uint64_t MediaCategoryAudio = 0x7FFFF8CA;
constexpr uint64_t MediaCategoryVideo = 0x7FFFF8CB;
// The type id of names without an extension, and the counter the handed-out ids count down from.
constexpr uint64_t FileTypeIdNoExtension = 0x7FFFF606;
constexpr int64_t FirstHandedOutTypeId = 0x7FFFCE98;
// Root ids of the file-system scans and of the raw scan.
constexpr uint64_t RawRootId = 2;

// The media category of a file name (photos, audio, video) or 0 without an extension.
uint64_t ExtensionToMediaCategory(const QString &name);

// Marked-entry counters of one list mode.
struct ListModeCounters
{
    uint32_t nMarkedFiles = 0;
    uint32_t nMarkedFolders = 0;
    uint64_t nMarkedBytes = 0;
};

// The results window: owns the workers of a scan, receives what they find and shows it as a folder
// tree and a right pane. One exists at a time; the page that creates it keeps it in
// g_pScanResultsWindow, and theApp.g_pScanResults names it for the scanners.
//
// Threads: every widget and tree item is made and changed in the GUI thread. Insertions that come
// from a scanner thread hop to the GUI thread through a blocking queued call that returns the row;
// the result indexes and the entry chain are written under theApp.g_ResultsLock, briefly, and never
// while such a call, an event loop or a dialog is pending.
class ScanResults : public QMainWindow, public Ui::ScanResultWin, public ScanResultsSink
{
    Q_OBJECT

public:
    explicit ScanResults(QWidget *parent = nullptr);
    ~ScanResults() override;

    // Back to the state of a scan that has found nothing.
    void ResetForNewScan();
    // Fills the drive panel for g_pSelectedDrive (nothing without one).
    void ShowDriveInformation();
    // Starts the worker that fits g_pSelectedDrive on sectors first .. end.
    void StartScan(quint64 firstSector, quint64 endSector);
    // Starts a resume from a scan-information file.
    void StartResume(const QString &path);
    // The drive byte the sector layer needs for the selected source (sets the image mode for images).
    uint8_t GetSourceDriveNumber();

    // --- the result store (ScanResultsSink; callable from a scanner thread) ---
    void CreateRootEntry(int fsCode) override;
    void AddFoundEntry(DosDir *entry, const char16_t *name, int fsCode, int kind) override;
    // Frees the entry chain and empties every result index (GUI thread).
    void FreeResults();

    // --- file-type catalogue ---
    // The type id of a file name's extension, handing out a new one for an unknown extension.
    uint64_t GetFileTypeId(const QString &name);
    static bool IsJpegFile(const QString &name);
    static bool IsCameraPhotoFile(const QString &name);
    static uint64_t GetThumbnailGroup(const QString &name);
    // Rebuilds LeftTree as the file-type tree (video, photos, audio).
    void FillFileTypeTree();

    // --- icons and size texts ---
    // The icon of an entry: the window's pictures for folders, deleted entries and raw categories,
    // the desktop's icon for the extension of a live file (cached per extension).
    QIcon ItemIcon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category);
    static bool IsIconCached(const QString &key);
    // "0.48 KB", "1.5 MB", "3 GB": at most two decimals, cut rather than rounded.
    static QString SizeText(int64_t bytes);

    // The row of the folder tree that shows entry `id` (null when none). Rows are remembered as
    // they are made; whoever clears or refills LeftTree calls ForgetFolderRows.
    QTreeWidgetItem *FolderRow(uint64_t id) const;
    void ForgetFolderRows();
    // The type name of a file-type id ("JPEG", "NO EXTENSION FILES", "OTHER FILES" ...).
    Q_INVOKABLE QString GetExtensionName(uint nExtID);
    // Shows the scan's explanation, the source and the scan type in the status area.
    void ShowScanInformation();
    void HideScanStatusPanel();
    void ShowInsertingStatus();
    // Writes the scan to a scan-information file; false when nothing was written.
    bool SaveScanInformation();
    // The help context OpenHelp asked for last (20, or 22 in a resume).
    int LastHelpContext() const { return m_nLastHelpContext; }
    // Progress as the workers report it, kept whole (the bar shows it scaled).
    uint64_t ProgressMaximum() const { return m_nProgressMax; }
    uint64_t ProgressValue() const { return m_nProgressValue; }

    // The status label rule: elided to the label width, full text as tool tip.
    static void SetStatusText(QLabel *label, const QString &text);

    // The worker of the previews during a file-system scan.
    QPreviewThread &PreviewWorker() { return m_previewThread; }
    QRawRecoveryThread &RawWorker() { return m_rawThread; }
    QFileSysThread &FatWorker() { return m_fatThread; }
    QExFatThread &ExFatWorker() { return m_exFatThread; }
    QNTFSThread &NtfsWorker() { return m_ntfsThread; }
    ExtendedMessageDlg *StopQuestion() const { return m_pStopQuestion; }
    ExtendedMediumMessageDlg *BusyNotice() const { return m_pBusyNotice; }
    FileMask *BusyPanel() const { return m_pFileMask; }

    // Widgets of the window (names as the other parts of the program use them).
    MyLeftTreeWidget *LeftTree = nullptr;
    MyRightTreeWidget *RightTree = nullptr;
    MyListWidget *ThumbList = nullptr;
    QAction *RecoverAction = nullptr;
    QPushButton *ThumbViewButton = nullptr;
    QPushButton *ColumnViewButton = nullptr;
    QPushButton *DetailsViewButton = nullptr;
    QPushButton *CoverFlowViewButton = nullptr;
    QProgressBar *ExtractProgressBar = nullptr;
    QSlider *ThumbSizeSlider = nullptr;
    QLabel *PlayerHostLabel = nullptr;

    // Title and tool strip.
    QLabel *TitleLeftLabel = nullptr;
    QLabel *TitleLogoLabel = nullptr;
    QLabel *TitleTextLabel = nullptr;
    QLabel *TitleButtonsLabel = nullptr;
    QPushButton *MinimizeButton = nullptr;
    QPushButton *MaximizeButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *MenuButton = nullptr;
    QLabel *MenuSeparatorLabel = nullptr;
    QPushButton *PreferencesButton = nullptr;
    QPushButton *AboutButton = nullptr;
    QPushButton *HelpButton = nullptr;
    QPushButton *ShowInfoButton = nullptr;
    QPushButton *HideInfoButton = nullptr;
    QGridLayout *ToolBarLayout = nullptr;
    QGridLayout *TitleBarLayout = nullptr;
    QHBoxLayout *ListCaptionLayout = nullptr;

    QTreeWidget *NormalListStore = nullptr;
    QTreeWidget *FileListStore = nullptr;
    QTreeWidget *FilteredListStore = nullptr;

    // Panels.
    QFrame *ScanPreviewFrame = nullptr;
    QFrame *ScanStatusFrame = nullptr;
    QFrame *ResultsFrame = nullptr;
    MacSplitter *MainSplitter = nullptr;

    QPushButton *NormalListButton = nullptr;
    QPushButton *FileListButton = nullptr;
    QPushButton *FilteredListButton = nullptr;

    // Status area: seven caption/value pairs, in row order.
    QLabel *ProcessCaptionLabel = nullptr;
    QLabel *ProcessValueLabel = nullptr;
    QLabel *ProgressCaptionLabel = nullptr;
    QLabel *ProgressValueLabel = nullptr;
    QLabel *ItemsFoundCaptionLabel = nullptr;
    QLabel *ItemsFoundValueLabel = nullptr;
    QLabel *ElapsedCaptionLabel = nullptr;
    QLabel *ElapsedValueLabel = nullptr;
    QLabel *RemainingCaptionLabel = nullptr;
    QLabel *RemainingValueLabel = nullptr;
    QLabel *ScanTypeCaptionLabel = nullptr;
    QLabel *ScanTypeValueLabel = nullptr;
    QLabel *DriveInfoCaptionLabel = nullptr;
    QLabel *DriveInfoValueLabel = nullptr;
    QLabel *ListModeStripLabel = nullptr;
    QLabel *ScanInfoLabel = nullptr;
    QLabel *RunningPreviewLabel = nullptr;
    QPushButton *CancelScanButton = nullptr;
    QProgressBar *ScanProgressBar = nullptr;

    QLabel *DriveInfoIconLabel = nullptr;
    QLabel *DriveInfoSpacerLabel = nullptr;
    QLabel *PreviewStripLabel = nullptr;
    QFrame *PreviewFrame = nullptr;
    QLabel *PlayerTextLabel = nullptr;
    QLabel *PreviewLabel = nullptr;
    QLabel *ClickToPreviewLabel = nullptr;
    QLabel *ListClickToPreviewLabel = nullptr;
    QHBoxLayout *BottomStripLayout = nullptr;
    QVBoxLayout *RightPaneLayout = nullptr;
    QLabel *DrivePictureLabel = nullptr;
    QLabel *DriveTextLabel = nullptr;
    QLabel *MarkedSummaryLabel = nullptr;
    QLabel *ScanSummaryLabel = nullptr;
    QLabel *ZoomOutLabel = nullptr;
    QLabel *ZoomInLabel = nullptr;
    QLabel *CoverFlowCaptionLabel = nullptr;
    // Placeholder of the cover flow until it is built.
    QWidget *CoverFlow = nullptr;

    // Selection bookkeeping (0 after a reset).
    int32_t m_nSelection[4] = {};
    ListModeCounters m_counters[3];
    int64_t nLastFileTypeId = FirstHandedOutTypeId;
    uint32_t m_nInsertedCount = 0;
    int64_t m_nPreviewCandidateCount = 0;
    QList<uint64_t> m_FilterIds;
    QStringList m_TemporaryMediaFiles;
    QString m_strDriveName;
    QString m_strDriveDetails;
    QImage m_RunningPreview;
    void *m_pPlayer = nullptr;

public slots:
    void OnFlatMenuClicked();
    void OpenHelp();
    void OnPreferences();
    void OnAbout();
    void OnShowInfoClicked();
    void OnHideInfoClicked();

    // Progress and status.
    void OnInitialSettings();
    void OnProgressMaxValueForFile(quint32 value);
    void OnProgressValueForSearching(quint32 value);
    void OnProcessInfo(const QString &text);
    void OnProcessInfo(const QString &progress, const QString &elapsed, const QString &left);
    void SetStatusMsg();
    void SetStepProgressBar();
    void SetMaxProgress(quint32 value);
    void SetSectorReadAndFileFolder(const QString &label, const QString &position, quint32 done,
                                    const QString &elapsed, const QString &left);
    void OnSetFolderFound(const QString &text);
    void OnThumbSliderValueUpdate(int value);
    void OnStepChange(int value);
    void OnVerticalSliderChangedThread();

    // End of a scan, stop, close, back.
    void OnAbortProcess();
    void OnCompleteProcess();
    void HideMacFileProgressWidget(const QString &summary);
    void OnRawRecoveryWidgetHide();
    void SetIfNothingOnAbort();
    void SetIfNothingFound();
    void OnStop();
    void OnBack();
    void OnClose();
    void OnMinimized();
    void OnMaximized();
    void OnSavedInformation();
    void OnSaveFiles();
    void OnSaveScanInfo();

    // Raw-scan tree (callable from the raw scan's thread).
    void GetDirRawRecovery(void *myEntry, const QString &bFileName, char bFileType);
    void SetDirTreeItem();
    void SetDirTreeItem(char bType, uint bFileId);
    void GetFileFoundForPID(const QString &summary);

    // Resume worker.
    void OnResumeRecoveryInitialSettings();
    void OnFileTypeVisible(bool visible);
    void OnResumeMaxProgress(uint value);
    void OnResumeProgress(ulong value, const QString &text);

    // Saving worker (idle until the saving dialog exists).
    void OnUncheckAllSelectedItems(ulong id);
    void OnSavingWidgetHide();
    void SavingFilesSectorRead(const QString &text, ulong value);
    void SetInitialToolBarSettings();
    void SetToolBarOptionsForSavings();
    void OnSavingFinish();
    void OnSavingProgress(int value);
    void OnFileSavingStart(const QString &name);

    // --- lists, marks and views (stand-ins; ResultsViewSlots.cpp) ---
    void ShowRootChild();
    void OnNormalList();
    void OnFileList();
    void OnFilteredList();
    void OnThumbViewClicked();
    void OnColumnViewClicked();
    void OnDetailsViewClicked();
    void OnCoverFlowViewClicked();
    void OnRightTreeWidgetItemShow(QTreeWidgetItem *item, int column);
    void ListItemSelectionChanged(QListWidgetItem *item);
    void OpenFolderContentsInColumnView(QListWidgetItem *item);
    void OnRecoverFilesOnRightClick();
    void OnRightTreeSelectionChange();
    void CheckedRightTreeWidgetItem(QTreeWidgetItem *item, int column);
    void OpenFolderContents(QTreeWidgetItem *item, int column);
    void PressedSlideIndex(unsigned long index);
    void SelectFlowViewSlide(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void OnRightThumbSelectionChangeForColumnView();
    void OnVerticalSliderChanged();
    void OnRecover();
    void OnSaveRequested();
    void OnFilterStart();
    void GetItemPreview(std::shared_ptr<const DosDir> entry, const QString &type);
    void GetRunningPreview(const QImage &image);

public:
    // --- check marks (CheckMarks.cpp) ---
    void ApplyFolderCheck(QTreeWidgetItem *folderItem);
    void UpdateParentCheckState(QTreeWidgetItem *folderItem);
    void SetSubtreeMark(QTreeWidgetItem *folderItem, uint8_t state);
    void SetEntryMark(qint64 id, uint8_t state);
    void SetFileMark(qint64 id, uint8_t state);
    qint64 GetParentOfEntry(qint64 id, quint8 attributeMask) const;
    void MarkAllEntries(uint8_t state);
    void CountMarkedFolders();
    void SyncFolderCheckCodes();
    void RefreshRecoverAndCheckCodes();
    int GetRootParentId() const;
    void ShowMarkedSummary();
    void PublishMarkedCounts();
    void UncheckAllItems();
    void ClearAllChecks();
    const ListModeCounters &Counters(int listMode) const { return m_counters[listMode - 1]; }
    uint64_t m_nMarkedBytesShown = 0;
    uint32_t m_nMarkedFilesShown = 0;
    uint32_t m_nMarkedFoldersShown = 0;

private:
    void CountFile(DosDir &file, uint8_t state);
    void ForgetCountedFiles(int listMode);

    // --- list modes, the filtered list, activation, keys and the root display
    //     (ResultsListModes.cpp, ResultsActivation.cpp) ---
public:
    // The folder-tree stores of the list modes. A copy into LeftTree renews the id-to-row hash.
    static bool StoreHasItems(const QTreeWidget *store);
    void CopyTreeItems(QTreeWidget *source, QTreeWidget *target);
    bool HasFileListTree() const { return StoreHasItems(FileListStore); }
    bool HasFilteredTree() const { return StoreHasItems(FilteredListStore); }
    void SaveNormalTree();
    void SaveFileListTree();
    void SaveFilteredTree();
    void RestoreNormalTree();
    void RestoreFileListTree();
    void RestoreFilteredTree();
    void CopyNormalToFilteredStore();
    void ResetFilteredStoreChecks();
    // The build of the filtered list, in the order OnFilterStart runs it.
    void BuildFilterList();
    void PruneFilteredStore();
    void UpdateFilterList();
    void ClearFilterFlags();
    void SetInFilteredList(qint64 id, quint8 flag);
    // What the Space key of the three views does.
    void ActivateSelectedFolder();
    void ToggleSelectedRightRow();
    void ActivateSelectedListItem();
    // Carries an icon or column item's box to its entry, its folder and the folders above.
    void CheckedListWidgetItem(QListWidgetItem *item);
    // The first display after a scan.
    void ShowFirstResults();
    void ShowFileSystemRoot();
    void RevealEntry(uint64_t folderId, uint64_t entryId);
    // A found-items summary on ScanSummaryLabel, in the label's rich-text form.
    void ShowScanSummary(const QString &summary);
    // Totals of the last filtered-list build (FilteredTreeIds is m_FilterIds).
    uint64_t FilteredBytes = 0;
    uint32_t FilteredFiles = 0;
    // The folder-tree row whose contents the icon and column views show.
    QTreeWidgetItem *CurrentFolderItem = nullptr;

private:
    void RenewFolderRows();
    QTreeWidget *StoreOfShownTree() const;
    void SaveLeavingMode();
    void CheckListModeButtons(int listMode);
    void CheckViewButtons();
    void PrepareRightPane(bool forFileList);
    void ShowFolderInView(QTreeWidgetItem *folder);
    void ShowFolderDetails(QTreeWidgetItem *folder);
    void LeaveForListMode();
    void ShowEmptyFilteredList();
    void StopPlayer();
    QTreeWidgetItem *FirstSelectedFolder() const;
    void SwitchRightPaneView(int view);
    bool ListShowsSelectedFolder() const;

    // --- previews and thumbnails (ResultsPreviews.cpp) ---
public:
    // The first preview after a scan: a candidate entry by id (file systems), or the first of the
    // first 101 rows of the details list whose picture shows (raw scan).
    bool PreviewEntryById(uint64_t id);
    void ShowFirstPreview();
    // Copies of a found file for a preview or the player, into the private temporary folder (the
    // path, or empty when no copy was made). With `showProgress` the window's progress bar runs and
    // the window takes no other action meanwhile.
    QString ExtractFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    QString ExtractExFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    QString ExtractNtfsFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    // The raw-scan picture of the entry whose id is `idText`; true when it was shown.
    bool TryPreviewItem(const QString &idText);
    // The preview of the item selected in the details or column view, through the file system or
    // by sector range.
    void PreviewFileSystemItem();
    void PreviewRawItem();
    // What copies of this window's source are made with: the source's drive byte, sector unit and
    // size bound, the private temporary folder and the stop flag.
    PreviewContext PreviewCopyContext();
    // Tests read hand-made volumes through these instead of the scanner objects.
    void SetPreviewSources(const PreviewSources &sources) { m_previewSources = sources; }
    // The last picture of a raw-scan preview.
    const QImage &PreviewImage() const { return m_PreviewImage; }

private:
    enum class RawPreview
    {
        Shown,
        NotShown, // the picture did not load: the no-preview picture is shown
        NoEntry,
        Refused, // more to read than the bound
    };
    QString ExtractFile(PreviewRoad road, DosDir *entry, quint64 size, const QString &name, bool showProgress);
    PreviewSources PreviewReaders() const;
    void ShowPreviewPicture(const QPixmap &picture);
    RawPreview ShowRawPicture(uint64_t id, const QString *selectedName);
    void PreviewSelectedItem();
    void PreviewSelected(bool fileSystem);
    void RunThumbnailPass();
    PreviewSources m_previewSources;
    QImage m_PreviewImage;
    bool m_bThumbnailPass = false;
    bool m_bThumbnailPassAgain = false;

    // --- right-pane fills, preview placeholders and carved copy (ResultsDetails.cpp,
    //     ResultsIcons.cpp, CarvedCopy.cpp) ---
public slots:
    // Details rows of every child of a folder-tree item (normal list).
    void ShowRightTreeWidgetItem(QTreeWidgetItem *item);
    // Icon or column view of a folder-tree item's children (whichever of the two is current).
    void ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item);
    // Details rows of a folder-tree item as the cover flow lists them (unsorted there), writing the
    // folder's check to the rows' marks; the slides come with the cover flow.
    void ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *item);

public:
    // Details rows of the files of one file type (file list).
    void ShowRightTreeFileListItems(qint64 typeId);
    // Details rows of a folder of the filtered list (the folder must be a row of LeftTree).
    void ShowRightTreeFilteredItems(qint64 folderId);
    // File list by type: the category rows below a key, and one row per file type of a category.
    void ShowFileListCategoryRows(qint64 parentKey);
    void ShowFileListTypeRows(qint64 categoryId);
    // The normal-list rows of a folder-tree item without progress or events, for a jump to an entry.
    void ShowRightTreeForFolder(QTreeWidgetItem *folderItem);
    // Sets the check box and mark value of every ThumbList item: 1 checked, 2 partly, else unchecked.
    void SetThumbItemsMark(int state);
    // The preview area's placeholders.
    void ShowClickToPreview();
    void ShowNoPreview();
    // Copies a carved audio or video entry into a file of the private temporary folder for the
    // player; the path of the file written, empty when the copy did not start.
    QString SaveCarvedFile(const DosDirRef &entry, const QString &name, bool showProgress);
    // Selects the row of RightTree whose id is g_nSelectedEntryId, else the first row (whose id it
    // then keeps), and scrolls to it. Belongs with the tree helpers of the list modes.
    void SelectRememberedRow();

    // Every fill that lets events run does so through FillEventPoint: `fill` names the fill
    // ("details", "filelist", "icons", "coverflow", ...) and `position` its count at that point.
    // Tests and the benchmark set the hook to record the points.
    void FillEventPoint(const char *fill, qint64 position);
    std::function<void(const char *fill, qint64 position)> m_fillEventHook;
    // --- saving the marked entries (ResultsSaving.cpp) ---
public:
    // Whether saving may start into `destination` for the scan of `source`; a refusal is shown.
    bool CheckRecoveryDestination(const QString &destination, DriveEntry *source, uint64_t bytesNeeded);
    // Resets the saving dialog for a recovery of `count` entries and shows it.
    void PrepareSavingPanel(int count);
    QSavingProgress *SavingProgressDialog() const { return m_pSavingProgress; }
    QSavingFilesThread &SavingWorker() { return m_savingThread; }

private slots:
    // After the end-of-saving clears: marks the files that could not be written again and reports them.
    void OnSavingEnded();

private:
    void CreateSavingObjects();
    void StartSaving(int count, const QString &destination);
    QSavingProgress *m_pSavingProgress = nullptr;
    QSavingFilesThread m_savingThread;
    // --- end of saving ---

public slots:

signals:
    void OnGoBack();
    void OnErrorInFile(const QString &text);
    void OnHintForConnectDrive(const QString &text);
    void OnSave();
    void OnSaveInfo();
    void SetFolderFound(const QString &text);
    void movieChosen(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateHelperObjects();
    void SetUpWindow();
    void BuildTitleAndToolBar();
    void StopMessage();
    void BuildDrivePanel();
    void BuildResultViews();
    void BuildListModeStrip();
    void BuildSplitters();
    void BuildScanStatusArea();
    void BuildInfoButtons();
    void BuildPreviewPane();
    void BuildBottomStrip();
    void BuildMainLayout();
    void ApplyPanelPalette();
    void ConnectWorkers();
    void FillDriveInformation();
    void WriteGeometrySetting();
    bool LeftTreeEmpty() const;
    void ShowProgressRow();
    void ApplyProgress();
    enum class RootKind
    {
        FileSystem, // the root of a file-system scan
        Raw,        // the root of a raw scan
        FileTypes,  // the root of the file-type tree
    };
    QString RootCaption(RootKind kind) const;
    int RunQuestion(ExtendedMessageDlg &dialog, bool withCancel, bool yesActive);
    // Runs `work` in the GUI thread and returns its result: directly on the GUI thread, else by a
    // blocking queued call. Never called with theApp.g_ResultsLock held.
    template<typename F> auto OnGuiThread(F work) -> decltype(work());
    QTreeWidgetItem *MakeFolderRow(uint64_t parentId, uint64_t id, const QString &name, bool deleted);
    QTreeWidgetItem *MakeRawRootItem(const QString &caption);
    QTreeWidgetItem *MakeRawCategoryItem(char type, uint64_t id);
    QTreeWidgetItem *MakeRawFolderItem(const DosDir &folder, const QString &name, char type);
    void ProbeCameraPhoto(DosDir *entry, const QString &name, int fileSystem);
    void DropFileTypeRecords();

    // The object that blocking calls from the workers are delivered to; the destructor serves its
    // queue while it waits for the workers.
    QObject *m_pGuiHop = nullptr;
    QHash<uint64_t, QTreeWidgetItem *> m_FolderRows;
    // The folder pictures of the picture set, loaded once per scan.
    QIcon m_FolderIcon;
    QIcon m_DeletedFolderIcon;
    struct FileTypeRecord
    {
        DosDirRef *ref;
        uint64_t key;      // its key in g_ChildrenByParent
        uint64_t id;       // its key in g_EntryById and g_ParentById
        uint64_t parentId; // its value in g_ParentById
        bool ownedByIndex; // g_EntryById took it (and frees it with the results)
    };
    QList<FileTypeRecord> m_FileTypeRecords;
    // Chains restarted by a second root, and holders a repeated id pushed out of g_EntryById:
    // both are freed with the results.
    QList<DosDir *> m_OldChains;
    QList<DosDirRef *> m_ReplacedRefs;
    uint32_t m_nScanPhotoCounter = 0;
    bool m_bPreviewDuringScan = false;
    bool m_bClosing = false;
    int m_nLastHelpContext = 0;
    uint64_t m_nProgressMax = 0;
    uint64_t m_nProgressValue = 0;

    DragOffset m_drag;

    QResumeRecoveryThread m_resumeThread;
    QRawRecoveryThread m_rawThread;
    QFileSysThread m_fatThread;
    QExFatThread m_exFatThread;
    QNTFSThread m_ntfsThread;
    QPreviewThread m_previewThread;
    QFilterThread m_filterThread;
    QConvertImageThread m_convertThread;

    ExtendedMessageDlg *m_pStopQuestion = nullptr;
    ExtendedMediumMessageDlg *m_pBusyNotice = nullptr;
    FileMask *m_pFileMask = nullptr;
};

template<typename F> auto ScanResults::OnGuiThread(F work) -> decltype(work())
{
    using Result = decltype(work());
    if (QThread::currentThread() == m_pGuiHop->thread())
        return work();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(m_pGuiHop, work, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(m_pGuiHop, work, Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

// Asks for the folder to save found files into (empty when the user cancels). Tests replace it.
extern std::function<QString(QWidget *parent)> g_chooseRecoveryFolder;

// The window the drive page made last (owned by that page).
extern ScanResults *g_pScanResultsWindow;
// The newest results window (set by its constructor), the same object as theApp.g_pScanResults.
extern ScanResults *g_pScanResults;

// Results-window flags.
extern uint8_t g_bResumeMode;
extern uint8_t g_bScanInfoWritten;
extern uint8_t g_bStopQuestionOpen;
extern uint8_t g_bBusyNoticeOpen;
extern uint8_t g_bThumbView;
extern uint8_t g_bColumnView;
extern uint8_t g_bCoverFlowView;
extern uint8_t g_bDetailsView;
extern uint8_t g_bShowPartialPreviewNotice;
extern int32_t g_nThumbIconWidth;
extern int32_t g_nThumbIconHeight;
extern QRect g_ResultsWindowRect;
extern QString g_strSummaryNormal;
extern QString g_strSummaryFileList;
extern QString g_strSummaryFiltered;
extern QString g_strCurrentTypeName;
// Marked counts of the list mode shown, and the saved mark captions of the three list modes.
extern uint64_t g_MarkedBytesShown;
extern uint32_t g_MarkedFilesShown;
extern uint32_t g_MarkedFoldersShown;
extern QString g_strMarkedCaptionNormal;
extern QString g_strMarkedCaptionFileList;
extern QString g_strMarkedCaptionFiltered;

// The right pane: the folder whose entries it shows, and the entry last chosen in it.
extern uint64_t g_nShownFolderId;
extern uint64_t g_nSelectedEntryId;

// --- list modes and the root display (ResultsListModes.cpp, ResultsActivation.cpp) ---
// The parent folder of every kept file of the last filtered-list build, each folder once, and the
// kept files with their folders by id.
extern QList<uint64_t> g_FilterParentIds;
extern QHash<uint64_t, DosDirRef *> g_FilterEntries;
// 1 while the window chose the first results itself (the selected-item preview clears it).
extern uint8_t g_bAutoSelection;
