#pragma once

// Saving the results of a scan into a scan-information file: the destination check, the file
// written whole or not at all, and the saved-scans history.

#include "platform/LinuxDrives.h"

#include <QDateTime>
#include <QString>

#include <vector>

struct DosDir;
struct DriveEntry;

enum class ScanInfoSaveResult
{
    Saved,
    OnSource,        // the destination lies on the scanned volume or disk
    PathTooLong,     // longer than a drive entry's path field holds, so it could never be listed again
    CannotCreate,    // the folder refuses a new file
    WriteFailed,     // a write or the final rename failed: any earlier file of that name is kept
    TableUnreadable, // the exFAT scanner's copy of the allocation table did not read back from its
                     // work folder: nothing is written and any earlier file of that name is kept
    TableIncomplete, // the exFAT scan never wrote its copy of the allocation table whole (its work
                     // file could not be made or filled, or a stop came first): likewise
};

// Whether a scan-information file may be written at `path` for the scan of `source`: never on the
// scanned volume, on any volume of a scanned disk or on a device built over them. Saving the
// results of an image onto the volume that holds the image is allowed.
bool ScanFileDestinationAllowed(const QString &path, const DriveEntry *source,
                                const DriveRoots &roots = DriveRoots());

// The entries the save writes, in the order they were inserted (g_EntryIds), with the results lock
// held by the caller. A file with several names (hard links) is inserted once under each of its
// folders, each time with its record's id, and the id index keeps only the last of them: every name
// is taken from the folder lists instead, each given out where its folder has been written before
// it. Any other id listed twice is one entry, written once.
std::vector<const DosDir *> EntriesToSave(bool fileSystem);

// Writes the current results (the selected drive, its scanner's state and every found entry in the
// order of insertion) into `path`, replacing a file of that name only once every byte is written.
// `when` gives the header's date. No stop request cuts the list short. A scanner state that cannot
// be read whole is never written in part.
ScanInfoSaveResult WriteScanInformation(const QString &path, const QDateTime &when);

// The whole save after the user chose `chosen`: ".DAT" appended unless it ends so, the destination
// checked, the file written, and only once it is whole the history entry added and the results
// marked as saved. `savedPath` gets the path written.
ScanInfoSaveResult SaveScanInformationAt(const QString &chosen, QString *savedPath = nullptr,
                                         const DriveRoots &roots = DriveRoots());

// Adds `path` to the saved-scans history (the ring of the last ten).
void AddScanInfoToHistory(const QString &path);

// The texts the results window shows for a result.
QString ScanInfoSaveText(ScanInfoSaveResult result);
