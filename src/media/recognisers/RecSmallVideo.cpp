// Small video containers: RPS, Vjpeg, MOI, PLUG, AJP, VID.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Returns false before any read, so out stays as the caller passed it and no size is reported for
// this sector.
bool RawFileSys::GetRpsSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetVjpegSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMoiSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetPlugChunkSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

// Reads nothing and never writes exactSize, so a caller must not rely on its value after this
// call.
bool RawFileSys::GetAjpSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// False for every sector: no VID size is reported and out is not touched.
bool RawFileSys::GetVidSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
