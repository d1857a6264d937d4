#include "platform/LinuxDrives.h"

#include "platform/BootProbe.h"
#include "platform/DeviceTable.h"
#include "platform/FailedSectors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <blkid.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <optional>

namespace {

QMutex g_lock;
DriveRoots g_roots;
LinuxMachine g_machine;

constexpr int kMaxDisks = 24;
constexpr int kFirstLetter = 'C';
constexpr int kLastLetter = 'Z';
// A sysfs text file is a line or a few; anything longer is not one of ours.
constexpr qint64 kMaxSysfsText = 4096;
// Udev's data file of one device: its links, properties and tags.
constexpr qint64 kMaxUdevData = 256 * 1024;

QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxSysfsText);
}

// Sysfs counts in 512-byte sectors whatever the device's own sector size.
uint64_t SectorBytes(uint64_t sectors)
{
    return sectors > UINT64_MAX / 512 ? UINT64_MAX : sectors * 512;
}

QString ReadText(const QString &path)
{
    return QString::fromUtf8(ReadSmallFile(path)).trimmed();
}

uint64_t ReadNumber(const QString &path, bool *ok = nullptr)
{
    bool parsed = false;
    const uint64_t value = ReadText(path).toULongLong(&parsed);
    if (ok)
        *ok = parsed;
    return parsed ? value : 0;
}

// Disks first by family, then in natural order ("sdb" before "sdaa", "nvme0n2" before "nvme0n10").
int FamilyRank(const QString &name)
{
    static const char *const families[] = {"sd", "hd", "vd", "xvd", "nvme", "mmcblk", "loop"};
    for (int i = 0; i < int(std::size(families)); ++i)
        if (name.startsWith(QLatin1String(families[i])))
            return i;
    return int(std::size(families));
}

bool NaturalLess(const QString &a, const QString &b)
{
    if (FamilyRank(a) != FamilyRank(b))
        return FamilyRank(a) < FamilyRank(b);
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

bool IsWholeDiskName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(sd[a-z]+|hd[a-z]+|vd[a-z]+|xvd[a-z]+|nvme[0-9]+n[0-9]+|mmcblk[0-9]+|loop[0-9]+)$"));
    return pattern.match(name).hasMatch();
}

bool IsOpticalName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^sr[0-9]+$"));
    return pattern.match(name).hasMatch();
}

bool IsSpanningName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(dm-[0-9]+|md[0-9]+)$"));
    return pattern.match(name).hasMatch();
}

struct ProbeResult
{
    bool opened = false;
    int openError = 0; // errno of the node's open when it did not open
    // The node refuses this user and udev keeps no data on it: what it holds is not known here.
    bool unknown = false;
    QString type, version, label;
    // What a read of the probe could not read: no read of the same build asks for it again.
    std::vector<ByteSpan> unreadable;
};

// The file systems the scanners walk, as libblkid names them.
const char *const kWalkedTypes[] = {"vfat", "exfat", "ntfs", nullptr};
// libblkid's answer when two signatures contradict each other.
constexpr int kProbeAmbiguous = -2;

// One probe of a node, of every signature libblkid knows or (`types`) of those alone. Returns
// libblkid's answer: 0 found, 1 nothing found, below 0 ambiguous or a failed read.
int RunProbe(const QByteArray &node, const char *const *types, ProbeResult &result)
{
    blkid_probe probe = blkid_new_probe_from_filename(node.constData());
    if (!probe) {
        // libblkid does not say why; the open it failed on, made again, does.
        const int fd = ::open(node.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        result.openError = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    result.opened = true;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe, 0);
    if (types)
        blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, const_cast<char **>(types));
    const int answer = blkid_do_safeprobe(probe);
    if (answer == 0) {
        const char *value = nullptr;
        size_t length = 0;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0 && value)
            result.type = QString::fromUtf8(value);
        if (blkid_probe_lookup_value(probe, "VERSION", &value, &length) == 0 && value)
            result.version = QString::fromUtf8(value);
        if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value)
            result.label = QString::fromUtf8(value);
    }
    blkid_free_probe(probe);
    return answer;
}

// Reads the file-system signature of a node or image file of `volumeBytes` bytes (0: not known);
// nothing when it cannot be opened. A disc (`optical`) holds no file system the scanners walk.
ProbeResult ProbeFileSystem(const QString &node, uint64_t volumeBytes, bool optical)
{
    ProbeResult result;
    // The boot sector, and where the probe would read the label of a walked file system, first: a
    // probe that meets a failing sector reads it twice through the cache and then fails as a whole.
    // Where one of them fails, the volume is told by its boot sector alone.
    const BootProbe boot = optical ? BootProbe{} : ProbeBootSector(node, volumeBytes);
    result.unreadable = boot.unreadable;
    auto fromBootSector = [&] {
        result.type = boot.facts.type;
        result.version = boot.facts.version;
        result.label = boot.facts.label;
    };
    if (boot.opened && boot.readsFailed) {
        result.opened = true;
        fromBootSector();
        return result;
    }
    using FailedSectors::Probe;
    const QByteArray path = QFile::encodeName(node);
    // The probe looks for signatures all over the device, its last sectors too, through the cache,
    // and one read that fails anywhere (a failing disk) fails all of it. It is not run over a volume
    // a read of which failed in this run of the program (this probe's, a scan's, a preview's), nor
    // where it failed before. The file systems the scanners walk are then asked for by themselves,
    // which read their own boot sector and structures alone (the pages read above), and failing that,
    // the boot sector tells. A device that holds no file system or two at once answers as before.
    const uint64_t bytes = volumeBytes ? volumeBytes : UINT64_MAX;
    const bool failing = boot.opened && (boot.tableFailed || FailedSectors::KnowsBytes(boot.place, 0, bytes));
    if (!failing) {
        const int answer = RunProbe(path, nullptr, result);
        if (answer >= 0 || answer == kProbeAmbiguous)
            return result;
        FailedSectors::NoteProbeFailed(boot.place, bytes, Probe::Every);
    }
    result.opened = result.opened || boot.opened;
    if (boot.facts.type.isEmpty())
        return result;
    if (FailedSectors::ProbeFailed(boot.place, bytes, Probe::Walked)) {
        fromBootSector();
        return result;
    }
    const int answer = RunProbe(path, kWalkedTypes, result);
    if (answer < 0)
        FailedSectors::NoteProbeFailed(boot.place, bytes, Probe::Walked);
    if (answer != 0)
        fromBootSector();
    return result;
}

QString UnescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// Udev's data file of a block device ("<udev>/data/b<major>:<minor>"), readable by every user; null
// when udev keeps none (no udev runs, as in most containers, or the device number is unknown). A disk
// with many links and properties runs past a few KiB.
QByteArray ReadUdevData(const DriveRoots &roots, const QString &sysDir)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+:[0-9]+$"));
    const QString devNumber = ReadText(sysDir + QStringLiteral("/dev"));
    if (!number.match(devNumber).hasMatch())
        return {};
    QFile file(roots.udev + QStringLiteral("/data/b") + devNumber);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.read(kMaxUdevData);
    return data.isNull() ? QByteArray("") : data;
}

// Udev's property of a block device: an "E:KEY=value" line of its data file, as bytes.
QByteArray UdevValue(const QByteArray &data, const char *key)
{
    const QByteArray prefix = QByteArray("E:") + key + '=';
    for (const QByteArray &line : data.split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return {};
}

QString UdevProperty(const QByteArray &data, const char *key)
{
    return QString::fromUtf8(UdevValue(data, key));
}

// Udev's "_ENC" values keep UTF-8 as it is and escape blanks and other bytes as \xHH.
QString DecodeUdevText(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int code = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out).trimmed();
}

// The file system of a volume. A node this user may not open (no permission on disks) is told by
// what udev probed when the device appeared, as desktop disk tools show it to every user.
ProbeResult ProbeVolume(const DriveRoots &roots, const QString &node, const QString &sysDir,
                        uint64_t volumeBytes, bool optical = false)
{
    ProbeResult probe = ProbeFileSystem(node, volumeBytes, optical);
    if (probe.opened)
        return probe;
    const QByteArray udev = ReadUdevData(roots, sysDir);
    if (udev.isNull()) {
        // A node whose permissions refuse this user holds a volume root sees, of unknown file system
        // here. A node that is not there, or that the system keeps from everyone (EPERM: a device
        // of the host in a container), tells nothing.
        probe.unknown = probe.openError == EACCES;
        return probe;
    }
    probe.type = UdevProperty(udev, "ID_FS_TYPE");
    probe.version = UdevProperty(udev, "ID_FS_VERSION");
    probe.label = DecodeUdevText(UdevValue(udev, "ID_FS_LABEL_ENC"));
    // The plain label has its blanks made "_"; only older udev versions keep no encoded one.
    if (probe.label.isEmpty())
        probe.label = UdevProperty(udev, "ID_FS_LABEL");
    return probe;
}

// The serial number of a SCSI unit page 0x80: a 4-byte header, then the text.
QString SerialFromVpdPage(const QByteArray &page)
{
    if (page.size() < 4)
        return {};
    const int length = (uint8_t(page[2]) << 8) | uint8_t(page[3]);
    return QString::fromLatin1(page.mid(4, std::min<qsizetype>(length, page.size() - 4))).trimmed();
}

uint32_t ReadTemperature(const QString &deviceDir)
{
    QStringList candidates;
    for (const QString &hwmonParent : {deviceDir, deviceDir + QStringLiteral("/hwmon")}) {
        const QDir dir(hwmonParent);
        for (const QString &entry :
             dir.entryList({QStringLiteral("hwmon*")}, QDir::Dirs | QDir::NoDotAndDotDot))
            candidates << dir.filePath(entry) + QStringLiteral("/temp1_input");
    }
    for (const QString &path : candidates) {
        bool ok = false;
        const qlonglong milli = ReadText(path).toLongLong(&ok);
        if (ok && milli > 0 && milli < 200000)
            return uint32_t(milli / 1000);
    }
    return 0;
}

void ReadIdentity(const DriveRoots &roots, const QString &blockDir, LinuxDisk &disk)
{
    const QString device = blockDir + QStringLiteral("/device");
    const QByteArray udev = ReadUdevData(roots, blockDir);
    // A loop device has no hardware to ask: its identity is blank, as udev would report it, even
    // where no udev runs (containers).
    disk.identityReadable =
        QFileInfo(device).isDir() || !udev.isEmpty() || QFileInfo(blockDir + QStringLiteral("/loop")).isDir();
    if (!disk.identityReadable)
        return;
    // Udev keeps the whole ATA model; sysfs cuts it to the 16 characters of a SCSI inquiry.
    disk.model = DecodeUdevText(UdevValue(udev, "ID_MODEL_ENC"));
    if (disk.model.isEmpty())
        disk.model = ReadText(device + QStringLiteral("/model"));
    if (disk.model.isEmpty())
        disk.model = UdevProperty(udev, "ID_MODEL");
    disk.serial = ReadText(device + QStringLiteral("/serial"));
    if (disk.serial.isEmpty())
        disk.serial = UdevProperty(udev, "ID_SERIAL_SHORT");
    if (disk.serial.isEmpty())
        disk.serial = SerialFromVpdPage(ReadSmallFile(device + QStringLiteral("/vpd_pg80")));
    disk.firmware = ReadText(device + QStringLiteral("/firmware_rev"));
    if (disk.firmware.isEmpty())
        disk.firmware = ReadText(device + QStringLiteral("/rev"));
    if (disk.firmware.isEmpty())
        disk.firmware = UdevProperty(udev, "ID_REVISION");
    disk.temperature = ReadTemperature(device);
}

struct Candidate
{
    Candidate(const QString &name_, const QString &node_, const QString &sysDir_)
        : name(name_)
        , node(node_)
        , sysDir(sysDir_)
    {
    }
    QString name, node, sysDir;
    int disk = -1;
    bool removable = false;
    bool spans = false;
    bool optical = false;
    uint64_t start = 0, size = 0; // 512-byte sectors
    std::vector<LinuxExtent> extents;
    // What a probe found already: each probe of a failing disk costs its failing reads again.
    std::optional<ProbeResult> probe;
};

void FillVolume(const DriveRoots &roots, const std::vector<LinuxDrives::MountEntry> &mounts,
                const Candidate &c, const ProbeResult &probe, LinuxVolume &volume)
{
    volume.name = c.name;
    volume.node = c.node;
    volume.driveType = c.optical ? DriveCdrom : (c.removable ? DriveRemovable : DriveFixed);
    volume.label = probe.label;
    volume.fileSystem = LinuxDrives::FileSystemName(probe.type, probe.version);
    volume.unreadable = probe.unreadable;
    volume.sizeBytes = SectorBytes(c.size);
    volume.extents = c.extents;
    volume.spans = c.spans;
    const QString devNumber = ReadText(c.sysDir + QStringLiteral("/dev"));
    for (const auto &mount : mounts) {
        if ((!devNumber.isEmpty() && mount.devNumber == devNumber) || mount.source == c.node) {
            volume.mounted = true;
            volume.mountPoint = mount.mountPoint;
            break;
        }
    }
    Q_UNUSED(roots);
}

// The kernel names a loop device's image " (deleted)" once the file is unlinked; a file that is
// really named so is still there.
bool BackingFileDeleted(const QString &backingFile)
{
    return backingFile.endsWith(QLatin1String(" (deleted)")) && !QFileInfo::exists(backingFile);
}

bool HasHolders(const QString &sysDir)
{
    return !QDir(sysDir + QStringLiteral("/holders"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
}

} // namespace

namespace LinuxDrives {

// /proc files report no size; read them as a stream, up to a bound far above any real table. Read
// in pieces: asking for the whole bound at once allocates all of it first, on every refresh.
QByteArray ReadProcFile(const QString &path)
{
    constexpr qsizetype kBound = 16 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text;
    char piece[16 * 1024];
    qint64 got = 0;
    while (text.size() < kBound &&
           (got = file.read(piece, std::min<qint64>(sizeof piece, kBound - text.size()))) > 0)
        text.append(piece, qsizetype(got));
    return text;
}

void SetRoots(const DriveRoots &roots)
{
    QMutexLocker locker(&g_lock);
    g_roots = roots;
}

DriveRoots Roots()
{
    QMutexLocker locker(&g_lock);
    return g_roots;
}

QString FileSystemName(const QString &type, const QString &version)
{
    if (type.isEmpty())
        return {};
    if (type == QLatin1String("vfat") || type == QLatin1String("msdos"))
        return version == QLatin1String("FAT32") ? QStringLiteral("FAT32") : QStringLiteral("FAT");
    if (type == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (type == QLatin1String("ntfs"))
        return QStringLiteral("NTFS");
    if (type == QLatin1String("iso9660"))
        return QStringLiteral("CDFS");
    if (type == QLatin1String("udf"))
        return QStringLiteral("UDF");
    return type;
}

std::vector<MountEntry> ParseMountInfo(const QByteArray &text)
{
    std::vector<MountEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
        if (fields.size() < 7)
            continue;
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        MountEntry entry;
        entry.devNumber = QString::fromLatin1(fields[2]);
        entry.mountPoint = UnescapeMountField(fields[4]);
        if (dash > 0 && dash + 2 < fields.size())
            entry.source = UnescapeMountField(fields[dash + 2]);
        entries.push_back(entry);
    }
    return entries;
}

LinuxMachine Scan(const DriveRoots &roots)
{
    LinuxMachine machine;
    const QDir block(roots.sys + QStringLiteral("/block"));
    QStringList names = block.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::sort(names.begin(), names.end(), NaturalLess);

    const std::vector<MountEntry> mounts = ParseMountInfo(ReadProcFile(roots.mountinfo));

    std::vector<Candidate> fixedVolumes, removableVolumes, spanningVolumes, opticalVolumes;
    // Partitions of each listed disk, to place device-mapper and md volumes on their disks.
    struct PartitionPlace
    {
        QString name;
        LinuxExtent extent;
    };
    std::vector<PartitionPlace> places;

    for (const QString &name : names) {
        const QString sysDir = block.filePath(name);
        if (!IsWholeDiskName(name))
            continue;
        // A loop device is a disk only while an image backs it: a detached one has no backing file,
        // and one whose image was deleted is on its way out (offering it would hold it open).
        const bool loop = name.startsWith(QLatin1String("loop"));
        const QString backingFile =
            loop ? ReadText(sysDir + QStringLiteral("/loop/backing_file")) : QString();
        if (loop && (backingFile.isEmpty() || BackingFileDeleted(backingFile)))
            continue;
        const uint64_t sectors = ReadNumber(sysDir + QStringLiteral("/size"));
        const QString canonical = QFileInfo(sysDir).canonicalFilePath();
        const bool removable = ReadText(sysDir + QStringLiteral("/removable")) == QLatin1String("1") ||
                               canonical.contains(QLatin1String("/usb"));
        const QString node = roots.dev + QLatin1Char('/') + name;

        // A removable drive without a medium (an empty card-reader slot) is no disk, but its volume
        // is still listed, as the system lists the slot's letter.
        if (sectors == 0) {
            if (removable) {
                Candidate c{name, node, sysDir};
                c.removable = true;
                removableVolumes.push_back(c);
            }
            continue;
        }
        if (int(machine.disks.size()) >= kMaxDisks)
            continue;

        LinuxDisk disk;
        disk.number = int(machine.disks.size());
        disk.name = name;
        disk.node = node;
        disk.removable = removable;
        disk.sizeBytes = SectorBytes(sectors);
        bool ok = false;
        const uint64_t logical = ReadNumber(sysDir + QStringLiteral("/queue/logical_block_size"), &ok);
        disk.logicalBlockSize = ok && logical ? uint32_t(logical) : 512;
        ReadIdentity(roots, sysDir, disk);
        disk.backingFile = backingFile;

        // Partitions, in partition-number order.
        struct Part
        {
            int number;
            QString name;
        };
        std::vector<Part> parts;
        for (const QString &child : QDir(sysDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(sysDir + QLatin1Char('/') + child + QStringLiteral("/partition")))
                parts.push_back(
                    {int(ReadNumber(sysDir + QLatin1Char('/') + child + QStringLiteral("/partition"))),
                     child});
        std::sort(parts.begin(), parts.end(),
                  [](const Part &a, const Part &b) { return a.number < b.number; });

        auto &target = removable ? removableVolumes : fixedVolumes;
        for (const Part &part : parts) {
            const QString partDir = sysDir + QLatin1Char('/') + part.name;
            Candidate c{part.name, roots.dev + QLatin1Char('/') + part.name, partDir};
            c.disk = disk.number;
            c.removable = removable;
            c.start = ReadNumber(partDir + QStringLiteral("/start"));
            c.size = ReadNumber(partDir + QStringLiteral("/size"));
            c.extents = {LinuxExtent{disk.number, c.start, c.size}};
            places.push_back({part.name, c.extents.front()});
            // An extended partition's node covers only its first two sectors; a partition held by
            // device-mapper or md is listed through that device instead.
            if (c.size <= 2 || HasHolders(partDir))
                continue;
            target.push_back(c);
        }
        places.push_back({name, LinuxExtent{disk.number, 0, sectors}});
        if (parts.empty() && !HasHolders(sysDir)) {
            // A disk without partitions: a file system on the whole disk, or, on a removable disk, the
            // unformatted volume the system gives every removable medium. When nothing tells what a
            // disk this user may not open holds, it is listed as a volume of unknown file system.
            Candidate c{name, node, sysDir};
            c.disk = disk.number;
            c.removable = removable;
            c.size = sectors;
            c.extents = {LinuxExtent{disk.number, 0, sectors}};
            if (!removable)
                c.probe = ProbeVolume(roots, node, sysDir, SectorBytes(sectors));
            if (removable || !c.probe->type.isEmpty() || c.probe->unknown)
                target.push_back(c);
        }
        machine.disks.push_back(disk);
    }

    for (const QString &name : names) {
        const QString sysDir = block.filePath(name);
        if (IsSpanningName(name)) {
            Candidate c{name, roots.dev + QLatin1Char('/') + name, sysDir};
            c.size = ReadNumber(sysDir + QStringLiteral("/size"));
            c.spans = true;
            if (c.size == 0 || HasHolders(sysDir))
                continue;
            for (const QString &slave :
                 QDir(sysDir + QStringLiteral("/slaves"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                for (const auto &place : places)
                    if (place.name == slave)
                        c.extents.push_back(place.extent);
            }
            spanningVolumes.push_back(c);
        } else if (IsOpticalName(name)) {
            Candidate c{name, roots.dev + QLatin1Char('/') + name, sysDir};
            c.size = ReadNumber(sysDir + QStringLiteral("/size"));
            c.optical = true;
            c.removable = true;
            opticalVolumes.push_back(c);
        }
    }

    char letter = kFirstLetter;
    for (const auto *group : {&fixedVolumes, &removableVolumes, &spanningVolumes, &opticalVolumes}) {
        for (const Candidate &c : *group) {
            if (letter > kLastLetter)
                break;
            const ProbeResult probe =
                c.probe ? *c.probe
                        : (c.size ? ProbeVolume(roots, c.node, c.sysDir, SectorBytes(c.size), c.optical)
                                  : ProbeResult{});
            // A spanning device without a file system (an unopened container) is no volume; one this
            // user may not open and udev tells nothing of is listed, of unknown file system.
            if (c.spans && probe.type.isEmpty() && !probe.unknown)
                continue;
            LinuxVolume volume;
            volume.letter = letter++;
            FillVolume(roots, mounts, c, probe, volume);
            machine.volumes.push_back(volume);
        }
    }
    return machine;
}

void Install(const LinuxMachine &machine)
{
    auto &table = DeviceTable::instance();
    table.clearDisks();
    table.clearVolumes();
    for (const LinuxDisk &disk : machine.disks) {
        DeviceSlot slot;
        slot.path = disk.node;
        slot.media = disk.removable ? MediaKind::Removable : MediaKind::Fixed;
        slot.unit = 512;
        slot.reportedSectorSize = disk.logicalBlockSize;
        table.setDisk(disk.number, slot);
    }
    for (const LinuxVolume &volume : machine.volumes) {
        DeviceSlot slot;
        slot.path = volume.node;
        if (volume.driveType == DriveCdrom) {
            slot.media = MediaKind::Optical;
            slot.unit = 2048;
            slot.reportedSectorSize = 2048;
        } else {
            slot.media = volume.driveType == DriveRemovable ? MediaKind::Removable : MediaKind::Fixed;
        }
        table.setVolume(volume.letter - 'A', slot);
    }
    QMutexLocker locker(&g_lock);
    g_machine = machine;
}

void Refresh()
{
    Install(Scan(Roots()));
}

LinuxMachine Current()
{
    QMutexLocker locker(&g_lock);
    return g_machine;
}

bool FindVolume(char letter, LinuxVolume &out)
{
    QMutexLocker locker(&g_lock);
    for (const LinuxVolume &volume : g_machine.volumes) {
        if (volume.letter == letter) {
            out = volume;
            return true;
        }
    }
    return false;
}

uint32_t GetLogicalDriveStrings(char16_t *buffer, uint32_t units)
{
    QString text;
    {
        QMutexLocker locker(&g_lock);
        for (const LinuxVolume &volume : g_machine.volumes) {
            text += QLatin1Char(volume.letter) + QStringLiteral(":\\");
            text += QChar(u'\0');
        }
    }
    const uint32_t needed = uint32_t(text.size());
    if (!buffer || units < needed + 1)
        return needed + 1;
    for (uint32_t i = 0; i < needed; ++i)
        buffer[i] = text.at(qsizetype(i)).unicode();
    buffer[needed] = u'\0';
    return needed;
}

int GetDriveType(char letter)
{
    LinuxVolume volume;
    return FindVolume(letter, volume) ? volume.driveType : int(DriveNoRootDir);
}

bool GetDiskFreeSpace(char letter, uint64_t &totalBytes, uint64_t &freeBytes)
{
    totalBytes = freeBytes = 0;
    LinuxVolume volume;
    if (!FindVolume(letter, volume))
        return false;
    if (!volume.mounted) {
        totalBytes = volume.sizeBytes;
        return volume.sizeBytes != 0;
    }
    struct statvfs info
    {
    };
    if (statvfs(QFile::encodeName(volume.mountPoint).constData(), &info) != 0)
        return false;
    totalBytes = uint64_t(info.f_blocks) * info.f_frsize;
    freeBytes = uint64_t(info.f_bfree) * info.f_frsize;
    return true;
}

bool GetVolumeInformation(char letter, QString &label, QString &fileSystem)
{
    label.clear();
    fileSystem.clear();
    LinuxVolume volume;
    if (!FindVolume(letter, volume) || volume.fileSystem.isEmpty())
        return false;
    label = volume.label;
    fileSystem = volume.fileSystem;
    return true;
}

bool GetVolumeDiskExtents(char letter, std::vector<LinuxExtent> &extents, bool &spans)
{
    extents.clear();
    spans = false;
    LinuxVolume volume;
    if (!FindVolume(letter, volume) || volume.extents.empty())
        return false;
    extents = volume.extents;
    spans = volume.spans || volume.extents.size() > 1;
    return true;
}

bool GetDiskIdentityTexts(int disk, QString &model, QString &serial, QString &firmware, uint32_t &temperature)
{
    model.clear();
    serial.clear();
    firmware.clear();
    temperature = 0;
    QMutexLocker locker(&g_lock);
    for (const LinuxDisk &d : g_machine.disks) {
        if (d.number != disk)
            continue;
        if (!d.identityReadable)
            return false;
        model = d.model;
        serial = d.serial;
        firmware = d.firmware;
        temperature = d.temperature;
        return true;
    }
    return false;
}

namespace {
// Whether [first, end) meets one of the spans.
bool Overlaps(const std::vector<ByteSpan> &spans, uint64_t first, uint64_t end)
{
    for (const ByteSpan &span : spans)
        if (first < end && first < span.offset + span.length && span.offset < end)
            return true;
    return false;
}

uint64_t EndOf(uint64_t offset, uint64_t length)
{
    return length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
}
} // namespace

bool VolumeBytesUnreadable(char letter, uint64_t offset, uint64_t length)
{
    QMutexLocker locker(&g_lock);
    for (const LinuxVolume &volume : g_machine.volumes)
        if (volume.letter == letter)
            return Overlaps(volume.unreadable, offset, EndOf(offset, length));
    return false;
}

bool DiskBytesUnreadable(int disk, uint64_t offset, uint64_t length)
{
    const uint64_t end = EndOf(offset, length);
    QMutexLocker locker(&g_lock);
    for (const LinuxVolume &volume : g_machine.volumes) {
        // A volume on one disk only: where the bytes of one that spans several lie is not known.
        if (volume.unreadable.empty() || volume.extents.size() != 1 || volume.extents.front().disk != disk)
            continue;
        const uint64_t start = SectorBytes(volume.extents.front().startSector);
        if (end > start && Overlaps(volume.unreadable, offset > start ? offset - start : 0, end - start))
            return true;
    }
    return false;
}

bool FindDisk(int disk, LinuxDisk &out)
{
    QMutexLocker locker(&g_lock);
    for (const LinuxDisk &d : g_machine.disks) {
        if (d.number == disk) {
            out = d;
            return true;
        }
    }
    return false;
}

uint64_t GetDiskSizeBytes(int disk)
{
    QMutexLocker locker(&g_lock);
    for (const LinuxDisk &d : g_machine.disks)
        if (d.number == disk)
            return d.sizeBytes;
    return 0;
}

} // namespace LinuxDrives
