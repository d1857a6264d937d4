// FAT volume acceptance, FAT copy choice, allocation-table reading and the cluster helpers.

#include "FatTestKit.h"

#include "common/AppState.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "scanners/fat/CDosPartition.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Cuts one 512-byte sector out of a whole image, where sector 0 is the boot sector. As with
// QByteArray::mid, a sector past the image's end gives a shorter or empty array.
QByteArray bootOf(const QByteArray &image, int sector = 0)
{
    return image.mid(sector * 512, 512);
}

// A medium that counts the reads asked of it at or past its end.
class CountingSource : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    // Counts the read and then passes it on, so the memory source still serves the read.
    // volumeCutShort loads pastEnd after the scan to show that no read started beyond a truncated
    // image.
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        // Only the start offset is tested. A read that begins inside the medium and runs past its
        // end is not counted.
        if (offset >= size())
            ++pastEnd;
        return MemorySectorSource::readAt(offset, buffer, length);
    }
    std::atomic<int> pastEnd{0};
};

// Gathers the first argument of each signal the spy recorded, in emission order. A test can then
// ask whether a given progress text was shown at all.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

class TestFatVolume : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and after each data row. This keeps the volume
    // served and the application state left by one row from reaching the next row's scan.
    void cleanup()
    {
        ForgetVolume();
        ResetAppState();
    }

    // Each row formats a fresh image from its options and size in KiB, then lists the geometry its
    // boot sector must parse to. FAT32 rows have 0 root directory sectors and root cluster 2; the
    // others have root cluster 0.
    void acceptsEachKind_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("sectorsPerCluster");
        QTest::addColumn<int>("reserved");
        QTest::addColumn<int>("rootDirSectors");
        QTest::addColumn<int>("sectorsPerFat");
        QTest::addColumn<int>("rootCluster");
        const int fat12 = FatKindCode::Fat12, fat16 = FatKindCode::Fat16, fat32 = FatKindCode::Fat32;
        // 1440 KiB is 2,880 sectors, and 14 root directory sectors hold 14 × 512 / 32 = 224
        // entries.
        QTest::newRow("FAT12 1.44 MB") << QStringList{"-F", "12"} << 1440 << fat12 << 1 << 1 << 14 << 9 << 0;
        QTest::newRow("FAT16 16 MiB")
            << QStringList{"-F", "16", "-s", "1"} << 16384 << fat16 << 1 << 1 << 32 << 127 << 0;
        QTest::newRow("FAT32 32 MiB")
            << QStringList{"-F", "32", "-s", "1"} << 32768 << fat32 << 1 << 32 << 0 << 505 << 2;
        QTest::newRow("FAT16 32 MiB, 4 sectors a cluster")
            << QStringList{"-F", "16", "-s", "4"} << 32768 << fat16 << 4 << 4 << 32 << 64 << 0;
        // The kind is the volume's own (a 16-bit FAT size of 0 is FAT32, else the cluster count
        // tells FAT12 from FAT16), whatever its reserved area and FAT size; a FAT32 FAT need only
        // map the volume's clusters.
        QTest::newRow("FAT16 16 MiB, 40 reserved sectors")
            << QStringList{"-F", "16", "-R", "40"} << 16384 << fat16 << 4 << 40 << 32 << 32 << 0;
        QTest::newRow("FAT12 16 MiB, 16 sectors a FAT")
            << QStringList{"-F", "12"} << 16384 << fat12 << 16 << 16 << 32 << 16 << 0;
        // A sectorsPerFat of -1 skips the FAT size comparison. FAT32 rows never reach that
        // comparison anyway, because it holds only for FAT12 and FAT16.
        QTest::newRow("FAT32 64 MiB, 8 reserved sectors")
            << QStringList{"-F", "32", "-R", "8"} << 65536 << fat32 << 1 << 8 << 0 << -1 << 2;
        QTest::newRow("FAT32 64 MiB, 4 KiB clusters (128 sectors a FAT)")
            << QStringList{"-F", "32", "-s", "8"} << 65536 << fat32 << 8 << 32 << 0 << -1 << 2;
    }
    // Parses the boot sector directly, then scans the same bytes in full. The scan must reach the
    // same kind and FAT size, find a boot sector, end in FAT state 0 and hold one copy's worth of
    // FAT bytes.
    void acceptsEachKind()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        const QByteArray bytes = image.bytes();
        FatBootSummary boot;
        QVERIFY(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot));
        QTEST(int(boot.kind), "kind");
        QTEST(int(boot.sectorsPerCluster), "sectorsPerCluster");
        QTEST(int(boot.reservedSectors), "reserved");
        QTEST(int(boot.rootDirSectors), "rootDirSectors");
        QFETCH(int, sectorsPerFat);
        // mkfs.fat rounds the FAT up on its own terms; what matters is that it is read as written.
        if (sectorsPerFat >= 0 && boot.kind != FatKindCode::Fat32)
            QCOMPARE(int(boot.sectorsPerFat), sectorsPerFat);
        QTEST(int(boot.rootCluster), "rootCluster");

        ResultsFixture fixture;
        ServeVolume(bytes);
        CDosPartition scanner;
        QSignalSpy info(&scanner, qOverload<const QString &>(&CDosPartition::ProcessInfo));
        // The range starts at sector 0 and covers kib × 2 sectors of 512 bytes, so the 16 MiB row
        // scans 32,768 sectors.
        ScanVolume(scanner, 0, uint64_t(kib) * 2);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(0));
        QTEST(int(scanner.m_nFatKind), "kind");
        QCOMPARE(scanner.m_nSectorsPerFat, boot.sectorsPerFat);
        QCOMPARE(scanner.m_nFatState, uint8_t(0));
        // For the FAT16 16 MiB row, 127 sectors of FAT give a table of 127 × 512 = 65,024 bytes.
        QCOMPARE(scanner.m_FatTable.size(), size_t(boot.sectorsPerFat) * 512);
        // Identical copies are compared and the first is taken without a separate load.
        QVERIFY(texts(info).contains("Comparing FAT copies"));
        QVERIFY(!texts(info).contains("Loading FAT"));
    }

    // One golden boot sector and what each damage does to it.
    void bootSectorRules_data()
    {
        QTest::addColumn<QString>("kindName");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<BootRefusal>("refusal");
        QTest::addColumn<int>("kind");
        // Writes v little-endian, low byte first, as boot sector fields are stored. For example,
        // u16(265) gives the bytes 09 01.
        const auto u16 = [](uint16_t v) {
            return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
        };
        // Does the same for four bytes. For example, u32(1009) gives F1 03 00 00.
        const auto u32 = [](uint32_t v) {
            QByteArray b(4, '\0');
            for (int i = 0; i < 4; ++i)
                b[i] = char((v >> (8 * i)) & 0xFF);
            return b;
        };
        const int fat12 = FatKindCode::Fat12, fat16 = FatKindCode::Fat16, fat32 = FatKindCode::Fat32;
        // Offset 0 with an empty array changes nothing, so this row checks the image as formatted.
        // The other offsets are the usual boot sector fields: 11 bytes a sector, 13 sectors a
        // cluster, 14 reserved, 16 FAT count, 19 16-bit sector count, 22 16-bit FAT size, 36 FAT32
        // FAT size, 44 root cluster.
        QTest::newRow("FAT16 as made") << "16" << 0 << QByteArray() << true << BootRefusal::None << fat16;
        // Only the cluster-size rows fail the parse. AcceptBootSummary still runs on the partly
        // filled summary and must report ClusterSize.
        QTest::newRow("0 sectors a cluster")
            << "16" << 13 << QByteArray(1, '\0') << false << BootRefusal::ClusterSize << fat16;
        QTest::newRow("3 sectors a cluster")
            << "16" << 13 << QByteArray(1, '\3') << false << BootRefusal::ClusterSize << fat16;
        // 32,768 sectors at 128 a cluster leave about 253 data clusters. That count is FAT12's, so
        // the kind follows it even though the volume was formatted as FAT16.
        QTest::newRow("128 sectors a cluster: 253 clusters are FAT12's")
            << "16" << 13 << QByteArray(1, char(128)) << true << BootRefusal::None << fat12;
        // This row and the next pin the FAT16 FAT size boundary: 265 sectors pass and 266 are
        // refused.
        QTest::newRow("FAT16, 265 sectors a FAT")
            << "16" << 22 << u16(265) << true << BootRefusal::None << fat16;
        QTest::newRow("FAT16, 266 sectors a FAT")
            << "16" << 22 << u16(266) << true << BootRefusal::Fat16FatSize << fat16;
        // 3277 sectors are past a tenth of the volume, but the FAT16 limit refuses them first.
        QTest::newRow("FAT16, FAT past a tenth of the volume")
            << "16" << 22 << u16(3277) << true << BootRefusal::Fat16FatSize << fat16;
        // 131,072 / 10 = 13,107.2, so 13,108 FAT sectors are just past a tenth of the 64 MiB FAT32
        // volume.
        QTest::newRow("FAT32, FAT past a tenth of the volume")
            << "32" << 36 << u32(13108) << true << BootRefusal::FatPastTenth << fat32;
        // Taken unsigned, 0xFFFF is 65,535 reserved sectors, which puts the system area past a
        // 32,768-sector volume.
        QTest::newRow("reserved 0xFFFF (negative when signed)")
            << "16" << 14 << u16(0xFFFF) << true << BootRefusal::SystemAreaPastVolume << fat16;
        QTest::newRow("FAT16 with 32 reserved sectors stays FAT16")
            << "16" << 14 << u16(32) << true << BootRefusal::None << fat16;
        // The parse succeeds, but a volume with no reserved sector is refused by
        // AcceptBootSummary.
        QTest::newRow("no reserved sector")
            << "16" << 14 << u16(0) << true << BootRefusal::NoFatOrReserved << fat16;
        // FAT12 and FAT16 differ by their cluster count, not by the size of their FAT.
        QTest::newRow("12 sectors a FAT over 32,711 clusters reads as FAT16")
            << "16" << 22 << u16(12) << true << BootRefusal::None << fat16;
        QTest::newRow("no sector count: the FAT's 127 sectors tell FAT16")
            << "16" << 19 << u16(0) << true << BootRefusal::None << fat16;
        QTest::newRow("FAT32 as made") << "32" << 0 << QByteArray() << true << BootRefusal::None << fat32;
        // A FAT32 FAT holds an entry for every cluster: 1,009 sectors map the 129,022 clusters.
        QTest::newRow("FAT32, 266 sectors a FAT")
            << "32" << 36 << u32(266) << true << BootRefusal::Fat32FatSize << fat32;
        QTest::newRow("FAT32, 1,008 sectors a FAT")
            << "32" << 36 << u32(1008) << true << BootRefusal::Fat32FatSize << fat32;
        QTest::newRow("FAT32, 1,009 sectors a FAT")
            << "32" << 36 << u32(1009) << true << BootRefusal::None << fat32;
        // A FAT size near 2^32 sectors is also past a tenth, yet the refusal reported is
        // Fat32FatSize.
        QTest::newRow("FAT32, gigabytes of FAT")
            << "32" << 36 << u32(0xFFFFFFF0) << true << BootRefusal::Fat32FatSize << fat32;
        // Data clusters are numbered from 2, so a root directory at cluster 1 is refused.
        QTest::newRow("FAT32, root cluster 1")
            << "32" << 44 << u32(1) << true << BootRefusal::Fat32RootCluster << fat32;
        QTest::newRow("FAT32 with 31 reserved stays FAT32 by its 16-bit FAT size of 0")
            << "32" << 14 << u16(31) << true << BootRefusal::None << fat32;
        // Bytes per sector and the FAT count are held to the values the scanner walks.
        QTest::newRow("0 bytes a sector")
            << "16" << 11 << u16(0) << true << BootRefusal::BytesPerSector << fat16;
        // 520 is refused like 0. The rows below also refuse 1024, 4096 and 8192, so among these
        // sizes only 512 passes.
        QTest::newRow("520 bytes a sector")
            << "16" << 11 << u16(520) << true << BootRefusal::BytesPerSector << fat16;
        // A volume of other sectors than 512 bytes is left to the sector scan.
        QTest::newRow("1024 bytes a sector")
            << "32" << 11 << u16(1024) << true << BootRefusal::BytesPerSector << fat32;
        QTest::newRow("4096 bytes a sector")
            << "32" << 11 << u16(4096) << true << BootRefusal::BytesPerSector << fat32;
        QTest::newRow("8192 bytes a sector")
            << "32" << 11 << u16(8192) << true << BootRefusal::BytesPerSector << fat32;
        // Zero FATs and three FATs are refused and one FAT is accepted. Together with the
        // formatted two, one and two copies pass in these rows.
        QTest::newRow("no FAT") << "16" << 16 << QByteArray(1, '\0') << true << BootRefusal::FatCount
                                << fat16;
        QTest::newRow("one FAT") << "16" << 16 << QByteArray(1, '\1') << true << BootRefusal::None << fat16;
        QTest::newRow("three FATs") << "32" << 16 << QByteArray(1, '\3') << true << BootRefusal::FatCount
                                    << fat32;
    }
    // Each row patches one field of a freshly formatted boot sector. It then checks the parse
    // result and the refusal against 32,768 or 131,072 sectors (16 or 64 MiB), and checks the kind
    // only when the parse succeeded.
    void bootSectorRules()
    {
        QFETCH(QString, kindName);
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        const bool fat32 = kindName == "32";
        FatImage image(fat32 ? QStringList{"-F", "32", "-s", "1"} : QStringList{"-F", "16", "-s", "1"},
                       fat32 ? 65536 : 16384);
        QVERIFY(image.isValid());
        QByteArray boot = bootOf(image.bytes());
        boot.replace(offset, bytes.size(), bytes);
        FatBootSummary summary;
        QTEST(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(boot.constData()), 512, summary),
            "parsed");
        // AcceptBootSummary also runs on rows whose parse failed, so those rows pin which refusal
        // an incomplete summary gives.
        QTEST(CDosPartition::AcceptBootSummary(summary, fat32 ? 131072 : 32768), "refusal");
        QFETCH(bool, parsed);
        if (parsed)
            QTEST(int(summary.kind), "kind");
    }

    void shortBootSectorIsNotParsed()
    {
        // The length handed to the parse is 256, half a sector, and the parse must fail whatever
        // the bytes hold.
        const QByteArray half(256, '\x02');
        FatBootSummary summary;
        QVERIFY(!CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(half.constData()), 256,
                                                summary));
    }

    void backupBootSectorOrSectorScan_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::addColumn<bool>("zeroBackup");
        QTest::addColumn<QStringList>("over"); // mformat's options to format the volume again
        QTest::addColumn<bool>("noBoot");
        const QStringList fat32{"-F", "32", "-s", "1"};
        // FAT32 keeps a backup boot sector at sector 6, so with sector 0 zeroed the scanner still
        // finds its layout.
        QTest::newRow("FAT32, first zeroed, backup used") << fat32 << 65536 << false << QStringList() << false;
        QTest::newRow("FAT32, both zeroed") << fat32 << 65536 << true << QStringList() << true;
        // FAT12 has no backup at sector 6, so with sector 0 zeroed the scan must fall back to the
        // sector scan.
        QTest::newRow("FAT12, first zeroed (no backup)")
            << QStringList{"-F", "12"} << 1440 << false << QStringList() << true;
        // FAT16 formatted over FAT32 keeps the older volume's copy at 6, which names other tables.
        QTest::newRow("FAT16 over FAT32, first zeroed, older copy left alone")
            << fat32 << 65536 << false << QStringList{"-R", "8", "-T", "131072", "-h", "16", "-s", "32"} << true;
    }
    // Puts one photo on the volume, zeroes sector 0, and zeroes sector 6 too where the row asks.
    // With a usable boot sector the photo must be listed at full size. Without one, the scanner
    // must be in the sector-scan layout.
    void backupBootSectorOrSectorScan()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        QFETCH(bool, zeroBackup);
        QFETCH(QStringList, over);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        if (!over.isEmpty())
            QVERIFY(image.reformat(over));
        QVERIFY(image.put("/SUNSET.JPG", FatFixture("sunset.jpg")));
        QByteArray bytes = image.bytes();
        bytes.replace(0, 512, QByteArray(512, '\0'));
        if (zeroBackup)
            bytes.replace(6 * 512, 512, QByteArray(512, '\0'));
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        LengthFieldRecogniser never(FormatIds::kSndDotSnd); // an id none of the rows carries
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, uint64_t(kib) * 2);
        QTEST(bool(scanner.m_bNoBoot), "noBoot");
        if (!scanner.m_bNoBoot) {
            QCOMPARE(scanner.m_nFatKind, FatKindCode::Fat32);
            QCOMPARE(fixture.entry("SUNSET.JPG").record.nSize, uint64_t(FatFixture("sunset.jpg").size()));
        } else {
            // The sector scan's layout: a found sector is its own cluster number.
            QCOMPARE(scanner.m_nSectorsPerCluster, uint8_t(1));
            QCOMPARE(scanner.m_nFatState, uint8_t(2));
            // With one sector a cluster and no data-area offset, cluster 1,234 maps to sector
            // 1,234 of the range.
            QCOMPARE(scanner.ClusterToSector(1234), uint64_t(1234));
        }
    }

    // A source that ends before its volume does (a card imaged short, an imaging stopped halfway).
    // The volume holds /DCIM/SUNSET.JPG and then /TONE.MP3; the source ends right after the
    // photo's last sector unless the row says otherwise.
    void volumeCutShort_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::addColumn<QString>("cut"); // "photo": after the photo; "fat2": halfway into the second FAT
        QTest::addColumn<bool>("wholeSource");
        QTest::addColumn<quint32>("totalSectors"); // over the count of both boot sectors; 0: as made
        QTest::addColumn<bool>("walked");
        const QStringList fat32{"-F", "32", "-s", "1"};
        const QStringList fat16{"-F", "16", "-s", "1"};
        QTest::newRow("FAT32 cut after its photo") << fat32 << 65536 << "photo" << true << 0u << true;
        QTest::newRow("FAT16 cut after its photo") << fat16 << 16384 << "photo" << true << 0u << true;
        // A region the user narrowed is not a source that ended: the range's rules hold.
        QTest::newRow("FAT32, region ending after its photo")
            << fat32 << 65536 << "photo" << false << 0u << false;
        QTest::newRow("FAT32 cut inside its second FAT") << fat32 << 65536 << "fat2" << true << 0u << false;
        QTest::newRow("FAT32 counting more sectors than its FAT maps")
            << fat32 << 65536 << "photo" << true << 0xFFFFFF00u << false;
    }
    // Builds a volume with a folder, a photo and a tone, cuts the byte array at a computed sector
    // and serves it through a CountingSource. It checks whether the scanner walked the file
    // system, and if so that the photo reads back whole and no read began past the cut.
    void volumeCutShort()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        QFETCH(QString, cut);
        QFETCH(bool, wholeSource);
        QFETCH(quint32, totalSectors);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        const QByteArray photo = FatFixture("sunset.jpg");
        const QByteArray tone = FatFixture("tone.mp3");
        QVERIFY(image.mkdir("/DCIM"));
        QVERIFY(image.put("/DCIM/SUNSET.JPG", photo));
        QVERIFY(image.put("/TONE.MP3", tone));
        QByteArray bytes = image.bytes();
        FatBootSummary boot;
        QVERIFY(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot));
        // The 32-bit sector count matches the formatted size: 65,536 KiB give 131,072 sectors
        // before any patching below.
        QCOMPARE(boot.totalSectors, uint64_t(kib) * 2);
        // The data area follows the reserved sectors, two FAT copies and the fixed root directory,
        // which has 0 sectors on FAT32.
        const uint64_t dataStart =
            boot.reservedSectors + 2 * uint64_t(boot.sectorsPerFat) + boot.rootDirSectors;
        const qsizetype entry = FatImage::findEntry(bytes, "SUNSET  JPG", false);
        QVERIFY(entry >= 0);
        // A directory entry splits the first cluster in two: the low 16 bits are at bytes 26–27
        // and the high 16 bits at 20–21, each little-endian.
        const uint64_t firstCluster = uint8_t(bytes[entry + 26]) | uint8_t(bytes[entry + 27]) << 8 |
                                      uint8_t(bytes[entry + 20]) << 16 | uint8_t(bytes[entry + 21]) << 24;
        // Worked example: a 1,500-byte photo at cluster 5, one sector a cluster, ends at dataStart
        // + 3 + 3. That is (5 − 2) clusters in, plus 1,500 rounded up to 3 sectors.
        uint64_t end = dataStart + (firstCluster - 2) * boot.sectorsPerCluster + (photo.size() + 511) / 512;
        if (cut == "fat2")
            end = boot.reservedSectors + boot.sectorsPerFat + boot.sectorsPerFat / 2;
        // Under the rules of the range alone, these sources would all be refused.
        QVERIFY(boot.sectorsPerFat >= end / 10);
        // Sector 0 gets the patched count whenever a row sets one. Sector 6 gets it only on FAT32,
        // where it is the backup boot sector, so a FAT16 volume's bytes there stay as formatted.
        for (int copy : {0, 6}) {
            if (totalSectors && (copy == 0 || boot.kind == FatKindCode::Fat32))
                bytes.replace(copy * 512 + 32, 4,
                              QByteArray::fromRawData(reinterpret_cast<const char *>(&totalSectors), 4));
        }
        // From here the source holds only end × 512 bytes, fewer than the boot sector counts.
        bytes.truncate(qsizetype(end * 512));
        const auto medium = std::make_shared<CountingSource>(bytes);
        DeviceSlot slot;
        slot.source = medium;
        DeviceTable::instance().setVolume(kTestDrive, slot);

        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        // The flag marks whether the range is the whole source or a narrowed region. It is put
        // back to 1 right after the scan.
        g_bWholeSourceScan = wholeSource ? 1 : 0;
        ScanVolume(scanner, 0, end);
        g_bWholeSourceScan = 1;
        QFETCH(bool, walked);
        // Here walked means a boot sector was taken, since m_bNoBoot is 0.
        QCOMPARE(!scanner.m_bNoBoot, walked);
        if (!walked) {
            QCOMPARE(fixture.countNamed("SUNSET.JPG"), 0);
            return;
        }
        // The photo reads back whole; the tone is listed from its entry though its bytes are gone.
        const RecordingResults::Event found = fixture.entry("SUNSET.JPG");
        QCOMPARE(found.record.nSize, uint64_t(photo.size()));
        QCOMPARE(ReadBack(scanner, found.record, false), photo);
        // The tone's bytes lie past the cut, yet its size still comes from its directory entry.
        QCOMPARE(fixture.entry("TONE.MP3").record.nSize, uint64_t(tone.size()));
        // Free clusters are carved only as far as the source goes.
        QCOMPARE(medium->pastEnd.load(), 0);
    }

    // Across the rows, state 0 follows taking the first copy without a load and 1 follows a shown
    // "Loading FAT". State 2 comes where neither copy is used.
    void fatCopyChoice_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        QTest::newRow("identical") << "none" << 0 << QStringList{"Comparing FAT copies"}
                                   << QStringList{"Loading FAT", "Verifying FAT 1"};
        // The first copy's media byte is zeroed, so the copies are not compared and only a load is
        // shown.
        QTest::newRow("first copy without media bytes")
            << "media1" << 1 << QStringList{"Loading FAT"} << QStringList{"Comparing FAT copies"};
        QTest::newRow("neither copy with media bytes")
            << "media12" << 2 << QStringList{} << QStringList{"Loading FAT", "Comparing FAT copies"};
        QTest::newRow("copies differ, first has more bad entries")
            << "bad1" << 1
            << QStringList{"Comparing FAT copies", "Verifying FAT 1", "Verifying FAT 2", "Loading FAT"}
            << QStringList{};
        // The second copy has the bad entries, so both are verified and the first is kept, giving
        // state 0.
        QTest::newRow("copies differ, second has more bad entries")
            << "bad2" << 0 << QStringList{"Verifying FAT 1", "Verifying FAT 2", "Loading FAT"}
            << QStringList{};
        // Another valid media byte than the boot sector's (F8) at the start of both copies: taken
        // when the copies agree throughout, and neither when they do not.
        QTest::newRow("both copies beginning F0, alike")
            << "idF0" << 0 << QStringList{"Comparing FAT copies"} << QStringList{"Loading FAT"};
        QTest::newRow("both copies beginning F0, differing")
            << "idF0 bad2" << 2 << QStringList{"Comparing FAT copies"}
            << QStringList{"Loading FAT", "Verifying FAT 1"};
        // Copies that begin with different media bytes are not compared, and neither is loaded.
        QTest::newRow("copies beginning F0 and F9")
            << "idF0F9" << 2 << QStringList{} << QStringList{"Loading FAT", "Comparing FAT copies"};
    }
    void fatCopyChoice()
    {
        QFETCH(QString, damage);
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QVERIFY(image.put("/SUNSET.JPG", FatFixture("sunset.jpg")));
        QByteArray bytes = image.bytes();
        // The first copy starts at sector 1, after the one reserved sector. The second starts 127
        // sectors later, at byte 512 + 127 × 512 = 65,536.
        const int fat1 = 512;
        const int fat2 = 512 + 127 * 512;
        // "media1" and "media12" both contain "media" and '1', so each zeroes the first copy's
        // media byte. Only "media12" also zeroes the second's. "bad1" contains '1' but not
        // "media".
        if (damage.contains("media") && damage.contains('1'))
            bytes[fat1] = 0;
        if (damage == "media12")
            bytes[fat2] = 0;
        // Entries pointing past the data area but below the end mark are bad.
        if (damage == "bad1") {
            // 3 × 512 places eight entries in the copy's fourth sector, entries 768 to 775. 0xFFF0
            // lies past the last data cluster and below the 0xFFF8 end marks.
            for (int i = 0; i < 8; ++i)
                Put16(bytes, fat1 + 3 * 512 + 2 * i, 0xFFF0);
        }
        // "idF0" and "idF0 bad2" give both copies 0xF0. "idF0F9" gives the second copy 0xF9
        // instead.
        if (damage.startsWith("idF0")) {
            bytes[fat1] = char(0xF0);
            bytes[fat2] = char(damage.startsWith("idF0F9") ? 0xF9 : 0xF0);
        }
        // endsWith matches both "bad2" and "idF0 bad2", so the latter gets both the F0 bytes and
        // the second copy's bad entries.
        if (damage.endsWith("bad2")) {
            for (int i = 0; i < 8; ++i)
                Put16(bytes, fat2 + 3 * 512 + 2 * i, 0xFFF0);
        }
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        QSignalSpy info(&scanner, qOverload<const QString &>(&CDosPartition::ProcessInfo));
        // 32,768 sectors is the whole 16 MiB image.
        ScanVolume(scanner, 0, 32768);
        QTEST(int(scanner.m_nFatState), "state");
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        for (const QString &text : shown)
            QVERIFY2(texts(info).contains(text), qPrintable(text));
        for (const QString &text : notShown)
            QVERIFY2(!texts(info).contains(text), qPrintable(text));
        // The walk runs in every state; without a usable FAT nothing counts as free.
        QCOMPARE(fixture.countNamed("SUNSET.JPG"), 1);
        // With no usable FAT, the cluster map marks clusters in use, as cluster 500 shows, so no
        // raw files are carved from them.
        if (scanner.m_nFatState == 2) {
            QCOMPARE(scanner.ClusterMapByte(500), uint8_t(1));
            QCOMPARE(fixture.countNamed("Raw Files"), 0);
        }
    }

    // Bad entries are counted in the copy's own sectors only: the root area after the second copy
    // holds values that would count if the count ran past the copy's end.
    void badEntryCountStaysInsideItsCopy()
    {
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QByteArray bytes = image.bytes();
        // The root area starts at byte 512 + 2 × 127 × 512 = 130,560 (sector 255), right after the
        // second copy.
        const int root = 512 + 2 * 127 * 512;
        // 256 two-byte entries fill the root directory's first sector with 0xFFF0, a value counted
        // as bad inside a FAT.
        for (int i = 0; i < 256; ++i)
            Put16(bytes, root + 2 * i, 0xFFF0);
        ServeVolume(bytes);
        CDosPartition scanner;
        // The scanner is set up by hand, with the range, drive and parsed geometry, instead of a
        // full scan. CountBadFatEntries then runs against exactly this layout.
        scanner.SetRange(0, 32768);
        scanner.m_nDrive = kTestDrive;
        FatBootSummary boot;
        QVERIFY(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot));
        scanner.m_nFatKind = boot.kind;
        scanner.m_nSectorsPerCluster = boot.sectorsPerCluster;
        scanner.m_nReservedSectors = boot.reservedSectors;
        scanner.m_nRootDirSectors = boot.rootDirSectors;
        scanner.m_nSectorsPerFat = boot.sectorsPerFat;
        QCOMPARE(scanner.CountBadFatEntries(0, 2), 0u);
        QCOMPARE(scanner.CountBadFatEntries(5, 2), 0u);
        // Byte 512 + 127 × 512 + 126 × 512 starts sector 254, the second copy's last sector. One
        // bad value there raises the count for the same arguments from 0 to 1.
        Put16(bytes, 512 + 127 * 512 + 126 * 512, 0xFFF0);
        // Served again so that the next count reads the edited bytes.
        ServeVolume(bytes);
        QCOMPARE(scanner.CountBadFatEntries(5, 2), 1u);
    }

    void fatEntriesStayInsideTheTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("read");
        QTest::addColumn<uint>("value");
        // FAT12 entry n starts at byte n × 3 / 2. Entry 2 at byte 3 reads 03 40 as 0x4003 and
        // keeps the low 12 bits, 0x003. Entry 3 at byte 4 reads 40 00 as 0x0040 and keeps the high
        // 12 bits, 0x004.
        const QByteArray fat12("\xF0\xFF\xFF\x03\x40\x00", 6);
        QTest::newRow("FAT12 even entry") << 0 << fat12 << 2 << true << 0x003u;
        QTest::newRow("FAT12 odd entry") << 0 << fat12 << 3 << true << 0x004u;
        // With five bytes, entry 3 needs bytes 4 and 5, so it is refused even though its first
        // byte is inside the table.
        QTest::newRow("FAT12 entry at the last byte") << 0 << fat12.left(5) << 3 << false << 0u;
        // Entry 4 would start at byte 4 × 3 / 2 = 6, which is past the six-byte table.
        QTest::newRow("FAT12 past the end") << 0 << fat12 << 4 << false << 0u;
        QTest::newRow("FAT16 last entry") << 1 << QByteArray("\xF8\xFF\x34\x12", 4) << 1 << true << 0x1234u;
        QTest::newRow("FAT16 half an entry") << 1 << QByteArray("\xF8\xFF\x34", 3) << 1 << false << 0u;
        // Entry 1 is bytes 4–7, and all 32 bits come back, including the top four.
        QTest::newRow("FAT32 whole value")
            << 2 << QByteArray("\0\0\0\0\xFF\xFF\xFF\xFF", 8) << 1 << true << 0xFFFFFFFFu;
        QTest::newRow("FAT32 huge index") << 2 << QByteArray(8, '\0') << -1 << false << 0u;
    }
    // The kind is passed as the raw row value, with the rows pairing 0, 1 and 2 with FAT12, FAT16
    // and FAT32.
    void fatEntriesStayInsideTheTable()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, table);
        QFETCH(int, index);
        uint32_t value = 0;
        // An index of UINT64_MAX / 2 times four bytes would not fit in 64 bits, and the read must
        // still be refused.
        const uint64_t at = index < 0 ? UINT64_MAX / 2 : uint64_t(index);
        QTEST(CDosPartition::ReadFatEntry(reinterpret_cast<const uint8_t *>(table.constData()),
                                          size_t(table.size()), uint8_t(kind), at, value),
              "read");
        // value starts at 0, so on refused rows this shows nothing else was written to it.
        QTEST(uint(value), "value");
    }

    void fatChains_data()
    {
        QTest::addColumn<QList<uint>>("entries"); // FAT16 entries from 0
        QTest::addColumn<uint>("first");
        QTest::addColumn<QList<qulonglong>>("chain");
        // Entry i is cluster i's link. Entries 0 and 1 hold the media mark and an end mark, so
        // chains start at cluster 2, and 0xFFFF ends one.
        QTest::newRow("straight") << QList<uint>{0xFFF8, 0xFFFF, 3, 4, 0xFFFF} << 2u
                                  << QList<qulonglong>{2, 3, 4};
        // Cluster 5 links back to 3, which was already met, so the walk stops after 5.
        QTest::newRow("loop back to an earlier cluster")
            << QList<uint>{0xFFF8, 0xFFFF, 3, 4, 5, 3} << 2u << QList<qulonglong>{2, 3, 4, 5};
        QTest::newRow("points at itself") << QList<uint>{0xFFF8, 0xFFFF, 2} << 2u << QList<qulonglong>{2};
        // 0x7000 = 28,672 lies past the 256 clusters the table holds, so the chain ends after
        // cluster 2.
        QTest::newRow("points past the table")
            << QList<uint>{0xFFF8, 0xFFFF, 0x7000} << 2u << QList<qulonglong>{2};
        QTest::newRow("free cluster ends")
            << QList<uint>{0xFFF8, 0xFFFF, 3, 0} << 2u << QList<qulonglong>{2, 3};
        // A first cluster below 2 gives an empty chain.
        QTest::newRow("first cluster 1") << QList<uint>{0xFFF8, 0xFFFF, 3} << 1u << QList<qulonglong>{};
        // The walk keeps what it met as runs: a link back into the middle of one, or a jump back
        // whose run grows into the one it came from, is still a loop.
        QTest::newRow("loop into the middle of a run")
            << QList<uint>{0xFFF8, 0xFFFF, 3, 4, 5, 9, 0, 0, 0, 10, 4} << 2u
            << QList<qulonglong>{2, 3, 4, 5, 9, 10};
        // From 5, the runs are {5, 6} and {2, 3, 4}. Cluster 4 then links to 5, the first run's
        // start, which closes the loop.
        QTest::newRow("a run back that grows into the first")
            << QList<uint>{0xFFF8, 0xFFFF, 3, 4, 5, 6, 2} << 5u << QList<qulonglong>{5, 6, 2, 3, 4};
        // 5 → 6 → 4 → 3 gives runs {5, 6}, {4} and {3}. Cluster 3 then links back to 5, which was
        // already met.
        QTest::newRow("a loop closed by links downwards")
            << QList<uint>{0xFFF8, 0xFFFF, 0, 5, 3, 6, 4} << 5u << QList<qulonglong>{5, 6, 4, 3};
        QList<uint> straight{0xFFF8, 0xFFFF};
        QList<qulonglong> everyCluster;
        // Clusters 2 to 255 each link to the next and 255 ends, so 254 clusters form one run.
        for (uint c = 2; c < 256; ++c) {
            straight << (c == 255 ? 0xFFFF : c + 1);
            everyCluster << c;
        }
        QTest::newRow("every cluster of the volume in one run") << straight << 2u << everyCluster;
    }
    void fatChains()
    {
        QFETCH(QList<uint>, entries);
        QFETCH(uint, first);
        QFETCH(QList<qulonglong>, chain);
        CDosPartition scanner;
        scanner.m_nFatKind = FatKindCode::Fat16;
        scanner.m_nSectorsPerFat = 1;
        scanner.m_nFatState = 0;
        // A 512-byte FAT16 table holds 256 two-byte entries, clusters 0 to 255.
        scanner.m_nClusterCount = 256;
        // A volume of 254 data clusters of one sector: chains end past its last.
        scanner.m_nSectorsPerCluster = 1;
        scanner.m_nReservedSectors = 1;
        // The volume is 1 reserved sector, two one-sector FAT copies and 254 one-sector data
        // clusters, numbered 2 to 255.
        scanner.m_nVolumeLength = 1 + 2 + 254;
        scanner.m_FatTable.assign(512, 0);
        for (int i = 0; i < entries.size(); ++i) {
            // Each entry is stored low byte first, at byte 2 × i.
            scanner.m_FatTable[size_t(2 * i)] = uint8_t(entries[i] & 0xFF);
            scanner.m_FatTable[size_t(2 * i + 1)] = uint8_t(entries[i] >> 8);
        }
        const std::vector<uint64_t> got = scanner.GetFatChain(first);
        QCOMPARE(QList<qulonglong>(got.begin(), got.end()), chain);
        // As runs: one for each place the chain jumps.
        const ClusterRunList runs = scanner.GetFatChainRuns(first);
        QCOMPARE(runs.list(), std::vector<uint64_t>(chain.begin(), chain.end()));
        size_t jumps = 0;
        for (qsizetype i = 1; i < chain.size(); ++i)
            jumps += chain[i] != chain[i - 1] + 1;
        // For example, in {5, 6, 4, 3} the steps 6 → 4 and 4 → 3 are jumps, so there are 3 runs.
        QCOMPARE(runs.runs().size(), chain.isEmpty() ? 0 : jumps + 1);
    }

    // Deleted and carved files follow the free clusters after their first one.
    void clusterListsOverFreeClusters_data()
    {
        QTest::addColumn<QByteArray>("map"); // '1' in use, '0' free, from cluster 0
        QTest::addColumn<bool>("noMap");
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QList<qulonglong>>("list");
        // At 512 bytes a cluster, 1,500 bytes need 3 clusters.
        QTest::newRow("contiguous free")
            << QByteArray("1100000000") << false << 2ull << 1500ull << QList<qulonglong>{2, 3, 4};
        // In this map, cluster 3 is free, 4 and 5 are in use, and 6 and 7 are free.
        QTest::newRow("skips clusters in use")
            << QByteArray("1100110000") << false << 3ull << 1500ull << QList<qulonglong>{3, 6, 7};
        // 4,000 bytes would want 8 clusters, but the map has entries only up to cluster 4.
        QTest::newRow("ends with the map")
            << QByteArray("11000") << false << 3ull << 4000ull << QList<qulonglong>{3, 4};
        QTest::newRow("size 0 still lists the first")
            << QByteArray("1100") << false << 2ull << 0ull << QList<qulonglong>{2};
        // 1,025 bytes need 3 clusters, counted straight up from 9 with none skipped.
        QTest::newRow("no usable FAT: next numbers")
            << QByteArray() << true << 9ull << 1025ull << QList<qulonglong>{9, 10, 11};
        // A recogniser's size can reach far past the volume (100 data sectors: clusters 2 to 101).
        QTest::newRow("no usable FAT: ends with the volume")
            << QByteArray() << true << 99ull << (1ull << 40) << QList<qulonglong>{99, 100, 101};
        QTest::newRow("no usable FAT: a size near 2^64 ends with the volume")
            << QByteArray() << true << 100ull << ~0ull << QList<qulonglong>{100, 101};
        // A free run is taken as far as the size wants: in the middle of a run, or up to a cluster
        // in use.
        QTest::newRow("free runs between clusters in use")
            << QByteArray("1110011000110000") << false << 2ull << 3500ull
            << QList<qulonglong>{2, 3, 4, 7, 8, 9, 12};
        // 2,000 bytes need 4 clusters. Cluster 3 is in use but comes first, and free 4, 5 and 6
        // follow.
        QTest::newRow("the first cluster in use counts")
            << QByteArray("11110001") << false << 3ull << 2000ull << QList<qulonglong>{3, 4, 5, 6};
        // The map reaches past the data area's last cluster (101).
        QTest::newRow("a size of 2^62 over free clusters ends with the data area")
            << QByteArray("11") + QByteArray(95, '1') + QByteArray(20, '0') << false << 98ull << (1ull << 62)
            << QList<qulonglong>{98, 99, 100, 101};
    }
    void clusterListsOverFreeClusters()
    {
        QFETCH(QByteArray, map);
        QFETCH(bool, noMap);
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, size);
        CDosPartition scanner;
        scanner.m_nSectorsPerCluster = 1;
        scanner.m_nVolumeLength = 100;
        scanner.m_nFatState = noMap ? 2 : 0;
        scanner.m_bMapAllUsed = noMap;
        for (char c : map)
            scanner.m_ClusterMap.push_back(uint8_t(c - '0'));
        const std::vector<uint64_t> got = scanner.GetClusterList(first, size, 1);
        QTEST(QList<qulonglong>(got.begin(), got.end()), "list");
        // GetClusterRuns must cover the same clusters as GetClusterList, grouped into runs.
        QCOMPARE(scanner.GetClusterRuns(first, size, 1), ClusterRunList(got));

        // A stop asked for before leaves the first cluster alone.
        theApp.g_bStop = 1;
        const ClusterRunList stopped = scanner.GetClusterRuns(first, size, 1);
        theApp.g_bStop = 0;
        QCOMPARE(stopped.list(), std::vector<uint64_t>{first});
    }

    // Ranges beyond 2^32 sectors: a FAT12 volume placed 2 TiB into a sparse disk file.
    void volumeBeyondTwoTebibytes()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QVERIFY(image.put("/SUNSET.JPG", FatFixture("sunset.jpg")));
        const QByteArray volume = image.bytes();
        QTemporaryDir dir;
        const QString disk = dir.filePath("disk.img");
        // 2^32 + 63 sectors of 512 bytes starts the volume just past 2 TiB, so its sector numbers
        // do not fit in 32 bits.
        const uint64_t start = (uint64_t(1) << 32) + 63;
        {
            QFile file(disk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Seeking then writing leaves a hole before the volume. Where the file system cannot
            // hold such a file, the seek or write fails and the test is skipped.
            if (!file.seek(qint64(start * 512)) || file.write(volume) != volume.size())
                QSKIP("no sparse file of 2 TiB on this file system");
        }
        DeviceSlot slot;
        slot.path = disk;
        DeviceTable::instance().setVolume(kTestDrive, slot);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        // 2,880 sectors is the 1,440 KiB volume.
        ScanVolume(scanner, start, start + 2880);
        QCOMPARE(scanner.m_nVolumeLength, uint64_t(2880));
        QCOMPARE(scanner.m_bNoBoot, uint8_t(0));
        const RecordingResults::Event found = fixture.entry("SUNSET.JPG");
        QCOMPARE(ReadBack(scanner, found.record, false), FatFixture("sunset.jpg"));
    }

    void rangeAndDriveFromTheSelectedVolume()
    {
        // The entry is built by hand as a volume whose I/O drive is 7.
        auto *entry = new DriveEntry;
        entry->Kind = Volume;
        VolumeDetail *detail = AttachVolumeDetail(entry);
        detail->IoDrive = 7;
        g_pSelectedDrive = entry;
        CDosPartition scanner;
        // The checks run after the entry is cleared and freed, so the drive number must already be
        // held by the scanner.
        scanner.SetRange(100, 300);
        g_pSelectedDrive = nullptr;
        FreeDriveEntry(entry);
        QCOMPARE(scanner.m_nDrive, uint8_t(7));
        QCOMPARE(scanner.m_nStartSector, uint64_t(100));
        // The length is the end minus the start: 300 − 100 = 200.
        QCOMPARE(scanner.m_nVolumeLength, uint64_t(200));
        QCOMPARE(scanner.m_nNextEntryId, uint64_t(2));
        QCOMPARE(theApp.g_nScanSectorSize.load(), 512);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestFatVolume)
#include "tst_fatvolume.moc"
