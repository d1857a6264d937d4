#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Answers the program's modal message dialogs while a test runs code that shows them: records each
// dialog's kind and text, then clicks OK, or the configured answer of a question.
class DialogResponder : public QObject
{
public:
    enum class Answer
    {
        Proceed,
        Yes,
        No,
        Cancel
    };

    explicit DialogResponder(Answer questionAnswer = Answer::Proceed);

    struct Shown
    {
        QString kind; // "small", "medium" or "question"
        QString text; // the text box's plain text
    };
    QList<Shown> shown;
    // Other modal windows are closed too ("other"), unless this is cleared: then they are left
    // alone (windows a test drives itself, such as the update offer).
    bool closeOtherModals = true;

    // The texts of the dialogs of one kind, in order.
    QStringList texts(const QString &kind) const;

private:
    void poll();

    Answer m_answer;
    QTimer m_timer;
};
