// MPEG audio streams.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"
#include <cstring>

// Reads nothing and leaves out and exactSize unwritten. The false result marks the sector as no
// MP3 start.
bool RawFileSys::GetMp3Size(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

bool RawFileSys::GetMp3ApeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}

// Compares m_CurrentFrame with m_PreviousFrame byte by byte over sizeof m_CurrentFrame bytes. It
// is true only when every byte matches, so m_PreviousFrame must hold at least that many bytes.
bool RawFileSys::CompareFourBytes() const
{
    return std::memcmp(m_CurrentFrame, m_PreviousFrame, sizeof m_CurrentFrame) == 0;
}

bool RawFileSys::IsMpegAudioFrameHeader()
{
    return false;
}

int RawFileSys::GetMpegAudioBitrate()
{
    return 0;
}
