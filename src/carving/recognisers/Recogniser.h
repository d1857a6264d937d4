#pragma once

// The recogniser frame: how a format family sizes a hit of the raw scan.
//
// Adding a family: one .cpp file under src/carving/recognisers/ with its parse and its member, the
// member's declaration in RawFileSys.h, a row of the signature table (src/carving/data/signatures.tsv,
// which names its FormatId) and the FormatId's row in buildTable (RawFileSys.cpp):
//
//   1. Write the parse as a free function in an anonymous namespace:
//
//        bool parseFoo(RecogniserSource &src, FollowingReader &window, RecognitionResult &r);
//
//      `window` already holds the first `windowSectors` sectors of the hit (the frame read them and
//      rejects when that read fails); move it on with window.load(offset) / ensure(...), or make
//      more windows with src.follow(bytes). Read every field through ByteReader / FollowingReader
//      (window.view(), .u16(offset, bigEndian), .text(offset, max) ...): no pointer arithmetic on
//      the bytes, no endian helper of your own. Offsets are bytes from the hit's first byte; keep
//      them 64-bit, cap every walk, and look at src.stopped() in long loops.
//
//   2. Fill the result, never the globals: size, exactSize, the previews, and the title parts
//      (clearTitle, titleName, date, titleText, width/height, with titleStep = true once the
//      title step is reached). Return true to accept the hit. r.previewIsFile() makes the file
//      its own preview.
//
//   3. Make the member the FormatId table calls (declared in RawFileSys.h, given its FormatId's
//      row in buildTable) a thin entry:
//
//        bool RawFileSys::GetFooSize(DosDir *out, uint8_t drive, uint64_t sector)
//        {
//            static constexpr RecogniserFamily kFoo{2, parseFoo};
//            return Recognise(*this, kFoo, out, drive, sector);
//        }
//
//      Recognise clears *out, reads the first window, runs the parse and then, in one place,
//      writes the result into *out, *exactSize and g_strFileTitle (Apply below). A member with
//      an exactSize pointer passes it on; one with previewOnly or a variant passes that as the
//      last argument, and the parse reads it as src.flag(). A family that must leave another
//      program-wide value (the MPEG audio frame header, say) adds a field to RecognitionResult
//      and its line to Apply, so the globals are still written in one place.
//
//   4. Add a table of cases in tests/media/tst_rec_<family>.cpp (rows with named fields that start
//      from the family's good file, FormatIds by name), and declarations the family shares with
//      others in a header of its own next to its .cpp. A parse long enough to have steps gives
//      them functions of their own that tests and fuzz entries call (CameraRawSteps.h).

#include "media/ByteReader.h"
#include "media/DosDir.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

class RawFileSys;
enum class PairSearch : uint8_t;

// What a family found. Apply turns it into the outputs of the recogniser call.
struct RecognitionResult
{
    uint64_t size = 0;
    bool exactSize = false;                  // the file's end was met: the scan may skip over it
    std::optional<uint32_t> mpegAudioHeader; // the MPEG audio frame header last tested
    uint64_t preview1Offset = 0;
    uint32_t preview1Length = 0;
    uint64_t preview2Offset = 0;
    uint32_t preview2Length = 0;

    // Title parts, applied in this order when titleStep is set (also on a rejected hit, for a
    // family that reached its title step before rejecting).
    bool titleStep = false;
    bool clearTitle = false;          // the title starts empty
    std::optional<QString> titleName; // ... or is replaced by this name
    std::optional<QByteArray> date;   // date bytes: "(<date>)" and the entry's date text
    bool dateTextWhenInvalid = false; // a date that does not parse shows as its own bytes
    bool dashesToColons = false;      // after the date step, every '-' of the title becomes ':'
    QString titleText;                // appended behind the date (make and model, source ...)
    int64_t width = 0, height = 0;    // "(<width>x<height>)" when both lie in 1..9999
    // A movie's length: "(<seconds> sec)" last, behind a blank, or behind the hit sector when the
    // title is still empty. hitSector is set by Recognise.
    uint64_t movieSeconds = 0;
    uint64_t hitSector = 0;

    // Camera movies the savers copy by a camera-specific rule (written on every outcome).
    uint8_t cameraMovieKind = 0;
    bool cameraMovie = false;

    // The file is its own preview: preview 1 from offset 0 over the whole size.
    void previewIsFile()
    {
        preview1Offset = 0;
        preview1Length = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    }
};

// The medium as a family sees it: offsets from the hit's first byte, reads through the scan's
// batch (RawFileSys::ReadSectors / ReadBytes).
class RecogniserSource
{
public:
    RecogniserSource(RawFileSys &fs, uint8_t drive, uint64_t sector, int flag);
    // A medium that is just `file` (the hit its first byte), for tests and fuzz entries that call
    // a family's steps on bytes. Reads behave as on a medium of that length: what lies past its
    // end reads as zeros, and a read that starts there fails. `file` must outlive the source.
    RecogniserSource(ByteReader file, uint32_t sectorSize, int flag = 0);

    uint32_t sectorSize() const { return m_sectorSize; }
    // The previewOnly or variant argument of the call (0 when the member takes none).
    int flag() const { return m_flag; }
    bool stopped() const;

    // Whole sectors from `first` sectors after the hit (see RawFileSys::ReadSectors).
    bool readSectors(uint64_t first, uint8_t *buffer, uint32_t bytes) const;
    // `length` bytes at `offset` after the hit's first byte (see RawFileSys::ReadBytes).
    int64_t readBytes(uint64_t offset, void *buffer, uint32_t length) const;
    // A window of `bytes` bytes (whole sectors) that follows an offset; not yet loaded.
    FollowingReader follow(uint32_t bytes) const;
    // The first FF D9 pair whose FF lies at or after `offset` and whose D9 lies before `limit`
    // (offsets after the hit's first byte), or a sector before it that starts FF D8 FF, when the
    // scan's read-ahead can tell without a read (see RawFileSys::FindEndMarker); *at is then the
    // offset of the FF.
    PairSearch findEndMarker(uint64_t offset, uint64_t limit, uint64_t *at) const;
    // Bytes of the medium from the hit's first byte on; 0 when the medium's length is unknown
    // or the hit lies past it. `known` tells the two apart.
    uint64_t bytesAfterHit(bool *known = nullptr) const;

private:
    RawFileSys *m_fs = nullptr; // null: the medium is m_file
    ByteReader m_file;
    uint8_t m_drive = 0;
    uint64_t m_sector = 0;
    uint32_t m_sectorSize;
    int m_flag;
};

// A family: how many sectors its first window holds, and its parse.
struct RecogniserFamily
{
    using Parse = bool (*)(RecogniserSource &src, FollowingReader &window, RecognitionResult &r);
    uint32_t windowSectors;
    Parse parse;
};

// Sizes a hit with `family`: clears *out, reads the first window, parses and applies.
bool Recognise(RawFileSys &fs, const RecogniserFamily &family, DosDir *out, uint8_t drive, uint64_t sector,
               uint8_t *exactSize = nullptr, int flag = 0);

// Writes a result into the outputs of a recogniser call: *out's size and previews, *exactSize
// when the hit is accepted, and g_strFileTitle with its date step.
void Apply(RawFileSys &fs, const RecognitionResult &r, bool accepted, DosDir *out, uint8_t *exactSize);
