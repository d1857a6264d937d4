// Volumes whose sectors are not 512 bytes, as mkntfs -s or a disk of 4096-byte sectors formats them
// (tests/fixtures/sectors, scripts/make-fixtures-sectors.sh), where the program meets them: in an
// image it made of a disk with a partition table, in one of a disk without one, and as a volume of
// the drive list (as a loop device over the card serves it). Wherever one is listed, it is listed
// at least as long as its boot sector says, counted in its own sectors, and gets the sector scan
// over all of it: the scan runs through the program's worker, everything found is saved, the scan
// is saved, resumed and everything saved again, and both times every photo comes back byte for
// byte, none of its names on other bytes. The photos lie past the part of the volume that its
// count read in 512-byte sectors would cover. An image without a partition table whose volume has
// clusters of 1 or 2 sectors lists no volume: the image gets the raw scan. A disk of 4096-byte
// sectors counts its partition table's entries in those: its image lists each volume at its place
// and length, found and resumed as above, and so do the volumes a system lists of its partitions.
// So does an image whose entries, counted in 512-byte sectors, land on another volume's boot
// sector, one where only a later logical volume kept its boot sector (the others are named by their
// copies), one whose entries are of Linux's or Windows' recovery type, ones whose partitions
// are longer or shorter than their volumes (grown after formatting, or a damaged count), ones with
// a Linux entry that starts, counted in 512-byte sectors, on a volume's boot sector, and one whose
// volumes start at eight times each other's, the last without its boot sector.

#include "ResumeKit.h"
#include "common/ImageFileKit.h"

#include "imaging/ScanRange.h"
#include "media/ByteReader.h"
#include "media/DiskIdentity.h"
#include "media/DriveList.h"
#include "media/ImageTrailer.h"
#include "media/PartitionTable.h"
#include "resume/ScanInfoSave.h"
#include "scanners/ScanWorkers.h"

#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

constexpr int kPhotos = 9; // the last one deleted
constexpr uint32_t kPartitionStart = 2048;

enum class Place
{
    DiskImage,             // image of a disk with an MBR partition table, the volume at 2048
    DiskImageWithoutTable, // image of a disk that is the volume
    LiveVolume,            // a volume of the drive list, read through its device
};

QByteArray Photo(int n)
{
    return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(n));
}

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// How many 512-byte sectors the volume's boot sector says it has: NTFS without its backup boot
// sector, exFAT its VolumeLength, FAT its 16- or 32-bit count, each in its own sectors.
uint64_t OwnSectors(const QByteArray &volume)
{
    const ByteReader boot(volume);
    if (boot.equals(3, "NTFS", 4))
        return boot.u64le(40) * (boot.u16le(11) / 512);
    if (boot.equals(3, "EXFAT", 5))
        return boot.u64le(72) << (boot.u8(108) - 9);
    return (boot.u16le(19) ? boot.u16le(19) : boot.u32le(32)) * uint64_t(boot.u16le(11) / 512);
}

// The record of the disk an image was made of.
QByteArray DiskRecord(uint64_t sectors)
{
    DiskDetail disk;
    disk.DriveNumber = 0x81;
    disk.TotalSectors = sectors;
    disk.BytesPerSector = 512;
    DiskIdentity identity;
    std::strcpy(identity.Model, "SD Card Reader");
    QByteArray record(int(DriveLayout::DiskDetailSize + DriveLayout::DiskIdentitySize), 0);
    SerializeDiskDetail(disk, reinterpret_cast<uint8_t *>(record.data()));
    SerializeDiskIdentity(identity, reinterpret_cast<uint8_t *>(record.data()) + DriveLayout::DiskDetailSize);
    return record;
}

// Writes the image file the imaging page writes of a disk (its sectors, record and trailer) and adds
// it as the drive page does; its path.
QString AddDiskImage(const QTemporaryDir &temp, const QByteArray &disk)
{
    const uint64_t sectors = uint64_t(disk.size()) / 512;
    const QString path = temp.filePath(QStringLiteral("card.img"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(ImageFile(disk, RemovableDiskImage, DiskRecord(sectors), uint32_t(sectors),
                         QStringLiteral("2026/12/13 Sun 08:00:00")));
    file.close();
    return AddImageFileEntry(path) == ImageFileCheck::Added ? path : QString();
}

// Saves everything found into `dest`: every photo's bytes among the files saved, and no file under
// a photo's name with other bytes.
void CheckSaved(const QString &dest)
{
    QSavingFilesThread saver;
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(SaveEverything(saver, dest));
    QSet<QByteArray> saved;
    QHash<QString, QByteArray> byName;
    for (const QString &f : FilesBelow(dest)) {
        const QByteArray bytes = ReadAll(dest + u'/' + f);
        saved.insert(Sha256(bytes));
        byName.insert(f.section(u'/', -1), bytes);
    }
    for (int n = 1; n <= kPhotos; ++n) {
        QVERIFY2(saved.contains(Sha256(Photo(n))), qPrintable(PhotoName(n)));
        if (byName.contains(PhotoName(n)))
            QVERIFY2(byName.value(PhotoName(n)) == Photo(n), qPrintable(PhotoName(n)));
    }
}

// The scan of the selected volume over the range the drive page sets, through the worker the
// results window starts for its file system.
bool ScanThroughWorker(const DriveEntry *entry)
{
    SetScanRangeFromVolume();
    VolumeIndexer indexer;
    theApp.g_pScanResults = &indexer;
    bool noBoot = false;
    switch (ChooseScanner(entry)) {
    case ScannerChoice::Ntfs: {
        theApp.g_pNtfs = new NTFileSys;
        QNTFSThread worker;
        worker.RunOnce(theApp.g_nScanStart, theApp.g_nScanEnd);
        noBoot = theApp.g_pNtfs->m_bNoBoot != 0;
        break;
    }
    case ScannerChoice::ExFat: {
        theApp.g_pExFat = new CexFAT;
        QExFatThread worker;
        worker.RunOnce(theApp.g_nScanStart, theApp.g_nScanEnd);
        noBoot = theApp.g_pExFat->m_bNoBoot != 0;
        break;
    }
    case ScannerChoice::Fat: {
        theApp.g_pDosPartition = new CDosPartition;
        QFileSysThread worker;
        worker.RunOnce(theApp.g_nScanStart, theApp.g_nScanEnd);
        noBoot = theApp.g_pDosPartition->m_bNoBoot != 0;
        break;
    }
    default:
        qWarning("no file-system scanner chosen");
        break;
    }
    theApp.g_pScanResults = nullptr;
    return noBoot;
}

// The sector scan of the selected entry (not a walk in the wrong unit), everything saved; the scan
// saved, resumed and everything saved again.
void ScanSaveAndResume(const DriveEntry *entry, const QTemporaryDir &temp)
{
    QVERIFY(ScanThroughWorker(entry));
    CheckSaved(temp.filePath(QStringLiteral("scanned")));
    const QString file = temp.filePath(QStringLiteral("card.DAT"));
    QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
    theApp.ResetScanState();
    g_pSelectedDrive = nullptr;
    QStringList errors;
    QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
    CheckSaved(temp.filePath(QStringLiteral("resumed")));
}

// The disks of 4096-byte sectors (scripts/make-fixtures-sectors.sh, make-fixtures-4k-tables.sh):
// their partitions in table order, in those sectors, and how each is listed. Their tables count
// those sectors; what tells so is the boot sectors their entries find.
constexpr uint64_t kFactor = 4096 / 512;

struct LargeSectorPartition
{
    uint64_t start, length;
    QString fs;
    uint8_t family;
};

struct LargeSectorDisk
{
    const char *fixture;
    QString text;
    QList<LargeSectorPartition> partitions;
    QList<int> lost;                             // partitions whose first sector is wiped
    QList<std::pair<int, uint8_t>> types;        // table entries given another type byte (0: none)
    QList<std::pair<int, uint32_t>> counts;      // table entries given another sector count
    QList<std::pair<int, uint32_t>> starts = {}; // table entries given another start
    QList<std::pair<int, uint32_t>> moved = {};  // partitions whose volume and entry move to another start
};

const LargeSectorDisk kLargeSectorDisks[] = {
    {"disk-4k",
     "exFAT, FAT32, NTFS",
     {{256, 4096, "exFAT", FsFamilyCode::ExFat},
      {4352, 4096, "FAT32", FsFamilyCode::Fat},
      {8448, 4096, "NTFS", FsFamilyCode::Ntfs}},
     {},
     {},
     {}},
    // The third entry, counted in 512-byte sectors, lands on the second's boot sector.
    {"disk-4k-entry-on-other-boot",
     "an entry in 512-byte sectors on another volume",
     {{256, 1024, "exFAT", FsFamilyCode::ExFat},
      {1280, 8960, "NTFS", FsFamilyCode::Ntfs},
      {10240, 1024, "exFAT", FsFamilyCode::ExFat}},
     {},
     {},
     {}},
    // Only the second logical volume still has its boot sector.
    {"disk-4k-logical-chain",
     "first primary and first logical volume lost",
     {{256, 1024, "exFAT", FsFamilyCode::ExFat},
      {1536, 4096, "NTFS", FsFamilyCode::Ntfs},
      {5888, 1024, "exFAT", FsFamilyCode::ExFat}},
     {0, 1},
     {},
     {}},
    // Linux's type and Windows' recovery type, holding volumes that name their file systems.
    {"disk-4k",
     "types 83 and 27",
     {{256, 4096, "exFAT", FsFamilyCode::ExFat},
      {4352, 4096, "FAT32", FsFamilyCode::Fat},
      {8448, 4096, "NTFS", FsFamilyCode::Ntfs}},
     {},
     {{0, 0x83}, {1, 0x83}, {2, 0x27}},
     {}},
    // Partitions longer or shorter than their volumes (grown after formatting, or a damaged
    // count), alone in the table and all at once.
    {"disk-4k",
     "exFAT partition grown by a quarter",
     {{256, 5120, "exFAT", FsFamilyCode::ExFat}},
     {},
     {{1, 0}, {2, 0}},
     {{0, 5120}}},
    {"disk-4k",
     "FAT32 partition grown by a quarter",
     {{4352, 5120, "FAT32", FsFamilyCode::Fat}},
     {},
     {{0, 0}, {2, 0}},
     {{1, 5120}}},
    {"disk-4k",
     "NTFS partition grown by a quarter",
     {{8448, 5120, "NTFS", FsFamilyCode::Ntfs}},
     {},
     {{0, 0}, {1, 0}},
     {{2, 5120}}},
    {"disk-4k",
     "FAT32 partition a quarter short",
     {{4352, 3072, "FAT32", FsFamilyCode::Fat}},
     {},
     {{0, 0}, {2, 0}},
     {{1, 3072}}},
    {"disk-4k",
     "every partition grown by an eighth",
     {{256, 4608, "exFAT", FsFamilyCode::ExFat},
      {4352, 4608, "FAT32", FsFamilyCode::Fat},
      {8448, 4608, "NTFS", FsFamilyCode::Ntfs}},
     {},
     {},
     {{0, 4608}, {1, 4608}, {2, 4608}}},
    // A Linux entry whose start, read in 512-byte sectors, is a volume's place: the volume fits its
    // own entry, not the Linux one.
    {"disk-4k",
     "exFAT and a Linux entry at eight times its start",
     {{256, 4096, "exFAT", FsFamilyCode::ExFat}},
     {},
     {{1, 0}, {2, 0}, {3, 0x83}},
     {{3, 8}},
     {{3, 256 * 8}}},
    {"disk-4k",
     "FAT32 and a Linux entry at eight times its start",
     {{4352, 4096, "FAT32", FsFamilyCode::Fat}},
     {},
     {{0, 0}, {2, 0}, {3, 0x83}},
     {{3, 8}},
     {{3, 4352 * 8}}},
    {"disk-4k",
     "NTFS and a Linux entry at eight times its start",
     {{8448, 4096, "NTFS", FsFamilyCode::Ntfs}},
     {},
     {{0, 0}, {1, 0}, {3, 0x83}},
     {{3, 8}},
     {{3, 8448 * 8}}},
    // Three volumes at eight times each other's starts, the third lost: each entry read in 512-byte
    // sectors lands on the boot sector of the one before. The third entry is shorter than the
    // second's volume, and then as long as it (a damaged count): the first two tell either way.
    {"disk-4k-entry-on-other-boot",
     "volumes at eight times each other's starts, the third lost",
     {{160, 1024, "exFAT", FsFamilyCode::ExFat},
      {1280, 8960, "NTFS", FsFamilyCode::Ntfs},
      {10240, 1024, "exFAT", FsFamilyCode::ExFat}},
     {2},
     {},
     {},
     {},
     {{0, 160}}},
    {"disk-4k-entry-on-other-boot",
     "volumes at eight times each other's starts, the third lost and long",
     {{160, 1024, "exFAT", FsFamilyCode::ExFat},
      {1280, 8960, "NTFS", FsFamilyCode::Ntfs},
      {10240, 8960 * 8, "exFAT", FsFamilyCode::ExFat}},
     {2},
     {},
     {{2, 8960 * 8}},
     {},
     {{0, 160}}},
};

} // namespace

class TestVolumeSectorSizes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        FreeDriveLists();
        ResetPartitionWalk();
        g_nNextDriveId = 1;
    }
    void cleanup()
    {
        ResetResumeState();
        FreeDriveLists();
    }

    void listedWholeAndScanned_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("listed");
        const struct
        {
            const char *fixture, *text;
            bool listedWithoutTable; // 4 to 128 sectors a cluster, or exFAT
        } volumes[] = {{"ntfs-s1024", "NTFS, 1024-byte sectors", true},
                       {"ntfs-s2048", "NTFS, 2048-byte sectors", false},
                       {"ntfs-s4096", "NTFS, 4096-byte sectors", false},
                       {"ntfs-s4096-c64k", "NTFS, 4096-byte sectors, 64 KiB clusters", true},
                       {"exfat-4k-far", "exFAT, 4096-byte sectors", true}};
        for (const auto &v : volumes) {
            QTest::newRow(qPrintable(QStringLiteral("%1, disk image").arg(v.text)))
                << v.fixture << int(Place::DiskImage) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, disk image without partition table").arg(v.text)))
                << v.fixture << int(Place::DiskImageWithoutTable) << v.listedWithoutTable;
            QTest::newRow(qPrintable(QStringLiteral("%1, volume of the drive list").arg(v.text)))
                << v.fixture << int(Place::LiveVolume) << true;
        }
    }
    void listedWholeAndScanned()
    {
        QFETCH(QString, fixture);
        QFETCH(int, place);
        QFETCH(bool, listed);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray volume = qUncompress(ReadAll(QUARVEL_FIXTURES "/sectors/" + fixture + ".img.qz"));
        QVERIFY(!volume.isEmpty());
        const uint8_t family =
            fixture.startsWith(QLatin1String("ntfs")) ? FsFamilyCode::Ntfs : FsFamilyCode::ExFat;
        const uint64_t sectors = uint64_t(volume.size()) / 512;
        QTemporaryDir temp;

        std::unique_ptr<LiveVolume> live;
        DriveEntry *entry = nullptr;
        if (Place(place) == Place::LiveVolume) {
            live = std::make_unique<LiveVolume>(volume, family);
            entry = live->entry;
        } else {
            // The image as the imaging page writes it, added as the drive page adds it.
            QByteArray disk = volume;
            if (Place(place) == Place::DiskImage) {
                disk = Mbr({{0x07, kPartitionStart, uint32_t(sectors)}});
                disk.resize(qsizetype(kPartitionStart) * 512, '\0');
                disk += volume;
            }
            const QString path = AddDiskImage(temp, disk);
            QVERIFY(!path.isEmpty());
            for (DriveEntry *e = g_pDriveList; e && !entry; e = e->Next)
                if (e->Kind == ImageVolume)
                    entry = e;
            QCOMPARE(entry != nullptr, listed);
            if (!entry)
                return;
            theApp.g_strImagePath = path;
            theApp.g_bImageMode = 1;
        }
        g_pSelectedDrive = entry;

        // Listed at least as long as the boot sector says, and no longer than its place holds.
        const VolumeDetail *detail = VolumeDetailOf(entry);
        QVERIFY(detail);
        QVERIFY2(detail->EndSector - detail->StartSector >= OwnSectors(volume),
                 qPrintable(QStringLiteral("%1-%2").arg(detail->StartSector).arg(detail->EndSector)));
        QVERIFY(detail->EndSector - detail->StartSector <= sectors);

        ScanSaveAndResume(entry, temp);
        if (live && !QTest::currentTestFailed())
            QCOMPARE(Sha256(live->source->bytes()), Sha256(volume));
    }

    void largeSectorDisk_data()
    {
        QTest::addColumn<int>("disk");      // into kLargeSectorDisks
        QTest::addColumn<int>("partition"); // into its partitions, in table order
        QTest::addColumn<bool>("inImage");  // else a volume of the drive list, as the system serves it
        for (int d = 0; d < int(std::size(kLargeSectorDisks)); ++d) {
            const LargeSectorDisk &disk = kLargeSectorDisks[d];
            for (int p = 0; p < int(disk.partitions.size()); ++p) {
                const QString name =
                    QStringLiteral("%1: %2 %3").arg(disk.text).arg(p + 1).arg(disk.partitions[p].fs);
                QTest::newRow(qPrintable(name + QStringLiteral(", disk image"))) << d << p << true;
                // The system serves a partition as it is: the walk over the image is what varies.
                if (d == 0)
                    QTest::newRow(qPrintable(name + QStringLiteral(", volume of the drive list")))
                        << d << p << false;
            }
        }
    }
    void largeSectorDisk()
    {
        QFETCH(int, disk);
        QFETCH(int, partition);
        QFETCH(bool, inImage);
        const LargeSectorDisk &layout = kLargeSectorDisks[disk];
        const LargeSectorPartition &part = layout.partitions[partition];
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray bytes =
            qUncompress(ReadAll(QUARVEL_FIXTURES "/sectors/" + QString(layout.fixture) + ".img.qz"));
        QVERIFY(!bytes.isEmpty());
        for (const auto &[entry, to] : layout.moved) {
            const uint32_t from = qFromLittleEndian<uint32_t>(bytes.constData() + 446 + 16 * entry + 8);
            const qsizetype length =
                qsizetype(qFromLittleEndian<uint32_t>(bytes.constData() + 446 + 16 * entry + 12)) * 4096;
            const QByteArray moving = bytes.mid(qsizetype(from) * 4096, length);
            bytes.replace(qsizetype(from) * 4096, length, QByteArray(length, '\0'));
            bytes.replace(qsizetype(to) * 4096, length, moving);
            qToLittleEndian(to, bytes.data() + 446 + 16 * entry + 8);
        }
        for (int p = 0; p < int(layout.partitions.size()); ++p) {
            if (layout.lost.contains(p))
                bytes.replace(qsizetype(layout.partitions[p].start * 4096), 4096, QByteArray(4096, '\0'));
        }
        for (const auto &[entry, type] : layout.types)
            bytes[446 + 16 * entry + 4] = char(type);
        for (const auto &[entry, count] : layout.counts)
            qToLittleEndian(count, bytes.data() + 446 + 16 * entry + 12);
        for (const auto &[entry, start] : layout.starts)
            qToLittleEndian(start, bytes.data() + 446 + 16 * entry + 8);
        const uint64_t start = part.start * kFactor, sectors = part.length * kFactor;
        const QByteArray volume = bytes.mid(qsizetype(start * 512), qsizetype(sectors * 512));
        QTemporaryDir temp;

        std::unique_ptr<LiveVolume> live;
        DriveEntry *entry = nullptr;
        if (inImage) {
            const QString path = AddDiskImage(temp, bytes);
            QVERIFY(!path.isEmpty());
            // Every volume of the disk, in table order, at its place, as long as its partition and
            // named by its boot sector or, where that is lost, its copy.
            QStringList listed, expected;
            QList<DriveEntry *> volumes;
            for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
                if (const VolumeDetail *v = VolumeDetailOf(e); v && e->Kind == ImageVolume) {
                    volumes << e;
                    listed << QStringLiteral("%1 %2 %3")
                                  .arg(FieldText(v->FileSystemName))
                                  .arg(v->StartSector)
                                  .arg(v->TotalSectors);
                }
            }
            // A partition that runs past the image's end ends there.
            const uint64_t imageSectors = uint64_t(bytes.size()) / 512;
            for (const LargeSectorPartition &p : layout.partitions)
                expected << QStringLiteral("%1 %2 %3")
                                .arg(p.fs)
                                .arg(p.start * kFactor)
                                .arg(std::min(p.length * kFactor, imageSectors - p.start * kFactor));
            QCOMPARE(listed, expected);
            entry = volumes[partition];
            QCOMPARE(int(VolumeDetailOf(entry)->FsFamily), int(part.family));
            theApp.g_strImagePath = path;
            theApp.g_bImageMode = 1;
        } else {
            live = std::make_unique<LiveVolume>(volume, part.family);
            entry = live->entry;
        }
        g_pSelectedDrive = entry;
        // At least as long as its boot sector says, where its partition is.
        const VolumeDetail *detail = VolumeDetailOf(entry);
        QVERIFY(detail->EndSector - detail->StartSector >= std::min(OwnSectors(volume), sectors));

        ScanSaveAndResume(entry, temp);
    }
};

QTEST_GUILESS_MAIN(TestVolumeSectorSizes)
#include "tst_volumesectorsizes.moc"
