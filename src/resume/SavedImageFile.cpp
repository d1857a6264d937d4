#include "resume/SavedImageFile.h"

#include "media/ByteReader.h"
#include "media/ImageTrailer.h"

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
    if (!path.endsWith(QLatin1String(".img"), Qt::CaseSensitive) || !IsRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(ImageTrailerLayout::Size))
        return false;
    if (!file.seek(file.size() - qint64(ImageTrailerLayout::Size)))
        return false;
    const QByteArray block = file.read(qint64(ImageTrailerLayout::Size));
    if (block.size() != qsizetype(ImageTrailerLayout::Size))
        return false;
    const ImageTrailerFields fields = ParseImageTrailer(
        ByteReader(reinterpret_cast<const uint8_t *>(block.constData()), size_t(block.size())));
    kind = fields.kind;
    return fields.hasSignature;
}

uint64_t ImageDataSectors(const QString &path)
{
    uint8_t imageKind = 0;
    IsProgramImage(path, imageKind);
    const qint64 size = QFileInfo(path).size();
    const qint64 records = qint64(ImageRecordLengthToRead(imageKind)) + qint64(ImageTrailerLayout::Size);
    return size > records ? uint64_t(size - records) / 512 : 0;
}
