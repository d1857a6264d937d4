/*
 * Ties the cover flow together: slides live in parallel vectors of `state` (image, key, loaded
 * flag, name, serial), pictures come lazily from the provider when a slide nears the centre, and
 * navigation starts or retargets `animator`, whose timer drives updateAnimation. Every change goes
 * through triggerRender, which restarts a zero-interval single-shot timer, so several changes in
 * one event-loop pass yield one renderRequested. The view then calls Frame, which paints from the
 * shared state.
 */
#include "recovery/CoverFlowCore.h"

#include <algorithm>

namespace {

// Slide sizes beyond this make no sense on any screen and only risk huge surfaces.
constexpr int kMaxSlideSide = 8192;

} // namespace

CoverFlowCore::CoverFlowCore(QObject *parent)
    : QObject(parent)
    , m_placeholder(QStringLiteral(":/images/img_m4r.png"))
{
    // Single-shot with zero interval: each restart postpones the one timeout, coalescing render
    // requests.
    renderTimer.setSingleShot(true);
    renderTimer.setInterval(0);
    state.ResetPlacements();
    state.Reposition();
    renderer.state = &state;
    connect(&animator.timer, &QTimer::timeout, this, &CoverFlowCore::updateAnimation);
    // Marks a frame as due so the next Frame call repaints rather than reusing the last image.
    connect(&renderTimer, &QTimer::timeout, this, [this] {
        renderer.needsRender = true;
        emit renderRequested();
    });
}

CoverFlowCore::~CoverFlowCore() = default;

unsigned long CoverFlowCore::slideKey(int index) const
{
    if (!state.HasSlide(index))
        return static_cast<unsigned long>(index); // the index itself, as the view's callers expect
    return state.slideKeys[size_t(index)];
}

QString CoverFlowCore::slideName(int index) const
{
    return state.HasSlide(index) ? state.slideNames[size_t(index)] : QString();
}

void CoverFlowCore::Fetch(int index, bool placeholder)
{
    // A slide is fetched at most once; its loaded flag is set below only after a picture is
    // stored.
    if (!state.HasSlide(index) || state.loadedFlags[size_t(index)])
        return;
    // Key and serial are captured before the provider call so the check after it can tell whether
    // the slide was replaced meanwhile.
    const uint32_t key = state.slideKeys[size_t(index)];
    const uint64_t serial = state.imageSerials[size_t(index)];
    QImage picture = m_provider ? m_provider(key, slideSize()) : QImage();
    // A provider that reads the source serves the window's events while it waits: the slides may
    // have changed meanwhile, and a picture whose slide is gone or already loaded is dropped.
    if (!state.HasSlide(index) || state.slideKeys[size_t(index)] != key ||
        state.imageSerials[size_t(index)] != serial || state.loadedFlags[size_t(index)])
        return;
    // Only step navigation (showPrevious/showNext) asks for the placeholder; other fetches store a
    // null picture when the provider has none.
    if (picture.isNull() && placeholder)
        picture = m_placeholder;
    // A slide is never drawn larger than the slide size: keep no more than that of a picture.
    const QSize size = slideSize();
    // Compares areas, not sides: with a 200x150 slide (30000) a 400x300 picture (120000) is scaled
    // to 200x150, aspect ignored.
    if (!picture.isNull() && size.isValid() && !size.isEmpty() &&
        qint64(picture.width()) * picture.height() > qint64(size.width()) * size.height())
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    state.SetSlideImage(index, picture);
    state.loadedFlags[size_t(index)] = 1;
}

void CoverFlowCore::addSlide(unsigned long key, const QString &name)
{
    const int n = state.SlideCount();
    state.slideImages.emplace_back();
    state.slideKeys.push_back(uint32_t(key));
    state.loadedFlags.push_back(0);
    state.slideNames.push_back(name);
    state.imageSerials.push_back(state.nextSerial++);
    // The first slides, those within the side placements of the centre, are fetched as they are
    // added.
    if (n <= CoverFlowState::kSidePlacements)
        Fetch(n, false);
    triggerRender();
}

void CoverFlowCore::setSlide(int index, const QImage &image)
{
    if (!state.HasSlide(index))
        return;
    state.SetSlideImage(index, image);
    triggerRender();
}

void CoverFlowCore::setSlideSize(QSize size)
{
    // E.g. a width of 10000 becomes 8192 and a negative one 0.
    state.slideWidth = std::clamp(size.width(), 0, kMaxSlideSide);
    state.slideHeight = std::clamp(size.height(), 0, kMaxSlideSide);
    state.Reposition();
    triggerRender();
}

void CoverFlowCore::setBackgroundColor(QRgb colour)
{
    state.backgroundColor = colour;
    triggerRender();
}

void CoverFlowCore::setCenterIndex(int index)
{
    // With no slides this gives -1, which the next line lifts to 0.
    index = std::min(index, state.SlideCount() - 1);
    index = std::max(index, 0);
    state.centerIndex = index;
    state.ResetPlacements();
    animator.Stop(index);
    triggerRender();
}

void CoverFlowCore::clear()
{
    state.ClearSlides();
    state.ResetPlacements();
    triggerRender();
}

void CoverFlowCore::showPrevious()
{
    const int64_t c = state.centerIndex;
    const int s = animator.step;
    // Prefetches the slides six and seven behind the centre, with placeholder, before moving.
    for (int64_t j : {c - 6, c - 7})
        if (j >= 0)
            Fetch(int(j), true);
    // By the sign of the animator's step: positive restarts toward the current centre, zero starts
    // one back unless at the first slide, negative retargets two back, not below 0.
    if (s > 0)
        animator.Start(int(c));
    else if (s == 0) {
        if (c > 0)
            animator.Start(int(c - 1));
    } else {
        animator.target = int(std::max<int64_t>(c - 2, 0));
    }
}

void CoverFlowCore::showNext()
{
    const int64_t c = state.centerIndex;
    const int n = state.SlideCount();
    const int s = animator.step;
    for (int64_t j : {c + 6, c + 7})
        if (j < n)
            Fetch(int(j), true);
    if (s < 0)
        animator.Start(int(c));
    else if (s == 0) {
        if (c < n - 1)
            animator.Start(int(c + 1));
    } else {
        animator.target = int(std::min<int64_t>(c + 2, n - 1));
    }
}

void CoverFlowCore::showSlide(int index)
{
    const int n = state.SlideCount();
    index = std::max(index, 0);
    index = std::min(index, n - 1);
    // Fetches the window from six before to five after the target, clipped to the slide range.
    for (int j = std::max(0, index - 6); j <= index + 5 && j < n; ++j)
        Fetch(j, false);
    if (index != state.centerSlide.slideIndex)
        animator.Start(index);
}

void CoverFlowCore::updateAnimation()
{
    const int64_t before = state.centerIndex;
    // Taken before Step so moveEnded is emitted once, on the tick the animator stops running.
    const bool moving = animator.IsRunning();
    animator.Step();
    triggerRender();
    if (state.centerIndex != before)
        emit centerIndexChanged(int(state.centerIndex));
    if (moving && !animator.IsRunning())
        emit moveEnded(int(state.centerIndex));
}

void CoverFlowCore::triggerRender()
{
    renderTimer.start();
}

bool CoverFlowCore::KeyPress(int key, Qt::KeyboardModifiers modifiers, unsigned long *centreKey)
{
    // Control alone counts; the keypad flag is ignored, so Ctrl+Shift+Left is a plain step.
    const bool ctrl = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const int c = int(state.centerIndex);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (ctrl)
            showSlide(c - 10);
        else
            showPrevious();
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (ctrl)
            showSlide(c + 10 < c ? c : c + 10);
        else
            showNext();
        break;
    default:
        return false;
    }
    // The key is read from the centre as it stands after the navigation call.
    if (centreKey)
        *centreKey = slideKey(int(state.centerIndex));
    return true;
}

unsigned long CoverFlowCore::MousePress(int x, int width)
{
    // Strictly right of the middle goes forward: width 800, x 401 is next, x 400 previous.
    if (x > width / 2)
        showNext();
    else
        showPrevious();
    return slideKey(int(state.centerIndex));
}

const QImage &CoverFlowCore::Frame(QSize size)
{
    renderer.PaintFrame(size);
    return renderer.Frame();
}
