#pragma once
// The cover-flow view of the results window's right pane: the slides of the folder shown, keyed
// by entry id, named by file name.

#include "recovery/widgets/PictureFlow.h"

class Browser : public PictureFlow
{
    Q_OBJECT

public:
    using PictureFlow::PictureFlow;

public slots:
    void KeyPressSlot(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
