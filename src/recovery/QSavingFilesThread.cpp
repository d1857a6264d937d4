/*
 * Runs on its own thread and saves the files marked in the scan results to a destination folder,
 * recreating their folders beneath it. Start works out which file system the selected drive holds,
 * records the destination and launches run at low priority. run walks the results tree through
 * BuildSaveList, which gives each marked file to the saver for its source. Files whose copy passed
 * over some stretches are held and read again by ReadHeldFiles. The stack in m_folders and
 * m_folderErrors stays in step with theApp.g_strRecoverDestPath, and the per-file counters are
 * reset by CreateOutput. At the end the outcomes are sorted into save order, the marks are updated
 * and signals report the totals.
 */
#include "recovery/QSavingFilesThread.h"

#include "media/DateTime.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/SaveFiles.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/RecoveryStart.h"
#include "recovery/SaveNames.h"
#include "scanners/fat/CDosPartition.h"

#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

// Reset at the start of run, and raised each time a file is closed whole or kept partly read, so
// it holds the count of files written by the current save.
std::atomic<uint32_t> g_nSavedFileCount{0};

namespace {

// BuildSaveList goes no deeper than this many nested folders, which bounds its recursion.
constexpr int kMaxFolderDepth = 256;
// After the saver's own names, CreateOutput tries numbered variants from 1 up to this many.
constexpr int kMaxNumberedNames = 9999;

// Gives the C library's message for an errno value, decoded from the local 8-bit encoding.
QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns nullopt when the conversion gives an invalid moment, so the caller leaves that time
// unset rather than setting a wrong one.
std::optional<QDateTime> LocalMoment(const SystemTime &t)
{
    const QDateTime moment = SystemTimeToDateTime(t);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace

// Clears the global stop flag so that a stop left over from earlier does not end the first save.
QSavingFilesThread::QSavingFilesThread(QObject *parent)
    : QThread(parent)
{
    theApp.g_bStop = 0;
}

QSavingFilesThread::~QSavingFilesThread()
{
    // Only a save still under way is stopped: a flag left raised would stop what runs next.
    theApp.RaiseStop(m_nStopRun);
    // wakeAll frees the thread if it is waiting on m_wait; wait() then blocks until run has
    // returned, so run never outlives the members it uses.
    m_wait.wakeAll();
    wait();
}

uint8_t QSavingFilesThread::GetSourceDriveNumber()
{
    return SourceDriveNumber(g_pSelectedDrive);
}

// Only a volume (or a volume image) gets a file-system saver: FAT is recognised by its partition
// type or its family, exFAT and NTFS only by family. Any other drive leaves all three flags false,
// and its files go to the camera-movie or carved savers in SaveEntryList.
void QSavingFilesThread::Start(const QString &destination)
{
    if (isRunning()) {
        // One save at a time: a start that meets a running save stops it and starts nothing.
        theApp.RaiseStop(m_nStopRun);
        m_wait.wakeAll();
        return;
    }
    QMutexLocker locker(&m_mutex);
    m_nSourceDrive = GetSourceDriveNumber();
    m_bFat = m_bExFat = m_bNtfs = false;
    const DriveEntry *drive = g_pSelectedDrive;
    if (drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume)) {
        if (const VolumeDetail *volume = VolumeDetailOf(drive)) {
            if (volume->PartitionType == PartitionTypeCode::Fat || volume->FsFamily == FsFamilyCode::Fat)
                m_bFat = true;
            else if (volume->FsFamily == FsFamilyCode::ExFat)
                m_bExFat = true;
            else if (volume->FsFamily == FsFamilyCode::Ntfs)
                m_bNtfs = true;
        }
    }
    // run builds the save list only while this flag is set, and clears it once the walk and the
    // second pass are done.
    theApp.g_bSavePending = 1;
    m_strDestination = destination;
    theApp.g_strRecoverDestPath = destination;
    // The handle taken here is what the destructor and a repeated Start pass to RaiseStop, and run
    // closes it when it ends.
    m_nStopRun = theApp.OpenStopRun();
    start(QThread::LowPriority);
}

bool QSavingFilesThread::Stopping() const
{
    return theApp.g_bStop || m_bAbort;
}

void QSavingFilesThread::run()
{
    // The source stays open while the files are saved, and no longer.
    const DeviceTable::KeepOpen keepOpen;
    // What the scan found unreadable is not read again; what it skipped inside an unreadable area
    // is read, as every sector of a saved file is.
    const SourceReadLog::SaveReads saveReads;
    // run holds m_mutex for the whole save.
    QMutexLocker locker(&m_mutex);
    // CreateOutput copies this size into m_fileSectorBytes as the unit for a file's sector counts,
    // until a copy sets the unit of its own job.
    m_nSavingSectorSize = theApp.g_bOpticalMedia ? 2048 : 512;
    // A stop raised before the thread began skips the walk, but the report below still runs:
    // Stopping is then true, so every marked file is reported as not saved.
    const bool stoppedAtStart = theApp.g_bStop != 0;
    g_nSavedFileCount = 0;
    theApp.g_bBusy = 1;
    theApp.g_bSavingBusy = 1;
    // The object is reused by each Start, so every list, flag and counter of the previous save is
    // cleared here.
    m_unsaved.clear();
    m_unsavedReason.clear();
    m_unsavedFolder.clear();
    m_unsavedIds.clear();
    m_kept.clear();
    m_keptOrder.clear();
    m_keptIds.clear();
    m_bHeldRefused = false;
    m_nHeldRefusedError = 0;
    m_cut = SaveCut();
    m_partlyRead.clear();
    m_unsavedOrder.clear();
    m_partlyOrder.clear();
    m_nFileOrder = m_nCurrentOrder = 0;
    m_held.clear();
    m_passedOver.clear();
    m_bAbort = false;
    m_nAbortError = 0;
    m_visitedFolders.clear();
    m_folders.clear();
    m_folderErrors.clear();
    m_nDepth = 0;

    // The scanner of the source's file system serves its saver, unless a test installed its own.
    m_activeClusterSource = m_clusterSource;
    m_activeNtfsSource = m_ntfsSource;
    // An active source already present (one a test set) is kept; otherwise one is built over the
    // scanner the app holds, if it has one.
    if (m_bFat && !m_activeClusterSource && theApp.g_pDosPartition)
        m_activeClusterSource = std::make_shared<FatSaveSource>(theApp.g_pDosPartition);
    else if (m_bExFat && !m_activeClusterSource && theApp.g_pExFat)
        m_activeClusterSource = std::make_shared<ExFatSaveSource>(theApp.g_pExFat);
    if (m_bNtfs && !m_activeNtfsSource && theApp.g_pNtfs)
        m_activeNtfsSource = std::make_shared<NtfsScannerSaveSource>(theApp.g_pNtfs);

    if (!stoppedAtStart) {
        emit initialToolBarOptionforSaving();
        if (theApp.g_bSavePending) {
            int error = 0;
            // The destination opens the folder stack. If it fails to open, the handle is invalid
            // and its error is recorded. Every folder below then inherits that error, and
            // CreateOutput refuses each file with it.
            auto destination = std::make_shared<FolderHandle>(FolderHandle::Open(m_strDestination, &error));
            m_folders.append(destination);
            m_folderErrors.append(error);
            theApp.g_strRecoverDestPath = m_strDestination;
            // A refused source notes every marked file as not saved and walks nothing. Otherwise
            // the walk starts from the root id used for the detected file system; any other source
            // is walked from each of the three listed roots in turn.
            if (const QString refusal = SourceRefusal(); !refusal.isEmpty())
                RefuseMarkedFiles(refusal);
            else if (m_bFat)
                BuildSaveList(1, QString(), true);
            else if (m_bExFat)
                BuildSaveList(0, QString(), true);
            else if (m_bNtfs)
                BuildSaveList(5, QString(), true);
            else
                for (uint64_t root : {2, 3, 4})
                    BuildSaveList(root, QString(), true);
            // What reads was saved first; what the first pass passed over is read now.
            ReadHeldFiles();
            // The stack is emptied so that no folder handle stays open after the walk.
            m_folders.clear();
            m_folderErrors.clear();
            theApp.g_strRecoverDestPath = m_strDestination;
            theApp.g_bSavePending = 0;
        }
    }
    // The savers are released here so the scanner objects are not held beyond the save.
    m_activeClusterSource.reset();
    m_activeNtfsSource.reset();

    // UINT64_MAX as the current order makes the files noted by KeepUnreachedFiles sort after every
    // file the walk reached.
    if (Stopping()) {
        m_nCurrentOrder = UINT64_MAX;
        KeepUnreachedFiles();
    }
    // Order matters here. Sorting sets the summary folder and reason. Unchecking needs the
    // complete unsaved and kept sets. Remarking must come after unchecking, or its marks would be
    // cleared again.
    TellInSaveOrder();
    m_cut.written = g_nSavedFileCount;
    m_cut.destination = m_strDestination;
    UncheckSavedEntries();
    RemarkUnsavedEntries();

    emit HideSavingFilesWidget();
    emit TotalFilesRecovered(QString(), QStringLiteral("Total Recovered Files: ") + QString::number(g_nSavedFileCount),
                             QString());
    // The folder and reason sent here belong to the earliest file in save order, as set by
    // TellInSaveOrder.
    if (!m_unsaved.isEmpty())
        emit SavingFailed(quint32(m_unsaved.size()), m_unsavedFolder, m_unsavedReason);
    emit ToolBarOptionsForSaving();
    theApp.g_bSavingBusy = 0;
    theApp.g_bBusy = 0;
    // The stop flag is cleared only after everything above, so that a stop raised during the
    // report is not carried into the next save.
    theApp.g_bStop = 0;
    theApp.CloseStopRun(m_nStopRun);
}

// Recursively mirrors one results folder under the current destination folder, saves its marked
// files and then descends into its subfolders. It does nothing past the depth limit or with an
// empty folder stack.
void QSavingFilesThread::BuildSaveList(uint64_t parentId, const QString &folderName, bool root)
{
    if (m_nDepth >= kMaxFolderDepth || m_folders.isEmpty())
        return;
    // A folder met twice (a loop of parents in damaged results) is walked once.
    if (!root && m_visitedFolders.contains(parentId))
        return;
    // The root is inserted as well, so a damaged child that points back at the root is not walked
    // a second time.
    m_visitedFolders.insert(parentId);

    QString name = folderName;
    // Replacing '/' with '-' keeps a folder name from turning into a nested path, for example
    // "a/b" becomes "a-b".
    name.replace(u'/', u'-');
    const QList<DosDirRef *> list = CollectChildren(parentId);

    QString component;
    if (root) {
        component = SafeComponent(tr("Root"), QStringLiteral("Root"));
    } else {
        // SafeComponent falls back to the parent id as text when the name gives no usable
        // component.
        component = SafeComponent(WithoutLeadingDot(name), QString::number(parentId));
    }
    // The child starts with its parent's error. When the parent is invalid, the child is an
    // invalid handle carrying that same error, so one failure reaches every file below it.
    int error = m_folderErrors.last();
    std::shared_ptr<FolderHandle> folder;
    if (m_folders.last()->isValid())
        folder = std::make_shared<FolderHandle>(m_folders.last()->Child(component, &error));
    else
        folder = std::make_shared<FolderHandle>();
    // An invalid child with no error reported would look like success, so ENOENT is recorded
    // instead.
    if (!folder->isValid() && error == 0)
        error = ENOENT;
    // Aborting makes Stopping true, which ends the loops here and in SaveEntryList.
    if (IsDestinationFatal(error))
        AbortOn(error);
    m_folders.append(folder);
    m_folderErrors.append(error);
    // The parent path is saved here and restored at the end, so each sibling folder gets its own
    // path.
    const QString previousPath = theApp.g_strRecoverDestPath;
    theApp.g_strRecoverDestPath = previousPath + u'/' + component;
    ++m_nDepth;

    // The files of this folder are saved before any of its subfolders is entered.
    SaveEntryList(list, m_nSourceDrive);

    // Each list mode follows a different id: NormalList uses nId, FileList uses nFileListId, and
    // FilteredList uses nId only for entries in the filtered list. Any other mode walks no
    // subfolders.
    const int mode = theApp.g_nListMode;
    for (DosDirRef *ref : list) {
        if (Stopping())
            break;
        DosDir &e = *ref->pEntry;
        if (!(e.bAttributes & FatAttribute::Folder))
            continue;
        const QString childName = EntryName(e);
        if (mode == ListMode::NormalList)
            BuildSaveList(e.nId, childName, false);
        else if (mode == ListMode::FileList)
            BuildSaveList(e.nFileListId, childName, false);
        else if (mode == ListMode::FilteredList && e.bInFilteredList)
            BuildSaveList(e.nId, childName, false);
    }

    // The depth, the folder stack and the path are popped in the same order they were pushed.
    --m_nDepth;
    m_folders.removeLast();
    m_folderErrors.removeLast();
    theApp.g_strRecoverDestPath = previousPath;
}

// Returns the children of parentId that are marked or partly marked in the current list mode, read
// under g_ResultsLock. An unknown mode gives an empty list.
QList<DosDirRef *> QSavingFilesThread::CollectChildren(uint64_t parentId) const
{
    QList<DosDirRef *> kept;
    const int mode = theApp.g_nListMode;
    if (!IsListMode(mode))
        return kept;
    QMutexLocker locker(&theApp.g_ResultsLock);
    const QList<DosDirRef *> children = theApp.g_ChildrenByParent.values(parentId);
    for (DosDirRef *ref : children) {
        DosDir &e = *ref->pEntry;
        // In FileList mode the id is nFileListId and the parent is nFileTypeId; every other mode
        // uses nId and nParentId.
        const uint64_t id = mode == ListMode::FileList ? e.nFileListId : e.nId;
        const uint64_t parent = mode == ListMode::FileList ? e.nFileTypeId : e.nParentId;
        // Each entry taken from the map is checked again against its parent in the current mode.
        // Entries whose id and parent are both 0 are skipped.
        if (parent != parentId || (id == 0 && parent == 0))
            continue;
        if (mode == ListMode::FilteredList && !e.bInFilteredList)
            continue;
        // Unmarked entries are dropped, so a folder with nothing marked beneath it is never
        // walked.
        if (IsMarkedOrPartly(MarkOf(e, mode)))
            kept.append(ref);
    }
    return kept;
}

// Saves each fully marked file in the list through the saver chosen for the source. Folders are
// only unmarked here; they are walked by BuildSaveList.
void QSavingFilesThread::SaveEntryList(const QList<DosDirRef *> &list, uint8_t drive)
{
    const int mode = theApp.g_nListMode;
    const DriveEntry *source = g_pSelectedDrive;
    // 0xFF matches no drive kind, so without a selected drive neither camera-movie path is taken.
    const uint8_t kind = source ? source->Kind : 0xFF;
    for (DosDirRef *ref : list) {
        if (Stopping())
            break;
        DosDir &e = *ref->pEntry;
        uint8_t *mark = MarkByte(e, mode);
        if (!mark)
            continue;
        if (e.bAttributes & FatAttribute::Folder) {
            // The folder's mark is cleared as it is met. RemarkUnsavedEntries later marks it
            // partly again if a file below it was not saved.
            if (mode != ListMode::FilteredList || e.bInFilteredList)
                *mark = MarkState::Unmarked;
            continue;
        }
        // Only Marked files are saved: a PartlyMarked entry is skipped, as is a file outside the
        // filtered list in FilteredList mode.
        if (*mark != MarkState::Marked || (mode == ListMode::FilteredList && !e.bInFilteredList))
            continue;
        // Each file gets the next order number, for example 3 for the third file reached. Its
        // unsaved, kept or partly read note carries that number, and ReadHeldFiles restores it for
        // held files.
        m_nCurrentOrder = ++m_nFileOrder;
        if (m_bFat)
            SaveFatEntry(ref);
        else if (m_bNtfs)
            SaveNtfsEntry(ref);
        else if (m_bExFat)
            SaveExFatEntry(ref);
        else if (e.bCameraMovie && (kind == RemovableDisk || kind == RemovableDiskImage))
            SaveCameraMovieRemovable(ref, drive);
        else if (e.bCameraMovie && (kind == FixedDisk || kind == FixedDiskImage))
            SaveCameraMovieFixed(ref, drive);
        else
            SaveCarvedEntry(ref, drive);
    }
}

// Unmarks in every mode, and uncounts, every entry except the files kept partly read and those
// noted as not saved; folders are unmarked too.
void QSavingFilesThread::UncheckSavedEntries()
{
    QSet<uint64_t> keep = m_keptIds;
    for (const UnsavedEntry &u : std::as_const(m_unsaved))
        keep.insert(u.id);
    QMutexLocker locker(&theApp.g_ResultsLock);
    emit OnUncheckAllSelectedItem(ulong(theApp.g_EntryById.size()));
    int i = 0;
    for (auto it = theApp.g_EntryById.cbegin(); it != theApp.g_EntryById.cend(); ++it, ++i) {
        // Progress is sent for items 0 through 10 and then for every 2048th item (2048, 4096 and
        // so on), which limits the number of signals on large result sets.
        if (i <= 10 || i % 2048 == 0)
            emit SavingProgress(i);
        DosDir &e = *it.value()->pEntry;
        if (keep.contains(e.nId))
            continue;
        UnmarkInEveryMode(e);
        e.bCountedInMode = 0;
    }
}

void QSavingFilesThread::RemarkUnsavedEntries() const
{
    const int mode = theApp.g_nListMode;
    QMutexLocker locker(&theApp.g_ResultsLock);
    // Each entry gets back the three marks recorded when it was noted. Ids no longer in
    // g_EntryById are skipped.
    for (const UnsavedEntry &u : StillMarkedEntries()) {
        DosDirRef *ref = theApp.g_EntryById.value(u.id);
        if (!ref)
            continue;
        DosDir &e = *ref->pEntry;
        e.bMarkNormal = u.markNormal;
        e.bMarkFileList = u.markFileList;
        e.bMarkFiltered = u.markFiltered;
        // The folders above it are partly marked, so the next save walks down to it.
        uint64_t parent = mode == ListMode::FileList ? e.nFileTypeId : e.nParentId;
        // The seen set ends the climb on a loop of parents. The climb also ends at an id that is
        // not in g_EntryById.
        QSet<uint64_t> seen;
        while (!seen.contains(parent)) {
            seen.insert(parent);
            DosDirRef *up = theApp.g_EntryById.value(parent);
            if (!up)
                break;
            DosDir &f = *up->pEntry;
            // Only Unmarked ancestors become PartlyMarked; an ancestor that is still Marked keeps
            // its mark.
            if (uint8_t *mark = MarkByte(f, mode); mark && *mark == MarkState::Unmarked)
                *mark = MarkState::PartlyMarked;
            parent = mode == ListMode::FileList ? f.nFileTypeId : f.nParentId;
        }
    }
}

QString QSavingFilesThread::SourceRefusal() const
{
    // Sources installed by tests serve the file-system savers without the sector layer.
    if (((m_bFat || m_bExFat) && m_clusterSource) || (m_bNtfs && m_ntfsSource))
        return QString();
    // An empty result lets the save go on. Otherwise the text holds the error from opening the
    // drive.
    int error = 0;
    if (OpenDriveSource(m_nSourceDrive, &error))
        return QString();
    return tr("the source could not be opened: %1").arg(SourceErrorText(error));
}

void QSavingFilesThread::RefuseMarkedFiles(const QString &reason)
{
    const int mode = theApp.g_nListMode;
    QMutexLocker locker(&theApp.g_ResultsLock);
    // Every marked file of the current mode, outside the filtered list excepted, is noted with the
    // same reason and without any attempt to read it.
    for (auto it = theApp.g_EntryById.cbegin(); it != theApp.g_EntryById.cend(); ++it) {
        const DosDir &e = *it.value()->pEntry;
        if ((e.bAttributes & FatAttribute::Folder) || MarkOf(e, mode) != MarkState::Marked ||
            (mode == ListMode::FilteredList && !e.bInFilteredList))
            continue;
        // Noted once: a stop meeting the refusal reports what was not reached through NoteUnsaved.
        m_unsavedIds.insert(e.nId);
        m_unsaved.append(UnsavedEntry{e.nId, e.bMarkNormal, e.bMarkFileList, e.bMarkFiltered,
                                      WithoutLeadingDot(EntryName(e)), m_strDestination, reason});
        // m_nCurrentOrder is still 0 here, so all these notes share one key and keep the order of
        // the map.
        m_unsavedOrder.append(m_nCurrentOrder);
    }
    if (!m_unsaved.isEmpty()) {
        m_unsavedFolder = m_strDestination;
        m_unsavedReason = reason;
    }
}

// Records a file as not saved, at most once per id. A file already kept partly read is not also
// reported as unsaved.
void QSavingFilesThread::NoteUnsaved(const DosDir &entry, int error, const QString &reason)
{
    if (m_unsavedIds.contains(entry.nId) || m_keptIds.contains(entry.nId))
        return;
    m_unsavedIds.insert(entry.nId);
    // A given reason wins. Otherwise ECANCELED reads as the stopped reason, and any other error as
    // its library message.
    const QString why = !reason.isEmpty()    ? reason
                        : error == ECANCELED ? StoppedReason()
                                             : ErrorText(error);
    m_unsaved.append(UnsavedEntry{entry.nId, entry.bMarkNormal, entry.bMarkFileList, entry.bMarkFiltered,
                                  WithoutLeadingDot(EntryName(entry)), theApp.g_strRecoverDestPath, why});
    m_unsavedOrder.append(m_nCurrentOrder);
    // The first note sets the summary folder and reason. TellInSaveOrder replaces them later with
    // those of the earliest file in save order.
    if (m_unsavedReason.isEmpty()) {
        m_unsavedFolder = theApp.g_strRecoverDestPath;
        m_unsavedReason = why;
    }
    // An error the destination cannot recover from also ends the save.
    if (IsDestinationFatal(error))
        AbortOn(error);
}

void QSavingFilesThread::AbortOn(int error)
{
    // The first error is kept: if the save aborts on ENOSPC and then meets EIO, ENOSPC is what
    // gets reported.
    if (!m_bAbort)
        m_nAbortError = error;
    m_bAbort = true;
}

// Files the save saved whole were unmarked through UnmarkInEveryMode, so the files still Marked
// are the ones it never reached. Kept files are still marked too, but NoteUnsaved passes over
// them.
void QSavingFilesThread::KeepUnreachedFiles()
{
    // What a stop or a full destination kept the save from reaching was not written: it keeps its
    // marks and is reported with the files that failed.
    const QString why = m_bAbort && m_nAbortError ? ErrorText(m_nAbortError) : StoppedReason();
    // The reason is also stored on m_cut, which run completes with the written count and the
    // destination.
    m_cut.reason = why;
    const int mode = theApp.g_nListMode;
    QMutexLocker locker(&theApp.g_ResultsLock);
    for (const DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
        const DosDir &e = *ref->pEntry;
        if ((e.bAttributes & FatAttribute::Folder) || MarkOf(e, mode) != MarkState::Marked)
            continue;
        if (mode == ListMode::FilteredList && !e.bInFilteredList)
            continue;
        NoteUnsaved(e, 0, why);
    }
}

void QSavingFilesThread::NotePartlyRead(PartlyReadFile file)
{
    // The file is filed under the folder it was written to, and the current order is paired with
    // it for sorting.
    file.folder = theApp.g_strRecoverDestPath;
    m_partlyRead.append(std::move(file));
    m_partlyOrder.append(m_nCurrentOrder);
}

namespace {

// `list` in the order of `order` (its keys, one an item), items of one key as they came.
template<typename T> void SortByOrder(QList<T> &list, QList<uint64_t> &order)
{
    // A key list whose length differs from the items cannot be paired with them, and keys already
    // in order need no work. In both cases nothing changes.
    if (order.size() != list.size() || std::is_sorted(order.cbegin(), order.cend()))
        return;
    QList<qsizetype> at(list.size());
    std::iota(at.begin(), at.end(), 0);
    // For example, keys {3,1,3,2} give the positions {1,3,0,2} and the keys {1,2,3,3}. The first 3
    // stays ahead of the second because the sort is stable.
    std::stable_sort(at.begin(), at.end(), [&](qsizetype a, qsizetype b) { return order[a] < order[b]; });
    QList<T> sorted;
    QList<uint64_t> keys;
    for (const qsizetype i : std::as_const(at)) {
        sorted.append(list[i]);
        keys.append(order[i]);
    }
    list = std::move(sorted);
    order = std::move(keys);
}

} // namespace

void QSavingFilesThread::TellInSaveOrder()
{
    // Files finished in the second pass are told where the save met them, as all others.
    SortByOrder(m_unsaved, m_unsavedOrder);
    SortByOrder(m_kept, m_keptOrder);
    SortByOrder(m_partlyRead, m_partlyOrder);
    // The summary shown by run comes from the earliest unsaved file in save order.
    if (!m_unsaved.isEmpty()) {
        m_unsavedFolder = m_unsaved.first().folder;
        m_unsavedReason = m_unsaved.first().reason;
    }
}

void QSavingFilesThread::CountLost(uint64_t bytes)
{
    const uint32_t unit = std::max<uint32_t>(1, m_fileSectorBytes);
    // Bytes are rounded up to whole units: 1000 bytes with 512-byte sectors count as 2. The unit
    // is at least 1, so a zero size never divides.
    m_fileCount.cut += bytes / unit + (bytes % unit ? 1 : 0);
}

// Shows the file's name with the count saved so far; an empty name shows nothing.
void QSavingFilesThread::EmitLabel(const QString &name)
{
    if (!name.isEmpty())
        emit SetSectorReadLabel(name, ulong(g_nSavedFileCount.load()));
}

void QSavingFilesThread::EmitProgressPercent(uint64_t done, uint64_t total)
{
    if (total == 0)
        return;
    // For example, 50 of 200 gives 25.
    const int percent = done >= total ? 100 : int(double(done) * 100.0 / double(total));
    // A percent is sent only above 2, only when it has changed, and only while done is below
    // total, so 100 is never sent from here.
    if (percent > 2 && percent != m_nLastPercent && done < total) {
        m_nLastPercent = percent;
        emit SavingProgress(percent);
    }
}

// Opens the output for one file and resets every per-file counter, so each file starts its counts
// from zero. It returns nullptr with m_nCreateError set when no output could be prepared.
std::unique_ptr<QSavingFilesThread::OpenedOutput> QSavingFilesThread::CreateOutput(const QStringList &names)
{
    // -1 makes sure the first percent computed for the new file is sent.
    m_nLastPercent = -1;
    m_fileCount = CopyCount();
    m_passedOver.clear();
    m_fileSectorBytes = m_nSavingSectorSize;
    m_fileUnfollowed = 0;
    m_fileBeforeStructure = 0;
    m_fileTableEnd = 0;
    // The top folder's error is used, or EBADF when the stack is empty, so FinishOutput can say
    // why a missing output was refused.
    m_nCreateError = m_folderErrors.isEmpty() ? EBADF : m_folderErrors.last();
    if (m_folders.isEmpty() || !m_folders.last()->isValid() || names.isEmpty())
        return nullptr;
    // A folder with no error recorded would leave a refusal unexplained, so EIO is reported unless
    // the output is prepared, which clears it to 0 below.
    if (m_nCreateError == 0)
        m_nCreateError = EIO;
    auto output = std::make_unique<OpenedOutput>();
    output->folder = m_folders.last();
    // The savers' own names in order, then "-1", "-2"... before the first one's extension; a name
    // that is taken is never written over.
    const auto candidates = [names](int i, int lastError) -> QString {
        const qsizetype own = names.size();
        if (i < own)
            return names.at(i);
        // With the names {"a.jpg","b.jpg"}, attempts 0 and 1 use those names and attempt 2 gives
        // NumberedName("a.jpg", 1). Attempt 3 and later are made only if the attempt before failed
        // with EEXIST; any other error ends the search.
        if (i >= own + kMaxNumberedNames || (i > own && lastError != EEXIST))
            return QString();
        return SafeComponent(NumberedName(names.first(), int(i - own + 1)), QString());
    };
    // The file is made once something of it was read; until then its name is kept from the files
    // after it, as the name of every held file that is still to be made.
    const QString folder = theApp.g_strRecoverDestPath;
    // Compares only with held files in the same destination path whose output has not yet been
    // made.
    const auto taken = [this, folder](const QString &name) {
        return std::any_of(m_held.cbegin(), m_held.cend(), [&](const HeldFile &h) {
            return h.output && !h.output->file.isMade() && h.folderPath == folder && h.output->file.name() == name;
        });
    };
    // A nonzero error means no name could be used, and the caller receives nullptr with that
    // error.
    const int error = output->file.CreateLater(*output->folder, candidates, taken);
    if (error != 0) {
        m_nCreateError = error;
        return nullptr;
    }
    // When a wrapper is installed, FinishOutput and ConcludeOutput check its error before the
    // file's own.
    if (m_sinkWrapper)
        output->wrapped = m_sinkWrapper(output->file);
    m_nCreateError = 0;
    return output;
}

// True when some of the file was unreadable, cut or left unread while nothing was read, or the
// file was never made. A file with nothing lacking, even an empty one, gives false.
bool QSavingFilesThread::OnlyZerosStandFor(const CopyCount &count, const OutputFile &file)
{
    const bool lacking = count.unreadable != 0 || count.cut != 0 || count.unread != 0;
    return lacking && (count.read == 0 || !file.isMade());
}

// Closes a finished output, removes a failed one, or notes why a file was not saved, and returns
// whether the file now stands in the destination. With count false the caller does the counting
// and unmarking itself.
bool QSavingFilesThread::FinishOutput(std::unique_ptr<OpenedOutput> output, DosDir &entry, bool complete,
                                      bool count)
{
    // No output means CreateOutput refused the file. EIO is used when it recorded no error.
    if (!output) {
        NoteUnsaved(entry, m_nCreateError ? m_nCreateError : EIO);
        return false;
    }
    // The file is removed whenever the wrapper reports an error.
    const int sinkError = output->wrapped ? output->wrapped->Error() : 0;
    if (complete && sinkError == 0 && OnlyZerosStandFor(m_fileCount, output->file)) {
        // Zeros from the first byte to the last would stand for a file that was never read.
        output->file.Remove();
        NoteUnsaved(entry, 0, UnreadableReason());
        return false;
    }
    // A file all of whose bytes read as zeros (or an empty one) is made now.
    if (complete && sinkError == 0 && (output->file.isMade() || output->file.Make()) && output->file.Close()) {
        // The name is kept so that ConcludeOutput and ReadHeldFiles can pass it to their callback.
        m_lastFinished = output->file.name();
        TellWhatItLacks(m_lastFinished, entry, output->file.written());
        if (count) {
            ++g_nSavedFileCount;
            UnmarkInEveryMode(entry);
        }
        return true;
    }
    int error = sinkError ? sinkError : output->file.Error();
    // A file that is incomplete without any error is reported through ECANCELED, which NoteUnsaved
    // gives as the stopped reason.
    if (error == 0)
        error = ECANCELED;
    output->file.Remove();
    NoteUnsaved(entry, error);
    return false;
}

// Notes a saved file that lacks some of its data, with each shortfall in bytes. A file with
// nothing lacking is not noted, and unread sectors count only when a reason for them is given.
void QSavingFilesThread::TellWhatItLacks(const QString &name, const DosDir &entry, uint64_t saved,
                                         const QString &unreadWhy)
{
    if (m_fileCount.unreadable == 0 && m_fileCount.cut == 0 && m_fileUnfollowed == 0 &&
        m_fileBeforeStructure == 0 && m_fileTableEnd == 0 && (unreadWhy.isEmpty() || m_fileCount.unread == 0))
        return;
    const uint64_t unit = std::max<uint32_t>(1, m_fileSectorBytes);
    // Sectors times the unit, held at UINT64_MAX on overflow and capped at the file size (at least
    // 1). For example, 3 sectors of 512 for a 1000-byte file give 1000.
    const auto bytesOf = [&](uint64_t sectors) {
        const uint64_t bytes = sectors > UINT64_MAX / unit ? UINT64_MAX : sectors * unit;
        return sectors ? std::min<uint64_t>(bytes, std::max<uint64_t>(1, entry.nSize)) : 0;
    };
    // What the file lacks at its end is told from its size (the count is of whole sectors), less
    // what is told apart: no read failed there.
    const uint64_t apart = AddSaturating(m_fileBeforeStructure, m_fileTableEnd);
    const uint64_t missing = entry.nSize > saved ? entry.nSize - saved : 0;
    // When sectors were cut, the cut is the file's shortfall less the bytes told apart. For
    // example, size 10000, 6000 saved and 1000 apart give 3000. If the shortfall is no larger than
    // what is told apart, the sector count is converted instead.
    const uint64_t cut = m_fileCount.cut == 0 ? 0 : missing > apart ? missing - apart : bytesOf(m_fileCount.cut);
    PartlyReadFile file;
    file.name = name;
    file.zeroBytes = bytesOf(m_fileCount.unreadable);
    file.cutBytes = cut;
    file.savedBytes = saved;
    file.unfollowedBytes = m_fileUnfollowed;
    file.structureBytes = m_fileBeforeStructure;
    file.tableEndBytes = m_fileTableEnd;
    if (!unreadWhy.isEmpty() && m_fileCount.unread != 0) {
        file.unreadBytes = bytesOf(m_fileCount.unread);
        file.unreadReason = unreadWhy;
    }
    NotePartlyRead(file);
}

// Keeps a file of the second pass that could not be read to its end, under its own name, as far as
// it was read. It is counted as saved, yet stays marked.
void QSavingFilesThread::KeepUnfinished(std::unique_ptr<OpenedOutput> output, DosDir &entry, const QString &why,
                                        const std::function<void(const QString &)> &kept)
{
    // What the first pass wrote was closed whole when the file was held; a failed write since
    // leaves what was there.
    output->file.Close();
    if (!output->file.isMade()) {
        // Nothing of it but zeros was read, if anything: a file of only zeros under its name would
        // stand for one that was never read. It is not made and stays marked.
        output->file.Remove();
        NoteUnsaved(entry, 0, why);
        return;
    }
    output->file.Close();
    // The callback receives the name that was actually written, which may be a numbered one.
    const QString written = output->file.name();
    TellWhatItLacks(written, entry, output->file.written(), why);
    if (kept)
        kept(written);
    ++g_nSavedFileCount;
    // It stays marked: a later save reads it again.
    m_keptIds.insert(entry.nId);
    // m_keptIds keeps UncheckSavedEntries from unmarking it and NoteUnsaved from also reporting it
    // as unsaved.
    m_kept.append(UnsavedEntry{entry.nId, entry.bMarkNormal, entry.bMarkFileList, entry.bMarkFiltered,
                               WithoutLeadingDot(EntryName(entry)), theApp.g_strRecoverDestPath, why});
    m_keptOrder.append(m_nCurrentOrder);
}

// Copies one list of extents into the output and adds its counts to those of the current file. It
// returns true only on Done or ReadEnded.
bool QSavingFilesThread::CopyWithEngine(OpenedOutput &output, const CopyJob &job,
                                        const std::vector<CopyExtent> &extents, uint64_t *written, bool passOver)
{
    CopyCount count;
    CopyJob first = job;
    // With passOver, the stretches the copy skips are gathered in m_passedOver, and the job is
    // kept in m_passJob so that ConcludeOutput can hold the file.
    if (passOver) {
        first.passOver = &m_passedOver;
        m_passJob = job;
    }
    const CopyOutcome outcome = CopyExtents(first, extents, output.sink(), &count);
    // Later counts use the sector size of this copy's job.
    m_fileSectorBytes = job.sectorBytes;
    // The counts add up, so a file copied from several lists of extents is measured as a whole.
    m_fileCount += count;
    if (written)
        *written = count.written;
    return outcome == CopyOutcome::Done || outcome == CopyOutcome::ReadEnded;
}

// Either holds a complete file whose copy passed over stretches for the second pass, or finishes
// it now. It returns true when the file was held or saved.
bool QSavingFilesThread::ConcludeOutput(std::unique_ptr<OpenedOutput> output, DosDir &entry, bool complete,
                                        std::function<void(const QString &)> kept)
{
    // Moving the stretches out and clearing the list makes the next file start with none.
    std::vector<PassedOver> passed = std::move(m_passedOver);
    m_passedOver.clear();
    const bool sinkFailed = output && output->wrapped && output->wrapped->Error();
    // A file is held only if it is complete, a stretch was passed over, the wrapper reports no
    // error and the output could be suspended; otherwise it is finished at once.
    if (output && complete && !passed.empty() && !sinkFailed && output->file.Suspend()) {
        HeldFile held;
        held.folderPath = theApp.g_strRecoverDestPath;
        held.entry = &entry;
        held.job = m_passJob;
        // The second pass reads only the passed-over stretches: the direct reads, the further
        // extents and the collecting of skipped stretches are all dropped.
        held.job.direct = {};
        held.job.moreExtents = {};
        held.job.passOver = nullptr;
        held.job.stopping = [this] { return HeldReadingEnded(); };
        uint64_t total = 0;
        for (const PassedOver &p : passed)
            total = AddSaturating(total, p.bytes);
        // Progress in the second pass is measured against the bytes of the held stretches, for
        // example 4096 of 8192 read shows 50.
        held.job.progress = [this, total](uint64_t done) { EmitProgressPercent(done, total); };
        held.stretches = std::move(passed);
        held.count = m_fileCount;
        held.sectorBytes = m_fileSectorBytes;
        held.unfollowed = m_fileUnfollowed;
        held.beforeStructure = m_fileBeforeStructure;
        held.tableEnd = m_fileTableEnd;
        held.order = m_nCurrentOrder;
        // Held, the file is counted and unmarked only when ReadHeldFiles finishes it, or counted
        // when it is kept partly read.
        held.kept = std::move(kept);
        held.output = std::move(output);
        m_held.push_back(std::move(held));
        return true;
    }
    // count is false, so the callback sees the finished name before the file is counted and
    // unmarked here.
    if (!FinishOutput(std::move(output), entry, complete, false))
        return false;
    if (kept)
        kept(m_lastFinished);
    ++g_nSavedFileCount;
    UnmarkInEveryMode(entry);
    return true;
}

// An abort in the first pass is not part of this test, so held files that were already made are
// still read after the destination filled up.
bool QSavingFilesThread::HeldReadingEnded() const
{
    return theApp.g_bStop || m_bHeldRefused;
}

// Second pass over the held files, each in the order it was held. Each one gets back its folder,
// path, counters and order as they were when it was held. It ends up saved whole, kept as far as
// it was read, or noted as not saved.
void QSavingFilesThread::ReadHeldFiles()
{
    // A destination that took no more files ended the first pass, but what the held files made so
    // far need is written over their own bytes: they are read into still. One still to be made
    // would need room: it is not read. The user's stop, or a write the destination refuses here,
    // ends the reading: every held file from there on is kept as far as it was read.
    for (size_t next = 0; next < m_held.size(); ++next) {
        HeldFile &h = m_held[next];
        DosDir &e = *h.entry;
        m_nCurrentOrder = h.order;
        // The folder is pushed with error 0 because its handle was already open in the first pass.
        m_folders.append(h.output->folder);
        m_folderErrors.append(0);
        theApp.g_strRecoverDestPath = h.folderPath;
        m_nLastPercent = -1;
        m_fileCount = h.count;
        m_fileSectorBytes = h.sectorBytes;
        m_fileUnfollowed = h.unfollowed;
        m_fileBeforeStructure = h.beforeStructure;
        m_fileTableEnd = h.tableEnd;
        // Counts every held stretch as unread, so that TellWhatItLacks reports the stretches when
        // the file is kept without being read further.
        const auto allUnread = [&] {
            for (const PassedOver &p : h.stretches)
                m_fileCount.unread += p.sectors;
        };
        std::unique_ptr<OpenedOutput> output = std::move(h.output);
        QString unreadWhy;
        bool whole = false;
        if (HeldReadingEnded()) {
            allUnread();
            unreadWhy = theApp.g_bStop ? StoppedReason() : ErrorText(m_nHeldRefusedError);
        } else if (m_bAbort && !output->file.isMade()) {
            // After an abort, a held file whose output was never made would need room in the
            // destination, so it is not read and is noted as not saved.
            NoteUnsaved(e, m_nAbortError);
        } else {
            EmitLabel(WithoutLeadingDot(EntryName(e)));
            emit FileSavingStart(h.folderPath);
            // ESTALE or ENOENT means the file under that name is no longer the one the first pass
            // left.
            const int reopened = output->file.Reopen();
            if (reopened == ESTALE || reopened == ENOENT) {
                // Not the file the first pass left: it is left alone, and not told saved.
                output.reset();
                NoteUnsaved(e, 0, ChangedReason());
            } else if (reopened != 0) {
                // Any other reopen error keeps the file as the first pass left it, with that error
                // as the reason.
                allUnread();
                unreadWhy = ErrorText(reopened);
            } else {
                CopyCount count;
                const CopyOutcome outcome = ReadPassedOver(h.job, h.stretches, output->sink(), &count);
                m_fileCount += count;
                // Only Done counts as whole here; ReadEnded leaves the file to be kept partly
                // read.
                whole = outcome == CopyOutcome::Done;
                if (outcome == CopyOutcome::WriteFailed) {
                    const int sinkError = output->wrapped ? output->wrapped->Error() : 0;
                    // The error comes from the wrapper first, then from the file, and is EIO when
                    // neither has one.
                    const int error = sinkError ? sinkError : output->file.Error() ? output->file.Error() : EIO;
                    unreadWhy = ErrorText(error);
                    if (IsDestinationFatal(error)) {
                        // The destination takes no more: the held files after it are kept as
                        // their first pass left them.
                        m_bHeldRefused = true;
                        m_nHeldRefusedError = error;
                        AbortOn(error);
                    }
                } else if (!whole) {
                    unreadWhy = theApp.g_bStop ? StoppedReason() : ErrorText(m_nHeldRefusedError);
                }
            }
        }
        // count is false, so the callback sees the finished name before the file is counted and
        // unmarked.
        if (whole) {
            if (FinishOutput(std::move(output), e, true, false)) {
                if (h.kept)
                    h.kept(m_lastFinished);
                ++g_nSavedFileCount;
                UnmarkInEveryMode(e);
            }
        } else if (output && !unreadWhy.isEmpty()) {
            // A file whose output was reset, or that was noted as not saved, has no reason set and
            // is left alone.
            KeepUnfinished(std::move(output), e, unreadWhy, h.kept);
        }
        // The folder is popped so the stack is as it was before this file.
        m_folders.removeLast();
        m_folderErrors.removeLast();
    }
    // The list is emptied and the path set back to the destination.
    m_held.clear();
    theApp.g_strRecoverDestPath = m_strDestination;
}

// Sets the access and write times of a saved file in the folder at the top of the stack. The times
// come from the entry, in the format of the source's file system; other sources get none.
void QSavingFilesThread::SetFileTimesFromEntry(const QString &name, const DosDir &entry)
{
    if (m_folders.isEmpty())
        return;
    std::optional<QDateTime> write;
    std::optional<QDateTime> access;
    // FAT gives a write time only when its date or time is nonzero.
    if (m_bFat) {
        if (entry.dwModifyDate != 0 || entry.dwModifyTime != 0) {
            SystemTime t;
            FatDateTimeToSystemTime(t, entry.dwModifyTime, entry.dwModifyDate);
            write = LocalMoment(t);
        }
        // FAT12 and FAT16 keep no access time worth giving; FAT32 gets the write time.
        const uint8_t kind = m_activeClusterSource ? m_activeClusterSource->FatKind() : FatKindCode::Fat16;
        // The FAT kind comes from the cluster source; without one, Fat16 is assumed and no access
        // time is set.
        if (kind == FatKindCode::Fat32)
            access = write;
    } else if (m_bExFat) {
        SystemTime t;
        // exFAT uses only dwModifyDate, through the DOS conversion; a zero date or a failed
        // conversion leaves both times unset.
        if (entry.dwModifyDate != 0 && DosDateTimeToSystemTime(t, entry.dwModifyDate))
            write = LocalMoment(t);
        access = write;
    } else if (m_bNtfs) {
        SystemTime t;
        // For NTFS, dwModifyTime and dwModifyDate are the two parts of one file time.
        if ((entry.dwModifyTime != 0 || entry.dwModifyDate != 0) &&
            FileTimePartsToSystemTime(t, entry.dwModifyTime, entry.dwModifyDate)) {
            // The NTFS moment is built as UTC rather than through LocalMoment. Milliseconds are
            // reduced mod 1000 so an out-of-range value cannot invalidate the time.
            const QDateTime moment(QDate(t.wYear, t.wMonth, t.wDay),
                                   QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds % 1000), Qt::UTC);
            if (moment.isValid())
                write = moment;
        }
        access = write;
    } else {
        return;
    }
    // Times left unset are passed as nullopt.
    SetFileTimesAt(*m_folders.last(), name, access, write);
}

// Sets both the access and the write time from a date given as text; an empty text or an invalid
// parse sets nothing.
void QSavingFilesThread::SetFileTimesFromText(const QString &name, const QString &dateText)
{
    if (m_folders.isEmpty() || dateText.isEmpty())
        return;
    SystemTime t;
    ParseDateTimeText(t, dateText);
    const std::optional<QDateTime> moment = LocalMoment(t);
    if (moment)
        SetFileTimesAt(*m_folders.last(), name, moment, moment);
}
