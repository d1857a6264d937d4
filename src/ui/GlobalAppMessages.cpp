// The state object's two message operations; they live with the widgets because the core library
// has none.
#include "media/GlobalApp.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"

int GlobalApp::ShowSmallMessage(const QString &text, int lineCount)
{
    ExtendedSmallMessageDlg dialog;
    WriteSmallMessage(dialog.textEdit, text, lineCount);
    return dialog.exec();
}

int GlobalApp::ShowMediumMessage(const QString &heading, const QString &text)
{
    ExtendedMediumMessageDlg dialog;
    WriteHeadedMessage(dialog.textEdit, heading, text);
    return dialog.exec();
}
