/*
 * Loads preview pictures decoded straight to their shown size, and re-encodes a preview copy into
 * a converted file beside it. LoadPreviewImage takes its target from PreviewFit::ShownSize and
 * lets QImageReader scale while decoding when the size is known beforehand, scaling the decoded
 * image afterwards otherwise. ConvertImageForPreview picks a Conversion row by the copy's
 * extension, loads through LoadPreviewImage, encodes with Encode (which looks the encoder up
 * through FindImageEncoder), writes a private file, and deletes the copy.
 */
#include "recovery/PreviewImage.h"

#include "platform/PrivateTemp.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

QSize PreviewFit::ShownSize(QSize original) const
{
    switch (kind) {
    case Kind::Natural:
        return original;
    case Kind::Box:
        // Box only shrinks: 1030x190 in a 515x190 box gives 515x95, while a picture inside the box
        // both ways stays as it is.
        if (original.width() > size.width() || original.height() > size.height())
            return original.scaled(size, Qt::KeepAspectRatio);
        return original;
    case Kind::Exact:
        return size;
    }
    // Reached only for a kind value outside the listed ones.
    return original;
}

QSize PreviewFittingBox(float screenFactor)
{
    // A factor of 1.5 gives 772 x 285, since 772.5 is truncated.
    return QSize(int(515 * screenFactor), int(190 * screenFactor));
}

QImage LoadPreviewImage(const QString &path, const PreviewFit &fit)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    // Orientation stays as stored, so the size asked for matches the stored width and height that
    // reader.size() reports.
    reader.setAutoTransform(false);
    const QSize original = reader.size();
    QSize wanted;
    if (original.isValid()) {
        wanted = fit.ShownSize(original);
        // An empty shown size, such as an Exact fit of 0x0, returns a null image before anything
        // is decoded.
        if (wanted.isEmpty())
            return {};
        // Set only when it differs, so a picture shown at its own size is decoded without scaling.
        if (wanted != original)
            reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // A reader that could not tell the size first, or scaled by its own rule: the shown size all
    // the same.
    if (!original.isValid())
        wanted = fit.ShownSize(image.size());
    if (!wanted.isEmpty() && image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

int FindImageEncoder(const QByteArray &mimeType)
{
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (types.at(i) == mimeType)
            return int(i);
    }
    return -1;
}

namespace {

struct Conversion
{
    const char *extension;
    const char *suffix;
    const char *mimeType;
};

// Rows are matched against the lower-cased extension without its dot; bmp and tif become PNG.
const Conversion kConversions[] = {
    {"bmp", ".png", "image/png"}, {"gif", ".gif", "image/gif"},  {"png", ".png", "image/png"},
    {"tif", ".png", "image/png"}, {"jpg", ".jpg", "image/jpeg"},
};

// Encodes `image` as `mimeType` (PNG data for a GIF without a GIF encoder); empty on failure.
QByteArray Encode(const QImage &image, QByteArray mimeType)
{
    int encoder = FindImageEncoder(mimeType);
    if (encoder < 0 && mimeType == "image/gif") {
        mimeType = "image/png";
        encoder = FindImageEncoder(mimeType);
    }
    if (encoder < 0)
        return {};
    // The writer takes a format name, so the first one registered for the MIME type is used.
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeType);
    if (formats.isEmpty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formats.first());
    // The converted file is read once and deleted: PNG is written uncompressed, which is ten times
    // faster and decodes the same pixels.
    if (mimeType == "image/png")
        writer.setQuality(100);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

QString ConvertImageForPreview(const QString &path, const PreviewFit &fit)
{
    const QFileInfo info(path);
    QString result = info.absolutePath();
    const qsizetype dot = path.lastIndexOf(u'.');
    // "770Scanned.BMP" gives "bmp"; a path without a dot is compared whole and matches no row.
    const QString extension = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    const Conversion *conversion = nullptr;
    for (const Conversion &c : kConversions) {
        if (extension == QLatin1String(c.extension))
            conversion = &c;
    }
    if (conversion) {
        const QString name =
            QStringLiteral("ConvertedFile-") + info.completeBaseName() + QLatin1String(conversion->suffix);
        // The result is set before loading, so this path is returned even when loading or writing
        // fails.
        result += u'/' + name;
        const QImage image = LoadPreviewImage(path, fit);
        const QByteArray bytes = image.isNull() ? QByteArray() : Encode(image, conversion->mimeType);
        if (!bytes.isEmpty()) {
            PrivateFile out(info.absolutePath(), name, PrivateFile::Creation::Exclusive);
            const bool written = out.write(bytes.constData(), size_t(bytes.size()));
            out.close();
            // A file not written whole is removed, leaving the returned path without a file.
            if (!written || out.failed())
                out.remove();
        }
    }
    // Done in every branch, also when no row matched and the folder is returned.
    QFile::remove(path);
    return result;
}
