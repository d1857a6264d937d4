// libFuzzer entry: the end of a disk-image file as its readers take it. The input is a whole image
// file: its trailer is parsed, the detail record before it is read into an image entry of the drive
// list (AddImageFileEntry) and the range setter reads its count (SetScanRangeFromImage); the tail
// the imaging worker would write for that entry is then built and must read back with the same
// count, kind and date. Build and run: see fuzz/README.
//
// fuzz-max-len: 8192
// fuzz-seeds: drive imaging

#include "imaging/ScanRange.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace {
QString g_imagePath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_imagePath = QDir::tempPath() + QStringLiteral("/quarvel-fuzz-trailer-%1.img").arg(getpid());
    std::atexit([] { QFile::remove(g_imagePath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    const size_t tailAt = size >= ImageTrailerLayout::Size ? size - ImageTrailerLayout::Size : 0;
    const ImageTrailerFields fields = ParseImageTrailer(ByteReader(data + tailAt, size - tailAt));
    if (size < ImageTrailerLayout::Size &&
        (fields.hasSignature || fields.sectorCount || !fields.date.isEmpty()))
        std::abort(); // a file shorter than a trailer has none
    if (fields.date.size() > 32)
        std::abort();

    {
        QFile file(g_imagePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    FreeDriveLists();
    QString message;
    int lines = 0;
    const ImageFileCheck check = AddImageFileEntry(g_imagePath, &message, &lines);
    if ((check == ImageFileCheck::Added) != (g_pDriveList != nullptr))
        std::abort();
    if (check == ImageFileCheck::Added && (!fields.hasSignature || g_pDriveList->Kind != fields.kind))
        std::abort();

    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = g_imagePath;
    theApp.g_nRegionEnd = 12345;
    SetScanRangeFromImage();
    if (theApp.g_nRegionEnd != fields.sectorCount || theApp.g_nRegionStart != 0)
        std::abort();
    theApp.g_bImageMode = 0;

    // What the worker would append for this entry reads back as written.
    if (DriveEntry *entry = g_pDriveList) {
        const uint8_t kinds[] = {FixedDisk, RemovableDisk, Volume, OpticalDrive, entry->Kind};
        const uint8_t kept = entry->Kind;
        for (uint8_t kind : kinds) {
            entry->Kind = kind;
            const QByteArray tail = BuildImageTail(*entry, fields.sectorCount, fields.date);
            const ImageTrailerFields again = ParseImageTrailer(ByteReader(tail.right(512)));
            if (!again.hasSignature || again.sectorCount != fields.sectorCount ||
                again.kind != ImageKindOfSource(kind) || again.date != fields.date.left(32) ||
                size_t(tail.size()) !=
                    ImageRecordLengthToRead(again.kind) + 512 + (again.kind == 8 ? 404 : 0))
                std::abort();
        }
        entry->Kind = kept;
    }
    FreeDriveLists();
    return 0;
}
