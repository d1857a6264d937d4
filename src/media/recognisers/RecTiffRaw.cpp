// Camera raws on the TIFF frame: NEF, CR2, ORF, DNG, PEF, NRW, ERF, Panasonic RW2.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

// Returns false whatever previewOnly holds and reads nothing. Out is left untouched, so no NEF
// size or preview is reported.
bool RawFileSys::GetNefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses CR2 the same way; previewOnly changes nothing.
bool RawFileSys::GetCr2Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses ORF without reading; previewOnly changes nothing.
bool RawFileSys::GetOrfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// False before any read, so even a file carrying a DngVersion tag gets no size from this method.
bool RawFileSys::GetDngSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses Pentax PEF without reading.
bool RawFileSys::GetPefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses NRW without reading.
bool RawFileSys::GetNrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Refuses ERF without reading.
bool RawFileSys::GetErfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(previewOnly);
    return false;
}

// Returns false and never writes exactSize, so callers must not take its value as a result of this
// call.
bool RawFileSys::GetPanasonicRawSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}
