#pragma once

#include <QGradientStops>
#include <QWidget>

// A value within a range shown as a ring: a grey track open at the bottom, a sector growing
// clockwise from the lower left, a light inner disc and the percentage above the word "Complete".
// Every change schedules a repaint; the sector's brush is rebuilt lazily at the next painting.
class QRoundProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit QRoundProgressBar(QWidget *parent = nullptr);

    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double value() const { return m_value; }
    double startAngle() const { return m_startAngle; }
    int decimalCount() const { return m_decimals; }
    QString format() const { return m_format; }

    // Where the sector begins, in degrees (0 at three o'clock, counter-clockwise positive).
    void setStartAngle(double angle);
    void setDecimalCount(int count);
    void setFormat(const QString &format);
    void setValueColors(const QGradientStops &stops);

    QSize minimumSizeHint() const override { return QSize(32, 32); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    // The centre text for a value: the format with %v, %p and %m replaced, then a new line and
    // "Complete". Empty when the format is.
    virtual QString composeValueText(double value);

    // The square the ring is laid out on; it is drawn scaled to the widget's size.
    static constexpr double kLayoutSide = 210;
    // Fixed rectangles of the sector's two caps on that square (they sit on the ring's ends), and
    // whether the end cap is drawn for a value.
    static QRect startCapRect() { return QRect(32, 169, 8, 8); }
    static QRect endCapRect() { return QRect(171, 167, 8, 8); }
    bool endCapShown(double value) const;

public slots:
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setValue(double value);
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

    virtual void fillBackdrop(QPainter &painter, const QRectF &rect);
    virtual void paintTrack(QPainter &painter, const QRectF &base);
    virtual void paintValueSector(QPainter &painter, const QRectF &base, double value, double sweep);
    virtual void computeInnerDisc(const QRectF &base, double outerDiameter, QRectF &inner,
                                  double &innerDiameter);
    virtual void paintInnerDisc(QPainter &painter, const QRectF &inner);
    virtual void paintCenterText(QPainter &painter, const QRectF &inner, double innerDiameter, double value);
    virtual void scanFormatMarkers();

private:
    void rebuildValueBrush();

    double m_min = 0;
    double m_max = 100;
    double m_value = 25;
    double m_startAngle = 90;
    QGradientStops m_valueColors;
    bool m_rebuildBrush = false;
    QString m_format = QStringLiteral("%p%");
    int m_decimals = 1;
    int m_markers = 2; // 1: "%v", 2: "%p", 4: "%m"
};
