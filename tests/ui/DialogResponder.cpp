/*
 * Polls every 5 ms for the active modal widget and handles each at most once. The three known
 * message dialog classes are recorded with their kind and plain text, then dismissed with OK, or,
 * for a question, with the answer given at construction. Any other modal is recorded as "other" by
 * its object name and closed, unless closeOtherModals is cleared. texts() filters the record by
 * kind.
 */
#include "DialogResponder.h"

#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"

#include <QApplication>

DialogResponder::DialogResponder(Answer questionAnswer)
    : m_answer(questionAnswer)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogResponder::poll);
    m_timer.start(5);
}

QStringList DialogResponder::texts(const QString &kind) const
{
    QStringList out;
    for (const Shown &s : shown) {
        if (s.kind == kind)
            out << s.text;
    }
    return out;
}

void DialogResponder::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal->property("answered").toBool())
        return;
    const bool message = qobject_cast<ExtendedSmallMessageDlg *>(modal) ||
                         qobject_cast<ExtendedMediumMessageDlg *>(modal) ||
                         qobject_cast<ExtendedMessageDlg *>(modal);
    // Such a modal is left unmarked, so it is looked at again on each tick but never touched.
    if (!message && !closeOtherModals)
        return;
    // The dynamic property is set before any click, so a tick that comes while this modal is still
    // the active one returns early instead of recording or clicking it twice.
    modal->setProperty("answered", true);
    if (auto *small = qobject_cast<ExtendedSmallMessageDlg *>(modal)) {
        shown.append({QStringLiteral("small"), small->textEdit->toPlainText()});
        small->OkButton->click();
    } else if (auto *medium = qobject_cast<ExtendedMediumMessageDlg *>(modal)) {
        shown.append({QStringLiteral("medium"), medium->textEdit->toPlainText()});
        medium->OkButton->click();
    } else if (auto *question = qobject_cast<ExtendedMessageDlg *>(modal)) {
        shown.append({QStringLiteral("question"), question->textEdit->toPlainText()});
        switch (m_answer) {
        case Answer::Proceed:
            question->ProceedButton->click();
            break;
        case Answer::Yes:
            question->YesButton->click();
            break;
        case Answer::No:
            question->NoButton->click();
            break;
        case Answer::Cancel:
            question->CancelButton->click();
            break;
        }
    } else {
        shown.append({QStringLiteral("other"), modal->objectName()});
        modal->close();
    }
}
