#pragma once

// The record layer of the NTFS scanner, as functions over bytes read from the volume: boot
// sectors, FILE records and their fix-ups, the attributes the scanner reads, run lists, attribute
// lists and index entries. Nothing here reads the disk; every offset is checked against the bytes
// given (a record is handled as a 1024-byte area, an index block as its own size).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ntfs {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kRecordSize = 2 * kSectorSize; // the record area: two sectors
// A run table never holds more entries than this (a record gives at most a few hundred; a table
// joins the records of an attribute list).
constexpr size_t kMaxRuns = 1u << 20;
// An attribute list names at most this many records.
constexpr size_t kMaxListRecords = 65536;
// Smallest attribute-list entry: its fixed fields, without a name.
constexpr uint16_t kMinListEntry = 0x1A;
constexpr uint8_t kFirstRunMark = 0x53; // "S"
constexpr uint8_t kLaterRunMark = 0x4D; // "M"

// One entry of a run table, kept byte for byte in the scan-information file.
#pragma pack(push, 1)
struct MftRun
{
    uint32_t link;      // 0 in a table
    uint32_t length;    // clusters
    uint32_t offset;    // the stored offset field, zero-extended
    uint8_t offsetSize; // 0 to 4; 0 for a sparse run
    uint8_t mark;       // "S" first run of a run list, "M" later runs
};

// One entry of the record map a resumed scan restores, kept byte for byte.
struct MftRecordLocation
{
    uint64_t sector;
    uint32_t record;
    uint32_t reserved1;
    uint16_t reserved2;
};
#pragma pack(pop)
static_assert(sizeof(MftRun) == 14);
static_assert(sizeof(MftRecordLocation) == 18);
static_assert(offsetof(MftRun, length) == 4 && offsetof(MftRun, offset) == 8 && offsetof(MftRun, offsetSize) == 12 &&
              offsetof(MftRun, mark) == 13);
static_assert(offsetof(MftRecordLocation, record) == 8 && offsetof(MftRecordLocation, reserved1) == 12 &&
              offsetof(MftRecordLocation, reserved2) == 16);

// A run-table entry of a compressed file (in memory only).
struct CompressedRun
{
    uint32_t length;    // clusters
    uint32_t offset;    // stored offset; in a split entry the previous stored offset + the clusters before the split
    uint8_t offsetSize; // 0: sparse run, split entry or filler
    uint8_t mark;       // "S", "M", or 0 for an inserted filler
    uint8_t unitMark;   // belongs to a compression unit stored compressed
    uint8_t sparseMark; // a sparse run outside such a unit
};
static_assert(sizeof(CompressedRun) == 12);

// What a record parse found.
enum DescriptorKind : uint16_t
{
    KindIndexInRecord = 0x1001, // folder whose index lies wholly in its $INDEX_ROOT
    KindIndexAllocation = 0x1000, // folder with an $INDEX_ALLOCATION (offset 0: in extension records)
    KindDataRuns = 0x2000,      // non-resident $DATA
    KindDataResident = 0x2001,  // resident $DATA
};

struct MftRecordDescriptor
{
    uint16_t offset = 0;       // first index entry, run list, or the resident attribute itself
    uint16_t kind = 0;
    uint16_t secondOffset = 0; // first entry of the $INDEX_ROOT of a folder with an allocation
    uint8_t flags = 0;         // 0 plain, 1 compressed, 2 encrypted
};

// --- boot sector ---
struct BootSector
{
    uint16_t bytesPerSector = 0;   // bytes 11-12: the unit of every count below
    uint8_t sectorsPerCluster = 0; // byte 13, as stored
    uint64_t mftCluster = 0;
    uint64_t mirrorCluster = 0;
    uint64_t totalSectors = 0;
};
// The fields of an NTFS boot sector (55 AA at 510 and "NTFS" at 3); none for anything else.
std::optional<BootSector> ParseBootSector(const uint8_t *sector, size_t size);
bool IsClusterSize(uint32_t sectorsPerCluster); // a power of two from 1 to 512
// Whether the scanner walks a volume of this boot sector: its sectors are of kSectorSize bytes, the
// unit every place of the walk is counted in. A volume of larger sectors gets the sector scan.
bool HasWalkedSectorSize(const BootSector &boot);

// --- records ---
// "FILE" followed by "*" or "0" (0x2A or 0x30, the low byte of the update-sequence offset).
bool HasRecordSignature(const uint8_t *record, size_t size);
// Checks the signature and writes update-sequence entries 1 and 2 over bytes 510-511 and
// 1022-1023. Doing it twice writes the same bytes. False (nothing written) for a record that does
// not begin with an accepted signature or is shorter than the record area.
bool FixRecord(uint8_t *record, size_t size);

// The record parse of files (`folder` false) and of folders (`folder` true: $DATA is passed over).
// Also says whether the record holds an $ATTRIBUTE_LIST. The record must be fixed already.
bool ParseRecord(const uint8_t *record, size_t size, bool folder, MftRecordDescriptor &out, bool &hasAttributeList);

uint8_t RecordFlags(const uint8_t *record, size_t size); // byte 22: 1 in use, 2 folder
// The record's own number, the u32 at 0x2C of an NTFS 3.1 record ("FILE0"). Records written before
// 3.1 ("FILE*") keep their update sequence at 0x2A and carry none, nor does a record without an
// accepted signature.
std::optional<uint32_t> OwnRecordNumber(const uint8_t *record, size_t size);
// Whether a record read for a found file is that file's, by what the record keeps of it: the names
// of all its links ($FILE_NAME attributes: each hard link's, a DOS 8.3 twin) and the sizes of its
// data. `name` (empty: not known) must be one of the names, in any case; `entrySize` (0: nothing to
// weigh) one of the sizes the record gives its unnamed $DATA (a resident value's length; else its
// allocated, real, initialised or compressed size) or that a $FILE_NAME keeps a copy of. What the
// record does not hold itself (no name, no $DATA, or those of a record with an attribute list that
// may lie in other records) tells nothing.
bool RecordHoldsEntry(const uint8_t *record, size_t size, const QString &name, uint64_t entrySize);

// Why a record could not be used; None when it could. Whichever step refuses a record, its caller
// gets one of these, the same wherever the record is met.
enum class RecordRefusal : uint8_t
{
    None,
    Unplaced,      // its number lies past the MFT's runs, in a sparse run, or in no entry of the record map
    Unreadable,    // its sectors could not be read
    NotFileRecord, // it does not begin "FILE*" or "FILE0"
    OtherRecord,   // its own number is not the one it was read for (another file's record)
    Unparsed,      // its attributes do not lead to what the parse looks for
    ListUnusable,  // its attribute list cannot be read or names neither data nor index records
    Stopped,       // the scan was stopped before the end of the list
};

// How a record is parsed.
enum class RecordParse : uint8_t
{
    File,    // the walk of its attributes ends at the first $DATA
    Folder,  // $DATA is passed over
    ByFlags, // as its flags byte says: a record whose flags are neither 0 nor 1 is a folder
};

// The fix-ups and the parse of a record read whole, written into it in place: NotFileRecord or
// Unparsed when it is refused.
RecordRefusal FixAndParseRecord(uint8_t *record, size_t size, RecordParse parse, MftRecordDescriptor &out,
                                bool &hasAttributeList);
// Whether a parse found the runs it looks for: non-resident $DATA for files, an $INDEX_ALLOCATION
// with its run list in the record for folders, either by the flags.
bool HoldsRuns(const MftRecordDescriptor &descriptor, RecordParse parse);

// Names of $FILE_NAME attributes (empty for none).
QString LongFileName(const uint8_t *record, size_t size);
QString FirstFileName(const uint8_t *record, size_t size);
// Low 32 bits of the parent reference of the first $FILE_NAME; 0 for none.
uint32_t ParentRecord(const uint8_t *record, size_t size);
struct StandardTimes
{
    uint64_t created = 0;
    uint64_t modified = 0;
};
StandardTimes GetStandardTimes(const uint8_t *record, size_t size);
// Size from the first $DATA: allocated or initialized size; 0 when negative or past the volume.
uint64_t DataSize(const uint8_t *record, size_t size, bool allocated, uint64_t volumeSectors);
// Content length of a resident attribute at `attribute` (u16 at + 0x10, as stored).
uint16_t ResidentLength(const uint8_t *record, size_t size, uint16_t attribute);

// --- run lists ---
// Decodes the run list at `offset` of a record into `table` (appended), and returns its length in
// sectors. Each call marks its first run "S". An invalid header or a run past the record ends the
// list: in append mode what was decoded stays, otherwise the table is emptied and 0 returned.
// `offset` is left past the last run decoded.
uint64_t DecodeRunList(const uint8_t *record, size_t size, uint16_t &offset, std::vector<MftRun> &table, bool append,
                       uint32_t sectorsPerCluster);
// The same run list into compressed-file entries, with the compression units of 16 clusters
// marked.
uint64_t DecodeCompressedRunList(const uint8_t *record, size_t size, uint16_t &offset,
                                 std::vector<CompressedRun> &table, bool append, uint32_t sectorsPerCluster);
// First cluster of the run list at `offset` (the stored offset of its first run); 0 for a sparse
// first run, an invalid header or an offset outside the record.
uint32_t FirstRunCluster(const uint8_t *record, size_t size, uint16_t offset);

// A run placed on the volume by the run position rule: sectors relative to the volume start.
struct RunExtent
{
    int64_t firstSector = 0; // meaningless for a sparse run
    uint64_t sectors = 0;
    bool sparse = false;
};
int64_t SignExtend(uint32_t value, uint8_t size);
std::vector<RunExtent> PlaceRuns(const std::vector<MftRun> &table, uint32_t sectorsPerCluster);

// --- attribute lists ---
struct AttributeListAttribute
{
    bool resident = false;
    uint16_t at = 0; // the attribute's offset in the record
};
// The first $ATTRIBUTE_LIST of the record, when within 30 attributes and its header fits.
std::optional<AttributeListAttribute> FindAttributeList(const uint8_t *record, size_t size);
// Records named by a resident attribute list (the rule of the resident list); none when it names
// no data or index.
std::optional<std::vector<uint32_t>> ResidentListRecords(const uint8_t *record, size_t size, uint16_t attribute);
// Records named in one cluster of a non-resident attribute list.
std::optional<std::vector<uint32_t>> ParseAttributeListBuffer(const uint8_t *buffer, size_t size);

// --- index entries ---
struct IndexEntry
{
    uint32_t record = 0;
    uint16_t length = 0;
    uint32_t parent = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t size = 0;
    uint32_t attributes = 0;
    uint8_t nameSpace = 0;
    QString name; // empty when it does not lie inside the entry and the buffer
};
// The entry at `at` of an index buffer; false when its fixed part does not fit in `limit` bytes.
bool ReadIndexEntry(const uint8_t *buffer, size_t limit, size_t at, IndexEntry &out);
// Writes update-sequence entry i + 1 (bytes 42 + 2i of the block) over bytes 510-511 of sector i,
// for sectors [from, to) of a block buffer.
void FixIndexSectors(uint8_t *block, size_t size, uint32_t from, uint32_t to);

} // namespace ntfs
