/*
 * Scales form geometry by the screen factor and maps that factor to the 96-, 120- or 144-DPI
 * picture set, from which button sheets and labels are built. It also drags frameless windows and
 * builds title strips, tool strips, borders and text colours. Every picture path passes through
 * pictureSetName, so a factor outside the three sets gives empty sheets and labels without
 * pixmaps, and the widgets keep their default look. Dragging goes in pairs: a press stores the
 * grab offset (the strip variants also raise g_bWindowDragging), a move shifts the window by it,
 * and a release lowers the flag.
 */
#include "ui/WindowChrome.h"

#include "media/GlobalApp.h"
#include "ui/ProgramFonts.h"

#include <QBitmap>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <atomic>

// Outside any namespace: the resource initialiser is a global function of that name.
static void initResourcesOnce()
{
    // InitPictureResources makes sure this registration runs only once per process.
    Q_INIT_RESOURCE(resources);
}

// One flag is shared by every window that uses the strip press handlers, so one drag is tracked at
// a time.
uint8_t g_bWindowDragging = 0;

float ScreenFactor()
{
    // A scale that has not been computed, or one that is zero or negative, gives 1.0. Sizes are
    // therefore never multiplied by zero.
    const float f = theApp.g_fDpiScale;
    return f > 0.0f ? f : 1.0f;
}

// The cut truncates toward zero instead of rounding: Scaled(135, 1.25f) is 168.75 and gives 168.
int Scaled(int value, float factor)
{
    // The product in double: at 100 DPI 600 x 1.0416666f is 624.99998, which a float would round
    // up to 625 before the cut.
    return static_cast<int>(static_cast<double>(value) * static_cast<double>(factor));
}

bool IsPointInTitleBar(const QWidget *widget, const QPoint &point)
{
    Q_UNUSED(widget);
    // The strip is the top 800 by 30 form pixels, scaled. At 1.25 that means x < 1000 and y < 37,
    // since 37.5 is cut to 37. The widget argument plays no part.
    const float f = ScreenFactor();
    const int width = Scaled(800, f);
    const int height = Scaled(30, f);
    return point.x() >= 0 && point.y() >= 0 && point.x() < width && point.y() < height;
}

bool IsPointInUnscaledTitleBar(const QPoint &point)
{
    // The same strip in unscaled pixels, whatever the factor is.
    return point.x() >= 0 && point.y() >= 0 && point.x() < 800 && point.y() < 30;
}

namespace {

void storeGrab(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    // The offset runs from the frame's top-left to the cursor in global coordinates, and the move
    // handlers subtract it. Example: the frame is at (100, 100) and the press at (130, 110), so
    // the offset is (30, 10); moving the cursor to (200, 150) puts the frame at (170, 140), and
    // the grabbed point stays under the cursor.
    const QPoint grab = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    offset.x = grab.x();
    offset.y = grab.y();
}

// Only a left press starts or ends a drag; a right or middle press leaves one under way alone.
void pressInStrip(QWidget *window, QMouseEvent *event, DragOffset &offset, bool inStrip)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A left press outside the strip clears any flag left from before, so a later move cannot drag
    // without a fresh press in the strip.
    g_bWindowDragging = 0;
    if (inStrip) {
        g_bWindowDragging = 1;
        storeGrab(window, event, offset);
    }
}

} // namespace

void ChromeMousePress(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    // The widget-local position is tested, so the strip is measured from the window's own
    // top-left.
    pressInStrip(window, event, offset, IsPointInTitleBar(window, event->position().toPoint()));
}

void ChromeMousePressUnscaled(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    pressInStrip(window, event, offset, IsPointInUnscaledTitleBar(event->position().toPoint()));
}

void ChromePressAnywhere(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    // Neither this handler nor ChromeMoveAnywhere reads or writes g_bWindowDragging. Any
    // left-button drag anywhere on the widget moves it.
    if (event->button() == Qt::LeftButton)
        storeGrab(window, event, offset);
}

void ChromeMoveAnywhere(QWidget *window, QMouseEvent *event, const DragOffset &offset)
{
    // buttons() gives the buttons held during the move, so moving without the left button held
    // does nothing.
    if (event->buttons() & Qt::LeftButton) {
        window->move(event->globalPosition().toPoint() - QPoint(offset.x, offset.y));
        event->accept();
    }
}

void ApplyWindowMask(QWidget *window)
{
    // Pixels painted color1 stay visible. With a radius of 0 the painted shape fills the whole
    // rectangle, so the whole window at its current size shows. A later resize does not update the
    // mask.
    QBitmap mask(window->size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), window->size()), 0, 0);
    painter.end();
    window->setMask(mask);
}

void ChromeMouseMove(QWidget *window, QMouseEvent *event, const DragOffset &offset)
{
    // The window moves only while a strip press has raised the shared flag and the left button is
    // still held.
    if (g_bWindowDragging && (event->buttons() & Qt::LeftButton)) {
        window->move(event->globalPosition().toPoint() - QPoint(offset.x, offset.y));
        event->accept();
    }
}

void ChromeMouseRelease(QWidget *window, QMouseEvent *event, DragOffset &offset)
{
    Q_UNUSED(window);
    Q_UNUSED(event);
    Q_UNUSED(offset);
    // A release of any button ends the drag. The stored offset stays until the next grab.
    g_bWindowDragging = 0;
}

void ScaleFormGeometry(QWidget *widget, float factor)
{
    // The geometry the form gave is read and its x, y, width and height are each multiplied. A
    // second call on the same widget scales the already-scaled values again. The size is fixed, so
    // a layout cannot stretch the widget.
    const QRect g = widget->geometry();
    widget->setFixedSize(Scaled(g.width(), factor), Scaled(g.height(), factor));
    widget->move(Scaled(g.x(), factor), Scaled(g.y(), factor));
}

void ScalePanelForm(QWidget *panel, int width, int height, float factor)
{
    // Only direct children are scaled. Deeper widgets keep their positions relative to their
    // scaled parent unless scaled separately. The panel's size comes from the given form size, not
    // from its geometry.
    for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        ScaleFormGeometry(w, factor);
    panel->setFixedSize(Scaled(width, factor), Scaled(height, factor));
}

float ComputeDpiScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the factor is 1. Otherwise the logical DPI is divided by 96: 120 DPI
    // gives 1.25 and 144 gives 1.5.
    if (!screen)
        return 1.0f;
    return static_cast<float>(screen->logicalDotsPerInchX() / 96.0);
}

void DisableToolkitScreenScaling()
{
    // Qt 6 always scales by the screen's DPI unless told not to; these are the switches it reads at
    // start-up. The scale-factor overrides are dropped too, so sizes come from the DPI alone.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The overrides are removed outright, not set to 1, so no scale factor at all reaches the
    // toolkit at start-up.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
    qunsetenv("QT_DEVICE_PIXEL_RATIO");
}

namespace {

// "96-DPI", "120-DPI", "144-DPI" or empty.
QString pictureSetName(float factor)
{
    // Writing with 'g' and 6 significant digits rounds away float noise, so 1.25f writes as
    // "1.25". A factor such as 1.1 or 1.3 matches no set and gives an empty name. Everything from
    // 1.5 up, 2.0 included, takes the 144-DPI set.
    const QString written = QString::number(static_cast<double>(factor), 'g', 6);
    // The comparisons read the written text back: a factor a hair below 1.5 that writes as "1.5"
    // takes the 144-DPI set, as the text says.
    const double v = written.toDouble();
    if (v == 1.0)
        return QStringLiteral("96-DPI");
    if (v == 1.25)
        return QStringLiteral("120-DPI");
    if (v >= 1.5)
        return QStringLiteral("144-DPI");
    return {};
}

QString buttonStyle(const QString &folder, const char *picture)
{
    // An empty folder means the factor has no set; the empty sheet then leaves the button's
    // default look.
    if (folder.isEmpty())
        return {};
    const QString url = folder + QLatin1String(picture);
    // Normal, hover and pressed all show the same picture.
    return QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: url(%1)}"
                          "QPushButton:pressed { border-image: url(%1);}")
        .arg(url);
}

} // namespace

double FactorAsWritten(float factor)
{
    // The factor is rounded the same way pictureSetName rounds it. For example, 1.2499999f writes
    // as "1.25" and reads back as 1.25, which is the value the picture choice compares.
    return QString::number(static_cast<double>(factor), 'g', 6).toDouble();
}

QString PictureSetFolder(float factor)
{
    const QString set = pictureSetName(factor);
    // The folder ends in a slash, so a picture name can be appended directly.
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

QString BigButtonActiveStyle(float factor)
{
    return buttonStyle(PictureSetFolder(factor), "img_BigButtonActive.png");
}

QString SmallButtonStyle(float factor)
{
    QString folder = PictureSetFolder(factor);
    // From a factor of 1.5 up, the small button takes the 120-DPI set's picture instead of the
    // 144-DPI one.
    if (folder.endsWith(QLatin1String("144-DPI/")))
        folder = PictureSetFolder(1.25f);
    return buttonStyle(folder, "img_Small.png");
}

void InitPictureResources()
{
    // exchange returns the previous value, so only the first caller, on any thread, registers the
    // resources. The fonts are tried on every call, and ProgramFonts.cpp repeats the attempt only
    // while no application object exists.
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        initResourcesOnce();
    // The fonts need the application object; a call before it leaves them to a later call.
    InstallProgramFonts();
}

// ---- Picture-button sheets ----

QString SetPicture(float factor, const QString &name)
{
    // The name is given without an extension, and ".png" is appended. The result is empty when the
    // factor has no set.
    const QString folder = PictureSetFolder(factor);
    return folder.isEmpty() ? QString() : folder + name + QLatin1String(".png");
}

QString PictureButtonSheet(float factor, const QString &normal, const QString &hover, const QString &pressed,
                           const QString &disabled)
{
    // The set is checked first, so the sheet is either complete or empty, never a mix of empty
    // URLs.
    if (PictureSetFolder(factor).isEmpty())
        return {};
    QString sheet = QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: url(%2)}"
                                   "QPushButton:pressed { border-image: url(%3);}")
                        .arg(SetPicture(factor, normal), SetPicture(factor, hover), SetPicture(factor, pressed));
    // Without a disabled name, a disabled button keeps the picture of the plain QPushButton rule.
    if (!disabled.isEmpty())
        sheet += QStringLiteral("QPushButton:disabled { border-image: url(%1);}").arg(SetPicture(factor, disabled));
    return sheet;
}

QString TitleButtonSheet(float factor, const QString &x)
{
    // The state pictures follow the name: "img_TitleClose" uses "img_TitleCloseHover" and
    // "img_TitleClosePressed".
    return PictureButtonSheet(factor, x, x + QLatin1String("Hover"), x + QLatin1String("Pressed"));
}

QString ToolButtonSheet(float factor, const QString &x)
{
    const QString hover = x + QLatin1String("Hover");
    // Pressed shows the hover picture, and the disabled picture is the name with "Disable"
    // appended.
    return PictureButtonSheet(factor, x, hover, hover, x + QLatin1String("Disable"));
}

QString MenuButtonSheet(float factor)
{
    // Hover and pressed share img_MenuHover, and no disabled picture is given.
    return PictureButtonSheet(factor, QStringLiteral("img_Menu"), QStringLiteral("img_MenuHover"),
                              QStringLiteral("img_MenuHover"));
}

QString TaskButtonSheet(float factor, const QString &x)
{
    // The three states are named the way TitleButtonSheet names them, with the sheet text written
    // out here.
    if (PictureSetFolder(factor).isEmpty())
        return {};
    return QStringLiteral("QPushButton{border-image: url(%1)}QPushButton:hover { border-image: url(%2)}"
                          "QPushButton:pressed{ border-image: url(%3)}")
        .arg(SetPicture(factor, x), SetPicture(factor, x + QLatin1String("Hover")),
             SetPicture(factor, x + QLatin1String("Pressed")));
}

QString SamePictureSheet(float factor, const QString &x)
{
    // The same picture is shown in all three states.
    return PictureButtonSheet(factor, x, x, x);
}

namespace {

// Follows the enabled state of the widget it watches, its parents' included.
class DisabledFade : public QObject
{
public:
    // The fade object is parented to the button and goes with it. It is applied at once, so a
    // button that is already disabled fades immediately.
    explicit DisabledFade(QWidget *button)
        : QObject(button)
    {
        button->installEventFilter(this);
        Apply(button);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // EnabledChange also arrives when enabling or disabling an ancestor changes the button's
        // effective state. Returning false lets the event go on to the button.
        if (event->type() == QEvent::EnabledChange)
            Apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void Apply(QWidget *button)
    {
        if (button->isEnabled()) {
            // Setting a null effect deletes whatever effect the button has, whether it is the fade
            // or another one.
            button->setGraphicsEffect(nullptr);
        } else if (!button->graphicsEffect()) {
            // A fade is added only when no effect is present, so repeated disables do not stack.
            // An opacity of 0.35 leaves about a third of the button visible.
            auto *fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0.35);
            button->setGraphicsEffect(fade);
        }
    }
};

} // namespace

void FadeWhenDisabled(QWidget *button)
{
    // A null button is allowed. The fade needs no keeping, because the button owns it.
    if (button)
        new DisabledFade(button);
}

QString TypeBoxSheet(float factor)
{
    // The three indicator states are covered, so tristate boxes show the partial picture too.
    // Without a set the sheet is empty.
    if (PictureSetFolder(factor).isEmpty())
        return {};
    return QStringLiteral("QCheckBox::indicator:unchecked {image: url(%1);}"
                          "QCheckBox::indicator:checked {image: url(%2);}"
                          "QCheckBox::indicator:indeterminate {image: url(%3);}")
        .arg(SetPicture(factor, QStringLiteral("img_UnSelectCheckBox")),
             SetPicture(factor, QStringLiteral("img_SelectCheckBox")),
             SetPicture(factor, QStringLiteral("img_PartiallyCheckBox")));
}

// ---- Strips ----

QLabel *PictureLabel(QWidget *parent, float factor, const QString &name, int width, int height, bool scaledContents)
{
    // Both sizes positive fix width and height. Height alone fixes only the height and leaves the
    // width to the layout, as the fillers and the last strip cell rely on. With no height, no size
    // is set.
    auto *label = new QLabel(parent);
    if (width > 0 && height > 0)
        label->setFixedSize(Scaled(width, factor), Scaled(height, factor));
    else if (height > 0)
        label->setFixedHeight(Scaled(height, factor));
    label->setScaledContents(scaledContents);
    const QString picture = SetPicture(factor, name);
    if (!picture.isEmpty())
        label->setPixmap(QPixmap(picture));
    return label;
}

namespace {

QPushButton *pictureButton(QWidget *owner, float factor, int w, int h, const QString &sheet, const QString &tip)
{
    auto *b = new QPushButton(owner);
    // Each button has a fixed scaled size. NoFocus keeps it out of the keyboard focus chain.
    b->setFixedSize(Scaled(w, factor), Scaled(h, factor));
    b->setStyleSheet(sheet);
    b->setFocusPolicy(Qt::NoFocus);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

QGridLayout *bareGrid(QWidget *on = nullptr)
{
    // Without a widget the layout is returned unattached, for the caller to install or nest.
    auto *g = on ? new QGridLayout(on) : new QGridLayout;
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    return g;
}

} // namespace

TitleStrip BuildTitleStrip(QWidget *owner, float factor)
{
    TitleStrip t;
    const QString blank = QStringLiteral("img_BlankTitle");
    // The left block is 135 by 30, and the corner picture, 15 by 15, sits inside it.
    t.left = PictureLabel(owner, factor, blank, 135, 30, true);
    t.corner = PictureLabel(t.left, factor, QStringLiteral("img_TopLeft"), 15, 15, true);
    // The style's default margins stay, and a minimum width of 7 on column 0 pushes the corner in
    // from the left edge.
    auto *cornerGrid = new QGridLayout(t.left); // keeps the style's margins and spacing
    cornerGrid->setColumnMinimumWidth(0, 7);
    cornerGrid->addWidget(t.corner, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

    // The fillers fix only their height, so they share the width left between the fixed blocks and
    // keep the title centred.
    t.fillerLeft = PictureLabel(owner, factor, blank, 0, 30, true);
    t.title = new QLabel(owner);
    t.title->setFixedSize(Scaled(240, factor), Scaled(30, factor));
    t.title->setScaledContents(true);
    const QString titlePicture = TitleTextPicture(factor);
    if (!titlePicture.isEmpty())
        t.title->setPixmap(QPixmap(titlePicture));
    t.fillerRight = PictureLabel(owner, factor, blank, 0, 30, true);

    // The right block is exactly as wide as its three 45-wide buttons: 3 × 45 = 135.
    t.right = PictureLabel(owner, factor, blank, 135, 30, true);
    t.minimize = pictureButton(t.right, factor, 45, 29, TitleButtonSheet(factor, QStringLiteral("img_TitleMinimize")), {});
    t.maximize = pictureButton(t.right, factor, 45, 29, TitleButtonSheet(factor, QStringLiteral("img_TitleMaximize")), {});
    t.close = pictureButton(t.right, factor, 45, 29, TitleButtonSheet(factor, QStringLiteral("img_TitleClose")), {});
    QGridLayout *buttons = bareGrid(t.right);
    buttons->addWidget(t.minimize, 0, 0, Qt::AlignCenter);
    buttons->addWidget(t.maximize, 0, 1, Qt::AlignCenter);
    buttons->addWidget(t.close, 0, 2, Qt::AlignCenter);

    // The row of five (left, filler, title, filler, right) is returned unattached for the caller
    // to place.
    t.layout = bareGrid();
    t.layout->addWidget(t.left, 0, 0);
    t.layout->addWidget(t.fillerLeft, 0, 1);
    t.layout->addWidget(t.title, 0, 2);
    t.layout->addWidget(t.fillerRight, 0, 3);
    t.layout->addWidget(t.right, 0, 4);
    return t;
}

ToolButtons MakeToolButtons(QWidget *owner, float factor, bool withBack)
{
    ToolButtons b;
    // Only pages get Back. Whether it is null decides which layout BuildToolStrip uses.
    if (withBack)
        b.back = pictureButton(owner, factor, 24, 24, ToolButtonSheet(factor, QStringLiteral("img_Back")),
                               QObject::tr("Back"));
    b.preferences = pictureButton(owner, factor, 20, 20, ToolButtonSheet(factor, QStringLiteral("img_MainSettings")),
                                  QObject::tr("Preferences"));
    b.about = pictureButton(owner, factor, 20, 20, ToolButtonSheet(factor, QStringLiteral("img_About")),
                            QObject::tr("About"));
    b.help = pictureButton(owner, factor, 20, 20, ToolButtonSheet(factor, QStringLiteral("img_Help")),
                           QObject::tr("Help"));
    b.menu = pictureButton(owner, factor, 20, 20, MenuButtonSheet(factor), {});
    // The menu button starts unchecked, and the four menu widgets start hidden to match.
    b.menu->setCheckable(true);
    b.menu->setChecked(false);
    b.separator = PictureLabel(owner, factor, QStringLiteral("img_MenuSeperator"), 2, 27, false);
    ShowMenuButtons(b, false);
    return b;
}

void ShowMenuButtons(const ToolButtons &buttons, bool open)
{
    // The separator and the three buttons must be non-null; MakeToolButtons always creates them.
    // Back and the menu button are left as they are.
    for (QWidget *w : {static_cast<QWidget *>(buttons.separator), static_cast<QWidget *>(buttons.preferences),
                       static_cast<QWidget *>(buttons.about), static_cast<QWidget *>(buttons.help)})
        w->setVisible(open);
}

QGridLayout *BuildToolStrip(QWidget *owner, const ToolButtons &buttons, float factor,
                            const QString &stripPicture)
{
    // Each call to cell adds a 40-high strip label in the next column.
    QGridLayout *row = bareGrid();
    int column = 0;
    auto cell = [&](int width) {
        QLabel *l = PictureLabel(owner, factor, stripPicture, width, 40, true);
        row->addWidget(l, 0, column++);
        return l;
    };
    auto hbox = [](QLabel *on, int spacing) {
        auto *h = new QHBoxLayout(on);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(spacing);
        return h;
    };
    // A page uses 6 + 35 + 30 + 10 + 156 = 237 form pixels before the last cell, and home uses 7 +
    // 40 + 5 + 156 = 208.
    if (buttons.back) {
        // Pages: cap, Back, menu, gap, menu buttons, strip.
        cell(6);
        hbox(cell(35), 0)->addWidget(buttons.back, 0, Qt::AlignCenter);
        hbox(cell(30), 0)->addWidget(buttons.menu, 0, Qt::AlignLeft | Qt::AlignVCenter);
        cell(10);
    } else {
        // Home: cap, menu, gap, menu buttons, strip.
        cell(7);
        hbox(cell(40), 0)->addWidget(buttons.menu);
        cell(5);
    }
    // The menu widgets sit 10 apart, and the trailing stretch packs them to the left of the
    // 156-wide cell.
    QHBoxLayout *menu = hbox(cell(156), 10);
    for (QWidget *w : {static_cast<QWidget *>(buttons.separator), static_cast<QWidget *>(buttons.preferences),
                       static_cast<QWidget *>(buttons.about), static_cast<QWidget *>(buttons.help)})
        menu->addWidget(w);
    menu->addStretch(1);
    // The width-0 cell gets only a fixed height. column has already moved past it, so column - 1
    // is its column, and the stretch gives it all the width left over.
    cell(0);
    row->setColumnStretch(column - 1, 1);
    return row;
}

QFrame *BorderFrame(QWidget *owner)
{
    auto *frame = new QFrame(owner);
    // A plain box draws its line in the WindowText colour, set here to the same grey in all three
    // groups, so the border looks the same whether the window is active or not.
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    QPalette p = frame->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::WindowText, QColor(150, 150, 150));
    frame->setPalette(p);
    return frame;
}

void CentreOnDesktop(QWidget *window, int above)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Example: on a 1920 by 1080 screen, a 600 by 400 window with above 20 moves to (660, 320). A
    // positive above raises the window.
    const QRect desk = screen->geometry();
    window->move((desk.width() - window->width()) / 2, (desk.height() - window->height()) / 2 - above);
}

void SetTextColours(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, colour);
    p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    // Disabled text is always this grey, whatever colour is given.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    widget->setPalette(p);
}

void SetCaptionColours(QWidget *widget)
{
    // A near-black WindowText for captions.
    SetTextColours(widget, QColor(1, 1, 1));
}
