/*
 * Qt tests for the drive list that CCreateDiskDriveList builds into the global g_pDriveList chain,
 * and for the entries AddImageFileEntry adds from image files. Most tests lay out a fake machine
 * with MachineTree (sysfs entries, device nodes, udev data and mounts under a temporary folder)
 * and point LinuxDrives at it with SetRoots. They then build the list and walk the DriveEntry
 * records through DiskDetailOf and VolumeDetailOf. Other tests run against the real system, using
 * losetup or the mkfs tools, and skip when those are missing. init and cleanup reset the shared
 * globals, the DeviceTable and the roots, so each test starts with an empty list and ids from 1.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/statvfs.h>

#include <cstring>

#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"
#include "platform/LinuxDrives.h"

#include "common/DiskImageKit.h"
#include "common/FailingReads.h"
#include "common/ImageFileKit.h"
#include "common/MachineTree.h"
#include "common/OpenDescriptors.h"

class TestDriveList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void sizeText_data();
    void sizeText();
    void buildsTheMadeUpMachine();
    void volumeCodes_data();
    void volumeCodes();
    void spanningVolumeIsReadThroughItsLetter();
    void diskThatCannotBeOpenedStillLists();
    void refusedLoopDeviceListsItsVolume_data();
    void refusedLoopDeviceListsItsVolume();
    void removableVolumeWithoutPlaceUsesFirstRemovableDisk();
    void rebuildClearsSelectionAndKeepsIds();
    void failingVolumeListedAndReadOnce_data();
    void failingVolumeListedAndReadOnce();
    void unreportedVolumeSizedFromItsExfatBootSector();
    void imageFileEntry_data();
    void imageFileEntry();
    void imageOfWholeDiskAddsItsVolumes();
    void realMachineBuildsWithoutError();
    void loopDeviceOverImageListsAsDisk();
    void listBuildLeavesNoDescriptorOpen();
    void detachedOrDeletedLoopDeviceGoesAway();

private:
    // One temporary folder serves the whole run; each test makes its own subfolder in it, so the
    // trees do not mix.
    QTemporaryDir m_dir;
};

void TestDriveList::init()
{
    // The list, the device table and the id counter are shared by the whole process; clearing them
    // here makes ids and drive numbers predictable in every test.
    FreeDriveLists();
    DeviceTable::instance().clear();
    // Tests compare Id values, so numbering must start again at 1.
    g_nNextDriveId = 1;
}

void TestDriveList::cleanup()
{
    FreeDriveLists();
    DeviceTable::instance().clear();
    // Empty roots send LinuxDrives back to the real system, and an empty machine removes any
    // installed fake.
    LinuxDrives::SetRoots(DriveRoots{});
    LinuxDrives::Install(LinuxMachine{});
}

void TestDriveList::cleanupTestCase()
{
    // Reuses cleanup so the last test leaves no list, table entries or roots behind.
    cleanup();
}

void TestDriveList::sizeText_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    // 1000204886016 bytes is 931.51 GiB, shown as "931.5 GB".
    QTest::newRow("1 TB disk") << 1000204886016ULL << "931.5 GB";
    QTest::newRow("16 GB card") << 16008609792ULL << "14.91 GB";
    QTest::newRow("2 TB disk") << 2000398934016ULL << "1863 GB";
    // The unit follows the byte count: 1073741823 is under 1 GiB, so it stays in MB even though
    // the number shows as 1024.
    QTest::newRow("just below 1 GiB") << 1073741823ULL << "1024 MB";
    // 1.819 GiB must show as 1.81, with the digits cut.
    QTest::newRow("cut, not rounded") << qulonglong(1.819 * 1024 * 1024 * 1024) << "1.81 GB";
    // KB is the smallest unit: 1023 bytes is 0.999 KB, shown as 0.99, and 0 bytes shows as "0 KB".
    QTest::newRow("1023 bytes") << 1023ULL << "0.99 KB";
    QTest::newRow("nothing") << 0ULL << "0 KB";
    QTest::newRow("exactly 1 MiB") << 1048576ULL << "1 MB";
    // 9999.5 GiB must show its whole part "9999", not a rounded exponent form.
    QTest::newRow("9999.5 GiB would round to an exponent") << 10736881369088ULL << "9999 GB";
    QTest::newRow("10,000 GB has no exponent") << 10000ULL * (1ULL << 30) << "10000 GB";
    QTest::newRow("20 TB disk") << 20000588955648ULL << "18627 GB";
    // GB is the largest unit: 2^64 − 1 bytes is just under 2^34 GiB, so "17179869183 GB".
    QTest::newRow("largest count") << ~0ULL << "17179869183 GB";
}

void TestDriveList::sizeText()
{
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToSizeText(bytes), text);
    // SectorsToSizeText takes a count of 512-byte sectors, so only exact multiples are checked
    // with it; the 'x' fill makes any part of the buffer the call leaves unwritten show in the
    // compared text.
    if (bytes % 512 == 0) {
        char16_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        SectorsToSizeText(bytes / 512, buffer);
        QCOMPARE(FieldText(buffer), text);
    }
}

static QString Text(const char16_t *field, size_t units)
{
    return FieldText(field, units);
}
// Passes the array's own length, so a field is read within its bounds even when no terminating
// zero is present.
#define TXT(f) Text(f, std::size(f))

void TestDriveList::buildsTheMadeUpMachine()
{
    // Formatting the volumes needs all three tools; without them the whole machine cannot be
    // built.
    if (Tool("mkfs.fat").isEmpty() || Tool("mkntfs").isEmpty() || Tool("mkfs.exfat").isEmpty())
        QSKIP("mkfs.fat, mkntfs and mkfs.exfat are needed to build the made-up machine");
    MachineTree tree(m_dir.path() + "/machine1");

    // A fixed disk with a FAT32 and an NTFS partition; the FAT32 one is mounted.
    tree.addDisk("sda", "8:0", 2048 + 69632 + 20480 + 2048, false);
    // Partition 1 starts at 2048 with 69632 sectors and partition 2 follows at 71680; the disk is
    // 2048 + 69632 + 20480 + 2048 = 94208 sectors, the TotalSectors checked below.
    WriteAt(tree.dev("sda"), 0, Mbr({{0x0C, 2048, 69632}, {0x07, 71680, 20480}}));
    tree.addPartition("sda", "sda1", 1, "8:1", 2048, 69632);
    tree.addPartition("sda", "sda2", 2, "8:2", 71680, 20480);
    QVERIFY(Run("mkfs.fat", {"-F", "32", "-n", "PHOTOS", tree.dev("sda1")}));
    QVERIFY(Run("mkntfs", {"-F", "-Q", "-q", tree.dev("sda2")}));
    const QString mountPoint = m_dir.path() + "/mnt with blank";
    QDir().mkpath(mountPoint);
    // Mount tables write a blank as \040, so the mount point is stored that way and the builder
    // has to decode it to find C:'s real size.
    tree.addMount("8:1", QString(mountPoint).replace(" ", "\\040"));
    // The sysfs model is cut short, while udev gives the full model with escaped trailing blanks;
    // the expected Model is the udev text without them.
    WriteText(tree.sys("sda/device/model"), "ST1000DM003-1CH1");
    WriteText(tree.sys("sda/device/rev"), "CC43");
    tree.addUdev("8:0", "E:ID_MODEL_ENC=ST1000DM003-1CH162\\x20\\x20\\x20\nE:ID_SERIAL_SHORT=Z1D5ABCD\n");
    QDir().mkpath(tree.sys("sda/device/hwmon/hwmon3"));
    // hwmon gives millidegrees, so 36000 becomes Temperature 36.
    WriteText(tree.sys("sda/device/hwmon/hwmon3/temp1_input"), "36000");

    // A memory card whose only partition is unformatted; its table says FAT32 (0x0C).
    tree.addDisk("sdb", "8:16", 2048 + 30000, true);
    WriteAt(tree.dev("sdb"), 0, Mbr({{0x0C, 2048, 30000}}));
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 30000);

    // A USB stick formatted exFAT without a partition table; removable only by its USB path.
    const QString usbDir = tree.roots().sys + "/devices/pci0000:00/usb1/1-1/1-1:1.0/host6/block/sdc";
    // sdc's sysfs entry is a link into a USB path, and addDisk marks it fixed; it is expected to
    // be listed as removable all the same.
    QDir().mkpath(usbDir);
    QVERIFY(QFile::link(usbDir, tree.sys("sdc")));
    tree.addDisk("sdc", "8:32", 16384, false);
    QVERIFY(Run("mkfs.exfat", {"-L", "CARD", tree.dev("sdc")}));

    // An optical drive with a disc and one without.
    tree.addDisk("sr0", "11:0", 4096, true);
    // An ISO 9660 descriptor set at sector 16 of 2048 bytes: a primary descriptor (type 1,
    // "CD001", version 1, volume id at offset 40) followed by a terminator of type 255.
    QByteArray pvd(2048, 0);
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    pvd.replace(40, 8, "HOLIDAYS");
    QByteArray terminator(2048, 0);
    terminator[0] = char(255);
    terminator.replace(1, 5, "CD001");
    terminator[6] = 1;
    WriteAt(tree.dev("sr0"), 16 * 2048, pvd + terminator);
    // sr1 has size 0, a drive with no disc; together with loop0 it is expected to be absent from
    // the 8 entries.
    tree.addDisk("sr1", "11:1", 0, true);
    // A loop device without a backing file is no disk.
    tree.addDisk("loop0", "7:0", 0, false);

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    struct statvfs fs
    {
    };
    // The mounted file system's own size, which C: must report instead of its partition size.
    QCOMPARE(statvfs(QFile::encodeName(mountPoint).constData(), &fs), 0);
    const uint64_t mountedTotal = uint64_t(fs.f_blocks) * fs.f_frsize;

    QList<DriveEntry *> list;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        list << e;
    // Three disks (sda, sdb, sdc) and five volumes (C: to G:).
    QCOMPARE(list.size(), 8);

    // Fixed disk first, then the removable ones, each with its letters.
    QCOMPARE(list[0]->Kind, uint8_t(FixedDisk));
    QCOMPARE(list[0]->Id, uint8_t(1));
    const DiskDetail *sda = DiskDetailOf(list[0]);
    QVERIFY(sda);
    // Disks take drive numbers from 0x80 in list order: sda 0x80, sdb 0x81, sdc 0x82.
    QCOMPARE(sda->DriveNumber, uint8_t(0x80));
    // 94208 sectors × 512 bytes is exactly 46 MiB.
    QCOMPARE(sda->TotalSectors, uint64_t(94208));
    QCOMPARE(TXT(sda->SizeText), QString("46 MB"));
    QCOMPARE(TXT(sda->LettersText), QString("Drive: C: D: "));
    QVERIFY(sda->Identity);
    QCOMPARE(QByteArray(sda->Identity->Model), QByteArray("ST1000DM003-1CH162"));
    QCOMPARE(QByteArray(sda->Identity->Serial), QByteArray("Z1D5ABCD"));
    QCOMPARE(QByteArray(sda->Identity->Firmware), QByteArray("CC43"));
    QCOMPARE(sda->Identity->Temperature, 36u);

    QCOMPARE(list[1]->Kind, uint8_t(RemovableDisk));
    QCOMPARE(DiskDetailOf(list[1])->DriveNumber, uint8_t(0x81));
    // The memory card gets no identity record at all, unlike the fixed disk.
    QVERIFY(!DiskDetailOf(list[1])->Identity);
    QCOMPARE(TXT(DiskDetailOf(list[1])->LettersText), QString("Drive: E: "));
    QCOMPARE(list[2]->Kind, uint8_t(RemovableDisk));
    QCOMPARE(DiskDetailOf(list[2])->DriveNumber, uint8_t(0x82));
    QCOMPARE(TXT(DiskDetailOf(list[2])->LettersText), QString("Drive: F: "));

    // Volumes.
    struct Expected
    {
        uint8_t kind;
        QString root, type, fs, label;
        uint8_t partitionType, family, ioDrive;
        uint64_t start, end;
    };
    // E: is unformatted on a removable disk, so it is read through its letter (IoDrive 4, E − A)
    // from sector 0 to 30000; F: has no partition table, so it is read on disk 0x82 from 0; G:'s
    // 4096 sectors of 512 bytes count as 1024 sectors of 2048.
    const QList<Expected> expected = {
        {Volume, "C:\\", "FIXED", "FAT32", "PHOTOS", PartitionTypeCode::Fat32, FsFamilyCode::Fat, 0x80, 2048,
         2048 + 69632},
        {Volume, "D:\\", "FIXED", "NTFS", "Local Disk", PartitionTypeCode::Ntfs, FsFamilyCode::Ntfs, 0x80,
         71680, 71680 + 20480},
        {Volume, "E:\\", "REMOVABLE", "FAT32", "Local Disk", FatKindCode::Fat32, FsFamilyCode::Fat, 4, 0,
         30000},
        {Volume, "F:\\", "REMOVABLE", "exFAT", "CARD", PartitionTypeCode::ExFat, FsFamilyCode::ExFat, 0x82, 0,
         16384},
        {OpticalDrive, "G:\\", "CDROM", "CDFS", "HOLIDAYS", PartitionTypeCode::None, FsFamilyCode::None, 6, 0,
         4096 * 512 / 2048},
    };
    for (int i = 0; i < expected.size(); ++i) {
        const Expected &x = expected[i];
        DriveEntry *e = list[3 + i];
        const VolumeDetail *v = VolumeDetailOf(e);
        QVERIFY2(v, qPrintable(x.root));
        // Volumes take ids 4 to 8, after the three disks.
        QCOMPARE(e->Id, uint8_t(4 + i));
        QCOMPARE(e->Kind, x.kind);
        QCOMPARE(TXT(v->RootPath), x.root);
        QCOMPARE(TXT(v->TypeText), x.type);
        QCOMPARE(TXT(v->FileSystemName), x.fs);
        QCOMPARE(TXT(v->Label), x.label);
        QCOMPARE(v->PartitionType, x.partitionType);
        QCOMPARE(v->FsFamily, x.family);
        QCOMPARE(v->IoDrive, x.ioDrive);
        QCOMPARE(v->StartSector, x.start);
        QCOMPARE(v->EndSector, x.end);
        // Letter is an index from 'A', so C: is 2.
        QCOMPARE(v->Letter, uint8_t(x.root[0].toLatin1() - 'A'));
        QCOMPARE(v->SpansDisks, uint8_t(0));
        QVERIFY(v->BytesPerSector != 0);
    }
    // The mounted volume's sizes come from its file system, the others' from their partitions.
    const VolumeDetail *c = VolumeDetailOf(list[3]);
    QCOMPARE(c->TotalBytes, mountedTotal);
    QCOMPARE(c->TotalSectors, mountedTotal / 512);
    QCOMPARE(TXT(c->SizeText), BytesToSizeText(mountedTotal));
    const VolumeDetail *d = VolumeDetailOf(list[4]);
    // D: is not mounted: its total comes from the partition, 20480 × 512 bytes = 10 MiB, and
    // FreeBytes stays 0.
    QCOMPARE(d->TotalBytes, uint64_t(20480) * 512);
    QCOMPARE(d->FreeBytes, uint64_t(0));
    QCOMPARE(TXT(d->SizeText), QString("10 MB"));
    QCOMPARE(VolumeDetailOf(list[5])->TotalSectors, uint64_t(30000));
    // The optical volume keeps the disc's 2048-byte sectors.
    QCOMPARE(VolumeDetailOf(list[7])->BytesPerSector, 2048u);

    // No entry keeps the build-only kind, and the volumes read what they should.
    for (DriveEntry *e : list)
        QVERIFY(e->Kind != RawVolume);
    uint8_t boot[512];
    // Sector 2048 of disk 0x80 is C:'s boot sector read through the disk, and drive 2 is C: read
    // through its letter from its own sector 0; both reads must work.
    QVERIFY(ReadWriteSectors(0x80, 2048, boot, 512) == true);
    QVERIFY(ReadWriteSectors(2, 0, boot, 512));
    // Offset 82 of a FAT32 boot sector holds its file system type text.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(boot) + 82, 5), QByteArray("FAT32"));
    // The scanner follows the family: NTFS for D:, FAT for the unformatted E: because its table
    // says FAT32, exFAT for F:, none for the disc.
    QCOMPARE(ChooseScanner(list[4]), ScannerChoice::Ntfs);
    QCOMPARE(ChooseScanner(list[5]), ScannerChoice::Fat);
    QCOMPARE(ChooseScanner(list[6]), ScannerChoice::ExFat);
    QCOMPARE(ChooseScanner(list[7]), ScannerChoice::None);

    // The letters list matches the texts.
    QVERIFY(g_pDiskLetters);
    // The letters list holds only "C:D:", the letters on sda, packed without blanks; no volume
    // spans disks here, so g_pVolumeExtents stays null.
    QCOMPARE(QByteArray(g_pDiskLetters->Letters), QByteArray("C:D:"));
    QVERIFY(!g_pVolumeExtents);
}

void TestDriveList::volumeCodes_data()
{
    QTest::addColumn<bool>("removable");
    QTest::addColumn<int>("tableType");   // type byte of the disk's partition entry
    QTest::addColumn<QString>("content"); // what the partition holds
    QTest::addColumn<QString>("fs");
    QTest::addColumn<int>("partitionType");
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("readThroughLetter");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<int>("scanner");

    const int fat = int(ScannerChoice::Fat), exfat = int(ScannerChoice::ExFat),
              ntfs = int(ScannerChoice::Ntfs);
    // The volume record's codes the rows expect (media/VolumeCodes.h).
    const int fatType = PartitionTypeCode::Fat, smallFat = PartitionTypeCode::SmallFat,
              fat12 = FatKindCode::Fat12, fat16 = FatKindCode::Fat16;
    const int fatFamily = FsFamilyCode::Fat, exfatFamily = FsFamilyCode::ExFat,
              ntfsFamily = FsFamilyCode::Ntfs;
    // Partition of 20480 sectors (10 MB).
    QTest::newRow("FAT with 13 sectors per table")
        << false << 0x06 << "fat:13"
        << "FAT" << fatType << fatFamily << false << "10 MB" << fat;
    QTest::newRow("FAT with 12 sectors per table")
        << false << 0x06 << "fat:12"
        << "FAT" << smallFat << fatFamily << false << "10 MB" << fat;
    // A zeroed partition on a fixed disk whose table type is not FAT is listed as RAW with the
    // exFAT family and is read through its letter, so it goes to the exFAT scanner.
    QTest::newRow("unformatted fixed volume") << false << 0x83 << "zero"
                                              << "RAW" << fatType << exfatFamily << true << "10 MB" << exfat;
    // On a removable disk an unformatted partition takes its file system name and FAT kind from
    // the table's type byte.
    QTest::newRow("unformatted card, table says FAT12")
        << true << 0x01 << "zero"
        << "FAT12" << fat12 << fatFamily << true << "10 MB" << fat;
    QTest::newRow("unformatted card, table says FAT16")
        << true << 0x0E << "zero"
        << "FAT16" << fat16 << fatFamily << true << "10 MB" << fat;
    // The table names NTFS: the type byte stays the FAT one, and the family sends it to the NTFS scanner.
    QTest::newRow("unformatted card, table says NTFS")
        << true << 0x07 << "zero"
        << "NTFS" << fatType << ntfsFamily << true << "10 MB" << ntfs;
    QTest::newRow("unformatted card, table says Linux")
        << true << 0x83 << "zero"
        << "RAW" << fatType << exfatFamily << true << "10 MB" << exfat;
}

void TestDriveList::volumeCodes()
{
    QFETCH(bool, removable);
    QFETCH(int, tableType);
    QFETCH(QString, content);
    QFETCH(QString, fs);
    QFETCH(int, partitionType);
    QFETCH(int, family);
    QFETCH(bool, readThroughLetter);
    QFETCH(QString, sizeText);
    QFETCH(int, scanner);

    // Each row gets its own folder named by its data tag, so rows do not share device files.
    MachineTree tree(m_dir.path() + "/codes-" + QTest::currentDataTag());
    tree.addDisk("sdb", "8:16", 2048 + 20480, removable);
    WriteAt(tree.dev("sdb"), 0, Mbr({{uint8_t(tableType), 2048, 20480}}));
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 20480);
    if (content.startsWith("fat:")) {
        if (Tool("mkfs.fat").isEmpty())
            QSKIP("mkfs.fat is needed");
        // 4 sectors per cluster on 20480 sectors keeps the table small enough that the forced
        // counts of 12 and 13 stay believable.
        QVERIFY(Run("mkfs.fat", {"-F", "16", "-s", "4", tree.dev("sdb1")}));
        const int sectorsPerTable = content.mid(4).toInt();
        // The count is written as a little-endian 16-bit value: its low byte, then 0.
        WriteAt(tree.dev("sdb1"), 22, QByteArray(1, char(sectorsPerTable)) + QByteArray(1, 0));
    }

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    // The first entry is the disk; the partition's volume follows it.
    QVERIFY(g_pDriveList && g_pDriveList->Next);
    DriveEntry *entry = g_pDriveList->Next;
    const VolumeDetail *v = VolumeDetailOf(entry);
    QCOMPARE(entry->Kind, uint8_t(Volume));
    QCOMPARE(FieldText(v->FileSystemName), fs);
    QCOMPARE(int(v->PartitionType), partitionType);
    QCOMPARE(int(v->FsFamily), family);
    QCOMPARE(FieldText(v->SizeText), sizeText);
    QCOMPARE(v->TotalSectors, uint64_t(20480));
    QCOMPARE(int(ChooseScanner(entry)), scanner);
    // Rows read through the letter address the volume from its own sector 0; the others address
    // sdb, which is disk 0x80 as the only disk, at the partition's place.
    if (readThroughLetter) {
        QCOMPARE(v->IoDrive, v->Letter);
        QCOMPARE(v->StartSector, uint64_t(0));
        QCOMPARE(v->EndSector, uint64_t(20480));
    } else {
        QCOMPARE(v->IoDrive, uint8_t(0x80));
        QCOMPARE(v->StartSector, uint64_t(2048));
        QCOMPARE(v->EndSector, uint64_t(2048 + 20480));
    }
}

void TestDriveList::spanningVolumeIsReadThroughItsLetter()
{
    if (Tool("mkfs.fat").isEmpty())
        QSKIP("mkfs.fat is needed");
    // A device-mapper volume over partitions of two disks.
    MachineTree tree(m_dir.path() + "/spanning");
    tree.addDisk("sda", "8:0", 8192, false);
    tree.addPartition("sda", "sda1", 1, "8:1", 2048, 6144);
    tree.addDisk("sdb", "8:16", 8192, false);
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 6144);
    // The holders entries mark both partitions as used by dm-0, which is built on top of them.
    for (const char *held : {"sda/sda1", "sdb/sdb1"})
        QDir().mkpath(tree.sys(QString(held) + "/holders/dm-0"));
    tree.addDisk("dm-0", "254:0", 12288, false);
    // The slaves are made in the order sdb1, sda1, yet C: is expected under sda below.
    QDir().mkpath(tree.sys("dm-0/slaves/sdb1"));
    QDir().mkpath(tree.sys("dm-0/slaves/sda1"));
    QVERIFY(Run("mkfs.fat", {"-F", "16", "-s", "2", "-n", "BOTH", tree.dev("dm-0")}));

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    QList<DriveEntry *> list;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        list << e;
    // Two disks and the one volume; the held partitions sda1 and sdb1 get no entries of their own.
    QCOMPARE(list.size(), 3);
    const VolumeDetail *v = VolumeDetailOf(list[2]);
    QVERIFY(v);
    QCOMPARE(FieldText(v->RootPath), QString("C:\\"));
    QCOMPARE(FieldText(v->Label), QString("BOTH"));
    QCOMPARE(v->SpansDisks, uint8_t(1));
    QCOMPARE(v->IoDrive, v->Letter);
    QCOMPARE(v->StartSector, uint64_t(0));
    // 12288 = 6144 + 6144, the two partitions together, counted from the volume's own start.
    QCOMPARE(v->EndSector, uint64_t(12288));
    // Listed only under the disk of its first extent.
    QCOMPARE(FieldText(DiskDetailOf(list[0])->LettersText), QString("Drive: C: "));
    QCOMPARE(FieldText(DiskDetailOf(list[1])->LettersText), QString("Drive: "));
}

void TestDriveList::diskThatCannotBeOpenedStillLists()
{
    MachineTree tree(m_dir.path() + "/machine2");
    tree.addDisk("sda", "8:0", 8192, false);
    tree.addPartition("sda", "sda1", 1, "8:1", 2048, 6144);
    tree.addUdev("8:1", "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT16\nE:ID_FS_LABEL_ENC=MY\\x20CARD\n");
    WriteText(tree.sys("sda/device/model"), "Samsung SSD 860 EVO 500GB");
    // The nodes exist in the system but this user cannot open them.
    QFile::remove(tree.dev("sda"));
    QFile::remove(tree.dev("sda1"));

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    DriveEntry *disk = g_pDriveList;
    QVERIFY(disk);
    QCOMPARE(disk->Kind, uint8_t(FixedDisk));
    QCOMPARE(DiskDetailOf(disk)->TotalSectors, uint64_t(8192));
    // 8192 × 512 bytes is exactly 4 MiB.
    QCOMPARE(TXT(DiskDetailOf(disk)->SizeText), QString("4 MB"));
    // Model texts keep their first word, as a disk's identify data gives them.
    QCOMPARE(QByteArray(DiskDetailOf(disk)->Identity->Model), QByteArray("Samsung"));
    QCOMPARE(QByteArray(DiskDetailOf(disk)->Identity->Serial), QByteArray(""));

    DriveEntry *volume = disk->Next;
    QVERIFY(volume);
    const VolumeDetail *v = VolumeDetailOf(volume);
    QCOMPARE(volume->Kind, uint8_t(Volume));
    QCOMPARE(TXT(v->FileSystemName), QString("FAT"));
    QCOMPARE(TXT(v->Label), QString("MY CARD"));
    // The boot sector cannot be read: its table size reads 0.
    QCOMPARE(v->PartitionType, PartitionTypeCode::SmallFat);
    QCOMPARE(v->IoDrive, uint8_t(0x80));
    QCOMPARE(v->StartSector, uint64_t(2048));
    QVERIFY(!volume->Next);

    // A scan of it fails cleanly.
    std::vector<uint8_t> buffer(512, 0xAB);
    // Reads report failure by returning false, both through the disk and at the volume's place.
    QVERIFY(!ReadWriteSectors(0x80, 0, buffer.data(), 512));
    QVERIFY(!ReadWriteSectors(v->IoDrive, v->StartSector, buffer.data(), 512));
}

void TestDriveList::refusedLoopDeviceListsItsVolume_data()
{
    QTest::addColumn<QByteArray>("udev"); // null: udev keeps no data on the device
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("readThroughDisk");

    QTest::newRow("udev tells") << QByteArray(
                                       "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL_ENC=HOLIDAY")
                                << "FAT32"
                                << "HOLIDAY" << true;
    // What a user outside the disk group sees where no udev runs.
    QTest::newRow("nothing tells") << QByteArray() << "RAW"
                                   << "Local Disk" << false;
}

// A loop device over an image this user may not open: its volume is listed on the whole disk, with
// its size, and what it holds as far as udev tells; reading it fails for want of permission.
void TestDriveList::refusedLoopDeviceListsItsVolume()
{
    QFETCH(QByteArray, udev);
    QFETCH(QString, fileSystem);
    QFETCH(QString, label);
    QFETCH(bool, readThroughDisk);

    QTemporaryDir dir;
    // Group and others get read and search rights, so the tree stays reachable after the switch to
    // another user.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    MachineTree tree(dir.path());
    tree.addDisk("loop0", "7:0", 8192, false);
    WriteText(tree.sys("loop0/loop/backing_file"), "/home/user/card.img");
    if (!udev.isNull())
        tree.addUdev("7:0", udev);
    // A node of mode 0: only a user that ignores permissions can open it.
    QVERIFY(QFile::setPermissions(tree.dev("loop0"), {}));

    AsNobody nobody;
    // If the node still opens, the refusal cannot be shown, so the row is skipped.
    if (QFile(tree.dev("loop0")).open(QIODevice::ReadOnly))
        QSKIP("this user opens a node of mode 0");
    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    DriveEntry *disk = g_pDriveList;
    QVERIFY(disk);
    QCOMPARE(disk->Kind, uint8_t(FixedDisk));
    // 8192 sectors × 512 bytes = 4 MiB, taken from sysfs since the node cannot be read.
    QCOMPARE(TXT(DiskDetailOf(disk)->SizeText), QString("4 MB"));
    QCOMPARE(FieldText(DiskDetailOf(disk)->LettersText), QString("Drive: C: "));
    DriveEntry *volume = disk->Next;
    QVERIFY(volume);
    QVERIFY(!volume->Next);
    QCOMPARE(volume->Kind, uint8_t(Volume));
    const VolumeDetail *v = VolumeDetailOf(volume);
    QCOMPARE(TXT(v->RootPath), QString("C:\\"));
    QCOMPARE(TXT(v->FileSystemName), fileSystem);
    QCOMPARE(TXT(v->Label), label);
    QCOMPARE(TXT(v->SizeText), QString("4 MB"));
    QCOMPARE(v->TotalSectors, uint64_t(8192));
    // With udev data the volume is placed on disk 0x80; with none it is read through its letter.
    QCOMPARE(v->IoDrive, readThroughDisk ? uint8_t(0x80) : v->Letter);

    // A scan of it ends at the first read, and tells why.
    int error = 0;
    // The open fails and reports EACCES through the out parameter.
    QVERIFY(!DeviceTable::instance().openSource(v->IoDrive, &error));
    QCOMPARE(error, EACCES);
}

void TestDriveList::removableVolumeWithoutPlaceUsesFirstRemovableDisk()
{
    // An empty card-reader slot: a volume of size 0 on no disk, beside a card whose table says FAT16.
    MachineTree tree(m_dir.path() + "/machine3");
    // A card of 4096 sectors with one FAT16-typed partition, and an empty slot sdc of size 0.
    tree.addDisk("sdb", "8:16", 4096, true);
    WriteAt(tree.dev("sdb"), 0, Mbr({{0x06, 2048, 2048}}));
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 2048);
    tree.addDisk("sdc", "8:32", 0, true);

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    QList<DriveEntry *> list;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        list << e;
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0]->Kind, uint8_t(RemovableDisk));
    const VolumeDetail *card = VolumeDetailOf(list[1]);
    const VolumeDetail *slot = VolumeDetailOf(list[2]);
    QCOMPARE(TXT(card->FileSystemName), QString("FAT16"));
    QCOMPARE(card->PartitionType, FatKindCode::Fat16);
    // The card's volume is C:, read through its letter index 2.
    QCOMPARE(card->IoDrive, uint8_t(2));
    QCOMPARE(TXT(slot->RootPath), QString("D:\\"));
    QCOMPARE(TXT(slot->SizeText), QString("0 KB"));
    QCOMPARE(slot->EndSector, uint64_t(0));
    // The empty slot becomes D:, read through its letter index 3, with size "0 KB" and EndSector
    // 0.
    QCOMPARE(slot->IoDrive, uint8_t(3));
    QCOMPARE(list[2]->Kind, uint8_t(Volume));
}

void TestDriveList::unreportedVolumeSizedFromItsExfatBootSector()
{
    // A removable medium the system reports neither a size nor a file system for; its boot sector
    // says exFAT with 1000 sectors of 4096 bytes.
    MachineTree tree(m_dir.path() + "/exfatboot");
    tree.addDisk("sdc", "8:32", 0, true);
    QByteArray boot(512, 0);
    // exFAT boot sector fields: the name at offset 3, the volume length in sectors at 72, the
    // bytes-per-sector shift at 108 (2^12 = 4096) and the 55 AA signature at 510.
    boot.replace(3, 8, "EXFAT   ");
    PutLe(boot, 72, 1000, 4);
    boot[108] = 12;
    boot[510] = char(0x55);
    boot[511] = char(0xAA);
    MakeSparse(tree.dev("sdc"), 16);
    WriteAt(tree.dev("sdc"), 0, boot);

    LinuxDrives::SetRoots(tree.roots());
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    QVERIFY(g_pDriveList && !g_pDriveList->Next);
    const VolumeDetail *v = VolumeDetailOf(g_pDriveList);
    QCOMPARE(g_pDriveList->Kind, uint8_t(Volume));
    QCOMPARE(FieldText(v->FileSystemName), QString("exFAT"));
    QCOMPARE(v->PartitionType, PartitionTypeCode::ExFat);
    QCOMPARE(v->FsFamily, FsFamilyCode::ExFat);
    // 1000 sectors × 4096 bytes = 4096000 bytes = 8000 sectors of 512; 4096000 / 2^20 = 3.906,
    // shown as "3.90 MB".
    QCOMPARE(v->TotalBytes, uint64_t(4096000));
    QCOMPARE(v->TotalSectors, uint64_t(8000));
    QCOMPARE(FieldText(v->SizeText), QString("3.90 MB"));
    QCOMPARE(v->IoDrive, v->Letter);
}

void TestDriveList::rebuildClearsSelectionAndKeepsIds()
{
    MachineTree tree(m_dir.path() + "/machine4");
    tree.addDisk("sda", "8:0", 4096, false);
    LinuxDrives::SetRoots(tree.roots());
    {
        CCreateDiskDriveList builder;
        // The first build runs in its own scope, so that builder is gone before the second is
        // made.
        builder.BuildDriveList();
    }
    QVERIFY(g_pDriveList);
    // Selecting an entry of the current list shows whether a new builder clears the selection.
    g_pSelectedDrive = g_pDriveList;
    // Making a builder already frees the list and clears the selection, before BuildDriveList
    // runs.
    CCreateDiskDriveList builder;
    QVERIFY(!g_pSelectedDrive && !g_pDriveList);
    builder.BuildDriveList();
    // The id counter is not reset by a rebuild, so the same disk now gets id 2.
    QCOMPARE(g_pDriveList->Id, uint8_t(2));
}

void TestDriveList::failingVolumeListedAndReadOnce_data()
{
    QTest::addColumn<QString>("tool");
    // Each argument is a separate list item, with "%1" replaced by the volume's node in the test.
    QTest::addColumn<QStringList>("args"); // "%1" stands for the volume
    // What fails: "boot" its boot sector, "root" its root folder or first file records, "all" every
    // sector, "head" and "tail" its first and last MiB, "table" the sector after its FAT's first
    // (through the cache, the page of both).
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("placed"); // read through its disk at its place, else through its letter

    const QStringList exfat{"-L", "CARD", "%1"}, ntfs{"-F", "-Q", "-q", "-L", "DISK", "%1"},
        fat32{"-F", "32", "-n", "HOLIDAY", "%1"};
    const int exfatFamily = int(FsFamilyCode::ExFat), fatFamily = int(FsFamilyCode::Fat);
    QTest::newRow("exFAT, its root folder") << "mkfs.exfat" << exfat << "root"
                                            << "exFAT" << exfatFamily << true;
    QTest::newRow("NTFS, its first file records") << "mkfs.ntfs" << ntfs << "root"
                                                  << "NTFS" << int(FsFamilyCode::Ntfs) << true;
    QTest::newRow("exFAT, beside its FAT's first sector") << "mkfs.exfat" << exfat << "table"
                                                          << "exFAT" << exfatFamily << true;
    QTest::newRow("FAT32, its last MiB") << "mkfs.fat" << fat32 << "tail"
                                         << "FAT32" << fatFamily << true;
    // A volume whose boot sector does not read is asked nothing more: its copies are not looked
    // for (a dead card fails them all), and it is listed as unformatted, read through its letter.
    QTest::newRow("FAT32, its boot sector") << "mkfs.fat" << fat32 << "boot"
                                            << "RAW" << exfatFamily << false;
    QTest::newRow("FAT32, its first MiB") << "mkfs.fat" << fat32 << "head"
                                          << "RAW" << exfatFamily << false;
    QTest::newRow("FAT32, every sector") << "mkfs.fat" << fat32 << "all"
                                         << "RAW" << exfatFamily << false;
}

// On a failing disk a partition whose root folder or first file records do not read is listed with
// its file system, so that its scan finds what it can; a build of the list asks the disk at most once
// for the partition, however many of its steps would read it, and a later build asks nothing of what
// failed.
void TestDriveList::failingVolumeListedAndReadOnce()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, bad);
    QFETCH(QString, fileSystem);
    QFETCH(int, family);
    QFETCH(bool, placed);
    if (Tool(tool).isEmpty())
        QSKIP("the tool that makes the volume is not installed");
    // The record of failed sectors is shared by the whole process; clearing it makes the first
    // build the one that meets the failure.
    FailedSectors::Clear();
    MachineTree tree(m_dir.path() + "/failing-" + QTest::currentDataTag());
    tree.addDisk("sdb", "8:16", 131072, false);
    tree.addPartition("sdb", "sdb1", 1, "8:17", 2048, 129024);
    const QString volume = tree.dev("sdb1");
    QVERIFY(Run(tool, args.replaceInStrings("%1", volume)));
    // The partition is 129024 × 512 = 66060288 bytes; mib is 1048576.
    const uint64_t size = 129024 * 512, mib = 1 << 20;
    // By default the failing range is the boot sector, bytes 0 to 512.
    uint64_t from = 0, to = 512;
    if (bad == "root") {
        // The first 4096 bytes at the root folder or the first file records are made to fail.
        const qint64 root = RootStructureOffset(volume);
        QVERIFY(root >= 0);
        from = uint64_t(root);
        to = from + 4096;
    } else if (bad == "table") {
        QFile file(volume);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray boot = file.read(512);
        uint32_t fat = 0;
        // Offset 80 of an exFAT boot sector holds the FAT's offset in sectors; the failing sector
        // is the one after it, so an offset of 24 gives bytes 12800 to 13312.
        std::memcpy(&fat, boot.constData() + 80, 4);
        from = (uint64_t(fat) + 1) * 512;
        to = from + 512;
    } else if (bad == "all" || bad == "head" || bad == "tail") {
        // tail fails from size − 1 MiB to the end, head fails from 0 to 1 MiB, and all fails from
        // 0 to the end.
        from = bad == "tail" ? size - mib : 0;
        to = bad == "head" ? mib : size;
    }
    LinuxDrives::SetRoots(tree.roots());

    QList<int> failed;
    for (int build = 0; build < 2; ++build) {
        // The failure is armed again for each build, so the second build meets the same bad range.
        QVERIFY(g_failing.Arm(volume, from, to, true));
        {
            CCreateDiskDriveList builder;
            builder.BuildDriveList();
        }
        g_failing.Disarm();
        // Each build's count of failed reads is kept, to be compared after the loop.
        failed << g_failing.failed.load();

        const DriveEntry *listed = nullptr;
        for (const DriveEntry *e = g_pDriveList; e; e = e->Next)
            if (e->Kind == Volume && VolumeDetailOf(e) && VolumeDetailOf(e)->Letter == 'C' - 'A')
                listed = e;
        QVERIFY(listed);
        const VolumeDetail *detail = VolumeDetailOf(listed);
        QCOMPARE(FieldText(detail->FileSystemName), fileSystem);
        QCOMPARE(int(detail->FsFamily), family);
        // Placed volumes are read on their disk at 2048; the others are read through their letter
        // from 0.
        QCOMPARE(detail->StartSector, uint64_t(placed ? 2048 : 0));
        QCOMPARE(detail->EndSector, uint64_t(placed ? 2048 + 129024 : 129024));
    }
    // The first build meets exactly one failed read and the second none.
    QCOMPARE(failed, QList<int>({1, 0}));
}

namespace {

// Serializes a minimal FAT32 volume record (E:, 64 sectors) into the fixed VolumeDetailSize bytes
// an image trailer carries.
QByteArray VolumeDetailBytes()
{
    VolumeDetail v;
    SetFieldText(v.RootPath, QStringLiteral("E:\\"));
    SetFieldText(v.FileSystemName, QStringLiteral("FAT32"));
    v.FsFamily = FsFamilyCode::Fat;
    v.EndSector = 64;
    QByteArray b(int(DriveLayout::VolumeDetailSize), 0);
    SerializeVolumeDetail(v, reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

} // namespace

void TestDriveList::imageFileEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("kind");

    // 64 sectors × 512 bytes = 32 KB, the size text expected for added images.
    const QByteArray sectors(64 * 512, 0);
    const int added = int(ImageFileCheck::Added), undefined = int(ImageFileCheck::UndefinedFormat),
              foreign = int(ImageFileCheck::ForeignImage);
    const QString undefinedText = "Undefined Image Format";
    const QString foreignText = "Image is not created by Quarvel Dromlet Photo Recovery";

    // Kind 7 carries a volume record and is added with id 7 from the counter set in the test.
    QTest::newRow("volume image") << "v.img" << ImageFile(sectors, 7, VolumeDetailBytes(), 64, "12/12/2026")
                                  << added << "" << 0 << 7;
    // Kind 8 is added with no detail record at all.
    QTest::newRow("optical image has no detail")
        << "cd.img" << ImageFile(sectors, 8, {}, 64, "12/12/2026") << added << "" << 0 << 8;
    // The suffix check is case-sensitive: ".IMG" is refused as undefined.
    QTest::newRow("capital suffix") << "v.IMG" << ImageFile(sectors, 7, VolumeDetailBytes(), 64, "d")
                                    << undefined << undefinedText << 0 << -1;
    // A missing file is reported as undefined and not as foreign, with no message lines.
    QTest::newRow("missing file") << "" << QByteArray() << undefined << undefinedText << 0 << -1;
    // Foreign images report two message lines.
    QTest::newRow("foreign signature")
        << "f.img" << ImageFile(sectors, 7, VolumeDetailBytes(), 64, "d", "SOMETHINGELSE") << foreign
        << foreignText << 2 << -1;
    QTest::newRow("shorter than a trailer")
        << "s.img" << QByteArray(100, 'x') << foreign << foreignText << 2 << -1;
    QTest::newRow("trailer without room for its detail")
        << "t.img" << ImageFile({}, 7, {}, 0, "d") << foreign << foreignText << 2 << -1;
    // Kind 0 in a trailer is refused as foreign, even with a valid size and signature.
    QTest::newRow("kind of a live disk")
        << "k.img" << ImageFile(sectors, 0, {}, 64, "d") << foreign << foreignText << 2 << -1;
}

void TestDriveList::imageFileEntry()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(int, lines);
    QFETCH(int, kind);

    const QString path = m_dir.path() + "/images/" + (name.isEmpty() ? QString("absent.img") : name);
    if (!name.isEmpty()) {
        QDir().mkpath(m_dir.path() + "/images");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The counter is set directly so the added entry's id is known.
    g_nNextDriveId = 7;
    QString text;
    // Starts at −1 so a call that leaves the count unset shows in refused rows.
    int lineCount = -1;
    QCOMPARE(int(AddImageFileEntry(path, &text, &lineCount)), outcome);
    QCOMPARE(text, message);
    if (outcome != int(ImageFileCheck::Added)) {
        QCOMPARE(lineCount, lines);
        QVERIFY(!g_pDriveList);
        return;
    }
    QVERIFY(g_pDriveList && g_pDriveList == g_pDriveListTail);
    QCOMPARE(int(g_pDriveList->Kind), kind);
    QCOMPARE(g_pDriveList->Id, uint8_t(7));
    QCOMPARE(FieldText(g_pDriveList->Path), path);
    // PathBytes counts UTF-16 bytes, two per character of the path.
    QCOMPARE(g_pDriveList->PathBytes, uint32_t(2 * path.size()));
    QCOMPARE(FieldText(g_pDriveList->CreatedText), QString("12/12/2026"));
    // SizeText is read with its explicit size.
    QCOMPARE(FieldText(g_pDriveList->SizeText, sizeof g_pDriveList->SizeText), QString("32 KB"));
    if (kind == 8) {
        QVERIFY(!g_pDriveList->Detail);
        QCOMPARE(ChooseScanner(g_pDriveList), ScannerChoice::None);
    } else {
        QCOMPARE(FieldText(VolumeDetailOf(g_pDriveList)->FileSystemName), QString("FAT32"));
        QCOMPARE(ChooseScanner(g_pDriveList), ScannerChoice::Fat);
    }
    // An empty path is refused before any file is looked at; this call uses the overload without
    // out parameters.
    QCOMPARE(AddImageFileEntry(QString()), ImageFileCheck::EmptyPath);
}

void TestDriveList::imageOfWholeDiskAddsItsVolumes()
{
    QByteArray sectors(4096 * 512, 0);
    // Two partitions of 1024 sectors each, at 2048 and 3072, inside a 4096-sector image.
    sectors.replace(0, 512, Mbr({{0x0C, 2048, 1024}, {0x07, 3072, 1024}}));
    DiskDetail disk;
    disk.DriveNumber = 0x81;
    disk.TotalSectors = 4096;
    disk.BytesPerSector = 512;
    DiskIdentity identity;
    std::strcpy(identity.Model, "ST1000DM003-1CH162");
    std::strcpy(identity.Serial, "Z1D5ABCD");
    // The trailer detail is the disk record followed directly by its identity record.
    QByteArray detail(int(DriveLayout::DiskDetailSize + DriveLayout::DiskIdentitySize), 0);
    SerializeDiskDetail(disk, reinterpret_cast<uint8_t *>(detail.data()));
    SerializeDiskIdentity(identity, reinterpret_cast<uint8_t *>(detail.data()) + DriveLayout::DiskDetailSize);

    const QString path = m_dir.path() + "/disk.img";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Kind 6 marks a whole-disk image, listed as FixedDiskImage.
    f.write(ImageFile(sectors, 6, detail, 4096, "today"));
    f.close();

    // The disk takes id 3 and its two volumes 4 and 5.
    g_nNextDriveId = 3;
    QCOMPARE(AddImageFileEntry(path), ImageFileCheck::Added);
    QList<DriveEntry *> list;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        list << e;
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0]->Kind, uint8_t(FixedDiskImage));
    QCOMPARE(DiskDetailOf(list[0])->TotalSectors, uint64_t(4096));
    QCOMPARE(QByteArray(DiskDetailOf(list[0])->Identity->Serial), QByteArray("Z1D5ABCD"));
    // 4096 × 512 bytes = 2 MiB.
    QCOMPARE(FieldText(list[0]->SizeText, 32), QString("2 MB"));
    QCOMPARE(list[1]->Kind, uint8_t(ImageVolume));
    // Image volumes are named by their partition's number, counted from 1.
    QCOMPARE(FieldText(VolumeDetailOf(list[1])->RootPath), QString("IMG_Volume 1"));
    QCOMPARE(FieldText(VolumeDetailOf(list[2])->RootPath), QString("IMG_Volume 2"));
    QCOMPARE(list[1]->Id, uint8_t(4));
    QCOMPARE(list[2]->Id, uint8_t(5));
}

void TestDriveList::realMachineBuildsWithoutError()
{
    // Whatever this machine has, and whatever this user may open: the build completes, every entry
    // has a record of its kind and the list holds no build-only kind.
    LinuxDrives::SetRoots(DriveRoots{});
    CCreateDiskDriveList builder;
    builder.BuildDriveList();
    int disks = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        // Whatever the machine holds, only final kinds may be listed, and each disk kind needs a
        // disk record.
        QVERIFY(e->Kind != RawVolume);
        if (e->Kind == FixedDisk || e->Kind == RemovableDisk) {
            QVERIFY(DiskDetailOf(e));
            ++disks;
        } else {
            QVERIFY(VolumeDetailOf(e));
        }
    }
    qInfo("listed %d disk(s) on this machine", disks);
}

void TestDriveList::loopDeviceOverImageListsAsDisk()
{
    if (Tool("losetup").isEmpty() || Tool("mkfs.fat").isEmpty())
        QSKIP("losetup and mkfs.fat are needed");
    const QString image = m_dir.path() + "/loop.img";
    MakeSparse(image, 16384);
    QVERIFY(Run("mkfs.fat", {"-F", "16", "-s", "2", "-n", "LOOPVOL", image}));
    QProcess attach;
    // -f takes a free loop device, --show prints its node and -r attaches it read-only.
    attach.start(Tool("losetup"), {"-f", "--show", "-r", image});
    if (!attach.waitForFinished(30000) || attach.exitCode() != 0)
        QSKIP("this machine allows no loop device");
    const QString node = QString::fromLocal8Bit(attach.readAllStandardOutput()).trimmed();
    // Detaches the loop device whenever the test leaves, including after a failed check.
    const auto detach = qScopeGuard([&] { Run("losetup", {"-d", node}); });

    LinuxDrives::SetRoots(DriveRoots{});
    CCreateDiskDriveList builder;
    builder.BuildDriveList();

    const DiskDetail *loopDisk = nullptr;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        const DiskDetail *d = DiskDetailOf(e);
        if (d && e->Kind == FixedDisk) {
            // The device table maps a drive number to its node, which is how the loop disk is told
            // from the other disks.
            const auto slot = DeviceTable::instance().slot(d->DriveNumber);
            if (slot && slot->path == node)
                loopDisk = d;
        }
    }
    QVERIFY2(loopDisk, qPrintable(node));
    QCOMPARE(loopDisk->TotalSectors, uint64_t(16384));
    bool volumeFound = false;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        const VolumeDetail *v = VolumeDetailOf(e);
        // The image has no partition table, so its volume is read on the loop disk itself from
        // sector 0.
        if (v && v->IoDrive == loopDisk->DriveNumber) {
            volumeFound = true;
            QCOMPARE(FieldText(v->FileSystemName), QString("FAT"));
            QCOMPARE(FieldText(v->Label), QString("LOOPVOL"));
            QCOMPARE(v->StartSector, uint64_t(0));
            QCOMPARE(v->EndSector, uint64_t(16384));
        }
    }
    QVERIFY(volumeFound);
}

void TestDriveList::listBuildLeavesNoDescriptorOpen()
{
    // A fixed disk with an unformatted partition (its boot sector is read), a card without a table
    // (its first sector is read) and a loop device over an image: each is opened and read.
    MachineTree tree(m_dir.path() + "/closed");
    tree.addDisk("sda", "8:0", 8192, false);
    WriteAt(tree.dev("sda"), 0, Mbr({{0x0C, 2048, 4096}}));
    tree.addPartition("sda", "sda1", 1, "8:1", 2048, 4096);
    tree.addDisk("sdb", "8:16", 4096, true);
    tree.addDisk("loop0", "7:0", 4096, false);
    WriteText(tree.sys("loop0/loop/backing_file"), "/srv/images/card.img");
    // Scanning first means whatever the probing library opens once for itself is already counted
    // in before.
    LinuxDrives::Scan(tree.roots()); // the probing library's own first-use set-up
    LinuxDrives::SetRoots(tree.roots());

    const int before = OpenDescriptors();
    CCreateDiskDriveList builder;
    builder.BuildDriveList();
    int disks = 0, volumes = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next)
        ++(DiskDetailOf(e) ? disks : volumes);
    // Three disks and two volumes are expected from this tree.
    QCOMPARE(disks, 3);
    QCOMPARE(volumes, 2);
    // The list is shown for as long as the user likes: none of its devices stays open meanwhile.
    QCOMPARE(OpenDescriptors(), before);
}

void TestDriveList::detachedOrDeletedLoopDeviceGoesAway()
{
    if (Tool("losetup").isEmpty())
        QSKIP("losetup is needed");
    // Returns an empty string when losetup fails or cannot attach.
    const auto attach = [](const QString &image) {
        QProcess losetup;
        losetup.start(Tool("losetup"), {"-f", "--show", "-r", image});
        if (!losetup.waitForFinished(30000) || losetup.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    };
    // The loop device still serves `image` (another one may take its number once it is free).
    const auto backs = [](const QString &node, const QString &image) {
        QFile f("/sys/block/" + QFileInfo(node).fileName() + "/loop/backing_file");
        // The backing file must start with the image path, since a reused device number would name
        // another file.
        return f.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(f.readAll()).trimmed().startsWith(image);
    };
    // Processes that have `node` open: this one, or others (another program on the machine may
    // hold it, and keep its detach waiting, whatever this one does).
    const auto holders = [](const QString &node, bool self) {
        int count = 0;
        const QStringList pids = self
                                     ? QStringList{"self"}
                                     : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids) {
            // When counting others, this process's own pid is skipped.
            if (!self && pid == QString::number(QCoreApplication::applicationPid()))
                continue;
            const QDir fds("/proc/" + pid + "/fd");
            for (const QFileInfo &fd :
                 fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                count += fd.symLinkTarget() == node;
        }
        return count;
    };
    // Builds a fresh list and tells whether any disk entry's device-table slot has this node.
    const auto listed = [](const QString &node) {
        CCreateDiskDriveList builder;
        builder.BuildDriveList();
        for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
            const DiskDetail *d = DiskDetailOf(e);
            const auto slot = d ? DeviceTable::instance().slot(d->DriveNumber) : std::nullopt;
            if (slot && slot->path == node)
                return true;
        }
        return false;
    };
    LinuxDrives::SetRoots(DriveRoots{});

    // Detached while the drive page shows it: nothing of ours holds it, so it goes at once.
    const QString kept = m_dir.path() + "/detached.img";
    MakeSparse(kept, 4096);
    const QString node = attach(kept);
    if (node.isEmpty())
        QSKIP("this machine allows no loop device");
    // Detaches only while the device still serves this image, so a number reused by others is left
    // alone.
    auto detach = qScopeGuard([&] {
        if (backs(node, kept))
            Run("losetup", {"-d", node});
    });
    QVERIFY2(listed(node), qPrintable(node));
    // The build must leave no descriptor of this process on the node, or the detach could be kept
    // waiting.
    QCOMPARE(holders(node, true), 0);
    QVERIFY(Run("losetup", {"-d", node}));
    // The detach may wait while another process holds the node; waits up to 60 s for either
    // outcome, and the check that it is no longer listed runs only if it really went.
    QTRY_VERIFY_WITH_TIMEOUT(!backs(node, kept) || holders(node, false) > 0, 60000);
    if (!backs(node, kept))
        QVERIFY(!listed(node));

    // Its image deleted: the device still reads, but is not offered as if its image were there.
    const QString doomed = m_dir.path() + "/deleted.img";
    MakeSparse(doomed, 4096);
    const QString deletedNode = attach(doomed);
    if (deletedNode.isEmpty())
        QSKIP("this machine allows no second loop device");
    auto detachDeleted = qScopeGuard([&] {
        if (backs(deletedNode, doomed))
            Run("losetup", {"-d", deletedNode});
    });
    QVERIFY(listed(deletedNode));
    // Deleting the image while the device stays attached is enough for it to drop out of the list.
    QVERIFY(QFile::remove(doomed));
    QVERIFY(!listed(deletedNode));
}

QTEST_GUILESS_MAIN(TestDriveList)
#include "tst_drivelist.moc"
