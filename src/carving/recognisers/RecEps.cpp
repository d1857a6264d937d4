// EPS and InDesign documents.
//
// An EPS in text form is sized from its document-structuring comments; the long PostScript reads
// (20 MiB at most) are fetched a window at a time as the search moves on, so a file that ends
// early costs only what was looked at.

#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "carving/recognisers/Recogniser.h"

#include <cstring>

namespace {

constexpr uint64_t kPostScriptRead = 0x1400000; // the longest stretch of PostScript searched
constexpr uint32_t kPostScriptWindow = 1 << 20;

// One long read of PostScript: kPostScriptRead bytes from the sector holding `from`, served from
// a window that follows the position asked for. A part of it that cannot be read is treated as
// the end of the read.
class PostScriptRead
{
public:
    PostScriptRead(const RecogniserSource &src, uint64_t from)
        : m_sectorSize(src.sectorSize())
        , m_window(src.follow(kPostScriptWindow))
        , m_begin(from - from % m_sectorSize)
        , m_end(m_begin + kPostScriptRead)
    {
    }

    // Reads the first window; false when that fails.
    bool start()
    {
        if (m_window.load(m_begin))
            return true;
        m_end = m_begin;
        return false;
    }
    bool inside(uint64_t at, uint64_t length) const
    {
        return at >= m_begin && at <= m_end && length <= m_end - at;
    }
    // True when `tag` stands wholly inside the read at `at`.
    bool is(uint64_t at, const char *tag)
    {
        const size_t length = std::strlen(tag);
        return fetch(at, length) && m_window.equals(at, tag, length);
    }
    // The byte at `at`, -1 outside the read.
    int byte(uint64_t at) { return fetch(at, 1) ? int(m_window.u8(at)) : -1; }
    QByteArray bytes(uint64_t at, uint64_t length)
    {
        return fetch(at, length) ? m_window.bytes(at, length) : QByteArray();
    }

    // The end comment of a document: "%%EOF" at the start of a line. The same letters inside a
    // line are PostScript (Ghostscript's prolog quotes "(%%EOF)" to find the end of its data).
    bool isEndComment(uint64_t at)
    {
        if (!is(at, "%%EOF"))
            return false;
        const int before = byte(at - 1);
        return before == '\n' || before == '\r';
    }

private:
    bool fetch(uint64_t at, uint64_t length)
    {
        if (!inside(at, length))
            return false;
        if (m_window.holds(at, length))
            return true;
        if (!m_window.load(at)) {
            m_end = std::min(m_end, at - at % m_sectorSize);
            return false;
        }
        return m_window.holds(at, length);
    }

    uint32_t m_sectorSize;
    FollowingReader m_window;
    uint64_t m_begin;
    uint64_t m_end;
};

// The title of a PostScript text header: the "%%Title:" comment (without the file extension), or
// else the text of the "%%CreationDate:" comment; nullopt leaves the title as it is.
std::optional<QString> epsTitle(const RecogniserSource &src, uint64_t offset)
{
    FollowingReader w = src.follow(2 * src.sectorSize());
    if (src.stopped() || !w.load(offset))
        return std::nullopt;
    QByteArray title, date;
    bool titleTaken = false, dateTaken = false, tagMet = false;
    uint64_t p = offset;
    uint64_t steps = 0;
    // The bytes from s + 1 up to p, when p stopped short of the window's end.
    auto textUpTo = [&](uint64_t s, bool windowEnd) {
        return !windowEnd && p > s + 1 ? w.bytes(s + 1, p - s - 1) : QByteArray();
    };
    for (;;) {
        bool capture = false;
        while (w.holds(p, 15) && steps < 2 * uint64_t(src.sectorSize())) {
            if (w.equals(p, "%%Title:", 8) || w.equals(p, "%%CreationDate:", 15)) {
                tagMet = capture = true;
                break;
            }
            if (tagMet)
                break;
            ++p;
            ++steps;
        }
        if (!capture)
            break;
        bool again = true;
        bool stop = false;
        while (again && !stop) {
            again = false;
            bool tookDate = false;
            if (!titleTaken && w.equals(p, "%%Title:", 8)) {
                titleTaken = true;
                p += 8;
                if (!w.holds(p, 2)) {
                    stop = true;
                    break;
                }
                if (w.equals(p, " (", 2))
                    ++p;
                const uint64_t s = p;
                bool windowEnd = true;
                for (uint64_t passed = 0; w.holds(p, 4); ++p, ++passed) {
                    if (w.equals(p, "%%", 2) || w.equals(p, ".EPS", 4) || w.equals(p, ".eps", 4) ||
                        w.equals(p, ".ai", 3) || w.equals(p, ".AI", 3) || passed >= 128) {
                        windowEnd = false;
                        break;
                    }
                }
                title = textUpTo(s, windowEnd);
            }
            if (!dateTaken && w.equals(p, "%%CreationDate:", 15)) {
                dateTaken = tookDate = true;
                p += 15;
                const uint64_t s = p;
                bool windowEnd = true;
                for (uint64_t passed = 0; w.holds(p, 2); ++p, ++passed) {
                    if (w.equals(p, "%%", 2) || passed >= 128) {
                        windowEnd = false;
                        break;
                    }
                }
                date = textUpTo(s, windowEnd);
            }
            if (titleTaken) {
                ++p;
                ++steps;
            } else if (tookDate) {
                again = true; // a title right behind the date is taken too
            } else {
                stop = true;
            }
        }
        if (stop)
            break;
    }
    auto eightBit = [](const QByteArray &text) {
        const qsizetype nul = text.indexOf('\0');
        return QString::fromLatin1(nul < 0 ? text : text.left(nul));
    };
    if (titleTaken)
        return eightBit(title);
    if (dateTaken)
        return eightBit(date);
    return std::nullopt;
}

// The decimal number at the start of `bytes` (leading white space skipped).
uint64_t leadingNumber(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    uint64_t n = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        n = n * 10 + uint64_t(bytes[i] - '0');
    return n;
}

// The end of a version-3.0 EPS: the offset just behind its "%%EOF", found past binary data, the
// prolog and the setup section with its non-printing gradients.
uint64_t postScriptEnd(const RecogniserSource &src, uint64_t offset)
{
    PostScriptRead ps(src, offset);
    if (!ps.start())
        return offset;
    uint64_t g = offset + 14;

    // First pass: up to the first of binary data, the prolog or the end comment.
    bool ended = false;
    if (!src.stopped()) {
        for (; ps.inside(g, 13); ++g) {
            if (ps.is(g, "%%BeginData")) {
                g += 12;
                if (ps.inside(g, 15))
                    g += leadingNumber(ps.bytes(g, 15)) + 23;
                break;
            }
            if (ps.is(g, "%%BeginProlog")) {
                g += 25;
                break;
            }
            if (ps.isEndComment(g)) {
                g += 6;
                ended = true;
                break;
            }
        }
    }
    if (src.stopped() || ended)
        return g;

    // A gradient: lines of 80 hex digits up to "_EndGradient".
    auto passGradient = [&] {
        while (ps.inside(g, 12)) {
            if (ps.byte(g) == '<' && ps.byte(g + 1) == '\n') {
                g += 82;
                while (ps.inside(g, 1) && ps.byte(g) == '\n')
                    g += 81;
                if (ps.inside(g, 1))
                    g -= 80;
                ++g;
            } else if (ps.is(g, "_EndGradient")) {
                g += 13;
                return;
            } else {
                ++g;
            }
        }
    };
    auto passNonPrinting = [&] {
        while (ps.inside(g, 14)) {
            if (ps.is(g, "_BeginGradient")) {
                g += 15;
                passGradient();
                ++g;
            } else if (ps.is(g, "End_NonPrinting")) {
                g += 16;
                return;
            } else {
                ++g;
            }
        }
    };

    // Second pass: past a setup section to the end comment.
    bool setupDone = false;
    while (ps.inside(g, 12) && !src.stopped()) {
        if (ps.is(g, "%%BeginSetup")) {
            g += 13;
            while (ps.inside(g, 17)) {
                if (ps.is(g, "Begin_NonPrinting")) {
                    g += 18;
                    passNonPrinting();
                    ++g;
                } else if (ps.is(g, "%%EndSetup")) {
                    g += 11;
                    setupDone = true;
                    break;
                } else {
                    ++g;
                }
            }
        }
        if (ps.isEndComment(g))
            return g + 6;
        if (setupDone)
            break;
        ++g;
    }

    // Final search.
    for (; ps.inside(g, 5) && !src.stopped(); ++g) {
        if (ps.isEndComment(g))
            return g + 6;
    }
    return g;
}

constexpr uint8_t kDosEps[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// DOS EPS: the binary header names the PostScript and the TIFF preview; the file ends with the
// later of the two.
bool parseDosEps(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    const uint64_t psOffset = w.u32(4, false);
    const uint64_t psLength = w.u32(8, false);
    const uint64_t tiffOffset = w.u32(20, false);
    const uint64_t tiffLength = w.u32(24, false);

    FollowingReader ps = src.follow(10 * src.sectorSize());
    if (!ps.load(psOffset))
        return false;
    for (uint64_t p = psOffset; ps.holds(p, 9) && !src.stopped(); ++p) {
        if (!ps.equals(p, "%%Title: ", 9))
            continue;
        const uint64_t s = p + 9;
        bool windowEnd = true;
        for (p = s; ps.holds(p, 4); ++p) {
            if (ps.equals(p, ".EPS", 4) || ps.equals(p, ".eps", 4) || p - s >= 128) {
                windowEnd = false;
                break;
            }
        }
        if (!windowEnd) {
            r.titleStep = true;
            r.titleName = QString::fromLatin1(ps.view().text(size_t(s - ps.base()), size_t(p - s)));
        }
        break;
    }
    if (psOffset < tiffOffset)
        r.size = tiffOffset + tiffLength;
    else if (psOffset > tiffOffset)
        r.size = psOffset + psLength;
    return true;
}

bool parseEps(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (w.equals(0, kDosEps, 4))
        return parseDosEps(src, w, r);
    if (!w.equals(0, "%!PS-Adobe", 10))
        return false;
    auto takeTitle = [&](uint64_t offset) {
        if (const std::optional<QString> title = epsTitle(src, offset)) {
            r.titleStep = true;
            r.titleName = *title;
        }
    };
    if (w.equals(15, "EPSF-1.2", 8)) {
        // The first "showpage" or "%%EOF" ends the file.
        takeTitle(15);
        PostScriptRead ps(src, 15);
        if (!ps.start())
            return true;
        if (src.stopped()) {
            r.size = 15;
            return true;
        }
        for (uint64_t p = 15; ps.inside(p, 8); ++p) {
            if (ps.is(p, "showpage")) {
                r.size = p + 11;
                return true;
            }
            if (ps.is(p, "%%EOF")) {
                r.size = p + 8;
                return true;
            }
        }
        r.size = kPostScriptRead - 8;
        return true;
    }
    if (w.equals(15, "EPSF-2.0", 8)) {
        takeTitle(15);
        r.size = kPostScriptRead;
        return true;
    }
    if (w.equals(15, "EPSF-3.0", 8)) {
        takeTitle(24);
        r.size = postScriptEnd(src, 24);
        return true;
    }
    // Another version: a document of this kind, but no rule to size it.
    return w.equals(15, "EPSF", 4);
}

// InDesign: 4096-byte pages; the largest page number of the two page-number blocks leads to the
// XMP packet that closes the document.
constexpr uint64_t kInddPage = 4096;
constexpr uint32_t kInddReadSectors = 500;

bool parseIndd(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (src.stopped() || !w.equals(16, "DOCUMENT", 8))
        return false;
    const bool bigEndian = w.u8(24) != 1;
    FollowingReader blocks = src.follow(kInddReadSectors * src.sectorSize());
    uint64_t largest = 0;
    for (const uint64_t block : {uint64_t(32768), uint64_t(36864)}) {
        if (src.stopped() || !blocks.ensure(block, kInddPage))
            return false;
        for (uint64_t at = block + 128; at + 4 <= block + 4092; at += 4)
            largest = std::max<uint64_t>(largest, blocks.u32(at, false));
    }
    const uint64_t packetPage = (largest + 1) * kInddPage;
    FollowingReader pages = src.follow(kInddReadSectors * src.sectorSize());
    if (!pages.load(packetPage))
        return false;
    std::optional<uint64_t> end;
    for (uint64_t j = 0; j < 50 && !src.stopped(); ++j) {
        const uint64_t start = packetPage + 36 + kInddPage * j;
        if (!pages.holds(start, 16))
            return false;
        if (pages.equals(start, "<?xpacket begin=", 16)) {
            end = start + pages.u32(start - 4, bigEndian);
            break;
        }
    }
    if (!end || src.stopped())
        return false;
    FollowingReader tail = src.follow(kInddReadSectors * src.sectorSize());
    if (!tail.load(*end - 19) || !tail.equals(*end - 19, "<?xpacket end=", 14))
        return false;
    r.size = (*end + kInddPage - 1) / kInddPage * kInddPage;
    return true;
}

} // namespace

bool RawFileSys::GetEpsSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kEps{2, parseEps};
    return Recognise(*this, kEps, out, drive, sector);
}

bool RawFileSys::GetInddSize(DosDir *out, uint8_t drive, uint64_t sector)
{
    static constexpr RecogniserFamily kIndd{1, parseIndd};
    return Recognise(*this, kIndd, out, drive, sector);
}

void RawFileSys::ReadEpsTitle(uint8_t drive, uint64_t sector, uint32_t offset)
{
    const RecogniserSource src(*this, drive, sector, 0);
    if (const std::optional<QString> title = epsTitle(src, offset))
        GlobalApp::g_strFileTitle = *title;
}

uint32_t RawFileSys::FindPostScriptEnd(uint32_t offset, uint8_t drive, uint64_t sector)
{
    const RecogniserSource src(*this, drive, sector, 0);
    return uint32_t(std::min<uint64_t>(postScriptEnd(src, offset), UINT32_MAX));
}
