/*
 * Sets up the medium OK-only message. setupUi runs first; then the form is scaled, laid into the
 * shared message chrome with the OK button in the active style, and finished as a frameless window
 * with its picture.
 */
#include "ui/ExtendedMediumMessageDlg.h"

#include "media/GlobalApp.h"

ExtendedMediumMessageDlg::ExtendedMediumMessageDlg(QWidget *parent)
    : MessageDialog(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(this, {PixmapLabel, textEdit, BottomFrame, OkButton}, f);
    BuildChrome();
    SetNoticeButton(OkButton);
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedMediumMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame, {OkButton}, options, f);
    OkButton->setStyleSheet(MediumButtonActiveStyle(f));
}
