/*
 * Wraps CoverFlowCore in a QWidget: most properties and slots pass straight to the core, which
 * holds the slides, the animation and the renderer. The core's renderRequested schedules a
 * repaint, and paintEvent asks the core for a frame the size of the contents rectangle. Presses go
 * to the core, which returns the key of the centre slide; ReportPress emits that key at once and
 * sets m_reportAtRest, so that the core's moveEnded emits the key again when the move stops.
 */
#include "recovery/widgets/PictureFlow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

PictureFlow::PictureFlow(QWidget *parent)
    : QWidget(parent)
{
    // The renderer's buffer is prepared for the widget's size before any frame is asked for.
    m_core.renderer.PrepareBuffer(size());
    connect(&m_core, &CoverFlowCore::renderRequested, this, [this] { update(); });
    connect(&m_core, &CoverFlowCore::centerIndexChanged, this, &PictureFlow::centerIndexChanged);
    // Only a move started by a key or a click is reported at rest, and only once, because the flag
    // is cleared before the emit.
    connect(&m_core, &CoverFlowCore::moveEnded, this, [this](int index) {
        if (!m_reportAtRest)
            return;
        m_reportAtRest = false;
        emit showSlide(m_core.slideKey(index));
    });
    // paintEvent covers every pixel (the margins and the frame), so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_StaticContents, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

PictureFlow::~PictureFlow() = default;

void PictureFlow::SetSlideProvider(CoverFlowCore::SlideProvider provider)
{
    m_core.SetSlideProvider(std::move(provider));
}

QColor PictureFlow::backgroundColor() const
{
    return QColor(m_core.state.backgroundColor);
}

void PictureFlow::setBackgroundColor(const QColor &colour)
{
    m_core.setBackgroundColor(colour.rgb());
}

QSize PictureFlow::slideSize() const
{
    return m_core.slideSize();
}

void PictureFlow::setSlideSize(QSize size)
{
    m_core.setSlideSize(size);
}

int PictureFlow::slideCount() const
{
    return m_core.slideCount();
}

int PictureFlow::centerIndex() const
{
    return m_core.centerIndex();
}

unsigned long PictureFlow::slideKey(int index) const
{
    return m_core.slideKey(index);
}

QString PictureFlow::slideName(int index) const
{
    return m_core.slideName(index);
}

QImage PictureFlow::Frame()
{
    return m_core.Frame(contentsRect().size());
}

void PictureFlow::KeyPressSlot(QKeyEvent *event)
{
    keyPressEvent(event);
}

void PictureFlow::addSlide(const QImage &, unsigned long key, const QString &name)
{
    m_core.addSlide(key, name);
}

void PictureFlow::addSlide(const QPixmap &pixmap, unsigned long key, const QString &name)
{
    addSlide(pixmap.toImage(), key, name);
}

void PictureFlow::setSlide(int index, const QImage &image)
{
    m_core.setSlide(index, image);
}

void PictureFlow::setSlide(int index, const QPixmap &pixmap)
{
    setSlide(index, pixmap.toImage());
}

void PictureFlow::setCenterIndex(int index)
{
    // A move set by code rather than by the user drops any pending report at rest.
    m_reportAtRest = false;
    m_core.setCenterIndex(index);
}

void PictureFlow::clear()
{
    m_reportAtRest = false;
    m_core.clear();
}

void PictureFlow::showPrevious()
{
    m_core.showPrevious();
}

void PictureFlow::showNext()
{
    m_core.showNext();
}

void PictureFlow::showSlide(int index)
{
    m_reportAtRest = false;
    m_core.showSlide(index);
}

void PictureFlow::render()
{
    // Marks the renderer as due, then schedules a paint, which asks the core for the frame.
    m_core.renderer.needsRender = true;
    update();
}

void PictureFlow::triggerRender()
{
    m_core.triggerRender();
}

void PictureFlow::updateAnimation()
{
    m_core.updateAnimation();
}

void PictureFlow::paintEvent(QPaintEvent *)
{
    // The slides are drawn inside the contents margins; the margins show the background.
    const QRect area = contentsRect();
    const QImage &frame = m_core.Frame(area.size());
    QPainter painter(this);
    // Subtracting the contents area from the whole widget leaves the margin rectangles, up to four
    // of them.
    for (const QRect &margin : QRegion(rect()).subtracted(QRegion(area)))
        painter.fillRect(margin, backgroundColor());
    painter.drawImage(area.topLeft(), frame);
}

void PictureFlow::resizeEvent(QResizeEvent *event)
{
    triggerRender();
    QWidget::resizeEvent(event);
}

void PictureFlow::ReportPress(unsigned long centreKey)
{
    // Set before the report: a receiver that moves the flow itself takes the end of the move over.
    m_reportAtRest = m_core.animator.IsRunning();
    emit showSlide(centreKey);
}

void PictureFlow::mousePressEvent(QMouseEvent *event)
{
    const QRect area = contentsRect();
    // The click's x is taken relative to the contents area, because that is where the core drew
    // the slides.
    ReportPress(m_core.MousePress(int(event->position().x()) - area.x(), area.width()));
}

void PictureFlow::keyPressEvent(QKeyEvent *event)
{
    unsigned long key = 0;
    // KeyPress gives false for a key it does not handle; ignoring the event then lets the parent
    // widget receive it.
    if (m_core.KeyPress(event->key(), event->modifiers(), &key)) {
        ReportPress(key);
        event->accept();
    } else {
        event->ignore();
    }
}
