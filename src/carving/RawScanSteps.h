#pragma once

// The arithmetic of the raw scan's loop (RawScan.cpp), kept in RawScanSteps.cpp as functions tests
// and fuzz entries call on their own: which steps of a batch are examined, where the scan goes on
// after a hit whose end is known, and the time texts of its progress label.

#include <QString>

#include <cstdint>

namespace raw_scan {

// The steps (sectors) of the batch at sector `c` that are examined: at most `batchSteps`, none at
// or past `end`, and none at or past `mediumSectors` when the medium's length is known.
uint64_t BatchSteps(uint64_t c, uint64_t batchSteps, uint64_t end, uint64_t mediumSectors, bool mediumKnown);

// The sectors a hit of `size` bytes covers (its last one partly), to be stepped over when its size
// is exact. A DV stream's size is known only to a frame's slack: only the sectors before the slack
// count, none for a size below it.
uint64_t SectorsOfHit(uint64_t size, uint32_t sectorSize, bool dv);

// Where the scan goes on after an exact hit at step `i` of a batch of `batchSteps` steps, whose
// file covers `sectors` sectors: at the first sector after the file, i + sectors (i + 1 when it
// covers none). `leaveBatch`: that lies `factor` batches on, at step `i` there (`carry`; without
// it at the batch's first step); otherwise it is step `i` of the same batch. A scan that reads one
// sector a batch (`sectorsPerRead` 1, optical media) always moves on by whole batches.
struct ExactSkip
{
    bool leaveBatch = false;
    bool carry = false;
    uint64_t factor = 1;
    uint64_t i = 0;
};
ExactSkip SkipExactHit(uint64_t i, uint64_t sectors, uint64_t batchSteps, uint32_t sectorsPerRead);

// "<n> hours <n> minutes <n> seconds <tail>", each part only when it is not 0.
QString TimeText(uint64_t seconds, const QString &tail);

// The elapsed and left texts of the progress label once `done` of `range` sectors took
// `elapsedSeconds`; both empty before anything is done or a second has passed, the left text
// empty when the estimate is 0.
struct ProgressTimes
{
    QString elapsed;
    QString left;
};
ProgressTimes ProgressTimesAfter(uint64_t done, uint64_t range, uint64_t elapsedSeconds);

} // namespace raw_scan
