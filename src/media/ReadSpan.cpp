#include "media/FailedReads.h"

#include "platform/FailedSectors.h"
#include "platform/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ReadSpan(SectorSource *source, uint64_t offset, void *buffer, uint32_t count, uint32_t &delivered,
              int &error, bool uncached)
{
    delivered = 0;
    error = 0;
    if (!source || !buffer)
        return false;
    // Outside a scan, what the reads of this run found failing is not asked again: the request stops
    // where one like it failed (a save reads what was skipped inside an unreadable area).
    const bool remembering = !SourceReadLog::Recording();
    const FailedSectors::Cache cache =
        uncached ? FailedSectors::Cache::Around : FailedSectors::Cache::Through;
    FailedSectors::Place place;
    uint32_t asked = count;
    if (remembering && FailedSectors::Any()) {
        place = source->failurePlace();
        const uint64_t end = offset > UINT64_MAX - count ? UINT64_MAX : offset + count;
        asked = uint32_t(FailedSectors::FailsAt(place, offset, end, SourceReadLog::InSave(), cache) - offset);
    }
    errno = 0;
    int64_t got = 0;
    if (asked != 0)
        got = uncached ? source->readUncached(offset, buffer, asked) : source->readAt(offset, buffer, asked);
    // A short read with no error is the end of the medium; one that met an error keeps its errno.
    // A medium that gives nothing more before its own end failed (a loop device whose file was cut
    // short answers reads inside it with no bytes and no error).
    if (got < 0)
        error = errno ? errno : EIO;
    else if (uint64_t(got) < asked)
        error = errno;
    if (got >= 0 && uint64_t(got) < asked && error == 0) {
        const uint64_t size = source->size();
        if (offset + uint64_t(got) < size)
            error = EIO;
    }
    const uint32_t filled = got > 0 ? static_cast<uint32_t>(std::min<int64_t>(got, asked)) : 0;
    if (error != 0 && remembering && !MediumGone(error)) {
        if (!place.valid())
            place = source->failurePlace();
        FailedSectors::NoteFailedRequest(place, offset + filled, offset + asked, cache);
    }
    // What follows a known failure fails as it did, without a request.
    if (asked < count && error == 0)
        error = EIO;
    if (filled < count)
        std::memset(static_cast<uint8_t *>(buffer) + filled, 0, count - filled);
    delivered = filled;
    return count == 0 ? got >= 0 : filled > 0;
}

bool MediumGone(int error)
{
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}
