// libFuzzer entry: what the drive list reads from disk images. The input is a whole image file:
// its partition table and extended chain are walked (AddImageVolume), the image trailer and the
// detail records before it are read as the image list does (AddImageFileEntry), and the stored
// drive records and the disk identity texts (as udev gives them) are read from the input's first
// bytes. The file is then read as a medium, in image mode and as a disk of the device table, with
// transfers that cross its end (its length need not be a multiple of the sector); the same bytes
// are read as the other media the sector layer serves (held in memory, failing, of another unit,
// not to be opened), written through a handle and read back, and the file is opened for writing
// as a destination is. Build and run: see fuzz/README.
//
// fuzz-max-len: 65536
// fuzz-seeds: drive

#include "DriveListCheck.h"
#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/PartitionTable.h"
#include "media/SectorAccess.h"
#include "platform/DeviceTable.h"
#include "platform/DiskHandle.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

QString g_imagePath;

bool writeImage(const uint8_t *data, size_t size)
{
    QFile file(g_imagePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// A record read from stored bytes and written again reads back as the same bytes: what reading
// cut or ended (texts, byte lengths) stays so.
template<typename Record>
void CheckRoundTrip(const uint8_t *data, size_t size, size_t recordSize,
                    bool (*read)(const uint8_t *, size_t, Record &), void (*write)(const Record &, uint8_t *))
{
    Record first{};
    if (!read(data, size, first))
        return;
    std::vector<uint8_t> once(recordSize), twice(recordSize);
    write(first, once.data());
    Record second{};
    if (!read(once.data(), once.size(), second))
        std::abort();
    write(second, twice.data());
    if (once != twice)
        std::abort();
}

// Reads the image file through the sector layer: in image mode, then as physical disk 1.
void readAsMedium(size_t size)
{
    std::vector<uint8_t> buffer(3 * 512 + 7);
    const uint64_t last = size / 512;
    const uint64_t sectors[] = {0, 1, last ? last - 1 : 0, last, last + 1, UINT64_MAX / 512, UINT64_MAX};
    const uint32_t counts[] = {0, 1, 512, 3 * 512 + 7};
    theApp.g_strImagePath = g_imagePath;
    theApp.g_bImageMode = 1;
    for (uint64_t sector : sectors)
        for (uint32_t count : counts)
            if (ReadWriteSectors(0x80, sector, buffer.data(), count) && count && sector > last)
                std::abort(); // nothing lies past the end of the file
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();

    DeviceSlot slot;
    slot.path = g_imagePath;
    DeviceTable::instance().setDisk(1, slot);
    uint32_t cylinders = 0, tracks = 0, perTrack = 0, bytes = 0;
    GetDriveGeometry(0x81, cylinders, tracks, perTrack, bytes);
    uint64_t count = 0;
    uint32_t unit = 512;
    GetDiskSectorCount(0x81, count, unit, 1);
    if (count != size / 512)
        std::abort();
    for (uint64_t sector : sectors)
        ReadWriteSectors(0x81, sector, buffer.data(), uint32_t(buffer.size()));
    // A write is refused: the file was opened for reading.
    if (ReadWriteSectors(0x81, 0, buffer.data(), 512, nullptr, 1))
        std::abort();
    DeviceTable::instance().clear();
}

// The same bytes as media of the other kinds the sector layer serves: held in memory behind the
// image override and as disks (read again after a failure, failing, of other units), written
// through a caller's handle and read back.
void readAsOtherMedia(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<uint8_t> buffer(4096 + 7);
    const uint64_t last = size / 512;
    const uint64_t sectors[] = {0, last ? last - 1 : 0, last, UINT64_MAX / 512};
    auto &table = DeviceTable::instance();

    auto memory = std::make_shared<MemorySectorSource>(bytes, 0);
    table.setImageOverride(memory);
    theApp.g_bImageMode = 1;
    for (uint64_t sector : sectors) {
        const uint32_t got = ReadSectorsDelivered(0x80, sector, buffer.data(), 1024);
        if (got > 1024 || (sector >= last && got > size % 512))
            std::abort();
    }
    ReadSectorsDelivered(0x80, 0, nullptr, 512);
    if (ReadWriteSectors(0x80, 0, buffer.data(), 512, nullptr, 1) || DriveSectorUnit(0x80) != kImageSectorUnit ||
        DriveMediumBytes(0x80) != size || table.imageOverride() != memory)
        std::abort();
    table.setImageOverride(nullptr);
    theApp.g_bImageMode = 0;

    // A disk read again while nothing comes, one that fails, one that reports no sector size, one
    // of 2048-byte sectors and one whose node may not be opened.
    const uint8_t retries = g_nReadRetries;
    g_nReadRetries = 3;
    DeviceSlot slot;
    slot.source = memory;
    table.setDisk(0, slot);
    auto failing = std::make_shared<MemorySectorSource>(bytes);
    failing->setFailing(true);
    slot.source = failing;
    slot.media = MediaKind::Removable;
    table.setDisk(1, slot);
    slot.source = std::make_shared<MemorySectorSource>(bytes, 2048);
    slot.unit = 2048;
    slot.media = MediaKind::Optical;
    table.setDisk(2, slot);
    slot.openError = EACCES;
    table.setDisk(3, slot);
    slot = DeviceSlot{};
    slot.source = memory;
    slot.unit = 0;
    table.setDisk(4, slot);
    for (uint8_t drive = 0x80; drive < 0x86; ++drive) {
        for (uint64_t sector : sectors)
            ReadSectorsDelivered(drive, sector, buffer.data(), 2048 + 7);
        uint32_t cylinders = 0, tracks = 0, perTrack = 0, bytesPerSector = 0;
        GetDriveGeometry(drive, cylinders, tracks, perTrack, bytesPerSector);
        uint64_t count = 0;
        uint32_t unit = 512;
        GetDiskSectorCount(drive, count, unit, 0);
        GetDiskSectorCount(drive, count, unit, 1);
    }
    if (ReadSectorsDelivered(0x81, 0, buffer.data(), 512) != 0)
        std::abort(); // a failing medium delivers nothing
    // Drive bytes and slots the table does not hold name nothing.
    table.setDisk(DeviceTable::kMaxDisks, slot);
    table.setVolume(-1, slot);
    int error = 0;
    if (table.disk(DeviceTable::kMaxDisks) || table.volume(DeviceTable::kMaxVolumes) || table.volume(2) ||
        table.openSource(0x40, &error) || error != ENODEV || table.openSource(0x83, &error) || error != EACCES)
        std::abort();
    uint8_t fixed = 0, removable = 0;
    DetectPhysicalDisks(fixed, removable);
    g_nReadRetries = retries;

    // Writes through a handle land where they were sent and read back; one past the end fails.
    auto writable = std::make_shared<MemorySectorSource>(bytes, 512, true);
    DiskHandle handle(writable, 512);
    std::vector<uint8_t> pattern(512, 0xA5);
    for (uint64_t sector : sectors) {
        const bool inside = sector < last;
        if (ReadWriteSectors(0x80, sector, pattern.data(), 512, &handle, 1) != inside)
            std::abort();
        if (inside && writable->bytes().mid(qsizetype(sector * 512), 512) != QByteArray(512, char(0xA5)))
            std::abort();
    }
    uint8_t one = 0;
    if (ReadSourceDelivered(writable.get(), 0, &one, 1, 1) != (size ? 1u : 0u) || ReadSourceBytes(nullptr, 0, &one, 1))
        std::abort();
    writable->setFailing(true);
    if (ReadWriteSectors(0x80, 0, pattern.data(), 512, &handle, 1) || ReadSourceBytes(writable.get(), 0, &one, 1))
        std::abort();
    table.clear();
}

// The image file opened for writing, as a destination is: what is written reads back.
void writeImageFile(size_t size)
{
    int error = 0;
    if (FileSectorSource::open(QString(), false, &error) || error != ENOENT ||
        FileSectorSource::open(QDir::tempPath(), false, &error) || error != EISDIR)
        std::abort();
    const auto file = FileSectorSource::open(g_imagePath, true);
    if (!file || !file->isSameFile(g_imagePath) || file->size() != size)
        std::abort();
    DiskHandle handle(file, 512);
    const uint64_t last = size / 512;
    std::vector<uint8_t> pattern(512, 0x5A), back(512);
    for (uint64_t sector : {uint64_t(0), last ? last - 1 : 0, UINT64_MAX / 512}) {
        const bool sent = ReadWriteSectors(0x80, sector, pattern.data(), 512, &handle, 1);
        if (sent != (sector <= last))
            std::abort();
        if (sent && (!ReadSourceSectors(file.get(), sector, back.data(), 512) || back != pattern))
            std::abort();
    }
    QFile::remove(g_imagePath);
    if (file->isSameFile(g_imagePath) || OpenImageFile(QString()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_imagePath = QDir::tempPath() + QStringLiteral("/quarvel-fuzz-%1.img").arg(getpid());
    std::atexit([] { QFile::remove(g_imagePath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;

    std::array<PartitionTableEntry, 4> table;
    ParsePartitionTable(data, size, table);
    if (size >= 16)
        GetPartitionRelativeSector(data);

    DriveEntry entry;
    DiskDetail disk;
    VolumeDetail volume;
    DiskIdentity identity;
    if (DeserializeDriveEntry(data, size, entry))
        FieldText(entry.Path);
    DeserializeDiskDetail(data, size, disk);
    DeserializeVolumeDetail(data, size, volume);
    DeserializeDiskIdentity(data, size, identity);
    for (size_t width : {size_t(40), size_t(20), size_t(8), size_t(0)}) {
        const QByteArray field(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 64)));
        if (size_t(IdentityFieldText(field, width).size()) > width)
            std::abort();
    }
    CheckRoundTrip<DriveEntry>(data, size, DriveLayout::DriveEntrySize, DeserializeDriveEntry, SerializeDriveEntry);
    CheckRoundTrip<DiskDetail>(data, size, DriveLayout::DiskDetailSize, DeserializeDiskDetail, SerializeDiskDetail);
    CheckRoundTrip<VolumeDetail>(data, size, DriveLayout::VolumeDetailSize, DeserializeVolumeDetail,
                                 SerializeVolumeDetail);
    CheckRoundTrip<DiskIdentity>(data, size, DriveLayout::DiskIdentitySize, DeserializeDiskIdentity,
                                 SerializeDiskIdentity);
    entry.Detail = nullptr;
    entry.Next = nullptr;
    disk.Identity = nullptr;

    if (!writeImage(data, size))
        return 0;
    FreeDriveLists();
    ResetPartitionWalk();
    AddImageVolume(g_imagePath, 0);
    CheckDriveList();
    FreeDriveLists();

    QString message;
    int lines = 0;
    AddImageFileEntry(g_imagePath, &message, &lines);
    CheckDriveList();
    FreeDriveLists();

    readAsMedium(size);
    readAsOtherMedia(data, size);
    writeImageFile(size);
    return 0;
}
