// JPEG files.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

bool RawFileSys::GetJpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}
