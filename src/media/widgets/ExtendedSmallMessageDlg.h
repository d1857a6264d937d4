#pragma once

#include "media/widgets/MessageChrome.h"
#include "media/widgets/WindowChrome.h"

#include "ui_ExtendedSmallMsg.h"

#include <QDialog>

class QKeyEvent;
class QMouseEvent;

// A modal message with an OK button (see GlobalApp::ShowSmallMessage). The form's widgets are public:
// callers fill textEdit and read OkButton.
class ExtendedSmallMessageDlg : public QDialog, public Ui::ExtendedSmallMsg
{
    Q_OBJECT
public:
    explicit ExtendedSmallMessageDlg(QWidget *parent = nullptr);

    // Size and picture of a title-text label; the medium dialog shares it.
    static void SetTitleTextPicture(QLabel *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Neither Escape nor Enter closes the dialog: only its button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildChrome();

public:
    DragOffset m_dragOffset;
    MessageChrome m_chrome;
};
