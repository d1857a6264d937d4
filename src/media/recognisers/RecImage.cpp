// Other images: BMP, GIF, PNG, PSD, JPEG 2000, PGM, TGA, IFF, DjVu, Pain.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

bool RawFileSys::GetBmpSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetGifSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetPngSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetPsdSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetJp2Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetPgmSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetTgaSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetIffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetDjvuSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetPainSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
