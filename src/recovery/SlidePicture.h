#pragma once
// The picture of a cover-flow slide: the folder picture for a folder, a placeholder for anything
// that is not a photo, and for a photo the photo itself, decoded at the slide's size (a slide is
// never drawn larger, and a folder of camera photos kept at full size would take gigabytes).

#include "recovery/PreviewPicture.h"

#include <QImage>
#include <QSize>
#include <QString>

struct DosDir;

struct SlidePictureRequest
{
    PreviewRoad road = PreviewRoad::Raw;
    QSize slideSize;
    bool convert = false; // the user setting "CovertThumbPreview"
    QImage folder;        // the folder picture of the screen's picture set (null: none)
    QImage placeholder;   // the picture of a file that is not a photo, or of a photo that does not
                          // load (null: none)
};

// The slide of a file shown by its type: `badge` drawn in the middle of a `slideSize` card of the
// placeholder's dark grey, at most 60% of the card's shorter side and never enlarged more than
// twice, so it keeps its proportions on a slide of any shape. A null image for a null badge or an
// empty size.
QImage TypeSlidePicture(const QImage &badge, QSize slideSize);

// `entry` is a copy of the entry's record; what a copy learns of it (the embedded-picture fields)
// is written into it. A null image when a raw read would be larger than the context allows.
QImage SlidePicture(const PreviewContext &context, const PreviewSources &sources,
                    const SlidePictureRequest &request, DosDir &entry, const QString &name);
