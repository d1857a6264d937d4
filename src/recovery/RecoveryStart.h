#pragma once

// What the results window's recovery starts need below the widgets: the count of the marked entries
// with the bytes they need, and the check of the chosen destination folder.

#include "platform/LinuxDrives.h"

#include <QString>

#include <cstdint>

struct DriveEntry;

struct MarkedTotals
{
    int32_t count = 0;      // marked and partly marked entries, folders included
    uint64_t bytes = 0;     // their sizes, added without wrapping (UINT64_MAX at most)
};

// The entries marked (1) or partly marked (2) in the current list mode; list mode 3 counts only
// entries of the filtered list.
MarkedTotals CountMarkedEntries();

enum class DestinationCheck
{
    Ok,
    SameStorage,    // on the scanned volume, a partition of the scanned disk, or its image's loop
    NotEnoughSpace, // fewer free bytes than needed (a folder whose free space cannot be read has 0)
};

// Whether saving `bytesNeeded` bytes into `destination` may start for the scan of `source`.
DestinationCheck CheckRecoveryDestination(const QString &destination, const DriveEntry *source,
                                          uint64_t bytesNeeded, const DriveRoots &roots = DriveRoots());

// The storage item (see SameStorage.h) a drive entry reads: its volume's or disk's device node, or
// its image file; empty when it names none.
QString SourceItemOf(const DriveEntry *source);

// Texts of the refusals and of the report after a save that left files unsaved.
QString SameStorageText();
QString NotEnoughSpaceText();
QString UnsavedHeading();
// The heading of the end-of-saving report when every file was written, some with zeros for
// sectors the source could not give.
QString PartlyReadHeading();
