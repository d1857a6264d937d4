/*
 * Builds the page where a disk or volume is picked for imaging. It shows a tree of removable
 * disks, volumes and physical disks built from the global drive list, with Refresh, Advanced
 * Settings and Continue buttons. Picking a row sets the global selected drive and, through the
 * scan-range setters, the scan range and region. Continue asks for a destination .img path and
 * checks its length, the image size limit, overlap with the source and free space. It then passes
 * the source and region bounds to the progress window, which replaces this page until going back
 * shows the page again. A refresh clears the tree and the selection, reloads the list, and refills
 * the tree only after the Rebuilt signal arrives and the new list is swapped in.
 */
#include "imaging/widgets/CreateImageWindow.h"

#include "imaging/ImageNames.h"
#include "imaging/ScanRange.h"
#include "imaging/widgets/ImageCreatingWindow.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "ui/DialogPlacement.h"
#include "ui/DriveSelection.h"
#include "ui/DriveTreeRows.h"
#include "ui/ShellServices.h"
#include "platform/LinuxDrives.h"
#include "platform/SameStorage.h"
#include "platform/SaveFiles.h"
#include "recovery/RecoveryStart.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/QPreferencesMainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>

// The save dialog is reached through this replaceable function object, so the chooser can be
// swapped out; by default it passes its arguments to ChooseSaveFileName unchanged.
std::function<QString(QWidget *, const QString &, const QString &, const QString &)> g_chooseImageFile =
    [](QWidget *parent, const QString &caption, const QString &suggested, const QString &filter) {
        return ChooseSaveFileName(parent, caption, suggested, filter);
    };

CreateImageWindow::CreateImageWindow(QWidget *parent)
    : FramelessPage(parent)
{
    // The form.
    setObjectName(QStringLiteral("CreateImageWindow"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    pal.setColor(QPalette::Base, QColor(240, 240, 240));
    setPalette(pal);
    setAutoFillBackground(true);
    // The form's widgets are first placed on this temporary host; the chrome layout built below
    // takes them over before the host is deleted.
    auto *central = new QWidget(this);
    setCentralWidget(central);
    RefreshDriveButton = FormWidget<QPushButton>(central, "RefreshDriveButton", 20, 460, 65, 21);
    RefreshDriveButton->setFont(FormFont("Segoe UI Semibold", 9));
    RefreshDriveButton->setText(tr("Refresh"));
    RefreshDriveButton->setToolTip(tr("Refresh Drive List"));
    // A two-stroke chord: Ctrl+S pressed twice.
    RefreshDriveButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+S, Ctrl+S")));
    RefreshDriveButton->setIcon(QIcon(QStringLiteral(":/images/Resources/RefreshDrive.png")));
    RefreshDriveButton->setCursor(Qt::PointingHandCursor);
    RefreshDriveButton->setFocusPolicy(Qt::NoFocus);
    RefreshDriveButton->setAutoDefault(true);
    RefreshDriveButton->setFlat(true);
    DriveTreeWidget = FormWidget<QTreeWidget>(central, "DriveTreeWidget", 15, 79, 813, 359);
    // Only the unscaled least size; it is replaced by the scaled size once scaling is done.
    DriveTreeWidget->setMinimumSize(813, 359);
    DriveTreeWidget->setFont(FormFont("Arial", 12));
    DriveTreeWidget->setFocusPolicy(Qt::StrongFocus);
    DriveTreeWidget->setAutoFillBackground(true);
    DriveTreeWidget->setFrameShape(QFrame::NoFrame);
    DriveTreeWidget->setAlternatingRowColors(true);
    QPalette tp = DriveTreeWidget->palette();
    tp.setColor(QPalette::AlternateBase, QColor(232, 232, 232));
    DriveTreeWidget->setPalette(tp);
    DriveTreeWidget->setTextElideMode(Qt::ElideMiddle);
    DriveTreeWidget->setRootIsDecorated(true);
    DriveTreeWidget->setColumnCount(5);
    AdvanceSettingsButton = FormWidget<QPushButton>(central, "AdvanceSettingsButton", 698, 456, 135, 31);
    QFont advancedFont = FormFont("Segoe UI Semibold", 9);
    advancedFont.setWeight(QFont::Normal);
    AdvanceSettingsButton->setFont(advancedFont);
    AdvanceSettingsButton->setText(tr(" Advanced Settings"));
    AdvanceSettingsButton->setToolTip(tr("Advanced Settings"));
    AdvanceSettingsButton->setIcon(QIcon(QStringLiteral(":/images/Resources/img_MainSettings.png")));
    AdvanceSettingsButton->setCursor(Qt::PointingHandCursor);
    AdvanceSettingsButton->setFocusPolicy(Qt::NoFocus);
    AdvanceSettingsButton->setFlat(true);
    TopDescLabel = FormWidget<QLabel>(central, "TopDescLabel", 20, 20, 811, 60);
    TopDescLabel->setFont(FormFont("Segoe UI Semibold 8", 10));
    TopDescLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TopDescLabel->setWordWrap(true);
    TopDescLabel->setText(
        QStringLiteral("<p style=\"color:#010101;\"><span style=\"font-size:12pt; "
                       "font-weight:700;\">%1</span><br/><span style=\"font-size:10pt;\">%2 "
                       "%3</span></p>")
            .arg(tr("Create Image"),
                 tr("Create an exact sector by sector replica of your complete drive or a "
                    "particular region of your drive. This image can be used"),
                 tr("any time to recover data and is useful in case your drive has developed bad "
                    "sectors.")));
    BottomFrame = FormBottomFrame(central);
    ContinueButton = FormWidget<QPushButton>(BottomFrame, "ContinueButton", 715, 10, 117, 32);
    ContinueButton->setFont(FormFont("Arial", 10, true));
    ContinueButton->setFocusPolicy(Qt::NoFocus);
    ContinueButton->setAutoDefault(true);

    // Scaling.
    const float f = ScreenFactor();
    setFixedSize(Scaled(850, f), Scaled(600, f));
    for (QWidget *w : {static_cast<QWidget *>(AdvanceSettingsButton), static_cast<QWidget *>(BottomFrame),
                       static_cast<QWidget *>(ContinueButton), static_cast<QWidget *>(DriveTreeWidget),
                       static_cast<QWidget *>(RefreshDriveButton), static_cast<QWidget *>(TopDescLabel)})
        ScaleFormGeometry(w, f);
    // The tree takes the form's size as its least and fills what the page's margins leave at any density.
    DriveTreeWidget->setMinimumSize(DriveTreeWidget->size());
    DriveTreeWidget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ScaleDriveButtonIcons(RefreshDriveButton, AdvanceSettingsButton, f);

    // Chrome.
    QGridLayout *outer = BuildPageChrome(true);
    ContinueButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_Continue")));
    FadeWhenDisabled(ContinueButton);
    // An empty style sheet means no picture styling was found, so the button gets a text caption
    // rather than staying blank.
    if (ContinueButton->styleSheet().isEmpty())
        ContinueButton->setText(tr("Continue"));
    // Continue stays off until GetDriveForRecovery accepts a row.
    ContinueButton->setEnabled(false);
    RefreshDriveButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    AdvanceSettingsButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    m_pRefreshingNotice = new RefreshingNotice(this);
    const DriveArea area{TopDescLabel,         Qt::Alignment(), DriveTreeWidget, RefreshDriveButton,
                         {AdvanceSettingsButton}, 60,           m_pRefreshingNotice};
    LayOutDriveArea(outer, area, BottomFrame);
    // Deleting the host also deletes any child still on it, so every widget kept must already be
    // in the layout built by BuildPageChrome and LayOutDriveArea.
    delete central;

    // Connections.
    connect(ContinueButton, &QPushButton::clicked, this, &CreateImageWindow::OnContinue);
    ConnectDriveArea(this);
    ConnectHelpAndPreferences(this);
    SetupDriveTree();

    CentreOnDesktop(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
}

void CreateImageWindow::SetupDriveTree()
{
    SetUpDriveTreeLook(DriveTreeWidget, 14);
    // The progress window is built once per page and kept hidden until Continue starts imaging.
    m_pImageCreatingWindow = new ImageCreatingWindow(nullptr);
    m_pImageCreatingWindow->hide();
    // Going back from the progress window calls OnThisPage, which shows this page again.
    connect(m_pImageCreatingWindow, &FramelessPage::OnGoBack, this, &CreateImageWindow::OnThisPage);
    // The progress window lives as long as the page; it has no parent of its own.
    connect(this, &QObject::destroyed, m_pImageCreatingWindow, &QObject::deleteLater);
    AdvanceSettingsButton->setEnabled(false);
    // Queued, so OnDriveListRebuilt runs from this page's event loop whichever thread emits
    // Rebuilt.
    connect(&m_reload, &DriveListReload::Rebuilt, this, &CreateImageWindow::OnDriveListRebuilt,
            Qt::QueuedConnection);
}

void CreateImageWindow::ResetButtons()
{
    AdvanceSettingsButton->setEnabled(false);
    ContinueButton->setEnabled(false);
}

void CreateImageWindow::RefreshDriveList()
{
    // A second refresh while one is running is dropped; m_bRefreshing is cleared only when
    // OnDriveListRebuilt calls ShowRefreshing(false).
    if (m_bRefreshing)
        return;
    ShowRefreshing(true);
    m_reload.Reload();
}

void CreateImageWindow::ShowRefreshing(bool refreshing)
{
    m_bRefreshing = refreshing;
    if (refreshing) {
        // The rebuilt list takes the place of this one when it is whole: no row and no selected
        // source may point into this one then.
        DriveTreeWidget->clear();
        g_pSelectedDrive = nullptr;
        AdvanceSettingsButton->setEnabled(false);
        ContinueButton->setEnabled(false);
    }
    // The tree and Refresh stay disabled for the whole reload, so no row can be picked and no
    // second reload started.
    DriveTreeWidget->setEnabled(!refreshing);
    RefreshDriveButton->setEnabled(!refreshing);
    // Another page would rebuild the list too, or read this one as it is swapped out.
    m_tools.back->setEnabled(!refreshing);
    m_pRefreshingNotice->Show(refreshing);
}

void CreateImageWindow::OnDriveListRebuilt()
{
    // The swap must come before FillDriveTree, which walks g_pDriveList; Continue and Advanced
    // Settings stay off until a row is picked.
    m_reload.SwapIn();
    ShowRefreshing(false);
    FillDriveTree();
}

void CreateImageWindow::FillDriveTree()
{
    const float f = ScreenFactor();
    DriveTreeWidget->clear();
    DriveTreeWidget->setIconSize(QSize(Scaled(25, f), Scaled(25, f)));
    // The first pass notes which kinds are present, so a group row is made only for those; the
    // second pass adds the entries under their groups.
    bool removable = false, volume = false, fixed = false;
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next) {
        removable |= e->Kind == RemovableDisk;
        volume |= e->Kind == Volume;
        fixed |= e->Kind == FixedDisk;
    }
    // A group pointer is null only when the list has no entry of that kind, so no case below adds
    // a row under a null group.
    QTreeWidgetItem *removableRow =
        removable ? AddDriveGroupRow(DriveTreeWidget, tr("Removable Disk")) : nullptr;
    QTreeWidgetItem *volumeRow = volume ? AddDriveGroupRow(DriveTreeWidget, tr("Local Disk")) : nullptr;
    QTreeWidgetItem *fixedRow = fixed ? AddDriveGroupRow(DriveTreeWidget, tr("Physical Disk")) : nullptr;

    const QString icon = QStringLiteral("img_Volume");
    int removableNumber = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        switch (e->Kind) {
        case RemovableDisk: {
            // The running number counts every removable disk of the list, as the drive page does.
            const int number = ++removableNumber;
            if (!DiskDetailOf(e))
                break;
            const QString name = NameRemovableDisk(e, number); // writes the size text too
            AddDriveEntryRow(removableRow, e, name, icon, tr("Removable Disk"), QStringLiteral("--"),
                             FieldText(e->SizeText, sizeof e->SizeText))
                ->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        case FixedDisk: {
            if (!DiskDetailOf(e))
                break;
            const QString name = NameFixedDisk(e);
            AddDriveEntryRow(fixedRow, e, name, icon, tr("Local Disk"), QStringLiteral("--"),
                             FieldText(e->SizeText, sizeof e->SizeText))
                ->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        case Volume: {
            const VolumeDetail *v = VolumeDetailOf(e);
            if (!v)
                break;
            const QString name = NameVolume(e);
            // Volumes show their file system name in the column where disks show "--".
            AddDriveEntryRow(volumeRow, e, name, icon, tr("Local Disk"), FieldText(v->FileSystemName),
                             FieldText(e->SizeText, sizeof e->SizeText))
                ->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        default:
            break; // optical drives and images are not imaged here
        }
    }
    // Only the group rows that were made are expanded.
    for (QTreeWidgetItem *h : {removableRow, volumeRow, fixedRow})
        if (h)
            h->setExpanded(true);
}

void CreateImageWindow::OnRefreshDrive()
{
    ContinueButton->setEnabled(false);
    RefreshDriveButton->setEnabled(false);
    AdvanceSettingsButton->setEnabled(false);
    // Refresh is enabled again once the rebuilt list is in the tree.
    RefreshDriveList();
}

void CreateImageWindow::GetDriveForRecovery(QTreeWidgetItem *pItem, int nCol)
{
    Q_UNUSED(nCol);
    // During a reload the tree is being replaced, and a click changes nothing.
    if (m_bRefreshing)
        return;
    // Image and optical mode, the selection and both buttons are cleared first, so any row that is
    // not a usable disk or volume leaves nothing selected.
    theApp.g_bImageMode = 0;
    theApp.g_bOpticalMedia = 0;
    g_pSelectedDrive = nullptr;
    AdvanceSettingsButton->setEnabled(false);
    ContinueButton->setEnabled(false);
    uint8_t id = 0;
    // A group row carries no id: it selects nothing, also when an entry has id 0.
    if (!DriveRowId(pItem, id))
        return;
    // The first entry with the row's id decides: a disk or volume with its detail becomes the
    // source and sets the range; any other kind, or one with no detail, ends the search with
    // nothing selected.
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (e->Id != id)
            continue;
        if ((e->Kind == FixedDisk || e->Kind == RemovableDisk) && DiskDetailOf(e)) {
            g_pSelectedDrive = e;
            SetScanRangeFromDisk();
        } else if (e->Kind == Volume && VolumeDetailOf(e)) {
            g_pSelectedDrive = e;
            SetScanRangeFromVolume();
        } else {
            return;
        }
        AdvanceSettingsButton->setEnabled(true);
        ContinueButton->setEnabled(true);
        return;
    }
}

void CreateImageWindow::StartRecovery(QTreeWidgetItem *pItem, int nCol)
{
    // Acts exactly as selecting the row does.
    GetDriveForRecovery(pItem, nCol);
}

void CreateImageWindow::StartScanOnDrive()
{
    QTreeWidgetItem *selected = nullptr;
    // Takes the first selected row in tree order.
    for (QTreeWidgetItemIterator it(DriveTreeWidget); *it && !selected; ++it)
        if ((*it)->isSelected())
            selected = *it;
    if (selected)
        GetDriveForRecovery(selected, 0);
    // The message shows when no row is selected, or when the row is not a usable source or a
    // reload is running, since g_pSelectedDrive is then null.
    if (!selected || !g_pSelectedDrive)
        theApp.ShowSmallMessage(tr("No disk selected! Please select a disk to continue."), 0);
}

void CreateImageWindow::OnDrivesFocous()
{
    // Only the tree's highlight is cleared; g_pSelectedDrive and the buttons stay as they were.
    for (QTreeWidgetItem *item : DriveTreeWidget->selectedItems())
        item->setSelected(false);
}

void CreateImageWindow::OnContinue()
{
    DriveEntry *source = g_pSelectedDrive;
    if (!source || m_bRefreshing)
        return;
    // The suggested file sits in the user's desktop folder, named from the source and the imaging
    // clock and locale.
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                              QLatin1Char('/') +
                              SuggestedImageName(*source, g_imagingClock(), g_imagingLocale());
    QString path =
        g_chooseImageFile(this, tr("Creating Media Image to Save"), suggested, QStringLiteral("(*.img)"))
            .trimmed();
    // A cancelled dialog gives an empty path, and a path ending in a separator has an empty file
    // name; either way nothing changes.
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty())
        return;
    path = WithImageExtension(path);
    // The length is checked after WithImageExtension, so it measures the path as it will be
    // created.
    if (path.size() > kMaxImagePathLength) {
        theApp.ShowMediumMessage(tr("Exceeded limit of file name or file location."),
                                 tr("Please use short file name or file location to create image."));
        return;
    }
    // The region is imaged, not the whole source; e.g. start 2048 and end 1026048 give 1,024,000
    // sectors, and an end at or below start gives zero.
    const uint64_t start = theApp.g_nRegionStart, end = theApp.g_nRegionEnd;
    const uint64_t sectors = end > start ? end - start : 0;
    const uint32_t sectorSize = source->Kind == OpticalDrive ? 2048 : 512;
    if (sectors > MaxImageSectors(sectorSize)) {
        // Each refusal after the dialog clears g_bImagingRequested, which is set again only when
        // imaging starts below.
        g_bImagingRequested = 0;
        theApp.ShowMediumMessage(tr("The region is too large for one image."),
                                 tr("An image holds at most 4,294,967,295 sectors of 512 bytes (2 TiB). "
                                    "Choose a smaller region in Advanced Settings."));
        return;
    }
    if (!CheckImageDestination(path, source, sectors)) {
        g_bImagingRequested = 0;
        return;
    }
    // g_bStop is cleared before StartImaging, so a stop set earlier is not seen by this run; the
    // region bounds go over as decimal strings.
    hide();
    m_pImageCreatingWindow->show();
    theApp.g_bStop = 0;
    g_bImagingRequested = 1;
    m_pImageCreatingWindow->StartImaging(source, path, QString::number(start), QString::number(end));
}

bool CreateImageWindow::CheckImageDestination(const QString &path, const DriveEntry *source,
                                              uint64_t sectorCount)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString sourceItem = SourceItemOf(source);
    const DriveRoots roots = LinuxDrives::Roots();
    // The folder's storage, and the file itself: a path naming the source's own node or image file
    // would be emptied by the create.
    if (!sourceItem.isEmpty() &&
        (DestinationOnSource(folder, sourceItem, roots) || SourceStorageItem(path) == sourceItem)) {
        theApp.ShowSmallMessage(
            tr("Source and destination volume are same. Please select another location as destination."), 2);
        return false;
    }
    const uint32_t sectorSize = source && source->Kind == OpticalDrive ? 2048 : 512;
    // The byte count saturates instead of overflowing: 1,000,000 sectors of 512 need 512,000,000
    // bytes, and a count above UINT64_MAX / 512 asks for UINT64_MAX, which no free space meets.
    const uint64_t needed = sectorCount > UINT64_MAX / sectorSize ? UINT64_MAX : sectorCount * sectorSize;
    if (FreeBytesAt(folder) < needed) {
        theApp.ShowSmallMessage(tr("Not Enough Space Available"), 0);
        return false;
    }
    return true;
}

void CreateImageWindow::OnAdvanceSettingsShow()
{
    if (!g_pSelectedDrive)
        return;
    uint8_t family = FsFamilyCode::None;
    const uint8_t kind = g_pSelectedDrive->Kind;
    // Only volume kinds with their detail pass a file system family; disks and all other kinds get
    // FsFamilyCode::None.
    if (kind == Volume || kind == VolumeImage || kind == ImageVolume)
        if (const VolumeDetail *v = VolumeDetailOf(g_pSelectedDrive))
            family = v->FsFamily;
    ShowRegionSettings(family);
}

void CreateImageWindow::ShowRegionSettings(uint8_t fileSystemFamily)
{
    auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings);
    // Nothing opens when the app's settings object is null or not an AdvanceSettingsDlg.
    if (!settings)
        return;
    settings->OpenForImaging(fileSystemFamily);
}

void CreateImageWindow::OnThisPage()
{
    show();
}

void CreateImageWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::Imaging);
}

void CreateImageWindow::OnPreferences()
{
    // Preferences do not open while the app is busy.
    if (theApp.g_bBusy)
        return;
    QPreferencesMainWindow::ShowOnGeneralPage(theApp.g_pPreferencesWindow);
}

void CreateImageWindow::keyPressEvent(QKeyEvent *event)
{
    // Every key press goes to LeaveEscapeToWindow; the base keyPressEvent is not called here.
    LeaveEscapeToWindow(event);
}
