/*
 * Holds the cover flow's per-slide data in parallel vectors, lays out the resting placements from
 * the tilt and offsets, and moves the centre toward a target one timer tick at a time. Reposition
 * sets angle, spacing and offsets, and ResetPlacements reads them, so it must run after
 * Reposition. Step advances a 16.16 frame by Speed, rewrites the centre placement, the six
 * placements on each side and their blends, and hands over to Stop and ResetPlacements on arrival.
 * Stop snaps the frame to a whole slide, so the next Start begins exactly on one.
 */
#include "recovery/CoverFlowState.h"

#include "recovery/CoverFlowMath.h"

#include <algorithm>
#include <cstdlib>

using namespace coverflow;

void CoverFlowState::SetSlideImage(int index, const QImage &image)
{
    // An index outside the slides is ignored, so the vectors never grow here.
    if (!HasSlide(index))
        return;
    slideImages[size_t(index)] = image.isNull() ? nullptr : std::make_unique<QImage>(image);
    // The serial moves on even when the image is null, so a cleared picture also counts as a
    // change.
    imageSerials[size_t(index)] = nextSerial++;
}

void CoverFlowState::ClearSlides()
{
    // All five per-slide vectors are emptied together to keep them the same length; nextSerial is
    // left as it is, so serials stay unique across clears.
    slideImages.clear();
    slideKeys.clear();
    loadedFlags.clear();
    slideNames.clear();
    imageSerials.clear();
}

void CoverFlowState::Reposition()
{
    const int w = slideWidth;
    angle = 199; // about 70 degrees
    spacing = 40;
    // 677 is 1024 - FixedCos(199), 961 is FixedSin(199).
    offsetX = int32_t(int64_t(w / 2) * 677 + int64_t(w) * 1024);
    // With the default width 150: offsetX = 75 * 677 + 150 * 1024 = 204375 and offsetY = 75 * 961
    // + 153600 / 4 = 110475.
    offsetY = int32_t(int64_t(w / 2) * 961 + (int64_t(w) * 1024) / 4);
}

void CoverFlowState::ResetPlacements()
{
    const int c = int(centerIndex);
    centerSlide = {c, 0, 0, 0, 256};
    for (int i = 0; i < kSidePlacements; ++i) {
        // Placements 0 to 3 are opaque, placement 4 is half blended and the outermost one, 5, is
        // invisible.
        const int blend = i == 4 ? 128 : i == 5 ? 0 : 256;
        // Each further slide lies one more spacing out, in fixed point: with w = 150, placement 1
        // is at 204375 + 40960 = 245335.
        const int32_t x = int32_t(int64_t(offsetX) + int64_t(spacing) * i * 1024);
        leftSlides[size_t(i)] = {c - 1 - i, angle, -x, offsetY, blend};
        // The right side mirrors the left: positive x and the opposite tilt.
        rightSlides[size_t(i)] = {c + 1 + i, -angle, x, offsetY, blend};
    }
}

CoverFlowAnimator::CoverFlowAnimator(CoverFlowState *s, QObject *parent)
    : QObject(parent)
    , state(s)
{
    // Interval 0 makes the timer fire on every pass of the event loop.
    timer.setInterval(0);
}

int CoverFlowAnimator::Speed(int64_t d)
{
    // Distances past two slides (0x20000) move at the top speed.
    d = std::min<int64_t>(std::abs(d), 0x20000);
    // Maps 0 .. 0x20000 onto -256 .. 256, a quarter turn on each side of zero.
    const int32_t ia = int32_t(((d - 0x10000) * 1024) / 0x40000);
    // Sine from -1024 to 1023 gives a speed from 512 (1/128 slide) at the target to 512 + 2047 *
    // 16 = 33264 at two slides or more.
    return 512 + ((FixedSin(ia) + 1024) * 16384) / 1024;
}

void CoverFlowAnimator::Start(int t)
{
    // The target is always updated; the direction is chosen only when no run is under way, since
    // Step itself turns a run round.
    target = t;
    if (!timer.isActive() && state) {
        step = t >= state->centerSlide.slideIndex ? 1 : -1;
        timer.start(0);
    }
}

void CoverFlowAnimator::Stop(int index)
{
    target = index;
    step = 0;
    // The frame is set to the slide's start so a later Step or Start reads no leftover fraction.
    frame = int64_t(index) * 65536;
    timer.stop();
}

void CoverFlowAnimator::Step()
{
    if (!timer.isActive() || step == 0 || !state)
        return;
    CoverFlowState &s = *state;
    // Speed follows the distance still to go, so the motion slows near the target.
    const int speed = Speed(frame - int64_t(target) * 65536);
    frame += int64_t(speed) * step;

    int64_t index = frame >> 16;
    // pos is the fraction past slide index, neg the rest of the way to the next one.
    const int pos = int(frame & 0xFFFF);
    const int neg = 0x10000 - pos;
    const int tick = step < 0 ? neg : pos;
    // Progress in the direction of travel, scaled to 1024: tick 0x4000 gives ftick 256, a quarter.
    const int32_t ftick = (tick * 1024) >> 16;
    if (step < 0)
        index += 1;

    if (index != s.centerIndex) {
        s.centerIndex = index;
        // When the centre changes, the frame snaps to the new slide, dropping the overshoot, and
        // every placement's slide index shifts with it.
        frame = index * 65536;
        s.centerSlide.slideIndex = int(index);
        for (int i = 0; i < CoverFlowState::kSidePlacements; ++i) {
            s.leftSlides[size_t(i)].slideIndex = int(index) - 1 - i;
            s.rightSlides[size_t(i)].slideIndex = int(index) + 1 + i;
        }
    }

    // The centre tilts from 0 toward the full angle as tick grows, its sign set by the direction.
    s.centerSlide.angle = int((int64_t(step) * tick * s.angle) >> 16);
    s.centerSlide.cx = -step * FixedMul(s.offsetX, ftick);
    s.centerSlide.cy = FixedMul(s.offsetY, ftick);

    if (s.centerIndex == target) {
        // On arrival Stop resets the frame and the placements go back to the resting layout.
        Stop(target);
        s.ResetPlacements();
        return;
    }

    for (int i = 0; i < CoverFlowState::kSidePlacements; ++i) {
        SlidePlacement &left = s.leftSlides[size_t(i)];
        left.angle = s.angle;
        // The side slides shift by up to one spacing: moving up, the right ones move inward and
        // the left ones outward.
        left.cx = int32_t(-(int64_t(s.offsetX) + int64_t(s.spacing) * (i * 1024 + step * ftick)));
        left.cy = s.offsetY;
        SlidePlacement &right = s.rightSlides[size_t(i)];
        right.angle = -s.angle;
        right.cx = int32_t(int64_t(s.offsetX) + int64_t(s.spacing) * (i * 1024 - step * ftick));
        right.cy = s.offsetY;
    }

    // The slide leaving or entering next to the centre.
    if (step > 0) {
        const int32_t f = (neg * 1024) >> 16;
        SlidePlacement &right = s.rightSlides[0];
        right.angle = int((-(int64_t(neg) * s.angle)) >> 16);
        right.cx = FixedMul(s.offsetX, f);
        // Moving up, the first right slide straightens and moves toward the centre as neg shrinks.
        right.cy = FixedMul(s.offsetY, f);
    } else {
        const int32_t f = (pos * 1024) >> 16;
        SlidePlacement &left = s.leftSlides[0];
        left.angle = int((int64_t(pos) * s.angle) >> 16);
        left.cx = -FixedMul(s.offsetX, f);
        // Moving down, the first left slide straightens as pos shrinks toward zero.
        left.cy = FixedMul(s.offsetY, f);
    }

    // When the target has been passed, the direction flips; the placements drawn this tick still
    // follow the old direction.
    if (target < index && step > 0)
        step = -1;
    if (target > index && step < 0)
        step = 1;

    // The outer slides fade in and out.
    const int fade = pos / 256;
    // h runs 0 .. 127: pos 0x8000 gives fade 128 and h 64.
    const int h = fade / 2;
    const int n = CoverFlowState::kSidePlacements;
    for (int i = 0; i < n; ++i) {
        int blend = 256;
        if (i == n - 1)
            blend = step > 0 ? 0 : 128 - h;
        if (i == n - 2)
            blend = step > 0 ? 128 - h : 256 - h;
        if (i == n - 3)
            blend = step > 0 ? 256 - h : 256;
        s.leftSlides[size_t(i)].blend = blend;
    }
    for (int i = 0; i < n; ++i) {
        int blend = i < n - 2 ? 256 : 128;
        if (i == n - 1)
            blend = step > 0 ? h : 0;
        if (i == n - 2)
            blend = step > 0 ? 128 + h : h;
        if (i == n - 3)
            blend = step > 0 ? 256 : 128 + h;
        s.rightSlides[size_t(i)].blend = blend;
    }
}
