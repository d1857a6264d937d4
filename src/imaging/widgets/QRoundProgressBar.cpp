/*
 * Draws a value within a range as a ring on an offscreen square image, then copies that image onto
 * the widget. The setters clamp the value into the range and schedule a repaint. When value
 * colours exist, they also mark the gradient brush stale. paintEvent rebuilds that brush if
 * needed, then runs the virtual steps in a fixed order: backdrop, track, value sector with its
 * caps, inner disc and centre text. Each later step paints over the earlier ones.
 */
#include "imaging/widgets/QRoundProgressBar.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

QRoundProgressBar::QRoundProgressBar(QWidget *parent)
    : QWidget(parent)
{
}

// Reversed bounds are swapped, so setRange(100, 0) stores 0..100. The current value is then
// clamped into the new range.
void QRoundProgressBar::setRange(double minimum, double maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    if (m_value < m_min)
        m_value = m_min;
    else if (m_value > m_max)
        m_value = m_max;
    if (!m_valueColors.isEmpty())
        m_rebuildBrush = true;
    update();
}

void QRoundProgressBar::setMinimum(double minimum)
{
    setRange(minimum, m_max);
}

void QRoundProgressBar::setMaximum(double maximum)
{
    setRange(m_min, maximum);
}

void QRoundProgressBar::setValue(double value)
{
    // A value equal to the stored one skips the repaint. Otherwise the value is clamped: 150 with
    // a range of 0..100 stores 100.
    if (value == m_value)
        return;
    m_value = value < m_min ? m_min : value > m_max ? m_max : value;
    update();
}

void QRoundProgressBar::setValue(int value)
{
    setValue(double(value));
}

void QRoundProgressBar::setStartAngle(double angle)
{
    if (angle == m_startAngle)
        return;
    m_startAngle = angle;
    if (!m_valueColors.isEmpty())
        m_rebuildBrush = true;
    update();
}

void QRoundProgressBar::setDecimalCount(int count)
{
    if (count == m_decimals)
        return;
    m_decimals = count;
    scanFormatMarkers();
}

void QRoundProgressBar::setFormat(const QString &format)
{
    if (format == m_format)
        return;
    m_format = format;
    scanFormatMarkers();
}

void QRoundProgressBar::setValueColors(const QGradientStops &stops)
{
    if (stops == m_valueColors)
        return;
    m_valueColors = stops;
    m_rebuildBrush = true;
    update();
}

bool QRoundProgressBar::endCapShown(double value) const
{
    // The end cap appears only past 99 percent of the range. With 0..100, a value of 99.5 shows it
    // and 99 does not. An empty range never shows it.
    return m_max > m_min && (value - m_min) / (m_max - m_min) * 100 > 99;
}

void QRoundProgressBar::rebuildValueBrush()
{
    if (!m_rebuildBrush)
        return;
    m_rebuildBrush = false;
    // Stop positions are mirrored because the conical gradient runs counter-clockwise while the
    // sector grows clockwise. Stretch mode puts the gradient's centre at the middle of the image.
    // The result goes into the Highlight brush, which paintValueSector fills with.
    QConicalGradient gradient(0.5, 0.5, m_startAngle);
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    for (const QGradientStop &stop : m_valueColors)
        gradient.setColorAt(1.0 - stop.first, stop.second);
    QPalette p = palette();
    p.setBrush(QPalette::Highlight, gradient);
    setPalette(p);
}

void QRoundProgressBar::paintEvent(QPaintEvent *)
{
    const double d = std::min(width(), height());
    const int side = int(d);
    if (side <= 0)
        return;
    // The image is a transparent square as wide as the widget's smaller side. It is drawn at the
    // top-left corner over a window-coloured fill.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    rebuildValueBrush();
    fillBackdrop(p, image.rect());
    // The ring, its caps and its text are drawn on the square they were laid out on and scaled to
    // the widget's, which grows with the screen factor.
    p.scale(d / kLayoutSide, d / kLayoutSide);
    const QRectF base(1, 1, kLayoutSide - 2, kLayoutSide - 2);
    paintTrack(p, base);
    // The range maps onto 270 degrees in proportion to the value itself. With 0..100 and the
    // default value of 25, the sector spans 67.5 degrees.
    const double sweep = m_max > m_min ? 270.0 / (m_max - m_min) * m_value : 0;
    paintValueSector(p, base, m_value, sweep);
    QRectF inner;
    double innerDiameter = 0;
    // The inner disc is 0.84 of the laid-out side and centred on it: 210 gives a diameter of 176.4
    // at an offset of 16.8.
    computeInnerDisc(base, kLayoutSide, inner, innerDiameter);
    paintInnerDisc(p, inner);
    paintCenterText(p, inner, innerDiameter, m_value);
    p.end();

    QPainter w(this);
    w.fillRect(QRectF(1, 1, d - 2, d - 2), palette().brush(QPalette::Window));
    w.drawImage(0, 0, image);
}

void QRoundProgressBar::fillBackdrop(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect, palette().brush(QPalette::Window));
}

void QRoundProgressBar::paintTrack(QPainter &painter, const QRectF &base)
{
    painter.setPen(QPen(palette().color(QPalette::Shadow), 17, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.setBrush(QColor(128, 128, 128));
    // Angles are in sixteenths of a degree. The arc runs counter-clockwise from 317 degrees for
    // 266 degrees and ends at 223, so the 94-degree gap is at the bottom.
    const QRectF arc(int(base.x() + 8), int(base.y() + 8), int(base.width() - 16), int(base.height() - 15));
    painter.drawArc(arc, 317 * 16, 266 * 16);
}

void QRoundProgressBar::paintValueSector(QPainter &painter, const QRectF &base, double value, double sweep)
{
    // At the minimum, nothing of the sector is drawn: neither its fill nor its caps.
    if (value == m_min)
        return;
    QPainterPath path;
    path.moveTo(base.center());
    path.arcTo(base, m_startAngle, -sweep);
    path.lineTo(base.center());
    path.setFillRule(Qt::WindingFill);
    painter.setBrush(palette().brush(QPalette::Highlight));
    painter.setPen(QPen(QColor(1, 169, 26), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawPath(path);

    painter.setPen(QPen(QColor(1, 169, 26), 8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(128, 128, 128));
    painter.drawArc(startCapRect(), -135 * 16, 180 * 16);
    if (endCapShown(value))
        painter.drawEllipse(endCapRect());
}

void QRoundProgressBar::computeInnerDisc(const QRectF &, double outerDiameter, QRectF &inner,
                                         double &innerDiameter)
{
    innerDiameter = 0.84 * outerDiameter;
    const double offset = (outerDiameter - innerDiameter) / 2;
    inner = QRectF(offset, offset, innerDiameter, innerDiameter);
}

void QRoundProgressBar::paintInnerDisc(QPainter &painter, const QRectF &inner)
{
    painter.setPen(QPen(QColor(230, 230, 230), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(230, 230, 230));
    painter.drawEllipse(inner);
}

void QRoundProgressBar::paintCenterText(QPainter &painter, const QRectF &inner, double, double value)
{
    if (m_format.isEmpty())
        return;
    // 18 points at 96 DPI on the laid-out square; the painter's scale sizes it with the ring.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(QColor(111, 111, 111));
    painter.drawText(inner, Qt::AlignCenter, composeValueText(value));
}

QString QRoundProgressBar::composeValueText(double value)
{
    if (m_format.isEmpty())
        return {};
    QString text = m_format;
    // Only markers found by scanFormatMarkers are replaced. %m becomes max − min + 1, so a range
    // of 0..100 gives 101.
    if (m_markers & 1)
        text.replace(QLatin1String("%v"), QString::number(value, 'f', m_decimals));
    if (m_markers & 2) {
        const double percent = m_max > m_min ? (value - m_min) / (m_max - m_min) * 100 : 0;
        text.replace(QLatin1String("%p"), QString::number(percent, 'f', m_decimals));
    }
    if (m_markers & 4)
        text.replace(QLatin1String("%m"), QString::number(m_max - m_min + 1, 'f', m_decimals));
    return text + QLatin1Char('\n') + tr("Complete");
}

void QRoundProgressBar::scanFormatMarkers()
{
    // The bits are rebuilt from scratch on each format or decimal change, so markers dropped from
    // the format are cleared too.
    m_markers = 0;
    if (m_format.contains(QLatin1String("%v")))
        m_markers |= 1;
    if (m_format.contains(QLatin1String("%p")))
        m_markers |= 2;
    if (m_format.contains(QLatin1String("%m")))
        m_markers |= 4;
    update();
}
