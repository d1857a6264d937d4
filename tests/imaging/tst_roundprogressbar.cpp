// The round progress bar, by what it draws: the sector, its caps, the text in the middle, and what
// its setters keep.
#include "imaging/widgets/QRoundProgressBar.h"
#include "media/GlobalApp.h"

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

bool IsGreen(QRgb c)
{
    return qGreen(c) > 120 && qRed(c) < 80 && qBlue(c) < 100;
}

// The bar as the imaging window sets it up, drawn at a value.
QImage Drawn(QRoundProgressBar &bar, double value, int width = 210, int height = 210)
{
    bar.resize(width, height);
    bar.setValue(value);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    return image;
}

void SetUpAsImaging(QRoundProgressBar &bar)
{
    bar.setStartAngle(-135);
    bar.setDecimalCount(0);
    const QColor green(1, 169, 26);
    bar.setValueColors({{0.0, green}, {0.5, green}, {1.0, green}});
    bar.setRange(0, 6695);
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestRoundProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { theApp.g_fDpiScale = 1.0f; }
    void drawnAtValues_data();
    void drawnAtValues();
    void centreText_data();
    void centreText();
    void settersKeepTheValueInRange();
    void sameValuePaintsNothing();
    void widerThanHighUsesTheHeight();
    void percentageGrowsWithTheRing();
};

void TestRoundProgressBar::drawnAtValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("top");      // the sector reaches the top of the ring
    QTest::addColumn<bool>("startCap"); // the cap at the lower left
    QTest::addColumn<bool>("endCap");   // the cap at the lower right
    QTest::newRow("at the minimum: track and disc only") << 0.0 << false << false << false;
    QTest::newRow("100 of 6695: a sliver") << 100.0 << false << true << false;
    QTest::newRow("past half way: over the top") << 3600.0 << true << true << false;
    QTest::newRow("6694 of 6695: the end cap (99.985%)") << 6694.0 << true << true << true;
    QTest::newRow("6695 of 6695") << 6695.0 << true << true << true;
}

void TestRoundProgressBar::drawnAtValues()
{
    QFETCH(double, value);
    QFETCH(bool, top);
    QFETCH(bool, startCap);
    QFETCH(bool, endCap);
    QRoundProgressBar bar;
    SetUpAsImaging(bar);
    const QImage image = Drawn(bar, value);
    QCOMPARE(IsGreen(image.pixel(QRoundProgressBar::startCapRect().center())), startCap);
    QCOMPARE(IsGreen(image.pixel(QRoundProgressBar::endCapRect().center())), endCap);
    // Just right of the top of the ring, between the inner disc and the edge.
    QCOMPARE(IsGreen(image.pixel(110, 6)), top);
    // The inner disc stays light grey whatever the value.
    QCOMPARE(QColor(image.pixel(60, 105)), QColor(230, 230, 230));
}

void TestRoundProgressBar::centreText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("first state: 25 of 0 .. 100") << "%p%" << 1 << 25.0 << "25.0%\nComplete";
    QTest::newRow("6694 of 6695 reads 100%") << "%p%" << 0 << 6694.0 << "100%\nComplete";
    QTest::newRow("half way") << "%p%" << 0 << 3347.5 << "50%\nComplete";
    QTest::newRow("value and count markers") << "%v of %m" << 0 << 7.0 << "7 of 6696\nComplete";
    QTest::newRow("no format: no text, not even Complete") << "" << 0 << 10.0 << "";
}

void TestRoundProgressBar::centreText()
{
    QFETCH(QString, format);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);
    QRoundProgressBar bar;
    if (QTest::currentDataTag() != QLatin1String("first state: 25 of 0 .. 100")) {
        bar.setRange(0, 6695);
        bar.setValue(value);
    }
    bar.setFormat(format);
    bar.setDecimalCount(decimals);
    QCOMPARE(bar.composeValueText(bar.value()), text);
}

void TestRoundProgressBar::settersKeepTheValueInRange()
{
    QRoundProgressBar bar;
    QCOMPARE(bar.value(), 25.0);
    bar.setValue(1000.0);
    QCOMPARE(bar.value(), 100.0);
    bar.setRange(100, 0); // swapped
    QCOMPARE(bar.minimum(), 0.0);
    QCOMPARE(bar.maximum(), 100.0);
    bar.setRange(10, 50); // the value follows a smaller maximum
    QCOMPARE(bar.value(), 50.0);
    bar.setValue(20);
    bar.setMinimum(30); // a minimum above the value moves it up
    QCOMPARE(bar.value(), 30.0);
    bar.setValue(-5);
    QCOMPARE(bar.value(), 30.0);
}

void TestRoundProgressBar::sameValuePaintsNothing()
{
    QRoundProgressBar bar;
    bar.resize(210, 210);
    PaintCounter counter;
    bar.installEventFilter(&counter);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::qWait(20);
    counter.paints = 0;
    bar.setValue(25);
    QTest::qWait(20);
    QCOMPARE(counter.paints, 0);
    bar.setValue(26);
    QTRY_VERIFY(counter.paints > 0);
}

void TestRoundProgressBar::widerThanHighUsesTheHeight()
{
    QRoundProgressBar bar;
    SetUpAsImaging(bar);
    const QImage image = Drawn(bar, 6694, 320, 210);
    QVERIFY(IsGreen(image.pixel(QRoundProgressBar::endCapRect().center())));
    QVERIFY(IsGreen(image.pixel(110, 6)));
    // Right of the square only the background: the same colour everywhere.
    for (int y : {5, 105, 200})
        QCOMPARE(QColor(image.pixel(280, y)), QColor(image.pixel(315, 5)));
}

// The height of the centre text: its grey pixels in the middle of the inner disc, where the ring,
// open at the bottom, does not reach.
static int TextHeight(const QImage &image)
{
    const int side = std::min(image.width(), image.height());
    int top = side, bottom = -1;
    for (int y = side * 3 / 20; y < side * 17 / 20; ++y)
        for (int x = side * 3 / 10; x < side * 7 / 10; ++x) {
            const QColor c(image.pixel(x, y));
            if (c.red() < 180 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return bottom - top + 1;
}

// On a larger screen the progress window gives the bar a larger square; the percentage and
// "Complete" grow with the ring rather than float small in its middle.
void TestRoundProgressBar::percentageGrowsWithTheRing()
{
    QRoundProgressBar bar;
    SetUpAsImaging(bar);
    const int atOne = TextHeight(Drawn(bar, 3347, 210, 210));
    QVERIFY(atOne > 20);
    for (const double factor : {1.25, 1.5}) {
        const int side = int(210 * factor);
        theApp.g_fDpiScale = float(factor);
        const double ratio = double(TextHeight(Drawn(bar, 3347, side, side))) / atOne;
        theApp.g_fDpiScale = 1.0f;
        QVERIFY2(std::abs(ratio - factor) < 0.1, qPrintable(QString("at %1: %2").arg(factor).arg(ratio)));
    }
}

QTEST_MAIN(TestRoundProgressBar)
#include "tst_roundprogressbar.moc"
