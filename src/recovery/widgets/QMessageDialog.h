#pragma once
// The notice shown when an audio or video file goes to the player: only the start of the file was
// copied. Its check box switches the notice off until the next scan.

#include "ui/WindowChrome.h"

#include "ui_PartialDialog.h"

#include <QDialog>

#include <cstdint>

class QMessageDialog : public QDialog, public Ui_PartialDialog
{
    Q_OBJECT

public:
    // `showNotice` is the window's switch: 1 while the notice is shown, 0 once the box is checked.
    explicit QMessageDialog(QWidget *parent = nullptr, uint8_t *showNotice = nullptr);
    void SetTitlePixmap();

public slots:
    void SetMessageStatus(int state);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragOffset m_drag;
    uint8_t *m_showNotice = nullptr;
};
