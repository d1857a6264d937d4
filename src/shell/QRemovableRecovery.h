#pragma once

#include "ui/WindowChrome.h"

#include <QDialog>

class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;

// Offers the one removable disk of the drive list: its name and size, "Scan Now", and a link to the
// complete list.
class QRemovableRecovery : public QDialog
{
    Q_OBJECT
public:
    explicit QRemovableRecovery(QWidget *parent = nullptr);

signals:
    void StartRecovery();
    void ShowAllDrives();

public slots:
    void OnStartScan();
    void OnShowDrives();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public:
    QLabel *PixmapLabel = nullptr, *DriveNameLabel = nullptr, *label_2 = nullptr, *label_3 = nullptr;
    QPushButton *ShowDrivesButton = nullptr, *m_pStartScanButton = nullptr;
    DragOffset m_dragOffset;
};
