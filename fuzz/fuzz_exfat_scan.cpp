// libFuzzer entry: a whole exFAT scan (boot sector and backup, the allocation table and bitmap work
// files, the walk of entry sets with deleted sets and lost folders, carving of free clusters, or
// the sector scan when no boot sector holds) over a small volume held in memory, with every
// built-in signature selected so the carving reaches the recognisers.
//
// The input is the volume's leading bytes: it is padded with zeros up to the volume length of its
// boot sector, at most 2 MiB. Seeds come from make_exfat_seeds.sh (needs root and FUSE). Build and
// run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: exfat

#include "media/ByteReader.h"
#include "scanners/exfat/CexFAT.h"

#include "VolumeScanKit.h"

#include <algorithm>

using namespace volume_scan;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A type a user added, with the largest length the file can hold, so carving grows it over
    // the free clusters up to the volume's end.
    SelectAllSignatures({{"QRW", "QRWL", 0xFFFFFFFFu}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 512 || size > kMaxVolume)
        return 0;
    uint64_t length = ByteReader(data, size).u64le(72);
    length = length > kMaxVolume / 512 ? kMaxVolume : length * 512;
    length = (std::max<uint64_t>(length, size) + 511) / 512 * 512;

    CheckingSink sink({0}, ScanResultsSink::FsExFat);
    ScanVolume<CexFAT>(data, size, length, sink, [&](CexFAT &scanner) {
        // What a preview or a saver does after the scan: list the clusters of what was found, as a
        // chain and as a run, read their first cluster, and follow the first clusters' chains.
        std::vector<uint8_t> cluster(size_t(std::max<uint32_t>(1, scanner.m_nSectorsPerCluster)) * 512);
        for (const DosDir &record : sink.found) {
            scanner.GetClusterList(record.nStart, record.nSize, 0);
            const std::vector<uint64_t> run = scanner.GetClusterList(record.nStart, record.nSize, 1);
            if (!run.empty())
                scanner.ReadCluster(run.front(), 0, cluster.data(),
                                    std::max<uint32_t>(1, scanner.m_nSectorsPerCluster));
            scanner.ClusterMapByte(record.nStart);
        }
        for (uint64_t c = 0; c < 8; ++c)
            scanner.GetFatChain(c);
    });
    return 0;
}
