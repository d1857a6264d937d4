#pragma once

#include "ui/WindowChrome.h"

#include <QDialog>

class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;

// The frameless dialog that closes an imaging: the image was created, or imaging stopped and the
// part copied so far was kept, with the image's path and OK. The caller shows one of the two
// headings, fills PathLabel (SetPath) and runs it; only OK ends it.
class ImageSuccessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ImageSuccessDialog(QWidget *parent = nullptr);

    void SetTitlePixmap();
    // The path elided in the middle to twice the label's width, wrapping anywhere.
    void SetPath(const QString &path);
    // Why a partial image stopped short (a failed write); shown under the path, hidden when empty.
    void SetReason(const QString &reason);

    QLabel *PixmapLabel = nullptr, *MainInfoLabel = nullptr, *PathLabel = nullptr,
           *MainInfoLabelPartial = nullptr, *ReasonLabel = nullptr, *label = nullptr, *label_2 = nullptr,
           *label_4 = nullptr, *label_3 = nullptr;
    QPushButton *OkButton = nullptr;
    QFrame *frame = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragOffset m_drag;
};
