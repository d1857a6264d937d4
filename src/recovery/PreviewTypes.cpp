#include "recovery/PreviewTypes.h"

#include <QStringList>

namespace {

// The upper-cased extension, or a null text when the name has no ".".
QString UpperExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toUpper();
}

} // namespace

bool IsRawCameraFile(const QString &name)
{
    static const QStringList kRaw = {"NEF", "CRW", "CR2", "ORF", "SR2", "SRF", "RAF", "MRW", "PEF",
                                     "ARW", "DNG", "ERF", "NRW", "MOS", "RAW", "X3F", "KDC"};
    const QString ext = UpperExtension(name);
    return !ext.isNull() && kRaw.contains(ext);
}

bool IsConvertibleImage(const QString &name)
{
    static const QStringList kConvertible = {"JPEG", "PNG", "BMP", "JPG", "TIFF", "TIF", "GIF"};
    const QString ext = UpperExtension(name);
    return !ext.isNull() && kConvertible.contains(ext);
}

bool IsPhotoType(const QString &typeName)
{
    static const QStringList kPhoto = {"NEF", "CRW",  "CR2", "ORF",  "SR2", "SRF", "K25", "KDC", "DCR",
                                       "RAF", "MRW",  "PEF", "JPEG", "JPG", "TIFF", "TIF", "PNG", "BMP",
                                       "GIF", "ARW",  "DNG", "ERF",  "NRW", "MOS", "RAW", "X3F"};
    return kPhoto.contains(typeName.toUpper());
}

QByteArray NormalizePreviewExtension(const QString &extension, bool embedded)
{
    struct Spelling
    {
        const char *from;
        const char *to;
    };
    static const Spelling kSpellings[] = {
        {".png", ".png"},  {".PNG", ".png"},  {".tiff", ".tif"}, {".TIFF", ".tif"}, {".tif", ".tif"},
        {".TIF", ".tif"},  {".gif", ".gif"},  {".GIF", ".gif"},  {".bmp", ".bmp"},  {".BMP", ".bmp"},
        {".jpeg", ".jpg"}, {".JPEG", ".jpg"}, {".jpg", ".jpg"},  {".JPG", ".jpg"},
    };
    for (const Spelling &s : kSpellings) {
        if (extension == QLatin1String(s.from))
            return QByteArray(s.to);
    }
    if (embedded)
        return QByteArray(".jpg");
    return extension.toLatin1();
}

// Containers and codecs the GStreamer plug-ins of base, good, bad, ugly and libav demux and decode.
// Types they leave out stay with the no-preview picture: Core Audio (no demuxer), RealAudio
// (14.4 has no decoder), MIDI's relatives and the camera formats of their own.
std::span<const char *const> PlayedVideoEndings()
{
    static const char *const kVideo[] = {".WMV",  ".AVI", ".MPEG", ".MPG", ".ASF", ".MOV", ".MP4",
                                         ".3GP",  ".3G2", ".M4V",  ".F4V", ".MQV", ".MKV", ".WEBM",
                                         ".OGV",  ".OGM", ".DIVX", ".VOB", ".M1V", ".M2V", ".MTS",
                                         ".M2TS", ".TOD", ".DV",   ".MXF", ".RM"};
    return kVideo;
}

std::span<const char *const> PlayedAudioEndings()
{
    static const char *const kAudio[] = {".WMA", ".WAV",  ".MP3", ".MIDI", ".MID", ".OGG", ".M4A", ".M4B",
                                         ".M4R", ".AIFF", ".AIF", ".AU",   ".AMR", ".W64", ".MP2"};
    return kAudio;
}
