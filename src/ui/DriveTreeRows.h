#pragma once

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
struct DriveEntry;

// What the drive trees of the drive-selection page and the imaging page share: the look of the
// tree and its header, the group rows, the entry rows, and the names and size texts the trees write
// into the entries they list (the windows that come later read them from there).

// Style sheet (header of the factor's set, then the shared scroll bars), hidden id column, column
// widths, header labels (the first after `leadingBlanks` blanks), header fonts, single selection.
void SetUpDriveTreeLook(QTreeWidget *tree, int leadingBlanks);

// A top-level group row ("Removable Disk", "Local Disk", ...): picture, bold font, no id, expanded.
QTreeWidgetItem *AddDriveGroupRow(QTreeWidget *tree, const QString &text);

// An entry row below `parent`: the name with its picture, the entry's id (hidden column 1), the
// type, file system and size texts, centred, in the entry fonts.
QTreeWidgetItem *AddDriveEntryRow(QTreeWidgetItem *parent, const DriveEntry *entry, const QString &name,
                                  const QString &icon, const QString &type, const QString &fileSystem,
                                  const QString &size);

// The display name of a removable disk ("Drive n", n its place among the removable disks), a fixed
// disk (model and serial) or a volume (label and root without "\"), written into the entry with the
// size text of its detail record. Empty (and nothing written) for an entry without its record.
// A fixed disk that reports no model is named by what Linux knows of it ("vda (/dev/vda)", or the
// image file behind a loop device), a volume without a label by its kernel name ("sdb1 (D:)").
QString NameRemovableDisk(DriveEntry *entry, int number);
QString NameFixedDisk(DriveEntry *entry);
QString NameVolume(DriveEntry *entry);
// The tool tip of a disk or volume row named `name`: the name, then one line for each fact Linux
// knows of it (device node, image file, model, serial, label, file system, mount point, size).
QString DriveRowToolTip(const DriveEntry *entry, const QString &name);
// Writes a display name or a size text into an entry.
void StoreDriveName(DriveEntry *entry, const QString &name);
void StoreDriveSizeText(DriveEntry *entry, const char16_t *sizeText, int units);

// An entry row's id as the selection reads it: false for a group row (no id), which selects
// nothing, even when an entry has id 0.
bool DriveRowId(const QTreeWidgetItem *row, uint8_t &id);
