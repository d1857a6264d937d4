#pragma once

#include "ui/FramelessPage.h"

class CreateImageWindow;
class CustomButton;
class MyLabel;
class PhotoRecoveryWindow;
class QLabel;
class ResumeRecoveryWindow;

// The home window: three task buttons with a description line that follows the mouse, and the menu
// strip. It creates the objects that live for the whole run: the scanners, the pages and the
// settings windows.
class MainWindow : public FramelessPage
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    static QString DefaultDescription();
    static QString ImagingDescription();
    static QString ResumeDescription();

public slots:
    void OpenHelp();
    void OnThisPage();
    void OnStartScan();
    void OnCreateImageScan();
    void OnSavedScan();
    void OnDataRecoveryDesc();
    void OnCreateImageDesc();
    void OnResumeRecoveryDesc();
    void OnDataRecoveryLeaveDesc();
    void OnCreateImageLeaveDesc();
    void OnResumeRecoveryLeaveDesc();
    void OnPreferences();

public:
    QLabel *DescLabel = nullptr, *FirstLine = nullptr, *SecondLine = nullptr;
    CreateImageWindow *m_pCreateImageWindow = nullptr;
    CustomButton *m_pRecoverButton = nullptr, *m_pImageButton = nullptr, *m_pResumeButton = nullptr;
    MyLabel *m_pLogo = nullptr;
    ResumeRecoveryWindow *m_pResumeWindow = nullptr;

private:
    void reloadSignatures();
};

extern MainWindow *g_pMainWindow;
