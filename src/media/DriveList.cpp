#include "media/DriveList.h"

#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "media/PartitionTable.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "platform/LinuxDrives.h"

#include <QRecursiveMutex>
#include <QStringList>

#include <cstring>

VolumeExtents *g_pVolumeExtents = nullptr;

namespace {

constexpr uint32_t kDiskUnit = 512;

uint64_t SatMul(uint64_t a, uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// One build of the list at a time: the list, the selected entry and the partition walk are the
// program's own, and a build runs off the window's thread. The thread that holds it may make another
// builder (which empties the list again, as before).
QRecursiveMutex g_buildLock;

// Bytes of a medium (by drive byte) that a read of the build in progress could not read. A failing
// disk may take half a minute over a read that fails: no read of the same build asks for them
// again, nor for what the file-system probe could not read (LinuxDrives). A volume whose boot sector
// could not be read is not read again at all in the build: a dead card or partition fails every
// read, and the copies of the boot sector are looked for only to name a volume that a formatter
// or a virus overwrote. (What failed in an earlier build, or any read of this run of the program,
// is not asked again either: the sector layer asks the record of failed reads first.)
struct FailedBytes
{
    uint8_t drive = 0;
    uint64_t first = 0, end = 0;
};
std::vector<FailedBytes> g_failedInBuild;

bool FailedBytesInBuild(uint8_t drive, uint64_t first, uint64_t end)
{
    for (const FailedBytes &failed : g_failedInBuild)
        if (failed.drive == drive && first < failed.end && failed.first < end)
            return true;
    return drive >= 0x80 ? LinuxDrives::DiskBytesUnreadable(drive - 0x80, first, end - first)
                         : LinuxDrives::VolumeBytesUnreadable(char('A' + drive), first, end - first);
}

bool FailedInBuild(uint8_t drive, uint64_t first, uint64_t end)
{
    return FailedBytesInBuild(drive, first, end) ||
           (drive < 0x80 && FailedBytesInBuild(drive, 0, DriveSectorUnit(drive)));
}

// A read of the build: one request to the medium, neither tried again nor read again in parts (the
// list needs a boot sector or a partition table, not every readable sector of them). What a read of
// this build, or the probe, found unreadable reads as zeros without a request. True when a byte
// arrived; the rest of the buffer is zeros.
bool ReadForList(uint8_t drive, uint64_t sector, uint8_t *buffer, uint32_t bytes)
{
    std::fill(buffer, buffer + bytes, 0);
    const uint64_t unit = DriveSectorUnit(drive);
    const uint64_t first = SatMul(sector, unit);
    const uint64_t end = first > UINT64_MAX - bytes ? UINT64_MAX : first + bytes;
    if (bytes == 0 || FailedInBuild(drive, first, end))
        return false;
    const auto source = OpenDriveSource(drive);
    const uint32_t delivered =
        source ? ReadSourceDelivered(source.get(), sector, buffer, bytes, uint32_t(unit)) : 0;
    if (delivered < bytes)
        g_failedInBuild.push_back({drive, first + delivered / unit * unit, end});
    return delivered > 0;
}

// 512-byte sectors in a sector of a disk, by the logical sector size the system reports for it.
uint64_t DiskSectorFactor(uint8_t drive)
{
    const auto slot = DeviceTable::instance().slot(drive);
    const uint32_t size = slot ? slot->reportedSectorSize : 0;
    return size > kDiskUnit && size <= 4096 && (size & (size - 1)) == 0 ? size / kDiskUnit : 1;
}

// Sector 0 of a volume read through its letter, in a buffer of the volume's own sector size; zeros
// when the read fails.
std::vector<uint8_t> ReadVolumeBootSector(uint8_t letterCode)
{
    std::vector<uint8_t> buffer(std::max<uint32_t>(DriveSectorUnit(letterCode), 512), 0);
    if (!ReadForList(letterCode, 0, buffer.data(), uint32_t(buffer.size())))
        std::fill(buffer.begin(), buffer.end(), 0);
    return buffer;
}

// The copy of a volume's boot sector that names its file system when the first one is gone, read
// through the volume's letter. The copies lie at 512-byte positions: media of other units have none.
BackupBootSector FindVolumeBackupBoot(uint8_t letterCode, uint64_t volumeBytes)
{
    if (DriveSectorUnit(letterCode) != 512)
        return {};
    return FindBackupBootSector(
        [letterCode](uint64_t sector, uint8_t *buffer, uint32_t count) {
            return ReadForList(letterCode, sector, buffer, count * 512);
        },
        volumeBytes / 512);
}

// The partition-type and family codes of a volume by the name of its file system (exact,
// case-sensitive). "FAT" depends on its allocation table, which the caller reads.
void SetCodesByName(VolumeDetail &volume, const QString &fileSystem)
{
    volume.PartitionType = PartitionTypeCode::None;
    volume.FsFamily = FsFamilyCode::None;
    if (fileSystem == QLatin1String("RAW")) {
        volume.PartitionType = PartitionTypeCode::Fat;
        volume.FsFamily = FsFamilyCode::ExFat;
    } else if (fileSystem == QLatin1String("exFAT")) {
        volume.PartitionType = PartitionTypeCode::ExFat;
        volume.FsFamily = FsFamilyCode::ExFat;
    } else if (fileSystem == QLatin1String("NTFS")) {
        volume.PartitionType = PartitionTypeCode::Ntfs;
        volume.FsFamily = FsFamilyCode::Ntfs;
    } else if (fileSystem == QLatin1String("FAT32")) {
        volume.PartitionType = PartitionTypeCode::Fat32;
        volume.FsFamily = FsFamilyCode::Fat;
    }
}

// An image of a volume carries the volume's record as the drive list made it. When that record
// names no file system a scanner reads (the volume had lost its first boot sector when it was
// imaged), the copy of the boot sector in the image may name one; the record in the file stays
// as it is.
void NameLostFileSystem(SectorSource *image, uint64_t imageSectors, VolumeDetail &volume)
{
    static const QStringList scanned = {QStringLiteral("NTFS"),  QStringLiteral("exFAT"),
                                        QStringLiteral("FAT32"), QStringLiteral("FAT"),
                                        QStringLiteral("FAT16"), QStringLiteral("FAT12")};
    if (scanned.contains(FieldText(volume.FileSystemName)))
        return;
    const BackupBootSector backup = FindBackupBootSector(
        [image](uint64_t sector, uint8_t *buffer, uint32_t count) {
            return ReadSourceSectors(image, sector, buffer, count * kImageSectorUnit);
        },
        imageSectors);
    if (backup.kind == BackupBootKind::None)
        return;
    SetFieldText(volume.FileSystemName, BackupBootFileSystemName(backup.kind));
    SetCodesByName(volume, BackupBootFileSystemName(backup.kind));
}

QString TypeTextOf(int driveType)
{
    switch (driveType) {
    case 0:
        return QStringLiteral("UNKNOWN");
    case 1:
        return QStringLiteral("DRIVE_NO_ROOT_DIR");
    case 2:
        return QStringLiteral("REMOVABLE");
    case 3:
        return QStringLiteral("FIXED");
    case 4:
        return QStringLiteral("REMOTE");
    case 5:
        return QStringLiteral("CDROM");
    case 6:
        return QStringLiteral("RAMDISK");
    default:
        return {};
    }
}

} // namespace

QString BytesToSizeText(uint64_t bytes)
{
    int shift = 10;
    QString unit = QStringLiteral(" KB");
    if (bytes >= (uint64_t(1) << 30)) {
        shift = 30;
        unit = QStringLiteral(" GB");
    } else if (bytes >= (uint64_t(1) << 20)) {
        shift = 20;
        unit = QStringLiteral(" MB");
    }
    const double value = double(bytes) / double(uint64_t(1) << shift);
    // From 10,000 on, four significant digits would give an exponent ("1e+04"); the whole number,
    // cut like the rest and counted in integers, reads better.
    QString text =
        value >= 10000.0 ? QString::number(qulonglong(bytes >> shift)) : QString::number(value, 'g', 4);
    // Just below 10,000 the four digits round up to the same exponent.
    if (text.contains(QLatin1Char('e')))
        text = QString::number(qulonglong(bytes >> shift));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    text += unit;
    text.truncate(31);
    return text;
}

void SectorsToSizeText(uint64_t sectors, char16_t *buffer, uint32_t sectorSize)
{
    if (!buffer)
        return;
    SetFieldText(buffer, 32, BytesToSizeText(SatMul(sectors, sectorSize)));
}

CCreateDiskDriveList::CCreateDiskDriveList()
    : CCreateDiskDriveList(g_DriveLists)
{
}

CCreateDiskDriveList::CCreateDiskDriveList(DriveLists &into)
    : m_lists(into)
{
    g_buildLock.lock();
    g_failedInBuild.clear();
    if (&into == &g_DriveLists)
        FreeDriveLists();
    else
        FreeDriveLists(into);
    ResetPartitionWalk();
}

CCreateDiskDriveList::~CCreateDiskDriveList()
{
    g_failedInBuild.clear();
    g_buildLock.unlock();
}

bool CCreateDiskDriveList::GetVolumeDiskExtents(char letter)
{
    delete g_pVolumeExtents;
    g_pVolumeExtents = nullptr;
    std::vector<LinuxExtent> extents;
    bool spans = false;
    if (!LinuxDrives::GetVolumeDiskExtents(letter, extents, spans))
        return false;
    auto *answer = new VolumeExtents;
    answer->Letter = letter;
    answer->Spans = spans;
    for (const LinuxExtent &e : extents) {
        if (e.disk < 0)
            continue;
        answer->Extents.push_back(
            DiskExtentEntry{uint32_t(e.disk), e.startSector, e.startSector + e.sectorCount});
    }
    if (answer->Extents.empty()) {
        delete answer;
        return false;
    }
    g_pVolumeExtents = answer;
    return true;
}

void CCreateDiskDriveList::AddDiskLetters(uint8_t drive, const char16_t *strings, uint32_t count,
                                          char16_t *lettersText)
{
    auto *node = new DiskLetters{};
    node->DriveNumber = drive;
    if (m_lists.LettersTail)
        m_lists.LettersTail->Next = node;
    else
        m_lists.Letters = node;
    m_lists.LettersTail = node;

    QString text = QStringLiteral("Drive: ");
    size_t used = 0;
    for (uint32_t i = 0; strings && count > 0 && i < (count - 1) / 4 + 1; ++i) {
        const char16_t unit = strings[4 * i];
        if (unit < u'A' || unit > u'z')
            continue;
        const char letter = char(QChar(unit).toUpper().toLatin1());
        std::vector<LinuxExtent> extents;
        bool spans = false;
        // A volume on several disks is listed under the disk of its first extent.
        if (!LinuxDrives::GetVolumeDiskExtents(letter, extents, spans) || extents.empty() ||
            extents.front().disk < 0 || uint32_t(extents.front().disk) + 0x80 != drive)
            continue;
        text += QLatin1Char(letter) + QStringLiteral(": ");
        if (used + 2 < sizeof node->Letters) {
            node->Letters[used++] = letter;
            node->Letters[used++] = ':';
        }
    }
    if (lettersText)
        SetFieldText(lettersText, 128, text);
}

void CCreateDiskDriveList::BuildDriveList()
{
    LinuxDrives::Refresh();

    char16_t strings[260] = {};
    uint32_t count = LinuxDrives::GetLogicalDriveStrings(strings, 260);
    if (count >= 260)
        count = 0;

    uint8_t fixedCount = 0, removableCount = 0;
    DetectPhysicalDisks(fixedCount, removableCount);

    // Disks: every fixed disk, then every removable one, each in disk-number order. A disk this user
    // may not open is still listed (its scan then fails cleanly); its size comes from the system.
    auto &table = DeviceTable::instance();
    for (const MediaKind wanted : {MediaKind::Fixed, MediaKind::Removable}) {
        for (int n = 0; n < DeviceTable::kMaxDisks; ++n) {
            const auto slot = table.disk(n);
            if (!slot || !slot->isSet() || slot->media != wanted)
                continue;
            const bool fixed = wanted == MediaKind::Fixed;
            DriveEntry *entry = AppendDriveEntry(m_lists, fixed ? FixedDisk : RemovableDisk);
            DiskDetail *disk = AttachDiskDetail(entry);
            disk->DriveNumber = uint8_t(0x80 + n);
            // The length, not the cylinder-rounded geometry, so the last partial cylinder is scanned too.
            disk->BytesPerSector = kDiskUnit;
            GetDiskSectorCount(disk->DriveNumber, disk->TotalSectors, disk->BytesPerSector, 1);
            if (disk->TotalSectors == 0) {
                disk->TotalSectors = LinuxDrives::GetDiskSizeBytes(n) / kDiskUnit;
                disk->BytesPerSector = kDiskUnit;
            }
            SectorsToSizeText(disk->TotalSectors, disk->SizeText, disk->BytesPerSector);
            if (fixed) {
                disk->Identity = new DiskIdentity{};
                GetDiskIdentity(disk->DriveNumber, disk->Identity);
            }
            AddDiskLetters(disk->DriveNumber, strings, count, disk->LettersText);
        }
    }

    // Volumes, by the drive strings "C:\" NUL ...
    for (uint32_t i = 0; i < 26 && 4 * i + 3 <= count; ++i) {
        const char16_t first = strings[4 * i];
        if (first == 0)
            break;
        const QChar upper = QChar(first).toUpper();
        if (upper < QLatin1Char('A') || upper > QLatin1Char('Z'))
            continue;
        const char letter = char(upper.toLatin1());
        VolumeDetail detail;
        detail.Letter = uint8_t(letter - 'A');
        SetFieldText(detail.RootPath, QString(QLatin1Char(letter)) + QStringLiteral(":\\"));
        const int driveType = LinuxDrives::GetDriveType(letter);
        if (driveType == DriveUnknown || driveType == DriveRemote)
            continue;
        const QString typeText = TypeTextOf(driveType);
        SetFieldText(detail.TypeText, typeText);
        // Read through the volume's own letter until the mapping places it on a disk.
        detail.IoDrive = detail.Letter;
        LinuxDrives::GetDiskFreeSpace(letter, detail.TotalBytes, detail.FreeBytes);
        const bool fixedOrRemovable = driveType == DriveFixed || driveType == DriveRemovable;
        if (detail.TotalBytes == 0 && !fixedOrRemovable)
            continue;
        QString label, fileSystem;
        LinuxDrives::GetVolumeInformation(letter, label, fileSystem);
        label.truncate(32);
        fileSystem.truncate(31);
        SetFieldText(detail.Label, label.isEmpty() ? QStringLiteral("Local Disk") : label);
        const uint32_t unit = DriveSectorUnit(detail.Letter);
        if (fileSystem.isEmpty()) {
            const std::vector<uint8_t> boot = ReadVolumeBootSector(detail.Letter);
            if (std::memcmp(boot.data() + 3, "EXFAT", 5) == 0) {
                fileSystem = QStringLiteral("exFAT");
                if (detail.TotalBytes == 0) {
                    // The volume length counts exFAT sectors of 2^shift bytes.
                    const uint8_t shift = boot[108];
                    if (shift >= 9 && shift <= 12)
                        detail.TotalBytes =
                            SatMul(ByteReader(boot.data(), boot.size()).u64le(72), uint64_t(1) << shift);
                }
            } else if (const BackupBootSector backup = FindVolumeBackupBoot(detail.Letter, detail.TotalBytes);
                       backup.kind != BackupBootKind::None) {
                // The first boot sector is gone but a copy names the file system: its scanner starts
                // from that copy.
                fileSystem = BackupBootFileSystemName(backup.kind);
                if (detail.TotalBytes == 0)
                    detail.TotalBytes = SatMul(backup.volumeSectors, 512);
            } else if (letter == 'A') {
                continue;
            } else {
                fileSystem = QStringLiteral("RAW");
            }
        }
        SetFieldText(detail.FileSystemName, fileSystem);
        SetFieldText(detail.SizeText, BytesToSizeText(detail.TotalBytes));

        const uint8_t kind = fileSystem == QLatin1String("RAW") ? RawVolume
                             : driveType == DriveCdrom          ? OpticalDrive
                                                                : Volume;
        DriveEntry *entry = AppendDriveEntry(m_lists, kind);
        VolumeDetail *volume = AttachVolumeDetail(entry);
        *volume = detail;
        volume->BytesPerSector = unit;
        volume->TotalSectors = volume->TotalBytes / unit;
        volume->StartSector = 0;
        volume->EndSector = volume->TotalSectors;
        SetCodesByName(*volume, fileSystem);
        if (fileSystem == QLatin1String("FAT")) {
            volume->FsFamily = FsFamilyCode::Fat;
            volume->PartitionType = PartitionTypeCode::SmallFat;
            if (volume->Letter != 0) {
                const std::vector<uint8_t> boot = ReadVolumeBootSector(volume->Letter);
                if (ByteReader(boot.data(), boot.size()).u16le(22) > 12)
                    volume->PartitionType = PartitionTypeCode::Fat;
            }
        }
    }

    MapVolumesToDisks();
    ResolveUnformattedVolumes();
}

void CCreateDiskDriveList::MapVolumesToDisks()
{
    for (DriveEntry *entry = m_lists.Head; entry; entry = entry->Next) {
        if (entry->Kind != Volume && entry->Kind != RawVolume)
            continue;
        VolumeDetail *volume = VolumeDetailOf(entry);
        if (!volume)
            continue;
        const QString typeText = FieldText(volume->TypeText);
        if (typeText != QLatin1String("FIXED") && typeText != QLatin1String("REMOVABLE"))
            continue;
        if (!GetVolumeDiskExtents(char('A' + volume->Letter)))
            continue;
        const VolumeExtents &answer = *g_pVolumeExtents;
        if (answer.Extents.size() > 1 || answer.Spans) {
            volume->SpansDisks = 1;
            volume->StartSector = 0;
            volume->EndSector = volume->TotalSectors;
            volume->IoDrive = volume->Letter;
        } else {
            const DiskExtentEntry &extent = answer.Extents.front();
            volume->SpansDisks = 0;
            volume->StartSector = extent.StartSector;
            volume->EndSector = extent.EndSector;
            volume->IoDrive = uint8_t(0x80 + extent.DiskNumber);
        }
        if (volume->TotalSectors == 0) {
            volume->TotalSectors = volume->EndSector - volume->StartSector;
            volume->TotalBytes = SatMul(volume->TotalSectors, kDiskUnit);
            SetFieldText(volume->SizeText, BytesToSizeText(volume->TotalBytes));
            const QString name = FieldText(volume->FileSystemName);
            static const QStringList known = {QStringLiteral("NTFS"), QStringLiteral("FAT32"),
                                              QStringLiteral("FAT12"), QStringLiteral("FAT16"),
                                              QStringLiteral("exFAT")};
            if (!known.contains(name)) {
                const std::vector<uint8_t> boot = ReadVolumeBootSector(volume->Letter);
                if (boot[510] == 0x55 && boot[511] == 0xAA && std::memcmp(boot.data() + 3, "NTFS", 4) == 0) {
                    SetFieldText(volume->FileSystemName, QStringLiteral("NTFS"));
                    volume->PartitionType = PartitionTypeCode::Ntfs;
                    volume->FsFamily = FsFamilyCode::Ntfs;
                }
            }
        }
        delete g_pVolumeExtents;
        g_pVolumeExtents = nullptr;
    }
    delete g_pVolumeExtents;
    g_pVolumeExtents = nullptr;
}

void CCreateDiskDriveList::ResolveUnformattedVolumes()
{
    const DriveEntry *firstRemovable = nullptr;
    for (const DriveEntry *entry = m_lists.Head; entry && !firstRemovable; entry = entry->Next)
        if (entry->Kind == RemovableDisk && DiskDetailOf(entry))
            firstRemovable = entry;

    for (DriveEntry *entry = m_lists.Head; entry; entry = entry->Next) {
        if (entry->Kind != RawVolume)
            continue;
        entry->Kind = Volume;
        VolumeDetail *volume = VolumeDetailOf(entry);
        if (!volume)
            continue;
        // Where the mapping placed the volume, before it is read through its own letter again.
        const uint8_t mappedDisk = volume->IoDrive >= 0x80 ? volume->IoDrive : 0;
        const uint64_t mappedStart = volume->StartSector;
        volume->SpansDisks = 0;
        volume->StartSector = 0;
        volume->EndSector = volume->TotalSectors;
        volume->IoDrive = volume->Letter;
        if (FieldText(volume->TypeText) != QLatin1String("REMOVABLE") || !firstRemovable)
            continue;

        // The partition table of the removable disk that holds the volume (the first removable disk
        // when the volume lies on none); when the volume's place is known, only its own entry counts.
        uint8_t diskDrive = DiskDetailOf(firstRemovable)->DriveNumber;
        bool placed = false;
        for (const DriveEntry *d = m_lists.Head; d && mappedDisk; d = d->Next) {
            if (d->Kind == RemovableDisk && DiskDetailOf(d) && DiskDetailOf(d)->DriveNumber == mappedDisk) {
                diskDrive = mappedDisk;
                placed = true;
            }
        }
        std::vector<uint8_t> sector(std::max<uint32_t>(DriveSectorUnit(diskDrive), 512), 0);
        if (!ReadForList(diskDrive, 0, sector.data(), uint32_t(sector.size())))
            continue;
        std::array<PartitionTableEntry, 4> table;
        if (!ParsePartitionTable(sector.data(), sector.size(), table))
            continue;
        // The table counts the disk's own sectors; the mapping counts 512-byte ones.
        const uint64_t factor = DiskSectorFactor(diskDrive);
        for (const PartitionTableEntry &p : table) {
            if (placed && SatMul(p.StartSector, factor) != mappedStart)
                continue;
            switch (p.Type) {
            case MbrType::Fat12:
                volume->PartitionType = FatKindCode::Fat12;
                SetFieldText(volume->FileSystemName, QStringLiteral("FAT12"));
                volume->FsFamily = FsFamilyCode::Fat;
                break;
            case MbrType::Fat16Small:
            case MbrType::Fat16:
            case MbrType::Fat16Lba:
                volume->PartitionType = FatKindCode::Fat16;
                SetFieldText(volume->FileSystemName, QStringLiteral("FAT16"));
                volume->FsFamily = FsFamilyCode::Fat;
                break;
            case MbrType::Fat32:
            case MbrType::Fat32Lba:
                volume->PartitionType = FatKindCode::Fat32;
                SetFieldText(volume->FileSystemName, QStringLiteral("FAT32"));
                volume->FsFamily = FsFamilyCode::Fat;
                break;
            case MbrType::Ntfs:
            case MbrType::DynamicDisk:
            case MbrType::FatVolumeSet:
            case MbrType::NtfsVolumeSet:
                SetFieldText(volume->FileSystemName, QStringLiteral("NTFS"));
                volume->FsFamily = FsFamilyCode::Ntfs;
                break;
            default:
                break;
            }
        }
    }
}

ImageFileCheck AddImageFileEntry(const QString &path, QString *message, int *messageLines)
{
    return AddImageFileEntry(g_DriveLists, path, message, messageLines);
}

ImageFileCheck AddImageFileEntry(DriveLists &into, const QString &path, QString *message, int *messageLines,
                                 uint32_t *sectorCount)
{
    auto refuse = [&](ImageFileCheck outcome, const QString &text, int lines) {
        if (message)
            *message = text;
        if (messageLines)
            *messageLines = lines;
        return outcome;
    };
    if (path.isEmpty())
        return ImageFileCheck::EmptyPath;
    const auto image = OpenImageFile(path);
    if (!image || !path.endsWith(QLatin1String(".img"), Qt::CaseSensitive))
        return refuse(ImageFileCheck::UndefinedFormat, QStringLiteral("Undefined Image Format"), 0);

    const uint64_t size = image->size();
    std::vector<uint8_t> trailer(kImageTrailerSize, 0);
    if (size >= kImageTrailerSize)
        ReadSourceBytes(image.get(), size - kImageTrailerSize, trailer.data(), kImageTrailerSize);
    const uint64_t detailLength = ImageRecordLengthToRead(trailer[ImageTrailerLayout::Kind]);
    // Detail block and trailer in one zero-filled buffer; a file too short for both fails below.
    std::vector<uint8_t> block(size_t(detailLength + kImageTrailerSize), 0);
    if (size >= block.size())
        ReadSourceBytes(image.get(), size - block.size(), block.data(), uint32_t(block.size()));
    const ImageTrailerFields fields =
        ParseImageTrailer(ByteReader(block.data() + detailLength, kImageTrailerSize));
    // The imaged sectors come first; the records after them are no part of the source.
    const uint64_t imageSectors = size >= block.size() ? (size - block.size()) / kImageSectorUnit : 0;

    const QString foreign = QStringLiteral("Image is not created by Quarvel Dromlet Photo Recovery");
    if (!fields.hasSignature)
        return refuse(ImageFileCheck::ForeignImage, foreign, 2);
    // Only the image kinds name an image; any other kind would make the entry pass for a live disk.
    if (fields.kind != FixedDiskImage && fields.kind != VolumeImage && fields.kind != OpticalImage &&
        fields.kind != RemovableDiskImage)
        return refuse(ImageFileCheck::ForeignImage, foreign, 2);

    DriveEntry *entry = AppendDriveEntry(into, fields.kind);
    if (fields.kind == FixedDiskImage || fields.kind == RemovableDiskImage) {
        DiskDetail *disk = AttachDiskDetail(entry);
        DeserializeDiskDetail(block.data(), DriveLayout::DiskDetailSize, *disk);
        disk->Identity = new DiskIdentity{};
        DeserializeDiskIdentity(block.data() + DriveLayout::DiskDetailSize, DriveLayout::DiskIdentitySize,
                                *disk->Identity);
    } else if (fields.kind == VolumeImage) {
        VolumeDetail *volume = AttachVolumeDetail(entry);
        DeserializeVolumeDetail(block.data(), DriveLayout::VolumeDetailSize, *volume);
        NameLostFileSystem(image.get(), imageSectors, *volume);
    }
    SetFieldText(entry->Path, path);
    entry->PathBytes = uint32_t(2 * FieldText(entry->Path).size());
    SetFieldText(entry->Name, path);
    entry->NameBytes = uint32_t(2 * FieldText(entry->Name).size());
    SetFieldText(entry->CreatedText, fields.date);
    entry->CreatedTextBytes = uint32_t(2 * FieldText(entry->CreatedText).size());
    char16_t sizeText[32] = {};
    SectorsToSizeText(fields.sectorCount, sizeText, kImageSectorUnit);
    SetFieldText(entry->SizeText, sizeof entry->SizeText, FieldText(sizeText).toLocal8Bit());

    if (fields.kind == FixedDiskImage || fields.kind == RemovableDiskImage) {
        ResetPartitionWalk();
        AddImageVolume(into, path, 0, imageSectors);
    }
    if (sectorCount)
        *sectorCount = fields.sectorCount;
    return ImageFileCheck::Added;
}

void AddImageVolume(const QString &path, uint64_t tableSector, uint64_t imageSectors)
{
    AddImageVolume(g_DriveLists, path, tableSector, imageSectors);
}

void AddImageVolume(DriveLists &into, const QString &path, uint64_t tableSector, uint64_t imageSectors)
{
    for (const VolumeDetail &found : ParsePartitionTable(path, tableSector, imageSectors)) {
        into.NextId = into.Tail ? uint8_t(into.Tail->Id + 1) : into.NextId;
        DriveEntry *entry = AppendDriveEntry(into, ImageVolume); // takes NextId and moves it one past
        SetFieldText(entry->Path, path);
        entry->PathBytes = uint32_t(2 * FieldText(entry->Path).size());
        VolumeDetail *volume = AttachVolumeDetail(entry);
        *volume = found;
        const uint64_t bytes = SatMul(volume->TotalSectors, kImageSectorUnit);
        const QString text = BytesToSizeText(bytes);
        SetFieldText(volume->SizeText, text);
        SetFieldText(entry->SizeText, sizeof entry->SizeText, text.toLocal8Bit());
    }
}
