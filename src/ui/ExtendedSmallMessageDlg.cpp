/*
 * Sets up the small OK-only message the same way as the medium one, except that the button bar's
 * right margin stays at 10 pixels instead of being scaled.
 */
#include "ui/ExtendedSmallMessageDlg.h"

#include "media/GlobalApp.h"

ExtendedSmallMessageDlg::ExtendedSmallMessageDlg(QWidget *parent)
    : MessageDialog(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(this, {PixmapLabel, textEdit, BottomFrame, OkButton}, f);
    BuildChrome();
    SetNoticeButton(OkButton);
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedSmallMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    options.scaledButtonBarMargin = false;
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame, {OkButton}, options, f);
    OkButton->setStyleSheet(MediumButtonActiveStyle(f));
}
