// JPEG files: the marker walk to the end-of-image marker, EXIF and Photoshop thumbnails, and the
// title from EXIF Make, Model, DateTime and the frame header.
//
// Stream elements (numbers big-endian): FF D8 start of image; FF xx marker with a 16-bit length
// that counts itself; APP1 "Exif\0\0" + TIFF block 8 bytes after the length field's first byte;
// SOF0/2/3 precision, height, width; APP13 Photoshop resources; FF DA start of scan, entropy-coded
// data up to FF D9.

#include "media/RawFileSys.h"

#include "media/GlobalApp.h"
#include "media/recognisers/ImageReading.h"

#include <cstring>
#include <vector>

using namespace image_reading;

namespace {

constexpr uint64_t kPresetSize = 31457280; // 30 MiB: the size of a stream whose end is not met
constexpr uint32_t kEoiChunk = 1048576;    // end-of-image search, per read
constexpr int kEoiChunks = 30;
// A real file has a few dozen segments before its scan; this only stops hostile chains.
constexpr int kMaxSegments = 65536;

bool isApplicationStart(uint8_t b)
{
    return b == 0xE0 || b == 0xFE || b == 0xE2 || b == 0xEC || b == 0xED || b == 0xEE;
}

bool isSkippedSegment(uint8_t b)
{
    return (b >= 0xE0 && b <= 0xE9) || b == 0xEC || b == 0xEE || b == 0xFE || b == 0xDB || b == 0xC4 ||
           b == 0xDD;
}

} // namespace

bool RawFileSys::GetJpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    *out = DosDir{};
    out->nSize = kPresetSize;
    const uint32_t ss = m_nSectorSize;
    const uint32_t W = 2 * ss;
    std::vector<uint8_t> window(W);
    if (!ReadSectors(drive, sector, window.data(), W))
        return false;
    const uint8_t *b = window.data();
    Window win{b, W};

    bool confirmed = false;
    bool exifFollows = false;
    uint64_t position = 0;
    uint16_t segmentLength = 0;
    uint16_t width = 0, height = 0;
    uint64_t p1Offset = 0, p2Offset = 0;
    uint32_t p1Length = 0, p2Length = 0;
    bool p1Set = false, p2Set = false, thumbnailMode = false;
    char makeModel[128] = {};
    uint64_t makeModelLength = 0;
    bool haveMakeModel = false;
    QByteArray dateBytes;
    bool haveDate = false;

    auto at = [&](uint64_t pos, const char *bytes, int count) {
        return pos + uint64_t(count) <= W && std::memcmp(b + pos, bytes, size_t(count)) == 0;
    };

    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && isApplicationStart(b[3])) {
        confirmed = true;
        segmentLength = ReadUInt16(b + 4, 1);
        position = uint64_t(segmentLength) + 4;
        if (position + 4 < W && (at(position, "\xFF\xE1", 2) || at(position, "\xFF\xD8\xFF\xE1", 4)))
            exifFollows = true;
    }

    const bool exifFirst = at(0, "\xFF\xE1", 2) || at(0, "\xFF\xD8\xFF\xE1", 4);
    if (exifFirst || exifFollows) {
        if (at(position, "\xFF\xE1", 2))
            position += 2;
        else if (at(position, "\xFF\xD8\xFF\xE1", 4))
            position += 4;
        if (win.inside(int64_t(position), 2))
            segmentLength = ReadUInt16(b + position, 1);
        const uint64_t L1 = segmentLength;
        const uint64_t R1 = roundUp(position + L1, ss);
        std::vector<uint8_t> app1;
        bool app1Read = R1 > 0 && R1 <= kMaxRecogniserRead;
        if (app1Read) {
            app1.resize(R1);
            app1Read = ReadSectors(drive, sector, app1.data(), uint32_t(R1));
        }
        if (!app1Read)
            goto finish;
        confirmed = true;
        const uint8_t *a = app1.data();

        // Thumbnails in the APP1 segment: the first complete one is preview 1, later ones preview 2.
        for (uint64_t i = position + 2; i < position + L1 + 2 && !theApp.g_bStop; ++i) {
            if (i + 3 >= R1 || a[i] != 0xFF)
                continue;
            const bool start = a[i + 1] == 0xD8 && a[i + 2] == 0xFF;
            const bool end = a[i + 1] == 0xD9;
            if (!thumbnailMode) {
                if (start) {
                    p1Offset = i;
                    p1Set = true;
                } else if (end && p1Set) {
                    p1Length = uint32_t(i - p1Offset + 2);
                    thumbnailMode = true;
                }
            } else {
                if (start) {
                    p2Offset = i;
                    p2Set = true;
                } else if (end && p2Set) {
                    p2Length = uint32_t(i - p2Offset + 2);
                }
            }
        }

        // The EXIF block: IFD0's Make, Model and DateTime.
        const uint64_t t = position + 8;
        uint8_t be = 0;
        if (t + 4 <= R1 && std::memcmp(a + t, "MM\0*", 4) == 0)
            be = 1;
        const uint32_t ifd0 = t + 8 < R1 ? ReadUInt32(a + t + 4, be) : 0;
        const uint64_t ifd = t + ifd0;
        const uint16_t count = ifd + 6 < R1 ? ReadUInt16(a + ifd, be) : 0;
        auto field32 = [&](uint64_t pos) { return pos + 4 <= R1 ? ReadUInt32(a + pos, be) : 0u; };
        auto field16 = [&](uint64_t pos) { return pos + 2 <= R1 ? ReadUInt16(a + pos, be) : uint16_t(0); };
        for (uint32_t k = 0; k < count && !theApp.g_bStop; ++k) {
            const uint64_t entry = ifd + 2 + 12 * uint64_t(k);
            if (entry + 2 > R1)
                break;
            const uint16_t tag = field16(entry);
            if (tag != 271 && tag != 272 && tag != 306)
                continue;
            const uint64_t length = uint64_t(TiffTypeSize(field16(entry + 2))) * field32(entry + 4);
            const uint64_t value = t + field32(entry + 8);
            if (tag == 306) {
                // The date step reads at most 32 bytes, so that is all that is kept.
                const uint64_t keep = std::min<uint64_t>(length, 32);
                dateBytes = QByteArray(qsizetype(keep), '\0');
                if (value + length < R1)
                    std::memcpy(dateBytes.data(), a + value, size_t(keep));
                haveDate = true;
            } else if (tag == 271) {
                haveMakeModel = true;
                // A length of 0 has no text (and no room for the blank).
                if (length >= 1 && length - 1 < 128) {
                    if (value + length - 1 < R1)
                        std::memcpy(makeModel, a + value, size_t(length - 1));
                    makeModel[length - 1] = ' ';
                }
                makeModelLength = length;
            } else {
                haveMakeModel = true;
                if (makeModelLength + length < 128 && value + length < R1)
                    std::memcpy(makeModel + makeModelLength, a + value, size_t(length));
                makeModelLength += length;
            }
        }
        position += L1;
    }

    // Marker walk.
    for (int segments = 0; !theApp.g_bStop && segments < kMaxSegments && position <= UINT32_MAX; ++segments) {
        if (!ReadSectors(drive, sector + position / ss, window.data(), W))
            break;
        const uint64_t q = position % ss;
        if (b[q] != 0xFF) {
            position += 1;
            break;
        }
        const uint8_t marker = b[q + 1];
        auto skipLength = [&]() {
            if (q + 4 < W)
                segmentLength = ReadUInt16(b + q + 2, 1);
            return uint64_t(segmentLength);
        };
        if (isSkippedSegment(marker)) {
            position += 2 + skipLength();
        } else if (marker == 0xC0 || marker == 0xC2 || marker == 0xC3) {
            const uint64_t length = skipLength();
            if (q + 7 < W)
                height = ReadUInt16(b + q + 5, 1);
            if (q + 9 < W)
                width = ReadUInt16(b + q + 7, 1);
            position += 2 + length;
        } else if (marker == 0xED) {
            const uint64_t marker13 = position;
            const uint64_t length = skipLength();
            position += 2 + length;
            // Photoshop thumbnail: preview 2. The search goes on behind a start it met, so the
            // same start is never met twice.
            const uint64_t R = roundUp(q + 2 + length, ss);
            if (R == 0 || R > kMaxRecogniserRead)
                break;
            std::vector<uint8_t> seg(R);
            uint64_t base = marker13 - q; // file offset of seg[0]
            if (!ReadSectors(drive, sector + base / ss, seg.data(), uint32_t(R)))
                goto finish;
            uint64_t i = q + 2;
            for (uint64_t examined = 0; examined < length + 2 && i + 3 < R && !theApp.g_bStop; ++examined) {
                if (seg[i] == 0xFF && seg[i + 1] == 0xD8 && seg[i + 2] == 0xFF) {
                    p2Offset = base + i;
                    p2Set = true;
                    base = p2Offset - p2Offset % ss;
                    if (!ReadSectors(drive, sector + base / ss, seg.data(), uint32_t(R)))
                        goto finish;
                    i = p2Offset % ss + 1;
                    continue;
                }
                if (seg[i] == 0xFF && seg[i + 1] == 0xD9) {
                    if (p2Set)
                        p2Length = uint32_t(i - p2Offset % ss + 2);
                    break;
                }
                ++i;
            }
        } else if (marker == 0xDA) {
            // End of image: searched chunk by chunk on the sector grid of the first chunk; the
            // chunks join without a gap, so a marker split over a boundary is still met.
            std::vector<uint8_t> chunk(kEoiChunk);
            const uint64_t s = position + 2;
            uint64_t chunkBase = s - s % ss;
            uint64_t from = s % ss;
            bool previousFF = false;
            bool found = false;
            for (int n = 0; n < kEoiChunks && !theApp.g_bStop; ++n) {
                if (!ReadSectors(drive, sector + chunkBase / ss, chunk.data(), kEoiChunk))
                    break;
                if (previousFF && chunk[0] == 0xD9) {
                    position = chunkBase + 1;
                    found = true;
                    break;
                }
                for (uint64_t i = from; i + 1 < kEoiChunk; ++i) {
                    if (chunk[i] == 0xFF && chunk[i + 1] == 0xD9) {
                        position = chunkBase + i + 2;
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
                previousFF = chunk[kEoiChunk - 1] == 0xFF;
                chunkBase += kEoiChunk;
                from = 0;
                position = chunkBase;
            }
            if (found) {
                confirmed = true;
                break;
            }
        } else {
            position += 1;
            break;
        }
    }

finish:
    if (!confirmed)
        return false;
    if (position > UINT32_MAX)
        position = UINT32_MAX;
    out->nSize = position;
    // A thumbnail whose end was never met is no picture: the file itself is shown instead.
    if (p1Length == 0) {
        p1Offset = 0;
        p1Length = uint32_t(position);
    }
    out->nEmbedded1Offset = p1Offset;
    out->dwEmbedded1Length = p1Length;
    out->nEmbedded2Offset = p2Offset;
    out->dwEmbedded2Length = p2Length;
    if (exactSize)
        *exactSize = 1;
    GlobalApp::g_strFileTitle = QString();
    if (haveDate)
        StoreDateText(out, dateBytes.constData(), size_t(dateBytes.size()));
    if (haveMakeModel) {
        const size_t length = qstrnlen(makeModel, sizeof makeModel);
        if (length)
            GlobalApp::g_strFileTitle += QString::fromLatin1(makeModel, qsizetype(length));
    }
    AppendPictureSize(width, height);
    return true;
}
