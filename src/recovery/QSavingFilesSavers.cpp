// The savers of QSavingFilesThread: file-system files (FAT, exFAT, NTFS), carved files, camera
// movies and the preview pictures embedded in raw-camera files.

#include "recovery/QSavingFilesThread.h"

#include "carving/CameraMovieLayout.h"
#include "media/ByteReader.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"
#include "recovery/NtfsDataCopy.h"
#include "recovery/NtfsRuns.h"
#include "recovery/PictureRead.h"
#include "recovery/SaveNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kChunkSectors = 8;
constexpr uint64_t kMaxEmbeddedLength = uint64_t(1) << 30;

QString DateTextOf(const DosDir &e)
{
    return e.pDateText ? QString::fromLatin1(e.pDateText) : QString();
}

// The names a file-system saver tries: its own, base + id, base + first cluster.
QStringList FileSystemNames(const QString &name, const DosDir &e)
{
    const QString fallback = QString::number(e.nId);
    QStringList names{SafeComponent(name, fallback)};
    const int mode = theApp.g_nListMode;
    if (mode == ListMode::NormalList || mode == ListMode::FilteredList)
        names << SafeComponent(RenamedWith(name, QString::number(e.nId)), fallback);
    else if (mode == ListMode::FileList)
        names << SafeComponent(RenamedWith(name, QString::number(e.nFileListId)), fallback);
    names << SafeComponent(RenamedWith(name, QString::number(e.nStart)), fallback);
    names.removeDuplicates();
    return names;
}

// The names of a raw saver: the cleaned name (none when empty), its second choice, and
// "Untitled_" with the start sector and the extension.
QStringList RawNames(const QString &cleaned, const QString &second, const DosDir &e)
{
    QString base, extension;
    SplitName(cleaned, base, extension);
    const QString start = QStringLiteral("Untitled_") + QString::number(e.nStart);
    const QString untitled = extension.isEmpty() ? start : start + u'.' + extension;
    QStringList names;
    if (!cleaned.isEmpty())
        names << SafeComponent(cleaned, untitled);
    if (!second.isEmpty())
        names << SafeComponent(second, untitled);
    names << SafeComponent(untitled, start);
    names.removeDuplicates();
    return names;
}

} // namespace

// --- file-system savers ---

bool QSavingFilesThread::SaveFatEntry(DosDirRef *ref)
{
    return SaveClusterEntry(ref, m_activeClusterSource ? m_activeClusterSource.get() : m_clusterSource.get());
}

bool QSavingFilesThread::SaveExFatEntry(DosDirRef *ref)
{
    return SaveClusterEntry(ref, m_activeClusterSource ? m_activeClusterSource.get() : m_clusterSource.get());
}

bool QSavingFilesThread::SaveClusterEntry(DosDirRef *ref, ClusterSaveSource *source)
{
    if (Stopping())
        return false;
    DosDir &e = *ref->pEntry;
    const QString stored = EntryName(e);
    const QString name = WithoutLeadingDot(stored);
    if (stored.contains(QLatin1String(".DS_Store")))
        return true;
    EmitLabel(name);
    if (!source) {
        // No scanner object of this file system was made or restored to read its clusters: the file stays
        // marked and is reported.
        NoteUnsaved(e, ENOTSUP);
        return true;
    }

    ClusterFileExtents planned;
    if (e.nSize != 0) {
        planned = BuildClusterFileExtents(*source, e, e.nSize, m_bExFat);
        if (planned.refused) {
            // No cluster of the volume's data area to read (a first cluster outside it or in one of
            // the volume's own structures, a chain with none, or an exFAT table copy that could not
            // be read): an empty file would stand for data that was never read.
            if (Stopping())
                return false;
            NoteUnsaved(e, 0, UnreadableReason());
            return true;
        }
    }

    CopyJob job;
    job.sectorBytes = source->SectorBytes();
    job.size = e.nSize;
    job.onFailure = UnitFailure::Zero;
    job.readSectors = [source](uint64_t sector, void *buffer, uint32_t sectors) {
        return source->ReadDelivered(sector, buffer, sectors);
    };
    job.direct = source->DirectMapping();
    job.stopping = [this] { return Stopping(); };
    job.progress = [this, &e](uint64_t done) { EmitProgressPercent(done, e.nSize); };
    job.sourceEnd = source->SectorEnd();
    job.moreExtents = planned.more;
    const std::vector<CopyExtent> &extents = planned.extents;
    if (CopyMissesSource(job, extents)) {
        // All of it lies past the source's end (a damaged entry): nothing to read or to write.
        NoteUnsaved(e, 0, UnreadableReason());
        return true;
    }
    // A list of free clusters ends at the volume's last: what of the size lay past it is told. What
    // lay past the volume's own structures, which a run ends before, or past the clusters the table
    // gives a carved file, is told apart.
    const uint64_t pastRun = ReadsContiguous(*source, e, m_bExFat) ? ClipToSource(job, planned) : 0;
    const uint64_t pastVolume =
        pastRun - std::min(pastRun, AddSaturating(planned.structureBytes, planned.tableEndBytes));

    std::unique_ptr<OpenedOutput> output = CreateOutput(FileSystemNames(name, e));
    emit FileSavingStart(theApp.g_strRecoverDestPath);
    emit SavingProgress(2);
    if (!output)
        return FinishOutput(nullptr, e, false);
    const bool complete = CopyWithEngine(*output, job, extents, nullptr, true);
    // A chain that ended before the size gave what it held, and a run of clusters that reached the
    // volume's end held no more: the rest was not read.
    if (complete && planned.chainShortBytes != 0)
        CountLost(planned.chainShortBytes);
    CountLost(pastVolume);
    // Read as one run for want of a table, cut before a structure or where the table ends its
    // clusters: listed, never told whole.
    if (complete) {
        m_fileUnfollowed = planned.unfollowedBytes;
        m_fileBeforeStructure = planned.structureBytes;
        m_fileTableEnd = planned.tableEndBytes;
    }
    // A picture inside the file lies in its run, not in the structure the run ends before.
    uint64_t previewEnd = source->SectorEnd();
    if (planned.structureBytes != 0 && !extents.empty())
        previewEnd = std::min(previewEnd, SectorAfter(extents.back().sector, extents.back().sectors));
    // A file carved from a cluster in use, read through its chain, holds its pictures in one run
    // only as far as its first run of clusters reaches.
    const bool pictures = e.bSignatureFound || e.bDeleted;
    const uint64_t inOneRun = pictures && e.bSignatureFound && !source->NoBoot() &&
                                      source->CarvedFileLayout(e) == CarvedLayout::Table && !extents.empty()
                                  ? extents.front().sectors * job.sectorBytes
                                  : UINT64_MAX;
    ConcludeOutput(std::move(output), e, complete, [this, &e, source, pictures, previewEnd, inOneRun](const QString &written) {
        const QString dateText = DateTextOf(e);
        if (e.bSignatureFound)
            SetFileTimesFromText(written, dateText);
        else
            SetFileTimesFromEntry(written, e);
        if (pictures)
            WriteEmbeddedPreviews(e, source->ClusterSector(e.nStart), m_nSourceDrive, written,
                                  e.bDeleted && dateText.isEmpty(), previewEnd, inOneRun);
    });
    return true;
}

bool QSavingFilesThread::SaveNtfsEntry(DosDirRef *ref)
{
    if (Stopping())
        return false;
    DosDir &e = *ref->pEntry;
    const QString name = WithoutLeadingDot(EntryName(e));
    EmitLabel(name);
    NtfsSaveSource *source = m_activeNtfsSource ? m_activeNtfsSource.get() : m_ntfsSource.get();
    if (!source) {
        NoteUnsaved(e, ENOTSUP);
        return true;
    }
    CopyJob job;
    job.sectorBytes = std::max<uint32_t>(1, source->SectorBytes());
    job.size = e.nSize;
    job.onFailure = UnitFailure::Zero;
    job.readSectors = [source](uint64_t sector, void *buffer, uint32_t sectors) {
        return source->ReadDelivered(sector, buffer, sectors);
    };
    job.stopping = [this] { return Stopping(); };
    job.progress = [this, &e](uint64_t done) { EmitProgressPercent(done, e.nSize); };
    job.sourceEnd = source->SectorEnd();
    if ((source->NoBoot() || e.bSignatureFound) &&
        CopyMissesSource(job, {NtfsCarvedExtent(*source, e, e.nSize)})) {
        // Its start lies outside the volume (a damaged scan record): nothing to read or to write.
        NoteUnsaved(e, 0, UnreadableReason());
        return true;
    }
    std::unique_ptr<OpenedOutput> output = CreateOutput(FileSystemNames(name, e));
    emit FileSavingStart(theApp.g_strRecoverDestPath);
    emit SavingProgress(2);
    if (!output)
        return FinishOutput(nullptr, e, false);
    const bool complete = WriteNtfsData(*output, job, *source, e);

    ConcludeOutput(std::move(output), e, complete, [this, &e, source](const QString &written) {
        const QString dateText = DateTextOf(e);
        if (e.bSignatureFound)
            SetFileTimesFromText(written, dateText);
        else
            SetFileTimesFromEntry(written, e);
        if (e.bSignatureFound || e.bDeleted) {
            const uint64_t base = source->NoBoot() ? e.nStart
                                  : e.bSignatureFound
                                      ? SectorAfter(source->StartSector(), source->ClusterToSector(e.nStart))
                                      : source->FirstDataSector(e);
            // The pictures lie inside the volume, counted here in device sectors.
            const uint64_t end = source->NoBoot() ? source->SectorEnd()
                                                  : SectorAfter(source->StartSector(), source->SectorEnd());
            WriteEmbeddedPreviews(e, base, m_nSourceDrive, written, e.bDeleted && dateText.isEmpty(), end);
        }
    });
    return true;
}

bool QSavingFilesThread::WriteNtfsData(OpenedOutput &output, const CopyJob &job, NtfsSaveSource &source,
                                       DosDir &e)
{
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = job.sectorBytes;
    if (source.NoBoot() || e.bSignatureFound)
        return CopyOnSource(output, job, {NtfsCarvedExtent(source, e, e.nSize)});
    QByteArray list;
    uint32_t residentOffset = 0;
    const bool runsRead = source.GetDataRuns(e, list, residentOffset);
    if (list.isEmpty()) {
        QByteArray record, value;
        if (residentOffset != 0) {
            // The value lives in the record: no record, nothing of the file was read.
            m_fileSectorBytes = sectorBytes;
            if (!source.ReadMftRecord(e, record)) {
                m_fileCount.unreadable += kMftRecordSectors;
                return true;
            }
            m_fileCount.read += kMftRecordSectors;
        }
        if (residentOffset != 0 && ResidentValue(record, residentOffset, value)) {
            const qsizetype n = qsizetype(std::min<uint64_t>(uint64_t(value.size()), e.nSize));
            // A value shorter than the size the entry gives (a damaged record): the file ends there.
            CountLost(e.nSize - uint64_t(n));
            return output.sink().Write(value.constData(), size_t(n));
        }
        if (!runsRead && residentOffset == 0 && e.nSize != 0) {
            // The record gave neither runs nor a resident value: an empty file would stand for data
            // that was never read.
            NoteUnsaved(e, 0, UnreadableReason());
            return false;
        }
        return true;
    }
    if (e.bAllocFlag != 1) {
        // Plain data; an encrypted stream (flag 2) is copied as it is stored.
        return CopyOnSource(output, job, PlainRunExtents(list, spc));
    }
    return CopyNtfsCompressed(output, job, source, list, e.nSize);
}

bool QSavingFilesThread::CopyOnSource(OpenedOutput &output, const CopyJob &job,
                                      const std::vector<CopyExtent> &extents)
{
    CopyJob clipped = job;
    const uint64_t lost = ClipToSource(clipped, extents);
    // The file's only copy, from its first byte: a first pass where the job's failures are zeros.
    const bool complete = CopyWithEngine(output, clipped, extents, nullptr, true);
    CountLost(lost);
    return complete;
}

bool QSavingFilesThread::CopyNtfsCompressed(OpenedOutput &output, const CopyJob &job, NtfsSaveSource &source,
                                            const QByteArray &list, uint64_t size)
{
    const uint32_t spc = std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint32_t sectorBytes = job.sectorBytes;
    const uint64_t unitBytes = uint64_t(spc) * sectorBytes * kCompressionUnitClusters;
    std::vector<uint8_t> stored(static_cast<size_t>(unitBytes));
    std::vector<uint8_t> unit(static_cast<size_t>(unitBytes));
    uint64_t remaining = size;
    bool complete = true;
    for (const CompressedStep &step : CompressedWritePlan(list, spc)) {
        if (remaining == 0 || Stopping())
            break;
        if (step.kind == CompressedStep::Kind::Unit) {
            m_fileSectorBytes = sectorBytes;
            // A stop among the unit's reads leaves it unfinished: the file is not kept.
            if (!ReadStoredUnit(source, step.sector, uint32_t(step.sectors), sectorBytes, stored, m_fileCount,
                                job.stopping))
                return false;
            ExpandCompressionUnit(stored.data(), size_t(step.sectors) * sectorBytes, unit.data(),
                                  unit.size());
            const uint64_t n = std::min(remaining, unitBytes);
            complete = output.sink().Write(unit.data(), size_t(n));
            remaining -= n;
        } else {
            std::vector<CopyExtent> extents;
            if (step.kind == CompressedStep::Kind::Zero)
                AppendExtent(extents, CopyExtent{0, step.sectors, 1, true});
            else
                extents.push_back(CopyExtent{step.sector, step.sectors, spc, false});
            CopyJob part = job;
            part.size = remaining;
            uint64_t written = 0;
            complete = CopyWithEngine(output, part, extents, &written);
            remaining -= written;
        }
        if (!complete)
            break;
        EmitProgressPercent(size - remaining, size);
    }
    if (Stopping() && remaining > 0)
        complete = false;
    else if (complete && remaining > 0)
        CountLost(remaining); // the units ended before the size: what was not there is told
    return complete;
}

// --- raw savers ---

namespace {

// The copy of a raw entry from `drive`: its size in whole chunks, in one extent from its first
// sector, read in sectors of `ss` up to the source's end. Its stop, progress and direct mapping are
// the caller's.
CopyJob RawEntryJob(uint8_t drive, uint32_t ss, const DosDir &e, UnitFailure failure,
                    std::vector<CopyExtent> &extents)
{
    CopyJob job;
    job.sectorBytes = ss;
    job.size = e.nSize;
    job.onFailure = failure;
    job.readSectors = [drive, ss](uint64_t sector, void *buffer, uint32_t sectors) {
        return DeliveredSectors(ReadSectorsDelivered(drive, sector, buffer, sectors * ss), ss);
    };
    job.sourceEnd = DriveSectorEnd(drive);
    const uint64_t chunkBytes = uint64_t(kChunkSectors) * ss;
    const uint64_t chunks = e.nSize / chunkBytes + (e.nSize % chunkBytes ? 1 : 0);
    extents = {CopyExtent{e.nStart, chunks * kChunkSectors, kChunkSectors}};
    return job;
}

} // namespace

bool QSavingFilesThread::SaveCarvedEntry(DosDirRef *ref, uint8_t drive)
{
    if (Stopping())
        return false;
    DosDir &e = *ref->pEntry;
    if (e.nId < 2)
        return false;
    const QString name = EntryName(e);
    EmitLabel(name);
    QString cleaned = name;
    cleaned.remove(QRegularExpression(QStringLiteral("[/:*?<|>]")));
    cleaned.remove(u'"');
    QString base, extension;
    SplitName(cleaned, base, extension);
    const QString second = extension.isEmpty() ? QString() : QString::number(e.nStart) + u'.' + extension;

    std::vector<CopyExtent> extents;
    CopyJob job = RawEntryJob(drive, m_nSavingSectorSize, e, UnitFailure::Zero, extents);
    job.stopping = [this] { return Stopping(); };
    job.progress = [this, &e](uint64_t done) { EmitProgressPercent(done, e.nSize); };
    if (CopyMissesSource(job, extents)) {
        // Its start lies past the source's end (a damaged scan record): nothing to read or to write.
        NoteUnsaved(e, 0, UnreadableReason());
        return false;
    }
    std::unique_ptr<OpenedOutput> output = CreateOutput(RawNames(cleaned, second, e));
    emit FileSavingStart(theApp.g_strRecoverDestPath);
    emit SavingProgress(2);
    if (!output)
        return FinishOutput(nullptr, e, false);
    job.direct = DirectFileMapping(drive);
    const bool complete = CopyOnSource(*output, job, extents);
    return ConcludeOutput(std::move(output), e, complete, [this, &e, drive](const QString &written) {
        SetFileTimesFromText(written, DateTextOf(e));
        WriteEmbeddedPreviews(e, e.nStart, drive, written, false);
        emit SavingFinish();
    });
}

namespace {

QString CameraCleaned(const QString &name)
{
    QString cleaned = name;
    cleaned.remove(QRegularExpression(QStringLiteral("[:,?@]")));
    return cleaned;
}

} // namespace

bool QSavingFilesThread::SaveCameraMovieFixed(DosDirRef *ref, uint8_t drive)
{
    if (Stopping())
        return false;
    DosDir &e = *ref->pEntry;
    const QString name = EntryName(e);
    EmitLabel(name);
    const QString cleaned = CameraCleaned(name);
    QString base, extension;
    SplitName(cleaned, base, extension);
    const QString second = QString::number(e.nStart) + (extension.isEmpty() ? QString() : u'.' + extension);
    std::vector<CopyExtent> extents;
    CopyJob job = RawEntryJob(drive, m_nSavingSectorSize, e, UnitFailure::EndCopy, extents);
    job.stopping = [this] { return Stopping(); };
    job.progress = [this, &e](uint64_t done) { EmitProgressPercent(done, e.nSize); };
    if (CopyMissesSource(job, extents)) {
        NoteUnsaved(e, 0, UnreadableReason());
        return false;
    }
    std::unique_ptr<OpenedOutput> output = CreateOutput(RawNames(cleaned, second, e));
    emit FileSavingStart(theApp.g_strRecoverDestPath);
    emit SavingProgress(2);
    if (!output)
        return FinishOutput(nullptr, e, false);
    job.direct = DirectFileMapping(drive);
    const bool complete = CopyOnSource(*output, job, extents);
    emit SavingFinish();
    return FinishOutput(std::move(output), e, complete);
}

bool QSavingFilesThread::SaveCameraMovieRemovable(DosDirRef *ref, uint8_t drive)
{
    if (Stopping())
        return false;
    DosDir &e = *ref->pEntry;
    const QString name = EntryName(e);
    EmitLabel(name);
    const QString cleaned = CameraCleaned(name);
    QString second;
    if (theApp.g_nListMode == ListMode::NormalList)
        second = RenamedWith(cleaned, QString::number(e.nId));
    else if (theApp.g_nListMode == ListMode::FileList)
        second = RenamedWith(cleaned, QString::number(e.nFileListId));
    if (e.nStart >= DriveSectorEnd(drive)) {
        // Its header lies past the source's end (a damaged scan record): nothing to join.
        NoteUnsaved(e, 0, UnreadableReason());
        return false;
    }
    std::unique_ptr<OpenedOutput> output = CreateOutput(RawNames(cleaned, second, e));
    emit FileSavingStart(theApp.g_strRecoverDestPath);
    emit SavingProgress(2);
    if (!output)
        return FinishOutput(nullptr, e, false);
    bool finishSignal = false;
    const bool complete = CopyCameraMovieJoined(*output, e, drive, finishSignal);
    if (finishSignal)
        emit SavingFinish();
    return FinishOutput(std::move(output), e, complete);
}

// The header part of a camera movie joined to its media atom, which the camera may have written
// up to 32 sectors before where the header's values point. False only when writing failed or a
// stop cut the copy short.
bool QSavingFilesThread::CopyCameraMovieJoined(OpenedOutput &output, const DosDir &e, uint8_t drive,
                                               bool &finishSignal)
{
    const uint32_t ss = m_nSavingSectorSize;
    const uint64_t chunkBytes = uint64_t(kChunkSectors) * ss;
    const uint64_t start = e.nStart;
    std::vector<uint8_t> chunk(chunkBytes);
    const uint64_t sourceEnd = DriveSectorEnd(drive);
    auto readAt = [&](uint64_t sector, uint8_t *into, uint32_t sectors) {
        std::memset(into, 0, size_t(sectors) * ss);
        // Past the source's end nothing is read: there a read fails, as at a bad sector.
        const uint64_t inside = sector < sourceEnd ? std::min<uint64_t>(sectors, sourceEnd - sector) : 0;
        return inside != 0 && ReadWriteSectors(drive, sector, into, uint32_t(inside) * ss);
    };
    finishSignal = false;
    // A read the joined copy depends on that fails loses the rest of the file.
    if (!readAt(start, chunk.data(), kChunkSectors)) {
        CountLost(e.nSize);
        return true;
    }

    const ByteReader first(chunk.data(), chunk.size());
    const uint64_t headerSize = first.u32be(24);
    uint64_t mediaPosition = 0;
    const uint32_t positionOffset = CameraMovieMediaPositionOffset(e.bCameraMovieKind);
    if (CameraMovieReadsWide(e.bCameraMovieKind)) {
        std::vector<uint8_t> wide(size_t(CameraMovieWideSectors) * ss);
        readAt(start, wide.data(), CameraMovieWideSectors);
        mediaPosition = ByteReader(wide.data(), wide.size()).u32le(positionOffset);
    } else if (positionOffset) {
        mediaPosition = first.u32le(positionOffset);
    }

    const int64_t k = int64_t(mediaPosition / chunkBytes) - int64_t(headerSize / chunkBytes);
    const int64_t probeStart = int64_t(start) - int64_t(kChunkSectors) * k;
    std::vector<uint8_t> sector(ss);
    // Probes five sectors 8 apart from probeStart downward (none below sector 0). -1: a read
    // failed; 0: no media atom; 1: found at `found`.
    auto probe = [&](uint64_t &found) {
        for (int i = 0; i < 5; ++i) {
            const int64_t at = probeStart - int64_t(kChunkSectors) * i;
            if (at < 0)
                continue;
            if (!readAt(uint64_t(at), sector.data(), 1))
                return -1;
            if (std::memcmp(sector.data() + 4, "mdat", 4) == 0) {
                found = uint64_t(at);
                return 1;
            }
        }
        return 0;
    };

    CopyJob job;
    job.sectorBytes = ss;
    job.onFailure = UnitFailure::EndCopy;
    job.readSectors = [drive, ss](uint64_t s, void *buffer, uint32_t sectors) {
        return DeliveredSectors(ReadSectorsDelivered(drive, s, buffer, sectors * ss), ss);
    };
    job.stopping = [this] { return Stopping(); };
    job.sourceEnd = sourceEnd;
    uint64_t total = 0;
    job.progress = [this, &e, &total](uint64_t done) { EmitProgressPercent(total + done, e.nSize); };
    auto copyRun = [&](uint64_t from, uint64_t bytes) {
        CopyJob part = job;
        part.size = bytes;
        const uint64_t chunks = bytes / chunkBytes + (bytes % chunkBytes ? 1 : 0);
        uint64_t written = 0;
        const bool ok = CopyWithEngine(output, part, {CopyExtent{from, chunks * kChunkSectors, kChunkSectors}}, &written);
        total += written;
        return ok && !(Stopping() && written < bytes);
    };

    uint64_t found = 0;
    int result = probe(found);
    if (result < 0) {
        CountLost(e.nSize);
        return true;
    }
    uint64_t atomSize = 0;
    if (result > 0) {
        if (!readAt(found, chunk.data(), kChunkSectors)) {
            CountLost(e.nSize);
            return true;
        }
        const ByteReader atom(chunk.data(), chunk.size());
        atomSize = atom.u32be(0);
        if (atomSize == 1) // the size follows the type as 64 bits
            atomSize = atom.u64be(8);
    }
    if (result == 0 || atomSize == 0) {
        emit SavingProgress(2);
        finishSignal = true;
        return copyRun(start, e.nSize);
    }

    if (!copyRun(start, headerSize + 24))
        return false;
    result = probe(found);
    if (result < 0)
        CountLost(std::max<uint64_t>(ss, e.nSize > total ? e.nSize - total : 0));
    if (result <= 0)
        return true;
    // The media atom, and a "skip" atom right after it, found in the chunk where less than a chunk
    // of the media atom remains.
    const uint64_t whole = atomSize / chunkBytes;
    const uint64_t tail = atomSize % chunkBytes;
    uint64_t mediaBytes = atomSize;
    if (tail + 8 <= chunkBytes && readAt(found + whole * kChunkSectors, chunk.data(), kChunkSectors) &&
        std::memcmp(chunk.data() + tail + 4, "skip", 4) == 0) {
        mediaBytes += ByteReader(chunk.data(), chunk.size()).u32be(size_t(tail));
    }
    finishSignal = true;
    return copyRun(found, mediaBytes);
}

// --- embedded previews ---

void QSavingFilesThread::WriteEmbeddedPreviews(const DosDir &e, uint64_t baseSector, uint8_t drive,
                                               const QString &fileName, bool setEntryTimes,
                                               uint64_t endSector, uint64_t inOneRun)
{
    struct Preview
    {
        const char *prefix;
        uint64_t offset;
        uint32_t length;
    };
    const Preview previews[] = {{"T1-", e.nEmbedded1Offset, e.dwEmbedded1Length},
                                {"T2-", e.nEmbedded2Offset, e.dwEmbedded2Length}};
    const uint32_t s = theApp.g_bOpticalMedia ? 2048 : 512;
    const QString dateText = DateTextOf(e);
    for (const Preview &p : previews) {
        if (Stopping())
            return;
        if (p.offset == 0 || p.length == 0)
            continue;
        // The picture must lie inside its file, and where it is read from.
        if (p.offset > e.nSize || p.length > e.nSize - p.offset || p.offset > inOneRun ||
            p.length > inOneRun - p.offset)
            continue;
        const QString prefix = QLatin1String(p.prefix);
        const QStringList names{prefix + fileName, prefix + QString::number(e.nStart) + u'-' + fileName};
        const QString written = WriteEmbeddedJpeg(drive, SectorAfter(baseSector, p.offset / s), p.length,
                                                  uint32_t(p.offset % s), names, dateText, endSector);
        if (!written.isEmpty() && setEntryTimes)
            SetFileTimesFromEntry(written, e);
    }
}

QString QSavingFilesThread::SaveEmbeddedJpeg(uint8_t drive, uint64_t sector, uint32_t length, uint32_t offset,
                                             const QString &name, const QString &dateText)
{
    return WriteEmbeddedJpeg(drive, sector, length, offset, {name}, dateText);
}

QString QSavingFilesThread::WriteEmbeddedJpeg(uint8_t drive, uint64_t sector, uint32_t length,
                                              uint32_t offset, const QStringList &names,
                                              const QString &dateText, uint64_t endSector)
{
    if (names.isEmpty() || length == 0 || length > kMaxEmbeddedLength)
        return {};
    const uint64_t bufferBytes = PictureReadBytes(length);
    if (offset >= bufferBytes)
        return {};
    // "T1-photo.CR2" is written as "T1-photo.jpg".
    QStringList jpegNames;
    for (const QString &n : names) {
        const qsizetype dot = n.lastIndexOf(u'.');
        jpegNames << SafeComponent((dot < 0 ? n : n.left(dot)) + QStringLiteral(".jpg"), QStringLiteral("preview.jpg"));
    }
    std::unique_ptr<OpenedOutput> output = CreateOutput(jpegNames);
    if (!output)
        return {};

    PictureRead read;
    read.drive = drive;
    read.sector = sector;
    read.unitBytes = theApp.g_bOpticalMedia ? 2048 : 512;
    read.position = offset;
    read.bytes = bufferBytes;
    read.length = length;
    const QString tail = names.first().right(4).toUpper();
    read.fixup = tail.contains(QLatin1String("ERF"))   ? PictureFixup::Erf
                 : tail.contains(QLatin1String("MRW")) ? PictureFixup::Mrw
                                                       : PictureFixup::None;
    read.stopping = [this] { return Stopping(); };
    read.endSector = endSector;
    CopyCount count;
    const bool ok = CopyPicture(read, output->sink(), &count);
    // A picture of which nothing but zeros could be read is not written; one with unreadable parts
    // is listed.
    const bool complete = ok && !OnlyZerosStandFor(count, output->file);
    if (!complete || (output->wrapped && output->wrapped->Error()) ||
        !(output->file.isMade() || output->file.Make()) || !output->file.Close()) {
        int error = output->wrapped && output->wrapped->Error() ? output->wrapped->Error() : output->file.Error();
        output->file.Remove();
        if (IsDestinationFatal(error))
            AbortOn(error);
        return {};
    }
    const QString written = output->file.name();
    if (count.unreadable != 0) {
        PartlyReadFile file;
        file.name = written;
        file.zeroBytes = std::min<uint64_t>(count.unreadable * read.unitBytes, length);
        NotePartlyRead(file);
    }
    SetFileTimesFromText(written, dateText);
    return written;
}
