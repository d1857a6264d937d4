#pragma once

#include <QFont>
#include <QList>
#include <QTextCharFormat>
#include <QTextCursor>

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;
class QString;

// The look the three message dialogs share: scaled form geometry, a title strip of pictures, the
// message row, a white button bar at the right and a grey one-pixel border around it all.

// The widgets the chrome set-up adds to a dialog beyond its form.
struct MessageChrome
{
    QLabel *topLeftIcon = nullptr;
    QLabel *titleText = nullptr;
    QLabel *blankTitle[4] = {nullptr, nullptr, nullptr, nullptr};
    QFrame *border = nullptr;
};

// What tells one dialog's chrome from another's.
struct MessageChromeOptions
{
    bool pictureInOwnGrid = false;     // the question dialog starts its picture 10 f lower
    bool scaledButtonBarMargin = true; // the small dialog keeps its bar's right margin at 10
};

// Gives the dialog and each listed form widget their form geometry times the screen factor.
void ScaleMessageForm(QDialog *dialog, const QList<QWidget *> &formWidgets, float factor);

// Builds the chrome around the form's widgets and lays them out.
MessageChrome BuildMessageChrome(QDialog *dialog, QLabel *pixmapLabel, QTextEdit *textEdit,
                                 QFrame *bottomFrame, const QList<QPushButton *> &buttons,
                                 const MessageChromeOptions &options, float factor);

// Size and picture of a title-text label at a factor.
void ApplyTitleTextPicture(QLabel *label, float factor);

// The same for a title label laid out by its form: its form size times the screen factor, and the
// title-text picture of the factor's set (the scan-completed notice, the update windows and the
// partial-preview notice).
void SetTitlePixmap(QLabel *title);

// The last steps every message dialog's constructor takes: frameless top-level window kept over the
// window it is opened from, title, and the message picture of the factor's set (the form's own
// picture stays where no set applies).
void FinishMessageDialog(QDialog *dialog, QLabel *pixmapLabel, const QString &title, float factor);

// The texts of a message: "Segoe UI" at a size and weight.
QTextCharFormat MessageTextFormat(int pointSize, QFont::Weight weight);

// Empties a message's text box and returns a cursor at its start, aligned left and centred
// vertically.
QTextCursor StartMessageText(QTextEdit *textEdit);

// A message under a heading: an empty paragraph, the heading in bold 11 pt, an empty paragraph, then
// the text in 10 pt.
void WriteHeadedMessage(QTextEdit *textEdit, const QString &heading, const QString &text);
// Fills a small message box with a text of `lineCount` lines (0 for one), centred in the box as far
// as it fits (see GlobalApp::ShowSmallMessage).
void WriteSmallMessage(QTextEdit *textEdit, const QString &text, int lineCount);
