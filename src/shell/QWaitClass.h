#pragma once

#include "ui/WindowChrome.h"
#include "shell/QThreadDevicesLoad.h"

#include <QDialog>

class MainWindow;
class QLabel;
class QMouseEvent;
class QMovie;
class QResizeEvent;
class QTimer;

// The start-up dialog: fades in, preloads the drive list on a worker while an animation runs,
// fades out, and then creates the home window once.
class QWaitClass : public QDialog
{
    Q_OBJECT
public:
    explicit QWaitClass(QWidget *parent = nullptr);

    // The partner edition's registry key, as the program names it.
    static QString PartnerKeyPath();
    // A launcher name as it may be kept: a bare file name, else nothing.
    static QString BareLauncherName(const QString &value);

public slots:
    void OnTimerLoadSlot();
    void OnInitialize();
    void OnTimerSlot();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public:
    QLabel *label_3 = nullptr, *ProgressLabel = nullptr, *ProgressLabel_2 = nullptr, *CopyrightLabel = nullptr;
    QThreadDevicesLoad m_loader;
    MainWindow *m_pMainWindow = nullptr;
    QMovie *m_pMovie = nullptr;
    DragOffset m_dragOffset;
    QTimer *m_pFadeOutTimer = nullptr;
    QTimer *m_pFadeInTimer = nullptr;
    float m_fFadeOut = 0.0f;
    float m_fFadeIn = 0.0f;
};

// 1 once the home window exists.
extern uint8_t g_bMainWindowCreated;
