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
// increment; one that fails adds its missing sectors to a set of ranges of its medium, which a
// later read that delivers them takes them out of, so a sector asked for again is counted once,
// and only while it could not be read. The sector layer also asks the ranges before it reads, so
// that a sector the scan already found unreadable is not read again by a later pass.
struct SourceReadSummary
{
    uint64_t reads = 0;             // reads of the medium while recording (each part of a split one)
    uint64_t emptyReads = 0;        // reads of which nothing was delivered
    uint64_t unreadableSectors = 0; // distinct sectors (of their medium's unit) not delivered
    int error = 0;                  // errno of the last failure; 0 when none was given
    bool openFailed = false;        // the last failure was the medium not opening
    // Some of the unreadable sectors lay inside an unreadable area and were given up on without a
    // read of their own: the count is of sectors that could not be read or were skipped.
    bool skipped = false;

    // Reads were made and none of them delivered a byte.
    bool nothingRead() const { return reads != 0 && emptyReads == reads; }
};

Q_DECLARE_METATYPE(SourceReadSummary)

namespace SourceReadLog {

// Which medium a read went to, so that the sectors of two media read in one scan are told apart:
// a drive byte (0-255), the selected image, or a medium the caller opened itself. Only a drive
// byte and the image answer KnownUnreadable: a caller's medium has no name the next read shares.
using Medium = uint32_t;
constexpr Medium kImageMedium = 0x100;
constexpr Medium kCallersMedium = 0x200;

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
void NoteRead(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
              bool openFailed);
// A read that failed and whose missing sectors are left to the reads after it to tell (the sector
// layer reading a failed read again in parts): it counts as a read and what it delivered is read,
// but nothing it missed is counted unreadable by it.
void NoteAttempt(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered,
                 int error);
// Sectors [first, end) found unreadable by the reads that tell them; `skipped` when they lie
// inside an unreadable area and were given up on without a read of their own.
void NoteUnreadable(Medium medium, uint64_t first, uint64_t end, bool skipped);
// The first run of sectors of `medium` this recording holds unreadable that overlaps [first, end),
// cut to it; false when there is none, or nothing is recording.
bool KnownUnreadable(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to);

} // namespace SourceReadLog

// Why a source could not be opened or read, for the user: the system's text for `error`, and for a
// permission refused to a user who is not root what to do about it (root has nothing more to be
// given, so it is only told what failed).
QString SourceErrorText(int error);
QString SourceErrorText(int error, bool runsAsRoot);
