/*
 * Sets up the four-answer question dialog. The form is scaled, laid into the message chrome with
 * its picture in its own grid, and finished as a frameless window.
 */
#include "ui/ExtendedMessageDlg.h"

#include "media/GlobalApp.h"
#include "ui/DialogKeys.h"

ExtendedMessageDlg::ExtendedMessageDlg(QWidget *parent)
    : MessageDialog(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    ScaleMessageForm(
        this, {PixmapLabel, textEdit, BottomFrame, ProceedButton, YesButton, NoButton, CancelButton}, f);
    BuildChrome();
    KeepKeysFromAnswers({ProceedButton, YesButton, NoButton, CancelButton});
    FinishMessageDialog(this, PixmapLabel, tr("Quarvel Dromlet Photo Recovery"), f);
}

void ExtendedMessageDlg::BuildChrome()
{
    const float f = ScreenFactor();
    MessageChromeOptions options;
    options.pictureInOwnGrid = true;
    m_chrome = BuildMessageChrome(this, PixmapLabel, textEdit, BottomFrame,
                                  {ProceedButton, YesButton, NoButton, CancelButton}, options, f);
    YesButton->setStyleSheet(MediumButtonStyle(f));
    NoButton->setStyleSheet(MediumButtonStyle(f));
    CancelButton->setStyleSheet(MediumButtonStyle(f));
    // Proceed gets the big style and the other three get the medium one; callers may restyle any
    // of them after construction.
    ProceedButton->setStyleSheet(BigButtonStyle(f));
}
