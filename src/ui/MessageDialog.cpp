/*
 * Builds on the shared chrome helpers to give each message dialog dragging by its scaled title
 * strip and its key handling. A dialog becomes a notice only through SetNoticeButton; until then
 * it answers keys as a question.
 */
#include "ui/MessageDialog.h"

#include "ui/DialogKeys.h"

#include <QKeyEvent>
#include <QMouseEvent>

MessageDialog::MessageDialog(QWidget *parent)
    : QDialog(parent)
{
    // The forms name the program's pictures: they must be available before the form is set up.
    InitPictureResources();
}

void MessageDialog::SetTitleTextPicture(QLabel *label)
{
    ApplyTitleTextPicture(label, ScreenFactor());
}

void MessageDialog::mousePressEvent(QMouseEvent *event)
{
    // The press is examined before the base handler sees it, and a move or release reaches the
    // base first. Either order leaves the shared drag flag correct.
    ChromeMousePress(this, event, m_dragOffset);
    QDialog::mousePressEvent(event);
}

void MessageDialog::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_dragOffset);
}

void MessageDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_dragOffset);
}

void MessageDialog::SetNoticeButton(QPushButton *ok)
{
    m_noticeButton = ok;
    GiveNoticeButtonTheKeys(this, ok);
}

void MessageDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own handler is never called, so Escape does not reject a question. Ignoring the
    // key passes it to the parent, and every other key is swallowed.
    if (m_noticeButton)
        NoticeKeyPress(event, m_noticeButton);
    else if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}
