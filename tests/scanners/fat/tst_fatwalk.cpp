// The FAT directory walk: what reaches the results, in which order, under which parent; deleted
// files and folders, lost folders, long names, and damaged directories.

#include "FatTestKit.h"

#include "common/AppState.h"

#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"
#include "scanners/fat/CDosPartition.h"

#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

using Event = RecordingResults::Event;

namespace {

uint32_t entryCluster(const QByteArray &b, qsizetype at)
{
    const auto u = [&](qsizetype i) { return uint32_t(uint8_t(b[at + i])); };
    return u(26) | (u(27) << 8) | (u(20) << 16) | (u(21) << 24);
}

} // namespace

class TestFatWalk : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ForgetVolume();
        ResetAppState();
    }

    // The whole insertion list of a walk: root first, folders outermost first and once, long and
    // deleted names, lost folders (with a stand-in for a parent that was never shown), and no
    // folder that holds only unselected files.
    void insertionList()
    {
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        const QByteArray jpg = FatFixture("sunset.jpg");
        QVERIFY(image.mkdir("/A") && image.mkdir("/A/B") && image.mkdir("/A/B/C"));
        QVERIFY(image.put("/A/B/C/P1.JPG", jpg) && image.put("/A/B/C/P2.JPG", FatFixture("beach.jpg")));
        QVERIFY(image.mkdir("/DOCS") && image.put("/DOCS/README.TXT", "plain text"));
        QVERIFY(image.put("/Holiday photo from the beach.jpeg", jpg));
        QVERIFY(image.put("/DEL.JPG", jpg));
        QVERIFY(image.mkdir("/GONE") && image.mkdir("/GONE/INNER") && image.put("/GONE/INNER/LOST.JPG", jpg));
        QVERIFY(image.mkdir("/OLD") && image.put("/OLD/KEEP.JPG", jpg));
        // Written last, so that the deletions below leave deleted entries rather than end marks.
        QVERIFY(image.put("/X.TXT", "not a photo"));
        QVERIFY(image.del("/DEL.JPG") && image.deltree("/GONE") && image.deltree("/OLD"));
        ServeVolume(image.bytes());
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);

        QVERIFY(fixture.results.events.size() > 1);
        QCOMPARE(fixture.results.events.first().call, RecordingResults::Call::CreateRootEntry);
        QCOMPARE(fixture.results.events.at(1).record.nId, uint64_t(2));
        QCOMPARE(fixture.results.events.first().fsCode, 1);
        QCOMPARE(fixture.results.count(RecordingResults::Call::CreateRootEntry), 1);

        struct Row
        {
            QString name;
            QString parent; // "" for the root (id 1)
            bool folder;
            bool deleted;
        };
        const QList<Row> expected = {
            {"A", "", true, false},           {"B", "A", true, false},
            {"C", "B", true, false},          {"P1.JPG", "C", false, false},
            {"P2.JPG", "C", false, false},    {"Holiday photo from the beach.jpeg", "", false, false},
            {"XEL.JPG", "", false, true},     {"XLD", "", true, true},
            {"XEEP.JPG", "XLD", false, true}, {"Root *", "", true, true},
            {"XNNER", "Root *", true, true},  {"XOST.JPG", "XNNER", false, true},
        };
        // Only the walk inserts here: the deleted files' clusters are not carved again.
        const QList<Event> entries = fixture.entries();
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
                QCOMPARE(name, row.name);
            }
            QCOMPARE(e.fsCode, 1);
            QCOMPARE(e.kind, 1);
            QCOMPARE(bool(e.record.bAttributes & FatAttribute::Folder), row.folder);
            QCOMPARE(bool(e.record.bDeleted), row.deleted);
            QCOMPARE(e.record.nParentId, row.parent.isEmpty() ? uint64_t(1) : idOf.value(row.parent));
            QVERIFY(e.record.nId >= 2);
            QVERIFY2(!ids.contains(e.record.nId), qPrintable(name));
            ids.insert(e.record.nId);
            idOf.insert(name, e.record.nId);
            if (!row.folder)
                QCOMPARE(e.record.nSize,
                         uint64_t(name == "P2.JPG" ? FatFixture("beach.jpg").size() : jpg.size()));
        }
        QCOMPARE(theApp.g_nFilesFound.load(), 6u);
        QCOMPARE(theApp.g_nFoldersFound.load(),
                 6u); // root, A, B, C, XLD, XNNER (the stand-in is not counted)
        QCOMPARE(theApp.g_bLostFolderPass.load(), uint8_t(0));
        // The deleted file still reads back whole.
        QCOMPARE(ReadBack(scanner, fixture.entry("XEL.JPG").record, true), jpg);
    }

    void slashInAShortNameBecomesAHyphen()
    {
        FatImage image({"-F", "12"}, 1440);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/SUB") && image.put("/SUB/AQB.JPG", FatFixture("beach.jpg")));
        QByteArray bytes = image.bytes();
        const qsizetype at = FatImage::findEntry(bytes, "AQB     JPG", false);
        QVERIFY(at > 0);
        bytes[at + 1] = '/';
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 2880);
        QCOMPARE(fixture.countNamed("A-B.JPG"), 1);
    }

    // Byte 12 of a short-name entry: 0x08 shows the base in lower case, 0x10 the extension, as
    // Windows and Linux write an all-lower-case 8.3 name. Only A-Z change; a long name is shown as
    // it is stored, whatever its short entry says.
    void shortNameCaseFlags_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QByteArray>("shortName"); // the entry whose byte 12 is set
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("listed"); // the file's name in the results
        QTest::addColumn<QString>("folder"); // its folder's, when it has one

        QTest::newRow("no flags") << "/PHOTO.JPG" << false << QByteArray("PHOTO   JPG") << 0x00 << "PHOTO.JPG"
                                  << "";
        QTest::newRow("base") << "/PHOTO.JPG" << false << QByteArray("PHOTO   JPG") << 0x08 << "photo.JPG"
                              << "";
        QTest::newRow("extension") << "/PHOTO.JPG" << false << QByteArray("PHOTO   JPG") << 0x10
                                   << "PHOTO.jpg"
                                   << "";
        QTest::newRow("both") << "/PHOTO.JPG" << false << QByteArray("PHOTO   JPG") << 0x18 << "photo.jpg"
                              << "";
        QTest::newRow("other bits") << "/PHOTO.JPG" << false << QByteArray("PHOTO   JPG") << 0xE7
                                    << "PHOTO.JPG"
                                    << "";
        QTest::newRow("digits and signs")
            << "/IMG_0001.JPG" << false << QByteArray("IMG_0001JPG") << 0x18 << "img_0001.jpg"
            << "";
        QTest::newRow("deleted") << "/PHOTO.JPG" << true << QByteArray("PHOTO   JPG") << 0x18 << "Xhoto.jpg"
                                 << "";
        QTest::newRow("folder") << "/DCIM/PHOTO.JPG" << false << QByteArray("DCIM       ") << 0x08
                                << "PHOTO.JPG"
                                << "dcim";
        QTest::newRow("long name") << "/Beach Day.JPG" << false << QByteArray("BEACHD~1JPG") << 0x18
                                   << "Beach Day.JPG"
                                   << "";
    }
    void shortNameCaseFlags()
    {
        QFETCH(QString, path);
        QFETCH(bool, deleted);
        QFETCH(QByteArray, shortName);
        QFETCH(int, flags);
        QFETCH(QString, listed);
        QFETCH(QString, folder);

        FatImage image({"-F", "16", "-s", "1"}, 8192);
        QVERIFY(image.isValid());
        if (!folder.isEmpty())
            QVERIFY(image.mkdir(path.section(u'/', 0, -2)));
        QVERIFY(image.put(path, FatFixture("beach.jpg")));
        if (deleted)
            QVERIFY(image.del(path));
        QByteArray bytes = image.bytes();
        const qsizetype at = FatImage::findEntry(bytes, shortName, deleted);
        QVERIFY(at > 0);
        bytes[at + 12] = char(flags);
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 16384);
        QCOMPARE(fixture.countNamed(listed), 1);
        if (!folder.isEmpty())
            QCOMPARE(fixture.entry(listed).record.nParentId, fixture.entry(folder).record.nId);
    }

    // A deleted FAT32 file whose high cluster word was cleared, as Windows does on deletion.
    void deletedFileWithClearedHighWord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("shortName");
        QTest::addColumn<bool>("searched");
        QTest::newRow("JPEG: the candidate starting FF D8 is taken")
            << "PIC.JPG" << QByteArray("PIC     JPG") << true;
        QTest::newRow("MPG: no test passes, the stored cluster stays")
            << "PIC.MPG" << QByteArray("PIC     MPG") << false;
    }
    void deletedFileWithClearedHighWord()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, shortName);
        QFETCH(bool, searched);
        FatImage image({"-F", "32", "-s", "1"}, 65536);
        QVERIFY(image.isValid());
        // Push the file beyond cluster 65535 with a large unselected file.
        QVERIFY(image.put("/FILLER.BIN", QByteArray(34 << 20, 'f')));
        const QByteArray jpg = FatFixture("sunset.jpg");
        QByteArray content = name.endsWith("MPG") ? QByteArray("\0\0\1\xBA", 4) + jpg.mid(4) : jpg;
        QVERIFY(image.put("/" + name, content) && image.del("/" + name));
        QByteArray bytes = image.bytes();
        const qsizetype at = FatImage::findEntry(bytes, shortName, true);
        QVERIFY(at > 0);
        const uint32_t real = entryCluster(bytes, at);
        QVERIFY(real > 0xFFFF);
        Put16(bytes, at + 20, 0);
        ServeVolume(bytes);
        QList<SignatureRow> rows = StandardRows();
        rows.append({"MPEG, MPG", 0, QByteArray("\0\0\1\xBA", 4), kFirstUserFormatId + 90});
        TestSignatures signatures(rows);
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 131072);
        const Event found = fixture.entry("X" + name.mid(1));
        QCOMPARE(found.record.bDeleted, uint8_t(1));
        QCOMPARE(found.record.nStart, uint64_t(searched ? real : (real & 0xFFFF)));
        if (searched)
            QCOMPARE(ReadBack(scanner, found.record, true), content);
    }

    // A long name whose parts begin in the folder's previous cluster (one 512-byte cluster holds
    // 16 entries: ".", "..", 12 short names, then the first two parts of the long name).
    void longNameAcrossClusters_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("live") << false;
        QTest::newRow("deleted") << true;
    }
    void longNameAcrossClusters()
    {
        QFETCH(bool, deleted);
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/LFN"));
        for (int i = 0; i < 12; ++i)
            QVERIFY(image.put(QString("/LFN/T%1.TXT").arg(i, 2, 10, QChar('0')), "text"));
        const QString name = "a rather long picture name.jpg"; // 30 units: three parts
        QVERIFY(image.put("/LFN/" + name, FatFixture("beach.jpg")));
        QVERIFY(image.put("/LFN/AFTER.TXT", "x"));
        if (deleted)
            QVERIFY(image.del("/LFN/" + name));
        ServeVolume(image.bytes());
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);
        QCOMPARE(fixture.countNamed(name), 1);
        QCOMPARE(bool(fixture.entry(name).record.bDeleted), deleted);
    }

    // Files after clusters of unselected files are still found.
    void laterClustersOfAFolderAreRead()
    {
        FatImage image({"-F", "16", "-s", "1"}, 16384);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/LIST"));
        for (int i = 0; i < 40; ++i)
            QVERIFY(image.put(QString("/LIST/T%1.TXT").arg(i, 2, 10, QChar('0')), "text"));
        QVERIFY(image.put("/LIST/LAST.JPG", FatFixture("beach.jpg")));
        ServeVolume(image.bytes());
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, 32768);
        QCOMPARE(fixture.countNamed("LAST.JPG"), 1);
        QCOMPARE(fixture.entry("LAST.JPG").record.nParentId, fixture.entry("LIST").record.nId);
    }

    // Damaged links: a folder entry pointing back at its ancestor, a folder chain looping onto
    // itself, and a FAT32 root chain that runs into a subfolder. The walk ends and lists each
    // file once.
    void damagedLinksEnd_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("subfolder points at its parent") << "ancestor";
        QTest::newRow("folder chain loops") << "chainloop";
        QTest::newRow("FAT32 root chain runs into a subfolder") << "rootchain";
    }
    void damagedLinksEnd()
    {
        QFETCH(QString, damage);
        const bool fat32 = damage == "rootchain";
        FatImage image(fat32 ? QStringList{"-F", "32", "-s", "1"} : QStringList{"-F", "16", "-s", "1"},
                       fat32 ? 65536 : 16384);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/A") && image.mkdir("/A/B"));
        QVERIFY(image.put("/A/PIC.JPG", FatFixture("beach.jpg")));
        QVERIFY(image.put("/A/B/IN.JPG", FatFixture("beach.jpg")));
        QByteArray bytes = image.bytes();
        const qsizetype a = FatImage::findEntry(bytes, "A          ", false);
        const qsizetype b = FatImage::findEntry(bytes, "B          ", false);
        QVERIFY(a > 0 && b > 0);
        const uint32_t aCluster = entryCluster(bytes, a);
        const int fat = fat32 ? 32 * 512 : 512;
        if (damage == "ancestor") {
            Put16(bytes, b + 26, uint16_t(aCluster));
        } else if (damage == "chainloop") {
            Put16(bytes, fat + 2 * qsizetype(aCluster), uint16_t(aCluster));
            Put16(bytes, fat + 127 * 512 + 2 * qsizetype(aCluster), uint16_t(aCluster));
        } else {
            // Root cluster 2 continues into A's first cluster in both copies.
            const qsizetype spf = qsizetype(uint8_t(bytes[36])) | (qsizetype(uint8_t(bytes[37])) << 8);
            for (qsizetype copy : {qsizetype(fat), qsizetype(fat) + spf * 512}) {
                Put16(bytes, copy + 8, uint16_t(aCluster));
                Put16(bytes, copy + 10, 0);
            }
        }
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, fat32 ? 131072 : 32768);
        QCOMPARE(fixture.countNamed("PIC.JPG"), 1);
        QCOMPARE(fixture.countNamed("A"), 1);
        QCOMPARE(fixture.entry("PIC.JPG").record.nParentId, fixture.entry("A").record.nId);
        QCOMPARE(fixture.countNamed("IN.JPG"), damage == "ancestor" ? 0 : 1);
    }

    // Every file of a selected type written and then deleted (no later writes) is found, and its
    // bytes read back through the cluster helpers equal what was written.
    void everyDeletedFileReadsBack_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::newRow("FAT32") << QStringList{"-F", "32", "-s", "1"} << 65536;
        QTest::newRow("FAT16, 4 sectors a cluster") << QStringList{"-F", "16", "-s", "4"} << 32768;
        QTest::newRow("FAT12") << QStringList{"-F", "12"} << 1440;
    }
    void everyDeletedFileReadsBack()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        const QList<QPair<QString, QByteArray>> files = {
            {"/holiday sunset.jpg", FatFixture("sunset.jpg")},
            {"/beach walk.jpg", FatFixture("beach.jpg")},
            {"/shell photo.png", FatFixture("shell.png")},
            {"/trip/day one/tone clip.mp3", FatFixture("tone.mp3")},
            {"/trip/day one/chirp sound.wav", FatFixture("chirp.wav")},
            {"/trip/large picture.jpeg", SyntheticJpeg(300000, 1)},
            {"/trip/day one/sea view.jpg", SyntheticJpeg(4097, 2)},
        };
        QVERIFY(image.mkdir("/trip") && image.mkdir("/trip/day one"));
        for (const auto &f : files)
            QVERIFY2(!f.second.isEmpty() && image.put(f.first, f.second), qPrintable(f.first));
        // Later entries keep the deleted ones from becoming the end of their folders.
        for (const QString &folder : {QString(), QString("/trip"), QString("/trip/day one")})
            QVERIFY(image.put(folder + "/LAST.TXT", "x"));
        for (const auto &f : files)
            QVERIFY(image.del(f.first));
        ServeVolume(image.bytes());
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, uint64_t(kib) * 2);
        for (const auto &f : files) {
            const QString name = f.first.section('/', -1);
            QCOMPARE(fixture.countNamed(name), 1);
            const Event e = fixture.entry(name);
            QCOMPARE(e.record.bDeleted, uint8_t(1));
            QCOMPARE(e.record.nSize, uint64_t(f.second.size()));
            QVERIFY2(ReadBack(scanner, e.record, true) == f.second, qPrintable(name));
        }
    }

    // Damaged metadata: random bytes written over the FATs, the root and the first directory
    // clusters. The scan must end, and every entry it hands over must name a parent it handed over
    // before (or the root).
    void randomDamageEndsCleanly_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kib");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 6; ++seed) {
            QTest::newRow(qPrintable(QString("FAT16, seed %1").arg(seed)))
                << QStringList{"-F", "16", "-s", "1"} << 16384 << seed;
            QTest::newRow(qPrintable(QString("FAT32, seed %1").arg(seed)))
                << QStringList{"-F", "32", "-s", "1"} << 65536 << seed;
        }
    }
    void randomDamageEndsCleanly()
    {
        QFETCH(QStringList, options);
        QFETCH(int, kib);
        QFETCH(quint32, seed);
        FatImage image(options, kib);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/A") && image.mkdir("/A/B") && image.mkdir("/C"));
        for (int i = 0; i < 12; ++i) {
            const QString folder = i % 3 == 0 ? "/A" : i % 3 == 1 ? "/A/B" : "/C";
            QVERIFY(
                image.put(QString("%1/picture number %2.jpg").arg(folder).arg(i), SyntheticJpeg(1500, i)));
        }
        QVERIFY(image.del("/A/picture number 3.jpg") && image.deltree("/C"));
        QByteArray bytes = image.bytes();
        FatBootSummary boot;
        QVERIFY(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot));
        const qsizetype metaStart = qsizetype(boot.reservedSectors) * 512;
        const qsizetype metaEnd =
            (qsizetype(boot.reservedSectors) + 2 * boot.sectorsPerFat + boot.rootDirSectors + 40) * 512;
        QRandomGenerator rng(seed);
        for (int i = 0; i < 3000; ++i) {
            // Damage is put where it matters: first FAT sectors, the root and directory clusters.
            const qsizetype at = i % 2 ? metaStart + qsizetype(rng.bounded(4 * 512))
                                       : metaEnd - 40 * 512 + qsizetype(rng.bounded(40 * 512));
            if (at < metaEnd)
                bytes[at] = char(rng.bounded(256));
        }
        ServeVolume(bytes);
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ScanVolume(scanner, 0, uint64_t(kib) * 2);
        QSet<uint64_t> shown{1};
        for (const Event &e : fixture.entries()) {
            QVERIFY2(shown.contains(e.record.nParentId), qPrintable(e.name));
            shown.insert(e.record.nId);
        }
    }

    // The progress of the walk's hand-over: the first kept file makes the root entry and a status
    // message, the folder waiting above it goes first, and every kept file steps the bar but those
    // of a FAT32 root chain (its cluster steps once, after them).
    void handOverProgress_data()
    {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QStringList>("rootFiles"); // Q.JPG and R.JPG, the 4th and 5th results calls
        const auto kept = [](int calls) {
            const QString at = QLatin1Char('@') + QString::number(calls);
            return QStringList{"status" + at, "info " + QString::number(calls) + " Entries Found" + at};
        };
        QTest::newRow("FAT16 root area")
            << QStringList{"-F", "16"} << kept(4) + QStringList{"step@4"} + kept(5) + QStringList{"step@5"};
        QTest::newRow("FAT32 root chain")
            << QStringList{"-F", "32"} << kept(4) + kept(5) + QStringList{"step@5"};
    }
    void handOverProgress()
    {
        QFETCH(QStringList, format);
        QFETCH(QStringList, rootFiles);
        FatImage image(format, 65536);
        QVERIFY(image.isValid());
        QVERIFY(image.mkdir("/A") && image.put("/A/P.JPG", FatFixture("beach.jpg")));
        QVERIFY(image.put("/Q.JPG", FatFixture("sunset.jpg")) &&
                image.put("/R.JPG", FatFixture("sunset.jpg")));
        ServeVolume(image.bytes());
        TestSignatures signatures(StandardRows());
        ResultsFixture fixture;
        CDosPartition scanner;
        ProgressLog progress(scanner, fixture.results);
        ScanVolume(scanner, 0, 131072);
        const QStringList firstFile{
            "max 100000@0",
            "value 1@0",
            "status@1", // the root entry
            "step@2",
            "status@2",
            "info 2 Entries Found@2", // folder A
            "status@3",
            "info 3 Entries Found@3",
            "step@3", // A/P.JPG
        };
        QCOMPARE(progress.walk(), firstFile + rootFiles);
    }

    void selectedExtensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("selected");
        QTest::newRow("JPG counts as JPEG") << "a.JPG" << true;
        QTest::newRow("lower case") << "a.jpeg" << true;
        QTest::newRow("last dot decides") << "a.jpg.txt" << false;
        QTest::newRow("no dot") << "JPEG" << false;
        QTest::newRow("trailing dot") << "a." << false;
        QTest::newRow("WAV") << "voice.wav" << true;
        QTest::newRow("disabled row") << "a.png" << false;
        QTest::newRow("MPG counts as MPEG") << "film.mpg" << true;
    }
    void selectedExtensions()
    {
        QFETCH(QString, name);
        QList<SignatureRow> rows = StandardRows();
        rows[1].enabled = 0;
        rows.append({"MPEG, MPG", 0, QByteArray("\0\0\1\xBA", 4), FormatIds::kMpegPack});
        TestSignatures signatures(rows);
        CDosPartition scanner;
        QTEST(scanner.IsSelectedFileName(reinterpret_cast<const char16_t *>(name.utf16())), "selected");
    }
};

QTEST_GUILESS_MAIN(TestFatWalk)
#include "tst_fatwalk.moc"
