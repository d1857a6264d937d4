#include "imaging/QCreateImageThread.h"

#include "imaging/ImageNames.h"
#include "imaging/ImagingMedium.h"
#include "imaging/RangeReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"
#include "media/SourceReadLog.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// A copy of a drive-list entry with its own detail record, so that a rebuild of the drive list
// while a copy runs frees nothing the worker reads.
DriveEntry *CopyEntry(const DriveEntry *from)
{
    if (!from)
        return nullptr;
    auto *copy = new DriveEntry(*from);
    copy->Next = nullptr;
    copy->Detail = nullptr;
    copy->DetailOwner = DetailType::None;
    if (const DiskDetail *disk = DiskDetailOf(from)) {
        DiskDetail *d = AttachDiskDetail(copy);
        *d = *disk;
        d->Identity = disk->Identity ? new DiskIdentity(*disk->Identity) : nullptr;
    } else if (const VolumeDetail *volume = VolumeDetailOf(from)) {
        *AttachVolumeDetail(copy) = *volume;
    }
    return copy;
}

// The drive byte sector reads of a source go to: the disk's own for disks, the volume's read drive
// for volumes and optical drives; none for any other kind.
bool ReadDriveOf(const DriveEntry *source, uint8_t &drive)
{
    if (!source)
        return false;
    if (source->Kind == FixedDisk || source->Kind == RemovableDisk) {
        const DiskDetail *disk = DiskDetailOf(source);
        drive = disk ? disk->DriveNumber : 0;
        return disk != nullptr;
    }
    if (source->Kind == Volume || source->Kind == OpticalDrive) {
        const VolumeDetail *volume = VolumeDetailOf(source);
        drive = volume ? volume->IoDrive : 0;
        return volume != nullptr;
    }
    return false;
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A byte sink that writes to another one: the stage sink when tests wrap the file, else the file.
struct StageSink
{
    std::unique_ptr<ByteSink> owned;
    ByteSink *sink = nullptr;
};

StageSink SinkFor(ByteSink &file, ImageWriteStage stage,
                  const std::function<std::unique_ptr<ByteSink>(ByteSink &, ImageWriteStage)> &wrap)
{
    StageSink s;
    if (wrap)
        s.owned = wrap(file, stage);
    s.sink = s.owned ? s.owned.get() : &file;
    return s;
}

} // namespace

QCreateImageThread::QCreateImageThread(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<ImagingOutcome>();
    theApp.g_bStop = 0;
    g_pSelectedDrive = nullptr;
}

QCreateImageThread::~QCreateImageThread()
{
    // Only an imaging still under way is stopped: a flag left raised would stop what runs next.
    theApp.RaiseStop(m_nStopRun);
    m_wake.wakeAll();
    wait();
    FreeDriveEntry(m_source);
}

void QCreateImageThread::SetSectorRange(const QString &firstSector, const QString &lastSector)
{
    if (isRunning())
        return;
    QMutexLocker lock(&m_mutex);
    theApp.g_strImageFirstSector = firstSector;
    theApp.g_strImageLastSector = lastSector;
}

void QCreateImageThread::Prepare(const QString &destination)
{
    QMutexLocker lock(&m_mutex);
    m_destination = destination;
    FreeDriveEntry(m_source);
    m_source = CopyEntry(g_pSelectedDrive);
}

void QCreateImageThread::Start(const QString &destination)
{
    if (isRunning()) {
        theApp.RaiseStop(m_nStopRun);
        m_wake.wakeAll();
        return;
    }
    Prepare(destination);
    m_nStopRun = theApp.OpenStopRun();
    start(QThread::LowPriority);
}

void QCreateImageThread::run()
{
    RunOnce();
}

void QCreateImageThread::RunOnce()
{
    QMutexLocker lock(&m_mutex);
    theApp.g_bBusy = 1;
    theApp.g_bDiskFull = 0;
    m_sectorSize = m_source && m_source->Kind == OpticalDrive ? 2048 : 512;
    m_outcome = ImagingOutcome{};
    m_outcome.path = m_destination;
    m_imagedCount = 0;
    m_badCount = 0;
    m_writeError.clear();
    theApp.g_BadSectorList.clear();

    if (!theApp.g_bStop && !m_destination.isEmpty())
        CopySectors(m_source, theApp.g_strImageFirstSector, theApp.g_strImageLastSector, m_destination);
    else
        m_outcome.reason = tr("The imaging was stopped before it began.");
    WriteImageTrailer(m_source);
    // The gauge reads complete only for an image that was made whole, never behind a failure.
    if (m_outcome.result == ImagingOutcome::Result::Completed)
        emit CreateImageProgressValue(kSteps - 1);

    const bool stopped = theApp.g_bStop;
    const bool diskFull = theApp.g_bDiskFull;
    theApp.g_strImageFirstSector.clear();
    theApp.g_strImageLastSector.clear();
    // The flags are cleared before the end signals: a window that acts on them finds the worker done.
    theApp.g_bStop = 0;
    theApp.CloseStopRun(m_nStopRun);
    theApp.g_bBusy = 0;
    emit CreateImageOutcome(m_outcome);
    if (stopped)
        emit toolBarOptionsForCreateImage_OnAbort();
    else
        emit toolBarOptionsForCreateImage_OnSuccess();
    if (diskFull)
        emit DiskSpaceFullWarning();
}

void QCreateImageThread::refuse(const QString &reason)
{
    m_outcome.result = ImagingOutcome::Result::NotCreated;
    m_outcome.reason = reason;
}

void QCreateImageThread::CopySectors(const DriveEntry *source, const QString &firstSector,
                                     const QString &lastSector, const QString &path)
{
    // Sector numbers, counts and steps are 64-bit throughout; only the trailer's count is 32-bit.
    const qint64 first = firstSector.isEmpty() ? 0 : firstSector.toLongLong();
    const qint64 last = lastSector.isEmpty() ? 0 : lastSector.toLongLong();
    const uint64_t count = last > first && first >= 0 ? uint64_t(last - first) : 0;
    m_imagedCount = 0;
    m_path = path;
    emit CreateImageProgressReset();
    emit MaximumCreateImageProgress();
    emit CreateImageProgressValue(0);
    ulong stepNumber = 1;

    if (first < 0 || last < first) {
        refuse(tr("The region to image is not valid."));
        return;
    }
    if (count > MaxImageSectors(m_sectorSize)) {
        refuse(tr("The region is larger than one image can describe (4,294,967,295 units of 512 bytes). "
                  "Choose a smaller region."));
        return;
    }
    uint8_t drive = 0;
    if (!ReadDriveOf(source, drive)) {
        refuse(tr("This source cannot be imaged."));
        return;
    }
    int openError = 0;
    const std::unique_ptr<ImagingMedium> medium = ImagingMedium::ForDrive(drive, &openError);
    if (!medium) {
        refuse(tr("The source could not be opened: %1").arg(SourceErrorText(openError)));
        return;
    }
    // Creating the image would empty the very medium or file that is being read.
    struct stat st
    {
    };
    if (!medium->path().isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        ((S_ISBLK(st.st_mode) && medium->isBlockDevice() && uint64_t(st.st_rdev) == medium->deviceId()) ||
         (!medium->isBlockDevice() && uint64_t(st.st_dev) == medium->deviceId() &&
          uint64_t(st.st_ino) == medium->inode()))) {
        refuse(tr("The image cannot be written over the source it is made of."));
        return;
    }

    const int created = m_file.Create(path);
    const uint64_t step = count / kSteps + (count % kSteps ? 1 : 0);
    emit CreateImageDisplayLable(FieldText(source->Name), ulong(first), ulong(last), uint(step / 2048));
    if (created != 0) {
        refuse(tr("The file could not be created: %1").arg(ErrorText(created)));
        return;
    }

    StageSink data = SinkFor(m_file, ImageWriteStage::SectorData, m_wrapSink);
    RangeReader reader(*medium, [] { return theApp.g_bStop.load(std::memory_order_relaxed) != 0; });
    const uint64_t sectorsPerRead = RangeReader::kSubReadBytes / m_sectorSize;
    std::vector<RangeReader::Gap> gaps;
    const uint8_t *buffered = nullptr;
    uint64_t bufferStart = 0, bufferEnd = 0;                // sectors of the range held by `buffered`
    std::vector<std::pair<uint64_t, uint64_t>> badInBuffer; // sector ranges [from, to) of the range
    const QString lastText = QString::number(last);

    uint64_t done = 0;
    uint64_t examined = 0; // sectors of the range read or found unreadable
    while (done < count && !theApp.g_bStop) {
        theApp.g_bBadSectorChunk = 0;
        const bool fullStep = count - done > step;
        const uint64_t n = fullStep ? step : count - done;
        bool stepBad = false, writeFailed = false, interrupted = false;
        uint64_t at = done;
        while (at < done + n) {
            if (at >= bufferEnd) {
                if (theApp.g_bStop) {
                    interrupted = true;
                    break;
                }
                const uint64_t sectors = std::min(sectorsPerRead, count - at);
                gaps.clear();
                buffered = reader.Read((uint64_t(first) + at) * m_sectorSize,
                                       uint32_t(sectors * m_sectorSize), gaps);
                if (!buffered) {
                    // A stop broke the read off: nothing of it is written.
                    bufferEnd = at;
                    interrupted = true;
                    break;
                }
                bufferStart = at;
                bufferEnd = at + sectors;
                badInBuffer.clear();
                for (const RangeReader::Gap &g : gaps) {
                    const uint64_t from = g.from / m_sectorSize - uint64_t(first);
                    const uint64_t to = (g.to + m_sectorSize - 1) / m_sectorSize - uint64_t(first);
                    badInBuffer.emplace_back(from, to);
                }
            }
            const uint64_t m = std::min(done + n, bufferEnd) - at;
            for (const auto &[from, to] : badInBuffer) {
                const uint64_t a = std::max(from, at), b = std::min(to, at + m);
                if (a >= b)
                    continue;
                stepBad = true;
                m_badCount += b - a;
                for (uint64_t s = a; s < b && theApp.g_BadSectorList.size() < kBadSectorListCap; ++s)
                    theApp.g_BadSectorList.append(uint64_t(first) + s);
            }
            if (!data.sink->Write(buffered + (at - bufferStart) * m_sectorSize, size_t(m * m_sectorSize))) {
                writeFailed = true;
                m_writeError = ErrorText(data.sink->Error() ? data.sink->Error() : EIO);
                break;
            }
            at += m;
            examined += m;
        }
        if (interrupted && at == done)
            break; // stopped before any of this step was read

        if (stepBad) {
            theApp.g_bBadSectorChunk = 1;
            emit CreateBadImageProgressValue(uint(stepNumber));
            ++stepNumber;
        }
        const uint64_t nAt = uint64_t(first) + done;
        if (fullStep)
            emit CreateImageSectorRead(tr("Reading Sector  ") + QString::number(nAt) + tr(" of  ") + lastText,
                                       tr("Processed ") + QString::number(nAt / 2048) + tr(" MB of ") +
                                           QString::number(uint64_t(last) / 2048) + tr("MB"));
        else
            emit CreateImageSectorRead(tr("Reading Sector  ") + QString::number(nAt + n) + tr("  of  ") +
                                           lastText,
                                       tr("Processed ") + QString::number(nAt / 2048) + tr(" MB of ") +
                                           QString::number(uint64_t(last) / 2048) + tr("MB"));
        if (!theApp.g_bBadSectorChunk && !interrupted) {
            emit CreateImageProgressValue(stepNumber);
            ++stepNumber;
        }
        // The trailer counts the steps before this one; a last step counts whole only when all of it
        // reached the file.
        m_imagedCount = fullStep || writeFailed || interrupted ? done : count;
        if (writeFailed) {
            theApp.g_bDiskFull = 1;
            break;
        }
        done += n;
        if (interrupted)
            break;
    }
    // An image of nothing but zeros would pass for a copy of the source: when not one sector could
    // be read, no image is kept and the user is told why.
    if (examined != 0 && m_badCount >= examined && !theApp.g_bDiskFull) {
        m_file.Remove();
        m_imagedCount = 0;
        refuse(tr("No sector of the source could be read: %1").arg(SourceErrorText(medium->lastError())));
    }
}

void QCreateImageThread::WriteImageTrailer(const DriveEntry *source)
{
    m_outcome.badSectors = m_badCount;
    if (!m_file.isOpen())
        return;
    const DriveEntry none{};
    const DriveEntry &entry = source ? *source : none;
    const QString date = ImageDateText(g_imagingClock(), g_imagingLocale());
    const uint64_t units = m_imagedCount * (m_sectorSize / 512);
    const bool writeFailed = theApp.g_bDiskFull;
    QString failure;
    // After a failed write the file is cut back to the sectors counted, so the trailer describes
    // exactly the data in front of it.
    if (writeFailed) {
        if (const int error = m_file.Truncate(m_imagedCount * m_sectorSize))
            failure = ErrorText(error);
    }
    if (failure.isEmpty()) {
        StageSink tail = SinkFor(m_file, ImageWriteStage::Tail, m_wrapSink);
        const QByteArray bytes = BuildImageTail(entry, uint32_t(units), date);
        if (!tail.sink->Write(bytes.constData(), size_t(bytes.size())))
            failure = ErrorText(tail.sink->Error() ? tail.sink->Error() : EIO);
    }
    if (failure.isEmpty()) {
        if (const int error = m_file.Finish())
            failure = ErrorText(error);
    }
    m_outcome.imagedUnits = units;
    if (!failure.isEmpty()) {
        m_file.Remove();
        m_outcome.result = ImagingOutcome::Result::WriteFailedRemoved;
        m_outcome.reason = writeFailed ? m_writeError : failure;
        m_outcome.imagedUnits = 0;
        return;
    }
    if (writeFailed) {
        m_outcome.result = ImagingOutcome::Result::WriteFailedKept;
        m_outcome.reason = m_writeError;
    } else {
        m_outcome.result =
            theApp.g_bStop ? ImagingOutcome::Result::Stopped : ImagingOutcome::Result::Completed;
    }
}
