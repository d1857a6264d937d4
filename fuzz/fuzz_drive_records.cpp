// libFuzzer entry: what the drive list reads from disk images. The input is a whole image file:
// its partition table and extended chain are walked (AddImageVolume), the image trailer and the
// detail records before it are read as the image list does (AddImageFileEntry), and the stored
// drive records and the disk identity texts (as udev gives them) are read from the input's first
// bytes. The file is then read as a medium, in image mode and as a disk of the device table, with
// transfers that cross its end (its length need not be a multiple of the sector). Build and run:
// see fuzz/README.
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

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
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
    return 0;
}
