// Plain TIFF files, and the date step and picture-size suffix of every photo recogniser.
//
// TIFF header and directories (offsets from the file's first byte, numbers in the header's order):
//   0  "II*\0" (little-endian) or "MM\0*" (big-endian)     4  u32 offset of IFD0
//   IFD: u16 entry count n, n entries of 12 bytes, u32 offset of the next IFD (0 for the last)
//   entry: u16 tag, u16 type, u32 count, u32 value or offset of the value data
//
// The walk keeps to a two-sector window per directory and uses a field only when it lies wholly
// inside it; the directory chain must rise and is capped, so a file pointing back at itself ends.
// The size is never below the end of the furthest structure the walked directories point at (the
// directories, values stored outside their entries, first and last strip), which is where the
// files of libtiff, ImageMagick and exiftool end.

#include "carving/RawFileSys.h"

#include "media/DateTime.h"
#include "media/GlobalApp.h"
#include "carving/recognisers/ImageReading.h"
#include "carving/recognisers/Recogniser.h"

#include <QDateTime>
#include <QLocale>

#include <cstring>

using namespace image_reading;

namespace {

// A chain longer than this is a loop or garbage, not a multi-page file.
constexpr int kMaxDirectories = 4096;

enum : uint16_t
{
    TagImageWidth = 256,
    TagImageLength = 257,
    TagDocumentName = 269,
    TagModel = 272,
    TagStripOffsets = 273,
    TagStripByteCounts = 279,
    TagDateTime = 306,
    TagSubIfds = 330,
    TagIptcNaa = 33723,
    TagExifIfd = 34665,
    TagDngVersion = 50706,
};

bool isJpegStart(const ByteReader &bytes, size_t at)
{
    if (bytes.u8(at) != 0xFF || bytes.u8(at + 1) != 0xD8 || bytes.u8(at + 2) != 0xFF)
        return false;
    switch (bytes.u8(at + 3)) {
    case 0xE0:
    case 0xFE:
    case 0xE2:
    case 0xEC:
    case 0xED:
    case 0xEE:
        return true;
    default:
        return false;
    }
}

// One walk of a TIFF file's directory chain from IFD0.
class TiffWalk
{
public:
    TiffWalk(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
        : m_src(src)
        , m_window(window)
        , m_values(src.follow(window.size()))
        , m_r(r)
        , m_ss(src.sectorSize())
        , m_W(window.size())
    {
    }

    bool run()
    {
        const ByteReader first = m_window.view();
        if (first.equals(0, "II*\0", 4))
            m_be = false;
        else if (first.equals(0, "MM\0*", 4))
            m_be = true;
        else
            return false;
        m_ifd0 = fields().u32(4, m_be);
        if (!enterDirectory(m_ifd0))
            return false;
        // Raw and DNG files belong to their own recognisers.
        if (!m_src.stopped() && isCameraRaw())
            return false;
        if (m_src.stopped())
            return false;

        bool known = false;
        const uint64_t after = m_src.bytesAfterHit(&known);
        m_room = known ? after : UINT32_MAX;
        m_r.titleStep = true;
        walkDirectories();
        addExifExtent();
        if (!m_walkFailed && (m_size != 0 || m_extent != 0) && m_size < m_extent)
            m_size = m_extent;
        return finish();
    }

private:
    ByteReader fields() const { return strictFields(m_window.view()); }

    // Loads the directory at file offset `offset` into the window.
    bool enterDirectory(uint64_t offset)
    {
        if (!m_window.load(offset))
            return false;
        m_ifdOffset = offset;
        m_p = offset % m_ss;
        m_n = int16_t(fields().u16(size_t(m_p), m_be));
        m_e = int64_t(m_p) + 12 * m_n;
        return true;
    }

    // Pre-scan of IFD0 for the tags of camera raws (an IPTC block makes it a plain TIFF again).
    bool isCameraRaw()
    {
        const ByteReader dir = fields();
        bool rawCamera = false;
        for (int64_t k = 0; k < m_n; ++k) {
            const uint64_t t = m_p + 2 + 12 * uint64_t(k);
            if (!dir.has(size_t(t), 2))
                break;
            const uint16_t tag = dir.u16(size_t(t), m_be);
            if (tag == TagSubIfds || tag == TagDngVersion)
                rawCamera = true;
            else if (tag == TagExifIfd)
                m_exifOffset = dir.u32(size_t(t + 8), m_be);
            else if (tag == TagIptcNaa)
                rawCamera = false;
        }
        return rawCamera;
    }

    // Every entry of the window from the directory on (the walk reads on to the window's end,
    // whatever the count says); StripByteCounts closes a directory and follows its link.
    void walkDirectories()
    {
        uint64_t q = m_p + 2;
        while (q + 2 < m_W) {
            const ByteReader dir = fields();
            const uint16_t tag = dir.u16(size_t(q), m_be);
            if (tag == TagImageWidth && !m_seenWidth) {
                m_seenWidth = true;
                m_r.width = int16_t(dir.u16(size_t(q + 8), m_be));
            } else if (tag == TagImageLength && !m_seenHeight) {
                m_seenHeight = true;
                m_r.height = int16_t(dir.u16(size_t(q + 8), m_be));
            } else if ((tag == TagDocumentName && !m_seenDoc) || (tag == TagDateTime && !m_seenDate) ||
                       (tag == TagModel && !m_seenModel)) {
                if (!readTextEntry(tag, q)) {
                    m_walkFailed = true;
                    return;
                }
            } else if (tag == TagStripOffsets) {
                m_soType = dir.u16(size_t(q + 2), m_be);
                m_soCount = dir.u32(size_t(q + 4), m_be);
                m_soValue = dir.u32(size_t(q + 8), m_be);
            } else if (tag == TagStripByteCounts) {
                m_sbcType = dir.u16(size_t(q + 2), m_be);
                m_sbcCount = dir.u32(size_t(q + 4), m_be);
                m_sbcValue = dir.u32(size_t(q + 8), m_be);
                if (!nextDirectory())
                    return;
                q = m_p + 2;
                if (m_src.stopped())
                    return;
                continue;
            }
            q += 12;
            if (m_src.stopped())
                return;
        }
    }

    // DocumentName, DateTime or Model of the entry at window position q. False when the value's
    // sectors could not be read.
    bool readTextEntry(uint16_t tag, uint64_t q)
    {
        const ByteReader dir = fields();
        const uint64_t length =
            uint64_t(TiffTypeSize(dir.u16(size_t(q + 2), m_be))) * dir.u32(size_t(q + 4), m_be);
        const uint32_t v = dir.u32(size_t(q + 8), m_be);
        if (!m_values.load(v))
            return false;
        if (length >= m_W)
            return true;
        const ByteReader values = m_values.view();
        const size_t at = v % m_ss;
        const QByteArray text =
            strictFields(values).has(at, size_t(length)) ? values.text(at, size_t(length)) : QByteArray();
        if (tag == TagDocumentName) {
            m_seenDoc = true;
            if (text.startsWith("NEW")) {
                QString name = QString::fromLatin1(text);
                name.remove(QStringLiteral(".tiff"), Qt::CaseSensitive);
                m_r.titleName = name;
            }
        } else if (tag == TagDateTime) {
            m_seenDate = true;
            m_r.date = text;
        } else {
            m_seenModel = true;
            m_model = text;
        }
        return true;
    }

    // At the end of a directory: its extents, then its link. False when the walk ends here.
    bool nextDirectory()
    {
        // A count of 0 or less leaves no last entry to read.
        if (m_n <= 0 || m_e + 6 >= int64_t(m_W)) {
            m_walkFailed = true;
            return false;
        }
        const ByteReader dir = fields();
        lastType(dir, uint64_t(m_e), m_be, m_lastValue, m_lastLength);
        addDirectoryExtent(dir, m_p, m_n, m_ifdOffset);
        addStripExtent();
        const uint32_t next = dir.u32(size_t(m_e + 2), m_be);
        // A link that does not move forward (or a chain past the cap) is taken as the end.
        if (next == 0 || (next >= m_ifd0 && next <= m_ifdOffset) || m_directories >= kMaxDirectories) {
            if (!sizeAtLastDirectory())
                m_walkFailed = true;
            return false;
        }
        if (next < m_ifd0) {
            m_size = uint64_t(m_lastValue) + m_lastLength;
            return false;
        }
        if (!enterDirectory(next)) {
            m_walkFailed = true;
            return false;
        }
        ++m_directories;
        return true;
    }

    // Where the structures of the walked directories end: each directory, every value stored
    // outside its entry, the first and last strip. A file's last bytes are one of these, so the
    // size is never taken below it; anything ending past the medium is not counted.
    void reach(uint64_t end)
    {
        if (end <= m_room && end <= UINT32_MAX && end > m_extent)
            m_extent = end;
    }
    void addDirectoryExtent(const ByteReader &dir, uint64_t at, int64_t count, uint64_t offset)
    {
        reach(offset + 2 + 12 * uint64_t(count) + 4);
        for (int64_t k = 0; k < count; ++k) {
            const uint64_t entry = at + 2 + 12 * uint64_t(k);
            if (!dir.has(size_t(entry), 12))
                break;
            const uint64_t length =
                uint64_t(TiffTypeSize(dir.u16(size_t(entry + 2), m_be))) * dir.u32(size_t(entry + 4), m_be);
            if (length > 4)
                reach(uint64_t(dir.u32(size_t(entry + 8), m_be)) + length);
        }
    }
    void addStripExtent()
    {
        uint64_t firstOffset = 0, firstCount = 0, lastOffset = 0, lastCount = 0;
        if (StripElement(m_src, m_soValue, m_soCount, m_soType, m_be, 0, firstOffset) &&
            StripElement(m_src, m_sbcValue, m_sbcCount, m_sbcType, m_be, 0, firstCount))
            reach(firstOffset + firstCount);
        if (m_soCount >= 2 && m_sbcCount >= 2 &&
            StripElement(m_src, m_soValue, m_soCount, m_soType, m_be, m_soCount - 1, lastOffset) &&
            StripElement(m_src, m_sbcValue, m_sbcCount, m_sbcType, m_be, m_sbcCount - 1, lastCount))
            reach(lastOffset + lastCount);
    }
    // The EXIF directory's own values may reach further than its start.
    void addExifExtent()
    {
        if (m_walkFailed || m_size == 0 || m_exifOffset == 0 || m_src.stopped())
            return;
        FollowingReader exif = m_src.follow(uint32_t(m_W));
        if (!exif.load(m_exifOffset))
            return;
        const ByteReader dir = strictFields(exif.view());
        const uint64_t at = m_exifOffset % m_ss;
        const int64_t count = int16_t(dir.u16(size_t(at), m_be));
        if (count > 0)
            addDirectoryExtent(dir, at, count, m_exifOffset);
    }

    // Sizing at the last directory (link 0): when the last entry's data lies behind the image
    // data and IFD0 (a Photoshop resource block, say) it may hold a JPEG thumbnail. False when
    // its sectors could not be read.
    bool sizeAtLastDirectory()
    {
        if (!(m_lastValue > m_sbcValue && m_lastValue > m_soValue && m_lastValue > m_ifd0))
            return true;
        m_size = uint64_t(m_lastValue) + m_lastLength;
        if (m_exifOffset > m_size)
            m_size = uint64_t(m_exifOffset) + 4;
        const uint64_t j = m_lastValue % m_ss;
        const uint64_t readSize = roundUp(j + m_lastLength, m_ss);
        if (readSize == 0 || readSize > kMaxRecogniserRead)
            return true; // too large to hold: no search, the size stands
        FollowingReader block = m_src.follow(uint32_t(readSize));
        if (!block.load(m_lastValue))
            return false;
        const ByteReader data = block.view();
        // The first start met fixes where the length counts from; a later start moves the offset.
        std::optional<uint64_t> firstStart;
        for (std::optional<size_t> i = data.findByte(0xFF, size_t(j)); i && *i + 4 < readSize;
             i = data.findByte(0xFF, *i + 1)) {
            if (m_src.stopped())
                break;
            if (isJpegStart(data, *i)) {
                m_r.preview1Offset = m_lastValue + (*i - j);
                if (!firstStart)
                    firstStart = *i;
            } else if (data.u8(*i + 1) == 0xD9) {
                if (firstStart)
                    m_r.preview1Length = uint32_t(*i - *firstStart + 2);
                break;
            }
        }
        return true;
    }

    bool finish()
    {
        if (m_seenModel)
            m_r.titleText = QString::fromLatin1(m_model);
        // A classic TIFF addresses 32 bits; anything larger is garbage.
        if (m_size > UINT32_MAX)
            m_size = 0;
        m_r.size = m_size;
        if (m_r.preview1Offset == 0)
            m_r.preview1Length = uint32_t(m_size);
        return m_size != 0;
    }

    RecogniserSource &m_src;
    FollowingReader &m_window; // the directory being walked
    FollowingReader m_values;  // values stored outside their entries
    RecognitionResult &m_r;
    const uint32_t m_ss;
    const uint64_t m_W;

    bool m_be = false;
    uint32_t m_ifd0 = 0;
    uint64_t m_ifdOffset = 0;
    uint64_t m_p = 0; // window position of the directory
    int64_t m_n = 0;  // its entry count, as stored (signed)
    int64_t m_e = 0;  // window position of its link: p + 12 n
    int m_directories = 1;
    uint32_t m_exifOffset = 0;

    bool m_seenWidth = false, m_seenHeight = false, m_seenDoc = false, m_seenDate = false,
         m_seenModel = false;
    QByteArray m_model;
    uint32_t m_soValue = 0, m_soCount = 0, m_sbcValue = 0, m_sbcCount = 0;
    uint16_t m_soType = 0, m_sbcType = 0;
    uint32_t m_lastValue = 0;
    uint64_t m_lastLength = 0;
    uint64_t m_size = 0;
    bool m_walkFailed = false; // a failed read or a directory without room for its link: no strip check
    uint64_t m_room = 0;
    uint64_t m_extent = 0;
};

bool parseTiff(RecogniserSource &src, FollowingReader &window, RecognitionResult &r)
{
    return TiffWalk(src, window, r).run();
}

} // namespace

void RawFileSys::StoreDateText(DosDir *out, const char *dateBytes, size_t length, bool textWhenInvalid)
{
    // The date string up to its first NUL, from at most its first 32 bytes, without ':', ' ', '-'.
    QByteArray digits;
    const size_t limit = std::min<size_t>(length, 32);
    for (size_t i = 0; dateBytes && i < limit && dateBytes[i] != '\0'; ++i) {
        const char ch = dateBytes[i];
        if (ch == ':' || ch == ' ' || ch == '-')
            continue;
        if (digits.size() < 31)
            digits.append(ch);
    }
    if (out)
        out->pDateText = DosDirDateText(digits);

    SystemTime time;
    ParseDateTimeText(time, QString::fromLatin1(digits));
    const QString calendar =
        QString::asprintf("%.2d%.2d%d %.2d%.2d%.2d", int(time.wMonth), int(time.wDay), int(time.wYear),
                          int(time.wHour), int(time.wMinute), int(time.wSecond));
    const QDateTime when = QDateTime::fromString(calendar, QStringLiteral("MMddyyyy' 'hhmmss"));
    QString shown;
    if (when.isValid())
        shown = QLocale(QLocale::English).toString(when, QStringLiteral("MMM dd, yyyy hh:mm AP"));
    else if (textWhenInvalid && dateBytes)
        shown = QString::fromLatin1(dateBytes, qsizetype(strnlen(dateBytes, std::min<size_t>(length, 32))));
    QString &title = GlobalApp::g_strFileTitle;
    title += QLatin1Char('(') + shown + QLatin1Char(')');
    title.replace(QLatin1Char(':'), QLatin1Char('-'));
}

void RawFileSys::AppendPictureSize(int64_t width, int64_t height)
{
    if (width > 0 && width < 10000 && height > 0 && height < 10000)
        GlobalApp::g_strFileTitle += QStringLiteral("(%1x%2)").arg(width).arg(height);
}

bool RawFileSys::GetTiffSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kTiff{2, parseTiff};
    return Recognise(*this, kTiff, out, drive, sector);
}
