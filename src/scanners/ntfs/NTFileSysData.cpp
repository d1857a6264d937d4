// NTFileSys: the file data operations of previews and savers, after a scan: where a found file's
// data lies.

#include "scanners/ntfs/NTFileSys.h"

#include "media/ByteReader.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

uint32_t NTFileSys::GetFirstRunCluster(uint8_t *record, uint16_t offset)
{
    // A record that fails its fix-up gives cluster 0.
    if (!FixRecord(record, kRecordSize))
        return 0;
    return FirstRunCluster(record, kRecordSize, offset);
}

bool NTFileSys::GetDataRuns(DosDir &entry, uint32_t &tableBytes, uint64_t &clusterCount, uint8_t *copy,
                            std::vector<MftRun> &plain, std::vector<CompressedRun> &compressed)
{
    // All outputs are reset first, so every false return leaves them zero or empty.
    tableBytes = 0;
    clusterCount = 0;
    plain.clear();
    compressed.clear();
    LoadedRecord record;
    if (LoadEntryRecord(entry, RecordParse::ByFlags, record) != RecordRefusal::None)
        return false;
    const MftRecordDescriptor &d = record.descriptor;
    if (d.kind == KindDataResident) {
        // For resident data tableBytes holds the attribute's offset, not a table size.
        tableBytes = d.offset;
        if (copy) {
            const ByteReader r(record.bytes, kRecordSize);
            // The length is read at 0x10 of the attribute and clipped to the record size.
            const size_t length = std::min<size_t>(r.u16le(size_t(d.offset) + 0x10), kRecordSize);
            // Only what lies inside the record is copied.
            const size_t start = size_t(d.offset) + 0x18;
            const size_t available = start < kRecordSize ? kRecordSize - start : 0;
            std::memset(copy, 0, kRecordSize);
            r.copy(start, copy, std::min(length, available));
        }
        // Resident data has no runs: false with the bytes, if wanted, in copy.
        return false;
    }
    uint64_t sectors = 0;
    auto decode = [&](const uint8_t *bytes, uint16_t offset, bool append) {
        // A bAllocFlag of 1 selects the compressed run decoding for every decoded table.
        if (entry.bAllocFlag == 1)
            sectors +=
                DecodeCompressedRunList(bytes, kRecordSize, offset, compressed, append, m_nSectorsPerCluster);
        else
            sectors += DecodeRunList(bytes, kRecordSize, offset, plain, append, m_nSectorsPerCluster);
    };
    if (!record.hasAttributeList) {
        // Set before decoding, because decode reads bAllocFlag.
        entry.bAllocFlag = d.flags;
        decode(record.bytes, d.offset, false);
    } else {
        // The stream flags come from the list's first record.
        bool first = true;
        bool held = false;
        const RecordRefusal refusal =
            ForEachListRecord(record.bytes, RecordParse::File, 0, [&](const LoadedRecord &extension) {
                if (first)
                    entry.bAllocFlag = extension.descriptor.flags;
                first = false;
                if (!HoldsRuns(extension.descriptor, RecordParse::File))
                    return;
                held = true;
                decode(extension.bytes, extension.descriptor.offset, true);
            });
        // A refused list record, or a list where no record holds runs, discards every run
        // gathered.
        if (refusal != RecordRefusal::None || !held) {
            plain.clear();
            compressed.clear();
            return false;
        }
    }
    const bool isCompressed = entry.bAllocFlag == 1;
    // The byte size of whichever table was filled.
    tableBytes =
        uint32_t((isCompressed ? compressed.size() * sizeof(CompressedRun) : plain.size() * sizeof(MftRun)));
    // Sectors become clusters, e.g. 64 sectors at 8 per cluster give 8; a cluster size of 0 gives
    // 0.
    clusterCount = m_nSectorsPerCluster ? sectors / m_nSectorsPerCluster : 0;
    return true;
}
