// The byte parsers of the exFAT scanner: the boot sector checks and the entry sets of a directory
// cluster, fed from arrays.

#include "ExFatTestKit.h"

#include "scanners/exfat/ExFatParse.h"

#include <QtTest>

namespace {

// An entry set: file entry, stream extension and name entries, 32 bytes each.
struct SetSpec
{
    // 0x85 is the in-use file entry type; clearing its high bit (0x05) marks a deleted set.
    uint8_t type = 0x85;
    int secondaryCount = -1; // -1: 1 + the name entries given
    uint16_t attributes = FatAttribute::Archive;
    // 0xC0 is the in-use stream extension type, and 0x40 is its deleted form.
    uint8_t streamType = 0xC0;
    // The default 0x03 makes the set contiguous (fatChainFlag 0).
    uint8_t flags = 0x03;
    int nameLength = -1; // -1: the name's length
    QString name = QStringLiteral("photo.jpg");
    uint32_t firstCluster = 7;
    uint64_t validLength = 1234;
};

QByteArray entrySet(const SetSpec &s)
{
    // Each name entry holds 15 UTF-16 units, so the count rounds up: 9 characters need 1 entry,
    // while 255 need 17, which gives a set of 19 entries (608 bytes).
    const int nameEntries = int((s.name.size() + 14) / 15);
    QByteArray b(32 * (2 + nameEntries), '\0');
    b[0] = char(s.type);
    // By default this is the stream entry plus the name entries (2 for photo.jpg); a given value
    // is written as it is, even when it disagrees with the bytes.
    b[1] = char(s.secondaryCount < 0 ? 1 + nameEntries : s.secondaryCount);
    PutLE(b, 4, s.attributes, 2);
    PutLE(b, 8, 0x5A8C6B21, 4);  // created
    PutLE(b, 12, 0x5A8D7C32, 4); // modified
    b[32] = char(s.streamType);
    b[33] = char(s.flags);
    b[35] = char(s.nameLength < 0 ? s.name.size() : s.nameLength);
    // The stream fields sit at 8 (valid data length), 20 (first cluster) and 24 (data length) from
    // the stream entry at byte 32; both lengths get validLength.
    PutLE(b, 32 + 8, s.validLength, 8);
    PutLE(b, 32 + 20, s.firstCluster, 4);
    PutLE(b, 32 + 24, s.validLength, 8);
    // Character i goes to name entry 2 + i/15, in slot i%15, after the entry's two header bytes.
    for (int i = 0; i < s.name.size(); ++i) {
        const int entry = 2 + i / 15;
        b[32 * entry] = char(0xC1);
        PutLE(b, 32 * entry + 2 + 2 * (i % 15), s.name[i].unicode(), 2);
    }
    return b;
}

} // namespace

class TestExFatParse : public QObject
{
    Q_OBJECT

private slots:
    // The fixture's boot sector: sectors per cluster from the shift byte and the heap from its own
    // field. The rule volume length / cluster count would give 10 sectors per cluster here.
    void bootSectorGeometry()
    {
        const QByteArray image = ExFatFixture("small.img.qz");
        // 8 << 20 bytes is 16384 sectors of 512, the volumeLength checked below.
        QVERIFY(image.size() == 8 << 20);
        ExFatBootSummary boot;
        QCOMPARE(CheckExFatBootSector(ByteReader(image.constData(), 512), boot), ExFatBootVerdict::Accepted);
        QCOMPARE(boot.sectorsPerCluster(), 8u);
        QCOMPARE(boot.clusterHeapOffset, 4096u);
        QCOMPARE(boot.clusterCount, 1536u);
        QCOMPARE(boot.rootCluster, 5u);
        QCOMPARE(boot.fatOffset, 2048u);
        // 1536 clusters of 8 sectors after the heap at 4096 end exactly at sector 16384, and the
        // FAT runs from 2048 to 2064, before the heap.
        QCOMPARE(boot.fatLength, 16u);
        QCOMPARE(boot.volumeLength, uint64_t(16384));
        QCOMPARE(boot.volumeLength / boot.clusterCount, uint64_t(10));
    }

    void bootSectorRefusals_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("verdict");
        // Each row overwrites `width` bytes at `offset` of the first sector and names the verdict
        // expected, which is stored as an int.
        const auto row = [](const char *name, int offset, qulonglong value, int width, ExFatBootVerdict v) {
            QTest::newRow(name) << offset << value << width << int(v);
        };
        row("volume length 0", 72, 0, 8, ExFatBootVerdict::NoVolumeLength);
        row("cluster count 0", 92, 0, 4, ExFatBootVerdict::NoClusterCount);
        // Byte 108 is the bytes-per-sector shift, so 12 gives 4096-byte sectors.
        row("4096-byte sectors", 108, 12, 1, ExFatBootVerdict::SectorSize);
        // 17 gives 131072 sectors of 512 bytes (64 MiB); 16 gives 32 MiB, and 1536 such clusters
        // cannot fit in 16384 sectors.
        row("64 MiB clusters", 109, 17, 1, ExFatBootVerdict::ClusterSize);
        row("32 MiB clusters are legal but too many here", 109, 16, 1, ExFatBootVerdict::TooManyClusters);
        row("FAT length 0", 84, 0, 4, ExFatBootVerdict::FatLength);
        // 1638 sectors is 16384 / 10.
        row("FAT length a tenth of the volume", 84, 1638, 4, ExFatBootVerdict::FatLength);
        // The FAT at 4090 runs 16 sectors to 4106, past the heap at 4096.
        row("FAT running into the heap", 80, 4090, 4, ExFatBootVerdict::FatOutsideVolume);
        row("FAT offset 0", 80, 0, 4, ExFatBootVerdict::FatOutsideVolume);
        row("heap at the volume's end", 88, 16384, 4, ExFatBootVerdict::HeapOutsideVolume);
        // 1536 clusters fill the volume exactly, so 1537 is one too many; shift 0 gives one-sector
        // clusters, which need only 1536 sectors.
        row("one cluster too many", 92, 1537, 4, ExFatBootVerdict::TooManyClusters);
        row("largest cluster count", 92, 0xFFFFFFFF, 4, ExFatBootVerdict::TooManyClusters);
        row("as many clusters as fit", 92, 1536, 4, ExFatBootVerdict::Accepted);
        row("512-byte clusters", 109, 0, 1, ExFatBootVerdict::Accepted);
    }

    void bootSectorRefusals()
    {
        QFETCH(int, offset);
        QFETCH(qulonglong, value);
        QFETCH(int, width);
        QFETCH(int, verdict);
        QByteArray sector = ExFatFixture("small.img.qz").left(512);
        QCOMPARE(sector.size(), 512);
        PutLE(sector, offset, value, width);
        ExFatBootSummary boot;
        const ExFatBootVerdict got = CheckExFatBootSector(ByteReader(sector.constData(), 512), boot);
        QVERIFY2(int(got) == verdict, ExFatBootVerdictText(got));
    }

    void shortBootSector()
    {
        const QByteArray sector = ExFatFixture("small.img.qz").left(511);
        ExFatBootSummary boot;
        QCOMPARE(CheckExFatBootSector(ByteReader(sector.constData(), size_t(sector.size())), boot),
                 ExFatBootVerdict::TooShort);
    }

    void entrySets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("next"); // where the cluster's scan goes on
        QTest::addColumn<int>("fatChain");

        // next is the offset just past the set: the file, stream and one name entry make 96.
        QTest::newRow("file") << entrySet({}) << 0 << true << "photo.jpg" << 96 << 0;
        QTest::newRow("deleted set") << entrySet({.type = 0x05, .streamType = 0x40}) << 0 << true
                                     << "photo.jpg" << 96 << 0;
        QTest::newRow("FAT chain") << entrySet({.flags = 0x01}) << 0 << true << "photo.jpg" << 96 << 1;
        // Of these rows, only 0x03 counts as contiguous; 0x02 alone still reports a FAT chain.
        QTest::newRow("flags 2 is no contiguous file")
            << entrySet({.flags = 0x02}) << 0 << true << "photo.jpg" << 96 << 1;
        const QString longName(255, QLatin1Char('n'));
        QTest::newRow("255 units") << entrySet({.name = longName}) << 0 << true << longName << 32 * 19 << 0;
        // The name length, not the name entries, tells how many units count.
        QTest::newRow("name length shorter")
            << entrySet({.nameLength = 5}) << 0 << true << "photo" << 96 << 0;
        QTest::newRow("name length longer")
            << entrySet({.nameLength = 40}) << 0 << true << "photo.jpg" << 96 << 0;
        // The set ends at an entry of another type, which the scan then looks at itself.
        QByteArray stray = entrySet({.secondaryCount = 5}) + entrySet({.name = "next.jpg"});
        // The first set claims 5 secondaries, but the second set's file entry at 96 ends it there.
        QTest::newRow("set ended by the next file entry") << stray << 0 << true << "photo.jpg" << 96 << 0;
        // A secondary count that reaches past the cluster: the set ends with the cluster.
        QTest::newRow("count past the cluster")
            << entrySet({.secondaryCount = 255}) << 0 << true << "photo.jpg" << 96 << 0;
        // With no secondaries, only the file entry is taken: there is no stream and no name, next
        // is 32, and fatChainFlag is 1.
        QTest::newRow("no secondaries") << entrySet({.secondaryCount = 0}) << 0 << true << "" << 32 << 1;
        QTest::newRow("not a file entry") << entrySet({.type = 0xC0}) << 0 << false << "" << 0 << 0;
        QTest::newRow("file entry cut by the cluster end")
            << entrySet({}).left(31) << 0 << false << "" << 0 << 0;
        QTest::newRow("offset past the end") << entrySet({}) << 4096 << false << "" << 0 << 0;
        // Offsets count from the buffer's start, so a set at 64 ends at 64 + 96 = 160.
        QTest::newRow("at a later offset")
            << QByteArray(64, '\0') + entrySet({}) << 64 << true << "photo.jpg" << 160 << 0;
    }

    void entrySets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(bool, parsed);
        QFETCH(QString, name);
        QFETCH(int, next);
        QFETCH(int, fatChain);
        ExFatEntrySet set;
        QCOMPARE(ParseExFatEntrySet(ByteReader(bytes.constData(), size_t(bytes.size())), size_t(offset), set),
                 parsed);
        if (!parsed)
            return;
        // fromUtf16 without a size reads up to the first zero unit, so the parsed name must be
        // terminated inside its array.
        QCOMPARE(QString::fromUtf16(set.name.data()), name);
        QCOMPARE(int(set.next), next);
        QCOMPARE(int(set.fatChainFlag()), fatChain);
        // Stream fields are checked only when the set had a stream entry; the no-secondaries row
        // has none.
        if (set.hasStream) {
            QCOMPARE(set.firstCluster, uint64_t(7));
            QCOMPARE(set.validDataLength, uint64_t(1234));
        }
        // Both timestamps come from the file entry, so every parsed row carries them, with or
        // without a stream.
        QCOMPARE(set.createTimestamp, 0x5A8C6B21u);
        QCOMPARE(set.modifyTimestamp, 0x5A8D7C32u);
    }
};

QTEST_GUILESS_MAIN(TestExFatParse)
#include "tst_exfatparse.moc"
