#pragma once

// A small builder for TIFF structures made byte by byte in the tests: a header in either byte
// order, directories with their entries and links, values placed anywhere, maker notes with their
// own headers, and JPEG streams embedded at chosen offsets. Everything lands at an absolute file
// offset, so a test states its layout plainly.

#include "tst_rec_support.h"

#include <QByteArray>
#include <QList>

namespace rec_test {

enum : uint16_t
{
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kUndefined = 7,
};

class TiffBuilder
{
public:
    // A TIFF header ("II*\0" or "MM\0*") pointing at IFD0.
    explicit TiffBuilder(bool bigEndian, uint32_t ifd0 = 8)
        : be(bigEndian)
        , bytes(tiffHeader(ifd0, bigEndian))
    {
    }
    // Any other first bytes (a raw maker's own header); numbers still in `bigEndian` order.
    TiffBuilder(bool bigEndian, const QByteArray &head)
        : be(bigEndian)
        , bytes(head)
    {
    }

    TiffBuilder &ifd(uint32_t at, const QList<Entry> &entries, uint32_t next = 0, int count = -1)
    {
        putIfd(bytes, at, entries, next, be, count);
        return *this;
    }
    TiffBuilder &raw(uint32_t at, const QByteArray &data)
    {
        putBytes(bytes, at, data);
        return *this;
    }
    // A NUL-terminated text; its entry's count is text.size() + 1.
    TiffBuilder &text(uint32_t at, const QByteArray &text) { return raw(at, text + '\0'); }
    TiffBuilder &u32(uint32_t at, uint32_t v)
    {
        put32(bytes, at, v, be);
        return *this;
    }
    TiffBuilder &u16(uint32_t at, uint32_t v)
    {
        put16(bytes, at, v, be);
        return *this;
    }
    // A JPEG stream at `at`; returns its length.
    uint32_t jpeg(uint32_t at)
    {
        const QByteArray j = tinyJfif();
        raw(at, j);
        return uint32_t(j.size());
    }
    // A maker note at `at` that carries its own TIFF header after a 10-byte preamble; its IFD
    // lies 8 bytes after that header, and its offsets count from the header.
    TiffBuilder &makerNoteWithHeader(uint32_t at, const QByteArray &preamble10, const QList<Entry> &entries)
    {
        raw(at, preamble10.left(10).leftJustified(10, '\0'));
        raw(at + 10, tiffHeader(8, be));
        return ifd(at + 18, entries);
    }
    // Pads the file to `length` bytes (raw data up to its end).
    TiffBuilder &endAt(uint32_t length)
    {
        if (bytes.size() < length)
            bytes.resize(length, '\x5A');
        return *this;
    }

    bool be;
    QByteArray bytes;
};

} // namespace rec_test
