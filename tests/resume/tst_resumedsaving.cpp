// A raw scan of a disk resumed from its scan-information file and saved through the saving worker,
// where the file places found entries past the disk's end, as a damaged or hand-made file may: one
// at the top of the sector range, one that wraps round past it, one that starts on the disk and
// runs past its end, beside one that lies on the disk. Nothing past the disk's end is read (nor
// searched for bad sectors); an entry with nothing on the disk is not written, stays marked and is
// named as not read; the one across the end is written with what the disk holds, zeros after it,
// and listed with what it lacks; the one on the disk comes back whole.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"

#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "recovery/RecoveryStart.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

constexpr uint64_t kDiskSectors = 64;
constexpr uint64_t kTypeFolder = 100;

// Files the root, the category folder and the type folder the resume hands over into the result
// indexes, as the results window does (the resume files the files itself).
class FolderIndexer
{
public:
    explicit FolderIndexer(RawFileSys *raw)
    {
        QObject::connect(
            raw, &RawFileSys::CreateDirTreeRootItem, raw, [] { File(2, 0, QStringLiteral("Root")); },
            Qt::DirectConnection);
        QObject::connect(
            raw, &RawFileSys::AddDirToTree, raw,
            [](DosDir *folder, const QString &name, char) {
                File(RawCategoryFolderIdPhoto, 2, QStringLiteral("Photos"));
                File(folder->nId, folder->nParentId, name);
                theApp.AckTreeItem();
            },
            Qt::DirectConnection);
    }

private:
    static void File(uint64_t id, uint64_t parent, const QString &name)
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(id))
            return;
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = FatAttribute::Folder;
        auto *ref = new DosDirRef(d, name);
        theApp.g_EntryById.insert(id, ref);
        theApp.g_ChildrenByParent.insert(parent, ref);
        theApp.g_ParentById.insert(id, parent);
    }
};

struct Found
{
    uint64_t id;
    const char16_t *name;
    uint64_t start;
    uint64_t size;
};

// The card reader's disk of kDiskSectors sectors holding `bytes`, in the drive list and served.
std::shared_ptr<EndWatchingMedium> ServeDisk(const QByteArray &bytes)
{
    auto disk = std::make_shared<EndWatchingMedium>(bytes);
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);
    FreeDriveLists();
    DriveEntry *drive = AppendDriveEntry(FixedDisk);
    DiskDetail *detail = AttachDiskDetail(drive);
    detail->DriveNumber = 0x80;
    detail->TotalSectors = kDiskSectors;
    detail->Identity = new DiskIdentity;
    std::strcpy(detail->Identity->Model, "CARD READER");
    std::strcpy(detail->Identity->Serial, "CR-1");
    return disk;
}

// A raw scan of the disk (the drive list's first entry) that found `files` in Root/Photos/JPEG.
bool WriteRawScan(const QString &file, const QList<Found> &files)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    ScanInfoEncoder encoder(out);
    encoder.WriteHeader(QStringLiteral("2026/12/14 Mon 09:00:00"));
    encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(g_pDriveList));
    const auto make = [](uint64_t id, uint64_t parent, uint8_t attributes, const char16_t *name,
                         uint64_t start, uint64_t size) {
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = attributes;
        d.nStart = start;
        d.nSize = size;
        d.pName = const_cast<char16_t *>(name);
        d.bCategory = 1;
        return d;
    };
    QList<DosDir> entries = {
        make(2, 0, FatAttribute::Folder, u"Root", 0, 0),
        make(RawCategoryFolderIdPhoto, 2, FatAttribute::Folder, u"Photos", 0, 0),
        make(kTypeFolder, RawCategoryFolderIdPhoto, FatAttribute::Folder, u"JPEG", 0, 0)};
    for (const Found &f : files)
        entries << make(f.id, kTypeFolder, FatAttribute::Archive, f.name, f.start, f.size);
    encoder.WriteEntryCount(uint32_t(entries.size()));
    for (const DosDir &d : entries)
        encoder.WriteEntry(d, false);
    return encoder.Flush();
}

// Resumes the raw scan in `file`: the disk becomes the selected drive again.
bool ResumeRawScan(const QString &file)
{
    QResumeRecoveryThread resume;
    FolderIndexer indexer(resume.RawHandOver());
    QSignalSpy refused(&resume, &QResumeRecoveryThread::ErrorInFile);
    resume.Start(file);
    return resume.wait(30000) && refused.isEmpty() && g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDisk;
}

} // namespace

class TestResumedSaving : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
        theApp.g_bStop = 0;
        theApp.g_bScanInfoSaved = 0;
        theApp.g_nListMode = 0;
        g_pSelectedDrive = nullptr;
        FreeDriveLists();
        DeviceTable::instance().removeDisk(0);
    }

    void entriesPastTheDiskEnd()
    {
        QTemporaryDir temp;
        const QByteArray bytes = Pattern(qsizetype(kDiskSectors * 512), 31);
        auto disk = ServeDisk(bytes);
        const QList<Found> files = {{40, u"40.JPEG", 8, 5000},
                                    {41, u"41.JPEG", UINT64_MAX - 1, 300},
                                    {42, u"42.JPEG", UINT64_MAX - 2039, 2 << 20}, // wraps round to sector 8
                                    {43, u"43.JPEG", kDiskSectors - 4, 6000}};
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QVERIFY(WriteRawScan(file, files));
        QVERIFY(ResumeRawScan(file));
        for (const Found &f : files)
            QCOMPARE(theApp.g_EntryById.value(f.id)->pEntry->nStart, f.start);

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        theApp.g_nListMode = ListMode::NormalList;
        QVERIFY(SaveEverything(saver, dest));

        QCOMPARE(disk->readsPastEnd.load(), 0);
        const QString folder = dest + QStringLiteral("/Root/Photos/JPEG");
        QCOMPARE(FilesBelow(dest), (QStringList{"Root/Photos/JPEG/40.JPEG", "Root/Photos/JPEG/43.JPEG"}));
        QCOMPARE(ReadAll(folder + "/40.JPEG"), bytes.mid(8 * 512, 5000));
        QByteArray across = bytes.mid(qsizetype(kDiskSectors - 4) * 512);
        across.resize(6000, '\0');
        QCOMPARE(ReadAll(folder + "/43.JPEG"), across);
        QCOMPARE(g_nSavedFileCount.load(), 2u);

        QStringList unsaved;
        for (const UnsavedEntry &u : saver.UnsavedEntries()) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            QCOMPARE(int(theApp.g_EntryById.value(u.id)->pEntry->bMarkNormal), int(MarkState::Marked));
            unsaved << u.name;
        }
        QCOMPARE(unsaved, (QStringList{"42.JPEG", "41.JPEG"}));
        const QString report = saver.UnsavedReport();
        QVERIFY2(report.contains(QStringLiteral("41.JPEG in ") + folder), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("42.JPEG in ") + folder), qPrintable(report));
        QCOMPARE(saver.PartlyReadFiles().size(), 1);
        QCOMPARE(saver.PartlyReadFiles().first().name, QStringLiteral("43.JPEG"));
        // The sectors past the end: 6000 - 2048 bytes, counted in whole sectors.
        QCOMPARE(saver.PartlyReadFiles().first().zeroBytes, uint64_t(4096));
        QVERIFY(saver.PartlyReadReport().endsWith(QStringLiteral("43.JPEG in %1: 4 KB").arg(folder)));
    }

    void filesPastTheVolume_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");     // the file
        QTest::addColumn<int>("unitClusters"); // what its data is kept in
        QTest::newRow("exFAT") << "exfat" << int(FsFamilyCode::ExFat) << "IMG_0001.JPG" << 1;
        QTest::newRow("NTFS") << "ntfs" << int(FsFamilyCode::Ntfs) << "IMG_0001.JPG" << 1;
        QTest::newRow("NTFS, compressed") << "ntfs" << int(FsFamilyCode::Ntfs) << "packed.jpg" << 16;
    }

    void filesPastTheVolume()
    {
        // A live file whose size (as a damaged or forged scan file gives it) runs 10 KiB past what
        // its volume holds of it: past the exFAT cluster heap's end, past the end of the NTFS
        // file's runs. Resumed and saved through the worker, it is written as far as the volume
        // holds it and listed with the 10 KB that were not there, as a FAT32 file is.
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, name);
        QFETCH(int, unitClusters);
        theApp.g_nListMode = ListMode::NormalList;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        LiveVolume volume(fixture, uint8_t(family));
        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        const uint64_t sectors = uint64_t(volume.bytes.size()) / 512;
        uint64_t clusterBytes = 0, heapEnd = 0;
        if (family == FsFamilyCode::ExFat) {
            theApp.g_pExFat = new CexFAT;
            theApp.g_pExFat->SetRange(0, sectors);
            theApp.g_pExFat->Scan(0);
            clusterBytes = uint64_t(theApp.g_pExFat->m_nSectorsPerCluster) * 512;
            heapEnd = uint64_t(theApp.g_pExFat->m_nClusterCount) + 2;
        } else {
            theApp.g_pNtfs = new NTFileSys;
            theApp.g_pNtfs->SetRange(0, sectors);
            theApp.g_pNtfs->Scan(0);
            clusterBytes = uint64_t(theApp.g_pNtfs->m_nSectorsPerCluster) * 512;
        }
        theApp.g_pScanResults = nullptr;
        QVERIFY(clusterBytes != 0);
        const IndexingRecorder::Insertion *chosen = nullptr;
        for (const IndexingRecorder::Insertion &i : std::as_const(scanned.insertions))
            if (i.name == name && !i.deleted && !i.carved)
                chosen = &i;
        QVERIFY(chosen);
        // What the volume holds of it: the heap from its first cluster on, its runs (whole units).
        const uint64_t unit = clusterBytes * uint64_t(unitClusters);
        const uint64_t held = family == FsFamilyCode::ExFat ? (heapEnd - chosen->start) * clusterBytes
                                                            : (chosen->size + unit - 1) / unit * unit;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            theApp.g_EntryById.value(chosen->id)->pEntry->nSize = held + 10240;
        }
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        g_pSelectedDrive = nullptr;

        IndexingRecorder resumed;
        theApp.g_pScanResults = &resumed;
        {
            QResumeRecoveryThread worker;
            QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
            worker.Start(file);
            QVERIFY(worker.wait(30000));
            QVERIFY(errors.isEmpty());
        }
        theApp.g_pScanResults = nullptr;
        QCOMPARE(resumed.insertions.size(), scanned.insertions.size());

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        const auto listed = std::find_if(saver.PartlyReadFiles().cbegin(), saver.PartlyReadFiles().cend(),
                                         [&](const PartlyReadFile &f) { return f.name == name; });
        QVERIFY2(listed != saver.PartlyReadFiles().cend(), qPrintable(saver.PartlyReadReport()));
        QCOMPARE(listed->zeroBytes, uint64_t(10240));
        QVERIFY(
            saver.PartlyReadReport().contains(QStringLiteral("%1 in %2: 10 KB").arg(name, listed->folder)));
        QString path;
        for (const QString &f : FilesBelow(dest))
            if (f.section(u'/', -1) == name)
                path = dest + u'/' + f;
        QCOMPARE(QFileInfo(path).size(), qint64(held));
    }

    void entriesLargerThanTheDisk()
    {
        // Sizes no disk of 32 KiB can hold: each file is saved as far as the disk holds it, never
        // padded to terabytes, and the notice tells how much was not there. The destination's free
        // space is asked only for what can be read.
        QTemporaryDir temp;
        const QByteArray bytes = Pattern(qsizetype(kDiskSectors * 512), 47);
        auto disk = ServeDisk(bytes);
        constexpr uint64_t kTiB = uint64_t(1) << 40;
        const QList<Found> files = {{50, u"50.JPEG", 8, kTiB},
                                    {51, u"51.JPEG", kDiskSectors - 4, UINT64_MAX}};
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QVERIFY(WriteRawScan(file, files));
        QVERIFY(ResumeRawScan(file));
        theApp.g_nListMode = ListMode::NormalList;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            for (const Found &f : files)
                theApp.g_EntryById.value(f.id)->pEntry->bMarkNormal = MarkState::Marked;
        }
        const MarkedTotals marked = CountMarkedEntries(g_pSelectedDrive);
        QCOMPARE(marked.bytes, uint64_t(2 * kDiskSectors * 512));
        QCOMPARE(CheckRecoveryDestination(temp.path(), g_pSelectedDrive, marked.bytes), DestinationCheck::Ok);

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        QCOMPARE(disk->readsPastEnd.load(), 0);
        const QString folder = dest + QStringLiteral("/Root/Photos/JPEG");
        QCOMPARE(ReadAll(folder + "/50.JPEG"), bytes.mid(8 * 512));
        QCOMPARE(ReadAll(folder + "/51.JPEG"), bytes.mid((kDiskSectors - 4) * 512));
        QCOMPARE(g_nSavedFileCount.load(), 2u);
        QVERIFY(saver.UnsavedEntries().isEmpty());
        QHash<QString, uint64_t> missing;
        for (const PartlyReadFile &f : saver.PartlyReadFiles())
            missing.insert(f.name, f.zeroBytes);
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing.value(QStringLiteral("50.JPEG")), kTiB - (kDiskSectors - 8) * 512);
        // The 2^64 - 2049 bytes past the disk, counted in whole sectors.
        QCOMPARE(missing.value(QStringLiteral("51.JPEG")), UINT64_MAX - 2047);
        QVERIFY2(saver.PartlyReadReport().contains(QStringLiteral("50.JPEG in %1: %2 KB")
                                                       .arg(folder)
                                                       .arg((kTiB - (kDiskSectors - 8) * 512) / 1024)),
                 qPrintable(saver.PartlyReadReport()));
    }
};

QTEST_MAIN(TestResumedSaving)
#include "tst_resumedsaving.moc"
