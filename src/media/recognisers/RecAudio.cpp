// Other audio: WAV, AIFF, MIDI, AU, Ogg, Wave64, AMR, CAF, DSS, Sound Vision, SND, RealAudio.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"

bool RawFileSys::GetWavInfoSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetWavSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetAiffSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetMidiSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetAuSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetOggSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetWave64Size(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetAmrSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetCafSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetDssSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetSoundVisionSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetSndSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetRealAudioSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}
