// Chunk and element video: AVI, DivX, ASF, RealMedia, Matroska, OGM, MXF.
//
// Every walk keeps its offset 64-bit, ends on a step that does not advance and is capped in
// steps, so lengths near 4 GiB or pointing backwards end it instead of looping.

#include "carving/RawFileSys.h"
#include "carving/recognisers/Recogniser.h"

#include <QLatin1String>

namespace {

constexpr int kMaxUnits = 1 << 20;   // chunks, objects or pages one walk looks at
constexpr int kMaxPackets = 1 << 26; // MXF packets: a long movie has several per frame

bool isAnyTag(const FollowingReader &w, uint64_t at, std::initializer_list<const char *> tags)
{
    for (const char *t : tags)
        if (w.equals(at, t, 4))
            return true;
    return false;
}

// AVI: RIFF chunks from byte 12, each its length + 8 long (no fill byte behind an odd length).
bool parseAvi(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "RIFF", 4) || !w.equals(8, "AVI ", 4))
        return false;
    const uint32_t width = w.u32(64, false);
    const uint32_t height = w.u32(68, false);
    uint64_t offset = 12;
    bool found = false;
    for (int steps = 0; steps < (1 << 20) && !src.stopped(); ++steps) {
        // A chunk that cannot be read ends the file unsized: the scan keeps nothing of it.
        if (!w.ensure(offset, 30))
            return false;
        if (isAnyTag(w, offset, {"LIST", "JUNK"})) {
            // Files of this encoder are not sized by their chunks.
            if (w.equals(offset + 20, "PotEncoder", 10))
                return false;
        } else if (!isAnyTag(w, offset, {"idx1", "DISP", "_PMX", "ULSC", "PrmA", "JUNQ"})) {
            break;
        }
        offset += uint64_t(w.u32(offset + 4, false)) + 8;
        found = true;
    }
    if (!found)
        return false;
    r.size = offset;
    r.titleStep = true;
    if (width > 0 && width < 10000 && height > 0 && height < 10000)
        r.titleText = QStringLiteral("(%1x%2)").arg(height).arg(width); // height first
    return true;
}

// DivX and Xvid: RIFF whose first stream handler names the codec; the index chunk ends the file.
bool parseDivx(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, "RIFF", 4) || !isAnyTag(w, 112, {"DIVX", "divx", "xvid"}))
        return false;
    uint64_t offset = 12;
    bool found = false;
    for (int steps = 0; steps < (1 << 20) && !src.stopped(); ++steps) {
        if (!w.ensure(offset, 8))
            return false;
        const uint64_t length = w.u32(offset + 4, false);
        if (w.equals(offset, "idx1", 4)) {
            r.size = offset + 8 + length;
            return true;
        }
        if (!isAnyTag(w, offset, {"LIST", "JUNK", "MTDA"}))
            break;
        offset += length + 8;
        found = true;
    }
    if (!found)
        return false;
    r.size = offset;
    return true;
}

// ASF: the header object, the data object behind it and the file size of the file properties;
// the number of codecs tells audio (one) from video files (variant 1 takes one, 0 the others).
constexpr uint8_t kAsfHeader[8] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
constexpr uint8_t kAsfData[8] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
constexpr uint8_t kAsfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kAsfCodecList[16] = {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                       0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr uint8_t kAsfContentDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint32_t kAsfReadSectors = 512;

// The low bytes of a UTF-16 text, up to its first NUL.
QString asfText(const ByteReader &b, size_t at, size_t length)
{
    QByteArray text;
    for (size_t i = 0; i < std::min<size_t>(length, 128); i += 2) {
        const uint8_t c = b.u8(at + i);
        if (c == 0)
            break;
        text.append(char(c));
    }
    return QString::fromLatin1(text);
}

bool parseAsf(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!w.equals(0, kAsfHeader, 8))
        return false;
    const uint64_t headerLength = w.u32(16, false);
    uint64_t total = headerLength;
    if (w.holds(headerLength, 20)) {
        if (w.equals(headerLength, kAsfData, 8))
            total += w.u32(headerLength + 16, false);
    } else {
        FollowingReader data = src.follow(kAsfReadSectors * src.sectorSize());
        if (!data.load(headerLength))
            return false;
        if (data.equals(headerLength, kAsfData, 8) && data.holds(headerLength, 20))
            total += data.u32(headerLength + 16, false);
    }
    if (src.stopped())
        return false;

    // The header's objects, looked for byte by byte in the first read, inside the header object:
    // behind it lie the packets, and behind the file other files (another ASF file's objects
    // would decide for this one).
    const ByteReader b = w.view().sub(0, size_t(std::min<uint64_t>(headerLength, w.size())));
    bool result = false;
    bool codecsJudged = false;
    for (size_t p = 8; b.has(p, 16) && !src.stopped();) {
        if (b.equals(p, kAsfFileProperties, 16)) {
            p += 40;
            if (!b.has(p, 4))
                break;
            r.size = std::max<uint64_t>(total, b.u32le(p));
            result = true;
        } else if (b.equals(p, kAsfCodecList, 16)) {
            p += 40;
            if (!b.has(p, 4))
                break;
            const bool oneCodec = b.u32le(p) == 1;
            result = src.flag() == 1 ? oneCodec : !oneCodec;
            codecsJudged = true;
        } else if (b.equals(p, kAsfContentDescription, 16)) {
            p += 24;
            if (!b.has(p, 4))
                break;
            // The title, or the author when the title is empty.
            size_t length = b.u16le(p);
            if (length == 0) {
                length = b.u16le(p + 2);
                if (length == 0)
                    break;
            }
            const size_t text = p + 10;
            if (!b.has(text, length))
                break;
            r.titleStep = true;
            r.titleName = asfText(b, text, length);
            // Writers put the description ahead of the codec list too: the codec count still
            // has to decide between the audio and the video type.
            if (result && codecsJudged)
                break;
            p = text;
        } else {
            ++p;
        }
    }
    return result;
}

// RealMedia: chunks with big-endian lengths up to the index, whose chain of next-index offsets
// ends the file; the play time of PROP and the creation date of a stream's properties make the
// title.
bool parseRealMedia(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t offset = 0;
    bool found = false;
    std::optional<uint64_t> size;
    QString duration;
    std::optional<QByteArray> date;
    for (int steps = 0; steps < kMaxUnits && !src.stopped() && !size; ++steps) {
        if (!w.load(offset) || !w.holds(offset, 8))
            break;
        const uint64_t length = w.u32(offset + 4, true);
        if (isAnyTag(w, offset, {"INDX", "RMMD"})) {
            found = true;
            const uint64_t next = w.holds(offset + 16, 4) ? w.u32(offset + 16, true) : 0;
            if (next == 0) {
                const uint64_t records = w.holds(offset + 10, 4) ? w.u32(offset + 10, true) : 0;
                size = offset + 20 + 14 * records;
            } else if (next > offset) {
                offset = next;
            } else if (next < offset) {
                size = offset + next;
            } else {
                break; // an index that names itself as the next one
            }
            continue;
        }
        if (w.equals(offset, "PROP", 4)) {
            if (w.holds(offset + 30, 4))
                duration = RawFileSys::FormatDuration(int(w.u32(offset + 30, true) / 1000));
        } else if (w.equals(offset, "MDPR", 4)) {
            // Property names followed by a 4-byte type, a 16-bit value length and the value.
            for (uint64_t q = offset + 4; q < offset + length && w.holds(q, 17); ++q) {
                uint64_t value = 0;
                if (w.equals(q, "Creation Date", 13))
                    value = q + 17;
                else if (w.equals(q, "Modification Date", 17))
                    value = q + 21;
                else
                    continue;
                if (!w.holds(value, 2))
                    continue;
                const uint64_t valueLength = std::min<uint64_t>(w.u16(value, true), 127);
                if (w.holds(value + 2, valueLength))
                    date = w.bytes(value + 2, valueLength);
            }
        } else if (!isAnyTag(w, offset, {".RMF", "CONT", "DATA"})) {
            break;
        }
        if (length == 0)
            break;
        offset += length;
    }
    if (!found)
        return false;
    r.size = size.value_or(offset);
    if (!duration.isEmpty() || date) {
        r.titleStep = true;
        if (!duration.isEmpty())
            r.titleName = QString(duration).replace(QLatin1Char(':'), QLatin1Char('-'));
        r.date = date;
    }
    return true;
}

// An EBML variable-length number at `at`: its length in bytes (0 when malformed) and value, with
// the reserved all-ones value (size unknown) as nullopt.
struct Vint
{
    int length = 0;
    std::optional<uint64_t> value;
};

Vint readVint(const FollowingReader &w, uint64_t at)
{
    Vint v;
    const uint8_t first = w.u8(at);
    if (first == 0 || !w.holds(at, 1))
        return v;
    v.length = __builtin_clz(unsigned(first)) - 23;
    uint64_t value = first & (0xFFu >> v.length);
    bool allOnes = value == (0xFFu >> v.length);
    for (int i = 1; i < v.length; ++i) {
        const uint8_t b = w.u8(at + uint64_t(i));
        value = (value << 8) | b;
        allOnes = allOnes && b == 0xFF;
    }
    if (!w.holds(at, uint64_t(v.length)))
        v.length = 0;
    else if (!allOnes)
        v.value = value;
    return v;
}

// Matroska and WebM: the Segment behind the EBML header gives the size.
bool parseMkv(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    static const uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
    static const uint8_t kSegment[4] = {0x18, 0x53, 0x80, 0x67};
    static const uint8_t kInfo[4] = {0x15, 0x49, 0xA9, 0x66};
    if (!w.equals(0, kEbml, 4))
        return false;
    uint64_t g = 0;
    if (w.equals(40, kSegment, 4)) {
        g = 40;
    } else if (w.equals(24, kSegment, 4)) {
        g = 24;
    } else {
        // Other writers (WebM's shorter document type) put the Segment elsewhere: right behind
        // the EBML header, whatever its length.
        const Vint header = readVint(w, 4);
        if (header.length == 0 || !header.value || *header.value > w.size())
            return false;
        g = 4 + uint64_t(header.length) + *header.value;
        if (!w.equals(g, kSegment, 4))
            return false;
    }
    const Vint length = readVint(w, g + 4);
    if (length.length == 0)
        r.size = g + 12 + w.u32(g + 8, true);
    else
        r.size = g + 4 + uint64_t(length.length) + length.value.value_or(0xFFFFFFFF);

    // The title: the 20 bytes in front of the Duration element of the segment information.
    if (!w.equals(g + 23, kInfo, 4))
        return true;
    uint64_t p = g + 23;
    const uint64_t n = w.u16(p + 7, true);
    if (!w.holds(0, g + n + 26)) {
        const uint64_t at = g + n + 26;
        if (!w.load(at))
            return true;
        p = at - at % src.sectorSize() + (g + n + 12) % src.sectorSize();
    }
    if (!w.equals(p, kInfo, 4) || src.stopped())
        return true;
    const uint64_t m = w.u8(p + 5);
    for (uint64_t q = p; q < p + m && w.holds(q, 2); ++q) {
        if (w.u8(q) == 0x44 && w.u8(q + 1) == 0x89 && q >= 20 && w.holds(q - 20, 20)) {
            r.titleStep = true;
            r.titleName = QString::fromLatin1(w.view().text(size_t(q - 20 - w.base()), 20));
        }
    }
    return true;
}

// Ogg video: the sum of the pages from a Theora, "video" or Skeleton start; the title and a date
// from the first Vorbis comment header of a Xiph encoder.
bool parseOgm(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    static const uint8_t kSerial[4] = {0x60, 0xAE, 0xA6, 0x46};
    if (!w.equals(29, "theora", 6) && !w.equals(29, "video", 5) && !w.equals(28, "fish", 4) &&
        !w.equals(14, kSerial, 4))
        return false;
    uint64_t pos = 0;
    int pages = 0;
    bool commentsRead = false;
    std::optional<QString> title;
    QByteArray date;
    for (; pages < kMaxUnits && !src.stopped(); ++pages) {
        if (!w.load(pos) || !w.equals(pos, "OggS", 4))
            break;
        const uint64_t segments = w.u8(pos + 26);
        uint64_t body = 0;
        for (uint64_t k = 0; k < segments; ++k)
            body += w.u8(pos + 27 + k); // a lacing value outside the read counts 0
        const uint64_t packet = pos + 27 + segments;
        if (!commentsRead && w.equals(packet + 1, "vorbis", 6) && w.equals(packet + 11, "Xiph", 4)) {
            commentsRead = true;
            const uint64_t vendorLength = w.u32(packet + 7, false);
            const uint64_t vendor = packet + 11;
            if (vendorLength >= 8 && w.holds(vendor, vendorLength)) {
                const QByteArray last = w.bytes(vendor + vendorLength - 8, 8);
                date = last.left(4) + ':' + last.mid(4, 2) + ':' + last.mid(6, 2);
            }
            uint64_t at = vendor + vendorLength;
            const uint64_t count = w.holds(at, 4) ? w.u32(at, false) : 0;
            at += 4;
            for (uint64_t k = 0; k < count && w.holds(at, 4); ++k) {
                const uint64_t length = w.u32(at, false);
                const uint64_t text = at + 4;
                if (w.equals(text, "title", 5) || w.equals(text, "TITLE", 5) || w.equals(text, "Title", 5)) {
                    const uint64_t taken = std::min<uint64_t>(length > 6 ? length - 6 : 0, 128);
                    if (w.holds(text + 6, taken))
                        title =
                            QString::fromLatin1(w.view().text(size_t(text + 6 - w.base()), size_t(taken)));
                    break;
                }
                at = text + length;
            }
        }
        pos += 27 + segments + body;
    }
    if (pages == 0)
        return false;
    r.size = pos;
    if (title || !date.isEmpty()) {
        r.titleStep = true;
        r.titleName = title;
        if (!date.isEmpty())
            r.date = date;
    }
    return true;
}

// MXF: key-length-value packets. The length is BER-coded: one byte below 0x80, else 0x80 + the
// number of length bytes that follow (writers use every form from 0x81 to 0x88).
std::optional<uint64_t> mxfPacketLength(const FollowingReader &w, uint64_t at)
{
    const uint8_t form = w.u8(at + 16);
    if (!w.holds(at + 16, 1))
        return std::nullopt;
    if (form < 0x80)
        return 17 + uint64_t(form);
    const int bytes = form & 0x7F;
    if (bytes == 0 || bytes > 8 || !w.holds(at + 17, uint64_t(bytes)))
        return std::nullopt;
    uint64_t length = 0;
    for (int i = 0; i < bytes; ++i)
        length = (length << 8) | w.u8(at + 17 + uint64_t(i));
    if (length > (uint64_t(1) << 48)) // past any medium: no packet is that long
        return std::nullopt;
    return 17 + uint64_t(bytes) + length;
}

bool parseMxf(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    static const uint8_t kFirstKey[8] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01};
    static const uint8_t kKeys[3][4] = {
        {0x06, 0x0E, 0x2B, 0x34}, {0x80, 0x53, 0x08, 0x00}, {0x96, 0x13, 0xB3, 0x8A}};
    if (!w.equals(0, kFirstKey, 8))
        return false;
    const std::optional<uint64_t> first = mxfPacketLength(w, 0);
    if (!first)
        return false;
    bool known = false;
    const uint64_t medium = src.bytesAfterHit(&known);
    FollowingReader walk = src.follow(4 * src.sectorSize());
    uint64_t offset = *first;
    bool found = false;
    for (int steps = 0; steps < kMaxPackets && !src.stopped(); ++steps) {
        if (!walk.ensure(offset, 25)) {
            // A file that ends with the medium is walked to its end; any other failed read
            // leaves the file unsized.
            if (known && offset >= medium)
                break;
            return false;
        }
        if (!walk.equals(offset, kKeys[0], 4) && !walk.equals(offset, kKeys[1], 4) &&
            !walk.equals(offset, kKeys[2], 4))
            break;
        const std::optional<uint64_t> length = mxfPacketLength(walk, offset);
        if (!length)
            break;
        found = true;
        offset += *length;
    }
    if (!found)
        return false;
    r.size = offset;
    r.exactSize = true;
    return true;
}

} // namespace

bool RawFileSys::GetAviSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kAvi{2, parseAvi};
    return Recognise(*this, kAvi, out, drive, sector);
}

bool RawFileSys::GetDivxSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kDivx{2, parseDivx};
    return Recognise(*this, kDivx, out, drive, sector);
}

bool RawFileSys::GetAsfSize(DosDir *out, uint8_t drive, uint64_t sector, int variant)
{
    static constexpr RecogniserFamily kAsf{kAsfReadSectors, parseAsf};
    return Recognise(*this, kAsf, out, drive, sector, nullptr, variant);
}

bool RawFileSys::GetRealMediaSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kRealMedia{2, parseRealMedia};
    return Recognise(*this, kRealMedia, out, drive, sector);
}

bool RawFileSys::GetMkvSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMkv{2, parseMkv};
    return Recognise(*this, kMkv, out, drive, sector);
}

bool RawFileSys::GetOgmSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kOgm{2, parseOgm};
    return Recognise(*this, kOgm, out, drive, sector);
}

bool RawFileSys::GetMxfSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kMxf{2, parseMxf};
    return Recognise(*this, kMxf, out, drive, sector, exactSize);
}
