// Box and atom video: MP4 family, QuickTime, F4V, MQV, MOV.
//
// Every walk reads a box header through a small window that follows the offset, keeps the
// offset 64-bit, ends on a length that does not cover the box's own header (so every step
// advances) and is capped in steps.

#include "carving/RawFileSys.h"
#include "carving/recognisers/Recogniser.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Each walk in this file, and the child walk of readMovieTitle, stops after 1048576 steps even if
// every box keeps advancing.
constexpr int kMaxBoxes = 1 << 20;              // top-level boxes one walk looks at
// It is compared with the atom length rounded up to the sector size, so with 512-byte sectors a
// length of 0x3FFFFE01 already rounds to 0x40000000 and rejects.
constexpr uint64_t kMoovLimit = 0x40000000;     // a movie atom of 1 GiB or more rejects the file
// It bounds box headers only: walkWholeRead needs offset + 8 <= 20971520, but the last box it
// accepts may reach past that.
constexpr uint64_t kWholeReadLimit = 0x1400000; // MQV and MOV headers lie in the first 20 MiB

bool isType(const FollowingReader &w, uint64_t at, const char *type)
{
    return w.equals(at, type, 4);
}

// True on the first type that matches the four bytes at the window offset; an empty list gives
// false.
bool isAnyType(const FollowingReader &w, uint64_t at, std::initializer_list<const char *> types)
{
    for (const char *t : types)
        if (isType(w, at, t))
            return true;
    return false;
}

// Same test on a plain buffer, where `at` is a position in that buffer and not an offset from the
// hit sector.
bool isAnyType(const ByteReader &b, size_t at, std::initializer_list<const char *> types)
{
    for (const char *t : types)
        if (b.equals(at, t, 4))
            return true;
    return false;
}

// Unit must not be 0; for example 1000 bytes in 512-byte units gives 1024.
uint64_t roundUp(uint64_t bytes, uint64_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// ---- QuickTime ---------------------------------------------------------------------------------

// Camera models whose movies the savers copy by a camera-specific rule; the kind is the index + 1.
constexpr const char *kCameraModels[] = {
    "Canon EOS 60D",         "Canon EOS REBEL T3i",  "Canon EOS 1100D", "Canon PowerShot A2200",
    "Canon PowerShot A810",  "Canon EOS 650D",       "Canon EOS 70D",
};

// Bytes per value of a TIFF type; an unknown type gives 0, which makes the value length in
// readCameraEntry 0.
uint32_t tiffTypeUnit(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// The camera entry: a JPEG APP1 block whose first directory names the model and the date.
void readCameraEntry(const ByteReader &a, size_t at, RecognitionResult &r, const RecogniserSource &src)
{
    // The entry's content must begin 4 bytes past the hit with a JPEG start marker followed by an
    // APP1 marker; otherwise nothing is read.
    static const uint8_t kApp1[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    if (!a.equals(at + 4, kApp1, 4))
        return;
    // The TIFF header is taken to start 12 bytes into that JPEG, and its first two bytes choose
    // the byte order for every later field.
    const size_t tiff = at + 16;
    const bool be = a.equals(tiff, "MM", 2);
    // The directory is read as if it started 8 bytes into the TIFF header: the count comes from at
    // + 24 and the 12-byte entries from at + 26.
    const uint16_t count = a.u16(at + 24, be);
    for (uint32_t k = 0; k < count && !src.stopped(); ++k) {
        const size_t e = at + 26 + size_t(k) * 12;
        // Stops when an entry's tag bytes lie past the buffer; count alone is not trusted.
        if (!a.has(e, 2))
            break;
        // Tags are known by their stored bytes in the little-endian form only.
        const bool model = a.u8(e) == 0x10 && a.u8(e + 1) == 0x01;
        const bool dateTime = a.u8(e) == 0x32 && a.u8(e + 1) == 0x01;
        if (!model && !dateTime)
            continue;
        // Value length is count times the type's unit, e.g. 20 ASCII bytes for a date; an unknown
        // type gives 0.
        const uint64_t length = uint64_t(a.u32(e + 4, be)) * tiffTypeUnit(a.u16(e + 2, be));
        // The value field is always used as an offset from the TIFF header, even for values short
        // enough to sit inside the entry.
        const uint64_t value = uint64_t(tiff) + a.u32(e + 8, be);
        // Skips the entry unless the value ends strictly before the buffer's last byte.
        if (value + length >= a.size() || length >= a.size())
            continue;
        if (dateTime) {
            QByteArray date = a.bytes(size_t(value), size_t(length));
            // Every colon becomes a dash, the time's included: "2013:05:04 12:00:00" becomes
            // "2013-05-04 12-00-00".
            date.replace(':', '-');
            r.date = date;
        } else {
            // Reset before matching, so a later model entry replaces the result of an earlier one.
            r.cameraMovieKind = 0;
            // The longest listed name, "Canon PowerShot A2200", has 21 characters plus its NUL, so
            // 22 bytes must lie past value.
            if (value + 22 < a.size()) {
                for (size_t m = 0; m < std::size(kCameraModels); ++m) {
                    // The whole text with its NUL: only the exact model name matches.
                    if (a.equals(size_t(value), kCameraModels[m], std::strlen(kCameraModels[m]) + 1)) {
                        r.cameraMovieKind = uint8_t(m + 1);
                        break;
                    }
                }
            }
            // cameraMovie is only ever set here, never cleared, so one matching entry anywhere in
            // the atom keeps it true.
            if (r.cameraMovieKind != 0)
                r.cameraMovie = true;
        }
    }
}

// Byte scan of the movie atom for the movie header and the camera entry.
void scanMovieAtom(const ByteReader &a, RecognitionResult &r, const RecogniserSource &src)
{
    // i is the buffer position that hits must not lie behind; it only grows.
    size_t i = 0;
    // Each search is redone only once the scan has passed its last hit, so the scan stays linear.
    std::optional<size_t> mvhd = a.find("mvhd", 4, 0);
    std::optional<size_t> cnda = a.find("CNDA", 4, 0);
    while (!src.stopped()) {
        if (mvhd && *mvhd < i)
            mvhd = a.find("mvhd", 4, i);
        if (cnda && *cnda < i)
            cnda = a.find("CNDA", 4, i);
        // The earlier of the two pending hits is handled next; SIZE_MAX stands for no hit.
        size_t at = SIZE_MAX;
        if (mvhd)
            at = *mvhd;
        if (cnda && *cnda < at)
            at = *cnda;
        if (at == SIZE_MAX || at + 4 >= a.size())
            return;
        if (mvhd && at == *mvhd) {
            // Time scale and duration are read 16 and 20 bytes past the type; for example 36000
            // units at scale 600 give 60 seconds, with integer division dropping any remainder.
            const uint32_t scale = a.u32be(at + 16);
            const uint32_t duration = a.u32be(at + 20);
            if (scale != 0)
                r.movieSeconds = duration / scale;
            // A later mvhd hit overwrites movieSeconds, so the last one in the atom wins.
            i = at + 4;
            continue;
        }
        if (at + 8 > a.size())
            return;
        readCameraEntry(a, at, r, src);
        // Resuming 25 bytes past the CNDA hit guarantees progress even when readCameraEntry read
        // nothing.
        i = at + 25;
    }
}

// The title: a name entry in the movie atom's user data.
void readMovieTitle(const ByteReader &b, uint64_t moovAt, RecognitionResult &r)
{
    static const uint8_t kName[4] = {0xA9, 0x6E, 0x61, 0x6D};
    static const uint8_t kShortName[4] = {0xA9, 0x73, 0x6E, 0x6B};
    // c starts at the atom's first child, 8 bytes past the atom's header start in the buffer.
    uint64_t c = moovAt + 8;
    for (int steps = 0; steps < kMaxBoxes && b.has(size_t(c), 8); ++steps) {
        const uint32_t length = b.u32be(size_t(c));
        if (b.equals(size_t(c) + 4, "udta", 4)) {
            // The byte budget for the user-data children starts at the udta length less 12 and
            // shrinks by each child's length.
            int64_t remaining = int64_t(length) - 12;
            uint64_t u = c + 8;
            while (remaining > 0 && b.has(size_t(u), 8)) {
                const uint32_t childLength = b.u32be(size_t(u));
                // A child shorter than its own header would not advance the walk, so the title
                // search ends there.
                if (childLength < 8)
                    return;
                if (b.equals(size_t(u) + 4, kName, 4) || b.equals(size_t(u) + 4, kShortName, 4)) {
                    // The text starts 12 bytes into the child and is at most 128 bytes and at most
                    // what the buffer still holds; a 25-byte child gives 13 bytes.
                    const size_t textAt = size_t(u) + 12;
                    int64_t textLength = std::min<int64_t>(int64_t(childLength) - 12, 128);
                    if (textAt < b.size())
                        textLength = std::min<int64_t>(textLength, int64_t(b.size() - textAt));
                    // A later name entry replaces an earlier one.
                    if (textLength > 0)
                        r.titleName = QString::fromLatin1(b.text(textAt, size_t(textLength)));
                }
                remaining -= childLength;
                u += childLength;
            }
            // Only the first udta is searched, whether or not it held a title.
            return;
        }
        // Any other child type or a length under 8 ends the search with no title.
        if (!isAnyType(b, size_t(c) + 4, {"prfl", "clip", "trak", "ctab", "cmov", "rmra", "mvhd"}) || length < 8)
            return;
        c += length;
    }
}

// Read: the atom was scanned; EndWalk: stop the top-level walk but keep what was found; Reject:
// the file is refused.
enum class MoovRead { Read, EndWalk, Reject };

// The movie atom at `at` of `length` bytes, read once from the sector that holds its start.
MoovRead readMovieAtom(RecogniserSource &src, uint64_t at, uint64_t length, RecognitionResult &r)
{
    const uint64_t s = src.sectorSize();
    // The read starts at the sector holding the atom, so the atom sits inSector bytes into the
    // buffer.
    const uint64_t inSector = at % s;
    const uint64_t scanBytes = roundUp(length, s);
    if (scanBytes >= kMoovLimit)
        return MoovRead::Reject;
    // The user-data walk reads a little more: the atom's whole extent plus a header's worth.
    const uint64_t readBytes = ((length + inSector + 4) / s + 1) * s;
    bool known = false;
    const uint64_t after = src.bytesAfterHit(&known);
    // When the number of bytes after the hit is known, a read past it ends the walk instead of
    // reading beyond the medium.
    if (known && at - inSector + readBytes > after)
        return MoovRead::EndWalk;
    std::vector<uint8_t> data;
    // An allocation that fails ends the walk instead of throwing out of the recogniser.
    try {
        data.resize(size_t(readBytes));
    } catch (const std::bad_alloc &) {
        return MoovRead::EndWalk;
    }
    // The sector index counts from the hit sector; readBytes is under about 1 GiB here, so it fits
    // the 32-bit length.
    if (!src.readSectors((at - inSector) / s, data.data(), uint32_t(readBytes)))
        return MoovRead::EndWalk;
    // The byte scan is limited to scanBytes from the buffer's first byte, that is the sector start
    // and not the atom start.
    scanMovieAtom(ByteReader(data.data(), size_t(scanBytes)), r, src);
    readMovieTitle(ByteReader(data.data(), data.size()), inSector, r);
    return MoovRead::Read;
}

bool parseQuickTime(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t offset = 0;
    // With an ftyp box, "qt  " must be the major or first compatible brand, and the walk starts
    // behind the ftyp box; without one it starts at offset 0.
    if (isType(w, 4, "ftyp")) {
        if (!isType(w, 8, "qt  ") && !isType(w, 16, "qt  "))
            return false;
        offset = w.u32(0, true);
    }
    bool moovOrFree = false;
    bool mdat = false;
    for (int steps = 0; steps < kMaxBoxes && !src.stopped(); ++steps) {
        if (!w.ensure(offset, 8))
            break;
        const uint32_t length = w.u32(offset, true);
        // A length under 8 would not move past the header, so the walk ends.
        if (length < 8)
            break;
        if (isType(w, offset + 4, "moov")) {
            const MoovRead read = readMovieAtom(src, offset, length, r);
            if (read == MoovRead::Reject)
                return false;
            // The walk stops at the movie atom's start, so the size found so far excludes the
            // unreadable atom.
            if (read == MoovRead::EndWalk)
                break;
            moovOrFree = true;
        } else if (isType(w, offset + 4, "mdat")) {
            mdat = true;
        } else if (isType(w, offset + 4, "free")) {
            moovOrFree = true;
        } else if (!isAnyType(w, offset + 4, {"ftyp", "wide", "skip", "pict", "junk", "pnot", "uuid", "PICT"})) {
            break;
        }
        offset += length;
    }
    // Needs both a moov or free box and an mdat box, unless the movie atom named a listed camera
    // model.
    const bool accepted = (moovOrFree && mdat) || r.cameraMovie;
    r.titleStep = r.titleName.has_value();
    // On rejection the date and playing time are cleared; titleStep still tells whether a title
    // was found.
    if (!accepted) {
        r.date.reset();
        r.movieSeconds = 0;
        return false;
    }
    r.titleStep = true;
    // The size is the end of the last box the walk stepped over.
    r.size = offset;
    r.exactSize = true;
    return true;
}

// ---- MP4 family --------------------------------------------------------------------------------

enum Mp4Group { Mp4 = 0, M4a, M4v, ThreeGp, ThreeG2, M4b, NoGroup };

// The first test that matches wins; e.g. major "isom" with first compatible "mp42" fails every Mp4
// test and lands in M4v.
int classifyBrands(const FollowingReader &w)
{
    const auto is = [&w](uint64_t at, const char *brand) { return w.equals(at, brand, 4); };
    const auto begins = [&w](uint64_t at, const char *brand) { return w.equals(at, brand, 3); };
    // Brands sit at 8 (major) and from 16 (compatible), skipping the 4-byte minor version at 12.
    constexpr uint64_t major = 8, c1 = 16, c2 = 20, c3 = 24;
    if ((begins(major, "mp4") && (begins(c1, "mp4") || is(c1, "isom") || is(c3, "isom"))) ||
        (is(major, "isom") && is(c1, "isom")) || is(c1, "MSNV") || is(c1, "avc1"))
        return Mp4;
    if (is(major, "M4A ") && (is(c1, "M4A ") || is(c1, "isom")))
        return M4a;
    if ((begins(major, "M4V") && begins(c1, "M4V")) || (is(major, "isom") && begins(c1, "mp4")))
        return M4v;
    if (begins(c1, "3gp") || begins(c2, "3gp") || begins(major, "3gp"))
        return ThreeGp;
    if (begins(c1, "3g2") || begins(c2, "3g2") || begins(major, "3g2"))
        return ThreeG2;
    if (begins(major, "M4B") && (begins(c1, "M4B") || is(c1, "isom")))
        return M4b;
    return NoGroup;
}

bool parseMp4(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    // A major brand beginning with "qt" is refused.
    if (!isType(w, 4, "ftyp") || w.equals(8, "qt", 2))
        return false;
    const int group = classifyBrands(w);
    const int variant = src.flag(); // 0..4 one group each, 5 all of them
    // A group that is not requested rejects the file even when its brands are valid.
    if (group == NoGroup || (variant != 5 && variant != group))
        return false;
    // The walk starts behind the ftyp box; a length under 8 could not hold the box and rejects.
    uint64_t offset = w.u32(0, true);
    if (offset < 8)
        return false;
    for (int steps = 0; steps < kMaxBoxes && !src.stopped(); ++steps) {
        // 16 bytes must be readable, even for an 8-byte header, so the 64-bit mdat length is
        // always in the window.
        if (!w.ensure(offset, 16))
            break;
        uint64_t length = w.u32(offset, true);
        uint64_t header = 8;
        if (isType(w, offset + 4, "mdat")) {
            // Only mdat takes the 64-bit form; another box with length 1 fails the length test
            // below and ends the walk.
            if (length == 1) {
                length = uint64_t(w.u32(offset + 8, true)) << 32 | w.u32(offset + 12, true);
                header = 16;
            }
        } else if (!isAnyType(w, offset + 4,
                              {"moov", "uuid", "free", "moof", "mfra", "lgee", "junk", "skip", "wide", "lgtn"})) {
            break;
        }
        // Ends on a length of 0, a length inside the header, or one whose sum would overflow 64
        // bits.
        if (length < header || length > UINT64_MAX - offset)
            break;
        offset += length;
    }
    // Accepted even when no box follows ftyp; the size is then the ftyp length.
    r.size = offset;
    return true;
}

// ---- F4V, MQV, camera movie --------------------------------------------------------------------

bool parseF4v(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    // The ftyp box must be exactly 28 bytes with major brand "f4v ".
    if (!w.equals(4, "ftypf4v ", 8) || w.u32(0, true) != 28)
        return false;
    uint64_t offset = 28;
    bool mdat = false;
    for (int steps = 0; steps < kMaxBoxes && !src.stopped(); ++steps) {
        if (!w.ensure(offset, 16))
            break;
        uint64_t length = w.u32(offset, true);
        uint64_t header = 8;
        if (isType(w, offset + 4, "mdat")) {
            // These files carry the 64-bit form: length 1 and the length behind the type.
            if (length == 1) {
                length = uint64_t(w.u32(offset + 8, true)) << 32 | w.u32(offset + 12, true);
                header = 16;
            }
            if (length < header)
                break;
            mdat = true;
        } else if (!isAnyType(w, offset + 4, {"uuid", "moov", "free"})) {
            break;
        }
        if (length < header || length > UINT64_MAX - offset)
            break;
        offset += length;
    }
    // Without an mdat box the file is refused.
    if (!mdat)
        return false;
    r.size = offset;
    return true;
}

// A walk of the boxes whose headers lie in the first 20 MiB, from `offset`, over `types`.
bool walkWholeRead(RecogniserSource &src, FollowingReader &w, uint64_t offset,
                   std::initializer_list<const char *> types, RecognitionResult &r)
{
    bool found = false;
    // Box headers are read only while they end inside the first 20 MiB.
    for (int steps = 0; steps < kMaxBoxes && !src.stopped() && offset + 8 <= kWholeReadLimit; ++steps) {
        if (!w.ensure(offset, 8))
            break;
        const uint32_t length = w.u32(offset, true);
        if (length < 8 || !isAnyType(w, offset + 4, types))
            break;
        offset += length;
        found = true;
    }
    // At least one listed box must follow, otherwise the file is refused.
    if (!found)
        return false;
    r.size = offset;
    return true;
}

bool parseMqv(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    // The file must open with a 24-byte ftyp box whose first compatible brand is "mqt ".
    static const uint8_t kFtyp24[8] = {0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
    if (!w.equals(0, kFtyp24, 8) || !isType(w, 16, "mqt "))
        return false;
    return walkWholeRead(src, w, 24, {"moov", "mdat", "prfl"}, r);
}

bool parseCameraMovie(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    // A fixed 196-byte header behind the ftyp box or the first atom's header.
    const uint64_t first = isType(w, 4, "ftyp") ? 248 : 200;
    return walkWholeRead(src, w, first, {"edts", "mdia", "trak", "free", "meta", "udta", "wide", "mdat"}, r);
}

} // namespace

bool RawFileSys::GetMp4Size(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    static constexpr RecogniserFamily kMp4{2, parseMp4};
    // The variant reaches parseMp4 through src.flag(); no exact-size flag is passed.
    return Recognise(*this, kMp4, out, drive, sector, nullptr, variant);
}

bool RawFileSys::GetQuickTimeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kQuickTime{2, parseQuickTime};
    // The caller's exact-size byte starts at 0 before recognition runs.
    if (exactSize)
        *exactSize = 0;
    return Recognise(*this, kQuickTime, out, drive, sector, exactSize);
}

bool RawFileSys::GetF4vSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kF4v{2, parseF4v};
    return Recognise(*this, kF4v, out, drive, sector);
}

bool RawFileSys::GetMqvSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMqv{2, parseMqv};
    return Recognise(*this, kMqv, out, drive, sector);
}

bool RawFileSys::GetMovSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMov{2, parseCameraMovie};
    return Recognise(*this, kMov, out, drive, sector);
}
