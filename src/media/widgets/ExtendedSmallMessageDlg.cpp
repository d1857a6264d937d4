/*
 * Shows a short message with one OK button. It is built in the same order as the medium message
 * dialog, from loading pictures and scaling the form to building the chrome and finishing the
 * dialog. The button bar margin is the one difference: it is not scaled. The mouse handlers pass
 * m_dragOffset through the chrome helpers, and keys never reach QDialog's own handler.
 */
#include "media/widgets/ExtendedSmallMessageDlg.h"

#include "media/GlobalApp.h"

#include <QKeyEvent>
#include <QMouseEvent>

ExtendedSmallMessageDlg::ExtendedSmallMessageDlg(QWidget *parent)
    : QDialog(parent)
{
    InitPictureResources();
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(this, {PixmapLabel, textEdit, BottomFrame, OkButton}, f);
    BuildChrome();
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedSmallMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    // This is the only option this dialog changes from the defaults.
    options.scaledButtonBarMargin = false;
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame, {OkButton}, options, f);
    OkButton->setStyleSheet(MediumButtonActiveStyle(f));
}

void ExtendedSmallMessageDlg::SetTitleTextPicture(QLabel *label)
{
    // Reads the screen factor on every call instead of keeping one.
    ApplyTitleTextPicture(label, ScreenFactor());
}

void ExtendedSmallMessageDlg::mousePressEvent(QMouseEvent *event)
{
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void ExtendedSmallMessageDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void ExtendedSmallMessageDlg::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

void ExtendedSmallMessageDlg::keyPressEvent(QKeyEvent *event)
{
    // Escape is marked ignored and every other key accepted, so neither closes the dialog.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
