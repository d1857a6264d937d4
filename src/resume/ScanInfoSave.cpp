#include "resume/ScanInfoSave.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/UserSettings.h"
#include "platform/SameStorage.h"
#include "recovery/RecoveryStart.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScannerStateIO.h"
#include "resume/SourceIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// A drive entry's path field holds 259 units and its zero.
constexpr qsizetype kMaxPathUnits = 259;

// The sector count of the range the scanner walked; the volume's own when it kept none.
uint64_t ScannedRangeSectors(const ScannerState &state, const DriveEntry &source)
{
    uint64_t range = 0;
    switch (state.Kind) {
    case ScanStateKind::Fat:
        range = state.Fat.RangeSectors;
        break;
    case ScanStateKind::ExFat:
        range = state.ExFat.RangeSectors;
        break;
    case ScanStateKind::Ntfs:
        range = state.Ntfs.RangeSectors;
        break;
    case ScanStateKind::None:
        break;
    }
    const VolumeDetail *volume = VolumeDetailOf(&source);
    return range != 0 || !volume ? range : volume->TotalSectors;
}

} // namespace

bool ScanFileDestinationAllowed(const QString &path, const DriveEntry *source, const DriveRoots &roots)
{
    const QString item = SourceItemOf(source);
    if (item.isEmpty())
        return true;
    // The file does not exist yet: its folder is what lies on some storage.
    const QString folder = QFileInfo(path).absolutePath();
    return !DestinationOnSource(folder, item, roots);
}

std::vector<const DosDir *> EntriesToSave(bool fileSystem)
{
    const QList<uint64_t> &ids = theApp.g_EntryIds;
    QHash<uint64_t, int> listed;
    listed.reserve(ids.size());
    bool repeated = false;
    for (const uint64_t id : ids)
        repeated |= ++listed[id] > 1;
    // The names of each id listed more than once: every file of that id, and one folder.
    QHash<uint64_t, QList<const DosDir *>> names;
    if (fileSystem && repeated) {
        QSet<const DosDir *> seen;
        QSet<uint64_t> folders;
        for (auto it = theApp.g_ChildrenByParent.cbegin(); it != theApp.g_ChildrenByParent.cend(); ++it) {
            const DosDirRef *ref = it.value();
            const DosDir *entry = ref ? ref->pEntry : nullptr;
            // A typed file is listed under its type as well: it is taken under its folder only.
            if (!entry || it.key() != entry->nParentId || listed.value(entry->nId) < 2 ||
                seen.contains(entry))
                continue;
            seen.insert(entry);
            if (entry->bAttributes & FatAttribute::Folder) {
                if (folders.contains(entry->nId))
                    continue;
                folders.insert(entry->nId);
            }
            names[entry->nId].append(entry);
        }
    }

    std::vector<const DosDir *> entries;
    entries.reserve(size_t(ids.size()));
    QSet<uint64_t> written;
    written.reserve(theApp.g_EntryById.size());
    for (const uint64_t id : ids) {
        const DosDir *entry = nullptr;
        const auto named = names.find(id);
        if (named != names.end()) {
            QList<const DosDir *> &left = *named;
            if (left.isEmpty())
                continue;
            // A name whose folder is written; the names of one folder come most recent first.
            qsizetype pick = left.size() - 1;
            for (qsizetype i = left.size() - 1; i >= 0; --i) {
                if (written.contains(left[i]->nParentId)) {
                    pick = i;
                    break;
                }
            }
            entry = left.takeAt(pick);
        } else {
            const DosDirRef *ref = theApp.g_EntryById.value(id);
            // Any other id listed twice is one entry: it is written once.
            if (!ref || !ref->pEntry || written.contains(id))
                continue;
            entry = ref->pEntry;
        }
        written.insert(id);
        if (fileSystem && entry->nId == 0 && entry->nParentId == 0)
            continue;
        entries.push_back(entry);
    }
    return entries;
}

ScanInfoSaveResult WriteScanInformation(const QString &path, const QDateTime &when)
{
    if (path.size() > kMaxPathUnits)
        return ScanInfoSaveResult::PathTooLong;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ScanInfoSaveResult::CannotCreate;

    SavedDriveInfo drive = SavedDriveInfo::FromDrive(g_pSelectedDrive);
    ScannerStateFault fault = ScannerStateFault::None;
    const ScannerState state =
        ExportScannerState(drive, theApp.g_pDosPartition, theApp.g_pExFat, theApp.g_pNtfs, &fault);
    if (fault != ScannerStateFault::None) {
        file.cancelWriting();
        return fault == ScannerStateFault::TableCut ? ScanInfoSaveResult::TableIncomplete
                                                    : ScanInfoSaveResult::TableUnreadable;
    }
    // Which medium was scanned, so that a resume never reads another card of the same size and
    // layout in its place: what the scan learned of it when it read it. Nothing is read here (the
    // card in the reader may be another by now, and a failing one would hold the window up).
    if (g_pSelectedDrive)
        StoreScannedIdentity(drive, ScannedSource::Current(), state.Kind,
                             ScannedRangeSectors(state, *g_pSelectedDrive));
    const bool fileSystem = state.Kind != ScanStateKind::None;

    ScanInfoEncoder encoder(file);
    encoder.WriteHeader(ScanInfoDateText(when));
    encoder.WriteDriveInfo(drive);
    encoder.WriteScannerState(state, ScanStateHasRangeSectors(drive.kind()));
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        // The count is that of the entries written: a reader that gets fewer knows the file was cut.
        const std::vector<const DosDir *> entries = EntriesToSave(fileSystem);
        encoder.WriteEntryCount(uint32_t(std::min<size_t>(entries.size(), UINT32_MAX)));
        for (size_t i = 0; i < entries.size() && i < UINT32_MAX; ++i)
            encoder.WriteEntry(*entries[i], fileSystem);
    }
    if (!encoder.Flush()) {
        file.cancelWriting();
        return ScanInfoSaveResult::WriteFailed;
    }
    return file.commit() ? ScanInfoSaveResult::Saved : ScanInfoSaveResult::WriteFailed;
}

ScanInfoSaveResult SaveScanInformationAt(const QString &chosen, QString *savedPath, const DriveRoots &roots)
{
    const QString path = ScanInfoFilePath(chosen);
    if (savedPath)
        *savedPath = path;
    if (!ScanFileDestinationAllowed(path, g_pSelectedDrive, roots))
        return ScanInfoSaveResult::OnSource;
    const ScanInfoSaveResult result = WriteScanInformation(path, QDateTime::currentDateTime());
    if (result == ScanInfoSaveResult::Saved) {
        AddScanInfoToHistory(path);
        theApp.g_bScanInfoSaved = 1;
    }
    return result;
}

void AddScanInfoToHistory(const QString &path)
{
    AddPathToHistory(UserSettingsKey::SaveScanInformation, UserSettingsKey::SaveScanInformationCount, path);
}

QString ScanInfoSaveText(ScanInfoSaveResult result)
{
    switch (result) {
    case ScanInfoSaveResult::Saved:
        return QCoreApplication::translate("ScanResults", "Scan information saved successfully!");
    case ScanInfoSaveResult::OnSource:
        return SameStorageText();
    case ScanInfoSaveResult::PathTooLong:
        return QCoreApplication::translate(
            "ScanResults", "The path of the scan information file is too long. Please choose a "
                           "shorter one.");
    case ScanInfoSaveResult::CannotCreate:
        return QCoreApplication::translate("ScanResults", "Unable to create the scan information file.");
    case ScanInfoSaveResult::WriteFailed:
        return QCoreApplication::translate("ScanResults",
                                           "Unable to write the scan information file. It was not saved.");
    case ScanInfoSaveResult::TableUnreadable:
        return QCoreApplication::translate("ScanResults",
                                           "The copy of the allocation table could not be read. The scan "
                                           "information file was not saved.");
    case ScanInfoSaveResult::TableIncomplete:
        return QCoreApplication::translate("ScanResults",
                                           "The scan could not copy the whole allocation table. The scan "
                                           "information file was not saved.");
    }
    return {};
}
