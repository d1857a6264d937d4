/*
 * Both key paths hand the event unchanged to PictureFlow's key handling.
 */
#include "results/Browser.h"

void Browser::KeyPressSlot(QKeyEvent *event)
{
    PictureFlow::keyPressEvent(event);
}

void Browser::keyPressEvent(QKeyEvent *event)
{
    PictureFlow::keyPressEvent(event);
}
