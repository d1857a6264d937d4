#pragma once

#include "media/widgets/MessageChrome.h"
#include "media/widgets/WindowChrome.h"

#include "ui_ExtendedMediumMsg.h"

#include <QDialog>

class QKeyEvent;
class QMouseEvent;

// A modal message with an OK button (see GlobalApp::ShowMediumMessage). The form's widgets are public:
// callers fill textEdit and read OkButton.
class ExtendedMediumMessageDlg : public QDialog, public Ui::ExtendedMediumMsg
{
    Q_OBJECT
public:
    explicit ExtendedMediumMessageDlg(QWidget *parent = nullptr);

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
