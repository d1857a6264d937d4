// Stream and packet video: MPEG, MPEG PS, DV, HDMV and TSHV transport streams.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Returns false with no read. Out and exactSize stay as the caller left them, so no MPEG size is
// reported.
bool RawFileSys::GetMpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// Refuses every program-stream sector the same way.
bool RawFileSys::GetMpegPsSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// False for every DV start, and nothing is read.
bool RawFileSys::GetDvSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// Refuses the transport stream without reading and leaves exactSize unwritten.
bool RawFileSys::GetHdmvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// Refuses every sector without reading; exactSize is never written.
bool RawFileSys::GetTshvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}
