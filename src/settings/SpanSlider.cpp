/*
 * Draws and drives a two-handle slider whose 64-bit values live in m_lower and m_upper, apart from
 * QSlider's own int position. positionOfValue maps a value onto QSlider's int scale for painting
 * and hit tests, and valueOfPosition maps back only for drags. setSpan bounds, orders and reports
 * the handles, and moveHandle adds the one-unit gap for drags and keys. paintEvent draws the
 * groove alone, then the highlighted span, then each handle through its own option from
 * handleOption, so the style sheet draws every part.
 */
#include "settings/SpanSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include <climits>

namespace {

// The painted scale of a range wider than an int.
constexpr int kProportionalSteps = 1 << 30;

using Wide = unsigned __int128;

} // namespace

SpanSlider::SpanSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
    // QSlider's range starts from the default 0..99, so positions equal offsets until setRange is
    // called.
    QAbstractSlider::setRange(0, int(m_maximum - m_minimum));
}

bool SpanSlider::spanFitsInt() const
{
    // The unsigned subtraction gives the exact width even for the widest qint64 range: 0..INT_MAX
    // fits, 0..INT_MAX + 1 does not.
    return quint64(m_maximum) - quint64(m_minimum) <= quint64(INT_MAX);
}

int SpanSlider::positionOfValue(qint64 value) const
{
    const quint64 offset = quint64(qBound(m_minimum, value, m_maximum)) - quint64(m_minimum);
    if (spanFitsInt())
        return int(offset);
    const quint64 span = quint64(m_maximum) - quint64(m_minimum);
    // Wide is 128-bit, so offset × 2^30 cannot overflow. Over a span of 2^40, the offset 2^39
    // lands on position 2^29, the middle.
    return int(Wide(offset) * kProportionalSteps / span);
}

qint64 SpanSlider::valueOfPosition(int position) const
{
    if (spanFitsInt())
        return m_minimum + position;
    const quint64 span = quint64(m_maximum) - quint64(m_minimum);
    // Half a step is added before the division, rounding to the nearest value; position 2^29 over
    // a span of 2^40 gives back the offset 2^39.
    return m_minimum + qint64((Wide(quint64(position)) * span + kProportionalSteps / 2) / kProportionalSteps);
}

void SpanSlider::setRange(qint64 minimum, qint64 maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    QAbstractSlider::setRange(0, spanFitsInt() ? int(m_maximum - m_minimum) : kProportionalSteps);
    // The handles are bounded again through setSpan, which reports each one that moved; SetRegion
    // avoids those reports by placing the handles at the bounds silently first.
    setSpan(m_lower, m_upper);
    update();
}

void SpanSlider::setSpanSilently(qint64 lower, qint64 upper)
{
    // The values are stored as given, even outside the range or crossed; positionOfValue still
    // bounds them for painting.
    m_lower = lower;
    m_upper = upper;
    update();
}

void SpanSlider::setLowerValue(qint64 lower)
{
    setSpan(lower, m_upper);
}

void SpanSlider::setUpperValue(qint64 upper)
{
    setSpan(m_lower, upper);
}

void SpanSlider::setSpan(qint64 lower, qint64 upper)
{
    // The pair is ordered first, then each end is bounded: (9, 3) in a range 0..5 gives low 3 and
    // upp 5. Unlike moveHandle, setSpan lets both ends meet.
    const qint64 low = qBound(m_minimum, qMin(lower, upper), m_maximum);
    const qint64 upp = qBound(m_minimum, qMax(lower, upper), m_maximum);
    const bool lowerMoved = low != m_lower;
    const bool upperMoved = upp != m_upper;
    // Both are stored before either is reported, so a listener that answers with a setter sees the
    // new span whole.
    m_lower = low;
    m_upper = upp;
    if (lowerMoved)
        emit lowerValueChanged(low);
    if (upperMoved)
        emit upperValueChanged(upp);
    if (lowerMoved || upperMoved)
        update();
}

void SpanSlider::handleOption(QStyleOptionSlider *option, SpanHandle handle) const
{
    // Each handle gets the slider's shared option with its own position and only the handle
    // sub-control; the pressed handle is drawn active and sunken.
    initStyleOption(option);
    option->sliderPosition = positionOfValue(handle == LowerHandle ? m_lower : m_upper);
    option->sliderValue = option->sliderPosition;
    option->subControls = QStyle::SC_SliderHandle;
    if (m_pressed == handle) {
        option->activeSubControls = QStyle::SC_SliderHandle;
        option->state |= QStyle::State_Sunken;
    } else {
        option->activeSubControls = QStyle::SC_None;
    }
}

QRect SpanSlider::handleRect(SpanHandle handle) const
{
    QStyleOptionSlider option;
    handleOption(&option, handle);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int SpanSlider::pixelToPosition(int pixel) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    int first, last;
    if (orientation() == Qt::Horizontal) {
        first = groove.x();
        // The track runs from the groove's start to its end less one handle length, which are the
        // places a handle's leading edge can stand; the pixel passed in is such a leading edge.
        last = groove.right() - handle.width() + 1;
    } else {
        first = groove.y();
        last = groove.bottom() - handle.height() + 1;
    }
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pixel - first, last - first,
                                           option.upsideDown);
}

void SpanSlider::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The groove alone, as at the start of the range, so no style fills it up to a handle of its own.
    option.sliderPosition = option.sliderValue = minimum();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    option.activeSubControls = QStyle::SC_None;
    painter.drawComplexControl(QStyle::CC_Slider, option);

    // The chosen span between the handles' centres.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QPoint a = handleRect(LowerHandle).center();
    const QPoint b = handleRect(UpperHandle).center();
    QRect span;
    if (orientation() == Qt::Horizontal)
        span = QRect(QPoint(qMin(a.x(), b.x()), groove.center().y() - 1),
                     QPoint(qMax(a.x(), b.x()), groove.center().y() + 1));
    else
        span = QRect(QPoint(groove.center().x() - 1, qMin(a.y(), b.y())),
                     QPoint(groove.center().x() + 1, qMax(a.y(), b.y())));
    // Intersecting with the groove keeps the span from painting past the groove where a handle
    // centre stands outside it.
    painter.fillRect(span & groove, palette().color(QPalette::Highlight));

    // The handle used last goes on top.
    const SpanHandle below = m_mainHandle == LowerHandle ? UpperHandle : LowerHandle;
    for (SpanHandle handle : {below, m_mainHandle}) {
        QStyleOptionSlider handleStyle;
        handleOption(&handleStyle, handle);
        painter.drawComplexControl(QStyle::CC_Slider, handleStyle);
    }
}

void SpanSlider::mousePressEvent(QMouseEvent *event)
{
    // A range of zero width has nothing to drag, so the press passes on to the parent.
    if (event->button() != Qt::LeftButton || m_maximum == m_minimum) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    const bool onLower = handleRect(LowerHandle).contains(at);
    const bool onUpper = handleRect(UpperHandle).contains(at);
    if (!onLower && !onUpper) {
        event->ignore();
        return;
    }
    // Handles that stand on one another: the first move decides which one follows the pointer.
    m_pressed = onLower && onUpper ? NoHandle : onLower ? LowerHandle : UpperHandle;
    m_bothPressed = onLower && onUpper;
    // When both handles are hit, the offset is taken from the lower handle's rectangle.
    const QRect grabbed = handleRect(onLower ? LowerHandle : UpperHandle);
    m_pressOffset = orientation() == Qt::Horizontal ? at.x() - grabbed.x() : at.y() - grabbed.y();
    // m_mainHandle, the one the keys move, changes only when a single handle was hit; a press on
    // both leaves it alone until the first move.
    if (m_pressed != NoHandle)
        m_mainHandle = m_pressed;
    update();
    event->accept();
}

void SpanSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed == NoHandle && !m_bothPressed) {
        event->ignore();
        return;
    }
    const bool horizontal = orientation() == Qt::Horizontal;
    const QPoint at = event->position().toPoint();
    const int pixel = (horizontal ? at.x() : at.y()) - m_pressOffset;
    auto pixelOf = [this, horizontal](SpanHandle handle) {
        const QRect r = handleRect(handle);
        return horizontal ? r.x() : r.y();
    };
    if (m_bothPressed) {
        // The lower handle's pixel stands for both handles; while the pointer's position equals
        // it, no handle is chosen yet.
        const int from = pixelToPosition(pixelOf(LowerHandle));
        const int to = pixelToPosition(pixel);
        if (to == from)
            return;
        // Toward the start of the range the lower handle follows, toward its end the upper one.
        m_pressed = to < from ? LowerHandle : UpperHandle;
        m_mainHandle = m_pressed;
        m_bothPressed = false;
    }
    // A pointer still over the handle's own pixel leaves the value as it was set: in a wide range one
    // pixel stands for many values.
    if (pixel != pixelOf(m_pressed))
        moveHandle(m_pressed, valueOfPosition(pixelToPosition(pixel)));
    event->accept();
}

void SpanSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed == NoHandle && !m_bothPressed) {
        event->ignore();
        return;
    }
    // Both flags are cleared, so a move after the release is ignored.
    m_pressed = NoHandle;
    m_bothPressed = false;
    update();
    event->accept();
}

void SpanSlider::keyPressEvent(QKeyEvent *event)
{
    qint64 step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // singleStep counts in values here, not in painted positions, so over a wide range one key
        // press may move a handle by less than a pixel.
        step = -singleStep();
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        step = singleStep();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    moveHandle(m_mainHandle, (m_mainHandle == LowerHandle ? m_lower : m_upper) + step);
    event->accept();
}

void SpanSlider::wheelEvent(QWheelEvent *event)
{
    // The wheel moves no handle; the event passes on to the parent.
    event->ignore();
}

void SpanSlider::moveHandle(SpanHandle handle, qint64 value)
{
    // The handles stay apart: no move is made where the other handle leaves no room.
    if (handle == LowerHandle) {
        // With the upper handle at 10, a lower value of 12 becomes 9. When the upper handle stands
        // at the range minimum, the value becomes m_minimum, which is not below it, so nothing
        // moves.
        value = qMax(m_minimum, qMin(value, m_upper - 1));
        if (value < m_upper && value != m_lower)
            setSpan(value, m_upper);
    } else if (handle == UpperHandle) {
        value = qMin(m_maximum, qMax(value, m_lower + 1));
        if (value > m_lower && value != m_upper)
            setSpan(m_lower, value);
    }
}
