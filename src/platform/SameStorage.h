#pragma once

// Whether a destination folder lies on the storage a scan reads: saving found files there would
// overwrite the very blocks that hold deleted data. A destination is on a source when its file
// system lives on the source volume, on a partition of a source disk, on a device built over one
// of them (device-mapper, md), or on a loop device backed by a source image file.
//
// The block-device facts come from /sys and /proc/self/mountinfo below roots a test can point at a
// made-up tree.

#include "platform/LinuxDrives.h"

#include <QSet>
#include <QString>

// Storage items as text: "dev:MAJ:MIN" for a block device, "file:<canonical path>" for an image.
QString DeviceItem(const QString &devNumber);
QString FileItem(const QString &path);

// What a scan source is: its block device number when the path is a block node, else the
// canonical path of its image file; empty when the path does not exist.
QString SourceStorageItem(const QString &path);

// The block device ("MAJ:MIN") holding the file system of `path`. A device number with major 0
// (btrfs, FUSE, overlay) is mapped through mountinfo to the mount's source device. Empty when
// unknown.
QString DeviceNumberOfPath(const QString &path, const DriveRoots &roots);
// The mount's source device for a file system whose st_dev is `devNumber` ("0:45") and that holds
// `canonicalPath`: the longest mount point containing the path; empty when none is a block device.
QString MountSourceDevice(const QString &devNumber, const QString &canonicalPath, const DriveRoots &roots);

// The device itself, its whole disk when it is a partition, every device below it (slaves/) and
// the backing file of a loop device, followed recursively.
QSet<QString> StorageBelow(const QString &devNumber, const DriveRoots &roots);

// True when the destination lies on the source (see above).
bool DestinationOnSource(const QString &destination, const QString &sourceItem, const DriveRoots &roots);
