#pragma once

// What the resume tests share: a results-window stand-in that files every insertion into the
// result indexes, and a fixture volume served as a live volume of the drive list.

#include "recovery/RecoveryKit.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

constexpr uint8_t kVolume = 6;

// Files an entry into the result indexes as the results window does (an id already there is kept),
// marked in every list mode, the id list in insertion order.
inline void FileFoundEntry(DosDir record, const QString &name)
{
    record.bMarkNormal = record.bMarkFileList = record.bMarkFiltered = MarkState::Marked;
    record.pTreeItem = nullptr;
    QMutexLocker locker(&theApp.g_ResultsLock);
    if (theApp.g_EntryById.contains(record.nId))
        return;
    auto *ref = new DosDirRef(record, name);
    theApp.g_EntryById.insert(record.nId, ref);
    theApp.g_ChildrenByParent.insert(record.nParentId, ref);
    theApp.g_ParentById.insert(record.nId, record.nParentId);
    theApp.g_EntryIds.append(record.nId);
}

// A results window stand-in: files every insertion into the result indexes as the window does
// (root ids by file system, the id list in insertion order), every entry marked, and records the
// insertions.
class IndexingRecorder : public ScanResultsSink
{
public:
    struct Insertion
    {
        uint64_t id, parent, start, size;
        uint8_t attributes, deleted, carved;
        uint32_t times[4];
        QString name;
        int fsCode, kind;
        bool operator==(const Insertion &) const = default;
    };
    QList<Insertion> insertions;
    // Raises the stop request after this many entries, as the Stop button would.
    qsizetype stopAfter = -1;

    void CreateRootEntry(FsCode fsCode) override
    {
        DosDir root{};
        root.nId = fsCode == FsFat ? 1 : fsCode == FsNtfs ? 5 : 0;
        root.nParentId = fsCode == FsExFat ? uint64_t(-1) : 0;
        root.bAttributes = FatAttribute::Folder;
        insertions.append(
            {root.nId, root.nParentId, 0, 0, FatAttribute::Folder, 0, 0, {}, QString(), fsCode, 0});
        FileFoundEntry(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        DosDir copy = *entry;
        entry->bMarkNormal = 3;
        const QString text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
        insertions.append({copy.nId,
                           copy.nParentId,
                           copy.nStart,
                           copy.nSize,
                           copy.bAttributes,
                           copy.bDeleted,
                           copy.bSignatureFound,
                           {copy.dwModifyDate, copy.dwCreateDate, copy.dwModifyTime, copy.dwCreateTime},
                           text,
                           fsCode,
                           kind});
        FileFoundEntry(copy, text);
        if (stopAfter >= 0 && insertions.size() >= stopAfter)
            theApp.g_bStop = 1;
    }

};

// The fixture served as a live volume of the drive list, selected.
struct LiveVolume
{
    QByteArray bytes;
    std::shared_ptr<MemorySectorSource> source;
    DriveEntry *entry = nullptr;

    // `reformat` may change the volume before it is served.
    LiveVolume(const QString &fixture, uint8_t family, const std::function<void(QByteArray &)> &reformat = {})
        : LiveVolume(Reformatted(qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + fixture + ".img.qz")),
                                 reformat),
                     family)
    {
    }
    // `image` served as it is.
    LiveVolume(const QByteArray &image, uint8_t family)
        : bytes(image)
    {
        source = std::make_shared<MemorySectorSource>(bytes);
        DeviceSlot slot;
        slot.source = source;
        DeviceTable::instance().setVolume(kVolume, slot);
        FreeDriveLists();
        entry = AppendDriveEntry(Volume);
        SetFieldText(entry->Name, QStringLiteral("CARD (/media/card)"));
        VolumeDetail *v = AttachVolumeDetail(entry);
        SetFieldText(v->Label, QStringLiteral("CARD"));
        v->IoDrive = kVolume;
        v->FsFamily = family;
        v->TotalSectors = uint64_t(bytes.size()) / 512;
        v->EndSector = v->TotalSectors;
        v->TotalBytes = uint64_t(bytes.size());
        g_pSelectedDrive = entry;
    }
    ~LiveVolume()
    {
        DeviceTable::instance().removeVolume(kVolume);
        FreeDriveLists();
    }

private:
    static QByteArray Reformatted(QByteArray image, const std::function<void(QByteArray &)> &reformat)
    {
        if (reformat)
            reformat(image);
        return image;
    }
};

// A results window stand-in for file-system scans: files every insertion into the result indexes
// as the window does (root ids by file system, the id list in insertion order), marked.
class VolumeIndexer : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode fsCode) override
    {
        DosDir root{};
        root.nId = RootId(fsCode);
        root.nParentId = fsCode == FsExFat ? uint64_t(-1) : 0;
        root.bAttributes = FatAttribute::Folder;
        FileFoundEntry(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode, EntryKind) override
    {
        FileFoundEntry(*entry, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }
    static uint64_t RootId(FsCode fsCode) { return fsCode == FsFat ? 1 : fsCode == FsNtfs ? 5 : 0; }

};

// Scans the selected volume with the scanner of `family` into the result indexes.
inline void ScanSelected(uint8_t family, uint64_t sectors)
{
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    if (family == FsFamilyCode::Fat) {
        theApp.g_pDosPartition = new CDosPartition;
        theApp.g_pDosPartition->SetRange(0, sectors);
        theApp.g_pDosPartition->Scan(0);
    } else if (family == FsFamilyCode::ExFat) {
        theApp.g_pExFat = new CexFAT;
        theApp.g_pExFat->SetRange(0, sectors);
        theApp.g_pExFat->Scan(0);
    } else {
        theApp.g_pNtfs = new NTFileSys;
        theApp.g_pNtfs->SetRange(0, sectors);
        theApp.g_pNtfs->Scan(0);
    }
    theApp.g_pScanResults = nullptr;
}

// What a test leaves behind of a scan, a resume or a save: the results, the flags, the selected
// source and the image mode.
inline void ResetResumeState()
{
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    theApp.g_bStop = 0;
    theApp.g_bScanInfoSaved = 0;
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    theApp.g_nListMode = 0;
    theApp.g_pScanResults = nullptr;
    g_pSelectedDrive = nullptr;
}

// Resumes the scan file into the result indexes; false when the resume refused it or told of an
// error, whose texts `errorTexts` (when given) receives.
inline bool ResumeFrom(const QString &file, QStringList *errorTexts = nullptr)
{
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    QResumeRecoveryThread worker;
    QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
    QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
    worker.Start(file);
    const bool ended = worker.wait(60000);
    theApp.g_pScanResults = nullptr;
    if (errorTexts) {
        errorTexts->clear();
        for (const QList<QVariant> &error : std::as_const(errors))
            errorTexts->append(error.value(0).toString());
    }
    return ended && errors.isEmpty() && hints.isEmpty();
}

// What a resume run directly on this thread gave a recording window: the insertions, the errors
// told and whether it was reported complete.
struct ResumeOutcome
{
    QList<IndexingRecorder::Insertion> insertions;
    QStringList errors;
    int completed = 0;
};

inline ResumeOutcome ResumeRecorded(const QString &path)
{
    IndexingRecorder recorder;
    theApp.g_pScanResults = &recorder;
    ResumeOutcome out;
    {
        QResumeRecoveryThread worker;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        QSignalSpy completed(&worker, &QResumeRecoveryThread::CompleteProcess);
        worker.RunOnce(path);
        for (const QList<QVariant> &e : std::as_const(errors))
            out.errors << e.at(0).toString();
        out.completed = int(completed.size());
    }
    theApp.g_pScanResults = nullptr;
    out.insertions = recorder.insertions;
    return out;
}

// A scan file taken apart: everything before the entry count (empty when the file does not read
// that far), and the entries it holds.
struct ScanFileParts
{
    QByteArray head;
    QList<SavedEntry> entries;
};

inline ScanFileParts ScanFilePartsOf(const QByteArray &bytes)
{
    ScanFileParts parts;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ScanInfoReader reader(buffer);
    QString date;
    SavedDriveInfo drive;
    ScannerState state;
    if (reader.ReadHeader(date) != ScanInfoReader::Result::Ok ||
        reader.ReadDriveInfo(drive) != ScanInfoReader::Result::Ok ||
        reader.ReadScannerState(drive, state) != ScanInfoReader::Result::Ok)
        return parts;
    parts.head = bytes.left(bytes.size() - qsizetype(reader.bytesLeft()));
    const uint32_t count = reader.ReadEntryCount();
    SavedEntry entry;
    for (uint32_t i = 0; i < count && reader.ReadEntry(entry); ++i)
        parts.entries << entry;
    return parts;
}

} // namespace
