// Camera raws on the TIFF frame that read their texts at the values' offsets: Pentax PEF, Nikon
// NRW, Epson ERF and Panasonic raw (DNG, which reads the same way, has a file of its own).
//
// Each walks a directory over its entry count while each entry's tag lies in the window (a field
// past the window reads as 0), and ends in the common tail of TiffRawFrame.h: the title emptied
// first (Panasonic appends to it), the date part, the camera text and the picture-size suffix.
// Every walk is bounded by its entry count and its window; no read size depends on a number in
// the file beyond the NRW SubIFD walks, which read on one window at a time up to the directory's
// 16-bit entry count.

#include "carving/RawFileSys.h"

#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

using namespace image_reading;
using namespace tiff_raw;

namespace {

// ---- Pentax ----------------------------------------------------------------------------------

bool parsePef(RecogniserSource &src, FollowingReader &head, RecognitionResult &r)
{
    if (!head.equals(0, "MM\0*", 4))
        return false;
    FollowingReader window = src.follow(kWindowSectors * src.sectorSize());
    RawFrame f(src, window, r);
    f.be = true;
    const bool previewOnly = src.flag() != 0;
    const uint64_t i0 = head.u32(4, true);
    if (!window.load(i0))
        return false;
    const uint32_t c0 = window.u16(i0, true);
    const uint64_t ifd1 = window.u32(i0 + 2 + 12 * uint64_t(c0), true);
    int64_t width = 0, height = 0;
    uint64_t exif = 0;
    f.walkLoaded(i0, c0, [&](const IfdEntry &e) {
        if (e.tag == TagImageWidth)
            width = e.value; // a SHORT reads 65,536 times too large: no picture size then
        else if (e.tag == TagImageLength)
            height = e.value;
        else if (e.tag == TagDngVersion)
            f.dng = true;
        else if (e.tag == TagExifIfd)
            exif = e.value;
        else
            limitedText(f, e, TagMake);
        return Step::Next;
    });
    if (f.dng || !f.textBegins("PENTAX"))
        return false;

    uint64_t size = 0;
    auto done = [&] { return tail(f, size, width, height, WholeFile::WhenNoLength); };
    if (ifd1 != 0) {
        if (!window.load(ifd1))
            return done();
        const uint64_t ifd2 = window.u32(ifd1 + 2 + 12 * uint64_t(window.u16(ifd1, true)), true);
        if (ifd2 != 0) {
            if (!window.load(ifd2))
                return done();
            bool found = false;
            f.walkLoaded(ifd2, window.u16(ifd2, true), [&](const IfdEntry &e) {
                if (e.tag == TagJpegOffset) {
                    r.preview1Offset = e.value;
                } else if (e.tag == TagJpegLength) {
                    r.preview1Length = e.value;
                    size = r.preview1Offset + e.value;
                    found = true;
                    return Step::Stop;
                }
                return Step::Next;
            });
            if (found && previewOnly)
                return done();
        }
    }
    if (exif != 0) {
        if (!window.load(exif))
            return done();
        uint64_t m = 0;
        f.walkLoaded(exif, window.u16(exif, true), [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            m = e.value;
            return Step::Stop;
        });
        if (m == 0 || !window.load(m))
            return done();
        // After the 6-byte "AOC\0MM" prefix.
        bool stop = false;
        f.walkLoaded(m + 6, window.u16(m + 6, true), [&](const IfdEntry &e) {
            if (e.tag == 0x0003) {
                r.preview2Length = e.value;
                stop = previewOnly;
                return stop ? Step::Stop : Step::Next;
            }
            if (e.tag == 0x0004) {
                r.preview2Offset = e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    }
    return done();
}

// ---- Nikon NRW -------------------------------------------------------------------------------

// Walks the directory at `dir` over its entry count, reading on from the sector of an entry that
// reaches past the window. False when a read failed.
template<class Visit> bool walkAcross(RawFrame &f, uint64_t dir, Visit visit)
{
    if (!f.w.load(dir))
        return false;
    const uint32_t n = f.w.u16(dir, f.be);
    for (uint64_t k = 0; k < n; ++k) {
        if (f.src.stopped())
            break;
        const uint64_t at = dir + 2 + 12 * k;
        if (!f.w.ensure(at, 12))
            return false;
        if (visit(f.entryAt(at)) == Step::Stop)
            break;
    }
    return true;
}

bool parseNrw(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    RawFrame f(src, window, r);
    if (!window.equals(0, "I", 1))
        return false;
    f.be = false;
    const bool previewOnly = src.flag() != 0;
    const uint64_t i0 = window.u32(4, false);
    const uint32_t c0 = window.holds(i0, 2) ? window.u16(i0, false) : 0;
    uint64_t sub1 = 0, sub2 = 0, exif = 0;
    f.walkLoaded(i0, c0, [&](const IfdEntry &e) {
        if (e.tag == TagSubIfds) {
            // The array may lie past this window: it is read on its own, and IFD0's walk goes on.
            f.readU32(e.value, sub1);
            f.readU32(uint64_t(e.value) + 4, sub2);
        } else if (e.tag == TagExifIfd) {
            exif = e.value;
        } else {
            const uint64_t length = e.length();
            cameraText(f, e, TagMake, length, window.bytes(e.value, length));
        }
        return Step::Next;
    });

    if (!window.load(exif))
        return false;
    uint64_t m = 0;
    f.walkLoaded(exif, window.u16(exif, false), [&](const IfdEntry &e) {
        if (e.tag != TagMakerNote)
            return Step::Next;
        m = e.value;
        return Step::Stop;
    });
    if (!window.load(m))
        return false;
    const uint64_t b = m + 10;
    if (!window.equals(b, "II*\0", 4))
        return false;
    bool accepted = false, refused = false;
    uint64_t p = 0;
    f.walkLoaded(b + 8, window.u16(b + 8, false), [&](const IfdEntry &e) {
        if (e.tag == 0x0004) {
            const uint64_t q = b + e.value;
            if (!window.holds(q, 3))
                return Step::Stop;
            if (!window.equals(q, "NRW", 3)) {
                refused = true;
                return Step::Stop;
            }
            accepted = true;
        } else if (e.tag == 0x0011) {
            p = e.value;
            return Step::Stop;
        }
        return Step::Next;
    });
    if (refused)
        return false;

    int64_t width = 0, height = 0;
    uint64_t size = 0;
    auto done = [&] { return accepted && tail(f, size, width, height, WholeFile::WhenNoLength); };

    // The maker note's preview IFD.
    if (p != 0) {
        if (!window.load(b + p))
            return done();
        bool found = false;
        f.walkLoaded(b + p, window.u16(b + p, false), [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset) {
                r.preview1Offset = e.value + b;
            } else if (e.tag == TagJpegLength) {
                r.preview1Length = window.holds(e.at, 12) ? e.value : 0;
                found = true;
                return Step::Stop;
            }
            return Step::Next;
        });
        if (found && accepted && previewOnly)
            return done();
    }
    // The second SubIFD gives the picture size, the first the large JPEG that ends the file.
    if (sub2 != 0 && !walkAcross(f, sub2, [&](const IfdEntry &e) {
            if (e.tag == TagImageWidth)
                width = e.value;
            else if (e.tag == TagImageLength)
                height = e.value;
            return Step::Next;
        }))
        return done();
    if (sub1 != 0)
        walkAcross(f, sub1, [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset) {
                r.preview2Offset = e.value;
            } else if (e.tag == TagJpegLength) {
                r.preview2Length = e.value;
                if (r.preview2Offset != 0 && r.preview2Length != 0) {
                    accepted = true;
                    size = r.preview2Offset + r.preview2Length;
                    return Step::Stop;
                }
                if (accepted && previewOnly)
                    return Step::Stop;
            }
            return Step::Next;
        });
    return done();
}

// ---- Epson -----------------------------------------------------------------------------------

bool parseErf(RecogniserSource &src, FollowingReader &head, RecognitionResult &r)
{
    FollowingReader window = src.follow(kWindowSectors * src.sectorSize());
    RawFrame f(src, window, r);
    if (!byteOrder(head, f.be))
        return false;
    const uint64_t i0 = head.u32(4, f.be);
    if (!window.load(i0))
        return false;
    uint64_t exif = 0;
    f.walkLoaded(i0, window.u16(i0, f.be), [&](const IfdEntry &e) {
        if (e.tag == TagExifIfd)
            exif = e.value;
        else
            limitedText(f, e, TagImageDescription);
        return Step::Next;
    });
    if (!f.textBegins("EPSON"))
        return false;

    uint64_t size = 0;
    auto done = [&] { return tail(f, size, 0, 0, WholeFile::WhenNoLength); };
    if (exif == 0 || !window.load(exif))
        return done();
    uint64_t m = 0;
    f.walkLoaded(exif, window.u16(exif, f.be), [&](const IfdEntry &e) {
        if (e.tag != TagMakerNote)
            return Step::Next;
        m = e.value;
        return Step::Stop;
    });
    if (m == 0 || !window.load(m))
        return done();
    // After the 8-byte "EPSON\0\1\0" prefix.
    f.walkLoaded(m + 8, window.u16(m + 8, f.be), [&](const IfdEntry &e) {
        if (e.tag != 0x0280)
            return Step::Next;
        r.preview1Offset = e.value;
        r.preview1Length = e.count;
        size = uint64_t(e.value) + e.count;
        return Step::Stop;
    });
    return done();
}

// ---- Panasonic -------------------------------------------------------------------------------

bool parsePanasonic(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    RawFrame f(src, window, r);
    if (!window.equals(0, "IIU\0", 4))
        return false;
    f.be = false;
    r.exactSize = true;
    const uint64_t i0 = window.u32(4, false);
    if (!window.load(i0)) {
        r.preview1Length = 0;
        return true;
    }
    int64_t width = 0, height = 0;
    uint64_t size = 0, exif = 0, jpeg = 0;
    f.walkLoaded(i0, window.u16(i0, false), [&](const IfdEntry &e) {
        switch (e.tag) {
        case 0x0002:
            width = e.value;
            break;
        case 0x0003:
            height = e.value;
            break;
        case TagMake:
        case TagModel:
            cameraText(f, e, TagMake, e.length(), window.bytes(e.value, e.length()));
            break;
        case TagExifIfd:
            exif = e.value;
            break;
        case TagStripOffsets:
            size = e.value;
            break;
        case TagStripByteCounts:
            size += e.value;
            break;
        case 0x002E: // the embedded JPEG
            jpeg = e.value;
            r.preview1Offset = e.value;
            r.preview1Length = e.count;
            break;
        default:
            break;
        }
        return Step::Next;
    });
    auto done = [&] { return tail(f, size, width, height, WholeFile::WhenNoOffset, false); };

    if (exif != 0 && window.load(exif)) {
        FollowingReader values = src.follow(kWindowSectors * src.sectorSize());
        f.walkLoaded(exif, window.u16(exif, false), [&](const IfdEntry &e) {
            if (e.tag != TagDateTimeOriginal)
                return Step::Next;
            // The value's bytes that lie in the window at its offset.
            const uint64_t length = std::min(e.length(), kMaxDateBytes);
            QByteArray date(qsizetype(length), '\0');
            if (values.load(e.value)) {
                for (uint64_t k = 0; k < length && values.holds(e.value + k, 1); ++k)
                    date[qsizetype(k)] = char(values.u8(e.value + k));
            }
            f.date = date;
            return Step::Stop;
        });
    }

    // The thumbnail in the embedded JPEG's EXIF, whose TIFF header lies at J + 12.
    if (jpeg != 0) {
        if (!window.load(jpeg))
            return done();
        const uint64_t b = jpeg + 12;
        const bool be = window.equals(b, "MM\0*", 4);
        if (!window.holds(jpeg + 36, 1))
            return done();
        const uint64_t ifd0 = b + window.u32(jpeg + 16, be);
        if (!window.load(ifd0))
            return done();
        const uint64_t next = window.u32(ifd0 + 2 + 12 * uint64_t(window.u16(ifd0, be)), be);
        if (next == 0 || !window.load(b + next))
            return done();
        const bool fileOrder = f.be;
        f.be = be;
        f.walkLoaded(b + next, window.u16(b + next, be), [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset)
                r.preview1Offset = e.value + b;
            else if (e.tag == TagJpegLength)
                r.preview1Length = e.value;
            return Step::Next;
        });
        f.be = fileOrder;
    }
    return done();
}

} // namespace

bool RawFileSys::GetPefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kPef{1, parsePef};
    return Recognise(*this, kPef, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetNrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kNrw{kWindowSectors, parseNrw};
    return Recognise(*this, kNrw, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetErfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    // The preview-only flag changes nothing here: the one preview is known with the size.
    Q_UNUSED(previewOnly);
    static constexpr RecogniserFamily kErf{1, parseErf};
    return Recognise(*this, kErf, out, drive, sector);
}

bool RawFileSys::GetPanasonicRawSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kPanasonic{kWindowSectors, parsePanasonic};
    return Recognise(*this, kPanasonic, out, drive, sector, exactSize);
}
