// The state object's two message operations; they live with the widgets because the core library
// has none.
#include "media/GlobalApp.h"
#include "media/widgets/ExtendedMediumMessageDlg.h"
#include "media/widgets/ExtendedSmallMessageDlg.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>

namespace {

QTextCharFormat messageFormat(int pointSize, QFont::Weight weight)
{
    QTextCharFormat format;
    QFont font(QStringLiteral("Segoe UI"), pointSize);
    font.setWeight(weight);
    format.setFont(font);
    return format;
}

// Empties the text box and returns a cursor at its start, aligned left and centred vertically.
QTextCursor startMessage(QTextEdit *textEdit)
{
    QTextCursor cursor = textEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    textEdit->clear();
    textEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return textEdit->textCursor();
}

} // namespace

int GlobalApp::ShowSmallMessage(const QString &text, int lineCount)
{
    ExtendedSmallMessageDlg dialog;
    QTextCursor cursor = startMessage(dialog.textEdit);
    const QTextCharFormat format = messageFormat(10, QFont::Normal);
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
    QTextCursor cursor = startMessage(dialog.textEdit);
    cursor.insertBlock();
    cursor.insertText(heading, messageFormat(11, QFont::Bold));
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.insertText(text, messageFormat(10, QFont::Normal));
    return dialog.exec();
}
