// libFuzzer entry: the NTFS record layer over one FILE record or one INDX block. The first input
// byte chooses: even, the rest is a record (fix-ups, both parses and the fix-up-and-parse step of
// the record path in each of its modes, names, parent, times, sizes, attribute lists, both run-list
// decoders, the first run); odd, the rest is an index block (its per-sector fix-ups and every entry
// it chains, names included). Seeds come from make_ntfsrecord_seeds.sh.
//
// fuzz-max-len: 4097
// fuzz-seeds: ntfsrecord

#include "scanners/ntfs/NtfsRecord.h"

#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

void record(std::vector<uint8_t> &bytes)
{
    uint8_t *r = bytes.data();
    const size_t size = bytes.size();
    for (RecordParse parse : {RecordParse::File, RecordParse::Folder, RecordParse::ByFlags}) {
        std::vector<uint8_t> copy = bytes;
        MftRecordDescriptor d;
        bool list = false;
        if (FixAndParseRecord(copy.data(), copy.size(), parse, d, list) == RecordRefusal::None)
            HoldsRuns(d, parse);
    }
    FixRecord(r, size);
    for (bool folder : {false, true}) {
        MftRecordDescriptor d;
        bool list = false;
        if (!ParseRecord(r, size, folder, d, list))
            continue;
        std::vector<MftRun> plain;
        std::vector<CompressedRun> compressed;
        uint16_t at = d.offset;
        DecodeRunList(r, size, at, plain, false, 8);
        at = d.offset;
        DecodeRunList(r, size, at, plain, true, 8);
        at = d.offset;
        DecodeCompressedRunList(r, size, at, compressed, false, 1);
        PlaceRuns(plain, 128);
        FirstRunCluster(r, size, d.offset);
        if (d.kind == KindDataResident)
            ResidentLength(r, size, d.offset);
    }
    LongFileName(r, size);
    FirstFileName(r, size);
    ParentRecord(r, size);
    GetStandardTimes(r, size);
    DataSize(r, size, false, 1u << 20);
    DataSize(r, size, true, 1u << 20);
    if (const auto list = FindAttributeList(r, size)) {
        if (list->resident)
            ResidentListRecords(r, size, list->at);
    }
    ParseAttributeListBuffer(r, size);
    ParseBootSector(r, size);
}

void indexBlock(std::vector<uint8_t> &bytes)
{
    FixIndexSectors(bytes.data(), bytes.size(), 0, uint32_t(bytes.size() / kSectorSize));
    if (bytes.size() <= 0x18)
        return;
    size_t at = 0x18 + bytes[0x18];
    IndexEntry entry;
    while (ReadIndexEntry(bytes.data(), bytes.size(), at, entry) && entry.length != 0) {
        volatile size_t units = size_t(entry.name.size());
        (void)units;
        at += entry.length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 8 * kSectorSize + 1)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        indexBlock(bytes);
    } else {
        bytes.resize(kRecordSize, 0);
        record(bytes);
    }
    return 0;
}
