/*
 * Decides whether a destination path's file system lies on the storage a scan source reads, by
 * turning both into text items and comparing them. SourceStorageItem gives the source's item.
 * DeviceNumberOfPath finds the destination's block device, going through mountinfo when the device
 * number has major 0. StorageBelow walks sysfs from that device to its whole disk, its slaves and
 * any loop backing file. DestinationOnSource then tests whether the source item is among them.
 */
#include "platform/SameStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QString ReadLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 4096 bytes and trims them. A missing or unreadable file gives empty text,
    // which every caller takes as "no such fact".
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString DevNumber(dev_t dev)
{
    return QStringLiteral("%1:%2").arg(major(dev)).arg(minor(dev));
}

void Collect(const QString &devNumber, const DriveRoots &roots, QSet<QString> &items, int depth)
{
    // The seen-check and the depth cap of 16 stop the walk on a device already visited, so a cycle
    // in the links cannot recurse without end.
    if (devNumber.isEmpty() || depth > 16 || items.contains(DeviceItem(devNumber)))
        return;
    items.insert(DeviceItem(devNumber));
    // The dev/block entry is a link into the device's own sysfs folder. Resolving it lets
    // "/../dev" below reach the parent disk rather than the link's folder.
    const QString dir = QFileInfo(roots.sys + QStringLiteral("/dev/block/") + devNumber).canonicalFilePath();
    if (dir.isEmpty())
        return;
    // Only a partition's folder has a "partition" file. Its parent folder is the whole disk, so
    // 8:1 adds 8:0.
    if (QFileInfo::exists(dir + QStringLiteral("/partition")))
        Collect(ReadLine(dir + QStringLiteral("/../dev")), roots, items, depth + 1);
    // Gives a loop device's image the same "file:" form SourceStorageItem gives that image, so the
    // two compare equal.
    const QString backing = ReadLine(dir + QStringLiteral("/loop/backing_file"));
    if (!backing.isEmpty())
        items.insert(FileItem(backing));
    const QDir slaves(dir + QStringLiteral("/slaves"));
    for (const QString &slave : slaves.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        Collect(ReadLine(slaves.filePath(slave) + QStringLiteral("/dev")), roots, items, depth + 1);
}

} // namespace

QString DeviceItem(const QString &devNumber)
{
    return QStringLiteral("dev:") + devNumber;
}

QString FileItem(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form, so the cleaned text is used and still
    // compares as text.
    return QStringLiteral("file:") + (canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
}

QString SourceStorageItem(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // For a block node, st_rdev is the device the node stands for; st_dev would be the device
    // holding /dev.
    if (S_ISBLK(st.st_mode))
        return DeviceItem(DevNumber(st.st_rdev));
    return FileItem(path);
}

QString MountSourceDevice(const QString &devNumber, const QString &canonicalPath, const DriveRoots &roots)
{
    QString best;
    qsizetype bestLength = -1;
    for (const LinuxDrives::MountEntry &m : LinuxDrives::ParseMountInfo(LinuxDrives::ReadProcFile(roots.mountinfo))) {
        if (m.devNumber != devNumber)
            continue;
        const QString point = QDir::cleanPath(m.mountPoint);
        // "/" contains every path. For /home/a/x with mounts at / and /home, /home is longer and
        // wins.
        const bool inside = canonicalPath == point || point == QLatin1String("/") ||
                            canonicalPath.startsWith(point + QLatin1Char('/'));
        // Sources that are not paths, such as "tmpfs", are skipped. An equally long later match
        // does not replace an earlier one.
        if (!inside || point.size() <= bestLength || !m.source.startsWith(QLatin1Char('/')))
            continue;
        // Source /dev/sda1 is looked up as class/block/sda1/dev by its file name alone, giving
        // e.g. "8:1".
        const QString number = ReadLine(roots.sys + QStringLiteral("/class/block/") +
                                        QFileInfo(m.source).fileName() + QStringLiteral("/dev"));
        if (number.isEmpty())
            continue;
        best = number;
        bestLength = point.size();
    }
    return best;
}

QString DeviceNumberOfPath(const QString &path, const DriveRoots &roots)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (major(st.st_dev) != 0)
        return DevNumber(st.st_dev);
    return MountSourceDevice(DevNumber(st.st_dev), QFileInfo(path).canonicalFilePath(), roots);
}

QSet<QString> StorageBelow(const QString &devNumber, const DriveRoots &roots)
{
    QSet<QString> items;
    Collect(devNumber, roots, items, 0);
    return items;
}

bool DestinationOnSource(const QString &destination, const QString &sourceItem, const DriveRoots &roots)
{
    // An empty source item, a source that did not exist, never counts as matching.
    if (sourceItem.isEmpty())
        return false;
    const QString device = DeviceNumberOfPath(destination, roots);
    if (device.isEmpty())
        return false;
    return StorageBelow(device, roots).contains(sourceItem);
}
