#pragma once

#include "ui/WindowChrome.h"

#include <QMainWindow>

class QCloseEvent;
class QGridLayout;
class QMouseEvent;

// A frameless top-level page: title strip, menu strip, the one-pixel border, dragging by the title
// strip, and the close handling every page shares (accept, then GlobalApp::ResetScanState).
class FramelessPage : public QMainWindow
{
    Q_OBJECT
public:
    explicit FramelessPage(QWidget *parent = nullptr);

signals:
    // The user left the page; whoever opened it shows itself again.
    void OnGoBack();

public slots:
    void OnAbout();
    void OnMinimized();
    void OnMaximized();
    void OnClose();
    void OnFlatMenuClicked();
    // Hides the page and emits OnGoBack().
    void OnBack();

protected:
    // Builds the border frame as the central widget with the title strip and the tool strip (with a
    // Back button when asked) in rows 0 and 1 of the returned grid, and connects their buttons.
    QGridLayout *BuildPageChrome(bool withBack);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    DragOffset m_dragOffset;
    TitleStrip m_title;
    ToolButtons m_tools;
};
