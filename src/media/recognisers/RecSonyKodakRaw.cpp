// Sony, Mamiya and Kodak camera raws.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Returns false whatever previewOnly holds. Out is not written, so a caller keeps whatever it put
// there.
bool RawFileSys::GetSonyDscSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses every sector the same way as GetSonyDscSize; previewOnly has no effect.
bool RawFileSys::GetSonyMinoltaSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

bool RawFileSys::GetSonyF828Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Neither reads the medium nor writes out, and is false for every sector.
bool RawFileSys::GetMefSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

// Ignores variant, so every Kodak variant is refused alike.
bool RawFileSys::GetKodakSize(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(variant);
    return false;
}

// Refuses every sector without reading.
bool RawFileSys::GetKodakTiffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
