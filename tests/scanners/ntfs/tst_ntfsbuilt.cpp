// NTFS structures the generated image does not have, built byte by byte: records that straddle
// MFT runs, an $MFT with extension records, file data in two extension records, an index block
// split across two runs, stray parents in an index, lost folders whose parents form a loop, and
// the size of a carved type folder.

#include "NtfsTestKit.h"

#include "scanners/CarvedFiles.h"

#include <QtTest>

using namespace ntfs;

namespace {

using RunRow = QList<qint64>; // length, stored offset, offset size, mark

QByteArray runBytes(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b += char(v);
    return b;
}

// A volume of `sectors` sectors, 1 sector per cluster, MFT at sector 16 (record R at 16 + 2R),
// mirror at sector 200.
QByteArray builtVolume(int sectors)
{
    QByteArray v(sectors * 512, '\0');
    v.replace(3, 8, "NTFS    ");
    PutLe(v, 11, 512, 2);
    v[13] = 1;
    PutLe(v, 40, uint64_t(sectors - 1), 8);
    PutLe(v, 48, 16, 8);
    PutLe(v, 56, 200, 8);
    v[510] = char(0x55);
    v[511] = char(0xAA);
    return v;
}

void putRecord(QByteArray &volume, int sector, const QByteArray &record)
{
    volume.replace(sector * 512, record.size(), record);
}

QStringList lines(const RecordingResults &results)
{
    QStringList out;
    for (const RecordingResults::Event &e : results.events) {
        if (e.call == RecordingResults::Call::CreateRootEntry)
            out << "root";
        else if (e.call == RecordingResults::Call::AddFoundEntry)
            out << QStringLiteral("%1 %2<%3%4")
                       .arg(e.name)
                       .arg(e.record.nId)
                       .arg(e.record.nParentId)
                       .arg(e.record.bAttributes == FatAttribute::Folder ? " d" : "");
    }
    return out;
}

void prepare(NTFileSys &scanner, int sectors, int sectorsPerCluster)
{
    scanner.SetRange(0, uint64_t(sectors));
    scanner.m_nDrive = kTestDrive;
    scanner.m_nSectorsPerCluster = uint16_t(sectorsPerCluster);
}

// The record as NTFS wrote it before 3.1 ("FILE*"): its update sequence at 0x2A, over the place
// where a 3.1 record keeps its own number.
QByteArray beforeNtfs31(QByteArray record)
{
    record.replace(0x2A, 6, record.mid(0x30, 6));
    record[4] = 0x2A;
    return record;
}

// How a record is looked for.
enum class Lookup
{
    RunTable,     // by number, through the MFT's runs
    RecordMap,    // by number, through a resumed scan's record map
    ResumedEntry, // at the sector a resumed scan's entry names, for the entry's id
};

} // namespace

class TestNtfsBuilt : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ForgetVolume(); }

    void recordPlacement_data()
    {
        QTest::addColumn<QList<RunRow>>("runs");
        QTest::addColumn<int>("sectorsPerCluster");
        QTest::addColumn<uint32_t>("record");
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<quint64>("second");
        QTest::newRow("inside one run") << QList<RunRow>{{8, 100, 1, 'S'}} << 1 << 2u << quint64(104) << quint64(0);
        QTest::newRow("on the last sector of a run")
            << QList<RunRow>{{3, 100, 1, 'S'}, {5, 100, 1, 'M'}} << 1 << 1u << quint64(102) << quint64(200);
        QTest::newRow("starting in the next run")
            << QList<RunRow>{{4, 100, 1, 'S'}, {4, 100, 1, 'M'}} << 1 << 2u << quint64(200) << quint64(0);
        QTest::newRow("next run one sector long") << QList<RunRow>{{4, 100, 1, 'S'}, {1, 100, 1, 'M'}, {4, 100, 1, 'M'}}
                                                  << 1 << 2u << quint64(200) << quint64(300);
        QTest::newRow("negative offset") << QList<RunRow>{{2, 100, 1, 'S'}, {2, 0xCE, 1, 'M'}} << 1 << 1u << quint64(50)
                                         << quint64(0);
        QTest::newRow("clusters of 8 sectors") << QList<RunRow>{{2, 10, 1, 'S'}} << 8 << 3u << quint64(86) << quint64(0);
        QTest::newRow("past the last run") << QList<RunRow>{{4, 100, 1, 'S'}} << 1 << 2u << quint64(0) << quint64(0);
        QTest::newRow("in a sparse run") << QList<RunRow>{{2, 100, 1, 'S'}, {2, 0, 0, 'M'}} << 1 << 1u << quint64(0)
                                         << quint64(0);
        // Cluster 2^31 with 8 sectors a cluster: past 2^32 sectors, kept whole.
        QTest::newRow("past 2 TiB") << QList<RunRow>{{4, 0x80000000LL, 4, 'S'}} << 8 << 1u << quint64(0) << quint64(0);
        QTest::newRow("past 2 TiB, five-byte field avoided")
            << QList<RunRow>{{4, 0x7FFFFFFF, 4, 'S'}} << 8 << 1u << quint64(0x7FFFFFFFULL * 8 + 2) << quint64(0);
    }
    void recordPlacement()
    {
        QFETCH(QList<RunRow>, runs);
        QFETCH(int, sectorsPerCluster);
        QFETCH(uint32_t, record);
        NTFileSys scanner;
        scanner.m_nSectorsPerCluster = uint16_t(sectorsPerCluster);
        scanner.m_nVolumeSectors = 1ULL << 40;
        for (const RunRow &r : runs)
            scanner.m_MftRuns.push_back(MftRun{0, uint32_t(r[0]), uint32_t(r[1]), uint8_t(r[2]), uint8_t(r[3])});
        uint64_t second = 99;
        QTEST(quint64(scanner.MftRecordToSector(record, second)), "sector");
        QTEST(quint64(second), "second");
    }

    // A record's place as a damaged run table or a resumed scan's entry names it: a sound FILE
    // record lies on the disk past the volume's end (another volume's). It is not read for a
    // record of this volume, nor is half of one that straddles the end; a place inside is.
    void recordPlacesOutsideTheVolume_data()
    {
        // With no MFT runs the place is read as given; with runs, record 0 is read from them.
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<QList<RunRow>>("runs");
        QTest::addColumn<bool>("read");
        const QList<RunRow> none;
        QTest::newRow("inside") << quint64(40) << none << true;
        QTest::newRow("last two sectors") << quint64(62) << none << true;
        QTest::newRow("straddles the end") << quint64(63) << none << false;
        QTest::newRow("just past the end") << quint64(64) << none << false;
        QTest::newRow("far past the end") << quint64(96) << none << false;
        QTest::newRow("top of the range") << quint64(UINT64_MAX - 1) << none << false;
        QTest::newRow("halves in two runs inside")
            << quint64(0) << QList<RunRow>{{1, 40, 1, 'S'}, {4, 2, 1, 'M'}} << true;
        QTest::newRow("second half past the end")
            << quint64(0) << QList<RunRow>{{1, 40, 1, 'S'}, {4, 24, 1, 'M'}} << false;
        QTest::newRow("run past the end") << quint64(0) << QList<RunRow>{{4, 80, 1, 'S'}} << false;
    }
    void recordPlacesOutsideTheVolume()
    {
        QFETCH(quint64, sector);
        QFETCH(QList<RunRow>, runs);
        QFETCH(bool, read);
        // The disk: the volume's 64 sectors, then 64 of the next volume; a sound FILE record at the
        // place, its halves where the runs put them.
        QByteArray disk(128 * 512, '\0');
        const QByteArray record = RecordBuilder().residentData("photo").finish();
        NTFileSys scanner;
        prepare(scanner, 64, 1);
        for (const RunRow &r : runs)
            scanner.m_MftRuns.push_back(
                MftRun{0, uint32_t(r[0]), uint32_t(r[1]), uint8_t(r[2]), uint8_t(r[3])});
        uint64_t second = 0;
        const uint64_t first = runs.isEmpty() ? sector : scanner.MftRecordToSector(0, second);
        if (first < 127) {
            putRecord(disk, int(first), second ? record.left(512) : record);
            if (second && second < 128)
                putRecord(disk, int(second), record.mid(512));
        }
        ServeVolume(disk);
        uint8_t buffer[1024];
        const RecordRefusal refusal = runs.isEmpty() ? scanner.ReadFixedRecordAt(sector, 0, buffer)
                                                     : scanner.ReadFixedRecord(0, buffer);
        QCOMPARE(refusal == RecordRefusal::None, read);
        if (!read)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 1024), QByteArray(1024, '\0'));
    }

    // A record is read as record R only when it says it is R (NTFS 3.1 keeps a record's own number
    // at 0x2C), however it is found: a run table, a record map or a resumed entry that places
    // another file's record there does not make it R's. A record from before NTFS 3.1 says
    // nothing and is read where it is placed.
    void recordNumbers_data()
    {
        QTest::addColumn<Lookup>("lookup");
        QTest::addColumn<QByteArray>("record"); // what lies where record 67 is placed
        QTest::addColumn<quint64>("wanted");    // the number asked for, or the entry's id
        QTest::addColumn<RecordRefusal>("refusal");
        const QByteArray photo = RecordBuilder().standardInformation(0).residentData("photo").finish();
        const QByteArray own =
            RecordBuilder().number(67).standardInformation(0).residentData("photo").finish();
        const QByteArray other =
            RecordBuilder().number(69).standardInformation(0).residentData("other").finish();
        const struct
        {
            const char *name;
            QByteArray record;
            RecordRefusal refusal;
        } records[] = {
            {"its own number", own, RecordRefusal::None},
            {"another file's number", other, RecordRefusal::OtherRecord},
            {"number 0", photo, RecordRefusal::OtherRecord},
            {"before NTFS 3.1", beforeNtfs31(other), RecordRefusal::None},
        };
        const struct
        {
            const char *name;
            Lookup lookup;
        } lookups[] = {{"run table", Lookup::RunTable},
                       {"record map", Lookup::RecordMap},
                       {"resumed entry", Lookup::ResumedEntry}};
        for (const auto &l : lookups)
            for (const auto &r : records)
                QTest::addRow("%s, %s", l.name, r.name) << l.lookup << r.record << quint64(67) << r.refusal;
        // An id past 32 bits is no record's, whatever its low half.
        QTest::newRow("resumed entry, id past 32 bits")
            << Lookup::ResumedEntry << own << ((quint64(1) << 32) + 67) << RecordRefusal::OtherRecord;
    }
    void recordNumbers()
    {
        QFETCH(Lookup, lookup);
        QFETCH(QByteArray, record);
        QFETCH(quint64, wanted);
        QFETCH(RecordRefusal, refusal);
        QByteArray v = builtVolume(256);
        const int sector = 16 + 2 * 67;
        putRecord(v, sector, record);
        ServeVolume(v);
        NTFileSys scanner;
        prepare(scanner, 256, 1);
        uint8_t buffer[1024];
        if (lookup == Lookup::RunTable) {
            scanner.m_MftRuns = {MftRun{0, 200, 16, 1, kFirstRunMark}};
            QCOMPARE(scanner.ReadFixedRecord(uint32_t(wanted), buffer), refusal);
        } else {
            scanner.m_nFirstMappedRecord = 67;
            scanner.m_RecordMap = {MftRecordLocation{uint64_t(sector), 67, 0, 0}};
            if (lookup == Lookup::RecordMap) {
                QCOMPARE(scanner.ReadFixedRecord(uint32_t(wanted), buffer), refusal);
            } else {
                DosDir entry{};
                entry.nId = wanted;
                entry.nStart = uint64_t(sector);
                QCOMPARE(scanner.ReadEntryRecord(entry, buffer), refusal);
            }
        }
        if (refusal != RecordRefusal::None)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 1024), QByteArray(1024, '\0'));
    }

    // A file's record that carries its number but not the entry's name or size is another file's
    // (a saved scan whose entries name each other's records): it is refused as such by the one
    // lookup every save, preview and probe makes. The name may be any of the record's links, its DOS
    // name, in any case; the size any the record keeps of its data. What lies in other records, and a
    // name the entry does not know, tell nothing.
    void entryRecordKeepsEntry_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("name"); // the entry's; empty for a copy without one
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<RecordRefusal>("refusal");
        const QByteArray runs = runBytes({0x11, 0x10, 0x40});
        const auto file = [&](uint16_t flags = 1) {
            return RecordBuilder(flags).number(67).standardInformation(0);
        };
        const QByteArray photo = file().fileName(5, "IMG_0001.JPG", 3).runData(runs, 6000).finish();
        const QByteArray links = file()
                                     .fileName(5, "first.jpg", 0)
                                     .fileName(9, "second.jpg", 0)
                                     .fileName(5, "Holiday photo.jpeg", 1)
                                     .fileName(5, "HOLIDA~1.JPE", 2)
                                     .runData(runs, 6000)
                                     .finish();
        const QByteArray resident = file().fileName(5, "tiny.png", 3).residentData("photo").finish();
        const QByteArray compressed =
            file().fileName(5, "packed.jpg", 3).runData(runs, 65536, 0x0001, 4).finish();
        const QByteArray deleted = file(0).fileName(5, "IMG_0001.JPG", 3).runData(runs, 6000).finish();
        const QByteArray listed = file().attributeList({{0x10, 67}, {0x30, 68}, {0x80, 69}}).finish();
        const int fileBits = FatAttribute::Archive, folderBits = FatAttribute::Folder;
        const RecordRefusal none = RecordRefusal::None, other = RecordRefusal::OtherRecord;
        QTest::newRow("its name and size") << photo << "IMG_0001.JPG" << quint64(6000) << fileBits << none;
        QTest::newRow("its name in other case")
            << photo << "img_0001.jpg" << quint64(6000) << fileBits << none;
        QTest::newRow("another name") << photo << "IMG_0002.JPG" << quint64(6000) << fileBits << other;
        QTest::newRow("another size") << photo << "IMG_0001.JPG" << quint64(193181) << fileBits << other;
        QTest::newRow("its allocated size") << photo << "IMG_0001.JPG" << quint64(8192) << fileBits << none;
        QTest::newRow("a copy without a name, its size") << photo << "" << quint64(6000) << fileBits << none;
        QTest::newRow("a copy without a name, another size")
            << photo << "" << quint64(3400000) << fileBits << other;
        QTest::newRow("a name that is its id's digits") << photo << "67" << quint64(6000) << fileBits << none;
        QTest::newRow("no size to weigh") << photo << "IMG_0001.JPG" << quint64(0) << fileBits << none;
        QTest::newRow("a hard link's name") << links << "second.jpg" << quint64(6000) << fileBits << none;
        QTest::newRow("the DOS name") << links << "HOLIDA~1.JPE" << quint64(6000) << fileBits << none;
        QTest::newRow("the long name") << links << "Holiday photo.jpeg" << quint64(6000) << fileBits << none;
        QTest::newRow("none of the links") << links << "third.jpg" << quint64(6000) << fileBits << other;
        QTest::newRow("resident, its length") << resident << "tiny.png" << quint64(5) << fileBits << none;
        QTest::newRow("resident, another length")
            << resident << "tiny.png" << quint64(6) << fileBits << other;
        QTest::newRow("compressed, its size")
            << compressed << "packed.jpg" << quint64(65536) << fileBits << none;
        QTest::newRow("deleted, its name") << deleted << "IMG_0001.JPG" << quint64(6000) << fileBits << none;
        QTest::newRow("deleted, another name")
            << deleted << "IMG_0002.JPG" << quint64(6000) << fileBits << other;
        QTest::newRow("names and data in other records")
            << listed << "any.jpg" << quint64(123) << fileBits << none;
        QTest::newRow("a folder") << photo << "Folder 67" << quint64(0) << folderBits << none;
    }
    void entryRecordKeepsEntry()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, name);
        QFETCH(quint64, size);
        QFETCH(int, attributes);
        QFETCH(RecordRefusal, refusal);
        QByteArray v = builtVolume(256);
        const int sector = 16 + 2 * 67;
        putRecord(v, sector, record);
        ServeVolume(v);
        NTFileSys scanner;
        prepare(scanner, 256, 1);
        std::u16string text(reinterpret_cast<const char16_t *>(name.utf16()), size_t(name.size()));
        DosDir entry{};
        entry.nId = 67;
        entry.nSize = size;
        entry.bAttributes = uint8_t(attributes);
        entry.pName = name.isEmpty() ? nullptr : text.data();
        uint8_t buffer[1024];
        for (const Lookup lookup : {Lookup::RunTable, Lookup::ResumedEntry}) {
            if (lookup == Lookup::RunTable) {
                scanner.m_MftRuns = {MftRun{0, 200, 16, 1, kFirstRunMark}};
                entry.nStart = 67;
            } else {
                scanner.m_MftRuns.clear();
                scanner.m_nFirstMappedRecord = 67;
                scanner.m_RecordMap = {MftRecordLocation{uint64_t(sector), 67, 0, 0}};
                entry.nStart = uint64_t(sector);
            }
            QCOMPARE(scanner.ReadEntryRecord(entry, buffer), refusal);
            if (refusal != RecordRefusal::None)
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 1024), QByteArray(1024, '\0'));
        }
    }

    // $MFT whose attribute list names two extension records, and a file whose $DATA lies in two
    // extension records.
    void extensionRecords()
    {
        QByteArray v = builtVolume(256);
        putRecord(v, 16, RecordBuilder().standardInformation(0)
                             .attributeList({{0x10, 0}, {0x80, 0}, {0x80, 2}, {0x80, 3}})
                             .fileName(5, "$MFT", 3)
                             .runData(runBytes({0x11, 0x08, 0x10}), 4096)
                             .finish());
        putRecord(v, 20, RecordBuilder().number(2).runData(runBytes({0x11, 0x04, 0x28}), 2048).finish());
        putRecord(v, 22, RecordBuilder().number(3).runData(runBytes({0x11, 0x04, 0x3C}), 2048).finish());
        // Record 4 (sector 40): a file whose data lies in records 5 (sector 42) and 6 (sector 60).
        putRecord(v, 40,
                  RecordBuilder()
                      .number(4)
                      .standardInformation(0)
                      .attributeList({{0x10, 4}, {0x30, 4}, {0x80, 5}, {0x80, 6}})
                      .fileName(5, "split.jpg", 1)
                      .finish());
        putRecord(v, 42, RecordBuilder().number(5).runData(runBytes({0x11, 0x02, 0x64}), 1024).finish());
        putRecord(v, 60, RecordBuilder().number(6).runData(runBytes({0x11, 0x03, 0x78}), 1536).finish());
        ServeVolume(v);
        NTFileSys scanner;
        prepare(scanner, 256, 1);
        scanner.m_nMftSector = 16;
        QVERIFY(scanner.LoadMft());
        QCOMPARE(scanner.m_nRunCount, 3u);
        QCOMPARE(scanner.m_nRunTableBytes, 42u);
        QCOMPARE(scanner.MftRecordCount(), uint64_t(8));
        for (const MftRun &run : scanner.m_MftRuns)
            QCOMPARE(run.mark, kFirstRunMark);
        uint64_t second = 0;
        QCOMPARE(scanner.MftRecordToSector(5, second), uint64_t(42));
        QCOMPARE(scanner.MftRecordToSector(6, second), uint64_t(60));

        DosDir file{};
        file.nId = 4;
        uint32_t tableBytes = 0;
        uint64_t clusters = 0;
        std::vector<MftRun> plain;
        std::vector<CompressedRun> compressed;
        QVERIFY(scanner.GetDataRuns(file, tableBytes, clusters, nullptr, plain, compressed));
        QCOMPARE(tableBytes, 28u);
        QCOMPARE(clusters, uint64_t(5));
        const std::vector<RunExtent> placed = PlaceRuns(plain, 1);
        QCOMPARE(placed.size(), size_t(2));
        QCOMPARE(placed[0].firstSector, qint64(100));
        QCOMPARE(placed[1].firstSector, qint64(120));
        QCOMPARE(plain[1].mark, kFirstRunMark);

        // An $MFT whose extension record is not a FILE record: only its own runs, from the MFT.
        v.replace(20 * 512, 4, "BAAD");
        ServeVolume(v);
        NTFileSys damaged;
        prepare(damaged, 256, 1);
        damaged.m_nMftSector = 16;
        QVERIFY(damaged.LoadMft());
        QCOMPARE(damaged.m_nRunCount, 1u);
    }

    // A compressed file whose $DATA lies in two extension records: the second record's first run
    // is marked "S", and the unit split off its end carries that run's own offset plus the clusters
    // before it (so it counts from the volume start, not from the first record's run).
    void compressedDataInExtensionRecords()
    {
        QByteArray v = builtVolume(256);
        putRecord(v, 16, RecordBuilder().standardInformation(0)
                             .fileName(5, "$MFT", 3)
                             .runData(runBytes({0x11, 0x40, 0x10}), 32768)
                             .finish());
        // Record 4: data in records 5 (16 clusters at 40) and 6 (21 clusters at 90, then 11 sparse).
        putRecord(v, 24,
                  RecordBuilder()
                      .number(4)
                      .standardInformation(0x800)
                      .attributeList({{0x10, 4}, {0x30, 4}, {0x80, 5}, {0x80, 6}})
                      .fileName(5, "packed.jpg", 1)
                      .finish());
        putRecord(v, 26,
                  RecordBuilder().number(5).runData(runBytes({0x11, 0x10, 0x28}), 16384, 0x0001, 4).finish());
        putRecord(v, 28,
                  RecordBuilder()
                      .number(6)
                      .runData(runBytes({0x11, 0x15, 0x5A, 0x01, 0x0B}), 16384, 0x0001, 4)
                      .finish());
        ServeVolume(v);
        NTFileSys scanner;
        prepare(scanner, 256, 1);
        scanner.m_nMftSector = 16;
        QVERIFY(scanner.LoadMft());

        DosDir file{};
        file.nId = 4;
        uint32_t tableBytes = 0;
        uint64_t clusters = 0;
        std::vector<MftRun> plain;
        std::vector<CompressedRun> compressed;
        QVERIFY(scanner.GetDataRuns(file, tableBytes, clusters, nullptr, plain, compressed));
        QCOMPARE(file.bAllocFlag, uint8_t(1));
        QCOMPARE(tableBytes, 48u);
        QCOMPARE(clusters, uint64_t(48));
        QList<QList<int>> table;
        for (const CompressedRun &run : compressed)
            table << QList<int>{int(run.length), int(run.offset), run.offsetSize, run.mark, run.unitMark,
                                run.sparseMark};
        const QList<QList<int>> expected{{16, 40, 1, 'S', 0, 0}, {16, 90, 1, 'S', 0, 0}, {5, 106, 0, 'M', 1, 0},
                                         {11, 0, 0, 'M', 1, 0}};
        QCOMPARE(table, expected);
    }

    // Clusters of 1 KiB, blocks of 4 KiB, an allocation of runs of 6 and 2 clusters: the second
    // block begins in the last two clusters of the first run and ends in the second run.
    void indexBlockAcrossRuns()
    {
        QByteArray v = builtVolume(128);
        QByteArray first;
        for (int i = 0; i < 3; ++i)
            first += IndexEntryBytes(uint32_t(20 + i), 64, QStringLiteral("first_%1.jpg").arg(i), 1, 100, false);
        QByteArray second;
        QStringList names;
        for (int i = 0; i < 26; ++i) {
            names << QStringLiteral("photo_%1_with_a_long_name.jpg").arg(i, 2, 10, QLatin1Char('0'));
            second += IndexEntryBytes(uint32_t(30 + i), 64, names.last(), 1, 100, false);
        }
        const QByteArray block0 = IndexBlock(first);
        const QByteArray block1 = IndexBlock(second);
        v.replace(20 * 512, block0.size(), block0);          // clusters 10-13
        v.replace(28 * 512, 2048, block1.left(2048));         // clusters 14-15
        v.replace(80 * 512, 2048, block1.mid(2048));          // clusters 40-41
        ServeVolume(v);
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        prepare(scanner, 128, 2);
        const std::vector<MftRun> runs{{0, 6, 10, 1, kFirstRunMark}, {0, 2, 30, 1, kLaterRunMark}};
        QVERIFY(scanner.WalkIndexBlocks(runs, 64));
        QStringList found;
        for (const RecordingResults::Event &e : fixture.entries()) {
            QCOMPARE(e.record.nParentId, uint64_t(64));
            found << e.name;
        }
        QCOMPARE(found, QStringList({"first_0.jpg", "first_1.jpg", "first_2.jpg"}) + names);
    }

    // An index entry naming a parent that is neither the folder walked nor shown: a "REF-" folder
    // at the root holds it. Only long-name spaces are listed.
    void strayParentsAndNameSpaces()
    {
        QByteArray v = builtVolume(128);
        ServeVolume(v);
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        prepare(scanner, 128, 1);
        QByteArray folder = RecordBuilder(3)
                                .standardInformation(0)
                                .fileName(5, "Folder", 1)
                                .indexRoot(IndexEntryBytes(97, 64, "a.jpg", 1, 10, false) +
                                           IndexEntryBytes(96, 64, "DOSNAME.JPG", 2, 10, false) +
                                           IndexEntryBytes(95, 64, "posix.jpg", 0, 10, false) +
                                           IndexEntryBytes(98, 99, "stray.jpg", 3, 10, false) + IndexEndEntry())
                                .finish();
        auto *bytes = reinterpret_cast<uint8_t *>(folder.data());
        MftRecordDescriptor d;
        bool list = false;
        QVERIFY(FixRecord(bytes, 1024) && ParseRecord(bytes, 1024, true, d, list));
        QCOMPARE(d.kind, uint16_t(KindIndexInRecord));
        QVERIFY(scanner.WalkIndexRoot(bytes, d.offset, 64, false));
        QCOMPARE(lines(fixture.results),
                 QStringList({"root", "a.jpg 97<64", "posix.jpg 95<64", "REF-99 99<5 d", "stray.jpg 98<99"}));
    }

    // Lost folders whose parents lead back to themselves: the chain ends in "Lost Folder(s)".
    void lostFolderLoop()
    {
        QByteArray v = builtVolume(128);
        // Records 16 (A, parent 17), 17 (B, parent 16), both deleted folders; 18 a deleted photo in A;
        // 19 a photo whose parent 40 was never found.
        putRecord(v, 16 + 32,
                  RecordBuilder(2)
                      .number(16)
                      .standardInformation(0)
                      .fileName(17, "A", 1)
                      .indexRoot(IndexEndEntry())
                      .finish());
        putRecord(v, 16 + 34,
                  RecordBuilder(2)
                      .number(17)
                      .standardInformation(0)
                      .fileName(16, "B", 1)
                      .indexRoot(IndexEndEntry())
                      .finish());
        putRecord(v, 16 + 36,
                  RecordBuilder(0)
                      .number(18)
                      .standardInformation(0)
                      .fileName(16, "x.jpg", 1)
                      .residentData("abc")
                      .finish());
        putRecord(v, 16 + 38,
                  RecordBuilder(1)
                      .number(19)
                      .standardInformation(0)
                      .fileName(40, "y.jpg", 1)
                      .residentData("abcd")
                      .finish());
        ServeVolume(v);
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        prepare(scanner, 128, 1);
        scanner.m_MftRuns = {MftRun{0, 40, 16, 1, kFirstRunMark}};
        scanner.m_nMftSectors = 40;
        scanner.m_Visited.assign(20, 0);
        scanner.LostRecordPass();
        QCOMPARE(lines(fixture.results), QStringList({
                                             "root",
                                             "Lost Folder(s) 16777215<5 d",
                                             "B 17<16777215 d",
                                             "A 16<17 d",
                                             "x.jpg 18<16",
                                             "Folder 40 40<16777215 d",
                                             "y.jpg 19<40",
                                         }));
        QCOMPARE(fixture.entry("x.jpg").record.nSize, uint64_t(3));
        QCOMPARE(fixture.entry("x.jpg").record.bDeleted, uint8_t(1));
        QCOMPARE(fixture.entry("y.jpg").record.bDeleted, uint8_t(0));
        QVERIFY(scanner.m_Visited.empty());
    }

    // A type folder holds 10,001 carved files; the next goes into a folder of its own.
    void typeFolderSize()
    {
        ResultsFixture fixture;
        std::vector<CarvedTypeFolder> folders;
        uint64_t nextId = 100;
        theApp.g_bRawFilesFolderMade = 0;
        const char type[16] = "JPEG";
        NTFileSys scanner;
        for (int i = 0; i < 10002; ++i) {
            DosDir out{};
            out.nSize = 1;
            AddCarvedFileTo(CarvingTarget{scanner, folders, nextId, ScanResultsSink::FsNtfs, 5,
                                          NTFileSys::kTypeFolderCap},
                            MakeCarvedHit(type, uint64_t(i), out), nullptr);
        }
        QHash<uint64_t, int> counts;
        QHash<QString, uint64_t> folderIds;
        for (const RecordingResults::Event &e : fixture.entries()) {
            if (e.record.bAttributes == FatAttribute::Folder)
                folderIds[e.name] = e.record.nId;
            else
                ++counts[e.record.nParentId];
        }
        QCOMPARE(fixture.entry("Raw Files").record.nParentId, uint64_t(5));
        QCOMPARE(counts.value(folderIds.value("JPEG")), 10001);
        QCOMPARE(counts.value(folderIds.value("JPEG1")), 1);
        QCOMPARE(fixture.results.only(RecordingResults::Call::CreateRootEntry).first().fsCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestNtfsBuilt)
#include "tst_ntfsbuilt.moc"
