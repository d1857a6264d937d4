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

#include "media/RawFileSys.h"

#include "media/DateTime.h"
#include "media/GlobalApp.h"
#include "media/recognisers/ImageReading.h"

#include <QDateTime>
#include <QLocale>

#include <cstring>
#include <vector>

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

bool isJpegStart(const uint8_t *p)
{
    if (p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF)
        return false;
    switch (p[3]) {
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

} // namespace

void RawFileSys::StoreDateText(DosDir *out, const char *dateBytes, size_t length)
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
    const QString shown =
        when.isValid() ? QLocale(QLocale::English).toString(when, QStringLiteral("MMM dd, yyyy hh:mm AP"))
                       : QString();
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
    *out = DosDir{};
    const uint32_t ss = m_nSectorSize;
    const uint32_t W = 2 * ss;
    std::vector<uint8_t> window(W);
    if (!ReadSectors(drive, sector, window.data(), W))
        return false;
    Window win{window.data(), W};

    uint8_t be;
    if (std::memcmp(window.data(), "II*\0", 4) == 0)
        be = 0;
    else if (std::memcmp(window.data(), "MM\0*", 4) == 0)
        be = 1;
    else
        return false;

    const uint32_t ifd0 = win.u32(4, be);
    if (!ReadSectors(drive, sector + ifd0 / ss, window.data(), W))
        return false;
    int64_t p = ifd0 % ss;
    int64_t n = int16_t(win.u16(p, be));
    int64_t e = p + 12 * n;
    uint64_t ifdOffset = ifd0;

    // Pre-scan of IFD0: raw and DNG files belong to their own recognisers.
    bool rawCamera = false;
    uint32_t exifOffset = 0;
    if (!theApp.g_bStop) {
        for (int64_t k = 0; k < n; ++k) {
            const int64_t t = p + 2 + 12 * k;
            if (!win.inside(t, 2))
                break;
            const uint16_t tag = win.u16(t, be);
            if (tag == TagSubIfds || tag == TagDngVersion)
                rawCamera = true;
            else if (tag == TagExifIfd)
                exifOffset = win.u32(t + 8, be);
            else if (tag == TagIptcNaa)
                rawCamera = false;
        }
    }
    if (rawCamera)
        return false;

    if (theApp.g_bStop) {
        out->nSize = 0;
        return false;
    }

    bool result = true;
    int64_t width = 0, height = 0;
    bool seenWidth = false, seenHeight = false, seenDoc = false, seenDate = false, seenModel = false;
    uint32_t soValue = 0, soCount = 0, sbcValue = 0, sbcCount = 0;
    uint16_t soType = 0, sbcType = 0;
    uint32_t lastValue = 0;
    uint64_t lastLength = 0;
    uint64_t size = 0;
    QByteArray dateBytes;
    bool haveDate = false;
    QByteArray modelText;
    bool haveModel = false;
    bool walkFailed = false; // a failed read or a directory without room for its link: no strip check
    int directories = 1;

    // Where the structures of the walked directories end: each directory, every value stored
    // outside its entry, the first and last strip. A file's last bytes are one of these, so the
    // size is never taken below it; anything ending past the medium is not counted.
    const uint64_t medium = MediumBytes(drive);
    const uint64_t hitByte = sector * uint64_t(ss);
    const uint64_t room = medium > hitByte ? medium - hitByte : (medium ? 0 : UINT32_MAX);
    uint64_t extent = 0;
    auto reach = [&](uint64_t end) {
        if (end <= room && end <= UINT32_MAX && end > extent)
            extent = end;
    };
    auto directoryExtent = [&](const Window &dir, int64_t at, int64_t count, uint64_t offset) {
        reach(offset + 2 + 12 * uint64_t(count) + 4);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t entry = at + 2 + 12 * k;
            if (!dir.inside(entry, 12))
                break;
            const uint64_t length = uint64_t(TiffTypeSize(dir.u16(entry + 2, be))) * dir.u32(entry + 4, be);
            if (length > 4)
                reach(uint64_t(dir.u32(entry + 8, be)) + length);
        }
    };
    auto stripExtent = [&]() {
        uint64_t firstOffset = 0, firstCount = 0, lastOffset = 0, lastCount = 0;
        if (StripElement(*this, drive, sector, soValue, soCount, soType, be, 0, firstOffset) &&
            StripElement(*this, drive, sector, sbcValue, sbcCount, sbcType, be, 0, firstCount))
            reach(firstOffset + firstCount);
        if (soCount >= 2 && sbcCount >= 2 &&
            StripElement(*this, drive, sector, soValue, soCount, soType, be, soCount - 1, lastOffset) &&
            StripElement(*this, drive, sector, sbcValue, sbcCount, sbcType, be, sbcCount - 1, lastCount))
            reach(lastOffset + lastCount);
    };

    // Sizing at the last directory (link 0): when the last entry's data lies behind the image
    // data and IFD0 (a Photoshop resource block, say) it may hold a JPEG thumbnail.
    auto sizeAtLastDirectory = [&]() {
        if (!(lastValue > sbcValue && lastValue > soValue && lastValue > ifd0))
            return true;
        size = uint64_t(lastValue) + lastLength;
        if (exifOffset > size)
            size = uint64_t(exifOffset) + 4;
        const uint64_t j = lastValue % ss;
        const uint64_t R = roundUp(j + lastLength, ss);
        if (R == 0 || R > kMaxRecogniserRead)
            return true; // too large to hold: no search, the size stands
        std::vector<uint8_t> data(R);
        if (!ReadSectors(drive, sector + lastValue / ss, data.data(), uint32_t(R)))
            return false;
        bool offsetSet = false;
        uint64_t counter = 0;
        for (uint64_t i = j; !theApp.g_bStop && i + 4 < R; ++i) {
            if (isJpegStart(&data[i])) {
                out->nEmbedded1Offset = lastValue + (i - j);
                offsetSet = true;
            } else if (data[i] == 0xFF && data[i + 1] == 0xD9) {
                if (offsetSet)
                    out->dwEmbedded1Length = uint32_t(counter + 2);
                break;
            }
            if (offsetSet)
                ++counter;
        }
        return true;
    };

    std::vector<uint8_t> valueWindow(W);
    int64_t q = p + 2;
    bool walking = true;
    while (walking && q >= 0 && q + 2 < int64_t(W)) {
        const uint16_t tag = win.u16(q, be);
        if (tag == TagImageWidth && !seenWidth) {
            seenWidth = true;
            width = int16_t(win.u16(q + 8, be));
        } else if (tag == TagImageLength && !seenHeight) {
            seenHeight = true;
            height = int16_t(win.u16(q + 8, be));
        } else if ((tag == TagDocumentName && !seenDoc) || (tag == TagDateTime && !seenDate) ||
                   (tag == TagModel && !seenModel)) {
            const uint64_t length = uint64_t(TiffTypeSize(win.u16(q + 2, be))) * win.u32(q + 4, be);
            const uint32_t v = win.u32(q + 8, be);
            if (!ReadSectors(drive, sector + v / ss, valueWindow.data(), W)) {
                walkFailed = true;
                break;
            }
            if (length < W) {
                QByteArray text(qsizetype(length), '\0');
                if ((v % ss) + length < W)
                    std::memcpy(text.data(), valueWindow.data() + v % ss, length);
                if (tag == TagDocumentName) {
                    seenDoc = true;
                    if (text.startsWith("NEW")) {
                        QString name = QString::fromLatin1(
                            text.constData(), qsizetype(qstrnlen(text.constData(), uint(length))));
                        name.remove(QStringLiteral(".tiff"), Qt::CaseSensitive);
                        GlobalApp::g_strFileTitle = name;
                    }
                } else if (tag == TagDateTime) {
                    seenDate = true;
                    dateBytes = text;
                    haveDate = true;
                } else {
                    seenModel = true;
                    modelText = text;
                    haveModel = true;
                }
            }
        } else if (tag == TagStripOffsets) {
            soType = win.u16(q + 2, be);
            soCount = win.u32(q + 4, be);
            soValue = win.u32(q + 8, be);
        } else if (tag == TagStripByteCounts) {
            sbcType = win.u16(q + 2, be);
            sbcCount = win.u32(q + 4, be);
            sbcValue = win.u32(q + 8, be);

            // End of this directory. A count of 0 or less leaves no last entry to read.
            if (n <= 0 || e + 6 >= int64_t(W)) {
                walkFailed = true;
                break;
            }
            lastType(win, e, be, lastValue, lastLength);
            directoryExtent(win, p, n, ifdOffset);
            stripExtent();
            const uint32_t next = win.u32(e + 2, be);
            // A link that does not move forward (or a chain past the cap) is taken as the end.
            if (next == 0 || (next >= ifd0 && next <= ifdOffset) || directories >= kMaxDirectories) {
                if (!sizeAtLastDirectory())
                    walkFailed = true;
                break;
            }
            if (next < ifd0) {
                size = uint64_t(lastValue) + lastLength;
                break;
            }
            if (!ReadSectors(drive, sector + next / ss, window.data(), W)) {
                walkFailed = true;
                break;
            }
            ++directories;
            ifdOffset = next;
            p = next % ss;
            n = int16_t(win.u16(p, be));
            e = p + 12 * n;
            q = p + 2;
            if (theApp.g_bStop)
                walking = false;
            continue;
        }
        q += 12;
        if (theApp.g_bStop)
            walking = false;
    }

    // The EXIF directory's own values may reach further than its start.
    if (!walkFailed && size != 0 && exifOffset != 0 && !theApp.g_bStop) {
        std::vector<uint8_t> exif(W);
        if (ReadSectors(drive, sector + exifOffset / ss, exif.data(), W)) {
            const Window dir{exif.data(), W};
            const int64_t at = exifOffset % ss;
            const int64_t count = int16_t(dir.u16(at, be));
            if (count > 0)
                directoryExtent(dir, at, count, exifOffset);
        }
    }
    if (!walkFailed && (size != 0 || extent != 0) && size < extent)
        size = extent;

    if (haveDate)
        StoreDateText(out, dateBytes.constData(), size_t(dateBytes.size()));
    if (haveModel)
        GlobalApp::g_strFileTitle += QString::fromLatin1(
            modelText.constData(), qsizetype(qstrnlen(modelText.constData(), uint(modelText.size()))));
    AppendPictureSize(width, height);

    // A classic TIFF addresses 32 bits; anything larger is garbage.
    if (size > UINT32_MAX)
        size = 0;
    if (size == 0)
        result = false;
    out->nSize = size;
    if (out->nEmbedded1Offset == 0)
        out->dwEmbedded1Length = uint32_t(size);
    return result;
}
