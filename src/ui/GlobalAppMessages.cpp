// The state object's two message operations; they live with the widgets because the core library
// has none.
#include "media/GlobalApp.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"

int GlobalApp::ShowSmallMessage(const QString &text, int lineCount)
{
    ExtendedSmallMessageDlg dialog;
    QTextCursor cursor = StartMessageText(dialog.textEdit);
    const QTextCharFormat format = MessageTextFormat(10, QFont::Normal);
    // Empty paragraphs above the text centre a short message in the box: two for one line, one for two.
    cursor.insertBlock();
    if (lineCount < 2)
        cursor.insertBlock();
    cursor.insertText(text, format);
    return dialog.exec();
}

int GlobalApp::ShowMediumMessage(const QString &heading, const QString &text)
{
    ExtendedMediumMessageDlg dialog;
    WriteHeadedMessage(dialog.textEdit, heading, text);
    return dialog.exec();
}
