#pragma once

// Loading the pictures of previews and thumbnails, and re-encoding a preview copy that the user
// asked to have converted. Every preview loads through LoadPreviewImage, at the size it is shown
// at: a picture is decoded straight to that size (a JPEG decodes several times faster so, and one
// of 54 megapixels would not load at all at full size).

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The size a picture is shown at.
struct PreviewFit
{
    enum class Kind
    {
        Natural, // as it is
        Box,     // scaled down, keeping its aspect ratio, when it is larger than the box either way
        Exact,   // scaled to the size, aspect ratio ignored (thumbnails)
    };
    Kind kind = Kind::Natural;
    QSize size;

    static PreviewFit Natural() { return {}; }
    static PreviewFit Box(QSize box) { return {Kind::Box, box}; }
    static PreviewFit Exact(QSize size) { return {Kind::Exact, size}; }
    // The size a picture of `original` pixels is shown at.
    QSize ShownSize(QSize original) const;
};

// The preview area's fitting box: 515 x 190 pixels times the screen factor, truncated.
QSize PreviewFittingBox(float screenFactor);

// Loads the picture at `path` (its format taken from its content, its orientation as stored) at the
// size `fit` gives, scaled smoothly. A null image when nothing loads.
QImage LoadPreviewImage(const QString &path, const PreviewFit &fit = {});

// Index of the image encoder for `mimeType` among QImageWriter::supportedMimeTypes(), or -1.
int FindImageEncoder(const QByteArray &mimeType);

// Re-encodes a preview copy, by its extension: bmp, png and tif as PNG, jpg as JPEG, gif as GIF
// (or PNG data where no GIF encoder exists, which loads all the same). The converted file lies in
// the copy's folder and is named after it ("770Scanned.bmp" gives "ConvertedFile-770Scanned.png"),
// so conversions running at once never meet. A caller that only shows the result passes the size
// it shows it at, and the picture is converted at that size. The copy is deleted in every case.
// Returns the converted file's path (which does not exist when the picture did not load or could
// not be written), or the copy's folder for an extension outside the list.
QString ConvertImageForPreview(const QString &path, const PreviewFit &fit = {});
