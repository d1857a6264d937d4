// libFuzzer entry: a whole exFAT scan (boot sector and backup, the allocation table and bitmap work
// files, the walk of entry sets with deleted sets and lost folders, carving of free clusters, or
// the sector scan when no boot sector holds) over a small volume held in memory, with every
// built-in signature selected so the carving reaches the recognisers.
//
// The input is the volume's leading bytes: it is padded with zeros up to the volume length of its
// boot sector, at most 2 MiB. An input of an odd number of whole sectors is scanned as an image
// file in image mode (the scanner then keeps its table and bitmap in memory, as it does when its
// work folder lies on the scanned storage); the others as a volume held in memory, and one of 2
// sectors more than a multiple of 4 with its root folder's first cluster unreadable, so the carving
// looks at every cluster and reads what it finds in used ones as the table gives them. Seeds come
// from make_exfat_seeds.sh (needs root and FUSE). Build and run: see fuzz/README.md.
//
// fuzz-max-len: 2097152
// fuzz-seeds: exfat

#include "media/ByteReader.h"
#include "scanners/exfat/CexFAT.h"

#include "VolumeScanKit.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

using namespace volume_scan;

namespace {
QString g_imagePath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_imagePath = QDir::tempPath() + QStringLiteral("/quarvel-fuzz-exfat-%1.img").arg(getpid());
    std::atexit([] { QFile::remove(g_imagePath); });

    // The work files never lie on the storage a scan reads: for a volume whose node lies on the
    // temporary folder's file system they stay in memory; a medium that names no file takes the
    // folder.
    {
        if (QFile file(g_imagePath); !file.open(QIODevice::WriteOnly))
            return 1;
        DeviceSlot slot;
        slot.path = g_imagePath;
        DeviceTable::instance().setVolume(kDrive, slot);
        ExFatWorkFolder onSource;
        if (!onSource.choose(kDrive).isEmpty())
            std::abort();
        DeviceTable::instance().removeVolume(kDrive);
        theApp.g_bImageMode = 1;
        for (const QString &image : {QString(), g_imagePath + QStringLiteral(".gone")}) {
            theApp.g_strImagePath = image;
            ExFatWorkFolder elsewhere;
            if (elsewhere.choose(kDrive).isEmpty())
                std::abort();
        }
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
    }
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

    const bool asImage = (size / 512) % 2 == 1;
    if (asImage) {
        QByteArray volume(qsizetype(size % 2 ? size : length), '\0');
        std::memcpy(volume.data(), data, size);
        QFile file(g_imagePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(volume) != volume.size())
            return 0;
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = g_imagePath;
    }

    std::vector<std::pair<uint64_t, uint64_t>> failing;
    if ((size / 512) % 4 == 2) {
        const ByteReader boot(data, size);
        const uint64_t root = boot.u32le(96), shift = boot.u8(109);
        if (root >= 2 && shift <= 25) {
            // The root's first cluster, as the boot sector places it (each term far below 2^64).
            const uint64_t first = boot.u32le(88) + ((root - 2) << shift);
            if (first < kMaxVolume / 512)
                failing.emplace_back(first * 512, (first + (uint64_t(1) << shift)) * 512);
        }
    }
    CheckingSink sink({0}, ScanResultsSink::FsExFat);
    ScanVolume<CexFAT>(data, size, length, sink, std::move(failing), [&](CexFAT &scanner) {
        // Whatever the boot sector held, the scan names its verdict; the table and the bitmap read
        // back whole, as the scan-information file takes them.
        if (!*ExFatBootVerdictText(scanner.m_LastBootVerdict))
            std::abort();
        if (uint64_t(scanner.m_FatFile.readAll().size()) != scanner.m_FatFile.size() ||
            uint64_t(scanner.m_ClusterMapFile.readAll().size()) != scanner.m_ClusterMapFile.size())
            std::abort();
        // What a preview or a saver does after the scan: list the clusters of what was found, as a
        // chain and as a run, read their first cluster, and follow the first clusters' chains.
        std::vector<uint8_t> cluster(size_t(std::max<uint32_t>(1, scanner.m_nSectorsPerCluster)) * 512);
        for (const DosDir &record : sink.found) {
            // A file's chain never runs into a cluster of the root, a bitmap or the up-case table,
            // and agrees with the walk a resume asks.
            const ClusterRunList chain = scanner.GetClusterRuns(record.nStart, record.nSize, 0);
            if (scanner.m_nFatState != 2) {
                const std::vector<uint64_t> clusters = chain.list();
                for (size_t i = 1; i < clusters.size(); ++i)
                    if (scanner.IsStructureCluster(clusters[i]))
                        std::abort();
                const ExFatChainWalk walk = scanner.WalkFileChain(record.nStart, UINT64_MAX);
                if (walk.end != ExFatChainEnd::Unreadable && walk.clusters != chain)
                    std::abort();
            }
            // A file read in one piece is one run of the heap, however large its size says it is.
            const ClusterRunList run = scanner.GetClusterRuns(record.nStart, record.nSize, 1);
            if (run.runs().size() > 1)
                std::abort();
            if (!run.empty()) {
                const ClusterRun &whole = run.runs().front();
                if (!scanner.IsDataCluster(whole.first + (whole.count - 1)))
                    std::abort();
                scanner.ReadCluster(whole.first, 0, cluster.data(),
                                    std::max<uint32_t>(1, scanner.m_nSectorsPerCluster));
            }
            scanner.ClusterMapByte(record.nStart);
            // A file carved from a cluster in use is read as the table gives it: no more clusters
            // than its size needs, all on the heap, none of the volume's structures after the first.
            if (scanner.CarvedFileLayout(record) == CarvedLayout::Table) {
                const uint64_t needed =
                    ClustersForSize(record.nSize, uint64_t(scanner.m_nSectorsPerCluster) * 512);
                const std::vector<uint64_t> clusters = scanner.CarvedFileRuns(record.nStart, needed).list();
                if (clusters.size() > needed)
                    std::abort();
                for (size_t i = 0; i < clusters.size(); ++i)
                    if (!scanner.IsDataCluster(clusters[i]) ||
                        (i > 0 && scanner.IsStructureCluster(clusters[i])))
                        std::abort();
            }
        }
        for (uint64_t c = 0; c < 8; ++c)
            scanner.GetFatChain(c);
    });
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    return 0;
}
