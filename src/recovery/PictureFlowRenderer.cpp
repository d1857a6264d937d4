/*
 * Draws cover-flow slides in perspective into one RGB32 frame in integer fixed point, with 1024
 * standing for one. PrepareBuffer sizes the frame and keeps a ray slope for each column.
 * PaintFrame drops stale surfaces and, when a render is due, has RenderSlides draw the centre
 * slide and then the side slides outward. DrawSlide intersects each column's ray with a slide and
 * samples the transposed, reflected surface that SlideSurface builds with BuildSlideSurface and
 * caches by slide index and image serial.
 */
#include "recovery/PictureFlowRenderer.h"

#include "recovery/CoverFlowMath.h"

#include <QPainter>

#include <algorithm>

using namespace coverflow;

namespace {

// One exponential filter along a line of pixels, on the three colour bytes of each.
template<typename At> void FilterLine(int count, At at)
{
    // Keeps each channel with four fraction bits and moves it halfway toward each new pixel,
    // writing the smoothed value back. From 0 then 255, the second pixel becomes (4080 >> 1) >> 4
    // = 127. Byte 3 of each pixel is left alone.
    if (count <= 0)
        return;
    int acc[3];
    uint8_t *first = at(0);
    for (int c = 0; c < 3; ++c)
        acc[c] = first[c] << 4;
    for (int k = 1; k < count; ++k) {
        uint8_t *p = at(k);
        for (int c = 0; c < 3; ++c) {
            acc[c] += ((p[c] << 4) - acc[c]) >> 1;
            p[c] = uint8_t(acc[c] >> 4);
        }
    }
}

// Four passes over the rectangle: columns downward, rows rightward, columns upward, rows leftward.
void Blur(QImage &image, QRect rect)
{
    rect = rect.intersected(image.rect());
    if (rect.isEmpty())
        return;
    const auto pixel = [&image](int x, int y) { return image.scanLine(y) + size_t(x) * 4; };
    const int rows = rect.height();
    const int cols = rect.width();
    // Filtering both ways along each axis spreads the smear to both sides instead of trailing one
    // way.
    for (int x = rect.left(); x <= rect.right(); ++x)
        FilterLine(rows, [&](int k) { return pixel(x, rect.top() + k); });
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        FilterLine(cols, [&](int k) { return pixel(rect.left() + k, y); });
    for (int x = rect.left(); x <= rect.right(); ++x)
        FilterLine(rows, [&](int k) { return pixel(x, rect.bottom() - k); });
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        FilterLine(cols, [&](int k) { return pixel(rect.right() - k, y); });
}

} // namespace

QImage BuildSlideSurface(const QImage &img, int w, int h, QRgb bg, int mode)
{
    if (w <= 0 || h <= 0)
        return {};
    QImage s = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    if (s.size() != QSize(w, h))
        return {}; // the scaled picture could not be allocated
    // The surface is transposed: each of its w rows is one slide column, 2h positions long, with
    // h/3 positions of background before the picture at hofs.
    const int hs = 2 * h;
    const int hofs = h / 3;
    QImage result(hs, w, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    result.fill(bg);

    const auto drawPicture = [&] {
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(s.constScanLine(y));
            for (int x = 0; x < w; ++x)
                reinterpret_cast<QRgb *>(result.scanLine(x))[hofs + y] = line[x];
        }
    };
    drawPicture();

    if (mode != 0) {
        // The reflection mirrors the picture's bottom rows into the ht positions after it, with a
        // BlendRgb weight falling from 128 to 128/ht. For h 300, hofs is 100, ht is 200, and y 100
        // gets 64.
        const int ht = hs - h - hofs;
        for (int y = 0; y < ht; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(s.constScanLine(h - 1 - y));
            const int b = 128 * (ht - y) / ht;
            for (int x = 0; x < w; ++x)
                reinterpret_cast<QRgb *>(result.scanLine(x))[h + hofs + y] = BlendRgb(line[x], bg, b);
        }
        if (mode == 2) {
            // The blurred band, positions h to 2h, begins hofs positions inside the picture, so
            // the picture is drawn again afterwards to undo the blur on its lower part; two passes
            // blur more.
            const QRect rect(h, 0, h, w);
            Blur(result, rect);
            Blur(result, rect);
            drawPicture();
        }
    }
    return result;
}

PictureFlowSoftwareRenderer::PictureFlowSoftwareRenderer()
{
    surfaceCache.setMaxCost(100);
}

PictureFlowSoftwareRenderer::~PictureFlowSoftwareRenderer() = default;

void PictureFlowSoftwareRenderer::PrepareBuffer(QSize viewSize)
{
    surfaceCache.clear();
    imageMap.clear();
    blankSurface.reset();

    const int ww = std::max(viewSize.width(), 0);
    const int wh = std::max(viewSize.height(), 0);
    bufferSize = QSize(ww, wh);
    buffer = QImage(ww, wh, QImage::Format_RGB32);
    buffer.fill(backgroundInUse);

    // rays[k] is the slope of column k's centre over the frame height, in 1024ths: (i + 0.5) *
    // 1024 / (2h) for the i-th column right of the middle, and its negative mirrored on the left.
    // For an 800 x 600 view the rightmost column gets 409,088 / 600 = 681.
    const int w = (ww + 1) / 2;
    const int h = (wh + 1) / 2;
    rays.assign(size_t(2 * w), 0);
    if (h > 0) {
        for (int i = 0; i < w; ++i) {
            const int32_t g = int32_t((512 + int64_t(i) * 1024) / (2 * h));
            rays[size_t(w - 1 - i)] = -g;
            rays[size_t(w + i)] = g;
        }
    }
    needsRender = true;
}

void PictureFlowSoftwareRenderer::PaintFrame(QSize viewSize)
{
    if (!state)
        return;
    if (viewSize != bufferSize)
        PrepareBuffer(viewSize);
    // Surfaces bake in the background and the reflection mode, so a change to either drops them.
    if (state->backgroundColor != backgroundInUse) {
        backgroundInUse = state->backgroundColor;
        surfaceCache.clear();
        imageMap.clear();
    }
    if (state->reflectionMode != reflectionInUse) {
        reflectionInUse = state->reflectionMode;
        surfaceCache.clear();
        imageMap.clear();
    }
    if (needsRender) {
        buffer.fill(state->backgroundColor);
        RenderSlides();
        needsRender = false;
    }
}

void PictureFlowSoftwareRenderer::RenderSlides()
{
    if (buffer.isNull())
        return;
    // The centre slide may use the whole width. Each left slide then draws only left of the
    // columns already drawn, and each right slide only right of them, so earlier entries in each
    // list hide later ones.
    QRect r = DrawSlide(state->centerSlide, -1, -1);
    int c1 = r.left();
    int c2 = r.right();
    for (const SlidePlacement &slide : state->leftSlides) {
        r = DrawSlide(slide, 0, c1 - 1);
        if (!r.isEmpty())
            c1 = r.left();
    }
    for (const SlidePlacement &slide : state->rightSlides) {
        r = DrawSlide(slide, c2 + 1, buffer.width());
        if (!r.isEmpty())
            c2 = r.right();
    }
}

QRect PictureFlowSoftwareRenderer::DrawSlide(const SlidePlacement &slide, int col1, int col2)
{
    const QRect empty(QPoint(0, 0), QPoint(-1, -1));
    if (slide.blend == 0)
        return empty;
    const QImage *surface = SlideSurface(slide.slideIndex);
    if (!surface)
        return empty;

    const int sw = surface->height();
    const int sh = surface->width(); // surfaces are transposed
    const int h = buffer.height();
    const int w = buffer.width();
    if (h <= 0 || w <= 0 || sw <= 0 || sh <= 0)
        return empty; // nothing to draw on, and h divides below

    if (col1 > col2)
        std::swap(col1, col2);
    if (col1 < 0)
        col1 = 0;
    if (col2 < 0)
        col2 = w - 1;
    col1 = std::min(col1, w - 1);
    col2 = std::min(col2, w - 1);

    const int64_t distance = h;
    const int64_t sdx = FixedCos(slide.angle);
    const int64_t sdy = FixedSin(slide.angle);
    const int64_t cx = slide.cx;
    const int64_t cy = slide.cy;
    // (xs, ys) is the slide's left end. xi projects it onto the frame by dividing by its depth
    // dist0 + ys, so a zero depth draws nothing, and no column left of xi is tried.
    const int64_t xs = cx - (int64_t(state->slideWidth) * sdx) / 2;
    const int64_t ys = cy - (int64_t(state->slideWidth) * sdy) / 2;
    const int64_t dist0 = distance * 1024;
    if (dist0 + ys == 0)
        return empty;

    int xi = int((int64_t(w) * 1024 / 2 + FixedDiv(xs * h, dist0 + ys)) >> 10);
    xi = std::max(xi, 0);
    if (xi >= w)
        return empty;

    const QRgb background = state->backgroundColor;
    const int blend = slide.blend;
    bool drawn = false;
    int left = xi;
    int right = xi;
    for (int x = std::max(xi, col1); x <= col2; ++x) {
        const int64_t ray = rays[size_t(x)];
        int64_t hity = 0;
        // A slide facing the viewer (sdy 0) is hit at the base distance. A ray parallel to the
        // slide (fk 0), a hit behind the eye, and an edge-on slide (sdx 0) give the column
        // nothing.
        if (sdy != 0) {
            const int64_t fk = ray - FixedDiv(sdx, sdy);
            if (fk == 0)
                continue;
            hity = -FixedDiv(ray * distance - cx + (cy * sdx) / sdy, fk);
        }
        const int64_t dist = distance * 1024 + hity;
        if (dist < 0)
            continue;
        if (sdx == 0)
            continue;
        const int64_t hitx = (dist * ray) >> 10;
        const int64_t hitdist = FixedDiv(hitx - cx, sdx);
        const int64_t column = sw / 2 + (hitdist >> 10);
        // Columns move rightward across the slide, so once a hit passes its right end, no later
        // column can land on it.
        if (column >= sw)
            break;
        if (column < 0)
            continue;

        right = x;
        if (!drawn)
            left = x;
        drawn = true;

        // Rows are filled outward from the frame's middle, which shows surface position sh/2,
        // stepping dy surface units per row. A slide at base depth in a 600-row frame has dist
        // 614,400 and dy 1024, one surface pixel per row.
        int y1 = h / 2;
        int y2 = y1 + 1;
        const int64_t center = sh / 2;
        const int64_t dy = dist / h;
        int64_t p1 = center * 1024 - dy / 2;
        int64_t p2 = center * 1024 + dy / 2;
        const QRgb *src = reinterpret_cast<const QRgb *>(surface->constScanLine(int(column)));
        const int64_t lastByte = int64_t(sh) * 1024; // p2 stays below it: the surface row ends there
        while (y1 >= 0 && y2 < h && p1 >= 0 && p2 < lastByte) {
            QRgb c1 = src[p1 >> 10];
            QRgb c2 = src[p2 >> 10];
            if (blend < 256) {
                c1 = BlendRgb(c1, background, blend);
                c2 = BlendRgb(c2, background, blend);
            }
            reinterpret_cast<QRgb *>(buffer.scanLine(y1))[x] = c1;
            reinterpret_cast<QRgb *>(buffer.scanLine(y2))[x] = c2;
            p1 -= dy;
            p2 += dy;
            --y1;
            ++y2;
        }
    }
    if (!drawn)
        return QRect(QPoint(left, 0), QPoint(left - 1, h - 1));
    return QRect(QPoint(left, 0), QPoint(right, h - 1));
}

const QImage *PictureFlowSoftwareRenderer::SlideSurface(int i)
{
    if (!state || !state->HasSlide(i))
        return nullptr;
    const QImage *img = state->slideImages[size_t(i)].get();
    if (!img || img->isNull()) {
        surfaceCache.remove(i);
        imageMap.remove(i);
        if (!blankSurface) {
            const int sw = state->slideWidth;
            const int sh = state->slideHeight;
            if (sw <= 0 || sh <= 0)
                return nullptr;
            QImage blank(sw, sh, QImage::Format_RGB32);
            blank.fill(Qt::black);
            QPainter painter(&blank);
            painter.setPen(QPen(QColor(64, 64, 64), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(2, 2, sw - 3, sh - 3));
            painter.end();
            QImage surface = BuildSlideSurface(blank, sw, sh, backgroundInUse, state->reflectionMode);
            if (surface.isNull())
                return nullptr;
            blankSurface = std::make_unique<QImage>(std::move(surface));
        }
        return blankSurface.get();
    }
    // A cached surface is reused only while the slide's serial matches the one it was built from;
    // if the cache evicted it, it is rebuilt.
    const uint64_t serial = state->imageSerials[size_t(i)];
    if (imageMap.value(i) == serial) {
        if (const QImage *cached = surfaceCache.object(i))
            return cached;
    }
    QImage surface = BuildSlideSurface(*img, state->slideWidth, state->slideHeight, backgroundInUse,
                                       state->reflectionMode);
    if (surface.isNull())
        return nullptr;
    // The cache owns the surface and may delete it when a later insertion evicts it, so the
    // returned pointer is good only until the next call.
    auto *owned = new QImage(std::move(surface));
    surfaceCache.insert(i, owned, 1);
    imageMap.insert(i, serial);
    return owned;
}
