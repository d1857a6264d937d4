// libFuzzer entry: a whole FAT scan (boot sector and backup, FAT choice, cluster map, directory walk
// with deleted entries, lost folders, carving of free clusters, or the sector scan when no boot
// sector holds) over a small volume held in memory, with every built-in signature selected so the
// carving reaches the recognisers.
//
// Volumes are mostly zeros past their last file, so the input is the volume's leading bytes: it is
// padded with zeros up to the sector count of its boot sector, at most 2 MiB (which keeps the
// carving of free clusters quick). Seeds come from make_fat_seeds.sh. Build and run: see
// CMakeLists.txt.
//
// fuzz-max-len: 1048576
// fuzz-seeds: fat

#include "media/ByteReader.h"
#include "scanners/fat/CDosPartition.h"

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
    const ByteReader boot(data, size);
    uint64_t length = boot.u16le(19) ? uint64_t(boot.u16le(19)) * 512 : uint64_t(boot.u32le(32)) * 512;
    length = std::min<uint64_t>(std::max<uint64_t>(length, size), kMaxVolume);
    length = (length + 511) / 512 * 512;

    CheckingSink sink({0, 1, uint64_t(-1)});
    ScanVolume<CDosPartition>(data, size, length, sink, [&](CDosPartition &scanner) {
        // What a preview or a saver does after the scan: list the clusters of what was found, as a
        // chain and as a run, and follow the first clusters' chains.
        for (const DosDir &record : sink.found) {
            // Every cluster either gives lies in the data area.
            for (const uint8_t contiguous : {0, 1}) {
                const ClusterRunList runs = scanner.GetClusterRuns(record.nStart, record.nSize, contiguous);
                for (const ClusterRun &run : runs.runs()) {
                    if (!scanner.IsDataCluster(run.first) ||
                        !scanner.IsDataCluster(run.first + (run.count - 1)))
                        std::abort();
                }
            }
        }
        for (uint64_t cluster = 0; cluster < 8; ++cluster)
            scanner.GetFatChain(cluster);
    });
    return 0;
}
