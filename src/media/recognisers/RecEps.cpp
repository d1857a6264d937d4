// EPS and InDesign documents.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Like GetInddSize, this rejects every hit by returning false and leaves *out untouched.
bool RawFileSys::GetEpsSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetInddSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

void RawFileSys::ReadEpsTitle(uint8_t drive, uint64_t sector, uint32_t offset)
{
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(offset);
}

// Returns offset unchanged, so a caller sees the PostScript end where the search began.
// ReadEpsTitle above does nothing.
uint32_t RawFileSys::FindPostScriptEnd(uint32_t offset, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return offset;
}
