#pragma once

// The machine's disks and volumes as the drive list sees them, read from /sys, /dev and
// /proc/self/mountinfo, and udev's data files for disk identities and for the file systems of nodes
// this user may not open. Linux has no drive letters, so every volume gets a synthetic letter from C:
// on, in a stable order: volumes of fixed disks, of removable disks, of device-mapper and md devices,
// then optical drives; at most 24 disks and the 24 letters C: to Z: are listed. Everything here only
// reads; no command is ever sent to a disk. Every path starts at a root that tests point at a made-up
// tree.

#include "platform/BootProbe.h"

#include <QString>

#include <cstdint>
#include <vector>

struct DriveRoots
{
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
    QString mountinfo = QStringLiteral("/proc/self/mountinfo");
    QString udev = QStringLiteral("/run/udev");
};

// Drive types as the volume queries answer them (the Windows values).
enum LinuxDriveType : int
{
    DriveUnknown = 0,
    DriveNoRootDir = 1,
    DriveRemovable = 2,
    DriveFixed = 3,
    DriveRemote = 4,
    DriveCdrom = 5,
    DriveRamdisk = 6,
};

struct LinuxDisk
{
    int number = -1; // physical disk n (0..23)
    QString name;    // "sda"
    QString node;    // "<dev>/sda"
    bool removable = false;
    uint64_t sizeBytes = 0;
    uint32_t logicalBlockSize = 512;
    bool identityReadable = false; // the disk's device information could be read at all
    QString model, serial, firmware;
    uint32_t temperature = 0; // degrees Celsius, 0 when none is readable
    QString backingFile;      // a loop device's image file, "" for any other disk
};

// A volume's place on a disk, in 512-byte sectors.
struct LinuxExtent
{
    int disk = -1;
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
};

struct LinuxVolume
{
    char letter = 0; // 'C'..'Z'
    QString name;    // "sda1"
    QString node;
    int driveType = DriveUnknown;
    QString label;
    QString fileSystem; // "FAT32", "FAT", "exFAT", "NTFS", "CDFS", "UDF", others as probed, "" none
    uint64_t sizeBytes = 0;
    bool mounted = false;
    QString mountPoint;
    std::vector<LinuxExtent> extents; // empty when the volume lies on no listed disk
    bool spans = false;               // device-mapper and md volumes
    // Bytes of its node that a read of the file-system probe could not read (a failing disk): the
    // reads of the drive list built over this machine do not ask for them again.
    std::vector<ByteSpan> unreadable;
};

struct LinuxMachine
{
    std::vector<LinuxDisk> disks;     // by disk number
    std::vector<LinuxVolume> volumes; // by letter
};

namespace LinuxDrives {

// Roots used by Refresh(); the real machine's unless a test sets others.
void SetRoots(const DriveRoots &roots);
DriveRoots Roots();

// Reads the machine below the given roots. Pure enumeration: fills no table.
LinuxMachine Scan(const DriveRoots &roots);

// Scans with the current roots, keeps the result for the queries below and puts every disk and
// volume into the device table (earlier disk and volume slots are dropped; the image slot stays).
void Refresh();
// Installs a given machine the same way (tests).
void Install(const LinuxMachine &machine);
LinuxMachine Current();

// Volume queries in the shape the drive list builder asks them, over the installed machine.
// Drive strings: "C:\", NUL, "D:\", NUL ... in UTF-16, a final NUL; returns the units written
// without the final NUL, or the units needed when the buffer is too small.
uint32_t GetLogicalDriveStrings(char16_t *buffer, uint32_t units);
int GetDriveType(char letter);
// Total and free bytes: of the mounted file system, or the volume's size (free 0) when unmounted.
bool GetDiskFreeSpace(char letter, uint64_t &totalBytes, uint64_t &freeBytes);
bool GetVolumeInformation(char letter, QString &label, QString &fileSystem);
// False when the letter names no volume or the volume lies on no listed disk (optical drives).
bool GetVolumeDiskExtents(char letter, std::vector<LinuxExtent> &extents, bool &spans);
// Identity texts of disk n; false when its device information cannot be read.
bool GetDiskIdentityTexts(int disk, QString &model, QString &serial, QString &firmware,
                          uint32_t &temperature);
// Size of disk n from the system (sysfs), also when the node itself cannot be opened.
uint64_t GetDiskSizeBytes(int disk);
// The probe found bytes [offset, offset + length) of the volume of a letter, or of disk n (where
// they lie in a volume of it), unreadable.
bool VolumeBytesUnreadable(char letter, uint64_t offset, uint64_t length);
bool DiskBytesUnreadable(int disk, uint64_t offset, uint64_t length);
// Disk n, or the volume of a letter, of the installed machine; false when there is none.
bool FindDisk(int disk, LinuxDisk &out);
bool FindVolume(char letter, LinuxVolume &out);

// Parsing helpers (exposed for tests).
struct MountEntry
{
    QString devNumber; // "8:1"
    QString mountPoint;
    QString source;
};
std::vector<MountEntry> ParseMountInfo(const QByteArray &text);
// A /proc file (mountinfo and the like) read whole, up to 16 MiB.
QByteArray ReadProcFile(const QString &path);
// blkid's TYPE and VERSION as the name the volume queries report.
QString FileSystemName(const QString &type, const QString &version);

} // namespace LinuxDrives
