// libFuzzer entry: whether a destination folder lies on the storage a scan reads, over a made-up
// /sys and mountinfo (SameStorage.h: the mount behind a file system without a block device, the
// whole disk of a partition, the devices below a device-mapper or md device, a loop device's
// backing file), and the partner key's INI file read from a made-up configuration folder.
//
// Input: parts as in InputParts.h. Part 0 is the source item ("dev:MAJ:MIN" or "file:<path>"),
// part 1 a device number whose storage is walked, part 2 the destination folder below the tree's
// root, part 3 a key path ("HKEY_LOCAL_MACHINE\Software\Maker\Product") and part 4 a value name;
// then three parts per file of the tree, as TreeInput.h reads them. "sys/", "mountinfo" and
// "config/" of the tree are the roots. In every part "@DEV@" stands for the device number of the
// tree's own file system and "@ROOT@" for the tree's root, so seeds reach the walk on any machine.
// Seeds come from make_storage_seeds.py; build and run: see fuzz/README.md.
//
// fuzz-max-len: 65536
// fuzz-seeds: storage

#include "InputParts.h"
#include "TreeInput.h"
#include "platform/PartnerKey.h"
#include "platform/SameStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quarvel-fuzz-storage-XXXXXX"));
    std::atexit([] { g_root.reset(); });
    return g_root->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString root = g_root->path() + QStringLiteral("/m");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    struct stat st{};
    if (::stat(QFile::encodeName(root).constData(), &st) != 0)
        return 0;
    const QByteArray ownDevice = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));

    std::vector<QByteArray> parts = SplitInputParts(data, size, 5 + 3 * 256);
    for (QByteArray &part : parts)
        part.replace("@DEV@", ownDevice).replace("@ROOT@", canonicalRoot.toUtf8());
    for (size_t i = 5; i < parts.size(); i += 3)
        tree_input::MakeEntry(root, canonicalRoot, parts[i], InputPart(parts, i + 1), InputPart(parts, i + 2));

    DriveRoots roots;
    roots.sys = root + QStringLiteral("/sys");
    roots.dev = root + QStringLiteral("/dev");
    roots.mountinfo = root + QStringLiteral("/mountinfo");
    roots.udev = root + QStringLiteral("/udev");

    const QString sourceItem = QString::fromUtf8(InputPart(parts, 0));
    const QString walked = QString::fromUtf8(InputPart(parts, 1));
    const QString destinationPart = tree_input::SafeRelativePath(InputPart(parts, 2));
    const QString destination = destinationPart.isEmpty() ? root : root + QLatin1Char('/') + destinationPart;
    QDir().mkpath(destination);

    // The walk holds the device it starts from, whatever lies below it.
    const QSet<QString> below = StorageBelow(walked, roots);
    if (!walked.isEmpty() && !below.contains(DeviceItem(walked)))
        std::abort();
    const QString device = DeviceNumberOfPath(destination, roots);
    MountSourceDevice(walked, QFileInfo(destination).canonicalFilePath(), roots);
    const bool on = DestinationOnSource(destination, sourceItem, roots);
    if (on && (sourceItem.isEmpty() || device.isEmpty()))
        std::abort();
    if (DestinationOnSource(destination, QString(), roots))
        std::abort();
    // A folder that is not there lies on nothing; a file system without a block device (proc) is
    // looked up in the mount table.
    if (DestinationOnSource(root + QStringLiteral("/missing/folder"), sourceItem, roots))
        std::abort();
    DestinationOnSource(QStringLiteral("/proc/self"), sourceItem, roots);
    // The storage item of what a scan reads: a file stands for itself.
    if (SourceStorageItem(destination) != FileItem(destination) ||
        !SourceStorageItem(root + QStringLiteral("/missing")).isEmpty())
        std::abort();

    // The partner key: its file is looked for only inside the configuration folder.
    const QString config = root + QStringLiteral("/config");
    const QString keyPath = QString::fromUtf8(InputPart(parts, 3));
    const QString ini = PartnerKeyIniPath(keyPath, {config});
    if (!ini.isEmpty() &&
        (!QDir::cleanPath(ini).startsWith(config + QLatin1Char('/')) || !ini.endsWith(QLatin1String(".ini"))))
        std::abort();
    ReadPartnerKeyValue(keyPath, QString::fromUtf8(InputPart(parts, 4)), {config});
    return 0;
}
