// The frameless windows' drags: title strip, press-anywhere and unscaled variants, as sequences of
// mouse events with the displacement they must give; the window mask; a factor without pictures.
#include "media/GlobalApp.h"
#include "ui/FramelessPage.h"
#include "ui/WindowChrome.h"
#include "shell/QRemovableRecovery.h"
#include "shell/QWaitClass.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// A window of the busy-mask kind: the unscaled strip.
class UnscaledWindow : public QWidget
{
public:
    // The fixed size is not multiplied by ScreenFactor, so the strip stays 800 wide even at ×1.5:
    // a press at 799 drags and a press at 800 does not.
    UnscaledWindow() { setFixedSize(1300, 700); }
    // Press, move and release share this offset, and move and release use what the press stored.
    DragOffset offset;

protected:
    void mousePressEvent(QMouseEvent *e) override { ChromeMousePressUnscaled(this, e, offset); }
    void mouseMoveEvent(QMouseEvent *e) override { ChromeMouseMove(this, e, offset); }
    void mouseReleaseEvent(QMouseEvent *e) override { ChromeMouseRelease(this, e, offset); }
};

// A page with nothing but what every page builds: the chrome, Back, the page size.
class ChromeOnlyPage : public FramelessPage
{
public:
    ChromeOnlyPage()
    {
        BuildPageChrome(true);
        // At a factor of 106/96, factorWithoutPictures expects 938 × 662.
        setFixedSize(Scaled(850, ScreenFactor()), Scaled(600, ScreenFactor()));
        // With no frame, the only way to move the window is through the chrome's own drag
        // handling.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
};

std::unique_ptr<QWidget> makeWindow(const QString &kind)
{
    if (kind == "page")
        return std::make_unique<ChromeOnlyPage>();
    if (kind == "startup") {
        auto w = std::make_unique<QWaitClass>();
        w->m_pFadeInTimer->stop();
        return w;
    }
    if (kind == "removable")
        return std::make_unique<QRemovableRecovery>();
    // Any kind other than the three names, such as "unscaled", gives the unscaled window.
    return std::make_unique<UnscaledWindow>();
}

} // namespace

class TestChrome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitPictureResources(); }
    void drags_data();
    void drags();
    void maskCoversTheWindow();
    void factorWithoutPictures();
};

void TestChrome::drags_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<float>("factor");
    // Steps: "pL x y" / "pR x y" press, "mL x y" / "mR x y" move with that button held, "rL" / "rR"
    // release; positions are in the window's coordinates at its start.
    QTest::addColumn<QStringList>("steps");
    // `by` equals the offset between each row's press and move points, so a drag must move the
    // window by exactly the pointer's travel.
    QTest::addColumn<QPoint>("moved");
    const QPoint none(0, 0), by(40, 25);
    // At ×1 the strip covers 0–799 by 0–29, so 799,29 is its last pixel, while 800 and y 30 fall
    // outside. At ×1.5 that becomes 1200 × 45.
    QTest::newRow("x1, last strip pixel") << "page" << 1.0f << QStringList{"pL 799 29", "mL 839 54", "rL"} << by;
    QTest::newRow("x1, right of the strip") << "page" << 1.0f << QStringList{"pL 800 10", "mL 840 35", "rL"}
                                             << none;
    QTest::newRow("x1, below the strip") << "page" << 1.0f << QStringList{"pL 10 30", "mL 50 55", "rL"} << none;
    QTest::newRow("x1.5, strip 1200 x 45") << "page" << 1.5f << QStringList{"pL 1199 44", "mL 1239 69", "rL"}
                                            << by;
    QTest::newRow("x1.5, just outside") << "page" << 1.5f << QStringList{"pL 1200 44", "mL 1240 69", "rL"} << none;
    QTest::newRow("right press in the strip") << "page" << 1.0f << QStringList{"pR 100 10", "mR 140 35", "rR"}
                                               << none;
    QTest::newRow("a right press does not end a left drag")
        << "page" << 1.0f << QStringList{"pL 100 10", "pR 100 10", "mL 140 35", "rL"} << by;
    // Once released, a later move with the button held must not move the window.
    QTest::newRow("release ends the drag")
        << "page" << 1.0f << QStringList{"pL 100 10", "rL", "mL 140 35"} << none;
    // These rows never release, and the flag reset at the end clears the drag.
    QTest::newRow("start-up dialog: anywhere") << "startup" << 1.0f << QStringList{"pL 400 250", "mL 440 275"} << by;
    QTest::newRow("start-up dialog: right button") << "startup" << 1.0f << QStringList{"pR 400 250", "mR 440 275"}
                                                    << none;
    QTest::newRow("removable dialog: anywhere") << "removable" << 1.0f << QStringList{"pL 300 450", "mL 340 475"}
                                                << by;
    QTest::newRow("unscaled strip at x1.5: 799") << "unscaled" << 1.5f << QStringList{"pL 799 29", "mL 839 54"} << by;
    QTest::newRow("unscaled strip at x1.5: 800") << "unscaled" << 1.5f << QStringList{"pL 800 29", "mL 840 54"}
                                                 << none;
}

void TestChrome::drags()
{
    QFETCH(QString, kind);
    QFETCH(float, factor);
    QFETCH(QStringList, steps);
    QFETCH(QPoint, moved);
    theApp.g_fDpiScale = factor;
    auto w = makeWindow(kind);
    theApp.g_fDpiScale = factor; // the start-up dialog computed its own
    // The start position is recorded after showing, so the comparison needs no exact placement.
    w->move(50, 50);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QPoint start = w->pos();
    // The origin is fixed at the start. Each step's global point is origin plus `at`, and
    // mapFromGlobal turns it into the moved window's own coordinates.
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // A press adds its button, a release removes it, and a move reports its button alone.
    Qt::MouseButtons held;
    for (const QString &step : steps) {
        const QStringList p = step.split(' ');
        const Qt::MouseButton button = p[0][1] == 'L' ? Qt::LeftButton : Qt::RightButton;
        // Releases have no coordinates and land at the origin.
        const QPoint at = p.size() == 3 ? QPoint(p[1].toInt(), p[2].toInt()) : QPoint();
        QEvent::Type type = QEvent::MouseMove;
        Qt::MouseButton changed = Qt::NoButton;
        if (p[0][0] == 'p') {
            type = QEvent::MouseButtonPress;
            changed = button;
            held |= button;
        } else if (p[0][0] == 'r') {
            type = QEvent::MouseButtonRelease;
            changed = button;
            held &= ~Qt::MouseButtons(button);
        } else {
            held = button;
        }
        const QPoint global = origin + at;
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), changed, held, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &e);
    }
    QCOMPARE(w->pos() - start, moved);
    // g_bWindowDragging is reset so a row left mid-drag cannot move the next row's window.
    g_bWindowDragging = 0;
}

void TestChrome::maskCoversTheWindow()
{
    theApp.g_fDpiScale = 1.0f;
    QRemovableRecovery dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.mask().boundingRect(), dlg.rect());
    // The mask must be the whole rectangle, with nothing cut from corners or edges.
    QCOMPARE(dlg.mask(), QRegion(dlg.rect()));
}

void TestChrome::factorWithoutPictures()
{
    // This factor has no pictures drawn for it: the close button has no style sheet, the title
    // strip no pixmap, and Back stays 26 × 26.
    theApp.g_fDpiScale = 106.0f / 96.0f;
    ChromeOnlyPage page;
    QCOMPARE(page.size(), QSize(938, 662));
    QVERIFY(page.m_title.close->styleSheet().isEmpty());
    QVERIFY(page.m_title.left->pixmap().isNull());
    QCOMPARE(page.m_tools.back->size(), QSize(26, 26));
    page.show();
    bool back = false;
    connect(&page, &FramelessPage::OnGoBack, this, [&back] { back = true; });
    QTest::mouseClick(page.m_tools.back, Qt::LeftButton);
    QVERIFY(back);
    // A click on Back both emits OnGoBack and hides the page.
    QVERIFY(!page.isVisible());
}

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
