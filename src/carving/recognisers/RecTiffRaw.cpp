// Camera raws on the TIFF frame (TiffRawFrame.h): NEF, CR2, ORF.
//
// Each member follows its own directories (SubIFDs, EXIF IFD, maker note) to the size of the raw
// data and up to two embedded JPEG previews. Every walk is bounded by its directory's entry count
// and the window, and no walk leads to another walk of the same kind, so a file whose offsets
// point back at itself still ends.

#include "carving/RawFileSys.h"

#include "carving/recognisers/CameraRawSteps.h"
#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

#include <cstring>

using namespace image_reading;
using namespace tiff_raw;

// ---- Nikon -----------------------------------------------------------------------------------

namespace camera_raw_steps {

// Picks the byte order from the four-byte mark at offset 0 and rejects anything else, then walks
// IFD0 from the offset stored at byte 4 to keep the SubIFDs value and count and the EXIF IFD
// offset for the later steps.
bool readNefIfd0(RawFrame &f, NefIfd0 &out)
{
    FollowingReader &window = f.w;
    const ByteReader head = window.view();
    if (head.equals(0, "II*\0", 4))
        f.be = false;
    else if (head.equals(0, "MM\0*", 4))
        f.be = true;
    else
        return false;
    return f.walk(window.u32(4, f.be), [&](const IfdEntry &e) {
        const uint64_t length = e.length();
        // Entries with no data, or with data not smaller than the window, are dropped before
        // sharedTag or the SubIFD and EXIF capture can see them.
        if (length == 0 || length >= window.size())
            return Step::Next;
        f.sharedTag(e, noSecondLook);
        if (e.tag == TagSubIfds) {
            // The count is kept with the value because placeNefSubIfds reads the value as the raw
            // IFD itself when the count is 1, and as the address of an offset array when it is 2
            // or 3.
            out.subIfdValue = e.value;
            out.subIfdCount = e.count;
        } else if (e.tag == TagExifIfd) {
            out.exif = e.value;
        }
        return Step::Next;
    });
}

// Finds the MakerNote through the EXIF IFD and walks its inner directory; tag 4 decides acceptance
// and tag 17 leads to a preview directory whose JPEG offset and length become preview 1.
NefMakerNote readNefMakerNote(RawFrame &f, uint32_t exif, bool previewOnly)
{
    NefMakerNote note;
    uint64_t makerNote = 0;
    if (exif != 0)
        f.walk(exif, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            makerNote = e.value;
            return Step::Stop;
        });
    if (makerNote == 0 || !f.w.load(makerNote))
        return note;
    // The maker note carries its own TIFF header 10 bytes in, and its offsets count from that
    // base; for a maker note at 0x1000 the base is 0x100A and the first directory is walked at
    // 0x1012, just past the 8-byte header.
    const uint64_t base = makerNote + 10;
    uint64_t previewIfd = 0;
    if (f.w.equals(base, "II*\0", 4) || f.w.equals(base, "MM\0*", 4)) {
        f.walk(makerNote + 18, [&](const IfdEntry &e) {
            // Tag 4 is accepted when the 3 bytes at base plus its value read "RAW"; once accepted,
            // later non-matching tag 4 entries are ignored, but a non-matching one seen first
            // refuses the file and ends the walk.
            if (e.tag == 4) {
                if (f.readAt(base + e.value, 3) == "RAW") {
                    note.accepted = true;
                } else if (!note.accepted) {
                    note.refused = true;
                    return Step::Stop;
                }
            } else if (e.tag == 17) {
                // Stopping here means no tag 4 after tag 17 is looked at.
                previewIfd = base + e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    }
    if (note.refused || previewIfd == 0)
        return note;
    f.walk(previewIfd, [&](const IfdEntry &e) {
        if (e.tag == TagJpegOffset) {
            // The JPEG offset is base-relative and is made absolute here; the length is stored as
            // read.
            f.r.preview1Offset = base + e.value;
        } else if (e.tag == TagJpegLength) {
            f.r.preview1Length = e.value;
            // previewDone needs both acceptance and preview-only mode, and tells parseNef to
            // finish without sizing the raw data.
            note.previewDone = note.accepted && previewOnly;
            return Step::Stop;
        }
        return Step::Next;
    });
    return note;
}

// With one SubIFD its value is the raw IFD; with two or three the value addresses an array of
// 32-bit offsets whose second word is the raw IFD, and whose first word becomes the preview IFD
// only for a count of 2; any other count leaves both at zero.
NefSubIfds placeNefSubIfds(RawFrame &f, const NefIfd0 &ifd0)
{
    NefSubIfds out;
    if (ifd0.subIfdCount == 1) {
        out.rawIfd = ifd0.subIfdValue;
    } else if (ifd0.subIfdCount == 2 || ifd0.subIfdCount == 3) {
        uint64_t first = 0, second = 0;
        f.readU32(ifd0.subIfdValue, first);
        f.readU32(uint64_t(ifd0.subIfdValue) + 4, second);
        if (ifd0.subIfdCount == 2)
            out.previewIfd = first;
        out.rawIfd = second;
    }
    return out;
}

// Unlike the maker note's preview, these JPEG offsets are stored as read; the result is true only
// after the length tag is seen and stopWhenFound is set, so an offset alone never ends the parse.
bool readNefPreviewIfd(RawFrame &f, uint64_t previewIfd, bool stopWhenFound)
{
    bool done = false;
    f.walk(previewIfd, [&](const IfdEntry &e) {
        if (e.tag == TagJpegOffset) {
            f.r.preview2Offset = e.value;
        } else if (e.tag == TagJpegLength) {
            f.r.preview2Length = e.value;
            done = stopWhenFound;
            return Step::Stop;
        }
        return Step::Next;
    });
    return done;
}

// The size is where the raw strips end; strictStrips turns off both the width and height capture
// and the XResolution route, so only a single-strip layout can give a size then.
uint64_t readNefRawIfd(RawFrame &f, uint64_t rawIfd, bool strictStrips, int64_t &width, int64_t &height)
{
    uint64_t size = 0;
    uint32_t soValue = 0, soCount = 0, sbcValue = 0, sbcCount = 0;
    f.walk(rawIfd, [&](const IfdEntry &e) {
        if (e.tag == TagImageWidth && !strictStrips) {
            width = e.value;
        } else if (e.tag == TagImageLength && !strictStrips) {
            height = e.value;
        } else if (e.tag == TagStripOffsets || e.tag == TagStripByteCounts) {
            (e.tag == TagStripOffsets ? soValue : sbcValue) = e.value;
            (e.tag == TagStripOffsets ? soCount : sbcCount) = e.count;
            // Both tags must be seen with a count of 1; the sum is done in 64 bits so two large
            // 32-bit words cannot wrap.
            if (soCount == 1 && sbcCount == 1) {
                size = uint64_t(soValue) + sbcValue;
                return Step::Stop;
            }
        } else if (e.tag == TagXResolution && !strictStrips) {
            // The arrays lie StripOffsets, StripByteCounts, XResolution: the words just before
            // the byte counts and just before XResolution's value are the last strip's offset
            // and byte count. Nothing is read before the file's first byte.
            uint64_t lastOffset = 0, lastCount = 0;
            // For four strips with offsets at 0x200, byte counts at 0x210 and XResolution at
            // 0x220, the words at 0x20C and 0x21C give the size; if the byte-count tag came first,
            // sbcValue is 0 and the size stays 0.
            if (sbcValue >= 4 && e.value >= 4 && f.readU32(sbcValue - 4, lastOffset) &&
                f.readU32(e.value - 4, lastCount))
                size = lastOffset + lastCount;
            return Step::Stop;
        }
        return Step::Next;
    });
    return size;
}

} // namespace camera_raw_steps

namespace {

// Runs the Nikon steps in order, stopping early on a non-TIFF start, a DNG mark, a stop request,
// or a refusing maker note; a file whose maker note never reads "RAW" is rejected even when a size
// was found.
bool parseNef(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    using namespace camera_raw_steps;
    RawFrame f(src, window, r);
    NefIfd0 ifd0;
    if (!readNefIfd0(f, ifd0))
        return false;
    if (f.dng || src.stopped())
        return false;
    const bool previewOnly = src.flag() != 0;

    const NefMakerNote note = readNefMakerNote(f, ifd0.exif, previewOnly);
    if (note.refused)
        return false;
    int64_t width = 0, height = 0;
    if (note.previewDone)
        return f.finish(0, width, height);

    const NefSubIfds sub = placeNefSubIfds(f, ifd0);
    if (sub.previewIfd != 0 && readNefPreviewIfd(f, sub.previewIfd, note.accepted && previewOnly))
        return note.accepted && f.finish(0, width, height);
    uint64_t size = 0;
    if (sub.rawIfd != 0)
        size = readNefRawIfd(f, sub.rawIfd, ifd0.subIfdCount == 3, width, height);
    if (!note.accepted)
        return false;
    return f.finish(size, width, height);
}

// ---- Canon -----------------------------------------------------------------------------------

bool parseCr2(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    // Canon raws must be little-endian TIFF with the mark at byte 8 and the raw IFD offset at byte
    // 12; IFD0's strip tags give preview 1, and its EXIF tag ends the walk, so entries after it
    // are not read.
    RawFrame f(src, window, r);
    f.be = false;
    if (!window.equals(0, "II*\0", 4) || !window.equals(8, "CR\x02\0", 4))
        return false;
    const bool previewOnly = src.flag() != 0;
    const uint64_t rawIfd = window.u32(12, false);
    const uint64_t ifd0 = window.u32(4, false);

    uint64_t ifd1 = 0, exif = 0;
    bool done = false;
    if (window.holds(ifd0, 2)) {
        // IFD1 comes from IFD0's next link, read before the walk and used last for preview 2.
        ifd1 = f.nextLink(ifd0);
        f.walk(ifd0, [&](const IfdEntry &e) {
            f.sharedTag(e, noSecondLook);
            if (e.tag == TagStripOffsets) {
                r.preview1Offset = e.value;
            } else if (e.tag == TagStripByteCounts) {
                r.preview1Length = e.value;
                if (previewOnly) {
                    done = true;
                    return Step::Stop;
                }
            } else if (e.tag == TagExifIfd) {
                exif = e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    }
    if (done)
        return f.finish(0, 0, 0);

    int64_t width = 0, height = 0;
    uint64_t decisionOffset = 0, decisionLength = 0;
    if (!f.dng) {
        uint64_t makerNote = 0;
        if (exif != 0)
            f.walk(exif, [&](const IfdEntry &e) {
                if (e.tag == TagMakerNote)
                    makerNote = e.value;
                else if (e.tag == TagPixelXDimension)
                    width = e.value;
                else if (e.tag == TagPixelYDimension)
                    height = e.value;
                return Step::Next;
            });
        if (makerNote != 0)
            f.walk(makerNote, [&](const IfdEntry &e) {
                if (e.tag == 0x0015) {
                    // Tag 0x0015 supplies a length read from the entry's value field, and a
                    // non-zero tag 0x0083 supplies an offset and ends the walk.
                    decisionLength = window.u32(e.at + 8, true);
                } else if (e.tag == 0x0083 && e.value != 0) {
                    decisionOffset = e.value;
                    return Step::Stop;
                }
                return Step::Next;
            });
    }

    uint64_t size = 0;
    if (rawIfd != 0)
        f.walk(rawIfd, [&](const IfdEntry &e) {
            if (e.tag == TagStripOffsets) {
                size = e.value;
            } else if (e.tag == TagStripByteCounts) {
                // With the strips ending at 0x10000, a tag 0x0083 offset of 0x10000 and a length
                // of 0x200, the size becomes 0x10200; a strip end of 0xF000 is also moved to
                // 0x10200, and an end beyond that offset is kept.
                size += e.value;
                if (size == decisionOffset)
                    size += decisionLength;
                else if (size < decisionOffset)
                    size = decisionOffset + decisionLength;
                return Step::Stop;
            }
            return Step::Next;
        });
    // A trailing block that begins "CANON " carries its own length 24 bytes in, and 92 bytes more.
    if (size != 0 && window.load(size) && window.equals(size, "CANON ", 6)) {
        // When the window cannot hold 29 bytes at the block, only the fixed 92 bytes are added.
        if (window.holds(size, 29))
            size += window.u32(size + 24, true);
        size += 92;
    }
    if (ifd1 != 0)
        f.walk(ifd1, [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset) {
                r.preview2Offset = e.value;
            } else if (e.tag == TagJpegLength) {
                r.preview2Length = e.value;
                return Step::Stop;
            }
            return Step::Next;
        });
    return f.finish(size, width, height);
}

// ---- Olympus ---------------------------------------------------------------------------------

bool parseOrf(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    // Olympus files are told apart by "II" or "MM" and, after IFD0, by f.text starting with
    // "OLYMPUS"; the size is taken from the last strip, and the previews come from IFD1 and the
    // maker note.
    RawFrame f(src, window, r);
    if (window.equals(0, "II", 2))
        f.be = false;
    else if (window.equals(0, "MM", 2))
        f.be = true;
    else
        return false;
    const bool previewOnly = src.flag() != 0;
    const uint32_t ss = src.sectorSize();

    // Values outside the window come from the two sectors that start at their own sector.
    FollowingReader values = src.follow(2 * ss);
    bool valueReadFailed = false;
    auto secondLook = [&](const IfdEntry &e) {
        const uint64_t length = e.length();
        // With 512-byte sectors, a value at 1008 with length 40 ends at 536, inside the two
        // sectors, while length 600 reaches 1096 and returns nothing.
        if (e.value % ss + length >= 2 * uint64_t(ss))
            return QByteArray();
        if (!values.load(e.value)) {
            // A failed load ends the IFD0 walk at once and rejects the file.
            valueReadFailed = true;
            return QByteArray();
        }
        return values.bytes(e.value, length);
    };

    const uint64_t ifd0 = window.u32(4, f.be);
    // The two bytes at IFD0 hold its entry count, so without them there is nothing to walk.
    if (!window.ensure(ifd0, 2))
        return false;
    const uint64_t ifd1 = f.nextLink(ifd0);
    int64_t width = 0, height = 0;
    IfdEntry so{}, sbc{};
    uint64_t exif = 0;
    f.walk(ifd0, [&](const IfdEntry &e) {
        f.sharedTag(e, secondLook);
        if (e.tag == TagImageWidth)
            width = e.value;
        else if (e.tag == TagImageLength)
            height = e.value;
        else if (e.tag == TagStripOffsets)
            so = e;
        else if (e.tag == TagStripByteCounts)
            sbc = e;
        else if (e.tag == TagExifIfd)
            exif = e.value;
        return valueReadFailed ? Step::Stop : Step::Next;
    });
    if (valueReadFailed || f.dng || src.stopped())
        return false;
    if (std::memcmp(f.text, "OLYMPUS", 7) != 0)
        return false;

    uint64_t size = 0;
    {
        uint64_t lastOffset = 0, lastCount = 0;
        // The size is the last strip's offset plus its byte count; if either cannot be read,
        // finish is still called with size 0, keeping the width and height.
        if (StripElement(src, so.value, so.count, so.type, f.be, so.count - 1, lastOffset) &&
            StripElement(src, sbc.value, sbc.count, sbc.type, f.be, sbc.count - 1, lastCount))
            size = lastOffset + lastCount;
        else
            return f.finish(size, width, height);
    }

    // A JPEG length from IFD1 makes the maker-note walk stop once it has its own 0x0100 preview.
    bool ifd1Length = false;
    if (ifd1 != 0) {
        bool done = false;
        f.walk(ifd1, [&](const IfdEntry &e) {
            if (e.tag == TagJpegOffset) {
                r.preview2Offset = e.value;
            } else if (e.tag == TagJpegLength) {
                r.preview2Length = e.value;
                ifd1Length = true;
                done = previewOnly;
                return Step::Stop;
            }
            return Step::Next;
        });
        if (done)
            return f.finish(size, width, height);
    }

    uint64_t m = 0;
    if (exif != 0)
        f.walk(exif, [&](const IfdEntry &e) {
            if (e.tag != TagMakerNote)
                return Step::Next;
            m = e.value;
            return Step::Stop;
        });
    // The maker note must begin "OLYMP"; a byte-order mark at m+8 puts its directory at m+12,
    // otherwise at m+8, and its offsets count from m.
    if (m != 0 && window.load(m) && window.equals(m, "OLYMP", 5)) {
        const bool ownOrder = window.equals(m + 8, "II", 2) || window.equals(m + 8, "MM", 2);
        uint64_t sub = 0;
        f.walk(m + (ownOrder ? 12 : 8), [&](const IfdEntry &e) {
            if (e.tag == 0x0100) {
                // The entry's count is used as the preview length.
                r.preview1Length = e.count;
                r.preview1Offset = e.value + m;
                if (previewOnly || ifd1Length)
                    return Step::Stop;
            } else if (e.tag == 0x2010) {
                sub = e.value + m;
                return Step::Stop;
            }
            return Step::Next;
        });
        if (sub != 0) {
            uint64_t v = 0, c = 0;
            bool found = false;
            f.walk(sub, [&](const IfdEntry &e) {
                if (e.tag != 0x1003)
                    return Step::Next;
                v = e.value;
                c = e.count;
                found = true;
                return Step::Stop;
            });
            // The record sits 4 bytes past the end of tag 0x1003's data; for v=0x100, c=0x20 and
            // m=0x800 it is at 0x924, with offset and length read at 0x928 and 0x92C, replacing
            // any preview 2 taken from IFD1.
            const uint64_t at = v + c + m + 4;
            if (found && window.ensure(at, 12) && window.u16(at, f.be) == 0x0001) {
                r.preview2Offset = window.u32(at + 4, f.be);
                r.preview2Length = window.u32(at + 8, f.be);
            }
        }
    }
    return f.finish(size, width, height);
}

} // namespace

// Each Get*Size binds its parser to a window of kWindowSectors and passes no exactSize pointer, so
// these recognisers never set an exact-size flag.
bool RawFileSys::GetNefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kNef{kWindowSectors, parseNef};
    return Recognise(*this, kNef, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetCr2Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kCr2{kWindowSectors, parseCr2};
    return Recognise(*this, kCr2, out, drive, sector, nullptr, previewOnly);
}

bool RawFileSys::GetOrfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kOrf{kWindowSectors, parseOrf};
    return Recognise(*this, kOrf, out, drive, sector, nullptr, previewOnly);
}
