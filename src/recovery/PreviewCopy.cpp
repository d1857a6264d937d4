#include "recovery/PreviewCopy.h"

#include "media/DosDir.h"
#include "carving/RawFileSys.h"
#include "media/SectorAccess.h"
#include "platform/PrivateTemp.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"
#include "recovery/NtfsDataCopy.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewTypes.h"
#include "recovery/SaveSources.h"
#include "scanners/ScannedName.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

std::atomic<uint32_t> g_nPreviewTempCounter{0};

namespace {

// Embedded pictures are read from 512-byte sectors of the volume.
constexpr uint32_t kVolumeSector = 512;

// A copy file as the copy loops write it.
class CopyFileSink : public ByteSink
{
public:
    CopyFileSink(const QString &folder, const QString &name)
        : m_file(folder, name, PrivateFile::Creation::Exclusive)
    {
    }
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    bool Write(const void *data, size_t size) override
    {
        if (size == 0)
            return !m_file.failed();
        if (!m_file.write(data, size)) {
            m_error = EIO;
            return false;
        }
        return true;
    }
    void close() { m_file.close(); }
    // The path of the copy, or, when the source gave none of its bytes, no copy at all: zeros from
    // the first byte to the last would show as a broken file.
    QString Finish(const CopyCount &count)
    {
        m_file.close();
        if (count.NothingRead()) {
            QFile::remove(m_file.path());
            return {};
        }
        return m_file.path();
    }

private:
    PrivateFile m_file;
};

// Opens a new copy file for entry `id` under the next copy name, or under the one after it where a
// file of that name exists (a copy left in place, a name "1"+"12" meeting "11"+"2", or a link
// someone planted); null when none could be made.
std::unique_ptr<CopyFileSink> OpenCopyFile(const PreviewContext &context, uint64_t id,
                                           const QString &extension)
{
    const QString folder = context.Folder();
    if (folder.isEmpty())
        return nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto sink = std::make_unique<CopyFileSink>(folder, NextPreviewCopyName(context, id, extension));
        if (sink->isOpen())
            return sink;
    }
    return nullptr;
}

// A copy gave its file up at a read that failed.
void ReadFailed(const PreviewContext &context)
{
    if (context.readFailed)
        context.readFailed();
}

// Tells a copy that ended at a read that failed (the sectors it ended before are counted cut).
void TellEnd(const PreviewContext &context, const CopyCount &count)
{
    if (count.cut != 0)
        ReadFailed(context);
}

// Reads the file's first sector and lets the signature matcher find the pictures a raw-camera
// file carries; writes their positions into the entry when it accepts. The matcher reads nothing
// at or past `endSector` (the end of the file's volume): what lies there is not the file's. Its
// reads end at the first that fails: false then, and the file is given up.
bool IdentifyEmbeddedPictures(const PreviewContext &context, DosDir &entry, uint64_t firstSector,
                              uint64_t endSector)
{
    const uint32_t bytes = std::max<uint32_t>(kVolumeSector, context.unitBytes);
    if (firstSector >= DriveSectorEnd(context.drive))
        return true; // nothing lies there to identify
    RawFileSys matcher;
    matcher.EndReadsAtFailure();
    const uint64_t unit = std::max<uint32_t>(1, DriveSectorUnit(context.drive));
    matcher.LimitReads(endSector > UINT64_MAX / unit ? UINT64_MAX : endSector * unit);
    std::vector<uint8_t> sector(bytes, 0);
    matcher.ReadSectors(context.drive, firstSector, sector.data(), bytes);
    DosDir result{};
    uint8_t exactSize = 0;
    const bool found =
        !matcher.ReadFailed() &&
        matcher.IdentifyHeader(sector.data(), &result, context.drive, firstSector, &exactSize, 1, bytes);
    if (matcher.ReadFailed()) {
        ReadFailed(context);
        return false;
    }
    if (!found)
        return true;
    entry.nEmbedded1Offset = result.nEmbedded1Offset;
    entry.nEmbedded2Offset = result.nEmbedded2Offset;
    entry.dwEmbedded1Length = result.dwEmbedded1Length;
    entry.dwEmbedded2Length = result.dwEmbedded2Length;
    return true;
}

// Writes embedded picture `offset`/`length` of a file whose data starts at `baseSector` into the
// JPEG file beside the copy name; its path, or empty when it could not be written whole.
QString WriteEmbeddedCopy(const PreviewContext &context, uint64_t id, const QString &extension,
                          uint64_t baseSector, uint64_t offset, uint32_t length, uint64_t endSector)
{
    PictureRead read;
    read.drive = context.drive;
    read.unitBytes = kVolumeSector;
    read.sector = SectorAfter(baseSector, offset / kVolumeSector);
    read.position = uint32_t(offset % kVolumeSector);
    read.bytes = PictureReadBytes(length);
    read.length = length;
    read.fixup = PictureFixupFor(extension);
    read.stopping = context.stopping;
    read.endSector = endSector;
    read.onFailure = UnitFailure::EndRead;
    if (read.bytes > context.maxBytes)
        return {};
    // The picture is a JPEG whatever the file around it is.
    const std::unique_ptr<CopyFileSink> sink = OpenCopyFile(context, id, QStringLiteral(".jpg"));
    if (!sink)
        return {};
    CopyCount count;
    const bool written = CopyPicture(read, *sink, &count);
    TellEnd(context, count);
    sink->close();
    if (!written) {
        QFile::remove(sink->path());
        return {};
    }
    return sink->Finish(count);
}

// Picture 1, else picture 2, when its offset and length are both set; null when neither is.
bool EmbeddedPicture(const DosDir &entry, uint64_t &offset, uint32_t &length)
{
    if (entry.nEmbedded1Offset != 0 && entry.dwEmbedded1Length != 0) {
        offset = entry.nEmbedded1Offset;
        length = entry.dwEmbedded1Length;
        return true;
    }
    if (entry.nEmbedded2Offset != 0 && entry.dwEmbedded2Length != 0) {
        offset = entry.nEmbedded2Offset;
        length = entry.dwEmbedded2Length;
        return true;
    }
    return false;
}

// The identify step and the embedded pictures of a raw-camera file whose data starts at
// `firstSector`; true with `path` set when the copy is decided here (empty where the identify step's
// read failed: the file is given up).
bool CameraPicture(const PreviewContext &context, DosDir &entry, const QString &name,
                   const QString &extension, uint64_t firstSector, uint64_t embeddedBase, uint64_t endSector,
                   QString &path)
{
    if (!entry.bDeleted && !entry.bSignatureFound && IsRawCameraFile(name) &&
        !(entry.nEmbedded1Offset != 0 && entry.nEmbedded2Offset != 0) && firstSector < endSector &&
        !IdentifyEmbeddedPictures(context, entry, firstSector, endSector)) {
        path.clear();
        return true;
    }
    uint64_t offset = 0;
    uint32_t length = 0;
    if (!EmbeddedPicture(entry, offset, length))
        return false;
    path = WriteEmbeddedCopy(context, entry.nId, extension, embeddedBase, offset, length, endSector);
    return true;
}

// Progress of show-progress mode over `total` bytes.
std::function<void(uint64_t)> ProgressOf(const PreviewContext &context, uint64_t total)
{
    if (!context.progress)
        return {};
    return [progress = context.progress, total](uint64_t done) { progress(done, total); };
}

QString ExtractClusterFile(const PreviewContext &context, ClusterSaveSource &source, DosDir &entry,
                           uint64_t size, const QString &name, bool exFat)
{
    if (size > context.maxBytes)
        return {};
    const QString extension = PreviewCopyExtension(name);
    // A first cluster outside the data area gives a sector past every source's end: nothing is read.
    const uint64_t firstSector = source.ClusterSector(entry.nStart);
    QString path;
    if (CameraPicture(context, entry, name, extension, firstSector, firstSector, source.SectorEnd(), path))
        return path;

    const std::unique_ptr<CopyFileSink> sink = OpenCopyFile(context, entry.nId, extension);
    if (!sink)
        return {};
    // A raw-camera file is shown only through its embedded picture: without one, its copy stays empty.
    if (IsRawCameraFile(name) || size == 0)
        return sink->path();

    const ClusterFileExtents planned = BuildClusterFileExtents(source, entry, size, exFat);
    if (planned.refused) {
        // No cluster of the volume to read: an empty copy would show as an empty picture, not as one
        // that could not be read.
        sink->close();
        QFile::remove(sink->path());
        return {};
    }
    const std::vector<CopyExtent> &extents = planned.extents;
    CopyJob job;
    job.sectorBytes = source.SectorBytes();
    job.size = size;
    job.onFailure = UnitFailure::EndRead;
    job.readSectors = [&source](uint64_t sector, void *buffer, uint32_t sectors) {
        return source.ReadDelivered(sector, buffer, sectors);
    };
    job.stopping = context.stopping;
    job.progress = ProgressOf(context, size);
    job.sourceEnd = source.SectorEnd();
    job.moreExtents = planned.more;
    CopyCount count;
    CopyExtents(job, extents, *sink, &count);
    TellEnd(context, count);
    return sink->Finish(count);
}

} // namespace

QString PreviewContext::Folder() const
{
    return folder.isEmpty() ? PrivateTempFolder() : folder;
}

QString PreviewCopyExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = (dot < 0 ? name : name.mid(dot)).toLower();
    extension.replace(u',', u'-');
    if (extension == QLatin1String(".jpeg"))
        extension = QStringLiteral(".jpg");
    else if (extension == QLatin1String(".tiff"))
        extension = QStringLiteral(".tif");
    return extension;
}

QString NextPreviewCopyName(const PreviewContext &context, uint64_t id, const QString &extension)
{
    std::atomic<uint32_t> &counter = context.counter ? *context.counter : g_nPreviewTempCounter;
    const uint32_t number = counter.fetch_add(1);
    const QString stem = QString::number(id) + QString::number(number) + QStringLiteral("Scanned");
    // The extension comes from a name found on the disk: it must not make a path of the name.
    return SafeNameComponent(stem + extension, stem);
}

QString ExtractFatFile(const PreviewContext &context, ClusterSaveSource &source, DosDir &entry, uint64_t size,
                       const QString &name)
{
    return ExtractClusterFile(context, source, entry, size, name, false);
}

QString ExtractExFatFile(const PreviewContext &context, ClusterSaveSource &source, DosDir &entry,
                         uint64_t size, const QString &name)
{
    return ExtractClusterFile(context, source, entry, size, name, true);
}

QString ExtractNtfsFile(const PreviewContext &context, NtfsSaveSource &source, DosDir &entry, uint64_t size,
                        const QString &name)
{
    if (size > context.maxBytes)
        return {};
    const QString extension = PreviewCopyExtension(name);
    // The first sector of the data is looked for only where an embedded picture may be shown.
    uint64_t firstSector = 0;
    if (source.NoBoot())
        firstSector = entry.nStart;
    else if (IsRawCameraFile(name))
        firstSector = entry.bSignatureFound
                          ? SectorAfter(source.StartSector(), source.ClusterToSector(entry.nStart))
                          : source.FirstDataSector(entry);
    // The pictures lie inside the volume, counted here in device sectors.
    const uint64_t end =
        source.NoBoot() ? source.SectorEnd() : SectorAfter(source.StartSector(), source.SectorEnd());
    QString path;
    if (firstSector != 0 &&
        CameraPicture(context, entry, name, extension, firstSector, firstSector, end, path))
        return path;

    const std::unique_ptr<CopyFileSink> sink = OpenCopyFile(context, entry.nId, extension);
    if (!sink)
        return {};
    if (IsRawCameraFile(name) || size == 0)
        return sink->path();
    NtfsDataCopy copy;
    copy.size = size;
    copy.stopping = context.stopping;
    copy.progress = ProgressOf(context, size);
    CopyCount count;
    CopyNtfsData(source, entry, copy, *sink, &count);
    TellEnd(context, count);
    return sink->Finish(count);
}

PreviewContext CappedToMedium(PreviewContext context)
{
    const uint64_t medium = DriveMediumBytes(context.drive);
    if (medium)
        context.maxBytes = std::min(context.maxBytes, medium);
    return context;
}

QString WriteRawPictureCopy(const PreviewContext &context, const DosDir &entry, const QString &name)
{
    PictureRead read = RawPictureRead(entry, context.drive, context.unitBytes);
    if (read.bytes > context.maxBytes)
        return {};
    read.fixup = PictureFixupFor(name);
    read.stopping = context.stopping;
    read.onFailure = UnitFailure::EndRead;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? name : name.mid(dot);
    const bool embedded = RawPictureOf(entry).embedded;
    const std::unique_ptr<CopyFileSink> sink =
        OpenCopyFile(context, entry.nId, QString::fromLatin1(NormalizePreviewExtension(extension, embedded)));
    if (!sink)
        return {};
    CopyCount count;
    CopyPicture(read, *sink, &count);
    TellEnd(context, count);
    return sink->Finish(count);
}
