#pragma once

#include "ui/WindowChrome.h"

#include "ui_AdvanceSettingsDialog.h"

#include <QDialog>

#include <cstdint>

class FileListWidget;
class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class SelectRegionWidget;

// The "Advanced Settings" dialog: the file types a scan searches (FileListWidget) and the sector
// region it reads (SelectRegionWidget). One dialog exists; the home window makes it hidden at
// start-up and the task pages open it, application-modal but without a nested event loop. Leaving it
// by OK or by closing it validates the region when the region page is on and applies the file-type
// choice when the file-types page is on; the next scan or imaging reads what they wrote.
class AdvanceSettingsDlg : public QDialog, public Ui::AdvanceSettingsDialog
{
    Q_OBJECT
public:
    explicit AdvanceSettingsDlg(QWidget *parent = nullptr);

    // Opens the dialog before a scan (drive page, saved-scans page): both pages, the file types first.
    void OpenForScan(uint8_t fileSystemKind);
    // Opens the dialog before an imaging (imaging page): the region page alone, in its imaging wording.
    void OpenForImaging(uint8_t fileSystemKind);
    // The file-system kind the openings pass for the selected source: the family of its volume record
    // (FsFamilyCode) for a volume, the image of a volume or a volume inside an image, else
    // FsFamilyCode::None.
    static uint8_t SelectedSourceKind();

    void BuildFrame();
    void SetPages(bool fileTypesOn, bool regionOn, uint8_t fileSystemKind);
    void SetRegionOnlyLayout();
    void SetFullLayout();
    void SetLightPalette();
    void SetGreyPalette();

public slots:
    void OnOk();
    void OnAddHeaderPage();
    void OnFileListClicked();
    void OnSelectRegionClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Escape does not close the dialog and no button is the default: only OK and closing leave it.
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // What OK and closing share: the region, then the file types, as their pages are on.
    void applyPages();
    // Fixes the dialog and the outer frame to a size at factor 1.
    void fixSize(int width, int height);

public:
    DragOffset m_dragOffset;
    FileListWidget *m_pFileListWidget = nullptr;
    SelectRegionWidget *m_pSelectRegionWidget = nullptr;
    uint8_t m_nFileSystemKind = 0;
    QLabel *BottomSpacerLabel = nullptr;
    bool m_bFileTypesOn = false;
    bool m_bRegionOn = false;
    QLabel *m_pCornerIcon = nullptr;
    QLabel *TitleTextLabel = nullptr;
    QLabel *m_pBlankTitle[4] = {nullptr, nullptr, nullptr, nullptr};
    QFrame *OuterFrame = nullptr;
};
