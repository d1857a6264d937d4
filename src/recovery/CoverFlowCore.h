#pragma once
// Everything of the cover flow but the widget: the slides and their pictures, navigation and key
// and click rules, the animator and the renderer. Pictures are not given by whoever adds a slide:
// the flow asks its slide provider for the picture of a slide's key when the slide comes within
// reach of the centre, once per slide.

#include "recovery/CoverFlowState.h"
#include "recovery/PictureFlowRenderer.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <functional>

class CoverFlowCore : public QObject
{
    Q_OBJECT
public:
    // The picture of a slide by its key; `slideSize` is the size it is drawn at, so a provider can
    // decode it no larger. A null image when there is none.
    using SlideProvider = std::function<QImage(unsigned long key, QSize slideSize)>;

    explicit CoverFlowCore(QObject *parent = nullptr);
    ~CoverFlowCore() override;

    void SetSlideProvider(SlideProvider provider) { m_provider = std::move(provider); }
    // The picture a slide fetched by a step gets when its provider has none.
    void SetPlaceholder(const QImage &image) { m_placeholder = image; }

    CoverFlowState state;
    CoverFlowAnimator animator{&state};
    PictureFlowSoftwareRenderer renderer;
    QTimer renderTimer;

    int slideCount() const { return state.SlideCount(); }
    unsigned long slideKey(int index) const;
    QString slideName(int index) const;
    int centerIndex() const { return int(state.centerIndex); }

    void addSlide(unsigned long key, const QString &name);
    void setSlide(int index, const QImage &image);
    void setSlideSize(QSize size);
    QSize slideSize() const { return {state.slideWidth, state.slideHeight}; }
    void setBackgroundColor(QRgb colour);
    void setCenterIndex(int index);
    void clear();
    void showPrevious();
    void showNext();
    void showSlide(int index);
    void updateAnimation();
    void triggerRender();

    // A key press: true when the key moved the flow (Left, Right, Up, Down), with `centreKey` the
    // key of the slide at the centre when the key was pressed.
    bool KeyPress(int key, Qt::KeyboardModifiers modifiers, unsigned long *centreKey);
    // A press at x of a view `width` wide; the key of the slide at the centre before the move.
    unsigned long MousePress(int x, int width);

    // Draws the frame for a view of `size` when one is due, and returns it.
    const QImage &Frame(QSize size);

signals:
    void centerIndexChanged(int index);
    // An animated move came to rest with slide `index` at the centre.
    void moveEnded(int index);
    // A frame is due: the view repaints.
    void renderRequested();

private:
    void Fetch(int index, bool placeholder);

    SlideProvider m_provider;
    QImage m_placeholder;
};
