/*
 * A settings page with two tabs. The first tab switches between two panels for adding a file type,
 * chosen by radio buttons. The second tab lists the user's own file types, read from the header
 * file, and lets the user change a type's size or remove it. Selecting a row sets m_nSelectedRow
 * and m_nSelectedId from m_rows, which mirrors the table rows in order; the edit and remove
 * buttons act on that id. A successful size save emits EditHeaderListSize, which is connected to
 * AppendSizeInHeader, and a removal rebuilds the table from the file.
 */
#include "settings/AdvancePreference.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/WindowChrome.h"
#include "settings/FormatIcons.h"

#include <QFile>
#include <QHeaderView>
#include <QPixmap>

namespace {

// Unscaled widths of the three visible columns; the fourth column (Id) is hidden.
constexpr int kColumnWidths[] = {226, 85, 99};

// Picks the header section height from the DPI folder of the picture set for factor f: 20, 25 or
// 30 px. When the folder names none of the three, it returns an empty sheet, so the default header
// look stays.
QString headerSheet(float f)
{
    const QString set = PictureSetFolder(f);
    int height = 0;
    if (set.contains(QLatin1String("/96-DPI/")))
        height = 20;
    else if (set.contains(QLatin1String("/120-DPI/")))
        height = 25;
    else if (set.contains(QLatin1String("/144-DPI/")))
        height = 30;
    if (height == 0)
        return QString();
    return QStringLiteral("QHeaderView::section{background-color: rgb(185,185,185);border: 0px;height: %1px; "
                          "margin: 1px;background:rgb(185,185,185);bold}")
        .arg(height);
}

// Once passed to setItem, the item belongs to the table; its size hint is 24 px times the screen
// factor.
QTableWidgetItem *cell(const QString &text, Qt::ItemFlags flags)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(flags);
    const int side = Scaled(24, ScreenFactor());
    item->setSizeHint(QSize(side, side));
    return item;
}

} // namespace

AdvancePreference::AdvancePreference(QWidget *parent)
    : QWidget(parent)
{
    // setupUi must run first, since the scaling below resizes the widgets it creates.
    setupUi(this);
    const float f = ScreenFactor();
    setFixedSize(Scaled(473, f), Scaled(362, f));
    ScaleFormGeometry(tabWidget, f);
    for (QWidget *tab : {AddHeaderTab, EditHeaderTab}) {
        for (QWidget *w : tab->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            ScaleFormGeometry(w, f);
    }
    InitPage();
}

void AdvancePreference::InitPage()
{
    const float f = ScreenFactor();
    // Column 3 holds the format id but stays hidden; selection reads the id from m_rows, not from
    // this column.
    tableWidget->setColumnCount(4);
    for (int c = 0; c < 3; ++c)
        tableWidget->setColumnWidth(c, Scaled(kColumnWidths[c], f));
    tableWidget->setColumnHidden(3, true);
    tableWidget->setStyleSheet(headerSheet(f) + ScrollBarStyleSheet() +
                               QStringLiteral("QTableWidget::item:pressed,QTableWidget::item:selected"
                                              "{background-color:#3399FF;}"));
    tableWidget->setFont(QFont(QStringLiteral("Segoe UI"), 9));
    tableWidget->verticalHeader()->hide();
    tableWidget->setIconSize(QSize(Scaled(16, f), Scaled(16, f)));

    connect(tableWidget, &QTableWidget::itemClicked, this, &AdvancePreference::OnItemSelectionChanged);
    // The keyboard moves the selection too; it selects the same way.
    connect(tableWidget, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> selected = tableWidget->selectedItems();
        if (!selected.isEmpty())
            OnItemSelectionChanged(selected.first());
    });
    connect(EditSizeButton, &QPushButton::clicked, this, &AdvancePreference::OnEditSize);
    connect(RemoveButton, &QPushButton::clicked, this, &AdvancePreference::OnRemoveHeaderListEntry);

    // Without a picture set the buttons keep their default style.
    const QString button = PictureSetFolder(f).isEmpty() ? QString() : MediumButtonStyle(f);
    EditSizeButton->setStyleSheet(button);
    RemoveButton->setStyleSheet(button);
    const QString line = SetPicture(f, QStringLiteral("img_MainPageLine"));
    if (!line.isEmpty())
        label_5->setPixmap(QPixmap(line));
    // A successful size save reaches the table through this connection. It is direct, on the same
    // object, so the cell is updated before SaveEditedSize returns.
    connect(this, &AdvancePreference::EditHeaderListSize, this, &AdvancePreference::AppendSizeInHeader);

    // Both panels are children of frame, which owns them; only one is shown at a time.
    m_pManualPanel = new ManuallyAddHeaderWdgt(frame);
    m_pLearnPanel = new AddHeaderAdvancedWdgt(frame);

    connect(tabWidget, &QTabWidget::currentChanged, this, &AdvancePreference::OnTabWidgetClicked);
    connect(DonotKnowRadioButton, &QRadioButton::clicked, this, &AdvancePreference::OnShowDontKnowWidget);
    connect(KnowRadioButton, &QRadioButton::clicked, this, &AdvancePreference::OnShowKnowWidget);

    DonotKnowRadioButton->setChecked(true);
    KnowRadioButton->setChecked(false);
    m_pManualPanel->hide();
    m_pLearnPanel->show();

    EditSizeButton->setEnabled(false);
    RemoveButton->setEnabled(false);
    ShowSizeFields(false);
    NewSizeComboBox->addItem(tr("KB"));
    NewSizeComboBox->addItem(tr("MB"));
    NewSizeComboBox->setCurrentIndex(0);
}

QIcon AdvancePreference::FormatIcon(uint8_t formatId)
{
    const float f = ScreenFactor();
    QString picture = FormatIconPicture(formatId);
    if (picture.isEmpty())
        picture = SetPicture(f, QStringLiteral("img_FileInfo"));
    QIcon icon;
    const QPixmap pixmap(picture);
    if (!pixmap.isNull()) {
        const int side = Scaled(48, f);
        icon.addPixmap(pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                       QIcon::Normal, QIcon::Off);
    }
    return icon;
}

void AdvancePreference::FillHeaderTable()
{
    // m_rows is rebuilt in the same order as the rows are inserted, so a row index doubles as an
    // index into m_rows.
    m_rows.clear();
    QList<HeaderEntry> userTypes;
    QFile file(theApp.g_strHeaderFilePath);
    if (!theApp.g_strHeaderFilePath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
        const auto size = static_cast<qsizetype>(kHeaderRecordSize);
        // Only whole records are read. A file of 2.5 records yields two entries, and the trailing
        // part is ignored.
        for (qsizetype at = 0; at + size <= bytes.size(); at += size) {
            HeaderEntry entry{};
            // Built-in types share ids over several rows; only the user's own are listed.
            if (ParseHeaderRecord(p + at, kHeaderRecordSize, entry) && entry.BuiltIn == 0)
                userTypes.append(entry);
        }
    }

    const float f = ScreenFactor();
    tableWidget->setIconSize(QSize(Scaled(16, f), Scaled(16, f)));
    // Blocks signals while the rows are cleared and refilled, so itemSelectionChanged cannot
    // select against an m_rows that no longer matches the table.
    const QSignalBlocker block(tableWidget);
    tableWidget->setRowCount(0);
    tableWidget->clear();
    const Qt::ItemFlags listed = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    for (const HeaderEntry &entry : userTypes) {
        const int row = tableWidget->rowCount();
        tableWidget->insertRow(row);
        const uint32_t sizeKb = entry.FileSize;
        QTableWidgetItem *name = cell(HeaderEntryName(entry), listed);
        name->setIcon(FormatIcon(entry.FormatId));
        tableWidget->setItem(row, 0, name);
        tableWidget->setItem(row, 1, cell(HeaderEntryExtension(entry), listed));
        // The size cell is not user-checkable, unlike the other columns.
        tableWidget->setItem(row, 2, cell(QString::number(sizeKb), Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        tableWidget->setItem(row, 3, cell(QString::number(entry.FormatId), listed));
        m_rows.append({entry.FormatId, sizeKb});
    }
    tableWidget->setHorizontalHeaderLabels({tr("File Type"), tr("Extension"), tr("Size(KB)"), tr("Id")});
}

void AdvancePreference::ShowSizeFields(bool shown)
{
    for (QWidget *w : {static_cast<QWidget *>(NewSizeLabel), static_cast<QWidget *>(NewSizelineEdit),
                       static_cast<QWidget *>(NewSizeComboBox)})
        w->setVisible(shown);
}

// Signals are blocked while the selection is cleared, so the selection lambda does not pick a row
// again before the id is zeroed.
void AdvancePreference::ResetSelection()
{
    {
        const QSignalBlocker block(tableWidget);
        tableWidget->clearSelection();
        tableWidget->setCurrentItem(nullptr);
    }
    m_nSelectedId = 0;
    EditSizeButton->setEnabled(false);
    RemoveButton->setEnabled(false);
    ShowSizeFields(false);
}

void AdvancePreference::OnTabWidgetClicked(int index)
{
    // Tab 0 is the add page; it only asks for the add button and leaves the list as it is.
    if (index == 0) {
        emit AddHeaderButtonWanted(true);
        return;
    }
    ResetSelection();
    emit AddHeaderButtonWanted(false);
    FillHeaderTable();
}

void AdvancePreference::OnShowDontKnowWidget()
{
    DonotKnowRadioButton->setChecked(true);
    KnowRadioButton->setChecked(false);
    m_pManualPanel->hide();
    m_pLearnPanel->OnReset();
    m_pLearnPanel->show();
}

void AdvancePreference::OnShowKnowWidget()
{
    DonotKnowRadioButton->setChecked(false);
    KnowRadioButton->setChecked(true);
    m_pLearnPanel->hide();
    m_pManualPanel->ClearFields();
    m_pManualPanel->show();
}

void AdvancePreference::OnItemSelectionChanged(QTableWidgetItem *item)
{
    if (!item)
        return;
    // The id is cleared first, so a click that maps to no row in m_rows leaves no id for edit or
    // remove.
    m_nSelectedId = 0;
    const QList<QTableWidgetItem *> selected = tableWidget->selectedItems();
    if (selected.isEmpty())
        return;
    m_nSelectedRow = selected.first()->row();
    if (m_nSelectedRow < 0 || m_nSelectedRow >= m_rows.size())
        return;
    const Row &row = m_rows.at(m_nSelectedRow);
    m_nSelectedId = row.formatId;
    RemoveButton->setEnabled(true);
    EditSizeButton->setEnabled(true);
    NewSizelineEdit->setText(QString::number(row.sizeKb));
    NewSizeComboBox->setCurrentIndex(0);
    ShowSizeFields(true);
}

// Returns true only when the size was stored. The size is kept in KB, and a count given in MB is
// multiplied by 1024.
bool AdvancePreference::SaveEditedSize()
{
    // Read in 64 bits, so no entry can wrap into the range.
    bool ok = false;
    uint64_t size = NewSizelineEdit->text().trimmed().toULongLong(&ok);
    if (!ok)
        size = 0;
    if (NewSizeComboBox->currentText() == tr("MB"))
        size = size > kMaxUserFileSizeKb ? uint64_t(kMaxUserFileSizeKb) + 1 : size * 1024;
    if (size < 1 || size > kMaxUserFileSizeKb) {
        theApp.ShowSmallMessage(tr("Please enter file size between 1 KB and 2048 MB"), 0);
        return false;
    }
    // An id of 0 means no row is selected.
    if (m_nSelectedId == 0)
        return false;
    if (!SetUserTypeSize(uint8_t(m_nSelectedId), uint32_t(size))) {
        theApp.ShowSmallMessage(tr("The new size could not be saved. The file type list is unchanged."), 2);
        return false;
    }
    // Emitted only after SetUserTypeSize succeeds, so the table never shows a size that was not
    // stored.
    emit EditHeaderListSize(ulong(size));
    return true;
}

void AdvancePreference::OnEditSize()
{
    // The selection is reset only on success, so a refused entry stays in place for the user to
    // correct.
    if (SaveEditedSize())
        ResetSelection();
}

// Updates only the shown cell and the matching m_rows entry; the file was already written by
// SaveEditedSize. The row is checked against both the table and m_rows before either is touched.
void AdvancePreference::AppendSizeInHeader(ulong sizeKb)
{
    if (m_nSelectedRow >= 0 && m_nSelectedRow < tableWidget->rowCount()) {
        tableWidget->setItem(m_nSelectedRow, 2,
                             cell(QString::number(sizeKb), Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        if (m_nSelectedRow < m_rows.size())
            m_rows[m_nSelectedRow].sizeKb = uint32_t(sizeKb);
    }
    tableWidget->clearSelection();
    EditSizeButton->setEnabled(false);
}

// On success the selection is reset and the table is rebuilt from the file. On failure, both stay
// as they were.
void AdvancePreference::OnRemoveHeaderListEntry()
{
    if (m_nSelectedId == 0)
        return;
    if (!RemoveUserType(uint8_t(m_nSelectedId))) {
        theApp.ShowSmallMessage(tr("The file type could not be removed. The file type list is unchanged."),
                                2);
        return;
    }
    ResetSelection();
    emit AddHeaderButtonWanted(false);
    FillHeaderTable();
}
