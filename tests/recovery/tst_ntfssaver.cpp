// The NTFS saver over hand-made run lists: plain, sparse, split and compressed runs, resident
// values, and damaged lists.

#include "Lznt1Encoder.h"
#include "SavingKit.h"

#include "recovery/NtfsRuns.h"

#include <QtTest>

namespace {

constexpr uint32_t kSpc = 2; // 1 KiB clusters
constexpr int kCluster = 1024;
constexpr int kUnit = 16 * kCluster;

class MemoryNtfsVolume : public NtfsSaveSource
{
public:
    QByteArray bytes = QByteArray(4 << 20, '\0');
    QByteArray runs;
    uint32_t residentOffset = 0;
    QByteArray record;
    bool recordReadable = true; // false: the file's record gives neither runs nor a resident value

    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return kSpc; }
    uint32_t SectorBytes() const override { return 512; }
    bool GetDataRuns(DosDir &, QByteArray &list, uint32_t &resident) override
    {
        list = runs;
        resident = residentOffset;
        return recordReadable;
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        std::memset(buffer, 0, size_t(sectors) * 512);
        if (sector * 512 >= uint64_t(bytes.size()))
            return false;
        const qint64 n = std::min<qint64>(qint64(sectors) * 512, bytes.size() - qint64(sector * 512));
        std::memcpy(buffer, bytes.constData() + sector * 512, size_t(n));
        return true;
    }
    uint64_t ClusterToSector(uint64_t cluster) const override { return cluster * kSpc; }
    bool ReadMftRecord(const DosDir &, QByteArray &out) override
    {
        out = record;
        return true;
    }
    uint64_t FirstDataSector(const DosDir &) override { return 0; }
    uint64_t StartSector() const override { return 0; }

    void Put(uint64_t cluster, const QByteArray &data) { bytes.replace(qsizetype(cluster) * kCluster, data.size(), data); }
    QByteArray Cluster(uint64_t cluster, int count = 1) const { return bytes.mid(qsizetype(cluster) * kCluster, count * kCluster); }
};

void Le(QByteArray &b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.append(char(v >> (8 * i)));
}

// A 14-byte plain entry.
QByteArray Plain(uint32_t count, int32_t offset, uint8_t size, char marker)
{
    QByteArray b;
    Le(b, 0, 4);
    Le(b, count, 4);
    Le(b, uint32_t(offset), 4);
    b.append(char(size));
    b.append(marker);
    return b;
}

// A 12-byte compressed-list entry.
QByteArray Unit(uint32_t count, uint32_t offset, uint8_t size, char marker, bool compressed, bool sparse)
{
    QByteArray b;
    Le(b, count, 4);
    Le(b, offset, 4);
    b.append(char(size));
    b.append(marker);
    b.append(char(compressed));
    b.append(char(sparse));
    return b;
}

struct NtfsSetup
{
    ResultTree tree;
    QTemporaryDir dest;
    std::shared_ptr<MemoryNtfsVolume> volume = std::make_shared<MemoryNtfsVolume>();
    QSavingFilesThread thread;

    NtfsSetup()
    {
        thread.m_bNtfs = true;
        thread.SetNtfsSource(volume);
        volume->bytes = Pattern(4 << 20, 11);
    }
    QByteArray Save(uint64_t size, uint8_t streamFlag = 0)
    {
        DosDir &e = tree.Add(64, 5, "file.bin");
        e.nSize = size;
        e.bAllocFlag = streamFlag;
        RunSave(thread, dest.path());
        return ReadAll(dest.path() + "/Root/file.bin");
    }
};

} // namespace

class TestNtfsSaver : public QObject
{
    Q_OBJECT

private slots:
    // Runs placed by signed offsets, a sparse run as zeros, the copy cut at the size; runs ending
    // before the size give a shorter file. An encrypted stream is copied as stored.
    void plainRuns_data()
    {
        QTest::addColumn<uint64_t>("size");
        QTest::addColumn<uint8_t>("flag");
        QTest::newRow("cut inside the last run") << uint64_t(7 * kCluster - 100) << uint8_t(0);
        QTest::newRow("runs end before the size") << uint64_t(20 * kCluster) << uint8_t(0);
        QTest::newRow("encrypted") << uint64_t(7 * kCluster - 100) << uint8_t(2);
    }
    void plainRuns()
    {
        QFETCH(uint64_t, size);
        QFETCH(uint8_t, flag);
        NtfsSetup s;
        s.volume->runs = Plain(3, 100, 1, 'S') + Plain(2, 200, 2, 'M') + Plain(1, 0, 0, 'M') + Plain(1, -250, 2, 'M');
        const QByteArray all =
            s.volume->Cluster(100, 3) + s.volume->Cluster(300, 2) + QByteArray(kCluster, '\0') + s.volume->Cluster(50);
        QCOMPARE(s.Save(size, flag), all.left(qsizetype(size)));
        QCOMPARE(g_nSavedFileCount.load(), 1u);
    }

    // Compressed files: every unit is its full 16 clusters, zero-filled past what its stream gives,
    // written up to the size; plain and sparse units between them; split units placed inside the
    // run they came from.
    void compressedUnits()
    {
        NtfsSetup s;
        const QByteArray first = Pattern(5000, 1).left(2000).repeated(2) + QByteArray(1000, 'k'); // 5000 bytes
        const QByteArray firstStream = Lznt1Encode(first);
        QVERIFY(firstStream.size() < 3 * kCluster);
        s.volume->Put(400, firstStream + QByteArray(3 * kCluster - firstStream.size(), '\0'));
        const QByteArray third = QByteArray(kUnit, 'z');
        const QByteArray thirdStream = Lznt1Encode(third);
        s.volume->Put(700, thirdStream);
        // unit 1: compressed (3 stored clusters at 400) and its tail;
        // units 2 and 3: one plain run of 32 clusters at 500, split in two (the second without an
        // offset field, whose value is the run's offset plus the clusters before it); unit 4: a hole;
        // unit 5: compressed at 700.
        s.volume->runs = Unit(3, 400, 2, 'S', true, false) + Unit(13, 0, 0, 'M', false, false) +
                         Unit(16, 100, 1, 'M', false, false) + Unit(16, 100 + 16, 0, 'M', false, false) +
                         Unit(16, 0, 0, 'M', false, true) + Unit(1, 200, 2, 'M', true, false) +
                         Unit(15, 0, 0, 'M', false, false);
        const uint64_t size = 4 * kUnit + 3000;
        const QByteArray expected = first + QByteArray(kUnit - first.size(), '\0') + s.volume->Cluster(500, 32) +
                                    QByteArray(kUnit, '\0') + third.left(3000);
        const QByteArray out = s.Save(size, 1);
        QCOMPARE(out.size(), expected.size());
        QCOMPARE(out, expected);
    }

    // A split unit after a backward offset starts where the run before it ends.
    void splitAfterNegativeOffset()
    {
        const std::vector<CompressedRun> plan =
            CompressedRunPlan(Unit(16, 500, 2, 'S', false, false) + Unit(16, uint32_t(-200) & 0xFFFF, 2, 'M', false, false) +
                                  Unit(16, 12345, 0, 'M', false, false),
                              kSpc);
        QCOMPARE(plan.size(), size_t(3));
        QCOMPARE(plan[1].sector, int64_t(300 * kSpc));
        QCOMPARE(plan[2].sector, int64_t(316 * kSpc));
    }

    // The last unit of a run is split off as a compressed unit of its own (5 stored clusters and an
    // 11-cluster sparse tail). Its offset is the run's offset plus the 16 clusters before it, so it
    // is read 16 clusters into that run wherever the run lies: an "S" run (the first run of a
    // record, the first one or a later one of an attribute list) places it from the volume start,
    // an "M" run from the run before.
    void splitCompressedUnit_data()
    {
        QTest::addColumn<QByteArray>("runs");
        QTest::addColumn<QList<int>>("plainUnits"); // first clusters of the plain units before it

        const QByteArray split = Unit(5, 516, 0, 'M', true, false) + Unit(11, 0, 0, 'M', true, false);
        QTest::newRow("first record's S run") << Unit(16, 500, 2, 'S', false, false) + split << QList<int>{500};
        QTest::newRow("later record's S run")
            << Unit(16, 100, 1, 'S', false, false) + Unit(16, 500, 2, 'S', false, false) + split
            << QList<int>{100, 500};
        QTest::newRow("later record's S run after a backward run")
            << Unit(16, 900, 2, 'S', false, false) + Unit(16, uint32_t(-800) & 0xFFFF, 2, 'M', false, false) +
                   Unit(16, 500, 2, 'S', false, false) + split
            << QList<int>{900, 100, 500};
        QTest::newRow("M run") << Unit(16, 100, 1, 'S', false, false) + Unit(16, 400, 2, 'M', false, false) +
                                      Unit(5, 416, 0, 'M', true, false) + Unit(11, 0, 0, 'M', true, false)
                               << QList<int>{100, 500};
    }
    void splitCompressedUnit()
    {
        QFETCH(QByteArray, runs);
        QFETCH(QList<int>, plainUnits);
        NtfsSetup s;
        const QByteArray last = Pattern(2000, 7) + QByteArray(11000, 'q');
        const QByteArray stream = Lznt1Encode(last);
        QVERIFY(stream.size() <= 5 * kCluster);
        s.volume->Put(516, stream);
        s.volume->runs = runs;
        QByteArray expected;
        for (int first : plainUnits)
            expected += s.volume->Cluster(uint64_t(first), 16);
        expected += last;
        QCOMPARE(s.Save(uint64_t(expected.size()), 1), expected);
    }

    // A damaged list claiming a huge compressed unit reads at most 16 clusters of it.
    void hugeUnitCount()
    {
        NtfsSetup s;
        const QByteArray plain = QByteArray(kUnit, 'u');
        s.volume->Put(40, Lznt1Encode(plain));
        s.volume->runs = Unit(0xFFFFFFFFu, 40, 1, 'S', true, false);
        QCOMPARE(s.Save(kUnit, 1), plain);
    }

    // Resident values come from the MFT record, and only from inside it.
    void residentValues_data()
    {
        QTest::addColumn<uint32_t>("attribute");
        QTest::addColumn<uint16_t>("length");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray record = Pattern(1024, 21);
        QTest::newRow("inside") << 0x98u << uint16_t(50) << record.mid(0x98 + 24, 50);
        QTest::newRow("value past the record") << 0x3C0u << uint16_t(200) << QByteArray();
        QTest::newRow("attribute past the record") << 0x500u << uint16_t(10) << QByteArray();
        QTest::newRow("no attribute") << 0u << uint16_t(10) << QByteArray();
    }
    void residentValues()
    {
        QFETCH(uint32_t, attribute);
        QFETCH(uint16_t, length);
        NtfsSetup s;
        QByteArray record = Pattern(1024, 21);
        if (attribute + 22 <= 1024) {
            record[attribute + 16] = char(length & 0xFF);
            record[attribute + 17] = char(length >> 8);
            record[attribute + 20] = 24;
            record[attribute + 21] = 0;
        }
        s.volume->record = record;
        s.volume->residentOffset = attribute;
        QFETCH(QByteArray, expected);
        if (!expected.isEmpty())
            expected = record.mid(attribute + 24, length);
        QCOMPARE(s.Save(1000), expected);
    }

    // A file whose record cannot be read has no data to copy: with a size it is not saved (no file,
    // not counted, reported); an empty file is still written.
    void unreadableRecord_data()
    {
        QTest::addColumn<uint64_t>("size");
        QTest::addColumn<bool>("saved");
        QTest::newRow("with a size") << uint64_t(1000) << false;
        QTest::newRow("empty") << uint64_t(0) << true;
    }
    void unreadableRecord()
    {
        QFETCH(uint64_t, size);
        QFETCH(bool, saved);
        NtfsSetup s;
        s.volume->recordReadable = false;
        s.Save(size);
        QCOMPARE(QFile::exists(s.dest.path() + "/Root/file.bin"), saved);
        QCOMPARE(s.thread.UnsavedEntries().size(), saved ? 0 : 1);
    }

    // A file found by its signature is a contiguous run of clusters from its first cluster.
    void signatureFound()
    {
        NtfsSetup s;
        DosDir &e = s.tree.Add(64, 5, "found.jpg");
        e.nStart = 77;
        e.nSize = 3 * kCluster + 10;
        e.bSignatureFound = 1;
        RunSave(s.thread, s.dest.path());
        QCOMPARE(ReadAll(s.dest.path() + "/Root/found.jpg"), s.volume->Cluster(77, 4).left(3 * kCluster + 10));
    }
};

QTEST_GUILESS_MAIN(TestNtfsSaver)
#include "tst_ntfssaver.moc"
