// Digital Negative on the TIFF frame (TiffRawFrame.h), in the steps of CameraRawSteps.h.
//
// IFD0 names the SubIFDs (raw data first, then a JPEG preview), the private data with the
// maker's note, and an XMP packet. The raw IFD gives the end of the raw data from its strips or,
// for tiles, from the words just before the arrays that follow the tile offsets; an IFD written
// after the raw data ends the file instead. Camera texts are read at the values' offsets; every
// directory is walked over its entry count while each entry's tag lies in the window, and the raw
// IFD's count is capped.

#include "carving/RawFileSys.h"

#include "carving/recognisers/CameraRawSteps.h"
#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

using namespace image_reading;
using namespace tiff_raw;

namespace camera_raw_steps {

namespace {

constexpr uint16_t kTagRawIfd = 0xC62A;

} // namespace

// Checks the byte order, loads IFD0 from the offset at byte 4 and walks its entries, keeping the
// SubIFD, private data, XMP and raw IFD values in out. It fails only when the byte order or IFD0
// cannot be read; f.dng is set only by the DNG version entry, and parseDng rejects the file
// without it.
bool readDngIfd0(RawFrame &f, DngIfd0 &out)
{
    FollowingReader &window = f.w;
    if (!byteOrder(window, f.be))
        return false;
    out.at = window.u32(4, f.be);
    if (!window.load(out.at))
        return false;
    out.count = window.u16(out.at, f.be);

    // Values that lie before IFD0 come from the two sectors that start at their own sector.
    FollowingReader values = f.src.follow(2 * f.src.sectorSize());
    uint64_t lastLength = 0;
    f.walkLoaded(out.at, out.count, [&](const IfdEntry &e) {
        switch (e.tag) {
        case TagMake:
        case TagModel:
        case TagDateTime: {
            // An entry whose type has no known size reuses the previous text's length (0 before
            // the first). For example, a Make of 6 bytes followed by a Model of unknown type reads
            // 6 bytes for the Model.
            const uint64_t length = TiffTypeSize(e.type) == 0 ? lastLength : e.length();
            lastLength = length;
            // Lengths or offsets as large as the window cannot be real text values, so the entry
            // is skipped.
            if (length >= window.size() || e.value >= window.size())
                break;
            QByteArray bytes;
            // A value lying before IFD0 is outside the window, so it is read through a separate
            // reader loaded at its own offset. If that load fails, cameraText still runs, with
            // empty bytes.
            if (e.value < out.at) {
                if (values.load(e.value))
                    bytes = values.bytes(e.value, length);
            } else {
                bytes = window.bytes(e.value, length);
            }
            cameraText(f, e, TagMake, length, bytes);
            break;
        }
        case TagSubIfds:
            out.hasSubIfds = true;
            out.subIfdCount = e.count;
            out.subIfdValue = e.value;
            break;
        case TagDngPrivateData:
            out.privateData = e.value;
            break;
        case TagXmp:
            out.xmpLength = e.count;
            out.xmpOffset = e.value;
            break;
        case TagDngVersion:
            f.dng = true;
            break;
        case kTagRawIfd:
            out.rawIfdEntry = e.value;
            break;
        default:
            break;
        }
        return Step::Next;
    });
    return true;
}

// One SubIFD means its value is the raw IFD itself. Two or three mean the value points at an array
// of offsets: the first is the raw IFD, the second the preview. With any other count, rawIfd is
// set but walk stays false. It fails only when that array cannot be loaded.
bool placeDngRawIfd(RawFrame &f, const DngIfd0 &ifd0, DngRawPlace &out)
{
    if (ifd0.hasSubIfds) {
        out.rawIfd = ifd0.subIfdValue;
        if (ifd0.subIfdCount == 1) {
            out.walk = true;
        } else if (ifd0.subIfdCount == 2 || ifd0.subIfdCount == 3) {
            if (!f.w.load(ifd0.subIfdValue))
                return false;
            out.rawIfd = f.w.u32(ifd0.subIfdValue, f.be);
            out.secondSubIfd = f.w.u32(uint64_t(ifd0.subIfdValue) + 4, f.be);
            out.walk = true;
        }
    } else if (ifd0.rawIfdEntry != 0) {
        out.rawIfd = ifd0.rawIfdEntry;
        out.walk = true;
    }
    return true;
}

bool readDngRawIfd(RawFrame &f, uint64_t rawIfd, DngRawIfd &out)
{
    if (!f.w.load(rawIfd))
        return false;
    out.count = f.w.u16(rawIfd, f.be);
    // A count at or above the cap is treated as 0, so the walk reads no entries.
    if (out.count >= kMaxDngRawEntries)
        out.count = 0;
    uint32_t stripOffsets = 0, stripCount = 0;
    f.walkLoaded(rawIfd, out.count, [&](const IfdEntry &e) {
        switch (e.tag) {
        case TagStripOffsets:
            stripOffsets = e.value;
            stripCount = e.count;
            break;
        case TagStripByteCounts: {
            const uint32_t byteCounts = e.count;
            // A single strip keeps its offset and byte count in the entries' value fields. For
            // example, offset 0x2000 with count 0x100000 gives an end of 0x102000.
            if (byteCounts == 1 && stripCount == 1) {
                out.stripEnd = uint64_t(stripOffsets) + e.value;
            } else if (byteCounts > 1 && stripCount > 1) {
                // The last strip's offset and byte count end the two arrays.
                const uint64_t l = e.length();
                uint64_t lastOffset = 0, lastCount = 0;
                // This relies on StripOffsets having been walked before StripByteCounts. With 10
                // four-byte entries, l is 40, so each array's last word lies 36 bytes past its
                // start.
                if (stripOffsets + l >= 4 && e.value + l >= 4) {
                    f.readU32(stripOffsets + l - 4, lastOffset);
                    f.readU32(e.value + l - 4, lastCount);
                }
                out.stripEnd = lastOffset + lastCount;
            }
            // Stopping here means entries after the byte counts (tiles, linearisation, black
            // level, crop) are not read for stripped files.
            return Step::Stop;
        }
        case TagTileByteCounts:
            out.tileByteCounts = e.value;
            break;
        case TagLinearizationTable:
            out.linearisation = e.value;
            out.hasLinearisation = true;
            break;
        case TagBlackLevel:
            // The black level is kept only when no linearisation table came before it.
            // dngRawDataEnd uses whichever of the two is set as the array that follows the tile
            // byte counts.
            if (!out.hasLinearisation)
                out.blackLevel = e.value;
            break;
        case TagDefaultCropSize:
            out.cropAt = e.value;
            out.cropLength = e.length();
            break;
        default:
            break;
        }
        return Step::Next;
    });
    return true;
}

// Starts from the strip end. The rules below run in order, and a later one overwrites size. The
// xmp lambda then adds the XMP length when the packet starts at or past the current end.
uint64_t dngRawDataEnd(RawFrame &f, const DngIfd0 &ifd0, const DngRawPlace &place, const DngRawIfd &raw)
{
    uint64_t size = raw.stripEnd;
    const auto xmp = [&] {
        if (ifd0.xmpOffset >= size)
            size += ifd0.xmpLength;
    };
    // The raw IFD came from the raw IFD entry, but no entries were read from it, so only the
    // positions of the two directories are left to go on.
    if (place.walk && !ifd0.hasSubIfds && raw.count == 0) {
        size = ifd0.at > place.rawIfd ? ifd0.at + 12 * uint64_t(ifd0.count) : place.rawIfd;
        xmp();
    }
    // Tiles: the last tile offset lies just before the TileByteCounts array, the last tile byte
    // count just before the linearisation table (or the black levels).
    if (raw.tileByteCounts != 0) {
        // A word that cannot be read, or an array offset below 4, leaves its value at 0. For
        // example, TileByteCounts at 0x5000 has the last tile offset read at 0x4FFC.
        uint64_t lastTile = 0, lastCount = 0;
        if (raw.tileByteCounts >= 4)
            f.readU32(raw.tileByteCounts - 4, lastTile);
        if (raw.hasLinearisation && raw.linearisation != 0) {
            if (raw.linearisation >= 4)
                f.readU32(raw.linearisation - 4, lastCount);
        } else if (raw.blackLevel != 0 && !raw.hasLinearisation) {
            if (raw.blackLevel >= 4)
                f.readU32(raw.blackLevel - 4, lastCount);
        }
        size = lastTile + lastCount;
        xmp();
    }
    // IFD0 written after the raw data ends the file; so does a raw IFD past everything else.
    if (ifd0.at > place.rawIfd) {
        // Each entry is 12 bytes, plus 2 for the count and 4 for the next-IFD offset. For example,
        // IFD0 at 0x10000 with 20 entries ends at 0x100F6.
        size = ifd0.at + 12 * uint64_t(ifd0.count) + 6;
        xmp();
    }
    if (size < place.rawIfd) {
        size = place.rawIfd + 12 * uint64_t(raw.count) + 6;
        xmp();
    }
    return size;
}

// An 8-byte crop holds two 32-bit values. A 16-byte crop holds two pairs, whose first words at 0
// and 8 are taken. Any other length, or no crop entry, leaves width and height untouched.
bool readDngCropSize(RawFrame &f, const DngRawIfd &raw, int64_t &width, int64_t &height)
{
    if (raw.cropAt == 0)
        return true;
    if (!f.w.load(raw.cropAt))
        return false;
    if (raw.cropLength == 8) {
        width = f.w.u32(raw.cropAt, f.be);
        height = f.w.u32(uint64_t(raw.cropAt) + 4, f.be);
    } else if (raw.cropLength == 16) {
        width = f.w.u32(raw.cropAt, f.be);
        height = f.w.u32(uint64_t(raw.cropAt) + 8, f.be);
    }
    return true;
}

// Records the preview strip from the second SubIFD. The file's end grows only when the preview
// starts at or past it. In preview-only mode, finding it returns false, which sends parseDng
// straight to tail and skips the maker note.
bool readDngSecondSubIfd(RawFrame &f, uint64_t secondSubIfd, bool previewOnly, uint64_t &size)
{
    RecognitionResult &r = f.r;
    if (!f.w.load(secondSubIfd))
        return false;
    bool found = false;
    f.walkLoaded(secondSubIfd, f.w.u16(secondSubIfd, f.be), [&](const IfdEntry &e) {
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
        return false;
    if (r.preview1Offset >= size)
        size = r.preview1Offset + r.preview1Length;
    return true;
}

void readDngMakerNote(RawFrame &f, uint32_t privateData)
{
    FollowingReader &window = f.w;
    RecognitionResult &r = f.r;
    const uint64_t pd = privateData;
    if (!window.load(pd))
        return;
    uint64_t mh = pd;
    // An Adobe private-data block is followed by a TIFF header at pd+30 or pd+14, whose byte order
    // replaces f.be for the reads that follow. Without one, the block is read as the header
    // itself.
    if (window.equals(pd, "Adobe\0MakN\0", 11) && window.holds(pd + 32, 1)) {
        mh = pd + 14;
        for (const uint64_t at : {pd + 30, pd + 14}) {
            if (window.equals(at, "II", 2) || window.equals(at, "MM", 2)) {
                f.be = window.equals(at, "MM", 2);
                mh = at;
                break;
            }
        }
    }
    uint64_t start = 0, length = 0, previewIfd = 0;
    const uint32_t count = window.u16(mh + 8, f.be);
    f.walkLoaded(mh + 8, count, [&](const IfdEntry &e) {
        // Entries lying past this bound are not read as part of the maker note's directory.
        if (e.at > pd + 12 * uint64_t(count) + 30)
            return Step::Stop;
        if (e.tag == 0x0004)
            start = uint64_t(e.value) + pd;
        else if (e.tag == 0x0003)
            length = e.value;
        else if (e.tag == 0x0011)
            previewIfd = e.value;
        return Step::Next;
    });
    if (start != 0) {
        if (!window.load(start))
            return;
        const uint32_t ss = f.src.sectorSize();
        // A JPEG start marker is accepted only when both of its bytes lie in the same sector as
        // start. Otherwise the preview IFD at tag 0x0011, which is relative to the header, is
        // tried.
        if (start % ss + 2 <= ss && window.equals(start, "\xFF\xD8", 2)) {
            r.preview2Offset = start;
            r.preview2Length = uint32_t(length);
            return;
        }
    }
    if (previewIfd != 0) {
        const uint64_t dir = mh + previewIfd;
        if (!window.load(dir))
            return;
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

} // namespace camera_raw_steps

namespace {

using namespace camera_raw_steps;

// Each step that fails still ends in done(), so whatever size, dimensions and previews were found
// so far go through tail.
bool parseDng(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    RawFrame f(src, window, r);
    DngIfd0 ifd0;
    if (!readDngIfd0(f, ifd0) || !f.dng)
        return false;
    const bool previewOnly = src.flag() != 0;
    int64_t width = 0, height = 0;
    uint64_t size = 0;
    const auto done = [&] { return tail(f, size, width, height, WholeFile::WhenNoOffset); };

    DngRawPlace place;
    if (!placeDngRawIfd(f, ifd0, place))
        return done();
    DngRawIfd raw;
    if (place.walk && !readDngRawIfd(f, place.rawIfd, raw))
        return done();
    size = dngRawDataEnd(f, ifd0, place, raw);
    if (!readDngCropSize(f, raw, width, height))
        return done();
    if (place.secondSubIfd != 0 && !readDngSecondSubIfd(f, place.secondSubIfd, previewOnly, size))
        return done();
    if (ifd0.privateData != 0)
        readDngMakerNote(f, ifd0.privateData);
    return done();
}

} // namespace

// The window covers kWindowSectors, and previewOnly reaches parseDng as the source flag.
bool RawFileSys::GetDngSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly)
{
    static constexpr RecogniserFamily kDng{kWindowSectors, parseDng};
    return Recognise(*this, kDng, out, drive, sector, nullptr, previewOnly);
}
