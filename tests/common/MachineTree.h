#pragma once

// A made-up machine for the drive list: /sys, /dev (image files), mountinfo and udev data below one
// folder, which LinuxDrives reads instead of the real ones (LinuxDrives::SetRoots).

#include "platform/LinuxDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/fsuid.h>

#include <cstdint>

inline void WriteText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text + "\n");
}

// A sparse file of `sectors` 512-byte sectors.
inline void MakeSparse(const QString &path, uint64_t sectors)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QVERIFY(f.resize(qint64(sectors * 512)));
}

inline void WriteAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The machine: disks and partitions as sysfs folders and image files, mounts, udev data.
class MachineTree
{
public:
    explicit MachineTree(const QString &root)
        : m_root(root)
    {
        m_roots.sys = root + "/sys";
        m_roots.dev = root + "/dev";
        m_roots.mountinfo = root + "/mountinfo";
        m_roots.udev = root + "/udev";
        QDir().mkpath(m_roots.sys + "/block");
        QDir().mkpath(m_roots.dev);
        QDir().mkpath(m_roots.udev + "/data");
        WriteText(m_roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw");
    }

    const DriveRoots &roots() const { return m_roots; }
    QString sys(const QString &rel) const { return m_roots.sys + "/block/" + rel; }
    QString dev(const QString &name) const { return m_roots.dev + "/" + name; }

    void addDisk(const QString &name, const QString &devNumber, uint64_t sectors, bool removable)
    {
        WriteText(sys(name + "/size"), QByteArray::number(qulonglong(sectors)));
        WriteText(sys(name + "/removable"), removable ? "1" : "0");
        WriteText(sys(name + "/dev"), devNumber.toLatin1());
        WriteText(sys(name + "/queue/logical_block_size"), "512");
        QDir().mkpath(sys(name + "/device"));
        if (sectors)
            MakeSparse(dev(name), sectors);
    }
    void addPartition(const QString &disk, const QString &name, int number, const QString &devNumber,
                      uint64_t start, uint64_t sectors)
    {
        const QString dir = disk + "/" + name;
        WriteText(sys(dir + "/partition"), QByteArray::number(number));
        WriteText(sys(dir + "/start"), QByteArray::number(qulonglong(start)));
        WriteText(sys(dir + "/size"), QByteArray::number(qulonglong(sectors)));
        WriteText(sys(dir + "/dev"), devNumber.toLatin1());
        MakeSparse(dev(name), sectors);
    }
    void addMount(const QString &devNumber, const QString &mountPoint)
    {
        QFile f(m_roots.mountinfo);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QStringLiteral("40 1 %1 / %2 rw,relatime shared:1 - vfat /dev/x rw\n")
                    .arg(devNumber, mountPoint)
                    .toUtf8());
    }
    void addUdev(const QString &devNumber, const QByteArray &lines)
    {
        WriteText(m_roots.udev + "/data/b" + devNumber, lines);
    }

private:
    QString m_root;
    DriveRoots m_roots;
};

// Root opens every node. While one lives, this thread is checked for file access as "nobody", so a
// node of mode 0 refuses it with EACCES as a disk's node refuses a user outside the disk group. The
// machine's folders must let others in (MachineTree's do, below a root folder of mode 0755).
class AsNobody
{
public:
    AsNobody()
        : m_gid(::setfsgid(65534))
        , m_uid(::setfsuid(65534))
    {
    }
    ~AsNobody()
    {
        ::setfsuid(m_uid);
        ::setfsgid(m_gid);
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

private:
    int m_gid, m_uid;
};
