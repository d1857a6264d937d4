/*
 * Shows a message with a single OK button in the shared message chrome. The constructor loads
 * picture resources, builds and scales the form, builds the chrome, then finishes the dialog. The
 * three mouse handlers pass the same m_dragOffset to the chrome helpers across press, move and
 * release.
 */
#include "media/widgets/ExtendedMediumMessageDlg.h"

#include "media/GlobalApp.h"

#include <QKeyEvent>
#include <QMouseEvent>

ExtendedMediumMessageDlg::ExtendedMediumMessageDlg(QWidget *parent)
    : QDialog(parent)
{
    InitPictureResources();
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(this, {PixmapLabel, textEdit, BottomFrame, OkButton}, f);
    BuildChrome();
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedMediumMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    // Default options are used; the small dialog differs here only by turning off the scaled
    // button bar margin.
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame, {OkButton}, options, f);
    OkButton->setStyleSheet(MediumButtonActiveStyle(f));
}

void ExtendedMediumMessageDlg::mousePressEvent(QMouseEvent *event)
{
    // The chrome helper sees a press before the base class, while move and release run the base
    // class first.
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void ExtendedMediumMessageDlg::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void ExtendedMediumMessageDlg::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

void ExtendedMediumMessageDlg::keyPressEvent(QKeyEvent *event)
{
    // The base handler is never called, so QDialog's own Escape and Enter handling never runs.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
