#pragma once

// A made-up machine for the tests that list drives: sysfs entries, device nodes (image files) and
// mountinfo below a folder, for LinuxDrives::SetRoots.

#include "platform/LinuxDrives.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>

// A made-up machine of block devices (sysfs entries and image files as device nodes).
class SmallMachine
{
public:
    explicit SmallMachine(const QString &root)
    {
        roots.sys = root + "/sys";
        roots.dev = root + "/dev";
        roots.mountinfo = root + "/mountinfo";
        roots.udev = root + "/udev";
        QDir().mkpath(roots.sys + "/block");
        QDir().mkpath(roots.dev);
        QDir().mkpath(roots.udev + "/data");
        write(roots.mountinfo, "22 1 0:21 / /proc rw,nosuid - proc proc rw");
    }
    // A disk whose node is `node` (an existing image file) or a new sparse file of `sectors`.
    void addDisk(const QString &name, const QString &devNumber, uint64_t sectors, bool removable,
                 const QString &node = {})
    {
        const QString dir = roots.sys + "/block/" + name;
        write(dir + "/size", QByteArray::number(qulonglong(sectors)));
        write(dir + "/removable", removable ? "1" : "0");
        write(dir + "/dev", devNumber.toLatin1());
        write(dir + "/queue/logical_block_size", "512");
        QDir().mkpath(dir + "/device");
        const QString dev = roots.dev + "/" + name;
        if (!node.isEmpty()) {
            QFile::copy(node, dev);
        } else {
            QFile f(dev);
            if (f.open(QIODevice::WriteOnly))
                f.resize(qint64(sectors * 512));
        }
    }
    // A partition of disk `disk` from sector `start`, its node `node` (an existing image file) or a
    // new sparse file.
    void addPartition(const QString &disk, const QString &name, int number, const QString &devNumber,
                      uint64_t start, uint64_t sectors, const QString &node = {})
    {
        const QString dir = roots.sys + "/block/" + disk + "/" + name;
        write(dir + "/partition", QByteArray::number(number));
        write(dir + "/start", QByteArray::number(qulonglong(start)));
        write(dir + "/size", QByteArray::number(qulonglong(sectors)));
        write(dir + "/dev", devNumber.toLatin1());
        const QString dev = roots.dev + "/" + name;
        if (!node.isEmpty()) {
            QFile::copy(node, dev);
        } else {
            QFile f(dev);
            if (f.open(QIODevice::WriteOnly))
                f.resize(qint64(sectors * 512));
        }
    }
    DriveRoots roots;

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text + "\n");
    }
};
