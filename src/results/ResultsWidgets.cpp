// The builders of the results window: title and tool strip, views, status area, panels and the
// main layout. Sizes are logical and scaled by the screen factor, truncated.

#include "results/ResultsWidgets.h"

#include "results/Browser.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "results/DetailsRow.h"
#include "results/ResultViews.h"
#include "results/ResultsLook.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The kinds the details rows show.
QStringList KindTexts()
{
    QStringList out;
    // Each kind is translated in the ScanResults context, so the widths measured from these texts
    // are those of the current language, not the English source.
    for (const char *kind : {"Folder", "Deleted Folder", "File", "Deleted File"})
        out << QCoreApplication::translate("ScanResults", kind);
    return out;
}

// Dates of every month with a two-digit day and hour, morning and afternoon: the widest a row
// can show whatever the font's digits.
QStringList WidestDateTexts()
{
    QStringList out;
    // Twelve months times two hours gives 24 texts, each formatted by DetailsDateText from a UTC
    // time, so the measured set does not depend on the local time zone.
    for (int month = 1; month <= 12; ++month)
        for (int hour : {10, 22})
            out << DetailsDateText(QDateTime(QDate(2028, month, 28), QTime(hour, 58), Qt::UTC));
    return out;
}

// The width a details column needs to show each text and its header label whole, in the rows'
// font ("Segoe UI" 10 pt), with the margins the style keeps in a cell.
int WholeTextWidth(QTreeWidget *tree, int column, const QStringList &texts)
{
    // The rows are measured in a Segoe UI 10 pt font built here, not in the tree's own font,
    // because the details rows draw in that font whatever the tree is set to.
    const QFontMetrics rows(QFont(QStringLiteral("Segoe UI"), 10));
    // The header label sets the starting width in the header's own font metrics, so the column is
    // never narrower than its title even when every text is shorter.
    int widest = tree->header()->fontMetrics().horizontalAdvance(tree->headerItem()->text(column));
    for (const QString &text : texts)
        widest = qMax(widest, rows.horizontalAdvance(text));
    // The style's focus-frame margin plus one pixel is counted on both sides, then 8 more pixels
    // are added: a widest text of 120 and a metric of 2 give 120 + 2 × 3 + 8 = 134.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    return widest + 2 * margin + 8;
}

// Short form used by every builder below; the factor is read on each call, so sizes follow
// ScreenFactor as it stands when the widgets are built.
int S(int value)
{
    return Scaled(value, ScreenFactor());
}

// Fixes both dimensions to their scaled values, so no layout can stretch or shrink the widget: at
// a factor of 1.5, 60 by 15 becomes 90 by 22.
void FixSize(QWidget *widget, int w, int h)
{
    widget->setFixedSize(S(w), S(h));
}

QLabel *Picture(const QString &name)
{
    // A new label with no parent: it is owned only once it is added to a layout or given a parent.
    auto *label = new QLabel;
    LoadPicture(label, name, true);
    return label;
}

QFont Segoe(int points, bool bold = false)
{
    // Every text in this window uses Segoe UI; where that font is missing Qt substitutes another,
    // which is why some labels leave room for extra lines.
    QFont font(QStringLiteral("Segoe UI"), points);
    font.setBold(bold);
    return font;
}

void SetBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Window and Base are both set in all three colour groups, so the colour holds whether the
    // window is active or inactive and the widget enabled or not, and it covers labels, which
    // paint Window, as well as item views, which paint Base.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, colour);
        palette.setColor(group, QPalette::Base, colour);
    }
    widget->setPalette(palette);
    // Without auto-fill a child widget does not paint its Window colour, and the parent's
    // background would show through.
    widget->setAutoFillBackground(true);
}

QGridLayout *Grid(QWidget *owner = nullptr)
{
    // With an owner the grid becomes that widget's layout; without one it must be added to another
    // layout before it takes effect.
    auto *grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

QPushButton *Button(int w, int h, const QString &style, const QString &tip = QString())
{
    auto *button = new QPushButton;
    button->setFixedSize(S(w), S(h));
    button->setStyleSheet(style);
    // A tooltip is set only when one is given, so an empty tip leaves the button without any.
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

QString CheckBoxStyle(const QString &view)
{
    const QString sel = SetPicturePath(QStringLiteral("img_SelectCheckBox"));
    // When the checked picture's path is empty the whole sheet is dropped, so the view keeps the
    // style's own check boxes rather than getting indicator rules with empty URLs.
    if (sel.isEmpty())
        return {};
    return QStringLiteral("%1::indicator:checked {image: url(%2);}%1::indicator:unchecked {image: url(%3);}"
                          "%1::indicator:indeterminate {image: url(%4);}")
        .arg(view, sel, SetPicturePath(QStringLiteral("img_UnSelectCheckBox")),
             SetPicturePath(QStringLiteral("img_PartiallyCheckBox")));
}

QString ListScrollStyle(const QString &listClass)
{
    // The scroll bar look shared by all the views, plus the blue that pressed and selected items
    // of the given item view class show.
    return ScrollBarStyleSheet() +
           QStringLiteral("%1::item:pressed,%1::item:selected{background-color:#3399FF;}").arg(listClass);
}

} // namespace

void ResultsWidgets::BuildWidgets(QMainWindow &window)
{
    // The order matters: BuildResultViews makes ThumbList, which BuildPreviewPane parents a label
    // to; MainSplitter is made before BuildMainLayout, which fills it; BuildScanStatusArea makes
    // the labels that BuildScanStatusFrame places; and ApplyPanelPalette runs last, on widgets
    // that exist by then.
    BuildTitleAndToolBar(window);
    BuildDrivePanel();
    BuildResultViews(window);
    BuildListModeStrip();
    MainSplitter = new MacSplitter(Qt::Horizontal);
    // Neither pane can be dragged down to zero width, so the tree pane and the right pane always
    // stay in sight.
    MainSplitter->setChildrenCollapsible(false);
    BuildScanStatusArea();
    BuildInfoButtons();
    BuildPreviewPane();
    BuildBottomStrip();
    BuildMainLayout(window);
    ApplyPanelPalette();
}

void ResultsWidgets::BuildTitleAndToolBar(QMainWindow &window)
{
    // The factor is read once here and handed to the shared title and tool strip builders.
    const float f = ScreenFactor();
    const TitleStrip title = BuildTitleStrip(&window, f);
    TitleBarLayout = title.layout;
    // Columns 1 and 3 take the spare width in equal parts, one on each side of column 2.
    TitleBarLayout->setColumnStretch(1, 1);
    TitleBarLayout->setColumnStretch(3, 1);
    TitleLeftLabel = title.left;
    TitleLogoLabel = title.corner;
    TitleTextLabel = title.title;
    TitleButtonsLabel = title.right;
    MinimizeButton = title.minimize;
    MaximizeButton = title.maximize;
    CloseButton = title.close;

    const ToolButtons tools = MakeToolButtons(&window, f, true);
    BackButton = tools.back;
    MenuButton = tools.menu;
    MenuSeparatorLabel = tools.separator;
    PreferencesButton = tools.preferences;
    AboutButton = tools.about;
    HelpButton = tools.help;
    ShowMenuButtons(tools, false);

    // Every view button starts checkable and disabled: it cannot be pressed until something
    // enables it, and being checkable lets the current view's button stay down.
    auto viewButton = [](const QString &picture, const QString &tip) {
        QPushButton *button = Button(28, 22, ViewButtonStyle(picture), tip);
        button->setCheckable(true);
        button->setEnabled(false);
        return button;
    };
    ThumbViewButton = viewButton(QStringLiteral("img_ThumbView"), tr("Show items in icon view"));
    DetailsViewButton = viewButton(QStringLiteral("img_DetailsView"), tr("Show items in details view"));
    ColumnViewButton = viewButton(QStringLiteral("img_ColumnView"), tr("Show items in column view"));
    // ScanResults::OnCoverFlowViewClicked unchecks this button again, so the cover flow view is
    // never left selected.
    CoverFlowViewButton = viewButton(QStringLiteral("img_CoverView"), tr("Show items in cover flow view"));

    // A bar 60 by 15 logical pixels with its text at the right; it shares the zoom cell with the
    // slider and the zoom labels, and BuildMainLayout hides all of them at first.
    ExtractProgressBar = new QProgressBar;
    FixSize(ExtractProgressBar, 60, 15);
    ExtractProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; background: white;padding: 0px;"
        "text-align:right;}QProgressBar::chunk:horizontal{background-color: rgb(1,189,27);margin-right: 0px;"
        "width: 1px}"));
    ThumbSizeSlider = new QSlider(Qt::Horizontal);
    FixSize(ThumbSizeSlider, 60, 15);
    // The slider's values run from 1 to 130.
    ThumbSizeSlider->setRange(1, 130);
    // A click gives it the keyboard on every style: arrows, pages, Home and End then move it.
    ThumbSizeSlider->setFocusPolicy(Qt::StrongFocus);
    ThumbSizeSlider->setStyleSheet(SliderStyle());
    ZoomOutLabel = new QLabel;
    ZoomInLabel = new QLabel;
    // Both zoom labels get the same 10 by 15 cell and a bold 11 pt font before their pictures are
    // loaded.
    for (QLabel *zoom : {ZoomOutLabel, ZoomInLabel}) {
        FixSize(zoom, 10, 15);
        zoom->setFont(Segoe(11, true));
        zoom->setAlignment(Qt::AlignCenter);
    }
    LoadPicture(ZoomOutLabel, QStringLiteral("img_ZoomMinus"), false);
    LoadPicture(ZoomInLabel, QStringLiteral("img_ZoomPlus"), false);

    // The action is owned by the window, so it lives as long as the window does; the ampersand
    // makes R its mnemonic.
    RecoverAction = new QAction(tr("&Recover..."), &window);
    RecoverAction->setFont(Segoe(9));

    // Back, menu and the menu buttons as on the pages (columns 0 to 5), then the zoom strip and the
    // view buttons.
    ToolBarLayout = BuildToolStrip(&window, tools, f, QStringLiteral("img_DarkToolBarStrip"));
    // Filler cells of the strip picture at a fixed logical width and 40 high, so the bar reads as
    // one strip around the zoom cell and the view buttons.
    auto strip = [](int w) {
        QLabel *label = Picture(QStringLiteral("img_DarkToolBarStrip"));
        FixSize(label, w, 40);
        return label;
    };
    QLabel *zoomCell = Picture(QStringLiteral("img_DarkToolBarStrip"));
    auto *zoomGrid = new QGridLayout(zoomCell);
    // The cell is a picture label, whose own size is the strip picture's (a few pixels wide): it
    // takes the width of what it shows, so the bar and the slider keep their sizes.
    zoomGrid->setSizeConstraint(QLayout::SetMinimumSize);
    zoomGrid->setSpacing(2);
    // Five unscaled pixels of right margin keep the zoom-in label off the next cell, and the
    // stretch in column 0 pushes the bar, slider and labels to the cell's right edge.
    zoomGrid->setContentsMargins(0, 0, 5, 0);
    zoomGrid->setColumnStretch(0, 1);
    zoomGrid->addWidget(ExtractProgressBar, 0, 1);
    zoomGrid->addWidget(ZoomOutLabel, 0, 2);
    zoomGrid->addWidget(ThumbSizeSlider, 0, 3);
    zoomGrid->addWidget(ZoomInLabel, 0, 4);
    // Columns 6 to 9 follow the ones BuildToolStrip filled: zoom cell, a 20-wide filler, the view
    // buttons, then an 8-wide filler.
    ToolBarLayout->addWidget(zoomCell, 0, 6);
    ToolBarLayout->addWidget(strip(20), 0, 7);
    // The four view buttons are 28 logical pixels wide, 112 in all, so the 116-wide cell leaves a
    // few pixels to spare.
    QLabel *viewCell = strip(116);
    auto *viewBox = new QHBoxLayout(viewCell);
    viewBox->setContentsMargins(0, 0, 0, 0);
    viewBox->setSpacing(0);
    for (QPushButton *button : {ThumbViewButton, DetailsViewButton, ColumnViewButton, CoverFlowViewButton})
        viewBox->addWidget(button);
    ToolBarLayout->addWidget(viewCell, 0, 8);
    ToolBarLayout->addWidget(strip(8), 0, 9);

    // RecoverButton must already exist when this runs: it is restyled here and placed in the
    // bottom strip by BuildBottomStrip.
    RecoverButton->setStyleSheet(RecoverButtonStyle());
}

void ResultsWidgets::BuildDrivePanel()
{
    // Widgets only: BuildMainLayout puts them in the drive panel and ApplyPanelPalette gives them
    // its grey background; the drive text and summary labels take rich text.
    DrivePictureLabel = new QLabel;
    FixSize(DrivePictureLabel, 80, 80);
    DrivePictureLabel->setAlignment(Qt::AlignCenter);
    DrivePictureLabel->setAutoFillBackground(true);
    DriveTextLabel = new QLabel;
    DriveTextLabel->setFixedHeight(S(50));
    DriveTextLabel->setAlignment(Qt::AlignBottom);
    DriveTextLabel->setAutoFillBackground(true);
    DriveTextLabel->setTextFormat(Qt::RichText);
    ScanSummaryLabel = new QLabel;
    ScanSummaryLabel->setFixedHeight(S(30));
    ScanSummaryLabel->setFont(Segoe(11, true));
    ScanSummaryLabel->setAutoFillBackground(true);
    ScanSummaryLabel->setTextFormat(Qt::RichText);
}

void ResultsWidgets::BuildResultViews(QMainWindow &window)
{
    // The picture set folder for this screen factor; its name picks the header height below, and
    // when it is not empty it supplies the sort arrow pictures.
    const QString folder = PictureSetFolder(ScreenFactor());
    LeftTree = new MyLeftTreeWidget;
    LeftTree->setFrameShape(QFrame::NoFrame);
    LeftTree->setFrameShadow(QFrame::Plain);
    LeftTree->setAutoFillBackground(true);
    // Nine columns with 1 to 8 hidden and no header, so the tree shows a single column of names
    // while items can still hold data in the other columns.
    LeftTree->setColumnCount(9);
    LeftTree->setHeaderLabels(QStringList(6, QString()));
    for (int column = 1; column <= 8; ++column)
        LeftTree->setColumnHidden(column, true);
    LeftTree->setColumnWidth(0, 700);
    LeftTree->setColumnWidth(1, 5);
    LeftTree->header()->hide();
    // Only the Base role, the background of the item area, is set to white; the Window role stays
    // as the style gives it.
    QPalette white = LeftTree->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        white.setColor(group, QPalette::Base, Qt::white);
    LeftTree->setPalette(white);
    LeftTree->setFont(Segoe(9));
    LeftTree->setTextElideMode(Qt::ElideMiddle);
    LeftTree->setMinimumWidth(S(255));
    LeftTree->setFocusPolicy(Qt::StrongFocus);
    LeftTree->setStyleSheet(CheckBoxStyle(QStringLiteral("QTreeView")) +
                            ListScrollStyle(QStringLiteral("QTreeWidget")));
    window.setMouseTracking(true);

    RightTree = new MyRightTreeWidget;
    RightTree->setColumnCount(13);
    // The label order fixes each column's meaning: 0 name, 1 kind, 2 and 3 ID and ParentID, 4
    // size, 5 resolution, 7 and 8 creation and modification dates, 9 camera model; the leading
    // spaces push the name and size labels right within their sections.
    RightTree->setHeaderLabels({QStringLiteral("     ") + tr("File Name"), tr("Kind"), QStringLiteral("ID"),
                                QStringLiteral("ParentID"), QStringLiteral(" ") + tr("Size"),
                                tr("Resolution"), QString(), tr("Creation Date"), tr("Modification Date"),
                                tr("Camera Model")});
    RightTree->setColumnWidth(0, S(200));
    // Kinds, sizes and dates are never cut: where the rows' font draws them wider than the form's
    // columns (a date needs about 140 pixels at 10 pt), the column takes the width of its widest text.
    RightTree->setColumnWidth(1, qMax(S(50), WholeTextWidth(RightTree, 1, KindTexts())));
    // Sizes too: the largest a damaged entry can give is as wide as any.
    RightTree->setColumnWidth(4, qMax(S(100), WholeTextWidth(RightTree, 4, {EntrySizeText(UINT64_MAX)})));
    // Both date columns are measured on the same 24 widest date texts, so they get the same width.
    for (int column : {7, 8})
        RightTree->setColumnWidth(column, qMax(S(100), WholeTextWidth(RightTree, column, WidestDateTexts())));
    RightTree->setFrameShape(QFrame::Box);
    RightTree->setFrameShadow(QFrame::Plain);
    RightTree->setAutoFillBackground(true);
    RightTree->setAlternatingRowColors(true);
    RightTree->setTextElideMode(Qt::ElideMiddle);
    // Sorting is on from the start, so a click on a header sorts the rows; the arrows it shows
    // come from the picture set when the folder is known.
    RightTree->setSortingEnabled(true);
    SetTextColours(RightTree, QColor(213, 213, 213));
    // The kind column's header is left-aligned to line up with the kind texts under it.
    RightTree->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    for (int column : {2, 3, 5, 6, 9, 10, 11, 12})
        RightTree->setColumnHidden(column, true);
    // A folder name containing 120-DPI gives 25px, one containing 144-DPI gives 30px, and any
    // other, an empty one included, gives 20px; these are style sheet pixels and are not passed
    // through S.
    const QString headerHeight = folder.contains(QLatin1String("120-DPI"))   ? QStringLiteral("25px")
                                 : folder.contains(QLatin1String("144-DPI")) ? QStringLiteral("30px")
                                                                             : QStringLiteral("20px");
    QString rightStyle;
    // With no folder the arrow rules are left out, so no image URL is built from a bare file name;
    // the section rule below is added in every case.
    if (!folder.isEmpty())
        rightStyle = QStringLiteral("QHeaderView::down-arrow { image: url(%1img_down_arrow.png); }"
                                    "QHeaderView::up-arrow { image: url(%1img_up_arrow.png);}")
                         .arg(folder);
    rightStyle +=
        QStringLiteral("QHeaderView::section{background-color: rgb(185,185,185);border: 0px;height: %1; "
                       "margin: 1px;background:rgb(185,185,185);bold}")
            .arg(headerHeight);
    RightTree->setStyleSheet(rightStyle + CheckBoxStyle(QStringLiteral("QTreeView")) +
                             ListScrollStyle(QStringLiteral("QTreeWidget")));

    ThumbList = new MyListWidget;
    ThumbList->setViewMode(QListView::IconMode);
    // The 120-pixel icon size is not scaled; Adjust lays the icons out again on each resize, and
    // uniform item sizes let the list measure one item for all.
    ThumbList->setIconSize(QSize(120, 120));
    ThumbList->setSpacing(5);
    ThumbList->setAutoFillBackground(true);
    ThumbList->setFocusPolicy(Qt::StrongFocus);
    ThumbList->setFrameShape(QFrame::Box);
    ThumbList->setFrameShadow(QFrame::Plain);
    ThumbList->setResizeMode(QListView::Adjust);
    ThumbList->setUniformItemSizes(true);
    ThumbList->setSelectionRectVisible(true);
    ThumbList->setSelectionMode(QAbstractItemView::SingleSelection);
    SetTextColours(ThumbList, QColor(213, 213, 213));
    ThumbList->setStyleSheet(CheckBoxStyle(QStringLiteral("QListView")) +
                             ListScrollStyle(QStringLiteral("QListWidget")));

    // The flow starts as a child of the window; once BuildMainLayout adds it to a layout, that
    // layout sets its place and size.
    CoverFlow = new Browser(&window);
    CoverFlow->setObjectName(QStringLiteral("CoverFlow"));
    CoverFlow->setFocusPolicy(Qt::StrongFocus);
    CoverFlow->setGeometry(253, 0, S(500), S(200));
    CoverFlow->setMinimumSize(S(500), S(200));
    CoverFlow->setSlideSize(QSize(120, 100));
    // Integer division picks the middle slide: seven slides give index 3.
    CoverFlow->setCenterIndex(CoverFlow->slideCount() / 2);
    CoverFlow->setBackgroundColor(Qt::black);
    // The caption is a child of the flow, drawn white on the flow's black and dark grey when
    // disabled; BuildMainLayout fixes its height and place.
    CoverFlowCaptionLabel = new QLabel(CoverFlow);
    QPalette caption = CoverFlowCaptionLabel->palette();
    caption.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    caption.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    caption.setColor(QPalette::Disabled, QPalette::WindowText, QColor(69, 69, 69));
    CoverFlowCaptionLabel->setPalette(caption);
    CoverFlowCaptionLabel->setFont(Segoe(9));
    CoverFlow->hide();
}

void ResultsWidgets::BuildListModeStrip()
{
    // The header picture label owns the grid of the three list-mode buttons, which are as high as
    // the strip; the stretch in column 3 keeps them at its left.
    ListModeStripLabel = Picture(QStringLiteral("img_Header"));
    ListModeStripLabel->setFixedHeight(S(28));
    auto listButton = [](const QString &picture) {
        auto *button = new QPushButton;
        button->setFixedWidth(S(85));
        button->setFixedHeight(S(28));
        button->setCheckable(true);
        button->setStyleSheet(ListModeButtonStyle(picture));
        return button;
    };
    NormalListButton = listButton(QStringLiteral("img_Normal"));
    FileListButton = listButton(QStringLiteral("img_FileList"));
    FilteredListButton = listButton(QStringLiteral("img_FilteredList"));
    QGridLayout *grid = Grid(ListModeStripLabel);
    grid->addWidget(NormalListButton, 0, 0);
    grid->addWidget(FileListButton, 0, 1);
    grid->addWidget(FilteredListButton, 0, 2);
    grid->setColumnStretch(3, 1);
}

void ResultsWidgets::BuildScanStatusArea()
{
    RunningPreviewLabel = new QLabel;
    RunningPreviewLabel->setFrameShape(QFrame::NoFrame);
    RunningPreviewLabel->setAlignment(Qt::AlignCenter);
    RunningPreviewLabel->setWordWrap(true);
    RunningPreviewLabel->setFont(Segoe(10));
    ScanInfoLabel = new QLabel;
    // Grows when the fallback font wraps the text to a third line.
    ScanInfoLabel->setMinimumHeight(S(40));
    ScanInfoLabel->setFont(Segoe(10));
    ScanInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ScanInfoLabel->setWordWrap(true);
    ScanInfoLabel->setTextFormat(Qt::RichText);

    // The members are reached through pointers so one loop sets up all seven captions and another
    // all seven values; both arrays must keep the same order, because BuildScanStatusFrame pairs
    // them row by row.
    QLabel **captions[] = {&ProcessCaptionLabel,  &ProgressCaptionLabel,  &ItemsFoundCaptionLabel,
                           &ElapsedCaptionLabel,  &RemainingCaptionLabel, &ScanTypeCaptionLabel,
                           &DriveInfoCaptionLabel};
    QLabel **values[] = {&ProcessValueLabel,   &ProgressValueLabel, &ItemsFoundValueLabel, &ElapsedValueLabel,
                         &RemainingValueLabel, &ScanTypeValueLabel, &DriveInfoValueLabel};
    for (QLabel **caption : captions) {
        *caption = new QLabel;
        (*caption)->setFixedHeight(S(18));
        (*caption)->setFont(Segoe(9));
        (*caption)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        (*caption)->setTextFormat(Qt::PlainText);
    }
    for (QLabel **value : values) {
        *value = new QLabel;
        // Fixed at 350 by 18 logical pixels, so word wrap cannot make the label taller: only what
        // fits in one line's height shows.
        FixSize(*value, 350, 18);
        (*value)->setFont(Segoe(9));
        (*value)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        (*value)->setWordWrap(true);
        // Values carry names read from the disk: never markup.
        (*value)->setTextFormat(Qt::PlainText);
    }
    ScanProgressBar = new QProgressBar;
    // reset() puts the bar back to its empty state, so it shows no chunk and no text until a value
    // is set.
    ScanProgressBar->reset();
    ScanProgressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; background: white;padding: 0px;}"
        "QProgressBar::chunk:horizontal{background-color: rgb(1,169,26);margin-right: 0px;width: 1px}"));
    CancelScanButton = new QPushButton(tr("Cancel Scan"));
    FixSize(CancelScanButton, 117, 32);
    CancelScanButton->setFont(Segoe(9));
    CancelScanButton->setStyleSheet(BigBlankButtonStyle());
}

void ResultsWidgets::BuildInfoButtons()
{
    // Both buttons are made here; BuildMainLayout puts them side by side in the drive panel and
    // hides both at first.
    ShowInfoButton = Button(16, 16, ShowHideButtonStyle(QStringLiteral("img_Show")),
                            tr("Show information of scanned drive"));
    HideInfoButton = Button(16, 16, ShowHideButtonStyle(QStringLiteral("img_Hide")),
                            tr("Hide information of scanned drive"));
}

void ResultsWidgets::BuildPreviewPane()
{
    // The picture is not scaled to its 48 by 60 cell: it keeps its own size and sits at the right,
    // next to the 5-wide spacer, and both start hidden.
    DriveInfoIconLabel = Picture(QStringLiteral("img_SmallInfo"));
    DriveInfoIconLabel->setScaledContents(false);
    FixSize(DriveInfoIconLabel, 48, 60);
    DriveInfoIconLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DriveInfoSpacerLabel = new QLabel;
    FixSize(DriveInfoSpacerLabel, 5, 60);
    PreviewStripLabel = new QLabel;
    PreviewStripLabel->setFixedHeight(S(23));
    SetBackground(PreviewStripLabel, QColor(245, 245, 245));

    // The frame holds the player host, the preview picture and the click-to-preview picture,
    // stacked by BuildMainLayout and each 200 high like the frame; only the preview picture starts
    // visible, and the frame itself starts hidden.
    PreviewFrame = new QFrame;
    PreviewFrame->setFrameShape(QFrame::NoFrame);
    PreviewFrame->setFrameShadow(QFrame::Plain);
    PreviewFrame->setFixedHeight(S(200));
    PreviewFrame->hide();
    PlayerHostLabel = new QLabel(PreviewFrame);
    PlayerHostLabel->setFixedHeight(S(200));
    PlayerHostLabel->hide();
    PlayerTextLabel = new QLabel(PlayerHostLabel);
    PlayerTextLabel->setFixedHeight(S(200));
    PlayerTextLabel->hide();
    PreviewLabel = new QLabel(PreviewFrame);
    PreviewLabel->setFixedHeight(S(200));
    PreviewLabel->setAlignment(Qt::AlignCenter);
    PreviewLabel->setFrameShape(QFrame::NoFrame);
    PreviewLabel->setFrameShadow(QFrame::Plain);
    SetBackground(PreviewLabel, QColor(253, 253, 253));
    LoadPicture(PreviewLabel, QStringLiteral("img_Scan"), false);
    ClickToPreviewLabel = new QLabel(PreviewFrame);
    ClickToPreviewLabel->setFixedHeight(S(200));
    LoadPicture(ClickToPreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    ClickToPreviewLabel->hide();
    // ThumbList must exist before this label is made as its child; BuildMainLayout then adds the
    // label to the results grid.
    ListClickToPreviewLabel = new QLabel(ThumbList);
    ListClickToPreviewLabel->setFixedHeight(S(200));
    ListClickToPreviewLabel->setAlignment(Qt::AlignCenter);
    SetBackground(ListClickToPreviewLabel, Qt::white);
    ListClickToPreviewLabel->setFrameShape(QFrame::WinPanel);
    ListClickToPreviewLabel->setFrameShadow(QFrame::Sunken);
    LoadPicture(ListClickToPreviewLabel, QStringLiteral("img_ClickToPreview"), false);
    ListClickToPreviewLabel->hide();
}

void ResultsWidgets::BuildBottomStrip()
{
    // pStatusFrame must already exist: the label becomes its child and the frame gets its grid
    // below; the text is near black, grey when disabled.
    MarkedSummaryLabel = new QLabel(pStatusFrame);
    QPalette palette = MarkedSummaryLabel->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(1, 1, 1));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    MarkedSummaryLabel->setPalette(palette);
    MarkedSummaryLabel->setFont(Segoe(10));
    MarkedSummaryLabel->setAlignment(Qt::AlignCenter);

    pStatusFrame->setFrameStyle(0);
    auto *grid = new QGridLayout(pStatusFrame);
    grid->setContentsMargins(2, 2, 2, 2);
    // Columns 0 to 2 keep unscaled minimum widths of 18, 29 and 55, with an empty label in column
    // 2; the summary takes all spare width in column 3 and is centred in it, and the recover
    // button keeps to the right of column 4 with a 14-pixel column after it.
    grid->setColumnMinimumWidth(0, 18);
    grid->setColumnMinimumWidth(1, 29);
    grid->setColumnMinimumWidth(2, 55);
    grid->addWidget(new QLabel, 0, 2);
    grid->addWidget(MarkedSummaryLabel, 0, 3);
    grid->setColumnStretch(3, 1);
    grid->addWidget(RecoverButton, 0, 4, Qt::AlignRight);
    grid->setColumnMinimumWidth(5, 14);
    grid->setRowMinimumHeight(0, 30);
    // The strip holds only the status frame, with no margins; BuildMainLayout adds it under the
    // splitter.
    BottomStripLayout = new QHBoxLayout;
    BottomStripLayout->setContentsMargins(0, 0, 0, 0);
    BottomStripLayout->addWidget(pStatusFrame);
}

void ResultsWidgets::BuildMainLayout(QMainWindow &window)
{
    // The left pane stacks the list-mode strip above the folder tree, with nothing between them.
    auto *leftPane = new QFrame;
    leftPane->setFrameShape(QFrame::NoFrame);
    auto *leftBox = new QVBoxLayout(leftPane);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->setSpacing(0);
    leftBox->addWidget(ListModeStripLabel);
    leftBox->addWidget(LeftTree);
    MainSplitter->addWidget(leftPane);

    // Picture in column 0, then a column with the drive text above the info icon, spacer and
    // summary; the stretch in column 2 pushes the show and hide buttons in column 3 to the right
    // edge.
    auto *drivePanel = new QWidget;
    QGridLayout *driveGrid = Grid(drivePanel);
    driveGrid->addWidget(DrivePictureLabel, 0, 0);
    auto *textBox = new QVBoxLayout;
    textBox->setContentsMargins(0, 0, 0, 0);
    textBox->setSpacing(0);
    textBox->addWidget(DriveTextLabel);
    auto *summaryBox = new QHBoxLayout;
    summaryBox->setContentsMargins(0, 0, 0, 0);
    summaryBox->setSpacing(0);
    summaryBox->addWidget(DriveInfoIconLabel);
    summaryBox->addWidget(DriveInfoSpacerLabel);
    summaryBox->addWidget(ScanSummaryLabel);
    DriveInfoIconLabel->hide();
    DriveInfoSpacerLabel->hide();
    textBox->addLayout(summaryBox);
    driveGrid->addLayout(textBox, 0, 1);
    driveGrid->setColumnStretch(2, 1);
    auto *infoGrid = new QGridLayout;
    infoGrid->setSpacing(0);
    infoGrid->setContentsMargins(0, 5, 15, 0);
    auto *corner = new QLabel;
    corner->setFixedSize(10, 11);
    infoGrid->addWidget(corner, 0, 0);
    infoGrid->addWidget(ShowInfoButton, 0, 1);
    infoGrid->addWidget(HideInfoButton, 0, 2);
    infoGrid->addWidget(new QLabel, 1, 0);
    driveGrid->addLayout(infoGrid, 0, 3);
    SetBackground(drivePanel, QColor(240, 240, 240));

    ResultsFrame = new QFrame;
    QGridLayout *resultsGrid = Grid(ResultsFrame);
    // The tree and the thumbnail list share row 0 in two columns; the click-to-preview label is
    // added with no position, so the grid puts it at its next free position.
    resultsGrid->addWidget(RightTree, 0, 0);
    resultsGrid->addWidget(ThumbList, 0, 1);
    resultsGrid->addWidget(ListClickToPreviewLabel);

    ScanPreviewFrame = new QFrame;
    // The frame's scaled minimum is 590 by 200, but its only row asks for at least 300 unscaled
    // pixels and takes all spare height for the running preview label.
    ScanPreviewFrame->setMinimumSize(S(590), S(200));
    SetBackground(ScanPreviewFrame, QColor(235, 235, 235));
    QGridLayout *previewGrid = Grid(ScanPreviewFrame);
    previewGrid->addWidget(RunningPreviewLabel, 0, 0);
    previewGrid->setRowMinimumHeight(0, 300);
    previewGrid->setRowStretch(0, 1);
    previewGrid->setColumnStretch(0, 1);

    // Built here so ScanStatusFrame exists before the right pane adds it, and after
    // BuildScanStatusArea made the labels it places.
    BuildScanStatusFrame();

    auto *coverBox = new QHBoxLayout;
    coverBox->addWidget(CoverFlow);
    // The caption has a strip of its own along the bottom of the flow, and the flow draws its
    // slides and their reflections above it (its contents margin), so the caption never stands on
    // a slide whatever the screen's font size or the flow's height.
    const QFontMetrics captionMetrics(CoverFlowCaptionLabel->font());
    // With a font 16 high and a line spacing of 17, captionHeight is 17; at a factor of 1 the gap
    // is 4, so the flow's bottom margin is 17 + 8 = 25: 4 under the caption, 17 for it and 4 above
    // it.
    const int captionHeight = qMax(captionMetrics.height(), captionMetrics.lineSpacing());
    const int captionGap = S(4);
    CoverFlowCaptionLabel->setFixedHeight(captionHeight);
    CoverFlow->setContentsMargins(0, 0, 0, captionHeight + 2 * captionGap);
    // The inner layout then uses the whole flow, bottom margin included, so the caption can sit in
    // the strip that the margin keeps clear of slides.
    CoverFlow->setAttribute(Qt::WA_LayoutOnEntireRect);
    auto *coverInside = new QVBoxLayout(CoverFlow);
    coverInside->setContentsMargins(0, 0, 0, captionGap);
    coverInside->setSpacing(0);
    // The stretching empty label above pushes the caption row to the bottom, and the two
    // stretching labels beside the caption centre it.
    coverInside->addWidget(new QLabel, 1);
    auto *captionRow = new QHBoxLayout;
    captionRow->addWidget(new QLabel, 1);
    captionRow->addWidget(CoverFlowCaptionLabel);
    captionRow->addWidget(new QLabel, 1);
    coverInside->addLayout(captionRow);

    auto *previewBox = new QVBoxLayout(PreviewFrame);
    previewBox->setContentsMargins(0, 0, 0, 0);
    previewBox->setSpacing(0);
    previewBox->addWidget(PlayerHostLabel);
    previewBox->addWidget(PreviewLabel);
    previewBox->addWidget(ClickToPreviewLabel);
    auto *previewCell = Grid();
    previewCell->addWidget(PreviewFrame, 0, 0);
    // The preview frame and the cover flow share cell 0,0 and so take the same place; which one
    // shows depends on which is visible.
    previewCell->addLayout(coverBox, 0, 0);

    auto *rightPane = new QFrame;
    RightPaneLayout = new QVBoxLayout(rightPane);
    RightPaneLayout->setContentsMargins(0, 0, 0, 0);
    RightPaneLayout->setSpacing(0);
    // Top to bottom: drive panel, preview strip, the preview and cover flow cell, the running scan
    // preview, then the scan status.
    RightPaneLayout->addWidget(drivePanel);
    RightPaneLayout->addWidget(PreviewStripLabel);
    RightPaneLayout->addLayout(previewCell);
    RightPaneLayout->addWidget(ScanPreviewFrame);
    RightPaneLayout->addWidget(ScanStatusFrame);
    MainSplitter->addWidget(rightPane);
    MainSplitter->setStretchFactor(0, 0);
    // Only the right pane takes the extra width when the window widens; the left pane keeps its
    // own.
    MainSplitter->setStretchFactor(1, 1);
    // The results frame is made a child of the right pane without being added to its layout, so it
    // takes no room there, and it starts hidden.
    ResultsFrame->setParent(rightPane);
    ResultsFrame->hide();

    QFrame *border = BorderFrame(&window);
    auto *outer = new QVBoxLayout(border);
    // One-pixel margins leave the bordered frame's edge showing around the title bar, tool strip,
    // splitter and bottom strip; only the splitter stretches.
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addLayout(TitleBarLayout);
    outer->addLayout(ToolBarLayout);
    outer->addWidget(MainSplitter, 1);
    outer->addLayout(BottomStripLayout);
    // The form's central widget goes (the main window deletes it); the bordered frame takes its place.
    window.setCentralWidget(border);
    centralwidget = border;

    // Hidden after all are in their layouts: an explicit hide keeps each one hidden when its
    // parent is shown.
    for (QWidget *widget :
         {static_cast<QWidget *>(PreviewStripLabel), static_cast<QWidget *>(ExtractProgressBar),
          static_cast<QWidget *>(ThumbSizeSlider), static_cast<QWidget *>(ZoomOutLabel),
          static_cast<QWidget *>(ZoomInLabel), static_cast<QWidget *>(ShowInfoButton),
          static_cast<QWidget *>(HideInfoButton)})
        widget->hide();
}

void ResultsWidgets::BuildScanStatusFrame()
{
    // Three rows: the scan information between 6-pixel pads, the progress bar stretching beside
    // the cancel button, then the seven caption and value pairs.
    ScanStatusFrame = new QFrame;
    ScanStatusFrame->setMinimumSize(S(590), S(400));
    SetBackground(ScanStatusFrame, QColor(230, 230, 230));
    QGridLayout *statusGrid = Grid(ScanStatusFrame);
    auto *row0 = new QGridLayout;
    auto *pad0 = new QLabel;
    pad0->setMinimumWidth(6);
    row0->addWidget(pad0, 0, 0);
    row0->addWidget(ScanInfoLabel, 0, 1);
    row0->setColumnStretch(1, 1);
    auto *pad1 = new QLabel;
    pad1->setMinimumWidth(6);
    row0->addWidget(pad1, 0, 2);
    // The first row keeps at least 50 unscaled pixels, so the scan information has room before the
    // progress bar starts.
    row0->setRowMinimumHeight(0, 50);
    statusGrid->addLayout(row0, 0, 0);
    auto *row1 = new QGridLayout;
    auto *pad2 = new QLabel;
    pad2->setMinimumWidth(6);
    row1->addWidget(pad2, 0, 0);
    row1->addWidget(ScanProgressBar, 0, 1);
    row1->setColumnStretch(1, 1);
    row1->addWidget(CancelScanButton, 0, 2, Qt::AlignRight | Qt::AlignTop);
    auto *pad3 = new QLabel;
    pad3->setMinimumWidth(10);
    row1->addWidget(pad3, 0, 3);
    statusGrid->addLayout(row1, 1, 0);
    auto *rows = new QGridLayout;
    rows->setColumnMinimumWidth(0, 10);
    rows->setColumnMinimumWidth(2, 10);
    rows->setColumnStretch(1, 1);
    QLabel *captions[] = {ProcessCaptionLabel,  ProgressCaptionLabel,  ItemsFoundCaptionLabel,
                          ElapsedCaptionLabel,  RemainingCaptionLabel, ScanTypeCaptionLabel,
                          DriveInfoCaptionLabel};
    QLabel *values[] = {ProcessValueLabel,   ProgressValueLabel, ItemsFoundValueLabel, ElapsedValueLabel,
                        RemainingValueLabel, ScanTypeValueLabel, DriveInfoValueLabel};
    // Captions go in column 1 and values in column 3, with 10-wide empty columns 0 and 2; row 7
    // has the only stretch, so spare height gathers below the last pair and the pairs stay
    // together at the top.
    for (int row = 0; row < 7; ++row) {
        rows->addWidget(captions[row], row, 1);
        rows->addWidget(values[row], row, 3);
        rows->setRowStretch(row, 0);
    }
    auto *dot = new QLabel;
    dot->setFixedSize(1, 7);
    rows->addWidget(dot, 1, 0);
    rows->setRowStretch(7, 1);
    statusGrid->addLayout(rows, 2, 0);
}

void ResultsWidgets::ApplyPanelPalette()
{
    // The same grey as the drive panel, so these labels blend into it in every colour group.
    for (QWidget *widget :
         {DriveInfoIconLabel, DriveInfoSpacerLabel, DrivePictureLabel, DriveTextLabel, ScanSummaryLabel})
        SetBackground(widget, QColor(240, 240, 240));
}
