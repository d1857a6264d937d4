// The arithmetic of the raw scan's loop (RawScanSteps.h): the steps of a batch, the skip over a
// file whose end is known, and the time texts of the progress label.

#include "carving/RawScanSteps.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr uint64_t kDvFrameSlack = 119988;

} // namespace

uint64_t raw_scan::BatchSteps(uint64_t c, uint64_t batchSteps, uint64_t end, uint64_t mediumSectors,
                              bool mediumKnown)
{
    uint64_t steps = c < end ? std::min<uint64_t>(batchSteps, end - c) : 0;
    if (mediumKnown)
        steps = c < mediumSectors ? std::min<uint64_t>(steps, mediumSectors - c) : 0;
    return steps;
}

uint64_t raw_scan::SectorsOfHit(uint64_t size, uint32_t sectorSize, bool dv)
{
    if (sectorSize == 0)
        return 0;
    // A DV stream's size is known to a frame's slack: the sectors of what is surely its own.
    const uint64_t known = dv ? (size > kDvFrameSlack ? size - kDvFrameSlack : 0) : size;
    return known / sectorSize + (known % sectorSize != 0 ? 1 : 0);
}

raw_scan::ExactSkip raw_scan::SkipExactHit(uint64_t i, uint64_t sectors, uint64_t batchSteps,
                                           uint32_t sectorsPerRead)
{
    ExactSkip skip;
    // The scan goes on at the first sector after the file, and never stays on the hit.
    sectors = std::max<uint64_t>(sectors, 1);
    if (sectorsPerRead == 1) {
        skip.leaveBatch = true;
        skip.factor = sectors;
        return skip;
    }
    const uint64_t b = std::max<uint64_t>(batchSteps, 1);
    // i + sectors, split into whole batches and a remainder without overflowing.
    const uint64_t within = i % b + sectors % b;
    const uint64_t batches = i / b + sectors / b + within / b;
    if (batches == 0) {
        skip.i = within;
        return skip;
    }
    skip.leaveBatch = true;
    skip.carry = true;
    skip.factor = batches;
    skip.i = within % b;
    return skip;
}

QString raw_scan::TimeText(uint64_t seconds, const QString &tail)
{
    const uint64_t parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const QString words[3] = {QCoreApplication::translate("RawFileSys", "hours"),
                              QCoreApplication::translate("RawFileSys", "minutes"),
                              QCoreApplication::translate("RawFileSys", "seconds")};
    QString text;
    for (int n = 0; n < 3; ++n) {
        if (parts[n])
            text += QString::number(parts[n]) + QLatin1Char(' ') + words[n] + QLatin1Char(' ');
    }
    return text + tail;
}

raw_scan::ProgressTimes raw_scan::ProgressTimesAfter(uint64_t done, uint64_t range, uint64_t elapsedSeconds)
{
    ProgressTimes times;
    if (done == 0 || elapsedSeconds == 0)
        return times;
    times.elapsed = TimeText(elapsedSeconds, QCoreApplication::translate("RawFileSys", "elapsed"));
    if (done >= range)
        return times;
    // The estimate, clamped where a double would not convert back.
    const double estimate = double(range - done) / double(done) * double(elapsedSeconds);
    const uint64_t left = estimate < 18446744073709549568.0 ? uint64_t(estimate) : UINT64_MAX;
    if (left != 0)
        times.left = TimeText(left, QCoreApplication::translate("RawFileSys", "left"));
    return times;
}
