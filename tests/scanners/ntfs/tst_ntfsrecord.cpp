// The NTFS record layer on hand-built bytes: fix-ups, record parses, names, run lists, compressed
// units, attribute lists and index entries.

#include "NtfsTestKit.h"

#include "media/ByteReader.h"

#include <QtTest>

using namespace ntfs;

using ListEntries = QList<QPair<uint8_t, uint32_t>>;

// Registers MftRecordDescriptor with Qt's meta-type system so it can be held in a QVariant, which
// QTest data columns require.
Q_DECLARE_METATYPE(MftRecordDescriptor)

namespace {

// Returns a writable pointer for the parsers under test. QByteArray::data() detaches a shared
// buffer, so in-place repairs never change a copy taken beforehand, such as `before` in fixUps.
uint8_t *bytesOf(QByteArray &b)
{
    return reinterpret_cast<uint8_t *>(b.data());
}

QByteArray runBytes(std::initializer_list<int> bytes)
{
    QByteArray b;
    // Each value is cut to its low byte. 0xF0 becomes a negative char but keeps the same bits,
    // which the run decoders read as a signed offset byte.
    for (int v : bytes)
        b += char(v);
    return b;
}

// A record whose run list starts at byte 0x100 (outside any attribute: the decoders only need
// an offset).
QByteArray runRecord(const QByteArray &runs)
{
    // The rest of the 1024 bytes stays zero, so a zero header right after the given runs ends the
    // list.
    QByteArray r(1024, '\0');
    r.replace(0x100, runs.size(), runs);
    return r;
}

} // namespace

// Each test slot either builds a record or buffer by hand or with RecordBuilder, then checks one
// decoder from the ntfs namespace against exact byte positions and values. The _data slots supply
// QTest rows that the slot of the same name fetches.
class TestNtfsRecord : public QObject
{
    Q_OBJECT

private slots:
    // The byte checks assume a little-endian host. MftRun must be packed with no padding: a 4-byte
    // first field, 4-byte fields at 4 and 8, then one byte each at 12 and 13.
    void layouts()
    {
        // The scan-information file stores these byte for byte.
        MftRun run{0, 0x11223344, 0x55667788, 3, kFirstRunMark};
        const auto *b = reinterpret_cast<const uint8_t *>(&run);
        QCOMPARE(sizeof run, size_t(14));
        QCOMPARE(b[4], uint8_t(0x44));
        QCOMPARE(b[8], uint8_t(0x88));
        QCOMPARE(b[12], uint8_t(3));
        // The first-run mark is stored as the byte 'S'.
        QCOMPARE(b[13], uint8_t('S'));
        QCOMPARE(sizeof(MftRecordLocation), size_t(18));
    }

    // RecordBuilder places the update sequence at 0x30, so entries 1 and 2 at 0x32 and 0x34
    // replace the last two bytes of the first and second 512-byte sectors, at 510 and 1022.
    void fixUps_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("end1");
        QTest::addColumn<int>("end2");
        QByteArray good = RecordBuilder().standardInformation(0).fileName(5, "a.jpg", 1).finish();
        good[0x32] = char(0x12); // entry 1
        good[0x34] = char(0x34); // entry 2: differs from entry 1
        QTest::newRow("entries differ") << good << true << 0x12 << 0x34;
        QByteArray star = good;
        // Moves the update-sequence offset field at 4 to 0x2A, and the next line copies the
        // sequence number and both entries there, so the repair must follow the offset rather than
        // assume 0x30.
        star[4] = 0x2A;
        star.replace(0x2A, 6, good.mid(0x30, 6));
        QTest::newRow("FILE*") << star << true << 0x12 << 0x34;
        QByteArray bad = good;
        // With the offset at 0x28, the repair is refused, so the sector ends keep the 0x01 bytes
        // the builder left there.
        bad[4] = 0x28;
        QTest::newRow("other sequence offset") << bad << false << 0x01 << 0x01;
        QByteArray baad = good;
        baad.replace(0, 4, "BAAD");
        QTest::newRow("BAAD") << baad << false << 0x01 << 0x01;
        // 1000 bytes is shorter than one full record, so the repair fails and the slot checks only
        // that nothing was written.
        QTest::newRow("short") << good.left(1000) << false << 0 << 0;
    }
    void fixUps()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, fixed);
        const QByteArray before = record;
        QCOMPARE(FixRecord(bytesOf(record), size_t(record.size())), fixed);
        // Short records are compared whole and the slot returns, since bytes 510 and 1022 may not
        // exist.
        if (record.size() < 1024) {
            QCOMPARE(record, before);
            return;
        }
        QTEST(int(uint8_t(record[510])), "end1");
        QTEST(int(uint8_t(record[1022])), "end2");
        // A second repair writes the same bytes.
        const QByteArray once = record;
        FixRecord(bytesOf(record), size_t(record.size()));
        QCOMPARE(record, once);
    }

    // `kind` is compared as an int from the record kind enum. `flags` is 0 for plain data, 1 for
    // compressed and 2 for encrypted in these rows. `list` reports an attribute list. `offsetFrom`
    // only matters by its sign in parses.
    void parses_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("list");
        QTest::addColumn<int>("offsetFrom"); // attribute index the offset lies in; -1: 0
        // One run of 5 clusters starting at cluster 0x20. Its header byte 0x11 is what parses
        // expects at d.offset.
        const QByteArray runs = runBytes({0x11, 0x05, 0x20});
        {
            RecordBuilder b;
            b.standardInformation(0).fileName(5, "a.jpg", 1).runData(runs, 5 * 4096);
            QTest::newRow("runs") << b.finish() << false << true << int(KindDataRuns) << 0 << false << 0x40;
        }
        {
            RecordBuilder b;
            // The data is resident, so the compressed mark in the standard information does not
            // raise the flags, which stay 0.
            b.standardInformation(0x800).fileName(5, "a.jpg", 1).residentData(QByteArray(300, 'x'));
            QTest::newRow("resident, compressed mark ignored")
                << b.finish() << false << true << int(KindDataResident) << 0 << false << 0;
        }
        {
            RecordBuilder b;
            b.standardInformation(0x800).fileName(5, "a.jpg", 1).runData(runs, 4096);
            QTest::newRow("compressed by its information")
                << b.finish() << false << true << int(KindDataRuns) << 1 << false << 0x40;
        }
        {
            RecordBuilder b;
            b.standardInformation(0).fileName(5, "a.jpg", 1).runData(runs, 4096, 1, 4);
            QTest::newRow("compressed by its unit") << b.finish() << false << true << int(KindDataRuns) << 1 << false << 0x40;
        }
        {
            RecordBuilder b;
            // The sparse attribute flag outweighs the compression unit, so flags stay 0.
            b.standardInformation(0x200).fileName(5, "a.jpg", 1).runData(runs, 4096, 0x8000, 4);
            QTest::newRow("sparse with a unit") << b.finish() << false << true << int(KindDataRuns) << 0 << false << 0x40;
        }
        {
            RecordBuilder b;
            b.standardInformation(0x4000).fileName(5, "a.jpg", 1).runData(runs, 4096, 0x4000);
            QTest::newRow("encrypted") << b.finish() << false << true << int(KindDataRuns) << 2 << false << 0x40;
        }
        {
            // Folder records are built with 3 and file records with 1. The index root holds one
            // entry referencing record 70 and then an end entry.
            RecordBuilder b(3);
            b.standardInformation(0).fileName(5, "d", 1).indexRoot(IndexEntryBytes(70, 64, "a.jpg", 1, 9, false) +
                                                                    IndexEndEntry());
            QTest::newRow("index in the record") << b.finish() << true << true << int(KindIndexInRecord) << 0 << false << -2;
        }
        {
            RecordBuilder b(3);
            b.standardInformation(0).fileName(5, "d", 1).indexRoot(IndexEndEntry()).indexAllocation(runs);
            QTest::newRow("allocation, empty root")
                << b.finish() << true << true << int(KindIndexAllocation) << 0 << false << 0x40;
        }
        {
            RecordBuilder b(1);
            // The attribute list says $DATA lives in record 41. The parse then succeeds with an
            // offset of 0 and reports the list, and the data is never found in this record.
            b.standardInformation(0).attributeList({{0x10, 40}, {0x80, 41}}).fileName(5, "a.jpg", 1);
            QTest::newRow("data elsewhere") << b.finish() << false << true << int(KindIndexAllocation) << 0 << true << -1;
        }
        {
            RecordBuilder b(1);
            b.standardInformation(0).fileName(5, "a.jpg", 1);
            QTest::newRow("no data") << b.finish() << false << false << 0 << 0 << false << -1;
        }
        {
            RecordBuilder b(3);
            b.standardInformation(0).fileName(5, "d", 1).runData(runs, 4096);
            // With folder set, only index attributes count, so a record whose only content is
            // $DATA does not parse.
            QTest::newRow("folder parse passes $DATA over") << b.finish() << true << false << 0 << 0 << false << -1;
        }
        {
            RecordBuilder b;
            b.standardInformation(0).fileName(5, "a.jpg", 1);
            QByteArray r = b.finish();
            // The word at 0x14 gives the offset of the first attribute. 1020 leaves no room for an
            // attribute header before the end at 1024, so the parse fails.
            PutLe(r, 0x14, 1020, 2); // first attribute at the area's end
            QTest::newRow("attribute past the area") << r << false << false << 0 << 0 << false << -1;
        }
        {
            RecordBuilder b;
            b.standardInformation(0).fileName(5, "a.jpg", 1);
            QByteArray r = b.finish();
            // The first attribute starts at 0x38, and its length field is at +4. A length of 0
            // must fail the parse rather than visit the same attribute again and again.
            PutLe(r, 0x38 + 4, 0, 4); // length 0
            QTest::newRow("attribute of length 0") << r << false << false << 0 << 0 << false << -1;
        }
    }
    void parses()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, folder);
        QFETCH(int, offsetFrom);
        // ParseRecord reads the repaired record, so the fix-up must run first.
        QVERIFY(FixRecord(bytesOf(record), 1024));
        MftRecordDescriptor d;
        bool list = false;
        QTEST(ParseRecord(bytesOf(record), 1024, folder, d, list), "ok");
        QTEST(int(d.kind), "kind");
        QTEST(int(d.flags), "flags");
        QTEST(list, "list");
        if (offsetFrom == -1)
            QCOMPARE(d.offset, uint16_t(0));
        // In these rows the run list always begins with the header byte 0x11. secondOffset stays 0
        // unless an index root with entries sits beside an allocation.
        if (d.kind == KindDataRuns || (d.kind == KindIndexAllocation && offsetFrom > 0)) {
            QCOMPARE(uint8_t(record[d.offset]), uint8_t(0x11)); // the run list's first header
            QCOMPARE(d.secondOffset, uint16_t(0));
        }
        // For an index in the record, d.offset points at the first index entry, whose first four
        // bytes hold the referenced record 70.
        if (d.kind == KindIndexInRecord)
            QCOMPARE(ByteReader(record).u32le(d.offset), 70u);
        // For resident data, d.offset points at the $DATA attribute header, whose type byte is
        // 0x80, and not at its content.
        if (d.kind == KindDataResident)
            QCOMPARE(uint8_t(record[d.offset]), uint8_t(0x80));
    }

    // When a folder has both an index allocation and a root holding entries, secondOffset must
    // point at the root's first entry. In this builder's layout that entry lies 0x40 bytes past
    // the start of the root attribute.
    void rootEntriesAfterAllocation()
    {
        RecordBuilder b(3);
        b.standardInformation(0).fileName(5, "d", 1);
        b.indexRoot(IndexEntryBytes(70, 64, "a.jpg", 1, 9, false) + IndexEndEntry());
        const int root = b.lastAttribute();
        b.indexAllocation(runBytes({0x11, 0x01, 0x30}));
        QByteArray r = b.finish();
        FixRecord(bytesOf(r), 1024);
        MftRecordDescriptor d;
        bool list = false;
        QVERIFY(ParseRecord(bytesOf(r), 1024, true, d, list));
        QCOMPARE(d.secondOffset, uint16_t(root + 0x40));
    }

    // The fourth value of fileName is the name namespace: 1 for Win32, 2 for DOS and 0 for POSIX.
    // The long name prefers the Win32 name in either order, while the first name is just the first
    // $FILE_NAME attribute.
    void names_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("longName");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<uint32_t>("parent");
        QTest::newRow("Win32 then DOS") << RecordBuilder().standardInformation(0).fileName(64, "Holiday photo.jpg", 1)
                                               .fileName(64, "HOLIDA~1.JPG", 2).finish()
                                        << "Holiday photo.jpg"
                                        << "HOLIDA~1.JPG" << 64u;
        QTest::newRow("DOS then Win32") << RecordBuilder().standardInformation(0).fileName(64, "HOLIDA~1.JPG", 2)
                                               .fileName(64, "Holiday photo.jpg", 1).finish()
                                        << "Holiday photo.jpg"
                                        << "HOLIDA~1.JPG" << 64u;
        // With only DOS names and no Win32 name, the long name falls back to the last name seen.
        QTest::newRow("DOS names only: the last") << RecordBuilder().fileName(9, "FIRST.JPG", 2)
                                                         .fileName(9, "SECOND.JPG", 2).finish()
                                                  << "SECOND.JPG"
                                                  << "FIRST.JPG" << 9u;
        QTest::newRow("POSIX") << RecordBuilder().fileName(7, "lower.jpg", 0).finish() << "lower.jpg"
                               << "lower.jpg" << 7u;
        QTest::newRow("none") << RecordBuilder().standardInformation(0).finish() << ""
                              << "" << 0u;
        // A name length that runs past its attribute is not read.
        QByteArray longer = RecordBuilder().fileName(7, "abc.jpg", 1).finish();
        // 0x38 is the first attribute and 0x58 within the record is this $FILE_NAME's name-length
        // byte. A length of 200 passes the attribute's end, so both names come back empty, but the
        // parent record 7 is still read.
        longer[0x38 + 0x58] = char(200);
        QTest::newRow("name past its attribute") << longer << ""
                                                 << "" << 7u;
    }
    void names()
    {
        QFETCH(QByteArray, record);
        FixRecord(bytesOf(record), 1024);
        QTEST(LongFileName(bytesOf(record), 1024), "longName");
        QTEST(FirstFileName(bytesOf(record), 1024), "firstName");
        QTEST(ParentRecord(bytesOf(record), 1024), "parent");
    }

    void timesAndSizes()
    {
        RecordBuilder b;
        b.standardInformation(0, 0x01D0000011112222ULL, 0x01D0000033334444ULL).fileName(5, "a.jpg", 1);
        b.runData(runBytes({0x11, 0x05, 0x20}), 12345);
        QByteArray r = b.finish();
        FixRecord(bytesOf(r), 1024);
        const StandardTimes t = GetStandardTimes(bytesOf(r), 1024);
        QCOMPARE(t.created, 0x01D0000011112222ULL);
        QCOMPARE(t.modified, 0x01D0000033334444ULL);
        // The third argument selects the size: false gives the real size 12345, and true gives the
        // allocated size. The builder rounds that up to whole 4096-byte clusters, so 4 × 4096 =
        // 16384.
        QCOMPARE(DataSize(bytesOf(r), 1024, false, 1000), uint64_t(12345));
        QCOMPARE(DataSize(bytesOf(r), 1024, true, 1000), uint64_t(16384));
        // A size past the volume counts as none.
        QCOMPARE(DataSize(bytesOf(r), 1024, false, 10), uint64_t(0));
    }

    void runLists_data()
    {
        QTest::addColumn<QByteArray>("runs");
        QTest::addColumn<bool>("append");
        QTest::addColumn<quint64>("sectors");
        // Each run's first sector is its cluster start times 8. Offsets after the first run are
        // signed and relative to the previous run.
        QTest::addColumn<QList<qint64>>("firstSectors"); // by the run position rule, 8 sectors per cluster
        QTest::addColumn<QList<bool>>("sparse");
        // Header 0x21 means a 1-byte length and a 2-byte offset: 0x10 = 16 clusters at 0x0100 =
        // 256. That gives 16 × 8 = 128 sectors starting at 2048.
        QTest::newRow("one run") << runBytes({0x21, 0x10, 0x00, 0x01}) << false << quint64(128)
                                 << QList<qint64>{256 * 8} << QList<bool>{false};
        QTest::newRow("negative second offset")
            << runBytes({0x11, 0x04, 0x40, 0x11, 0x02, 0xF0}) << false << quint64(48) << QList<qint64>{64 * 8, 48 * 8}
            << QList<bool>{false, false};
        // The second offset, 0xF800, is −0x800 as two signed bytes, so the run lands at 0x1000 −
        // 0x800 = 0x800.
        QTest::newRow("two-byte negative") << runBytes({0x21, 0x01, 0x00, 0x10, 0x21, 0x01, 0x00, 0xF8}) << false
                                           << quint64(16) << QList<qint64>{0x1000 * 8, 0x800 * 8}
                                           << QList<bool>{false, false};
        // Header 0x01 has no offset field, so 75 (0x4B) clusters are sparse. The run after the
        // hole is still relative to the last real run: 32 + 2 = 34.
        QTest::newRow("sparse between") << runBytes({0x11, 0x01, 0x20, 0x01, 0x4B, 0x11, 0x01, 0x02}) << false
                                        << quint64(8 * (1 + 75 + 1)) << QList<qint64>{32 * 8, 32 * 8, 34 * 8}
                                        << QList<bool>{false, true, false};
        // Header 0x13 means a 3-byte length (0x010000 = 65536 clusters) and a 1-byte offset of 5.
        QTest::newRow("three-byte length") << runBytes({0x13, 0x00, 0x00, 0x01, 0x05}) << false
                                           << quint64(65536 * 8) << QList<qint64>{5 * 8} << QList<bool>{false};
        // A header with a 5-byte field is rejected, and without append the whole list is dropped.
        // The 1-cluster run decoded before it is lost too.
        QTest::newRow("invalid header") << runBytes({0x11, 0x01, 0x20, 0x05}) << false << quint64(0) << QList<qint64>{}
                                        << QList<bool>{};
        // With append set, runs decoded before the bad header are kept: 1 cluster is 8 sectors.
        QTest::newRow("invalid header, append keeps")
            << runBytes({0x11, 0x01, 0x20, 0x55}) << true << quint64(8) << QList<qint64>{32 * 8} << QList<bool>{false};
        QTest::newRow("offset field of five bytes") << runBytes({0x51, 0x01, 1, 2, 3, 4, 5}) << false << quint64(0)
                                                    << QList<qint64>{} << QList<bool>{};
        // A zero header ends the list at once, so the runs after it are never read.
        QTest::newRow("starts with 0") << runBytes({0x00, 0x11, 0x01, 0x02}) << false << quint64(0) << QList<qint64>{}
                                       << QList<bool>{};
    }
    void runLists()
    {
        QFETCH(QByteArray, runs);
        QFETCH(bool, append);
        QFETCH(QList<qint64>, firstSectors);
        QFETCH(QList<bool>, sparse);
        QByteArray record = runRecord(runs);
        std::vector<MftRun> table;
        uint16_t offset = 0x100;
        QTEST(quint64(DecodeRunList(bytesOf(record), 1024, offset, table, append, 8)), "sectors");
        // PlaceRuns turns the relative runs into absolute sector extents. For a sparse run,
        // firstSector is not compared.
        const std::vector<RunExtent> placed = PlaceRuns(table, 8);
        QCOMPARE(qsizetype(placed.size()), firstSectors.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            QCOMPARE(placed[i].sparse, sparse[qsizetype(i)]);
            if (!placed[i].sparse)
                QCOMPARE(placed[i].firstSector, firstSectors[qsizetype(i)]);
            QCOMPARE(table[i].mark, i == 0 ? kFirstRunMark : kLaterRunMark);
        }
    }

    void runListAtRecordEnd()
    {
        // A run whose fields would pass the end of the record is not read.
        QByteArray record(1024, '\0');
        // Header 0x21 needs 1 + 1 + 2 bytes, but only 3 remain before 1024. Neither the run list
        // nor FirstRunCluster may read past the record.
        record[1021] = 0x21;
        record[1022] = 0x01;
        record[1023] = 0x00;
        std::vector<MftRun> table;
        uint16_t offset = 1021;
        QCOMPARE(DecodeRunList(bytesOf(record), 1024, offset, table, false, 8), uint64_t(0));
        QVERIFY(table.empty());
        QCOMPARE(FirstRunCluster(bytesOf(record), 1024, 1021), 0u);
    }

    void appendedListsStartAgain()
    {
        // Each call's first run is "S": an extension record's runs are absolute.
        QByteArray first = runRecord(runBytes({0x11, 0x02, 0x40}));
        QByteArray second = runRecord(runBytes({0x11, 0x03, 0x10}));
        std::vector<MftRun> table;
        uint16_t a = 0x100;
        uint16_t b = 0x100;
        DecodeRunList(bytesOf(first), 1024, a, table, false, 1);
        // The second call appends to the same table. Its run is marked as a first run, so
        // PlaceRuns places it at 0x10 and not at 0x40 + 0x10.
        DecodeRunList(bytesOf(second), 1024, b, table, true, 1);
        const std::vector<RunExtent> placed = PlaceRuns(table, 1);
        QCOMPARE(placed.size(), size_t(2));
        QCOMPARE(placed[1].firstSector, qint64(0x10));
        QCOMPARE(table[1].mark, kFirstRunMark);
    }

    // These rows pass one sector per cluster and describe 16-cluster compression units. A run is
    // split at a unit boundary, and a short run followed by sparse clusters that fill out the unit
    // is a compressed unit.
    void compressedUnits_data()
    {
        QTest::addColumn<QByteArray>("runs");
        // length, offset size, mark, unit mark, sparse mark of each entry
        QTest::addColumn<QList<QList<int>>>("entries");
        QTest::addColumn<quint64>("sectors");
        // 40 clusters and no hole: one plain entry, so no unit is compressed.
        QTest::newRow("stored uncompressed") << runBytes({0x11, 40, 0x30}) << QList<QList<int>>{{40, 1, 'S', 0, 0}}
                                             << quint64(40);
        QTest::newRow("last unit compressed")
            << runBytes({0x11, 21, 0x30, 0x01, 11})
            << QList<QList<int>>{{16, 1, 'S', 0, 0}, {5, 0, 'M', 1, 0}, {11, 0, 'M', 1, 0}} << quint64(32);
        QTest::newRow("filler before a long hole")
            << runBytes({0x11, 10, 0x30, 0x01, 40})
            << QList<QList<int>>{{10, 1, 'S', 1, 0}, {6, 0, 0, 1, 0}, {34, 0, 'M', 0, 1}} << quint64(50);
        // A hole that covers whole units marks nothing as compressed. The 16 stored clusters are a
        // plain unit.
        QTest::newRow("whole unit before a hole") << runBytes({0x11, 16, 0x30, 0x01, 16})
                                                  << QList<QList<int>>{{16, 1, 'S', 0, 0}, {16, 0, 'M', 0, 1}}
                                                  << quint64(32);
    }
    void compressedUnits()
    {
        QFETCH(QByteArray, runs);
        QFETCH(QList<QList<int>>, entries);
        QByteArray record = runRecord(runs);
        std::vector<CompressedRun> table;
        uint16_t offset = 0x100;
        QTEST(quint64(DecodeCompressedRunList(bytesOf(record), 1024, offset, table, false, 1)), "sectors");
        QCOMPARE(qsizetype(table.size()), entries.size());
        for (size_t i = 0; i < table.size(); ++i) {
            const QList<int> &want = entries[qsizetype(i)];
            QCOMPARE(int(table[i].length), want[0]);
            QCOMPARE(int(table[i].offsetSize), want[1]);
            QCOMPARE(int(table[i].mark), want[2]);
            QCOMPARE(int(table[i].unitMark), want[3]);
            QCOMPARE(int(table[i].sparseMark), want[4]);
        }
        // In the "last unit compressed" row, the 5-cluster piece starts 16 clusters after the
        // first piece of the same run.
        if (table.size() == 3 && table[1].offsetSize == 0 && table[1].mark == 'M')
            QCOMPARE(table[1].offset, table[0].offset + 16); // a split entry continues its run
    }

    void residentAttributeLists_data()
    {
        QTest::addColumn<ListEntries>("entries");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<uint32_t>>("records");
        using L = ListEntries;
        // Types 0x80 and 0xA0 are $DATA and $INDEX_ALLOCATION. Their record numbers are returned
        // once each, in list order, and record 0 is included when $DATA is there.
        QTest::newRow("data in two records") << L{{0x10, 0}, {0x30, 0}, {0x80, 0}, {0x80, 40}, {0x80, 41}} << true
                                             << QList<uint32_t>{0, 40, 41};
        // The records holding the allocations are returned. Record 0, which holds $INDEX_ROOT
        // (0x90) and $BITMAP (0xB0), is not.
        QTest::newRow("index root then allocations")
            << L{{0x10, 0}, {0x90, 0}, {0xA0, 50}, {0xA0, 51}, {0xB0, 0}} << true << QList<uint32_t>{50, 51};
        // An index root alone still counts as found, with no extra records.
        QTest::newRow("index root alone") << L{{0x10, 0}, {0x90, 0}, {0xB0, 9}} << true << QList<uint32_t>{};
        // With neither data nor index attributes listed, the result is empty and not merely an
        // empty list.
        QTest::newRow("neither") << L{{0x10, 0}, {0x30, 0}} << false << QList<uint32_t>{};
    }
    void residentAttributeLists()
    {
        QFETCH(ListEntries, entries);
        QByteArray r = RecordBuilder().standardInformation(0).attributeList(entries).finish();
        FixRecord(bytesOf(r), 1024);
        const std::optional<AttributeListAttribute> list = FindAttributeList(bytesOf(r), 1024);
        QVERIFY(list && list->resident);
        const auto records = ResidentListRecords(bytesOf(r), 1024, list->at);
        QTEST(records.has_value(), "found");
        if (records)
            QTEST(QList<uint32_t>(records->begin(), records->end()), "records");
    }

    void attributeListEntryTooShort()
    {
        // An entry of length 0 (or below its fixed fields) ends the list instead of repeating.
        QByteArray r = RecordBuilder().standardInformation(0).attributeList({{0x10, 0}, {0x30, 0}, {0x80, 4}}).finish();
        FixRecord(bytesOf(r), 1024);
        const auto list = FindAttributeList(bytesOf(r), 1024);
        QVERIFY(list);
        // The list is resident, and its content starts 0x18 bytes into the attribute. The entry's
        // length field is at +4.
        const int content = list->at + 0x18;
        PutLe(r, content + 4, 0, 2);
        QVERIFY(!ResidentListRecords(bytesOf(r), 1024, list->at));
        QByteArray cluster(4096, '\0');
        PutLe(cluster, 0, 0x10, 4);
        PutLe(cluster, 4, 0, 2);
        // The same length-0 rule holds for a non-resident list read from a cluster buffer.
        QVERIFY(!ParseAttributeListBuffer(bytesOf(cluster), size_t(cluster.size())));
    }

    void attributeListBuffer()
    {
        QByteArray cluster(4096, '\0');
        int at = 0;
        // Each 0x20-byte entry holds its type at 0, its length at 4 and the record reference at
        // 16. The rest of the cluster stays zero.
        for (auto [type, record] : QList<QPair<int, int>>{{0x10, 0}, {0x30, 0}, {0x80, 0}, {0x80, 70}, {0x90, 71}, {0xB0, 72}, {0x80, 73}}) {
            PutLe(cluster, at, uint64_t(type), 4);
            PutLe(cluster, at + 4, 0x20, 2);
            PutLe(cluster, at + 16, uint64_t(record), 4);
            at += 0x20;
        }
        const auto records = ParseAttributeListBuffer(bytesOf(cluster), size_t(cluster.size()));
        QVERIFY(records);
        // Record 71 is kept because it holds $INDEX_ROOT. Records 72 ($BITMAP) and 73, the $DATA
        // entry that follows the $BITMAP entry, are not returned.
        QCOMPARE(QList<uint32_t>(records->begin(), records->end()), (QList<uint32_t>{0, 70, 71}));
    }

    void indexEntries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        // The $FILE_NAME starts 0x10 bytes into the entry, so its file attributes sit at 0x48 and
        // its name length at 0x50.
        const QByteArray file = IndexEntryBytes(80, 64, "Photo.jpg", 1, 1000, false);
        QTest::newRow("file") << file << int(file.size()) << true << "Photo.jpg" << false;
        const QByteArray folder = IndexEntryBytes(81, 64, "Sub", 3, 0, true);
        QTest::newRow("folder") << folder << int(folder.size()) << true << "Sub" << true;
        QByteArray longer = file;
        longer[0x50] = char(255); // runs past its entry
        QTest::newRow("name past its entry") << longer << int(longer.size()) << true << "" << false;
        QByteArray cut = file;
        // The entry-length field at 8 claims 0x400 bytes, more than the buffer, so the name must
        // be bounded by `limit`. The entry itself is still read.
        PutLe(cut, 8, 0x400, 2); // entry length beyond the buffer: the name stops at the buffer
        cut[0x50] = char(200);
        QTest::newRow("name past the buffer") << cut << int(cut.size()) << true << "" << false;
        // A limit of 0x40 cuts the fixed part, so the entry is not read at all.
        QTest::newRow("fixed part cut") << file << 0x40 << false << "" << false;
        QByteArray extended = file;
        // Only the 0x10000000 bit marks a folder. Extended-attribute and reparse bits, even at
        // high positions, must not count.
        PutLe(extended, 0x48, 0x00000020 | 0x10000 | 0x400, 4); // archive, EA nibble, reparse point
        QTest::newRow("EA and reparse bits are not a folder")
            << extended << int(extended.size()) << true << "Photo.jpg" << false;
    }
    void indexEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, limit);
        IndexEntry e;
        QTEST(ReadIndexEntry(bytesOf(entry), size_t(limit), 0, e), "read");
        QTEST(e.name, "name");
        QTEST((e.attributes & 0x10000000) != 0, "folder");
    }

    void bootSectors_data()
    {
        QTest::addColumn<QByteArray>("sector");
        QTest::addColumn<bool>("ntfs");
        QTest::addColumn<bool>("clusterSize");
        QTest::addColumn<bool>("walked"); // of 512-byte sectors
        // Bytes per sector are at 11, sectors per cluster at 13, the total sector count at 40, the
        // MFT cluster at 48, and the 0x55 0xAA end mark at 510.
        QByteArray boot(512, '\0');
        boot.replace(3, 8, "NTFS    ");
        PutLe(boot, 11, 512, 2);
        boot[13] = 8;
        PutLe(boot, 40, 16383, 8);
        PutLe(boot, 48, 4, 8);
        boot[510] = char(0x55);
        boot[511] = char(0xAA);
        QTest::newRow("good") << boot << true << true << true;
        QByteArray f4 = boot;
        f4[13] = char(0xF4);
        // The record still parses as NTFS, but IsClusterSize rejects the raw byte 0xF4 as a
        // cluster size.
        QTest::newRow("encoded cluster size") << f4 << true << false << true;
        // Any sector size other than 512, including 0, still parses as NTFS but is not accepted
        // for walking.
        for (const int size : {0, 256, 1024, 2048, 4096}) {
            QByteArray other = boot;
            PutLe(other, 11, uint64_t(size), 2);
            QTest::newRow(qPrintable(QStringLiteral("%1-byte sectors").arg(size))) << other << true << true << false;
        }
        QByteArray noMark = boot;
        noMark[510] = 0;
        QTest::newRow("no end mark") << noMark << false << false << false;
        QByteArray fat = boot;
        // Overwriting the start of the OEM name "NTFS    " at 3 makes the parse fail.
        fat.replace(3, 4, "MSDO");
        QTest::newRow("not NTFS") << fat << false << false << false;
        QTest::newRow("short") << boot.left(511) << false << false << false;
    }
    void bootSectors()
    {
        QFETCH(QByteArray, sector);
        const auto boot = ParseBootSector(bytesOf(sector), size_t(sector.size()));
        QTEST(boot.has_value(), "ntfs");
        // The later checks short-circuit when the parse fails, so they never use an empty
        // optional.
        QTEST(boot.has_value() && IsClusterSize(boot->sectorsPerCluster), "clusterSize");
        QTEST(boot.has_value() && HasWalkedSectorSize(*boot), "walked");
    }
};

// Runs the tests under QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestNtfsRecord)
#include "tst_ntfsrecord.moc"
