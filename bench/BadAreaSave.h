#pragma once

// The save after a scan of bench_badarea --save: the scan's finds filed into the result indexes as
// the results window files them, and every one of them saved by the saving worker as the program
// saves them after a scan.

#include "BenchKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/ListMode.h"
#include "media/MarkState.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/SaveSources.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QMutexLocker>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CDosPartition;

// Files a found entry into the result indexes, as the results window files it.
inline void fileEntry(const DosDir &record, const QString &name)
{
    QMutexLocker locker(&theApp.g_ResultsLock);
    if (theApp.g_EntryById.contains(record.nId))
        return;
    auto *ref = new DosDirRef(record, name);
    theApp.g_EntryById.insert(record.nId, ref);
    theApp.g_ChildrenByParent.insert(record.nParentId, ref);
}

// Files a folder of the raw scan, and the category folder above it the first time, under the raw
// root (id 2), as the results window files them.
inline void fileRawFolder(DosDir folder, const QString &name, char category)
{
    constexpr uint64_t kRawRoot = 2;
    folder.bCategory = uint8_t(category);
    DosDir above{};
    above.nId = folder.nParentId;
    above.nParentId = kRawRoot;
    above.bAttributes = FatAttribute::Folder;
    above.bCategory = uint8_t(category);
    fileEntry(above, QStringLiteral("Category %1").arg(int(category)));
    fileEntry(folder, name);
}

// What a volume scan finds, counted, and filed into the result indexes (every entry marked) when a
// save is to follow it, as the results window files it.
class ScanSink : public CountingResults
{
public:
    explicit ScanSink(bool file)
        : m_file(file)
    {
    }
    void CreateRootEntry(FsCode) override
    {
        DosDir root{};
        root.nId = 1;
        root.bAttributes = FatAttribute::Folder;
        if (m_file)
            fileEntry(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fs, EntryKind kind) override
    {
        const DosDir copy = *entry;
        CountingResults::AddFoundEntry(entry, name, fs, kind);
        if (m_file)
            fileEntry(copy, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }

private:
    bool m_file;
};

// What the save after a scan did.
struct Saved
{
    uint32_t files = 0;
    uint32_t partly = 0;  // files saved with zeros for what could not be read
    uint64_t zeroKiB = 0; // of those zeros
    uint32_t unsaved = 0;
    QString folder;
    // The failing reads `failingNow` counted from the save's start to where the last file it saved
    // whole was finished (when the worker started the file after it, or the save ended).
    std::optional<uint64_t> beforeLastWhole;
    QString told; // the report at the save's end: what was not written, what was written in part
};

// Saves every file the scan found from `drive` into `into`, with the saving worker run as the
// program runs it after a scan (`fat`: through the volume scanner's saver). `failingNow`, when
// given, counts failing reads so far (at the device); it is asked as each file is started.
inline Saved saveAll(const QString &into, uint8_t drive, CDosPartition *fat,
                     const std::function<uint64_t()> &failingNow = {})
{
    {
        QMutexLocker locker(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkNormal = ref->pEntry->bMarkFileList = ref->pEntry->bMarkFiltered =
                MarkState::Marked;
    }
    theApp.g_nListMode = ListMode::NormalList;
    theApp.g_bStop = 0;
    QSavingFilesThread thread;
    thread.m_bFat = fat != nullptr;
    thread.m_nSourceDrive = drive;
    if (fat)
        thread.SetClusterSource(std::make_shared<FatSaveSource>(fat));
    thread.m_strDestination = into;
    theApp.g_strRecoverDestPath = into;
    theApp.g_bSavePending = 1;
    // The files in the order the worker started them (a file it goes back to, last), each with the
    // failing reads when it started the next one.
    std::vector<std::pair<QString, uint64_t>> started;
    const uint64_t atStart = failingNow ? failingNow() : 0;
    if (failingNow)
        QObject::connect(&thread, &QSavingFilesThread::SetSectorReadLabel, &thread,
                         [&](const QString &name, ulong) {
                             const uint64_t now = failingNow() - atStart;
                             if (!started.empty())
                                 started.back().second = now;
                             started.emplace_back(name, 0);
                         },
                         Qt::DirectConnection);
    thread.RunNow();
    Saved saved;
    if (failingNow) {
        if (!started.empty())
            started.back().second = failingNow() - atStart;
        QSet<QString> partly;
        for (const PartlyReadFile &f : thread.PartlyReadFiles())
            partly.insert(f.name);
        QSet<QString> whole;
        for (QDirIterator it(into, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString name = QFileInfo(it.next()).fileName();
            if (!partly.contains(name))
                whole.insert(name);
        }
        for (auto it = started.crbegin(); it != started.crend() && !saved.beforeLastWhole; ++it)
            if (whole.contains(it->first))
                saved.beforeLastWhole = it->second;
    }
    saved.files = g_nSavedFileCount.load();
    saved.partly = uint32_t(thread.PartlyReadFiles().size());
    for (const PartlyReadFile &f : thread.PartlyReadFiles())
        saved.zeroKiB += (f.zeroBytes + 1023) / 1024;
    saved.unsaved = uint32_t(thread.UnsavedEntries().size());
    QStringList told{thread.UnsavedReport(), thread.PartlyReadReport()};
    told.removeAll(QString());
    saved.told = told.join(QStringLiteral("\n\n"));
    saved.folder = into;
    return saved;
}

// saveAll into a new folder "NAME-XXXXXX" below `dir`; none when no folder could be made there.
inline std::optional<Saved> saveBelow(const QString &dir, const QString &name, uint8_t drive,
                                      CDosPartition *fat, const std::function<uint64_t()> &failingNow = {})
{
    QTemporaryDir into(QDir(dir).filePath(name + QStringLiteral("-XXXXXX")));
    into.setAutoRemove(false);
    if (!into.isValid()) {
        std::fprintf(stderr, "--save: no folder could be made below %s\n", qPrintable(dir));
        return std::nullopt;
    }
    return saveAll(into.path(), drive, fat, failingNow);
}

// The save's row below its scan's: its failing reads at the medium and at the device (failfs).
inline void printSaved(const Saved &saved, uint64_t failing, std::optional<uint64_t> atDevice)
{
    std::printf("%-12s %-10s %-11s %8llu", "  + save", "", "", static_cast<unsigned long long>(failing));
    if (atDevice)
        std::printf(" %9llu", static_cast<unsigned long long>(*atDevice));
    else
        std::printf(" %9s", "-");
    std::printf("   %u saved, %u with zeros (%llu KiB), %u not saved: %s\n", saved.files, saved.partly,
                static_cast<unsigned long long>(saved.zeroKiB), saved.unsaved, qPrintable(saved.folder));
    if (!saved.told.isEmpty())
        std::printf("  told: %s\n", qPrintable(QString(saved.told).replace(u'\n', QStringLiteral("\n        "))));
    if (saved.beforeLastWhole)
        std::printf("%-12s %-10s %-11s %8s %9llu   of them before the last file saved whole was saved\n", "", "",
                    "", "", static_cast<unsigned long long>(*saved.beforeLastWhole));
    std::fflush(stdout);
}
