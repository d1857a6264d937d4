/*
 * Builds the partial-copy notice from its form, scaled by the screen factor, as a frameless window
 * kept over its owner. The shared chrome handlers drag it by keeping the grab point in m_drag
 * between press, move and release. The check box writes its state into the caller's switch byte.
 * Every key press goes to NoticeKeyPress with OK as the button.
 */
#include "recovery/widgets/QMessageDialog.h"

#include "ui/DialogKeys.h"
#include "ui/DialogPlacement.h"
#include "ui/MessageChrome.h"

#include <QKeyEvent>
#include <QPixmap>

QMessageDialog::QMessageDialog(QWidget *parent, uint8_t *showNotice)
    : QDialog(parent)
    , m_showNotice(showNotice)
{
    setupUi(this);

    // Every form position and size is multiplied by this factor, so the fixed 412 by 154 layout
    // keeps its proportions. label_3 alone is moved to a scaled fixed point instead of being
    // scaled from its form geometry.
    const float f = ScreenFactor();
    setFixedSize(Scaled(412, f), Scaled(154, f));
    for (QWidget *widget :
         {static_cast<QWidget *>(frame), static_cast<QWidget *>(MessageCheck),
          static_cast<QWidget *>(OKButton), static_cast<QWidget *>(label), static_cast<QWidget *>(label_2)})
        ScaleFormGeometry(widget, f);
    SetTitlePixmap();
    label_3->move(Scaled(90, f), Scaled(1, f));
    for (QWidget *widget : {label_4, label_5, label_6})
        ScaleFormGeometry(widget, f);

    // Pictures are set only when a picture set exists for this factor; otherwise the labels keep
    // what the form gave them.
    if (!PictureSetFolder(f).isEmpty()) {
        label_2->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_SelectRegion"))));
        label_6->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_ProgressLogo"))));
        label_5->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
        label_4->setPixmap(QPixmap(SetPicture(f, QStringLiteral("img_BlankWithLine"))));
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    KeepOverOwner(this);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));

    MessageCheck->setCheckable(true);
    MessageCheck->setStyleSheet(TypeBoxSheet(f));
    connect(MessageCheck, &QCheckBox::stateChanged, this, &QMessageDialog::SetMessageStatus);
    OKButton->setStyleSheet(MediumButtonActiveStyle(f));
    GiveNoticeButtonTheKeys(this, OKButton);
    // The box is reached by Tab and switched by Space; a click on it leaves the focus on OK.
    MessageCheck->setFocusPolicy(Qt::TabFocus);
}

void QMessageDialog::SetTitlePixmap()
{
    ::SetTitlePixmap(label_3);
}

void QMessageDialog::SetMessageStatus(int state)
{
    // With no switch given, the box changes nothing. Unchecked (0) writes 1, so the notice keeps
    // showing; any other state writes 0.
    if (m_showNotice)
        *m_showNotice = state == 0 ? 1 : 0;
}

void QMessageDialog::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    ChromeMousePress(this, event, m_drag);
}

void QMessageDialog::mouseReleaseEvent(QMouseEvent *event)
{
    ChromeMouseRelease(this, event, m_drag);
    QDialog::mouseReleaseEvent(event);
}

void QMessageDialog::mouseMoveEvent(QMouseEvent *event)
{
    ChromeMouseMove(this, event, m_drag);
    QDialog::mouseMoveEvent(event);
}

void QMessageDialog::keyPressEvent(QKeyEvent *event)
{
    NoticeKeyPress(event, OKButton);
}
