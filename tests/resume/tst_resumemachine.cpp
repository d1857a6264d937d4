// The resume on made-up machines: a scan saved on one machine, the drive list built again on the
// machine as it is later, and the source looked for there. A disk that only moved is found and read
// where it is now; anything that merely looks like the source gives the hint and resumes nothing.

#include "recovery/RecoveryKit.h"

#include "common/DiskImageKit.h"
#include "common/ImageFileKit.h"
#include "common/IndexingResults.h"
#include "common/MachineTree.h"

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/SectorAccess.h"
#include "platform/LinuxDrives.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"
#include "scanners/fat/CDosPartition.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr uint64_t kDataSector = 100;
constexpr uint64_t kVolumeStart = 2048;
constexpr uint64_t kVolumeSectors = 16384;

// What a found raw file holds: its sector filled with a pattern of the disk it lies on.
QByteArray Pattern(char seed)
{
    QByteArray bytes(512, seed);
    bytes.replace(0, 4, "\xFF\xD8\xFF\xE0");
    return bytes;
}

// The drive page's names and size texts, which the source match compares for removable disks.
void FillDriveTexts()
{
    int removable = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (const DiskDetail *d = DiskDetailOf(e)) {
            SetFieldText(e->SizeText, sizeof e->SizeText, FieldText(d->SizeText).toLocal8Bit());
            if (e->Kind == RemovableDisk)
                SetFieldText(e->Name, QStringLiteral("Drive %1").arg(++removable));
            else if (d->Identity)
                SetFieldText(e->Name, QStringLiteral("%1 (%2)").arg(d->Identity->Model, d->Identity->Serial));
        } else if (const VolumeDetail *v = VolumeDetailOf(e)) {
            SetFieldText(e->SizeText, sizeof e->SizeText, FieldText(v->SizeText).toLocal8Bit());
            SetFieldText(e->Name, FieldText(v->Label) + QStringLiteral(" (") +
                                      FieldText(v->RootPath).remove(QLatin1Char('\\')) + u')');
        }
        e->NameBytes = uint32_t(2 * FieldText(e->Name).size());
    }
}

// The drive list of `tree`, with the page's texts.
void BuildOn(const MachineTree &tree)
{
    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();
    FillDriveTexts();
}

DriveEntry *Nth(uint8_t kind, int n = 0)
{
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        if (e->Kind == kind && n-- == 0)
            return e;
    return nullptr;
}

// A disk `name` of `sectors`, its identity, and the data pattern at kDataSector.
void AddDisk(MachineTree &tree, const QString &name, const QString &devNumber, bool removable,
             const QByteArray &serial, char seed, uint64_t sectors = 8192)
{
    tree.addDisk(name, devNumber, sectors, removable);
    WriteText(tree.sys(name + "/device/model"), "Flash Disk");
    if (!serial.isEmpty())
        WriteText(tree.sys(name + "/device/serial"), serial);
    WriteAt(tree.dev(name), qint64(kDataSector * 512), Pattern(seed));
}

// A fixed disk "sda" holding one FAT16 volume "CARD" from kVolumeStart, formatted with
// `sectorsPerCluster`.
void AddCardDisk(MachineTree &tree, int sectorsPerCluster)
{
    tree.addDisk("sda", "8:0", kVolumeStart + kVolumeSectors, false);
    WriteText(tree.sys("sda/device/serial"), "CARD-DISK");
    WriteAt(tree.dev("sda"), 0, Mbr({{0x06, uint32_t(kVolumeStart), uint32_t(kVolumeSectors)}}));
    tree.addPartition("sda", "sda1", 1, "8:1", kVolumeStart, kVolumeSectors);
    // One serial number: the card of both machines is the same card, unless formatted again.
    QVERIFY(Run("mkfs.fat", {"-F", "16", "-s", QString::number(sectorsPerCluster), "-n", "CARD", "-i",
                             "CA4D0001", tree.dev("sda1")}));
    const QString photo = tree.dev("photo.jpg");
    {
        QFile out(photo);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(Pattern('p').repeated(8));
    }
    QVERIFY(Run("mcopy", {"-i", tree.dev("sda1"), photo, "::PHOTO.JPG"}));
    QFile::remove(photo);
    // The volume is read through its disk: the disk holds the same bytes at the volume's place.
    WriteAt(tree.dev("sda"), qint64(kVolumeStart * 512), ReadAll(tree.dev("sda1")));
}

// A scan-information file of a raw scan of `source`: one found photo at kDataSector, which holds
// the pattern of `seed` and is the sample that tells the medium.
void SaveRawScan(DriveEntry *source, const QString &file, char seed)
{
    g_pSelectedDrive = source;
    ScannedSource::Begin();
    const QByteArray sample = Pattern(seed);
    ScannedSource::NoteSample(kDataSector, reinterpret_cast<const uint8_t *>(sample.constData()),
                              size_t(sample.size()));
    DosDir photo{};
    photo.nId = 40;
    photo.nParentId = 100;
    photo.bAttributes = FatAttribute::Archive;
    photo.nStart = kDataSector;
    photo.nSize = 512;
    photo.bCategory = 1;
    theApp.g_EntryById.insert(40, new DosDirRef(photo, QStringLiteral("40.JPEG")));
    theApp.g_EntryIds.append(40);
    QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
}

// The results window as the saving of scan information reads it: the entries also in the order
// they came (the id list).
class ListingResults : public IndexingResults
{
public:
    void CreateRootEntry(FsCode fsCode) override
    {
        IndexingResults::CreateRootEntry(fsCode);
        Listed(1);
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        const uint64_t id = entry->nId;
        IndexingResults::AddFoundEntry(entry, name, fsCode, kind);
        Listed(id);
    }

private:
    static void Listed(uint64_t id)
    {
        QMutexLocker locker(&theApp.g_ResultsLock);
        if (!theApp.g_EntryIds.contains(id))
            theApp.g_EntryIds.append(id);
    }
};

// A scan-information file of a FAT scan of volume `source`.
void SaveFatScan(DriveEntry *source, const QString &file)
{
    g_pSelectedDrive = source;
    const VolumeDetail *v = VolumeDetailOf(source);
    QVERIFY(v);
    QCOMPARE(int(v->FsFamily), int(FsFamilyCode::Fat));
    ListingResults results;
    RecoverySignatures signatures; // the scan lists files of the chosen types
    theApp.g_pScanResults = &results;
    theApp.g_pDosPartition = new CDosPartition;
    theApp.g_pDosPartition->SetRange(v->StartSector, v->EndSector);
    theApp.g_pDosPartition->Scan(0);
    theApp.g_pScanResults = nullptr;
    QVERIFY(!theApp.g_pDosPartition->m_bNoBoot);
    QVERIFY(theApp.g_EntryIds.size() > 1);
    QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
    theApp.ResetScanState();
    theApp.g_EntryIds.clear();
}

enum Scenario
{
    FixedDiskRenumbered,
    StickAtItsPlace,
    SecondStickNowTheOnlyOne,
    StickOfAnotherSerial,
    VolumeUnchanged,
    VolumeReformatted,
    ImageUnchanged,
    ImageMadeAgain,
    ImageMoved,
};

} // namespace

class TestResumeMachine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { theApp.g_nListMode = 1; }

    void cleanup()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        theApp.g_bStop = 0;
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
        theApp.g_bScanInfoSaved = 0;
        theApp.g_pScanResults = nullptr;
        g_pSelectedDrive = nullptr;
        FreeDriveLists();
        LinuxDrives::SetRoots(DriveRoots());
    }

    void sourceOnTheMachineNow_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("found");
        QTest::newRow("fixed disk renumbered, read at its new node") << int(FixedDiskRenumbered) << true;
        QTest::newRow("stick at its place") << int(StickAtItsPlace) << true;
        // The same stick, but "Drive 1" now where it was "Drive 2".
        QTest::newRow("second stick now the only one") << int(SecondStickNowTheOnlyOne) << false;
        QTest::newRow("stick of the same size, another serial") << int(StickOfAnotherSerial) << false;
        QTest::newRow("volume unchanged") << int(VolumeUnchanged) << true;
        QTest::newRow("volume formatted again, same label and size") << int(VolumeReformatted) << false;
        QTest::newRow("image unchanged") << int(ImageUnchanged) << true;
        QTest::newRow("image made again under the same name") << int(ImageMadeAgain) << false;
        QTest::newRow("image moved to another folder") << int(ImageMoved) << false;
    }

    void sourceOnTheMachineNow()
    {
        QFETCH(int, scenario);
        QFETCH(bool, found);
        const bool volumeCase = scenario == VolumeUnchanged || scenario == VolumeReformatted;
        if (volumeCase && (Tool("mkfs.fat").isEmpty() || Tool("mcopy").isEmpty()))
            QSKIP("mkfs.fat and mtools make the volume");
        QTemporaryDir temp;
        const QString file = temp.filePath("scan.DAT");
        const QString image = temp.filePath("images/card.img");
        MachineTree then(temp.filePath("then"));
        MachineTree now(temp.filePath("now"));
        QByteArray expected; // the bytes of the found photo when the resume reads them

        // The machine when the scan was saved, and the source it scanned.
        switch (Scenario(scenario)) {
        case FixedDiskRenumbered:
            AddDisk(then, "sda", "8:0", false, "OTHER-1", 'o', 16384);
            AddDisk(then, "sdb", "8:16", false, "OURS-1", 'a');
            BuildOn(then);
            QCOMPARE(DiskDetailOf(Nth(FixedDisk, 1))->DriveNumber, uint8_t(0x81));
            SaveRawScan(Nth(FixedDisk, 1), file, 'a');
            // The other disk is gone: ours is disk 0 now.
            AddDisk(now, "sda", "8:0", false, "OURS-1", 'a');
            expected = Pattern('a');
            break;
        case StickAtItsPlace:
        case StickOfAnotherSerial:
            AddDisk(then, "sdb", "8:16", true, "STICK-A", 'a');
            BuildOn(then);
            SaveRawScan(Nth(RemovableDisk), file, 'a');
            if (scenario == StickAtItsPlace) {
                AddDisk(now, "sdb", "8:16", true, "STICK-A", 'a');
                expected = Pattern('a');
            } else {
                AddDisk(now, "sdb", "8:16", true, "STICK-B", 'b');
            }
            break;
        case SecondStickNowTheOnlyOne:
            AddDisk(then, "sdb", "8:16", true, "STICK-B", 'b');
            AddDisk(then, "sdc", "8:32", true, "STICK-A", 'a');
            BuildOn(then);
            SaveRawScan(Nth(RemovableDisk, 1), file, 'a');
            AddDisk(now, "sdc", "8:32", true, "STICK-A", 'a');
            break;
        case VolumeUnchanged:
        case VolumeReformatted:
            AddCardDisk(then, 2);
            BuildOn(then);
            QVERIFY(Nth(Volume));
            SaveFatScan(Nth(Volume), file);
            AddCardDisk(now, scenario == VolumeUnchanged ? 2 : 1);
            break;
        case ImageUnchanged:
        case ImageMadeAgain:
        case ImageMoved: {
            QDir().mkpath(temp.filePath("images"));
            QByteArray sectors(4096 * 512, '\0');
            sectors.replace(int(kDataSector * 512), 512, Pattern('i'));
            const auto write = [&](const QString &path, const QString &date) {
                QFile out(path);
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(ImageFile(sectors, FixedDiskImage, QByteArray(431, '\0'), 4096, date));
            };
            write(image, QStringLiteral("2026/12/1 Tue 10:00:00"));
            QCOMPARE(AddImageFileEntry(image), ImageFileCheck::Added);
            SaveRawScan(Nth(FixedDiskImage), file, 'i');
            if (scenario == ImageMadeAgain)
                write(image, QStringLiteral("2026/12/9 Wed 08:00:00"));
            if (scenario == ImageMoved) {
                QDir().mkpath(temp.filePath("moved"));
                QVERIFY(QFile::rename(image, temp.filePath("moved/card.img")));
            }
            expected = Pattern('i');
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
        const QString savedName = [&] {
            QString source;
            CheckScanInfoFile(file, nullptr, &source);
            return source;
        }();

        // Later: the drive list of the machine as it is now (images are never in it).
        FreeDriveLists();
        g_pSelectedDrive = nullptr;
        BuildOn(now);

        QResumeRecoveryThread worker;
        QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
        QSignalSpy others(&worker, &QResumeRecoveryThread::HintForOtherMedium);
        QSignalSpy started(&worker, &QResumeRecoveryThread::ResumeRecoveryInitialSettings);
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        // A volume formatted again is there, but it is not the medium the scan was saved from.
        const bool other = scenario == VolumeReformatted;
        QSignalSpy &told = other ? others : hints;
        QCOMPARE(worker.CheckScanInfoSource(file), found);
        QCOMPARE(hints.size() + others.size(), found ? 0 : 1);
        if (!found)
            QCOMPARE(told[0][0].toString(), savedName);

        IndexingResults results;
        theApp.g_pScanResults = &results;
        worker.Start(file);
        QVERIFY(worker.wait(30000));
        theApp.g_pScanResults = nullptr;
        QVERIFY(errors.isEmpty());
        QCOMPARE(started.size(), found ? 1 : 0);
        QCOMPARE(told.size(), found ? 0 : 2);
        QCOMPARE(hints.size() + others.size(), found ? 0 : 2);
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(found ? 1 : 0));
        if (!found) {
            QVERIFY(theApp.g_EntryById.isEmpty());
            return;
        }
        QVERIFY(!theApp.g_EntryById.isEmpty());
        if (expected.isEmpty())
            return;
        // The photo read where the source is now.
        const DosDirRef *photo = theApp.g_EntryById.value(40);
        QVERIFY(photo);
        QByteArray bytes(512, '\0');
        QVERIFY(
            ReadWriteSectors(SourceDriveNumber(g_pSelectedDrive), photo->pEntry->nStart, bytes.data(), 512));
        QCOMPARE(bytes, expected);
    }
};

QTEST_GUILESS_MAIN(TestResumeMachine)
#include "tst_resumemachine.moc"
