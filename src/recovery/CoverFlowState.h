#pragma once
// What the cover flow shows and where: the slides, their placements on screen, and the animator
// that moves the centre from slide to slide. No widget here; the view and its tests drive these.

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

// The place of one slide on screen. A slide index outside the slides means no slide stands there.
struct SlidePlacement
{
    int slideIndex = 0;
    int angle = 0;   // rotation about the vertical axis, 1/1024 turn
    int32_t cx = 0;  // fixed point: the slide's centre from the view's centre
    int32_t cy = 0;  // fixed point: depth added to the viewing distance
    int blend = 256; // 0 invisible .. 256 opaque
};

class CoverFlowState
{
public:
    static constexpr int kSidePlacements = 6;

    QRgb backgroundColor = 0;
    int slideWidth = 150;
    int slideHeight = 200;
    int reflectionMode = 2; // 0 none, 1 plain, 2 blurred

    // One entry per slide. An image is null until the slide's picture was fetched.
    std::vector<std::unique_ptr<QImage>> slideImages;
    std::vector<uint32_t> slideKeys;
    std::vector<int> loadedFlags;
    std::vector<QString> slideNames;
    // Changes whenever a slide's image is replaced, so a surface made from the old one is never
    // taken for the new one (a new image can be allocated where the old one was).
    std::vector<uint64_t> imageSerials;
    uint64_t nextSerial = 1;

    int angle = 0;
    int spacing = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;

    SlidePlacement centerSlide;
    std::vector<SlidePlacement> leftSlides = std::vector<SlidePlacement>(kSidePlacements);
    std::vector<SlidePlacement> rightSlides = std::vector<SlidePlacement>(kSidePlacements);
    int64_t centerIndex = 0;

    int SlideCount() const { return int(slideImages.size()); }
    bool HasSlide(int64_t index) const { return index >= 0 && index < SlideCount(); }
    // Stores a copy of `image` (null when it is null) as slide `index`'s picture.
    void SetSlideImage(int index, const QImage &image);
    void ClearSlides();

    // Tilt, spacing and offsets for the current slide width.
    void Reposition();
    // The placements of the slides at rest around the centre index.
    void ResetPlacements();
};

// Moves the centre of a CoverFlowState toward a target slide, one tick per pass of the event loop.
class CoverFlowAnimator : public QObject
{
    Q_OBJECT
public:
    explicit CoverFlowAnimator(CoverFlowState *state, QObject *parent = nullptr);

    CoverFlowState *state = nullptr;
    int target = 0;
    int step = 0; // -1 toward lower indices, +1 toward higher ones, 0 at rest
    // 16.16: slide index << 16 plus the way to the next slide; 64 bits, so a folder of more than
    // 32,767 files does not overflow it.
    int64_t frame = 0;
    QTimer timer;

    void Start(int t);
    void Step();
    // At rest on slide `index` at once.
    void Stop(int index);
    bool IsRunning() const { return timer.isActive(); }

    // Speed of a tick, in 1/65536 slide, at a distance `d` (16.16) from the target.
    static int Speed(int64_t d);
};
