/*
 * Builds the drive-selection page, rebuilds and shows the drive list, and turns a chosen row into
 * the scan source. The form is placed at fixed pixel positions, scaled by the screen factor and
 * moved into the page chrome. RefreshDriveList rebuilds the global drive list on the reload's
 * thread, adding image files from the imaging history. OnDriveListRebuilt then swaps that list in,
 * refills the tree, reports a refused last image and may offer a lone removable disk. A row click
 * sets g_pSelectedDrive, the app's image and optical flags and the scan range, and StartScan hides
 * the page and runs the region scan in a fresh results window.
 */
#include "shell/PhotoRecoveryWindow.h"

#include "imaging/ScanRange.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "ui/DriveSelection.h"
#include "ui/DriveTreeRows.h"
#include "ui/ResultsWindowLink.h"
#include "ui/ScanStartPage.h"
#include "ui/WindowChrome.h"
#include "ui/ShellServices.h"
#include "results/ResultViews.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/QPreferencesMainWindow.h"
#include "shell/QRemovableRecovery.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>

#include <utility>

PhotoRecoveryWindow *g_pPhotoRecoveryWindow = nullptr;

namespace {

// True for the four image-file kinds that share the "Image File" heading; ImageVolume is not one
// of them, so an image's volumes alone never make that heading appear.
bool isImageKind(uint8_t kind)
{
    return kind == FixedDiskImage || kind == RemovableDiskImage || kind == OpticalImage ||
           kind == VolumeImage;
}

} // namespace

PhotoRecoveryWindow::PhotoRecoveryWindow(QWidget *parent)
    : FramelessPage(parent)
{
    // The form.
    setObjectName(QStringLiteral("PhotoRecoveryWindow"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(pal);
    auto *central = new QWidget(this);
    setCentralWidget(central);
    // These rectangles are form coordinates before scaling; the scaling step below resizes every
    // widget placed here.
    RefreshDriveButton = FormWidget<QPushButton>(central, "RefreshDriveButton", 20, 460, 68, 21);
    RefreshDriveButton->setFont(FormFont("Segoe UI Semibold", 9));
    RefreshDriveButton->setText(tr("Refresh"));
    RefreshDriveButton->setToolTip(tr("Refresh Drive List"));
    RefreshDriveButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+S, Ctrl+S")));
    RefreshDriveButton->setIcon(QIcon(QStringLiteral(":/images/Resources/RefreshDrive.png")));
    RefreshDriveButton->setFocusPolicy(Qt::NoFocus);
    RefreshDriveButton->setCursor(Qt::PointingHandCursor);
    DriveTreeWidget = FormWidget<QTreeWidget>(central, "DriveTreeWidget", 15, 79, 813, 359);
    DriveTreeWidget->setFont(FormFont("Arial", 12));
    DriveTreeWidget->setAlternatingRowColors(true);
    QPalette tp = DriveTreeWidget->palette();
    tp.setColor(QPalette::AlternateBase, QColor(232, 232, 232));
    DriveTreeWidget->setPalette(tp);
    DriveTreeWidget->setAutoFillBackground(true);
    DriveTreeWidget->setFrameShape(QFrame::NoFrame);
    DriveTreeWidget->setRootIsDecorated(true);
    DriveTreeWidget->setColumnCount(5);
    DriveTreeWidget->setFocusPolicy(Qt::StrongFocus);
    AdvanceSettingsButton = FormWidget<QPushButton>(central, "AdvanceSettingsButton", 699, 456, 135, 31);
    AdvanceSettingsButton->setFont(FormFont("Segoe UI Semibold", 9));
    AdvanceSettingsButton->setText(tr(" Advanced Settings"));
    AdvanceSettingsButton->setToolTip(tr("Advanced Settings"));
    AdvanceSettingsButton->setIcon(QIcon(QStringLiteral(":/images/Resources/img_MainSettings.png")));
    AdvanceSettingsButton->setFocusPolicy(Qt::NoFocus);
    AdvanceSettingsButton->setCursor(Qt::PointingHandCursor);
    TopDescLabel = FormWidget<QLabel>(central, "TopDescLabel", 17, 20, 811, 50);
    TopDescLabel->setFont(FormFont("Segoe UI", 12));
    TopDescLabel->setWordWrap(true);
    // The 34 no-break spaces indent the first line; plain spaces would collapse to one in rich
    // text.
    TopDescLabel->setText(QStringLiteral("<p style=\"color:#010101;\"><b>%1%2</b>%3<b>%4</b>%5 %6</p>")
                              .arg(QString(34, QChar(0xA0)), tr("Select Storage Media"), tr(" and Click on "),
                                   tr("'Scan Now'"), tr(" to"), tr("Begin Recovery Process.")));
    ScanForLabel = FormWidget<QLabel>(central, "ScanForLabel", 436, 461, 51, 20);
    ScanForLabel->setText(tr("Scan For"));
    PhotoCheckBox = FormWidget<QCheckBox>(central, "PhotoCheckBox", 495, 462, 60, 17);
    PhotoCheckBox->setText(tr("Photo"));
    AudioCheckBox = FormWidget<QCheckBox>(central, "AudioCheckBox", 560, 462, 60, 17);
    AudioCheckBox->setText(tr("Audio"));
    VideoCheckBox = FormWidget<QCheckBox>(central, "VideoCheckBox", 630, 462, 72, 17);
    VideoCheckBox->setText(tr("Video"));
    // The caption and the three boxes share one font and caption colours, so the row of controls
    // looks alike.
    for (QWidget *w : {static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
                       static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox)}) {
        w->setFont(FormFont("Segoe UI Semibold", 9));
        SetCaptionColours(w);
    }
    BottomFrame = FormBottomFrame(central);
    ScanNowButton = FormWidget<QPushButton>(BottomFrame, "ScanNowButton", 715, 10, 117, 32);
    ScanNowButton->setFont(FormFont("Arial", 10, true));
    ScanNowButton->setFocusPolicy(Qt::NoFocus);

    // Scaling.
    const float f = ScreenFactor();
    setFixedSize(Scaled(850, f), Scaled(600, f));
    for (QWidget *w : {static_cast<QWidget *>(RefreshDriveButton), static_cast<QWidget *>(DriveTreeWidget),
                       static_cast<QWidget *>(AdvanceSettingsButton), static_cast<QWidget *>(TopDescLabel),
                       static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
                       static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox),
                       static_cast<QWidget *>(BottomFrame), static_cast<QWidget *>(ScanNowButton)})
        ScaleFormGeometry(w, f);
    ScaleDriveButtonIcons(RefreshDriveButton, AdvanceSettingsButton, f);

    // Chrome.
    QGridLayout *outer = BuildPageChrome(true);
    // All three groups start checked, so a scan covers photo, audio and video unless the user
    // clears a box.
    for (QCheckBox *box : {PhotoCheckBox, AudioCheckBox, VideoCheckBox}) {
        box->setStyleSheet(TypeBoxSheet(f));
        box->setChecked(true);
    }
    RefreshDriveButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    AdvanceSettingsButton->setStyleSheet(QStringLiteral("QPushButton{border:none;margin:0px;padding:0px;}"));
    ScanNowButton->setStyleSheet(SamePictureSheet(f, QStringLiteral("img_ScanNow")));
    FadeWhenDisabled(ScanNowButton);
    // The form leaves 8 pixels between "Scan For" and the first box; the layout keeps them.
    ScanForLabel->setContentsMargins(0, 0, Scaled(8, f), 0);
    // Where the program's font draws a text a little wider than the form allows (" Advanced
    // Settings" at 120 DPI), the widget takes the width its text needs; the layout keeps the row
    // aligned right.
    for (QWidget *w :
         {static_cast<QWidget *>(ScanForLabel), static_cast<QWidget *>(PhotoCheckBox),
          static_cast<QWidget *>(AudioCheckBox), static_cast<QWidget *>(VideoCheckBox),
          static_cast<QWidget *>(RefreshDriveButton), static_cast<QWidget *>(AdvanceSettingsButton)})
        if (w->sizeHint().width() > w->width())
            w->setFixedWidth(w->sizeHint().width());
    // Without a picture sheet the button would have nothing on it, so the text labels it.
    if (ScanNowButton->styleSheet().isEmpty())
        ScanNowButton->setText(tr("Scan Now"));
    ScanNowButton->setEnabled(true);

    const QList<QWidget *> controls{ScanForLabel, PhotoCheckBox, AudioCheckBox, VideoCheckBox,
                                    AdvanceSettingsButton};
    // The notice must exist before LayOutDriveArea, which places it in the drive area.
    m_pRefreshingNotice = new RefreshingNotice(this);
    LayOutDriveArea(outer,
                    {TopDescLabel, Qt::AlignLeft, DriveTreeWidget, RefreshDriveButton, controls,
                     Scaled(60, f), m_pRefreshingNotice},
                    BottomFrame);
    // Qt deletes a widget's children along with it, so this comes after LayOutDriveArea; any form
    // widget still a child of central at this point would be deleted too.
    delete central;

    // Connections.
    ConnectDriveArea(this);
    connect(ScanNowButton, &QPushButton::clicked, this, &PhotoRecoveryWindow::StartScanOnDrive);
    ConnectTypeBoxes(this);
    ConnectHelpAndPreferences(this);
    SetUpDriveTree();

    CentreOnDesktop(this);
    // Set before the page is first shown: in Qt, changing the flags of a visible widget hides it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(tr("Quarvel Dromlet Photo Recovery"));
}

void PhotoRecoveryWindow::SetUpDriveTree()
{
    SetUpDriveTreeLook(DriveTreeWidget, 19);

    // Made once and kept hidden; OnSingleRemovableMedia fills it and runs it each time one
    // removable disk is found.
    m_pRemovableDlg = new QRemovableRecovery(this);
    m_pRemovableDlg->hide();
    // Stays disabled until a row that is a source is chosen.
    AdvanceSettingsButton->setEnabled(false);
    // The dialog's "Scan Now" goes straight to StartScan with the drive OnSingleRemovableMedia
    // already selected; "view all" only clears the tree's selection.
    connect(m_pRemovableDlg, &QRemovableRecovery::StartRecovery, this,
            &PhotoRecoveryWindow::OnStartScanClicked);
    connect(m_pRemovableDlg, &QRemovableRecovery::ShowAllDrives, this, &PhotoRecoveryWindow::OnDrivesFocous);
    // Queued, so OnDriveListRebuilt always runs from the window's event loop after the emitting
    // call has returned, whichever thread emits Rebuilt.
    connect(&m_reload, &DriveListReload::Rebuilt, this, &PhotoRecoveryWindow::OnDriveListRebuilt,
            Qt::QueuedConnection);
}

// Returns the page to its first state: Advanced Settings disabled and all three groups checked.
void PhotoRecoveryWindow::ResetPage()
{
    AdvanceSettingsButton->setEnabled(false);
    for (QCheckBox *box : {PhotoCheckBox, AudioCheckBox, VideoCheckBox})
        box->setCheckState(Qt::Checked);
}

void PhotoRecoveryWindow::RefreshDriveList()
{
    // A call during a rebuild returns at once and is not queued; the rebuild already under way
    // supplies the list.
    if (m_bRefreshing)
        return;
    // The images made here, in this run and earlier ones (the history the saved-scans page lists),
    // each once. Only the image made last has its refusal told: a file of the history that was
    // deleted or overwritten since is simply no longer offered.
    const QString lastImage = theApp.g_strImageDestPath;
    // Empty and repeated paths are dropped and order is kept. For example, a history of a, "", a,
    // b with last image c gives a, b, c; with last image b it gives a, b.
    QStringList images;
    for (const QString &path : ReadHistory(UserSettingsKey::Imaging))
        if (!path.isEmpty() && !images.contains(path))
            images << path;
    if (!lastImage.isEmpty() && !images.contains(lastImage))
        images << lastImage;
    // Each rebuild gets a fresh refusal and sector map. The lambda holds its own references, so it
    // can write them even if the page is gone, while the members let OnDriveListRebuilt read this
    // rebuild's results.
    auto refusal = std::make_shared<ImageRefusal>();
    m_lastImageRefusal = refusal;
    auto sectors = std::make_shared<QHash<QString, uint32_t>>();
    m_rebuiltImageSectors = sectors;
    // The tree is emptied and the selection dropped before the reload starts, so nothing on the
    // page points into the list being replaced.
    ShowRefreshing(true);
    // The images are added on the rebuild's thread: an image file may lie on a slow disk.
    m_reload.Reload([images, lastImage, refusal, sectors](DriveLists &into) {
        // A path that is no longer a file is skipped silently, even the last image.
        for (const QString &image : images) {
            if (!QFileInfo(image).isFile())
                continue;
            QString message;
            int lines = 0;
            uint32_t count = 0;
            // Only an image that was added keeps its sector count. A refusal is kept only for the
            // last image and only when it comes with a message, so a refused history image just
            // has no row.
            const ImageFileCheck result = AddImageFileEntry(into, image, &message, &lines, &count);
            if (result == ImageFileCheck::Added)
                sectors->insert(image, count);
            if (image == lastImage && result != ImageFileCheck::Added && !message.isEmpty())
                *refusal = ImageRefusal{message, lines};
        }
    });
}

void PhotoRecoveryWindow::ShowRefreshing(bool refreshing)
{
    m_bRefreshing = refreshing;
    if (refreshing) {
        // The rebuilt list takes the place of this one when it is whole: no row and no selected
        // source may point into this one then.
        DriveTreeWidget->clear();
        g_pSelectedDrive = nullptr;
        AdvanceSettingsButton->setEnabled(false);
    }
    DriveTreeWidget->setEnabled(!refreshing);
    RefreshDriveButton->setEnabled(!refreshing);
    ScanNowButton->setEnabled(!refreshing);
    // Another page would rebuild the list too, or read this one as it is swapped out.
    m_tools.back->setEnabled(!refreshing);
    m_pRefreshingNotice->Show(refreshing);
}

void PhotoRecoveryWindow::OnDriveListRebuilt()
{
    // Swapped in first, so the tree, the selection and the removable offer all read the new list.
    m_reload.SwapIn();
    // std::exchange takes the map and clears the member; if no map is pending, the counts already
    // shown are kept.
    if (const std::shared_ptr<QHash<QString, uint32_t>> sectors =
            std::exchange(m_rebuiltImageSectors, nullptr))
        m_imageSectors = *sectors;
    // This must come before FillDriveTree and SelectDriveByName: while m_bRefreshing is true,
    // SelectDriveByName would only store the name again and GetDriveForRecovery would return.
    ShowRefreshing(false);
    // The refusal is cleared as it is read, so its message is shown once, and only when it is not
    // empty.
    if (const std::shared_ptr<ImageRefusal> refusal = std::exchange(m_lastImageRefusal, nullptr);
        refusal && !refusal->message.isEmpty())
        theApp.ShowSmallMessage(refusal->message, refusal->lines);
    FillDriveTree();
    // The stored name is cleared as it is applied, so a pending selection is made only once.
    if (!m_pendingSelection.isEmpty())
        SelectDriveByName(std::exchange(m_pendingSelection, QString()));
    if (!theApp.g_bNoRemovablePrompt)
        OnSingleRemovableMedia();
}

QTreeWidgetItem *PhotoRecoveryWindow::addRow(QTreeWidgetItem *parent, const DriveEntry *entry,
                                             const QString &name, const QString &icon, const QString &type,
                                             const QString &fs, const QString &size)
{
    return AddDriveEntryRow(parent, entry, name, icon, type, fs, size);
}

// The first pass decides which headings exist and counts removable disks for
// OnSingleRemovableMedia. The second pass adds a row for each entry under its heading, so headings
// keep a fixed order whatever the list order.
void PhotoRecoveryWindow::FillDriveTree()
{
    const float f = ScreenFactor();
    DriveTreeWidget->clear();
    // Every RemovableDisk entry is counted, including one with no disk detail that gets no row.
    m_nRemovableCount = 0;
    DriveTreeWidget->setIconSize(QSize(Scaled(25, f), Scaled(25, f)));

    bool removable = false, volume = false, fixed = false, image = false;
    for (const DriveEntry *e = g_pDriveList; e; e = e->Next) {
        removable |= e->Kind == RemovableDisk;
        volume |= e->Kind == Volume;
        fixed |= e->Kind == FixedDisk;
        image |= isImageKind(e->Kind);
        if (e->Kind == RemovableDisk)
            ++m_nRemovableCount;
    }
    // A heading is created only when its kind occurs, so a missing heading never has rows to hold.
    auto heading = [&](bool present, const QString &text) -> QTreeWidgetItem * {
        return present ? AddDriveGroupRow(DriveTreeWidget, text) : nullptr;
    };
    QTreeWidgetItem *removableRow = heading(removable, tr("Removable Disk"));
    QTreeWidgetItem *volumeRow = heading(volume, tr("Local Disk"));
    QTreeWidgetItem *fixedRow = heading(fixed, tr("Physical Disk"));
    QTreeWidgetItem *imageRow = heading(image, tr("Image File"));

    const QString volumeIcon = QStringLiteral("img_Volume");
    // Only removable disks that have a row are numbered. For example, with three removable entries
    // where the second has no detail, the rows are numbered 1 and 2.
    int removableNumber = 0;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        DiskDetail *disk = DiskDetailOf(e);
        VolumeDetail *vol = VolumeDetailOf(e);
        switch (e->Kind) {
        case RemovableDisk: {
            // An entry with no disk detail gets no row.
            if (!disk)
                break;
            const QString name = NameRemovableDisk(e, ++removableNumber); // writes the size text too
            QTreeWidgetItem *row = addRow(removableRow, e, name, volumeIcon, tr("Removable Disk"),
                                          QStringLiteral("--"), FieldText(e->SizeText, sizeof e->SizeText));
            row->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        case FixedDisk: {
            if (!disk)
                break;
            const QString name = NameFixedDisk(e);
            QTreeWidgetItem *row = addRow(fixedRow, e, name, volumeIcon, tr("Local Disk"),
                                          QStringLiteral("--"), FieldText(e->SizeText, sizeof e->SizeText));
            row->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        case Volume: {
            if (!vol)
                break;
            const QString name = NameVolume(e);
            QTreeWidgetItem *row =
                addRow(volumeRow, e, name, volumeIcon, tr("Local Disk"), FieldText(vol->FileSystemName),
                       FieldText(e->SizeText, sizeof e->SizeText));
            row->setToolTip(0, DriveRowToolTip(e, name));
            break;
        }
        // The volumes of a disk image are the ImageVolume entries with the same Path. Their name
        // and size text are stored into the entry before the child row reads them, and each
        // child's tooltip is the image row's name.
        case FixedDiskImage:
        case RemovableDiskImage: {
            const QString path = FieldText(e->Path);
            QTreeWidgetItem *row = addRow(imageRow, e, FieldText(e->Name), volumeIcon, tr("Image"),
                                          QStringLiteral("--"), FieldText(e->SizeText, sizeof e->SizeText));
            bool children = false;
            for (DriveEntry *v = g_pDriveList; v; v = v->Next) {
                VolumeDetail *vd = VolumeDetailOf(v);
                if (v->Kind != ImageVolume || !vd || FieldText(v->Path) != path)
                    continue;
                const QString name = FieldText(vd->RootPath);
                StoreDriveName(v, name);
                StoreDriveSizeText(v, vd->SizeText, 32);
                QTreeWidgetItem *child = addRow(row, v, name, volumeIcon, tr("Local Disk"),
                                                FieldText(vd->FileSystemName),
                                                FieldText(v->SizeText, sizeof v->SizeText));
                child->setToolTip(0, row->text(0));
                children = true;
            }
            // Expanded only when it has volumes, so an image with none shows no empty branch.
            if (children)
                row->setExpanded(true);
            break;
        }
        case VolumeImage:
            addRow(imageRow, e, FieldText(e->Name), volumeIcon, tr("Image"), QStringLiteral("--"),
                   FieldText(e->SizeText, sizeof e->SizeText));
            break;
        case OpticalImage:
            addRow(imageRow, e, FieldText(e->Name), QStringLiteral("img_CD"), QString(), QStringLiteral("--"),
                   FieldText(e->SizeText, sizeof e->SizeText));
            break;
        default:
            break; // optical drives, unformatted volumes and image volumes at the top level get no row
        }
    }
    // Headings are expanded only after all their rows exist.
    for (QTreeWidgetItem *h : {removableRow, volumeRow, fixedRow, imageRow})
        if (h)
            h->setExpanded(true);
}

// The first row whose first column matches wins, heading rows included; a heading selects no
// source, and a name with no matching row changes nothing.
void PhotoRecoveryWindow::SelectDriveByName(const QString &name)
{
    if (m_bRefreshing) {
        // While the list is rebuilt only the latest name is kept; it is applied once the new tree
        // is filled.
        m_pendingSelection = name;
        return;
    }
    for (QTreeWidgetItemIterator it(DriveTreeWidget); *it; ++it) {
        if ((*it)->text(0) == name) {
            DriveTreeWidget->setCurrentItem(*it);
            (*it)->setSelected(true);
            GetDriveForRecovery(*it, 0);
            DriveTreeWidget->setFocus();
            return;
        }
    }
}

// First resets the source state to a whole-source scan that is neither image nor optical, with
// nothing selected. It then takes the first entry with the row's id and sets the selection, flags
// and range by kind, so a row with no matching entry leaves nothing selected.
void PhotoRecoveryWindow::GetDriveForRecovery(QTreeWidgetItem *pItem, int nCol)
{
    Q_UNUSED(nCol);
    if (m_bRefreshing)
        return;
    uint8_t id = 0;
    const bool isEntryRow = DriveRowId(pItem, id);
    // Every click returns to a whole-source scan, whatever an earlier choice set.
    g_bWholeSourceScan = 1;
    theApp.g_bImageMode = 0;
    theApp.g_bOpticalMedia = 0;
    g_pSelectedDrive = nullptr;
    AdvanceSettingsButton->setEnabled(false);
    // A heading row carries no id: it selects nothing, also when an entry has id 0.
    if (!isEntryRow)
        return;
    for (DriveEntry *e = g_pDriveList; e; e = e->Next) {
        if (e->Id != id)
            continue;
        switch (e->Kind) {
        case FixedDisk:
        case RemovableDisk:
            g_pSelectedDrive = e;
            AdvanceSettingsButton->setEnabled(true);
            ScanNowButton->setEnabled(true);
            // Of all the kinds, only the two disk kinds also enable Scan Now here.
            SetScanRangeFromDisk();
            return;
        case OpticalDrive:
            g_pSelectedDrive = e;
            // An optical drive takes its range from the volume end and marks the source as optical
            // media.
            theApp.g_bOpticalMedia = 1;
            AdvanceSettingsButton->setEnabled(true);
            SetScanRangeFromVolumeEnd();
            return;
        case FixedDiskImage:
        case VolumeImage:
        case OpticalImage:
        case RemovableDiskImage:
            g_pSelectedDrive = e;
            theApp.g_strImagePath = FieldText(e->Path);
            theApp.g_bImageMode = 1;
            AdvanceSettingsButton->setEnabled(true);
            // The count the rebuild read: the image is not read again here.
            if (const auto count = m_imageSectors.constFind(theApp.g_strImagePath);
                count != m_imageSectors.cend())
                SetScanRangeFromImage(*count);
            return;
        case Volume:
            g_pSelectedDrive = e;
            AdvanceSettingsButton->setEnabled(true);
            SetScanRangeFromVolume();
            return;
        // A volume inside an image file reads from the image path but takes its range as a volume.
        case ImageVolume:
            g_pSelectedDrive = e;
            theApp.g_strImagePath = FieldText(e->Path);
            theApp.g_bImageMode = 1;
            AdvanceSettingsButton->setEnabled(true);
            SetScanRangeFromVolume();
            return;
        default:
            break; // not a source; the walk goes on
        }
    }
}

// Selects the row's source and scans it at once; a heading or a row with no source starts nothing.
void PhotoRecoveryWindow::StartRecovery(QTreeWidgetItem *pItem, int nCol)
{
    GetDriveForRecovery(pItem, nCol);
    if (g_pSelectedDrive)
        StartScan();
}

// Both a selected tree row and g_pSelectedDrive are needed. After the removable dialog's "view
// all" clears the selection, for example, this shows the message even though a drive is still
// selected.
void PhotoRecoveryWindow::StartScanOnDrive()
{
    if (m_bRefreshing)
        return;
    QTreeWidgetItem *selected = nullptr;
    for (QTreeWidgetItemIterator it(DriveTreeWidget); *it && !selected; ++it)
        if ((*it)->isSelected())
            selected = *it;
    if (!selected || !g_pSelectedDrive) {
        theApp.ShowSmallMessage(tr("No disk selected! Please select a disk to continue."), 0);
        return;
    }
    StartScan();
}

void PhotoRecoveryWindow::OnStartScanClicked()
{
    StartScan();
}

void PhotoRecoveryWindow::StartScan()
{
    // With no file group checked the page stays open and nothing starts.
    if (m_bRefreshing || !ScanTypesChosen())
        return;
    // The page hides first; the results window brings it back through OnGoBack.
    hide();
    CreateResultsWindow();
    StartRegionScan(m_pResults);
}

void PhotoRecoveryWindow::CreateResultsWindow()
{
    // Only one results window exists at a time: the previous one is deleted before a new one is
    // made.
    ResultsWindow().deleteCurrent();
    m_pResults = ResultsWindow().createNew();
    // A string-based connection is checked only at run time, so a signature that does not match
    // fails only with a warning.
    connect(m_pResults, SIGNAL(OnGoBack()), this, SLOT(OnThisPage()));
}

void PhotoRecoveryWindow::OnPhotoChecked(bool checked)
{
    SetScanTypeGroup(PhotoCheckBox, kPhotoGroup, checked);
}

void PhotoRecoveryWindow::OnAudioChecked(bool checked)
{
    SetScanTypeGroup(AudioCheckBox, kAudioGroup, checked);
}

void PhotoRecoveryWindow::OnVideoChecked(bool checked)
{
    SetScanTypeGroup(VideoCheckBox, kVideoGroup, checked);
}

// Return from the results window: the selection is cleared and Advanced Settings disabled, and
// Scan Now is enabled unless a rebuild is still running.
void PhotoRecoveryWindow::OnThisPage()
{
    DriveTreeWidget->clearSelection();
    show();
    AdvanceSettingsButton->setEnabled(false);
    ScanNowButton->setEnabled(!m_bRefreshing);
}

void PhotoRecoveryWindow::OnRefreshDrive()
{
    // If a rebuild is already running, RefreshDriveList returns at once and the button stays
    // disabled until ShowRefreshing(false) enables it.
    RefreshDriveButton->setEnabled(false);
    AdvanceSettingsButton->setEnabled(false);
    // Refresh is enabled again once the rebuilt list is in the tree.
    RefreshDriveList();
}

void PhotoRecoveryWindow::OnDrivesFocous()
{
    // Only the tree's selection is cleared; g_pSelectedDrive stays, so Scan Now refuses until a
    // row is chosen.
    for (QTreeWidgetItem *item : DriveTreeWidget->selectedItems())
        item->setSelected(false);
}

void PhotoRecoveryWindow::OpenHelp()
{
    OpenHelpContext(HelpContext::DriveSelection);
}

void PhotoRecoveryWindow::OnPreferences()
{
    // A running worker, a view being filled or a file being extracted keeps the preferences closed.
    if (theApp.g_bBusy || g_bExtracting || g_bFillingView)
        return;
    QPreferencesMainWindow::ShowOnGeneralPage(theApp.g_pPreferencesWindow);
}

void PhotoRecoveryWindow::OnAdvanceSettingsShow()
{
    // If the stored window is not an AdvanceSettingsDlg, the cast gives null and nothing opens.
    if (auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings))
        settings->OpenForScan(AdvanceSettingsDlg::SelectedSourceKind());
}

void PhotoRecoveryWindow::OnSingleRemovableMedia()
{
    // The offer is made only when exactly one removable disk is listed; with none or two or more,
    // nothing happens.
    if (m_nRemovableCount != 1)
        return;
    theApp.g_bImageMode = 0;
    theApp.g_bOpticalMedia = 0;
    // The first RemovableDisk entry is taken; if it has no disk detail, no offer is made, although
    // the image and optical flags are already cleared.
    DriveEntry *disk = nullptr;
    for (DriveEntry *e = g_pDriveList; e && !disk; e = e->Next)
        if (e->Kind == RemovableDisk)
            disk = e;
    const DiskDetail *detail = DiskDetailOf(disk);
    if (!detail)
        return;
    g_pSelectedDrive = disk;
    // The name is followed by the size in brackets. For example, name "Disk 1" and size "7.5 GB"
    // give "Disk 1[7.5 GB]".
    const QString offer = FieldText(disk->Name) + QLatin1Char('[') +
                          FieldText(disk->SizeText, sizeof disk->SizeText) + QLatin1Char(']');
    g_bWholeSourceScan = 1;
    // The sector size is set before SetScanRangeFromDisk computes the range.
    theApp.g_nScanSectorSize = 512;
    SetScanRangeFromDisk();
    m_pRemovableDlg->setModal(true);
    m_pRemovableDlg->DriveNameLabel->setText(offer);
    m_pRemovableDlg->DriveNameLabel->setFont(QFont(QStringLiteral("Segoe UI"), 16));
    // Modal: this call returns only when the dialog is hidden or closed.
    m_pRemovableDlg->exec();
}

void PhotoRecoveryWindow::keyPressEvent(QKeyEvent *event)
{
    // Only keys that LeaveEscapeToWindow lets through reach the base page's handler.
    if (LeaveEscapeToWindow(event))
        FramelessPage::keyPressEvent(event);
}
