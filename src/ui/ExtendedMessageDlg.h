#pragma once

#include "ui/MessageDialog.h"

#include "ui_ExtendedMsg.h"

// A modal question with up to four checkable answer buttons, answered by a click only (no key). The
// caller fills textEdit, shows the buttons it needs, styles them and reads the answer from the one
// left checked when exec() gives 1.
class ExtendedMessageDlg : public MessageDialog, public Ui::ExtendedMsg
{
    Q_OBJECT
public:
    explicit ExtendedMessageDlg(QWidget *parent = nullptr);

private:
    void BuildChrome();
};
