/*
 * Emits the hover signals after the base QPushButton handling, so the button's own hover state
 * still updates.
 */
#include "shell/CustomButton.h"

#include <QEnterEvent>

CustomButton::CustomButton(QWidget *parent)
    : QPushButton(parent)
{
    setMouseTracking(true);
}

void CustomButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    emit MouseEnter();
}

void CustomButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    emit MouseLeave();
}
