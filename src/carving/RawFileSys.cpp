/*
 * Finds which file format starts at a 512-byte step of a raw medium, and serves the chosen
 * recogniser's reads. IdentifyHeader pads the step, then takes candidate rows either from the
 * signature index or from IdentifyPlain's walk of theApp.g_pActiveHeaders. It hands each candidate
 * to CallRecogniser, which tries a test override first, then a user type's fixed size, then the
 * built-in row of a table built once. The first recogniser that accepts goes to AcceptHit, which
 * sets the type name and found category. Recogniser reads pass through ReadBytes and ReadSectors,
 * which copy from the scan's batch when it holds every byte, else go to ReadMedium. ReadMedium
 * either follows a file's pieces (ReadHitThrough) or reads sectors via ReadRun; the override array
 * and its counter are shared by every object.
 */
#include "carving/RawFileSys.h"

#include "media/ByteReader.h"
#include "carving/FormatIds.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "carving/SignatureIndex.h"

#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

using R = RawFileSys;

// Wraps a three-argument recogniser. Each of these helpers sets only the member pointer its kind
// uses and leaves the others null, so CallRecogniser's null test only ever checks the pointer it
// is about to call.
RecogniserSlot plain(bool (R::*fn)(DosDir *, uint8_t, uint64_t))
{
    RecogniserSlot s;
    s.arg = RecogniserArg::None;
    s.plain = fn;
    return s;
}

// CallRecogniser passes such a recogniser the caller's exactSize, or a local scratch byte when the
// caller passed null, so the recogniser always has somewhere to write.
RecogniserSlot exact(bool (R::*fn)(DosDir *, uint8_t, uint64_t, uint8_t *))
{
    RecogniserSlot s;
    s.arg = RecogniserArg::ExactSize;
    s.exact = fn;
    return s;
}

// Such a recogniser receives the previewOnly flag the caller passed to IdentifyHeader.
RecogniserSlot preview(bool (R::*fn)(DosDir *, uint8_t, uint64_t, int))
{
    RecogniserSlot s;
    s.arg = RecogniserArg::PreviewOnly;
    s.withInt = fn;
    return s;
}

// The int passed is the fixed v stored in the row, never a caller value; for example, the
// kKodakDcr row calls GetKodakSize with 3.
RecogniserSlot variant(bool (R::*fn)(DosDir *, uint8_t, uint64_t, int), int v)
{
    RecogniserSlot s;
    s.arg = RecogniserArg::Variant;
    s.variant = v;
    s.withInt = fn;
    return s;
}

using RecogniserTable = std::array<RecogniserSlot, FormatIds::kBuiltInCount>;

// FormatId -> recogniser; every built-in id stands in exactly one row.
RecogniserTable buildTable()
{
    using namespace FormatIds;
    // Value-initialised rows have arg None and null pointers, so an id not assigned below makes
    // CallRecogniser return false. Every id used here must be below kBuiltInCount.
    RecogniserTable t{};
    t[kNefLe] = t[kNefBe] = preview(&R::GetNefSize);
    t[kCrw] = preview(&R::GetCrwSize);
    t[kCr2] = preview(&R::GetCr2Size);
    t[kOrf] = preview(&R::GetOrfSize);
    t[kSonyDsc] = preview(&R::GetSonyDscSize);
    t[kSonyMinolta] = preview(&R::GetSonyMinoltaSize);
    t[kKodakDc25] = variant(&R::GetKodakSize, 1);
    t[kKodakDcr] = variant(&R::GetKodakSize, 3);
    t[kKodakTiff] = plain(&R::GetKodakTiffSize);
    t[kKodakPro] = variant(&R::GetKodakSize, 2);
    t[kRaf] = preview(&R::GetRafSize);
    t[kMrw] = preview(&R::GetMrwSize);
    t[kPef] = preview(&R::GetPefSize);
    t[kX3f] = plain(&R::GetX3fSize);
    t[kErf] = preview(&R::GetErfSize);
    t[kJpeg] = exact(&R::GetJpegSize);
    t[kTiffLe] = t[kTiffBe] = plain(&R::GetTiffSize);
    t[kBmp] = plain(&R::GetBmpSize);
    t[kGif] = plain(&R::GetGifSize);
    t[kPng] = plain(&R::GetPngSize);
    t[kWavInfo] = plain(&R::GetWavInfoSize);
    // A chained assignment gives several ids copies of one row, so all five MPEG audio starts
    // reach GetMp3Size.
    t[kMp3Id3] = t[kMp3FrameFB] = t[kMp3FrameFA] = t[kMp3FrameF3] = t[kMp3FrameF2] = exact(&R::GetMp3Size);
    t[kAiff] = t[kAifc] = exact(&R::GetAiffSize);
    t[kRps] = plain(&R::GetRpsSize);
    t[kMidi] = plain(&R::GetMidiSize);
    t[kM4a] = variant(&R::GetMp4Size, 1);
    t[kMp4] = variant(&R::GetMp4Size, 0);
    t[kM4v] = variant(&R::GetMp4Size, 2);
    t[kThreeGp] = variant(&R::GetMp4Size, 3);
    t[kThreeG2] = variant(&R::GetMp4Size, 4);
    t[kM4b] = variant(&R::GetMp4Size, 5);
    t[kAu] = plain(&R::GetAuSize);
    t[kOgg] = exact(&R::GetOggSize);
    t[kWma] = variant(&R::GetAsfSize, 1);
    t[kWmv] = variant(&R::GetAsfSize, 0);
    t[kAvi] = plain(&R::GetAviSize);
    // The QuickTime atoms that may open a movie: ftyp "qt  ", moov, mdat, wide, free, skip, pnot,
    // junk, pict and uuid.
    for (const uint8_t id : {kMovFtypQt, kMovMoov, kMovMdat, kMovWide, kMovFree, kMovSkip, kMovPnot, kMovJunk,
                             kMovPict, kMovUuid})
        t[id] = exact(&R::GetQuickTimeSize);
    t[kMpegPack] = t[kMpegSequence] = exact(&R::GetMpegSize);
    t[kDngLe] = t[kDngBe] = preview(&R::GetDngSize);
    t[kPanasonic] = exact(&R::GetPanasonicRawSize);
    t[kMef] = plain(&R::GetMefSize);
    t[kNrw] = preview(&R::GetNrwSize);
    t[kPsd] = plain(&R::GetPsdSize);
    t[kIndd] = plain(&R::GetInddSize);
    t[kJp2] = plain(&R::GetJp2Size);
    t[kSonyF828] = preview(&R::GetSonyF828Size);
    t[kDv] = exact(&R::GetDvSize);
    t[kRealMedia] = plain(&R::GetRealMediaSize);
    t[kMp2FrameFD] = t[kMp2FrameFC] = exact(&R::GetMp3ApeSize);
    t[kRealAudio] = plain(&R::GetRealAudioSize);
    t[kMosLe] = t[kMosBe] = plain(&R::GetMosSize);
    t[kPain] = plain(&R::GetPainSize);
    t[kMatroska] = plain(&R::GetMkvSize);
    t[kHdmvStream] = exact(&R::GetHdmvStreamSize);
    t[kVjpeg] = plain(&R::GetVjpegSize);
    t[kDivx] = plain(&R::GetDivxSize);
    t[kOggVideo] = plain(&R::GetOgmSize);
    t[kMoi] = plain(&R::GetMoiSize);
    t[kMpegPs] = exact(&R::GetMpegPsSize);
    t[kWave64] = plain(&R::GetWave64Size);
    t[kAjp] = exact(&R::GetAjpSize);
    t[kAmr] = plain(&R::GetAmrSize);
    t[kWavFact] = plain(&R::GetWavSize);
    t[kCaf] = plain(&R::GetCafSize);
    t[kDjvu] = plain(&R::GetDjvuSize);
    t[kDss] = exact(&R::GetDssSize);
    t[kF4v] = plain(&R::GetF4vSize);
    t[kIff] = plain(&R::GetIffSize);
    t[kMqv] = plain(&R::GetMqvSize);
    t[kPgmLf] = t[kPgmSpace] = t[kPgmCr] = plain(&R::GetPgmSize);
    t[kSoundVisionAudio] = t[kSoundVisionMovie] = plain(&R::GetSoundVisionSize);
    t[kTgaTrueColour] = t[kTgaGrey] = plain(&R::GetTgaSize);
    t[kVidHead] = t[kVidStream] = plain(&R::GetVidSize);
    t[kTshvSdvc] = t[kTshvStream] = exact(&R::GetTshvStreamSize);
    t[kCameraMovie] = t[kCameraMovieWide] = plain(&R::GetMovSize);
    t[kPlugGulp] = t[kPlugChunks] = plain(&R::GetPlugChunkSize);
    t[kSndElecbyte] = t[kSndDotSnd] = t[kSndElecbyteShort] = exact(&R::GetSndSize);
    t[kMxf] = exact(&R::GetMxfSize);
    t[kEpsDos] = t[kEpsText] = plain(&R::GetEpsSize);
    return t;
}

const RecogniserTable &table()
{
    // A function-local static, built on first use; C++ makes that initialisation run once even if
    // several threads arrive together.
    static const RecogniserTable t = buildTable();
    return t;
}

std::array<RawFileSys::RecogniserOverride, 256> &overrides()
{
    // Has 256 entries, so any uint8_t id indexes it. An empty std::function means the id has no
    // override.
    static std::array<RawFileSys::RecogniserOverride, 256> o;
    return o;
}

// Fast check that any override is set, so the matcher pays nothing for the seam in normal runs.
std::atomic<int> s_overrideCount{0};

// Shortens a paired extension text to its first four characters: "JPEG, JPG" gives "JPEG". Any
// other extension passes through unchanged.
QString shortTypeName(const HeaderEntry &header)
{
    const QString ext = HeaderEntryExtension(header);
    static const char *const longNames[] = {"JPEG, JPG", "MPEG, MPG", "MIDI, MID", "AIFF, AIF", "TIFF, TIF"};
    for (const char *name : longNames) {
        if (ext == QLatin1String(name))
            return ext.left(4);
    }
    return ext;
}

} // namespace

// Optical media are read in 2048-byte sectors, one per request. Other media use 512-byte sectors,
// 2048 per request, which is 1 MiB.
RawFileSys::RawFileSys()
{
    Init();
    if (theApp.g_bOpticalMedia) {
        m_nSectorSize = 2048;
        m_nSectorsPerRead = 1;
    } else {
        m_nSectorSize = 512;
        m_nSectorsPerRead = 2048;
    }
}

RawFileSys::~RawFileSys()
{
    FreeFolders();
}

void RawFileSys::FreeFolders()
{
    // The list is bounded by what this object appended; walk it once.
    RawFolderNode *node = m_pFolderHead;
    // Reads pNext before deleting the node, because the node's memory is gone after delete.
    while (node) {
        RawFolderNode *next = node->pNext;
        delete node;
        node = next;
    }
    m_pFolderHead = m_pFolderTail = nullptr;
}

void RawFileSys::Init()
{
    FreeFolders();
    GlobalApp::g_nMpegAudioHeader = 0;
    theApp.g_nNextFolderId = 5;
    GlobalApp::g_strFileTitle.clear();
    m_strEpsTitle.clear();
}

// If Build fails, the index is dropped, and IdentifyHeader then uses IdentifyPlain even in Indexed
// mode.
void RawFileSys::PrepareIndex()
{
    m_index = std::make_unique<SignatureIndex>();
    if (!m_index->Build(theApp.g_pActiveHeaders))
        m_index.reset();
}

void RawFileSys::DropIndex()
{
    m_index.reset();
}

RecogniserSlot RawFileSys::RecogniserFor(uint8_t formatId)
{
    // Ids at or past kBuiltInCount get an empty slot, which includes every user type.
    if (formatId >= table().size())
        return {};
    return table()[formatId];
}

void RawFileSys::SetRecogniserOverride(uint8_t formatId, RecogniserOverride fn)
{
    // The counter counts non-empty slots. It rises only when an empty slot gets an override and
    // falls only when a set slot is cleared. Setting id 7 twice and then clearing it takes the
    // counter 0, 1, 1, 0.
    auto &slot = overrides()[formatId];
    if (slot && !fn)
        --s_overrideCount;
    else if (!slot && fn)
        ++s_overrideCount;
    slot = std::move(fn);
}

void RawFileSys::ClearRecogniserOverrides()
{
    for (auto &fn : overrides())
        fn = nullptr;
    // Every slot is now empty, so the counter is set to zero outright instead of counted down.
    s_overrideCount = 0;
}

bool RawFileSys::CallRecogniser(const HeaderEntry &header, DosDir *out, uint8_t drive, uint64_t sector,
                                uint8_t *exactSize, int previewOnly)
{
    const uint8_t id = header.FormatId;
    // A relaxed load is enough because overrides change only while no matcher runs. An override
    // wins over both the user-type path and the table row.
    if (s_overrideCount.load(std::memory_order_relaxed) != 0 && overrides()[id]) {
        uint8_t scratch = 0;
        return overrides()[id](*this, out, drive, sector, exactSize ? exactSize : &scratch);
    }
    if (id >= kFirstUserFormatId) {
        // A type the user added: no recogniser, the size is the one the user gave.
        std::memset(out, 0, sizeof(DosDir));
        // Sizes a user type from the kilobytes the user gave: a FileSize of 300 gives nSize
        // 307,200. The memset first zeroes every other field of the record.
        out->nSize = uint64_t(header.FileSize) * 1024;
        out->nEmbedded1Offset = 0;
        // The length field is 32-bit; a size from the file that does not fit keeps the largest value.
        out->dwEmbedded1Length = uint32_t(std::min<uint64_t>(out->nSize, UINT32_MAX));
        return true;
    }
    // Reached only for built-in ids. A row with a null pointer gives false through the && below.
    const RecogniserSlot &slot = table()[id];
    switch (slot.arg) {
    case RecogniserArg::None:
        return slot.plain && (this->*slot.plain)(out, drive, sector);
    case RecogniserArg::ExactSize: {
        uint8_t scratch = 0;
        return slot.exact && (this->*slot.exact)(out, drive, sector, exactSize ? exactSize : &scratch);
    }
    case RecogniserArg::PreviewOnly:
        return slot.withInt && (this->*slot.withInt)(out, drive, sector, previewOnly);
    case RecogniserArg::Variant:
        return slot.withInt && (this->*slot.withInt)(out, drive, sector, slot.variant);
    }
    // Reached only when arg holds a value outside the four enumerators.
    return false;
}

bool RawFileSys::AcceptHit(const HeaderEntry &header)
{
    // Maps header group 5 to category 2, group 3 to category 3, and any other group to 1. Always
    // returns true, so callers can return its result as the match outcome.
    m_strTypeName = shortTypeName(header);
    switch (header.Group) {
    case 5:
        GlobalApp::g_nFoundCategory = 2;
        break;
    case 3:
        GlobalApp::g_nFoundCategory = 3;
        break;
    default:
        GlobalApp::g_nFoundCategory = 1;
        break;
    }
    return true;
}

bool RawFileSys::IdentifyHeader(const uint8_t *step, DosDir *out, uint8_t drive, uint64_t sector,
                                uint8_t *exactSize, int previewOnly, size_t available)
{
    if (!step || !out)
        return false;
    // Clears the title left by an earlier hit, so what a recogniser writes to it describes only
    // this step.
    if (!GlobalApp::g_strFileTitle.isEmpty())
        GlobalApp::g_strFileTitle.clear();
    // A signature may reach up to 15 bytes past the 512-byte step. Inside a batch those are the
    // next sector's bytes; past what the caller holds they compare against zeros, never against
    // bytes beyond its buffer.
    const uint8_t *window = step;
    uint8_t padded[SignatureIndex::kReach];
    // When the caller holds fewer than kReach bytes, 512 are copied (or more if available allows)
    // and the rest is zeroed. A signature can then run past the step without reading outside the
    // caller's buffer.
    if (available < SignatureIndex::kReach) {
        const size_t have = std::max<size_t>(512, available);
        std::memcpy(padded, step, have);
        std::memset(padded + have, 0, sizeof padded - have);
        window = padded;
    }
    // The stop flag is checked before the search and again for each candidate. The lambda returns
    // false for a stop or a rejected recogniser and AcceptHit's true for a hit; ForEachMatch's
    // result becomes this call's result.
    if (m_index && m_matchMode == MatchMode::Indexed) {
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        return m_index->ForEachMatch(window, [&](HeaderEntry &h) {
            if (theApp.g_bStop.load(std::memory_order_relaxed))
                return false;
            if (!CallRecogniser(h, out, drive, sector, exactSize, previewOnly))
                return false;
            return AcceptHit(h);
        });
    }
    return IdentifyPlain(window, out, drive, sector, exactSize, previewOnly);
}

// The reference matcher: the list walked at every step, as the rows stand.
bool RawFileSys::IdentifyPlain(const uint8_t *window, DosDir *out, uint8_t drive, uint64_t sector,
                               uint8_t *exactSize, int previewOnly)
{
    // The list is bounded by the loader; cap the walk anyway so a damaged link cannot run on.
    int guard = 0;
    // Rows are tried in list order, and disabled rows are skipped.
    for (HeaderEntry *h = theApp.g_pActiveHeaders; h && guard < 65536; h = h->pNext, ++guard) {
        if (!h->Enabled)
            continue;
        if (theApp.g_bStop.load(std::memory_order_relaxed))
            return false;
        // Writes 6 into the CRW row of the shared list on every pass, whatever offset was loaded
        // for it.
        if (h->FormatId == FormatIds::kCrw)
            h->SignatureOffset = 6;
        // Offset and length are clamped to kMaxSignatureOffset and kMaxSignatureLength. A row with
        // length 0 matches every step and leaves the decision to its recogniser.
        const uint32_t offset = std::min<uint32_t>(h->SignatureOffset, kMaxSignatureOffset);
        const uint32_t length = std::min<uint32_t>(h->SignatureLength, kMaxSignatureLength);
        if (length && std::memcmp(window + offset, h->Signature, length) != 0)
            continue;
        // When a recogniser rejects a hit, the walk moves on to the next row; the first that
        // accepts wins.
        if (!CallRecogniser(*h, out, drive, sector, exactSize, previewOnly))
            continue;
        return AcceptHit(*h);
    }
    return false;
}

uint32_t RawFileSys::ReadUInt32(const uint8_t *p, uint8_t bigEndian)
{
    // A null p gives ByteReader a length of 0. Only bigEndian == 1 reads big-endian; any other
    // value, 2 included, reads little-endian.
    return ByteReader(p, p ? 4 : 0).u32(0, bigEndian == 1);
}

uint16_t RawFileSys::ReadUInt16(const uint8_t *p, uint8_t bigEndian)
{
    return ByteReader(p, p ? 2 : 0).u16(0, bigEndian == 1);
}

// For example, 3725 seconds gives 1 hour, 2 minutes, 5 seconds, which prints as "01:02:05". The
// width of 2 is a minimum, so 360000 seconds prints as "100:00:00".
QString RawFileSys::FormatDuration(int seconds)
{
    if (seconds <= 0)
        return QString();
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const int secs = seconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString RawFileSys::FormatFoundSummary(uint64_t bytes, uint32_t files, uint32_t folders)
{
    // Four significant digits, cut two places after the point; whole GB where they would need an
    // exponent (a total of 10,240 GB is not "1.02 GB").
    SizeUnit sizeUnit = SizeUnit::KB;
    // sizeUnit is read after the call, so SizeNumberText chooses the unit; KB is its starting
    // value.
    const QString number = SizeNumberText(bytes, 4, sizeUnit);
    const QString unit = sizeUnit == SizeUnit::GB   ? tr(" GB")
                         : sizeUnit == SizeUnit::MB ? tr(" MB")
                                                    : tr(" KB");
    return tr("Total ") + number + unit + tr(" in ") + QString::number(files) + tr(" File(s)") + tr(" in ") +
           QString::number(folders) + tr(" Folder(s)");
}

QString RawFileSys::GetFoundSummary()
{
    return FormatFoundSummary(theApp.g_nTotalBytesFound.load(), theApp.g_nFilesFound.load(),
                              theApp.g_nFoldersFound.load());
}

bool RawFileSys::IsPhotoType(const QString &type)
{
    // The comparison is case-sensitive: "jpg" is not a photo type.
    static const char *const names[] = {"NEF", "CRW", "CR2", "ORF",  "SR2", "SRF",  "K25", "KDC", "DCR",
                                        "RAF", "MRW", "PEF", "JPEG", "JPG", "TIFF", "TIF", "PNG", "BMP",
                                        "GIF", "ARW", "DNG", "ERF",  "NRW", "MOS",  "RAW", "X3F"};
    for (const char *name : names) {
        if (type == QLatin1String(name))
            return true;
    }
    return false;
}

uint64_t RawFileSys::MediumBytes(uint8_t drive)
{
    // DriveMediumBytes is asked again only when the drive changes; otherwise the cached length is
    // used.
    if (m_nMediumDrive != int(drive)) {
        m_nMediumBytes = DriveMediumBytes(drive);
        m_nMediumDrive = drive;
    }
    if (m_nReadEnd == UINT64_MAX)
        return m_nMediumBytes;
    // The result is capped by LimitReads. With a medium of 1,000,000 bytes and an end at 600,000,
    // it returns 600,000. When the length is unknown (0), the end itself is returned.
    return m_nMediumBytes ? std::min(m_nMediumBytes, m_nReadEnd) : m_nReadEnd;
}

bool RawFileSys::ReadSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes)
{
    if (!buffer)
        return false;
    // Served from the batch only when every byte asked for came from the medium in that batch;
    // anything else goes to the medium, so both ways deliver the same bytes and the same result.
    if (m_bBatchValid && !m_through && drive == m_nBatchDrive && sector >= m_nBatchSector) {
        const uint64_t rel = sector - m_nBatchSector;
        // The first test keeps the subtraction from wrapping. Example: a batch of 1,048,576 bytes
        // in 512-byte units, read at the batch's sector plus 2040, leaves 4096 bytes. A 4096-byte
        // read is served from the batch; a 4608-byte read is not.
        if (rel <= m_nBatchBytes / m_nBatchUnit && bytes <= m_nBatchBytes - rel * m_nBatchUnit) {
            std::memcpy(buffer, m_pBatch + rel * m_nBatchUnit, bytes);
            return true;
        }
    }
    if (m_nReadEnd != UINT64_MAX) {
        // Only what lies before the end is asked of the medium; the rest is zeros.
        const uint64_t unit = std::max<uint32_t>(1, DriveSectorUnit(drive));
        // A sector whose byte offset would overflow saturates to UINT64_MAX, which lies past any
        // end.
        const uint64_t start = sector > UINT64_MAX / unit ? UINT64_MAX : sector * unit;
        const uint64_t inside =
            start < m_nReadEnd ? std::min<uint64_t>(bytes, (m_nReadEnd - start) / unit * unit) : 0;
        if (inside < bytes) {
            std::memset(static_cast<uint8_t *>(buffer) + inside, 0, bytes - inside);
            // With nothing inside the end, the call fails without touching the medium.
            return inside != 0 && ReadMedium(drive, sector, buffer, uint32_t(inside));
        }
    }
    // The sector layer zeroes whatever the medium does not deliver (also on a failed read).
    return ReadMedium(drive, sector, buffer, bytes);
}

void RawFileSys::ReadHitThrough(uint8_t drive, uint64_t sector, FilePieces pieces)
{
    // Replaces any earlier through-state. Pieces are not fetched here but taken lazily by
    // TakeHitPieces as reads reach them.
    m_through = std::make_unique<HitThrough>();
    m_through->drive = drive;
    m_through->sector = sector;
    m_through->more = std::move(pieces);
}

void RawFileSys::ReadHitDirectly()
{
    m_through.reset();
}

void RawFileSys::TakeHitPieces(uint64_t sectors)
{
    // Dereferences m_through without a check; ReadMedium calls this only after testing m_through.
    HitThrough &t = *m_through;
    while (!t.ended && t.sectors < sectors) {
        uint64_t first = 0, count = 0;
        // Stops for good when there is no callback, the callback returns false, a piece has 0
        // sectors, or the running total would overflow; after that, more is never called again.
        if (!t.more || !t.more(first, count) || count == 0 || count > UINT64_MAX - t.sectors) {
            t.ended = true;
            break;
        }
        // Each piece records how many file sectors come before it. fileSector therefore rises from
        // 0 with no gaps, and the upper_bound in ReadMedium relies on that order.
        t.pieces.push_back({t.sectors, first, count});
        t.sectors += count;
    }
}

bool RawFileSys::ReadRun(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes)
{
    if (!m_bEndAtFailure)
        return ReadWriteSectors(drive, sector, buffer, bytes);
    // Once a read has failed, every later call zero-fills its buffer and returns false without
    // asking the medium.
    if (m_bReadFailed) {
        std::memset(buffer, 0, bytes);
        return false;
    }
    const uint32_t got = ReadSectorsDelivered(drive, sector, buffer, bytes);
    if (got < bytes) {
        // Short at the medium's end is no failure: nothing lies there to read. A medium that tells
        // no length has no end to stop at.
        const uint64_t unit = std::max<uint32_t>(1, DriveSectorUnit(drive));
        const uint64_t start = sector > UINT64_MAX / unit ? UINT64_MAX : sector * unit;
        const uint64_t medium = DriveMediumBytes(drive);
        // A short read is a failure when the medium's length is unknown, or when the short read
        // ends before the medium's end. With unit 512, sector 100, got 1024 and a medium of 52,224
        // bytes, the read reaches the end exactly, so it is not a failure.
        if (medium == 0 || start > UINT64_MAX - got || start + got < medium)
            m_bReadFailed = true;
    }
    // Succeeds when at least one byte arrived, even if the read was short.
    return got != 0;
}

bool RawFileSys::ReadMedium(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes)
{
    // Reads on another drive, or before the hit's sector, go to the medium unchanged.
    if (!m_through || drive != m_through->drive || sector < m_through->sector)
        return ReadRun(drive, sector, buffer, bytes);
    // The file's sectors from `at` on, piece by piece; zeros past its last.
    const uint64_t unit = std::max<uint32_t>(1, DriveSectorUnit(drive));
    auto *out = static_cast<uint8_t *>(buffer);
    std::memset(out, 0, bytes);
    const uint64_t at = sector - m_through->sector;
    // Bytes are rounded up to sectors: 1000 bytes in 512-byte units is 2. Pieces are then taken
    // until the file's first at + wanted sectors are known.
    const uint64_t wanted = (uint64_t(bytes) + unit - 1) / unit;
    TakeHitPieces(at > UINT64_MAX - wanted ? UINT64_MAX : at + wanted);
    const std::vector<HitPiece> &pieces = m_through->pieces;
    // Finds the first piece starting after at, and the step back below lands on the piece holding
    // it. Because fileSector starts at 0, begin() is returned only when no pieces exist, and the
    // buffer stays zero.
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), at,
                                  [](uint64_t s, const HitPiece &p) { return s < p.fileSector; });
    if (piece == pieces.begin())
        return false;
    --piece;
    bool ok = true;
    uint64_t done = 0;
    // Example: pieces {0, 1000, 4} and {4, 5000, 10}, with at = 2, bytes = 2048 and unit 512. The
    // first piece reads 1024 bytes from sector 1002, so s becomes 4. The second piece reads 1024
    // bytes from sector 5000. A failed piece clears ok, but the later pieces are still read.
    for (uint64_t s = at; done < bytes && piece != pieces.end(); ++piece) {
        const uint64_t into = s - piece->fileSector;
        if (into >= piece->sectors)
            continue;
        const uint64_t n = std::min<uint64_t>(uint64_t(bytes) - done, (piece->sectors - into) * unit);
        ok = ReadRun(drive, piece->firstSector + into, out + done, uint32_t(n)) && ok;
        done += n;
        s += (n + unit - 1) / unit;
    }
    // Past the file's last sector nothing is delivered: a read that starts there fails.
    return ok && done != 0;
}

PairSearch RawFileSys::FindEndMarker(uint8_t drive, uint64_t from, uint64_t limit, uint64_t *at) const
{
    // Returns Unknown when there is no out pointer, no valid batch, a different drive, no search
    // callback, an empty range, or reads through pieces. In that last case the read-ahead's bytes
    // are not the file's.
    if (!at || !m_bBatchValid || drive != m_nBatchDrive || !m_endMarkers || from >= limit || m_through)
        return PairSearch::Unknown;
    return m_endMarkers(from, limit, at);
}

int64_t RawFileSys::ReadBytes(uint8_t drive, uint64_t sector, uint64_t offset, void *buffer, uint32_t length)
{
    if (!buffer)
        return -1;
    // The whole buffer is zeroed first, so every byte that is not delivered reads as zero. A
    // length of 0 returns 0.
    std::memset(buffer, 0, length);
    if (length == 0)
        return 0;
    const uint64_t unit = DriveSectorUnit(drive);
    // 64-bit throughout; a sum that would wrap lies past any medium.
    if (sector > UINT64_MAX / unit)
        return 0;
    const uint64_t base = sector * unit;
    if (offset > UINT64_MAX - base)
        return 0;
    const uint64_t start = base + offset;
    const uint64_t medium = MediumBytes(drive);
    if (medium && start >= medium)
        return 0;
    uint64_t want = length;
    // MediumBytes already includes the LimitReads cap. With a medium of 10,000 bytes, start 9,900
    // and length 512, want becomes 100 and 100 is returned.
    if (medium)
        want = std::min<uint64_t>(want, medium - start);
    // Bytes the scan's batch holds are copied from it directly.
    if (m_bBatchValid && !m_through && drive == m_nBatchDrive && unit == m_nBatchUnit &&
        m_nBatchSector <= UINT64_MAX / unit) {
        const uint64_t batchStart = m_nBatchSector * unit;
        if (start >= batchStart && start - batchStart <= m_nBatchBytes &&
            want <= m_nBatchBytes - (start - batchStart)) {
            std::memcpy(buffer, m_pBatch + (start - batchStart), want);
            return int64_t(want);
        }
    }
    const uint64_t firstSector = start / unit;
    const uint32_t skip = uint32_t(start % unit);
    // Example: unit 512, start 1,300, want 100. firstSector is 2, skip is 276, and span is 887
    // rounded down to 512, so one sector is read and 100 bytes are copied from offset 276.
    const uint64_t span = (skip + want + unit - 1) / unit * unit;
    if (span > UINT32_MAX)
        return -1;
    std::vector<uint8_t> tmp(span);
    // ReadSectors applies the batch, the read end and the file pieces, in that order.
    if (!ReadSectors(drive, firstSector, tmp.data(), uint32_t(span)))
        return -1;
    std::memcpy(buffer, tmp.data() + skip, want);
    return int64_t(want);
}

void FreeFolderCounts()
{
    // Holds g_ResultsLock for the whole walk, so a reader holding the same lock never meets a
    // half-freed list.
    QMutexLocker lock(&theApp.g_ResultsLock);
    FolderCountNode *node = theApp.g_pFolderCountsHead;
    while (node) {
        FolderCountNode *next = node->pNext;
        delete node;
        node = next;
    }
    theApp.g_pFolderCountsHead = theApp.g_pFolderCountsTail = nullptr;
}
