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
// entries of the filtered list. With a `source`, each size counts up to the source's size: no more
// than that can be read of it (a larger size is a damaged entry's, saved as far as the source holds
// it).
MarkedTotals CountMarkedEntries(const DriveEntry *source = nullptr);

// The bytes of a source by its detail record (a volume's, a disk's); UINT64_MAX when it tells none.
uint64_t SourceBytesOf(const DriveEntry *source);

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
// The heading when every file was written whole from what the source gave, but some were read as
// one run of clusters without a table to follow (PartlyReadFile::unfollowedBytes).
QString UnfollowedHeading();
// The heading when nothing was unreadable, but some files were cut short where their clusters reach
// the volume's own structures (PartlyReadFile::structureBytes).
QString CutShortHeading();
