#pragma once

#include "media/ListMode.h"
#include "media/ScanResultsSink.h"
#include "media/SourceReadLog.h"
#include "ui/WindowChrome.h"
#include "recovery/PreviewPicture.h"
#include "results/FileTypes.h"
#include "results/ResultMarks.h"
#include "results/ResultViews.h"
#include "results/ResultsGlobals.h"
#include "results/ResultsWidgets.h"

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class PlayerBackend;
class PlayerWindow;
class QMessageDialog;
class DosDirRef;
class ExtendedMediumMessageDlg;
class ExtendedMessageDlg;
class FileMask;
class ListModes;
class QConvertImageThread;
class QExFatThread;
class QFileSysThread;
class QFilterThread;
class QListWidgetItem;
class QNTFSThread;
class QPreviewThread;
class QRawRecoveryThread;
class QResumeRecoveryThread;
class QSavingFilesThread;
class QSavingProgress;
class QTreeWidgetItem;
class ResultIndex;
class RightPane;
class ScanEnd;
class WindowReads;
struct DosDir;
struct DriveEntry;

// The results window: owns the workers of a scan, receives what they find and shows it as a folder
// tree and a right pane. One exists at a time; the page that creates it keeps it in
// g_pScanResultsWindow, and theApp.g_pScanResults names it for the scanners.
//
// The window is the face that the slots, the other windows and the tests call, by the names the
// rest of the program knows; the work is done by the parts it owns, one per concern:
//   ResultIndex   the result store and its indexes, the folder rows, the file-type catalogue, and
//                 the results lock (its rules are written there);
//   ResultMarks   the mark bytes of the list modes, the marked counters and their caption;
//   ListModes     the three list modes, their stored folder trees and the filtered list;
//   RightPane     the details, icon and column views, the cover flow's rows and the view switch;
//   ResultsWidgets the widgets the parts share, and the layout and look of the window;
//   ScanEnd       the end of a scan: the steps the workers' end signals run, and their notices.
// What remains here: the workers, the scan's start and the results layout its end shows, the status
// area, the clicks that involve several parts, saving, resuming, and the slots of the previews, the
// cover flow and the player.
//
// Threads: every widget and tree item is made and changed in the GUI thread. Insertions from a
// scanner thread hop to the GUI thread through a blocking queued call that returns the row.
class ScanResults : public QMainWindow, public ResultsWidgets, public ScanResultsSink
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
    QResumeRecoveryThread &ResumeWorker() { return *m_resumeThread; }
    // The drive byte the sector layer needs for the selected source (sets the image mode for images).
    uint8_t GetSourceDriveNumber();

    // --- the result store (ScanResultsSink; callable from a scanner thread) ---
    void CreateRootEntry(FsCode fsCode) override;
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override;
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
    // The last type id handed out (FirstHandedOutTypeId after a reset).
    int64_t LastFileTypeId() const;

    // --- icons and size texts ---
    // The icon of an entry: the window's pictures for folders, deleted entries and raw categories,
    // the desktop's icon for the extension of a live file (cached per extension).
    QIcon ItemIcon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category);
    static bool IsIconCached(const QString &key);
    // "0.48 KB", "1.5 MB", "3 GB": at most two decimals, cut rather than rounded.
    static QString SizeText(uint64_t bytes);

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

    // The workers of the window (the preview worker shows pictures during a file-system scan).
    QPreviewThread &PreviewWorker() { return *m_previewThread; }
    QRawRecoveryThread &RawWorker() { return *m_rawThread; }
    QFileSysThread &FatWorker() { return *m_fatThread; }
    QExFatThread &ExFatWorker() { return *m_exFatThread; }
    QNTFSThread &NtfsWorker() { return *m_ntfsThread; }
    ExtendedMessageDlg *StopQuestion() const { return m_pStopQuestion; }
    ExtendedMediumMessageDlg *BusyNotice() const { return m_pBusyNotice; }
    FileMask *BusyPanel() const;
    // The result index (for the row makers of the views, DetailsRow.h).
    const ResultIndex &Index() const { return *m_index; }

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
    // Waits for the workers' "abort before data found" signal, which no worker sends yet.
    void SetIfNothingOnAbort();
    void SetIfNothingFound();
    // What the scan's reads of the source met; the end notices tell it.
    void OnSourceReadEnded(const SourceReadSummary &summary);
    void OnStop();
    void OnBack();
    void OnClose();
    void OnMinimized();
    void OnMaximized();
    void OnSavedInformation();
    // Emit OnSave and OnSaveInfo; no control of the window is connected to them (the Recover button
    // goes to OnRecover).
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

    // Saving worker and the saving dialog.
    void OnUncheckAllSelectedItems(ulong id);
    void OnSavingWidgetHide();
    void SavingFilesSectorRead(const QString &text, ulong value);
    void SetInitialToolBarSettings();
    void SetToolBarOptionsForSavings();
    void OnSavingFinish();
    void OnSavingProgress(int value);
    void OnFileSavingStart(const QString &name);

    // Lists, marks and views.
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
    // Waits for the cover flow's slide clicks.
    void PressedSlideIndex(unsigned long index);
    void SelectFlowViewSlide(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void OnRightThumbSelectionChangeForColumnView();
    void OnVerticalSliderChanged();
    void OnRecover();
    void OnSaveRequested();
    void OnFilterStart();
    void GetItemPreview(std::shared_ptr<const DosDir> entry, const QString &type);
    void GetRunningPreview(const QImage &image);

    // Right-pane fills.
    // Details rows of every child of a folder-tree item (normal list).
    void ShowRightTreeWidgetItem(QTreeWidgetItem *item);
    // Icon or column view of a folder-tree item's children (whichever of the two is current).
    void ShowRightThumbAndListWidgetItem(QTreeWidgetItem *item);
    // Details rows of a folder-tree item as the cover flow lists them (unsorted there), writing the
    // folder's check to the rows' marks; the slides come with the cover flow.
    void ShowRightTreeAndCoverFlowItem(QTreeWidgetItem *item);

public:
    // --- check marks (ResultMarks) ---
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
    const ListModeCounters &Counters(int listMode) const;
    uint32_t MarkedFoldersShown() const;

    // --- list modes and the filtered list (ListModes) ---
    static bool StoreHasItems(const QTreeWidget *store);
    void CopyTreeItems(QTreeWidget *source, QTreeWidget *target);
    bool HasFileListTree() const;
    bool HasFilteredTree() const;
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
    // Totals of the last filtered-list build, and the ids of its folder tree.
    uint64_t FilteredBytes() const;
    uint32_t FilteredFiles() const;
    QList<uint64_t> &FilterIds();

    // --- activation, keys and the first display (ResultsActivation.cpp) ---
    // What the Space key of the three views does.
    void ActivateSelectedFolder();
    void ToggleSelectedRightRow();
    void ActivateSelectedListItem();
    // A key or a drag moved the folder tree's highlight: the right pane shows that folder as after a
    // click on its row that changes no box. While work runs nothing is shown and the highlight goes
    // back to the folder shown.
    void ShowHighlightedFolder();
    // Carries an icon or column item's box to its entry, its folder and the folders above.
    void CheckedListWidgetItem(QListWidgetItem *item);
    // The first display after a scan.
    void ShowFirstResults();
    void ShowFileSystemRoot();
    void RevealEntry(uint64_t folderId, uint64_t entryId);
    // A found-items summary on ScanSummaryLabel, in the label's rich-text form.
    void ShowScanSummary(const QString &summary);
    // The folder-tree row whose contents the icon and column views show.
    QTreeWidgetItem *CurrentFolderItem() const;

private:
    // The folder of a folder-tree row in the current view (it becomes the current folder item).
    void ShowFolderOfRow(QTreeWidgetItem *row);
    void MakePlayer();
    // Stops the player and lets it go with what it put in the preview; the next hand-off makes another.
    void ReleasePlayer();
    void PlayMediaEntry(qint64 id, const QString &name, bool audio);

    // --- previews and thumbnails (ResultsPreviews.cpp) ---
public:
    // The first preview after a scan: a candidate entry by id (file systems), or the first of the first
    // 101 rows of the details list whose picture shows (raw scan); `walk` ends it after a few given up.
    bool PreviewEntryById(uint64_t id, const FirstPreviewWalk &walk);
    void ShowFirstPreview();
    // Copies of a found file for a preview or the player, into the private temporary folder (the
    // path, or empty when no copy was made). With `showProgress` the window's progress bar runs and
    // the window takes no other action meanwhile.
    QString ExtractFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    QString ExtractExFatFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    QString ExtractNtfsFile(DosDir *entry, quint64 size, const QString &name, bool showProgress);
    // The raw-scan picture of the entry whose id is `idText`; true when it was shown.
    bool TryPreviewItem(const QString &idText);
    // The preview of the item selected in the details or column view (file system, or sector range).
    void PreviewFileSystemItem();
    void PreviewRawItem();
    // What copies of this window's source are made with: the source's drive byte, sector unit and
    // size bound, the private temporary folder and the stop flag.
    PreviewContext PreviewCopyContext();
    // Tests read hand-made volumes through these instead of the scanner objects.
    void SetPreviewSources(const PreviewSources &sources) { m_previewSources = sources; }
    // The picture of the cover-flow slide of entry `key`, decoded at `slideSize` (the view's slide
    // size when empty); a null image when there is no such entry.
    QImage GetSlideImage(unsigned long key, QSize slideSize = {});
    // Copies of a found audio or video file for the player, at most the copy limit of its type: through
    // the file system of a volume scan, by sector range for a raw scan (camera movies as carved). The
    // path of the copy, empty when none was made.
    QString ExtractMediaFile(qint64 id, const QString &name);
    QString ExtractRawMediaFile(qint64 id, const QString &name);
    // Hands the copy of a found video or audio file to the player (made by the first call), under the
    // partial-preview notice while it is switched on. An audio copy is deleted at the next hand-off.
    void PlayVideoEntry(qint64 id, const QString &name);
    void PlayAudioEntry(qint64 id, const QString &name);
    // Stops the player and unloads its file (nothing without a player).
    void StopPlayer();
    PlayerWindow *Player() const { return m_pPlayer; }
    QMessageDialog *PartialNotice() const { return m_pNotice; }
    // Tests give the player a back end of their own.
    void SetPlayerBackendMaker(std::function<std::unique_ptr<PlayerBackend>()> maker);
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
    QString ExtractFile(PreviewRoad road, DosDir *entry, quint64 size, const QString &name,
                        bool showProgress);
    PreviewSources PreviewReaders() const;
    void ShowPreviewPicture(const QPixmap &picture);
    RawPreview ShowRawPicture(uint64_t id, const QString *selectedName,
                              const FirstPreviewWalk *walk = nullptr);
    void PreviewSelectedItem();
    void PreviewSelected(bool fileSystem);
    void RunThumbnailPass();
    PreviewSources m_previewSources;
    QImage m_PreviewImage;
    bool m_bThumbnailPass = false, m_bThumbnailPassAgain = false;

public:
    // --- right-pane fills and placeholders (RightPane) ---
    // Details rows of the files of one file type (file list).
    void ShowRightTreeFileListItems(qint64 typeId);
    // Details rows of a folder of the filtered list (the folder must be a row of LeftTree).
    void ShowRightTreeFilteredItems(qint64 folderId);
    // File list by type: the category rows below a key, and one row per file type of a category.
    void ShowFileListCategoryRows(qint64 parentKey);
    void ShowFileListTypeRows(qint64 categoryId);
    // The normal-list rows of a folder-tree item without progress or events, for a jump to an entry.
    void ShowRightTreeForFolder(QTreeWidgetItem *folderItem);
    // Sets the check box and mark value of every ThumbList item from a MarkState (any other value
    // unmarks).
    void SetThumbItemsMark(int state);
    // The preview area's placeholders.
    void ShowClickToPreview();
    void ShowNoPreview();
    // Copies a carved audio or video entry into a file of the private temporary folder for the
    // player; the path of the file written, empty when the copy did not start or nothing of the
    // file could be read. Waits for the player (cover flow and player), which plays the copy.
    QString SaveCarvedFile(const DosDirRef &entry, const QString &name, bool showProgress);
    // Selects the row of RightTree whose id is g_nSelectedEntryId, else the first row (whose id it
    // then keeps), and scrolls to it.
    void SelectRememberedRow();
    // A point where a fill lets events run (g_fillEventHook hears of it).
    void FillEventPoint(const char *fill, qint64 position);

    // --- saving the marked entries (ResultsSaving.cpp) ---
    // Whether saving may start into `destination` for the scan of `source`; a refusal is shown.
    bool CheckRecoveryDestination(const QString &destination, DriveEntry *source, uint64_t bytesNeeded);
    // Resets the saving dialog for a recovery of `count` entries and shows it.
    void PrepareSavingPanel(int count);
    QSavingProgress *SavingProgressDialog() const { return m_pSavingProgress; }
    QSavingFilesThread &SavingWorker() { return *m_savingThread; }

private slots:
    // After the end-of-saving clears: marks the files that could not be written again and reports them.
    void OnSavingEnded();

signals:
    void OnGoBack();
    // The resume worker's notices for the page that started it; the worker waits until they are answered.
    void OnErrorInFile(const QString &text);
    void OnHintForConnectDrive(const QString &text);
    void OnHintForOtherMedium(const QString &text);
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
    // Keeps the keyboard in the window when the widget that had it is turned off or hidden.
    bool focusNextPrevChild(bool next) override;

private:
    // The questions before the window closes: save the scan, or close at all; false to stay open.
    bool AskBeforeClosing();
    void CreateWorkers();
    void CreateParts();
    void StopMessage();
    // The scan or resume the stop question asks about has ended: the question closes unanswered.
    void CloseStopQuestion();
    void ConnectControls();
    void ConnectWorkers();
    void CreateSavingObjects();
    void StartSaving(int count, const QString &destination);
    void FillDriveInformation();
    void WriteGeometrySetting();
    void ShowProgressRow();
    void ApplyProgress();
    int RunQuestion(ExtendedMessageDlg &dialog, bool withCancel, bool yesActive);

    // The workers (declared before the parts: the parts are destroyed first).
    std::unique_ptr<QResumeRecoveryThread> m_resumeThread;
    std::unique_ptr<QRawRecoveryThread> m_rawThread;
    std::unique_ptr<QFileSysThread> m_fatThread;
    std::unique_ptr<QExFatThread> m_exFatThread;
    std::unique_ptr<QNTFSThread> m_ntfsThread;
    std::unique_ptr<QPreviewThread> m_previewThread;
    std::unique_ptr<QSavingFilesThread> m_savingThread;

    // The parts; the reads of the source for the window run through m_reads, off the GUI thread.
    std::unique_ptr<WindowReads> m_reads;
    std::unique_ptr<ResultIndex> m_index;
    std::unique_ptr<ResultMarks> m_marks;
    std::unique_ptr<RightPane> m_pane;
    std::unique_ptr<ListModes> m_modes;
    std::unique_ptr<ScanEnd> m_end;

    ExtendedMessageDlg *m_pStopQuestion = nullptr;
    ExtendedMediumMessageDlg *m_pBusyNotice = nullptr;
    QSavingProgress *m_pSavingProgress = nullptr;
    DragOffset m_drag;

    QString m_strDriveName;
    QString m_strDriveDetails;
    uint64_t m_nProgressMax = 0;
    uint64_t m_nProgressValue = 0;
    int m_nLastHelpContext = 0;
    bool m_bClosing = false;
    QStringList m_TemporaryMediaFiles;
    QImage m_RunningPreview;
    // The player of the preview area, made by the first audio or video hand-off; the notice shown
    // last; the folder row the cover flow shows.
    PlayerWindow *m_pPlayer = nullptr;
    QMessageDialog *m_pNotice = nullptr;
    QTreeWidgetItem *m_pCoverItem = nullptr;
    std::function<std::unique_ptr<PlayerBackend>()> m_playerBackendMaker;
};
