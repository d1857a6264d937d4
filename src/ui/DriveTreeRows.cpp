/*
 * Builds the rows of the drive trees and the texts they show. SetUpDriveTreeLook styles a tree and
 * its header, the Add functions create group and entry rows, and the Name functions make a disk's
 * or volume's display name and write it, with its size text, back into the entry. Where the
 * entry's own record lacks a model or a label, names and tool tips fall back on what LinuxDrives
 * reports. Each entry row keeps its entry's id as decimal text in the hidden column 1, and
 * DriveRowId turns that text back into a byte.
 */
#include "ui/DriveTreeRows.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "ui/DriveSelection.h"
#include "ui/WindowChrome.h"
#include "platform/LinuxDrives.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeWidget>

#include <utility>
#include <vector>

namespace {
// What Linux knows of the disk behind an entry; false when the machine lists no such disk.
bool linuxDiskOf(const DiskDetail *disk, LinuxDisk &out)
{
    // Numbers from 0x80 up map to Linux disk indexes counted from 0, so 0x81 looks up disk 1; a
    // null record or a lower number gives false without a lookup.
    return disk && disk->DriveNumber >= 0x80 && LinuxDrives::FindDisk(disk->DriveNumber - 0x80, out);
}

bool linuxVolumeOf(const VolumeDetail *volume, LinuxVolume &out)
{
    // Letter counts from 0 at 'A', so Letter 3 looks up volume 'D'.
    return volume && LinuxDrives::FindVolume(char('A' + volume->Letter), out);
}

// The caller must pass a disk. A missing identity record yields an empty model, which the callers
// treat like a disk that reports none.
QString fixedDiskModel(const DiskDetail *disk)
{
    const DiskIdentity *id = disk->Identity;
    return id ? FieldText(id->Model, sizeof id->Model).trimmed() : QString();
}

// The tool tip: the name, then one line for each fact that is known.
QString factsToolTip(const QString &name, const std::vector<std::pair<const char *, QString>> &facts)
{
    QStringList lines{name};
    // A value that is blank after trimming adds no line. The caption is translated here because
    // QT_TRANSLATE_NOOP at the call sites only marks it.
    for (const auto &[caption, value] : facts)
        if (!value.trimmed().isEmpty())
            lines << QCoreApplication::translate("DriveTreeRows", caption) + QStringLiteral(": ") +
                         value.trimmed();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

void SetUpDriveTreeLook(QTreeWidget *tree, int leadingBlanks)
{
    const float f = ScreenFactor();
    const QString set = PictureSetFolder(f);
    QString sheet;
    if (!set.isEmpty()) {
        // A set folder containing "144" gives a 37-pixel header, "120" gives 31 and any other
        // gives 25. With no set, the tree gets only the scroll-bar sheet.
        const int height = set.contains(QLatin1String("144"))   ? 37
                           : set.contains(QLatin1String("120")) ? 31
                                                                : 25;
        sheet = QStringLiteral(
                    "QHeaderView::section{background-color: rgb(185,185,185);border: 0px;height: %1px; "
                    "margin: 1px;background:rgb(185,185,185);bold}")
                    .arg(height);
    }
    tree->setStyleSheet(sheet + ScrollBarStyleSheet());
    // Column 1 carries the entry id for DriveRowId; hiding the column keeps its text readable.
    tree->setColumnHidden(1, true);
    const int widths[] = {300, 100, 150, 150};
    for (int c = 0; c < 4; ++c)
        tree->setColumnWidth(c, Scaled(widths[c], f));
    tree->setHeaderLabels({QString(leadingBlanks, QLatin1Char(' ')) + QObject::tr("Media Name"),
                           QStringLiteral("ID"), QStringLiteral("   ") + QObject::tr("Type"),
                           QStringLiteral("  ") + QObject::tr("File System"),
                           QStringLiteral("  ") + QObject::tr("Size")});
    QTreeWidgetItem *header = tree->headerItem();
    for (int c : {0, 2, 3, 4})
        header->setFont(c, FormFont("Segoe UI SemiBold", 10));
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
    // These flags replace the item's defaults, so a group row can be selected but not checked,
    // dragged or dropped on.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    const QString picture = SetPicture(f, QStringLiteral("img_DriveGreen"));
    if (!picture.isEmpty())
        row->setIcon(0, QIcon(picture));
    row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
    row->setFont(0, FormFont("Segoe UI", 10, true));
    row->setExpanded(true);
    return row;
}

QTreeWidgetItem *AddDriveEntryRow(QTreeWidgetItem *parent, const DriveEntry *entry, const QString &name,
                                  const QString &icon, const QString &type, const QString &fileSystem,
                                  const QString &size)
{
    const float f = ScreenFactor();
    auto *row = new QTreeWidgetItem(parent);
    row->setText(0, name);
    row->setText(1, QString::number(entry->Id));
    row->setText(2, type);
    row->setText(3, fileSystem);
    row->setText(4, size);
    for (int c = 2; c < 5; ++c)
        row->setTextAlignment(c, Qt::AlignCenter);
    for (int c = 0; c < 5; ++c)
        row->setFont(c, FormFont("Segoe UI", 10));
    row->setToolTip(0, name);
    const QString picture = SetPicture(f, icon);
    if (!picture.isEmpty())
        row->setIcon(0, QIcon(picture));
    row->setSizeHint(0, QSize(Scaled(30, f), Scaled(30, f)));
    row->setFont(0, FormFont("Segoe UI SemiBold", 10));
    return row;
}

void StoreDriveName(DriveEntry *entry, const QString &name)
{
    SetFieldText(entry->Name, name);
    // The count is taken from what the field holds after the write, at two bytes per UTF-16 unit:
    // "Drive 1" gives 14.
    entry->NameBytes = static_cast<uint32_t>(FieldText(entry->Name).size() * 2);
}

void StoreDriveSizeText(DriveEntry *entry, const char16_t *sizeText, int units)
{
    SetFieldText(entry->SizeText, sizeof entry->SizeText, FieldText(sizeText, size_t(units)).toLocal8Bit());
}

QString NameRemovableDisk(DriveEntry *entry, int number)
{
    const DiskDetail *disk = DiskDetailOf(entry);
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
    const QString model = fixedDiskModel(disk);
    LinuxDisk sys;
    QString name;
    // Linux is asked only when the model is empty; a disk that has a model keeps the
    // model-and-serial name.
    if (model.isEmpty() && linuxDiskOf(disk, sys)) {
        // Virtio disks, loop devices and many card readers report no model.
        const QString who = sys.backingFile.isEmpty() ? sys.name : QFileInfo(sys.backingFile).fileName();
        name = QStringLiteral("%1 (%2)").arg(who, sys.node);
    } else {
        // With no model and no Linux disk, this gives " (serial)", or " ()" when there is no
        // identity record either.
        name = model + QStringLiteral(" (") + (id ? FieldText(id->Serial, sizeof id->Serial) : QString()) +
               QStringLiteral(")");
    }
    StoreDriveName(entry, name);
    StoreDriveSizeText(entry, disk->SizeText, 32);
    return name;
}

QString NameVolume(DriveEntry *entry)
{
    const VolumeDetail *volume = VolumeDetailOf(entry);
    if (!volume)
        return {};
    LinuxVolume sys;
    const bool known = linuxVolumeOf(volume, sys);
    // The kernel name replaces the record's label only when Linux knows the volume, gives it no
    // label and has a name for it. Otherwise the record's label stands, even if it is empty.
    const QString label =
        known && sys.label.isEmpty() && !sys.name.isEmpty() ? sys.name : FieldText(volume->Label);
    const QString name = label + QStringLiteral(" (") +
                         FieldText(volume->RootPath).remove(QLatin1Char('\\')) + QStringLiteral(")");
    StoreDriveName(entry, name);
    StoreDriveSizeText(entry, volume->SizeText, 32);
    return name;
}

QString DriveRowToolTip(const DriveEntry *entry, const QString &name)
{
    // Only an entry of kind Volume that has a volume record takes this branch; any other entry is
    // tried as a disk.
    if (const VolumeDetail *volume = VolumeDetailOf(entry); volume && entry->Kind == Volume) {
        LinuxVolume sys;
        if (!linuxVolumeOf(volume, sys))
            return name;
        return factsToolTip(name,
                            {{QT_TRANSLATE_NOOP("DriveTreeRows", "Device"), sys.node},
                             {QT_TRANSLATE_NOOP("DriveTreeRows", "Label"), sys.label},
                             {QT_TRANSLATE_NOOP("DriveTreeRows", "File system"), sys.fileSystem},
                             {QT_TRANSLATE_NOOP("DriveTreeRows", "Mounted at"), sys.mountPoint},
                             {QT_TRANSLATE_NOOP("DriveTreeRows", "Size"), FieldText(volume->SizeText)}});
    }
    const DiskDetail *disk = DiskDetailOf(entry);
    if (!disk)
        return name;
    LinuxDisk sys;
    const bool known = linuxDiskOf(disk, sys);
    QString model, serial;
    // Fixed disks take model and serial from their identity record only. Other disks take both
    // from Linux, and get none when Linux does not know them.
    if (entry->Kind == FixedDisk) {
        // "Untitled" stands for a serial the disk did not give: no serial line without a model.
        model = fixedDiskModel(disk);
        if (!model.isEmpty() && disk->Identity)
            serial = FieldText(disk->Identity->Serial, sizeof disk->Identity->Serial);
    } else if (known) {
        model = sys.model;
        serial = sys.serial;
    }
    // The size line comes from the record and appears whenever its text is not blank, even for a
    // disk Linux does not know.
    return factsToolTip(
        name, {{QT_TRANSLATE_NOOP("DriveTreeRows", "Device"), known ? sys.node : QString()},
               {QT_TRANSLATE_NOOP("DriveTreeRows", "Image file"), known ? sys.backingFile : QString()},
               {QT_TRANSLATE_NOOP("DriveTreeRows", "Model"), model},
               {QT_TRANSLATE_NOOP("DriveTreeRows", "Serial"), serial},
               {QT_TRANSLATE_NOOP("DriveTreeRows", "Size"), FieldText(disk->SizeText)}});
}

bool DriveRowId(const QTreeWidgetItem *row, uint8_t &id)
{
    bool isNumber = false;
    // A null row, or an empty column 1 as on group rows, is not a number. "300" parses but is
    // above 255. In every false case, id is left untouched.
    const uint value = row ? row->text(1).toUInt(&isNumber) : 0;
    if (!isNumber || value > 255)
        return false;
    id = uint8_t(value);
    return true;
}
