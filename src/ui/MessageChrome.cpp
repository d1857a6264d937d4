/*
 * Builds the shared frame of the message dialogs and writes their text. A dialog first scales its
 * form with ScaleMessageForm. BuildMessageChrome then puts a five-piece title strip, the
 * picture-and-text row and the button bar into a grid inside a grey box frame, and
 * FinishMessageDialog makes the window frameless and sets the picture. The write functions clear
 * the text box through StartMessageText and fill it in the message fonts; WriteSmallMessage also
 * measures the laid-out box to decide how many blank lines centre the text.
 */
#include "ui/MessageChrome.h"

#include "media/GlobalApp.h"
#include "ui/DialogPlacement.h"
#include "ui/WindowChrome.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

namespace {

QLabel *pictureLabel(QWidget *parent, const QString &picture)
{
    auto *label = new QLabel(parent);
    if (!picture.isEmpty())
        label->setPixmap(QPixmap(picture));
    label->setScaledContents(true);
    return label;
}

} // namespace

void ScaleMessageForm(QDialog *dialog, const QList<QWidget *> &formWidgets, float factor)
{
    // This must run before BuildMessageChrome, which takes the text box's scaled height as its
    // minimum.
    dialog->setFixedSize(Scaled(dialog->width(), factor), Scaled(dialog->height(), factor));
    for (QWidget *w : formWidgets)
        ScaleFormGeometry(w, factor);
}

void ApplyTitleTextPicture(QLabel *label, float factor)
{
    label->setFixedSize(Scaled(240, factor), Scaled(30, factor));
    const QString picture = TitleTextPicture(factor);
    if (!picture.isEmpty())
        label->setPixmap(QPixmap(picture));
    // The pixmap is stretched to fit the label only above factor 1.5.
    label->setScaledContents(factor > 1.5f);
}

void SetTitlePixmap(QLabel *title)
{
    const float f = ScreenFactor();
    // Scales the label's own form size instead of fixing 240 by 30; with no picture, the label is
    // left empty at that size.
    title->setFixedSize(Scaled(title->width(), f), Scaled(title->height(), f));
    const QString picture = TitleTextPicture(f);
    if (picture.isEmpty())
        return;
    title->setPixmap(QPixmap(picture));
    title->setScaledContents(f > 1.5f);
}

MessageChrome BuildMessageChrome(QDialog *dialog, QLabel *pixmapLabel, QTextEdit *textEdit,
                                 QFrame *bottomFrame, const QList<QPushButton *> &buttons,
                                 const MessageChromeOptions &options, float f)
{
    MessageChrome chrome;
    const QString set = PictureSetFolder(f);
    // With no picture set, every name is empty and pictureLabel adds no pixmap.
    auto picture = [&set](const char *name) { return set.isEmpty() ? QString() : set + QLatin1String(name); };

    // Title strip: the program mark in the first blank piece, the title text in the middle.
    chrome.topLeftIcon = pictureLabel(dialog, picture("img_TopLeft.png"));
    chrome.topLeftIcon->setFixedSize(Scaled(15, f), Scaled(15, f));
    for (QLabel *&blank : chrome.blankTitle) {
        blank = pictureLabel(dialog, picture("img_BlankTitle.png"));
        blank->setFixedHeight(Scaled(30, f));
    }
    // The program mark sits in a grid laid over the first blank piece, after an empty 7-pixel
    // column.
    auto *iconGrid = new QGridLayout(chrome.blankTitle[0]);
    iconGrid->setContentsMargins(0, 0, 0, 0);
    iconGrid->setSpacing(0);
    iconGrid->setColumnMinimumWidth(0, Scaled(7, f));
    iconGrid->setColumnStretch(0, 0);
    iconGrid->addWidget(chrome.topLeftIcon, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

    chrome.titleText = new QLabel(dialog);
    ApplyTitleTextPicture(chrome.titleText, f);

    auto *strip = new QGridLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(chrome.blankTitle[0], 0, 0);
    strip->addWidget(chrome.blankTitle[1], 0, 1);
    strip->addWidget(chrome.titleText, 0, 2);
    strip->addWidget(chrome.blankTitle[2], 0, 3);
    strip->addWidget(chrome.blankTitle[3], 0, 4);
    strip->setRowMinimumHeight(0, Scaled(30, f));
    strip->setRowStretch(0, 0);

    textEdit->setStyleSheet(theApp.g_strScrollBarStyle);

    // Message row: picture on the left, text taking the rest.
    auto *messageRow = new QGridLayout;
    messageRow->setContentsMargins(Scaled(10, f), 0, Scaled(5, f), 0);
    messageRow->setSpacing(0);
    // The own grid puts a 10-pixel empty row above the picture, lowering the picture against the
    // text.
    if (options.pictureInOwnGrid) {
        auto *pictureGrid = new QGridLayout;
        pictureGrid->setContentsMargins(0, 0, 0, 0);
        pictureGrid->setSpacing(0);
        pictureGrid->setRowMinimumHeight(0, Scaled(10, f));
        pictureGrid->addWidget(pixmapLabel, 1, 0);
        messageRow->addLayout(pictureGrid, 0, 0, Qt::AlignTop);
    } else {
        messageRow->addWidget(pixmapLabel, 0, 0, Qt::AlignTop);
    }
    // The text takes the height the dialog leaves above its button bar, which is a few pixels more
    // than the form's box: a message that just fits needs no scroll bar.
    textEdit->setMinimumHeight(textEdit->height());
    // The maximum is lifted so the Expanding policy can grow the box beyond its form height.
    textEdit->setMaximumHeight(QWIDGETSIZE_MAX);
    textEdit->setSizePolicy(textEdit->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    messageRow->addWidget(textEdit, 0, 1);
    messageRow->setColumnStretch(1, 1);

    // Button bar: an empty stretching column pushes the buttons to the right.
    auto *bar = new QGridLayout(bottomFrame);
    // With scaledButtonBarMargin off, the right margin stays 10 pixels on every screen.
    bar->setContentsMargins(0, 0, options.scaledButtonBarMargin ? Scaled(10, f) : 10, 0);
    bar->setSpacing(Scaled(2, f));
    bar->setColumnStretch(0, 1);
    // Buttons take columns from 1 in the order given, so four buttons fill columns 1 to 4.
    int column = 1;
    for (QPushButton *button : buttons)
        bar->addWidget(button, 0, column++);

    auto *body = new QGridLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addLayout(strip, 0, 0);
    // Row 1 is a 10-pixel gap. Row 3 stays empty and takes no height, so the bar in row 4 follows
    // the message row directly.
    body->setRowMinimumHeight(1, Scaled(10, f));
    body->setRowStretch(1, 0);
    body->addLayout(messageRow, 2, 0);
    // Only the message row stretches, so spare height goes to the text.
    body->setRowStretch(2, 1);
    body->addWidget(bottomFrame, 4, 0);

    chrome.border = new QFrame(dialog);
    // The dialog's size was already fixed by ScaleMessageForm, so sizing the border once covers
    // the window.
    chrome.border->resize(dialog->size());
    chrome.border->setFrameShape(QFrame::Box);
    chrome.border->setFrameShadow(QFrame::Plain);
    QPalette palette = chrome.border->palette();
    // A plain box frame draws in WindowText; setting it for every group keeps the grey line while
    // the dialog is inactive or disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, QColor(150, 150, 150));
    chrome.border->setPalette(palette);
    chrome.border->setLayout(body);
    return chrome;
}

void FinishMessageDialog(QDialog *dialog, QLabel *pixmapLabel, const QString &title, float factor)
{
    // setWindowFlags hides the window, so this must come before the dialog is shown.
    dialog->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(dialog);
    dialog->setWindowTitle(title);
    const QString set = PictureSetFolder(factor);
    if (!set.isEmpty())
        pixmapLabel->setPixmap(QPixmap(set + QLatin1String("img_SelectRegion.png")));
}

QTextCharFormat MessageTextFormat(int pointSize, QFont::Weight weight)
{
    QTextCharFormat format;
    QFont font(QStringLiteral("Segoe UI"), pointSize);
    font.setWeight(weight);
    format.setFont(font);
    return format;
}

QTextCursor StartMessageText(QTextEdit *textEdit)
{
    QTextCursor cursor = textEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    textEdit->clear();
    textEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The cursor is taken again after clear(), so the returned cursor stands at the start of the
    // empty document.
    return textEdit->textCursor();
}

void WriteHeadedMessage(QTextEdit *textEdit, const QString &heading, const QString &text)
{
    QTextCursor cursor = StartMessageText(textEdit);
    // The first block leaves a blank line above the heading, and the two after it leave one blank
    // line between heading and text.
    cursor.insertBlock();
    cursor.insertText(heading, MessageTextFormat(11, QFont::Bold));
    cursor.insertBlock();
    cursor.insertBlock();
    cursor.insertText(text, MessageTextFormat(10, QFont::Normal));
    // A text longer than the box (a list of files) is read from its heading down.
    textEdit->moveCursor(QTextCursor::Start);
}

void WriteSmallMessage(QTextEdit *textEdit, const QString &text, int lineCount)
{
    QTextCursor cursor = StartMessageText(textEdit);
    cursor.insertText(text, MessageTextFormat(10, QFont::Normal));
    // Empty paragraphs above the text centre a short message in the box: two for one line, one for
    // two. A text that fills the box gets fewer, so that it is read without a scroll bar. The box's
    // height is the one its dialog's layout gives it, a few pixels more than the form's.
    if (QLayout *layout = textEdit->parentWidget()->layout())
        layout->activate();
    // Both frame edges are taken off the width and the height before comparing.
    const int frame = 2 * textEdit->frameWidth();
    const auto fits = [textEdit, frame] {
        textEdit->document()->setTextWidth(textEdit->width() - frame);
        return textEdit->document()->size().height() <= textEdit->height() - frame;
    };
    QTextCursor top(textEdit->document());
    // A lineCount below 2 tries two blank paragraphs, and any other value tries one; the format
    // message, with 2, tries one.
    for (int blank = lineCount < 2 ? 2 : 1; blank > 0; --blank) {
        top.movePosition(QTextCursor::Start);
        top.insertBlock();
        // A blank that makes the text overflow is deleted again, and no further blank is tried.
        if (!fits()) {
            top.movePosition(QTextCursor::Start);
            top.deleteChar();
            break;
        }
    }
}
