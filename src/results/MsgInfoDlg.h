#pragma once

#include "ui/WindowChrome.h"

#include "ui_MsgDlg.h"

#include <QDialog>

// The notice at the normal end of a scan: title strip, the scan-completed picture and OK. It
// deletes itself when it closes.
class MsgInfoDlg : public QDialog, public Ui::MsgDlg
{
    Q_OBJECT

public:
    explicit MsgInfoDlg(QWidget *parent = nullptr);
    // Size and picture of the title label at the screen factor.
    void SetTitlePixmap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragOffset m_drag;
};
