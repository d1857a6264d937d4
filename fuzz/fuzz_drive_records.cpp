// libFuzzer entry: what the drive list reads from disk images. The input is a whole image file:
// its partition table and extended chain are walked (AddImageVolume), the image trailer and the
// detail records before it are read as the image list does (AddImageFileEntry), and the stored
// drive records and the disk identity texts (as udev gives them) are read from the input's first
// bytes. Build and run: see CMakeLists.txt.

#include "media/DiskIdentity.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/PartitionTable.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

QString g_imagePath;

bool writeImage(const uint8_t *data, size_t size)
{
    QFile file(g_imagePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// Every text field of the list must end inside its field.
void checkList()
{
    int entries = 0;
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (++entries > 100000)
            std::abort();
        FieldText(e->Path);
        FieldText(e->Name);
        FieldText(e->CreatedText);
        FieldText(e->SizeText, sizeof e->SizeText);
        if (const VolumeDetail *v = VolumeDetailOf(e)) {
            FieldText(v->RootPath);
            FieldText(v->FileSystemName);
            FieldText(v->SizeText);
            ChooseScanner(e);
        }
        if (const DiskDetail *d = DiskDetailOf(e)) {
            FieldText(d->SizeText);
            if (d->Identity)
                FieldText(d->Identity->Model, sizeof d->Identity->Model);
        }
    }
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
    entry.Detail = nullptr;
    entry.Next = nullptr;
    disk.Identity = nullptr;

    if (!writeImage(data, size))
        return 0;
    FreeDriveLists();
    ResetPartitionWalk();
    AddImageVolume(g_imagePath, 0);
    checkList();
    FreeDriveLists();

    QString message;
    int lines = 0;
    AddImageFileEntry(g_imagePath, &message, &lines);
    checkList();
    FreeDriveLists();
    return 0;
}
