#pragma once

#include "platform/FailedSectors.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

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
//
// What a scan learned outlives it: at End() the sectors it found unreadable and those it skipped go
// to the record of failed reads (FailedSectors), where every read outside a scan finds them for the
// rest of the program's run, with what those reads fail themselves: the reads of its results
// (previews, thumbnails, the player's copies, saves), the drive list and a resume take them for zeros
// without a read, and all but a save's reads (SaveReads) the skipped ones too. Nothing they read is
// noted here: the scan's counts stay as it left them. A scan reads its source afresh, and what it
// reads again replaces what the record held of those sectors.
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

// What a medium is, beyond the drive byte that named it during the scan: a drive byte may name
// another disk, and the image another file, by the time the scan's results are read. The path of
// its node or image file and its length, or the medium itself where it is held in memory (tests).
struct MediumName
{
    QString path;
    std::weak_ptr<const void> object; // set where the path is empty
    uint64_t bytes = 0;
    // Where the record of failed reads keeps the medium, and the unit its sectors are counted in.
    FailedSectors::Place place;
    uint32_t unit = 0;

    bool sameAs(const MediumName &other) const;
};

// Clears the log (and what the last scan learned) and starts recording.
void Begin();
// Stops recording and gives what was recorded since Begin(). What the scan learned stays known to
// the reads after it, until the next Begin() or Forget().
SourceReadSummary End();
// What was recorded so far.
SourceReadSummary Current();
// Drops what the last scan learned of the sectors it read: the results now shown are not its own (a
// resumed scan). What it found unreadable stays in the record of failed reads.
void Forget();
// True while a scan records, or while what a finished one learned, or the record of failed reads,
// holds unreadable or skipped sectors: only then does a read need to name its medium (NameMedium,
// and the lookups below).
bool Holds();
// The scan reads `medium` as `name` (told before the medium's reads while recording). Its
// sectors are known after the scan only to reads that name it the same; a medium named twice
// differently in one scan is known to none.
void NameMedium(Medium medium, const MediumName &name);

// While one lives on a thread, the reads of that thread are a save's: of what the last scan
// learned, only the sectors it read and found unreadable are zeros without a read, and those it
// skipped inside an unreadable area are read, as a save reads every sector of what it saves. The
// reads of other threads (previews, thumbnails, the player's copies) take the skipped ones for
// zeros too. Nests.
class SaveReads
{
public:
    SaveReads();
    ~SaveReads();
    SaveReads(const SaveReads &) = delete;
    SaveReads &operator=(const SaveReads &) = delete;
};
// A SaveReads lives on this thread.
bool InSave();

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
// [first, end), cut to it; false when there is none. On a thread where SaveReads lives, only the
// unreadable ones. Outside a recording it answers from the record of failed reads, for the medium
// `name` places there, whatever the drive byte (none: it does not answer). Unsettled sectors are not
// among them: they are read again.
bool KnownUnreadable(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to,
                     const MediumName *name = nullptr);
// The first run of sectors of `medium` that a read of this recording, or of the last scan,
// delivered and that overlaps [first, end), cut to it; false when there is none. `name` as for
// KnownUnreadable.
bool KnownDelivered(Medium medium, uint64_t first, uint64_t end, uint64_t &from, uint64_t &to,
                    const MediumName *name = nullptr);
// True while a scan records: what a read learns of sectors beyond its own is kept for later reads.
bool Recording();

} // namespace SourceReadLog

// Why a source could not be opened or read, for the user: the system's text for `error`, and for a
// permission refused to a user who is not root what to do about it (root has nothing more to be
// given, so it is only told what failed).
QString SourceErrorText(int error);
QString SourceErrorText(int error, bool runsAsRoot);
