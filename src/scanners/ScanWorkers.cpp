#include "scanners/ScanWorkers.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QMutexLocker>

QString FormatScanSummary(uint64_t bytes, uint32_t files, uint32_t folders)
{
    return RawFileSys::FormatFoundSummary(bytes, files, folders);
}

// --- shared by every worker ---

ScanWorker::ScanWorker(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<SourceReadSummary>();
}

SourceReadSummary ScanWorker::LastReadSummary() const
{
    QMutexLocker lock(&m_mutex);
    return m_readSummary;
}

// Waiting for a whole scan would hold the GUI thread while the scan inserts into the window being
// closed.
void ScanWorker::StopAndWait()
{
    {
        QMutexLocker lock(&m_mutex);
        m_bRestart = false;
        if (m_bActive)
            theApp.g_bStop = 1;
        m_condition.wakeOne();
    }
    wait();
}

void ScanWorker::StartRun(QMutexLocker<QMutex> &lock)
{
    if (m_bActive) {
        // The running scan stops at its next poll and the loop in run() goes round again.
        m_bRestart = true;
        theApp.g_bStop = 1;
        m_condition.wakeOne();
        return;
    }
    m_bActive = true;
    m_nStopRun = theApp.OpenStopRun();
    lock.unlock();
    // The previous run has left its loop; only the end of its thread may still be under way.
    wait();
    start(QThread::LowPriority);
}

uint64_t ScanWorker::FirstSector() const
{
    QMutexLocker lock(&m_mutex);
    return m_nFirstSector;
}

uint64_t ScanWorker::EndSector() const
{
    QMutexLocker lock(&m_mutex);
    return m_nEndSector;
}

// One run per request, until no restart is pending.
void ScanWorker::run()
{
    for (;;) {
        uint64_t from = 0;
        uint64_t to = 0;
        {
            QMutexLocker lock(&m_mutex);
            from = m_nFirstSector;
            to = m_nEndSector;
        }
        RunOnce(from, to);
        QMutexLocker lock(&m_mutex);
        if (!m_bRestart) {
            m_bActive = false;
            // A stop answered from now on finds no run to stop.
            theApp.CloseStopRun(m_nStopRun);
            return;
        }
        m_bRestart = false;
        theApp.g_bStop = 0;
    }
}

void ScanWorker::RunOnce(uint64_t firstSector, uint64_t endSector)
{
    const bool stopped = theApp.g_bStop;
    theApp.g_bBusy = 1;
    // The window's end notice tells a source that could not be read, or how much of it could not.
    SourceReadLog::Begin();
    if (!stopped) {
        // The source stays open from the first read of the scan to its last, and no longer.
        const DeviceTable::KeepOpen keepOpen;
        RunScanner(firstSector, endSector);
    }
    const SourceReadSummary summary = SourceReadLog::End();
    {
        QMutexLocker lock(&m_mutex);
        m_readSummary = summary;
    }
    emit SourceReadEnded(summary);
    EmitRunEnd();
    theApp.g_bStop = 0;
    theApp.g_bBusy = 0;
}

void ScanWorker::EmitRunEnd()
{
    if (theApp.g_bStop) {
        emit AbortProcess();
        emit ShowRootDirChild();
    } else {
        emit HideRawFilesWidget();
        emit ShowRootDirChild();
        emit CheckIfNoDataFound();
        emit CompleteProcess();
    }
}

// --- file-system workers ---

FileSysWorker::FileSysWorker(QObject *parent)
    : ScanWorker(parent)
{
}

FileSysWorker::~FileSysWorker()
{
    StopAndWait();
}

void FileSysWorker::Start(uint64_t firstSector, uint64_t endSector)
{
    QMutexLocker lock(&m_mutex);
    m_nFirstSector = firstSector;
    m_nEndSector = endSector;
    StartRun(lock);
}

void FileSysWorker::EmitRunEnd()
{
    emit HideMacFileSysWidget(
        FormatScanSummary(theApp.g_nTotalBytesFound, theApp.g_nFilesFound, theApp.g_nFoldersFound));
    ScanWorker::EmitRunEnd();
}

void FileSysWorker::Relay(FileSysScanner *scanner)
{
    // The scanner outlives the worker and is relayed at every run: unique connections keep one
    // relay per signal however many runs there were.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(scanner, &FileSysScanner::SetMaxProgressValue, this, &FileSysWorker::SetProgressMaxValueForFile,
            type);
    connect(scanner, &FileSysScanner::SetProgressValue, this, &FileSysWorker::SetProgressValueForSearching,
            type);
    connect(scanner, qOverload<const QString &>(&FileSysScanner::ProcessInfo), this,
            qOverload<const QString &>(&FileSysWorker::ShowProcessInfo), type);
    connect(scanner, qOverload<const QString &, const QString &, const QString &>(&FileSysScanner::ProcessInfo),
            this, qOverload<const QString &, const QString &, const QString &>(&FileSysWorker::ShowProcessInfo),
            type);
    connect(scanner, &FileSysScanner::SetStatusMsg, this, &FileSysWorker::OnSetStatusMsg, type);
    connect(scanner, &FileSysScanner::StepProgressBar, this, &FileSysWorker::OnStepProgressBar, type);
}

void FileSysWorker::RunScanner(uint64_t firstSector, uint64_t endSector)
{
    EmitToolBarSettings();
    theApp.g_bLostFolderPass = 0;
    FileSysScanner *scanner = Scanner();
    if (!scanner)
        return;
    Relay(scanner);
    scanner->SetRange(firstSector, endSector);
    scanner->Scan(0);
}

FileSysScanner *QFileSysThread::Scanner() const
{
    return theApp.g_pDosPartition;
}

FileSysScanner *QExFatThread::Scanner() const
{
    return theApp.g_pExFat;
}

FileSysScanner *QNTFSThread::Scanner() const
{
    return theApp.g_pNtfs;
}

// --- raw scan worker ---

QRawRecoveryThread::QRawRecoveryThread(QObject *parent)
    : ScanWorker(parent)
{
}

QRawRecoveryThread::~QRawRecoveryThread()
{
    StopAndWait();
}

void QRawRecoveryThread::SetRange(const QString &first, const QString &end)
{
    bool ok = false;
    uint64_t from = first.toULongLong(&ok);
    if (!ok)
        from = 0;
    uint64_t to = end.toULongLong(&ok);
    if (!ok)
        to = 0;
    QMutexLocker lock(&m_mutex);
    m_nFirstSector = from;
    m_nEndSector = to;
}

void QRawRecoveryThread::Start()
{
    QMutexLocker lock(&m_mutex);
    StartRun(lock);
}

void QRawRecoveryThread::EmitRunEnd()
{
    ScanWorker::EmitRunEnd();
    emit OnFileFoundForPID(QString());
}

void QRawRecoveryThread::RunScanner(uint64_t firstSector, uint64_t endSector)
{
    auto scan = std::make_unique<RawFileSys>();
    connect(scan.get(), &RawFileSys::SectorReadLabel, this, &QRawRecoveryThread::SetSectorReadText);
    connect(scan.get(), &RawFileSys::MaxProgressRange, this, &QRawRecoveryThread::SetMaximumProgressRange);
    connect(scan.get(), &RawFileSys::RawRecoveryWidgetVisibility, this,
            &QRawRecoveryThread::SetRawRecoverWidgetVisibility);
    connect(scan.get(), &RawFileSys::GetPreview, this, &QRawRecoveryThread::GetFilePreview);
    connect(scan.get(), &RawFileSys::FileFoundForPID, this, &QRawRecoveryThread::OnFileFoundForPID);
    // Folders must be in the results before the scan goes on: these two are delivered on the spot.
    connect(
        scan.get(), &RawFileSys::AddDirToTree, this,
        [this](DosDir *folder, const QString &name, char category) {
            emit SetDirToTree(folder, name, category);
        },
        Qt::DirectConnection);
    connect(scan.get(), &RawFileSys::CreateDirTreeRootItem, this, &QRawRecoveryThread::CreateDirTree,
            Qt::DirectConnection);
    emit initialToolBarOptionForRawRecovery();
    // The sector numbers of what the scan finds count in its own sectors (2048 bytes on optical
    // media), and the copies made of its finds read them in the same unit.
    theApp.g_nScanSectorSize = int32_t(scan->SectorSize());

    const DriveEntry *drive = g_pSelectedDrive;
    if (!drive)
        return;
    uint8_t driveByte = 0;
    switch (drive->Kind) {
    case FixedDisk:
    case RemovableDisk: {
        const DiskDetail *detail = DiskDetailOf(drive);
        if (!detail)
            return;
        driveByte = detail->DriveNumber;
        break;
    }
    case OpticalDrive:
    case Volume:
    case RawVolume: {
        // A volume no file-system scanner reads is searched by signature over its own range.
        const VolumeDetail *detail = VolumeDetailOf(drive);
        if (!detail)
            return;
        driveByte = drive->Kind == OpticalDrive ? detail->Letter : detail->IoDrive;
        break;
    }
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage:
        driveByte = 0; // image reads ignore the drive byte
        break;
    default:
        return;
    }
    scan->ScanSectors(firstSector, endSector, driveByte);
}
