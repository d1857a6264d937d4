#pragma once

#include "ui/MessageChrome.h"
#include "ui/WindowChrome.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QMouseEvent;

// What the three message dialogs share beyond their forms: the chrome they build, dragging by the
// title strip, and keys that never close them (only their buttons do).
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
    // Neither Escape nor Enter closes the dialog.
    void keyPressEvent(QKeyEvent *event) override;

public:
    DragOffset m_dragOffset;
    MessageChrome m_chrome;
};
