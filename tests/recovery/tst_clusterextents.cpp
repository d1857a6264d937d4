// Where the savers and the previews read a FAT or exFAT file from: the scanner's runs of clusters
// as sector extents (BuildClusterFileExtents), up to the first cluster outside the volume's data
// area. A size far past the volume, as a damaged entry or a forged scan-information file gives it,
// ends with the data area and costs one extent for each free run, not a list of its clusters; over
// fragmented free space the runs come a piece at a time as the copy asks for them.

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/VolumeCodes.h"
#include "platform/SaveFiles.h"
#include "recovery/CopyEngine.h"
#include "recovery/ExFatSaveSource.h"
#include "recovery/SaveSources.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"

#include <QtTest>

#include <memory>

namespace {

constexpr uint64_t kHugeSize = uint64_t(1) << 62;
constexpr uint64_t kVolumeStart = 2048; // device sector of the volume's first

// Extents as (sector, sectors) pairs, one after the other; a sparse extent (none is expected of
// clusters) shows as sector UINT64_MAX.
QList<quint64> Flat(const std::vector<CopyExtent> &extents)
{
    QList<quint64> flat;
    for (const CopyExtent &x : extents)
        flat << (x.zero ? UINT64_MAX : x.sector) << x.sectors;
    return flat;
}

// A volume of four-sector clusters from sector 100 whose data area holds clusters 2 up to `end`,
// giving the runs a test sets.
class RunsVolume : public ClusterSaveSource
{
public:
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 4; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return 0; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    ClusterRunList ClusterRuns(uint64_t, uint64_t, bool) override { return runs; }
    uint64_t ClusterSector(uint64_t cluster) const override
    {
        return cluster >= 2 && cluster < end ? 100 + (cluster - 2) * 4 : UINT64_MAX;
    }
    bool ReadSectors(uint64_t, void *, uint32_t) override { return false; }

    ClusterRunList runs;
    uint64_t end = 0;
};

class NullSink : public ByteSink
{
public:
    bool Write(const void *, size_t) override { return true; }
};

// The requests a copy of the extents makes (first sector, sectors), `more` giving the rest.
QList<quint64> CopyRequests(const std::vector<CopyExtent> &extents,
                            const std::function<bool(std::vector<CopyExtent> &)> &more, uint64_t size)
{
    QList<quint64> requests;
    CopyJob job;
    job.size = size;
    job.moreExtents = more;
    job.readSectors = [&requests](uint64_t sector, void *, uint32_t sectors) {
        requests << sector << sectors;
        return sectors;
    };
    NullSink sink;
    CopyExtents(job, extents, sink);
    return requests;
}

} // namespace

class TestClusterExtents : public QObject
{
    Q_OBJECT

private slots:
    // A file of 2^62 bytes read as one run from its first cluster: the extents end with the data
    // area, the copy keeps what lies there and leaves the rest out, the file is not refused and no
    // chain falls short. A used stretch of the map splits the free clusters into two runs. The
    // scanners' geometry is set by hand as a scan leaves it, the volume 2048 sectors into its device.
    void hugeSizeEndsWithTheVolume_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<QList<quint64>>("extents");
        const quint64 fatData = kVolumeStart + 32; // reserved sectors, no FAT copy in memory
        const quint64 fat32Clusters = quint64(1) << 28;
        QTest::newRow("FAT32 of 2^28 clusters without a table, a carved file")
            << "fat no table" << QList<quint64>{fatData + 98, fat32Clusters - 98};
        const quint64 mapped = quint64(1) << 24;
        QTest::newRow("FAT32 over the free clusters of its map, a deleted file")
            << "fat map"
            << QList<quint64>{fatData, mapped / 2 - 2, fatData + mapped / 2 + 14, mapped / 2 - 14};
        const quint64 heap = kVolumeStart + 4096;
        QTest::newRow("exFAT of 2^26 clusters, a deleted file")
            << "exfat" << QList<quint64>{heap, (quint64(1) << 26) * 8};
        QTest::newRow("exFAT scanned without a boot sector")
            << "exfat no boot" << QList<quint64>{4096, kVolumeStart + (quint64(1) << 30) - 4096};
    }
    void hugeSizeEndsWithTheVolume()
    {
        QFETCH(QString, volume);
        QFETCH(QList<quint64>, extents);
        DosDir e{};
        e.nSize = kHugeSize;
        bool exFat = false;
        CDosPartition fat;
        CexFAT exfat;
        std::unique_ptr<ClusterSaveSource> source;
        if (volume.startsWith("fat")) {
            fat.SetRange(kVolumeStart, kVolumeStart + 32 + (uint64_t(1) << 28));
            fat.m_nFatKind = FatKindCode::Fat32;
            fat.m_nSectorsPerCluster = 1;
            fat.m_nReservedSectors = 32;
            if (volume == "fat map") {
                const uint64_t clusters = uint64_t(1) << 24;
                fat.m_nVolumeLength = 32 + clusters;
                fat.m_ClusterMap.assign(size_t(clusters + 2), 0);
                fat.m_ClusterMap[0] = fat.m_ClusterMap[1] = 1;
                std::fill_n(fat.m_ClusterMap.begin() + qsizetype(clusters / 2), 16, 1);
                e.nStart = 2;
                e.bDeleted = 1;
            } else {
                fat.m_nFatState = 2;
                fat.m_bMapAllUsed = true;
                e.nStart = 100;
                e.bSignatureFound = 1;
            }
            source = std::make_unique<FatSaveSource>(&fat);
        } else {
            exFat = true;
            const uint64_t clusters = uint64_t(1) << 26;
            exfat.SetRange(kVolumeStart, kVolumeStart + 4096 + clusters * 8);
            if (volume == "exfat no boot") {
                exfat.SetRange(kVolumeStart, kVolumeStart + (uint64_t(1) << 30));
                exfat.m_bNoBoot = 1;
                exfat.m_nSectorsPerCluster = 1;
                exfat.m_nFatState = 2;
                e.nStart = 4096; // a device sector
            } else {
                exfat.m_nSectorsPerCluster = 8;
                exfat.m_nClusterCount = uint32_t(clusters);
                exfat.m_nClusterHeapOffset = 4096;
                e.nStart = 2;
            }
            e.bDeleted = 1;
            source = std::make_unique<ExFatSaveSource>(&exfat);
        }
        const ClusterFileExtents planned = BuildClusterFileExtents(*source, e, e.nSize, exFat);
        QCOMPARE(Flat(planned.extents), extents);
        QVERIFY(!planned.refused);
        QCOMPARE(planned.chainShortBytes, uint64_t(0));

        // The copy keeps the bytes the extents hold on the volume and tells the rest left out.
        CopyJob job;
        job.size = e.nSize;
        job.sourceEnd = source->SectorEnd();
        QVERIFY(!CopyMissesSource(job, planned.extents));
        uint64_t onVolume = 0;
        for (qsizetype i = 1; i < extents.size(); i += 2)
            onVolume += extents[i] * 512;
        QCOMPARE(ClipToSource(job, planned.extents), kHugeSize - onVolume);
        QCOMPARE(job.size, onVolume);
    }

    // A carved file of 2^62 bytes over fragmented free space (every other cluster in use, four
    // sectors a cluster): more runs than a piece of extents holds. The save gets the first piece
    // before its first read and the others as the copy goes, all together the extents of every free
    // cluster, read with the same requests; the clip to the source counts them without their being
    // made, as it counts them all at hand, also where the source ends inside a cluster of the file.
    void fragmentedFreeSpaceInPieces()
    {
        const uint64_t clusters = uint64_t(1) << 18;
        CDosPartition fat;
        fat.SetRange(kVolumeStart, kVolumeStart + 32 + clusters * 4);
        fat.m_nFatKind = FatKindCode::Fat32;
        fat.m_nSectorsPerCluster = 4;
        fat.m_nReservedSectors = 32;
        fat.m_nVolumeLength = 32 + clusters * 4;
        fat.m_ClusterMap.assign(size_t(clusters + 2), 0);
        for (uint64_t c = 0; c < clusters + 2; ++c)
            fat.m_ClusterMap[size_t(c)] = uint8_t(c % 2 != 0 || c < 2);
        FatSaveSource source(&fat);
        DosDir e{};
        e.nStart = 2;
        e.nSize = kHugeSize;
        e.bSignatureFound = 1;

        const ClusterFileExtents planned = BuildClusterFileExtents(source, e, e.nSize, false);
        QVERIFY(planned.more && planned.sectorsBefore);
        QVERIFY(!planned.refused);
        std::vector<CopyExtent> all = planned.extents;
        for (std::vector<CopyExtent> piece; planned.more(piece); piece.clear())
            all.insert(all.end(), piece.begin(), piece.end());
        QVERIFY(planned.extents.size() < all.size());
        QList<quint64> expected;
        for (uint64_t c = 2; c < clusters + 2; c += 2)
            expected << kVolumeStart + 32 + (c - 2) * 4 << 4;
        QCOMPARE(Flat(all), expected);

        const ClusterFileExtents again = BuildClusterFileExtents(source, e, e.nSize, false);
        QCOMPARE(CopyRequests(again.extents, again.more, e.nSize), CopyRequests(all, {}, e.nSize));

        const uint64_t clusterAt = kVolumeStart + 32 + (1000 - 2) * 4;
        for (const uint64_t end :
             {source.SectorEnd(), clusterAt + 2, clusterAt + 4 + 1, uint64_t(UINT64_MAX)}) {
            CopyJob lazy;
            lazy.size = e.nSize;
            lazy.sourceEnd = end;
            CopyJob whole = lazy;
            QCOMPARE(ClipToSource(lazy, planned), ClipToSource(whole, all));
            QCOMPARE(lazy.size, whole.size);
        }
    }

    // Runs that leave the data area: the extents end before the first cluster outside it, in the
    // middle of a run or at the start of the next, and never come back. A chain that ends so falls
    // short of its size; a first cluster outside gives nothing to read.
    void runsEndAtTheDataArea_data()
    {
        QTest::addColumn<QList<quint64>>("runs"); // first cluster, count, ...
        QTest::addColumn<bool>("chain");
        QTest::addColumn<QList<quint64>>("extents");
        QTest::addColumn<quint64>("listed"); // clusters read
        const auto at = [](quint64 cluster) { return 100 + (cluster - 2) * 4; };
        QTest::newRow("a run inside")
            << QList<quint64>{10, 10} << false << QList<quint64>{at(10), 40} << 10ull;
        QTest::newRow("a run across the end")
            << QList<quint64>{8, 14} << false << QList<quint64>{at(8), 48} << 12ull;
        QTest::newRow("only the first cluster inside")
            << QList<quint64>{19, 1000} << false << QList<quint64>{at(19), 4} << 1ull;
        QTest::newRow("a run to the top of the numbers")
            << QList<quint64>{15, ~quint64(0) - 15} << false << QList<quint64>{at(15), 20} << 5ull;
        QTest::newRow("a first cluster outside")
            << QList<quint64>{20, 4} << false << QList<quint64>{} << 0ull;
        QTest::newRow("a chain whose second run lies outside")
            << QList<quint64>{2, 3, 50, 2} << true << QList<quint64>{at(2), 12} << 3ull;
        QTest::newRow("a chain that leaves and comes back")
            << QList<quint64>{12, 2, 30, 1, 5, 2} << true << QList<quint64>{at(12), 8} << 2ull;
        QTest::newRow("a chain across the end")
            << QList<quint64>{4, 2, 17, 9} << true << QList<quint64>{at(4), 8, at(17), 12} << 5ull;
        QTest::newRow("a chain of three runs inside")
            << QList<quint64>{2, 2, 10, 3, 5, 1} << true << QList<quint64>{at(2), 8, at(10), 12, at(5), 4}
            << 6ull;
    }
    void runsEndAtTheDataArea()
    {
        QFETCH(QList<quint64>, runs);
        QFETCH(bool, chain);
        QFETCH(QList<quint64>, extents);
        QFETCH(quint64, listed);
        RunsVolume volume;
        volume.end = 20;
        for (qsizetype i = 0; i + 1 < runs.size(); i += 2)
            volume.runs.append(runs[i], runs[i + 1]);
        DosDir e{};
        e.nStart = runs.first();
        e.bDeleted = chain ? 0 : 1;
        e.nSize = 10 * 2048;
        const ClusterFileExtents planned = BuildClusterFileExtents(volume, e, e.nSize, false);
        QCOMPARE(Flat(planned.extents), extents);
        QCOMPARE(planned.refused, listed == 0);
        const uint64_t short_ = chain && listed != 0 && listed < 10 ? (10 - listed) * 2048 : 0;
        QCOMPARE(planned.chainShortBytes, short_);
    }
};

QTEST_GUILESS_MAIN(TestClusterExtents)
#include "tst_clusterextents.moc"
