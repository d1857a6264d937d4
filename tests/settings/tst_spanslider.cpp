// The two-handle slider: dragged handles never cross or meet, over int ranges and over ranges wider
// than an int; a silent span set before a new range reports nothing; the arrow keys move the handle
// used last; values set by a caller are kept exactly.
#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/SpanSlider.h"

#include <QSignalSpy>
#include <QTest>

class TestSpanSlider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dragsNeverCrossOrMeet_data();
    void dragsNeverCrossOrMeet();
    void silentSpanBeforeRangeReportsNothing();
    void setterOrdersAndBoundsTheSpan();
    void arrowKeysMoveTheHandleUsedLast();
    void wideRangeKeepsSetValues();
};

void TestSpanSlider::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
}

void TestSpanSlider::dragsNeverCrossOrMeet_data()
{
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<bool>("dragLower");
    QTest::newRow("lower over the upper") << qint64(0) << qint64(100) << true;
    QTest::newRow("upper under the lower") << qint64(0) << qint64(100) << false;
    QTest::newRow("lower over the upper, 2^40 wide") << qint64(1000) << (qint64(1) << 40) << true;
    QTest::newRow("upper under the lower, 2^40 wide") << qint64(1000) << (qint64(1) << 40) << false;
}

void TestSpanSlider::dragsNeverCrossOrMeet()
{
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    QFETCH(bool, dragLower);
    SpanSlider slider(Qt::Horizontal);
    slider.resize(369, 20);
    slider.setRange(minimum, maximum);
    const qint64 quarter = (maximum - minimum) / 4;
    slider.setSpan(minimum + quarter, maximum - quarter);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));

    QList<qint64> lowers, uppers;
    connect(&slider, &SpanSlider::lowerValueChanged, this, [&](qint64 v) { lowers << v; });
    connect(&slider, &SpanSlider::upperValueChanged, this, [&](qint64 v) { uppers << v; });
    const QPoint from =
        slider.handleRect(dragLower ? SpanSlider::LowerHandle : SpanSlider::UpperHandle).center();
    const int step = dragLower ? 15 : -15;
    QTest::mousePress(&slider, Qt::LeftButton, {}, from);
    QPoint at = from;
    for (int i = 0; i < 30; ++i) { // far past the other handle and the slider's end
        at += QPoint(step, 0);
        QTest::mouseMove(&slider, at);
        QVERIFY(slider.lowerValue() < slider.upperValue());
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);

    if (dragLower) {
        QVERIFY(!lowers.isEmpty());
        QVERIFY(uppers.isEmpty());
        QCOMPARE(slider.lowerValue(), slider.upperValue() - 1);
        QCOMPARE(lowers.last(), slider.lowerValue());
    } else {
        QVERIFY(!uppers.isEmpty());
        QVERIFY(lowers.isEmpty());
        QCOMPARE(slider.upperValue(), slider.lowerValue() + 1);
    }
    // No value was reported twice in a row: each report is a change.
    for (const QList<qint64> &reports : {lowers, uppers})
        for (int i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i] != reports[i - 1]);
}

void TestSpanSlider::silentSpanBeforeRangeReportsNothing()
{
    SpanSlider slider(Qt::Horizontal);
    slider.setRange(0, 10);
    slider.setSpan(2, 8);
    QSignalSpy lower(&slider, &SpanSlider::lowerValueChanged);
    QSignalSpy upper(&slider, &SpanSlider::upperValueChanged);
    // Outside the old range: stored as given, bounded by nothing yet.
    slider.setSpanSilently(1000, 5000);
    QCOMPARE(slider.lowerValue(), 1000);
    QCOMPARE(slider.upperValue(), 5000);
    slider.setRange(1000, 5000);
    QCOMPARE(lower.count() + upper.count(), 0);
    QCOMPARE(slider.lowerValue(), 1000);
    QCOMPARE(slider.upperValue(), 5000);
    // A range that cuts the span reports what moved.
    slider.setRange(1000, 3000);
    QCOMPARE(lower.count(), 0);
    QCOMPARE(upper.count(), 1);
    QCOMPARE(upper.first().first().value<qint64>(), 3000);
}

void TestSpanSlider::setterOrdersAndBoundsTheSpan()
{
    SpanSlider slider(Qt::Horizontal);
    slider.setRange(10, 100);
    slider.setSpan(20, 80);
    QSignalSpy lower(&slider, &SpanSlider::lowerValueChanged);
    QSignalSpy upper(&slider, &SpanSlider::upperValueChanged);
    slider.setLowerValue(90); // past the upper handle: the two swap places
    QCOMPARE(slider.lowerValue(), 80);
    QCOMPARE(slider.upperValue(), 90);
    QCOMPARE(lower.count(), 1);
    QCOMPARE(upper.count(), 1);
    slider.setUpperValue(500); // past the range: bounded
    QCOMPARE(slider.upperValue(), 100);
    slider.setUpperValue(100); // unchanged: no report
    QCOMPARE(upper.count(), 2);
}

void TestSpanSlider::arrowKeysMoveTheHandleUsedLast()
{
    SpanSlider slider(Qt::Horizontal);
    slider.resize(369, 20);
    slider.setRange(0, 100);
    slider.setSpan(40, 42);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QCOMPARE(slider.focusedHandle(), SpanSlider::LowerHandle);
    QTest::keyClick(&slider, Qt::Key_Right);
    QCOMPARE(slider.lowerValue(), 41);
    QTest::keyClick(&slider, Qt::Key_Right); // the upper handle leaves no room
    QCOMPARE(slider.lowerValue(), 41);
    slider.setSpan(10, 90);
    const QPoint upper = slider.handleRect(SpanSlider::UpperHandle).center();
    QTest::mouseClick(&slider, Qt::LeftButton, {}, upper);
    QCOMPARE(slider.focusedHandle(), SpanSlider::UpperHandle);
    QCOMPARE(slider.upperValue(), 90); // a click without a move keeps the value
    QTest::keyClick(&slider, Qt::Key_Left);
    QTest::keyClick(&slider, Qt::Key_Down);
    QCOMPARE(slider.upperValue(), 88);
    QTest::keyClick(&slider, Qt::Key_Up);
    QCOMPARE(slider.upperValue(), 89);
    QCOMPARE(slider.lowerValue(), 10);
}

void TestSpanSlider::wideRangeKeepsSetValues()
{
    SpanSlider slider(Qt::Horizontal);
    slider.resize(369, 20);
    const qint64 top = qint64(1) << 33;
    slider.setRange(0, top);
    slider.setSpan(0, top);
    // Painted proportionally: the ends at the groove's ends, a value a third in a third along.
    const int left = slider.handleRect(SpanSlider::LowerHandle).x();
    const int right = slider.handleRect(SpanSlider::UpperHandle).x();
    QVERIFY(right > left + 300);
    const qint64 odd = top / 3 + 7;
    slider.setLowerValue(odd);
    QCOMPARE(slider.lowerValue(), odd);
    QVERIFY(qAbs(slider.handleRect(SpanSlider::LowerHandle).x() - (left + (right - left) / 3)) <= 1);
    // A press on the handle without a move leaves the exact value alone.
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    const QPoint handle = slider.handleRect(SpanSlider::LowerHandle).center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(&slider, handle);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, handle);
    QCOMPARE(slider.lowerValue(), odd);
}

QTEST_MAIN(TestSpanSlider)
#include "tst_spanslider.moc"
