// Saving and resuming a large scan: 200,000 entries in 2,000 folders of a FAT32 volume (a 2 MiB
// allocation table), saved into a scan-information file and read back three ways: the bare codec
// (every field parsed, nothing inserted), and the whole resume worker into a results stand-in that
// indexes every entry as the window does. Prints the times and the peak memory each step added.
// Then the placement of a forged file's entries alone: one file id under as many names as the file
// has entries, against as many files of their own, which should take about as long.
//
//   bench_scaninfo [entries] [folders]

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "resume/EntryPlacer.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/fat/CDosPartition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// CPU time of the process so far, in ms: on a loaded machine a low-priority worker waits far longer
// than it works.
long CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return long(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           long(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class IndexingResults : public ScanResultsSink
{
public:
    void CreateRootEntry(FsCode) override
    {
        DosDir root{};
        root.nId = 1;
        root.bAttributes = 0x10;
        File(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode, EntryKind) override
    {
        entry->bMarkNormal = 3;
        File(*entry, QString::fromUtf16(name, qsizetype(WideStrLen255(name))));
    }

private:
    static void File(const DosDir &record, const QString &name)
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        auto *ref = new DosDirRef(record, name);
        theApp.g_EntryById.insert(record.nId, ref);
        theApp.g_ChildrenByParent.insert(record.nParentId, ref);
        theApp.g_ParentById.insert(record.nId, record.nParentId);
        theApp.g_EntryIds.append(record.nId);
    }
};

// Places `count` file entries in the root of a FAT volume, all of one id (its names) or each of its
// own: the time in ms.
qint64 PlaceNames(int count, bool oneId)
{
    uint64_t handed = 0;
    EntryPlacer placer(ScanResultsSink::FsFat, [&handed](SavedEntry &) {
        ++handed;
        return true;
    });
    QElapsedTimer clock;
    clock.start();
    placer.RootPlaced();
    for (int i = 0; i < count; ++i) {
        SavedEntry e;
        e.Record.nId = oneId ? 1000 : 1000 + uint64_t(i);
        e.Record.nParentId = 1;
        e.Record.nSize = 100;
        e.Name = QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        placer.Take(e);
    }
    placer.PlaceWaiting();
    return handed == uint64_t(count) ? clock.elapsed() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 2000;
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("bench.DAT"));

    // The scanned volume: a live FAT32 volume of 8 GiB in the drive list.
    DriveEntry *volume = AppendDriveEntry(Volume);
    SetFieldText(volume->Name, QStringLiteral("CARD (/media/card)"));
    VolumeDetail *v = AttachVolumeDetail(volume);
    SetFieldText(v->Label, QStringLiteral("CARD"));
    v->FsFamily = 2;
    v->StartSector = 2048;
    v->TotalSectors = 16u << 20;
    v->EndSector = v->StartSector + v->TotalSectors;
    g_pSelectedDrive = volume;
    auto *fat = new CDosPartition;
    theApp.g_pDosPartition = fat;
    fat->SetRange(v->StartSector, v->EndSector);
    fat->m_nFatKind = 2;
    fat->m_nSectorsPerFat = 4096;
    fat->m_nSectorsPerCluster = 8;
    fat->m_nReservedSectors = 32;
    fat->m_nClusterCount = 4096 * 128;
    fat->m_FatTable.assign(4096 * 512, 0x11);

    // The results: folders under the root, files spread over them, named as cameras name them.
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        const auto add = [](const DosDir &d, const QString &name) {
            auto *ref = new DosDirRef(d, name);
            theApp.g_EntryById.insert(d.nId, ref);
            theApp.g_ChildrenByParent.insert(d.nParentId, ref);
            theApp.g_EntryIds.append(d.nId);
        };
        DosDir root{};
        root.nId = 1;
        root.bAttributes = 0x10;
        add(root, QStringLiteral("Root"));
        for (int f = 0; f < folders; ++f) {
            DosDir d{};
            d.nId = 2 + uint64_t(f);
            d.nParentId = 1;
            d.bAttributes = 0x10;
            d.nStart = 100 + uint64_t(f);
            add(d, QStringLiteral("%1CANON").arg(100 + f));
        }
        for (int i = 0; i < entries - folders; ++i) {
            DosDir d{};
            d.nId = 10000 + uint64_t(i);
            d.nParentId = 2 + uint64_t(i % folders);
            d.bAttributes = 0x20;
            d.nStart = 5000 + uint64_t(i) * 4;
            d.nSize = 3'500'000;
            d.dwModifyDate = 0x5A21;
            d.bDeleted = i % 7 == 0;
            add(d, QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')));
        }
    }

    long before = PeakKb();
    QElapsedTimer clock;
    clock.start();
    const ScanInfoSaveResult saved = WriteScanInformation(file, QDateTime::currentDateTime());
    const qint64 saveMs = clock.elapsed();
    std::printf("save: %s, %lld bytes in %lld ms, peak +%ld KiB\n",
                saved == ScanInfoSaveResult::Saved ? "ok" : "FAILED", QFileInfo(file).size(), saveMs,
                PeakKb() - before);

    // The bare codec.
    before = PeakKb();
    clock.restart();
    {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        ScanInfoReader reader(in);
        QString date;
        SavedDriveInfo drive;
        ScannerState state;
        reader.ReadHeader(date);
        reader.ReadDriveInfo(drive);
        reader.ReadScannerState(drive, state);
        const uint32_t count = reader.ReadEntryCount();
        SavedEntry entry;
        uint32_t read = 0;
        while (read < count && reader.ReadEntry(entry))
            ++read;
        std::printf("parse: %u of %u entries in %lld ms, peak +%ld KiB\n", read, count, clock.elapsed(),
                    PeakKb() - before);
    }

    // The whole resume into an indexing stand-in, after everything of the scan was freed.
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
    g_pSelectedDrive = nullptr;
    IndexingResults results;
    theApp.g_pScanResults = &results;
    before = PeakKb();
    const long cpuBefore = CpuMs();
    clock.restart();
    {
        QResumeRecoveryThread worker;
        worker.Start(file);
        worker.wait();
    }
    std::printf(
        "resume: %lld entries in %lld ms (%ld ms of CPU), peak +%ld KiB (the results themselves included)\n",
        qlonglong(theApp.g_EntryById.size()), clock.elapsed(), CpuMs() - cpuBefore, PeakKb() - before);
    theApp.g_pScanResults = nullptr;
    theApp.ResetScanState();

    const qint64 oneId = PlaceNames(entries, true), ownIds = PlaceNames(entries, false);
    std::printf("placement: %d names of one file in %lld ms, %d files in %lld ms\n", entries, oneId, entries,
                ownIds);
    return saved == ScanInfoSaveResult::Saved && oneId >= 0 && ownIds >= 0 ? 0 : 1;
}
