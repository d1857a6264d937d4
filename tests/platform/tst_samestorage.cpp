// Whether a destination lies on the storage a scan reads, over a made-up /sys and mountinfo.

#include "platform/SameStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes missing parent folders first and reports success only when the file opens and every byte
// goes out; a failed mkpath shows up as a failed open.
bool Write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Creates the parent folders, then a symbolic link at path pointing to target; the target does not
// have to exist.
bool Link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return QFile::link(target, path);
}

} // namespace

class TestSameStorage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Points the code under test at the fake sys tree and mountinfo file; realDestination uses a
    // default DriveRoots for the running system instead.
    DriveRoots m_roots;

private slots:
    void initTestCase()
    {
        const QString sys = m_root.filePath("sys");
        // The fake tree follows the /sys layout: each device folder holds a dev file with its
        // number, partitions are subfolders with a partition file, dm-0 lists sda2 under slaves,
        // and loop0 names its backing file.
        const QString disk = sys + "/devices/pci0/block/sda";
        QVERIFY(Write(disk + "/dev", "8:0\n"));
        QVERIFY(Write(disk + "/sda1/dev", "8:1\n") && Write(disk + "/sda1/partition", "1\n"));
        QVERIFY(Write(disk + "/sda2/dev", "8:2\n") && Write(disk + "/sda2/partition", "2\n"));
        const QString dm = sys + "/devices/virtual/block/dm-0";
        QVERIFY(Write(dm + "/dev", "253:0\n"));
        // The slaves link ties dm-0 to sda2, and sda2's place inside sda's folder then ties it to
        // the whole disk.
        QVERIFY(Link(disk + "/sda2", dm + "/slaves/sda2"));
        const QString loop = sys + "/devices/virtual/block/loop0";
        QVERIFY(Write(loop + "/dev", "7:0\n") && Write(loop + "/loop/backing_file", "/images/card.img\n"));
        QVERIFY(Write(loop + "/loop0p1/dev", "259:0\n") && Write(loop + "/loop0p1/partition", "1\n"));
        const struct
        {
            const char *number;
            QString dir;
            const char *name;
        } nodes[] = {{"8:0", disk, "sda"},          {"8:1", disk + "/sda1", "sda1"}, {"8:2", disk + "/sda2", "sda2"},
                     {"253:0", dm, "dm-0"},         {"7:0", loop, "loop0"},          {"259:0", loop + "/loop0p1", "loop0p1"}};
        // Each device is linked both by number under dev/block and by name under class/block, so a
        // lookup by either one reaches the same device folder.
        for (const auto &n : nodes) {
            QVERIFY(Link(n.dir, sys + "/dev/block/" + n.number));
            QVERIFY(Link(n.dir, sys + "/class/block/" + n.name));
        }
        m_roots.sys = sys;
        m_roots.mountinfo = m_root.filePath("mountinfo");
        // Mounts 36 and 38 share file-system number 0:45 and the source /dev/dm-0, with 38
        // mounting its /sub; mount 37 is FUSE and has no /dev source.
        QVERIFY(Write(m_roots.mountinfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                         "36 22 0:45 / /mnt/data rw shared:1 - btrfs /dev/dm-0 rw\n"
                                         "37 36 0:46 / /mnt/data/inner rw - fuse.sshfs host:/x rw\n"
                                         "38 22 0:45 /sub /mnt/other rw - btrfs /dev/dm-0 rw\n"));
    }

    void below_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("items");
        // StorageBelow returns the device itself plus everything beneath it as dev: or file:
        // items: a partition adds its disk, device-mapper adds its slaves and their disks, and a
        // loop device adds its backing file.
        QTest::newRow("partition and its disk") << "8:1" << QStringList{"dev:8:1", "dev:8:0"};
        QTest::newRow("whole disk") << "8:0" << QStringList{"dev:8:0"};
        QTest::newRow("device-mapper over a partition")
            << "253:0" << QStringList{"dev:253:0", "dev:8:2", "dev:8:0"};
        QTest::newRow("partition of a loop device")
            << "259:0" << QStringList{"dev:259:0", "dev:7:0", "file:/images/card.img"};
        // A number with no folder in the tree is still returned as its own item.
        QTest::newRow("unknown") << "9:9" << QStringList{"dev:9:9"};
    }
    void below()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, items);
        const QSet<QString> found = StorageBelow(device, m_roots);
        QCOMPARE(found, QSet<QString>(items.begin(), items.end()));
    }

    void mountSources_data()
    {
        QTest::addColumn<QString>("dev");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("device");
        // MountSourceDevice maps a file-system number and a path to the block device behind the
        // mount that holds the path: /mnt/data/photos lies in mount 36, whose source dm-0 has
        // number 253:0.
        QTest::newRow("btrfs subfolder") << "0:45" << "/mnt/data/photos" << "253:0";
        QTest::newRow("second mount of the same file system") << "0:45" << "/mnt/other/x" << "253:0";
        QTest::newRow("FUSE has no block device") << "0:46" << "/mnt/data/inner/x" << "";
        // mount 37 is nested inside 36 but has its own number, 0:46, and no block source, so a
        // path below it yields an empty string.
        QTest::newRow("path outside the mount") << "0:45" << "/home/user" << "";
        // /mnt/database begins with the text /mnt/data but does not lie below it, so no mount
        // matches.
        QTest::newRow("prefix is not a parent") << "0:45" << "/mnt/database" << "";
    }
    void mountSources()
    {
        QFETCH(QString, dev);
        QFETCH(QString, path);
        QTEST(MountSourceDevice(dev, path, m_roots), "device");
    }

    // mountinfo is read up to a bound far above any real table (16 MiB), as the drive list reads
    // it; a mount listed past it is not seen, however far the file goes on.
    void mountInfoBound_data()
    {
        QTest::addColumn<qint64>("lineAt");
        QTest::addColumn<QString>("device");
        QTest::newRow("line at the start") << qint64(0) << "253:0";
        // The newline lands at byte 16777136 and the 46-byte entry ends at 16777184, before 16 MiB
        // (16777216), so the entry is still read.
        QTest::newRow("line just before the bound") << qint64((16 << 20) - 80) << "253:0";
        // At 16 MiB the newline sits on the bound itself and the entry starts past it, so it is
        // not seen.
        QTest::newRow("line past the bound") << qint64(16 << 20) << "";
        QTest::newRow("line past a hole of 3 GiB") << (qint64(3) << 30) << "";
    }
    void mountInfoBound()
    {
        QFETCH(qint64, lineAt);
        QFETCH(QString, device);
        DriveRoots roots = m_roots;
        QTemporaryDir dir;
        roots.mountinfo = dir.filePath("mountinfo");
        QFile f(roots.mountinfo);
        // Rows below 32 MiB write their blanks in full; the 3 GiB row seeks instead, so the test
        // only writes the entry after the gap.
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One line of blanks up to the mount's line (a hole of zeros when it lies far in).
        if (lineAt > 0 && lineAt < (32 << 20))
            QVERIFY(f.write(QByteArray(lineAt, ' ')) == lineAt);
        else if (lineAt > 0)
            QVERIFY(f.seek(lineAt));
        // The leading newline ends the blank run, so the mount entry starts a line of its own at
        // lineAt + 1.
        QVERIFY(f.write("\n36 22 0:45 / /mnt/data rw - btrfs /dev/dm-0 rw\n") > 0);
        f.close();
        QCOMPARE(MountSourceDevice("0:45", "/mnt/data/photos", roots), device);
    }

    // The real file system of a temporary folder against sources that are and are not it.
    void realDestination()
    {
        QTemporaryDir dest;
        const DriveRoots real;
        // An empty result means the device of the temporary folder could not be found, and the
        // test is skipped rather than failed.
        const QString device = DeviceNumberOfPath(dest.path(), real);
        if (device.isEmpty())
            QSKIP("the temporary folder's device is not known here");
        // The destination lies on its own device; an image file inside it is a file item, not that
        // device; an empty source is not matched.
        QVERIFY(DestinationOnSource(dest.path(), DeviceItem(device), real));
        QVERIFY(!DestinationOnSource(dest.path(), FileItem(dest.filePath("image.img")), real));
        QVERIFY(!DestinationOnSource(dest.path(), QString(), real));
        // SourceStorageItem turns an existing path into its file item and a missing path into an
        // empty string.
        QCOMPARE(SourceStorageItem(m_roots.mountinfo), FileItem(m_roots.mountinfo));
        QVERIFY(SourceStorageItem(m_root.filePath("missing")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSameStorage)
#include "tst_samestorage.moc"
