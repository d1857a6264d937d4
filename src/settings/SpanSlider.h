#pragma once

#include <QSlider>
#include <QStyle>

class QStyleOptionSlider;

// A slider with two handles over a 64-bit range: the lower and the upper end of a span. It is a
// QSlider, so a QSlider style sheet (groove, handle picture) draws it; each handle is painted through
// its own QStyleOptionSlider.
//
// The values are stored exactly as they were set. When the range spans no more than an int, a handle
// is painted at its own position; a wider range is painted proportionally over 0 .. 2^30. Only a drag
// turns a pixel into a value, so a value set by a caller comes back unchanged.
//
// Dragging and the arrow keys keep the handles apart: the lower one stays at least one unit below the
// upper one (they never cross or meet). setSpan orders and bounds what it is given, and every handle
// whose value changed is reported once.
class SpanSlider : public QSlider
{
    Q_OBJECT
public:
    enum SpanHandle
    {
        NoHandle,
        LowerHandle,
        UpperHandle
    };

    explicit SpanSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    qint64 lowerValue() const { return m_lower; }
    qint64 upperValue() const { return m_upper; }

    // The range; both handles are bounded to it (and reported when that moved them).
    void setRange(qint64 minimum, qint64 maximum);

    // Puts the handles at `lower` and `upper` as they stand, without bounding them and without any
    // signal: a caller that is about to set a new range puts the handles at its bounds first, so the
    // range change reports nothing.
    void setSpanSilently(qint64 lower, qint64 upper);

    // The handle the arrow keys move: the one pressed last (the lower one at first).
    SpanHandle focusedHandle() const { return m_mainHandle; }

    // The slider position (QSlider's int scale) a value is painted at.
    int positionOfValue(qint64 value) const;
    // The rectangle a handle is painted in, in widget coordinates.
    QRect handleRect(SpanHandle handle) const;

public slots:
    void setLowerValue(qint64 lower);
    void setUpperValue(qint64 upper);
    void setSpan(qint64 lower, qint64 upper);

signals:
    void lowerValueChanged(qint64 lower);
    void upperValueChanged(qint64 upper);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool spanFitsInt() const;
    qint64 valueOfPosition(int position) const;
    void handleOption(QStyleOptionSlider *option, SpanHandle handle) const;
    int pixelToPosition(int pixel) const;
    // Moves one handle by a drag or a key, keeping the handles apart.
    void moveHandle(SpanHandle handle, qint64 value);

    qint64 m_minimum = 0;
    qint64 m_maximum = 99;
    qint64 m_lower = 0;
    qint64 m_upper = 0;
    SpanHandle m_pressed = NoHandle;
    bool m_bothPressed = false; // the press hit both handles; the first move picks one
    SpanHandle m_mainHandle = LowerHandle;
    int m_pressOffset = 0; // pointer minus handle start along the groove, at the press
};
