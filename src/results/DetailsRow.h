#pragma once

// The row of the details view and what the right-pane fills share to make rows and items.

#include "recovery/SaveNames.h" // EntryName: the entry's name, at most 255 UTF-16 units
#include "results/ResultViews.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QString>

#include <cstdint>

struct DosDir;
struct SystemTime;
class ResultIndex;

// A row of RightTree as the fills make it. Font, size hint, alignment and the tool tip of column 0
// are answered by data() from a few members instead of being stored per cell; sorting by name and
// by size reads kept keys.
class DetailsRow : public MyRightTreeWidgetItem
{
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 60;
    static constexpr int kColumns = 15;

    DetailsRow()
        : MyRightTreeWidgetItem(kType)
    {
    }

    QVariant data(int column, int role) const override;
    bool operator<(const QTreeWidgetItem &other) const override;

    // Column 0 text; the tool tip shows it as plain text when `toolTip` and it is not empty.
    void SetName(const QString &name, bool toolTip);
    // Columns 2 and 3, the row's id and its parent's.
    void SetIds(qint64 id, qint64 parentId);
    // Columns 4 and 14: "--" and "0" for a folder, the size text and the byte count for a file.
    void SetSize(bool folder, uint64_t size);
    // Check box and column 11 from a mark byte: marked checked "1", partly marked partly checked "2",
    // any other unchecked "0".
    void SetMark(uint8_t mark);

    // "Segoe UI" 10 pt, the font of every row.
    static QFont RowFont();

    QString m_strSortName; // the name in lower case
    uint64_t m_nSortSize = 0;
    qint64 m_nRowId = 0;
    uint16_t m_nAlignedColumns = 0; // bit c: column c is centred vertically
    int16_t m_nHint = 18;           // row height and width of every cell
    bool m_bLeftAligned = false;    // columns 0 to 3 also left-aligned
    bool m_bToolTip = false;
};

// Where the two date columns come from: the walked entry's time fields by file system, or the date
// text of raw finds (and of carved entries on any source).
enum class DateSource
{
    Fat,
    ExFat,
    Ntfs,
    Text,
};
DateSource CurrentDateSource();

// A calendar time as the date columns keep it; invalid for one that names no moment or whose year
// has other than four digits.
QDateTime DetailsDateValue(const SystemTime &time);
// "Jan 05, 2013 03:07 PM"; empty for an invalid value.
QString DetailsDateText(const QDateTime &value);

// The icons of one fill: ItemIcons::Icon once per kind of entry and extension.
class RowIcons
{
public:
    QIcon Icon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category);

private:
    QHash<QString, QIcon> m_icons;
};

// The details row of an entry in a list mode (ListMode). `coverFlow`
// makes the cover flow's form: the entry's own name in every mode, vertical centring only, and no
// check box (the cover-flow fill sets it by the folder's check).
DetailsRow *MakeDetailsRow(const ResultIndex &index, RowIcons &icons, const DosDir &entry, int listMode,
                           DateSource dates, int hint, bool coverFlow = false);

// Whether the icon, column and cover-flow views show an entry in a list mode; `level` is the
// file-list tree level of the folder (0 root, 1 category, 2 file type).
bool KeptInListMode(const DosDir &entry, int listMode, uint level);
