/*
 * Holds a 64-bit value bounded to a range and shows it as digits in the line edit. setValue and
 * stepBy change the value and the text at once. Typed text is only checked by validate, and it
 * becomes the value through commitText when editing finishes, so until then text() may differ from
 * value().
 */
#include "settings/SectorSpinBox.h"

#include "settings/RegionChoice.h"

#include <QLineEdit>

namespace {
// More digits than any 64-bit unit has: typing stops there.
constexpr int kMaxDigits = 20;
} // namespace

SectorSpinBox::SectorSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QString::number(m_value));
    connect(this, &QAbstractSpinBox::editingFinished, this, &SectorSpinBox::commitText);
}

void SectorSpinBox::setRange(qint64 minimum, qint64 maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    setValue(m_value);
}

void SectorSpinBox::setValue(qint64 value)
{
    // The value is bounded first, so the stored value and the written text always lie in the
    // range: with range 0..99, setValue(150) stores and shows 99.
    value = qMax(m_minimum, qMin(value, m_maximum));
    const bool changed = value != m_value;
    m_value = value;
    const QString text = QString::number(value);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    update();
    if (changed)
        emit valueChanged(value);
}

void SectorSpinBox::stepBy(int steps)
{
    // Saturating: the bounds are far from the ends of qint64, a step never wraps.
    setValue(m_value + steps);
    lineEdit()->selectAll();
}

QValidator::State SectorSpinBox::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    // Any run of up to 20 digits passes at least as Intermediate, even when it is out of range or
    // cannot be parsed, so it stays in the box for the region check; only a parsed in-range number
    // is Acceptable.
    if (input.size() > kMaxDigits)
        return QValidator::Invalid;
    for (const QChar c : std::as_const(input))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QValidator::Invalid;
    int64_t v = 0;
    return ParseUnitText(input, &v) && v >= m_minimum && v <= m_maximum ? QValidator::Acceptable
                                                                        : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled SectorSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value > m_minimum)
        enabled |= StepDownEnabled;
    if (m_value < m_maximum)
        enabled |= StepUpEnabled;
    return enabled;
}

void SectorSpinBox::commitText()
{
    int64_t v = 0;
    // A text that does not parse, lies out of range or equals the value leaves the value as it was
    // and emits nothing; the text itself stays as typed.
    if (!ParseUnitText(text().trimmed(), &v) || v < m_minimum || v > m_maximum || v == m_value)
        return;
    m_value = v;
    emit valueChanged(v);
}
