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

// The keys a showSlide(ulong) spy recorded, in order.
QList<unsigned long> Keys(const QSignalSpy &spy)
{
    QList<unsigned long> keys;
    for (const QList<QVariant> &args : spy)
        keys << args.at(0).value<unsigned long>();
    return keys;
}

QRgb ColourOf(unsigned long key)
{
    return qRgb(int(key * 53 % 200) + 40, int(key * 17 % 200) + 40, int(key * 29 % 200) + 40);
}

// Five slides of flat colours on black, 120 x 100, centred on the third (key 3).
void FiveFlatSlides(PictureFlow &flow)
{
    flow.SetSlideProvider([](unsigned long key, QSize) { return Flat(ColourOf(key)); });
    flow.setSlideSize({120, 100});
    flow.setBackgroundColor(Qt::black);
    for (unsigned long key = 1; key <= 5; ++key)
        flow.addSlide(QPixmap(), key, QString());
    flow.setCenterIndex(2);
}

} // namespace

class TestPictureFlow : public QObject
{
    Q_OBJECT

private slots:
    void keysMoveTheFlowAndReportTheCentre();
    void clickHalvesAndTheGrab();
    void otherKeysGoToTheParent();
    void slidesStayInsideTheContentsMargins();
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
    // Each key reported the slide that stood at the centre when it was pressed, and its move the
    // slide at the centre once it came to rest.
    QCOMPARE(Keys(reported), (QList<unsigned long>{1, 2, 2, 3, 3, 4}));
    QCOMPARE(centres.size(), 3);

    QTest::keyClick(&flow, Qt::Key_Left, Qt::ControlModifier);
    QTRY_COMPARE(flow.centerIndex(), 0);
    QTRY_COMPARE(Keys(reported).mid(6), (QList<unsigned long>{4, 1}));
    QCOMPARE(flow.property("slideCount").toInt(), 12);

    // A move the caller asks for is not reported, nor is one a key started and the caller took over.
    reported.clear();
    QTest::keyClick(&flow, Qt::Key_Right);
    flow.showSlide(11);
    QTRY_COMPARE(flow.centerIndex(), 11);
    QTest::qWait(50);
    QCOMPARE(Keys(reported), QList<unsigned long>{1});
    // A key that moves nothing reports the centre once.
    reported.clear();
    QTest::keyClick(&flow, Qt::Key_Right);
    QTest::qWait(50);
    QCOMPARE(Keys(reported), QList<unsigned long>{12});
}

void TestPictureFlow::clickHalvesAndTheGrab()
{
    PictureFlow flow;
    flow.resize(500, 200);
    FiveFlatSlides(flow);
    flow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flow));
    QTRY_COMPARE(flow.grab().toImage().pixel(250, 100) & 0xFFFFFF, ColourOf(3) & 0xFFFFFF);

    QSignalSpy reported(&flow, qOverload<unsigned long>(&PictureFlow::showSlide));
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(400, 100));
    QTRY_COMPARE(flow.centerIndex(), 3);
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE(flow.centerIndex(), 2);
    QTRY_COMPARE(Keys(reported), (QList<unsigned long>{3, 4, 4, 3}));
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

// The results window keeps a strip under the slides for their caption with a contents margin: the
// slides and reflections are drawn inside the margins, which show the background, and a click goes
// by the half of the slides' area it falls in.
void TestPictureFlow::slidesStayInsideTheContentsMargins()
{
    PictureFlow flow;
    flow.resize(500, 300);
    flow.setContentsMargins(100, 10, 0, 60);
    FiveFlatSlides(flow);
    flow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&flow));
    const QRect area = flow.contentsRect();
    const QPoint middle = area.center();
    QTRY_COMPARE(flow.grab().toImage().pixel(middle.x(), middle.y() - 10) & 0xFFFFFF, ColourOf(3) & 0xFFFFFF);

    const QImage shot = flow.grab().toImage();
    int outside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            outside += !area.contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) != 0;
    QCOMPARE(outside, 0);

    // Right of the widget's middle, left of the slides' middle: the flow moves back.
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(280, middle.y()));
    QTRY_COMPARE(flow.centerIndex(), 1);
}

QTEST_MAIN(TestPictureFlow)
#include "tst_pictureflow.moc"
