#pragma once

#include <QAbstractSpinBox>

// A spin box of 64-bit units, digits only, for the start and the end of the sector region.
//
// The text is what the user typed: any run of digits may stand in it, also one outside the range or
// too long for a number, so that the region check can name it invalid instead of taking a cut or
// wrapped value. A typed number becomes the value when the typing is finished (Enter, or the focus
// leaving the box), not at every key: "400" typed over "398" would otherwise pass through 4 and 40,
// and a box tied to the other end of a span would be pushed around by them. The arrow keys and
// setValue change the value at once; setValue bounds its argument and always writes the text.
class SectorSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SectorSpinBox(QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    // The range; a value outside it is moved inside (and reported).
    void setRange(qint64 minimum, qint64 maximum);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

public slots:
    void setValue(qint64 value);

signals:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    // Takes a finished text that is a number inside the range as the value.
    void commitText();

    qint64 m_minimum = 0;
    qint64 m_maximum = 99;
    qint64 m_value = 0;
};
