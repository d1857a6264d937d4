// Plain TIFF files, and the date step and picture-size suffix of every photo recogniser.
// Each recogniser rejects until its format is built.

#include "media/RawFileSys.h"
#include "media/GlobalApp.h"

bool RawFileSys::GetTiffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

void RawFileSys::StoreDateText(DosDir *out, const char *dateBytes, size_t length)
{
    Q_UNUSED(out);
    Q_UNUSED(dateBytes);
    Q_UNUSED(length);
}

void RawFileSys::AppendPictureSize(int64_t width, int64_t height)
{
    if (width > 0 && width < 10000 && height > 0 && height < 10000)
        GlobalApp::g_strFileTitle += QStringLiteral("(%1x%2)").arg(width).arg(height);
}
