// libFuzzer entry: a whole FAT scan (boot sector and backup, FAT choice, cluster map, directory walk
// with deleted entries, lost folders, carving of free clusters, or the sector scan when no boot
// sector holds) over a small volume held in memory, with every built-in signature selected so the
// carving reaches the recognisers.
//
// Volumes are mostly zeros past their last file, so the input is the volume's leading bytes: it is
// padded with zeros up to the sector count of its boot sector, at most 2 MiB (which keeps the
// carving of free clusters quick). An input of 3 sectors more than a multiple of 4 is served with
// its root folder unreadable (the FAT12/16 root region, or the FAT32 root's first cluster, as its
// boot sector places them), so the carving looks at every cluster and reads what it finds in used
// ones through their chains; of 7 more than a multiple of 8, with its FATs unreadable as well.
// Seeds come from make_fat_seeds.sh. Build and run: see CMakeLists.txt.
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

    // Byte ranges from the boot sector's fields, each at most 32 bits wide: no sum wraps.
    std::vector<std::pair<uint64_t, uint64_t>> failing;
    if ((size / 512) % 4 == 3) {
        const uint64_t reserved = boot.u16le(14), fats = boot.u8(16), perCluster = boot.u8(13);
        const uint64_t perFat = boot.u16le(22) ? boot.u16le(22) : boot.u32le(36);
        const uint64_t rootArea = reserved + fats * perFat;
        if (boot.u16le(22))
            failing.emplace_back(rootArea * 512,
                                 (rootArea + (uint64_t(boot.u16le(17)) * 32 + 511) / 512) * 512);
        else if (boot.u32le(44) >= 2)
            failing.emplace_back((rootArea + (boot.u32le(44) - 2) * perCluster) * 512,
                                 (rootArea + (boot.u32le(44) - 1) * perCluster) * 512);
        if ((size / 512) % 8 == 7)
            failing.emplace_back(reserved * 512, rootArea * 512);
    }
    CheckingSink sink({0, 1, uint64_t(-1)});
    ScanVolume<CDosPartition>(data, size, length, sink, std::move(failing), [&](CDosPartition &scanner) {
        // What a preview or a saver does after the scan: list the clusters of what was found, as a
        // chain and as a run, and follow the first clusters' chains.
        for (const DosDir &record : sink.found) {
            // Every cluster either gives lies in the data area; so does every cluster of the chain a
            // file carved from a cluster in use is read through, no more than its size needs.
            std::vector<ClusterRunList> lists;
            for (const uint8_t contiguous : {0, 1})
                lists.push_back(scanner.GetClusterRuns(record.nStart, record.nSize, contiguous));
            const uint64_t needed =
                ClustersForSize(record.nSize, uint64_t(scanner.m_nSectorsPerCluster) * 512);
            if (record.bSignatureFound && scanner.CarvedFileLayout(record.nStart) == CarvedLayout::Table) {
                lists.push_back(scanner.CarvedFileRuns(record.nStart, needed));
                if (lists.back().size() > needed)
                    std::abort();
            }
            for (const ClusterRunList &runs : lists) {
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
