#pragma once

#include "resume/PageReads.h"
#include "resume/QThreadLoad.h"
#include "ui/FramelessPage.h"

#include "ui_ResumeRecoveryWindow.h"

#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QMovie;
class QTreeWidgetItem;
class QVBoxLayout;
struct ListedImage;
struct ListedScan;
struct PickedImage;
struct SavedFileListing;
struct VolumeDetail;

// The open-file dialog of "Add Files" (parent, caption, starting folder); tests answer it.
extern std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>
    g_chooseSavedScanFile;

// What a row of the two lists stands for; its number is the text of the row's hidden column 3.
namespace RowKind {
constexpr int ScanInfo = 5;    // a scan-information file
constexpr int VolumeImage = 6; // the image of a volume
constexpr int DiskImage = 7;   // the image of a fixed or removable disk
constexpr int ImageVolume = 8; // a volume inside a disk image, a child of its image's row
} // namespace RowKind
// The row kind of an image whose trailer gives `imageKind`; 0 for an image the lists do not show.
int RowKindOfImage(uint8_t imageKind);

// The columns of a row after its name (column 0): a volume's first sector, the size, the kind, the
// path and a volume's file system; the sector, kind and path are hidden.
constexpr int kSectorColumn = 1, kSizeColumn = 2, kKindColumn = 3, kPathColumn = 4, kFsColumn = 5;

// The height of each list before scaling, and the size of the two groups as they are shown.
constexpr int g_nFileListHeight = 160;
extern int g_nListAreaWidth;
extern int g_nListAreaHeight;
// A resume of the selected scan-information file waits for the drive list to be rebuilt.
extern uint8_t g_bResumePending;

// The lists of the page: Space and the right mouse button change nothing in them.
class MyCustomTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// The saved-scans page: the disk images the program made (with the volumes inside disk images) and
// the scan-information files it saved, the details of the selected one, and Continue, which scans
// the selected image or resumes the selected scan once the drive list has been rebuilt.
class ResumeRecoveryWindow : public FramelessPage, public Ui::ResumeRecoveryWindow
{
    Q_OBJECT
public:
    explicit ResumeRecoveryWindow(QWidget *parent = nullptr);
    ~ResumeRecoveryWindow() override;

    // Called by the home window before it shows the page.
    void RefreshLists();
    void ResetPage();

    void OpenImageGroup();
    void CloseBothGroups();
    void LoadLists();
    bool IsListed(const QString &path) const;
    void ClearImageSelection();
    void ClearSavedScanSelection();
    // Picks `row` of `list` alone, as a click on it would, opening its group where it is closed.
    void PickRow(MyCustomTreeWidget *list, QTreeWidgetItem *row);
    void EndRefresh();
    // Fills the display names and size texts of the rebuilt drive list, which the source match reads.
    void FillDriveTexts();
    // The header check of a scan-information file; stores its save date and source name. Says so
    // when an existing file cannot be opened.
    bool ReadScanInfoHeader(const QString &path);
    // A picked image or volume of an image is read off the window's thread; the page is busy until
    // it is selected as the source or refused. False when nothing was asked.
    bool SelectImage(const QString &path);
    bool SelectImageVolume(const QString &path, qint64 firstSector);
    void ShowScanDetails(const QString &path);
    // Adds the volume rows of the disk-image row of `path`.
    void ListImageVolumes(const QString &path, const std::vector<VolumeDetail> &volumes);

public slots:
    void OpenHelp();
    void OnItemDoubleClicked(QTreeWidgetItem *item, int column);
    void ShowInfo();
    void OnThisPage();
    void OnRefreshingList();
    void OnRefreshedShow();
    // The end of the check of the selected scan's source: the resume of `path` starts when `found`.
    void OnSourceChecked(const QString &path, bool found);
    void OnImageButtonClicked();
    void OnSavedScanButtonClicked();
    void OnContinue();
    void OnImageClicked(QTreeWidgetItem *item, int column);
    void OnSaveScanClicked(QTreeWidgetItem *item, int column);
    void OnNotValidFile();
    bool AlreadyAdded(const QString &strImageFileName) const;
    void OnDefault();
    void OnRemove();
    void OnAdd();
    bool OpenImageForScan(const QString &strFileName);
    void OnHintForConnectDrive(const QString &strHint);
    // A medium of the saved source's place, size and name is connected, but not the scanned one.
    void OnHintForOtherMedium(const QString &strHint);
    void OnErrorInFile(const QString &text);
    void OnPreferences();
    void OnPhotoChecked(bool bChecked);
    void OnAudioChecked(bool bChecked);
    void OnVideoChecked(bool bChecked);
    void OnAdvanceSettingsShow();
    QString SizeOfDrive(long long size) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildPage();
    // The parts BuildPage makes: the two groups with their lists in the list area, the details
    // panel, and the body of the page below the chrome.
    void BuildListArea();
    void BuildDetailsPanel();
    QVBoxLayout *LayOutBody();
    void StyleListButtons();
    void ConnectSignals();
    void SetUpList(MyCustomTreeWidget *list, int columns);
    QTreeWidgetItem *AddFileRow(MyCustomTreeWidget *list, const QString &path, int kind);
    void ToggleGroup(QPushButton *button, QTreeWidget *list);
    void ResizeListArea();
    void ClearDetails();
    void SetDetailValue(QLabel *label, const QString &text);
    void ShowTypeRow(bool visible);
    void SetNothingSelected();
    void SetListsSelectable(bool selectable);
    void CreateResultsWindow();
    // The hint of a source that is not connected as the scan saved it: a heading, a text and the
    // saved source's name.
    void ShowSourceHint(const QString &heading, const QString &body, const QString &source);
    QString LoadingMoviePath() const;
    // The page's look while the drive list is rebuilt or an image is read: nothing to click but the
    // window's own frame, the lists taking no selection of their own.
    void ShowBusy();
    void HideBusy();
    // Reads `read` apart (PageReads) and shows the page busy until `land` has run.
    void AskRead(PageReads::Read read, PageReads::Land land);
    // The first and last steps of every `land`: the page usable again (unless the drive list is
    // still rebuilt), then a row picked and a Continue asked for meanwhile taken up.
    void BeginLanding();
    void EndLanding();
    void ShowListing(const SavedFileListing &listing);
    void ShowAddedImage(const QString &path, const ListedImage &image);
    // Makes the picked image (`firstSector` < 0) or volume the source, from what its read built.
    void ShowPickedImage(const QString &path, int kind, qint64 firstSector, PickedImage &picked);
    bool TakeScanInfoHeader(const ListedScan &scan);
    // From the start of a reload of the drive list until the page has handled its end (for a resume,
    // until the check of its source has ended), and while an image is read: the lists are reloaded
    // or the selection made after it, so a row clicked meanwhile is kept by what it names (KeepPick)
    // and selected again then (TakePick).
    bool Reloading() const { return m_bReloadUnderWay || m_ThreadLoad.isRunning() || m_reads.Busy(); }
    void StartReload();
    void KeepPick(QTreeWidgetItem *item);
    void TakePick();
    // The first selected row of a list, in the order of its selection.
    static QTreeWidgetItem *FirstSelected(QTreeWidget *list);

public:
    MyCustomTreeWidget *ImageTreeWidget = nullptr;
    MyCustomTreeWidget *SavedScanTreeWidget = nullptr;
    QLabel *ListAreaLabel = nullptr;
    QLabel *DetailsTitleLabel = nullptr;
    QLabel *DetailsCaptionLabel1 = nullptr, *DetailsCaptionLabel2 = nullptr, *DetailsCaptionLabel3 = nullptr;
    QLabel *DetailsValueLabel1 = nullptr, *DetailsValueLabel2 = nullptr, *DetailsValueLabel3 = nullptr;

    QThreadLoad m_ThreadLoad;
    // The reads of images: the lists' files and volumes, a picked image, an added one.
    PageReads m_reads;
    int m_nSelectedKind = 0;
    QStringList m_ListedFiles;
    QString m_strSelectedFile;
    QMovie *m_pLoadingMovie = nullptr;
    // The results window this page made last.
    QPointer<QWidget> m_pResults;

private:
    bool m_bReloadUnderWay = false;
    // The first sector of the selected volume row ("" for a file row), beside m_strSelectedFile.
    QString m_strSelectedSector;
    // The row picked while the drive list was reloaded: its path, kind and first sector.
    QString m_pickPath, m_pickSector;
    int m_pickKind = 0;
    // Continue was asked for while an image was read: it goes on once the read has been handled.
    bool m_bContinueAfterRead = false;
};
