#pragma once

// The resume worker: turns a scan-information file back into the results of a scan without
// scanning. It finds the scanned source among the connected drives and images, makes it the
// selected drive again, restores the scanner of its file system (so previews and saving read the
// source as after a scan) and hands every saved entry to the results window through the same
// insertion paths the scanners use: file-system entries through g_pCurrentScanResults, raw finds
// through the folder signals of its RawFileSys object (RawHandOver) and the result indexes.

#include "media/ScanResultsSink.h"
#include "resume/ScanInfoFile.h"
#include "resume/ResumeNotices.h"
#include "resume/ScannerStateIO.h"
#include "resume/SourceIdentity.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <memory>
#include <optional>

class RawFileSys;
class ScanInfoReader;

class QResumeRecoveryThread : public QThread
{
    Q_OBJECT

public:
    explicit QResumeRecoveryThread(QObject *parent = nullptr);
    ~QResumeRecoveryThread() override;

    // Stores the path and starts the thread at low priority; while it still runs, asks it to stop.
    // A check that StartCheck began has told its end by then: its thread is let end first.
    void Start(const QString &path);
    QString Path() const;

    // The source check before a start: false when the file cannot be read or its source is not
    // connected (after HintForConnectDrive), or when the medium connected in its place is another
    // (after HintForOtherMedium). The run that Start begins next for the same file takes the source
    // this check found without reading its boot sectors again. It reads the medium (a failing card
    // takes seconds over each read), so the window has it run on the thread: StartCheck.
    bool CheckScanInfoSource(const QString &path);
    // Runs CheckScanInfoSource(path) on the thread, off the window's; SourceChecked tells its answer
    // once whatever it told has been answered. False, and nothing started, while the thread runs.
    // The drive list it looks through must stay as it is until then.
    bool StartCheck(const QString &path);

    // The whole of one run over the file at `path` (what run() does on the thread with the path
    // Start stored), callable directly by tests.
    void RunOnce(const QString &path);

    // The object whose CreateDirTreeRootItem, AddDirToTree and FileFoundForPID signals carry a raw
    // resume's folders, as the raw scan's do; the results window connects them.
    RawFileSys *RawHandOver() const { return m_pRaw.get(); }

    // The first live entry of the drive list that matches the saved record (its kind, place, size,
    // label or name), after adding a disk image that still lies at its saved path; null when none
    // does. Sets the image mode and path for an image. Reads nothing of the medium.
    static DriveEntry *FindSavedSource(const SavedDriveInfo &saved);
    // What the lookup of the saved source found.
    enum class SourceMatch
    {
        Found,
        Absent,      // no entry matches the saved record
        OtherMedium, // entries match, but their volumes are others than the one the scan was saved from
        NotTold,     // entries match, but their files differ and nothing tells them as that medium
        Undecided,   // several match and none of them can be confirmed as that medium
    };
    // Among the entries that match the saved record, the medium the scan was saved from: a volume
    // whose boot sector still describes the saved scanner state (one formatted again since is not
    // it) and whose fingerprint is the saved one (SourceIdentity.h). Where none is confirmed, the
    // one entry that could not be confirmed, with its reason in `why` (several of them are not told
    // apart: none is taken). `layout` (when given) receives what its boot sector that agreed tells
    // of the volume's layout, `match` why none was taken, and `refused` why the entries that match
    // were refused (NotTold: files differ, or a copy's serial and no sample read).
    static DriveEntry *FindConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                           BootLayout *layout = nullptr, SourceMatch *match = nullptr,
                                           UnconfirmedReason *why = nullptr,
                                           RefusalReason *refused = nullptr);
    // Empties the results of any earlier scan and resets the three scanners.
    static void ResetScanState();
    // Adds one file to the folder's node of the raw folder counts; false when it has none yet.
    static bool CountFileInFolder(uint64_t folderId);

signals:
    // The end of a check StartCheck began: whether the resume of its file can start.
    void SourceChecked(bool found);
    // The notices: each is answered before the worker goes on when the window's connection waits for
    // it (a notice that stands in front of what is listed, or of the end's notices, is never covered).
    void HintForConnectDrive(const QString &source);
    // A medium matches the saved source's place, size and label, but it is not the one the scan was
    // saved from.
    void HintForOtherMedium(const QString &source);
    void ResumeRecoveryInitialSettings();
    void ErrorInFile(const QString &text);
    void FileTypeVisible(bool visible);
    void ResumeMaxProgress(uint value);
    void ResumeProgress(ulong value, const QString &text);
    void CompleteProcess();
    void AbortProcess();
    void HideMacFileSysWidget(const QString &summary);
    void OnRawRecoveryWidgetHide();
    void ShowRootDirChild();
    void CheckIfNoDataFound();
    // In place of CheckIfNoDataFound() and CompleteProcess() after a run that told why its list is
    // cut short: an empty window leaves without a notice of its own.
    void CheckIfNothingListed();

protected:
    void run() override;

private:
    void ReadScanInfoFile(const QString &path);
    // False when the state does not fit the rebuilt source, or when its table could not be copied
    // into the scanner's work file: then `tableError` gets the system's error number.
    // `layoutConfirmed` is false when neither `layout` nor the volume placed the volume's data.
    bool RestoreScanner(const ScannerState &state, const DriveEntry &rebuilt, const BootLayout &layout,
                        int &tableError, bool &layoutConfirmed);
    void ReadFileSystemEntries(ScanInfoReader &reader, ScanResultsSink::FsCode fsCode);
    void ReadRawEntries(ScanInfoReader &reader);
    // After an entry loop: tells the user when fewer entries than the file's count were read.
    void NoteMissingEntries(uint32_t read, uint32_t count);
    void EmitSourceRefused(SourceMatch match, RefusalReason refused);

    // What a run takes of the source it found, copied out of the drive list: the window's thread
    // swaps a rebuilt list in whenever one comes and frees the entries the check looked through, so
    // no pointer into a list is kept past the call that found it.
    struct FoundSource
    {
        uint8_t kind = 0;
        QString path;
        QString name; // as the drive list shows it now
        bool hasVolume = false;
        uint8_t ioDrive = 0; // the volume's, when it has one
        uint8_t letter = 0;
        QString rootPath;
        bool hasDisk = false;
        uint8_t driveNumber = 0; // the disk's, when it is one
    };
    static FoundSource CopyFoundSource(const DriveEntry &live);
    // The source the last CheckScanInfoSource found, for the run of the same file after it.
    struct CheckedSource
    {
        QString path;
        FoundSource source;
        BootLayout layout;
        UnconfirmedReason unconfirmed = UnconfirmedReason::None;
    };

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QString m_strPath;
    uint64_t m_nStopRun = 0; // the run the user's stop is asked for (Start opens it)
    bool m_bCheckRun = false; // the thread was started by StartCheck, and has not been waited for
    SavedDriveInfo m_Saved;
    std::unique_ptr<RawFileSys> m_pRaw;
    // The run handed over fewer entries than the file was written with (it ended early, an entry
    // could not be read, or the copied table failed) and told why: it is not reported complete.
    bool m_bNotWhole = false;
    std::optional<CheckedSource> m_checked; // under m_mutex
};
