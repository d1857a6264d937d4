/*
 * Shows the file types a scan searches in three groups, photo, audio and video. Each group has a
 * head frame with a check box and an expand button, and a table below it that starts hidden.
 * fillTable loads a group's rows from FileTypeRows and keeps them in Group::rows by table row. A
 * row's check change reaches SetRowEnabled through itemChanged, and a group box click reaches
 * SetGroupEnabled. m_bFilling keeps checks set by the code itself from coming back as row changes.
 * ApplyCheckStates copies the choice to the active headers and copies the group states onto the
 * check boxes of whichever task page is visible.
 */
#include "settings/FileListWidget.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/WindowChrome.h"
#include "settings/FormatIcons.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

// Null until the saved-scans page sets it; visibleTaskPage skips a null page.
QWidget *g_pResumeRecoveryWindow = nullptr;

namespace {

// The height an expanded table adds, at factor 1.
constexpr int kTableHeight = 250;

void setBackground(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, colour);
        p.setColor(g, QPalette::Base, colour);
    }
    w->setPalette(p);
}

// A vertical stack with no margins or spacing, so a frame and its table abut.
QVBoxLayout *stack(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    return layout;
}

// The indicator rules of the tables and boxes, from the factor's picture set.
QString indicatorRules(const char *widget, float f)
{
    if (PictureSetFolder(f).isEmpty())
        return {};
    const QString w = QLatin1String(widget);
    return QStringLiteral("%1::indicator:checked {image: url(%2);}%1::indicator:unchecked {image: url(%3);}"
                          "%1::indicator:indeterminate {image: url(%4);}")
        .arg(w, SetPicture(f, QStringLiteral("img_SelectCheckBox")),
             SetPicture(f, QStringLiteral("img_UnSelectCheckBox")),
             SetPicture(f, QStringLiteral("img_PartiallyCheckBox")));
}

// The task page whose type boxes follow the tables: the drive page or the saved-scans page, while
// it is shown.
QWidget *visibleTaskPage()
{
    // The drive page is tried first; with neither page visible the result is null.
    for (QWidget *page : {theApp.g_pPhotoRecoveryWindow, g_pResumeRecoveryWindow})
        if (page && page->isVisible())
            return page;
    return nullptr;
}

} // namespace

// The scroll-bar rules plus a blue background for pressed and selected cells.
QString SignatureTableStyleSheet()
{
    return ScrollBarStyleSheet() +
           QStringLiteral(
               "QTableWidget::item:pressed,QTableWidget::item:selected{background-color:#3399FF;}");
}

FileListWidget::FileListWidget(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    const float f = ScreenFactor();
    setBackground(this, QColor(253, 253, 253));
    setBackground(InformationFrame, Qt::white);
    setBackground(InformationLabel, Qt::white);

    // Every size and place of the form times the factor.
    setFixedSize(Scaled(420, f), Scaled(485, f));
    for (QWidget *w : std::initializer_list<QWidget *>{
             PhotoFrame, AudioFrame, VideoFrame, PhotoGroupLabel, AudioGroupLabel, VideoGroupLabel,
             PhotoGroupButton, AudioGroupButton, VideoGroupButton, PhotoCheckBox, AudioCheckBox,
             VideoCheckBox, InformationFrame, InformationLabel})
        ScaleFormGeometry(w, f);

    // The group heads of the factor's set; where none applies the form's pictures stay.
    const std::pair<QLabel *, const char *> heads[] = {{PhotoGroupLabel, "img_PhotoGroup"},
                                                       {AudioGroupLabel, "img_AudioGroup"},
                                                       {VideoGroupLabel, "img_VideoGroup"}};
    for (const auto &[label, name] : heads) {
        const QString picture = SetPicture(f, QLatin1String(name));
        if (!picture.isEmpty())
            label->setPixmap(QPixmap(picture));
        // At a factor above 1.5, for example 2, the head pictures are stretched to their labels.
        if (FactorAsWritten(f) > 1.5)
            label->setScaledContents(true);
    }

    m_pScrollArea = new QScrollArea(this);
    m_pScrollArea->setFrameShape(QFrame::NoFrame);
    m_pScrollArea->setFrameShadow(QFrame::Plain);
    m_pScrollArea->setGeometry(Scaled(5, f), Scaled(5, f), Scaled(410, f), Scaled(400, f));
    m_pScrollArea->setFocusPolicy(Qt::NoFocus);

    // Each table is as wide as its group's frame and 250 high at factor 1.
    m_pPhotoTable = makeTable(PhotoFrame, f);
    m_pAudioTable = makeTable(AudioFrame, f);
    m_pVideoTable = makeTable(VideoFrame, f);
    // The order here, photo, audio then video, sets the order of the layout and the loops. rows
    // stays empty until fillTable.
    m_groups = {{FileGroup::Photo, m_pPhotoTable, PhotoCheckBox, PhotoGroupButton, PhotoFrame, {}},
                {FileGroup::Audio, m_pAudioTable, AudioCheckBox, AudioGroupButton, AudioFrame, {}},
                {FileGroup::Video, m_pVideoTable, VideoCheckBox, VideoGroupButton, VideoFrame, {}}};

    // The information frame first, then each group's head frame directly above its table.
    auto *outer = stack({});
    outer->addLayout(stack({InformationFrame}));
    for (const Group &g : std::as_const(m_groups)) {
        outer->addLayout(stack({g.frame, g.table}));
        g.table->hide();
    }

    // The content starts with every table hidden, so its height is just the frames added up.
    // toggleTable adds or removes one table height from it.
    m_nContentWidth = PhotoFrame->width();
    m_nContentHeight =
        VideoFrame->height() + AudioFrame->height() + PhotoFrame->height() + InformationFrame->height();
    m_pContent = new QLabel(m_pScrollArea);
    m_pContent->resize(m_nContentWidth, m_nContentHeight);
    m_pContent->setLayout(outer);
    m_pScrollArea->setWidget(m_pContent);

    const QString set = PictureSetFolder(f);
    const QString buttonSheet =
        set.isEmpty()
            ? QString()
            : QStringLiteral("QPushButton{border-image: url(%1img_FileListAdd.png)}QPushButton:checked { "
                             "border-image: url(%1img_FileListExpand.png);}")
                  .arg(set);
    const QString tableSheet = indicatorRules("QTableView", f) + SignatureTableStyleSheet();
    // Every box starts checked and every button unchecked; ShowFileTypes then sets the boxes from
    // the tables.
    for (Group &g : m_groups) {
        g.button->setChecked(false);
        g.button->setStyleSheet(buttonSheet);
        g.table->setStyleSheet(tableSheet);
        g.box->setStyleSheet(indicatorRules("QCheckBox", f));
        g.box->setCheckState(Qt::Checked);
    }
    connect(PhotoGroupButton, &QPushButton::clicked, this, &FileListWidget::OnPhotoButtonClicked);
    connect(AudioGroupButton, &QPushButton::clicked, this, &FileListWidget::OnAudioButtonClicked);
    connect(VideoGroupButton, &QPushButton::clicked, this, &FileListWidget::OnVideoButtonClicked);
    connect(PhotoCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnPhotoChecked);
    connect(AudioCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnAudioChecked);
    connect(VideoCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnVideoChecked);
    // A check mark reaches the records however it changed: a click on its box or the space key.
    connect(m_pPhotoTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { PhotoUpdateHeaderList(item->row(), item->column()); });
    connect(m_pAudioTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { AudioUpdateHeaderList(item->row(), item->column()); });
    connect(m_pVideoTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { VideoUpdateHeaderList(item->row(), item->column()); });
}

QTableWidget *FileListWidget::makeTable(QWidget *frame, float f)
{
    auto *table = new QTableWidget(this);
    table->setFixedSize(frame->width(), Scaled(kTableHeight, f));
    // The fourth column holds the format id and stays hidden; the others are 222, 85 and 85 wide
    // at factor 1.
    table->setColumnCount(4);
    const int widths[] = {222, 85, 85};
    for (int c = 0; c < 3; ++c)
        table->setColumnWidth(c, Scaled(widths[c], f));
    table->setColumnHidden(3, true);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setFrameShape(QFrame::NoFrame);
    table->setFrameShadow(QFrame::Plain);
    table->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    return table;
}

void FileListWidget::LoadHeaderFile()
{
    LoadHeaderList();
}

// Uses the format's own picture, else the set's img_FileInfo, else a null icon, which fillTable
// does not set. The icon is 48 square at factor 1.
QIcon FileListWidget::GetFormatIcon(int formatId)
{
    const float f = ScreenFactor();
    QString picture = FormatIconPicture(formatId);
    if (picture.isEmpty())
        picture = SetPicture(f, QStringLiteral("img_FileInfo"));
    if (picture.isEmpty())
        return QIcon();
    QIcon icon;
    const int side = Scaled(48, f);
    icon.addFile(picture, QSize(side, side), QIcon::Normal, QIcon::Off);
    return icon;
}

// A search over the three groups; an id not in m_groups reaches Q_UNREACHABLE.
FileListWidget::Group &FileListWidget::group(uint8_t id)
{
    for (Group &g : m_groups)
        if (g.id == id)
            return g;
    Q_UNREACHABLE();
}

void FileListWidget::fillTable(Group &g)
{
    // setItem and setCheckState raise itemChanged, and while this flag is set updateHeaderList
    // ignores those changes.
    m_bFilling = true;
    // Row i of the table stays row i of g.rows, which updateHeaderList relies on.
    g.rows = FileTypeRows(g.id);
    g.table->clearContents();
    g.table->setRowCount(0);
    for (const FileTypeRow &r : std::as_const(g.rows)) {
        const int row = g.table->rowCount();
        g.table->insertRow(row);
        auto *name = new QTableWidgetItem(QString::fromLatin1(r.name));
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Any other Enabled value than 0 and 1 leaves the row without a check mark.
        if (r.enabled == 1)
            name->setCheckState(Qt::Checked);
        else if (r.enabled == 0)
            name->setCheckState(Qt::Unchecked);
        const QIcon icon = GetFormatIcon(r.formatId);
        if (!icon.isNull())
            name->setIcon(icon);
        g.table->setItem(row, 0, name);
        QString size;
        // A built-in type shows "Exact Size", a user type its size in KB, and any other value an
        // empty cell.
        if (r.builtIn == 1)
            size = tr("Exact Size");
        else if (r.builtIn == 0)
            size = QString::number(r.fileSizeKb);
        // Extension, size and format id go to columns 1 to 3, read-only and selectable.
        const QString texts[] = {QString::fromLatin1(r.extension), size, QString::number(r.formatId)};
        for (int c = 1; c < 4; ++c) {
            auto *item = new QTableWidgetItem(texts[c - 1]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            g.table->setItem(row, c, item);
        }
    }
    g.table->setHorizontalHeaderLabels({tr("File Type"), tr("Extension"), tr("Size(KB)"), tr("Id")});
    m_bFilling = false;
}

void FileListWidget::FillPhotoTable()
{
    fillTable(group(FileGroup::Photo));
}

void FileListWidget::FillAudioTable()
{
    fillTable(group(FileGroup::Audio));
}

void FileListWidget::FillVideoTable()
{
    fillTable(group(FileGroup::Video));
}

void FileListWidget::resizeContent()
{
    m_pContent->resize(m_nContentWidth, m_nContentHeight);
}

void FileListWidget::ShowFileTypes()
{
    FillPhotoTable();
    FillAudioTable();
    FillVideoTable();
    // Resets the content to its collapsed height before a table is opened.
    m_nContentWidth = PhotoFrame->width();
    m_nContentHeight =
        VideoFrame->height() + AudioFrame->height() + PhotoFrame->height() + InformationFrame->height();
    resizeContent();
    PhotoGroupButton->setChecked(true);
    AudioGroupButton->setChecked(false);
    VideoGroupButton->setChecked(false);
    // With every table hidden, the call below finds the photo table hidden and opens it, checking
    // its button.
    for (const Group &g : std::as_const(m_groups))
        g.table->hide();
    OnPhotoButtonClicked();
    UpdateGroupCheckBoxes();
}

void FileListWidget::toggleTable(Group &own)
{
    // The products keep their fraction until the sum is cut, as the heights were first computed.
    const float step = float(kTableHeight) * ScreenFactor();
    auto collapse = [this, step](Group &g) {
        m_nContentHeight = int(float(m_nContentHeight) - step);
        resizeContent();
        g.button->setChecked(false);
        g.table->hide();
    };
    // A shown table closes and a hidden one opens. The loop then closes every other group, so at
    // most one table is open after each call.
    if (!own.table->isHidden()) {
        collapse(own);
    } else {
        m_nContentHeight = int(float(m_nContentHeight) + step);
        resizeContent();
        own.button->setChecked(true);
        own.table->show();
    }
    for (Group &g : m_groups)
        if (&g != &own && !g.table->isHidden())
            collapse(g);
}

void FileListWidget::OnPhotoButtonClicked()
{
    toggleTable(group(FileGroup::Photo));
}

void FileListWidget::OnAudioButtonClicked()
{
    toggleTable(group(FileGroup::Audio));
}

void FileListWidget::OnVideoButtonClicked()
{
    toggleTable(group(FileGroup::Video));
}

// Counts the rows whose first cell is checked. For 5 rows: 0 gives Unchecked, 3 PartiallyChecked,
// 5 Checked. An empty table gives Unchecked, and a row without a check mark counts as unchecked.
Qt::CheckState FileListWidget::stateOfTable(const QTableWidget *table)
{
    int checked = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *item = table->item(r, 0);
        checked += item && item->data(Qt::CheckStateRole) == Qt::Checked;
    }
    if (checked == 0)
        return Qt::Unchecked;
    return checked < table->rowCount() ? Qt::PartiallyChecked : Qt::Checked;
}

void FileListWidget::UpdateGroupCheckBoxes()
{
    for (const Group &g : std::as_const(m_groups))
        g.box->setCheckState(stateOfTable(g.table));
}

// The group's records change once through SetGroupEnabled. m_bFilling then keeps each row's
// setCheckState from also going through SetRowEnabled. fillTable gives every row an item in column
// 0.
void FileListWidget::checkGroup(Group &g, bool checked)
{
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    g.box->setCheckState(state);
    SetGroupEnabled(g.id, checked);
    m_bFilling = true;
    for (int r = 0; r < g.table->rowCount(); ++r)
        g.table->item(r, 0)->setCheckState(state);
    m_bFilling = false;
}

void FileListWidget::OnPhotoChecked(bool checked)
{
    checkGroup(group(FileGroup::Photo), checked);
}

void FileListWidget::OnAudioChecked(bool checked)
{
    checkGroup(group(FileGroup::Audio), checked);
}

void FileListWidget::OnVideoChecked(bool checked)
{
    checkGroup(group(FileGroup::Video), checked);
}

void FileListWidget::updateHeaderList(Group &g, int row, int column)
{
    // Skips changes made while filling, clicks outside the name column and rows not in g.rows.
    if (m_bFilling || column != 0 || row < 0 || row >= g.rows.size())
        return;
    const QTableWidgetItem *item = g.table->item(row, 0);
    // Checking row 2 of the photo table enables photo record 2, and the box is then recounted from
    // the table.
    SetRowEnabled(g.rows.at(row), item && item->data(Qt::CheckStateRole) == Qt::Checked);
    g.box->setCheckState(stateOfTable(g.table));
}

void FileListWidget::PhotoUpdateHeaderList(int row, int column)
{
    updateHeaderList(group(FileGroup::Photo), row, column);
}

void FileListWidget::AudioUpdateHeaderList(int row, int column)
{
    updateHeaderList(group(FileGroup::Audio), row, column);
}

void FileListWidget::VideoUpdateHeaderList(int row, int column)
{
    updateHeaderList(group(FileGroup::Video), row, column);
}

void FileListWidget::ApplyCheckStates()
{
    // The choice goes to the active headers before the visible page's boxes are updated.
    CopyChoiceToActiveHeaders();
    UpdatePagePhotoCheckBox();
    UpdatePageVideoCheckBox();
    UpdatePageAudioCheckBox();
}

void FileListWidget::updatePageBox(Group &g)
{
    QWidget *page = visibleTaskPage();
    if (!page)
        return;
    // setCheckState runs none of the page's click handlers.
    if (auto *box = page->findChild<QCheckBox *>(g.box->objectName()))
        box->setCheckState(stateOfTable(g.table));
}

void FileListWidget::UpdatePagePhotoCheckBox()
{
    updatePageBox(group(FileGroup::Photo));
}

void FileListWidget::UpdatePageAudioCheckBox()
{
    updatePageBox(group(FileGroup::Audio));
}

void FileListWidget::UpdatePageVideoCheckBox()
{
    updatePageBox(group(FileGroup::Video));
}
