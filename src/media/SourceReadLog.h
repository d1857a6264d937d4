#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// What the reads of a source met while a scan ran. The scan starts recording as it begins and
// takes the summary as it ends, so that its end notice can say that the source could not be read
// at all (and why) or how many of its sectors could not be read, instead of "No Data Found !".
//
// Every read through the sector layer is noted while recording is on, from any thread (the raw
// scan reads ahead on threads of its own): a read that delivers all its bytes costs one atomic
// increment; one that fails adds its missing sectors to a set of ranges, which a later read that
// delivers them (the sector layer reading a failed read again in parts) takes them out of, so a
// sector asked for again is counted once, and only while it could not be read.
struct SourceReadSummary
{
    uint64_t reads = 0;             // reads of the medium while recording (each part of a split one)
    uint64_t emptyReads = 0;        // reads of which nothing was delivered
    uint64_t unreadableSectors = 0; // distinct sectors (of their medium's unit) not delivered
    int error = 0;                  // errno of the last failure; 0 when none was given
    bool openFailed = false;        // the last failure was the medium not opening

    // Reads were made and none of them delivered a byte.
    bool nothingRead() const { return reads != 0 && emptyReads == reads; }
};

Q_DECLARE_METATYPE(SourceReadSummary)

namespace SourceReadLog {

// Clears the log and starts recording.
void Begin();
// Stops recording and gives what was recorded since Begin().
SourceReadSummary End();
// What was recorded so far.
SourceReadSummary Current();

// One read of `count` bytes at `sector` (in units of `unit` bytes) of which the first `delivered`
// bytes arrived. `error` is the errno of the failure; 0 means the read stopped at the end of the
// medium, which is not counted as unreadable. `openFailed` says the medium did not open. Does
// nothing while not recording.
void NoteRead(uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error, bool openFailed);

} // namespace SourceReadLog

// Why a source could not be opened or read, for the user: the system's text for `error`, and for a
// permission refused to a user who is not root what to do about it (root has nothing more to be
// given, so it is only told what failed).
QString SourceErrorText(int error);
QString SourceErrorText(int error, bool runsAsRoot);
