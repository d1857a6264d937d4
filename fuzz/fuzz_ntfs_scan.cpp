// libFuzzer entry: a whole NTFS scan (boot sector and backups, MFT run table and its mirror,
// index walk, lost and deleted records, the $Bitmap and the carving of free clusters, or the raw
// sector scan when no MFT is usable) over a small volume held in memory, with every built-in
// signature selected; then, as previews and savers do, the data runs of what was found.
//
// The input is the volume's leading bytes, padded with zeros up to the sector count of its boot
// sector (and its backup sector), at most 2 MiB. Seeds come from make_ntfs_seeds.sh. Build and
// run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: ntfs

#include "media/ByteReader.h"
#include "scanners/ntfs/NTFileSys.h"

#include "VolumeScanKit.h"

#include <algorithm>

using namespace volume_scan;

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
        for (DosDir &record : sink.found) {
            uint32_t bytes = 0;
            uint64_t clusters = 0;
            uint8_t copy[1024];
            std::vector<ntfs::MftRun> plain;
            std::vector<ntfs::CompressedRun> compressed;
            scanner.GetDataRuns(record, bytes, clusters, copy, plain, compressed);
        }
        uint64_t second = 0;
        for (uint32_t r = 0; r < 64; ++r)
            scanner.MftRecordToSector(r, second);
    });
    return 0;
}
