#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QPoint;
class QRect;
class QSize;
class QWidget;

// Every dialog and message of the program sits over the window it was opened from: it is transient
// for that window, so that a window manager keeps it above the window and treats it as the window's
// dialog, and it is centred over the window each time it is shown or changes its size on screen (a
// dialog that turns to another page), whatever the window manager does.
// QDialog's own placement does not do this for the program's dialogs: it knows no window for a
// dialog made without a parent, puts a dialog 10 and 40 pixels off the centre of a frameless window,
// and a dialog shown a second time at the same place is not given its place again, so it comes up
// wherever the window manager left the hidden window (the top-left corner of the screen, on X11).

// Makes `dialog` a window of the dialog type (the only type a window manager takes a transient hint
// from; its other flags stay) and keeps it over its owner from now on. Call it once the dialog's
// window flags are set. The owner is the window the dialog is shown over, looked for at each show:
// - `owner`'s window, when given and on screen (for a dialog made without a parent);
// - else the first window on screen up the dialog's parents (a dialog made once by a window that
//   has been hidden since is shown over the window it is opened from);
// - else the modal window on top, the active window, or the one page or results window on screen.
// Without any, the dialog stays where its own code put it. Calling it again only sets `owner`.
void KeepOverOwner(QWidget *dialog, QWidget *owner = nullptr);

// The window `dialog` would be shown over now, by the rules above; nullptr when none is on screen.
QWidget *DialogOwner(const QWidget *dialog);

// Where a window of `size` goes to be centred over `owner`, kept inside `screen` (when not empty)
// so that a window dragged half off the screen does not take its dialog with it.
QPoint CentredOver(const QRect &owner, const QSize &size, const QRect &screen);

// The file dialogs of the program: as QFileDialog's getSaveFileName, getOpenFileName,
// getOpenFileNames and getExistingDirectory, over the window of `parent` like every other dialog.
QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                           const QString &filter = QString());
QString ChooseOpenFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                           const QString &filter = QString());
QStringList ChooseOpenFileNames(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                const QString &filter = QString());
QString ChooseExistingDirectory(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                QFileDialog::Options options = QFileDialog::ShowDirsOnly);
