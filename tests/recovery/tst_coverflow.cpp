// The cover flow without a window: fixed-point math, the animator, which pictures are fetched when,
// key and click rules, and frames drawn into an image.

#include "recovery/CoverFlowCore.h"
#include "recovery/CoverFlowMath.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace coverflow;

namespace {

// A flow whose provider hands out flat-colour pictures by key and records each request.
struct Flow
{
    // The object under test. Every test drives it directly and reads its public fields: state,
    // animator and renderer.
    CoverFlowCore core;
    // Keys in the order the provider was called. Tests map them back to indices and check that no
    // slide is asked for twice.
    QList<unsigned long> asked;
    QSet<unsigned long> nullKeys; // keys the provider has no picture for

    // The default of zero slides lets a test set nullKeys or its own provider before the first
    // addSlide. Otherwise the first slides would already be fetched.
    explicit Flow(int slides = 0, QSize slideSize = {120, 100})
    {
        // Magenta marks the placeholder. ColourOf keeps every channel within 40 to 239, so a pixel
        // of (255, 0, 255) can only come from the placeholder.
        core.SetPlaceholder(Colour(Qt::magenta));
        // The provider records each key and returns a null image for keys in nullKeys, so tests
        // can tell an image with no picture from one with the placeholder.
        core.SetSlideProvider([this](unsigned long key, QSize) {
            asked << key;
            return nullKeys.contains(key) ? QImage() : Colour(ColourOf(key));
        });
        // The size is set before any slide is added, so even the first fetches are asked for at
        // this size.
        core.setSlideSize(slideSize);
        // Keys start at 1000, so a recorded key minus 1000 gives the slide index back.
        for (int i = 0; i < slides; ++i)
            core.addSlide(1000 + i, QStringLiteral("photo%1.jpg").arg(i));
        // Fetches made while adding are forgotten, so asked holds only what later steps request.
        // Loaded() still reports the slides those first fetches filled.
        asked.clear();
    }
    // Each channel is 40 plus the key times a factor, modulo 200. Key 1004 gives 37148 % 200 =
    // 148, 91364 % 200 = 164 and 13052 % 200 = 52, which is (188, 204, 92).
    static QRgb ColourOf(unsigned long key)
    {
        return qRgb(int(key * 37 % 200) + 40, int(key * 91 % 200) + 40, int(key * 13 % 200) + 40);
    }
    static QImage Colour(QColor colour)
    {
        // The 64 by 48 picture differs from the 120 by 100 slide size, so what is drawn depends on
        // the core scaling it.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // Indices in ascending order whose loadedFlags entry is set, as compared with the expected
    // lists.
    QList<int> Loaded() const
    {
        QList<int> loaded;
        for (int i = 0; i < core.slideCount(); ++i) {
            if (core.state.loadedFlags[size_t(i)])
                loaded << i;
        }
        return loaded;
    }
    // Ticks the animation until it rests (bounded).
    int Settle()
    {
        // The bound of 100000 ticks ends the loop even if the animator never stops. The returned
        // count is checked against limits in animationReachesItsTargetSlideBySlide.
        int ticks = 0;
        while (core.animator.IsRunning() && ticks < 100000) {
            core.updateAnimation();
            ++ticks;
        }
        return ticks;
    }
    // Drops the alpha byte, so pixels compare with qRgb(...) & 0xFFFFFF, and black compares with
    // 0.
    QRgb Pixel(const QImage &frame, int x, int y) const { return frame.pixel(x, y) & 0xFFFFFF; }
};

// Both ends are included: Range(0, 6) holds seven indices.
QList<int> Range(int from, int to)
{
    QList<int> list;
    for (int i = from; i <= to; ++i)
        list << i;
    return list;
}

// Checks each channel separately. The default of 6 absorbs rounding from scaling; neighbour slides
// are checked with 40.
bool Near(QRgb a, QRgb b, int tolerance = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestCoverFlow : public QObject
{
    Q_OBJECT

private slots:
    void fixedPointValues_data();
    void fixedPointValues();
    void speedCurve_data();
    void speedCurve();
    void blendMixesChannels();

    void picturesAreFetchedNearTheCentre_data();
    void picturesAreFetchedNearTheCentre();
    void placeholderOnlyForStepFetches();
    void keysAndClicks_data();
    void keysAndClicks();
    void rightWhileMovingRightAimsTwoAhead();
    void outOfRangeIndices();
    void animationReachesItsTargetSlideBySlide();
    void fetchedPicturesAreKeptAtSlideSize();

    void centreColumnShowsTheCentrePhoto();
    void missingPictureDrawsTheBlankSlide();
    void replacedPictureIsDrawnAnew();
    void backgroundChangeRebuildsSurfaces();
    void anySizeAnyTickDrawsSafely();
    void framesOfLargeFoldersAndSlides();
};

// Rows of equal results across multiples of 1024 show the period. INT32_MIN is -2^21 × 1024, so it
// matches FixedSin(0). INT32_MAX is 1023 modulo 1024, and the expected FixedSin(255) is 1023 + 256
// wrapped.
void TestCoverFlow::fixedPointValues_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("SineTable[0]") << SineTable[0] << 3;
    QTest::newRow("SineTable[16]") << SineTable[16] << 1023;
    QTest::newRow("SineTable[32]") << SineTable[32] << -4;
    QTest::newRow("SineTable[48]") << SineTable[48] << -1024;
    QTest::newRow("SineTable[64]") << SineTable[64] << 3;
    QTest::newRow("FixedSin(0)") << FixedSin(0) << 3;
    QTest::newRow("FixedSin(199)") << FixedSin(199) << 961;
    QTest::newRow("FixedCos(199)") << FixedCos(199) << 347;
    QTest::newRow("FixedSin(-1024 + 199)") << FixedSin(-1024 + 199) << 961;
    QTest::newRow("FixedSin(-5000) wraps") << FixedSin(-5000) << FixedSin(-5000 + 5 * 1024);
    QTest::newRow("FixedSin(INT_MIN) wraps") << FixedSin(INT32_MIN) << FixedSin(0);
    QTest::newRow("FixedCos(INT_MAX) wraps") << FixedCos(INT32_MAX) << FixedSin(255);
    // The row names put 1.0 at 1024: 1536 × -2048 / 1024 = -3072.
    QTest::newRow("FixedMul(1.5, -2)") << FixedMul(1536, -2048) << -3072;
    // 2^20 × 2^20 = 2^40 does not fit in 32 bits. Scaled by 1024 it is 2^30, so the product has to
    // be formed in a wider type.
    QTest::newRow("FixedMul overflowing 32 bits") << FixedMul(1 << 20, 1 << 20) << (1 << 30);
    // 3072 × 1024 / 2048 = 1536, so 3.0 / 2.0 gives 1.5.
    QTest::newRow("FixedDiv(3, 2)") << FixedDiv(3072, 2048) << 1536;
    QTest::newRow("FixedDiv(-1, 3) truncates toward zero") << FixedDiv(-1024, 3072) << -342;
}

void TestCoverFlow::fixedPointValues()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(value, expected);
}

void TestCoverFlow::speedCurve_data()
{
    // The distance is in 16.16 slide units, 0x10000 per slide by the row names. The speed grows
    // from 512 at rest, stays at 33264 from two slides on, and ignores the sign.
    QTest::addColumn<qint64>("distance");
    QTest::addColumn<int>("speed");
    QTest::newRow("at the target") << qint64(0) << 512;
    QTest::newRow("one slide away") << qint64(0x10000) << 16944;
    QTest::newRow("two slides away") << qint64(0x20000) << 33264;
    QTest::newRow("far away") << qint64(0x7FFFFFFF) << 33264;
    QTest::newRow("two slides behind") << qint64(-0x20000) << 33264;
}

void TestCoverFlow::speedCurve()
{
    QFETCH(qint64, distance);
    QFETCH(int, speed);
    QCOMPARE(CoverFlowAnimator::Speed(distance), speed);
}

void TestCoverFlow::blendMixesChannels()
{
    // The weight runs out of 256. 256 keeps the first colour, 0 the second, and 128 averages each
    // channel: (200 + 0) / 2 = 100.
    QCOMPARE(BlendRgb(qRgb(200, 100, 0), qRgb(0, 100, 200), 256), qRgb(200, 100, 0));
    QCOMPARE(BlendRgb(qRgb(200, 100, 0), qRgb(0, 100, 200), 128), qRgb(100, 100, 100));
    QCOMPARE(BlendRgb(qRgb(200, 100, 0), qRgb(0, 100, 200), 0), qRgb(0, 100, 200));
}

// Which slides hold a picture after each step, and which were asked for.
void TestCoverFlow::picturesAreFetchedNearTheCentre_data()
{
    // Each step is a word parsed by the test: next, previous, settle, "slide N" (showSlide) or
    // "centre N" (setCenterIndex).
    QTest::addColumn<int>("slides");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("loaded");
    QTest::addColumn<QList<int>>("asked");

    // Adding ten slides loads 0 to 6 on the way, but asked is empty because the constructor
    // cleared it.
    QTest::newRow("ten added: the first seven") << 10 << QStringList() << Range(0, 6) << QList<int>();
    QTest::newRow("first next: slide 7 (6 is loaded)")
        << 10 << QStringList{"next"} << Range(0, 7) << QList<int>{7};
    QTest::newRow("next from centre 1: slide 8")
        << 10 << QStringList{"next", "settle", "next"} << Range(0, 8) << QList<int>{7, 8};
    // Slide 100 on 20 slides clamps to 19. The seven slides 13 to 19 are asked for in ascending
    // order.
    QTest::newRow("showSlide(100) on 20: 13 to 19")
        << 20 << QStringList{"slide 100"} << (Range(0, 6) + Range(13, 19)) << Range(13, 19);
    QTest::newRow("showSlide(9) reaches 7 and 8")
        << 10 << QStringList{"slide 9"} << Range(0, 9) << QList<int>{7, 8, 9};
    QTest::newRow("previous at the start fetches nothing")
        << 10 << QStringList{"previous"} << Range(0, 6) << QList<int>();
    QTest::newRow("setCenterIndex fetches nothing")
        << 20 << QStringList{"centre 15"} << Range(0, 6) << QList<int>();
    // Jumping with setCenterIndex loads nothing. The following previous asks for 9 and then 8, in
    // that order.
    QTest::newRow("previous from 15 fetches 9 and 8")
        << 20 << QStringList{"centre 15", "previous"} << (Range(0, 6) + QList<int>{8, 9}) << QList<int>{9, 8};
}

void TestCoverFlow::picturesAreFetchedNearTheCentre()
{
    QFETCH(int, slides);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, loaded);
    QFETCH(QList<int>, asked);

    Flow flow(slides);
    for (const QString &step : steps) {
        if (step == "next")
            flow.core.showNext();
        else if (step == "previous")
            flow.core.showPrevious();
        else if (step == "settle")
            flow.Settle();
        else if (step.startsWith("slide "))
            flow.core.showSlide(step.mid(6).toInt());
        else if (step.startsWith("centre "))
            flow.core.setCenterIndex(step.mid(7).toInt());
    }
    QCOMPARE(flow.Loaded(), loaded);
    QList<int> askedIndices;
    // Subtracting the 1000 offset that Flow gave the keys.
    for (unsigned long key : flow.asked)
        askedIndices << int(key - 1000);
    QCOMPARE(askedIndices, asked);
    // A slide's picture is asked for once.
    QCOMPARE(QSet<unsigned long>(flow.asked.begin(), flow.asked.end()).size(), flow.asked.size());
}

void TestCoverFlow::placeholderOnlyForStepFetches()
{
    // Built empty so that nullKeys is in place before slide 0 is added and fetched.
    Flow flow;
    flow.nullKeys = {1000, 1007, 1008};
    for (int i = 0; i < 10; ++i)
        flow.core.addSlide(1000 + i, QString());
    flow.core.showNext();   // fetches 7 with the placeholder rule
    flow.core.showSlide(8); // fetches 8 without it
    const auto &images = flow.core.state.slideImages;
    // The provider had nothing for key 1000 when it was added, and no placeholder was put in its
    // place.
    QVERIFY(!images[0]);
    QVERIFY(images[7]);
    QCOMPARE(images[7]->pixel(0, 0), qRgb(255, 0, 255));
    QVERIFY(!images[8]);
}

void TestCoverFlow::keysAndClicks_data()
{
    QTest::addColumn<int>("centre");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("target");
    // The key of the centre slide when the input arrived. It is -1 where the input is refused and
    // nothing is emitted.
    QTest::addColumn<int>("emittedIndex");

    using K = Qt::Key;
    // A key row is encoded as "key <key> <modifiers>" and split back apart in keysAndClicks.
    const auto key = [](K k, Qt::KeyboardModifiers m = {}) {
        return QStringLiteral("key %1 %2").arg(int(k)).arg(int(m));
    };
    QTest::newRow("Right") << 3 << key(Qt::Key_Right) << true << 4 << 3;
    QTest::newRow("Up") << 3 << key(Qt::Key_Up) << true << 4 << 3;
    QTest::newRow("Left") << 3 << key(Qt::Key_Left) << true << 2 << 3;
    QTest::newRow("Down") << 3 << key(Qt::Key_Down) << true << 2 << 3;
    // Ctrl moves ten slides and clamps: 3 - 10 = -7 becomes 0, and 15 + 10 = 25 becomes 19.
    QTest::newRow("Ctrl+Left at 3 clamps to 0")
        << 3 << key(Qt::Key_Left, Qt::ControlModifier) << true << 0 << 3;
    // With Shift added the move is a single slide, as for plain Left.
    QTest::newRow("Ctrl+Shift+Left is Left")
        << 3 << key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier) << true << 2 << 3;
    QTest::newRow("Ctrl+Right jumps ten") << 3 << key(Qt::Key_Right, Qt::ControlModifier) << true << 13 << 3;
    QTest::newRow("Ctrl+Up near the end clamps")
        << 15 << key(Qt::Key_Up, Qt::ControlModifier) << true << 19 << 15;
    QTest::newRow("Right at the last slide stays") << 19 << key(Qt::Key_Right) << true << 19 << 19;
    QTest::newRow("Space goes on to the parent") << 3 << key(Qt::Key_Space) << false << 3 << -1;
    // The clicks are made on a 600 wide view. x = 301 moves right, while x = 300, the middle,
    // moves left.
    QTest::newRow("click in the right half") << 3 << QStringLiteral("click 301") << true << 4 << 3;
    QTest::newRow("click in the middle") << 3 << QStringLiteral("click 300") << true << 2 << 3;
}

void TestCoverFlow::keysAndClicks()
{
    QFETCH(int, centre);
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    QFETCH(int, target);
    QFETCH(int, emittedIndex);

    Flow flow(20);
    flow.core.setCenterIndex(centre);
    // Filled by KeyPress through the pointer. A click returns the key instead.
    unsigned long emitted = 0;
    bool moved = false;
    const QStringList parts = input.split(u' ');
    if (parts[0] == "key") {
        moved = flow.core.KeyPress(parts[1].toInt(), Qt::KeyboardModifiers(parts[2].toInt()), &emitted);
    } else {
        emitted = flow.core.MousePress(parts[1].toInt(), 600);
        moved = true;
    }
    QCOMPARE(moved, accepted);
    if (accepted)
        QCOMPARE(emitted, 1000ul + ulong(emittedIndex));
    // Settling lets the animation end, so centerIndex() reports where the input aimed.
    flow.Settle();
    QCOMPARE(flow.core.centerIndex(), target);
}

void TestCoverFlow::rightWhileMovingRightAimsTwoAhead()
{
    Flow flow(20);
    flow.core.setCenterIndex(5);
    flow.core.showNext();
    flow.core.updateAnimation();
    // After one tick the animator is moving right, step 1. A second showNext then aims two ahead
    // of 5.
    QCOMPARE(flow.core.animator.step, 1);
    flow.core.showNext();
    QCOMPARE(flow.core.animator.target, 7);

    // At the end of the flow the target stays on the last slide.
    Flow end(20);
    end.core.setCenterIndex(18);
    end.core.showNext();
    end.core.updateAnimation();
    // From 18 two ahead would be 20, which clamps to the last slide, 19.
    end.core.showNext();
    QCOMPARE(end.core.animator.target, 19);
}

void TestCoverFlow::outOfRangeIndices()
{
    Flow flow(3);
    // Out of range, slideKey returns the index itself cast to unsigned long: -1 gives its maximum
    // and 7 gives 7.
    QCOMPARE(flow.core.slideKey(-1), static_cast<unsigned long>(-1));
    QCOMPARE(flow.core.slideKey(7), 7ul);
    QCOMPARE(flow.core.slideKey(2), 1002ul);
    QCOMPARE(flow.core.slideName(3), QString());
    // Indices outside 0 to 2 change nothing, so the count stays 3.
    flow.core.setSlide(3, Flow::Colour(Qt::red));
    flow.core.setSlide(-1, Flow::Colour(Qt::red));
    QCOMPARE(flow.core.slideCount(), 3);
    // setCenterIndex clamps into 0 to count - 1.
    flow.core.setCenterIndex(99);
    QCOMPARE(flow.core.centerIndex(), 2);
    flow.core.setCenterIndex(-4);
    QCOMPARE(flow.core.centerIndex(), 0);

    // An empty flow: a key reports the centre index itself, a jump clamps to -1.
    Flow empty;
    // Starting at 99 shows that KeyPress wrote to it.
    unsigned long emitted = 99;
    QVERIFY(empty.core.KeyPress(Qt::Key_Right, {}, &emitted));
    QCOMPARE(emitted, 0ul);
    empty.core.showSlide(5);
    empty.Settle();
    // showSlide on zero slides clamps to count - 1 = -1, while setCenterIndex clamps 3 to 0.
    QCOMPARE(empty.core.centerIndex(), -1);
    empty.core.setCenterIndex(3);
    QCOMPARE(empty.core.centerIndex(), 0);
}

void TestCoverFlow::animationReachesItsTargetSlideBySlide()
{
    Flow flow(40);
    // One centerIndexChanged signal per slide passed, so 30 for the jump from 0 to 30.
    QSignalSpy changes(&flow.core, &CoverFlowCore::centerIndexChanged);
    flow.core.showSlide(30);
    const int ticks = flow.Settle();
    // More than 30 ticks, since each slide takes several; fewer than 1000 keeps the whole trip
    // bounded.
    QVERIFY(ticks > 30 && ticks < 1000);
    QCOMPARE(flow.core.centerIndex(), 30);
    QCOMPARE(changes.size(), 30);
    QCOMPARE(changes.last().at(0).toInt(), 30);
    QCOMPARE(flow.core.animator.step, 0);
    // At rest the frame is the centre in 16.16: 30 << 16 = 1966080.
    QCOMPARE(flow.core.animator.frame, qint64(30) << 16);
    // At rest the placements stand around the centre again.
    QCOMPARE(flow.core.state.centerSlide.cx, 0);
    // leftSlides[0] is the slide just left of the centre. rightSlides[5] is 36 = 30 + 6, the sixth
    // on the right.
    QCOMPARE(flow.core.state.leftSlides[0].slideIndex, 29);
    QCOMPARE(flow.core.state.rightSlides[5].slideIndex, 36);

    // And back down, past the start it clamps.
    flow.core.showSlide(-5);
    flow.Settle();
    QCOMPARE(flow.core.centerIndex(), 0);
}

void TestCoverFlow::fetchedPicturesAreKeptAtSlideSize()
{
    // A bare core, so the provider can record the size it is asked for.
    CoverFlowCore core;
    QSize askedSize;
    core.SetSlideProvider([&askedSize](unsigned long, QSize size) {
        askedSize = size;
        // The 4000 by 3000 picture comes back exactly 120 by 100, even though the ratio changes
        // from 4:3 to 6:5.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        return photo;
    });
    core.setSlideSize({120, 100});
    // Adding the slide fetches it at once.
    core.addSlide(1, QString());
    QCOMPARE(askedSize, QSize(120, 100));
    QCOMPARE(core.state.slideImages[0]->size(), QSize(120, 100));
}

void TestCoverFlow::centreColumnShowsTheCentrePhoto()
{
    Flow flow(10);
    flow.core.setCenterIndex(4);
    // setCenterIndex alone fetches nothing, so this call loads the pictures before drawing.
    flow.core.showSlide(4); // fetches around 4
    // A 500 by 200 frame puts the middle column at x = 250 and the middle row at y = 100.
    const QImage frame = flow.core.Frame({500, 200});
    QCOMPARE(frame.size(), QSize(500, 200));
    QVERIFY(Near(flow.Pixel(frame, 250, 100), Flow::ColourOf(1004)));
    // Its neighbours stand on either side, the corners stay background.
    QVERIFY(Near(flow.Pixel(frame, 250 - 90, 100), Flow::ColourOf(1003), 40));
    QVERIFY(Near(flow.Pixel(frame, 250 + 90, 100), Flow::ColourOf(1005), 40));
    // The corner shows the background colour, black here.
    QCOMPARE(flow.Pixel(frame, 0, 0), 0u);

    // After three steps right the centre shows slide 7.
    for (int i = 0; i < 3; ++i) {
        flow.core.showNext();
        flow.Settle();
    }
    // Set before each later Frame call once the flow has changed, so the frame is drawn anew.
    flow.core.renderer.needsRender = true;
    QVERIFY(Near(flow.Pixel(flow.core.Frame({500, 200}), 250, 100), Flow::ColourOf(1007)));
}

void TestCoverFlow::missingPictureDrawsTheBlankSlide()
{
    Flow flow;
    // Set before the slide is added, so slide 0 never receives a picture.
    flow.nullKeys = {1000};
    flow.core.addSlide(1000, QString());
    const QImage frame = flow.core.Frame({500, 200});
    // Black inside the slide; its grey outline somewhere on the centre column above the middle.
    QCOMPARE(flow.Pixel(frame, 250, 100), 0u);
    // Counts the (64, 64, 64) pixels in the upper half of the middle column.
    int grey = 0;
    for (int y = 0; y < 100; ++y) {
        if (flow.Pixel(frame, 250, y) == (qRgb(64, 64, 64) & 0xFFFFFF))
            ++grey;
    }
    QVERIFY(grey >= 1);
}

void TestCoverFlow::replacedPictureIsDrawnAnew()
{
    Flow flow(1);
    QVERIFY(Near(flow.Pixel(flow.core.Frame({300, 200}), 150, 100), Flow::ColourOf(1000)));
    // Replacing a picture many times: each new one shows, even where it was allocated where an
    // earlier one was.
    for (int i = 0; i < 20; ++i) {
        // Each round uses another colour, for example round 3 is (30, 225, 100).
        const QRgb colour = qRgb(10 * i, 255 - 10 * i, 100);
        flow.core.setSlide(0, Flow::Colour(colour));
        flow.core.renderer.needsRender = true;
        QVERIFY2(Near(flow.Pixel(flow.core.Frame({300, 200}), 150, 100), colour),
                 qPrintable(QString::number(i)));
    }
}

void TestCoverFlow::backgroundChangeRebuildsSurfaces()
{
    Flow flow(1);
    flow.core.Frame({300, 200});
    // After one slide has been drawn the cache holds one surface.
    QCOMPARE(flow.core.renderer.surfaceCache.size(), 1);
    // A new background must also reach the surfaces built earlier. The cache still holds one
    // entry, but its pixels change.
    flow.core.setBackgroundColor(qRgb(0, 0, 200));
    flow.core.renderer.needsRender = true;
    const QImage frame = flow.core.Frame({300, 200});
    QCOMPARE(flow.Pixel(frame, 0, 0), qRgb(0, 0, 200) & 0xFFFFFF);
    // The reflection below the slide fades into the new background.
    QCOMPARE(flow.core.renderer.surfaceCache.size(), 1);
    const QImage *surface = flow.core.renderer.surfaceCache.object(0);
    // The last column of the surface's first row is where the reflection ends.
    const QRgb end = surface->pixel(surface->width() - 1, 0);
    QVERIFY2(qRed(end) < 20 && qGreen(end) < 20 && qBlue(end) > 180, qPrintable(QString::number(end, 16)));
}

// Widget sizes (0 included), slide sizes and animation ticks at random: every frame draws within its
// buffer and no arithmetic goes wrong (the sanitizers watch).
void TestCoverFlow::anySizeAnyTickDrawsSafely()
{
    // A fixed seed makes every round repeat identically.
    QRandomGenerator random(33);
    // The first seven rounds use these edge sizes, including empty ones; the rest are random.
    const QList<QSize> fixedSizes = {{0, 0}, {1, 1}, {0, 200}, {500, 0}, {1, 400}, {3, 2}, {2000, 1}};
    for (int round = 0; round < 30; ++round) {
        const QSize slide(random.bounded(0, 240), random.bounded(0, 240));
        const QSize view = round < fixedSizes.size() ? fixedSizes[round]
                                                     : QSize(random.bounded(0, 900), random.bounded(0, 500));
        Flow flow(random.bounded(0, 20), slide);
        // bounded excludes its upper end, so the mode is 0, 1 or 2.
        flow.core.state.reflectionMode = random.bounded(0, 3);
        flow.core.Frame(view);
        // The target ranges from -3 to 39, outside the slide range on both sides.
        flow.core.showSlide(random.bounded(-3, 40));
        for (int tick = 0; tick < 12 && flow.core.animator.IsRunning(); ++tick) {
            flow.core.updateAnimation();
            if (tick % 3 == 0)
                flow.core.showNext();
            flow.core.renderer.needsRender = true;
            const QImage frame = flow.core.Frame(view);
            // An empty view gives a 0 by 0 image.
            QCOMPARE(frame.size(), view.isEmpty() ? QSize(0, 0) : view);
        }
    }
}

void TestCoverFlow::framesOfLargeFoldersAndSlides()
{
    // More slides than a 16.16 frame holds, and slides larger than any screen.
    Flow many;
    // A provider with no pictures keeps 40000 adds cheap and leaves no keys to record.
    many.core.SetSlideProvider([](unsigned long, QSize) { return QImage(); });
    for (int i = 0; i < 40000; ++i)
        many.core.addSlide(ulong(i), QString());
    many.core.setCenterIndex(39990);
    // 39999 << 16 = 2621374464, more than INT32_MAX.
    many.core.showSlide(39999);
    many.Settle();
    QCOMPARE(many.core.centerIndex(), 39999);

    Flow big(3, {100000, 3});
    // A width of 100000 is limited to 8192.
    QCOMPARE(big.core.slideSize().width(), 8192);
    big.core.Frame({1600, 600});
    Flow tall(3, {120, 100});
    // A view three pixels wide and 20000 tall.
    tall.core.Frame({3, 20000});
}

// Runs the slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestCoverFlow)
#include "tst_coverflow.moc"
