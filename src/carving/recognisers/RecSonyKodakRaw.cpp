// Sony, Mamiya and Kodak camera raws on the TIFF frame (TiffRawFrame.h).
//
// The three Sony members and the Mamiya member walk IFD0 for the shared tags and confirm the hit
// by the make-and-model text. The big-endian Kodak member finds its tags by searching the bytes
// of a directory for each tag's two bytes, and checks the camera by the Model string and the make
// just before it; the little-endian Kodak member ends the file with its embedded JPEG. Neither
// Kodak member writes a title or a date.

#include "carving/RawFileSys.h"

#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

using namespace image_reading;
using namespace tiff_raw;

namespace {

// Each parser checks a TIFF header, walks IFD0 through RawFrame and rejects the hit unless the
// make-and-model text gathered on that walk matches its camera. It then takes the file size and
// picture size from the strip or JPEG tags of later directories and hands them to
// RawFrame::finish, or sets the result fields directly for Kodak. jpegTags and stripTags are the
// directory walks the Sony members share. The big-endian Kodak member uses KodakIfd, which holds
// one directory at a time and is re-read for each directory it visits. Each RawFileSys entry point
// binds one parser into a RecogniserFamily and runs it through Recognise.
constexpr uint32_t kSonyWindowSectors = 4;

// Walks the JPEG tags of the directory at `dir` into the offset and length given.
void jpegTags(RawFrame &f, uint64_t dir, uint64_t &offset, uint32_t &length)
{
    f.walk(dir, [&](const IfdEntry &e) {
        if (e.tag == TagJpegOffset) {
            offset = e.value;
        } else if (e.tag == TagJpegLength) {
            length = e.value;
            // Stopping at the length means a JpegOffset entry placed after the length entry is
            // never read, and the offset keeps whatever the caller held.
            return Step::Stop;
        }
        return Step::Next;
    });
}

// Walks the raw image's directory at `dir` for its picture size and the end of its strip: the
// strip's offset plus its byte count, taken when the byte count is met (which ends the walk).
void stripTags(RawFrame &f, uint64_t dir, int64_t &width, int64_t &height, uint64_t &size)
{
    uint64_t offset = 0;
    f.walk(dir, [&](const IfdEntry &e) {
        if (e.tag == TagImageWidth) {
            width = e.value;
        } else if (e.tag == TagImageLength) {
            height = e.value;
        } else if (e.tag == TagStripOffsets) {
            offset = e.value;
        } else if (e.tag == TagStripByteCounts) {
            // Example: strip offset 0x2000 and byte count 0x100000 give size 0x102000. If the byte
            // count comes before the offset, the size is the byte count alone.
            size = offset + e.value;
            return Step::Stop;
        }
        return Step::Next;
    });
}

// ---- Sony ------------------------------------------------------------------------------------

bool parseSonyDsc(RecogniserSource &src, FollowingReader &head, RecognitionResult &r)
{
    if (!head.equals(0, "II*\0", 4))
        return false;
    FollowingReader window = src.follow(kSonyWindowSectors * src.sectorSize());
    RawFrame f(src, window, r);
    const uint64_t i0 = head.u32(4, false);
    uint64_t sub = 0;
    // A failed IFD0 walk rejects the hit. The text and DNG mark checked below are gathered during
    // this walk, so the text check must come after it.
    if (!f.walk(i0, [&](const IfdEntry &e) {
            f.sharedTag(e, noSecondLook);
            if (e.tag == TagJpegOffset)
                r.preview1Offset = e.value;
            else if (e.tag == TagJpegLength)
                r.preview1Length = e.value;
            else if (e.tag == TagSubIfds)
                sub = e.value;
            return Step::Next;
        }))
        return false;
    // The link after IFD0's entries gives IFD1, whose JPEG tags become the second preview.
    const uint64_t ifd1 = f.nextLink(i0);
    if (f.dng || !f.textBegins("SONY DSC-R1"))
        return false;

    int64_t width = 0, height = 0;
    uint64_t size = 0;
    // The SubIFDs value is walked as the raw image's directory itself.
    if (sub != 0)
        stripTags(f, sub, width, height, size);
    if (ifd1 != 0)
        jpegTags(f, ifd1, r.preview2Offset, r.preview2Length);
    return f.finish(size, width, height);
}

bool parseSonyF828(RecogniserSource &src, FollowingReader &head, RecognitionResult &r)
{
    if (!head.equals(0, "II*\0", 4))
        return false;
    FollowingReader window = src.follow(kSonyWindowSectors * src.sectorSize());
    RawFrame f(src, window, r);
    const uint64_t i0 = head.u32(4, false);
    int64_t width = 0, height = 0;
    uint64_t byteCount = 0, exif = 0, jpegDir = 0;
    bool subIfds = false;
    if (!f.walk(i0, [&](const IfdEntry &e) {
            f.sharedTag(e, noSecondLook);
            if (e.tag == TagImageWidth) {
                width = e.value;
            } else if (e.tag == TagImageLength) {
                height = e.value;
            } else if (e.tag == TagStripByteCounts) {
                byteCount = e.value;
            } else if (e.tag == TagExifIfd) {
                exif = e.value;
            } else if (e.tag == 0x0286) {
                // jpegTags below walks a directory starting at this entry's own position, not at
                // its value.
                jpegDir = e.at; // the place of the entry itself
            } else if (e.tag == TagSubIfds) {
                subIfds = true;
                // A SubIFDs entry ends the walk and rejects the file.
                return Step::Stop;
            }
            return Step::Next;
        }))
        return false;
    if (subIfds || f.dng || !(f.textBegins("SONY DSC-R1") || f.textBegins("SONY DSC-F828")))
        return false;

    uint64_t size = 0;
    if (exif != 0)
        f.walk(exif, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            // The size is the maker note's offset plus its length plus the strip byte count.
            // Example: note at 0x1000 with 0x800 bytes and a byte count of 0x500000 give 0x501800.
            size = uint64_t(e.value) + e.count + byteCount;
            return Step::Stop;
        });
    if (jpegDir != 0)
        jpegTags(f, jpegDir, r.preview1Offset, r.preview1Length);
    return f.finish(size, width, height);
}

bool parseSonyMinolta(RecogniserSource &src, FollowingReader &head, RecognitionResult &r)
{
    if (!head.equals(0, "II*\0", 4))
        return false;
    FollowingReader window = src.follow(kWindowSectors * src.sectorSize());
    RawFrame f(src, window, r);
    const uint64_t i0 = head.u32(4, false);
    uint64_t sub = 0, exif = 0, privateData = 0;
    bool hasSub = false;
    if (!f.walk(i0, [&](const IfdEntry &e) {
            f.sharedTag(e, noSecondLook);
            if (e.tag == TagJpegOffset) {
                r.preview1Offset = e.value;
            } else if (e.tag == TagJpegLength) {
                r.preview1Length = e.value;
            } else if (e.tag == TagSubIfds) {
                sub = e.value;
                hasSub = true;
            } else if (e.tag == TagExifIfd) {
                exif = e.value;
            } else if (e.tag == TagDngPrivateData) {
                privateData = e.value;
                // The walk stops here, so IFD0 tags after DngPrivateData are not read.
                return Step::Stop;
            }
            return Step::Next;
        }))
        return false;
    const uint64_t ifd1 = f.nextLink(i0);
    // textSeen is required besides the prefix, so IFD0 must have carried a text entry.
    if (f.dng || !hasSub || !f.textSeen || !f.textBegins("SONY"))
        return false;

    int64_t width = 0, height = 0;
    uint64_t size = 0;
    // The maker-note path: MakerNote -> Sony IFD (after 12 bytes) -> 0xB028 -> "MLT0" directory.
    bool makerNotePath = false;
    uint64_t k = 0, o = 0;
    if (exif != 0)
        f.walk(exif, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            k = e.value;
            return Step::Stop;
        });
    // The Sony IFD inside the maker note starts 12 bytes past the note's offset.
    if (k != 0)
        f.walk(k + 12, [&](const IfdEntry &e) {
            if (e.tag != 0xB028)
                return Step::Next;
            o = e.value;
            return Step::Stop;
        });
    // The "MLT0" mark lies 10 bytes into the directory at o. Without it, the raw strip's tags
    // decide the size instead.
    if (o != 0 && window.load(o) && window.equals(o + 10, "MLT0", 4)) {
        makerNotePath = true;
        f.walk(o, [&](const IfdEntry &e) {
            if (e.tag != 0x0040)
                return Step::Next;
            // Tag 0x0040's value plus the SubIFDs value. Example: 0x1200000 + 0x8000 gives
            // 0x1208000.
            size = e.value + sub;
            return Step::Stop;
        });
        // Width and height are little-endian 16-bit fields at 26 and 28 in this block. They are
        // read only when both marks match.
        if (window.load(privateData) && window.equals(privateData, "\0MRI", 4) &&
            window.equals(privateData + 8, "\0PRD", 4)) {
            width = window.u16(privateData + 26, false);
            height = window.u16(privateData + 28, false);
        }
    }
    // When the maker-note path fails, the SubIFDs value is walked as the raw directory, as in
    // parseSonyDsc.
    if (!makerNotePath)
        stripTags(f, sub, width, height, size);
    if (ifd1 != 0)
        jpegTags(f, ifd1, r.preview2Offset, r.preview2Length);
    return f.finish(size, width, height);
}

// ---- Mamiya ----------------------------------------------------------------------------------

bool parseMef(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    RawFrame f(src, window, r);
    if (!window.equals(0, "MM\0*", 4))
        return false;
    f.be = true;
    uint64_t subValue = 0;
    if (!f.walk(window.u32(4, true), [&](const IfdEntry &e) {
            f.sharedTag(e, noSecondLook);
            if (e.tag == TagSubIfds)
                subValue = e.value;
            return Step::Next;
        }))
        return false;
    if (!f.textBegins("Mamiya"))
        return false;

    int64_t width = 0, height = 0;
    uint64_t size = 0;
    if (subValue != 0 && window.load(subValue)) {
        // The SubIFDs value is taken as the place of the array; its first element is the raw
        // image's directory.
        const uint64_t rawIfd = window.u32(subValue, true);
        // A SHORT sits in the first two bytes of the big-endian value field, hence the read at
        // e.at + 8. The int16_t cast makes values above 32767 negative. size comes to offset +
        // count only when StripOffsets is met before StripByteCounts.
        f.walk(rawIfd, [&](const IfdEntry &e) {
            if (e.tag == TagImageWidth)
                width = int16_t(window.u16(e.at + 8, true));
            else if (e.tag == TagImageLength)
                height = int16_t(window.u16(e.at + 8, true));
            else if (e.tag == TagStripOffsets)
                size = e.value;
            else if (e.tag == TagStripByteCounts)
                size += e.value;
            return Step::Next;
        });
    }
    return f.finish(size, width, height);
}

// ---- Kodak -----------------------------------------------------------------------------------

// A Kodak directory read whole: its tags are found by their two big-endian bytes anywhere among
// its entries' bytes, not only at entry starts.
class KodakIfd
{
public:
    // The window starts at one sector; each read replaces it with one sized to the directory.
    explicit KodakIfd(RecogniserSource &src)
        : m_src(src)
        , m_window(src.follow(src.sectorSize()))
    {
    }

    // Reads the directory at file offset `at`; false when it cannot be read.
    bool read(uint64_t at)
    {
        const uint32_t ss = m_src.sectorSize();
        FollowingReader first = m_src.follow(ss);
        if (!first.load(at) || !first.holds(at, 2))
            return false;
        // The entries' byte span, 12 per entry, held in 16 bits.
        m_length = uint16_t(12 * first.u16(at, true));
        m_at = at;
        // Two sectors plus the span rounded down to whole sectors. Example: sector 512 and 50
        // entries give 600 bytes, and 1024 + 600 - 88 = 1536.
        m_window = m_src.follow(2 * ss + m_length - m_length % ss);
        return m_window.load(at);
    }

    // The entry whose tag is first met in the directory's bytes.
    std::optional<IfdEntry> find(uint16_t tag) const
    {
        const uint64_t from = m_at + 2;
        // Every byte offset is tried, so a tag can match inside another entry's count or value.
        // The first match in byte order wins, and the entry is read as laid out from q.
        for (uint64_t q = from; q + 2 <= from + m_length; ++q) {
            if (m_window.u16(q, true) == tag && m_window.holds(q, 2))
                return IfdEntry{q, tag, m_window.u16(q + 2, true), m_window.u32(q + 4, true),
                                m_window.u32(q + 8, true)};
        }
        return std::nullopt;
    }

private:
    RecogniserSource &m_src;
    FollowingReader m_window;
    uint64_t m_at = 0;
    uint16_t m_length = 0;
};

bool parseKodak(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    if (src.stopped())
        return false;
    // The variant (1, 2 or 3) chooses the model text required below; any other value rejects every
    // file.
    const int variant = src.flag();
    const uint32_t ss = src.sectorSize();
    KodakIfd ifd(src);
    // IFD0's offset is read big-endian from the head, with no byte-order check of the header.
    if (!ifd.read(window.u32(4, true)))
        return false;

    const std::optional<IfdEntry> newSubfile = ifd.find(TagNewSubfileType);
    if (!newSubfile)
        return false;
    // A NewSubfileType of 1 also needs Compression, StripOffsets and StripByteCounts present.
    if (newSubfile->value == 1 &&
        (!ifd.find(TagCompression) || !ifd.find(TagStripOffsets) || !ifd.find(TagStripByteCounts)))
        return false;
    const std::optional<IfdEntry> model = ifd.find(TagModel);
    const std::optional<IfdEntry> subIfds = ifd.find(TagSubIfds);
    if (!model || !subIfds)
        return false;

    // The model string, with the make just before it when the model itself does not name Kodak.
    FollowingReader text = src.follow(ss);
    const uint64_t w = model->value;
    if (!text.load(w) || !text.holds(w, 10))
        return false;
    // pos is the model's place within its sector. A make is looked for 8 or 6 bytes before the
    // model only when pos shows those bytes lie in the same loaded sector.
    const uint64_t pos = w % ss;
    const bool named = text.equals(w, "KODAK", 5) || text.equals(w, "Kodak", 5) ||
                       (pos >= 8 && text.equals(w - 8, "Kodak", 5)) ||
                       (pos >= 6 && (text.equals(w - 6, "KODAK", 5) || text.equals(w - 6, "Kodak", 5)));
    if (!named)
        return false;
    const bool modelMatches = variant == 1   ? text.equals(w, "KODAK DC25", 10)
                              : variant == 2 ? text.equals(w, "DCS Pro ", 8)
                              : variant == 3 ? text.equals(w, "Kodak", 5)
                                             : false;
    if (!modelMatches)
        return false;

    // The SubIFDs: one names the first IFD; more name it second and the last IFD last.
    RawFrame f(src, window, r);
    // f serves only readU32, reading the SubIFDs array big-endian.
    f.be = true;
    // SubIFDs without an element name nothing to size.
    if (subIfds->count == 0)
        return true;
    // With one SubIFD the value is the directory's offset. With more, first is element 1 and last
    // is element count - 1. Example: count 3 with the array at 0x400 reads 0x404 and 0x408.
    uint64_t first = subIfds->value, last = 0;
    const bool single = subIfds->count == 1;
    if (!single) {
        // A failed array read, like a failed directory read below, still accepts the file, only
        // without a size.
        if (!f.readU32(uint64_t(subIfds->value) + 4, first) ||
            !f.readU32(uint64_t(subIfds->value) + (uint64_t(subIfds->count) - 1) * 4, last))
            return true;
    }

    if (!ifd.read(first))
        return true;
    const std::optional<IfdEntry> firstType = ifd.find(TagNewSubfileType);
    // A first directory without NewSubfileType rejects the file.
    if (!firstType)
        return false;
    // A full-resolution first directory (type 0), or any type for variant 1, sizes the file as
    // strip offset + byte count. It also marks the whole span from offset 0 as preview1.
    if (firstType->value == 0 || variant == 1) {
        const std::optional<IfdEntry> so = ifd.find(TagStripOffsets), sb = ifd.find(TagStripByteCounts);
        if (!so || !sb)
            return true;
        r.size = uint64_t(so->value) + sb->value;
        r.preview1Offset = 0;
        r.preview1Length = uint32_t(r.size);
    }
    if (single)
        return true;

    if (!ifd.read(last))
        return true;
    const std::optional<IfdEntry> so = ifd.find(TagStripOffsets), sb = ifd.find(TagStripByteCounts);
    // The last directory's strips are required, and their sum overrides the size set from the
    // first directory.
    if (!so || !sb)
        return false;
    // Example: offset 0x10000 and count 0x20000 give 0x30001, kept to 32 bits and also used as the
    // preview length.
    r.size = uint32_t(so->value + sb->value + 1);
    r.preview1Length = uint32_t(r.size);
    return true;
}

constexpr uint32_t kKodakTiffWindowSectors = 10;

bool parseKodakTiff(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    if (!window.equals(0, "II*\0", 4))
        return false;
    const uint64_t i0 = window.u32(4, false);
    if (!window.holds(i0, 2))
        return false;
    RawFrame f(src, window, r);
    // The count is read as signed 16-bit, so 0x8000 or more is negative and no entry is walked.
    const int16_t n = int16_t(window.u16(i0, false));
    bool accepted = false, outside = false;
    uint64_t size = 0;
    for (int64_t k = 0; k < n && !src.stopped(); ++k) {
        const uint64_t at = i0 + 2 + 12 * uint64_t(k);
        if (!window.holds(at, 12))
            break;
        const IfdEntry e = f.entryAt(at);
        if (e.tag == TagModel) {
            // Model text outside the window rejects the file. Inside, the last Model entry decides
            // acceptance by its "KODAK " prefix.
            if (!window.holds(e.value, 6)) {
                outside = true;
                break;
            }
            accepted = window.equals(e.value, "KODAK ", 6);
        } else if (e.tag == TagJpegOffset) {
            // The JPEG offset plus its length ends the file when the offset entry comes first.
            // Example: 0x200 + 0x80000 gives 0x80200.
            size = e.value;
        } else if (e.tag == TagJpegLength) {
            size += e.value;
        }
    }
    if (outside || !accepted)
        return false;
    r.size = size;
    r.preview1Offset = 0;
    r.preview1Length = 0;
    return true;
}

} // namespace

bool RawFileSys::GetSonyDscSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    // The Sony parsers read no flag, so previewOnly is not passed on.
    Q_UNUSED(previewOnly);
    static constexpr RecogniserFamily kSonyDsc{1, parseSonyDsc};
    return Recognise(*this, kSonyDsc, out, drive, sector);
}

bool RawFileSys::GetSonyMinoltaSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(previewOnly);
    static constexpr RecogniserFamily kSonyMinolta{1, parseSonyMinolta};
    return Recognise(*this, kSonyMinolta, out, drive, sector);
}

bool RawFileSys::GetSonyF828Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    Q_UNUSED(previewOnly);
    static constexpr RecogniserFamily kSonyF828{1, parseSonyF828};
    return Recognise(*this, kSonyF828, out, drive, sector);
}

bool RawFileSys::GetMefSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMef{kWindowSectors, parseMef};
    return Recognise(*this, kMef, out, drive, sector);
}

bool RawFileSys::GetKodakSize(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    static constexpr RecogniserFamily kKodak{1, parseKodak};
    // The variant is passed as the recogniser's flag, which parseKodak reads through src.flag().
    return Recognise(*this, kKodak, out, drive, sector, nullptr, variant);
}

bool RawFileSys::GetKodakTiffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kKodakTiff{kKodakTiffWindowSectors, parseKodakTiff};
    return Recognise(*this, kKodakTiff, out, drive, sector);
}
