#pragma once

// The frame the TIFF-based camera raw recognisers share (RecTiffRaw.cpp, RecDngRaw.cpp,
// RecPefNrwErfPanasonicRaw.cpp, RecSonyKodakRaw.cpp): a window of whole sectors per directory, a
// directory walked from its first entry over its entry count, Make and Model gathered into a
// 128-byte "Make Model" text, the DateTime bytes and the DNGVersion mark, and the final step that
// fills the result.

#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"

#include <algorithm>
#include <cstring>

namespace tiff_raw {

using image_reading::TiffTypeSize;

enum : uint16_t
{
    TagImageWidth = 256,
    TagImageLength = 257,
    TagCompression = 259,
    TagImageDescription = 270,
    TagMake = 271,
    TagModel = 272,
    TagStripOffsets = 273,
    TagStripByteCounts = 279,
    TagXResolution = 282,
    TagDateTime = 306,
    TagTileByteCounts = 325,
    TagSubIfds = 330,
    TagJpegOffset = 513,
    TagJpegLength = 514,
    TagXmp = 700,
    TagExifIfd = 34665,
    TagDateTimeOriginal = 36867,
    TagMakerNote = 37500,
    TagPixelXDimension = 40962,
    TagPixelYDimension = 40963,
    TagDngVersion = 50706,
    TagLinearizationTable = 50712,
    TagBlackLevel = 50714,
    TagDefaultCropSize = 50720,
    TagDngPrivateData = 50740,
    TagNewSubfileType = 254,
};

constexpr uint32_t kWindowSectors = 3;
constexpr size_t kTextSize = 128;
// The most date bytes taken from a file (the date text holds 31 characters).
constexpr uint64_t kMaxDateBytes = 32;

struct IfdEntry
{
    uint64_t at; // file offset of the entry
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
    uint64_t length() const { return uint64_t(TiffTypeSize(type)) * count; }
};

enum class Step
{
    Next,
    Stop
};

// The working state of one call of a family member.
class RawFrame
{
public:
    RawFrame(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
        : src(src)
        , w(window)
        , r(r)
    {
    }

    RecogniserSource &src;
    FollowingReader &w;
    RecognitionResult &r;
    bool be = false;
    char text[kTextSize] = {};
    uint64_t textLength = 0;
    bool textSeen = false;
    std::optional<QByteArray> date;
    bool dng = false;

    // Reads the window at the sector of the directory at file offset `dir` and walks it over its
    // entry count (signed; a count below 1 walks nothing), stopping at the first entry that
    // leaves the window; `visit` may stop the walk. False when the window could not be read.
    template<class Visit> bool walk(uint64_t dir, Visit visit)
    {
        if (!w.load(dir))
            return false;
        const int16_t n = int16_t(w.u16(dir, be));
        for (int64_t k = 0; k < n; ++k) {
            if (src.stopped())
                break;
            const uint64_t at = dir + 2 + 12 * uint64_t(k);
            if (!w.holds(at, 12))
                break;
            if (visit(entryAt(at)) == Step::Stop)
                break;
        }
        return true;
    }

    // Walks the directory at `dir` in the window as it is loaded, over its unsigned entry count:
    // an entry is visited while its tag lies in the window, and a field of it that does not
    // reads as 0.
    template<class Visit> void walkLoaded(uint64_t dir, uint32_t n, Visit visit)
    {
        for (uint64_t k = 0; k < n; ++k) {
            if (src.stopped())
                break;
            const uint64_t at = dir + 2 + 12 * k;
            if (!w.holds(at, 2))
                break;
            if (visit(entryAt(at)) == Step::Stop)
                break;
        }
    }

    IfdEntry entryAt(uint64_t at) const
    {
        return IfdEntry{at, w.u16(at, be), w.u16(at + 2, be), w.u32(at + 4, be), w.u32(at + 8, be)};
    }

    // The next-directory link of the directory at `dir` (0 when it lies outside the window).
    uint64_t nextLink(uint64_t dir)
    {
        const int16_t n = int16_t(w.u16(dir, be));
        if (n < 0)
            return 0;
        return w.u32(dir + 2 + 12 * uint64_t(n), be);
    }

    // The value bytes of an entry: inside the entry when they fit there, else at its offset
    // when the window holds them all; empty otherwise.
    QByteArray valueBytes(const IfdEntry &e) const
    {
        const uint64_t length = e.length();
        if (length <= 4)
            return w.bytes(e.at + 8, length);
        return w.bytes(e.value, length);
    }

    // The first camera text (Make; another tag for some makers) of `length` bytes: all but its
    // last byte, then a blank. The text length becomes `length` even when nothing was copied.
    void firstText(uint64_t length, const QByteArray &bytes)
    {
        textSeen = true;
        if (length >= 1 && length - 1 < kTextSize) {
            const size_t take = size_t(std::min<qsizetype>(qsizetype(length - 1), bytes.size()));
            std::memcpy(text, bytes.constData(), take);
            text[length - 1] = ' ';
        }
        textLength = length;
    }
    // The Model text: all its bytes at the text length, when they fit.
    void modelText(uint64_t length, const QByteArray &bytes)
    {
        textSeen = true;
        if (textLength + length < kTextSize && bytes.size() == qsizetype(length))
            std::memcpy(text + textLength, bytes.constData(), size_t(length));
        textLength = std::min<uint64_t>(textLength + length, UINT32_MAX);
    }
    // The date bytes: the value when it was read whole, else zeros of its length (at most
    // kMaxDateBytes either way).
    void dateValue(uint64_t length, const QByteArray &bytes)
    {
        const qsizetype take = qsizetype(std::min(length, kMaxDateBytes));
        date = bytes.size() == qsizetype(length) ? bytes.left(take) : QByteArray(take, '\0');
    }

    // Make, Model, DateTime and DNGVersion, the tags every member takes from IFD0. `values`
    // reads a value that the window does not hold (empty when the member has no second look).
    template<class Values> void sharedTag(const IfdEntry &e, Values values)
    {
        if (e.tag != TagMake && e.tag != TagModel && e.tag != TagDateTime) {
            if (e.tag == TagDngVersion)
                dng = true;
            return;
        }
        const uint64_t length = e.length();
        QByteArray bytes = valueBytes(e);
        if (bytes.isEmpty() && length != 0)
            bytes = values(e);
        if (e.tag == TagDateTime) {
            date = bytes.size() == qsizetype(length) ? bytes : QByteArray();
            return;
        }
        if (e.tag == TagMake)
            firstText(length, bytes);
        else
            modelText(length, bytes);
    }

    // The title text up to its first NUL.
    QString titleText() const
    {
        const size_t limit = size_t(std::min<uint64_t>(textLength, kTextSize));
        return QString::fromLatin1(text, qsizetype(strnlen(text, limit)));
    }
    bool textBegins(const char *prefix) const { return std::memcmp(text, prefix, std::strlen(prefix)) == 0; }

    // The u32 at file offset `at`, read through the medium; false when it cannot be read.
    bool readU32(uint64_t at, uint64_t &out) const
    {
        uint8_t bytes[4] = {};
        out = 0;
        if (src.readBytes(at, bytes, 4) < 4)
            return false;
        out = ByteReader(bytes, 4).u32(0, be);
        return true;
    }

    // `length` bytes at file offset `at`, read through the medium (short when they cannot be).
    QByteArray readAt(uint64_t at, uint32_t length) const
    {
        QByteArray bytes(qsizetype(length), '\0');
        const int64_t got = src.readBytes(at, bytes.data(), length);
        bytes.resize(qsizetype(std::max<int64_t>(got, 0)));
        return bytes;
    }

    // The shared final step of an accepted hit.
    bool finish(uint64_t size, int64_t width, int64_t height)
    {
        r.titleStep = true;
        r.date = date;
        if (textSeen)
            r.titleText = titleText();
        r.width = width;
        r.height = height;
        r.size = size;
        if (r.preview1Offset == 0)
            r.preview1Length = uint32_t(size);
        return true;
    }
};

inline QByteArray noSecondLook(const IfdEntry &)
{
    return QByteArray();
}

// ---- The members that read their texts at the values' offsets (DNG, PEF, NRW, ERF, Panasonic) --

// Which rule of the tail gives preview picture 1 the file's size.
enum class WholeFile
{
    WhenNoOffset, // DNG, Panasonic: preview 1 has no offset
    WhenNoLength, // PEF, NRW, ERF: preview 1 has no length
};

inline bool tail(RawFrame &f, uint64_t size, int64_t width, int64_t height, WholeFile rule,
                 bool clearTitle = true)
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

inline bool byteOrder(const FollowingReader &window, bool &be)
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
inline bool cameraText(RawFrame &f, const IfdEntry &e, uint16_t firstTag, uint64_t length,
                       const QByteArray &bytes)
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
inline void limitedText(RawFrame &f, const IfdEntry &e, uint16_t firstTag)
{
    if (e.tag != firstTag && e.tag != TagModel && e.tag != TagDateTime)
        return;
    const uint64_t length = e.length();
    if (length >= f.w.size() || e.value >= f.w.size())
        return;
    cameraText(f, e, firstTag, length, f.w.bytes(e.value, length));
}

} // namespace tiff_raw
