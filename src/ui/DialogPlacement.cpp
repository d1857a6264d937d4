#include "ui/DialogPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// A window a dialog can be shown over: on screen, not minimised, a window or dialog (no menu or tool
// tip), and not the dialog itself or a window that is itself kept over the dialog.
bool CanOwn(const QWidget *candidate, const QWidget *dialog)
{
    if (!candidate || candidate == dialog || !candidate->isVisible() || candidate->isMinimized())
        return false;
    const Qt::WindowType type = candidate->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    const QWindow *own = dialog->windowHandle();
    for (const QWindow *w = candidate->windowHandle(); w && own; w = w->transientParent()) {
        if (w == own)
            return false;
    }
    return true;
}

// Keeps its dialog over the owner: placed and made transient when it is shown, before the window
// system maps it.
class OwnerKeeper : public QObject
{
public:
    explicit OwnerKeeper(QWidget *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        setObjectName(QStringLiteral("OwnerKeeper"));
    }

    QPointer<QWidget> owner;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog || event->spontaneous())
            return QObject::eventFilter(watched, event);
        // A show or resize by the window system (a window brought back from the task bar, or
        // resized by the user) keeps its place.
        if (event->type() == QEvent::Show) {
            PlaceOverOwner();
        } else if (event->type() == QEvent::Resize && m_dialog->isVisible()) {
            // A dialog that changes its size on screen (it turned to another page) is centred again.
            // Its top-left corner would stay put otherwise, and the size request Qt makes of the
            // window system carries whatever place Qt last heard of, which is not always where the
            // dialog is: the place is given explicitly right after it.
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->oldSize().isValid() && resize->oldSize() != resize->size())
                PlaceOverOwner();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void PlaceOverOwner()
    {
        QWidget *over = DialogOwner(m_dialog);
        if (!over)
            return;
        if (QWindow *window = m_dialog->windowHandle())
            window->setTransientParent(over->windowHandle());
        const QScreen *screen = over->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // Moved here, the dialog keeps its place as an explicit one, which the window system is
        // given at every show, and QDialog does not place it again.
        m_dialog->move(CentredOver(over->frameGeometry(), m_dialog->frameGeometry().size(), area));
    }

    QWidget *m_dialog;
};

OwnerKeeper *KeeperOf(const QWidget *dialog)
{
    return dialog->findChild<OwnerKeeper *>(QStringLiteral("OwnerKeeper"), Qt::FindDirectChildrenOnly);
}

// Shows a file dialog over its owner, as the other dialogs are; true when the user chose.
bool RunOverOwner(QFileDialog &dialog)
{
    KeepOverOwner(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void KeepOverOwner(QWidget *dialog, QWidget *owner)
{
    OwnerKeeper *keeper = KeeperOf(dialog);
    if (!keeper) {
        if (dialog->windowType() != Qt::Dialog)
            dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        keeper = new OwnerKeeper(dialog);
        dialog->installEventFilter(keeper);
    }
    keeper->owner = owner;
}

QWidget *DialogOwner(const QWidget *dialog)
{
    if (const OwnerKeeper *keeper = KeeperOf(dialog)) {
        if (keeper->owner && CanOwn(keeper->owner->window(), dialog))
            return keeper->owner->window();
    }
    for (QWidget *up = dialog->parentWidget(); up; up = up->window()->parentWidget()) {
        if (CanOwn(up->window(), dialog))
            return up->window();
    }
    if (QWidget *modal = QApplication::activeModalWidget(); CanOwn(modal, dialog))
        return modal;
    if (QWidget *active = QApplication::activeWindow(); CanOwn(active, dialog))
        return active;
    // Without focus (the window manager has not given it yet, or another program has it): the page
    // or results window on screen. They are shown one at a time.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto page = std::find_if(windows.begin(), windows.end(), [dialog](QWidget *w) {
        return qobject_cast<QMainWindow *>(w) && CanOwn(w, dialog);
    });
    return page == windows.end() ? nullptr : *page;
}

QPoint CentredOver(const QRect &owner, const QSize &size, const QRect &screen)
{
    QPoint at(owner.x() + (owner.width() - size.width()) / 2,
              owner.y() + (owner.height() - size.height()) / 2);
    if (!screen.isEmpty()) {
        at.setX(std::max(screen.left(), std::min(at.x(), screen.x() + screen.width() - size.width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.y() + screen.height() - size.height())));
    }
    return at;
}

QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return RunOverOwner(dialog) ? dialog.selectedFiles().value(0) : QString();
}

QString ChooseOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunOverOwner(dialog) ? dialog.selectedFiles().value(0) : QString();
}

QStringList ChooseOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return RunOverOwner(dialog) ? dialog.selectedFiles() : QStringList();
}

QString ChooseExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    return RunOverOwner(dialog) ? dialog.selectedFiles().value(0) : QString();
}
