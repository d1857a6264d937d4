/*
 * Reads fields of 1024-byte MFT records, their run lists, attribute lists and index entries from
 * byte buffers through ByteReader. walkAttributes is the shared loop: the record functions that
 * look for an attribute pass it a visitor that stops at the type they want. FixRecord restores the
 * sector ends before parsing, as FixAndParseRecord does. Run lists decode to raw tables that
 * PlaceRuns turns into absolute sector extents.
 */
#include "scanners/ntfs/NtfsRecord.h"

#include "media/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace ntfs {

namespace {

// Bounds the steps of the attribute walk, and of the entry walks in ResidentListRecords, at 30.
constexpr int kMaxAttributes = 30;
constexpr uint8_t kStandardInformation = 0x10;
constexpr uint8_t kAttributeList = 0x20;
constexpr uint8_t kFileName = 0x30;
constexpr uint8_t kData = 0x80;
constexpr uint8_t kIndexRoot = 0x90;
constexpr uint8_t kIndexAllocation = 0xA0;
constexpr uint8_t kEnd = 0xFF;
// Namespace byte values read at +0x59 of a $FILE_NAME attribute.
constexpr uint8_t kDosNameSpace = 2;
constexpr uint8_t kWin32NameSpace = 1;

// The record area: at most the first 1024 bytes of what was read.
ByteReader area(const uint8_t *record, size_t size)
{
    // Reads past 1024 bytes are cut off even when more was read. A shorter buffer gives a shorter
    // area, which HasRecordSignature refuses.
    return ByteReader(record, std::min<size_t>(size, kRecordSize));
}

// Walks the attributes of a record from the u16 at byte 20: at most 30, each by the u16 at its
// byte 4. `visit` gets (type, offset) and returns true to stop there. Returns the offset it
// stopped at; none when an offset left the area or an attribute had length 0.
template<typename Visit> std::optional<uint16_t> walkAttributes(const ByteReader &r, Visit visit, int limit = kMaxAttributes)
{
    // Example: a first attribute at 0x38 with length 0x60 puts the next at 0x98. `at` is 32-bit,
    // so a sum past 0xFFFF is caught by the size check rather than wrapped.
    uint32_t at = r.u16le(20);
    for (int i = 0; i < limit; ++i) {
        if (at >= r.size())
            return std::nullopt;
        if (visit(r.u8(uint16_t(at)), uint16_t(at)))
            return uint16_t(at);
        const uint16_t length = r.u16le(at + 4);
        if (length == 0)
            return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// The name of the $FILE_NAME attribute at `at`: its length at + 0x58, the name at + 0x5A. The name
// must lie inside the area and inside the attribute.
QString fileNameAt(const ByteReader &r, uint16_t at)
{
    // Example: 5 units need 10 bytes from +0x5A, inside the area and within an attribute length of
    // at least 100.
    const uint8_t units = r.u8(size_t(at) + 0x58);
    const size_t bytes = size_t(units) * 2;
    const size_t start = size_t(at) + 0x5A;
    const uint16_t attributeLength = r.u16le(size_t(at) + 4);
    if (units == 0 || !r.has(start, bytes) || 0x5A + bytes > attributeLength)
        return {};
    QString name(units, Qt::Uninitialized);
    for (size_t i = 0; i < units; ++i)
        name[qsizetype(i)] = QChar(r.u16le(start + 2 * i));
    return name;
}

// Little-endian, over `width` bytes; a width of 0 gives 0.
uint64_t readField(const ByteReader &r, size_t at, uint8_t width)
{
    uint64_t v = 0;
    for (uint8_t i = 0; i < width; ++i)
        v |= uint64_t(r.u8(at + i)) << (8 * i);
    return v;
}

// The byte counts of a run's length and offset fields, and their raw values. The offset is kept
// unsigned and given its sign later by SignExtend.
struct RunHeader
{
    uint8_t lengthSize = 0;
    uint8_t offsetSize = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
};

// The run at `at`: a header of 1 to 4 length bytes and 0 to 4 offset bytes, wholly inside the
// area.
bool readRun(const ByteReader &r, size_t at, RunHeader &run)
{
    // Example: header 0x21 gives a 1-byte length and a 2-byte offset, 4 bytes in all. A header
    // above 0x4F has more than 4 offset bytes, and a low nibble of 0 or above 4 gives a length
    // size outside 1-4; both refuse the run.
    const uint8_t h = r.u8(at);
    run.lengthSize = h & 0x0F;
    run.offsetSize = h >> 4;
    if (run.lengthSize < 1 || run.lengthSize > 4 || h > 0x4F)
        return false;
    if (!r.has(at, 1u + run.lengthSize + run.offsetSize))
        return false;
    run.length = uint32_t(readField(r, at + 1, run.lengthSize));
    run.offset = uint32_t(readField(r, at + 1 + run.lengthSize, run.offsetSize));
    return true;
}

// The shared loop of the two run-list decoders: `store` gets each run and its "first" flag.
template<typename Store>
bool decodeRuns(const ByteReader &r, uint16_t &offset, size_t &count, Store store)
{
    // Returns false for an offset outside the area or an empty list (first byte 0). Returns true
    // only when a run is followed by a 0 byte inside the area. `count` starts at the table's size,
    // so appended runs share the kMaxRuns cap.
    if (offset >= r.size() || r.u8(offset) == 0)
        return false;
    size_t at = offset;
    bool first = true;
    while (true) {
        RunHeader run;
        if (count >= kMaxRuns || !readRun(r, at, run))
            return false;
        store(run, first);
        ++count;
        first = false;
        at += 1u + run.lengthSize + run.offsetSize;
        // `offset` follows the runs read, clamped to 0xFFFF, so the caller learns where decoding
        // stopped, even on failure.
        offset = uint16_t(std::min<size_t>(at, 0xFFFF));
        if (at >= r.size())
            return false;
        if (r.u8(at) == 0)
            return true;
    }
}

} // namespace

// A power of two from 1 to 512: 8 passes; 12 fails because 12 & 11 is 8; 0 fails.
bool IsClusterSize(uint32_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= 512 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

// Needs a full sector, the 0x55 0xAA end mark, and "NTFS" at byte 3. The sizes are taken as read;
// IsClusterSize and HasWalkedSectorSize check them.
std::optional<BootSector> ParseBootSector(const uint8_t *sector, size_t size)
{
    const ByteReader r(sector, size);
    if (!r.has(0, kSectorSize) || r.u8(510) != 0x55 || r.u8(511) != 0xAA || !r.equals(3, "NTFS", 4))
        return std::nullopt;
    BootSector boot;
    boot.bytesPerSector = r.u16le(11);
    boot.sectorsPerCluster = r.u8(13);
    boot.totalSectors = r.u64le(40);
    boot.mftCluster = r.u64le(48);
    boot.mirrorCluster = r.u64le(56);
    return boot;
}

bool HasWalkedSectorSize(const BootSector &boot)
{
    return boot.bytesPerSector == kSectorSize;
}

// Needs a full 1024-byte area, "FILE" at 0, and byte 4, the sequence offset FixRecord uses, at
// 0x2A or 0x30.
bool HasRecordSignature(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    return r.size() == kRecordSize && r.equals(0, "FILE", 4) && (r.u8(4) == 0x2A || r.u8(4) == 0x30);
}

bool FixRecord(uint8_t *record, size_t size)
{
    if (!HasRecordSignature(record, size))
        return false;
    // Example: a byte 4 of 0x30 puts entry 1 at 0x32-0x33, copied to 510-511, and entry 2 at
    // 0x34-0x35, copied to 1022-1023.
    const size_t sequence = record[4];
    // Entry 1 follows the sequence number, entry 2 follows entry 1; the number is not compared.
    record[510] = record[sequence + 2];
    record[511] = record[sequence + 3];
    record[1022] = record[sequence + 4];
    record[1023] = record[sequence + 5];
    return true;
}

uint8_t RecordFlags(const uint8_t *record, size_t size)
{
    return area(record, size).u8(22);
}

// Only records whose sequence offset is 0x30 carry their own number, read at 0x2C; the others give
// none.
std::optional<uint32_t> OwnRecordNumber(const uint8_t *record, size_t size)
{
    if (!HasRecordSignature(record, size) || record[4] != 0x30)
        return std::nullopt;
    return area(record, size).u32le(0x2C);
}

// Returns false only on a clear mismatch: name attributes with none matching case-insensitively,
// or unnamed data with no size equal to entrySize. An attribute list, an empty name or a size of 0
// lets the matching check pass. Example: only "a.txt" against "b.txt" gives false.
bool RecordHoldsEntry(const uint8_t *record, size_t size, const QString &name, uint64_t entrySize)
{
    const ByteReader r = area(record, size);
    bool listed = false;
    bool named = false, nameFound = false;
    bool dataFound = false, sizeFound = false;
    const auto weigh = [&](uint64_t value) { sizeFound = sizeFound || value == entrySize; };
    walkAttributes(r, [&](uint8_t type, uint16_t at) {
        const size_t a = at;
        switch (type) {
        case kEnd:
            return true;
        case kAttributeList:
            listed = true;
            return false;
        case kFileName: {
            const QString link = fileNameAt(r, at);
            if (!link.isEmpty()) {
                named = true;
                nameFound = nameFound || link.compare(name, Qt::CaseInsensitive) == 0;
            }
            // The copies of the data's allocated and real sizes a link keeps (a resident value at
            // + 0x18: + 0x28 and + 0x30 of it).
            if (r.has(a + 0x40, 16)) {
                weigh(r.u64le(a + 0x40));
                weigh(r.u64le(a + 0x48));
            }
            return false;
        }
        case kData:
            // The unnamed stream only: a named one is not the file's data.
            if (dataFound || r.u8(a + 9) != 0)
                return false;
            dataFound = true;
            // Resident data is weighed by the value's u32 length at +0x10. Non-resident data is
            // weighed by the sizes at +0x28, +0x30 and +0x38, and by +0x40 when the u16 at +0x22,
            // the compression unit in ParseRecord, is nonzero.
            if (r.u8(a + 8) == 0) {
                weigh(r.u32le(a + 0x10));
            } else if (r.has(a + 0x40, 8)) {
                weigh(r.u64le(a + 0x28));
                weigh(r.u64le(a + 0x30));
                weigh(r.u64le(a + 0x38));
                if (r.u16le(a + 0x22) != 0 && r.has(a + 0x48, 8))
                    weigh(r.u64le(a + 0x40));
            }
            return false;
        default:
            return false;
        }
    });
    if (!name.isEmpty() && named && !nameFound && !listed)
        return false;
    if (entrySize != 0 && dataFound && !sizeFound && !listed)
        return false;
    return true;
}

// Walks to the first attribute the descriptor is built from: $INDEX_ROOT or $INDEX_ALLOCATION, and
// for a file also the first $DATA. $STANDARD_INFORMATION and $ATTRIBUTE_LIST met before it set the
// flags and hasAttributeList.
bool ParseRecord(const uint8_t *record, size_t size, bool folder, MftRecordDescriptor &out, bool &hasAttributeList)
{
    const ByteReader r = area(record, size);
    out = {};
    hasAttributeList = false;
    uint8_t stoppedAt = kEnd;
    const std::optional<uint16_t> at = walkAttributes(r, [&](uint8_t type, uint16_t offset) {
        switch (type) {
        case kStandardInformation:
            // Bits 8-15 of the file attributes: compressed, and nothing else of that byte.
            out.flags = r.u8(size_t(offset) + 0x39) == 0x08 ? 1 : 0;
            return false;
        case kAttributeList:
            hasAttributeList = true;
            return false;
        case kData:
            if (folder)
                return false;
            [[fallthrough]];
        case kIndexRoot:
        case kIndexAllocation:
        case kEnd:
            stoppedAt = type;
            return true;
        default:
            return false;
        }
    });
    if (!at || stoppedAt == kEnd) {
        // The end marker, or 30 attributes, or an offset outside the area.
        if (hasAttributeList) {
            // Kind allocation with offset 0, which HoldsRuns reads as no runs in this record.
            out.kind = KindIndexAllocation;
            out.offset = 0;
            return true;
        }
        return false;
    }
    const uint16_t o = *at;
    if (stoppedAt == kIndexRoot) {
        // The attribute right after the index root decides. Anything other than $INDEX_ALLOCATION
        // means the index fits in the record, with entries at root + 0x40, unless an attribute
        // list is present.
        const size_t next = size_t(o) + r.u16le(size_t(o) + 4);
        if (next >= r.size())
            return false;
        if (r.u8(next) != kIndexAllocation) {
            out.kind = hasAttributeList ? KindIndexAllocation : KindIndexInRecord;
            out.offset = hasAttributeList ? 0 : uint16_t(o + 0x40);
            return true;
        }
        // The allocation's run list is at the offset in its byte +0x20. The root node's entries at
        // root + 0x40 are kept as secondOffset only when the u16 there is nonzero.
        const size_t runs = next + r.u8(next + 0x20);
        if (runs >= r.size() || size_t(o) + 0x40 >= r.size())
            return false;
        out.kind = KindIndexAllocation;
        out.offset = uint16_t(runs);
        out.secondOffset = r.u16le(size_t(o) + 0x40) != 0 ? uint16_t(o + 0x40) : 0;
        return true;
    }
    if (stoppedAt == kData) {
        // The compressed mark from $STANDARD_INFORMATION wins. Otherwise the $DATA header sets 1
        // for a unit with compression bits, or 2 for attribute flags of exactly 0x4000.
        if (out.flags == 0) {
            // A compression unit marks compressed data only with the attribute's compression
            // bits: sparse files that Linux tools write carry a unit too.
            const uint16_t attributeFlags = r.u16le(size_t(o) + 0x0C);
            if (r.u16le(size_t(o) + 0x22) != 0 && (attributeFlags & 0x00FF) != 0)
                out.flags = 1;
            else if (attributeFlags == 0x4000)
                out.flags = 2;
        }
        // Bytes 0x14-0x16 reading 0x18, 0, 0 are taken as a resident value at +0x18; such data
        // gets kind resident with the flags back at 0.
        if (r.u8(size_t(o) + 0x14) == 0x18 && r.u8(size_t(o) + 0x15) == 0 && r.u8(size_t(o) + 0x16) == 0) {
            out.kind = KindDataResident;
            out.offset = o;
            out.flags = 0;
            return true;
        }
        // Non-resident data has its runs at the offset in byte +0x20; a run offset past the area
        // refuses the record.
        const size_t runs = size_t(o) + r.u8(size_t(o) + 0x20);
        out.kind = KindDataRuns;
        out.offset = uint16_t(runs);
        return runs < r.size();
    }
    // An $INDEX_ALLOCATION before any $INDEX_ROOT.
    const size_t runs = size_t(o) + r.u8(size_t(o) + 0x20);
    out.kind = KindIndexAllocation;
    out.offset = uint16_t(runs);
    return runs < r.size();
}

RecordRefusal FixAndParseRecord(uint8_t *record, size_t size, RecordParse parse, MftRecordDescriptor &out,
                                bool &hasAttributeList)
{
    out = {};
    hasAttributeList = false;
    if (!FixRecord(record, size))
        return RecordRefusal::NotFileRecord;
    // ByFlags parses flags 0 and 1 as a file and any other value as a folder.
    bool folder = parse == RecordParse::Folder;
    if (parse == RecordParse::ByFlags) {
        const uint8_t flags = RecordFlags(record, size);
        folder = flags != 0 && flags != 1;
    }
    return ParseRecord(record, size, folder, out, hasAttributeList) ? RecordRefusal::None
                                                                    : RecordRefusal::Unparsed;
}

// A 0 offset, as set for a list-held index, holds no runs. File wants data runs, Folder wants an
// index allocation, and ByFlags takes either.
bool HoldsRuns(const MftRecordDescriptor &descriptor, RecordParse parse)
{
    if (descriptor.offset == 0)
        return false;
    switch (parse) {
    case RecordParse::File:
        return descriptor.kind == KindDataRuns;
    case RecordParse::Folder:
        return descriptor.kind == KindIndexAllocation;
    case RecordParse::ByFlags:
        break;
    }
    return descriptor.kind == KindDataRuns || descriptor.kind == KindIndexAllocation;
}

// The first $FILE_NAME outside the DOS namespace wins. DOS names met before it are kept, the last
// of them, only as the fallback: "PROGRA~1" then "Program Files" gives the latter.
QString LongFileName(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    QString dosName;
    QString longName;
    bool found = false;
    walkAttributes(r, [&](uint8_t type, uint16_t at) {
        if (type == kEnd)
            return true;
        if (type != kFileName)
            return false;
        if (r.u8(size_t(at) + 0x59) == kDosNameSpace) {
            dosName = fileNameAt(r, at);
            return false;
        }
        longName = fileNameAt(r, at);
        found = true;
        return true;
    });
    return found ? longName : dosName;
}

QString FirstFileName(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    bool takeNext = false;
    QString name;
    walkAttributes(r, [&](uint8_t type, uint16_t at) {
        // Example: a Win32 name followed by its DOS twin returns the DOS name; a first name in any
        // other namespace is returned as it is.
        if (takeNext) {
            // The attribute after a Win32 name, whatever its type.
            name = fileNameAt(r, at);
            return true;
        }
        if (type == kEnd)
            return true;
        if (type != kFileName)
            return false;
        if (r.u8(size_t(at) + 0x59) == kWin32NameSpace) {
            takeNext = true;
            return false;
        }
        name = fileNameAt(r, at);
        return true;
    });
    return name;
}

uint32_t ParentRecord(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    uint32_t parent = 0;
    walkAttributes(r, [&](uint8_t type, uint16_t at) {
        if (type == kEnd)
            return true;
        if (type != kFileName)
            return false;
        // The first $FILE_NAME's u32 at +0x18 is the parent; the result stays 0 when no $FILE_NAME
        // is reached.
        parent = r.u32le(size_t(at) + 0x18);
        return true;
    });
    return parent;
}

StandardTimes GetStandardTimes(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    StandardTimes times;
    // At most 9 attributes are walked. The times are left untouched when $STANDARD_INFORMATION is
    // not among them or lies too close to the area's end.
    walkAttributes(
        r,
        [&](uint8_t type, uint16_t at) {
            if (type == kEnd)
                return true;
            if (type != kStandardInformation)
                return false;
            if (size_t(at) + 0x2C < r.size()) {
                times.created = r.u64le(size_t(at) + 0x18);
                times.modified = r.u64le(size_t(at) + 0x20);
            }
            return true;
        },
        9);
    return times;
}

uint64_t DataSize(const uint8_t *record, size_t size, bool allocated, uint64_t volumeSectors)
{
    const ByteReader r = area(record, size);
    uint64_t value = 0;
    walkAttributes(r, [&](uint8_t type, uint16_t at) {
        if (type == kEnd)
            return true;
        if (type != kData)
            return false;
        // The first $DATA gives its size at +0x28 when `allocated`, else at +0x38. On 1000
        // sectors, 512512 bytes is 1001 sectors and gives 0, as does a size that is negative as
        // signed.
        if (size_t(at) + 0x38 < r.size())
            value = r.u64le(size_t(at) + (allocated ? 0x28 : 0x38));
        return true;
    });
    if (int64_t(value) < 0 || value / kSectorSize > volumeSectors)
        return 0;
    return value;
}

uint16_t ResidentLength(const uint8_t *record, size_t size, uint16_t attribute)
{
    // The u16 at +0x10 of the attribute, read inside the area.
    return area(record, size).u16le(size_t(attribute) + 0x10);
}

uint64_t DecodeRunList(const uint8_t *record, size_t size, uint16_t &offset, std::vector<MftRun> &table, bool append,
                       uint32_t sectorsPerCluster)
{
    const ByteReader r = area(record, size);
    size_t count = table.size();
    uint64_t sectors = 0;
    // Each run keeps its raw length, offset and offset size, marked first or later. The sectors
    // add up as length × sectors per cluster: 0x10 clusters at 8 give 128. An unterminated list
    // returns 0 and clears the whole table, earlier entries included, unless appending, which
    // keeps the partial runs and their count.
    const bool ended = decodeRuns(r, offset, count, [&](const RunHeader &run, bool first) {
        table.push_back(MftRun{0, run.length, run.offset, run.offsetSize, first ? kFirstRunMark : kLaterRunMark});
        sectors += uint64_t(run.length) * sectorsPerCluster;
    });
    if (ended || append)
        return sectors;
    table.clear();
    return 0;
}

uint64_t DecodeCompressedRunList(const uint8_t *record, size_t size, uint16_t &offset,
                                 std::vector<CompressedRun> &table, bool append, uint32_t sectorsPerCluster)
{
    // Compression units are 16 clusters.
    constexpr uint32_t kUnit = 16;
    const ByteReader r = area(record, size);
    size_t count = table.size();
    uint64_t clusters = 0;
    const bool ended = decodeRuns(r, offset, count, [&](const RunHeader &run, bool first) {
        const bool sparse = run.offsetSize == 0;
        uint32_t tail = 0;
        // Example: a 20-cluster run followed by a sparse 12. The run is cut to 16, its last 4
        // clusters become a compressed entry of their own, and the sparse 12 that complete the
        // unit get unitMark. A sparse 20 would instead split into 12 marked unit and 8 marked
        // sparse.
        if (sparse && !table.empty()) {
            CompressedRun &last = table.back();
            const uint32_t n = last.length;
            if (n >= kUnit + 1) {
                // The last unit's data clusters become an entry of their own, compressed.
                const uint32_t rest = n % kUnit;
                last.length = n - rest;
                last.unitMark = 0;
                last.sparseMark = 0;
                if (rest != 0)
                    table.push_back(CompressedRun{rest, last.offset + (n - rest), 0, kLaterRunMark, 1, 0});
                tail = rest;
            } else if (n < kUnit) {
                last.unitMark = 1;
                tail = n;
            }
        }
        CompressedRun entry{run.length, run.offset, run.offsetSize, first ? kFirstRunMark : kLaterRunMark, 0, 0};
        if (sparse && tail != 0) {
            const uint32_t fill = kUnit - tail;
            if ((run.length & 0xFFFF) <= fill) {
                entry.unitMark = 1;
            } else {
                table.push_back(CompressedRun{fill, 0, 0, 0, 1, 0});
                clusters += fill;
                entry.length = run.length - fill;
                entry.sparseMark = 1;
            }
        } else if (sparse) {
            entry.sparseMark = 1;
        }
        table.push_back(entry);
        clusters += entry.length;
    });
    // The total in sectors: clusters × sectors per cluster.
    if (ended || append)
        return clusters * sectorsPerCluster;
    table.clear();
    return 0;
}

// The first run's raw offset in clusters; 0 for a zero offset, a sparse first run, or an
// unreadable header.
uint32_t FirstRunCluster(const uint8_t *record, size_t size, uint16_t offset)
{
    const ByteReader r = area(record, size);
    RunHeader run;
    if (offset == 0 || offset >= r.size() || !readRun(r, offset, run))
        return 0;
    return run.offsetSize == 0 ? 0 : run.offset;
}

// Example: 0xFF80 with size 2 masks to 16 bits, has bit 15 set, and gives 0xFF80 − 0x10000 = −128.
// A size of 4 or more reads the value as int32.
int64_t SignExtend(uint32_t value, uint8_t size)
{
    if (size == 0)
        return 0;
    if (size >= 4)
        return int64_t(int32_t(value));
    const uint32_t bits = 8u * size;
    const uint32_t masked = value & ((1u << bits) - 1);
    return (masked & (1u << (bits - 1))) ? int64_t(masked) - (int64_t(1) << bits) : int64_t(masked);
}

// Offsets are relative to the previous run, and a first-run mark restarts at 0, so each record's
// list in an appended table starts absolute. A sparse extent gets the position reached so far. At
// 8 sectors per cluster, offsets +100 then 0xEC (size 1, −20) give first sectors 800 and 640.
std::vector<RunExtent> PlaceRuns(const std::vector<MftRun> &table, uint32_t sectorsPerCluster)
{
    std::vector<RunExtent> extents;
    extents.reserve(table.size());
    int64_t position = 0;
    for (const MftRun &run : table) {
        if (run.mark == kFirstRunMark)
            position = 0;
        RunExtent extent;
        extent.sectors = uint64_t(run.length) * sectorsPerCluster;
        extent.sparse = run.offsetSize == 0;
        if (!extent.sparse)
            position += SignExtend(run.offset, run.offsetSize) * int64_t(sectorsPerCluster);
        extent.firstSector = position;
        extents.push_back(extent);
    }
    return extents;
}

std::optional<AttributeListAttribute> FindAttributeList(const uint8_t *record, size_t size)
{
    const ByteReader r = area(record, size);
    // The first $ATTRIBUTE_LIST met by the walk; the flag is whether the u16 at +0x14 is nonzero.
    const std::optional<uint16_t> at = walkAttributes(r, [](uint8_t type, uint16_t) { return type == kAttributeList; });
    if (!at || size_t(*at) + 0x14 >= r.size())
        return std::nullopt;
    return AttributeListAttribute{r.u16le(size_t(*at) + 0x14) != 0, *at};
}

std::optional<std::vector<uint32_t>> ResidentListRecords(const uint8_t *record, size_t size, uint16_t attribute)
{
    const ByteReader whole = area(record, size);
    // Entries are read inside both the record area and the attribute.
    const size_t end = std::min<size_t>(whole.size(), size_t(attribute) + whole.u16le(size_t(attribute) + 4));
    const ByteReader r(whole.data(), end);
    size_t at = size_t(attribute) + r.u8(size_t(attribute) + 0x14);
    // An entry fits when kMinListEntry bytes are inside the reader and its length is at least
    // that, so each step moves forward.
    auto entryFits = [&](size_t e) { return r.has(e, kMinListEntry) && r.u16le(e + 4) >= kMinListEntry; };
    // a. to the first data or index-root entry
    int seen = 0;
    while (true) {
        if (seen++ >= kMaxAttributes || !entryFits(at))
            return std::nullopt;
        const uint8_t type = r.u8(at);
        if (type == kEnd)
            return std::nullopt;
        if (type == kData || type == kIndexRoot)
            break;
        at += r.u16le(at + 4);
    }
    std::vector<uint32_t> records;
    // A $DATA entry gives its own record (u32 at +16). An index root gives the record of the entry
    // after it, only when that entry is $INDEX_ALLOCATION.
    if (r.u8(at) == kData) {
        records.push_back(r.u32le(at + 16));
        at += r.u16le(at + 4);
    } else {
        const size_t next = at + r.u16le(at + 4);
        if (!entryFits(next))
            return std::nullopt;
        if (r.u8(next) == kIndexAllocation)
            records.push_back(r.u32le(next + 16));
        at = next + r.u16le(next + 4);
    }
    // c. every following data or allocation entry
    for (int i = 0; i < kMaxAttributes && entryFits(at); ++i) {
        const uint8_t type = r.u8(at);
        if (type != kData && type != kIndexAllocation)
            break;
        records.push_back(r.u32le(at + 16));
        at += r.u16le(at + 4);
    }
    return records;
}

// Reads an attribute list already loaded into a buffer. Up to 9 entries of other types are passed
// over, then consecutive $DATA or $INDEX_ROOT entries give their records, up to kMaxListRecords.
// Unlike in ResidentListRecords, an $INDEX_ALLOCATION entry ends the collection here.
std::optional<std::vector<uint32_t>> ParseAttributeListBuffer(const uint8_t *buffer, size_t size)
{
    const ByteReader r(buffer, size);
    auto entryFits = [&](size_t e) { return r.has(e, kMinListEntry) && r.u16le(e + 4) >= kMinListEntry; };
    size_t at = 0;
    // At most nine entries of other types are passed over before the first data or index root.
    int passed = 0;
    while (true) {
        if (!entryFits(at))
            return std::nullopt;
        const uint8_t type = r.u8(at);
        if (type == kData || type == kIndexRoot)
            break;
        if (++passed > 9)
            return std::nullopt;
        at += r.u16le(at + 4);
    }
    std::vector<uint32_t> records;
    while (entryFits(at) && records.size() < kMaxListRecords) {
        const uint8_t type = r.u8(at);
        if (type != kData && type != kIndexRoot)
            break;
        records.push_back(r.u32le(at + 16));
        at += r.u16le(at + 4);
    }
    return records;
}

bool ReadIndexEntry(const uint8_t *buffer, size_t limit, size_t at, IndexEntry &out)
{
    const ByteReader r(buffer, limit);
    // An entry needs 0x52 bytes inside the buffer for its fixed fields.
    if (!r.has(at, 0x52))
        return false;
    out.record = r.u32le(at);
    out.length = r.u16le(at + 8);
    out.parent = r.u32le(at + 0x10);
    out.created = r.u64le(at + 0x18);
    out.modified = r.u64le(at + 0x20);
    out.size = r.u64le(at + 0x40);
    out.attributes = r.u32le(at + 0x48);
    out.nameSpace = r.u8(at + 0x51);
    // Example: 8 units need 16 bytes from +0x52, so an entry length of at least 0x62. A name that
    // does not fit is left empty, and the entry is still returned.
    const uint8_t units = r.u8(at + 0x50);
    const size_t bytes = size_t(units) * 2;
    out.name.clear();
    // The name must lie inside its entry and inside the buffer.
    if (units != 0 && 0x52 + bytes <= out.length && r.has(at + 0x52, bytes)) {
        out.name.resize(units);
        for (size_t i = 0; i < units; ++i)
            out.name[qsizetype(i)] = QChar(r.u16le(at + 0x52 + 2 * i));
    }
    return true;
}

// Sector i of the block gets its last two bytes from offset 42 + 2i: sector 3 copies bytes 48-49
// into 1534-1535. The loop stops when the source would leave the first sector or the target would
// leave the buffer.
void FixIndexSectors(uint8_t *block, size_t size, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        const size_t entry = 42 + 2 * size_t(i);
        const size_t target = size_t(i) * kSectorSize + 510;
        if (entry + 1 >= kSectorSize || target + 1 >= size)
            break;
        block[target] = block[entry];
        block[target + 1] = block[entry + 1];
    }
}

} // namespace ntfs
