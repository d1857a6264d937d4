/*
 * Makes the picture for a cover-flow slide. TypeSlidePicture centres a badge on a dark card.
 * SlidePicture picks the folder picture, the placeholder, or a photo decoded by PreviewPicture at
 * exactly the slide's size, and falls back to the placeholder when the decode gives a null image.
 */
#include "recovery/SlidePicture.h"

#include "media/DosDir.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewTypes.h"

#include <QPainter>

#include <algorithm>

QImage TypeSlidePicture(const QImage &badge, QSize slideSize)
{
    if (badge.isNull() || !slideSize.isValid() || slideSize.isEmpty())
        return {};
    QImage card(slideSize, QImage::Format_RGB32);
    if (card.isNull())
        return {};
    card.fill(QColor(0x2b, 0x2f, 0x35));
    // Worked: a 200x150 slide gives room 90; a 32x32 badge scales to 90x90, which is past `most`
    // (64x64), so it is drawn at 64x64.
    const int room = std::min(slideSize.width(), slideSize.height()) * 3 / 5;
    const QSize most = badge.size() * 2;
    QSize side = badge.size().scaled(QSize(room, room), Qt::KeepAspectRatio);
    if (side.width() > most.width() || side.height() > most.height())
        side = most;
    // A slide under two pixels on a side gives room 0 and a badge scaled to nothing; the plain
    // card is returned then.
    if (side.isEmpty())
        return card;
    QPainter painter(&card);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target(
        QPoint((slideSize.width() - side.width()) / 2, (slideSize.height() - side.height()) / 2), side);
    painter.drawImage(target, badge);
    return card;
}

QImage SlidePicture(const PreviewContext &context, const PreviewSources &sources,
                    const SlidePictureRequest &request, DosDir &entry, const QString &name)
{
    if (entry.bAttributes & FatAttribute::Folder)
        return request.folder;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name with no dot, or an extension IsPhotoType refuses, gets the placeholder without any
    // read.
    if (dot < 0 || !IsPhotoType(name.mid(dot + 1).toUpper()))
        return request.placeholder;

    PreviewPictureRequest picture;
    picture.road = request.road;
    if (request.slideSize.isValid() && !request.slideSize.isEmpty())
        picture.fit = PreviewFit::Exact(request.slideSize);
    picture.convert = request.convert;
    // The raw road reads the file's own bytes, so their count is checked first against the
    // context's limit. Other roads serve only entries with the Archive attribute set.
    if (request.road == PreviewRoad::Raw) {
        if (RawPictureRead(entry, context.drive, context.unitBytes).bytes > context.maxBytes)
            return {};
    } else if (!(entry.bAttributes & FatAttribute::Archive)) {
        return request.placeholder;
    }
    const QImage image = PreviewPicture(context, sources, picture, entry, name);
    return image.isNull() ? request.placeholder : image;
}
