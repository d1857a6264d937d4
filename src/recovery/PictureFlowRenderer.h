#pragma once
// The cover flow's software renderer: draws the slides of a CoverFlowState in perspective, with
// their reflections, into one 32-bit RGB frame as large as the view, column by column in integer
// fixed point. The view copies the frame to the screen in one piece; tests read it directly.

#include "recovery/CoverFlowState.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

// A slide prepared for drawing: `img` scaled to exactly w x h, its reflection below it (plain or,
// in mode 2, blurred) on `bg`, all transposed so that one screen column of the slide reads one row
// of the surface. A null image when w or h is not positive.
QImage BuildSlideSurface(const QImage &img, int w, int h, QRgb bg, int mode);

class PictureFlowAbstractRenderer
{
public:
    virtual ~PictureFlowAbstractRenderer() = default;
    // Makes the frame `viewSize` large and forgets the prepared surfaces.
    virtual void PrepareBuffer(QSize viewSize) = 0;
    // Brings the frame up to date for a view of `viewSize`; draws only when a render is due.
    virtual void PaintFrame(QSize viewSize) = 0;

    CoverFlowState *state = nullptr;
    bool needsRender = false;
};

class PictureFlowSoftwareRenderer : public PictureFlowAbstractRenderer
{
public:
    PictureFlowSoftwareRenderer();
    ~PictureFlowSoftwareRenderer() override;

    void PrepareBuffer(QSize viewSize) override;
    void PaintFrame(QSize viewSize) override;

    const QImage &Frame() const { return buffer; }

    QSize bufferSize{0, 0};
    QRgb backgroundInUse = 0;
    int reflectionInUse = -1;
    QImage buffer;
    std::vector<int32_t> rays;
    std::unique_ptr<QImage> blankSurface;
    QCache<int, QImage> surfaceCache;
    // For every cached slide, the serial of the slide image its surface was built from.
    QHash<int, uint64_t> imageMap;

    void RenderSlides();
    QRect DrawSlide(const SlidePlacement &slide, int col1, int col2);
    // The prepared surface of slide i, or null when there is none to draw.
    const QImage *SlideSurface(int i);
};
