// libFuzzer entry: a whole NTFS scan (boot sector and backups, MFT run table and its mirror,
// index walk, lost and deleted records, the $Bitmap and the carving of free clusters, or the raw
// sector scan when no MFT is usable) over a small volume held in memory, with every built-in
// signature selected; then, as previews and savers do, the data runs of what was found, once
// through the scanner and once through a scanner restored as a resume restores it from a
// scan-information file that keeps where each record lies instead of the MFT's runs (records of
// attribute lists are then looked up in that map).
//
// The input is the volume's leading bytes, padded with zeros up to the sector count of its boot
// sector (and its backup sector), at most 2 MiB. Seeds come from make_ntfs_seeds.sh. Build and
// run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: ntfs

#include "media/ByteReader.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScannerStateIO.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"

#include <algorithm>

using namespace volume_scan;

namespace {

// The state a scan-information file keeps of a scan over a volume of `sectors` sectors, with the
// MFT's runs given as a map of the records the scanner can read (a record split over two runs, or
// refused, has no place in it: the map skips it, and the records after it are found by search).
NtfsScanState MappedState(NTFileSys &scanner)
{
    NtfsScanState state;
    state.SectorsPerCluster = scanner.m_nSectorsPerCluster;
    state.MftStart = scanner.m_nMftSector;
    state.MftMirrorStart = scanner.m_nMftMirrorSector;
    state.NoBoot = scanner.m_bNoBoot;
    const uint32_t records = uint32_t(std::min<uint64_t>(scanner.MftRecordCount(), 4096));
    uint8_t probe[NTFileSys::kRecordSize];
    for (uint32_t r = 0; r < records; ++r) {
        uint64_t second = 0;
        const uint64_t sector = scanner.MftRecordToSector(r, second);
        if (sector == 0 || second != 0 ||
            scanner.ReadFixedRecordAt(sector, r, probe) != ntfs::RecordRefusal::None)
            continue;
        if (state.RecordMap.isEmpty())
            state.FirstRecord = uint16_t(r);
        ntfs::MftRecordLocation location{};
        location.sector = sector;
        location.record = r;
        state.RecordMap.append(reinterpret_cast<const char *>(&location), qsizetype(sizeof location));
    }
    return state;
}

void ReadRuns(NTFileSys &scanner, DosDir &record)
{
    uint32_t bytes = 0;
    uint64_t clusters = 0;
    uint8_t copy[NTFileSys::kRecordSize];
    std::vector<ntfs::MftRun> plain;
    std::vector<ntfs::CompressedRun> compressed;
    scanner.GetDataRuns(record, bytes, clusters, copy, plain, compressed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Two types a user added, sized by their given length: a small one and one with the largest
    // length the file can hold, so carving grows them over free clusters up to the volume's end.
    SelectAllSignatures({{"QRV", "QRVL", 64}, {"QRW", "QRWL", 0xFFFFFFFFu}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 512 || size > kMaxVolume)
        return 0;
    uint64_t length = (ByteReader(data, size).u64le(40) + 1) * 512;
    if (length / 512 == 0 || length > kMaxVolume)
        length = kMaxVolume;
    length = std::max<uint64_t>(length, (size + 511) / 512 * 512);

    CheckingSink sink({0, 5});
    ScanVolume<NTFileSys>(data, size, length, sink, [&](NTFileSys &scanner) {
        // What previews and savers do after the scan: the data runs of what was found.
        for (DosDir &record : sink.found)
            ReadRuns(scanner, record);
        uint64_t second = 0;
        for (uint32_t r = 0; r < 64; ++r)
            scanner.MftRecordToSector(r, second);

        // The resumed entries carry their record's sector as their first cluster (0 when the scan
        // could not place it).
        NTFileSys restored;
        if (!ImportScannerState(restored, MappedState(scanner), 0, length / 512))
            return;
        restored.m_nDrive = kDrive;
        for (DosDir record : sink.found) {
            record.nStart = record.nId <= UINT32_MAX ? scanner.MftRecordToSector(uint32_t(record.nId), second) : 0;
            ReadRuns(restored, record);
        }
    });
    return 0;
}
