// A raw scan of a disk resumed from its scan-information file and saved through the saving worker,
// where the file places found entries past the disk's end, as a damaged or hand-made file may: one
// at the top of the sector range, one that wraps round past it, one that starts on the disk and
// runs past its end, beside one that lies on the disk. Nothing past the disk's end is read (nor
// searched for bad sectors); an entry with nothing on the disk is not written, stays marked and is
// named as not read; the one across the end is written with what the disk holds, zeros after it,
// and listed with what it lacks; the one on the disk comes back whole.

#include "recovery/RecoveryKit.h"

#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"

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

        const QList<Found> files = {{40, u"40.JPEG", 8, 5000},
                                    {41, u"41.JPEG", UINT64_MAX - 1, 300},
                                    {42, u"42.JPEG", UINT64_MAX - 2039, 2 << 20}, // wraps round to sector 8
                                    {43, u"43.JPEG", kDiskSectors - 4, 6000}};
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            ScanInfoEncoder encoder(out);
            encoder.WriteHeader(QStringLiteral("2026/12/14 Mon 09:00:00"));
            encoder.WriteDriveInfo(SavedDriveInfo::FromDrive(drive));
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
            QVERIFY(encoder.Flush());
        }

        QResumeRecoveryThread resume;
        FolderIndexer indexer(resume.RawHandOver());
        QSignalSpy refused(&resume, &QResumeRecoveryThread::ErrorInFile);
        resume.Start(file);
        QVERIFY(resume.wait(30000));
        QVERIFY(refused.isEmpty());
        QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDisk);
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
};

QTEST_MAIN(TestResumedSaving)
#include "tst_resumedsaving.moc"
