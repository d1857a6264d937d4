#pragma once

// Small helpers the picture recognisers share: the strict field rule of the TIFF-based readers,
// TIFF value sizes, and the bounds on what a recogniser may allocate from a file's numbers.

#include "media/ByteReader.h"
#include "carving/recognisers/Recogniser.h"

#include <cstdint>

namespace image_reading {

// The most a recogniser reads in one go (the size of the largest window of the frame).
constexpr uint64_t kMaxRecogniserRead = 20u * 1024 * 1024;

inline uint64_t roundUp(uint64_t value, uint32_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The TIFF-based readers use a field at position q of width w only when q + w < size (strictly):
// the view without its last byte reads them so; a field outside reads as 0.
inline ByteReader strictFields(const ByteReader &window)
{
    return window.isEmpty() ? ByteReader() : window.sub(0, window.size() - 1);
}

// Bytes per value of a TIFF type; 0 for a type the reading rules do not know.
inline uint32_t TiffTypeSize(uint16_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// The last entry of a directory that ends at window position e (e = p + 12 n, n >= 1): its value
// field and the byte length of its data.
inline void lastType(const ByteReader &fields, uint64_t e, bool be, uint32_t &value, uint64_t &length)
{
    value = fields.u32(size_t(e - 2), be);
    const uint32_t count = fields.u32(size_t(e - 6), be);
    const uint16_t type = fields.u16(size_t(e - 8), be);
    length = uint64_t(TiffTypeSize(type)) * count;
}

// Element k of a TIFF array (StripOffsets and the like) whose entry holds `value`, `count` and
// `type`. An array of at most 4 bytes stands in the value field itself; a longer one is read from
// the medium at the offset the value field gives. False when it cannot be read.
inline bool StripElement(const RecogniserSource &src, uint32_t value, uint32_t count, uint16_t type, bool be,
                         uint32_t k, uint64_t &out)
{
    out = 0;
    const uint32_t width = TiffTypeSize(type);
    if ((width != 2 && width != 4) || k >= count)
        return false;
    if (uint64_t(width) * count <= 4) {
        if (width == 4)
            out = value;
        else if (be)
            out = k == 0 ? value >> 16 : value & 0xFFFF;
        else
            out = k == 0 ? value & 0xFFFF : value >> 16;
        return true;
    }
    uint8_t bytes[4] = {};
    if (src.readBytes(uint64_t(value) + uint64_t(k) * width, bytes, width) < int64_t(width))
        return false;
    const ByteReader field(bytes, width);
    out = width == 2 ? field.u16(0, be) : field.u32(0, be);
    return true;
}

} // namespace image_reading
