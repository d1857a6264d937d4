#pragma once

#include <QString>

#include <cstdint>

class QFrame;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QPoint;
class QPushButton;
class QColor;
class QWidget;

// What every frameless window shares: the title-strip test, the one drag flag, the drag handlers,
// the screen factor and the picture set it picks, and the button style sheets built on that set.

// 1 while a left-button drag that began inside a title strip is in progress (GUI thread only).
extern uint8_t g_bWindowDragging;

// Where a drag grabbed the window: global press position minus the window's frame position.
struct DragOffset
{
    int x = 0;
    int y = 0;
};

// True inside the rectangle from (0, 0) of 800 x 30 pixels times the screen factor, truncated.
bool IsPointInTitleBar(const QWidget *widget, const QPoint &point);

// The fixed strip 0 <= x < 800, 0 <= y < 30 of the busy mask, which does not scale.
bool IsPointInUnscaledTitleBar(const QPoint &point);

// The drag handlers a frameless window calls from its mouse events. Each window calls its base
// class's handler itself: before the move handler and the release handler, after the press handler.
// Only a left press touches g_bWindowDragging: it starts a drag inside the strip and ends one outside.
void ChromeMousePress(QWidget *window, QMouseEvent *event, DragOffset &offset);
void ChromeMouseMove(QWidget *window, QMouseEvent *event, const DragOffset &offset);
void ChromeMouseRelease(QWidget *window, QMouseEvent *event, DragOffset &offset);
// The busy mask's press: as ChromeMousePress with the unscaled strip (moves and releases as above).
void ChromeMousePressUnscaled(QWidget *window, QMouseEvent *event, DragOffset &offset);

// Press-anywhere variant (start-up and removable-medium dialogs): a left press anywhere stores the
// offset, a move with the left button held moves the window; no flag, no release handler.
void ChromePressAnywhere(QWidget *window, QMouseEvent *event, DragOffset &offset);
void ChromeMoveAnywhere(QWidget *window, QMouseEvent *event, const DragOffset &offset);

// The window mask of the press-anywhere dialogs, made anew on every resize: a rectangle covering the
// whole window, so all of it stays visible and takes the mouse.
void ApplyWindowMask(QWidget *window);

// The screen factor the windows scale by: g_fDpiScale once computed, 1 before (a message shown that
// early would otherwise be a window of no size that cannot be answered).
float ScreenFactor();

// A size in pixels at the screen factor, truncated toward zero as every scaled size is.
int Scaled(int value, float factor);
// Gives `widget` the fixed size of its form size times the factor and moves it to its form
// position times the factor.
void ScaleFormGeometry(QWidget *widget, float factor);
// Scales every direct child of `panel` as above and fixes the panel's size at width x height times
// the factor.
void ScalePanelForm(QWidget *panel, int width, int height, float factor);

// The screen factor: the primary screen's horizontal logical DPI divided by 96 (1 without a screen).
float ComputeDpiScale();

// The toolkit's own high-DPI scaling would report 96 DPI on every screen and scale behind the
// program's back; the program scales its windows itself. Call before the application object exists.
void DisableToolkitScreenScaling();

// The picture set of a factor: ":/images/Resources/96-DPI/" at 1, "120-DPI" at 1.25, "144-DPI" at
// 1.5 or more, empty at any other factor. The factor is compared as written with six digits.
QString PictureSetFolder(float factor);
// The factor as the picture-set choice reads it: written with six significant digits, read back.
double FactorAsWritten(float factor);
// The same choice among the title-text pictures, ":/images/Title/<set>/".
QString TitlePictureFolder(float factor);
// The title-text picture of a factor (empty where no set applies).
QString TitleTextPicture(float factor);

// Button style sheets of a picture set: every state shows the same picture.
QString MediumButtonStyle(float factor);
QString MediumButtonActiveStyle(float factor);
QString BigButtonStyle(float factor);
QString BigButtonActiveStyle(float factor);
// The small "+" button; the 120-DPI picture serves 144 DPI as well.
QString SmallButtonStyle(float factor);

// A picture of the factor's set: "<set folder><name>.png"; empty where no set applies.
QString SetPicture(float factor, const QString &name);

// Picture-button sheets; every one is empty where no set applies. Names are without ".png".
// The general form: one border-image per state, the disabled rule only when a picture is named.
QString PictureButtonSheet(float factor, const QString &normal, const QString &hover, const QString &pressed,
                           const QString &disabled = {});
// Title buttons: x, xHover, xPressed ("img_TitleMinimize", "img_TitleMaximize", "img_TitleClose").
QString TitleButtonSheet(float factor, const QString &x);
// Tool buttons: x, xHover (also pressed), xDisable ("img_Back", "img_About", "img_Help", "img_MainSettings").
QString ToolButtonSheet(float factor, const QString &x);
// The menu button: img_Menu, img_MenuHover for hover and pressed.
QString MenuButtonSheet(float factor);
// The home window's task buttons: x, xHover, xPressed in their own spelling ("img_RecoverData").
QString TaskButtonSheet(float factor, const QString &x);
// One picture for every state ("img_ScanNow").
QString SamePictureSheet(float factor, const QString &x);
// A button drawn by such a sheet looks the same disabled: from now on it is drawn faded while it is
// disabled, so that a click that would do nothing is not offered.
void FadeWhenDisabled(QWidget *button);
// The Photo, Audio and Video boxes: unchecked, checked and partly checked indicators.
QString TypeBoxSheet(float factor);

// A label showing picture `name` of the set. A width and height > 0 fix its size (times the factor);
// a height alone fixes only the height (a stretching strip cell).
QLabel *PictureLabel(QWidget *parent, float factor, const QString &name, int width, int height,
                     bool scaledContents);

// The title strip of the pages and the results window: corner piece with its small logo, filler,
// the title-text picture, filler, and the minimise, maximise and close buttons. The caller connects
// the buttons and puts `layout` (no margins, no spacing) where the strip goes.
struct TitleStrip
{
    QGridLayout *layout = nullptr;
    QLabel *left = nullptr, *corner = nullptr, *fillerLeft = nullptr, *title = nullptr, *fillerRight = nullptr,
           *right = nullptr;
    QPushButton *minimize = nullptr, *maximize = nullptr, *close = nullptr;
};
TitleStrip BuildTitleStrip(QWidget *owner, float factor);

// The tool buttons of the menu strip, children of `owner`, with their sheets and tool tips: Back
// (24 x 24, pages only), the checkable menu button and, hidden until the menu opens, the separator,
// Preferences, About and Help (20 x 20). The caller connects them.
struct ToolButtons
{
    QPushButton *back = nullptr, *menu = nullptr, *preferences = nullptr, *about = nullptr, *help = nullptr;
    QLabel *separator = nullptr;
};
ToolButtons MakeToolButtons(QWidget *owner, float factor, bool withBack);
// Shows or hides the separator and the three menu buttons together.
void ShowMenuButtons(const ToolButtons &buttons, bool open);
// The 40-high strip row of `stripPicture` cells holding the buttons: with a Back button the pages'
// shape (cap 6, Back 35, menu 30, gap 10, buttons 156, stretch), without it the home window's
// (cap 7, menu 40, gap 5, buttons 156, stretch).
QGridLayout *BuildToolStrip(QWidget *owner, const ToolButtons &buttons, float factor,
                            const QString &stripPicture = QStringLiteral("img_ToolBarStrip"));

// The one-pixel grey box that frames a frameless window's content (the new central widget).
QFrame *BorderFrame(QWidget *owner);
// Centres a window on the primary screen, `above` pixels (unscaled) above the middle.
void CentreOnDesktop(QWidget *window, int above = 25);

// Makes the program's pictures (":/images/...") available; the widget library is static, so its
// resource collection is registered by this call rather than at load time. Safe to call often.
void InitPictureResources();

// A widget's text colour, active and inactive; disabled text is the program's grey (118, 116, 108).
void SetTextColours(QWidget *widget, const QColor &colour);
// The near-black text of captions and check boxes on the pages.
void SetCaptionColours(QWidget *widget);
