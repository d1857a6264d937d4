#pragma once

#include <QList>

class QDialog;
class QKeyEvent;
class QPushButton;

// Keys in the modal notices and questions. A notice whose only answer is OK comes up with OK
// focused; Return and Enter press OK wherever the focus is, as any dialog's default button, and
// Space presses it when it has the focus (the button's own key). Escape is passed on and closes
// nothing; every other key is dropped. No key answers a question: only a click on an answer does.

// Makes OK reachable by Tab and gives it the focus each time `notice` is shown. OK is not made the
// dialog's default button: the notice's key handler presses it.
void GiveNoticeButtonTheKeys(QDialog *notice, QPushButton *ok);

// The key handler of a notice, for the keys its focused widget left to it.
void NoticeKeyPress(QKeyEvent *event, QPushButton *ok);

// Keeps from a question's answer buttons the keys that press a focused button (Return, Enter, Space,
// Select); the question's own key handler drops them.
void KeepKeysFromAnswers(const QList<QPushButton *> &answers);
