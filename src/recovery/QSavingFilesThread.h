#pragma once

#include "recovery/CopyEngine.h"
#include "platform/SaveFiles.h"
#include "recovery/SaveSources.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct DosDir;
class DosDirRef;

// Files saved so far in the current save (the saving dialog's overall bar).
extern std::atomic<uint32_t> g_nSavedFileCount;

// A marked file that could not be written: its marks before the save, so the window can mark it
// again after the end-of-saving clears.
struct UnsavedEntry
{
    uint64_t id = 0;
    uint8_t markNormal = 3;
    uint8_t markFileList = 3;
    uint8_t markFiltered = 3;
    QString name;   // as found
    QString folder; // where it was to go
    QString reason;
};

// How a save that was cut short (by a stop, or a destination that took no more files) ended: the
// reason its unreached files were given, the files written before, and the folder the user chose.
// An empty reason: the save ran to its end.
struct SaveCut
{
    QString reason;
    uint32_t written = 0;
    QString destination;
};

// A file written with parts the source could not give: zeros stand in their place, the file ends
// before its size (a chain that breaks, runs that end early, a read the rest depends on that
// failed), or, where no allocation table could be read, the clusters after its first may not be
// its own. Or, with nothing unreadable, it is not whole: it ends where its clusters reach the
// volume's own structures, which hold no file's data, or, found by its own bytes in a cluster in
// use, where the allocation table gives it no more clusters, short of the size those bytes gave.
struct PartlyReadFile
{
    QString name;   // as written
    QString folder; // where it was written
    uint64_t zeroBytes = 0;       // zeros written for what could not be read
    uint64_t cutBytes = 0;        // bytes of its size past its end: not written at all
    uint64_t savedBytes = 0;      // bytes written
    uint64_t unfollowedBytes = 0; // read as one run past the first cluster, without a chain to follow
    // Bytes of its size past where its clusters end before the volume's own structures: not written.
    uint64_t structureBytes = 0;
    // Bytes of its size past the clusters the allocation table gives it: not written.
    uint64_t tableEndBytes = 0;
    // Bytes of it not read when the save ended (a stop, a write the destination refused), zeros
    // in the file: it was kept as far as it was read, and stays marked. `unreadReason` says why
    // (StoppedReason(), or the error of the write).
    uint64_t unreadBytes = 0;
    QString unreadReason;
};

// The worker that writes the marked entries of a finished scan below "<destination>/Root": it walks
// the result tree from the source's root, recreates the folders, hands every marked file to the
// saver of its source (FAT, exFAT, NTFS, carved file, camera movie), reports through signals and
// unmarks what it saved.
//
// Every name from the disk passes SafeNameComponent before it becomes a path component; files are
// created only where no file of that name exists (the next free name is taken), through one folder
// descriptor per level. A file whose creation, write or close failed, or that a stop cut short, is
// removed, not counted and keeps its marks; a full, over-quota or read-only destination ends the
// save like Stop, and the marked files a stop kept the save from reaching keep their marks and are
// reported too. A file of which no sector could be read from the source is not written either;
// one written with unreadable sectors (zeros in their place), or that ends before its size because
// the rest could not be read or found, is counted and listed apart, each as it is.
//
// What reads is saved first: a file's copy passes over an unreadable area after a bounded number
// of failing reads (CopyJob::passOver), and a file that has such stretches is held, written with
// zeros there, until every marked file was walked; then the stretches of the held files are read,
// every sector, into them, and each is finished and told as any other. A file is made only once
// something of it other than zeros was read (OutputFile::CreateLater): no file of only zeros
// stands under a found file's name, and a held file nothing of which was read is not made until
// its second pass reads something. A stop, or a write the destination refuses in the second pass,
// keeps every held file as far as it was read (zeros where its stretches were not read again): it
// is counted, told with the bytes left unread, and stays marked for a later save; one of which
// nothing was read is not made, and is told with the files the stop kept from being written. A
// destination that took no more files in the first pass still has the held files made so far read
// into. A held file changed, replaced or removed in the destination meanwhile is left as it is,
// told not written and stays marked. The lists of the end are in the order the walk met the files.
class QSavingFilesThread : public QThread
{
    Q_OBJECT

public:
    explicit QSavingFilesThread(QObject *parent = nullptr);
    ~QSavingFilesThread() override;

    // Starts a save into `destination`; a save still running is stopped instead (no second save
    // starts, and the caller never waits).
    void Start(const QString &destination);
    static uint8_t GetSourceDriveNumber();

    // A save reads through the scanner of its file system (theApp.g_pDosPartition, g_pExFat,
    // g_pNtfs) unless a source is installed here (tests: hand-made volumes, or a scanner of their
    // own). Without either, the entries fail as unsaved.
    void SetClusterSource(std::shared_ptr<ClusterSaveSource> source) { m_clusterSource = std::move(source); }
    void SetNtfsSource(std::shared_ptr<NtfsSaveSource> source) { m_ntfsSource = std::move(source); }
    // Opens the output sink of a file (tests wrap the real file to fail after some bytes).
    using SinkWrapper = std::function<std::unique_ptr<ByteSink>(OutputFile &file)>;
    void SetSinkWrapper(SinkWrapper wrapper) { m_sinkWrapper = std::move(wrapper); }

    // Outcome of the last save, read after ToolBarOptionsForSaving().
    const QList<UnsavedEntry> &UnsavedEntries() const { return m_unsaved; }
    // The files that stay marked: the unsaved ones, then those kept as far as they were read.
    QList<UnsavedEntry> StillMarkedEntries() const { return m_unsaved + m_kept; }
    QString UnsavedReason() const { return m_unsavedReason; }
    QString UnsavedFolder() const { return m_unsavedFolder; }
    // Per reason, "%1 file(s) could not be written to %2: %3. They are still marked." for the last
    // save; the files the source could not give are named below theirs. A save cut short by a stop
    // or a destination that took no more says first how many files were written to the chosen
    // folder and how many were not.
    QString UnsavedReport() const { return UnsavedReportOf(m_unsaved, m_cut); }
    static QString UnsavedReportOf(const QList<UnsavedEntry> &unsaved, const SaveCut &cut = {});
    // The reason given for the files a stop kept from being written.
    static QString StoppedReason();
    // Files of the last save written with unreadable parts, and their report: "Saved with
    // unreadable parts, filled with zeros:" and a line per file with zeros in it, then "Saved cut
    // short, the rest could not be read:" and a line per file that ends before its size, then the
    // files cut short before the structures of the volume's file system (`fsFamily`, an
    // FsFamilyCode: the root folder of FAT, the bitmap, up-case table and root folder of exFAT),
    // then the files saved as far as the allocation table gives their clusters, then the files read
    // as one run without a table (empty when there are none). Sizes are whole KB, or bytes under 1 KB.
    const QList<PartlyReadFile> &PartlyReadFiles() const { return m_partlyRead; }
    QString PartlyReadReport() const;
    static QString PartlyReadReportOf(const QList<PartlyReadFile> &files, uint8_t fsFamily);
    // A size in those lists: "512 bytes" under 1 KB, else whole KB rounded up ("57 KB").
    static QString ReportSizeText(uint64_t bytes);
    // Its heading: PartlyReadHeading() when a file was written with zeros or cut short by what could
    // not be read, else CutShortHeading() when one was cut before a structure or where the table
    // ends its clusters, else UnfollowedHeading() (RecoveryStart.h).
    QString PartlyReadReportHeading() const;
    static QString PartlyReadHeadingOf(const QList<PartlyReadFile> &files);
    // The reason given for a file of which nothing could be read.
    static QString UnreadableReason();
    // The reason given for a held file that was changed, replaced or removed in the destination.
    static QString ChangedReason();
    // Marks the unsaved files and those kept as far as they were read again (and the folders above
    // them as partly marked) after the window's end-of-saving clears.
    void RemarkUnsavedEntries() const;

    // Run synchronously on the calling thread (tests and the benchmark).
    void RunNow() { run(); }

    // --- steps of a save ---
    void BuildSaveList(uint64_t parentId, const QString &folderName, bool root);
    QList<DosDirRef *> CollectChildren(uint64_t parentId) const;
    void SaveEntryList(const QList<DosDirRef *> &list, uint8_t drive);
    void UncheckSavedEntries();

    // --- savers (on the worker thread); true when the file was written whole ---
    bool SaveFatEntry(DosDirRef *ref);
    bool SaveExFatEntry(DosDirRef *ref);
    bool SaveNtfsEntry(DosDirRef *ref);
    bool SaveCarvedEntry(DosDirRef *ref, uint8_t drive);
    bool SaveCameraMovieFixed(DosDirRef *ref, uint8_t drive);
    bool SaveCameraMovieRemovable(DosDirRef *ref, uint8_t drive);
    // Writes an embedded preview picture; the name of the file written, or empty.
    QString SaveEmbeddedJpeg(uint8_t drive, uint64_t sector, uint32_t length, uint32_t offset,
                             const QString &name, const QString &dateText);

    // File times of `name` in the current folder.
    void SetFileTimesFromEntry(const QString &name, const DosDir &entry);
    void SetFileTimesFromText(const QString &name, const QString &dateText);

    // Source flags and sizes, set by Start (tests set them directly).
    bool m_bFat = false;
    bool m_bExFat = false;
    bool m_bNtfs = false;
    uint8_t m_nSourceDrive = 0;
    uint32_t m_nSavingSectorSize = 512;
    QString m_strDestination;

signals:
    void initialToolBarOptionforSaving();
    void SetSectorReadLabel(const QString &name, ulong savedCount);
    void FileSavingStart(const QString &folder);
    void SavingProgress(int value);
    void SavingFinish();
    void OnUncheckAllSelectedItem(ulong count);
    void HideSavingFilesWidget();
    void TotalFilesRecovered(const QString &first, const QString &second, const QString &third);
    void ToolBarOptionsForSaving();
    void SetSavingFilesWidget();
    void CreateSavingFilesLog(const QString &first, const QString &second, const QString &third);
    // Some marked files could not be written: how many, the folder of the first, the reason.
    void SavingFailed(quint32 count, const QString &folder, const QString &reason);

protected:
    void run() override;

private:
    // An output file being written, in the folder it was created in.
    struct OpenedOutput
    {
        OutputFile file;
        std::unique_ptr<ByteSink> wrapped;
        std::shared_ptr<FolderHandle> folder;
        ByteSink &sink() { return wrapped ? *wrapped : static_cast<ByteSink &>(file); }
    };
    // Creates the output under the first free name of `names` (in order, then "-1", "-2"... before
    // the first name's extension). Null when nothing could be created.
    std::unique_ptr<OpenedOutput> CreateOutput(const QStringList &names);
    // Nothing of a copy but zeros reached its output file (made once other bytes reach it), or
    // nothing was read at all, and something of it was not read: zeros written for it would stand
    // for bytes never read.
    static bool OnlyZerosStandFor(const CopyCount &count, const OutputFile &file);
    // Closes the output and counts the file, or removes it and keeps its marks.
    bool FinishOutput(std::unique_ptr<OpenedOutput> output, DosDir &entry, bool complete, bool count = true);
    // Closes a held file that the second pass did not read whole (`why`), as far as it was read: it
    // is counted, told with what it lacks and stays marked; one of which nothing but zeros was read
    // (not made yet) is not made, and is told unsaved. `kept` runs where it was kept.
    void KeepUnfinished(std::unique_ptr<OpenedOutput> output, DosDir &entry, const QString &why,
                        const std::function<void(const QString &)> &kept);
    // Tells what the file written under `name` lacks (the counts of m_fileCount and the rest), with
    // the bytes left unread for `unreadWhy`.
    void TellWhatItLacks(const QString &name, const DosDir &entry, uint64_t saved,
                         const QString &unreadWhy = QString());
    void NoteUnsaved(const DosDir &entry, int error, const QString &reason = QString());
    // Notes `file` (its folder is the current one) in the lists of partly read files.
    void NotePartlyRead(PartlyReadFile file);
    // The destination can take no more files (`error` says why); the save ends like a stop.
    void AbortOn(int error);
    // Notes every marked file the save did not reach as unsaved, so it keeps its marks.
    void KeepUnreachedFiles();
    // Puts the unsaved and partly read files in the order the save met them.
    void TellInSaveOrder();
    // Why no file can be read from the source (it does not open); empty when it opens.
    QString SourceRefusal() const;
    // Lists every marked file as unsaved for `reason`, creating nothing at the destination.
    void RefuseMarkedFiles(const QString &reason);
    bool Stopping() const;
    void EmitLabel(const QString &name);
    void EmitProgressPercent(uint64_t done, uint64_t total);
    // The pictures of an entry whose data starts at `baseSector`; nothing at or past `endSector`
    // (the end of the entry's volume) is read. A picture is read from there only when it lies in the
    // first `inOneRun` bytes of the data, those that follow its first sector on the medium.
    void WriteEmbeddedPreviews(const DosDir &entry, uint64_t baseSector, uint8_t drive,
                               const QString &fileName, bool setEntryTimes, uint64_t endSector = UINT64_MAX,
                               uint64_t inOneRun = UINT64_MAX);
    // Copies through the engine and adds what it read to the output's count. `passOver`: the copy is
    // the file's only one, from its first byte, and a first pass: what it passes over of an
    // unreadable area is left to the second (m_passedOver).
    bool CopyWithEngine(OpenedOutput &output, const CopyJob &job, const std::vector<CopyExtent> &extents,
                        uint64_t *written = nullptr, bool passOver = false);
    // After a saver's copy: a file whose copy passed over stretches is held for the second pass
    // (ReadHeldFiles); any other is finished now (FinishOutput), and `kept` (the saver's steps for a
    // file kept: its times, its pictures) runs where it was kept, with its name, before it is
    // counted. False where it was not kept.
    bool ConcludeOutput(std::unique_ptr<OpenedOutput> output, DosDir &entry, bool complete,
                        std::function<void(const QString &written)> kept);
    // The second pass: the stretches the first passed over, of every held file in the order they
    // were held, read and written into them; then each is finished as ConcludeOutput finishes a file.
    // A stop, or a write the destination refuses, ends the reading: the file being read and those
    // after it are kept as far as they were read (KeepUnfinished).
    void ReadHeldFiles();
    // The user's stop, or a write refused in the second pass: the held files are read no more.
    bool HeldReadingEnded() const;
    // CopyWithEngine of as much of the job as its extents place on the source (ClipToSource); what
    // of the size lies past them is counted as lost.
    bool CopyOnSource(OpenedOutput &output, const CopyJob &job, const std::vector<CopyExtent> &extents);
    // The `bytes` of the file still to come are lost (a read its copy depends on failed, its chain
    // or runs ended): the file ends before its size.
    void CountLost(uint64_t bytes);
    bool SaveClusterEntry(DosDirRef *ref, ClusterSaveSource *source);
    // The data of a found NTFS file (its runs, its resident value) into the output.
    bool WriteNtfsData(OpenedOutput &output, const CopyJob &job, NtfsSaveSource &source, DosDir &entry);
    // A compressed stream from its packed list: each unit expanded, holes as zeros, up to `size`.
    bool CopyNtfsCompressed(OpenedOutput &output, const CopyJob &job, NtfsSaveSource &source,
                            const QByteArray &list, uint64_t size);
    QString WriteEmbeddedJpeg(uint8_t drive, uint64_t sector, uint32_t length, uint32_t offset,
                              const QStringList &names, const QString &dateText,
                              uint64_t endSector = UINT64_MAX);
    bool CopyCameraMovieJoined(OpenedOutput &output, const DosDir &entry, uint8_t drive, bool &finishSignal);

    // A file the first pass wrote with stretches it passed over (zeros there), suspended until the
    // second pass has read them.
    struct HeldFile
    {
        std::unique_ptr<OpenedOutput> output;
        DosDir *entry = nullptr;
        QString folderPath; // where it was written (theApp.g_strRecoverDestPath then)
        CopyJob job;        // its reads
        std::vector<PassedOver> stretches;
        // What its first pass gave (m_fileCount and the rest).
        CopyCount count;
        uint32_t sectorBytes = 512;
        uint64_t unfollowed = 0;
        uint64_t beforeStructure = 0;
        uint64_t tableEnd = 0;
        uint64_t order = 0;
        std::function<void(const QString &)> kept;
    };

    QMutex m_mutex;
    QWaitCondition m_wait;
    std::shared_ptr<ClusterSaveSource> m_clusterSource;
    std::shared_ptr<NtfsSaveSource> m_ntfsSource;
    SinkWrapper m_sinkWrapper;

    // The folder being filled, one descriptor per level below the destination.
    QList<std::shared_ptr<FolderHandle>> m_folders;
    QList<int> m_folderErrors; // why a level could not be made (0: it was)
    std::shared_ptr<ClusterSaveSource> m_activeClusterSource;
    std::shared_ptr<NtfsSaveSource> m_activeNtfsSource;
    int m_nCreateError = 0;
    QSet<uint64_t> m_visitedFolders;
    int m_nDepth = 0;
    std::atomic<bool> m_bAbort{false}; // the destination can take no more files
    int m_nAbortError = 0;             // why, as the first fatal error gave it
    uint64_t m_nStopRun = 0;           // the run the user's stop is asked for (Start opens it)
    int m_nLastPercent = -1;

    // What the source gave for the file being written (reset by CreateOutput), in sectors of
    // m_fileSectorBytes.
    CopyCount m_fileCount;
    uint32_t m_fileSectorBytes = 512;
    uint64_t m_fileUnfollowed = 0; // ClusterFileExtents::unfollowedBytes of the file being written
    uint64_t m_fileBeforeStructure = 0; // and its ClusterFileExtents::structureBytes
    uint64_t m_fileTableEnd = 0;        // and its ClusterFileExtents::tableEndBytes

    // What the file being written passed over, and the job that reads it again.
    std::vector<PassedOver> m_passedOver;
    CopyJob m_passJob;
    std::vector<HeldFile> m_held;
    // The place in the save of the file being written: the lists below are told in that order,
    // also where a file was finished in the second pass.
    uint64_t m_nFileOrder = 0;
    uint64_t m_nCurrentOrder = 0;
    QList<uint64_t> m_unsavedOrder;
    QList<uint64_t> m_partlyOrder;

    // The name the last file FinishOutput kept was written under.
    QString m_lastFinished;
    // A write the destination refused in the second pass, and its error.
    bool m_bHeldRefused = false;
    int m_nHeldRefusedError = 0;

    QList<UnsavedEntry> m_unsaved;
    QSet<uint64_t> m_unsavedIds;
    // Held files kept as far as they were read: they stay marked.
    QList<UnsavedEntry> m_kept;
    QList<uint64_t> m_keptOrder;
    QSet<uint64_t> m_keptIds;
    QString m_unsavedReason;
    QString m_unsavedFolder;
    SaveCut m_cut;
    QList<PartlyReadFile> m_partlyRead;
};
