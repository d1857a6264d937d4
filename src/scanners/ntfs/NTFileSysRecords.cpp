// NTFileSys: the record path. Every FILE record is read through ReadFixedRecord (by number,
// through the MFT's run table or, after a resume, the record map) or ReadFixedRecordAt (at a sector,
// for the number it should hold), and every walk over the records an attribute list names through
// ForEachListRecord, so that a damaged record, or one that is another file's, is refused the same
// way wherever it is met: by the MFT load, the size lookup, the index walk, the carving and the
// savers. Also the MFT's own run table and the placement of a record on the volume.

#include "scanners/ntfs/NTFileSys.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace ntfs;

// --- the record path ---

RecordRefusal NTFileSys::ReadFixedRecord(uint32_t record, uint8_t *buffer)
{
    uint64_t second = 0;
    uint64_t sector = 0;
    if (!m_MftRuns.empty()) {
        sector = MftRecordToSector(record, second);
    } else if (!m_RecordMap.empty()) {
        const uint64_t index = uint64_t(record) - m_nFirstMappedRecord;
        if (record >= m_nFirstMappedRecord && index < m_RecordMap.size() &&
            m_RecordMap[size_t(index)].record == record)
            sector = m_RecordMap[size_t(index)].sector;
        else
            FindRecordLocation(sector, record);
    }
    if (sector == 0) {
        std::memset(buffer, 0, kRecordSize);
        return RecordRefusal::Unplaced;
    }
    return ReadFixedSectors(sector, second, record, buffer);
}

RecordRefusal NTFileSys::ReadFixedRecordAt(uint64_t sector, uint64_t record, uint8_t *buffer)
{
    return ReadFixedSectors(sector, 0, record, buffer);
}

// The two sectors at `sector` (the second one at `second` when that is not 0), fixed up, read for
// record `record`. A place outside the volume (a damaged run table, a record map or an entry of a
// scan-information file names it) holds no record of it: another volume's bytes are not read for
// one. Nor is a record that gives another number as its own (a record map or an entry that names
// another file's record, a run table that places a record elsewhere): its data is that file's.
// A record written before NTFS 3.1 gives no number and is taken as placed.
RecordRefusal NTFileSys::ReadFixedSectors(uint64_t sector, uint64_t second, uint64_t record, uint8_t *buffer)
{
    std::memset(buffer, 0, kRecordSize);
    const uint64_t volume = VolumeSectors();
    const uint64_t recordSectors = kRecordSize / kSectorSize;
    const bool outside = second != 0 ? sector >= volume || second >= volume
                                     : sector >= volume || volume - sector < recordSectors;
    if (volume != 0 && outside)
        return RecordRefusal::Unplaced;
    RecordRefusal refusal = RecordRefusal::None;
    if (!ReadSectors(sector, buffer, second != 0 ? kSectorSize : kRecordSize) ||
        (second != 0 && !ReadSectors(second, buffer + kSectorSize, kSectorSize)))
        refusal = RecordRefusal::Unreadable;
    else if (!FixRecord(buffer, kRecordSize))
        refusal = RecordRefusal::NotFileRecord;
    else if (const std::optional<uint32_t> own = OwnRecordNumber(buffer, kRecordSize); own && *own != record)
        refusal = RecordRefusal::OtherRecord;
    if (refusal != RecordRefusal::None)
        std::memset(buffer, 0, kRecordSize);
    return refusal;
}

// The parse of a record read whole: like every such parse it sets the attribute-list flag. The
// fix-up is done again (it writes the same bytes).
RecordRefusal NTFileSys::TakeParse(LoadedRecord &record, RecordParse parse)
{
    const RecordRefusal refusal =
        FixAndParseRecord(record.bytes, kRecordSize, parse, record.descriptor, record.hasAttributeList);
    m_bAttributeList = record.hasAttributeList ? 1 : 0;
    return refusal;
}

RecordRefusal NTFileSys::LoadRecord(uint32_t record, RecordParse parse, LoadedRecord &out)
{
    const RecordRefusal refusal = ReadFixedRecord(record, out.bytes);
    return refusal == RecordRefusal::None ? TakeParse(out, parse) : refusal;
}

RecordRefusal NTFileSys::ReadEntryRecord(const DosDir &entry, uint8_t *buffer)
{
    RecordRefusal refusal = RecordRefusal::Unplaced;
    if (!m_RecordMap.empty() && entry.nStart != 0) {
        // After a resume the entry's first cluster holds its record's sector; its id, the record's
        // number.
        refusal = ReadFixedRecordAt(entry.nStart, entry.nId, buffer);
    } else if (m_RecordMap.empty() && entry.nId <= UINT32_MAX) {
        refusal = ReadFixedRecord(uint32_t(entry.nId), buffer);
    } else {
        std::memset(buffer, 0, kRecordSize);
    }
    if (refusal == RecordRefusal::None && !EntryOwnsRecord(entry, buffer)) {
        std::memset(buffer, 0, kRecordSize);
        refusal = RecordRefusal::OtherRecord;
    }
    return refusal;
}

// A file's record that does not keep its name or its size is another file's, whatever number it
// gives (a saved scan whose entries name each other's records, a record given to a new file since
// the scan): its data would be saved under the entry's name. The name is known only to entries of
// the results (copies made for previews carry none, and an entry without a name was given its id's
// digits); folders have no data to weigh.
bool NTFileSys::EntryOwnsRecord(const DosDir &entry, const uint8_t *buffer)
{
    if (entry.bAttributes & FatAttribute::Folder)
        return true;
    QString name;
    if (entry.pName)
        name = QString::fromUtf16(entry.pName, qsizetype(WideStrLen255(entry.pName)));
    if (name == QString::number(entry.nId))
        name.clear();
    if (!RecordHoldsEntry(buffer, kRecordSize, name, 0))
        return false;
    if (RecordHoldsEntry(buffer, kRecordSize, QString(), entry.nSize))
        return true;
    // The size the scan gives a file whose $DATA tells none: the length of its runs.
    MftRecordDescriptor d;
    bool attributeList = false;
    return ParseRecord(buffer, kRecordSize, false, d, attributeList) && d.kind == KindDataRuns &&
           GetRunListBytes(buffer, d) == entry.nSize;
}

RecordRefusal NTFileSys::LoadEntryRecord(const DosDir &entry, RecordParse parse, LoadedRecord &out)
{
    const RecordRefusal refusal = ReadEntryRecord(entry, out.bytes);
    if (refusal != RecordRefusal::None)
        return refusal;
    return FixAndParseRecord(out.bytes, kRecordSize, parse, out.descriptor, out.hasAttributeList);
}

RecordRefusal NTFileSys::ForEachListRecord(const uint8_t *base, RecordParse parse, size_t first,
                                           const std::function<void(const LoadedRecord &)> &visit)
{
    const std::optional<std::vector<uint32_t>> records = GetAttributeListRecords(base);
    RecordRefusal refusal = records ? RecordRefusal::None : RecordRefusal::ListUnusable;
    LoadedRecord extension;
    for (size_t i = first; records && i < records->size(); ++i) {
        if (theApp.g_bStop) {
            refusal = RecordRefusal::Stopped;
            break;
        }
        // The records of a list are parsed without touching the attribute-list flag of the record
        // that names them.
        refusal = ReadFixedRecord((*records)[i], extension.bytes);
        if (refusal == RecordRefusal::None)
            refusal = FixAndParseRecord(extension.bytes, kRecordSize, parse, extension.descriptor,
                                        extension.hasAttributeList);
        if (refusal != RecordRefusal::None)
            break;
        visit(extension);
    }
    m_ListRefusal = refusal;
    return refusal;
}

RecordRefusal NTFileSys::CollectListRuns(const uint8_t *base, RecordParse parse, size_t first,
                                         std::vector<MftRun> &runs, uint64_t &sectors)
{
    return ForEachListRecord(base, parse, first, [&](const LoadedRecord &extension) {
        if (!HoldsRuns(extension.descriptor, parse))
            return;
        uint16_t offset = extension.descriptor.offset;
        sectors += DecodeRunList(extension.bytes, kRecordSize, offset, runs, true, m_nSectorsPerCluster);
    });
}

bool NTFileSys::ReadRecord(uint32_t record, uint8_t *buffer)
{
    return ReadFixedRecord(record, buffer) == RecordRefusal::None;
}

bool NTFileSys::ParseMftRecord(uint8_t *record, MftRecordDescriptor &out)
{
    bool list = false;
    const bool ok =
        FixAndParseRecord(record, kRecordSize, RecordParse::ByFlags, out, list) == RecordRefusal::None;
    m_bAttributeList = list ? 1 : 0;
    return ok;
}

// --- the MFT ---

bool NTFileSys::LoadMft()
{
    m_MftRuns.clear();
    m_nRunCount = 0;
    m_nRunTableBytes = 0;
    m_nMftSectors = 0;
    uint64_t sectors = 0;
    const uint64_t starts[2] = {m_nMftSector, m_nMftMirrorSector};
    for (int copy = 0; copy < 2 && m_MftRuns.empty(); ++copy) {
        sectors = 0;
        LoadedRecord mft;
        if (ReadFixedRecordAt(starts[copy], 0, mft.bytes) != RecordRefusal::None ||
            TakeParse(mft, RecordParse::File) != RecordRefusal::None || mft.descriptor.kind != KindDataRuns)
            continue;
        uint16_t offset = mft.descriptor.offset;
        sectors = DecodeRunList(mft.bytes, kRecordSize, offset, m_MftRuns, false, m_nSectorsPerCluster);
        if (!mft.hasAttributeList || m_MftRuns.empty())
            continue;
        // The extension records of $MFT (the list's first record is record 0 itself), placed
        // through the runs decoded so far. The runs before a refused record stay: they place the
        // records they hold. In the mirror's copy a refused extension record leaves no run table.
        const RecordRefusal refusal = CollectListRuns(mft.bytes, RecordParse::File, 1, m_MftRuns, sectors);
        if (copy == 1 && refusal != RecordRefusal::None && refusal != RecordRefusal::ListUnusable)
            m_MftRuns.clear();
    }
    // The first run must start where the boot sector says the MFT lies.
    if (!m_MftRuns.empty()) {
        const std::vector<RunExtent> placed = PlaceRuns({m_MftRuns.front()}, m_nSectorsPerCluster);
        if (placed.front().sparse || placed.front().firstSector != int64_t(m_nMftSector))
            m_MftRuns.clear();
    }
    if (m_MftRuns.empty()) {
        m_MftRuns = {};
        return false;
    }
    m_MftRuns.shrink_to_fit();
    m_nRunCount = uint32_t(m_MftRuns.size());
    m_nRunTableBytes = m_nRunCount * uint32_t(sizeof(MftRun));
    // Records past the volume cannot be read: the count is held to what the volume can hold.
    m_nMftSectors = std::min(sectors, m_nVolumeSectors);
    try {
        m_Visited.assign(size_t(m_nMftSectors / 2), 0);
    } catch (const std::bad_alloc &) {
        m_Visited = {};
    }
    MarkVisited(0);
    MarkVisited(1);
    return true;
}

uint64_t NTFileSys::MftRecordToSector(uint32_t record, uint64_t &second)
{
    second = 0;
    if (record > m_nVolumeSectors || m_MftRuns.empty())
        return 0;
    // Volume sector of stream sector s of the MFT, by the run position rule; 0 when it lies in no
    // placed run.
    auto place = [&](uint64_t s) -> uint64_t {
        uint64_t before = 0;
        int64_t position = 0;
        for (const MftRun &run : m_MftRuns) {
            if (theApp.g_bStop)
                return 0;
            if (run.mark == kFirstRunMark)
                position = 0;
            if (run.offsetSize != 0)
                position += SignExtend(run.offset, run.offsetSize) * int64_t(m_nSectorsPerCluster);
            const uint64_t length = uint64_t(run.length) * m_nSectorsPerCluster;
            if (s < before + length)
                return (run.offsetSize == 0 || position <= 0) ? 0 : uint64_t(position) + (s - before);
            before += length;
        }
        return 0;
    };
    const uint64_t first = place(2 * uint64_t(record));
    if (first == 0)
        return 0;
    const uint64_t next = place(2 * uint64_t(record) + 1);
    if (next != first + 1)
        second = next;
    return first;
}

bool NTFileSys::FindRecordLocation(uint64_t &sector, uint32_t record) const
{
    for (const MftRecordLocation &location : m_RecordMap) {
        if (location.record == record) {
            sector = location.sector;
            return true;
        }
    }
    return false;
}

// --- attribute lists ---

std::optional<std::vector<uint32_t>> NTFileSys::GetAttributeListRecords(const uint8_t *record)
{
    const std::optional<AttributeListAttribute> list = FindAttributeList(record, kRecordSize);
    if (!list)
        return std::nullopt;
    if (list->resident)
        return ResidentListRecords(record, kRecordSize, list->at);
    // A non-resident list: the first cluster of each of its runs is looked at.
    const ByteReader r(record, kRecordSize);
    uint16_t offset = uint16_t(list->at + r.u16le(size_t(list->at) + 0x20));
    std::vector<MftRun> runs;
    DecodeRunList(record, kRecordSize, offset, runs, false, m_nSectorsPerCluster);
    if (runs.empty())
        return std::nullopt;
    std::vector<uint32_t> records;
    std::vector<uint8_t> cluster(size_t(m_nSectorsPerCluster) * kSectorSize);
    for (const RunExtent &e : PlaceRuns(runs, m_nSectorsPerCluster)) {
        if (theApp.g_bStop || records.size() >= kMaxListRecords)
            break;
        if (e.sparse || e.firstSector <= 0 || e.sectors == 0)
            continue;
        std::fill(cluster.begin(), cluster.end(), 0);
        if (!ReadSectors(uint64_t(e.firstSector), cluster.data(), uint32_t(cluster.size())))
            continue;
        if (const auto found = ParseAttributeListBuffer(cluster.data(), cluster.size()))
            records.insert(records.end(), found->begin(), found->end());
    }
    return records;
}

uint64_t NTFileSys::GetSizeFromAttributeList(const uint8_t *record)
{
    if (!m_bAttributeList)
        return 0;
    std::vector<MftRun> table;
    uint64_t sectors = 0;
    if (CollectListRuns(record, RecordParse::File, 0, table, sectors) != RecordRefusal::None)
        return 0;
    return sectors * kSectorSize;
}

uint64_t NTFileSys::GetRunListBytes(const uint8_t *record, const MftRecordDescriptor &descriptor)
{
    std::vector<MftRun> table;
    uint16_t offset = descriptor.offset;
    return DecodeRunList(record, kRecordSize, offset, table, false, m_nSectorsPerCluster) * kSectorSize;
}
