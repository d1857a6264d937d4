#include "results/ResultViews.h"

#include "media/GlobalApp.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

uint8_t g_bExtracting = 0;
uint8_t g_bFillingView = 0;

namespace {
// Keys wait while the window fills a view, extracts a file or a worker is busy.
bool KeysRefused()
{
    return g_bFillingView || g_bExtracting || theApp.g_bBusy;
}
} // namespace

void MyLeftTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (KeysRefused())
        return;
    QTreeWidget::keyPressEvent(event);
}

void MyRightTreeWidget::keyPressEvent(QKeyEvent *event)
{
    if (KeysRefused())
        return;
    QTreeWidget::keyPressEvent(event);
}

void MyListWidget::keyPressEvent(QKeyEvent *event)
{
    if (KeysRefused())
        return;
    QListWidget::keyPressEvent(event);
}

bool MyRightTreeWidgetItem::operator<(const QTreeWidgetItem &other) const
{
    const QTreeWidget *view = treeWidget();
    const int column = view ? view->sortColumn() : 0;
    if (column == 4) {
        // toLongLong gives 0 for a text that is not a number.
        return text(14).toLongLong() < other.text(14).toLongLong();
    }
    const int textColumn = column == 5 ? 9 : column == 6 ? 10 : column;
    return text(textColumn).toLower() < other.text(textColumn).toLower();
}

QSize MacSplitterHandle::sizeHint() const
{
    QSize size = QSplitterHandle::sizeHint();
    if (orientation() == Qt::Vertical)
        return QSize(size.width(), size.height() + 3);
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
