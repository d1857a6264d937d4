// libFuzzer entry: a saved scan resumed as the saved-scans page resumes it. The resume worker reads
// a scan-information file, looks for its source among the drives connected now (adding a disk
// image that lies at the saved path), checks the volume's boot sector against the saved scanner,
// restores the scanner with the copied table or MFT run list, tells each live exFAT file's
// follow-the-table flag from the copied table, and hands every entry to the results window.
//
// Input: four parts (InputParts.h), then the file itself:
//   part 0  control bytes (below)
//   part 1  the first sectors of the source's disk, or of its image file
//   part 2  the first sectors of the scanned volume, placed where the saved record says it starts
//   part 3  the record and trailer an image file ends with
//   rest    the scan-information file (".DAT")
// The file, and with kImageFile an image file made of parts 1 to 3 (sparse, as long as its trailer
// says, at most 64 MiB), lie in a private temporary folder; the image's path is written into the
// file's source record. The live drives are in memory: the volume reads parts 1 and 2 and refuses
// writes. The worker runs on its own thread (Start, then wait) or is called on this one (RunOnce),
// into a results stand-in that checks the tree it gets; the user's stop comes at a given hand-over.
//
// Checked: exactly one end signal, the stop's when a stop came; nothing handed over after a file
// refused before its source was looked for, or a missing source; every entry below a folder handed over
// before it, no folder's id twice or on a file, no file twice with the same folder and name, and no more
// files than the file holds; the found counters as the entries handed over; each exFAT file's flag as its
// whole chain in the table tells it; the raw finds filed once with their folder counts; the file read, never
// changed; the source check on the GUI thread agrees with the worker.
//
// Seeds come from make_resume_seeds.sh. Build and run: see CMakeLists.txt.
//
// fuzz-max-len: 400000
// fuzz-seeds: resume

#include "InputParts.h"
#include "FuzzMachine.h"

#include "carving/RawFileSys.h"
#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"
#include "platform/SectorSource.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "scanners/exfat/CexFAT.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace {

// Control byte 0.
constexpr uint8_t kListSource = 0x01;    // the drive list holds the saved source as it was saved
constexpr uint8_t kListOther = 0x02;     // ... after one differing in the field control byte 1 names
constexpr uint8_t kImageFile = 0x04;     // the source is an image file at the file's saved path
constexpr uint8_t kFailingReads = 0x08;  // reads of the connected volume fail
constexpr uint8_t kOnThread = 0x10;      // Start and wait, else RunOnce on this thread
constexpr uint8_t kStopAt = 0x20;        // the user stops at hand-over number control byte 2
constexpr uint8_t kNoWindow = 0x40;      // no results window to hand entries to
constexpr uint8_t kStoppedBefore = 0x80; // a stop raised before the run (RunOnce only)
// Control byte 3.
constexpr uint8_t kCheckFirst = 0x01;      // the page's source check runs first
constexpr uint8_t kPathIsFolder = 0x02;    // the path given names a folder, not a file
constexpr uint8_t kScannersDeleted = 0x04; // a page closed since the last scan deleted the scanners
constexpr uint8_t kOtherSelected = 0x08;   // another drive is selected when the resume starts
constexpr uint8_t kAskIdentity = 0x10;     // a removable disk in the list carries no identity

constexpr uint8_t kVolumeCode = 3;
constexpr uint64_t kMaxImageSectors = 1u << 17;
constexpr size_t kChainChecks = 8;
constexpr uint32_t kChainCheckClusters = 1u << 16;

std::unique_ptr<QTemporaryDir> g_scratch;

// A volume or disk of the machine: the disk's first sectors and the volume's first sectors placed
// where they lie, zeros elsewhere up to a size no sector number of a saved record reaches.
class PlacedMedium : public SectorSource
{
public:
    PlacedMedium(QByteArray disk, QByteArray volume, uint64_t volumeOffset, bool failing)
        : m_disk(std::move(disk))
        , m_volume(std::move(volume))
        , m_volumeOffset(volumeOffset)
        , m_failing(failing)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (m_failing)
            return -1;
        auto *out = static_cast<char *>(buffer);
        std::memset(out, 0, length);
        Copy(m_disk, 0, offset, out, length);
        Copy(m_volume, m_volumeOffset, offset, out, length);
        return length;
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { std::abort(); }
    uint64_t size() const override { return uint64_t(1) << 62; }

private:
    static void Copy(const QByteArray &part, uint64_t at, uint64_t offset, char *out, uint32_t length)
    {
        const uint64_t end = at + uint64_t(part.size());
        if (part.isEmpty() || end < at || offset >= end || offset + length <= at)
            return;
        const uint64_t from = std::max(offset, at), to = std::min(offset + length, end);
        std::memcpy(out + (from - offset), part.constData() + (from - at), size_t(to - from));
    }

    QByteArray m_disk, m_volume;
    uint64_t m_volumeOffset;
    bool m_failing;
};

// The first sector of the saved volume, as the resume reads it.
uint64_t VolumeFirstSector(const SavedDriveInfo &saved)
{
    VolumeDetail volume;
    if (!saved.volumeDetail(volume) || saved.kind() == VolumeImage)
        return 0;
    return volume.StartSector;
}

void AppendToList(DriveEntry *entry)
{
    entry->Next = nullptr;
    entry->Id = g_nNextDriveId++;
    if (g_pDriveListTail)
        g_pDriveListTail->Next = entry;
    else
        g_pDriveList = entry;
    g_pDriveListTail = entry;
}

// The saved source as the drive list shows it now, read through the memory volume; `change`
// (from 1) makes it differ from the saved one in one field.
DriveEntry *LiveEntry(const SavedDriveInfo &saved, int change, bool askIdentity)
{
    DriveEntry *entry = saved.MakeDriveEntry();
    VolumeDetail *volume = VolumeDetailOf(entry);
    DiskDetail *disk = DiskDetailOf(entry);
    if (volume)
        volume->IoDrive = kVolumeCode;
    if (disk && entry->Kind == RemovableDisk && askIdentity) {
        delete disk->Identity;
        disk->Identity = nullptr;
    }
    switch (change) {
    case 0:
        break;
    case 1:
        entry->Kind = uint8_t(entry->Kind + 1);
        break;
    case 2:
        if (disk)
            ++disk->TotalSectors;
        if (volume)
            ++volume->TotalSectors;
        break;
    case 3:
        if (disk && disk->Identity)
            disk->Identity->Serial[0] ^= 1;
        break;
    case 4:
        if (disk && disk->Identity)
            disk->Identity->Model[0] ^= 1;
        if (volume)
            volume->Label[0] ^= 1;
        break;
    case 5:
        entry->Name[0] ^= 1;
        break;
    case 6:
        entry->SizeText[0] ^= 1;
        break;
    case 7:
        entry->CreatedText[0] ^= 1;
        break;
    case 8:
        if (volume)
            ++volume->StartSector;
        break;
    case 9:
        if (volume) {
            ++volume->EndSector;
            ++volume->TotalBytes;
        }
        break;
    default: {
        // Another file of another folder.
        const QString path = FieldText(entry->Path);
        SetFieldText(entry->Path, path + QStringLiteral("x"));
        break;
    }
    }
    return entry;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An image file: the disk's sectors at 0, the volume's where it starts, the record and trailer after
// as many sectors as the trailer counts (the gaps stay holes).
bool WriteImage(const QString &path, const QByteArray &disk, const QByteArray &volume, uint64_t volumeSector,
                const QByteArray &tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    uint64_t dataEnd = uint64_t(disk.size());
    if (file.write(disk) != disk.size())
        return false;
    if (volumeSector < kMaxImageSectors && !volume.isEmpty()) {
        if (!file.seek(qint64(volumeSector * 512)) || file.write(volume) != volume.size())
            return false;
        dataEnd = std::max(dataEnd, volumeSector * 512 + uint64_t(volume.size()));
    }
    uint32_t counted = 0;
    if (tail.size() >= 512)
        std::memcpy(&counted, tail.constData() + tail.size() - 512, sizeof counted);
    dataEnd = std::max(dataEnd, std::min<uint64_t>(counted, kMaxImageSectors) * 512);
    dataEnd = (dataEnd + 511) / 512 * 512;
    return file.seek(qint64(dataEnd)) && file.write(tail) == tail.size();
}

// Writes `path` into the source record of the file: the saved source's path then names a file of
// the private folder, never one of this machine.
void PointSourceAt(QByteArray &file, const QString &path)
{
    constexpr size_t at = ScanInfoLayout::HeaderSize + ScanInfoLayout::Entry;
    if (size_t(file.size()) < at + DriveLayout::Entry::PathBytes + 4)
        return;
    char16_t units[260] = {};
    const qsizetype n = std::min<qsizetype>(path.size(), 259);
    std::copy_n(reinterpret_cast<const char16_t *>(path.utf16()), n, units);
    std::memcpy(file.data() + at + DriveLayout::Entry::Path, units, sizeof units);
    const uint32_t bytes = uint32_t(2 * n);
    std::memcpy(file.data() + at + DriveLayout::Entry::PathBytes, &bytes, sizeof bytes);
}

// What the worker tells, counted from whichever thread it runs on.
struct Told
{
    std::atomic<int> errors{0}, hints{0}, complete{0}, aborted{0}, summaries{0}, settings{0};
    std::atomic<int> shortList{0}; // errors that told the list is not all the file held
};

// The results window stand-in: checks the tree it is handed, files raw folders as the window does
// and answers them, and brings the user's stop at hand-over `stopAt` (0: never).
class ResumeSink : public ScanResultsSink
{
public:
    struct Entry
    {
        DosDir record;
        int fsCode;
    };

    void CreateRootEntry(FsCode fsCode) override
    {
        if (rootMade || !folders.empty())
            std::abort();
        rootMade = true;
        rootCode = fsCode;
        folders.insert(fsCode == FsFat ? 1 : fsCode == FsNtfs ? 5 : 0);
        HandedOver();
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        if (!rootMade || !entry || fsCode != rootCode ||
            (kind == KindCarved) != (entry->bSignatureFound != 0))
            std::abort();
        size_t units = 0;
        while (name && units < 255 && name[units])
            ++units;
        // Every entry hangs below a folder handed over before it; a folder's id comes once and is no
        // file's. A file's id may come again: one file with several names.
        const bool folder = entry->bAttributes & FatAttribute::Folder;
        if (!folders.count(entry->nParentId) || folders.count(entry->nId) ||
            (folder && files.count(entry->nId)))
            std::abort();
        (folder ? folders : files).insert(entry->nId);
        // Nor does a file come twice with the same folder and name.
        if (!folder && !names.insert({entry->nId, entry->nParentId, std::u16string(name, units)}).second)
            std::abort();
        if (entry->pDateText && std::strlen(entry->pDateText) > 31)
            std::abort();
        entry->bMarkNormal = 3;
        entries.push_back({*entry, fsCode});
        HandedOver();
    }
    void attach(RawFileSys *raw)
    {
        QObject::connect(
            raw, &RawFileSys::CreateDirTreeRootItem, raw, [this] { ++rawRoots; }, Qt::DirectConnection);
        QObject::connect(
            raw, &RawFileSys::AddDirToTree, raw,
            [this](DosDir *folder, const QString &, char category) {
                if (!folder || category < 1 || category > 3 || rawRoots != 1)
                    std::abort();
                ++rawFolders;
                theApp.AckTreeItem();
                HandedOver();
            },
            Qt::DirectConnection);
    }

    std::function<void()> stop;
    uint32_t stopAt = 0;
    uint32_t handedOver = 0;
    bool rootMade = false;
    int rootCode = 0;
    int rawRoots = 0;
    int rawFolders = 0;
    std::unordered_set<uint64_t> folders, files;
    std::set<std::tuple<uint64_t, uint64_t, std::u16string>> names;
    std::vector<Entry> entries;

private:
    void HandedOver()
    {
        if (++handedOver == stopAt && stop)
            stop();
    }
};

// Each exFAT file's flag as a walk of its chain in the restored table tells it: a live file of the
// walk follows the table when its chain fits the clusters its size needs, or is broken.
void CheckExFatFlags(const ResumeSink &sink)
{
    const CexFAT *scanner = theApp.g_pExFat;
    if (!scanner || scanner->m_nClusterCount > kChainCheckClusters)
        return;
    size_t checked = 0;
    for (const ResumeSink::Entry &e : sink.entries) {
        const DosDir &d = e.record;
        if (d.bAttributes & FatAttribute::Folder)
            continue;
        if (checked++ == kChainChecks)
            break;
        bool follows = false;
        if (!d.bDeleted && !d.bSignatureFound) {
            const std::optional<bool> walked = scanner->FileFollowsChain(d.nStart, d.nSize);
            if (!walked)
                std::abort(); // the hand-over ends before a file whose chain is not known
            follows = *walked;
        }
        if (d.bAllocFlag != (follows ? 1 : 0))
            std::abort();
    }
}

// The found counters are those of the entries handed over.
void CheckCounters(const ResumeSink &sink)
{
    if (!sink.rootMade) {
        if (!sink.entries.empty() || theApp.g_nFilesFound != 0)
            std::abort();
        return;
    }
    uint32_t files = 0, folders = 1;
    uint64_t bytes = 0;
    for (const ResumeSink::Entry &e : sink.entries) {
        if (e.record.bAttributes & FatAttribute::Folder) {
            ++folders;
        } else {
            ++files;
            // The total stops at the largest count rather than wrap round.
            bytes = e.record.nSize > UINT64_MAX - bytes ? UINT64_MAX : bytes + e.record.nSize;
        }
    }
    if (theApp.g_nFilesFound != files || theApp.g_nFoldersFound != folders ||
        theApp.g_nFoundCount != 1 + sink.entries.size() || theApp.g_nTotalBytesFound != bytes)
        std::abort();
}

// No more files handed over than the file holds entries: a name waits for its folder once, and is
// handed over once.
void CheckFilesOfFile(const ResumeSink &sink, const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(drive, state) != ScanInfoReader::Result::Ok)
        return;
    const uint32_t count = reader.ReadEntryCount();
    size_t files = 0;
    SavedEntry entry;
    for (uint32_t i = 0; i < count && reader.ReadEntry(entry); ++i)
        files += !(entry.Record.bAttributes & FatAttribute::Folder);
    size_t handed = 0;
    for (const ResumeSink::Entry &e : sink.entries)
        handed += !(e.record.bAttributes & FatAttribute::Folder);
    if (handed > files)
        std::abort();
}

// Raw finds: each file once in the indexes, under the folder count it raised.
void CheckRawIndexes()
{
    uint64_t counted = 0;
    for (const FolderCountNode *n = theApp.g_pFolderCountsHead; n; n = n->pNext)
        counted += n->nCount;
    QMutexLocker lock(&theApp.g_ResultsLock);
    if (counted != uint64_t(theApp.g_EntryById.size()) || theApp.g_nFilesFound != counted ||
        qsizetype(theApp.g_EntryIds.size()) != theApp.g_EntryById.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_scratch = std::make_unique<QTemporaryDir>();
    std::atexit([] { g_scratch.reset(); });
    InstallFuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_scratch || !g_scratch->isValid())
        return 0;
    const std::vector<QByteArray> parts = SplitInputParts(data, size, 4);
    if (parts.size() < 4)
        return 0;
    size_t used = 0;
    for (const QByteArray &p : parts)
        used += 2 + size_t(p.size());
    const QByteArray control = parts[0].leftJustified(4, '\0');
    const auto c = [&](int i) { return uint8_t(control[i]); };
    const QByteArray &diskSectors = parts[1], &volumeSectors = parts[2], &imageTail = parts[3];
    QByteArray file(reinterpret_cast<const char *>(data + used), qsizetype(size - used));

    const QString imagePath = g_scratch->filePath(QStringLiteral("card disk.img"));
    const QString filePath = g_scratch->filePath(QStringLiteral("card scan.DAT"));
    QFile::remove(imagePath);

    // The source record as the file holds it, for the machine built around it (the worker reads
    // the file itself).
    SavedDriveInfo saved;
    const bool readable = size_t(file.size()) >= ScanInfoLayout::NoBlockEntryCount;
    const auto takeRecord = [&] {
        if (readable)
            std::memcpy(saved.Bytes.data(), file.constData() + ScanInfoLayout::HeaderSize,
                        ScanInfoLayout::DriveInfoSize);
    };
    takeRecord();
    // The saved image lies in the private folder (with kImageFile, made of the input) or nowhere.
    const QString savedName = saved.path().mid(saved.path().lastIndexOf(QLatin1Char('/')) + 1);
    PointSourceAt(file,
                  (c(0) & kImageFile) ? imagePath : g_scratch->filePath(QStringLiteral("none/") + savedName));
    takeRecord();
    if ((c(0) & kImageFile) &&
        !WriteImage(imagePath, diskSectors, volumeSectors, VolumeFirstSector(saved), imageTail))
        return 0;
    if (!WriteFile(filePath, file))
        return 0;

    FreeDriveLists();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    DeviceSlot slot;
    slot.source = std::make_shared<PlacedMedium>(diskSectors, volumeSectors, VolumeFirstSector(saved) * 512,
                                                 (c(0) & kFailingReads) != 0);
    DeviceTable::instance().setVolume(kVolumeCode, slot);
    if (readable && (c(0) & kListOther))
        AppendToList(LiveEntry(saved, 1 + c(1) % 10, (c(3) & kAskIdentity) != 0));
    if (readable && (c(0) & kListSource))
        AppendToList(LiveEntry(saved, 0, (c(3) & kAskIdentity) != 0));
    if (c(3) & kScannersDeleted)
        theApp.ResetScanState();
    DriveEntry other;
    if (c(3) & kOtherSelected)
        g_pSelectedDrive = &other;

    ResumeSink sink;
    Told told;
    const bool onThread = (c(0) & kOnThread) != 0;
    const bool stoppedBefore = !onThread && (c(0) & kStoppedBefore);
    QSemaphore reached, go;
    QResumeRecoveryThread worker;
    sink.attach(worker.RawHandOver());
    if (c(0) & kStopAt) {
        sink.stopAt = 1 + c(2);
        if (onThread) {
            sink.stop = [&] {
                reached.release();
                go.acquire();
            };
        } else {
            sink.stop = [] { theApp.g_bStop = 1; };
        }
    }
    // Entries the window is not there for reach no one; raw folders are still answered.
    theApp.g_pScanResults = (c(0) & kNoWindow) ? nullptr : &sink;
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        &worker, &QResumeRecoveryThread::ErrorInFile, &worker,
        [&](const QString &text) {
            ++told.errors;
            if (text == ChainTableUnreadableText() ||
                text.startsWith(EntriesMissingText(0, 0).section(u':', 0, 0)) ||
                text.startsWith(EntriesRefusedText(0, 0).section(u':', 0, 0)))
                ++told.shortList;
        },
        direct);
    QObject::connect(
        &worker, &QResumeRecoveryThread::HintForConnectDrive, &worker, [&] { ++told.hints; }, direct);
    QObject::connect(
        &worker, &QResumeRecoveryThread::ResumeRecoveryInitialSettings, &worker, [&] { ++told.settings; },
        direct);
    QObject::connect(
        &worker, &QResumeRecoveryThread::HideMacFileSysWidget, &worker, [&] { ++told.summaries; }, direct);
    QObject::connect(
        &worker, &QResumeRecoveryThread::CompleteProcess, &worker, [&] { ++told.complete; }, direct);
    QObject::connect(
        &worker, &QResumeRecoveryThread::AbortProcess, &worker, [&] { ++told.aborted; }, direct);

    const QString path = (c(3) & kPathIsFolder) ? g_scratch->path() : filePath;
    int checkErrors = 0, checkHints = 0;
    bool checked = false, found = false;
    if (c(3) & kCheckFirst) {
        checked = true;
        found = worker.CheckScanInfoSource(path);
        checkErrors = told.errors.exchange(0);
        checkHints = told.hints.exchange(0);
        if (found && (checkErrors || checkHints))
            std::abort();
    }

    bool stopAsked = false;
    if (onThread) {
        worker.Start(path);
        if (worker.Path() != path)
            std::abort();
        if (sink.stop) {
            // The user's Stop while the worker hands entries over: the page starts it again.
            while (!worker.isFinished()) {
                if (reached.tryAcquire(1, 1)) {
                    worker.Start(path);
                    stopAsked = true;
                    go.release();
                    break;
                }
            }
        }
        worker.wait();
    } else {
        theApp.g_bStop = stoppedBefore ? 1 : 0;
        worker.RunOnce(path);
        stopAsked = stoppedBefore || (sink.stopAt && sink.handedOver >= sink.stopAt);
    }
    theApp.g_pScanResults = nullptr;

    // One end, the stop's when a stop came; the flags are down again. A list told short (entries
    // that could not be read, a table entry that did not read) is never reported complete: it ends
    // with neither.
    const bool toldShort = told.shortList && !stopAsked;
    if (told.summaries != 1 || told.complete + told.aborted != (toldShort ? 0 : 1) ||
        (told.aborted != 0) != stopAsked || theApp.g_bStop || theApp.g_bBusy)
        std::abort();
    // The page's check agrees with the worker (the same file, the same machine); a scanner block
    // that does not fit the volume is found out only by the worker.
    if (checked && ((found && (told.hints || (told.errors && !told.settings))) ||
                    (checkHints && !told.hints) || (checkErrors && !told.errors)))
        std::abort();
    if (told.hints || (told.errors && !told.settings)) {
        // Nothing of the file reached the window, nor the raw hand-over.
        if (sink.rootMade || sink.rawRoots || theApp.g_bScanInfoSaved)
            std::abort();
    }
    if (told.settings) {
        if (!g_pSelectedDrive || g_pSelectedDrive == &other || g_pSelectedDrive->Kind != saved.kind() ||
            !theApp.g_bScanInfoSaved)
            std::abort();
        if (ScanStateKindOf(saved) == ScanStateKind::None) {
            CheckRawIndexes();
        } else if (!(c(0) & kNoWindow)) {
            CheckCounters(sink);
            CheckFilesOfFile(sink, file);
            if (sink.rootCode == ScanResultsSink::FsExFat)
                CheckExFatFlags(sink);
        }
    }
    // The file is only read (compared a piece at a time: large buffers are slow under ASan).
    {
        QFile back(filePath);
        if (!back.open(QIODevice::ReadOnly) || back.size() != file.size())
            std::abort();
        std::vector<char> piece(1u << 16);
        for (qsizetype at = 0; at < file.size();) {
            const qint64 got = back.read(piece.data(), qint64(piece.size()));
            if (got <= 0 || std::memcmp(piece.data(), file.constData() + at, size_t(got)) != 0)
                std::abort();
            at += qsizetype(got);
        }
    }

    if (g_pSelectedDrive == &other)
        g_pSelectedDrive = nullptr;
    QResumeRecoveryThread::ResetScanState();
    theApp.g_EntryIds.clear();
    theApp.g_bScanInfoSaved = 0;
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    FreeDriveLists();
    DeviceTable::instance().removeVolume(kVolumeCode);
    return 0;
}
