// Chunk and element video: AVI, DivX, ASF, RealMedia, Matroska, OGM, MXF.
// Each recogniser not yet built rejects.

#include "media/RawFileSys.h"
#include "media/recognisers/Recogniser.h"

namespace {

bool isAnyTag(const FollowingReader &w, uint64_t at, std::initializer_list<const char *> tags)
{
    for (const char *t : tags)
        if (w.equals(at, t, 4))
            return true;
    return false;
}

// AVI: RIFF chunks from byte 12, each its length + 8 long (no fill byte behind an odd length).
bool parseAvi(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "RIFF", 4) || !w.equals(8, "AVI ", 4))
        return false;
    const uint32_t width = w.u32(64, false);
    const uint32_t height = w.u32(68, false);
    uint64_t offset = 12;
    bool found = false;
    for (int steps = 0; steps < (1 << 20) && !src.stopped(); ++steps) {
        // A chunk that cannot be read ends the file unsized: the scan keeps nothing of it.
        if (!w.ensure(offset, 30))
            return false;
        if (isAnyTag(w, offset, {"LIST", "JUNK"})) {
            // Files of this encoder are not sized by their chunks.
            if (w.equals(offset + 20, "PotEncoder", 10))
                return false;
        } else if (!isAnyTag(w, offset, {"idx1", "DISP", "_PMX", "ULSC", "PrmA", "JUNQ"})) {
            break;
        }
        offset += uint64_t(w.u32(offset + 4, false)) + 8;
        found = true;
    }
    if (!found)
        return false;
    r.size = offset;
    r.titleStep = true;
    if (width > 0 && width < 10000 && height > 0 && height < 10000)
        r.titleText = QStringLiteral("(%1x%2)").arg(height).arg(width); // height first
    return true;
}

// DivX and Xvid: RIFF whose first stream handler names the codec; the index chunk ends the file.
bool parseDivx(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "RIFF", 4) || !isAnyTag(w, 112, {"DIVX", "divx", "xvid"}))
        return false;
    uint64_t offset = 12;
    bool found = false;
    for (int steps = 0; steps < (1 << 20) && !src.stopped(); ++steps) {
        if (!w.ensure(offset, 8))
            return false;
        const uint64_t length = w.u32(offset + 4, false);
        if (w.equals(offset, "idx1", 4)) {
            r.size = offset + 8 + length;
            return true;
        }
        if (!isAnyTag(w, offset, {"LIST", "JUNK", "MTDA"}))
            break;
        offset += length + 8;
        found = true;
    }
    if (!found)
        return false;
    r.size = offset;
    return true;
}

} // namespace

bool RawFileSys::GetAviSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kAvi{2, parseAvi};
    return Recognise(*this, kAvi, out, drive, sector);
}

bool RawFileSys::GetDivxSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kDivx{2, parseDivx};
    return Recognise(*this, kDivx, out, drive, sector);
}

bool RawFileSys::GetAsfSize(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(variant);
    return false;
}

bool RawFileSys::GetRealMediaSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMkvSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetOgmSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    return false;
}

bool RawFileSys::GetMxfSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    Q_UNUSED(out);
    Q_UNUSED(drive);
    Q_UNUSED(sector);
    Q_UNUSED(exactSize);
    return false;
}
