/*
 * Reads files for the saved-scans page, off the window's thread. An image is an "*.img" regular
 * file whose last bytes are a signed trailer. Its data sectors are what lies before the trailer
 * and the record its kind calls for. Its volumes come from the shared partition walk, started
 * fresh for each image. The listing merges the image and scan histories, each path once. A picked
 * image or image volume is built into a drive list of its own, which PickedImage frees unless it
 * was swapped in.
 */
#include "resume/SavedImageFile.h"

#include "media/ByteReader.h"
#include "media/DriveList.h"
#include "media/ImageTrailer.h"
#include "media/PartitionTable.h"

#include <QFile>
#include <QFileInfo>

bool IsRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool IsProgramImage(const QString &path, uint8_t &kind)
{
    kind = 0;
    // The suffix test is case-sensitive, so "disk.IMG" is not taken.
    if (!path.endsWith(QLatin1String(".img"), Qt::CaseSensitive) || !IsRegularFile(path))
        return false;
    QFile file(path);
    // The trailer is the file's last ImageTrailerLayout::Size bytes, so a shorter file cannot hold
    // one.
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(ImageTrailerLayout::Size))
        return false;
    if (!file.seek(file.size() - qint64(ImageTrailerLayout::Size)))
        return false;
    const QByteArray block = file.read(qint64(ImageTrailerLayout::Size));
    if (block.size() != qsizetype(ImageTrailerLayout::Size))
        return false;
    const ImageTrailerFields fields = ParseImageTrailer(
        ByteReader(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size())));
    // `kind` is set even when the signature is missing, so callers must look at the return value
    // before trusting it.
    kind = fields.kind;
    return fields.hasSignature;
}

uint64_t ImageDataSectors(const QString &path)
{
    uint8_t imageKind = 0;
    // The result is ignored: an unsigned file keeps kind 0, and the record length is taken for
    // whatever kind was read.
    IsProgramImage(path, imageKind);
    const qint64 size = QFileInfo(path).size();
    const qint64 records = qint64(ImageRecordLengthToRead(imageKind)) + qint64(ImageTrailerLayout::Size);
    // E.g. a file of 1,049,600 bytes whose record and trailer take 1,024 gives 1,048,576 / 512 =
    // 2048 sectors. A partial last sector is dropped, and a file no larger than its record and
    // trailer gives 0.
    return size > records ? uint64_t(size - records) / 512 : 0;
}

std::vector<VolumeDetail> ReadImageVolumes(const QString &path)
{
    if (!IsRegularFile(path))
        return {};
    const uint64_t imageSectors = ImageDataSectors(path);
    if (imageSectors == 0)
        return {};
    // Held only for the lock of the builds: the walk's numbering and chain state are shared.
    DriveLists none;
    CCreateDiskDriveList build(none);
    // The walk's shared numbering restarts for this image, which is parsed from sector 0 over its
    // data sectors only.
    ResetPartitionWalk();
    return ParsePartitionTable(path, 0, imageSectors);
}

ListedImage ReadListedImage(const QString &path)
{
    ListedImage image;
    image.path = path;
    uint8_t imageKind = 0;
    if (!IsProgramImage(path, imageKind))
        return image;
    // Only signed disk and volume images are listed; any other kind returns with imageKind 0,
    // which ReadSavedFileListing skips.
    if (imageKind != FixedDiskImageKind && imageKind != RemovableDiskImageKind &&
        imageKind != VolumeImageKind)
        return image;
    image.imageKind = imageKind;
    // A volume image is itself the volume, so only disk images are walked for partitions.
    if (imageKind != VolumeImageKind)
        image.volumes = ReadImageVolumes(path);
    return image;
}

SavedFileListing ReadSavedFileListing(const QStringList &imageHistory, const QStringList &scanHistory,
                                      const QStringList &listedBefore)
{
    SavedFileListing listing;
    // Seeding with `listedBefore` skips images shown already as well as repeats within the
    // history.
    QStringList listed = listedBefore;
    for (const QString &path : imageHistory) {
        if (listed.contains(path, Qt::CaseSensitive) || !IsRegularFile(path))
            continue;
        ListedImage image = ReadListedImage(path);
        if (image.imageKind == 0)
            continue;
        listing.images.push_back(std::move(image));
        listed.append(path);
    }
    // The scans start from an empty list: `listedBefore` applies to images only.
    listed.clear();
    for (const QString &path : scanHistory) {
        if (listed.contains(path, Qt::CaseSensitive) || !IsRegularFile(path))
            continue;
        ListedScan scan;
        scan.path = path;
        scan.check = CheckScanInfoFile(path, &scan.date, &scan.source);
        scan.exists = QFileInfo::exists(path);
        // Only a path whose check succeeded blocks its later repeats, so a path that failed the
        // check is listed again each time it recurs.
        if (scan.check == ScanInfoCheck::Ok)
            listed.append(path);
        listing.scans.push_back(std::move(scan));
    }
    return listing;
}

PickedImage::~PickedImage()
{
    FreeDriveLists(lists);
}

void ReadPickedImage(const QString &path, PickedImage &picked)
{
    // `undefinedFormat` is set only for a wrong name, a non-regular file or an open failure.
    // Failures found later leave it false and `taken` false.
    if (!path.endsWith(QLatin1String(".img"), Qt::CaseSensitive) || !IsRegularFile(path)) {
        picked.undefinedFormat = true;
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        picked.undefinedFormat = true;
        return;
    }
    // The trailer and the record before it must both be there before anything is read.
    const qint64 size = file.size();
    if (size < qint64(ImageTrailerLayout::Size) || !file.seek(size - qint64(ImageTrailerLayout::Size)))
        return;
    const QByteArray trailer = file.read(qint64(ImageTrailerLayout::Size));
    if (trailer.size() != qsizetype(ImageTrailerLayout::Size))
        return;
    // The kind byte is read raw from the trailer so the record's length can be checked before the
    // full parse.
    const uint8_t imageKind = uint8_t(trailer[qsizetype(ImageTrailerLayout::Kind)]);
    // The file must hold the kind's record in front of the trailer; otherwise nothing more is
    // read.
    if (size < qint64(ImageRecordLengthToRead(imageKind)) + qint64(ImageTrailerLayout::Size))
        return;
    const ImageTrailerFields fields = ParseImageTrailer(
        ByteReader(reinterpret_cast<const uint8_t *>(trailer.constData()), size_t(trailer.size())));
    if (!fields.hasSignature || (fields.kind != FixedDiskImageKind && fields.kind != RemovableDiskImageKind &&
                                 fields.kind != VolumeImageKind))
        return;
    // The file is closed before the drive list is built from the same path.
    file.close();

    // From here `listBuilt` is true, so even a failed addition hands the window a list to swap in,
    // possibly an empty one.
    picked.listBuilt = true;
    CCreateDiskDriveList build(picked.lists);
    if (AddImageFileEntry(picked.lists, path) != ImageFileCheck::Added || !picked.lists.Head)
        return;
    // Only the image itself: its volumes are listed as rows of their own.
    DriveEntry *image = picked.lists.Head;
    // Each entry after the head is unlinked and freed, leaving the head as the list's only entry
    // and its tail.
    while (image->Next) {
        DriveEntry *extra = image->Next;
        image->Next = extra->Next;
        FreeDriveEntry(extra);
    }
    picked.lists.Tail = image;
    picked.fields = fields;
    picked.taken = true;
}

void ReadPickedImageVolume(const QString &path, qint64 firstSector, PickedImage &picked)
{
    picked.listBuilt = true;
    CCreateDiskDriveList build(picked.lists);
    uint8_t imageKind = 0;
    if (!IsProgramImage(path, imageKind))
        return;
    ResetPartitionWalk();
    // Every volume of the image is added from sector 0 over its data sectors. The loop below then
    // looks for this path's image volume that starts at `firstSector`; a negative sector never
    // matches.
    AddImageVolume(picked.lists, path, 0, ImageDataSectors(path));
    for (DriveEntry *e = picked.lists.Head; e; e = e->Next) {
        const VolumeDetail *v = VolumeDetailOf(e);
        if (e->Kind == ImageVolume && v && FieldText(e->Path) == path && firstSector >= 0 &&
            v->StartSector == uint64_t(firstSector))
            picked.taken = true;
    }
}
