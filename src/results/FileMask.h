#pragma once

#include "ui/WindowChrome.h"

#include "ui_MaskDlg.h"

#include <QDialog>

class QMovie;

// The busy panel of the filtered list: an animation, the current step, a progress bar and an OK
// button that stays disabled while the work runs. Not scaled by the screen factor.
class FileMask : public QDialog, public Ui::MaskDlg
{
    Q_OBJECT

public:
    explicit FileMask(QWidget *window = nullptr);
    ~FileMask() override;

    void StartAnimation();
    void StopAnimation();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragOffset m_drag;
    QMovie *m_pMovie = nullptr;
};
