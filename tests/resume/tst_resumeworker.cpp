// The resume worker without a scan: finding the saved source among the drives connected now, the
// raw hand-over, and the files it refuses before touching the results.

#include "common/RecordingResults.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScannerStateIO.h"
#include "resume/SourceIdentity.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cstring>

namespace {

// Appends a fixed disk to the live drive list with its number, size and a new identity.
// findSavedSource tells two disks apart by this serial, not by their drive numbers. Model and
// serial are copied with strcpy, so callers pass short strings that fit the identity's fields.
DriveEntry *AddFixedDisk(uint8_t number, uint64_t sectors, const char *model, const char *serial)
{
    DriveEntry *e = AppendDriveEntry(FixedDisk);
    DiskDetail *d = AttachDiskDetail(e);
    d->DriveNumber = number;
    d->TotalSectors = sectors;
    d->Identity = new DiskIdentity;
    std::strcpy(d->Identity->Model, model);
    std::strcpy(d->Identity->Serial, serial);
    return e;
}

// Appends a removable disk with a fixed size text. The serial is optional, unlike AddFixedDisk's.
DriveEntry *AddRemovable(uint8_t number, uint64_t sectors, const char *serial)
{
    DriveEntry *e = AppendDriveEntry(RemovableDisk);
    SetFieldText(e->SizeText, sizeof e->SizeText, "7.45 GB");
    DiskDetail *d = AttachDiskDetail(e);
    d->DriveNumber = number;
    d->TotalSectors = sectors;
    // A null serial leaves the detail without any identity at all, rather than with an empty one.
    if (serial) {
        d->Identity = new DiskIdentity;
        std::strcpy(d->Identity->Serial, serial);
    }
    return e;
}

// Appends a volume entry on the given drive number. The end sector is one past its last sector:
// for example, start 2048 with 500000 sectors gives end 502048. Every volume made here is of the
// FAT family; only the label varies between the test cases.
DriveEntry *AddVolume(uint8_t io, uint64_t start, uint64_t sectors, const QString &label)
{
    DriveEntry *e = AppendDriveEntry(Volume);
    VolumeDetail *v = AttachVolumeDetail(e);
    v->IoDrive = io;
    v->StartSector = start;
    v->TotalSectors = sectors;
    v->EndSector = start + sectors;
    v->FsFamily = FsFamilyCode::Fat;
    SetFieldText(v->Label, label);
    return e;
}

// Appends an image entry whose path and creation text are what a saved image is matched by. Volume
// kinds get a volume detail at `start`; the other kinds get an empty disk detail.
DriveEntry *AddImage(uint8_t kind, const QString &path, const QString &date, uint64_t start = 0)
{
    DriveEntry *e = AppendDriveEntry(kind);
    SetFieldText(e->Path, path);
    // Two bytes per UTF-16 code unit: for example, "/home/u/disk.img" has 16 units, so 32 bytes.
    e->PathBytes = uint32_t(2 * path.size());
    SetFieldText(e->CreatedText, date);
    SetFieldText(e->SizeText, sizeof e->SizeText, "1.00 GB");
    // Each image volume here is given 100000 sectors; only its start sector tells two volumes of
    // the same image apart.
    if (kind == ImageVolume || kind == VolumeImage) {
        VolumeDetail *v = AttachVolumeDetail(e);
        v->StartSector = start;
        v->TotalSectors = 100000;
    } else {
        AttachDiskDetail(e);
    }
    return e;
}

// The saved source: the first entry of a drive list made by `build`.
SavedDriveInfo SavedFrom(const std::function<void()> &build)
{
    // The list is emptied first, so the entry `build` adds is the head that FromDrive reads.
    FreeDriveLists();
    build();
    const SavedDriveInfo saved = SavedDriveInfo::FromDrive(g_pDriveList);
    // The list is emptied again, so the live list a test builds next starts at position 0.
    FreeDriveLists();
    return saved;
}

// Restores the drive lists and the image-mode globals at scope exit. This runs even when a failed
// QCOMPARE returns early from the test.
struct ListGuard
{
    ~ListGuard()
    {
        FreeDriveLists();
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
    }
};

} // namespace

// Each private slot is a Qt Test function; Qt Test runs cleanup after every one of them, and after
// every data row.
class TestResumeWorker : public QObject
{
    Q_OBJECT

private slots:
    // The worker writes into process-wide state on theApp: the scan state, entry ids, folder
    // counts, the stop and saved flags, and the drive lists. Resetting them all here keeps one
    // row's results out of the next row's checks.
    void cleanup()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
        theApp.g_bStop = 0;
        theApp.g_bScanInfoSaved = 0;
        FreeDriveLists();
    }

    // Cases 10 to 13 are look-alikes of cases 0 to 3 on the live side, and none of them may match.
    void findSavedSource_data()
    {
        QTest::addColumn<int>("savedCase");
        QTest::addColumn<int>("liveCase");
        QTest::addColumn<int>("expected"); // position in the live list, -1 none

        // 0 fixed disk; 1 removable of serial A; 2 volume; 3 image; 4 second volume of an image
        QTest::newRow("fixed disk renumbered") << 0 << 0 << 1;
        // Same model and size at the same number, but serial WD-2 instead of WD-1, so nothing
        // matches.
        QTest::newRow("fixed disk of another serial") << 0 << 10 << -1;
        // The same serial and size match even though the drive number went from 0x81 to 0x84.
        QTest::newRow("stick of the same size, same serial") << 1 << 1 << 0;
        QTest::newRow("stick of the same size, another serial") << 1 << 11 << -1;
        // The live list has a volume at start 0 and one at start 2048. The saved volume started at
        // 2048, so position 1 matches despite its number changing from 0x82 to 0x85.
        QTest::newRow("volume renumbered") << 2 << 2 << 1;
        // Same number, start and size, but the label changed from CARD to NEW: treated as another
        // volume.
        QTest::newRow("volume reformatted with another label") << 2 << 12 << -1;
        QTest::newRow("image at its place") << 3 << 3 << 0;
        // Same path, but another creation text: the image counts as a new file, not the saved one.
        QTest::newRow("image made again under the same name") << 3 << 13 << -1;
        // Two volumes of one image differ only in start sector. The saved one started at 206848,
        // so it is the second in the live list.
        QTest::newRow("second volume of an image") << 4 << 4 << 1;
    }

    void findSavedSource()
    {
        QFETCH(int, savedCase);
        QFETCH(int, liveCase);
        QFETCH(int, expected);
        ListGuard guard;

        // One builder for the saved side, so a saved case and its live case are made the same way.
        const auto build = [](int which) {
            switch (which) {
            case 0:
                AddFixedDisk(0x80, 1'000'000, "WDC WD10EZEX", "WD-1");
                break;
            case 1:
                AddRemovable(0x81, 15'000'000, "A");
                break;
            case 2:
                AddVolume(0x82, 2048, 500'000, QStringLiteral("CARD"));
                break;
            case 3:
                AddImage(FixedDiskImage, QStringLiteral("/home/u/disk.img"),
                         QStringLiteral("2026/12/1 Tue 10:00:00"));
                break;
            case 4:
                AddImage(ImageVolume, QStringLiteral("/home/u/disk.img"), QString(), 206848);
                break;
            }
        };
        const SavedDriveInfo saved = SavedFrom([&] { build(savedCase); });

        // The machine now: the disk at another number behind another disk, and so on.
        switch (liveCase) {
        case 0:
            AddFixedDisk(0x80, 2'000'000, "Other", "X");
            AddFixedDisk(0x83, 1'000'000, "WDC WD10EZEX", "WD-1");
            break;
        case 10:
            AddFixedDisk(0x80, 1'000'000, "WDC WD10EZEX", "WD-2");
            break;
        case 1:
            AddRemovable(0x84, 15'000'000, "A");
            break;
        case 11:
            AddRemovable(0x81, 15'000'000, "B");
            break;
        case 2:
            AddVolume(0x81, 0, 500'000, QStringLiteral("CARD"));
            AddVolume(0x85, 2048, 500'000, QStringLiteral("CARD"));
            break;
        case 12:
            AddVolume(0x82, 2048, 500'000, QStringLiteral("NEW"));
            break;
        case 3:
            AddImage(FixedDiskImage, QStringLiteral("/home/u/disk.img"),
                     QStringLiteral("2026/12/1 Tue 10:00:00"));
            break;
        case 13:
            AddImage(FixedDiskImage, QStringLiteral("/home/u/disk.img"),
                     QStringLiteral("2026/12/9 Wed 08:00:00"));
            break;
        case 4:
            AddImage(ImageVolume, QStringLiteral("/home/u/disk.img"), QString(), 2048);
            AddImage(ImageVolume, QStringLiteral("/home/u/disk.img"), QString(), 206848);
            break;
        }
        // Returns an entry of g_pDriveList, or null when no live entry matches the saved one.
        const DriveEntry *found = QResumeRecoveryThread::FindSavedSource(saved);
        int position = -1;
        int i = 0;
        // Finds the index of the returned pointer by walking the list; it stays -1 when the result
        // is null.
        for (const DriveEntry *e = g_pDriveList; e; e = e->Next, ++i)
            if (e == found)
                position = i;
        QCOMPARE(position, expected);
        // Image mode must be set exactly when the match is an image. Every kind from
        // FixedDiskImage upward counts as an image here.
        QCOMPARE(theApp.g_bImageMode.load() != 0, found && found->Kind >= FixedDiskImage);
    }

    void missingSourceGivesHint()
    {
        // A file of a disk that is not connected: the hint names it and nothing is inserted.
        ListGuard guard;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("scan.DAT"));
        {
            // Writes a scan file whose saved source is disk WD-1 with a display name and no
            // entries, then drops that disk.
            FreeDriveLists();
            DriveEntry *disk = AddFixedDisk(0x80, 1'000'000, "WDC", "WD-1");
            SetFieldText(disk->Name, QStringLiteral("WDC (WD-1)"));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ScanInfoEncoder encoder(out);
            encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
            encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(disk));
            encoder.WriteEntryCount(0);
            QVERIFY(encoder.Flush());
            FreeDriveLists();
        }
        // The only disk now has serial WD-9, so the saved WD-1 can't be found.
        AddFixedDisk(0x80, 1'000'000, "WDC", "WD-9");
        RecordingResults results;
        theApp.g_pScanResults = &results;
        QResumeRecoveryThread worker;
        QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
        // The check refuses the file and emits one hint carrying the saved drive's name.
        QVERIFY(!worker.CheckScanInfoSource(file));
        QCOMPARE(hints.size(), 1);
        QCOMPARE(hints[0][0].toString(), QStringLiteral("WDC (WD-1)"));
        QSignalSpy done(&worker, &QResumeRecoveryThread::CompleteProcess);
        // DirectConnection runs the lambda in the worker's thread as the signal is emitted. That
        // catches the run id while the worker's run is still open.
        std::atomic<uint64_t> run{0};
        connect(
            &worker, &QResumeRecoveryThread::CompleteProcess, &worker, [&] { run = theApp.OpenRun(); },
            Qt::DirectConnection);
        // Start makes the same source check again, which is why the hint count rises to 2.
        worker.Start(file);
        QVERIFY(worker.wait(60000));
        QCOMPARE(hints.size(), 2);
        QCOMPARE(done.size(), 1); // the window is told the (empty) end
        QVERIFY(results.events.isEmpty());
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(0));
        theApp.g_pScanResults = nullptr;
        // The resume was a run of its own, over with the worker: a stop answered now raises nothing.
        QVERIFY(run != 0);
        QCOMPARE(theApp.OpenRun(), uint64_t(0));
        QVERIFY(!theApp.RaiseStop(run));
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    }

    void damagedFileTouchesNothing()
    {
        // Results already shown stay when the file turns out damaged.
        ListGuard guard;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("scan.DAT"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A 68-byte start followed by 200 zero bytes. The worker refuses it as not a valid scan
        // file.
        out.write(
            QByteArray("dromletphoto_scaninfofile\0\0\0\0\0\0\0Quarvel Dromlet Photo Recovery Scans", 68));
        out.write(QByteArray(200, '\0'));
        out.close();
        // An entry already shown before the resume, with id 77. It must still be indexed after the
        // refused file.
        DosDir kept{};
        kept.nId = 77;
        theApp.g_EntryById.insert(77, new DosDirRef(kept, QStringLiteral("kept.jpg")));
        QResumeRecoveryThread worker;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
        // The source check before a start says so too: no worker would start to say it.
        QVERIFY(!worker.CheckScanInfoSource(file));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("It is not a valid scan file."));
        // Cleared, so the count after Start holds only what the worker itself emitted.
        errors.clear();
        worker.Start(file);
        QVERIFY(worker.wait(60000));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("It is not a valid scan file."));
        QVERIFY(hints.isEmpty());
        QVERIFY(theApp.g_EntryById.contains(77));

        // A FIFO named as a scan file is not opened (it would block).
        const QString fifo = temp.filePath(QStringLiteral("fifo.DAT"));
        // mkfifo returns 0 on success; the FIFO then exists at a path ending in .DAT.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        worker.Start(fifo);
        QVERIFY(worker.wait(60000));
        // The second error is the open failure, emitted in place of a read from the FIFO.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[1][0].toString(), QStringLiteral("Unable to open file containing scan information"));
    }

    // Each scanner kind gets the same four sector counts, all starting at sector 63.
    void restoredRangeMustFitTheSectorNumbers_data()
    {
        // A volume inside an image starts at sector 63; its saved range count comes from the file.
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<bool>("restored");
        // 63 + (UINT64_MAX - 63) is exactly UINT64_MAX, the last end that fits. One more sector
        // wraps the end to 0. UINT64_MAX - 10 wraps it to 52, since 63 + 2^64 - 11 ≡ 52. A count
        // of 0 gives an empty range.
        const quint64 last = UINT64_MAX - 63;
        for (const auto &[kind, name] : {std::pair{ScanStateKind::Fat, "FAT"}, {ScanStateKind::ExFat, "exFAT"},
                                         {ScanStateKind::Ntfs, "NTFS"}}) {
            QTest::addRow("%s, up to the last sector", name) << int(kind) << last << true;
            QTest::addRow("%s, one past it", name) << int(kind) << last + 1 << false;
            QTest::addRow("%s, wrapping far", name) << int(kind) << quint64(UINT64_MAX - 10) << false;
            QTest::addRow("%s, empty", name) << int(kind) << quint64(0) << false;
        }
    }

    void restoredRangeMustFitTheSectorNumbers()
    {
        QFETCH(int, kind);
        QFETCH(quint64, sectors);
        QFETCH(bool, restored);
        // Same start sector as the data rows assume.
        constexpr uint64_t first = 63;
        // Minimal saved states for each kind; the restored rows show they are enough for an import
        // to succeed.
        FatScanState fat;
        fat.SectorsPerFat = 1;
        fat.Fat = QByteArray(512, '\0');
        fat.SectorsPerCluster = 8;
        fat.ReservedSectors = 1;
        ExFatScanState exfat;
        exfat.SectorsPerCluster = 8;
        exfat.FatState = 2;
        NtfsScanState ntfs;
        ntfs.SectorsPerCluster = 8;
        ntfs.MftStart = 32;
        ntfs.MftMirrorStart = 64;
        ntfs.Runs = {{16, 4, 1, 'S'}};
        // Refused, the scanner is left reset: no range at all.
        auto check = [&](FileSysScanner &scanner, bool done) {
            QCOMPARE(done, restored);
            // On success the range is [63, 63 + sectors): for example, the last-sector row ends at
            // UINT64_MAX.
            QCOMPARE(scanner.m_nStartSector, restored ? first : 0);
            QCOMPARE(scanner.m_nEndSector, restored ? first + sectors : 0);
        };
        switch (ScanStateKind(kind)) {
        case ScanStateKind::Fat: {
            CDosPartition scanner;
            check(scanner, ImportScannerState(scanner, fat, first, sectors));
            break;
        }
        case ScanStateKind::ExFat: {
            CexFAT scanner;
            check(scanner, ImportScannerState(scanner, exfat, first, sectors, QString()));
            break;
        }
        case ScanStateKind::Ntfs: {
            NTFileSys scanner;
            check(scanner, ImportScannerState(scanner, ntfs, first, sectors));
            break;
        }
        // No data row uses None; the case is listed so that the switch covers every kind.
        case ScanStateKind::None:
            QFAIL("no scanner");
        }
    }

    void fileSystemEntries_data()
    {
        // Records as a damaged or foreign file may hold them: "id/parent/attributes", in file order.
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("inserted"); // "root", then "id/parent" of each entry handed over
        QTest::addColumn<uint>("files");
        QTest::addColumn<uint>("refused"); // entries told as not listed
        // Attribute 16 marks a folder and 32 a file, so 10 and 12 count as files and 11 is a
        // folder.
        QTest::newRow("root first") << QStringList{"1/0/16", "10/1/32", "11/1/16", "12/11/32"}
                                    << QStringList{"root", "10/1", "11/1", "12/11"} << 2u << 0u;
        // The root is made all the same; the first record is not lost.
        QTest::newRow("first record not the root")
            << QStringList{"10/1/32", "12/1/32"} << QStringList{"root", "10/1", "12/1"} << 2u << 0u;
        // Entry 10 has no attribute bits, yet it is counted as a file along with 11.
        QTest::newRow("no attribute bits: a file")
            << QStringList{"1/0/16", "10/1/0", "11/1/32"} << QStringList{"root", "10/1", "11/1"} << 2u << 0u;
        // The same entry twice is refused and told; a child before its folder comes after it; at the
        // end a file that is its own parent goes to the root, and one whose folder never came into
        // a stand-in for that folder at the root.
        QTest::newRow("repeated entry, own parent, unknown parent, parent after child")
            << QStringList{"1/0/16", "10/1/32", "10/1/32", "13/13/32", "14/99/32", "21/20/32", "20/1/16"}
            << QStringList{"root", "10/1", "20/1", "21/20", "13/1", "99/1", "14/99"} << 4u << 1u;
    }

    void fileSystemEntries()
    {
        // A live FAT volume (a zero-filled medium) resumed from records written by hand: the tree the
        // window gets has one root, no loop and no orphan, and every non-folder is a file.
        QFETCH(QStringList, records);
        QFETCH(QStringList, inserted);
        QFETCH(uint, files);
        // The device slot number shared by the DeviceTable entry and the live volume entry.
        constexpr int kIo = 7;
        ListGuard guard;
        DeviceSlot slot;
        // No boot sector; a second FAT (at sector 2) that holds the saved table tells that the volume
        // has two.
        QByteArray table(512, '\0');
        table.replace(0, 4, QByteArray("\xF8\xFF\xFF\xFF", 4));
        // 1000 sectors of 512 bytes, the same size AddVolume gives the live entry. The table is
        // copied into sectors 1 and 2.
        QByteArray medium(1000 * 512, '\0');
        medium.replace(1 * 512, 512, table);
        medium.replace(2 * 512, 512, table);
        // The worker reads the volume through this memory source, registered under kIo.
        slot.source = std::make_shared<MemorySectorSource>(medium);
        DeviceTable::instance().setVolume(kIo, slot);
        DriveEntry *volume = AddVolume(kIo, 0, 1000, QStringLiteral("CARD"));
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("fs.DAT"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ScanInfoEncoder encoder(out);
            encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
            SavedDriveInfo saved = SavedDriveInfo::FromDrive(volume);
            // The table's sector is the one that is not blank: it tells the medium, as a sample of a
            // found file does.
            MediumFingerprint fingerprint;
            // Fingerprints sector 1, the table's copy, since every other sector of the medium is
            // blank.
            fingerprint.add(1, reinterpret_cast<const uint8_t *>(table.constData()), size_t(table.size()));
            StoreFingerprint(saved, fingerprint);
            encoder.WriteDriveInfo(saved);
            ScannerState state;
            state.Kind = ScanStateKind::Fat;
            state.Fat.SectorsPerFat = 1;
            state.Fat.FatKind = FatKindCode::Fat16;
            state.Fat.ClusterCount = 900;
            state.Fat.Fat = table;
            state.Fat.SectorsPerCluster = 1;
            state.Fat.RootDirSectors = 32;
            state.Fat.ReservedSectors = 1;
            // Confirms that the saved info selects the FAT state kind before that state is
            // written.
            QCOMPARE(ScanStateKindOf(saved), ScanStateKind::Fat);
            encoder.WriteScannerState(state, false);
            encoder.WriteEntryCount(uint32_t(records.size()));
            // Each record is split on '/': for example, "13/13/32" gives id 13, parent 13 and
            // attributes 32.
            for (const QString &r : records) {
                const QStringList f = r.split(u'/');
                DosDir d{};
                d.nId = f[0].toULongLong();
                d.nParentId = f[1].toULongLong();
                d.bAttributes = uint8_t(f[2].toUInt());
                encoder.WriteEntry(d, true);
            }
            QVERIFY(encoder.Flush());
        }

        RecordingResults results;
        theApp.g_pScanResults = &results;
        QResumeRecoveryThread worker;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        worker.Start(file);
        QVERIFY(worker.wait(60000));
        // The results pointer and the volume are released before any check. A failing QCOMPARE
        // returns early and would otherwise leave them set for the next row.
        theApp.g_pScanResults = nullptr;
        DeviceTable::instance().removeVolume(kIo);
        QFETCH(uint, refused);
        // One error at most, whose text comes from EntriesRefusedText: for example, 1 refused of 7
        // records.
        QCOMPARE(errors.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(errors.first().first().toString(), EntriesRefusedText(refused, uint32_t(records.size())));
        QStringList calls;
        // Roots map to "root" and other entries to "id/parent", in the order the window got them.
        for (const RecordingResults::Event &e : results.events)
            calls << (e.call == RecordingResults::Call::CreateRootEntry
                          ? QStringLiteral("root")
                          : QStringLiteral("%1/%2").arg(e.record.nId).arg(e.record.nParentId));
        QCOMPARE(calls, inserted);
        QCOMPARE(theApp.g_nFilesFound.load(), files);
    }

    void rawResume()
    {
        // A raw scan of a disk image: the root, a category folder in any letter case, two type
        // folders and their files. Folders go through the raw hand-over, files into the indexes
        // with their folder counts.
        ListGuard guard;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("raw.DAT"));
        FreeDriveLists();
        DriveEntry *image = AddImage(FixedDiskImage, temp.filePath(QStringLiteral("disk.img")),
                                     QStringLiteral("2026/12/1 Tue"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ScanInfoEncoder encoder(out);
            encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
            encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(image));
            // Names live in these arrays, which each DosDir's pName points at until the encoder
            // has written them.
            char16_t root[] = u"Root", photos[] = u"pHOTOS", jpeg[] = u"JPEG", mp3[] = u"MP3",
                     a[] = u"40.JPEG", b[] = u"41.JPEG", c[] = u"90.MP3";
            char date[] = "20261213045647";
            // Every entry gets category 1 and starts at its own id.
            const auto make = [](uint64_t id, uint64_t parent, uint8_t attributes, char16_t *name,
                                 uint64_t size) {
                DosDir d{};
                d.nId = id;
                d.nParentId = parent;
                d.bAttributes = attributes;
                d.nStart = id;
                d.nSize = size;
                d.pName = name;
                d.bCategory = 1;
                return d;
            };
            // Root id 2 holds the photo category folder, which holds JPEG folder 100 with files 40
            // and 41. MP3 folder 101 hangs under the audio category id, which is never written as
            // an entry of its own; file 90 is in 101.
            QList<DosDir> entries = {make(2, 0, FatAttribute::Folder, root, 0),
                                     make(RawCategoryFolderIdPhoto, 2, FatAttribute::Folder, photos, 0),
                                     make(100, RawCategoryFolderIdPhoto, FatAttribute::Folder, jpeg, 0),
                                     make(40, 100, FatAttribute::Archive, a, 5000),
                                     make(41, 100, 0x00, b, 6000), // no attribute bits: still a file
                                     make(101, RawCategoryFolderIdAudio, FatAttribute::Folder, mp3, 0),
                                     make(90, 101, FatAttribute::Archive, c, 7000)};
            // Index 3 is file 40; it alone carries a date text.
            entries[3].pDateText = date;
            encoder.WriteEntryCount(uint32_t(entries.size()));
            for (const DosDir &d : entries)
                encoder.WriteEntry(d, false);
            QVERIFY(encoder.Flush());
        }

        RecordingResults results;
        QResumeRecoveryThread worker;
        // The hand-over is attached before Start, so every folder the worker passes on is
        // recorded.
        results.attachRawScan(worker.RawHandOver());
        worker.Start(file);
        QVERIFY(worker.wait(60000));

        QStringList calls;
        for (const RecordingResults::Event &e : results.events) {
            if (e.call == RecordingResults::Call::CreateDirTreeRootItem)
                calls << QStringLiteral("root");
            else if (e.call == RecordingResults::Call::AddDirToTree)
                calls << QStringLiteral("%1/%2").arg(e.name).arg(e.category);
        }
        // Only the root and the two type folders reach the tree, not the category folder. Each
        // gets its category from its parent's id: JPEG 1, MP3 2, though every entry was written
        // with category 1.
        QCOMPARE(calls, QStringList({"root", "JPEG/1", "MP3/2"}));
        // File ids in file order; no folder id appears.
        QCOMPARE(theApp.g_EntryIds, QList<uint64_t>({40, 41, 90}));
        QCOMPARE(QString::fromUtf16(theApp.g_EntryById.value(41)->pEntry->pName), QStringLiteral("41.JPEG"));
        QCOMPARE(QByteArray(theApp.g_EntryById.value(40)->pEntry->pDateText), QByteArray("20261213045647"));
        QCOMPARE(theApp.g_nFilesFound.load(), 3u);
        // The two type folders count, and the root and category folder don't.
        QCOMPARE(theApp.g_nFoldersFound.load(), 2u);
        QList<QPair<uint64_t, uint32_t>> counts;
        for (FolderCountNode *n = theApp.g_pFolderCountsHead; n; n = n->pNext)
            counts.append({n->nFolderId, n->nCount});
        // Files per folder: 100 holds 40 and 41, and 101 holds 90.
        QCOMPARE(counts, (QList<QPair<uint64_t, uint32_t>>{{100, 2}, {101, 1}}));
        // The resume selects the image entry it matched from the live list.
        QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDiskImage);
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(1));
    }

    void hugeSizesTotal()
    {
        // Three files of 2^64 - 1 bytes (a damaged or forged file): the found total stops at the
        // largest count instead of wrapping round to a few megabytes, and reads as it is.
        ListGuard guard;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("huge.DAT"));
        FreeDriveLists();
        DriveEntry *image = AddImage(FixedDiskImage, temp.filePath(QStringLiteral("disk.img")),
                                     QStringLiteral("2026/12/1 Tue"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ScanInfoEncoder encoder(out);
            encoder.WriteHeader(QStringLiteral("2026/12/13 Sun 04:56:47"));
            encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(image));
            char16_t root[] = u"Root", jpeg[] = u"JPEG", a[] = u"a.JPEG", b[] = u"b.JPEG", c[] = u"c.JPEG";
            const auto make = [](uint64_t id, uint64_t parent, uint8_t attributes, char16_t *name,
                                 uint64_t size) {
                DosDir d{};
                d.nId = id;
                d.nParentId = parent;
                d.bAttributes = attributes;
                d.nStart = id;
                d.nSize = size;
                d.pName = name;
                d.bCategory = 1;
                return d;
            };
            // One type folder, 100, directly under the photo category id, holding three files of
            // the largest size.
            const QList<DosDir> entries = {make(2, 0, FatAttribute::Folder, root, 0),
                                           make(100, RawCategoryFolderIdPhoto, FatAttribute::Folder, jpeg, 0),
                                           make(40, 100, FatAttribute::Archive, a, UINT64_MAX),
                                           make(41, 100, FatAttribute::Archive, b, UINT64_MAX),
                                           make(42, 100, FatAttribute::Archive, c, UINT64_MAX)};
            encoder.WriteEntryCount(uint32_t(entries.size()));
            for (const DosDir &d : entries)
                encoder.WriteEntry(d, false);
            QVERIFY(encoder.Flush());
        }
        RecordingResults results;
        QResumeRecoveryThread worker;
        results.attachRawScan(worker.RawHandOver());
        QSignalSpy summary(&worker, &QResumeRecoveryThread::HideMacFileSysWidget);
        QSignalSpy completed(&worker, &QResumeRecoveryThread::CompleteProcess);
        worker.Start(file);
        QVERIFY(worker.wait(60000));
        QCOMPARE(theApp.g_nFilesFound.load(), 3u);
        // The total holds at UINT64_MAX.
        QCOMPARE(theApp.g_nTotalBytesFound.load(), UINT64_MAX);
        QCOMPARE(summary.size(), 1);
        // UINT64_MAX / 2^30 = 17179869183.99..., shown as 17179869183 GB. The one folder is JPEG.
        QCOMPARE(summary[0][0].toString(),
                 QStringLiteral("Total 17179869183 GB in 3 File(s) in 1 Folder(s)"));
        QCOMPARE(completed.size(), 1);
    }
};

QTEST_MAIN(TestResumeWorker)
#include "tst_resumeworker.moc"
