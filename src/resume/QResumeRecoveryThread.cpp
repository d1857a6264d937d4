#include "resume/QResumeRecoveryThread.h"

#include "carving/RawFileSys.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "resume/EntryPlacer.h"
#include "resume/ScannerStateIO.h"
#include "resume/SourceIdentity.h"
#include "scanners/ScanWorkers.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatChainLengths.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// How long a raw folder waits for the window to take it, as the raw scan waits.
constexpr std::chrono::seconds kTreeAckWait{5};

// The source entry the last resume rebuilt: the selected drive, outside the drive list.
DriveEntry *g_pRebuiltSource = nullptr;

// Progress counter of the entry loops; it runs on from one resume to the next.
uint32_t g_nResumeProgress = 0;

QString ImageFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QByteArray CText(const char *field, size_t size)
{
    return QByteArray(field, qsizetype(strnlen(field, size)));
}

bool ListHoldsImage(const QString &path)
{
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next)
        if ((e->Kind == FixedDiskImage || e->Kind == VolumeImage || e->Kind == RemovableDiskImage ||
             e->Kind == OpticalImage) &&
            FieldText(e->Path) == path)
            return true;
    return false;
}

bool SameSourceEntry(const DriveEntry &saved, const SavedDriveInfo &info, const DriveEntry &live)
{
    if (live.Kind != saved.Kind)
        return false;
    switch (saved.Kind) {
    case FixedDisk: {
        DiskDetail disk;
        info.diskDetail(disk);
        const DiskDetail *l = DiskDetailOf(&live);
        return l && l->Identity && l->TotalSectors == disk.TotalSectors &&
               CText(l->Identity->Model, sizeof l->Identity->Model) == CText(info.model().constData(), 41) &&
               CText(l->Identity->Serial, sizeof l->Identity->Serial) == CText(info.serial().constData(), 21);
    }
    case RemovableDisk: {
        // Its place among the removable disks ("Drive n"), its size and, when one was saved, its
        // serial: another stick of the same size in the same port is not it.
        DiskDetail disk;
        info.diskDetail(disk);
        const DiskDetail *l = DiskDetailOf(&live);
        if (!l || l->TotalSectors != disk.TotalSectors || FieldText(live.Name) != FieldText(saved.Name) ||
            FieldText(live.SizeText, sizeof live.SizeText) !=
                FieldText(saved.SizeText, sizeof saved.SizeText))
            return false;
        const QByteArray serial = CText(info.serial().constData(), 21);
        if (serial.isEmpty())
            return true;
        DiskIdentity asked;
        const DiskIdentity *identity = l->Identity;
        if (!identity && RemovableDiskIdentity(l->DriveNumber, asked))
            identity = &asked;
        return identity && CText(identity->Serial, sizeof identity->Serial) == serial;
    }
    case Volume:
    case OpticalDrive: {
        VolumeDetail v;
        info.volumeDetail(v);
        const VolumeDetail *l = VolumeDetailOf(&live);
        // Device numbers are given out afresh at every start: the volume is known by its place on
        // its disk, its size and its label, and then read through the live entry's number.
        return l && l->StartSector == v.StartSector && l->EndSector == v.EndSector &&
               (saved.Kind == OpticalDrive ? l->TotalBytes == v.TotalBytes
                                           : l->TotalSectors == v.TotalSectors) &&
               FieldText(l->Label) == FieldText(v.Label);
    }
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage: {
        if (ImageFileName(FieldText(live.Path)) != ImageFileName(FieldText(saved.Path)) ||
            FieldText(live.SizeText, sizeof live.SizeText) !=
                FieldText(saved.SizeText, sizeof saved.SizeText))
            return false;
        // An image made again under the same name carries another date.
        const QString savedDate = FieldText(saved.CreatedText);
        if (!savedDate.isEmpty() && FieldText(live.CreatedText) != savedDate)
            return false;
        if (saved.Kind == ImageVolume) {
            // Several volumes of one image share its name and may share a size.
            VolumeDetail v;
            info.volumeDetail(v);
            const VolumeDetail *l = VolumeDetailOf(&live);
            return l && l->StartSector == v.StartSector && l->TotalSectors == v.TotalSectors;
        }
        return true;
    }
    default:
        return false;
    }
}

// The sector count of the range a restored scanner walks: stored for volumes read from an image,
// else the volume's own.
uint64_t RestoredRangeSectors(const ScannerState &state, uint8_t kind, const VolumeDetail &volume)
{
    if (ScanStateHasRangeSectors(kind)) {
        switch (state.Kind) {
        case ScanStateKind::Fat:
            return state.Fat.RangeSectors;
        case ScanStateKind::ExFat:
            return state.ExFat.RangeSectors;
        case ScanStateKind::Ntfs:
            return state.Ntfs.RangeSectors;
        case ScanStateKind::None:
            return 0;
        }
    }
    if (kind == OpticalDrive && volume.TotalSectors == 0)
        return volume.TotalBytes / 512;
    return volume.TotalSectors;
}

// A disk image that still lies at its saved path is put into the drive list.
void AddSavedImage(const SavedDriveInfo &saved)
{
    const QString savedPath = saved.path();
    if (savedPath.endsWith(QLatin1String(".img")) && QFileInfo(savedPath).isFile() &&
        !ListHoldsImage(savedPath))
        AddImageFileEntry(savedPath);
}

// Hands every entry of the drive list that matches the saved record to `visit`, in list order,
// until it returns true.
void ForEachSavedSourceCandidate(const SavedDriveInfo &saved, const std::function<bool(DriveEntry *)> &visit)
{
    DriveEntry savedEntry;
    DeserializeDriveEntry(saved.Bytes.data() + ScanInfoLayout::Entry, DriveLayout::DriveEntrySize,
                          savedEntry);
    for (DriveEntry *live = g_pDriveList; live; live = live->Next)
        if (SameSourceEntry(savedEntry, saved, *live) && visit(live))
            return;
}

// An image found as the source is read in image mode.
void SelectImageMode(uint8_t kind, const QString &path)
{
    if (kind >= FixedDiskImage && kind <= RemovableDiskImage) {
        theApp.g_strImagePath = path;
        theApp.g_bImageMode = 1;
    }
}

void SelectImageMode(const DriveEntry &live)
{
    SelectImageMode(live.Kind, FieldText(live.Path));
}

// The file ends before or inside the entry count: a file cut there. Every writer writes the count,
// 0 for a scan that found nothing, so a file without one is never a whole scan.
bool EntryCountCut(const ScanInfoReader &reader)
{
    return reader.bytesLeft() < sizeof(uint32_t);
}

template<typename Scanner> Scanner *EnsureScanner(Scanner *&slot)
{
    if (!slot) {
        slot = new Scanner;
        if (QCoreApplication *app = QCoreApplication::instance())
            slot->moveToThread(app->thread());
    }
    return slot;
}

} // namespace

QResumeRecoveryThread::QResumeRecoveryThread(QObject *parent)
    : QThread(parent)
    , m_pRaw(std::make_unique<RawFileSys>())
{
}

QResumeRecoveryThread::~QResumeRecoveryThread()
{
    m_wake.wakeAll();
    wait();
}

void QResumeRecoveryThread::Start(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    if (std::exchange(m_bCheckRun, false)) {
        // The check's last signal is out: its thread only ends.
        lock.unlock();
        wait();
        lock.relock();
    }
    m_strPath = path;
    if (isRunning()) {
        theApp.RaiseStop(m_nStopRun);
        m_wake.wakeOne();
        return;
    }
    m_nStopRun = theApp.OpenStopRun();
    start(QThread::LowPriority);
}

QString QResumeRecoveryThread::Path() const
{
    QMutexLocker lock(&m_mutex);
    return m_strPath;
}

bool QResumeRecoveryThread::StartCheck(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    if (isRunning())
        return false;
    m_strPath = path;
    m_bCheckRun = true;
    start(QThread::LowPriority);
    return true;
}

void QResumeRecoveryThread::run()
{
    QMutexLocker lock(&m_mutex);
    const bool check = m_bCheckRun;
    const uint64_t run = m_nStopRun;
    const QString path = m_strPath;
    lock.unlock();
    if (check) {
        emit SourceChecked(CheckScanInfoSource(path));
        return;
    }
    RunOnce(path);
    theApp.CloseStopRun(run);
}

void QResumeRecoveryThread::RunOnce(const QString &path)
{
    // The results read back are not those of the last scan: what it found unreadable is not theirs.
    SourceReadLog::Forget();
    theApp.g_bBusy = 1;
    m_bNotWhole = false;
    if (!theApp.g_bStop) {
        // The source stays open while the saved scan is read back, and no longer.
        const DeviceTable::KeepOpen keepOpen;
        ReadScanInfoFile(path);
    }
    emit HideMacFileSysWidget(
        FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, theApp.g_nFoldersFound));
    if (theApp.g_bStop) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit OnRawRecoveryWidgetHide();
        emit ShowRootDirChild();
        // A list cut short has been told as such: it is no whole scan, and "no data" would only stand
        // in front of what was told. (After a refused file the window is empty, and an empty window
        // reports no data after the refusal.)
        if (m_bNotWhole) {
            emit CheckIfNothingListed();
        } else {
            emit CheckIfNoDataFound();
            emit CompleteProcess();
        }
    }
    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
}

bool QResumeRecoveryThread::CheckScanInfoSource(const QString &path)
{
    {
        // What an earlier check found is not this one's answer.
        QMutexLocker lock(&m_mutex);
        m_checked.reset();
    }
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ScanInfoReader reader(file);
    QString date;
    SavedDriveInfo saved;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok)
        return false;
    // A file whose source or scanner block is damaged is never resumed; said here, since no worker
    // starts to say it.
    if (reader.ReadDriveInfo(saved) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(saved, state) != ScanInfoReader::Result::Ok || EntryCountCut(reader)) {
        emit ErrorInFile(ScanInfoInvalidText());
        return false;
    }
    m_Saved = saved;
    g_strScanInfoSource = saved.displayName();
    SourceMatch match = SourceMatch::Absent;
    BootLayout layout;
    UnconfirmedReason why = UnconfirmedReason::None;
    RefusalReason refused = RefusalReason::None;
    if (DriveEntry *live = FindConnectedSource(saved, state, &layout, &match, &why, &refused)) {
        // The worker takes this source without reading its boot sectors again.
        QMutexLocker lock(&m_mutex);
        m_checked = CheckedSource{path, CopyFoundSource(*live), layout, why};
        return true;
    }
    EmitSourceRefused(match, refused);
    return false;
}

void QResumeRecoveryThread::EmitSourceRefused(SourceMatch match, RefusalReason refused)
{
    if (match == SourceMatch::Undecided)
        emit ErrorInFile(MediaUndecidedText());
    else if (match == SourceMatch::NotTold)
        emit ErrorInFile(MediumNotToldText(refused));
    else if (match == SourceMatch::OtherMedium)
        emit HintForOtherMedium(g_strScanInfoSource);
    else
        emit HintForConnectDrive(g_strScanInfoSource);
}

DriveEntry *QResumeRecoveryThread::FindConnectedSource(const SavedDriveInfo &saved, const ScannerState &state,
                                                       BootLayout *layout, SourceMatch *match,
                                                       UnconfirmedReason *why, RefusalReason *refused)
{
    if (layout)
        *layout = BootLayout();
    if (match)
        *match = SourceMatch::Absent;
    if (why)
        *why = UnconfirmedReason::None;
    if (refused)
        *refused = RefusalReason::None;
    AddSavedImage(saved);
    theApp.g_bImageMode = 0;
    // Of the entries that match the saved record, the one whose fingerprint is the saved one,
    // wherever it is listed. Failing that, the one that could not be confirmed, told to the user;
    // several such are not told apart.
    struct Candidate
    {
        DriveEntry *entry = nullptr;
        BootLayout layout;
        UnconfirmedReason why = UnconfirmedReason::None;
    };
    Candidate taken, unconfirmed;
    int unconfirmedCount = 0;
    // Where one refused entry was not told as another volume, the user is told only what was seen.
    RefusalReason notTold = RefusalReason::None;
    ForEachSavedSourceCandidate(saved, [&](DriveEntry *live) {
        const VolumeDetail *volume = VolumeDetailOf(live);
        const uint64_t range = volume ? RestoredRangeSectors(state, live->Kind, *volume) : 0;
        Candidate candidate;
        candidate.entry = live;
        RefusalReason reason = RefusalReason::None;
        switch (
            CompareConnectedSource(saved, state, *live, range, candidate.layout, &candidate.why, &reason)) {
        case SourceVerdict::Same:
            taken = candidate;
            return true;
        case SourceVerdict::Unconfirmed:
            if (unconfirmedCount++ == 0)
                unconfirmed = candidate;
            return false;
        case SourceVerdict::Other:
            if (reason != RefusalReason::OtherVolume && notTold == RefusalReason::None)
                notTold = reason;
            if (match)
                *match = notTold != RefusalReason::None ? SourceMatch::NotTold : SourceMatch::OtherMedium;
            return false;
        }
        return false;
    });
    if (!taken.entry && unconfirmedCount > 1) {
        if (match)
            *match = SourceMatch::Undecided;
        return nullptr;
    }
    if (!taken.entry)
        taken = unconfirmed;
    if (!taken.entry) {
        if (refused)
            *refused = notTold != RefusalReason::None ? notTold : RefusalReason::OtherVolume;
        return nullptr;
    }
    if (match)
        *match = SourceMatch::Found;
    if (layout)
        *layout = taken.layout;
    if (why)
        *why = taken.why;
    SelectImageMode(*taken.entry);
    return taken.entry;
}

QResumeRecoveryThread::FoundSource QResumeRecoveryThread::CopyFoundSource(const DriveEntry &live)
{
    FoundSource found;
    found.kind = live.Kind;
    found.path = FieldText(live.Path);
    found.name = FieldText(live.Name);
    if (const VolumeDetail *volume = VolumeDetailOf(&live)) {
        found.hasVolume = true;
        found.ioDrive = volume->IoDrive;
        found.letter = volume->Letter;
        found.rootPath = FieldText(volume->RootPath);
    }
    if (const DiskDetail *disk = DiskDetailOf(&live)) {
        found.hasDisk = true;
        found.driveNumber = disk->DriveNumber;
    }
    return found;
}

DriveEntry *QResumeRecoveryThread::FindSavedSource(const SavedDriveInfo &saved)
{
    AddSavedImage(saved);
    theApp.g_bImageMode = 0;
    DriveEntry *found = nullptr;
    ForEachSavedSourceCandidate(saved, [&](DriveEntry *live) {
        found = live;
        return true;
    });
    if (found)
        SelectImageMode(*found);
    return found;
}

void QResumeRecoveryThread::ResetScanState()
{
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            delete ref;
        theApp.g_EntryById.clear();
        theApp.g_ChildrenByParent.clear();
        theApp.g_ParentById.clear();
        theApp.g_FoundSectors.clear();
        theApp.g_BadSectorList.clear();
        theApp.g_NameById.clear();
        theApp.g_TypesByCategory.clear();
        theApp.g_CategorySet.clear();
        theApp.g_EntriesByType.clear();
        theApp.g_EntryIds.clear();
        theApp.g_TypeIdList.clear();
        theApp.g_PreviewCandidates.clear();
        theApp.g_FileTypeIdByExtension.clear();
    }
    FreeFolderCounts();
    // A page closed since the last scan may have deleted the scanners: they are made again.
    EnsureScanner(theApp.g_pDosPartition)->Reset();
    EnsureScanner(theApp.g_pExFat)->Reset();
    EnsureScanner(theApp.g_pNtfs)->FreeLists();
}

bool QResumeRecoveryThread::CountFileInFolder(uint64_t folderId)
{
    for (FolderCountNode *node = theApp.g_pFolderCountsHead; node; node = node->pNext) {
        if (node->nFolderId == folderId) {
            ++node->nCount;
            return true;
        }
    }
    return false;
}

void QResumeRecoveryThread::ReadScanInfoFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        emit ErrorInFile(ScanInfoOpenErrorText());
        return;
    }
    ScanInfoReader reader(file);
    QString date;
    SavedDriveInfo saved;
    ScannerState state;
    // A damaged header, source or scanner block is never used: nothing of the results is touched.
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(saved) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(saved, state) != ScanInfoReader::Result::Ok || EntryCountCut(reader)) {
        emit ErrorInFile(ScanInfoInvalidText());
        return;
    }
    m_Saved = saved;
    g_strScanInfoSource = saved.displayName();

    theApp.g_nFoldersFound = 0;
    theApp.g_nFilesFound = 0;
    theApp.g_nTotalBytesFound = 0;
    theApp.g_nFoundCount = 0;
    g_pCurrentScanResults = theApp.g_pScanResults;
    ResetScanState();
    // What a scan learned of its medium is not this file's.
    ScannedSource::Begin();

    BootLayout layout;
    FoundSource found;
    UnconfirmedReason unconfirmed = UnconfirmedReason::None;
    std::optional<CheckedSource> checked;
    {
        QMutexLocker lock(&m_mutex);
        checked.swap(m_checked);
    }
    if (checked && checked->path == path) {
        // The page's check found it a moment ago: its boot sectors are not read a second time. What
        // it found is a copy, whatever list the window's thread has swapped in since.
        found = checked->source;
        layout = checked->layout;
        unconfirmed = checked->unconfirmed;
        theApp.g_bImageMode = 0;
        SelectImageMode(found.kind, found.path);
    } else {
        SourceMatch match = SourceMatch::Absent;
        RefusalReason refused = RefusalReason::None;
        const DriveEntry *live = FindConnectedSource(saved, state, &layout, &match, &unconfirmed, &refused);
        if (!live) {
            EmitSourceRefused(match, refused);
            return;
        }
        found = CopyFoundSource(*live);
    }
    // Taken, but not confirmed as the scanned medium: the user is told before anything is listed, and
    // the window's connection holds the run here until the notice is answered.
    if (unconfirmed != UnconfirmedReason::None)
        emit ErrorInFile(MediumUnconfirmedText(unconfirmed));
    // Saved again, these results keep the identity of the medium they were scanned from.
    ScannedSource::Restore(SavedIdentity(saved));

    // The source again as the selected drive, read through the device it has now and named as the
    // drive list names that device (letters and device numbers are given out afresh at every start).
    DriveEntry *rebuilt = saved.MakeDriveEntry();
    if (VolumeDetail *v = VolumeDetailOf(rebuilt); v && found.hasVolume) {
        v->IoDrive = found.ioDrive;
        v->Letter = found.letter;
        SetFieldText(v->RootPath, found.rootPath);
    }
    if (DiskDetail *d = DiskDetailOf(rebuilt); d && found.hasDisk)
        d->DriveNumber = found.driveNumber;
    if (!found.name.isEmpty()) {
        SetFieldText(rebuilt->Name, found.name);
        rebuilt->NameBytes = uint32_t(2 * FieldText(rebuilt->Name).size());
    }
    if (theApp.g_bImageMode) {
        SetFieldText(rebuilt->Path, found.path);
        rebuilt->PathBytes = uint32_t(2 * found.path.size());
    }
    if (g_pSelectedDrive == g_pRebuiltSource)
        g_pSelectedDrive = nullptr;
    FreeDriveEntry(g_pRebuiltSource);
    g_pRebuiltSource = rebuilt;
    g_pSelectedDrive = rebuilt;
    // The sector size a scan of this kind works in.
    const bool optical = rebuilt->Kind == OpticalDrive || rebuilt->Kind == OpticalImage;
    theApp.g_nScanSectorSize = optical && state.Kind == ScanStateKind::None ? 2048 : 512;

    emit ResumeRecoveryInitialSettings();
    theApp.g_bScanInfoSaved = 1;
    // g_bStop is left as it is: the run started with it lowered, and a stop the user has asked for
    // since is this run's.
    theApp.g_bBusy = 1;

    if (state.Kind != ScanStateKind::None) {
        emit FileTypeVisible(true);
        // A scanner block that does not fit the volume is a damaged file; a table that could not
        // be copied again is this machine's failure, and is told as such.
        int tableError = 0;
        bool layoutConfirmed = true;
        if (!RestoreScanner(state, *rebuilt, layout, tableError, layoutConfirmed)) {
            emit ErrorInFile(tableError ? TableNotRebuiltText(tableError) : ScanInfoInvalidText());
            return;
        }
        // The entries are listed all the same: the user is told that what is saved may be wrong.
        if (!layoutConfirmed)
            emit ErrorInFile(LayoutUnconfirmedText());
        const ScanResultsSink::FsCode fsCode = state.Kind == ScanStateKind::Fat     ? ScanResultsSink::FsFat
                                               : state.Kind == ScanStateKind::ExFat ? ScanResultsSink::FsExFat
                                                                                    : ScanResultsSink::FsNtfs;
        ReadFileSystemEntries(reader, fsCode);
    } else {
        emit FileTypeVisible(false);
        ReadRawEntries(reader);
    }
}

bool QResumeRecoveryThread::RestoreScanner(const ScannerState &state, const DriveEntry &rebuilt,
                                           const BootLayout &layout, int &tableError, bool &layoutConfirmed)
{
    tableError = 0;
    layoutConfirmed = true;
    const VolumeDetail *volume = VolumeDetailOf(&rebuilt);
    if (!volume)
        return false;
    const uint64_t first = rebuilt.Kind == VolumeImage ? 0 : volume->StartSector;
    const uint64_t sectors = RestoredRangeSectors(state, rebuilt.Kind, *volume);
    switch (state.Kind) {
    case ScanStateKind::Fat:
        return ImportScannerState(*EnsureScanner(theApp.g_pDosPartition), state.Fat, first, sectors, &layout,
                                  &layoutConfirmed);
    case ScanStateKind::ExFat:
        return ImportScannerState(*EnsureScanner(theApp.g_pExFat), state.ExFat, first, sectors, QString(),
                                  &tableError, &layout, &layoutConfirmed);
    case ScanStateKind::Ntfs:
        return ImportScannerState(*EnsureScanner(theApp.g_pNtfs), state.Ntfs, first, sectors);
    case ScanStateKind::None:
        break;
    }
    return false;
}

void QResumeRecoveryThread::ReadFileSystemEntries(ScanInfoReader &reader, ScanResultsSink::FsCode fsCode)
{
    const uint32_t count = reader.ReadEntryCount();
    emit ResumeMaxProgress(count);
    uint32_t read = 0;
    uint32_t index = 0;
    ScanResultsSink *sink = g_pCurrentScanResults;
    // Many files may point into one chain of the copied table: what one walk learns serves the rest.
    std::unique_ptr<ExFatChainLengths> chains;
    bool tableFailed = false;
    std::u16string name;
    const auto place = [&](SavedEntry &entry) {
        if (theApp.g_bStop)
            return false;
        DosDir &record = entry.Record;
        const bool folder = record.bAttributes & FatAttribute::Folder;
        // The file keeps no flag for a fragmented exFAT file: without it the file would be saved as
        // one run of clusters, with the bytes of other files in its gaps. A chain that fits the size
        // is followed; so is a broken one (a loop, a link out of the heap or into the volume's own
        // structures, a jump and then an early end), which is saved as far as it is sound and told.
        if (!folder && fsCode == ScanResultsSink::FsExFat && !record.bDeleted && !record.bSignatureFound &&
            theApp.g_pExFat) {
            if (!chains)
                chains = std::make_unique<ExFatChainLengths>(*theApp.g_pExFat);
            const std::optional<bool> fits = chains->FileFollowsChain(record.nStart, record.nSize);
            // A stop cut the walk short, or an entry of the copied table did not read: the file's
            // layout is not known, so the hand-over ends before it, as it would at the next entry.
            if (!fits) {
                tableFailed = !theApp.g_bStop;
                return false;
            }
            record.bAllocFlag = *fits ? 1 : 0;
        }
        ++theApp.g_nFoundCount;
        if (folder) {
            ++theApp.g_nFoldersFound;
        } else {
            ++theApp.g_nFilesFound;
            AddSaturating(theApp.g_nTotalBytesFound, record.nSize);
        }
        record.pDateText = entry.DateText.isEmpty() ? nullptr : DosDirDateText(entry.DateText);
        name.assign(reinterpret_cast<const char16_t *>(entry.Name.utf16()), size_t(entry.Name.size()));
        const ScanResultsSink::EntryKind kind =
            record.bSignatureFound ? ScanResultsSink::KindCarved : ScanResultsSink::KindWalked;
        if (sink)
            sink->AddFoundEntry(&record, name.c_str(), fsCode, kind);
        if (++g_nResumeProgress % 2048 == 0) {
            g_nResumeProgress = 0;
            emit ResumeProgress(ulong(index), RawFileSys::GetFoundSummary());
        }
        return true;
    };
    // An entry whose folder comes later in the file (a second name of a file, as earlier versions
    // saved it) waits for it; one whose folder never comes is listed where the scan lists what lost
    // its folder.
    EntryPlacer placer(fsCode, place);
    bool rootMade = false;
    SavedEntry entry;
    for (; index < count && !placer.Ended(); ++index) {
        if (theApp.g_bStop)
            break;
        if (!reader.ReadEntry(entry))
            break;
        ++read;
        if (!rootMade) {
            rootMade = true;
            ++theApp.g_nFoldersFound;
            theApp.g_nFoundCount = 1;
            if (sink)
                sink->CreateRootEntry(fsCode);
            placer.RootPlaced();
            // Only the root's own record stands for it; any other first record is inserted.
            if (entry.Record.nId == EntryPlacer::RootId(fsCode))
                continue;
        }
        placer.Take(entry);
    }
    if (!placer.Ended() && !theApp.g_bStop)
        placer.PlaceWaiting();
    // The user asked for a stop; a list cut short by a failed read of the table is told.
    if (tableFailed) {
        m_bNotWhole = true;
        emit ErrorInFile(ChainTableUnreadableText());
        return;
    }
    NoteMissingEntries(read, count);
    if (placer.Refused() && !theApp.g_bStop) {
        m_bNotWhole = true;
        emit ErrorInFile(EntriesRefusedText(placer.Refused(), count));
    }
}

void QResumeRecoveryThread::ReadRawEntries(ScanInfoReader &reader)
{
    const uint32_t count = reader.ReadEntryCount();
    emit ResumeMaxProgress(count);
    uint32_t read = 0;
    bool rootMade = false;
    SavedEntry entry;
    for (uint32_t index = 0; index < count; ++index) {
        // A stop (or the window closing) ends the hand-over at the next entry, as for a file
        // system: every folder left would otherwise wait for a window that is going away.
        if (theApp.g_bStop)
            break;
        if (!reader.ReadEntry(entry))
            break;
        ++read;
        DosDir &record = entry.Record;
        record.pDateText = entry.DateText.isEmpty() ? nullptr : DosDirDateText(entry.DateText);
        if (record.bAttributes & FatAttribute::Folder) {
            const uint64_t id = record.nId;
            const bool categoryFolder = id == RawCategoryFolderIdPhoto || id == RawCategoryFolderIdAudio ||
                                        id == RawCategoryFolderIdVideo;
            if (!rootMade) {
                rootMade = true;
                emit m_pRaw->CreateDirTreeRootItem();
            }
            // The root (under parent 0) and the three category folders are made by the window
            // with the root and on demand; the type folders are handed over as the scan does.
            if (!categoryFolder && record.nParentId != 0) {
                const uint64_t parent = record.nParentId;
                const char category = parent == RawCategoryFolderIdAudio   ? 2
                                      : parent == RawCategoryFolderIdVideo ? 3
                                                                           : 1;
                ++theApp.g_nFoundCount;
                ++theApp.g_nFoldersFound;
                theApp.g_bTreeItemAdded = 0;
                emit m_pRaw->AddDirToTree(&record, entry.Name, category);
                if (!theApp.g_bStop)
                    theApp.WaitTreeItem(kTreeAckWait);
            }
            emit m_pRaw->FileFoundForPID(QString());
        } else {
            ++theApp.g_nFoundCount;
            QMutexLocker lock(&theApp.g_ResultsLock);
            if (!theApp.g_EntryById.contains(record.nId)) {
                auto *ref = new DosDirRef(record, entry.Name);
                theApp.g_ChildrenByParent.insert(record.nParentId, ref);
                theApp.g_ParentById.insert(record.nId, record.nParentId);
                theApp.g_EntryById.insert(record.nId, ref);
                theApp.g_EntryIds.append(record.nId);
                ++theApp.g_nFilesFound;
                AddSaturating(theApp.g_nTotalBytesFound, record.nSize);
                if (!CountFileInFolder(record.nParentId)) {
                    auto *node = new FolderCountNode;
                    node->nFolderId = record.nParentId;
                    node->nCount = 1;
                    if (theApp.g_pFolderCountsTail)
                        theApp.g_pFolderCountsTail->pNext = node;
                    else
                        theApp.g_pFolderCountsHead = node;
                    theApp.g_pFolderCountsTail = node;
                }
            }
        }
        if (g_nResumeProgress == 0 || g_nResumeProgress == 4096) {
            g_nResumeProgress = 0;
            emit ResumeProgress(ulong(index), RawFileSys::GetFoundSummary());
            emit m_pRaw->FileFoundForPID(QString());
        }
        ++g_nResumeProgress;
    }
    emit m_pRaw->FileFoundForPID(QString());
    NoteMissingEntries(read, count);
}

void QResumeRecoveryThread::NoteMissingEntries(uint32_t read, uint32_t count)
{
    // The count is that of the entries the file was written with (an earlier writer's could be
    // larger than the entries it wrote; such a file is loaded all the same). Fewer entries than it,
    // with no stop asked for: the file ends early, or holds an entry that cannot be read. What was
    // read is listed, and the user is told that it is not all.
    if (read >= count || theApp.g_bStop)
        return;
    m_bNotWhole = true;
    emit ErrorInFile(EntriesMissingText(read, count));
}
