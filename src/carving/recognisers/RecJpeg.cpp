// JPEG files: the marker walk to the end-of-image marker, EXIF and Photoshop thumbnails, and the
// title from EXIF Make, Model, DateTime and the frame header.
//
// Stream elements (numbers big-endian): FF D8 start of image; FF xx marker with a 16-bit length
// that counts itself; APP1 "Exif\0\0" + TIFF block 8 bytes after the length field's first byte;
// SOF0/2/3 precision, height, width; APP13 Photoshop resources; FF DA start of scan, entropy-coded
// data up to FF D9.

#include "carving/RawFileSys.h"

#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"

#include <cstring>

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

bool isExifStart(const ByteReader &bytes, uint64_t at)
{
    return bytes.equals(size_t(at), "\xFF\xE1", 2) || bytes.equals(size_t(at), "\xFF\xD8\xFF\xE1", 4);
}

// One parse of a JPEG stream from the hit on.
class JpegParse
{
public:
    JpegParse(RecogniserSource &src, FollowingReader &window)
        : m_src(src)
        , m_window(window)
        , m_ss(src.sectorSize())
    {
    }

    bool run(RecognitionResult &r)
    {
        r.size = kPresetSize;
        if (readOpening())
            walkMarkers();
        if (!m_confirmed)
            return false;
        finish(r);
        return true;
    }

private:
    // The start of image and an EXIF APP1 at the start or behind the first segment. False when
    // the APP1 segment could not be read: the parse ends there.
    bool readOpening()
    {
        const ByteReader first = m_window.view();
        const ByteReader fields = strictFields(first);
        bool exifFollows = false;
        if (first.u8(0) == 0xFF && first.u8(1) == 0xD8 && first.u8(2) == 0xFF &&
            isApplicationStart(first.u8(3))) {
            m_confirmed = true;
            m_segmentLength = first.u16be(4);
            m_position = uint64_t(m_segmentLength) + 4;
            exifFollows = m_position + 4 < first.size() && isExifStart(first, m_position);
        }
        if (!isExifStart(first, 0) && !exifFollows)
            return true;

        if (first.equals(size_t(m_position), "\xFF\xE1", 2))
            m_position += 2;
        else if (first.equals(size_t(m_position), "\xFF\xD8\xFF\xE1", 4))
            m_position += 4;
        if (fields.has(size_t(m_position), 2))
            m_segmentLength = fields.u16be(size_t(m_position));
        const uint64_t length = m_segmentLength;
        const uint64_t readSize = roundUp(m_position + length, m_ss);
        if (readSize == 0 || readSize > kMaxRecogniserRead)
            return false;
        FollowingReader app1 = m_src.follow(uint32_t(readSize));
        if (!app1.load(0))
            return false;
        m_confirmed = true;
        findApp1Thumbnails(app1.view(), length);
        readExifTitle(app1.view());
        m_position += length;
        return true;
    }

    // Thumbnails in the APP1 segment: the first complete one is preview 1, later ones preview 2.
    void findApp1Thumbnails(const ByteReader &app1, uint64_t length)
    {
        bool thumbnailMode = false;
        bool p1Set = false;
        // A candidate needs three bytes behind its FF inside the segment as read.
        const uint64_t end =
            std::min<uint64_t>(m_position + length + 2, app1.size() >= 3 ? app1.size() - 3 : 0);
        for (std::optional<size_t> i = app1.findByte(0xFF, size_t(m_position + 2)); i && *i < end;
             i = app1.findByte(0xFF, *i + 1)) {
            if (m_src.stopped())
                break;
            const bool start = app1.u8(*i + 1) == 0xD8 && app1.u8(*i + 2) == 0xFF;
            const bool stop = app1.u8(*i + 1) == 0xD9;
            if (!thumbnailMode) {
                if (start) {
                    m_p1Offset = *i;
                    p1Set = true;
                } else if (stop && p1Set) {
                    m_p1Length = uint32_t(*i - m_p1Offset + 2);
                    thumbnailMode = true;
                }
            } else if (start) {
                m_p2Offset = *i;
                m_p2Set = true;
            } else if (stop && m_p2Set) {
                m_p2Length = uint32_t(*i - m_p2Offset + 2);
            }
        }
    }

    // The EXIF block of the APP1 segment: IFD0's Make, Model and DateTime.
    void readExifTitle(const ByteReader &app1)
    {
        const ByteReader fields = strictFields(app1);
        const uint64_t t = m_position + 8;
        const bool be = app1.equals(size_t(t), "MM\0*", 4);
        const uint64_t ifd = t + (fields.has(size_t(t + 4), 4) ? app1.u32(size_t(t + 4), be) : 0);
        const uint16_t count = fields.has(size_t(ifd), 6) ? app1.u16(size_t(ifd), be) : 0;
        uint64_t makeModelLength = 0;
        for (uint32_t k = 0; k < count && !m_src.stopped(); ++k) {
            const uint64_t entry = ifd + 2 + 12 * uint64_t(k);
            if (!app1.has(size_t(entry), 2))
                break;
            const uint16_t tag = app1.u16(size_t(entry), be);
            if (tag != 271 && tag != 272 && tag != 306)
                continue;
            const uint64_t length =
                uint64_t(TiffTypeSize(app1.u16(size_t(entry + 2), be))) * app1.u32(size_t(entry + 4), be);
            const uint64_t value = t + app1.u32(size_t(entry + 8), be);
            if (tag == 306) {
                // The date step reads at most 32 bytes, so that is all that is kept.
                m_date = fields.has(size_t(value), size_t(length))
                             ? app1.text(size_t(value), size_t(std::min<uint64_t>(length, 32)))
                             : QByteArray();
            } else if (tag == 271) {
                m_haveMakeModel = true;
                // A length of 0 has no text (and no room for the blank).
                if (length >= 1 && length - 1 < sizeof m_makeModel) {
                    if (fields.has(size_t(value), size_t(length - 1)))
                        app1.copy(size_t(value), m_makeModel, size_t(length - 1));
                    m_makeModel[length - 1] = ' ';
                }
                makeModelLength = length;
            } else {
                m_haveMakeModel = true;
                if (makeModelLength + length < sizeof m_makeModel &&
                    fields.has(size_t(value), size_t(length)))
                    app1.copy(size_t(value), m_makeModel + makeModelLength, size_t(length));
                makeModelLength += length;
            }
        }
    }

    // The segments from the current position up to the start of scan and its end-of-image.
    void walkMarkers()
    {
        for (int segments = 0; !m_src.stopped() && segments < kMaxSegments && m_position <= UINT32_MAX;
             ++segments) {
            if (!m_window.load(m_position))
                return;
            const ByteReader fields = strictFields(m_window.view());
            const uint64_t q = m_position - m_window.base();
            if (m_window.view().u8(size_t(q)) != 0xFF) {
                m_position += 1;
                return;
            }
            const uint8_t marker = m_window.view().u8(size_t(q + 1));
            auto segmentLength = [&]() {
                if (fields.has(size_t(q + 2), 2))
                    m_segmentLength = fields.u16be(size_t(q + 2));
                return uint64_t(m_segmentLength);
            };
            if (isSkippedSegment(marker)) {
                m_position += 2 + segmentLength();
            } else if (marker == 0xC0 || marker == 0xC2 || marker == 0xC3) {
                const uint64_t length = segmentLength();
                if (fields.has(size_t(q + 5), 2))
                    m_height = fields.u16be(size_t(q + 5));
                if (fields.has(size_t(q + 7), 2))
                    m_width = fields.u16be(size_t(q + 7));
                m_position += 2 + length;
            } else if (marker == 0xED) {
                const uint64_t segment = m_position;
                const uint64_t length = segmentLength();
                m_position += 2 + length;
                if (!findPhotoshopThumbnail(segment, q, length))
                    return;
            } else if (marker == 0xDA) {
                const EndSearch end = findEndOfImage();
                if (end == EndSearch::Found) {
                    m_confirmed = true;
                    m_endKnown = true;
                    return;
                }
                if (end == EndSearch::Cut) {
                    m_endKnown = true;
                    return;
                }
                // A read that fails ends the walk where the search stopped: going on there would
                // meet the same start of scan and search again for as long as the walk may run.
                if (end == EndSearch::ReadFailed)
                    return;
            } else {
                m_position += 1;
                return;
            }
        }
    }

    // Photoshop thumbnail of the APP13 segment at `segment` (window position q): preview 2. The
    // search goes on behind a start it met, so the same start is never met twice. False when the
    // parse ends here.
    bool findPhotoshopThumbnail(uint64_t segment, uint64_t q, uint64_t length)
    {
        const uint64_t readSize = roundUp(q + 2 + length, m_ss);
        if (readSize == 0 || readSize > kMaxRecogniserRead)
            return false;
        FollowingReader seg = m_src.follow(uint32_t(readSize));
        if (!seg.load(segment))
            return false;
        uint64_t i = q + 2;
        for (uint64_t examined = 0; examined < length + 2 && i + 3 < readSize && !m_src.stopped();
             ++examined) {
            const ByteReader bytes = seg.view();
            if (bytes.u8(size_t(i)) == 0xFF && bytes.u8(size_t(i + 1)) == 0xD8 &&
                bytes.u8(size_t(i + 2)) == 0xFF) {
                m_p2Offset = seg.base() + i;
                m_p2Set = true;
                if (!seg.load(m_p2Offset))
                    return false;
                i = m_p2Offset % m_ss + 1;
                continue;
            }
            if (bytes.u8(size_t(i)) == 0xFF && bytes.u8(size_t(i + 1)) == 0xD9) {
                if (m_p2Set)
                    m_p2Length = uint32_t(i - m_p2Offset % m_ss + 2);
                break;
            }
            ++i;
        }
        return true;
    }

    // End of image behind the start of scan at the current position: searched chunk by chunk on
    // the sector grid of the first chunk; the chunks join without a gap, so a marker split over a
    // boundary is still met. The marker is looked for sixteen bytes at a time (findPair), so the
    // search runs at memory speed. Found: the position is then the file's end; otherwise the
    // position is where the search stopped.
    //
    // Scan data never holds FF D8: every FF in it is stuffed with a 00 or starts one of the markers
    // between scans. A sector that starts FF D8 FF before the end marker is therefore another
    // picture written over the rest of this one (a card reuses a deleted photo's clusters): the
    // file ends there, with what lies before it (Cut, the position that sector's first byte), and
    // the other picture is found whole at its own sector.
    enum class EndSearch
    {
        Found,
        Cut,
        NotFound,
        ReadFailed
    };
    EndSearch findEndOfImage()
    {
        const uint64_t s = m_position + 2;
        uint64_t chunkBase = s - s % m_ss;
        uint64_t from = s % m_ss;
        const uint64_t reach = chunkBase + uint64_t(kEoiChunks) * kEoiChunk;
        // During a scan the read-ahead has usually seen these bytes already.
        uint64_t marker = 0;
        switch (m_src.findEndMarker(s, reach, &marker)) {
        case PairSearch::Found:
            m_position = marker + 2;
            return EndSearch::Found;
        case PairSearch::ImageStart:
            m_position = marker;
            return EndSearch::Cut;
        case PairSearch::Absent:
            m_position = reach;
            return EndSearch::NotFound;
        case PairSearch::Unknown:
            break;
        }
        FollowingReader chunk = m_src.follow(kEoiChunk);
        bool previousFF = false;
        for (int n = 0; n < kEoiChunks && !m_src.stopped(); ++n) {
            if (!chunk.load(chunkBase))
                return EndSearch::ReadFailed;
            const ByteReader bytes = chunk.view();
            if (previousFF && bytes.u8(0) == 0xD9) {
                m_position = chunkBase + 1;
                return EndSearch::Found;
            }
            const std::optional<size_t> i = bytes.findPair(0xFF, 0xD9, size_t(from));
            const std::optional<size_t> picture = bytes.findAtStride("\xFF\xD8\xFF", 3, size_t(from), m_ss);
            if (picture && (!i || *picture < *i)) {
                m_position = chunkBase + *picture;
                return EndSearch::Cut;
            }
            if (i) {
                m_position = chunkBase + *i + 2;
                return EndSearch::Found;
            }
            previousFF = bytes.u8(kEoiChunk - 1) == 0xFF;
            chunkBase += kEoiChunk;
            from = 0;
            m_position = chunkBase;
        }
        return EndSearch::NotFound;
    }

    void finish(RecognitionResult &r) const
    {
        const uint64_t position = std::min<uint64_t>(m_position, UINT32_MAX);
        r.size = position;
        // Only a file whose end was met may be stepped over whole. One whose walk broke off (a
        // byte that is no marker, a failed read, no end in reach) may have another file's start
        // inside what it was sized to: the scan looks at those sectors too.
        r.exactSize = m_endKnown;
        // A thumbnail whose end was never met is no picture: the file itself is shown instead.
        r.preview1Offset = m_p1Length == 0 ? 0 : m_p1Offset;
        r.preview1Length = m_p1Length == 0 ? uint32_t(position) : m_p1Length;
        r.preview2Offset = m_p2Offset;
        r.preview2Length = m_p2Length;
        r.titleStep = true;
        r.clearTitle = true;
        r.date = m_date;
        if (m_haveMakeModel)
            r.titleText =
                QString::fromLatin1(m_makeModel, qsizetype(qstrnlen(m_makeModel, sizeof m_makeModel)));
        r.width = m_width;
        r.height = m_height;
    }

    RecogniserSource &m_src;
    FollowingReader &m_window;
    const uint32_t m_ss;

    bool m_confirmed = false;
    bool m_endKnown = false; // the walk met the end of image, or another picture's start
    uint64_t m_position = 0;
    uint16_t m_segmentLength = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint64_t m_p1Offset = 0;
    uint32_t m_p1Length = 0;
    uint64_t m_p2Offset = 0;
    uint32_t m_p2Length = 0;
    bool m_p2Set = false; // a preview-2 start was met (in APP1 or APP13)
    char m_makeModel[128] = {};
    bool m_haveMakeModel = false;
    std::optional<QByteArray> m_date;
};

bool parseJpeg(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    return JpegParse(src, window).run(r);
}

} // namespace

bool RawFileSys::GetJpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kJpeg{2, parseJpeg};
    return Recognise(*this, kJpeg, out, drive, sector, exactSize);
}
