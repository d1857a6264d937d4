#pragma once

// Small helpers the picture recognisers share: a window over a read with the strict field rule,
// TIFF value sizes, and the bounds on what a recogniser may allocate from a file's numbers.

#include "media/RawFileSys.h"

#include <cstdint>

namespace image_reading {

// The most a recogniser reads in one go (the size of the largest window of the frame).
constexpr uint64_t kMaxRecogniserRead = 20u * 1024 * 1024;

inline uint64_t roundUp(uint64_t value, uint32_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A read window. A field at position q of width w is used only when q + w < size (strictly, as
// the TIFF-based recognisers read); a field that is not inside reads as 0.
struct Window
{
    const uint8_t *data;
    uint32_t size;

    bool inside(int64_t pos, int64_t width) const { return pos >= 0 && pos + width < int64_t(size); }
    uint8_t u8(int64_t pos) const { return inside(pos, 1) ? data[pos] : 0; }
    uint16_t u16(int64_t pos, uint8_t be) const
    {
        return inside(pos, 2) ? RawFileSys::ReadUInt16(data + pos, be) : 0;
    }
    uint32_t u32(int64_t pos, uint8_t be) const
    {
        return inside(pos, 4) ? RawFileSys::ReadUInt32(data + pos, be) : 0;
    }
};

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
inline void lastType(const Window &win, int64_t e, uint8_t be, uint32_t &value, uint64_t &length)
{
    value = win.u32(e - 2, be);
    const uint32_t count = win.u32(e - 6, be);
    const uint16_t type = win.u16(e - 8, be);
    length = uint64_t(TiffTypeSize(type)) * count;
}

// Element k of a TIFF array (StripOffsets and the like) whose entry holds `value`, `count` and
// `type`. An array of at most 4 bytes stands in the value field itself; a longer one is read from
// the medium at the offset the value field gives. False when it cannot be read.
inline bool StripElement(RawFileSys &fs, uint8_t drive, uint64_t sector, uint32_t value, uint32_t count,
                         uint16_t type, uint8_t be, uint32_t k, uint64_t &out)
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
    if (fs.ReadBytes(drive, sector, uint64_t(value) + uint64_t(k) * width, bytes, width) < int64_t(width))
        return false;
    out = width == 2 ? RawFileSys::ReadUInt16(bytes, be) : RawFileSys::ReadUInt32(bytes, be);
    return true;
}

} // namespace image_reading
