/*
 * Gives frameless windows a title-strip hit test and press, move and release handlers that drag a
 * window through one global flag and a per-window DragOffset. It also provides the screen factor
 * with truncating helpers that scale form geometry by it, and button style sheets drawn from a
 * picture set chosen by that factor. The press handler arms a drag and stores the grab offset, the
 * move handler moves the window while the left button is held, and the release handler disarms it.
 */
#include "media/widgets/WindowChrome.h"

#include "media/GlobalApp.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <atomic>

// Outside any namespace: the resource initialiser is a global function of that name.
static void initResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

// One flag serves every window, so only one drag can be in progress at a time, and any press
// resets it.
uint8_t g_bWindowDragging = 0;

float ScreenFactor()
{
    // A zero or negative scale counts as 1.
    const float f = theApp.g_fDpiScale;
    return f > 0.0f ? f : 1.0f;
}

int Scaled(int value, float factor)
{
    // The result is truncated, so 30 at 1.25 gives 37, not 38.
    return static_cast<int>(static_cast<float>(value) * factor);
}

bool IsPointInTitleBar(const QWidget *widget, const QPoint &point)
{
    Q_UNUSED(widget);
    const float f = ScreenFactor();
    // At factor 1.25 the strip is 1000 x 37 pixels; the widget's own size plays no part.
    const int width = Scaled(800, f);
    const int height = Scaled(30, f);
    return point.x() >= 0 && point.y() >= 0 && point.x() < width && point.y() < height;
}

void ChromeMousePress(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    // The flag is cleared first, so a press of another button, or one outside the strip, leaves no
    // drag armed.
    g_bWindowDragging = 0;
    if (event->button() == Qt::LeftButton && IsPointInTitleBar(window, event->position().toPoint())) {
        g_bWindowDragging = 1;
        // Example: a press at global (500, 300) with the frame at (400, 280) stores (100, 20); a
        // later move to (520, 310) places the frame at (420, 290), keeping the grabbed point under
        // the cursor.
        const QPoint grab = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
        offset.x = grab.x();
        offset.y = grab.y();
    }
}

void ChromeMouseMove(QWidget *window, QMouseEvent *event, const DragOffset &offset)
{
    if (g_bWindowDragging && (event->buttons() & Qt::LeftButton)) {
        window->move(event->globalPosition().toPoint() - QPoint(offset.x, offset.y));
        event->accept();
    }
}

void ChromeMouseRelease(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    if (!g_bWindowDragging && event->button() == Qt::LeftButton &&
        IsPointInTitleBar(window, event->position().toPoint())) {
        offset.x = event->position().toPoint().x();
        offset.y = event->position().toPoint().y();
    }
    // The flag is always cleared here, so later moves do nothing until the next press in the
    // strip.
    g_bWindowDragging = 0;
}

void ScaleFormGeometry(QWidget *widget, float factor)
{
    // The geometry is read once before resizing, so the move uses the form's original position.
    const QRect g = widget->geometry();
    widget->setFixedSize(Scaled(g.width(), factor), Scaled(g.height(), factor));
    widget->move(Scaled(g.x(), factor), Scaled(g.y(), factor));
}

void ScalePanelForm(QWidget *panel, int width, int height, float factor)
{
    // Only direct children are scaled here; their own children keep their form geometry.
    for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        ScaleFormGeometry(w, factor);
    panel->setFixedSize(Scaled(width, factor), Scaled(height, factor));
}

float ComputeDpiScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0f;
    return static_cast<float>(screen->logicalDotsPerInchX() / 96.0);
}

void DisableToolkitScreenScaling()
{
    // Qt 6 always scales by the screen's DPI unless told not to; these are the switches it reads at
    // start-up. The scale-factor overrides are dropped too, so sizes come from the DPI alone.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_DEVICE_PIXEL_RATIO");
}

namespace {

// "96-DPI", "120-DPI", "144-DPI" or empty.
QString pictureSetName(float factor)
{
    // Comparing the six-digit text lets a factor such as 1.0000001 still count as 1, while 1.2
    // matches no set.
    const QString written = QString::number(static_cast<double>(factor), 'g', 6);
    if (written == QLatin1String("1"))
        return QStringLiteral("96-DPI");
    if (written == QLatin1String("1.25"))
        return QStringLiteral("120-DPI");
    if (factor >= 1.5f)
        return QStringLiteral("144-DPI");
    return {};
}

QString buttonStyle(const QString &folder, const char *picture)
{
    // When there is no picture set the sheet is empty, so the button keeps its default look.
    if (folder.isEmpty())
        return {};
    const QString url = folder + QLatin1String(picture);
    return QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: url(%1)}"
                          "QPushButton:pressed { border-image: url(%1);}")
        .arg(url);
}

} // namespace

QString PictureSetFolder(float factor)
{
    const QString set = pictureSetName(factor);
    return set.isEmpty() ? QString() : QStringLiteral(":/images/Resources/%1/").arg(set);
}

QString TitlePictureFolder(float factor)
{
    const QString set = pictureSetName(factor);
    return set.isEmpty() ? QString() : QStringLiteral(":/images/Title/%1/").arg(set);
}

QString TitleTextPicture(float factor)
{
    const QString folder = TitlePictureFolder(factor);
    return folder.isEmpty() ? QString() : folder + QLatin1String("img_TitleText.png");
}

QString MediumButtonStyle(float factor)
{
    return buttonStyle(PictureSetFolder(factor), "img_MediumButton.png");
}

QString MediumButtonActiveStyle(float factor)
{
    return buttonStyle(PictureSetFolder(factor), "img_MediumButtonActive.png");
}

QString BigButtonStyle(float factor)
{
    return buttonStyle(PictureSetFolder(factor), "img_BigButton.png");
}

QString SmallButtonStyle(float factor)
{
    QString folder = PictureSetFolder(factor);
    if (folder.endsWith(QLatin1String("144-DPI/")))
        folder = PictureSetFolder(1.25f);
    return buttonStyle(folder, "img_Small.png");
}

void InitPictureResources()
{
    static std::atomic<bool> done{false};
    // The exchange lets only the first call register the resources.
    if (!done.exchange(true))
        initResourcesOnce();
}
