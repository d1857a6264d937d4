#pragma once

#include "media/DosDir.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct HeaderEntry;
class RawFileSys;
class SignatureIndex;

// One result folder of a running raw scan ("JPEG", "JPEG1" ...), owned by its RawFileSys.
struct RawFolderNode
{
    RawFolderNode *pNext = nullptr;
    char szName[512] = {}; // Latin-1, NUL-padded
    uint64_t nId = 0;
    uint16_t nFileCount = 0; // files added after the folder's first one
};

// Per-folder file counts of the raw scan, a program-wide list (theApp.g_pFolderCountsHead/Tail)
// the results window reads under theApp.g_ResultsLock.
struct FolderCountNode
{
    FolderCountNode *pNext = nullptr;
    uint64_t nFolderId = 0;
    uint32_t nCount = 0;
};

// Frees theApp's folder-count list (the results window does this before a new scan and at close).
void FreeFolderCounts();

// Parent ids of the raw scan's category folders.
constexpr uint64_t RawCategoryFolderIdPhoto = 0x7FFFF8C8;
constexpr uint64_t RawCategoryFolderIdAudio = 0x7FFFF8C6;
constexpr uint64_t RawCategoryFolderIdVideo = 0x7FFFF8C7;

// How a recogniser of the FormatId table takes its extra argument.
enum class RecogniserArg : uint8_t
{
    None,        // (out, drive, sector)
    ExactSize,   // (out, drive, sector, uint8_t *exactSize): writes 1 when it found the file's end
    PreviewOnly, // (out, drive, sector, int previewOnly): 1 when the caller needs only the previews
    Variant,     // (out, drive, sector, int variant): selects a format of a shared recogniser
};

// One row of the FormatId table: which member sizes a hit of the id and what it is passed.
struct RecogniserSlot
{
    RecogniserArg arg = RecogniserArg::None;
    int variant = 0;
    bool (RawFileSys::*plain)(DosDir *out, uint8_t drive, uint64_t sector) = nullptr;
    bool (RawFileSys::*exact)(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize) = nullptr;
    bool (RawFileSys::*withInt)(DosDir *out, uint8_t drive, uint64_t sector, int flag) = nullptr;
};

// What the scan's read-ahead can tell of the search for the end of a JPEG's scan data
// (RawFileSys::FindEndMarker).
enum class PairSearch : uint8_t
{
    Unknown,    // not every byte of the search is in hand: the caller reads them
    Found,      // the end-of-image marker
    ImageStart, // first, a sector that starts another picture (FF D8 FF)
    Absent
};

// The raw signature scan, the signature matcher and the format recognisers.
//
// The raw-scan worker makes one object per scan and calls ScanSectors. Every other user (carving of
// the file-system scanners, the results window's re-identification, the preview) makes one of its
// own as host of IdentifyHeader and the recognisers; an object is used by one thread at a time.
//
// Recognisers read the medium only through ReadSectors / ReadBytes below. During a scan those are
// served from the batch already in memory when the bytes asked for lie wholly inside it, else they
// fall back to ReadWriteSectors; the bytes delivered are the same either way. FindEndMarker answers
// the JPEG end search from what the read-ahead has seen, or leaves it to those reads.
//
// The program-wide outputs of a call (g_strFileTitle, g_nFoundCategory, g_nMpegAudioHeader) are
// per thread in GlobalApp, so a preview on the GUI thread never sees a scan's title.
class RawFileSys : public QObject
{
    Q_OBJECT

public:
    RawFileSys();
    ~RawFileSys() override;
    RawFileSys(const RawFileSys &) = delete;
    RawFileSys &operator=(const RawFileSys &) = delete;

    // Empties the folder list, sets g_nMpegAudioHeader to 0, g_nNextFolderId to 5, g_strFileTitle
    // and the EPS title to empty texts.
    void Init();

    // Scans the sectors first .. end - 1 of the medium of `drive`; returns when done or stopped.
    void ScanSectors(uint64_t first, uint64_t end, uint8_t drive);

    // Offers one 512-byte step to the selected signatures of theApp.g_pActiveHeaders, in list
    // order; the first whose recogniser accepts decides. `available` bytes are readable at `step`
    // (at least 512); a signature reaching past them compares against zeros. `exactSize` may be null.
    bool IdentifyHeader(const uint8_t *step, DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize,
                        int previewOnly, size_t available = 512);

    // Calls the recogniser of a built-in FormatId, or sizes a user type (kFirstUserFormatId and up)
    // from `header`. False for an id with no recogniser.
    bool CallRecogniser(const HeaderEntry &header, DosDir *out, uint8_t drive, uint64_t sector,
                        uint8_t *exactSize, int previewOnly);

    // Callers that offer many steps in a row (the scan, the free-space carvers) index the selected
    // signatures once: IdentifyHeader then costs the same with 1 or 200 rows. The list and its
    // selection must not change until DropIndex. Results are those of the plain walk.
    void PrepareIndex();
    void DropIndex();

    // The table of built-in FormatIds; an id with no recogniser gives an empty slot.
    static RecogniserSlot RecogniserFor(uint8_t formatId);

    // Test seam: makes FormatId `formatId` call `fn` instead of its table row (null restores it).
    // Set only while no scan or matcher runs.
    using RecogniserOverride = std::function<bool(RawFileSys &self, DosDir *out, uint8_t drive,
                                                  uint64_t sector, uint8_t *exactSize)>;
    static void SetRecogniserOverride(uint8_t formatId, RecogniserOverride fn);
    static void ClearRecogniserOverrides();

    // Type name of the last accepted hit ("JPEG", "NEF" ...).
    QString TypeName() const { return m_strTypeName; }
    uint32_t SectorSize() const { return m_nSectorSize; }
    uint32_t SectorsPerRead() const { return m_nSectorsPerRead; }

    // The scan's two ways of matching: the signature index (default), or a plain walk of the list
    // at every step with every recogniser read going to the medium. Both give the same results;
    // the plain one is kept as the reference the tests and the benchmark compare against.
    enum class MatchMode : uint8_t
    {
        Indexed,
        Plain,
    };
    void SetMatchMode(MatchMode mode) { m_matchMode = mode; }
    // Worker threads that read ahead and pre-filter batches in the indexed mode; 0 picks one fewer
    // than the processors, at most 4 (a disk is slower than that; the rest stays free for the GUI).
    void SetReadAheadThreads(int threads) { m_nReadAheadThreads = threads; }

    // --- shared helpers of the recognisers ---

    // The number stored at p, big-endian when bigEndian is 1, else little-endian; 0 for null p.
    static uint32_t ReadUInt32(const uint8_t *p, uint8_t bigEndian);
    static uint16_t ReadUInt16(const uint8_t *p, uint8_t bigEndian);
    // "" for 0, else HH:MM:SS with at least two digits of hours.
    static QString FormatDuration(int seconds);
    // "Total <size> in <n> File(s) in <m> Folder(s)".
    static QString FormatFoundSummary(uint64_t bytes, uint32_t files, uint32_t folders);
    // FormatFoundSummary of theApp's found counters.
    static QString GetFoundSummary();
    // True for the 26 photo type names (exact case).
    static bool IsPhotoType(const QString &type);

    // Whole-sector window read for a recogniser: `bytes` bytes from `sector` on, with the result of
    // ReadWriteSectors (a short read past the end of the medium is zero-filled and succeeds when at
    // least one byte was read; nothing read fails). Bytes the medium did not deliver are zero; so
    // are those past the end LimitReads set, which are not asked of the medium.
    bool ReadSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes);
    // `length` bytes starting `offset` bytes after the start of `sector` (64-bit arithmetic).
    // Returns how many of them the medium holds (0..length; fewer at its end), -1 when the read
    // failed; everything not delivered is zero in `buffer`.
    int64_t ReadBytes(uint8_t drive, uint64_t sector, uint64_t offset, void *buffer, uint32_t length);
    // Length of the medium of `drive` in bytes (0 when unknown), at most the end LimitReads set.
    uint64_t MediumBytes(uint8_t drive);
    // The medium ends at byte `endByte` for this object's reads (the end of the volume a file lies
    // in): nothing at or past it is read, its bytes are zeros, and the medium counts as ending there.
    void LimitReads(uint64_t endByte) { m_nReadEnd = endByte; }
    // Reads as a preview makes them: each is one request of the medium, not read again around its
    // bad sectors, and once one has failed no further request is made (every later read delivers
    // nothing). ReadFailed() tells whether one failed.
    void EndReadsAtFailure() { m_bEndAtFailure = true; }
    bool ReadFailed() const { return m_bReadFailed; }

    // The next piece of a file, in sectors of its medium: the first and how many follow it; false
    // once the file has no more.
    using FilePieces = std::function<bool(uint64_t &firstSector, uint64_t &sectors)>;
    // Reads the hit at `sector` of `drive` through the pieces of its file rather than the sectors
    // that follow it (a file carved where the allocation table gives its clusters): the sectors from
    // `sector` on are the file's in order, taken from `pieces` as far as a read reaches, and zeros
    // past its last. Until ReadHitDirectly.
    void ReadHitThrough(uint8_t drive, uint64_t sector, FilePieces pieces);
    void ReadHitDirectly();

    // The first FF D9 pair of the medium whose FF lies at or after byte `from` and whose D9 lies
    // before byte `limit`, or, when it comes first, the first sector at or after `from` and
    // before `limit` that starts FF D8 FF; answered from what the scan's read-ahead has read:
    // Found (*at is the FF's byte), ImageStart (*at is the sector's first byte), Absent (every
    // byte from the sector of `from` up to `limit` was read and holds neither), or Unknown when
    // the read-ahead does not hold all of it; the caller then reads.
    PairSearch FindEndMarker(uint8_t drive, uint64_t from, uint64_t limit, uint64_t *at) const;

    // Date step of the photo recognisers: fills out->pDateText from the date bytes (at most
    // `length` bytes, up to the first NUL) and appends "(<date>)" to g_strFileTitle. A date that
    // does not parse shows as "()", or with `textWhenInvalid` as the date bytes themselves.
    void StoreDateText(DosDir *out, const char *dateBytes, size_t length, bool textWhenInvalid = false);
    // Appends "(<width>x<height>)" to g_strFileTitle when both lie in 1..9999.
    static void AppendPictureSize(int64_t width, int64_t height);

    // MPEG audio helpers (g_nMpegAudioHeader holds the frame header).
    bool CompareFourBytes() const;
    static bool IsMpegAudioFrameHeader();
    static int GetMpegAudioBitrate();

    // EPS helpers.
    void ReadEpsTitle(uint8_t drive, uint64_t sector, uint32_t offset);
    uint32_t FindPostScriptEnd(uint32_t offset, uint8_t drive, uint64_t sector);

    // --- recognisers by family ---
    // Camera raws on the TIFF frame (RecTiffRaw.cpp)
    bool GetNefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetCr2Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetOrfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetDngSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetPefSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetNrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetErfSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetPanasonicRawSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    // Other camera raws, Sony, Mamiya, Kodak (RecCameraRaw.cpp)
    bool GetCrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetRafSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetMrwSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetX3fSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMosSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetSonyDscSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetSonyMinoltaSize(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetSonyF828Size(DosDir *out, uint8_t drive, uint64_t sector, int previewOnly);
    bool GetMefSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetKodakSize(DosDir *out, uint8_t drive, uint64_t sector, int variant);
    bool GetKodakTiffSize(DosDir *out, uint8_t drive, uint64_t sector);
    // TIFF (RecTiff.cpp, with StoreDateText and AppendPictureSize)
    bool GetTiffSize(DosDir *out, uint8_t drive, uint64_t sector);
    // JPEG (RecJpeg.cpp)
    bool GetJpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    // Other images (RecImage.cpp)
    bool GetBmpSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetGifSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetPngSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetPsdSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetJp2Size(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetPgmSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetTgaSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetIffSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetDjvuSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetPainSize(DosDir *out, uint8_t drive, uint64_t sector);
    // MPEG audio (RecMpegAudio.cpp)
    bool GetMp3Size(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetMp3ApeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    // Other audio (RecAudio.cpp)
    bool GetWavInfoSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetWavSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetAiffSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetMidiSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetAuSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetOggSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetWave64Size(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetAmrSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetCafSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetDssSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetSoundVisionSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetSndSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetRealAudioSize(DosDir *out, uint8_t drive, uint64_t sector);
    // Box and atom video (RecBoxVideo.cpp)
    bool GetMp4Size(DosDir *out, uint8_t drive, uint64_t sector, int variant);
    bool GetQuickTimeSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetF4vSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMqvSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMovSize(DosDir *out, uint8_t drive, uint64_t sector);
    // Chunk and element video (RecChunkVideo.cpp)
    bool GetAviSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetDivxSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetAsfSize(DosDir *out, uint8_t drive, uint64_t sector, int variant);
    bool GetRealMediaSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMkvSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetOgmSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMxfSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    // Stream and packet video (RecStreamVideo.cpp)
    bool GetMpegSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetMpegPsSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetDvSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetHdmvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetTshvStreamSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    // Small video containers (RecSmallVideo.cpp)
    bool GetRpsSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetVjpegSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetMoiSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetPlugChunkSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetAjpSize(DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize);
    bool GetVidSize(DosDir *out, uint8_t drive, uint64_t sector);
    // EPS and InDesign (RecEps.cpp)
    bool GetEpsSize(DosDir *out, uint8_t drive, uint64_t sector);
    bool GetInddSize(DosDir *out, uint8_t drive, uint64_t sector);

signals:
    // A photo chosen for the preview during the scan. The record is a copy the receiver shares;
    // it stays valid and unchanged for as long as the receiver holds it.
    void GetPreview(std::shared_ptr<const DosDir> entry, QString type);
    // Progress: "Reading Sector: ", "<sector> of <end>", sectors done, elapsed text, left text.
    void SectorReadLabel(QString label, QString position, quint32 done, QString elapsed, QString left);
    void MaxProgressRange(quint32 range);
    // Once at the end of every scan, also after a stop, with the found summary.
    void RawRecoveryWidgetVisibility(QString summary);
    // A new result folder; relayed synchronously, so the folder is in the results on return.
    void AddDirToTree(DosDir *folder, QString name, char category);
    // Before the first result folder of the scan; relayed synchronously.
    void CreateDirTreeRootItem();
    void FileFoundForPID(QString summary);

private:
    struct ScanState;
    struct BatchWalk;

    void FreeFolders();
    bool RunScanBatches(uint64_t first, uint64_t end, uint8_t drive);
    void WalkBatch(ScanState &state, BatchWalk &walk);
    bool RecordHit(ScanState &state, uint64_t sector, DosDir &hit);
    void SendFoundSummary(ScanState &state);
    bool IdentifyPlain(const uint8_t *window, DosDir *out, uint8_t drive, uint64_t sector, uint8_t *exactSize,
                       int previewOnly);
    bool AcceptHit(const HeaderEntry &header);

    RawFolderNode *m_pFolderHead = nullptr;
    RawFolderNode *m_pFolderTail = nullptr;
    uint8_t m_CurrentFrame[4] = {}; // MPEG audio frame descriptors
    uint8_t m_PreviousFrame[4] = {};
    uint32_t m_nSectorSize = 512;
    QString m_strTypeName;
    uint32_t m_nSectorsPerRead = 2048;
    QString m_strEpsTitle;

    MatchMode m_matchMode = MatchMode::Indexed;
    int m_nReadAheadThreads = 0;
    std::unique_ptr<SignatureIndex> m_index; // built from the selected rows at scan start

    // The batch in memory, served to recognisers by ReadSectors / ReadBytes.
    const uint8_t *m_pBatch = nullptr;
    uint64_t m_nBatchSector = 0;
    uint64_t m_nBatchBytes = 0;  // bytes of the batch that came from the medium
    uint32_t m_nBatchUnit = 512; // bytes per sector number of the batch's medium
    uint8_t m_nBatchDrive = 0;
    bool m_bBatchValid = false;
    // The read-ahead's end-marker search while the batch is valid (FindEndMarker).
    std::function<PairSearch(uint64_t from, uint64_t limit, uint64_t *at)> m_endMarkers;

    int m_nMediumDrive = -1;
    uint64_t m_nMediumBytes = 0;
    uint64_t m_nReadEnd = UINT64_MAX; // LimitReads
    bool m_bEndAtFailure = false;     // EndReadsAtFailure
    bool m_bReadFailed = false;

    // ReadHitThrough: the pieces taken so far, each with the file's sectors before it.
    struct HitPiece
    {
        uint64_t fileSector;
        uint64_t firstSector;
        uint64_t sectors;
    };
    struct HitThrough
    {
        uint8_t drive = 0;
        uint64_t sector = 0;
        FilePieces more;
        std::vector<HitPiece> pieces;
        uint64_t sectors = 0; // of the pieces taken
        bool ended = false;
    };
    std::unique_ptr<HitThrough> m_through;
    // A read of the medium, through the hit's pieces where ReadHitThrough set them.
    bool ReadMedium(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes);
    // One run of sectors of the medium, as ReadWriteSectors reads it, or as EndReadsAtFailure says.
    bool ReadRun(uint8_t drive, uint64_t sector, void *buffer, uint32_t bytes);
    // Takes pieces until the file's first `sectors` sectors are known or it has no more.
    void TakeHitPieces(uint64_t sectors);
};
