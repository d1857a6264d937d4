// Camera raws on the TIFF frame, second group: DNG, Pentax PEF, Nikon NRW, Epson ERF and
// Panasonic raw.
//
// These five read their camera texts at the values' offsets, walk a directory over its entry
// count while each entry's tag lies in the window (a field past the window reads as 0), and end
// in a common tail: the title emptied first (Panasonic appends to it), the date part, the camera
// text and the picture-size suffix. Every walk is bounded by its entry count and its window; no
// read size depends on a number in the file beyond the NRW SubIFD walks, which read on one
// window at a time up to the directory's 16-bit entry count.

#include "media/RawFileSys.h"

#include "media/recognisers/ImageReading.h"
#include "media/recognisers/Recogniser.h"
#include "media/recognisers/TiffRawFrame.h"

using namespace image_reading;
using namespace tiff_raw;

namespace {

// Which rule of the tail gives preview picture 1 the file's size.
enum class WholeFile
{
    WhenNoOffset, // DNG, Panasonic: preview 1 has no offset
    WhenNoLength, // PEF, NRW, ERF: preview 1 has no length
};

bool tail(RawFrame &f, uint64_t size, int64_t width, int64_t height, WholeFile rule, bool clearTitle = true)
{
    RecognitionResult &r = f.r;
    r.size = size;
    if (rule == WholeFile::WhenNoOffset ? r.preview1Offset == 0 : r.preview1Length == 0)
        r.preview1Length = uint32_t(size);
    r.titleStep = true;
    r.clearTitle = clearTitle;
    r.date = f.date;
    r.titleText = f.titleText();
    r.width = width;
    r.height = height;
    return true;
}

bool byteOrder(const FollowingReader &window, bool &be)
{
    if (window.equals(0, "II*\0", 4))
        be = false;
    else if (window.equals(0, "MM\0*", 4))
        be = true;
    else
        return false;
    return true;
}

// Make (or the member's first text), Model and DateTime of IFD0 from `bytes`; other tags are left
// to the member. True when the entry was one of them.
bool cameraText(RawFrame &f, const IfdEntry &e, uint16_t firstTag, uint64_t length, const QByteArray &bytes)
{
    if (e.tag == firstTag)
        f.firstText(length, bytes);
    else if (e.tag == TagModel)
        f.modelText(length, bytes);
    else if (e.tag == TagDateTime)
        f.dateValue(length, bytes);
    else
        return false;
    return true;
}

// The texts of PEF and ERF: skipped when their length or offset is not below the window's length,
// used when they lie in the IFD0 window (strings are read at their value offset).
void limitedText(RawFrame &f, const IfdEntry &e, uint16_t firstTag)
{
    if (e.tag != firstTag && e.tag != TagModel && e.tag != TagDateTime)
        return;
    const uint64_t length = e.length();
    if (length >= f.w.size() || e.value >= f.w.size())
        return;
    cameraText(f, e, firstTag, length, f.w.bytes(e.value, length));
}

// ---- DNG -------------------------------------------------------------------------------------

constexpr uint32_t kMaxRawEntries = 100;

bool parseDng(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    RawFrame f(src, window, r);
    if (!byteOrder(window, f.be))
        return false;
    const bool previewOnly = src.flag() != 0;
    const uint32_t ss = src.sectorSize();
    const uint64_t i0 = window.u32(4, f.be);
    if (!window.load(i0))
        return false;
    const uint32_t c0 = window.u16(i0, f.be);

    // Values that lie before IFD0 come from the two sectors that start at their own sector.
    FollowingReader values = src.follow(2 * ss);
    uint64_t lastLength = 0;
    bool hasSubIfds = false;
    uint32_t cS = 0, vS = 0, pd = 0, xl = 0, xo = 0, rawIfdEntry = 0;
    f.walkLoaded(i0, c0, [&](const IfdEntry &e) {
        switch (e.tag) {
        case TagMake:
        case TagModel:
        case TagDateTime: {
            const uint64_t length = TiffTypeSize(e.type) == 0 ? lastLength : e.length();
            lastLength = length;
            if (length >= window.size() || e.value >= window.size())
                break;
            QByteArray bytes;
            if (e.value < i0) {
                if (values.load(e.value))
                    bytes = values.bytes(e.value, length);
            } else {
                bytes = window.bytes(e.value, length);
            }
            cameraText(f, e, TagMake, length, bytes);
            break;
        }
        case TagSubIfds:
            hasSubIfds = true;
            cS = e.count;
            vS = e.value;
            break;
        case TagDngPrivateData:
            pd = e.value;
            break;
        case TagXmp:
            xl = e.count;
            xo = e.value;
            break;
        case TagDngVersion:
            f.dng = true;
            break;
        case 0xC62A:
            rawIfdEntry = e.value;
            break;
        default:
            break;
        }
        return Step::Next;
    });
    if (!f.dng)
        return false;

    int64_t width = 0, height = 0;
    uint64_t size = 0;
    auto done = [&] { return tail(f, size, width, height, WholeFile::WhenNoOffset); };
    auto xmp = [&] {
        if (xo >= size)
            size += xl;
    };

    // The raw IFD: the SubIFD itself, the first of an array of two or three, or (without SubIFDs)
    // the IFD that entry 0xC62A names.
    uint64_t rawIfd = 0, s2 = 0;
    bool walkRaw = false;
    if (hasSubIfds) {
        rawIfd = vS;
        if (cS == 1) {
            walkRaw = true;
        } else if (cS == 2 || cS == 3) {
            if (!window.load(vS))
                return done();
            rawIfd = window.u32(vS, f.be);
            s2 = window.u32(uint64_t(vS) + 4, f.be);
            walkRaw = true;
        }
    } else if (rawIfdEntry != 0) {
        rawIfd = rawIfdEntry;
        walkRaw = true;
    }

    uint32_t cR = 0;
    uint32_t so = 0, cO = 0, tb = 0, lt = 0, bl = 0, dc = 0;
    uint64_t dl = 0;
    bool hasLt = false;
    if (walkRaw) {
        if (!window.load(rawIfd))
            return done();
        cR = window.u16(rawIfd, f.be);
        if (cR >= kMaxRawEntries)
            cR = 0;
        f.walkLoaded(rawIfd, cR, [&](const IfdEntry &e) {
            switch (e.tag) {
            case TagStripOffsets:
                so = e.value;
                cO = e.count;
                break;
            case TagStripByteCounts: {
                const uint32_t cB = e.count;
                if (cB == 1 && cO == 1) {
                    size = uint64_t(so) + e.value;
                } else if (cB > 1 && cO > 1) {
                    // The last strip's offset and byte count end the two arrays.
                    const uint64_t l = e.length();
                    uint64_t lastOffset = 0, lastCount = 0;
                    if (so + l >= 4 && e.value + l >= 4) {
                        f.readU32(so + l - 4, lastOffset);
                        f.readU32(e.value + l - 4, lastCount);
                    }
                    size = lastOffset + lastCount;
                }
                return Step::Stop;
            }
            case TagTileByteCounts:
                tb = e.value;
                break;
            case TagLinearizationTable:
                lt = e.value;
                hasLt = true;
                break;
            case TagBlackLevel:
                if (!hasLt)
                    bl = e.value;
                break;
            case TagDefaultCropSize:
                dc = e.value;
                dl = e.length();
                break;
            default:
                break;
            }
            return Step::Next;
        });
        if (!hasSubIfds && cR == 0) {
            size = i0 > rawIfd ? i0 + 12 * uint64_t(c0) : rawIfd;
            xmp();
        }
    }

    // Tiles: the last tile offset lies just before the TileByteCounts array, the last tile byte
    // count just before the linearisation table (or the black levels).
    if (tb != 0) {
        uint64_t lastTile = 0, lastCount = 0;
        if (tb >= 4)
            f.readU32(tb - 4, lastTile);
        if (hasLt && lt != 0) {
            if (lt >= 4)
                f.readU32(lt - 4, lastCount);
        } else if (bl != 0 && !hasLt) {
            if (bl >= 4)
                f.readU32(bl - 4, lastCount);
        }
        size = lastTile + lastCount;
        xmp();
    }
    // IFD0 written after the raw data ends the file; so does a raw IFD past everything else.
    if (i0 > rawIfd) {
        size = i0 + 12 * uint64_t(c0) + 6;
        xmp();
    }
    if (size < rawIfd) {
        size = rawIfd + 12 * uint64_t(cR) + 6;
        xmp();
    }

    if (dc != 0) {
        if (!window.load(dc))
            return done();
        if (dl == 8) {
            width = window.u32(dc, f.be);
            height = window.u32(uint64_t(dc) + 4, f.be);
        } else if (dl == 16) {
            width = window.u32(dc, f.be);
            height = window.u32(uint64_t(dc) + 8, f.be);
        }
    }

    // The second SubIFD holds a JPEG preview in its strip.
    if (s2 != 0) {
        if (!window.load(s2))
            return done();
        bool found = false;
        f.walkLoaded(s2, window.u16(s2, f.be), [&](const IfdEntry &e) {
            if (e.tag == TagStripOffsets) {
                r.preview1Offset = e.value;
            } else if (e.tag == TagStripByteCounts) {
                r.preview1Length = e.value;
                found = true;
                return Step::Stop;
            }
            return Step::Next;
        });
        if (found && previewOnly)
            return done();
        if (r.preview1Offset >= size)
            size = r.preview1Offset + r.preview1Length;
    }

    // The maker note inside the private data: "Adobe\0MakN\0", then the maker's own note,
    // possibly with a 10-byte maker prefix and a TIFF header of its own.
    if (pd != 0) {
        if (!window.load(pd))
            return done();
        uint64_t mh = pd;
        if (window.equals(pd, "Adobe\0MakN\0", 11) && window.holds(uint64_t(pd) + 32, 1)) {
            mh = uint64_t(pd) + 14;
            for (const uint64_t at : {uint64_t(pd) + 30, uint64_t(pd) + 14}) {
                if (window.equals(at, "II", 2) || window.equals(at, "MM", 2)) {
                    f.be = window.equals(at, "MM", 2);
                    mh = at;
                    break;
                }
            }
        }
        uint64_t start = 0, length = 0, p = 0;
        const uint32_t count = window.u16(mh + 8, f.be);
        f.walkLoaded(mh + 8, count, [&](const IfdEntry &e) {
            if (e.at > uint64_t(pd) + 12 * uint64_t(count) + 30)
                return Step::Stop;
            if (e.tag == 0x0004)
                start = uint64_t(e.value) + pd;
            else if (e.tag == 0x0003)
                length = e.value;
            else if (e.tag == 0x0011)
                p = e.value;
            return Step::Next;
        });
        if (start != 0) {
            if (!window.load(start))
                return done();
            if (start % ss + 2 <= ss && window.equals(start, "\xFF\xD8", 2)) {
                r.preview2Offset = start;
                r.preview2Length = uint32_t(length);
                return done();
            }
        }
        if (p != 0) {
            const uint64_t dir = mh + p;
            if (!window.load(dir))
                return done();
            f.walkLoaded(dir, window.u16(dir, f.be), [&](const IfdEntry &e) {
                if (e.tag == TagJpegOffset) {
                    r.preview2Offset = e.value + mh;
                } else if (e.tag == TagJpegLength) {
                    r.preview2Length = e.value;
                    return Step::Stop;
                }
                return Step::Next;
            });
        }
    }
    return done();
}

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

bool RawFileSys::GetDngSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kDng{kWindowSectors, parseDng};
    return Recognise(*this, kDng, out, drive, sector, nullptr, previewOnly);
}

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
