#pragma once

// What the results-window tests share: a window made and torn down per test, drive entries of each
// kind, and waiting for a scan to end.

#include "media/DriveEntry.h"
#include "media/MarkState.h"
#include "media/PartitionTable.h"
#include "recovery/QSavingFilesThread.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/PreviewWorkers.h"
#include "results/ScanResults.h"
#include "resume/QResumeRecoveryThread.h"
#include "scanners/ScanWorkers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Selects a fresh drive entry of `kind` (the list owns it) with a volume or disk record as the kind
// has; the returned entry is g_pSelectedDrive.
DriveEntry *SelectDrive(uint8_t kind, uint8_t partitionType = 0, uint8_t family = 0);

// A results window as the drive page makes it: constructed and reset.
std::unique_ptr<ScanResults> NewWindow();

// Lets events run until `done` holds or `ms` pass; true when it held.
bool WaitFor(const std::function<bool()> &done, int ms = 60000);

// Lets the window take the end of a scan whose workers have stopped. It holds its end steps (and the
// end notice) back while it fills a view or makes thumbnails, and takes them from its event loop a
// moment after: that is waited for, then events run for `ms` and once more after them.
void SettleScanEnd(int ms = 200);

// Every result index and the chain are empty.
bool StoreEmpty();

// Frees what a test that failed half-way left in the store (entries and chain).
void FreeStoreLeftovers();

// The volume record of a volume of `sectors` sectors (FAT32 unless told), as an image file stores it.
QByteArray VolumeDetailBytes(uint64_t sectors, const QString &fileSystem = QStringLiteral("FAT32"),
                             uint8_t family = FsFamilyCode::Fat, uint8_t partitionType = MbrType::Fat32Lba);

// Adds the file as the drive page does with "Image File" and selects its first entry.
DriveEntry *AddImage(const QString &path, const QByteArray &content);

// One entry of a made-up scan: folders have FatAttribute::Folder, files FatAttribute::Archive.
struct FoundEntry
{
    const char *name;
    uint64_t id;
    uint64_t parent;
    uint8_t attributes;
    uint64_t size = 0;
    uint8_t deleted = 0;
    uint8_t carved = 0;
    uint64_t start = 0; // first cluster
};

// A FAT scan of `entries` through the window's insertion (root id 1, entries as a directory walk
// finds them, so the list modes are offered), with the scan's totals counted from them.
void InsertFatScan(ScanResults &w, const QList<FoundEntry> &entries);
// The stored copy of the entry with `id` (null when none).
DosDir *StoredEntry(uint64_t id);
// The first row of `tree` whose column `column` reads `text`.
QTreeWidgetItem *RowWith(QTreeWidget *tree, int column, const QString &text);
// Points of a row of `tree`, in its viewport, for a mouse click: on its name (a folder row reaches
// far right of the view, its middle is out of sight), and on its check box.
QPoint NamePoint(QTreeWidget *tree, QTreeWidgetItem *row);
QPoint CheckBoxPoint(QTreeWidget *tree, QTreeWidgetItem *row);

// Shows `w`, waits for it to be drawn and saves a picture of it from the screen.
bool Snap(QWidget *w, const QString &file);
