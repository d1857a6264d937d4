#pragma once

#include "ui_ScanResultWin.h"

#include <QCoreApplication>

class MacSplitter;
class MyLeftTreeWidget;
class MyListWidget;
class MyRightTreeWidget;
class Browser;
class QAction;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSlider;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

// The widgets of the results window that its parts share (and the tests reach), with the form's
// own (the Recover button and the bottom strip). BuildWidgets makes them, in the window, when the
// window is made; Qt's parent chain owns them. The three hidden folder-tree stores are made and
// owned by the list modes. The title strip, the layouts and the splitter are the layout's alone.
//
// Widgets are made and touched in the GUI thread only.
class ResultsWidgets : public Ui::ScanResultWin
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    // The lists of the two panes.
    MyLeftTreeWidget *LeftTree = nullptr;
    MyRightTreeWidget *RightTree = nullptr;
    MyListWidget *ThumbList = nullptr;
    QAction *RecoverAction = nullptr;

    // Title and tool strip.
    QPushButton *MinimizeButton = nullptr;
    QPushButton *MaximizeButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QPushButton *BackButton = nullptr;
    QPushButton *MenuButton = nullptr;
    QLabel *MenuSeparatorLabel = nullptr;
    QPushButton *PreferencesButton = nullptr;
    QPushButton *AboutButton = nullptr;
    QPushButton *HelpButton = nullptr;
    QPushButton *ThumbViewButton = nullptr;
    QPushButton *ColumnViewButton = nullptr;
    QPushButton *DetailsViewButton = nullptr;
    QPushButton *CoverFlowViewButton = nullptr;
    QProgressBar *ExtractProgressBar = nullptr;
    QSlider *ThumbSizeSlider = nullptr;
    QLabel *ZoomOutLabel = nullptr;
    QLabel *ZoomInLabel = nullptr;

    // The list-mode strip above the folder tree, and the hidden stores of the modes' folder trees.
    QLabel *ListModeStripLabel = nullptr;
    QPushButton *NormalListButton = nullptr;
    QPushButton *FileListButton = nullptr;
    QPushButton *FilteredListButton = nullptr;
    QTreeWidget *NormalListStore = nullptr;
    QTreeWidget *FileListStore = nullptr;
    QTreeWidget *FilteredListStore = nullptr;

    // The drive panel.
    QLabel *DrivePictureLabel = nullptr;
    QLabel *DriveTextLabel = nullptr;
    QLabel *DriveInfoIconLabel = nullptr;
    QLabel *DriveInfoSpacerLabel = nullptr;
    QLabel *ScanSummaryLabel = nullptr;
    QPushButton *ShowInfoButton = nullptr;
    QPushButton *HideInfoButton = nullptr;

    // Panels of the right pane: the scan's preview and status while it runs, the results after.
    QVBoxLayout *RightPaneLayout = nullptr;
    QFrame *ScanPreviewFrame = nullptr;
    QFrame *ScanStatusFrame = nullptr;
    QFrame *ResultsFrame = nullptr;

    // The status area: seven caption/value pairs, in row order.
    QLabel *ProcessCaptionLabel = nullptr;
    QLabel *ProcessValueLabel = nullptr;
    QLabel *ProgressCaptionLabel = nullptr;
    QLabel *ProgressValueLabel = nullptr;
    QLabel *ItemsFoundCaptionLabel = nullptr;
    QLabel *ItemsFoundValueLabel = nullptr;
    QLabel *ElapsedCaptionLabel = nullptr;
    QLabel *ElapsedValueLabel = nullptr;
    QLabel *RemainingCaptionLabel = nullptr;
    QLabel *RemainingValueLabel = nullptr;
    QLabel *ScanTypeCaptionLabel = nullptr;
    QLabel *ScanTypeValueLabel = nullptr;
    QLabel *DriveInfoCaptionLabel = nullptr;
    QLabel *DriveInfoValueLabel = nullptr;
    QLabel *ScanInfoLabel = nullptr;
    QLabel *RunningPreviewLabel = nullptr;
    QPushButton *CancelScanButton = nullptr;
    QProgressBar *ScanProgressBar = nullptr;

    // The preview area and the cover flow's place.
    QLabel *PreviewStripLabel = nullptr;
    QFrame *PreviewFrame = nullptr;
    QLabel *PlayerHostLabel = nullptr;
    QLabel *PlayerTextLabel = nullptr;
    QLabel *PreviewLabel = nullptr;
    QLabel *ClickToPreviewLabel = nullptr;
    QLabel *ListClickToPreviewLabel = nullptr;
    QLabel *CoverFlowCaptionLabel = nullptr;
    // The cover flow's slides, above the details list in the cover-flow view.
    Browser *CoverFlow = nullptr;

    // The bottom strip.
    QLabel *MarkedSummaryLabel = nullptr;

protected:
    // Makes every widget above (the stores excepted) inside `window`, whose form has been set up,
    // and lays them out.
    void BuildWidgets(QMainWindow &window);

private:
    void BuildTitleAndToolBar(QMainWindow &window);
    void BuildDrivePanel();
    void BuildResultViews(QMainWindow &window);
    void BuildListModeStrip();
    void BuildScanStatusArea();
    void BuildInfoButtons();
    void BuildPreviewPane();
    void BuildBottomStrip();
    void BuildMainLayout(QMainWindow &window);
    void BuildScanStatusFrame();
    void ApplyPanelPalette();

    QLabel *TitleLeftLabel = nullptr;
    QLabel *TitleLogoLabel = nullptr;
    QLabel *TitleTextLabel = nullptr;
    QLabel *TitleButtonsLabel = nullptr;
    QGridLayout *ToolBarLayout = nullptr;
    QGridLayout *TitleBarLayout = nullptr;
    QHBoxLayout *BottomStripLayout = nullptr;
    MacSplitter *MainSplitter = nullptr;
};
