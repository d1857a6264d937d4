// The exFAT volume: boot sector and backup, the two work files, the cluster helpers, and reading
// found files back through them.

#include "ExFatTestKit.h"

#include "media/GlobalApp.h"
#include "media/VolumeCodes.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatChainLengths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

using Event = RecordingResults::Event;

namespace {

// The copied table of a volume of 8192 clusters of one sector, of which it holds the entries of
// clusters below 4104 only:
//   2 -> 3 -> ... -> 4001 -> end            one long chain
//   4010 <-> 4011                           a loop of two
//   4020 -> end
//   4030 -> 4031 -> 4032 -> 4033 -> 4031    a tail into a loop of three
//   4040 -> 4041 -> 0                       a free entry ends it
//   4050 -> 9000                            past the heap
//   4060 -> 3000                            an older file's entry, into the long chain
//   4070 -> 4070                            itself
//   4098 -> ... -> 4103 -> 5000             on the heap, past the table's end
constexpr uint32_t kSharedHeap = 8192;
constexpr uint32_t kSharedTableEntries = 4104;

// The table's work file lies in `folder`, or in memory when it is empty.
bool LoadSharedChainTable(CexFAT &scanner, const QString &folder = QString())
{
    QByteArray table(qsizetype(kSharedTableEntries) * 4, '\0');
    PutLE(table, 0, 0xFFFFFFF8, 4);
    PutLE(table, 4, 0xFFFFFFFF, 4);
    const auto link = [&](uint32_t from, uint64_t to) { PutLE(table, qsizetype(from) * 4, to, 4); };
    for (uint32_t c = 2; c <= 4001; ++c)
        link(c, c == 4001 ? 0xFFFFFFFF : c + 1);
    link(4010, 4011);
    link(4011, 4010);
    link(4020, 0xFFFFFFFF);
    link(4030, 4031);
    link(4031, 4032);
    link(4032, 4033);
    link(4033, 4031);
    link(4040, 4041);
    link(4050, 9000);
    link(4060, 3000);
    link(4070, 4070);
    for (uint32_t c = 4098; c <= 4103; ++c)
        link(c, c == 4103 ? 5000 : c + 1);
    scanner.m_nSectorsPerCluster = 1;
    scanner.m_nClusterCount = kSharedHeap;
    scanner.m_nFatLength = uint32_t(table.size() / 512 + 1);
    return scanner.m_FatFile.recreate(folder, QStringLiteral("exFat")) &&
           scanner.m_FatFile.append(table.constData(), size_t(table.size()));
}

// One file's question: first cluster, size in clusters, bytes over that, whether it fits.
using ChainAsk = QList<quint64>;

} // namespace

class TestExFatVolume : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ExFatWorkFile::s_readFails = nullptr;
        ExFatWorkFile::s_createFails = nullptr;
        ExFatWorkFile::s_writeFails = nullptr;
        ForgetVolume();
        theApp.g_bStop = 0;
        theApp.g_bImageMode = 0;
        theApp.g_strImagePath.clear();
    }

    // The boot sector at the range's start, or its backup 12 sectors on when the first is zeroed;
    // the geometry is the boot sector's own (8 sectors per cluster, heap at 4096), also with the
    // volume placed inside a larger range.
    void bootSectorAndBackup_data()
    {
        QTest::addColumn<bool>("zeroMain");
        QTest::addColumn<int>("before"); // sectors in front of the volume
        QTest::newRow("main") << false << 0;
        QTest::newRow("backup") << true << 0;
        QTest::newRow("main, volume at sector 63") << false << 63;
        QTest::newRow("backup, volume at sector 63") << true << 63;
    }
    void bootSectorAndBackup()
    {
        QFETCH(bool, zeroMain);
        QFETCH(int, before);
        QByteArray image = ExFatFixture("small.img.qz");
        QVERIFY(!image.isEmpty());
        if (zeroMain)
            image.replace(0, 512, QByteArray(512, '\0'));
        ServeVolume(QByteArray(before * 512, '\x5A') + image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, uint64_t(before), uint64_t(before) + 16384);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(0));
        QCOMPARE(scanner.m_nFatKind, FatKindCode::ExFat);
        QCOMPARE(scanner.m_nSectorsPerCluster, 8u);
        QCOMPARE(scanner.m_nClusterCount, 1536u);
        QCOMPARE(scanner.m_nRootCluster, 5u);
        QCOMPARE(scanner.HeapStart(), uint64_t(4096));
        QCOMPARE(scanner.ClusterToSector(5), uint64_t(4096 + 3 * 8));
        QCOMPARE(scanner.m_nEndSector, uint64_t(before) + 16384);
        const Event sunset = fixture.entry("sunset.jpg");
        QCOMPARE(sunset.record.nId, uint64_t(6)); // root cluster + 1
        QCOMPARE(ReadBackExFat(scanner, sunset.record), FatFixture("sunset.jpg"));
    }

    // A copy at 12 left by an earlier format of another size (one-sector clusters, 4,096 of them, the
    // root at 15): where it puts the root folder lies the up-case table. The copy is left alone and
    // the volume, whose first boot sector is lost, gets the sector scan.
    void backupOfAnEarlierFormat()
    {
        QByteArray image = ExFatFixture("small.img.qz");
        const QByteArray earlier = ExFatFixture("clusters512.img.qz");
        QVERIFY(!image.isEmpty() && !earlier.isEmpty());
        image.replace(0, 512, QByteArray(512, '\0'));
        image.replace(12 * 512, 12 * 512, earlier.mid(12 * 512, 12 * 512));
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(1));
    }

    // The allocation table is copied byte for byte; the cluster map has one byte per cluster of the
    // bitmap, in blocks of 4096, the last one ending in zeros.
    void workFilesHoldTableAndBitmap()
    {
        const QByteArray image = ExFatFixture("small.img.qz");
        const ExFatGeometry g = GeometryOf(image);
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);

        QCOMPARE(scanner.m_FatFile.readAll(),
                 image.mid(qsizetype(g.fatSector) * 512, qsizetype(g.fatLength) * 512));
        QCOMPARE(scanner.m_bFatCopyCut, uint8_t(0));
        const QByteArray map = scanner.m_ClusterMapFile.readAll();
        QCOMPARE(map.size(), 4096);
        QCOMPARE(scanner.m_nClusterMapLength, uint64_t(4096));
        const qsizetype bitmap = g.clusterOffset(2);
        int used = 0;
        for (uint32_t i = 0; i < g.clusterCount; ++i) {
            const int bit = (uint8_t(image[bitmap + i / 8]) >> (i % 8)) & 1;
            QCOMPARE(int(map[i]), bit);
            used += bit;
        }
        QVERIFY(used > 5);
        QCOMPARE(map.mid(g.clusterCount), QByteArray(4096 - int(g.clusterCount), '\0'));
        // Clusters 2 (bitmap), 3 (up-case table) and 5 (root) are in use.
        QCOMPARE(scanner.ClusterMapByte(2) + scanner.ClusterMapByte(3) + scanner.ClusterMapByte(5), 3);
    }

    // The work files lie in a private folder, never beside the scanned image; when that folder
    // would share the image's device they are kept in memory.
    void workFilesStayOffTheScannedDevice()
    {
        const QByteArray image = ExFatFixture("small.img.qz");
        TestSignatures signatures(StandardRows());
        {
            ServeVolume(image);
            ResultsFixture fixture;
            CexFAT scanner;
            ScanExFat(scanner, 0, 16384);
            QVERIFY(!scanner.m_FatFile.inMemory());
            const QFileInfo fat(scanner.m_FatFile.path());
            QCOMPARE(fat.fileName(), QStringLiteral("exFat"));
            QCOMPARE(QFileInfo(scanner.m_ClusterMapFile.path()).fileName(), QStringLiteral("ClusterMap"));
            struct stat st
            {
            };
            QCOMPARE(::stat(QFile::encodeName(fat.absolutePath()).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
            scanner.Reset();
            QVERIFY(!fat.exists());
        }
        // An image file in the temporary folder's own file system.
        QTemporaryDir dir;
        const QString path = dir.filePath("volume.img");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
        file.close();
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = path;
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        QVERIFY(scanner.m_FatFile.inMemory() && scanner.m_ClusterMapFile.inMemory());
        QCOMPARE(ReadBackExFat(scanner, fixture.entry("split.jpg").record), FatFixture("sunset.jpg"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"volume.img"});
    }

    // Files read back through the chain helpers: one written in one piece (no FAT chain) and one in
    // two fragments (followed through the FAT), on 4 KiB and on 512-byte clusters.
    void filesReadBack_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("fatChain");
        QTest::newRow("no FAT chain") << "small.img.qz"
                                      << "sunset.jpg"
                                      << "sunset.jpg" << 0;
        QTest::newRow("two fragments") << "small.img.qz"
                                       << "split.jpg"
                                       << "sunset.jpg" << 1;
        QTest::newRow("in a folder") << "small.img.qz"
                                     << "tone.mp3"
                                     << "tone.mp3" << 0;
        QTest::newRow("512-byte clusters") << "clusters512.img.qz"
                                           << "beach.jpg"
                                           << "beach.jpg" << 0;
    }
    void filesReadBack()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QString, original);
        QFETCH(int, fatChain);
        const QByteArray image = ExFatFixture(fixture);
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture results;
        CexFAT scanner;
        ScanExFat(scanner, 0, uint64_t(image.size() / 512));
        QCOMPARE(scanner.m_nSectorsPerCluster, GeometryOf(image).sectorsPerCluster);
        const Event e = results.entry(name);
        QCOMPARE(e.name, name);
        QCOMPARE(int(e.record.bAllocFlag), fatChain);
        QCOMPARE(ReadBackExFat(scanner, e.record), FatFixture(original));
        if (fatChain) {
            const std::vector<uint64_t> chain = scanner.GetFatChain(e.record.nStart);
            QVERIFY(chain.size() == 9);
            QVERIFY(chain[4] + 1 != chain[5]); // the second fragment lies elsewhere
            // One run for each fragment.
            const ClusterRunList runs = scanner.GetClusterRuns(e.record.nStart, e.record.nSize, 0);
            QCOMPARE(runs.list(), chain);
            QCOMPARE(runs.runs().size(), size_t(2));
        } else {
            QCOMPARE(scanner.GetClusterRuns(e.record.nStart, e.record.nSize, 1).runs().size(), size_t(1));
        }
    }

    // Chains stop at a loop, at a cluster outside the heap and without the table; cluster lists of
    // a contiguous file stop at the volume's last cluster.
    void damagedChains()
    {
        QByteArray image = ExFatFixture("small.img.qz");
        const ExFatGeometry g = GeometryOf(image);
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture results;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        const uint64_t first = results.entry("split.jpg").record.nStart;
        const std::vector<uint64_t> chain = scanner.GetFatChain(first);
        QCOMPARE(chain.size(), size_t(9));

        // The last cluster points back at the first; then the third points past the heap.
        QByteArray fat = image.mid(qsizetype(g.fatSector) * 512, qsizetype(g.fatLength) * 512);
        PutLE(fat, qsizetype(chain.back() * 4), first, 4);
        QByteArray looped = image;
        looped.replace(qsizetype(g.fatSector) * 512, fat.size(), fat);
        ServeVolume(looped);
        CexFAT again;
        ScanExFat(again, 0, 16384);
        QCOMPARE(again.GetFatChain(first), chain);
        PutLE(fat, qsizetype(chain[2] * 4), g.clusterCount + 2, 4);
        looped.replace(qsizetype(g.fatSector) * 512, fat.size(), fat);
        ServeVolume(looped);
        CexFAT cut;
        ScanExFat(cut, 0, 16384);
        QCOMPARE(cut.GetFatChain(first), std::vector<uint64_t>(chain.begin(), chain.begin() + 3));

        QVERIFY(scanner.GetFatChain(0).empty() && scanner.GetFatChain(1).empty());
        const uint64_t last = uint64_t(g.clusterCount) + 1;
        QCOMPARE(scanner.GetFatChain(last + 1), std::vector<uint64_t>{});
        QCOMPARE(scanner.GetClusterList(last - 1, uint64_t(1) << 62, 1),
                 (std::vector<uint64_t>{last - 1, last}));
        QCOMPARE(scanner.GetClusterRuns(6, ~uint64_t(0), 1).runs(), (std::vector<ClusterRun>{{6, last - 5}}));
        QVERIFY(scanner.GetClusterList(6, 0, 1).empty());
        // A stop asked for before gives no run (the save then reads nothing).
        theApp.g_bStop = 1;
        QVERIFY(scanner.GetClusterRuns(6, 4096, 1).empty());
        theApp.g_bStop = 0;
    }

    // A resumed scan tells from the copied table whether a file follows its chain: the chain must
    // end after just the clusters the size needs. The walk stops as soon as the chain holds one
    // cluster more than that, however long it runs on; loops and the heap's end still stop it.
    void chainFitsFile_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("clusters"); // the size, in 512-byte clusters
        QTest::addColumn<int>("extraBytes");   // added to the size
        QTest::addColumn<bool>("fits");
        QTest::addColumn<int>("maxReads"); // table entries read at most
        // Clusters 2 .. 4001 make one chain; 4010 and 4011 point at each other; 4020 ends at once.
        QTest::newRow("two clusters at the start of a long chain")
            << quint64(2) << quint64(2) << 0 << false << 3;
        QTest::newRow("the long chain's last two") << quint64(4000) << quint64(2) << 0 << true << 3;
        QTest::newRow("one byte more than its last two") << quint64(4000) << quint64(2) << 1 << false << 4;
        QTest::newRow("the whole long chain") << quint64(2) << quint64(4000) << 0 << true << 4001;
        QTest::newRow("the long chain but its last") << quint64(2) << quint64(3999) << 0 << false << 4000;
        QTest::newRow("a loop of two, as two") << quint64(4010) << quint64(2) << 0 << true << 3;
        QTest::newRow("a loop of two, as three") << quint64(4010) << quint64(3) << 0 << false << 4;
        QTest::newRow("a one-cluster file") << quint64(4020) << quint64(1) << 0 << false << 0;
        QTest::newRow("more clusters than the heap holds") << quint64(2) << quint64(4097) << 0 << false << 0;
        QTest::newRow("no chain below cluster 2") << quint64(1) << quint64(2) << 0 << false << 0;
    }
    void chainFitsFile()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, clusters);
        QFETCH(int, extraBytes);
        QFETCH(bool, fits);
        QFETCH(int, maxReads);
        constexpr uint32_t kClusters = 4096;
        QByteArray table((kClusters + 2) * 4, '\0');
        PutLE(table, 0, 0xFFFFFFF8, 4);
        PutLE(table, 4, 0xFFFFFFFF, 4);
        for (uint32_t c = 2; c <= 4001; ++c)
            PutLE(table, qsizetype(c) * 4, c == 4001 ? 0xFFFFFFFF : c + 1, 4);
        PutLE(table, 4010 * 4, 4011, 4);
        PutLE(table, 4011 * 4, 4010, 4);
        PutLE(table, 4020 * 4, 0xFFFFFFFF, 4);
        CexFAT scanner;
        scanner.m_nSectorsPerCluster = 1;
        scanner.m_nClusterCount = kClusters;
        scanner.m_nFatLength = uint32_t(table.size() / 512 + 1);
        QVERIFY(scanner.m_FatFile.recreate(QString(), QStringLiteral("exFat")));
        QVERIFY(scanner.m_FatFile.append(table.constData(), size_t(table.size())));
        const uint64_t before = scanner.m_FatFile.readCount();
        QVERIFY(scanner.ChainFitsFile(first, clusters * 512 + uint64_t(extraBytes)) == fits);
        const uint64_t reads = scanner.m_FatFile.readCount() - before;
        QVERIFY2(reads <= uint64_t(maxReads), qPrintable(QString::number(reads)));
    }

    // A resume asks for many files at once, and they may all point into one chain: the lengths
    // learnt by one walk serve the rest, so the table is read about once whatever the number of
    // files. Every answer is the single walk's, also for a contiguous file whose older entries run
    // into a live file's chain, and after a stop.
    void chainLengthsOverOneResume_data()
    {
        QTest::addColumn<QList<ChainAsk>>("asks");
        QTest::addColumn<int>("maxReads");   // table entries read at most, all asks together
        QTest::addColumn<bool>("stopFirst"); // each ask comes first with a stop raised
        QList<ChainAsk> whole, along;
        for (int i = 0; i < 1000; ++i) {
            whole.append({2, 4000, 0, 1});
            // A cluster short of the chain's end, up to it, or one over.
            const quint64 first = 2 + quint64(i * 7) % 3990, over = quint64(i % 3);
            along.append({first, 4001 - first + over, 0, over == 1});
        }
        const QList<ChainAsk> middleFirst{
            {3000, 1002, 0, 1}, {2, 4000, 0, 1}, {1000, 3002, 0, 1}, {1000, 3002, 1, 0}, {2, 3999, 0, 0}};
        const QList<ChainAsk> loops{{4010, 2, 0, 1}, {4011, 2, 0, 1}, {4010, 3, 0, 0}, {4070, 2, 0, 0}};
        QTest::newRow("a thousand files over one whole chain") << whole << 4000 << false;
        QTest::newRow("a thousand files along one chain") << along << 4000 << false;
        QTest::newRow("a chain's middle first, then its start") << middleFirst << 4000 << false;
        QTest::newRow("an older entry into a file's chain, after the file")
            << QList<ChainAsk>{{2, 4000, 0, 1}, {4060, 1003, 0, 1}, {4060, 1002, 0, 0}} << 4001 << false;
        QTest::newRow("an older entry into a file's chain, before the file")
            << QList<ChainAsk>{{4060, 1003, 0, 1}, {2, 4000, 0, 1}} << 4001 << false;
        QTest::newRow("loops of two and of one") << loops << 3 << false;
        QTest::newRow("a tail into a loop of three")
            << QList<ChainAsk>{{4030, 4, 0, 1}, {4031, 3, 0, 1}, {4032, 3, 0, 1},
                               {4033, 3, 0, 1}, {4030, 3, 0, 0}, {4033, 4, 0, 0}}
            << 4 << false;
        QTest::newRow("a loop of three before its tail")
            << QList<ChainAsk>{{4032, 3, 0, 1}, {4030, 4, 0, 1}, {4030, 5, 0, 0}} << 4 << false;
        const QList<ChainAsk> tableEnd{
            {4100, 5, 0, 1}, {4098, 7, 0, 1}, {4098, 6, 0, 0}, {4103, 2, 0, 1}, {5000, 2, 0, 0}};
        QTest::newRow("chains ending at the table's end") << tableEnd << 6 << false;
        QTest::newRow("chains ending at a free entry or past the heap")
            << QList<ChainAsk>{{4040, 2, 0, 1}, {4041, 2, 0, 0}, {4050, 2, 0, 0}} << 3 << false;
        QTest::newRow("files no chain can hold")
            << QList<ChainAsk>{{4020, 1, 0, 0}, {4020, 0, 0, 0}, {2, kSharedHeap + 1, 0, 0}, {1, 2, 0, 0},
                               {0, 2, 0, 0},    {9000, 2, 0, 0}, {0xFFFFFFFF, 2, 0, 0}}
            << 0 << false;
        QTest::newRow("stopped, a chain's middle first")
            << middleFirst << 4000 + int(middleFirst.size()) << true;
        QTest::newRow("stopped, loops") << loops << 3 + int(loops.size()) << true;
    }
    void chainLengthsOverOneResume()
    {
        QFETCH(QList<ChainAsk>, asks);
        QFETCH(int, maxReads);
        QFETCH(bool, stopFirst);
        CexFAT scanner;
        QVERIFY(LoadSharedChainTable(scanner));
        ExFatChainLengths lengths(scanner);
        uint64_t reads = 0;
        for (const ChainAsk &ask : asks) {
            const uint64_t size = ask[1] * 512 + ask[2];
            const bool fits = ask[3] != 0;
            const QByteArray what = QStringLiteral("from %1, %2 bytes").arg(ask[0]).arg(size).toUtf8();
            const uint64_t before = scanner.m_FatFile.readCount();
            if (stopFirst) {
                // A stop leaves the answer unknown or right, and no wrong length behind.
                theApp.g_bStop = 1;
                const std::optional<bool> stopped = lengths.ChainFitsFile(ask[0], size);
                theApp.g_bStop = 0;
                QVERIFY2(!stopped || *stopped == fits, what.constData());
            }
            QVERIFY2(lengths.ChainFitsFile(ask[0], size) == fits, what.constData());
            reads += scanner.m_FatFile.readCount() - before;
            QVERIFY2(scanner.ChainFitsFile(ask[0], size) == fits, what.constData());
        }
        QVERIFY2(reads <= uint64_t(maxReads), qPrintable(QString::number(reads)));
    }

    // The length kept for each cluster, asked in a shuffled order, is the one the whole walk counts,
    // and so are why the chain ended and whether it jumped; also where a file's chain ends before
    // the root's first cluster (inside the long chain, inside a loop).
    void chainLengthsAsTheWalkCountsThem_data()
    {
        QTest::addColumn<quint32>("root");
        QTest::newRow("no root on the table") << quint32(0);
        QTest::newRow("the root inside the long chain") << quint32(3000);
        QTest::newRow("the root inside a loop") << quint32(4032);
    }
    void chainLengthsAsTheWalkCountsThem()
    {
        QFETCH(quint32, root);
        CexFAT scanner;
        QVERIFY(LoadSharedChainTable(scanner));
        scanner.m_nRootCluster = root;
        std::vector<uint64_t> clusters{0xFFFFFFFF, uint64_t(kSharedHeap) + 1, uint64_t(kSharedHeap) + 2,
                                       uint64_t(1) << 32};
        // The long chain sparsely (the whole walk from each of its clusters is long), the rest whole.
        for (uint64_t c = 0; c <= 9000; ++c)
            if (c > 3990 || c % 97 == 0 || (c >= 2995 && c <= 3005))
                clusters.push_back(c);
        std::shuffle(clusters.begin(), clusters.end(), std::mt19937(7));
        ExFatChainLengths lengths(scanner);
        uint64_t reads = 0;
        for (const uint64_t c : clusters) {
            const uint64_t before = scanner.m_FatFile.readCount();
            const std::optional<ExFatChainLengths::Summary> kept = lengths.Summarise(c);
            reads += scanner.m_FatFile.readCount() - before;
            QVERIFY(kept);
            const ExFatChainWalk walk = scanner.WalkFileChain(c, UINT64_MAX);
            const QByteArray what = QByteArray::number(qulonglong(c));
            QVERIFY2(kept->length == walk.clusters.size(), what.constData());
            QVERIFY2(kept->end == walk.end, what.constData());
            QVERIFY2(kept->jumped == walk.jumped, what.constData());
        }
        // Each entry the table holds was read at most once.
        QVERIFY2(reads <= kSharedTableEntries - 2, qPrintable(QString::number(reads)));
    }

    // Whether a resumed file follows its chain: a chain that fits, or one that broke (a loop or a
    // link into the root, even from its first cluster; a link out of the heap after a link; an early
    // end after a jump); a file kept in one run whose entries hold a single cluster's end mark or
    // link past the heap, or a run of consecutive links, stays one run. A size past the heap's
    // clusters is read through a chain that broke all the same.
    void fileFollowsChain_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("clusters"); // the size, in 512-byte clusters
        QTest::addColumn<bool>("follows");
        QTest::newRow("fits") << quint64(3990) << quint64(12) << true;
        QTest::newRow("consecutive links, ending early") << quint64(3990) << quint64(13) << false;
        QTest::newRow("runs on past the size") << quint64(3990) << quint64(11) << false;
        QTest::newRow("consecutive links, then free") << quint64(4040) << quint64(3) << false;
        QTest::newRow("a loop of two") << quint64(4010) << quint64(3) << true;
        QTest::newRow("a tail into a loop") << quint64(4030) << quint64(9) << true;
        QTest::newRow("one cluster linked to itself") << quint64(4070) << quint64(2) << true;
        QTest::newRow("one cluster linked past the heap") << quint64(4050) << quint64(2) << false;
        QTest::newRow("one cluster, an end mark") << quint64(4020) << quint64(2) << false;
        QTest::newRow("a jump, then an early end mark") << quint64(4060) << quint64(1500) << true;
        QTest::newRow("a jump, then the table's end") << quint64(4098) << quint64(9) << true;
        QTest::newRow("consecutive links into the root") << quint64(2990) << quint64(20) << true;
        QTest::newRow("one cluster linked to the root") << quint64(2999) << quint64(2) << true;
        QTest::newRow("a jump, then an early end mark, sized past the heap")
            << quint64(4060) << quint64(9000) << true;
        QTest::newRow("consecutive links, sized past the heap") << quint64(3990) << quint64(9000) << false;
    }
    void fileFollowsChain()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, clusters);
        QFETCH(bool, follows);
        CexFAT scanner;
        QVERIFY(LoadSharedChainTable(scanner));
        if (QByteArray(QTest::currentDataTag()).contains("root"))
            scanner.m_nRootCluster = 3000;
        ExFatChainLengths lengths(scanner);
        QVERIFY(lengths.FileFollowsChain(first, clusters * 512) == follows);
        QVERIFY(scanner.FileFollowsChain(first, clusters * 512) == follows);
    }

    // The clusters no file's chain runs into: every one of the bitmap's and the up-case table's (by
    // their data length, at most a bitmap of the heap and an up-case table of every character) and
    // of the root folder's chain. The volume of one-sector clusters holds the bitmap in cluster 2,
    // the up-case table in 3 to 14 and the root in 15.
    void structureClusters_data()
    {
        QTest::addColumn<int>("entry");                // 0x81 or 0x82: the entry whose data length is set
        QTest::addColumn<qulonglong>("length");        // the length set (0: as formatted)
        QTest::addColumn<QList<quint32>>("rootChain"); // links from the root's cluster on
        QTest::addColumn<QList<quint32>>("structure"); // first and last cluster of each run
        QTest::newRow("as formatted") << 0 << 0ull << QList<quint32>{} << QList<quint32>{2, 15};
        QTest::newRow("a root folder of three clusters")
            << 0 << 0ull << QList<quint32>{100, 101, 0xFFFFFFFF} << QList<quint32>{2, 15, 100, 101};
        QTest::newRow("a root folder whose chain loops")
            << 0 << 0ull << QList<quint32>{100, 15} << QList<quint32>{2, 15, 100, 100};
        QTest::newRow("an up-case table of 40 clusters")
            << 0x82 << 40ull * 512 << QList<quint32>{} << QList<quint32>{2, 42};
        QTest::newRow("an up-case table longer than every character has")
            << 0x82 << (1ull << 40) << QList<quint32>{} << QList<quint32>{2, 258};
        QTest::newRow("a bitmap longer than the heap's")
            << 0x81 << (1ull << 40) << QList<quint32>{} << QList<quint32>{2, 15};
    }
    void structureClusters()
    {
        QFETCH(int, entry);
        QFETCH(qulonglong, length);
        QFETCH(QList<quint32>, rootChain);
        QFETCH(QList<quint32>, structure);
        QByteArray image = ExFatFixture("clusters512.img.qz");
        const ExFatGeometry g = GeometryOf(image);
        QCOMPARE(g.rootCluster, 15u);
        const qsizetype root = g.clusterOffset(g.rootCluster);
        if (entry != 0) {
            qsizetype at = root;
            while (at < root + 512 && uint8_t(image[at]) != entry)
                at += 32;
            QVERIFY(at < root + 512);
            PutLE(image, at + 24, length, 8);
        }
        uint32_t from = g.rootCluster;
        for (const quint32 next : rootChain) {
            PutLE(image, qsizetype(g.fatSector) * 512 + qsizetype(from) * 4, next, 4);
            from = next;
        }
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, uint64_t(image.size()) / 512);
        QList<quint32> runs;
        for (quint32 c = 0; c < 400; ++c) {
            if (!scanner.IsStructureCluster(c))
                continue;
            if (!runs.isEmpty() && runs.last() + 1 == c)
                runs.last() = c;
            else
                runs << c << c;
        }
        QCOMPARE(runs, structure);
    }

    // An entry inside the copied table that does not read leaves the chain's end unknown. No
    // answer that decides a file's layout takes it for the end: whether the file follows the
    // table is not known and a saver gets no cluster list, while a folder walk still reads the
    // clusters listed before it. Nothing of a failed walk is kept: once the entry reads again,
    // every answer is the table's.
    void unreadableTableEntry_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("clusters"); // the file's size
        QTest::addColumn<bool>("fits");        // as the table answers it
        QTest::addColumn<quint64>("failing");  // the cluster whose entry does not read
        QTest::addColumn<bool>("onDisk");      // the work file cut short on its disk before the entry
        // Over the long chain 2 .. 4001 and the loop 4010 <-> 4011 of the shared table.
        QTest::newRow("the file's first entry")
            << quint64(3000) << quint64(1002) << true << quint64(3000) << false;
        QTest::newRow("inside the file's chain")
            << quint64(2) << quint64(4000) << true << quint64(2500) << false;
        QTest::newRow("a file as long as the chain before the entry")
            << quint64(2) << quint64(2499) << false << quint64(2500) << false;
        QTest::newRow("the chain's last entry")
            << quint64(2) << quint64(4000) << true << quint64(4001) << false;
        QTest::newRow("inside a loop") << quint64(4010) << quint64(2) << true << quint64(4011) << false;
        QTest::newRow("the work file cut short on its disk")
            << quint64(2) << quint64(2499) << false << quint64(2500) << true;
    }
    void unreadableTableEntry()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, clusters);
        QFETCH(bool, fits);
        QFETCH(quint64, failing);
        QFETCH(bool, onDisk);
        QTemporaryDir folder;
        CexFAT scanner;
        QVERIFY(LoadSharedChainTable(scanner, onDisk ? folder.path() : QString()));
        QCOMPARE(scanner.m_FatFile.inMemory(), !onDisk);
        const QByteArray table = scanner.m_FatFile.readAll();
        QFile disk(scanner.m_FatFile.path());
        if (onDisk) {
            QVERIFY(disk.open(QIODevice::ReadWrite) && disk.resize(qint64(failing) * 4));
        } else {
            ExFatWorkFile::s_readFails = [&scanner, failing](const ExFatWorkFile &file, uint64_t offset) {
                return &file == &scanner.m_FatFile && offset == failing * 4;
            };
        }
        const uint64_t size = clusters * 512;
        ExFatChainLengths lengths(scanner);
        const std::optional<bool> single = scanner.ChainFitsFile(first, size);
        QVERIFY(!single);
        QVERIFY(!lengths.ChainFitsFile(first, size).has_value());
        QVERIFY(!lengths.ChainLength(failing).has_value());
        QVERIFY(scanner.GetClusterList(first, size, 0).empty());
        const std::vector<uint64_t> walked = scanner.GetFatChain(first);
        QVERIFY(!walked.empty() && walked.back() == failing);

        if (onDisk)
            QVERIFY(disk.seek(0) && disk.write(table) == table.size() && disk.flush());
        else
            ExFatWorkFile::s_readFails = nullptr;
        const std::vector<uint64_t> chain = scanner.GetFatChain(first);
        QVERIFY(scanner.ChainFitsFile(first, size) == fits);
        QVERIFY(lengths.ChainFitsFile(first, size) == fits);
        QVERIFY(lengths.ChainLength(first) == chain.size());
        QVERIFY(lengths.ChainLength(failing) == scanner.GetFatChain(failing).size());
        QCOMPARE(scanner.GetClusterList(first, size, 0), chain);
    }

    // The scan's copy of the table cut short, as a full or read-only work folder or a stop leaves
    // it: the scan knows it, and no entry past the cut passes for a chain's end. A file that follows
    // the table there gets no cluster list (a saver reports it unread, never saves it short) and no
    // answer on whether it follows the table; what was copied still serves.
    void copyCutShort_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("error");  // what the work file tells, 0 for none
        QTest::addColumn<int>("copied"); // sectors of the table in the work file
        QTest::newRow("the work file cannot be made") << "create" << EROFS << 0;
        QTest::newRow("the first write fails") << "write" << ENOSPC << 0;
        QTest::newRow("the second write fails") << "write" << ENOSPC << 1;
        QTest::newRow("a stop after the first write") << "stop" << 0 << 1;
    }
    void copyCutShort()
    {
        QFETCH(QString, failure);
        QFETCH(int, error);
        QFETCH(int, copied);
        const QByteArray image = ExFatFixture("small.img.qz");
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture results;
        CexFAT scanner;
        const uint64_t cut = uint64_t(copied) * 512;
        const auto isTable = [&scanner](const ExFatWorkFile &file) { return &file == &scanner.m_FatFile; };
        ExFatWorkFile::s_createFails = [&](const ExFatWorkFile &file) {
            return failure == "create" && isTable(file) ? EROFS : 0;
        };
        ExFatWorkFile::s_writeFails = [&](const ExFatWorkFile &file, uint64_t offset) {
            if (!isTable(file))
                return 0;
            if (failure == "stop" && offset + 512 == cut)
                theApp.g_bStop = 1;
            return failure == "write" && offset == cut ? ENOSPC : 0;
        };
        ScanExFat(scanner, 0, 16384);
        ExFatWorkFile::s_createFails = nullptr;
        ExFatWorkFile::s_writeFails = nullptr;
        theApp.g_bStop = 0;
        QCOMPARE(scanner.m_bFatCopyCut, uint8_t(1));
        QCOMPARE(scanner.m_FatFile.error(), error);
        QCOMPARE(scanner.m_FatFile.isOpen(), failure != "create");
        // Nothing is added after a failed write: a later sector would have taken its place.
        QCOMPARE(scanner.m_FatFile.size(), cut);

        // Cluster 200's entry lies in the table's second sector; the file in two fragments
        // follows entries of its first.
        ExFatChainLengths lengths(scanner);
        QVERIFY(scanner.GetClusterList(200, 8192, 0).empty());
        QVERIFY(!scanner.ChainFitsFile(200, 8192).has_value());
        QVERIFY(!lengths.ChainLength(200).has_value());
        if (failure == "stop")
            return; // the walk ended with the stop
        const DosDir sunset = results.entry("sunset.jpg").record;
        QCOMPARE(int(sunset.bAllocFlag), 0); // in one piece: no table needed
        QCOMPARE(ReadBackExFat(scanner, sunset), FatFixture("sunset.jpg"));
        const DosDir split = results.entry("split.jpg").record;
        QCOMPARE(int(split.bAllocFlag), 1);
        if (copied == 0) {
            QVERIFY(scanner.GetClusterList(split.nStart, split.nSize, 0).empty());
            QVERIFY(!scanner.ChainFitsFile(split.nStart, split.nSize).has_value());
            QVERIFY(!lengths.ChainFitsFile(split.nStart, split.nSize).has_value());
        } else {
            QCOMPARE(ReadBackExFat(scanner, split), FatFixture("sunset.jpg"));
            QVERIFY(lengths.ChainFitsFile(split.nStart, split.nSize) == true);
        }
    }

    // The GUI thread and the saving thread read the same work file at once.
    void helpersServeTwoThreads()
    {
        const QByteArray image = ExFatFixture("small.img.qz");
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture results;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        const DosDir split = results.entry("split.jpg").record;
        const QByteArray expected = FatFixture("sunset.jpg");
        std::atomic<int> wrong{0};
        auto reader = [&] {
            for (int i = 0; i < 200; ++i) {
                if (ReadBackExFat(scanner, split) != expected)
                    ++wrong;
            }
        };
        std::thread a(reader);
        std::thread b(reader);
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestExFatVolume)
#include "tst_exfatvolume.moc"
