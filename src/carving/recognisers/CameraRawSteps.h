#pragma once

// The steps of the longest camera-raw parses (DNG, NEF, MRW), each a function over the bytes of a
// frame that tests and fuzz entries can call on its own (a RecogniserSource over bytes gives them
// a medium without a scan); the parses call them in order.
//
// A step that returns bool "to go on" answers false when the parse ends there: for a step of the
// header that rejects the hit, for a later one that finishes it with what was found so far (a
// window that could not be read, or the preview asked for is known).

#include "media/ByteReader.h"
#include "carving/recognisers/Recogniser.h"
#include "carving/recognisers/TiffRawFrame.h"

#include <cstdint>

namespace camera_raw_steps {

using tiff_raw::RawFrame;

// ---- DNG -------------------------------------------------------------------------------------

// What IFD0 names. Its walk also gathers the camera text and the date into the frame and sets
// f.dng on a DNGVersion entry.
struct DngIfd0
{
    uint64_t at = 0;    // file offset of IFD0
    uint32_t count = 0; // its entry count
    bool hasSubIfds = false;
    uint32_t subIfdCount = 0;
    uint32_t subIfdValue = 0;
    uint32_t privateData = 0; // DNGPrivateData offset
    uint32_t xmpLength = 0;
    uint32_t xmpOffset = 0;
    uint32_t rawIfdEntry = 0; // entry 0xC62A: the raw IFD of a file without SubIFDs
};
// The byte order and IFD0. False rejects the hit (no TIFF header, IFD0 not readable).
bool readDngIfd0(RawFrame &f, DngIfd0 &out);

// Where the raw IFD lies: the SubIFD itself, the first of an array of two or three, or (without
// SubIFDs) the IFD that entry 0xC62A names; an array also names the second SubIFD (the preview).
struct DngRawPlace
{
    uint64_t rawIfd = 0;
    uint64_t secondSubIfd = 0;
    bool walk = false; // the raw IFD is walked
};
bool placeDngRawIfd(RawFrame &f, const DngIfd0 &ifd0, DngRawPlace &out);

// What the raw IFD holds. Its entry count is taken as 0 from kMaxDngRawEntries on.
constexpr uint32_t kMaxDngRawEntries = 100;
struct DngRawIfd
{
    uint32_t count = 0;
    uint64_t stripEnd = 0; // where the strips end (0: not known from them)
    uint32_t tileByteCounts = 0;
    uint32_t linearisation = 0;
    bool hasLinearisation = false;
    uint32_t blackLevel = 0;
    uint32_t cropAt = 0; // DefaultCropSize values
    uint64_t cropLength = 0;
};
bool readDngRawIfd(RawFrame &f, uint64_t rawIfd, DngRawIfd &out);

// The end of the raw data, the size so far: the strips or the tiles, or the IFD that the file ends
// with, and an XMP packet that lies behind it.
uint64_t dngRawDataEnd(RawFrame &f, const DngIfd0 &ifd0, const DngRawPlace &place, const DngRawIfd &raw);

// The picture size from DefaultCropSize (two LONGs, or two RATIONALs whose numerators count).
bool readDngCropSize(RawFrame &f, const DngRawIfd &raw, int64_t &width, int64_t &height);

// The second SubIFD's JPEG strip: preview 1, which ends the file when it lies behind `size`.
bool readDngSecondSubIfd(RawFrame &f, uint64_t secondSubIfd, bool previewOnly, uint64_t &size);

// Preview 2 from the maker note inside the private data ("Adobe\0MakN\0", then the maker's note,
// possibly with a 10-byte maker prefix and a TIFF header of its own).
void readDngMakerNote(RawFrame &f, uint32_t privateData);

// ---- NEF -------------------------------------------------------------------------------------

struct NefIfd0
{
    uint32_t subIfdValue = 0;
    uint32_t subIfdCount = 0;
    uint32_t exif = 0;
};
// The byte order and IFD0 (camera text, date, DNGVersion). False rejects the hit.
bool readNefIfd0(RawFrame &f, NefIfd0 &out);

// The maker note behind the EXIF IFD: a 10-byte preamble, then a TIFF header its offsets count
// from. Its Quality entry accepts ("RAW") or refuses the hit; its preview IFD gives preview 1.
struct NefMakerNote
{
    bool accepted = false;
    bool refused = false;
    bool previewDone = false; // accepted, preview 1 found and only the preview asked for
};
NefMakerNote readNefMakerNote(RawFrame &f, uint32_t exif, bool previewOnly);

// The SubIFDs: one names the raw IFD; two name the preview and the raw IFD; three keep the raw
// data in the second.
struct NefSubIfds
{
    uint64_t rawIfd = 0;
    uint64_t previewIfd = 0;
};
NefSubIfds placeNefSubIfds(RawFrame &f, const NefIfd0 &ifd0);

// Preview 2 from the preview SubIFD; true when its length was found and `stopWhenFound`.
bool readNefPreviewIfd(RawFrame &f, uint64_t previewIfd, bool stopWhenFound);

// The raw data's end from the raw IFD's strips, and the picture size (not with three SubIFDs,
// `strictStrips`, whose raw IFD gives only one strip).
uint64_t readNefRawIfd(RawFrame &f, uint64_t rawIfd, bool strictStrips, int64_t &width, int64_t &height);

// ---- MRW -------------------------------------------------------------------------------------

// The MRM block as read (from the file's first byte; `m` is its length field, the image data
// follows at m + 8): the PRD block sizes the file and accepts the hit, the TTW block's TIFF gives
// the make, the date and preview 1. Fills `r` as the parse leaves it; true when accepted.
bool walkMrwBlocks(RecogniserSource &src, ByteReader block, uint64_t m, bool previewOnly,
                   RecognitionResult &r);

} // namespace camera_raw_steps
