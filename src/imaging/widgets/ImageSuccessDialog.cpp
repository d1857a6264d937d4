/*
 * Builds the frameless notice shown after an imaging that kept an image: two alternative headings
 * (complete or partial), the image path, a red reason line and OK. The caller makes one heading
 * visible, calls SetPath and SetReason, then exec(); OK accepts. Widgets are placed at form
 * coordinates and then scaled by ScreenFactor, with the title images handled apart. The three
 * mouse handlers share m_drag with the chrome helpers so the borderless dialog can be dragged, and
 * every key goes to NoticeKeyPress with OK.
 */
#include "imaging/widgets/ImageSuccessDialog.h"

#include "ui/DialogKeys.h"
#include "ui/DialogPlacement.h"
#include "ui/DriveSelection.h"
#include "ui/MessageChrome.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Only WindowText changes; a disabled widget always gets the fixed grey.
void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::WindowText, colour);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    w->setPalette(p);
}

// An empty picture leaves the label without a pixmap; scaled labels stretch their picture to fill.
QLabel *pictureLabel(QWidget *parent, const char *name, int x, int y, int w, int h, const QString &picture,
                     bool scaled)
{
    auto *l = FormWidget<QLabel>(parent, name, x, y, w, h);
    l->setFrameShape(QFrame::NoFrame);
    l->setScaledContents(scaled);
    if (!picture.isEmpty())
        l->setPixmap(QPixmap(picture));
    return l;
}

// A heading as the form writes it: rich text in a semibold face, a dark grey, disabled (a label
// that only shows a text).
QLabel *heading(QWidget *parent, const char *name, int x, int y, int w, int h, const QString &text,
                int points)
{
    // The text is HTML-escaped, so characters such as < or & in a translation show as typed;
    // points 11 gives font-size:11pt.
    auto *l = FormWidget<QLabel>(parent, name, x, y, w, h);
    l->setTextFormat(Qt::RichText);
    l->setText(
        QStringLiteral("<span style=\"font-family:'Segoe UI Semibold'; font-size:%1pt; font-weight:600; "
                       "color:#1f1f1f;\">%2</span>")
            .arg(points)
            .arg(text.toHtmlEscaped()));
    return l;
}

} // namespace

ImageSuccessDialog::ImageSuccessDialog(QWidget *parent)
    : QDialog(parent)
{
    // The form.
    setObjectName(QStringLiteral("ImageSuccessDlg"));
    QPalette pal = palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        pal.setColor(role, QColor(253, 253, 253));
    setPalette(pal);
    setAutoFillBackground(true);
    PixmapLabel = pictureLabel(this, "PixmapLabel", 16, 55, 72, 70, QString(), false);
    MainInfoLabel =
        heading(this, "MainInfoLabel", 110, 50, 341, 33, tr("Image created and saved successfully at"), 11);
    MainInfoLabel->setEnabled(false);
    PathLabel = FormWidget<QLabel>(this, "PathLabel", 110, 85, 361, 45);
    PathLabel->setFont(QFont(QStringLiteral("Segoe UI"), 10));
    PathLabel->setTextFormat(Qt::PlainText);
    PathLabel->setWordWrap(true);
    setTextColour(PathLabel, QColor(80, 80, 80));
    OkButton = FormWidget<QPushButton>(this, "OkButton", 402, 168, 81, 23);
    OkButton->setText(tr("OK"));
    OkButton->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // OK is the dialog's only way to close; it accepts.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    GiveNoticeButtonTheKeys(this, OkButton);
    MainInfoLabelPartial = heading(this, "MainInfoLabelPartial", 110, 48, 401, 33,
                                   tr("Imaging aborted. Partial image saved at"), 12);
    MainInfoLabelPartial->setEnabled(false);
    MainInfoLabelPartial->setFont(QFont(QStringLiteral("Segoe UI Semibold 8")));
    // Down to the dialog's foot beside OK: a notice with every count takes up to four lines.
    ReasonLabel = FormWidget<QLabel>(this, "ReasonLabel", 110, 132, 285, 64);
    ReasonLabel->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    ReasonLabel->setTextFormat(Qt::PlainText);
    ReasonLabel->setWordWrap(true);
    ReasonLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(ReasonLabel, QColor(170, 30, 30));
    // Hidden until SetReason gives it a non-empty text.
    ReasonLabel->hide();
    label = pictureLabel(this, "label", 128, 0, 240, 30,
                         QStringLiteral(":/images/Resources/img_TitleWithLine.png"), false);
    label_2 = pictureLabel(this, "label_2", 0, 0, 128, 30,
                           QStringLiteral(":/images/Resources/img_BlankWithLine.png"), true);
    label_4 = pictureLabel(this, "label_4", 368, 0, 128, 30,
                           QStringLiteral(":/images/Resources/img_BlankWithLine.png"), true);
    frame = FormWidget<QFrame>(this, "frame", 0, 0, 497, 201);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    // A plain box frame draws its line in WindowText, so this grey is the border colour.
    setTextColour(frame, QColor(150, 150, 150));
    label_3 = pictureLabel(frame, "label_3", 16, 8, 16, 16, QStringLiteral(":/images/img_TopLeft.png"), true);
    OkButton->raise(); // above the frame, as the form stacks it

    // Scaling.
    const float f = ScreenFactor();
    // Fixed at the form's 497 x 201 times the factor.
    setFixedSize(Scaled(497, f), Scaled(201, f));
    for (QWidget *w : {static_cast<QWidget *>(MainInfoLabel), static_cast<QWidget *>(MainInfoLabelPartial),
                       static_cast<QWidget *>(OkButton), static_cast<QWidget *>(PathLabel),
                       static_cast<QWidget *>(PixmapLabel), static_cast<QWidget *>(frame),
                       static_cast<QWidget *>(label_3), static_cast<QWidget *>(ReasonLabel)})
        ScaleFormGeometry(w, f);
    // The title label is left out of the loop above: it is sized and scaled here, then moved to
    // its scaled x.
    SetTitlePixmap();
    label->move(Scaled(128, f), 0);
    ScaleFormGeometry(label_2, f);
    ScaleFormGeometry(label_4, f);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    // Picture-set images replace the built-in ones only when a set exists for this factor.
    if (!PictureSetFolder(f).isEmpty()) {
        label_3->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_TopLeft"))));
        label_2->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
        label_4->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
    }
    // Without a picture set, OK keeps its default look.
    OkButton->setStyleSheet(PictureSetFolder(f).isEmpty() ? QString() : MediumButtonActiveStyle(f));
}

void ImageSuccessDialog::SetTitlePixmap()
{
    label->setFixedSize(240, 30); // the form's size, which the shared helper scales
    ::SetTitlePixmap(label);
}

void ImageSuccessDialog::SetPath(const QString &path)
{
    const QFontMetrics metrics(PathLabel->font());
    // The path is shortened in the middle to twice the label's width, so it fits in about two
    // wrapped lines; at a width of 361 it is cut to 722 pixels in this font.
    QString shown = metrics.elidedText(path, Qt::ElideMiddle, 2 * PathLabel->width());
    // Wrapping anywhere: a zero-width space after every character lets a path without blanks break.
    QString breakable;
    for (const QChar c : shown) {
        breakable += c;
        breakable += QChar(0x200B);
    }
    PathLabel->setText(breakable);
    // The tooltip keeps the full path when the text is shortened.
    PathLabel->setToolTip(path);
}

void ImageSuccessDialog::SetReason(const QString &reason)
{
    ReasonLabel->setText(reason);
    // An empty reason hides the line, leaving the dialog as the form lays it out.
    ReasonLabel->setVisible(!reason.isEmpty());
}

void ImageSuccessDialog::mousePressEvent(QMouseEvent *event)
{
    // m_drag is the drag state shared by the press, move and release handlers.
    ChromeMousePress(this, event, m_drag);
    QDialog::mousePressEvent(event);
}

void ImageSuccessDialog::mouseMoveEvent(QMouseEvent *event)
{
    QDialog::mouseMoveEvent(event);
    ChromeMouseMove(this, event, m_drag);
}

void ImageSuccessDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    ChromeMouseRelease(this, event, m_drag);
}

void ImageSuccessDialog::keyPressEvent(QKeyEvent *event)
{
    // Every key goes to the notice helper with OK; the base handler is not called.
    NoticeKeyPress(event, OkButton);
}
