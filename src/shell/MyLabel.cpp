/*
 * Turns any mouse press on the label into a clicked() signal.
 */
#include "shell/MyLabel.h"

MyLabel::MyLabel(QWidget *parent)
    : QLabel(parent)
{
}

void MyLabel::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    emit clicked();
}
