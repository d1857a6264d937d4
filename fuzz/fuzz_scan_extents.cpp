// libFuzzer entry: the sectors a resumed scan's entries are read from. A scan-information file is
// read as the resume reads it (its light check on disk first), its scanner restored over a volume
// in memory that holds the input's own bytes, and every entry's data built into extents and copied
// as the savers and the previews copy it: FAT and exFAT cluster lists and chains through their save
// sources, NTFS carved files, run lists (plain, sparse, compressed, the one the input's last bytes
// hold) and resident values, the embedded pictures of deleted and carved files; an entry's record is
// never one that gives another number as its own. The medium checks
// every read: each must lie inside the source and inside the volume the scan file names, whatever
// first cluster, size, run or table the file holds. The entries of a raw scan are read from the
// whole source as the raw savers and the photo previews read them. The state is then saved again
// from the restored scanner and must read back.
//
// Seeds come from make_scaninfo_seeds.py (the seeds of fuzz_scan_info) and make_scanextents_seeds.sh
// (scan files that carry the volume their entries lie in). Build and run: see README.md.
//
// fuzz-max-len: 1200000
// fuzz-seeds: scaninfo scanextents

#include "carving/HeaderList.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/NtfsDataCopy.h"
#include "recovery/NtfsRuns.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewCopy.h"
#include "recovery/SaveSources.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScannerStateIO.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "FuzzMachine.h"
#include "VolumeScanKit.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

using namespace volume_scan;

namespace {

// The source: this many sectors, the input's bytes and zeros after them.
constexpr uint64_t kSourceSectors = 4096;
constexpr size_t kMaxEntries = 16;
constexpr uint64_t kMaxCopy = 64u << 10;

std::unique_ptr<QTemporaryDir> g_scratch;

// The source medium. While armed, a read that is not wholly inside the volume [first, end) (device
// sectors) and inside the source ends the run. A read that touches a sector at or after `failFrom`
// whose number is 5 modulo 16 fails, as a disk with scattered bad sectors in its second half does.
class CheckedMedium : public ReadOnlyMedium
{
public:
    using ReadOnlyMedium::ReadOnlyMedium;
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (armed) {
            const uint64_t firstByte = first.load() * 512;
            const uint64_t endByte = std::min(end.load(), kSourceSectors) * 512;
            if (length == 0 || offset < firstByte || offset > endByte || length > endByte - offset)
                std::abort();
            ++reads;
            const uint64_t from = std::max(offset / 512, failFrom.load());
            if (from < kSourceSectors && from + (21 - from % 16) % 16 <= (offset + length - 1) / 512)
                return -1;
        }
        return ReadOnlyMedium::readAt(offset, buffer, length);
    }
    std::atomic<bool> armed{false};
    std::atomic<uint64_t> first{0};
    std::atomic<uint64_t> end{0};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> failFrom{UINT64_MAX};
};

// Takes everything up to `limit` bytes (a destination that fills up), keeps nothing.
class NullSink : public ByteSink
{
public:
    bool Write(const void *, size_t size) override
    {
        if (size > limit - taken)
            return false;
        taken += size;
        return true;
    }
    uint64_t taken = 0;
    uint64_t limit = UINT64_MAX;
};

// An NTFS source whose file holds the run list the input ends with (the saver reads it as packed).
class ListedRunsSource : public NtfsScannerSaveSource
{
public:
    ListedRunsSource(NTFileSys *scanner, QByteArray list, uint8_t compressed)
        : NtfsScannerSaveSource(scanner)
        , m_list(std::move(list))
        , m_compressed(compressed)
    {
    }
    bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset) override
    {
        entry.bAllocFlag = m_compressed;
        list = m_list;
        residentOffset = 0;
        return true;
    }

private:
    QByteArray m_list;
    uint8_t m_compressed;
};

struct ReadBack
{
    ScanInfoReader::Result result = ScanInfoReader::Result::Damaged;
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    std::vector<SavedEntry> entries;
};

ReadBack ReadFrom(QByteArray bytes)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    ReadBack back;
    ScanInfoReader reader(device);
    if ((back.result = reader.ReadHeader(back.date)) != ScanInfoReader::Result::Ok ||
        (back.result = reader.ReadDriveInfo(back.drive)) != ScanInfoReader::Result::Ok ||
        (back.result = reader.ReadScannerState(back.drive, back.state)) != ScanInfoReader::Result::Ok)
        return back;
    const uint32_t count = reader.ReadEntryCount();
    SavedEntry entry;
    for (uint32_t i = 0; i < count && i < kMaxEntries && reader.ReadEntry(entry); ++i)
        back.entries.push_back(entry);
    return back;
}

// The copy of `size` bytes from `extents` as the savers make it, each read checked by the medium.
void CopyChecked(const std::vector<CopyExtent> &extents, uint64_t size, uint64_t sourceEnd,
                 const SectorRead &read)
{
    CopyJob job;
    job.size = size;
    job.onFailure = UnitFailure::Zero;
    job.readSectors = read;
    job.sourceEnd = sourceEnd;
    NullSink sink;
    CopyCount count;
    CopyExtents(job, extents, sink, &count);
    if (sink.taken > size)
        std::abort();
}

// The preview context of the window: its size bound, and show-progress mode that never tells
// more written than there is to write.
PreviewContext CheckedContext()
{
    PreviewContext context;
    context.drive = kDrive;
    context.folder = g_scratch->path();
    context.maxBytes = kMaxCopy;
    context.progress = [](uint64_t done, uint64_t total) {
        if (done > total)
            std::abort();
    };
    return context;
}

// Preview copies of the entry of `size` bytes (as the window passes it: above the bound nothing is
// copied) under a raw-camera name, its own name and a photo's, removed once made.
template<typename Extract, typename Source>
void PreviewChecked(Extract extract, Source &source, DosDir entry, uint64_t size, const QString &name)
{
    const PreviewContext context = CheckedContext();
    const QString path = extract(context, source, entry, size, QStringLiteral("photo.CR2"));
    if (!path.isEmpty())
        QFile::remove(path);
    const QString own = extract(context, source, entry, size, name);
    if (!own.isEmpty())
        QFile::remove(own);
    entry.nEmbedded1Offset = 0;
    PreviewContext quiet = context; // a preview that does not show its progress
    quiet.progress = {};
    const QString plain = extract(quiet, source, entry, size, QStringLiteral("photo.jpg"));
    if (!plain.isEmpty())
        QFile::remove(plain);
}

void ClusterEntries(ClusterSaveSource &source, const std::vector<SavedEntry> &entries, bool exFat,
                    uint64_t volumeFirst)
{
    for (const SavedEntry &saved : entries) {
        DosDir d = saved.Record;
        d.pName = nullptr;
        d.pDateText = nullptr;
        const uint64_t size = std::min<uint64_t>(d.nSize, kMaxCopy);
        const ClusterFileExtents planned = BuildClusterFileExtents(source, d, d.nSize, exFat);
        if (planned.refused != planned.extents.empty())
            std::abort();
        // No extent starts before the volume; a chain that ends early leaves bytes of the size.
        for (const CopyExtent &e : planned.extents)
            if (e.sector < volumeFirst || e.zero)
                std::abort();
        if (ReadsContiguous(source, d, exFat) && planned.chainShortBytes != 0)
            std::abort();
        // Only a file carved from a cluster in use is read as far as the table gives its clusters, and
        // what it lacks is told once.
        if (planned.tableEndBytes != 0 &&
            (!d.bSignatureFound || source.CarvedFileLayout(d) != CarvedLayout::Table ||
             planned.structureBytes != 0))
            std::abort();
        CopyChecked(planned.extents, size, source.SectorEnd(),
                    [&source](uint64_t s, void *b, uint32_t n) { return source.ReadDelivered(s, b, n); });
        // The preview base of a deleted or carved file: its first cluster's sector, or none.
        const uint64_t base = source.ClusterSector(d.nStart);
        if (!planned.refused && base != planned.extents.front().sector)
            std::abort();
        PreviewChecked(exFat ? ExtractExFatFile : ExtractFatFile, source, d, d.nSize, saved.Name);
        // The whole read of the first cluster the saver makes, where it lies before the end.
        if (!planned.refused && planned.extents.front().sector < source.SectorEnd()) {
            std::vector<uint8_t> cluster(size_t(planned.extents.front().unit) * source.SectorBytes());
            source.ReadSectors(planned.extents.front().sector, cluster.data(), planned.extents.front().unit);
        }
    }
    (void)source.DirectMapping();
    (void)source.FatKind();
}

void NtfsEntries(NTFileSys &scanner, const std::vector<SavedEntry> &entries, const QByteArray &tail,
                 CheckedMedium &medium)
{
    NtfsScannerSaveSource source(&scanner);
    for (size_t i = 0; i < entries.size(); ++i) {
        DosDir d = entries[i].Record;
        d.pName = nullptr;
        d.pDateText = nullptr;
        const uint64_t size = std::min<uint64_t>(d.nSize, kMaxCopy);
        NtfsDataCopy copy;
        copy.size = size;
        NullSink sink;
        CopyNtfsData(source, d, copy, sink);
        // The record read as the entry's is its own: one that gives another number is not.
        QByteArray record;
        if (source.ReadMftRecord(d, record)) {
            const std::optional<uint32_t> own = ntfs::OwnRecordNumber(
                reinterpret_cast<const uint8_t *>(record.constData()), size_t(record.size()));
            if (own && *own != d.nId)
                std::abort();
        }
        PreviewChecked(ExtractNtfsFile, source, d, d.nSize, entries[i].Name);
        // Again over scattered bad sectors in the volume's second half, stopped by the user after a
        // few polls or written to a destination that fills up: the copy ends at the first read that
        // fails, which lies inside the volume.
        {
            int polls = 0;
            NtfsDataCopy again = copy;
            if (i % 3 == 1)
                again.stopping = [&polls, i] { return ++polls > int(i / 3); };
            NullSink full;
            full.limit = i % 3 == 2 ? 100 * (i / 3) : UINT64_MAX;
            const uint64_t end = std::min<uint64_t>(medium.end, kSourceSectors);
            medium.failFrom = medium.first + (end > medium.first ? (end - medium.first) / 2 : 0);
            DosDir f = entries[i].Record;
            f.pName = nullptr;
            f.pDateText = nullptr;
            CopyNtfsData(source, f, again, full);
            medium.failFrom = UINT64_MAX;
        }
        // The same entry holding the run list the input ends with: as it is, and read as the
        // stored units of a compressed stream.
        if (i < 4 && !tail.isEmpty()) {
            QByteArray units = tail;
            for (qsizetype at = 0; at + 12 <= units.size(); at += 12) {
                units[at + 10] = char(at % 24 == 0);
                units[at + 11] = 0;
            }
            for (int compressed = 0; compressed < 2; ++compressed) {
                ListedRunsSource listed(&scanner, compressed ? units : tail, uint8_t(compressed || (i & 1)));
                DosDir l = d;
                l.bSignatureFound = 0;
                l.bDeleted = uint8_t(i & 1);
                NullSink other;
                CopyNtfsData(listed, l, copy, other);
            }
        }
    }
}

// The entries of a raw scan: device sectors of the source from their start, copied as the raw
// savers copy them (up to the source's end) and as the photo previews read them.
void RawEntries(const std::vector<SavedEntry> &entries)
{
    const uint64_t end = DriveSectorEnd(kDrive);
    for (const SavedEntry &saved : entries) {
        DosDir d = saved.Record;
        d.pName = nullptr;
        d.pDateText = nullptr;
        const uint64_t size = std::min<uint64_t>(d.nSize, kMaxCopy);
        const uint64_t sectors = size / 512 + (size % 512 != 0);
        CopyChecked(
            {CopyExtent{d.nStart, sectors, 1, false}}, size, end,
            [](uint64_t s, void *b, uint32_t n) { return ReadDriveSectorsDelivered(kDrive, s, b, n, 512); });
        const QString path = WriteRawPictureCopy(CheckedContext(), d, saved.Name);
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = std::make_unique<QTemporaryDir>();
    // The signature list the program loads at its start: the previews identify raw-camera files by it.
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_FUZZ_HEADER_FILE);
    LoadHeaderList();
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
        h->Enabled = 1;
    std::atexit([] { g_scratch.reset(); });
    InstallFuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_scratch || !g_scratch->isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReadBack read = ReadFrom(bytes);
    {
        // The light check on disk agrees that a file the full read takes is a scan file.
        const QString path = g_scratch->filePath(QStringLiteral("scan.DAT"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == qint64(size)) {
            file.close();
            // The resume page checks every file it lists; a file the full read calls no scan file is
            // none to the light check either.
            QString date, source;
            const ScanInfoCheck check = CheckScanInfoFile(path, &date, &source);
            if (read.result == ScanInfoReader::Result::Ok &&
                (check != ScanInfoCheck::Ok || date != read.date || source != read.drive.displayName()))
                std::abort();
            if (read.result == ScanInfoReader::Result::NotScanInfo && check == ScanInfoCheck::Ok)
                std::abort();
        }
    }
    if (read.result != ScanInfoReader::Result::Ok)
        return 0;

    // The source holds the input's bytes: tables, records and runs the file names lie there.
    QByteArray medium = bytes.left(qsizetype(kSourceSectors * 512));
    medium.resize(qsizetype(kSourceSectors * 512), '\0');
    auto source = std::make_shared<CheckedMedium>(medium);
    DeviceSlot slot;
    slot.source = source;
    DeviceTable::instance().setVolume(kDrive, slot);

    DriveEntry *rebuilt = read.drive.MakeDriveEntry();
    VolumeDetail *v = VolumeDetailOf(rebuilt);
    if (v)
        v->IoDrive = kDrive;
    g_pSelectedDrive = rebuilt;
    const uint64_t first = v ? v->StartSector % kSourceSectors : 0;
    const auto range = [&](uint64_t stored) {
        if (ScanStateHasRangeSectors(read.drive.kind()))
            return stored;
        return v ? v->TotalSectors : 0;
    };

    CDosPartition fat;
    CexFAT exfat;
    NTFileSys ntfs;
    const ScannerState &state = read.state;
    uint64_t sectors = 0;
    bool restored = false;
    switch (state.Kind) {
    case ScanStateKind::Fat:
        sectors = range(state.Fat.RangeSectors);
        restored = ImportScannerState(fat, state.Fat, first, sectors);
        break;
    case ScanStateKind::ExFat:
        sectors = range(state.ExFat.RangeSectors);
        restored = ImportScannerState(exfat, state.ExFat, first, sectors, QString());
        break;
    case ScanStateKind::Ntfs:
        sectors = range(state.Ntfs.RangeSectors);
        restored = ImportScannerState(ntfs, state.Ntfs, first, sectors);
        break;
    case ScanStateKind::None:
        // A raw scan reads the whole source.
        sectors = kSourceSectors;
        restored = true;
        break;
    }
    // The live volume's boot sector (here the input's last sector) against the saved geometry; a
    // raw scan has none.
    if (BootSectorPlaces(state.Kind).empty() != (state.Kind == ScanStateKind::None))
        std::abort();
    if (size >= 512)
        (void)CompareBootWithState(state, data + size - 512, 512, sectors);
    // The resident value of an attribute in a record (the input's last kilobyte) stays inside it.
    if (size >= 1024) {
        QByteArray value;
        const QByteArray record = bytes.right(1024);
        if (ResidentValue(record, uint32_t(data[0]) * 4, value) && value.size() > record.size())
            std::abort();
    }
    if (restored) {
        // Every read from here on lies inside the restored volume.
        source->first = state.Kind == ScanStateKind::None ? 0 : first;
        source->end = state.Kind == ScanStateKind::None ? kSourceSectors : SectorAfter(first, sectors);
        source->armed = true;
        if (state.Kind == ScanStateKind::Fat) {
            FatSaveSource save(&fat);
            ClusterEntries(save, read.entries, false, first);
        } else if (state.Kind == ScanStateKind::ExFat) {
            ExFatSaveSource save(&exfat);
            ClusterEntries(save, read.entries, true, first);
        } else if (state.Kind == ScanStateKind::None) {
            RawEntries(read.entries);
        } else {
            const qsizetype tail = qsizetype(std::min<size_t>(size, 168));
            NtfsEntries(ntfs, read.entries, bytes.right(tail), *source);
        }
        source->armed = false;

        // The restored state saved again reads back.
        const SavedDriveInfo saved = SavedDriveInfo::FromDrive(rebuilt);
        ScannerStateFault fault = ScannerStateFault::None;
        const ScannerState exported = ExportScannerState(saved, &fat, &exfat, &ntfs, &fault);
        if (exported.Kind != state.Kind)
            std::abort();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        ScanInfoEncoder encoder(buffer);
        encoder.WriteHeader(read.date);
        encoder.WriteDriveInfo(saved);
        encoder.WriteScannerState(exported, ScanStateHasRangeSectors(saved.kind()));
        encoder.WriteEntryCount(uint32_t(read.entries.size()));
        for (const SavedEntry &e : read.entries) {
            char16_t name[256] = {};
            std::copy_n(reinterpret_cast<const char16_t *>(e.Name.utf16()),
                        std::min<qsizetype>(e.Name.size(), 255), name);
            DosDir record = e.Record;
            record.pName = name;
            record.pDateText = e.DateText.isEmpty() ? nullptr : const_cast<char *>(e.DateText.constData());
            encoder.WriteEntry(record, state.Kind != ScanStateKind::None);
        }
        if (!encoder.Flush() || !encoder.ok())
            std::abort();
        const ReadBack again = ReadFrom(out);
        if (again.result != ScanInfoReader::Result::Ok || again.entries.size() != read.entries.size())
            std::abort();
        // The names a saved scan is listed and saved under.
        const QString name = saved.displayName();
        if (!ScanInfoFilePath(name).endsWith(QLatin1String(".DAT")))
            std::abort();
        (void)saved.path();
        (void)ScanInfoDateText(QDateTime::fromSecsSinceEpoch(qint64(size) * 7919, Qt::UTC));
    }
    g_pSelectedDrive = nullptr;
    FreeDriveEntry(rebuilt);
    DeviceTable::instance().removeVolume(kDrive);
    return 0;
}
