#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// What the reads of a source met while a scan ran. The scan starts recording as it begins and
// takes the summary as it ends, so that its end notice can say that the source could not be read
// at all (and why) or how many of its sectors could not be read, instead of "No Data Found !".
//
// Every read through the sector layer is noted while recording is on, from any thread (the raw
// scan reads ahead on threads of its own). Per medium the log keeps the sectors reads delivered
// and those they did not: unreadable (a read of them failed), skipped (they lie inside an
// unreadable area and were given up on without a read of their own) and unsettled (a read gave
// up on them before it knew; they are read again when a later read asks for them). A sector is
// counted once however often it is asked for, and only while it was not delivered: a sector any
// read delivered is never counted by what a read learns of it beyond its own buffer; but a sector
// that came back as zeros in a read's buffer because it could not be read, or was given up on, is
// counted for good, whatever a later read delivers: the scan went on with those zeros. The sector
// layer asks for the unreadable and skipped sectors before it reads, so that a later pass does not
// read them again. Sectors are counted in the medium's own sectors where they are larger than the
// unit it is read in (a disk of 4096-byte sectors read in 512-byte units).
struct SourceReadSummary
{
    uint64_t reads = 0;             // reads of the medium while recording (each part of a split one)
    uint64_t emptyReads = 0;        // reads of which nothing was delivered
    uint64_t unreadableSectors = 0; // distinct sectors (of their medium's own size) not delivered
    int error = 0;                  // errno of the last failure; 0 when none was given
    bool openFailed = false;        // the last failure was the medium not opening
    // Some of the unreadable sectors lay inside an unreadable area and were given up on without a
    // read of their own, or were given up on before they were known: the count is of sectors that
    // could not be read or were skipped.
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
// medium, which is not counted as unreadable. `openFailed` says the medium did not open.
// `sectorBytes`, when given, is the size of the medium's own sectors, which the count is made in (a
// read that failed gives it: a count is only made of what failed). Does nothing while not recording.
void NoteRead(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
              bool openFailed, uint32_t sectorBytes = 0);
// A read that failed and whose missing sectors are left to the reads after it to tell (the sector
// layer reading a failed read again in parts): it counts as a read and what it delivered is read,
// but nothing it missed is counted unreadable by it. `sectorBytes` as for NoteRead.
void NoteAttempt(Medium medium, uint64_t sector, uint32_t unit, uint32_t count, uint32_t delivered, int error,
                 uint32_t sectorBytes = 0);
// What became of sectors a read did not deliver.
enum class SectorFate
{
    Unreadable, // a read of them failed
    Skipped,    // inside an unreadable area, given up on without a read of their own
    Unsettled,  // not known yet: counted, but read again when a later read asks for them
};
// Sectors [first, end) of `medium` that reads did not deliver, as `fate` says. Sectors a read of this
// recording delivered are left out: what was delivered stays delivered. Unreadable outranks
// skipped, and both outrank unsettled.
void NoteUnreadable(Medium medium, uint64_t first, uint64_t end, SectorFate fate);
// Sectors [first, end) of `medium` came back as zeros in a read's buffer because they could not be
// read or were given up on: they are counted for good, also where a read delivered them before or
// delivers them later.
void NoteZeroed(Medium medium, uint64_t first, uint64_t end);
// The first run of sectors of `medium` this recording holds unreadable or skipped that overlaps
// [first, end), cut to it; false when there is none, or nothing is recording. Unsettled sectors
// are not among them: they are read again.
bool KnownUnreadable(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to);
// The first run of sectors of `medium` that a read of this recording delivered and that overlaps
// [first, end), cut to it; false when there is none, or nothing is recording.
bool KnownDelivered(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to);
// True while a scan records: what a read learns of sectors beyond its own is kept for later reads.
bool Recording();

} // namespace SourceReadLog

// Why a source could not be opened or read, for the user: the system's text for `error`, and for a
// permission refused to a user who is not root what to do about it (root has nothing more to be
// given, so it is only told what failed).
QString SourceErrorText(int error);
QString SourceErrorText(int error, bool runsAsRoot);
