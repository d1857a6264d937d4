/*
 * Shows a question with Proceed, Yes, No and Cancel buttons in the same chrome as the other
 * message dialogs. The constructor scales all four buttons with the form and BuildChrome hands all
 * four on, whichever ones a caller later shows. Mouse press, move and release pass m_dragOffset to
 * the chrome helpers, and key presses never reach QDialog's handler.
 */
#include "media/widgets/ExtendedMessageDlg.h"

#include "media/GlobalApp.h"

#include <QKeyEvent>
#include <QMouseEvent>

ExtendedMessageDlg::ExtendedMessageDlg(QWidget *parent)
    : QDialog(parent)
{
    InitPictureResources();
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(
        this, {PixmapLabel, textEdit, BottomFrame, ProceedButton, YesButton, NoButton, CancelButton}, f);
    BuildChrome();
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    // Unlike the single-button dialogs, this one asks for the picture to sit in its own grid.
    options.pictureInOwnGrid = true;
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame,
                                  {ProceedButton, YesButton, NoButton, CancelButton}, options, f);
    YesButton->setStyleSheet(MediumButtonStyle(f));
    NoButton->setStyleSheet(MediumButtonStyle(f));
    CancelButton->setStyleSheet(MediumButtonStyle(f));
    // Proceed gets the big style while the other three share the medium one.
    ProceedButton->setStyleSheet(BigButtonStyle(f));
}

void ExtendedMessageDlg::SetTitleTextPicture(QLabel *label)
{
    // Being static, it can style any label, using the screen factor read at call time.
    ApplyTitleTextPicture(label, ScreenFactor());
}

void ExtendedMessageDlg::mousePressEvent(QMouseEvent *event)
{
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void ExtendedMessageDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void ExtendedMessageDlg::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

// Escape is marked ignored and every other key accepted, without calling the base handler.
void ExtendedMessageDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
