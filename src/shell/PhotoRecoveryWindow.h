#pragma once

#include "media/DriveListReload.h"
#include "ui/FramelessPage.h"

#include <QHash>
#include <QPointer>

#include <cstdint>
#include <memory>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QRemovableRecovery;
class QTreeWidget;
class RefreshingNotice;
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
    // Rebuilds the drive list (with the images of the imaging history and the last image made) off
    // the window's thread; once it is whole (OnDriveListRebuilt), swaps it in, refills the tree and, unless
    // told not to, offers a lone removable disk. Meanwhile the tree is empty, the page says "Refreshing
    // list..." and nothing starts from it or leaves it. A call while a rebuild is under way waits for
    // that one.
    Q_INVOKABLE void RefreshDriveList();
    // From RefreshDriveList() until the rebuilt list is in the tree.
    bool IsRefreshing() const { return m_bRefreshing; }
    void FillDriveTree();
    // Selects the row of that name; while the list is rebuilt, once it is in the tree.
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
    void OnDriveListRebuilt();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetUpDriveTree();
    // The page while its list is rebuilt, and again after.
    void ShowRefreshing(bool refreshing);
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
    RefreshingNotice *m_pRefreshingNotice = nullptr;

private:
    // What the rebuild says of the image made last when it refuses it: written on the rebuild's
    // thread, read once the list is swapped in. Shared with the rebuild, which may outlive the page.
    struct ImageRefusal
    {
        QString message;
        int lines = 0;
    };

    bool m_bRefreshing = false;
    QString m_pendingSelection; // asked for while the list was rebuilt
    std::shared_ptr<ImageRefusal> m_lastImageRefusal;
    // The trailers' sector counts of the images of the list, by path: those of the rebuild under
    // way (written on its thread, shared with it) and those of the list shown, which give an
    // image's range without a read on the window's thread.
    std::shared_ptr<QHash<QString, uint32_t>> m_rebuiltImageSectors;
    QHash<QString, uint32_t> m_imageSectors;
    // Last, so that it goes first: a page deleted while its list is rebuilt waits for the rebuild
    // before anything else of it is gone.
    DriveListReload m_reload;
};

extern PhotoRecoveryWindow *g_pPhotoRecoveryWindow;
