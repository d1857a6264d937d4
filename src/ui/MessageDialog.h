#pragma once

#include "ui/MessageChrome.h"
#include "ui/WindowChrome.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;

// What the three message dialogs share beyond their forms: the chrome they build, dragging by the
// title strip, and their keys: Return and Enter press the OK of a notice, no key answers a question.
class MessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MessageDialog(QWidget *parent = nullptr);

    // Size and picture of a title-text label at the screen factor.
    static void SetTitleTextPicture(QLabel *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Escape closes nothing; Return and Enter press a notice's OK (DialogKeys.h).
    void keyPressEvent(QKeyEvent *event) override;
    // Makes the dialog a notice whose one answer is `ok`; a dialog that is not is a question.
    void SetNoticeButton(QPushButton *ok);

public:
    DragOffset m_dragOffset;
    MessageChrome m_chrome;

private:
    QPushButton *m_noticeButton = nullptr;
};
