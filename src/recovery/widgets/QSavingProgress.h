#pragma once

#include "ui/WindowChrome.h"

#include "ui_SavingProgressDlg.h"

#include <QDialog>
#include <QPointer>

// The small frameless dialog that stands modal over the results window while marked files are
// saved: an overall bar, a per-file bar, three lines of text, a picture of the source and a Stop
// button that asks before it stops the recovery. The results window creates it once, hidden, and
// fills it from the saving worker's signals.
class QSavingProgress : public QDialog, public Ui::SavingProgressDlg
{
    Q_OBJECT

public:
    explicit QSavingProgress(QWidget *parent = nullptr);

public slots:
    // Asks whether to abort; Yes raises the stop flag the saving worker polls, while the save it
    // was asked about still runs.
    void OnStopSaving();

public:
    // The save has ended: a stop question still open is closed unanswered.
    void CloseStopQuestion();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragOffset m_drag;
    QPointer<QDialog> m_pStopQuestion; // while it is open
};
