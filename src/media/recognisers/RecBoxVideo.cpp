// Box and atom video: MP4 family, QuickTime, F4V, MQV, MOV.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

bool RawFileSys::GetMp4Size(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(variant);
    return false;
}

bool RawFileSys::GetQuickTimeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetF4vSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMqvSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMovSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
