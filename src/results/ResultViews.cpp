/*
 * Defines the two view flags, the sort order of the details view and the splitter handles. A
 * details row compares by hidden value columns wherever the shown text would sort wrongly.
 * MacSplitter gives each of its handles a MacSplitterHandle, which sizes and paints itself by the
 * splitter's orientation.
 */
#include "results/ResultViews.h"

#include "media/GlobalApp.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

uint8_t g_bExtracting = 0;
uint8_t g_bFillingView = 0;

bool MyRightTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *view = treeWidget();
    // A row that is not in a view sorts by column 0.
    const int column = view ? view->sortColumn() : 0;
    if (column == 4) {
        // toLongLong gives 0 for a text that is not a number.
        return text(14).toLongLong() < other.text(14).toLongLong();
    }
    if (column == 7 || column == 8) {
        // The shown texts ("Jan 05, 2013 03:07 PM") do not sort as dates; the values beside them do.
        const int valueColumn = column == 7 ? 12 : 13;
        const QDateTime mine = data(valueColumn, Qt::DisplayRole).toDateTime();
        const QDateTime theirs = other.data(valueColumn, Qt::DisplayRole).toDateTime();
        // A row without a valid date sorts before one with a date, and two rows without one
        // compare as equal.
        if (!mine.isValid() || !theirs.isValid())
            return !mine.isValid() && theirs.isValid();
        return mine < theirs;
    }
    // Both texts are compared in lower case, so "apple" sorts before "Banana".
    const int textColumn = column == 5 ? 9 : column == 6 ? 10 : column;
    return text(textColumn).toLower() < other.text(textColumn).toLower();
}

QSize MacSplitterHandle::sizeHint() const
{
    QSize size = QSplitterHandle::sizeHint();
    if (orientation() == Qt::Vertical)
        return QSize(size.width(), size.height() + 3);
    // A vertical splitter's handle gains 3 pixels of height, and a horizontal splitter's handle is
    // 1 pixel wide.
    return QSize(1, size.height());
}

void MacSplitterHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (orientation() == Qt::Vertical) {
        painter.setPen(QColor(Qt::lightGray));
        painter.drawLine(0, 0, w, 0);
        painter.setPen(QColor(Qt::gray));
        painter.drawLine(0, h - 1, w, h - 1);
        // The gradient fills the bar between the two lines drawn above.
        QLinearGradient gradient(0, 0, 0, h - 3);
        gradient.setColorAt(0, QColor(252, 252, 252));
        gradient.setColorAt(1, QColor(223, 223, 223));
        painter.fillRect(QRect(0, 1, w, h - 2), gradient);
    } else {
        painter.setPen(QColor(Qt::lightGray));
        painter.drawLine(0, 0, 0, h);
    }
}

QSplitterHandle *MacSplitter::createHandle()
{
    return new MacSplitterHandle(orientation(), this);
}
