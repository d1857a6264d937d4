#pragma once

#include "ui/MessageDialog.h"

#include "ui_ExtendedMediumMsg.h"

// A modal message with an OK button (see GlobalApp::ShowMediumMessage). The form's widgets are public:
// callers fill textEdit and read OkButton.
class ExtendedMediumMessageDlg : public MessageDialog, public Ui::ExtendedMediumMsg
{
    Q_OBJECT
public:
    explicit ExtendedMediumMessageDlg(QWidget *parent = nullptr);

private:
    void BuildChrome();
};
