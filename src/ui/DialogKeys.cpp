#include "ui/DialogKeys.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Each time the notice is shown, OK takes the focus (a notice made once is shown again).
class FocusOnShow : public QObject
{
public:
    FocusOnShow(QDialog *notice, QPushButton *ok)
        : QObject(notice)
        , m_ok(ok)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_ok->isEnabled())
            m_ok->setFocus(Qt::OtherFocusReason);
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton *m_ok;
};

// Eats the keys with which a focused button presses itself.
class PressKeyEater : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
            case Qt::Key_Select:
                return true;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void GiveNoticeButtonTheKeys(QDialog *notice, QPushButton *ok)
{
    ok->setFocusPolicy(Qt::StrongFocus);
    ok->setAutoDefault(false);
    ok->setDefault(false);
    notice->installEventFilter(new FocusOnShow(notice, ok));
}

void NoticeKeyPress(QKeyEvent *event, QPushButton *ok)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // As a dialog takes them: without modifiers, or Enter of the keypad.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && ok->isVisible() &&
            ok->isEnabled())
            ok->click();
        event->accept();
        return;
    default:
        event->accept();
        return;
    }
}

void KeepKeysFromAnswers(const QList<QPushButton *> &answers)
{
    for (QPushButton *answer : answers)
        answer->installEventFilter(new PressKeyEater(answer));
}
