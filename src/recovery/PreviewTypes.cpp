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
