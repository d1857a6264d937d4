// The cover-flow widget on screen (offscreen): keys and clicks reach the flow and report the slide
// at the centre, frames reach the widget.

#include "recovery/widgets/PictureFlow.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QImage Flat(QRgb colour)
{
    QImage image(60, 50, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QRgb ColourOf(unsigned long key)
{
    return qRgb(int(key * 53 % 200) + 40, int(key * 17 % 200) + 40, int(key * 29 % 200) + 40);
}

} // namespace

class TestPictureFlow : public QObject
{
    Q_OBJECT

private slots:
    void keysMoveTheFlowAndReportTheCentre();
    void clickHalvesAndTheGrab();
    void otherKeysGoToTheParent();
};

void TestPictureFlow::keysMoveTheFlowAndReportTheCentre()
{
    PictureFlow flow;
    flow.SetSlideProvider([](unsigned long key, QSize) { return Flat(ColourOf(key)); });
    flow.resize(500, 200);
    flow.setSlideSize({120, 100});
    for (unsigned long key = 1; key <= 12; ++key)
        flow.addSlide(QImage(), key, QStringLiteral("slide %1").arg(key));
    flow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flow));

    QSignalSpy reported(&flow, qOverload<unsigned long>(&PictureFlow::showSlide));
    QSignalSpy centres(&flow, &PictureFlow::centerIndexChanged);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&flow, Qt::Key_Right);
        QTRY_COMPARE(flow.centerIndex(), i + 1);
    }
    // Each key reported the slide that stood at the centre when it was pressed.
    QCOMPARE(reported.size(), 3);
    QCOMPARE(reported.at(0).at(0).value<unsigned long>(), 1ul);
    QCOMPARE(reported.at(2).at(0).value<unsigned long>(), 3ul);
    QCOMPARE(centres.size(), 3);

    QTest::keyClick(&flow, Qt::Key_Left, Qt::ControlModifier);
    QTRY_COMPARE(flow.centerIndex(), 0);
    QCOMPARE(flow.property("slideCount").toInt(), 12);
}

void TestPictureFlow::clickHalvesAndTheGrab()
{
    PictureFlow flow;
    flow.SetSlideProvider([](unsigned long key, QSize) { return Flat(ColourOf(key)); });
    flow.resize(500, 200);
    flow.setSlideSize({120, 100});
    flow.setBackgroundColor(Qt::black);
    for (unsigned long key = 1; key <= 5; ++key)
        flow.addSlide(QPixmap(), key, QString());
    flow.setCenterIndex(2);
    flow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flow));
    QTRY_COMPARE(flow.grab().toImage().pixel(250, 100) & 0xFFFFFF, ColourOf(3) & 0xFFFFFF);

    QSignalSpy reported(&flow, qOverload<unsigned long>(&PictureFlow::showSlide));
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(400, 100));
    QTRY_COMPARE(flow.centerIndex(), 3);
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE(flow.centerIndex(), 2);
    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported.at(0).at(0).value<unsigned long>(), 3ul);
    QCOMPARE(reported.at(1).at(0).value<unsigned long>(), 4ul);
    QTRY_COMPARE(flow.grab().toImage().pixel(250, 100) & 0xFFFFFF, ColourOf(3) & 0xFFFFFF);
}

void TestPictureFlow::otherKeysGoToTheParent()
{
    QWidget parent;
    auto *flow = new PictureFlow(&parent);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    flow->KeyPressSlot(&enter);
    QVERIFY(!enter.isAccepted());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    flow->KeyPressSlot(&right);
    QVERIFY(right.isAccepted());
}

QTEST_MAIN(TestPictureFlow)
#include "tst_pictureflow.moc"
