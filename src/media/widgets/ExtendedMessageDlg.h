#pragma once

#include "media/widgets/MessageChrome.h"
#include "media/widgets/WindowChrome.h"

#include "ui_ExtendedMsg.h"

#include <QDialog>

class QKeyEvent;
class QMouseEvent;

// A modal question with up to four checkable answer buttons. The caller fills textEdit, shows the
// buttons it needs, styles them and reads the answer from the one left checked when exec() gives 1.
class ExtendedMessageDlg : public QDialog, public Ui::ExtendedMsg
{
    Q_OBJECT
public:
    explicit ExtendedMessageDlg(QWidget *parent = nullptr);

    static void SetTitleTextPicture(QLabel *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Neither Escape nor Enter closes the dialog: only its buttons do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildChrome();

public:
    DragOffset m_dragOffset;
    MessageChrome m_chrome;
};
