/*
 * Decides how a found entry is read and how selecting it is shown, then makes its preview picture.
 * PreviewRoadOf maps a scanned source to a road. PreviewSources holds one reader per file system.
 * MakePreviewCopy dispatches on the road, and PreviewPicture chains the copy, an optional
 * conversion, the load and the deletion. A road with no reader gives an empty path and so a null
 * image.
 */
#include "recovery/PreviewPicture.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/PreviewTypes.h"
#include "recovery/SaveSources.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

PreviewRoad PreviewRoadOf(const DriveEntry *source)
{
    // Only volume-like kinds carry a volume detail; a null source or any other kind is read by
    // sector range.
    if (!source || (source->Kind != Volume && source->Kind != VolumeImage && source->Kind != ImageVolume))
        return PreviewRoad::Raw;
    const VolumeDetail *volume = VolumeDetailOf(source);
    if (!volume)
        return PreviewRoad::Raw;
    // The FAT test comes first, so an entry whose partition type says FAT is read as FAT whatever
    // its family field says.
    if (volume->PartitionType == PartitionTypeCode::Fat || volume->FsFamily == FsFamilyCode::Fat)
        return PreviewRoad::Fat;
    if (volume->FsFamily == FsFamilyCode::ExFat)
        return PreviewRoad::ExFat;
    if (volume->FsFamily == FsFamilyCode::Ntfs)
        return PreviewRoad::Ntfs;
    return PreviewRoad::Raw;
}

PreviewGroup PreviewGroupOf(const QString &name)
{
    // What the player takes is in PreviewTypes; these are the types nothing here can show.
    static const char *const kNoPreview[] = {".RPS",   ".MEF",  ".PSP", ".DWG", ".MOI", ".PCT", ".RA",
                                             ".PSD",   ".INDD", ".ACD", ".AJP", ".AT3", ".CAF", ".DJVU",
                                             ".DSS",   ".IFF",  ".PBM", ".PGM", ".SVI", ".TGA", ".VID",
                                             ".HDMOV", ".NRA",  ".SND", ".JP2", ".EPS"};
    const QString upper = name.toUpper();
    auto has = [&upper](const char *text) { return upper.contains(QLatin1String(text)); };
    // Matching is by substring, and video is tried before audio and the no-preview list, so
    // "CLIP.AVI.PSD" is Video and "SONG.M4A" is Audio.
    for (const char *text : PlayedVideoEndings()) {
        if (has(text))
            return PreviewGroup::Video;
    }
    for (const char *text : PlayedAudioEndings()) {
        if (has(text))
            return PreviewGroup::Audio;
    }
    for (const char *text : kNoPreview) {
        // ".RA" of ".RAF" and ".RAW", ".IFF" of ".TIFF" are raw and TIFF photos.
        if (!has(text) || (std::strcmp(text, ".RA") == 0 && (has(".RAF") || has(".RAW"))) ||
            (std::strcmp(text, ".IFF") == 0 && has(".TIFF")))
            continue;
        return PreviewGroup::NoPreview;
    }
    // A name on none of the lists, including one with no extension, is treated as a picture.
    return PreviewGroup::Picture;
}

PreviewSources PreviewSources::FromScanners()
{
    PreviewSources sources;
    // A reader wraps its scanner only when that scanner exists; otherwise its pointer stays empty
    // and MakePreviewCopy returns an empty path for that road.
    if (theApp.g_pDosPartition)
        sources.fat = std::make_shared<FatSaveSource>(theApp.g_pDosPartition);
    if (theApp.g_pExFat)
        sources.exFat = std::make_shared<ExFatSaveSource>(theApp.g_pExFat);
    if (theApp.g_pNtfs)
        sources.ntfs = std::make_shared<NtfsScannerSaveSource>(theApp.g_pNtfs);
    return sources;
}

QString MakePreviewCopy(const PreviewContext &context, const PreviewSources &sources, PreviewRoad road,
                        DosDir &entry, uint64_t size, const QString &name)
{
    switch (road) {
    case PreviewRoad::Fat:
        return sources.fat ? ExtractFatFile(context, *sources.fat, entry, size, name) : QString();
    case PreviewRoad::ExFat:
        return sources.exFat ? ExtractExFatFile(context, *sources.exFat, entry, size, name) : QString();
    case PreviewRoad::Ntfs:
        return sources.ntfs ? ExtractNtfsFile(context, *sources.ntfs, entry, size, name) : QString();
    case PreviewRoad::Raw:
        // The raw road ignores `size` and the readers.
        return WriteRawPictureCopy(context, entry, name);
    }
    return {};
}

QImage PreviewPicture(const PreviewContext &context, const PreviewSources &sources,
                      const PreviewPictureRequest &request, DosDir &entry, const QString &name)
{
    QString path = MakePreviewCopy(context, sources, request.road, entry, entry.nSize, name);
    if (path.isEmpty())
        return {};
    // A raw copy is tested by the name it was written under rather than by `name`.
    const QString tested = request.road == PreviewRoad::Raw ? QFileInfo(path).fileName() : name;
    if (request.convert && IsConvertibleImage(tested))
        path = ConvertImageForPreview(path, request.fit);
    const QImage image = LoadPreviewImage(path, request.fit);
    // The loaded file is removed whether or not an image came out.
    QFile::remove(path);
    return image;
}
