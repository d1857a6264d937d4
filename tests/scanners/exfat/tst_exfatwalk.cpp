// The exFAT walk and carving: what reaches the results, in which order, under which parent;
// deleted entry sets, folders with and without a FAT chain, lost folders, carving of free
// clusters, the sector scan without a boot sector, damaged directories, and folders kept in one run
// whose size runs over the rest of the volume.

#include "ExFatTestKit.h"

#include "common/RawScanHelpers.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "scanners/exfat/CexFAT.h"

#include <QHash>
#include <QSignalSpy>
#include <QtTest>

using Event = RecordingResults::Event;

namespace {

struct Row
{
    QString name;
    QString parent; // "" for the root (id 0)
    bool folder;
    bool deleted;
};

// Offset of the file entry whose name starts with `name` (UTF-16 in its first name entry).
qsizetype entryOf(const QByteArray &image, const QString &name)
{
    const QByteArray key(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    for (qsizetype at = image.indexOf(key); at >= 0; at = image.indexOf(key, at + 1)) {
        if (at % 32 == 2 && at >= 66)
            return at - 66; // file entry, stream extension, then this name entry
    }
    return -1;
}

// An entry set of a live file or folder kept in one run (file, stream and name entries) at `at`.
void PutEntrySet(QByteArray &image, qsizetype at, const QString &name, bool folder, uint32_t first,
                 uint64_t size)
{
    image.replace(at, 96, QByteArray(96, '\0'));
    PutLE(image, at, 0x85, 1);
    PutLE(image, at + 1, 2, 1);
    PutLE(image, at + 4, folder ? 0x10 : 0x20, 2);
    PutLE(image, at + 32, 0xC0, 1);
    PutLE(image, at + 33, 0x03, 1); // allocation possible, no FAT chain
    PutLE(image, at + 35, uint64_t(name.size()), 1);
    PutLE(image, at + 40, size, 8);
    PutLE(image, at + 52, first, 4);
    PutLE(image, at + 56, size, 8);
    PutLE(image, at + 64, 0xC1, 1);
    for (qsizetype i = 0; i < name.size() && i < 15; ++i)
        PutLE(image, at + 66 + 2 * i, name[i].unicode(), 2);
}

QList<Event> walked(const ResultsFixture &fixture)
{
    QList<Event> out;
    for (const Event &e : fixture.entries()) {
        if (e.kind == 1)
            out << e;
    }
    return out;
}

} // namespace

class TestExFatWalk : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ForgetVolume();
        theApp.g_bStop = 0;
    }

    // The whole insertion list of the fixture's walk: root entry first (id 0 under -1, code 3),
    // folders outermost first and only above a kept file, deleted sets, the folder without a FAT
    // chain, lost folders with a stand-in for a parent that was never shown; then the carving.
    void insertionList()
    {
        ServeVolume(ExFatFixture("small.img.qz"));
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);

        QVERIFY(fixture.results.events.size() > 1);
        QCOMPARE(fixture.results.events.first().call, RecordingResults::Call::CreateRootEntry);
        QCOMPARE(fixture.results.events.first().fsCode, 3);
        QCOMPARE(fixture.results.count(RecordingResults::Call::CreateRootEntry), 1);

        const QList<Row> expected = {
            {"sunset.jpg", "", false, false},
            {"DCIM", "", true, false},
            {"beach.jpg", "DCIM", false, false},
            {"tone.mp3", "DCIM", false, false},
            {"deleted.jpg", "", false, true},
            {"split.jpg", "", false, false},
            {"spacer.mp3", "", false, false},
            // The lost-folder pass, in the order the folders were met.
            {"GONE", "", true, true},
            {"shell.png", "GONE", false, true},
            {"Root *", "", true, true},
            {"OLD", "Root *", true, true},
            {"old.jpg", "OLD", false, true},
            {"INNER", "GONE", true, true},
            {"lost.jpg", "INNER", false, true},
        };
        const QList<Event> entries = walked(fixture);
        QStringList names;
        for (const Event &e : entries)
            names << e.name;
        QCOMPARE(entries.size(), expected.size());
        QHash<QString, uint64_t> idOf;
        QSet<uint64_t> ids;
        for (int i = 0; i < expected.size(); ++i) {
            const Row &row = expected[i];
            const Event &e = entries[i];
            QString name = e.name;
            if (row.name == "Root *") {
                QVERIFY2(name == "Root " + QString::number(e.record.nId), qPrintable(name));
                name = row.name;
            } else {
                QVERIFY2(name == row.name, qPrintable(names.join(", ")));
            }
            QCOMPARE(e.fsCode, 3);
            QCOMPARE(bool(e.record.bAttributes & FatAttribute::Folder), row.folder);
            QCOMPARE(bool(e.record.bDeleted), row.deleted);
            QCOMPARE(e.record.nParentId, row.parent.isEmpty() ? uint64_t(0) : idOf.value(row.parent));
            QVERIFY(e.record.nId > 5);
            QVERIFY2(!ids.contains(e.record.nId), qPrintable(name));
            ids.insert(e.record.nId);
            idOf.insert(name, e.record.nId);
        }
        QCOMPARE(entries.first().record.nId, uint64_t(6)); // root cluster 5, + 1
        QCOMPARE(entries.first().record.nSize, uint64_t(FatFixture("sunset.jpg").size()));
        QVERIFY(entries.first().record.dwModifyDate != 0 && entries.first().record.dwCreateDate != 0);
        QCOMPARE(theApp.g_bLostFolderPass.load(), uint8_t(0));
        // Deleted files read back whole from their (now free) clusters.
        QCOMPARE(ReadBackExFat(scanner, fixture.entry("deleted.jpg").record), FatFixture("sunset.jpg"));
        QCOMPARE(ReadBackExFat(scanner, fixture.entry("lost.jpg").record), FatFixture("beach.jpg"));
    }

    // The progress of the walk's hand-over: the first kept file makes the root entry (no status
    // message of its own), the folder waiting above a kept file goes first, and a kept file does
    // not step the bar (its directory cluster does, once walked).
    void handOverProgress()
    {
        ServeVolume(ExFatFixture("small.img.qz"));
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ProgressLog progress(scanner, fixture.results);
        ScanExFat(scanner, 0, 16384);
        const QStringList expected{
            "max 100000@0",
            "value 1@0",
            "status@2",
            "info 2 Entries Found@2", // root, sunset.jpg
            "step@3",
            "status@3",
            "info 3 Entries Found@3", // DCIM
            "status@4",
            "info 4 Entries Found@4", // DCIM/beach.jpg
        };
        QCOMPARE(progress.walk().mid(0, expected.size()), expected);
    }

    // Free clusters from 4 on are carved: the deleted photos come again below "Raw Files" under
    // the exFAT root; clusters in use are not looked at.
    void carvingOfFreeClusters()
    {
        ServeVolume(ExFatFixture("small.img.qz"));
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        QSignalSpy texts(&scanner,
                         qOverload<const QString &, const QString &, const QString &>(&CexFAT::ProcessInfo));
        ScanExFat(scanner, 0, 16384);

        QList<Event> carved;
        for (const Event &e : fixture.entries()) {
            if (e.kind == 2)
                carved << e;
        }
        QVERIFY(carved.size() >= 4);
        QCOMPARE(carved[0].name, QStringLiteral("Raw Files"));
        QCOMPARE(carved[0].record.nParentId, uint64_t(0));
        QCOMPARE(carved[0].fsCode, 3);
        QCOMPARE(carved[1].name, QStringLiteral("JPEG"));
        QCOMPARE(carved[1].record.nParentId, carved[0].record.nId);

        const DosDir deleted = fixture.entry("deleted.jpg").record;
        const DosDir lost = fixture.entry("lost.jpg").record;
        QSet<uint64_t> starts;
        for (const Event &e : carved) {
            if (e.record.bAttributes & FatAttribute::Folder)
                continue;
            starts.insert(e.record.nStart);
            QVERIFY(e.record.nStart >= 4);
            QCOMPARE(scanner.ClusterMapByte(e.record.nStart), uint8_t(0));
            if (e.record.nStart == deleted.nStart) {
                QVERIFY(e.name.endsWith(".JPEG"));
                QCOMPARE(e.record.nSize, deleted.nSize);
                QCOMPARE(ReadBackExFat(scanner, e.record), FatFixture("sunset.jpg"));
            }
        }
        QVERIFY(starts.contains(deleted.nStart));
        QVERIFY(starts.contains(lost.nStart));
        QVERIFY(!starts.contains(fixture.entry("sunset.jpg").record.nStart));
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first().at(0).toString(), QStringLiteral("Reading Cluster 4 of 1536"));
    }

    // A type a user added grows over the free clusters that follow up to its stored size (whole
    // clusters), and ends early where another signature begins; clusters in use are passed over.
    void userTypeGrowsOverFreeClusters_data()
    {
        QTest::addColumn<int>("sizeKb");
        QTest::addColumn<int>("jpegAt"); // cluster after the hit holding a JPEG start; 0 for none
        QTest::addColumn<int>("inUse");  // cluster after the hit marked in use in the bitmap; 0 for none
        QTest::addColumn<int>("clusters");
        QTest::newRow("stored size, rounded up") << 10 << 0 << 0 << 3;
        QTest::newRow("ends before a signature") << 40 << 2 << 0 << 2;
        QTest::newRow("a used cluster is passed over") << 10 << 1 << 1 << 3;
        QTest::newRow("at most one cluster") << 1 << 0 << 0 << 1;
    }
    void userTypeGrowsOverFreeClusters()
    {
        QFETCH(int, sizeKb);
        QFETCH(int, jpegAt);
        QFETCH(int, inUse);
        QFETCH(int, clusters);
        QByteArray image = ExFatFixture("small.img.qz");
        const ExFatGeometry g = GeometryOf(image);
        const uint64_t hit = 1000;
        QByteArray user(512, 'u');
        user.replace(0, 8, "QVXDATA!");
        image.replace(g.clusterOffset(hit), 512, user);
        if (jpegAt)
            image.replace(g.clusterOffset(hit + uint64_t(jpegAt)), 3, QByteArray("\xFF\xD8\xFF", 3));
        if (inUse) {
            const qsizetype byte = g.clusterOffset(2) + qsizetype((hit + uint64_t(inUse) - 2) / 8);
            image[byte] = char(uint8_t(image[byte]) | (1 << ((hit + uint64_t(inUse) - 2) % 8)));
        }
        ServeVolume(image);
        TestSignatures signatures({{"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg},
                                   {"QVX", 0, QByteArray("QVXDATA!"), kFirstUserFormatId, uint32_t(sizeKb)}});
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        bool found = false;
        for (const Event &e : fixture.entries()) {
            if (e.kind == 2 && e.record.nStart == hit) {
                found = true;
                QCOMPARE(e.name, QStringLiteral("1000.QVX"));
                QCOMPARE(e.record.nSize, uint64_t(clusters) * 4096);
            }
        }
        QVERIFY(found);
    }

    // With the scan flag set the lost-folder pass is left out.
    void scanFlagSkipsLostFolders()
    {
        ServeVolume(ExFatFixture("small.img.qz"));
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384, 1);
        QCOMPARE(fixture.countNamed("GONE"), 0);
        QCOMPARE(fixture.countNamed("deleted.jpg"), 1);
        QCOMPARE(walked(fixture).size(), 7);
    }

    // Neither boot sector holds: every sector of the range is matched; a found file's sector is its
    // own cluster number for the helpers.
    void sectorScanWithoutBootSector()
    {
        QByteArray image = ExFatFixture("small.img.qz");
        image.replace(0, 512, QByteArray(512, '\0'));
        image.replace(12 * 512, 512, QByteArray(512, '\0'));
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        QSignalSpy texts(&scanner, qOverload<const QString &>(&CexFAT::ProcessInfo));
        ScanExFat(scanner, 0, 16384);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(1));
        QCOMPARE(scanner.m_nFatState, uint8_t(2));
        QCOMPARE(fixture.results.events.first().fsCode, 3);
        const QList<Event> entries = fixture.entries();
        QVERIFY(entries.size() >= 3);
        QCOMPARE(entries[0].name, QStringLiteral("Raw Files"));
        QCOMPARE(entries[0].record.nId, uint64_t(2));
        const ExFatGeometry g = GeometryOf(ExFatFixture("small.img.qz"));
        const uint64_t sunsetSector = g.heapSector + (6 - 2) * g.sectorsPerCluster;
        bool found = false;
        for (const Event &e : entries) {
            if (e.record.nStart == sunsetSector) {
                found = true;
                QCOMPARE(ReadBackExFat(scanner, e.record), FatFixture("sunset.jpg"));
            }
        }
        QVERIFY(found);
        QCOMPARE(texts.first().at(0).toString(), QStringLiteral("Reading Sector 0 of 16384"));
    }

    // Damaged directories: a folder whose first cluster is the root, an entry set whose secondary
    // count runs past the cluster, a name holding a slash, a folder stream with name length 0.
    void damagedDirectories_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("at"); // byte of the entry set to change
        QTest::addColumn<qulonglong>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("gone");  // no longer in the results
        QTest::addColumn<QString>("shown"); // in the results
        QTest::newRow("folder pointing at the root") << "DCIM" << 32 + 20 << 5ull << 4 << "beach.jpg"
                                                     << "sunset.jpg";
        QTest::newRow("folder set without name entries") << "DCIM" << 1 << 1ull << 1 << ""
                                                         << "beach.jpg";
        QTest::newRow("secondary count 255") << "spacer.mp3" << 1 << 255ull << 1 << ""
                                             << "spacer.mp3";
        QTest::newRow("slash in a name") << "split.jpg" << 64 + 2 + 2 << qulonglong(u'/') << 2 << "split.jpg"
                                         << "s/lit.jpg";
        QTest::newRow("name length 0 in a folder") << "beach.jpg" << 32 + 3 << 0ull << 1 << "beach.jpg"
                                                   << "tone.mp3";
    }
    void damagedDirectories()
    {
        QFETCH(QString, entry);
        QFETCH(int, at);
        QFETCH(qulonglong, value);
        QFETCH(int, width);
        QFETCH(QString, gone);
        QFETCH(QString, shown);
        QByteArray image = ExFatFixture("small.img.qz");
        const qsizetype set = entryOf(image, entry);
        QVERIFY(set > 0);
        PutLE(image, set + at, value, width);
        ServeVolume(image);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, 16384);
        if (!gone.isEmpty())
            QCOMPARE(fixture.countNamed(gone), 0);
        QCOMPARE(fixture.countNamed(shown), 1);
    }

    // Folders kept in one run whose size (256 MiB, the most a folder holds) runs past their own
    // clusters to the volume's end: nested in one another, or side by side inside one such folder.
    // The walk reads each directory cluster once, in large requests, not the rest of the volume again
    // a sector at a time for every folder; the file in the innermost folder is listed once, under it.
    void oneRunFoldersToTheVolumesEnd_data()
    {
        QTest::addColumn<int>("nested");
        QTest::addColumn<int>("sideBySide"); // inside the innermost nested folder
        QTest::newRow("16 nested") << 16 << 0;
        QTest::newRow("16 side by side") << 1 << 16;
    }
    void oneRunFoldersToTheVolumesEnd()
    {
        QFETCH(int, nested);
        QFETCH(int, sideBySide);
        // 4096 clusters of one sector: the bitmap, the up-case table and the root folder lie in
        // clusters 2 to 15, beach.jpg in 16 and 17; the rest is free.
        QByteArray image = ExFatFixture("clusters512.img.qz");
        const ExFatGeometry g = GeometryOf(image);
        const qsizetype root = g.clusterOffset(g.rootCluster);
        qsizetype slot = root;
        while (image[slot] != 0)
            slot += 32;
        constexpr uint32_t kFirst = 1000;
        constexpr uint64_t kLargest = uint64_t(256) << 20;
        const auto name = [](int n) { return QStringLiteral("F%1").arg(n); };
        // Folder n (from 1) begins in cluster kFirst + n - 1; its set lies in the one before's first.
        for (int n = 1; n <= nested; ++n)
            PutEntrySet(image, n == 1 ? slot : g.clusterOffset(kFirst + n - 2), name(n), true, kFirst + n - 1,
                        kLargest);
        // Side by side: five sets a cluster from the innermost folder's first cluster on, the folders
        // themselves further on.
        const uint32_t inner = kFirst + uint32_t(nested) - 1;
        const uint32_t sideFirst = inner + 10;
        for (int n = 0; n < sideBySide; ++n)
            PutEntrySet(image, g.clusterOffset(inner + uint32_t(n / 5)) + (n % 5) * 96,
                        QStringLiteral("S%1").arg(n), true, sideFirst + uint32_t(n), kLargest);
        const uint32_t home = sideBySide ? sideFirst + uint32_t(sideBySide) - 1 : inner;
        PutEntrySet(image, g.clusterOffset(home), QStringLiteral("deep.jpg"), false, 3000, 512);
        image.replace(g.clusterOffset(3000), 4, QByteArray("\xFF\xD8\xFF\xE0", 4));

        DeviceSlot device;
        const auto counted =
            std::make_shared<FlakySource>(image, std::vector<std::pair<uint64_t, uint64_t>>{});
        device.source = counted;
        DeviceTable::instance().setVolume(kTestDrive, device);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        ScanExFat(scanner, 0, uint64_t(image.size()) / 512, 1);

        const QList<Event> entries = walked(fixture);
        QHash<QString, int> seen;
        QHash<QString, uint64_t> idOf;
        for (const Event &e : entries) {
            ++seen[e.name];
            idOf.insert(e.name, e.record.nId);
        }
        QCOMPARE(seen.value(QStringLiteral("deep.jpg")), 1);
        for (int n = 1; n <= nested; ++n)
            QCOMPARE(seen.value(name(n)), 1);
        if (!sideBySide)
            QCOMPARE(fixture.entry(QStringLiteral("deep.jpg")).record.nParentId, idOf.value(name(nested)));
        // One folder read a sector at a time would cost more reads than the volume has clusters.
        QVERIFY2(counted->readCount() < g.clusterCount / 16,
                 qPrintable(QString::number(counted->readCount())));
    }

    // A stop raised during the walk ends it and the carving.
    void stopEndsTheScan()
    {
        ServeVolume(ExFatFixture("small.img.qz"));
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CexFAT scanner;
        QObject::connect(&scanner, &CexFAT::SetStatusMsg, &scanner, [] { theApp.g_bStop = 1; });
        ScanExFat(scanner, 0, 16384);
        QCOMPARE(fixture.entries().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestExFatWalk)
#include "tst_exfatwalk.moc"
