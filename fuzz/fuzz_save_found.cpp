// libFuzzer entry: a scan of a small volume held in memory (FAT, exFAT, NTFS, or the raw sector
// scan), every found entry filed in the result indexes and marked, then a whole save through the
// saving worker while the medium fails the sectors the input lists. It drives what reads disk bytes
// when files are saved: the FAT, exFAT and NTFS save sources, the NTFS run lists (plain, sparse,
// compressed, resident data), the copy engine with its retries, the carved and camera-movie savers
// and the embedded previews. The files are created in a scratch folder but their bytes go to a
// sink in memory that takes at most a few MiB per file.
//
// Input: 8 control bytes, then the volume's leading bytes (padded with zeros up to the volume
// length of its boot sector, at most 2 MiB, as the volume-scan entries read them).
//   0: bits 0-1 the scan (0 FAT, 1 exFAT, 2 NTFS, 3 raw sector scan of a disk); bit 2 the raw
//      scan's disk is fixed instead of removable; bit 3 reads that meet a failing sector return
//      what comes before it instead of failing; bit 4 the volume (FAT, exFAT, NTFS) is an image
//      file holding the input's bytes only, as an image cut short is: reads past its end come back
//      short, and the savers copy straight from the file (no failing ranges then); bit 5 the
//      failing ranges fail during the scan too (a root folder there leaves the FAT and exFAT scans
//      to carve every cluster, and files found in used ones are saved as the table gives them);
//      bits 6-7 the user's stop comes with the save's first, second or third failing read (0: none)
//   1: bits 0-6 the sink refuses bytes after this many 4-KiB blocks of one file (0: only at its
//      cap); bit 7 it refuses every write over what was written (a full copy-on-write destination)
//   2-7: two failing ranges, each a 16-bit little-endian first sector and a sector count
// Seeds come from make_saving_seeds.sh (the FAT, exFAT and NTFS volume seeds with control bytes in
// front); build and run: see fuzz/README.md.
//
// fuzz-max-len: 2097160
// fuzz-seeds: saving

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/SectorAccess.h"
#include "platform/SaveFiles.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/SaveSources.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

using namespace volume_scan;

namespace {

constexpr size_t kControl = 8;
constexpr uint64_t kSinkCap = 4u << 20;
constexpr uint64_t kMaxFileSize = 16u << 20;

std::unique_ptr<QTemporaryDir> g_scratch;

// The volume with sectors that fail once `failing` is set; it refuses every write.
class FailingMedium : public ReadOnlyMedium
{
public:
    FailingMedium(const QByteArray &bytes, std::vector<std::pair<uint64_t, uint64_t>> ranges, bool shortReads)
        : ReadOnlyMedium(bytes)
        , m_ranges(std::move(ranges))
        , m_shortReads(shortReads)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (failing) {
            uint64_t firstBad = UINT64_MAX;
            for (const auto &[from, to] : m_ranges)
                if (offset < to && offset + length > from)
                    firstBad = std::min(firstBad, std::max(from, offset));
            if (firstBad != UINT64_MAX) {
                // The user's stop comes while the disk retries this read.
                if (saving && ++m_failed == stopAtFailing)
                    theApp.g_bStop = 1;
                if (!m_shortReads || firstBad == offset)
                    return -1;
                length = uint32_t(firstBad - offset);
            }
        }
        return ReadOnlyMedium::readAt(offset, buffer, length);
    }
    bool failing = false;
    bool saving = false;
    int stopAtFailing = 0; // the save's failing read the stop comes with (0: none)

private:
    std::vector<std::pair<uint64_t, uint64_t>> m_ranges;
    bool m_shortReads;
    int m_failed = 0;
};

// Bytes of one saved file, kept nowhere: refuses what passes its limit as a full file would.
class MemorySink : public ByteSink
{
public:
    MemorySink(uint64_t limit, bool refuseWritesOver)
        : m_limit(limit)
        , m_refuseWritesOver(refuseWritesOver)
    {
    }
    bool Write(const void *, size_t size) override
    {
        if (m_error)
            return false;
        if (size > m_limit - m_written) {
            m_error = EFBIG;
            return false;
        }
        m_written += size;
        return true;
    }
    // What a later pass writes over: inside what was written only, as an output file takes it.
    bool WriteAt(const void *, size_t size, uint64_t offset) override
    {
        if (m_error)
            return false;
        if (offset > m_written || size > m_written - offset)
            std::abort();
        if (m_refuseWritesOver) {
            m_error = ENOSPC;
            return false;
        }
        return true;
    }
    // What an output file copies straight from an image file: read here, counted, kept nowhere.
    int64_t CopyFromFile(int fd, uint64_t offset, uint64_t size) override
    {
        if (m_error || fd < 0)
            return -1;
        char buffer[65536];
        uint64_t copied = 0;
        while (copied < size) {
            const ssize_t n = ::pread(fd, buffer, size_t(std::min<uint64_t>(size - copied, sizeof buffer)),
                                      off_t(offset + copied));
            if (n <= 0)
                break;
            if (uint64_t(n) > m_limit - m_written) {
                m_error = EFBIG;
                return copied > 0 ? int64_t(copied) : -1;
            }
            m_written += uint64_t(n);
            copied += uint64_t(n);
        }
        return int64_t(copied);
    }

private:
    uint64_t m_limit;
    bool m_refuseWritesOver;
    uint64_t m_written = 0;
};

// Checks every entry as the scan entries do, and files it in the result indexes, marked, as the
// results window does before a save. Sizes above 16 MiB are cut there: the sink would refuse the
// rest anyway, and the cluster list of a 4-GiB entry only costs time.
class FilingSink : public CheckingSink
{
public:
    using CheckingSink::CheckingSink;
    void CreateRootEntry(FsCode fsCode) override { CheckingSink::CreateRootEntry(fsCode); }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        DosDir copy = *entry;
        CheckingSink::AddFoundEntry(entry, name, fsCode, kind);
        File(copy, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }
    static void File(DosDir record, const QString &name)
    {
        record.bMarkNormal = record.bMarkFileList = record.bMarkFiltered = MarkState::Marked;
        record.nSize = std::min(record.nSize, kMaxFileSize);
        QMutexLocker locker(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(record.nId))
            return;
        auto *ref = new DosDirRef(record, name);
        theApp.g_EntryById.insert(record.nId, ref);
        theApp.g_ChildrenByParent.insert(record.nParentId, ref);
    }
};

// A whole save of what is filed, from the drive `drive`, into a fresh scratch folder; then the marks
// tell the outcome: a file still marked is one the save listed as unsaved or kept as far as it was
// read, and the other way round.
void SaveEverything(uint8_t drive, FailingMedium *medium, const ByteReader &control, bool fat, bool exfat, bool ntfs,
                    std::shared_ptr<ClusterSaveSource> clusterSource, std::shared_ptr<NtfsSaveSource> ntfsSource)
{
    const QString destination = g_scratch->path() + QStringLiteral("/out");
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);

    QSavingFilesThread saver;
    saver.m_bFat = fat;
    saver.m_bExFat = exfat;
    saver.m_bNtfs = ntfs;
    saver.m_nSourceDrive = drive;
    saver.SetClusterSource(std::move(clusterSource));
    saver.SetNtfsSource(std::move(ntfsSource));
    const uint8_t blocks = control.u8(1) & 0x7F;
    const bool refuseWritesOver = (control.u8(1) & 0x80) != 0;
    const uint64_t limit = blocks ? std::min<uint64_t>(uint64_t(blocks) * 4096, kSinkCap) : kSinkCap;
    saver.SetSinkWrapper(
        [limit, refuseWritesOver](OutputFile &) { return std::make_unique<MemorySink>(limit, refuseWritesOver); });
    if (medium) {
        medium->failing = true;
        medium->saving = true;
        medium->stopAtFailing = control.u8(0) >> 6;
    }
    theApp.g_nListMode = ListMode::NormalList;
    theApp.g_bSavePending = 1;
    theApp.g_bStop = 0;
    saver.m_strDestination = destination;
    theApp.g_strRecoverDestPath = destination;
    saver.RunNow();
    if (medium) {
        medium->failing = false;
        medium->saving = false;
    }
    if (theApp.g_bStop)
        std::abort(); // a save clears the stop it met

    QSet<uint64_t> unsaved;
    for (const UnsavedEntry &u : saver.StillMarkedEntries())
        unsaved.insert(u.id);
    QMutexLocker locker(&theApp.g_ResultsLock);
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
        const DosDir &e = *ref->pEntry;
        if (e.bAttributes & 0x10)
            continue;
        if ((e.bMarkNormal == MarkState::Marked) != unsaved.contains(e.nId))
            std::abort();
    }
}

std::vector<std::pair<uint64_t, uint64_t>> FailingRanges(const ByteReader &control)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (size_t at = 2; at + 3 <= kControl; at += 3) {
        const uint64_t first = control.u16le(at), count = control.u8(at + 2);
        if (count)
            ranges.emplace_back(first * 512, (first + count) * 512);
    }
    return ranges;
}

// The image file of a volume: the input's bytes, nothing after them.
std::shared_ptr<SectorSource> ImageFileOf(const QByteArray &volume, size_t size)
{
    const QString path = g_scratch->path() + QStringLiteral("/volume.img");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(volume.constData(), qint64(size)) != qint64(size))
        std::abort();
    file.close();
    return FileSectorSource::open(path);
}

template<class Scanner, class MakeSource>
void ScanAndSave(const QByteArray &volume, size_t size, uint64_t length, const ByteReader &control,
                 std::initializer_list<uint64_t> rootIds, int fsCode, MakeSource makeSource)
{
    std::shared_ptr<FailingMedium> medium;
    DeviceSlot slot;
    if (control.u8(0) & 16) {
        slot.source = ImageFileOf(volume, size);
        if (!slot.source)
            std::abort();
    } else {
        medium = std::make_shared<FailingMedium>(volume, FailingRanges(control), control.u8(0) & 8);
        medium->failing = (control.u8(0) & 32) != 0;
        slot.source = medium;
    }
    DeviceTable::instance().setVolume(kDrive, slot);
    FilingSink sink(rootIds, fsCode);
    theApp.g_pScanResults = &sink;
    theApp.g_bStop = 0;
    theApp.g_bLostFolderPass = 0;
    {
        Scanner scanner;
        scanner.SetRange(0, length / 512);
        scanner.m_nDrive = kDrive;
        scanner.Scan(0);
        theApp.g_pScanResults = nullptr;
        makeSource(scanner, medium.get());
    }
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    DeviceTable::instance().removeVolume(kDrive);
}

void RawScanAndSave(const QByteArray &disk, const ByteReader &control)
{
    auto medium = std::make_shared<FailingMedium>(disk, FailingRanges(control), control.u8(0) & 8);
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(0, slot);
    DriveEntry entry;
    entry.Kind = (control.u8(0) & 4) ? FixedDisk : RemovableDisk;
    g_pSelectedDrive = &entry;
    CheckingSink sink({uint64_t(-1)});
    theApp.g_pScanResults = &sink;
    theApp.g_bStop = 0;
    {
        // The raw scan files its hits itself; its type folders go below the photos' root here.
        RawFileSys raw;
        raw.SetReadAheadThreads(1);
        QObject::connect(
            &raw, &RawFileSys::AddDirToTree, &raw,
            [](DosDir *folder, const QString &name, char) {
                DosDir copy = *folder;
                copy.nParentId = 2;
                FilingSink::File(copy, name);
                theApp.AckTreeItem();
            },
            Qt::DirectConnection);
        raw.ScanSectors(0, uint64_t(disk.size()) / 512, 0x80);
        theApp.g_pScanResults = nullptr;
        {
            QMutexLocker locker(&theApp.g_ResultsLock);
            for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
                DosDir &e = *ref->pEntry;
                e.bMarkNormal = e.bMarkFileList = e.bMarkFiltered = MarkState::Marked;
                e.nSize = std::min(e.nSize, kMaxFileSize);
            }
        }
        SaveEverything(0x80, medium.get(), control, false, false, false, nullptr, nullptr);
    }
    g_pSelectedDrive = nullptr;
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    FreeFolderCounts();
    DeviceTable::instance().removeDisk(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quarvel-fuzz-saving-XXXXXX"));
    std::atexit([] { g_scratch.reset(); });
    // Two types a user added, sized by their given length, as the volume-scan entries select them.
    SelectAllSignatures({{"QRV", "QRVL", 64}, {"QRW", "QRWL", 0xFFFFFFFFu}});
    return g_scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kControl + 512 || size > kControl + kMaxVolume)
        return 0;
    const ByteReader control(data, kControl);
    data += kControl;
    size -= kControl;
    const ByteReader boot(data, size);
    const int scan = control.u8(0) & 3;
    uint64_t length = 0;
    switch (scan) {
    case 0:
        length = boot.u16le(19) ? uint64_t(boot.u16le(19)) * 512 : uint64_t(boot.u32le(32)) * 512;
        break;
    case 1:
        length = boot.u64le(72) > kMaxVolume / 512 ? kMaxVolume : boot.u64le(72) * 512;
        break;
    case 2:
        length = (boot.u64le(40) + 1) * 512;
        if (length / 512 == 0 || length > kMaxVolume)
            length = kMaxVolume;
        break;
    default:
        length = size;
        break;
    }
    length = (std::min<uint64_t>(std::max<uint64_t>(length, size), kMaxVolume) + 511) / 512 * 512;
    QByteArray volume(qsizetype(length), '\0');
    std::memcpy(volume.data(), data, size);

    switch (scan) {
    case 0:
        ScanAndSave<CDosPartition>(volume, size, length, control, {0, 1, uint64_t(-1)}, -1,
                                   [&](CDosPartition &scanner, FailingMedium *medium) {
                                       SaveEverything(kDrive, medium, control, true, false, false,
                                                      std::make_shared<FatSaveSource>(&scanner), nullptr);
                                   });
        break;
    case 1:
        ScanAndSave<CexFAT>(volume, size, length, control, {0}, ScanResultsSink::FsExFat,
                            [&](CexFAT &scanner, FailingMedium *medium) {
                                SaveEverything(kDrive, medium, control, false, true, false,
                                               std::make_shared<ExFatSaveSource>(&scanner), nullptr);
                            });
        break;
    case 2:
        ScanAndSave<NTFileSys>(volume, size, length, control, {0, 5}, -1,
                               [&](NTFileSys &scanner, FailingMedium *medium) {
                                   SaveEverything(kDrive, medium, control, false, false, true, nullptr,
                                                  std::make_shared<NtfsScannerSaveSource>(&scanner));
                               });
        break;
    default:
        RawScanAndSave(volume, control);
        break;
    }
    return 0;
}
