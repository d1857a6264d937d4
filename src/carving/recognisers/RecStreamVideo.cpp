// Stream and packet video: MPEG program and elementary streams, 192-byte-packet transport streams
// (HDMV and TSHV) and DV.
//
// None of these carries the length of the whole file: each walks from start code to start code,
// packet to packet or frame to frame until the pattern breaks. The first window is two sectors,
// enough for every early check; a walk that leaves it goes on in a larger window, so a hit that
// fails early costs no more than those two sectors. Offsets are 64-bit and every step moves on. A walk that reaches the end of the medium ends there like a broken pattern; any
// other failed read ends the recogniser with the size left 0.

#include "carving/RawFileSys.h"
#include "carving/recognisers/Recogniser.h"

namespace {

constexpr uint32_t kWalkWindow = 256 * 1024;  // the window a stream walk reads through
constexpr uint64_t kMpegWindow = 0x1400000;   // the elementary-stream search covers 20 MiB
constexpr uint64_t kStartCodeGap = 0x100000;  // ... and ends after 1 MiB without a start code
constexpr uint64_t kDvFrame = 120000;         // one DV frame (525-line)
constexpr uint64_t kPacket = 192;             // a transport packet with its 4-byte time stamp
constexpr uint32_t kStampMask = 0x3FFFFFFF;   // the arrival time stamp: 30 bits below 2 copy bits

enum class Reach { Ok, End, Failed };

// Loads the window so that it holds [offset, offset + length), first making it the larger window
// of a walk unless `grow` is false. End when the offset lies at or past the end of the medium;
// Failed on a read that fails inside it.
Reach reach(const RecogniserSource &src, FollowingReader &w, uint64_t offset, uint64_t length, bool grow = true)
{
    if (w.holds(offset, length))
        return Reach::Ok;
    bool known = false;
    const uint64_t after = src.bytesAfterHit(&known);
    if (known && offset >= after)
        return Reach::End;
    if (grow && w.size() < kWalkWindow)
        w = src.follow(kWalkWindow);
    if (!w.load(offset) || !w.holds(offset, length))
        return Reach::Failed;
    return Reach::Ok;
}

bool startCode(const FollowingReader &w, uint64_t at)
{
    return w.u8(at) == 0 && w.u8(at + 1) == 0 && w.u8(at + 2) == 1;
}

bool code(const FollowingReader &w, uint64_t at, uint8_t id)
{
    return startCode(w, at) && w.u8(at + 3) == id;
}

// A packet's length field: the 16 bits right behind its start code.
uint64_t packetLength(const FollowingReader &w, uint64_t at)
{
    return w.u16(at + 4, true);
}

// ---- MPEG-1 program stream and MPEG video elementary stream ------------------------------------

// Looks inside a packet whose length led nowhere for the pack, system header or audio/video packet
// it hides, from behind its own header up to 4 bytes past its claimed end. `size` and `pos` move to
// what was found; without a packet the walk goes on where the search stopped.
Reach searchPacket(const RecogniserSource &src, FollowingReader &w, uint64_t start, uint64_t &pos, uint64_t &size,
                   bool &systemHeader)
{
    const uint64_t limit = start + 10 + packetLength(w, start);
    uint64_t i = start + 6;
    while (i < limit && !src.stopped()) {
        const Reach got = reach(src, w, i, 6);
        if (got != Reach::Ok) {
            pos = i;
            return got;
        }
        if (code(w, i, 0xBA)) {
            i += 12;
            size = i;
        } else if (code(w, i, 0xE0) || code(w, i, 0xC0)) {
            i += 6 + packetLength(w, i);
            size = i;
            break;
        } else if (code(w, i, 0xBB)) {
            i += 6 + packetLength(w, i);
            size = i;
            systemHeader = true;
        } else {
            ++i;
        }
    }
    pos = i;
    return Reach::Ok;
}

// MPEG-1 program stream: 12-byte pack headers, a system header, packets; the size is where the
// pattern breaks or the program end code stands.
bool walkMpegProgram(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t pos = 0;
    uint64_t size = 0;
    bool systemHeader = false;
    bool accepted = false;
    const auto failed = [&] {
        r.size = 0;
        r.exactSize = accepted;
        return accepted;
    };
    while (!src.stopped()) {
        Reach got = reach(src, w, pos, 32);
        if (got == Reach::End)
            break;
        if (got == Reach::Failed)
            return failed();
        if (code(w, pos, 0xBA)) {
            pos += 12;
            size = pos;
        } else if (code(w, pos + 20, 0xBA)) {
            pos += 32;
            size = pos;
        } else if (code(w, pos, 0xBB)) {
            pos += 6 + packetLength(w, pos);
            size = pos;
            systemHeader = true;
        } else if (code(w, pos, 0xB9)) {
            pos += 4;
            size = pos;
            got = reach(src, w, pos, 24);
            if (got == Reach::Failed)
                return failed();
            if (got == Reach::Ok && (code(w, pos, 0xBA) || code(w, pos + 20, 0xBA)))
                continue;
            accepted = true;
            break;
        } else if (startCode(w, pos)) {
            const uint64_t start = pos;
            pos = start + 6 + packetLength(w, start);
            size = pos;
            // The next packet: zeros end the stream, a start code goes on, anything else means
            // the length was wrong and the packet is searched for what follows.
            got = reach(src, w, pos, 24);
            if (got == Reach::Failed)
                return failed();
            if (got == Reach::End || (w.u32(pos, true) == 0 && w.u32(pos + 20, true) == 0)) {
                accepted = accepted || systemHeader;
                break;
            }
            if (!startCode(w, pos) && !startCode(w, pos + 20)) {
                if (!w.ensure(start, 6))
                    return failed();
                got = searchPacket(src, w, start, pos, size, systemHeader);
                if (got == Reach::Failed)
                    return failed();
            }
            accepted = accepted || systemHeader;
        } else if (startCode(w, pos + 20)) {
            pos += 26 + packetLength(w, pos + 20);
            size = pos;
            accepted = accepted || systemHeader;
        } else {
            break;
        }
    }
    if (!accepted)
        return false;
    r.size = size;
    r.exactSize = true;
    return true;
}

// MPEG video elementary stream: the end is the first sequence end code (00 00 01 B7) not followed
// by a new sequence header, within the first 20 MiB. The stream is accepted even without one (its
// size then 0, which the scan drops), and the scan does not skip it. Every slice of a picture
// starts with a start code, so a stretch of 1 MiB without any is no longer the stream: the search
// ends there instead of reading the rest of the 20 MiB (ffmpeg writes no sequence end code).
// The first start code prefix 00 00 01 at or after `from` (searched as the pair 00 01, which zeros
// and random bytes hold rarely, so the search runs at memory speed).
std::optional<size_t> findStartCode(const ByteReader &view, size_t from)
{
    for (size_t i = from + 1;;) {
        const std::optional<size_t> at = view.findPair(0x00, 0x01, i);
        if (!at)
            return std::nullopt;
        if (view.u8(*at - 1) == 0)
            return *at - 1;
        i = *at + 1;
    }
}

bool searchSequenceEnd(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t from = 0;
    uint64_t lastCode = 0;
    uint64_t candidate = 0;
    while (from + 4 <= kMpegWindow && !src.stopped()) {
        if (reach(src, w, from, 4) != Reach::Ok)
            break;
        const uint64_t inWindow = std::min<uint64_t>(w.base() + w.size(), kMpegWindow) - w.base();
        const ByteReader view = w.view().sub(0, size_t(inWindow));
        const std::optional<size_t> at = findStartCode(view, size_t(from - w.base()));
        if (!at || *at + 4 > inWindow) {
            // Go on with the last three bytes of this window, which may begin a start code.
            from = std::max(from + 1, w.base() + inWindow - 3);
            if (from - lastCode > kStartCodeGap)
                break;
            continue;
        }
        const uint64_t pos = w.base() + *at;
        if (pos - lastCode > kStartCodeGap)
            break;
        lastCode = pos;
        from = pos + 3;
        if (view.u8(*at + 3) != 0xB7)
            continue;
        candidate = pos + 4;
        if (!(candidate + 4 <= kMpegWindow && reach(src, w, candidate, 4) == Reach::Ok && code(w, candidate, 0xB3)))
            break;
        from = candidate;
    }
    r.size = candidate;
    return true;
}

bool parseMpeg(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (code(w, 0, 0xBA))
        return walkMpegProgram(src, w, r);
    if (code(w, 0, 0xB3)) {
        if (!code(w, 12, 0xB8) && !code(w, 12, 0xB2) && !code(w, 76, 0xB2))
            return false;
        return searchSequenceEnd(src, w, r);
    }
    return false;
}

// ---- MPEG-2 program stream ---------------------------------------------------------------------

// 14-byte pack headers and packets; the program end code closes the stream.
bool parseMpegPs(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (!code(w, 0, 0xBA) || src.stopped())
        return false;
    uint64_t pos = 14;
    bool found = false;
    while (!src.stopped()) {
        const Reach got = reach(src, w, pos, 6);
        if (got == Reach::End)
            break;
        if (got == Reach::Failed) {
            r.size = 0;
            r.exactSize = found;
            return found;
        }
        if (code(w, pos, 0xBA)) {
            pos += 14;
        } else if (code(w, pos, 0xB9)) {
            // The end code has no length field: the stream ends behind it.
            pos += 4;
            break;
        } else if (startCode(w, pos)) {
            pos += 6 + packetLength(w, pos);
            found = true;
        } else {
            break;
        }
    }
    if (!found)
        return false;
    r.size = pos;
    r.exactSize = true;
    return true;
}

// ---- 192-byte-packet transport streams -----------------------------------------------------------

bool isText(const FollowingReader &w, uint64_t at, std::initializer_list<const char *> texts)
{
    for (const char *t : texts)
        if (w.equals(at, t, 4))
            return true;
    return false;
}

// A program map table in one of the first packets of the window whose program descriptors hold a
// registration descriptor (tag 5) naming one of `texts`. Cameras put the map in the second packet,
// ffmpeg in the third (behind its service table and the association table).
bool programRegistered(const FollowingReader &w, std::initializer_list<const char *> texts)
{
    for (uint64_t k = 0; k < 4; ++k) {
        const uint64_t p = 4 + k * kPacket; // the sync byte
        const uint64_t last = p + 188;
        if (!w.holds(p, 188) || w.u8(p) != 0x47 || !(w.u8(p + 1) & 0x40))
            continue;
        const uint8_t control = (w.u8(p + 3) >> 4) & 3;
        if (control == 0 || control == 2)
            continue; // no payload
        uint64_t q = p + 4;
        if (control == 3)
            q += 1 + w.u8(q);
        if (q >= last)
            continue;
        q += 1 + w.u8(q); // pointer field
        if (q + 12 > last || w.u8(q) != 0x02)
            continue;
        const uint64_t infoEnd = std::min<uint64_t>(q + 12 + (w.u16(q + 10, true) & 0x0FFF), last);
        for (uint64_t d = q + 12; d + 2 <= infoEnd; d += 2 + w.u8(d + 1)) {
            if (w.u8(d) == 0x05 && w.u8(d + 1) >= 4 && d + 6 <= infoEnd && isText(w, d + 2, texts))
                return true;
        }
    }
    return false;
}

// Time stamps run backwards when the later one lies more than half the 30-bit range behind; a
// stamp that wraps past 2^30 (every 40 seconds at 27 MHz) runs on.
bool runsBackwards(uint32_t earlier, uint32_t later)
{
    return ((later - earlier) & kStampMask) > (kStampMask >> 1);
}

// Walks packets from the first sync byte at offset 4 while every packet starts with 47 (and, with
// `stamps`, while the time stamps run on). The size is the end of the last whole packet.
// Stamps only count in a stream whose second packet's stamp runs on from the first: ffmpeg, unless
// given a mux rate, writes stamps that fall from every packet to the next.
bool walkPackets(RecogniserSource &src, FollowingReader &w, RecognitionResult &r, bool stamps)
{
    uint64_t packet = 0; // the packet's first byte: its time stamp
    if (stamps && reach(src, w, 0, kPacket + 4) == Reach::Ok)
        stamps = !runsBackwards(w.u32(0, true) & kStampMask, w.u32(kPacket, true) & kStampMask);
    while (!src.stopped()) {
        const Reach got = reach(src, w, packet, kPacket + 4);
        if (got == Reach::End)
            break;
        if (got == Reach::Failed) {
            r.size = 0;
            r.exactSize = true;
            return true;
        }
        if (w.u8(packet + 4) != 0x47)
            break;
        const uint32_t stamp = w.u32(packet, true);
        packet += kPacket;
        if (stamps && runsBackwards(stamp & kStampMask, w.u32(packet, true) & kStampMask))
            break;
    }
    r.size = packet;
    r.exactSize = true;
    return true;
}

// Blu-ray and AVCHD streams: "HDMV" or "HDPR" registered in the program map, the sync byte of a
// first packet that starts a table at offset 4.
bool parseHdmv(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (w.u8(4) != 0x47 || w.u8(5) != 0x40)
        return false;
    if (!isText(w, 215, {"HDMV", "HDPR"}) && !programRegistered(w, {"HDMV", "HDPR"}))
        return false;
    return walkPackets(src, w, r, true);
}

// HDV camcorder streams: "SDVC", "SDVS" or "TSHV" in the program map of the second packet.
bool parseTshv(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    if (w.u8(4) != 0x47 || w.u8(5) != 0x40 || !isText(w, 215, {"SDVC", "SDVS", "TSHV"}))
        return false;
    return walkPackets(src, w, r, false);
}

// ---- DV ------------------------------------------------------------------------------------------

bool dvFrameStart(const FollowingReader &w, uint64_t at)
{
    if (w.u8(at) != 0x1F || w.u8(at + 2) != 0x00)
        return false;
    return (w.u8(at + 1) == 0x07 && w.u8(at + 3) == 0x3F) || w.u8(at + 3) == 0x80;
}

// Frame after frame of 120,000 bytes; the hit frame and at least one more are needed.
bool parseDv(RecogniserSource &src, FollowingReader &w, RecognitionResult &r)
{
    uint64_t offset = dvFrameStart(w, 0) ? kDvFrame : 0;
    bool found = false;
    while (!src.stopped()) {
        // Two sectors at each frame start: the frames between are not read.
        const Reach got = reach(src, w, offset, 4, false);
        if (got == Reach::End)
            break;
        if (got == Reach::Failed) {
            r.size = 0;
            r.exactSize = found;
            return found;
        }
        if (!dvFrameStart(w, offset))
            break;
        offset += kDvFrame;
        found = true;
    }
    if (!found)
        return false;
    r.size = offset;
    r.exactSize = true;
    return true;
}

} // namespace

bool RawFileSys::GetMpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kMpeg{2, parseMpeg};
    return Recognise(*this, kMpeg, out, drive, sector, exactSize);
}

bool RawFileSys::GetMpegPsSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kMpegPs{2, parseMpegPs};
    return Recognise(*this, kMpegPs, out, drive, sector, exactSize);
}

bool RawFileSys::GetDvSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kDv{2, parseDv};
    return Recognise(*this, kDv, out, drive, sector, exactSize);
}

bool RawFileSys::GetHdmvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kHdmv{2, parseHdmv};
    return Recognise(*this, kHdmv, out, drive, sector, exactSize);
}

bool RawFileSys::GetTshvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize)
{
    static constexpr RecogniserFamily kTshv{2, parseTshv};
    return Recognise(*this, kTshv, out, drive, sector, exactSize);
}
