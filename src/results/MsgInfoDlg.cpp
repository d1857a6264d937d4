/*
 * Builds the scan-completed notice from its form, scales its fixed size and widgets by the screen
 * factor, and swaps in the picture set's images and button style when a picture folder exists. The
 * frameless window is dragged through the chrome helpers sharing m_drag. OK or a key
 * NoticeKeyPress handles accepts it, and it is deleted once it finishes or closes.
 */
#include "results/MsgInfoDlg.h"

#include "ui/DialogKeys.h"
#include "ui/DialogPlacement.h"
#include "ui/MessageChrome.h"
#include "results/ResultsLook.h"

#include <QKeyEvent>

MsgInfoDlg::MsgInfoDlg(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    GiveNoticeButtonTheKeys(this, OkButton);
    // Accepting only hides a dialog; this one goes away then.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    const float f = ScreenFactor();
    setFixedSize(Scaled(368, f), Scaled(251, f));
    for (QWidget *widget :
         {static_cast<QWidget *>(label_2), static_cast<QWidget *>(frame), static_cast<QWidget *>(OkButton),
          static_cast<QWidget *>(label_3), static_cast<QWidget *>(label_4), static_cast<QWidget *>(label_5)})
        ScaleFormGeometry(widget, f);
    // The title label is left out of the ScaleFormGeometry list, so its form position is read
    // before SetTitlePixmap and scaled by hand after it.
    const QPoint titlePosition = label->pos();
    SetTitlePixmap();
    label->move(Scaled(titlePosition.x(), f), Scaled(titlePosition.y(), f));

    if (!PictureSetFolder(f).isEmpty()) {
        LoadPicture(label_2, QStringLiteral("img_ScanCompleted"), label_2->hasScaledContents());
        LoadPicture(label_5, QStringLiteral("img_ProgressLogo"), true);
        LoadPicture(label_3, QStringLiteral("img_BlankWithLine"), true);
        LoadPicture(label_4, QStringLiteral("img_BlankWithLine"), true);
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
    // Without a picture set, the button keeps the form's own look.
    OkButton->setStyleSheet(PictureSetFolder(f).isEmpty() ? QString() : MediumButtonActiveStyle(f));
}

void MsgInfoDlg::SetTitlePixmap()
{
    ::SetTitlePixmap(label);
}

void MsgInfoDlg::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void MsgInfoDlg::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QDialog::mouseMoveEvent(event);
}

void MsgInfoDlg::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QDialog::mouseReleaseEvent(event);
}

void MsgInfoDlg::keyPressEvent(QKeyEvent *event)
{
    // QDialog's handler is not called, so its built-in Escape and Enter handling does not run;
    // NoticeKeyPress alone decides what reaches OkButton.
    NoticeKeyPress(event, OkButton);
}
