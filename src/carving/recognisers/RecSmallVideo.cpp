// Small video containers of camera makers and tools: RPS, Vjpeg, MOI, PLUG, AJP, VID.
//
// A length in the header, a run of tagged chunks or a run of fixed-size records. Sums of lengths
// from the file are 64-bit; the chunk and record walks are bounded by the read their format
// allows (2 MiB and 20 MiB), read lazily so that a short file costs a short read.

#include "carving/RawFileSys.h"
#include "carving/recognisers/Recogniser.h"

#include <array>
#include <cstring>

namespace {

constexpr uint64_t kPlugRead = 0x200000;  // PLUG chunks are looked for in the first 2 MiB
constexpr uint64_t kAjpRead = 0x1400000;  // AJP records in the first 20 MiB
constexpr uint64_t kVidLimit = 0x1400000; // a VID size is cut to 20 MiB
constexpr uint64_t kAjpRecord = 712;
constexpr uint32_t kLazyWindow = 64 * 1024;

bool isText(const FollowingReader &w, uint64_t at, const char *text)
{
    return w.equals(at, text, std::strlen(text));
}

// ---- RPS, Vjpeg --------------------------------------------------------------------------------

// "FORM" of type "RPS2": the FORM length and its 8-byte header.
bool parseRps(RecogniserSource &, FollowingReader &w, RecognitionResult &r)
{
    if (!isText(w, 0, "FORM") || !isText(w, 8, "RPS2"))
        return false;
    r.size = uint64_t(w.u32(4, true)) + 8;
    return true;
}

// Motion JPEG of cameras: "Vjpeg" at 139, the length at 260.
bool parseVjpeg(RecogniserSource &, FollowingReader &w, RecognitionResult &r)
{
    if (!isText(w, 139, "Vjpeg"))
        return false;
    r.size = w.u32(260, true);
    return true;
}

// ---- MOI ---------------------------------------------------------------------------------------

QByteArray twoDigits(unsigned value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

// The index file of a camcorder recording: "V6", two equal check numbers, the length at 2 and the
// recording's date.
bool parseMoi(RecogniserSource &, FollowingReader &w, RecognitionResult &r)
{
    if (!isText(w, 0, "V6") || !w.holds(230, 2) || w.u16(218, true) != w.u16(230, true))
        return false;
    r.size = uint64_t(w.u32(2, true)) + 2;

    // Year-month-day, then the time with no separator before the hour; seconds from milliseconds.
    const QByteArray date = QByteArray::number(w.u16(6, true)) + '-' + twoDigits(w.u8(8)) + '-' +
                            twoDigits(w.u8(9)) + twoDigits(w.u8(10)) + ':' + twoDigits(w.u8(11)) + ':' +
                            QByteArray::number(w.u16(12, true) / 1000);
    r.titleStep = true;
    r.date = date;
    r.dateTextWhenInvalid = true;
    return true;
}

// ---- PLUG --------------------------------------------------------------------------------------

// The chunk tags as stored: each name with its bytes in reverse order.
constexpr const char *kPlug = "GULP";
constexpr const char *kTmpw = "WPMT";
constexpr const char *kMpeg = "GEPM";
constexpr const char *kSubt = "BUST";

// Camcorder chunk streams: runs of "PLUG", "TMPW" and "MPEG" chunks, and "SUBT" chunks, with
// little-endian lengths. The end is that of the last MPEG or SUBT chunk.
bool parsePlug(RecogniserSource &src, FollowingReader &, RecognitionResult &r)
{
    FollowingReader w = src.follow(kLazyWindow);
    // A chunk header that lies wholly in the 2 MiB the walk may read.
    const auto header = [&](uint64_t at) { return at + 8 <= kPlugRead && w.ensure(at, 8); };

    uint64_t pos = 512;
    for (uint64_t at = 0; at < 512; ++at) {
        if (!w.ensure(at, 4))
            return false;
        if (isText(w, at, kPlug) || isText(w, at, kTmpw) || isText(w, at, kMpeg)) {
            pos = at;
            break;
        }
    }
    if (src.stopped())
        return false;

    bool found = false;
    uint64_t end = 0;
    while (pos + 4 <= kPlugRead && !src.stopped() && w.ensure(pos, 4)) {
        const char *run = nullptr;
        for (const char *tag : {kPlug, kTmpw, kMpeg})
            if (isText(w, pos, tag))
                run = tag;
        if (run) {
            // A run of chunks of one kind; each step moves on by at least its header.
            while (!src.stopped() && header(pos)) {
                pos += 8 + uint64_t(w.u32(pos + 4, false));
                if (run == kMpeg) {
                    end = pos;
                    found = true;
                }
                if (!header(pos) || !isText(w, pos, run))
                    break;
            }
        } else if (isText(w, pos, kSubt)) {
            if (!header(pos))
                break;
            const uint64_t length = w.u32(pos + 4, false);
            end = pos + length;
            found = true;
            pos += 4 + length;
        } else {
            break;
        }
    }
    if (!found)
        return false;
    r.size = end;
    return true;
}

// ---- AJP ---------------------------------------------------------------------------------------

// The keys a record may start with; only the key's letters are compared.
constexpr std::array kAjpKeys = {
    "Width",  "Height", "Res",   "Image",   "Link",  "Status", "Flip",  "Tiles",       "Frame", "Pause",
    "Extra",  "Shading", "Back", "MemDelay", "Task", "MinSYNC", "Fix",  "NoJava",      "Over",  "Reg",
    "Menu",   "Icon",   "Auto",  "In",      "Out",   "Text",   "Scroll", "Border",     "Sel",   "Filter",
    "Char",   "Float",  "Wind",  "Wave",    "Perspective", "Far", "Half", "YOffset",   "RotX",  "RotY",
    "RotZ",   "Light",  "LInte", "Inter",   "Clear", "FixNetscape",
};

// "A J P 1 ": a 712-byte header and 712-byte records, each starting with a key; the title is the
// picture name of the first "Image" record.
bool parseAjp(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!isText(w, 0, "A J P 1 ") || src.stopped())
        return false;
    FollowingReader records = src.follow(kLazyWindow);
    uint64_t at = kAjpRecord;
    bool taken = false;
    std::optional<QString> title;
    while (at + 8 <= kAjpRead && !src.stopped() && records.ensure(at, 8)) {
        bool known = records.u8(at) == 'B';
        for (const char *key : kAjpKeys)
            known = known || isText(records, at, key);
        if (!known)
            break;
        if (!title && isText(records, at, "Image")) {
            const uint64_t name = at + 132;
            const uint64_t room = std::min<uint64_t>(127, kAjpRead > name ? kAjpRead - name : 0);
            QByteArray text;
            if (room && records.ensure(name, room))
                text = records.view().text(size_t(name - records.base()), size_t(room));
            title = QString::fromLatin1(text);
        }
        taken = true;
        at += kAjpRecord;
    }
    if (!taken)
        return false;
    r.size = at;
    r.exactSize = true;
    if (title) {
        r.titleStep = true;
        r.titleName = title;
    }
    return true;
}

// ---- VID ---------------------------------------------------------------------------------------

// The name an AppleDouble file's attributes carry ("&name=holiday.mov" gives "holiday."): the
// bytes behind the last "&name=" of the read, up to and including the first '.'.
QString appleDoubleName(const RecogniserSource &src, const FollowingReader &w)
{
    static const char kKey[] = "&name=";
    const ByteReader view = w.view();
    QByteArray name;
    for (std::optional<size_t> at = view.find(kKey, 6, 84); at && !src.stopped(); at = view.find(kKey, 6, *at + 1)) {
        const QByteArray tail = view.bytes(*at + 6, std::min<size_t>(128, view.size() - (*at + 6)));
        const qsizetype dot = tail.indexOf('.');
        name = dot >= 0 ? tail.left(dot + 1) : tail;
    }
    return QString::fromLatin1(name);
}

// "RES " + "VID HEAD", uncompressed Flash 7, or an AppleDouble file; sizes above 20 MiB are cut.
bool parseVid(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    static const uint8_t kFlash7[4] = {'F', 'W', 'S', 0x07};
    static const uint8_t kAppleDouble[16] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00,
                                             'M',  'a',  'c',  ' ',  'O',  'S',  ' ',  'X'};
    uint64_t size = 0;
    if (isText(w, 0, "RES ")) {
        if (!isText(w, 8, "VID HEAD"))
            return false;
        size = uint64_t(w.u32(4, false)) + 8;
    } else if (w.equals(0, kFlash7, 4)) {
        size = w.u32(4, false);
    } else if (w.equals(0, kAppleDouble, 16)) {
        size = uint64_t(w.u32(42, true)) + w.u32(46, true);
        if (isText(w, 84, "ATTR") && !src.stopped()) {
            r.titleStep = true;
            r.titleName = appleDoubleName(src, w);
        }
    } else {
        return false;
    }
    r.size = std::min(size, kVidLimit);
    return true;
}

} // namespace

bool RawFileSys::GetRpsSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kRps{1, parseRps};
    return Recognise(*this, kRps, out, drive, sector);
}

bool RawFileSys::GetVjpegSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kVjpeg{2, parseVjpeg};
    return Recognise(*this, kVjpeg, out, drive, sector);
}

bool RawFileSys::GetMoiSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kMoi{2, parseMoi};
    return Recognise(*this, kMoi, out, drive, sector);
}

bool RawFileSys::GetPlugChunkSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kPlugFamily{1, parsePlug};
    return Recognise(*this, kPlugFamily, out, drive, sector);
}

bool RawFileSys::GetAjpSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kAjp{1, parseAjp};
    return Recognise(*this, kAjp, out, drive, sector, exactSize);
}

bool RawFileSys::GetVidSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kVid{2, parseVid};
    return Recognise(*this, kVid, out, drive, sector);
}
