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
#include <chrono>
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

// Writes the sectors of the second pass into their places in the image file.
struct PositionedSink : ByteSink
{
    explicit PositionedSink(ImageFileSink &file)
        : m_file(file)
    {
    }
    bool Write(const void *data, size_t size) override
    {
        if (!m_file.WriteAt(at, data, size)) {
            m_error = m_file.Error() ? m_file.Error() : EIO;
            return false;
        }
        at += size;
        return true;
    }
    uint64_t at = 0; // the byte of the image the next write goes to

private:
    ImageFileSink &m_file;
};

// `runs` without the sectors of `taken`; both hold sector ranges [from, to) in order, none overlapping
// another of its own list.
void RemoveSectors(std::vector<std::pair<uint64_t, uint64_t>> &runs,
                   const std::vector<std::pair<uint64_t, uint64_t>> &taken)
{
    std::vector<std::pair<uint64_t, uint64_t>> left;
    size_t t = 0;
    for (auto [from, to] : runs) {
        for (; t < taken.size() && taken[t].first < to; ++t) {
            if (taken[t].second <= from)
                continue;
            if (taken[t].first > from)
                left.emplace_back(from, taken[t].first);
            from = std::max(from, taken[t].second);
            if (taken[t].second > to)
                break; // it reaches into the next run
        }
        if (from < to)
            left.emplace_back(from, to);
    }
    runs = std::move(left);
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
    m_unreadable.clear();
    m_unwritten.clear();
    m_cutBackTo = 0;
    m_region = 0;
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
    m_first = uint64_t(first);
    m_last = uint64_t(last);
    m_step = step;
    m_lastValue = 0;
    m_pending.clear();
    m_pendingLeft = 0;
    m_delivered = 0;
    m_secondPass = false;
    m_lastLabelMs = NowMs();
    // A search around a failed read may look on for the far edge of a bad area up to the range's end.
    RangeReader reader(
        *medium, m_sectorSize, uint64_t(last) * m_sectorSize,
        [] { return theApp.g_bStop.load(std::memory_order_relaxed) != 0; },
        [this](uint64_t offset) { NoteReading(offset); });
    const uint64_t sectorsPerRead = RangeReader::kSubReadBytes / m_sectorSize;
    RangeReader::Gaps gaps;
    const uint8_t *buffered = nullptr;
    uint64_t bufferStart = 0, bufferEnd = 0; // sectors of the range held by `buffered`
    // Sector ranges [from, to) of the range: unreadable, and skipped (read again after the copy).
    std::vector<std::pair<uint64_t, uint64_t>> badInBuffer, skippedInBuffer;
    const auto toSectors = [&](const std::vector<RangeReader::Gap> &from,
                               std::vector<std::pair<uint64_t, uint64_t>> &to) {
        to.clear();
        for (const RangeReader::Gap &g : from)
            to.emplace_back(g.from / m_sectorSize - uint64_t(first),
                            (g.to + m_sectorSize - 1) / m_sectorSize - uint64_t(first));
    };

    uint64_t done = 0;
    uint64_t examined = 0; // sectors of the range read, found unreadable or skipped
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
                toSectors(gaps.unreadable, badInBuffer);
                toSectors(gaps.skipped, skippedInBuffer);
                // A sector the medium's end cuts short can be skipped before the end and unreadable
                // past it: it is unreadable, once, and not read again.
                RemoveSectors(skippedInBuffer, badInBuffer);
            }
            const uint64_t m = std::min(done + n, bufferEnd) - at;
            uint64_t missing = 0;
            for (const auto &[from, to] : badInBuffer) {
                const uint64_t a = std::max(from, at), b = std::min(to, at + m);
                if (a >= b)
                    continue;
                stepBad = true;
                missing += b - a;
                NoteUnreadable(a, b);
            }
            for (const auto &[from, to] : skippedInBuffer) {
                const uint64_t a = std::max(from, at), b = std::min(to, at + m);
                if (a >= b)
                    continue;
                stepBad = true;
                missing += b - a;
                AddPending(a, b);
            }
            m_delivered += m - missing;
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
        emit CreateImageSectorRead(SectorText(fullStep ? nAt : nAt + n, m_last, !fullStep),
                                   MegabyteText(nAt));
        if (!theApp.g_bBadSectorChunk && !interrupted) {
            EmitProgress(stepNumber);
            ++stepNumber;
        }
        // The trailer counts the steps before this one; a last step counts whole only when all of it
        // reached the file. A failed write ends the image before its own sectors, of which it may
        // have put any part in place: every sector written before it stays.
        m_imagedCount = writeFailed ? at : fullStep || interrupted ? done : count;
        if (writeFailed) {
            theApp.g_bDiskFull = 1;
            break;
        }
        done += n;
        if (interrupted)
            break;
    }
    // The whole range is in the file, the sectors skipped as zeros: they are read now, one at a time.
    m_cutBackTo = m_imagedCount;
    m_region = count;
    if (done >= count && m_pendingLeft != 0 && !theApp.g_bStop && !theApp.g_bDiskFull)
        ReadSkippedAgain(reader, stepNumber - 1);
    CountNotImaged(count);
    // An image of nothing but zeros would pass for a copy of the source: when not one sector could
    // be read, no image is kept and the user is told why.
    if (examined != 0 && m_delivered == 0 && !theApp.g_bDiskFull) {
        m_file.Remove();
        m_imagedCount = 0;
        m_outcome.untriedSectors = 0;
        m_outcome.leftOutSectors = 0;
        refuse(tr("No sector of the source could be read: %1").arg(SourceErrorText(medium->lastError())));
    }
}

void QCreateImageThread::CountNotImaged(uint64_t region)
{
    // Unreadable sectors past the count's end (in a step a stop or a failed write came in) are not
    // in the image: they are among the sectors left out.
    ListUnreadable();
    const auto inside = [this](const std::vector<std::pair<uint64_t, uint64_t>> &runs) {
        uint64_t n = 0;
        for (const auto &[from, to] : runs)
            n += from < m_imagedCount ? std::min(to, m_imagedCount) - from : 0;
        return n;
    };
    // What the image holds as zeros without a read: skipped sectors a stop (or a failed write) left
    // unread, inside the part the trailer counts; and what a failed write could not store.
    m_outcome.untriedSectors = inside(m_pending);
    m_outcome.unwrittenSectors = inside(m_unwritten);
    m_outcome.leftOutSectors = region - m_imagedCount;
}

void QCreateImageThread::ReadSkippedAgain(RangeReader &reader, ulong lastStep)
{
    m_secondPass = true;
    m_secondPassTotal = m_pendingLeft;
    m_secondPassDone = 0;
    // The window shows the second pass at once, then follows its reads.
    m_lastLabelMs = NowMs() - kLabelMs;
    PositionedSink positioned(m_file);
    StageSink refill = SinkFor(positioned, ImageWriteStage::Refill, m_wrapSink);
    const uint64_t unit = reader.unit();
    size_t i = 0;
    uint64_t s = m_pending.front().first; // the next sector to try, relative to the range
    bool writeFailed = false;
    while (i < m_pending.size() && !writeFailed) {
        const auto [from, to] = m_pending[i];
        s = std::max(s, from);
        if (s >= to) {
            ++i;
            continue;
        }
        if (theApp.g_bStop)
            break;
        // The unit that holds sector s, and the pending sectors of it.
        const uint64_t unitStart = (m_first + s) * m_sectorSize / unit * unit;
        const uint64_t end = std::min(to, (unitStart + unit) / m_sectorSize - m_first);
        uint32_t arrived = 0;
        const uint8_t *bytes = nullptr;
        // A medium that went away fails every read: what is left is unreadable without more of them.
        if (!reader.gone())
            arrived = reader.ReadAgain(unitStart, bytes);
        uint64_t x = s;
        while (x < end) {
            const uint64_t offset = (m_first + x) * m_sectorSize - unitStart;
            const bool came = offset + m_sectorSize <= arrived;
            uint64_t y = x + 1;
            while (y < end && ((m_first + y) * m_sectorSize - unitStart + m_sectorSize <= arrived) == came)
                ++y;
            if (!came) {
                NoteUnreadable(x, y);
            } else if (writeFailed) {
                m_unwritten.emplace_back(x, y); // read, but no write follows a failed one
            } else {
                positioned.at = x * m_sectorSize;
                if (!refill.sink->Write(bytes + offset, size_t((y - x) * m_sectorSize))) {
                    // The write may have put any part of its bytes in place. The image keeps the
                    // whole range the first pass wrote; these sectors are not imaged.
                    writeFailed = true;
                    m_writeError = ErrorText(refill.sink->Error() ? refill.sink->Error() : EIO);
                    m_unwritten.emplace_back(x, y);
                    m_cutBackTo = x;
                } else {
                    m_delivered += y - x;
                }
            }
            x = y;
        }
        if (writeFailed)
            theApp.g_bDiskFull = 1;
        m_pendingLeft -= end - s;
        m_secondPassDone += end - s;
        s = end;
        EmitProgress(lastStep);
    }
    // What was not tried stays pending.
    std::vector<std::pair<uint64_t, uint64_t>> left;
    for (; i < m_pending.size(); ++i) {
        const uint64_t a = std::max(s, m_pending[i].first);
        if (a < m_pending[i].second)
            left.emplace_back(a, m_pending[i].second);
    }
    m_pending = std::move(left);
    m_secondPass = false;
    // The label ends where the pass ended, not on the last read it followed (it follows them a few
    // times a second at most).
    emit CreateImageSectorRead(SectorText(m_last, m_last, true) + QLatin1Char('\n') +
                                   SecondPassText(m_secondPassDone, m_secondPassTotal),
                               MegabyteText(m_last));
}

void QCreateImageThread::NoteUnreadable(uint64_t from, uint64_t to)
{
    if (!m_unreadable.empty() && m_unreadable.back().second == from)
        m_unreadable.back().second = to;
    else
        m_unreadable.emplace_back(from, to);
}

void QCreateImageThread::ListUnreadable()
{
    // Each pass finds its sectors in order; the second finds them between those of the first.
    std::sort(m_unreadable.begin(), m_unreadable.end());
    m_badCount = 0;
    theApp.g_BadSectorList.clear();
    for (const auto &[from, to] : m_unreadable) {
        if (from >= m_imagedCount)
            break;
        const uint64_t end = std::min(to, m_imagedCount);
        m_badCount += end - from;
        for (uint64_t s = from; s < end && theApp.g_BadSectorList.size() < kBadSectorListCap; ++s)
            theApp.g_BadSectorList.append(m_first + s);
    }
}

void QCreateImageThread::AddPending(uint64_t from, uint64_t to)
{
    if (!m_pending.empty() && m_pending.back().second == from)
        m_pending.back().second = to;
    else
        m_pending.emplace_back(from, to);
    m_pendingLeft += to - from;
}

void QCreateImageThread::EmitProgress(ulong stepValue)
{
    // Sectors still to be read keep the gauge short of complete, by the steps they would fill.
    const uint64_t held = m_step ? (m_pendingLeft + m_step - 1) / m_step : 0;
    const ulong value = std::max<ulong>(stepValue > held ? ulong(stepValue - held) : 0, m_lastValue);
    if (m_secondPass && value == m_lastValue)
        return;
    m_lastValue = value;
    emit CreateImageProgressValue(value);
}

qint64 QCreateImageThread::NowMs() const
{
    if (m_clockMs)
        return m_clockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void QCreateImageThread::NoteReading(uint64_t offset)
{
    // The copy waits inside a read around a failure, on a failing disk for seconds at a time: the
    // window follows those reads, a few times a second at most.
    const qint64 now = NowMs();
    if (now - m_lastLabelMs < kLabelMs)
        return;
    m_lastLabelMs = now;
    const uint64_t sector = offset / m_sectorSize;
    QString text = SectorText(sector, m_last, false);
    if (m_secondPass)
        text += QLatin1Char('\n') +
                SecondPassText(std::min(m_secondPassDone + 1, m_secondPassTotal), m_secondPassTotal);
    emit CreateImageSectorRead(text, MegabyteText(sector));
}

QString QCreateImageThread::SectorText(uint64_t sector, uint64_t last, bool lastStep)
{
    return tr("Reading Sector  ") + QString::number(sector) + (lastStep ? tr("  of  ") : tr(" of  ")) +
           QString::number(last);
}

QString QCreateImageThread::SecondPassText(uint64_t sector, uint64_t total)
{
    return tr("Reading bad areas sector by sector  ") + QString::number(sector) + tr(" of  ") +
           QString::number(total);
}

QString QCreateImageThread::MegabyteText(uint64_t sector) const
{
    return tr("Processed ") + QString::number(sector / 2048) + tr(" MB of ") +
           QString::number(m_last / 2048) + tr("MB");
}

void QCreateImageThread::WriteImageTrailer(const DriveEntry *source)
{
    m_outcome.badSectors = m_badCount;
    if (!m_file.isOpen())
        return;
    const DriveEntry none{};
    const DriveEntry &entry = source ? *source : none;
    const QString date = ImageDateText(g_imagingClock(), g_imagingLocale());
    const bool writeFailed = theApp.g_bDiskFull;
    QString failure;
    // The file is cut back to the sectors counted, so the trailer describes exactly the data in front
    // of it: a failed write, or a stop in the copy, leaves sectors past the count (a step the count
    // leaves out, or part of one).
    const auto writeTail = [&] {
        const uint64_t dataBytes = m_imagedCount * m_sectorSize;
        if (writeFailed || m_file.position() != dataBytes) {
            if (const int error = m_file.Truncate(dataBytes))
                return ErrorText(error);
        }
        StageSink tail = SinkFor(m_file, ImageWriteStage::Tail, m_wrapSink);
        const QByteArray bytes = BuildImageTail(entry, uint32_t(m_imagedCount * (m_sectorSize / 512)), date);
        if (!tail.sink->Write(bytes.constData(), size_t(bytes.size())))
            return ErrorText(tail.sink->Error() ? tail.sink->Error() : EIO);
        return QString();
    };
    failure = writeTail();
    if (!failure.isEmpty() && writeFailed && m_cutBackTo < m_imagedCount) {
        // A destination that could not take a write of the second pass may not take the trailer
        // either (copy-on-write): what lies from that write on is given up, so that the rest stays
        // an image.
        m_imagedCount = m_cutBackTo;
        CountNotImaged(m_region);
        m_outcome.badSectors = m_badCount;
        failure = writeTail();
    }
    const uint64_t units = m_imagedCount * (m_sectorSize / 512);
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
