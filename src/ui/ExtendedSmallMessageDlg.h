#pragma once

#include "ui/MessageDialog.h"

#include "ui_ExtendedSmallMsg.h"

// A modal message with an OK button (see GlobalApp::ShowSmallMessage). The form's widgets are public:
// callers fill textEdit and read OkButton.
class ExtendedSmallMessageDlg : public MessageDialog, public Ui::ExtendedSmallMsg
{
    Q_OBJECT
public:
    explicit ExtendedSmallMessageDlg(QWidget *parent = nullptr);

private:
    void BuildChrome();
};
