#pragma once

#include <QString>

#include <cstdint>

class QMouseEvent;
class QPoint;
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

// The drag handlers a frameless window calls from its mouse events. Each window calls its base
// class's handler itself: before the move handler and the release handler, after the press handler.
void ChromeMousePress(QWidget *window, QMouseEvent *event, DragOffset &offset);
void ChromeMouseMove(QWidget *window, QMouseEvent *event, const DragOffset &offset);
void ChromeMouseRelease(QWidget *window, QMouseEvent *event, DragOffset &offset);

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
// The same choice among the title-text pictures, ":/images/Title/<set>/".
QString TitlePictureFolder(float factor);
// The title-text picture of a factor (empty where no set applies).
QString TitleTextPicture(float factor);

// Button style sheets of a picture set: every state shows the same picture.
QString MediumButtonStyle(float factor);
QString MediumButtonActiveStyle(float factor);
QString BigButtonStyle(float factor);
// The small "+" button; the 120-DPI picture serves 144 DPI as well.
QString SmallButtonStyle(float factor);

// Makes the program's pictures (":/images/...") available; the widget library is static, so its
// resource collection is registered by this call rather than at load time. Safe to call often.
void InitPictureResources();
