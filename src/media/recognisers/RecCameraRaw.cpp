// Other camera raws: CRW, RAF, MRW, X3F, MOS.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Each of these five returns false whatever it is given and writes nothing to *out. Q_UNUSED only
// keeps the compiler from warning about the parameters.
bool RawFileSys::GetCrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// previewOnly, like the other arguments, has no effect on the result.
bool RawFileSys::GetRafSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

bool RawFileSys::GetMrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

bool RawFileSys::GetX3fSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMosSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
