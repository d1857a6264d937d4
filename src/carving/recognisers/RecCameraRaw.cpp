// Other camera raws: Fuji RAF, Canon CRW, Sigma X3F, Minolta MRW and Leaf MOS, whose layouts are
// not a plain TIFF.
//
// RAF   "FUJIFILM" header with big-endian fields: the embedded JPEG's offset and length, the CFA
//       data's offset and length, at fixed distances before the JPEG (which layout depends on the
//       JPEG's EXIF byte order). The EXIF gives Make, Model, DateTime and the IFD1 thumbnail.
// CRW   "II", u32 header length HL, "HEAPCCDR": a heap of 10-byte records (u16 tag, u32 length,
//       u32 offset) whose tables end the heaps they describe. The records are walked straight on
//       from the last EXIF record to the root table's last record (ImageProps), so heaps nested
//       in heaps are never entered and no offset is visited twice.
// X3F   "FOVb"; a section directory "SECd" 00 00 02 00 (u32 count, 12-byte entries: offset,
//       length, type); the JPEG image section "SECi" 00 00 02 00 with its columns and rows.
// MRW   "\0MRM", u32 block length M (the image data follows at M + 8), then blocks (4-byte name,
//       u32 length): PRD (sensor size, bit depth), TTW (a big-endian TIFF), WBG, RIF, PAD.
// MOS   a TIFF whose IFD0 entry 0x8606 points at a chain of "PKTS" packets (40-byte name, u32
//       data length, data); the third packet holds the preview JPEG.
//
// CRW and X3F look at the first 20 MiB of the file: the bytes are read as a walk or search
// reaches them, so a hit that fails its header test reads nothing more.

#include "carving/RawFileSys.h"

#include "carving/recognisers/CameraRawSteps.h"
#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"

#include <cstring>
#include <vector>

using namespace image_reading;

namespace {

enum : uint16_t
{
    TagMake = 0x010F,
    TagModel = 0x0110,
    TagDateTime = 0x0132,
    TagJpegOffset = 0x0201,
    TagJpegLength = 0x0202,
    TagExifIfd = 0x8769,
    TagMakerNote = 0x927C,
    TagDngVersion = 0xC612,
};

constexpr uint32_t kWindowSectors = 3;
// CRW and X3F take every position in the file as a position in its first 20 MiB.
constexpr uint64_t kWholeFile = 20971520;
constexpr size_t kTextSize = 128;
// The date step reads at most this many bytes of a date value.
constexpr uint64_t kDateBytes = 32;

// The first 20 MiB after the hit, read on demand. A field is used only when it lies wholly inside
// them; bytes the medium does not hold read as zeros.
class WholeFile
{
public:
    explicit WholeFile(RecogniserSource &src)
        : m_src(src)
        , m_fields(src.follow(kFieldWindow))
    {
        bool known = false;
        const uint64_t medium = src.bytesAfterHit(&known);
        m_medium = known ? medium : kWholeFile;
    }

    // True when everything from `at` on reads as zeros: the medium ends before it.
    bool zerosFrom(uint64_t at) const { return at >= m_medium; }

    static bool has(uint64_t at, uint64_t length) { return at <= kWholeFile && length <= kWholeFile - at; }

    uint8_t u8(uint64_t at) { return load(at, 1) ? m_fields.u8(at) : 0; }
    uint16_t u16(uint64_t at, bool be) { return load(at, 2) ? m_fields.u16(at, be) : 0; }
    uint32_t u32(uint64_t at, bool be) { return load(at, 4) ? m_fields.u32(at, be) : 0; }
    bool equals(uint64_t at, const void *bytes, size_t length)
    {
        return load(at, length) && m_fields.equals(at, bytes, length);
    }
    // The bytes [at, at + length) when they lie inside, else empty (length stays small: callers
    // ask for texts of at most a few hundred bytes).
    QByteArray bytes(uint64_t at, uint64_t length)
    {
        return length <= kFieldWindow / 2 && load(at, length) ? m_fields.bytes(at, length) : QByteArray();
    }

    // First position at or after `from` where `needle` (whose first byte is not 0) lies wholly
    // inside; searched a chunk at a time, ending at a raised stop request or where the medium ends
    // (only zeros lie beyond it).
    std::optional<uint64_t> find(const char *needle, size_t length, uint64_t from)
    {
        FollowingReader chunk = m_src.follow(kChunk);
        uint64_t at = from;
        while (has(at, length) && !zerosFrom(at) && !m_src.stopped()) {
            if (!chunk.load(at))
                return std::nullopt;
            const uint64_t end = std::min<uint64_t>(chunk.base() + chunk.size(), kWholeFile);
            const ByteReader view = chunk.view().sub(0, size_t(end - chunk.base()));
            if (const std::optional<size_t> hit = view.find(needle, length, size_t(at - chunk.base())))
                return chunk.base() + *hit;
            if (end == kWholeFile)
                return std::nullopt;
            at = end - (length - 1);
        }
        return std::nullopt;
    }

private:
    static constexpr uint32_t kFieldWindow = 64 * 1024;
    static constexpr uint32_t kChunk = 1024 * 1024;

    bool load(uint64_t at, uint64_t length)
    {
        return has(at, length) && !zerosFrom(at) && m_fields.ensure(at, length);
    }

    RecogniserSource &m_src;
    FollowingReader m_fields;
    uint64_t m_medium = 0;
};

// One 12-byte directory entry; `rawTag` is the tag's two bytes as stored, read big-endian.
struct IfdEntry
{
    uint64_t at;
    uint16_t tag;
    uint16_t rawTag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
    uint64_t length() const { return uint64_t(TiffTypeSize(type)) * count; }
    // A one-value SHORT or LONG as the number it stands for.
    uint32_t number(bool be) const
    {
        return type == 3 && be ? value >> 16 : type == 3 ? value & 0xFFFF : value;
    }
};

enum class Step
{
    Next,
    Stop
};

// Walks the directory at `dir` over its entry count (a count read as negative has no entries),
// while the entry's tag lies inside `bytes` and no stop is requested. `bytes` is a loaded
// FollowingReader or a WholeFile: a field outside reads as 0.
template<class Bytes, class Visit>
void walkIfd(RecogniserSource &src, Bytes &bytes, uint64_t dir, bool be, Visit visit)
{
    const int16_t n = int16_t(bytes.u16(dir, be));
    for (int64_t k = 0; k < n && !src.stopped(); ++k) {
        const uint64_t at = dir + 2 + 12 * uint64_t(k);
        if (!bytes.holds(at, 2))
            break;
        const IfdEntry e{at,
                         bytes.u16(at, be),
                         bytes.u16(at, true),
                         bytes.u16(at + 2, be),
                         bytes.u32(at + 4, be),
                         bytes.u32(at + 8, be)};
        if (visit(e) == Step::Stop)
            break;
    }
}

// WholeFile under the name the walk uses.
struct WholeFileBytes
{
    WholeFile &f;
    bool holds(uint64_t at, uint64_t length) const { return WholeFile::has(at, length); }
    uint16_t u16(uint64_t at, bool be) { return f.u16(at, be); }
    uint32_t u32(uint64_t at, bool be) { return f.u32(at, be); }
};

// "Make Model" as the title shows it: the first text without its last byte and a blank in its
// place, then the Model with all its bytes, in 128 bytes; the length grows even when a value was
// not there to copy, so a long Make leaves no room for the Model.
struct CameraText
{
    char text[kTextSize] = {};
    uint64_t length = 0;

    void first(const QByteArray &value, uint64_t valueLength)
    {
        if (valueLength >= 1 && valueLength - 1 < kTextSize && uint64_t(value.size()) == valueLength) {
            std::memcpy(text, value.constData(), size_t(valueLength - 1));
            text[valueLength - 1] = ' ';
        }
        length = valueLength;
    }
    void model(const QByteArray &value, uint64_t valueLength)
    {
        if (length + valueLength < kTextSize && uint64_t(value.size()) == valueLength)
            std::memcpy(text + length, value.constData(), size_t(valueLength));
        length += valueLength;
    }
    // Only the Make, its terminating byte included (MRW).
    void only(const QByteArray &value)
    {
        std::memset(text, 0, sizeof text);
        std::memcpy(text, value.constData(), size_t(std::min<qsizetype>(value.size(), kTextSize)));
        length = uint64_t(value.size());
    }
    QString str() const { return QString::fromLatin1(text, qsizetype(strnlen(text, kTextSize))); }
};

// A date value: its first bytes (the date step reads no more than 32) when the whole value lies
// in the bytes read, else an empty date (the title then shows empty brackets).
QByteArray dateValue(bool whole, const QByteArray &first)
{
    return whole ? first : QByteArray();
}

// ---- Fuji RAF ---------------------------------------------------------------------------------

bool parseRaf(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "FUJIFILM", 8))
        return false;
    r.titleStep = true;
    r.clearTitle = true;
    auto tail = [&] {
        if (r.preview1Length == 0)
            r.preview1Length = uint32_t(r.size);
        return true;
    };

    // The embedded JPEG with its EXIF segment, within the first three sectors.
    if (src.stopped())
        return tail();
    const std::optional<size_t> found = strictFields(w.view()).find("\xFF\xD8\xFF\xE1", 4);
    if (!found)
        return tail();
    const uint64_t q = *found;
    // The header's fields stand at fixed distances before the JPEG, always big-endian; a field
    // before the file's first byte is not there.
    auto before = [&](uint64_t distance) -> uint32_t {
        return q >= distance ? w.u32(q - distance, true) : 0;
    };
    const bool be = w.equals(q + 12, "MM\0*", 4);
    const uint64_t jpegField = be ? 24 : 64;
    r.preview1Offset = before(jpegField);
    r.preview1Length = before(jpegField - 4);
    r.size = uint64_t(before(jpegField - 16)) + before(jpegField - 20);
    if (src.flag() != 0)
        return tail();

    // The EXIF: offsets count from its TIFF header at B.
    const uint64_t base = q + 12;
    const uint32_t ifd0 = w.u32(q + 16, be);
    if (ifd0 == 0 || !w.load(base + ifd0))
        return tail();
    const uint64_t dir = base + ifd0;
    const int16_t n = int16_t(w.u16(dir, be));
    const uint32_t ifd1 = n >= 0 ? w.u32(dir + 2 + 12 * uint64_t(n), be) : 0;
    CameraText text;
    std::optional<QByteArray> date;
    walkIfd(src, w, dir, be, [&](const IfdEntry &e) {
        if (e.tag != TagMake && e.tag != TagModel && e.tag != TagDateTime)
            return Step::Next;
        const uint64_t length = e.length();
        if (length >= w.size() || e.value >= w.size())
            return Step::Next;
        const QByteArray value = w.bytes(base + e.value, length);
        if (e.tag == TagMake)
            text.first(value, length);
        else if (e.tag == TagModel)
            text.model(value, length);
        else
            date = dateValue(value.size() == qsizetype(length), value.left(qsizetype(kDateBytes)));
        return Step::Next;
    });
    r.date = date;
    r.titleText = text.str();

    if (ifd1 != 0 && w.load(base + ifd1))
        walkIfd(src, w, base + ifd1, be, [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset) {
                r.preview2Offset = base + e.value;
            } else if (e.tag == TagJpegLength) {
                r.preview2Length = e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    return tail();
}

// ---- Canon CRW --------------------------------------------------------------------------------

bool parseCrw(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "II", 2) || !w.equals(6, "HEAPCCDR", 8))
        return false;
    r.titleStep = true;
    const bool previewOnly = src.flag() != 0;
    const uint64_t hl = w.u32(2, false);
    WholeFile f(src);
    auto tail = [&] {
        if (r.preview1Offset == 0)
            r.preview1Length = uint32_t(r.size);
        return true;
    };

    // The last record of the EXIF table: tag 0x1031, length 34.
    if (src.stopped())
        return tail();
    const std::optional<uint64_t> match = f.find("\x31\x10\x22\x00\x00\x00", 6, hl);
    if (!match)
        return tail();

    // Straight on through the enclosing ImageProps table and then the root table.
    uint64_t v1 = 0, props = 0;
    // Past the medium's end every record reads as zeros and changes nothing: the walk ends there.
    for (uint64_t rec = *match + 6; rec < kWholeFile - 2 && !f.zerosFrom(rec) && !src.stopped();) {
        const uint16_t tag = f.u16(rec, false);
        const uint32_t length = f.u32(rec + 2, false);
        const uint32_t offset = f.u32(rec + 6, false);
        if (tag == 0x1810) {
            v1 = offset;
        } else if (tag == 0x2007 || tag == 0x2008) {
            (tag == 0x2007 ? r.preview1Offset : r.preview2Offset) = offset + hl;
            (tag == 0x2007 ? r.preview1Length : r.preview2Length) = length;
            if (previewOnly)
                return tail();
        } else if (tag == 0x300B) {
            // Past the ImageProps table's offset and the root table's record count.
            rec += 16;
            continue;
        } else if (tag == 0x300A) {
            // The root table's last record: the root heap's table offset follows it.
            props = offset;
            const uint64_t table = hl + f.u32(rec + 10, false);
            r.size = table + 2 + 10 * uint64_t(f.u16(table, false)) + 4;
            break;
        }
        rec += 10;
    }
    // ImageInfo: width and height lead its data in the ImageProps heap.
    const uint64_t info = hl + props + v1;
    if (WholeFile::has(info, 8)) {
        r.width = f.u32(info, false);
        r.height = f.u32(info + 4, false);
    }
    return tail();
}

// ---- Sigma X3F --------------------------------------------------------------------------------

bool parseX3f(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "FOVb", 4))
        return false;
    r.titleStep = true;
    WholeFile f(src);
    CameraText text;
    bool useText = false;
    std::optional<QByteArray> date;
    auto tail = [&] {
        r.date = date;
        if (useText)
            r.titleText = text.str();
        if (r.preview1Offset == 0)
            r.preview1Length = uint32_t(r.size);
        return true;
    };

    const std::optional<uint64_t> dir = f.find("SECd\x00\x00\x02\x00", 8, 0);
    if (!dir)
        return tail();
    const uint64_t entries = f.u32(*dir + 8, false);
    if (!WholeFile::has(*dir, 12 * entries + 80))
        return tail();
    r.size = uint64_t(f.u32(*dir + 72, false)) + 76;

    // The JPEG image section.
    uint64_t section = 0;
    for (uint64_t k = 0; k <= entries && !src.stopped(); ++k) {
        const uint64_t at = *dir + 12 + 12 * k;
        if (f.zerosFrom(at))
            break; // section offset 0: the file's header, never a section
        const uint64_t s = f.u32(at, false);
        if (!WholeFile::has(s, 8))
            break;
        if (f.equals(s, "SECi\x00\x00\x02\x00", 8) && f.equals(s + 28, "\xFF\xD8\xFF\xE1", 4)) {
            r.width = f.u32(s + 16, false);
            r.height = f.u32(s + 20, false);
            r.preview1Offset = s + 28;
            const uint32_t length = f.u32(at + 4, false);
            r.preview1Length = length > 30 ? length - 30 : 0;
            section = s;
            break;
        }
    }
    if (section == 0)
        return tail();

    // Its EXIF, big-endian only; offsets count from the TIFF header at X, IFD0 at X + 8.
    const uint64_t x = section + 40;
    if (!f.equals(x, "MM\0*", 4))
        return tail();
    WholeFileBytes bytes{f};
    bool dng = false;
    std::optional<uint64_t> exif;
    walkIfd(src, bytes, x + 8, true, [&](const IfdEntry &e) {
        const uint64_t length = e.length();
        if (e.tag == TagMake) {
            text.first(f.bytes(x + e.value, length), length);
        } else if (e.tag == TagModel) {
            text.model(f.bytes(x + e.value, length), length);
        } else if (e.tag == TagDateTime) {
            date = dateValue(WholeFile::has(x + e.value, length),
                             f.bytes(x + e.value, std::min(length, kDateBytes)));
        } else if (e.tag == TagDngVersion) {
            dng = true;
        } else if (e.tag == TagExifIfd) {
            exif = e.value;
            return Step::Stop;
        }
        return Step::Next;
    });
    if (dng)
        return tail();
    useText = true;

    // The maker note: a 10-byte maker prefix, then its directory; 0x001A and 0x001B name the
    // second preview.
    std::optional<uint64_t> note;
    if (exif)
        walkIfd(src, bytes, x + *exif, true, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            note = x + e.value;
            return Step::Stop;
        });
    if (note && WholeFile::has(*note, 1))
        walkIfd(src, bytes, *note + 10, true, [&](const IfdEntry &e) {
            if (e.tag == 0x001A) {
                r.preview2Offset = x + e.value;
            } else if (e.tag == 0x001B) {
                r.preview2Length = e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    return tail();
}

// ---- Minolta MRW ------------------------------------------------------------------------------

// The MRM block is a few kilobytes in a camera's file; one longer than this is not read.
constexpr uint64_t kMaxMrmBlock = kMaxRecogniserRead;

// What the walk of an MRM block gathers besides the result.
struct MrwFindings
{
    bool accepted = false;
    CameraText text;
    bool textSeen = false;
    std::optional<QByteArray> date;
};

// The walk's view of the block: big-endian fields, outside the block read as 0.
struct MrwBytes
{
    const ByteReader &b;
    bool holds(uint64_t at, uint64_t length) const { return b.has(size_t(at), size_t(length)); }
    uint16_t u16(uint64_t at, bool) const { return b.u16be(size_t(at)); }
    uint32_t u32(uint64_t at, bool) const { return b.u32be(size_t(at)); }
};

// The PRD block at `p`: sensor rows and columns and the bit depth (0 meaning 12) size the image
// data behind the MRM block, and a size accepts the hit.
void mrwPrd(const ByteReader &block, uint64_t p, uint64_t m, RecognitionResult &r, MrwFindings &found)
{
    const uint32_t height = block.u16be(size_t(p + 16));
    const uint32_t width = block.u16be(size_t(p + 18));
    uint32_t depth = block.u8(size_t(p + 24));
    if (depth == 0)
        depth = 12;
    r.width = width;
    r.height = height;
    const uint64_t size = uint32_t(depth * height * width) / 8 + m + 8;
    if (size != 0) {
        found.accepted = true;
        r.size = size;
    }
}

// The big-endian TIFF of a TTW block at `t`: Make and DateTime from IFD0, then the maker note
// behind the EXIF IFD, whose entries 0x0088 and 0x0089 give preview 1. True when the walk of the
// blocks ends here (an accepted hit whose preview was all that was asked for).
bool mrwTiff(RecogniserSource &src, const ByteReader &block, uint64_t t, bool previewOnly,
             RecognitionResult &r, MrwFindings &found)
{
    MrwBytes bytes{block};
    auto value = [&](uint64_t at, uint64_t length) {
        return at < block.size() && length <= kTextSize * 4 ? block.bytes(size_t(at), size_t(length))
                                                            : QByteArray();
    };
    std::optional<uint64_t> exif;
    walkIfd(src, bytes, t + 8, true, [&](const IfdEntry &e) {
        const uint64_t length = e.length();
        if (e.tag == TagMake) {
            const QByteArray make = value(t + e.value, length);
            if (length != 0 && length - 1 < kTextSize && uint64_t(make.size()) == length) {
                found.text.only(make);
                found.textSeen = true;
            }
        } else if (e.tag == TagDateTime) {
            found.date = dateValue(block.has(size_t(t + e.value), size_t(length)),
                                   value(t + e.value, std::min(length, kDateBytes)));
        } else if (e.tag == TagExifIfd) {
            exif = e.value;
            return Step::Stop;
        }
        return Step::Next;
    });
    std::optional<uint64_t> note;
    if (exif)
        walkIfd(src, bytes, t + *exif, true, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            note = e.value;
            return Step::Stop;
        });
    bool done = false;
    if (note)
        walkIfd(src, bytes, t + *note, true, [&](const IfdEntry &e) {
            if (e.tag == 0x0088) {
                r.preview1Offset = t + e.value;
            } else if (e.tag == 0x0089) {
                r.preview1Length = e.value;
                if (found.accepted && previewOnly) {
                    done = true;
                    return Step::Stop;
                }
                if (r.preview1Offset != 0)
                    return Step::Stop;
            }
            return Step::Next;
        });
    return done;
}

bool parseMrw(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "\0MRM", 4))
        return false;
    const uint64_t m = w.u32(4, true);
    const uint64_t blockBytes = roundUp(m, src.sectorSize());
    if (blockBytes > kMaxMrmBlock || src.stopped())
        return false;
    if (blockBytes == 0)
        return false;
    // Past the medium's end the block reads as zeros, where no block name stands and every field
    // counts as 0 or absent alike: it is read up to one zeroed sector past the medium's end.
    bool known = false;
    const uint64_t onMedium = roundUp(src.bytesAfterHit(&known), src.sectorSize()) + src.sectorSize();
    const uint64_t readBytes = known ? std::min(blockBytes, onMedium) : blockBytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(readBytes));
    if (!src.readSectors(0, buffer.data(), uint32_t(readBytes)))
        return false;
    return camera_raw_steps::walkMrwBlocks(src, ByteReader(buffer.data(), buffer.size()), m, src.flag() != 0,
                                           r);
}

} // namespace

bool camera_raw_steps::walkMrwBlocks(RecogniserSource &src, ByteReader block, uint64_t m, bool previewOnly,
                                     RecognitionResult &r)
{
    MrwFindings found;
    bool done = false;
    // Every block name begins with a zero byte.
    for (uint64_t p = 0; !done && p + 4 < block.size() && !src.stopped();) {
        const std::optional<size_t> zero = block.findByte(0, size_t(p));
        if (!zero || *zero + 4 >= block.size())
            break;
        p = *zero;
        if (block.equals(p, "\0WBG", 4) || block.equals(p, "\0RIF", 4) || block.equals(p, "\0PAD", 4)) {
            p += uint64_t(block.u32be(size_t(p + 4))) + 1;
            continue;
        }
        if (block.equals(p, "\0PRD", 4)) {
            mrwPrd(block, p, m, r, found);
        } else if (block.equals(p, "\0TTW", 4)) {
            if (p + 12 >= block.size())
                break;
            if (block.equals(p + 8, "MM\0*", 4))
                done = mrwTiff(src, block, p + 8, previewOnly, r, found);
        }
        p += 1;
    }
    if (!found.accepted)
        return false;
    r.titleStep = true;
    r.date = found.date;
    if (found.textSeen)
        r.titleText = found.text.str();
    if (r.preview1Offset == 0)
        r.preview1Length = uint32_t(r.size);
    return true;
}

namespace {

// ---- Leaf MOS ---------------------------------------------------------------------------------

bool parseMos(RecogniserSource &src, FollowingReader &first, RecognitionResult &r)
{
    bool be = false;
    if (first.equals(0, "MM\0*", 4))
        be = true;
    else if (!first.equals(0, "II*\0", 4))
        return false;
    FollowingReader w = src.follow(kWindowSectors * src.sectorSize());
    const uint64_t ifd0 = first.u32(4, be);
    if (!w.load(ifd0))
        return false;

    uint64_t tiles = 0, privateData = 0;
    walkIfd(src, w, ifd0, be, [&](const IfdEntry &e) {
        if (!w.holds(e.at + 8, 4))
            return Step::Next;
        // The tags are compared as the bytes stored: a little-endian file's 0x8606 reads 06 86.
        switch (e.rawTag) {
        case 0x0100:
            r.width = e.number(be);
            break;
        case 0x0101:
            r.height = e.number(be);
            break;
        case 0x0144:
            tiles = e.value;
            break;
        case 0x0145:
            tiles += e.value;
            break;
        case 0x8606:
            privateData = e.value;
            return Step::Stop;
        case 0x0686:
            tiles = uint64_t(e.value) + e.count;
            return Step::Stop;
        default:
            break;
        }
        return Step::Next;
    });

    if (!w.load(privateData))
        return false;
    static const char kBigPacket[] = "PKTS\0\0\0\1camera_profile";
    static const char kLittlePacket[] = "STKP\1\0\0\0camera_profile";
    if (!w.equals(privateData, kBigPacket, 22) && !w.equals(privateData, kLittlePacket, 22))
        return false;
    r.titleStep = true;

    // The packets: "PKTS", 4 bytes, a 40-byte name, u32 data length, data.
    const uint64_t second = privateData + 52 + w.u32(privateData + 48, be);
    if (w.load(second) && w.equals(second, "PKTS", 4)) {
        const uint64_t third = second + 52 + w.u32(second + 48, be);
        if (w.load(third) && w.equals(third, "PKTS", 4) && w.equals(third + 52, "\xFF\xD8", 2)) {
            r.preview1Offset = third + 52;
            r.preview1Length = w.u32(third + 48, be);
        }
    }
    r.size = tiles;
    if (r.preview1Offset == 0)
        r.preview1Length = uint32_t(r.size);
    return true;
}

} // namespace

bool RawFileSys::GetCrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kCrw{1, parseCrw};
    return Recognise(*this, kCrw, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetRafSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kRaf{kWindowSectors, parseRaf};
    return Recognise(*this, kRaf, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetMrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kMrw{1, parseMrw};
    return Recognise(*this, kMrw, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetX3fSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kX3f{1, parseX3f};
    return Recognise(*this, kX3f, out, drive, sector);
}

bool RawFileSys::GetMosSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMos{1, parseMos};
    return Recognise(*this, kMos, out, drive, sector);
}
