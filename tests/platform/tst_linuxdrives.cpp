#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/DiskImageKit.h"
#include "common/FailingReads.h"
#include "common/MachineTree.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"

namespace {
constexpr qint64 kEverySectorReads = std::numeric_limits<qint64>::min();
} // namespace

using MountList = QList<QStringList>;

class TestLinuxDrives : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        LinuxDrives::Install(LinuxMachine{});
        DeviceTable::instance().clear();
    }
    void mountInfo_data();
    void mountInfo();
    void fileSystemNames_data();
    void fileSystemNames();
    void disksAndLetters();
    void driveStringsAndQueries();
    void diskNumbersStopAt24();
    void twentyFifthLoopDeviceIsNotListed();
    void longMountTable();
    void probeFailsAwayFromTheBootSector_data();
    void probeFailsAwayFromTheBootSector();
    void unreadableStructuresLeaveTheBootSector_data();
    void unreadableStructuresLeaveTheBootSector();
    void refusedNodesTakeUdevData_data();
    void refusedNodesTakeUdevData();

private:
    void text(const QString &rel, const QByteArray &value)
    {
        const QString path = m_dir.path() + "/" + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(value + "\n");
    }
    void node(const QString &name, qint64 bytes)
    {
        QDir().mkpath(m_dir.path() + "/dev");
        QFile f(m_dir.path() + "/dev/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(bytes));
    }
    void disk(const QString &name, qulonglong sectors, bool removable = false)
    {
        text("sys/block/" + name + "/size", QByteArray::number(sectors));
        text("sys/block/" + name + "/removable", removable ? "1" : "0");
        node(name, qint64(sectors * 512));
    }
    void partition(const QString &diskName, const QString &name, int number, qulonglong start,
                   qulonglong size)
    {
        const QString dir = "sys/block/" + diskName + "/" + name;
        text(dir + "/partition", QByteArray::number(number));
        text(dir + "/start", QByteArray::number(start));
        text(dir + "/size", QByteArray::number(size));
        node(name, qint64(size * 512));
    }
    DriveRoots roots() const
    {
        DriveRoots r;
        r.sys = m_dir.path() + "/sys";
        r.dev = m_dir.path() + "/dev";
        r.mountinfo = m_dir.path() + "/mountinfo";
        r.udev = m_dir.path() + "/udev";
        return r;
    }

    QTemporaryDir m_dir;
};

void TestLinuxDrives::mountInfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<MountList>("expected"); // device number, mount point, source

    QTest::newRow("plain line") << QByteArray(
                                       "36 35 8:1 / /media/card rw,noatime master:1 - vfat /dev/sdb1 rw\n")
                                << MountList{{"8:1", "/media/card", "/dev/sdb1"}};
    QTest::newRow("escaped blank and several optional fields")
        << QByteArray("36 35 8:2 / /media/my\\040card rw shared:1 master:2 - ntfs3 /dev/sda2 rw")
        << MountList{{"8:2", "/media/my card", "/dev/sda2"}};
    QTest::newRow("no optional field")
        << QByteArray("1 0 0:5 / /dev rw - devtmpfs udev rw") << MountList{{"0:5", "/dev", "udev"}};
    QTest::newRow("truncated lines are passed over") << QByteArray("36 35 8:1 /\n\n   \n") << MountList{};
    QTest::newRow("escape at the end of a field") << QByteArray("1 0 8:3 / /mnt\\04 rw - vfat /dev/sdc rw")
                                                  << MountList{{"8:3", "/mnt\\04", "/dev/sdc"}};
}

void TestLinuxDrives::mountInfo()
{
    QFETCH(QByteArray, text);
    QFETCH(MountList, expected);
    MountList got;
    for (const auto &entry : LinuxDrives::ParseMountInfo(text))
        got << QStringList{entry.devNumber, entry.mountPoint, entry.source};
    QCOMPARE(got, expected);
}

void TestLinuxDrives::fileSystemNames_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::newRow("FAT32") << "vfat"
                           << "FAT32"
                           << "FAT32";
    QTest::newRow("FAT16") << "vfat"
                           << "FAT16"
                           << "FAT";
    QTest::newRow("FAT12") << "vfat"
                           << "FAT12"
                           << "FAT";
    QTest::newRow("exFAT") << "exfat"
                           << "1.0"
                           << "exFAT";
    QTest::newRow("NTFS") << "ntfs"
                          << ""
                          << "NTFS";
    QTest::newRow("CD") << "iso9660"
                        << ""
                        << "CDFS";
    QTest::newRow("UDF") << "udf"
                         << "1.02"
                         << "UDF";
    QTest::newRow("other as probed") << "ext4"
                                     << "1.0"
                                     << "ext4";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

void TestLinuxDrives::fileSystemNames()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, name);
    QCOMPARE(LinuxDrives::FileSystemName(type, version), name);
}

void TestLinuxDrives::disksAndLetters()
{
    // Names in an order that a plain sort gets wrong, a removable card, a loop device with, one
    // without and one with a deleted backing file, an extended container, a partition held by
    // device-mapper and the device-mapper volume on it, an NVMe disk and two optical drives.
    disk("sdaa", 4096);
    disk("sdb", 8192);
    partition("sdb", "sdb1", 1, 2048, 2048);
    partition("sdb", "sdb2", 2, 4096, 2);    // extended container
    partition("sdb", "sdb5", 5, 4160, 2048); // logical
    partition("sdb", "sdb3", 3, 6400, 1024); // held by dm-0
    text("sys/block/sdb/sdb3/holders/dm-0", "");
    disk("nvme0n1", 4096);
    disk("mmcblk0", 4096, true);
    disk("loop0", 4096);
    text("sys/block/loop0/loop/backing_file", "/srv/images/card.img");
    disk("loop1", 4096);
    // The image behind loop2 was deleted: the device is on its way out, whatever it still holds.
    disk("loop2", 4096);
    text("sys/block/loop2/loop/backing_file", "/srv/images/gone.img (deleted)");
    partition("loop2", "loop2p1", 1, 2048, 2048);
    disk("dm-0", 1024);
    QDir().mkpath(m_dir.path() + "/sys/block/dm-0/slaves/sdb3");
    disk("sr0", 0, true);
    disk("sr1", 8, true);
    disk("ram0", 4096);
    QDir().mkpath(m_dir.path() + "/udev/data");
    text("mountinfo", "");

    const LinuxMachine machine = LinuxDrives::Scan(roots());

    QStringList disks;
    for (const LinuxDisk &d : machine.disks)
        disks << QStringLiteral("%1=%2%3").arg(d.number).arg(d.name, d.removable ? " removable" : "");
    QCOMPARE(disks, (QStringList{"0=sdb", "1=sdaa", "2=nvme0n1", "3=mmcblk0 removable", "4=loop0"}));
    // Without udev data only the loop device answers for its (blank) identity.
    for (const LinuxDisk &d : machine.disks)
        QCOMPARE(d.identityReadable, d.name == QLatin1String("loop0"));
    // The image behind a loop device names it on the drive page; other disks have none.
    for (const LinuxDisk &d : machine.disks)
        QCOMPARE(d.backingFile,
                 d.name == QLatin1String("loop0") ? QString("/srv/images/card.img") : QString());

    QStringList volumes;
    for (const LinuxVolume &v : machine.volumes) {
        QString extents;
        for (const LinuxExtent &e : v.extents)
            extents += QStringLiteral(" %1@%2+%3").arg(e.disk).arg(e.startSector).arg(e.sectorCount);
        volumes << QStringLiteral("%1:%2 type%3%4%5")
                       .arg(QChar(v.letter))
                       .arg(v.name)
                       .arg(v.driveType)
                       .arg(extents, v.spans ? " spans" : "");
    }
    // Fixed disks' volumes first (only partitions, never an empty fixed disk), then the removable
    // card's unformatted volume, then device-mapper, then the optical drives. dm-0 holds no file
    // system here, so it is no volume.
    QCOMPARE(volumes, (QStringList{"C:sdb1 type3 0@2048+2048", "D:sdb5 type3 0@4160+2048",
                                   "E:mmcblk0 type2 3@0+4096", "F:sr0 type5", "G:sr1 type5"}));
}

void TestLinuxDrives::driveStringsAndQueries()
{
    LinuxMachine machine;
    LinuxDisk d;
    d.number = 1;
    d.node = "/dev/sdb";
    d.removable = true;
    d.sizeBytes = 1 << 20;
    machine.disks.push_back(d);
    LinuxVolume c;
    c.letter = 'C';
    c.node = "/dev/sdb1";
    c.driveType = DriveRemovable;
    c.fileSystem = "FAT32";
    c.label = "CARD";
    c.sizeBytes = 512 * 100;
    c.extents = {LinuxExtent{1, 63, 100}};
    LinuxVolume e;
    e.letter = 'E';
    e.node = "/dev/sr0";
    e.driveType = DriveCdrom;
    machine.volumes = {c, e};
    LinuxDrives::Install(machine);

    char16_t small[4] = {};
    QCOMPARE(LinuxDrives::GetLogicalDriveStrings(small, 4), 9u);
    char16_t strings[16];
    std::fill(std::begin(strings), std::end(strings), u'x');
    QCOMPARE(LinuxDrives::GetLogicalDriveStrings(strings, 16), 8u);
    QCOMPARE(QString::fromUtf16(strings, 9), QString::fromUtf16(u"C:\\\0E:\\\0\0", 9));

    QCOMPARE(LinuxDrives::GetDriveType('C'), int(DriveRemovable));
    QCOMPARE(LinuxDrives::GetDriveType('E'), int(DriveCdrom));
    QCOMPARE(LinuxDrives::GetDriveType('D'), int(DriveNoRootDir));
    uint64_t total = 1, free = 1;
    QVERIFY(LinuxDrives::GetDiskFreeSpace('C', total, free));
    QCOMPARE(total, uint64_t(51200));
    QCOMPARE(free, uint64_t(0));
    QVERIFY(!LinuxDrives::GetDiskFreeSpace('E', total, free));
    QCOMPARE(total, uint64_t(0));
    std::vector<LinuxExtent> extents;
    bool spans = true;
    QVERIFY(LinuxDrives::GetVolumeDiskExtents('C', extents, spans));
    QCOMPARE(extents.size(), size_t(1));
    QVERIFY(!spans);
    QVERIFY(!LinuxDrives::GetVolumeDiskExtents('E', extents, spans));

    // The device table serves the nodes, optical drives in 2048-byte units.
    const auto disk = DeviceTable::instance().disk(1);
    QVERIFY(disk && disk->path == "/dev/sdb" && disk->media == MediaKind::Removable);
    const auto optical = DeviceTable::instance().volume('E' - 'A');
    QVERIFY(optical && optical->media == MediaKind::Optical && optical->unit == 2048);
    QVERIFY(!DeviceTable::instance().disk(0));
}

void TestLinuxDrives::diskNumbersStopAt24()
{
    QTemporaryDir dir;
    for (int i = 0; i < 25; ++i) {
        const QString name = QStringLiteral("vd%1").arg(QChar('a' + i));
        QDir().mkpath(dir.path() + "/sys/block/" + name);
        QFile f(dir.path() + "/sys/block/" + name + "/size");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("100\n");
    }
    DriveRoots r;
    r.sys = dir.path() + "/sys";
    r.dev = dir.path() + "/dev";
    r.mountinfo = dir.path() + "/none";
    r.udev = dir.path() + "/none";
    const LinuxMachine machine = LinuxDrives::Scan(r);
    QCOMPARE(machine.disks.size(), size_t(24));
    QCOMPARE(machine.disks.back().name, QString("vdx"));
}

// Loop devices come after every other disk: with 23 disks, a second loop device is the 25th disk and
// is not listed, nor its volume, however often the list is read again.
void TestLinuxDrives::twentyFifthLoopDeviceIsNotListed()
{
    QTemporaryDir dir;
    MachineTree tree(dir.path());
    for (int i = 0; i < 23; ++i)
        tree.addDisk(QStringLiteral("vd%1").arg(QChar('a' + i)), QStringLiteral("252:%1").arg(16 * i), 8,
                     false);
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("loop%1").arg(i);
        tree.addDisk(name, QStringLiteral("7:%1").arg(i), 8192, false);
        WriteText(tree.sys(name + "/loop/backing_file"),
                  QByteArray("/home/user/card") + char('0' + i) + ".img");
        tree.addUdev(QStringLiteral("7:%1").arg(i), "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32");
        QVERIFY(QFile::remove(tree.dev(name)));
    }
    LinuxDrives::SetRoots(tree.roots());
    for (int refresh = 0; refresh < 2; ++refresh) {
        LinuxDrives::Refresh();
        const LinuxMachine machine = LinuxDrives::Current();
        QCOMPARE(machine.disks.size(), size_t(24));
        QCOMPARE(machine.disks.back().name, QString("loop0"));
        QStringList volumes;
        for (const LinuxVolume &v : machine.volumes)
            volumes << v.name + " " + v.fileSystem;
        QCOMPARE(volumes, QStringList{"loop0 FAT32"});
        const auto last = DeviceTable::instance().disk(DeviceTable::kMaxDisks - 1);
        QVERIFY(last && last->path == tree.dev("loop0"));
    }
    LinuxDrives::SetRoots(DriveRoots{});
}

// A machine with many mounts (containers, snaps) has a mount table far longer than one read: the
// mount that names a listed volume may stand anywhere in it, across the seams of the reads.
void TestLinuxDrives::longMountTable()
{
    disk("sdb", 8192);
    partition("sdb", "sdb1", 1, 2048, 2048);
    QByteArray table;
    for (int i = 0; table.size() < 100 * 1024; ++i)
        table += "100 1 0:" + QByteArray::number(100 + i) + " / /run/containers/layer-" +
                 QByteArray(40, 'x') + QByteArray::number(i) + " rw - overlay overlay rw\n";
    table += "36 35 8:17 / /media/my\\040card rw - vfat " + QFile::encodeName(roots().dev) + "/sdb1 rw";
    text("mountinfo", table);

    const LinuxMachine machine = LinuxDrives::Scan(roots());
    const auto card = std::find_if(machine.volumes.begin(), machine.volumes.end(),
                                   [](const LinuxVolume &v) { return v.name == "sdb1"; });
    QVERIFY(card != machine.volumes.end());
    QVERIFY(card->mounted);
    QCOMPARE(card->mountPoint, QString("/media/my card"));
}

void TestLinuxDrives::probeFailsAwayFromTheBootSector_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");   // "%1" stands for the image
    QTest::addColumn<qint64>("badAt");       // a 4 KiB page; below 0, counted back from the end
    QTest::addColumn<QString>("fileSystem"); // "" when the disk holds no volume
    QTest::addColumn<QString>("label");

    // Where a whole-device probe looks for other signatures (RAID and pool labels), 456 KiB before
    // the end, as on a failing disk whose last sectors do not read.
    constexpr qint64 kNearEnd = -456 * 1024;
    const QStringList fat32{"-F", "32", "-n", "HOLIDAY", "%1"};
    QTest::newRow("FAT32, every sector reads") << "mkfs.fat" << fat32 << kEverySectorReads << "FAT32"
                                               << "HOLIDAY";
    QTest::newRow("FAT32, a bad page near the end") << "mkfs.fat" << fat32 << kNearEnd << "FAT32"
                                                    << "HOLIDAY";
    QTest::newRow("exFAT, a bad page near the end")
        << "mkfs.exfat" << QStringList{"-L", "CARD", "%1"} << kNearEnd << "exFAT"
        << "CARD";
    QTest::newRow("NTFS, a bad page near the end")
        << "mkfs.ntfs" << QStringList{"-F", "-Q", "-q", "-L", "DISK", "%1"} << kNearEnd << "NTFS"
        << "DISK";
    // The volume's own boot sector does not read: nothing tells what it holds.
    QTest::newRow("FAT32, a bad boot sector") << "mkfs.fat" << fat32 << qint64(0) << ""
                                              << "";
    QTest::newRow("no file system, a bad page near the end") << "" << QStringList{} << kNearEnd << ""
                                                             << "";
}

// A volume whose boot sector reads is listed with its file system, label and size, whatever
// sectors elsewhere on its device fail.
void TestLinuxDrives::probeFailsAwayFromTheBootSector()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(qint64, badAt);
    QFETCH(QString, fileSystem);
    QFETCH(QString, label);
    if (!tool.isEmpty() && Tool(tool).isEmpty())
        QSKIP("the tool that makes the volume is not installed");

    QTemporaryDir dir;
    MachineTree tree(dir.path());
    constexpr uint64_t kSectors = 64 * 2048; // 64 MiB
    tree.addDisk("sdb", "8:16", kSectors, false);
    const QString image = tree.dev("sdb");
    if (!tool.isEmpty())
        QVERIFY(Run(tool, args.replaceInStrings("%1", image)));

    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(image).constData(), &st), 0);
    g_failing.device = st.st_dev;
    g_failing.inode = st.st_ino;
    g_failing.from = uint64_t(badAt < 0 ? qint64(kSectors * 512) + badAt : badAt);
    g_failing.to = g_failing.from + 4096;
    g_failing.failed = 0;
    g_failing.armed.store(badAt != kEverySectorReads, std::memory_order_release);
    const LinuxMachine machine = LinuxDrives::Scan(tree.roots());
    g_failing.armed.store(false);

    if (badAt != kEverySectorReads)
        QVERIFY2(g_failing.failed > 0, "the probe read none of the bad page: the row shows nothing");
    if (fileSystem.isEmpty()) {
        QVERIFY(machine.volumes.empty());
        return;
    }
    QCOMPARE(machine.volumes.size(), size_t(1));
    const LinuxVolume &volume = machine.volumes.front();
    QCOMPARE(volume.name, QString("sdb"));
    QCOMPARE(volume.fileSystem, fileSystem);
    QCOMPARE(volume.label, label);
    QCOMPARE(volume.sizeBytes, kSectors * 512);
}

void TestLinuxDrives::unreadableStructuresLeaveTheBootSector_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args"); // "%1" stands for the volume
    QTest::addColumn<bool>("partition");   // the volume is partition 1 of the disk, else the whole disk
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("label"); // what the boot sector itself tells

    const QStringList exfat{"-L", "CARD", "%1"};
    const QStringList ntfs{"-F", "-Q", "-q", "-L", "DISK", "%1"};
    QTest::newRow("exFAT partition, its root folder") << "mkfs.exfat" << exfat << true << "exFAT" << "";
    QTest::newRow("exFAT on the whole disk") << "mkfs.exfat" << exfat << false << "exFAT" << "";
    QTest::newRow("NTFS partition, its first file records") << "mkfs.ntfs" << ntfs << true << "NTFS" << "";
    QTest::newRow("NTFS on the whole disk") << "mkfs.ntfs" << ntfs << false << "NTFS" << "";
    QTest::newRow("FAT32 partition, its root folder")
        << "mkfs.fat" << QStringList{"-F", "32", "-n", "HOLIDAY", "%1"} << true << "FAT32" << "HOLIDAY";
    QTest::newRow("FAT16 partition, its root folder")
        << "mkfs.fat" << QStringList{"-F", "16", "-n", "HOLIDAY", "%1"} << true << "FAT" << "HOLIDAY";
}

// A volume of a walked file system whose root folder or first file records do not read (a failing
// disk) is listed from its boot sector, and the page that fails is asked for once: the probe would
// read it twice through the cache and then fail, and not list a volume on a whole disk at all.
void TestLinuxDrives::unreadableStructuresLeaveTheBootSector()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(bool, partition);
    QFETCH(QString, fileSystem);
    QFETCH(QString, label);
    if (Tool(tool).isEmpty())
        QSKIP("the tool that makes the volume is not installed");

    QTemporaryDir dir;
    MachineTree tree(dir.path());
    constexpr uint64_t kSectors = 64 * 2048; // 64 MiB
    constexpr uint64_t kStart = 2048;
    tree.addDisk("sdb", "8:16", kSectors, false);
    if (partition)
        tree.addPartition("sdb", "sdb1", 1, "8:17", kStart, kSectors - kStart);
    const QString volume = tree.dev(partition ? "sdb1" : "sdb");
    QVERIFY(Run(tool, args.replaceInStrings("%1", volume)));
    const qint64 root = RootStructureOffset(volume);
    QVERIFY(root > 0);

    QVERIFY(g_failing.Arm(volume, uint64_t(root), uint64_t(root) + 4096));
    const LinuxMachine machine = LinuxDrives::Scan(tree.roots());
    g_failing.Disarm();
    QCOMPARE(g_failing.failed.load(), 1);

    QCOMPARE(machine.volumes.size(), size_t(1));
    const LinuxVolume &listed = machine.volumes.front();
    QCOMPARE(listed.name, partition ? QString("sdb1") : QString("sdb"));
    QCOMPARE(listed.fileSystem, fileSystem);
    QCOMPARE(listed.label, label);
    // The reads of the list built over this machine leave the page alone.
    LinuxDrives::Install(machine);
    QVERIFY(LinuxDrives::VolumeBytesUnreadable('C', uint64_t(root), 512));
    QVERIFY(!LinuxDrives::VolumeBytesUnreadable('C', 0, 512));
    const uint64_t onDisk = (partition ? kStart * 512 : 0) + uint64_t(root);
    QVERIFY(LinuxDrives::DiskBytesUnreadable(0, onDisk, 512));
    QVERIFY(!LinuxDrives::DiskBytesUnreadable(0, onDisk + (1 << 20), 512));
    QVERIFY(!LinuxDrives::DiskBytesUnreadable(1, onDisk, 512));
}

void TestLinuxDrives::refusedNodesTakeUdevData_data()
{
    QTest::addColumn<QString>("diskName"); // "sdb", or "loop0" over an image
    QTest::addColumn<int>("partitions");   // 0 (a volume on the whole disk), 1 or 2
    QTest::addColumn<bool>("nodesThere");  // false: the nodes are missing, not refused
    QTest::addColumn<QStringList>("udev"); // "<major:minor>=<data file>"
    QTest::addColumn<QStringList>("volumes");

    // "?": the file system is not known. The disk: 8192 sectors; partition 1 at 2048 (2048 sectors),
    // partition 2 at 4096 (4096 sectors).
    const QString fat32 = "E:ID_FS_TYPE=vfat\nE:ID_FS_USAGE=filesystem\nE:ID_FS_VERSION=FAT32\n";
    QTest::newRow("udev has type and label")
        << "sdb" << 1 << true
        << QStringList{"8:17=" + fat32 + "E:ID_FS_LABEL=HOLIDAY_PICS\nE:ID_FS_LABEL_ENC=HOLIDAY\\x20PICS"}
        << QStringList{"C:sdb1 FAT32 [HOLIDAY PICS] 1048576"};
    QTest::newRow("udev has type only")
        << "sdb" << 1 << true << QStringList{"8:17=E:ID_FS_TYPE=exfat\nE:ID_FS_VERSION=1.0"}
        << QStringList{"C:sdb1 exFAT [] 1048576"};
    QTest::newRow("udev has the plain label only")
        << "sdb" << 1 << true << QStringList{"8:17=E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL=DISK"}
        << QStringList{"C:sdb1 NTFS [DISK] 1048576"};
    // A device with many links: its file system stands far into udev's file.
    QTest::newRow("udev's file runs past 4 KiB")
        << "sdb" << 1 << true
        << QStringList{"8:17=" +
                       QString("S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1\n")
                           .repeated(80) +
                       fat32}
        << QStringList{"C:sdb1 FAT32 [] 1048576"};
    QTest::newRow("no udev data") << "sdb" << 1 << true << QStringList{}
                                  << QStringList{"C:sdb1 ? [] 1048576"};
    QTest::newRow("a whole disk with partitions")
        << "sdb" << 2 << true
        << QStringList{"8:16=E:DEVTYPE=disk\nE:ID_PART_TABLE_TYPE=dos",
                       "8:17=" + fat32 + "E:ID_FS_LABEL_ENC=CARD"}
        << QStringList{"C:sdb1 FAT32 [CARD] 1048576", "D:sdb2 ? [] 2097152"};
    // Udev keeps UTF-8 as it is and escapes the blank.
    QTest::newRow("a loop device") << "loop0" << 0 << true
                                   << QStringList{"7:0=" + fat32 + "E:ID_FS_LABEL_ENC=Фото\\x202024"}
                                   << QStringList{"C:loop0 FAT32 [Фото 2024] 4194304"};
    // Nothing tells what the disk holds: its volume is listed, of unknown file system.
    QTest::newRow("a loop device, no udev data")
        << "loop0" << 0 << true << QStringList{} << QStringList{"C:loop0 ? [] 4194304"};
    // Udev probed the disk and found no file system: no volume, as root sees it.
    QTest::newRow("a whole disk udev found blank")
        << "sdb" << 0 << true << QStringList{"8:16=E:DEVTYPE=disk"} << QStringList{};
    // A disk of another container: sysfs shows it, its node is not there.
    QTest::newRow("a whole disk without its node") << "sdb" << 0 << false << QStringList{} << QStringList{};
}

// A user outside the disk group may not open the nodes: the volumes are listed from sysfs, with
// what udev probed when they appeared, and a scan of them fails saying why.
void TestLinuxDrives::refusedNodesTakeUdevData()
{
    QFETCH(QString, diskName);
    QFETCH(int, partitions);
    QFETCH(bool, nodesThere);
    QFETCH(QStringList, udev);
    QFETCH(QStringList, volumes);

    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther |
                                                  QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    MachineTree tree(dir.path());
    const bool loop = diskName.startsWith("loop");
    const QString major = loop ? "7" : "8";
    tree.addDisk(diskName, major + ":" + (loop ? "0" : "16"), 8192, false);
    if (loop)
        WriteText(tree.sys(diskName + "/loop/backing_file"), "/home/user/card.img");
    const QString partPrefix = loop ? diskName + "p" : diskName;
    const uint64_t starts[] = {2048, 4096}, sizes[] = {2048, 4096};
    for (int i = 0; i < partitions; ++i)
        tree.addPartition(diskName, partPrefix + QString::number(i + 1), i + 1,
                          major + ":" + QString::number((loop ? 1 : 17) + i), starts[i], sizes[i]);
    for (const QString &entry : udev)
        tree.addUdev(entry.section('=', 0, 0), entry.section('=', 1).toUtf8());
    QStringList nodes{tree.dev(diskName)};
    for (int i = 0; i < partitions; ++i)
        nodes << tree.dev(partPrefix + QString::number(i + 1));
    for (const QString &node : nodes)
        QVERIFY(nodesThere ? QFile::setPermissions(node, {}) : QFile::remove(node));

    AsNobody nobody;
    const QByteArray diskNode = QFile::encodeName(tree.dev(diskName));
    const int fd = ::open(diskNode.constData(), O_RDONLY);
    const int refused = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (nodesThere && refused != EACCES)
        QSKIP("this user opens a node of mode 0");
    const LinuxMachine machine = LinuxDrives::Scan(tree.roots());

    QCOMPARE(machine.disks.size(), size_t(1));
    QCOMPARE(machine.disks.front().sizeBytes, uint64_t(8192 * 512));
    QStringList got;
    for (const LinuxVolume &v : machine.volumes)
        got << QStringLiteral("%1:%2 %3 [%4] %5")
                   .arg(QChar(v.letter))
                   .arg(v.name, v.fileSystem.isEmpty() ? "?" : v.fileSystem, v.label)
                   .arg(v.sizeBytes);
    QCOMPARE(got, volumes);
    for (const LinuxVolume &v : machine.volumes)
        QCOMPARE(v.extents.size(), size_t(1));

    // Reading the disk, as a scan of any of its volumes does, fails and tells why.
    LinuxDrives::Install(machine);
    int error = 0;
    QVERIFY(!DeviceTable::instance().openSource(0x80, &error));
    QCOMPARE(error, nodesThere ? EACCES : ENOENT);
}

QTEST_GUILESS_MAIN(TestLinuxDrives)
#include "tst_linuxdrives.moc"
