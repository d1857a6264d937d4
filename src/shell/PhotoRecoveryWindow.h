#pragma once

#include "ui/FramelessPage.h"

#include <QPointer>

#include <cstdint>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRemovableRecovery;
class QTreeWidget;
class QTreeWidgetItem;
struct DriveEntry;

// The drive-selection page: the drive tree, the Photo, Audio and Video boxes, the advanced settings,
// and "Scan Now", which opens the results window on the chosen region.
class PhotoRecoveryWindow : public FramelessPage
{
    Q_OBJECT
public:
    explicit PhotoRecoveryWindow(QWidget *parent = nullptr);

    // ResetPage, RefreshDriveList and SelectDriveByName are invoked by name by the imaging windows,
    // which sit below the shell.
    Q_INVOKABLE void ResetPage();
    // Rebuilds the drive list (with the images of the imaging history and the last image made),
    // refills the tree and, unless told not to, offers a lone removable disk.
    Q_INVOKABLE void RefreshDriveList();
    void FillDriveTree();
    Q_INVOKABLE void SelectDriveByName(const QString &name);
    void CreateResultsWindow();

public slots:
    void OpenHelp();
    void OnThisPage();
    void OnPreferences();
    void OnPhotoChecked(bool checked);
    void OnAudioChecked(bool checked);
    void OnVideoChecked(bool checked);
    void OnRefreshDrive();
    void StartScanOnDrive();
    void OnSettings() {}
    void OnNext() {}
    void OnPhotoRecoveryHelp() {}
    void GetDriveForRecovery(QTreeWidgetItem *pItem, int nCol);
    void StartRecovery(QTreeWidgetItem *pItem, int nCol);
    void OnAdvanceSettingsShow();
    void StartScan();
    void OnStartScanClicked();
    void OnDrivesFocous();
    void OnSingleRemovableMedia();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetUpDriveTree();
    QTreeWidgetItem *addRow(QTreeWidgetItem *parent, const DriveEntry *entry, const QString &name,
                            const QString &icon, const QString &type, const QString &fs, const QString &size);

public:
    QPushButton *RefreshDriveButton = nullptr, *AdvanceSettingsButton = nullptr, *ScanNowButton = nullptr;
    QTreeWidget *DriveTreeWidget = nullptr;
    QLabel *TopDescLabel = nullptr, *ScanForLabel = nullptr;
    QCheckBox *PhotoCheckBox = nullptr, *AudioCheckBox = nullptr, *VideoCheckBox = nullptr;
    QFrame *BottomFrame = nullptr;
    int m_nRemovableCount = 0;
    QRemovableRecovery *m_pRemovableDlg = nullptr;
    // The results window this page made last.
    QPointer<QWidget> m_pResults;
};

extern PhotoRecoveryWindow *g_pPhotoRecoveryWindow;
