// libFuzzer entry: a scan-information file as the saved-scans page, the resume and the save read
// and write it. The light check of the file on disk first (it must agree with the full read), then
// the whole file: the source record, the scanner block checked against the saved volume, the
// scanner restored from it over a small zero volume in memory, the boot sector that ends the input
// compared with the restored geometry and its serial number read, the source compared with what the
// file keeps of the scanned medium (serial and fingerprint), and every entry read back and looked up
// through the restored scanner as a preview or a saver would. The entries are filed as the results
// window files them and the save's choice of what to write is checked (every name of a file with
// several, each after its folder). What was read is then saved
// again as the save writes it (the source record rebuilt from its entry, the state exported from the
// restored scanner, the entries as file-system or raw entries) and must read back the same; a
// scanner's table it held only in part is saved zero-filled, and a device that refuses writes fails
// the save.
//
// Seeds come from make_scaninfo_seeds.py. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 1200000
// fuzz-seeds: scaninfo

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/LinuxDrives.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "resume/ScannerStateIO.h"
#include "resume/SourceIdentity.h"
#include "resume/VolumeSerial.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"
#include "FuzzMachine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

using namespace volume_scan;

namespace {

// The restored scanner reads a zero volume of at most this many sectors; reads past it fail.
constexpr uint64_t kVolumeSectors = 2048;
constexpr uint32_t kMaxEntries = 4096;

std::unique_ptr<QTemporaryDir> g_scratch;

struct ZeroVolume
{
    ZeroVolume()
    {
        InstallFuzzMachine();
        DeviceSlot slot;
        slot.source = std::make_shared<ReadOnlyMedium>(QByteArray(qsizetype(kVolumeSectors * 512), '\0'));
        DeviceTable::instance().setVolume(kDrive, slot);
    }
};

// A file cut short while it is read: it still claims `claimed` bytes, but reads end at its data.
class CutDevice : public QIODevice
{
public:
    CutDevice(const QByteArray &bytes, qint64 claimed)
        : m_bytes(bytes)
        , m_claimed(claimed)
    {
    }
    qint64 size() const override { return m_claimed; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char *out, qint64 length) override
    {
        const qint64 n = std::max<qint64>(0, std::min(length, qint64(m_bytes.size()) - pos()));
        std::memcpy(out, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_claimed;
};

// A device that takes `room` bytes and then no more, as a full disk.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room)
        : m_room(room)
    {
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        const qint64 taken = std::min(length, m_room);
        m_room -= taken;
        return taken ? taken : -1;
    }

private:
    qint64 m_room;
};

bool SameRuns(const std::vector<StoredMftRun> &a, const std::vector<StoredMftRun> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StoredMftRun &x, const StoredMftRun &y) {
        return x.Length == y.Length && x.Offset == y.Offset && x.Width == y.Width && x.Mark == y.Mark;
    });
}

bool SameState(const ScannerState &a, const ScannerState &b)
{
    if (a.Kind != b.Kind)
        return false;
    switch (a.Kind) {
    case ScanStateKind::None:
        return true;
    case ScanStateKind::Fat: {
        const FatScanState &x = a.Fat, &y = b.Fat;
        return x.RangeSectors == y.RangeSectors && x.SectorsPerFat == y.SectorsPerFat && x.FatKind == y.FatKind &&
               x.FatState == y.FatState && x.ClusterCount == y.ClusterCount && x.Fat == y.Fat &&
               x.SectorsPerCluster == y.SectorsPerCluster && x.RootDirSectors == y.RootDirSectors &&
               x.ReservedSectors == y.ReservedSectors && x.NoBoot == y.NoBoot;
    }
    case ScanStateKind::ExFat: {
        const ExFatScanState &x = a.ExFat, &y = b.ExFat;
        return x.RangeSectors == y.RangeSectors && x.SectorsPerCluster == y.SectorsPerCluster &&
               x.ClusterMapLength == y.ClusterMapLength && x.PartitionType == y.PartitionType &&
               x.FatState == y.FatState && x.FatLength == y.FatLength && x.RootCluster == y.RootCluster &&
               x.FatOffset == y.FatOffset && x.ClusterCount == y.ClusterCount && x.Fat == y.Fat &&
               x.NoBoot == y.NoBoot;
    }
    case ScanStateKind::Ntfs: {
        const NtfsScanState &x = a.Ntfs, &y = b.Ntfs;
        return x.RangeSectors == y.RangeSectors && x.SectorsPerCluster == y.SectorsPerCluster &&
               x.MftStart == y.MftStart && x.MftMirrorStart == y.MftMirrorStart && SameRuns(x.Runs, y.Runs) &&
               x.FirstRecord == y.FirstRecord && x.RecordMap == y.RecordMap && x.NoBoot == y.NoBoot;
    }
    }
    return false;
}

// What the restored scanner gives back when the scan is saved: the state as read, over the range
// it was restored to, with the cluster size a sector scan works in. A FAT scanner counts its
// clusters again from the table (`clusters`), as after the scan.
ScannerState Restored(const ScannerState &read, uint64_t sectors, uint8_t partitionType, uint32_t clusters)
{
    ScannerState want = read;
    switch (read.Kind) {
    case ScanStateKind::None:
        break;
    case ScanStateKind::Fat:
        want.Fat.RangeSectors = sectors;
        if (!want.Fat.NoBoot)
            want.Fat.ClusterCount = clusters;
        if (want.Fat.NoBoot && want.Fat.SectorsPerCluster == 0)
            want.Fat.SectorsPerCluster = 1;
        break;
    case ScanStateKind::ExFat:
        want.ExFat.RangeSectors = sectors;
        want.ExFat.PartitionType = partitionType;
        if (want.ExFat.NoBoot)
            want.ExFat.SectorsPerCluster = std::max<uint32_t>(want.ExFat.SectorsPerCluster, 1);
        if (want.ExFat.FatState == 2)
            want.ExFat.Fat.clear();
        break;
    case ScanStateKind::Ntfs:
        want.Ntfs.RangeSectors = sectors;
        break;
    }
    return want;
}

struct ReadBack
{
    ScanInfoReader::Result result = ScanInfoReader::Result::Damaged;
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    uint32_t count = 0;
    std::vector<SavedEntry> entries;
};

ReadBack ReadFrom(QIODevice &device)
{
    ReadBack back;
    ScanInfoReader reader(device);
    if ((back.result = reader.ReadHeader(back.date)) != ScanInfoReader::Result::Ok ||
        (back.result = reader.ReadDriveInfo(back.drive)) != ScanInfoReader::Result::Ok ||
        (back.result = reader.ReadScannerState(back.drive, back.state)) != ScanInfoReader::Result::Ok)
        return back;
    back.count = reader.ReadEntryCount();
    SavedEntry entry;
    for (uint32_t i = 0; i < back.count && i < kMaxEntries && reader.ReadEntry(entry); ++i)
        back.entries.push_back(entry);
    return back;
}

ReadBack ReadAll(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadFrom(buffer);
}

// Writes a file as the save does, each entry from a record that points at its name and date text.
QByteArray Encode(const QString &date, const SavedDriveInfo &drive, const ScannerState &state,
                  const std::vector<SavedEntry> &entries, bool fileSystem)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    ScanInfoEncoder encoder(buffer);
    encoder.WriteHeader(date);
    encoder.WriteDriveInfo(drive);
    encoder.WriteScannerState(state, ScanStateHasRangeSectors(drive.kind()));
    encoder.WriteEntryCount(uint32_t(entries.size()));
    for (const SavedEntry &e : entries) {
        char16_t name[256] = {};
        std::copy_n(reinterpret_cast<const char16_t *>(e.Name.utf16()), std::min<qsizetype>(e.Name.size(), 255),
                    name);
        DosDir record = e.Record;
        record.pName = name;
        record.pDateText = e.DateText.isEmpty() ? nullptr : const_cast<char *>(e.DateText.constData());
        encoder.WriteEntry(record, fileSystem);
    }
    if (!encoder.Flush() || !encoder.ok())
        std::abort();
    return out;
}

// An entry saved again keeps what its kind keeps: a file-system entry its times and flags and no
// category, a raw entry its category and nothing of those.
bool SameEntry(const SavedEntry &read, const SavedEntry &again, bool fileSystem)
{
    const DosDir &a = read.Record, &b = again.Record;
    if (a.nStart != b.nStart || a.nSize != b.nSize || a.nEmbedded1Offset != b.nEmbedded1Offset ||
        a.nEmbedded2Offset != b.nEmbedded2Offset || a.dwEmbedded1Length != b.dwEmbedded1Length ||
        a.dwEmbedded2Length != b.dwEmbedded2Length || a.nParentId != b.nParentId || a.nId != b.nId ||
        a.bAttributes != b.bAttributes || a.bCameraMovieKind != b.bCameraMovieKind ||
        a.bCameraMovie != b.bCameraMovie || read.Name != again.Name || read.DateText != again.DateText)
        return false;
    if (fileSystem)
        return a.dwModifyDate == b.dwModifyDate && a.dwCreateDate == b.dwCreateDate &&
               a.dwModifyTime == b.dwModifyTime && a.dwCreateTime == b.dwCreateTime && a.bDeleted == b.bDeleted &&
               a.bSignatureFound == b.bSignatureFound && b.bCategory == 0;
    return a.bCategory == b.bCategory && !b.dwModifyDate && !b.dwCreateDate && !b.dwModifyTime &&
           !b.dwCreateTime && !b.bDeleted && !b.bSignatureFound;
}

// The light check of the input as a file on disk agrees with the full read of its first records.
void CheckLight(const uint8_t *data, size_t size, const ReadBack &full)
{
    const QString path = g_scratch->filePath(QStringLiteral("scan.DAT"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return;
    }
    QString date, source;
    const ScanInfoCheck check = CheckScanInfoFile(path, &date, &source);
    ScanInfoCheck want = ScanInfoCheck::Ok;
    if (full.result == ScanInfoReader::Result::NotScanInfo)
        want = ScanInfoCheck::NotScanInfo;
    else if (full.result == ScanInfoReader::Result::Damaged && size < ScanInfoLayout::NoBlockEntryCount)
        want = ScanInfoCheck::Damaged;
    if (check != want)
        std::abort();
    if (check == ScanInfoCheck::Ok && (date != full.date || source != full.drive.displayName()))
        std::abort();
}

// The source record rebuilt from its entry and saved again is saved the same way each time; the
// detail and the disk's identity come back as the entry holds them.
void CheckSourceRecord(const SavedDriveInfo &drive, DriveEntry *rebuilt)
{
    const SavedDriveInfo once = SavedDriveInfo::FromDrive(rebuilt);
    DriveEntry *again = once.MakeDriveEntry();
    const SavedDriveInfo twice = SavedDriveInfo::FromDrive(again);
    FreeDriveEntry(again);
    if (once.Bytes != twice.Bytes || once.kind() != drive.kind() || once.displayName() != drive.displayName() ||
        once.path() != drive.path())
        std::abort();
    if (DiskDetail *disk = DiskDetailOf(rebuilt)) {
        DiskDetail saved;
        if (!drive.diskDetail(saved) || saved.DriveNumber != disk->DriveNumber ||
            saved.TotalSectors != disk->TotalSectors || !disk->Identity ||
            std::strncmp(disk->Identity->Model, drive.model().constData(), sizeof disk->Identity->Model - 1) != 0 ||
            std::strncmp(disk->Identity->Serial, drive.serial().constData(), sizeof disk->Identity->Serial - 1) != 0)
            std::abort();
        // A removable disk's entry carries no identity: the save asks the system for it.
        if (drive.kind() == RemovableDisk) {
            delete disk->Identity;
            disk->Identity = nullptr;
            const SavedDriveInfo asked = SavedDriveInfo::FromDrive(rebuilt);
            const bool told = disk->DriveNumber == 0x80;
            if (asked.serial().startsWith("FZ-0001") != told || (!told && asked.serial() != QByteArray(21, '\0')))
                std::abort();
        }
    }
    VolumeDetail volume;
    if (VolumeDetailOf(rebuilt) && !drive.volumeDetail(volume))
        std::abort();
}

// The entries filed as the results window files them (each under its folder, the id index keeping
// the last of an id, the id list in insertion order), and what a save writes of them: every entry
// once; every file of an id listed more than once, and at most one folder of it; each id listed once
// with its entry. When each entry came after its folder and no folder's id came twice, each entry
// written comes after its folder too, so that a reader that takes an entry only where it stands
// (as earlier versions did) places every one.
void CheckEntriesToSave(const std::vector<SavedEntry> &entries, bool fileSystem)
{
    std::vector<std::unique_ptr<DosDirRef>> holders;
    QMutexLocker lock(&theApp.g_ResultsLock);
    std::unordered_map<uint64_t, int> listed;
    std::unordered_set<uint64_t> before, folderIds;
    bool sound = !entries.empty();
    for (size_t i = 0; i < entries.size(); ++i) {
        const DosDir &d = entries[i].Record;
        holders.push_back(std::make_unique<DosDirRef>(d, entries[i].Name));
        theApp.g_ChildrenByParent.insert(d.nParentId, holders.back().get());
        theApp.g_EntryById.insert(d.nId, holders.back().get());
        theApp.g_EntryIds.append(d.nId);
        ++listed[d.nId];
        sound &= (i == 0 || before.count(d.nParentId)) && !(d.nId == 0 && d.nParentId == 0);
        if ((d.bAttributes & FatAttribute::Folder) && !folderIds.insert(d.nId).second)
            sound = false;
        before.insert(d.nId);
    }
    const std::vector<const DosDir *> saved = EntriesToSave(fileSystem);
    std::unordered_set<const DosDir *> all, written;
    for (const auto &h : holders)
        all.insert(h->pEntry);
    std::unordered_map<uint64_t, int> folders;
    std::unordered_set<uint64_t> given;
    for (size_t i = 0; i < saved.size(); ++i) {
        const DosDir *d = saved[i];
        if (!all.count(d) || !written.insert(d).second || (fileSystem && d->nId == 0 && d->nParentId == 0))
            std::abort();
        if ((d->bAttributes & FatAttribute::Folder) && ++folders[d->nId] > 1)
            std::abort();
        if (sound && fileSystem && i > 0 && !given.count(d->nParentId))
            std::abort();
        given.insert(d->nId);
    }
    for (const auto &h : holders) {
        const DosDir *d = h->pEntry;
        const bool kept = !(fileSystem && d->nId == 0 && d->nParentId == 0);
        const bool mustBe = listed[d->nId] == 1 || (fileSystem && !(d->bAttributes & FatAttribute::Folder));
        if (kept && mustBe && !written.count(d))
            std::abort();
    }
    theApp.g_ChildrenByParent.clear();
    theApp.g_EntryById.clear();
    theApp.g_EntryIds.clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = std::make_unique<QTemporaryDir>();
    std::atexit([] { g_scratch.reset(); });
    // No source: an empty record.
    if (SavedDriveInfo::FromDrive(nullptr).Bytes != SavedDriveInfo{}.Bytes)
        std::abort();
    // What is not a regular file is never opened.
    if (CheckScanInfoFile(g_scratch->path()) != ScanInfoCheck::CannotOpen ||
        CheckScanInfoFile(g_scratch->filePath(QStringLiteral("none.DAT"))) != ScanInfoCheck::CannotOpen)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ZeroVolume volume;
    if (!g_scratch || !g_scratch->isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReadBack read = ReadAll(bytes);
    CheckLight(data, size, read);
    {
        // The same file cut while it is read: what is read before the cut is read alike, and
        // nothing is taken from past it.
        CutDevice cut(bytes.left(qsizetype(size - size / 4)), qint64(size) + qint64(size % 977));
        cut.open(QIODevice::ReadOnly);
        const ReadBack part = ReadFrom(cut);
        if (part.result == ScanInfoReader::Result::Ok &&
            (read.result != ScanInfoReader::Result::Ok || part.entries.size() > read.entries.size()))
            std::abort();
    }
    if (read.result != ScanInfoReader::Result::Ok)
        return 0;
    const SavedDriveInfo &drive = read.drive;
    const ScannerState &state = read.state;
    (void)drive.path();

    // The source again as the selected drive, read through the fuzz volume.
    DriveEntry *rebuilt = drive.MakeDriveEntry();
    CheckSourceRecord(drive, rebuilt);
    if (VolumeDetail *v = VolumeDetailOf(rebuilt))
        v->IoDrive = kDrive;
    g_pSelectedDrive = rebuilt;

    CDosPartition fat;
    CexFAT exfat;
    NTFileSys ntfs;
    const VolumeDetail *v = VolumeDetailOf(rebuilt);
    const uint64_t first = v ? v->StartSector % kVolumeSectors : 0;
    const auto range = [&](uint64_t stored) {
        if (ScanStateHasRangeSectors(drive.kind()))
            return stored;
        if (drive.kind() == OpticalDrive && v && v->TotalSectors == 0)
            return v->TotalBytes / 512;
        return v ? v->TotalSectors : 0;
    };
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
        break;
    }
    // The live volume's boot sector compared with the saved geometry: here the input's last sector,
    // at each place the resume looks.
    const std::vector<uint64_t> places = BootSectorPlaces(state.Kind);
    if (places.empty() != (state.Kind == ScanStateKind::None))
        std::abort();
    if (size >= 512) {
        (void)CompareBootWithState(state, data + size - 512, 512, sectors);
        // The serial that sector would give, and the one the file keeps: a serial only of the
        // length the scanner's kind has, and only for a volume.
        const VolumeSerial serial = BootSectorSerial(state.Kind, data + size - 512, 512, sectors);
        if (serial.known() && serial.length != (state.Kind == ScanStateKind::Ntfs ? 8 : 4))
            std::abort();
    }
    if (const VolumeSerial kept = SavedVolumeSerial(drive);
        kept.known() && (state.Kind == ScanStateKind::None || (kept.length != 4 && kept.length != 8)))
        std::abort();
    // The rebuilt source compared with what the file keeps of the scanned medium (its boot sectors
    // and the fingerprint's sectors read from the zero volume), and the fingerprint kept: samples
    // the writer could have made only, and stored again as they were read.
    BootLayout layout;
    UnconfirmedReason why = UnconfirmedReason::None;
    RefusalReason refused = RefusalReason::None;
    const SourceVerdict verdict =
        CompareConnectedSource(drive, state, *rebuilt, sectors, layout, &why, &refused);
    // Every verdict but the same medium comes with its reason, and only then.
    if ((verdict == SourceVerdict::Unconfirmed) != (why != UnconfirmedReason::None) ||
        (verdict == SourceVerdict::Other) != (refused != RefusalReason::None))
        std::abort();
    // What a disk scan's file keeps of the volume its disk holds: only for disks, a serial of its
    // file system's length, stored again as it was read; and what a disk start made of the input's
    // first sectors gives.
    if (const ScannedSource::DiskVolumeSerial kept = SavedDiskVolumeSerial(drive); kept.known()) {
        if (ScanStateKindOf(drive) != ScanStateKind::None ||
            kept.length != (kept.kind == uint8_t(ScanStateKind::Ntfs) ? 8 : 4))
            std::abort();
        SavedDriveInfo again = drive;
        StoreDiskVolumeSerial(again, kept);
        if (!(SavedDiskVolumeSerial(again) == kept))
            std::abort();
    }
    if (size >= 1024) {
        ScannedSource::DiskStart start;
        start.hasFirst = true;
        std::copy_n(data, 512, start.first.begin());
        start.mediumSectors = size / 512;
        if (FirstTableVolume(data, 512, 512, start.volumeSector, start.volumeSectors) &&
            start.volumeSector < size / 512) {
            start.hasVolume = true;
            std::copy_n(data + std::min<size_t>(size_t(start.volumeSector) * 512, size - 512), 512,
                        start.volume.begin());
        }
        const ScannedSource::DiskVolumeSerial serial = DiskStartSerial(start);
        if (serial.known() && (serial.length != (serial.kind == uint8_t(ScanStateKind::Ntfs) ? 8 : 4) ||
                               (serial.sector != 0 && serial.sector != start.volumeSector)))
            std::abort();
    }
    const MediumFingerprint fingerprint = SavedFingerprint(drive);
    if (fingerprint.count > MediumFingerprint::kMaxSamples)
        std::abort();
    for (int i = 0; i < fingerprint.count; ++i)
        if (fingerprint.samples[size_t(i)].sectors == 0 ||
            fingerprint.samples[size_t(i)].sectors > kSampleSectors)
            std::abort();
    {
        SavedDriveInfo again = drive;
        StoreFingerprint(again, fingerprint);
        if (!(SavedFingerprint(again) == fingerprint))
            std::abort();
    }

    for (size_t i = 0; restored && i < read.entries.size() && i < 16; ++i) {
        // What a preview or a saver asks of the restored scanner for a found entry.
        // Runs cost nothing for a size far past the volume: the whole size is asked.
        const DosDir &d = read.entries[i].Record;
        if (state.Kind == ScanStateKind::Fat) {
            fat.GetClusterRuns(d.nStart, d.nSize, 0);
            fat.GetClusterRuns(d.nStart, d.nSize, 1);
        } else if (state.Kind == ScanStateKind::ExFat) {
            exfat.GetFatChainRuns(d.nStart);
            exfat.GetClusterRuns(d.nStart, d.nSize, 0);
            exfat.GetClusterRuns(d.nStart, d.nSize, 1);
        } else if (state.Kind == ScanStateKind::Ntfs) {
            // The record of the entry, placed through the restored run list or record map.
            uint8_t record[1024];
            ntfs.ReadRecord(uint32_t(read.entries[i].Record.nId), record);
        }
    }

    // Saved again as the save writes it: the source rebuilt from its entry, the state the restored
    // scanner gives back (or none when it did not restore), every entry.
    const SavedDriveInfo saved = SavedDriveInfo::FromDrive(rebuilt);
    // A scan whose scanner is gone saves the block of its kind with nothing in it.
    const ScannerState empty = ExportScannerState(saved, nullptr, nullptr, nullptr);
    if (empty.Kind != state.Kind || !SameState(empty, ScannerState{empty.Kind, {}, {}, {}}))
        std::abort();
    ScannerState exported = ExportScannerState(saved, restored ? &fat : nullptr, restored ? &exfat : nullptr,
                                               restored ? &ntfs : nullptr);
    if (restored && !SameState(exported, Restored(state, sectors, v ? v->PartitionType : 0, exported.Fat.ClusterCount)))
        std::abort();
    const bool fileSystem = state.Kind != ScanStateKind::None;
    const QString date = (size & 1) ? ScanInfoDateText(QDateTime::fromSecsSinceEpoch(
                                          qint64(read.count) * 7919, Qt::UTC))
                                    : read.date;
    if (restored) {
        const ReadBack again = ReadAll(Encode(date, saved, exported, read.entries, fileSystem));
        // A state that restored reads back as it was saved (a live volume's range is its own, not
        // stored).
        ScannerState stored = exported;
        if (!ScanStateHasRangeSectors(saved.kind()))
            stored.Fat.RangeSectors = stored.ExFat.RangeSectors = stored.Ntfs.RangeSectors = 0;
        if (again.result != ScanInfoReader::Result::Ok || !SameState(again.state, stored))
            std::abort();
    }

    CheckEntriesToSave(read.entries, fileSystem);

    // The file as it was read, saved again: it reads back whole.
    const ReadBack again = ReadAll(Encode(date, drive, state, read.entries, fileSystem));
    if (again.result != ScanInfoReader::Result::Ok || again.date != date.left(31) ||
        again.drive.Bytes != drive.Bytes || !SameState(again.state, state) || again.count != read.entries.size() ||
        again.entries.size() != read.entries.size())
        std::abort();
    for (size_t i = 0; i < read.entries.size(); ++i)
        if (!SameEntry(read.entries[i], again.entries[i], fileSystem))
            std::abort();

    // A table the scanner held only in part is saved at its full length, zero-filled.
    if ((state.Kind == ScanStateKind::Fat && !state.Fat.Fat.isEmpty()) ||
        (state.Kind == ScanStateKind::ExFat && state.ExFat.FatState != 2 && !state.ExFat.Fat.isEmpty())) {
        ScannerState part = state;
        QByteArray &table = state.Kind == ScanStateKind::Fat ? part.Fat.Fat : part.ExFat.Fat;
        const qsizetype kept = table.size() / 3;
        table.truncate(kept);
        const ReadBack cut = ReadAll(Encode(date, drive, part, {}, fileSystem));
        const QByteArray &back = state.Kind == ScanStateKind::Fat ? cut.state.Fat.Fat : cut.state.ExFat.Fat;
        const QByteArray &whole = state.Kind == ScanStateKind::Fat ? state.Fat.Fat : state.ExFat.Fat;
        if (cut.result != ScanInfoReader::Result::Ok || back.size() != whole.size() ||
            back.left(kept) != whole.left(kept) || back.mid(kept).count('\0') != back.size() - kept)
            std::abort();
    }

    // A device that fills up (or takes nothing) fails the save.
    {
        FullDevice full(qint64(size % ScanInfoLayout::NoBlockEntryCount));
        full.open(QIODevice::WriteOnly);
        ScanInfoEncoder encoder(full);
        encoder.WriteHeader(read.date);
        encoder.WriteDriveInfo(drive);
        if (encoder.Flush() || encoder.ok())
            std::abort();
    }
    // The name a scan is saved under ends in ".DAT" once.
    const QString path = ScanInfoFilePath(drive.displayName());
    if (!path.endsWith(QLatin1String(".DAT")) || ScanInfoFilePath(path) != path)
        std::abort();

    g_pSelectedDrive = nullptr;
    FreeDriveEntry(rebuilt);
    return 0;
}
