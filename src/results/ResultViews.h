#pragma once

#include <QListWidget>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdint>

// Set while the window extracts a file for a preview, and while it fills a view in the GUI thread.
extern uint8_t g_bExtracting;
extern uint8_t g_bFillingView;

// The three lists of the results window. Keys are ignored while work runs in the GUI thread.
class MyLeftTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    // A key that moves the highlight shows that folder, as a click on its row does.
    void keyPressEvent(QKeyEvent *event) override;
    // No key scrolls the names sideways out of sight.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // A press dragged to another row moves the highlight without a click: that folder is shown too.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTreeWidgetItem *m_pressedRow = nullptr;
};

class MyRightTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // "&Recover..." at the mouse over a selected row; nothing elsewhere.
    void contextMenuEvent(QContextMenuEvent *event) override;
};

class MyListWidget : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // "&Recover..." at the mouse over a selected item; nothing elsewhere.
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// A row of the details view. The Size column sorts by the byte count kept in the hidden column 14,
// the Creation Date and Modification Date columns (7 and 8) by the date-time values kept in columns
// 12 and 13 (a row without one first), the hidden columns 5 and 6 by the texts of columns 9 and 10,
// every other column by its text without regard to case.
class MyRightTreeWidgetItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
};

// The handle of MacSplitter: a one-pixel line between columns, a shaded bar between rows.
class MacSplitterHandle : public QSplitterHandle
{
    Q_OBJECT

public:
    using QSplitterHandle::QSplitterHandle;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A splitter with thin flat handles.
class MacSplitter : public QSplitter
{
    Q_OBJECT

public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override;
};
