#pragma once

// Builders for the camera raws that are not laid out as a TIFF: Fuji RAF, Canon CRW (CIFF heaps),
// Sigma X3F and Minolta MRW, made byte by byte from the formats' descriptions (no real camera
// file). Each returns the whole file; the offsets a test checks are returned beside it.

#include "TiffBuilder.h"
#include "tst_rec_support.h"

#include <QByteArray>
#include <QList>

namespace rec_test {

// A small real JPEG (ImageMagick's, from the picture fixtures) for thumbnails and previews.
inline QByteArray smallJpeg()
{
    return fixture("jfif.jpg");
}

// An EXIF APP1 segment's TIFF: IFD0 at 8 with Make, Model and DateTime (values after it), an
// optional Exif IFD with a maker note, and an optional IFD1 naming a thumbnail that follows.
// Offsets count from the TIFF header.
struct ExifTiff
{
    bool be = true;
    QByteArray make = "FUJIFILM";
    QByteArray model = "FinePix S2Pro";
    QByteArray date = "2024:01:02 03:04:05";
    bool thumbnail = true;   // IFD1 with 0x0201 / 0x0202
    bool dngVersion = false; // DNGVersion in IFD0
    // A maker note behind the Exif IFD: its 10-byte prefix, and the tags naming a preview (offset,
    // length) inside it, relative to the TIFF header. Empty prefix: no Exif IFD.
    QByteArray makerPrefix;
    uint16_t previewOffsetTag = 0;
    uint16_t previewLengthTag = 0;
    uint32_t ifd1Override = 0; // a next-IFD link of IFD0 to put instead of IFD1's offset
};

struct ExifBuilt
{
    QByteArray tiff;
    uint32_t thumbAt = 0; // the thumbnail's offset from the TIFF header (IFD1 or maker note)
    uint32_t thumbLength = 0;
};

inline ExifBuilt exifTiff(const ExifTiff &o)
{
    TiffBuilder t(o.be);
    const uint32_t makeAt = 100, modelAt = 140, dateAt = 180, exifAt = 220, noteAt = 260;
    const uint32_t ifd1At = 340, thumbAt = 380;
    QList<Entry> ifd0{{0x010F, kAscii, uint32_t(o.make.size() + 1), makeAt},
                      {0x0110, kAscii, uint32_t(o.model.size() + 1), modelAt},
                      {0x0132, kAscii, uint32_t(o.date.size() + 1), dateAt}};
    if (o.dngVersion)
        ifd0.append({0xC612, kByte, 4, 0x01040000});
    if (!o.makerPrefix.isEmpty())
        ifd0.append({0x8769, kLong, 1, exifAt});
    const uint32_t next = o.ifd1Override ? o.ifd1Override : o.thumbnail ? ifd1At : 0;
    t.ifd(8, ifd0, next).text(makeAt, o.make).text(modelAt, o.model).text(dateAt, o.date);
    const QByteArray thumb = smallJpeg();
    const uint32_t thumbLength = uint32_t(thumb.size());
    if (!o.makerPrefix.isEmpty()) {
        t.ifd(exifAt, {{0x927C, kUndefined, 60, noteAt}});
        t.raw(noteAt, o.makerPrefix.left(10).leftJustified(10, '\0'));
        t.ifd(noteAt + 10,
              {{o.previewOffsetTag, kLong, 1, thumbAt}, {o.previewLengthTag, kLong, 1, thumbLength}});
    }
    if (o.thumbnail)
        t.ifd(ifd1At, {{0x0201, kLong, 1, thumbAt}, {0x0202, kLong, 1, thumbLength}});
    t.raw(thumbAt, thumb);
    return {t.bytes, thumbAt, thumbLength};
}

// A JPEG that opens with an EXIF APP1 segment holding `tiff`, then the segments and picture data
// of smallJpeg() after its APP0.
inline QByteArray exifJpeg(const QByteArray &tiff)
{
    QByteArray j = QByteArray::fromHex("FFD8FFE1");
    put16(j, 4, uint32_t(2 + 6 + tiff.size()), true);
    j += QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray picture = smallJpeg();
    const qsizetype afterApp0 = 4 + ((qsizetype(uint8_t(picture[4])) << 8) | uint8_t(picture[5]));
    return j + picture.mid(afterApp0);
}

// ---- Fuji RAF ----
// "FUJIFILMCCD-RAW ", format version, camera id, camera name (to 60), directory version, then at
// 84 the big-endian fields: JPEG offset and length, CFA header offset and length, CFA offset and
// length. The JPEG follows at 148 (the layout of a little-endian EXIF) or 108 (big-endian); the
// CFA data at 4096.
struct Raf
{
    bool exifBigEndian = false;
    bool jpegInWindow = true; // false: the JPEG lies at 2048, past the first three sectors
    ExifTiff exif{.be = false};
};

struct RafBuilt
{
    QByteArray bytes;
    uint32_t jpegAt = 0, jpegLength = 0;
    uint32_t thumbAt = 0, thumbLength = 0;
    uint32_t cfaAt = 4096, cfaLength = 3000;
};

inline RafBuilt raf(Raf o)
{
    o.exif.be = o.exifBigEndian;
    RafBuilt b;
    const ExifBuilt e = exifTiff(o.exif);
    const QByteArray jpeg = exifJpeg(e.tiff);
    b.jpegAt = o.jpegInWindow ? (o.exifBigEndian ? 108 : 148) : 2048;
    b.jpegLength = uint32_t(jpeg.size());
    b.thumbAt = b.jpegAt + 12 + e.thumbAt;
    b.thumbLength = e.thumbLength;
    QByteArray &f = b.bytes;
    putBytes(f, 0, "FUJIFILMCCD-RAW 0201FF383501");
    putBytes(f, 28, QByteArray("FinePix S2Pro").leftJustified(32, '\0'));
    putBytes(f, 60, "0100");
    const uint32_t fields[] = {b.jpegAt, b.jpegLength, 1800, 200, b.cfaAt, b.cfaLength};
    for (int k = 0; k < 6; ++k)
        put32(f, 84 + 4 * k, fields[k], true);
    putBytes(f, b.jpegAt, jpeg);
    // The CFA header: one record, the raw image's full size (height, width).
    putBytes(f, 1800, QByteArray::fromHex("0000000101000004001E0028").leftJustified(200, '\0'));
    putBytes(f, b.cfaAt, QByteArray(qsizetype(b.cfaLength), '\x5A'));
    return b;
}

// ---- Canon CRW (CIFF) ----
// A heap is its records' data one after another, then its table: u16 record count, 10-byte
// records (u16 tag, u32 length, u32 offset from the heap's start), u32 offset of the table. A
// record whose tag names a heap (0x300A ImageProps, 0x300B ExifInformation) holds a heap.
struct CiffRecord
{
    uint16_t tag;
    QByteArray data;
};

struct CiffHeap
{
    QByteArray bytes;
    QList<uint32_t> offsets; // each record's data offset from the heap's start
};

inline CiffHeap ciffHeap(const QList<CiffRecord> &records)
{
    CiffHeap h;
    for (const CiffRecord &r : records) {
        h.offsets.append(uint32_t(h.bytes.size()));
        h.bytes += r.data;
    }
    const uint32_t table = uint32_t(h.bytes.size());
    put16(h.bytes, table, uint32_t(records.size()), false);
    for (qsizetype k = 0; k < records.size(); ++k) {
        const qsizetype at = table + 2 + 10 * k;
        put16(h.bytes, at, records[k].tag, false);
        put32(h.bytes, at + 2, uint32_t(records[k].data.size()), false);
        put32(h.bytes, at + 6, h.offsets[k], false);
    }
    put32(h.bytes, table + 2 + 10 * records.size(), table, false);
    return h;
}

// Header (26 bytes: "II", header length, "HEAPCCDR", version, reserved), then the root heap:
// raw data, JpgFromRaw, ThumbnailImage and, last, ImageProps, whose heap holds OriginalFileName,
// ImageInfo (width, height ...) and, last, the ExifInformation heap ending with record 0x1031.
struct Crw
{
    uint32_t width = 3072, height = 2048;
    uint32_t rawLength = 2000;
    uint32_t headerLength = 26; // what the header says (the heap starts at 26 all the same)
};

struct CrwBuilt
{
    QByteArray bytes;
    uint32_t jpegAt = 0, jpegLength = 0, thumbAt = 0, thumbLength = 0;
};

inline CrwBuilt crw(const Crw &o)
{
    constexpr uint32_t kHeader = 26;
    QByteArray info;
    put32(info, 0, o.width, false);
    put32(info, 4, o.height, false);
    info.resize(28, '\0');
    const CiffHeap exif = ciffHeap({{0x102A, QByteArray(8, '\x07')}, {0x1031, QByteArray(34, '\x03')}});
    const CiffHeap props =
        ciffHeap({{0x0816, QByteArray("CRW_0001.CRW\0", 13)}, {0x1810, info}, {0x300B, exif.bytes}});
    const QByteArray jpeg = smallJpeg();
    const CiffHeap root = ciffHeap({{0x2005, QByteArray(qsizetype(o.rawLength), '\x5A')},
                                    {0x2007, jpeg},
                                    {0x2008, jpeg},
                                    {0x300A, props.bytes}});
    CrwBuilt b;
    QByteArray &f = b.bytes;
    f = QByteArray("II", 2);
    put32(f, 2, o.headerLength, false);
    putBytes(f, 6, "HEAPCCDR");
    put32(f, 14, 0x00010002, false);
    f.resize(kHeader, '\0');
    f += root.bytes;
    b.jpegAt = kHeader + root.offsets[1];
    b.thumbAt = kHeader + root.offsets[2];
    b.jpegLength = b.thumbLength = uint32_t(jpeg.size());
    return b;
}

// ---- Sigma X3F ----
// "FOVb", version, identifier, then the sections: the JPEG image section "SECi" 00 00 02 00 at
// 256 (type, format, columns, rows, row size, then the JPEG), a property section, the directory
// "SECd" 00 00 02 00 (u32 entry count, 12-byte entries: offset, length, "IMA2" / "PROP" ...), and
// last the sixth section, 76 bytes long: the size rule reads its offset.
struct X3f
{
    uint32_t columns = 640, rows = 480;
    ExifTiff exif{.make = "SIGMA",
                  .model = "SD10",
                  .thumbnail = false,
                  .makerPrefix = "SIGMA\0\0\0\1\0",
                  .previewOffsetTag = 0x001A,
                  .previewLengthTag = 0x001B};
    uint32_t entryCount = 6;        // what the directory says
    uint32_t padBefore = 0;         // bytes of image data before the directory (a file past 20 MiB)
    uint32_t jpegSectionLength = 0; // 0: the JPEG's length + 30
};

struct X3fBuilt
{
    QByteArray bytes;
    uint32_t jpegAt = 0, jpegLength = 0, thumbAt = 0, thumbLength = 0;
};

inline X3fBuilt x3f(const X3f &o)
{
    const ExifBuilt e = exifTiff(o.exif);
    const QByteArray jpeg = exifJpeg(e.tiff);
    X3fBuilt b;
    QByteArray &f = b.bytes;
    putBytes(f, 0, "FOVb");
    put32(f, 4, 0x00020002, false);
    putBytes(f, 8, QByteArray(16, '\x42'));
    put32(f, 28, o.columns, false);
    put32(f, 32, o.rows, false);
    f.resize(256, '\0');
    const uint32_t s = 256;
    putBytes(f, s, QByteArray("SECi\0\0\2\0", 8));
    put32(f, s + 8, 2, false);
    put32(f, s + 12, 18, false);
    put32(f, s + 16, o.columns, false);
    put32(f, s + 20, o.rows, false);
    put32(f, s + 24, 0, false);
    putBytes(f, s + 28, jpeg);
    b.jpegAt = s + 28;
    b.jpegLength = uint32_t(jpeg.size());
    b.thumbAt = s + 40 + e.thumbAt;
    b.thumbLength = e.thumbLength;
    const uint32_t sectionLength = o.jpegSectionLength ? o.jpegSectionLength : b.jpegLength + 30;
    f.resize(s + 28 + b.jpegLength + 2, '\0');
    const uint32_t prop = uint32_t(f.size());
    // An empty property list (no entries, UTF-16 texts), then three small sections.
    putBytes(f, prop, QByteArray("SECp\0\0\2\0", 8) + QByteArray(16, '\0'));
    for (int k = 0; k < 3; ++k)
        putBytes(f, prop + 24 + 8 * k, QByteArray("SECc\0\0\2\0", 8));
    if (o.padBefore)
        f.append(QByteArray(qsizetype(o.padBefore), '\x5A'));
    const uint32_t dir = uint32_t(f.size());
    const uint32_t last = dir + 12 + 12 * 6;
    const uint32_t offsets[6] = {s, prop, prop + 24, prop + 32, prop + 40, last};
    const uint32_t lengths[6] = {sectionLength, 24, 8, 8, 8, 76};
    putBytes(f, dir, QByteArray("SECd\0\0\2\0", 8));
    put32(f, dir + 8, o.entryCount, false);
    for (int k = 0; k < 6; ++k) {
        put32(f, dir + 12 + 12 * k, offsets[k], false);
        put32(f, dir + 16 + 12 * k, lengths[k], false);
        putBytes(f, dir + 20 + 12 * k, k == 0 ? "IMA2" : k == 1 ? "PROP" : "CAMF");
    }
    putBytes(f, last, QByteArray("SECc\0\0\2\0", 8) + QByteArray(64, '\x33'));
    put32(f, last + 72, dir, false); // the directory's offset, the file's last four bytes
    return b;
}

// ---- Minolta MRW ----
// "\0MRM", u32 M, then the blocks (name, u32 length, data): PRD (version, sensor height and
// width, image height and width, bit depth ...), TTW (a big-endian TIFF whose maker note names the
// preview by 0x0088 / 0x0089), WBG, RIF and PAD filling the block to M + 8; the image data after.
struct Mrw
{
    bool prd = true;
    uint8_t depth = 12;
    uint16_t sensorHeight = 20, sensorWidth = 30;
    uint32_t wbgLength = 12;  // a hostile length skips the rest of the block
    uint32_t blockLength = 0; // 0: the blocks' own length
};

struct MrwBuilt
{
    QByteArray bytes;
    uint32_t m = 0;
    uint32_t thumbAt = 0, thumbLength = 0;
};

inline MrwBuilt mrw(const Mrw &o)
{
    MrwBuilt b;
    QByteArray blocks;
    auto block = [&](const char *name, const QByteArray &data, uint32_t length) {
        blocks += QByteArray(name, 4);
        put32(blocks, blocks.size(), length, true);
        blocks += data;
    };
    if (o.prd) {
        QByteArray prd("21810002");
        put16(prd, 8, o.sensorHeight, true);
        put16(prd, 10, o.sensorWidth, true);
        put16(prd, 12, o.sensorHeight, true);
        put16(prd, 14, o.sensorWidth, true);
        prd += char(o.depth);
        prd += QByteArray::fromHex("0C5900000000000000");
        prd.resize(24, '\0');
        block("\0PRD", prd, 24);
    }
    // The TTW block's TIFF: IFD0 (Make, Model, DateTime, Exif IFD), the Exif IFD with the maker
    // note, which is a bare directory naming the preview at 400.
    TiffBuilder t(true);
    const uint32_t previewLength = uint32_t(smallJpeg().size());
    t.ifd(8, {{0x010F, kAscii, 8, 100},
              {0x0110, kAscii, 10, 140},
              {0x0132, kAscii, 20, 180},
              {0x8769, kLong, 1, 220}});
    t.text(100, "MINOLTA").text(140, "DiMAGE A1").text(180, "2024:01:02 03:04:05");
    t.ifd(220, {{0x927C, kUndefined, 40, 260}});
    t.ifd(260, {{0x0040, kLong, 1, 7}, {0x0088, kLong, 1, 400}, {0x0089, kLong, 1, previewLength}});
    t.raw(400, smallJpeg());
    const uint32_t thumbLength = previewLength;
    const uint32_t ttwAt = 8 + uint32_t(blocks.size());
    block("\0TTW", t.bytes, uint32_t(t.bytes.size()));
    b.thumbAt = ttwAt + 8 + 400;
    b.thumbLength = thumbLength;
    block("\0WBG", QByteArray(12, '\x01'), o.wbgLength);
    block("\0RIF", QByteArray(20, '\x02'), 20);
    const uint32_t used = 8 + uint32_t(blocks.size()) + 8;
    const uint32_t pad = (used + 511) / 512 * 512 - used;
    block("\0PAD", QByteArray(qsizetype(pad), '\0'), pad);
    b.m = o.blockLength ? o.blockLength : uint32_t(blocks.size());
    QByteArray &f = b.bytes;
    f = QByteArray("\0MRM", 4);
    put32(f, 4, b.m, true);
    f += blocks;
    const uint32_t depth = o.depth ? o.depth : 12;
    f += QByteArray(qsizetype(depth * o.sensorHeight * o.sensorWidth / 8), '\x5A');
    return b;
}

} // namespace rec_test
