#pragma once

#include "media/DriveListReload.h"
#include "ui/FramelessPage.h"

#include <cstdint>
#include <functional>

class ImageCreatingWindow;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RefreshingNotice;
struct DriveEntry;

// The save dialog that asks for the image file (parent, caption, suggested path, filter); it asks
// before an existing file is replaced. Tests answer it instead of the user.
extern std::function<QString(QWidget *parent, const QString &caption, const QString &suggested,
                             const QString &filter)>
    g_chooseImageFile;

// The imaging page: the disks and volumes that can be imaged, the region, and Continue, which asks
// for the image file, checks it and hands everything to the imaging progress window.
class CreateImageWindow : public FramelessPage
{
    Q_OBJECT
public:
    explicit CreateImageWindow(QWidget *parent = nullptr);

    // Disables Advanced Settings and Continue until a drive is picked.
    void ResetButtons();
    // Rebuilds the drive list from the machine off the window's thread and refills the tree once it
    // is whole (OnDriveListRebuilt); meanwhile the tree is empty, the page says "Refreshing list..."
    // and nothing starts from it or leaves it. A call while a rebuild is under way waits for that one.
    void RefreshDriveList();
    // From RefreshDriveList() until the rebuilt list is in the tree.
    bool IsRefreshing() const { return m_bRefreshing; }
    void FillDriveTree();
    // Whether the image at `path` may be written for `source`: not on the storage the source is
    // (its volume, a partition of its disk, a loop device over it, the source file itself) and with
    // room for `sectorCount` sectors. Shows the refusal's message.
    bool CheckImageDestination(const QString &path, const DriveEntry *source, uint64_t sectorCount);

    ImageCreatingWindow *ProgressWindow() const { return m_pImageCreatingWindow; }

public slots:
    void OnContinue();
    void OnAdvanceSettingsShow();
    void OnRefreshDrive();
    void GetDriveForRecovery(QTreeWidgetItem *pItem, int nCol);
    void StartRecovery(QTreeWidgetItem *pItem, int nCol);
    void StartScanOnDrive();
    void OnDrivesFocous();
    void OpenHelp();
    void OnPreferences();
    // Shown again after an imaging that left no image.
    void OnThisPage();
    void OnDriveListRebuilt();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetupDriveTree();
    // Opens the settings dialog with its region page alone.
    void ShowRegionSettings(uint8_t fileSystemFamily);
    // The page while its list is rebuilt, and again after.
    void ShowRefreshing(bool refreshing);

public:
    QPushButton *RefreshDriveButton = nullptr, *AdvanceSettingsButton = nullptr, *ContinueButton = nullptr;
    QTreeWidget *DriveTreeWidget = nullptr;
    QLabel *TopDescLabel = nullptr;
    QFrame *BottomFrame = nullptr;
    RefreshingNotice *m_pRefreshingNotice = nullptr;

private:
    ImageCreatingWindow *m_pImageCreatingWindow = nullptr;
    bool m_bRefreshing = false;
    // Last, so that it goes first: a page deleted while its list is rebuilt waits for the rebuild
    // before anything else of it is gone.
    DriveListReload m_reload;
};
