#include "recovery/SlidePicture.h"

#include "media/DosDir.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewTypes.h"

QImage SlidePicture(const PreviewContext &context, const PreviewSources &sources,
                    const SlidePictureRequest &request, DosDir &entry, const QString &name)
{
    if (entry.bAttributes & 0x10)
        return request.folder;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || !IsPhotoType(name.mid(dot + 1).toUpper()))
        return request.placeholder;

    PreviewPictureRequest picture;
    picture.road = request.road;
    if (request.slideSize.isValid() && !request.slideSize.isEmpty())
        picture.fit = PreviewFit::Exact(request.slideSize);
    picture.convert = request.convert;
    if (request.road == PreviewRoad::Raw) {
        if (RawPictureRead(entry, context.drive, context.unitBytes).bytes > context.maxBytes)
            return {};
    } else if (!(entry.bAttributes & 0x20)) {
        return request.placeholder;
    }
    const QImage image = PreviewPicture(context, sources, picture, entry, name);
    return image.isNull() ? request.placeholder : image;
}
