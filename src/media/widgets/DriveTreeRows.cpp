/*
 * Builds and reads the rows of a drive tree widget. One call styles the header and columns, group
 * rows sit at the top level, and entry rows hang under them. Each entry row keeps its DriveEntry's
 * Id as text in hidden column 1, which DriveRowId turns back into a byte. The Name functions build
 * a display name from a disk or volume detail, write it and the size text back into the
 * DriveEntry, and return it for use as a row's name.
 */
#include "media/widgets/DriveTreeRows.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/widgets/WindowChrome.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace {
QFont uiFont(const char *family, int pt, bool bold = false)
{
    QFont f{QLatin1String(family), pt};
    f.setBold(bold);
    return f;
}
} // namespace

void SetUpDriveTreeLook(QTreeWidget *tree, int leadingBlanks)
{
    const float f = ScreenFactor();
    const QString set = PictureSetFolder(f);
    QString sheet;
    // An empty picture set folder leaves only the scroll bar style. Otherwise "144" is tested
    // before "120": a folder containing "144" gives a 37px header, one containing "120" gives
    // 31px, and any other gives 25px.
    if (!set.isEmpty()) {
        const int height = set.contains(QLatin1String("144"))   ? 37
                           : set.contains(QLatin1String("120")) ? 31
                                                                : 25;
        sheet = QStringLiteral(
                    "QHeaderView::section{background-color: rgb(185,185,185);border: 0px;height: %1px; "
                    "margin: 1px;background:rgb(185,185,185);bold}")
                    .arg(height);
    }
    tree->setStyleSheet(sheet + ScrollBarStyleSheet());
    // Column 1 holds the Id text that DriveRowId reads back, so it stays out of view.
    tree->setColumnHidden(1, true);
    // Only columns 0 to 3 get a width here; column 4 keeps the widget's default.
    const int widths[] = {300, 100, 150, 150};
    for (int c = 0; c < 4; ++c)
        tree->setColumnWidth(c, Scaled(widths[c], f));
    // The first label is padded with leadingBlanks spaces, so 4 puts four spaces before the name
    // title.
    tree->setHeaderLabels({QString(leadingBlanks, QLatin1Char(' ')) + QObject::tr("Media Name"),
                           QStringLiteral("ID"), QStringLiteral("   ") + QObject::tr("Type"),
                           QStringLiteral("  ") + QObject::tr("File System"),
                           QStringLiteral("  ") + QObject::tr("Size")});
    QTreeWidgetItem *header = tree->headerItem();
    // Hidden column 1 is skipped for fonts and alignment.
    for (int c : {0, 2, 3, 4})
        header->setFont(c, uiFont("Segoe UI SemiBold", 10));
    for (int c : {2, 3, 4})
        header->setTextAlignment(c, Qt::AlignCenter);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
}

QTreeWidgetItem *AddDriveGroupRow(QTreeWidget *tree, const QString &text)
{
    const float f = ScreenFactor();
    auto *row = new QTreeWidgetItem(tree);
    row->setText(0, text);
    row->setToolTip(0, text);
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    const QString picture = SetPicture(f, QStringLiteral("img_DriveGreen"));
    // With no picture found for the current set, the row has no icon.
    if (!picture.isEmpty())
        row->setIcon(0, QIcon(picture));
    row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
    row->setFont(0, uiFont("Segoe UI", 10, true));
    row->setExpanded(true);
    return row;
}

QTreeWidgetItem *AddDriveEntryRow(QTreeWidgetItem *parent, const DriveEntry *entry, const QString &name,
                                  const QString &icon, const QString &type, const QString &fileSystem,
                                  const QString &size)
{
    const float f = ScreenFactor();
    // The row is owned by parent. The entry's Id is read without a check, so entry must not be
    // null.
    auto *row = new QTreeWidgetItem(parent);
    row->setText(0, name);
    row->setText(1, QString::number(entry->Id));
    row->setText(2, type);
    row->setText(3, fileSystem);
    row->setText(4, size);
    for (int c = 2; c < 5; ++c)
        row->setTextAlignment(c, Qt::AlignCenter);
    // Every column first gets the regular font, and column 0 is switched to semibold at the end,
    // so that later call must stay after this loop.
    for (int c = 0; c < 5; ++c)
        row->setFont(c, uiFont("Segoe UI", 10));
    row->setToolTip(0, name);
    const QString picture = SetPicture(f, icon);
    if (!picture.isEmpty())
        row->setIcon(0, QIcon(picture));
    row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
    row->setFont(0, uiFont("Segoe UI SemiBold", 10));
    return row;
}

void StoreDriveName(DriveEntry *entry, const QString &name)
{
    // NameBytes is measured from the text read back out of the field rather than from name, at two
    // bytes per UTF-16 unit, so "Drive 3" (7 units) gives 14.
    SetFieldText(entry->Name, name);
    entry->NameBytes = static_cast<uint32_t>(FieldText(entry->Name).size() * 2);
}

void StoreDriveSizeText(DriveEntry *entry, const char16_t *sizeText, int units)
{
    // Takes the first units UTF-16 units of sizeText, converts them to the local 8-bit encoding
    // and stores them within the size of SizeText.
    SetFieldText(entry->SizeText, sizeof entry->SizeText, FieldText(sizeText, size_t(units)).toLocal8Bit());
}

QString NameRemovableDisk(DriveEntry *entry, int number)
{
    const DiskDetail *disk = DiskDetailOf(entry);
    // Without a disk detail the entry is left unchanged and an empty name is returned; the other
    // Name functions behave the same way.
    if (!disk)
        return {};
    const QString name = QStringLiteral("Drive %1").arg(number);
    StoreDriveName(entry, name);
    StoreDriveSizeText(entry, disk->SizeText, 32);
    return name;
}

QString NameFixedDisk(DriveEntry *entry)
{
    const DiskDetail *disk = DiskDetailOf(entry);
    if (!disk)
        return {};
    const DiskIdentity *id = disk->Identity;
    // The name has the form "model (serial)". With no identity both parts are empty and the name
    // is " ()".
    const QString name = (id ? FieldText(id->Model, sizeof id->Model) : QString()) + QStringLiteral(" (") +
                         (id ? FieldText(id->Serial, sizeof id->Serial) : QString()) + QStringLiteral(")");
    StoreDriveName(entry, name);
    StoreDriveSizeText(entry, disk->SizeText, 32);
    return name;
}

QString NameVolume(DriveEntry *entry)
{
    const VolumeDetail *volume = VolumeDetailOf(entry);
    if (!volume)
        return {};
    // Backslashes are dropped from the root path, so label "Photos" on root "E:\" gives "Photos
    // (E:)".
    const QString name = FieldText(volume->Label) + QStringLiteral(" (") +
                         FieldText(volume->RootPath).remove(QLatin1Char('\\')) + QStringLiteral(")");
    StoreDriveName(entry, name);
    StoreDriveSizeText(entry, volume->SizeText, 32);
    return name;
}

bool DriveRowId(const QTreeWidgetItem *row, uint8_t &id)
{
    bool isNumber = false;
    // A null row leaves isNumber false, so it fails like non-numeric text.
    const uint value = row ? row->text(1).toUInt(&isNumber) : 0;
    // The Id must fit in a byte, so "42" sets id to 42 while "300" returns false. On failure id is
    // not written.
    if (!isNumber || value > 255)
        return false;
    id = uint8_t(value);
    return true;
}
