// Whole scans of NTFS volumes: the index walk, the lost-record pass, carving, the raw sector scan
// and reading found files back.

#include "NtfsTestKit.h"

#include "media/ByteReader.h"

#include <QtTest>

#include <algorithm>

using namespace ntfs;

namespace {

using Call = RecordingResults::Call;

// One line per insertion: name, id, parent id, "d" for a folder, "x" for a deleted entry, kind.
QStringList insertionLines(const RecordingResults &results)
{
    QStringList lines;
    for (const RecordingResults::Event &e : results.events) {
        if (e.call == Call::CreateRootEntry) {
            lines << QStringLiteral("root %1").arg(e.fsCode);
            continue;
        }
        if (e.call != Call::AddFoundEntry)
            continue;
        lines << QStringLiteral("%1 %2<%3%4%5 k%6")
                     .arg(e.name)
                     .arg(e.record.nId)
                     .arg(e.record.nParentId)
                     .arg(e.record.bAttributes == FatAttribute::Folder ? " d" : "")
                     .arg(e.record.bDeleted ? " x" : "")
                     .arg(e.kind);
    }
    return lines;
}

QByteArray fixtureFile(const QString &name)
{
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/fat/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A beach.jpg padded with zeros to 6000 bytes, as the image generator writes the small photos.
QByteArray paddedPhoto()
{
    QByteArray b = fixtureFile("beach.jpg");
    b.resize(6000, '\0');
    return b;
}

} // namespace

class TestNtfsScan : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ForgetVolume(); }
    // The walk and the lost-record pass on the generated image, against what The Sleuth Kit lists
    // for it (fls -r -p; fls -r -d -p for the deleted ones).
    void walkAndLostRecords()
    {
        const QByteArray image = TreeImage();
        QVERIFY(!image.isEmpty());
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(0));
        QCOMPARE(scanner.m_nSectorsPerCluster, uint16_t(8));
        QStringList walked;
        for (const QString &line : insertionLines(fixture.results)) {
            if (!line.endsWith(" k2"))
                walked << line;
        }
        QStringList big;
        for (int i : {0, 10, 100, 110, 120, 130, 140, 20, 30, 40, 50, 60, 70, 80, 90})
            big << QStringLiteral("photo_with_a_long_name_%1.jpg %2<68 k1").arg(i).arg(77 + i);
        const QStringList expected = QStringList{"root 2", "Big 68<5 d k1"} + big +
                                     QStringList{
                                         "DCIM 64<5 d k1",
                                         "100CANON 65<64 d k1",
                                         "IMG_0001.JPG 72<65 k1",
                                         "IMG_0002.JPG 73<65 k1",
                                         "Music 66<5 d k1",
                                         "tone.mp3 74<66 k1",
                                         "sparse.jpg 227<5 k1",
                                         "tiny.png 76<5 k1",
                                         "Trip 69<5 d k1",
                                         "keep.jpg 229<69 k1",
                                         // the lost-record pass: deleted files under shown and lost folders
                                         "beach2.jpg 228<69 x k1",
                                         "Old 70<5 d x k1",
                                         "old.jpg 230<70 x k1",
                                         "Sub 71<70 d x k1",
                                         "deep.jpg 231<71 x k1",
                                     };
        QCOMPARE(walked, expected);
        // The walk's record fields.
        const RecordingResults::Event photo = fixture.entry("IMG_0001.JPG");
        QCOMPARE(photo.record.nSize, uint64_t(fixtureFile("sunset.jpg").size()));
        QCOMPARE(photo.record.nStart, uint64_t(72));
        QVERIFY(photo.record.dwModifiedHigh != 0 && photo.record.dwCreatedHigh != 0);
        QCOMPARE(photo.fsCode, 2);
        const RecordingResults::Event deleted = fixture.entry("deep.jpg");
        QCOMPARE(deleted.record.nSize, uint64_t(6000));
        QVERIFY(deleted.record.dwModifiedHigh != 0);
        int files = 0;
        for (const RecordingResults::Event &e : fixture.entries())
            files += e.record.bAttributes == FatAttribute::Archive;
        QCOMPARE(int(theApp.g_nFilesFound.load()), files);
        // Notes holds no selected file: not shown, yet its file's record was reached by the walk.
        QCOMPARE(fixture.countNamed("Notes"), 0);
        QVERIFY(scanner.m_EmittedFolders.size() >= 7);
    }

    // Found files read back through the data operations: in runs, resident, and sparse.
    void readBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("runs") << "IMG_0001.JPG" << fixtureFile("sunset.jpg");
        QTest::newRow("resident") << "tiny.png" << fixtureFile("shell.png").left(200);
        const QByteArray sunset = fixtureFile("sunset.jpg");
        QTest::newRow("sparse") << "sparse.jpg" << sunset.left(4096) + QByteArray(75 * 4096, '\0') + sunset.right(2048);
        QTest::newRow("deleted") << "old.jpg" << paddedPhoto();
    }
    void readBack()
    {
        QFETCH(QString, name);
        const QByteArray image = TreeImage();
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        const RecordingResults::Event found = fixture.entry(name);
        QCOMPARE(found.name, name);
        QTEST(ReadBackFile(scanner, found.record), "bytes");
        QCOMPARE(found.record.bAllocFlag, uint8_t(0));
    }

    // The free clusters hold the three deleted photos: carving finds each once, at its first
    // cluster, below "Raw Files" (ids past the last MFT record).
    void carving()
    {
        const QByteArray image = TreeImage();
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        QList<uint64_t> carved;
        uint64_t rawId = 0;
        uint64_t jpegId = 0;
        for (const RecordingResults::Event &e : fixture.entries()) {
            if (e.kind != 2)
                continue;
            QCOMPARE(e.fsCode, 2);
            QCOMPARE(e.record.bCarved, uint8_t(1));
            if (e.name == "Raw Files") {
                rawId = e.record.nId;
                QCOMPARE(e.record.nParentId, uint64_t(5));
                QCOMPARE(rawId, scanner.MftRecordCount() + 1);
            } else if (e.name == "JPEG") {
                jpegId = e.record.nId;
                QCOMPARE(e.record.nParentId, rawId);
            } else {
                QCOMPARE(e.record.nParentId, jpegId);
                carved << e.record.nStart;
            }
        }
        QList<uint64_t> deletedClusters;
        for (uint32_t r : {228u, 230u, 231u}) {
            QByteArray record = image.mid(RecordOffset(image, r), 1024);
            MftRecordDescriptor d;
            QVERIFY(scanner.ParseMftRecord(reinterpret_cast<uint8_t *>(record.data()), d));
            deletedClusters << scanner.GetFirstRunCluster(reinterpret_cast<uint8_t *>(record.data()), d.offset);
        }
        std::sort(carved.begin(), carved.end());
        std::sort(deletedClusters.begin(), deletedClusters.end());
        QCOMPARE(carved, deletedClusters);
    }

    // A photo written into clusters that the bitmap marks free is carved; one in clusters in use is
    // not.
    void carvingFollowsTheBitmap()
    {
        QByteArray image = TreeImage();
        const QByteArray photo = SyntheticJpeg(9000, 3);
        // Cluster 1900 is free on the generated volume; the clusters of $UpCase (328...) are in use.
        image.replace(1900 * 4096, photo.size(), photo);
        image.replace(330 * 4096, photo.size(), photo);
        ResultsFixture fixture;
        TestSignatures signatures({{"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg}});
        LengthFieldRecogniser sizes(FormatIds::kJpeg);
        PutLe(image, 1900 * 4096 + 4, 9000, 4);
        PutLe(image, 330 * 4096 + 4, 9000, 4);
        NTFileSys scanner;
        ScanImage(scanner, image);
        bool found1900 = false;
        for (const RecordingResults::Event &e : fixture.entries()) {
            if (e.kind == 2 && e.record.bAttributes == FatAttribute::Archive) {
                QVERIFY(e.record.nStart != 330);
                found1900 = found1900 || (e.record.nStart == 1900 && e.record.nSize == 9000);
            }
        }
        QVERIFY(found1900);
    }

    // A user-defined type grows over the following free clusters up to its stored size, and ends
    // where another signature begins.
    void userTypeSize()
    {
        QByteArray image = TreeImage();
        image.replace(1900 * 4096, 4, "QRVL");
        image.replace(1903 * 4096, 3, QByteArray("\xFF\xD8\xFF", 3));
        ResultsFixture fixture;
        TestSignatures signatures({{"QRV", 0, "QRVL", kFirstUserFormatId, 20},
                                   {"JPEG, JPG", 0, QByteArray("\xFF\xD8\xFF", 3), FormatIds::kJpeg}});
        NTFileSys scanner;
        ScanImage(scanner, image);
        const RecordingResults::Event found = fixture.entry("1900.QRV");
        QCOMPARE(found.record.nStart, uint64_t(1900));
        QCOMPARE(found.record.nSize, uint64_t(3 * 4096));
    }

    // The boot sector and its backup at the volume's last sector.
    void bootSectors_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("walked");
        QTest::newRow("intact") << "" << true;
        QTest::newRow("first sector zeroed: the backup serves") << "zero0" << true;
        QTest::newRow("backup counts more sectors than the volume") << "zero0 bigbackup" << false;
        // A backup left by an earlier format puts the MFT's mirror where this volume has none.
        QTest::newRow("backup of an earlier format") << "zero0 stalebackup" << false;
        QTest::newRow("encoded cluster size in both") << "f4" << false;
        QTest::newRow("MFT elsewhere than its first run") << "mftplus" << false;
        QTest::newRow("MFT record 0 unreadable, mirror intact") << "record0" << true;
    }
    void bootSectors()
    {
        QFETCH(QString, damage);
        QByteArray image = TreeImage();
        const qsizetype last = image.size() - 512;
        if (damage.contains("zero0"))
            image.replace(0, 512, QByteArray(512, '\0'));
        if (damage.contains("bigbackup"))
            PutLe(image, int(last + 40), 99999, 8);
        if (damage.contains("stalebackup"))
            PutLe(image, int(last + 56), ByteReader(image.right(512)).u64le(56) + 1, 8);
        if (damage.contains("f4")) {
            image[13] = char(0xF4);
            image[last + 13] = char(0xF4);
        }
        if (damage.contains("mftplus")) {
            image[48] = char(image[48] + 1);
            image[last + 48] = char(image[last + 48] + 1);
        }
        if (damage.contains("record0"))
            image.replace(RecordOffset(image, 0), 1024, QByteArray(1024, '\0'));
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        QFETCH(bool, walked);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(walked ? 0 : 1));
        QCOMPARE(fixture.countNamed("IMG_0001.JPG"), walked ? 1 : 0);
        if (!walked) {
            QCOMPARE(scanner.m_nSectorsPerCluster, uint16_t(1));
            QVERIFY(scanner.m_MftRuns.empty());
        }
    }

    // Without a usable MFT the range is scanned sector by sector: finds carry sector numbers and
    // ids from 6.
    void rawSectorScan()
    {
        QByteArray image = TreeImage();
        // MFT and mirror gone.
        image.replace(RecordOffset(image, 0), 64 * 1024, QByteArray(64 * 1024, '\0'));
        const qsizetype mirror = qsizetype(ByteReader(image).u64le(56)) * 4096;
        image.replace(mirror, 4096, QByteArray(4096, '\0'));
        // The photo of IMG_0001.JPG starts at cluster 361 (icat/istat 72).
        const qsizetype photoAt = 361 * 4096;
        QVERIFY(image.mid(photoAt, 3) == QByteArray("\xFF\xD8\xFF", 3));
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        QCOMPARE(scanner.m_bNoBoot, uint8_t(1));
        bool found = false;
        uint64_t lowestId = ~uint64_t(0);
        for (const RecordingResults::Event &e : fixture.entries()) {
            QCOMPARE(e.kind, 2);
            lowestId = std::min<uint64_t>(lowestId, e.record.nId);
            if (e.record.bAttributes == FatAttribute::Archive && e.record.nStart == uint64_t(photoAt / 512)) {
                found = true;
                QCOMPARE(e.record.nSize, uint64_t(fixtureFile("sunset.jpg").size()));
            }
        }
        QVERIFY(found);
        QCOMPARE(lowestId, uint64_t(6));
    }

    // A stop during the walk: the lost-record pass and the carving do not run.
    void stopDuringWalk()
    {
        struct StoppingResults : RecordingResults
        {
            void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
            {
                RecordingResults::AddFoundEntry(entry, name, fsCode, kind);
                if (entry && entry->bAttributes == FatAttribute::Archive)
                    theApp.g_bStop = 1;
            }
        };
        const QByteArray image = TreeImage();
        ResultsFixture fixture;
        StoppingResults results;
        theApp.g_pScanResults = &results;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        theApp.g_bStop = 0;
        const QStringList lines = insertionLines(results);
        QCOMPARE(lines.size(), 3); // root, Big, its first photo
        QVERIFY(!lines.join('\n').contains(" x "));
    }

    // An index entry that names an ancestor as a subfolder: the walk does not enter it again.
    void folderCycle()
    {
        QByteArray image = TreeImage();
        const qsizetype record = RecordOffset(image, 65);
        const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char *>(u"IMG_0002.JPG"), 24);
        const qsizetype at = image.indexOf(name, record + 0x100) - 0x52;
        QVERIFY(at > record && at < record + 1024);
        PutLe(image, int(at), 64, 4);                  // DCIM
        PutLe(image, int(at + 0x48), 0x10000000, 4);   // a folder
        ResultsFixture fixture;
        TestSignatures signatures(StandardRows());
        NTFileSys scanner;
        ScanImage(scanner, image);
        QCOMPARE(fixture.countNamed("DCIM"), 1);
        QCOMPARE(fixture.countNamed("IMG_0001.JPG"), 1);
        QCOMPARE(fixture.countNamed("tone.mp3"), 1);
    }
};

QTEST_GUILESS_MAIN(TestNtfsScan)
#include "tst_ntfsscan.moc"
