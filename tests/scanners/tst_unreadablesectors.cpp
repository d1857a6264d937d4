// A scan over a source whose unreadable range starts and ends inside the scan's reads: the scan
// counts exactly the sectors that cannot be read, and still finds the files in the readable sectors
// on both sides of them, for the FAT32, exFAT and NTFS scans of a volume and the scan of a disk.

#include "scanners/WorkerScanners.h"
#include "scanners/fat/FatTestKit.h"

#include "common/AppState.h"
#include "common/RawScanHelpers.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QByteArray kJpegSig("\xFF\xD8\xFF", 3);

// A one-sector file the stand-in recogniser sizes exactly.
QByteArray photoSector(char fill)
{
    QByteArray s(512, fill);
    s.replace(0, kJpegSig.size(), kJpegSig);
    s.replace(4, 4, QByteArray("\0\2\0\0", 4));
    return s;
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(QUARVEL_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? qUncompress(file.readAll()) : QByteArray();
}

// What a row scans: the medium's bytes, where its clusters start and how large they are (one sector
// for the disk's scan, which looks at every sector).
struct Medium
{
    QByteArray bytes;
    uint64_t dataStart = 0;
    uint64_t clusterSectors = 1;
};

Medium mediumOf(const QString &kind)
{
    Medium m;
    if (kind == "FAT32") {
        FatImage image({"-F", "32", "-s", "1"}, 32768);
        m.bytes = image.bytes();
        FatBootSummary boot;
        if (!m.bytes.isEmpty() &&
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(m.bytes.constData()), 512, boot))
            m.dataStart = boot.reservedSectors + 2 * uint64_t(boot.sectorsPerFat);
    } else if (kind == "exFAT") {
        // 8 MiB, clusters of 8 sectors from sector 4096; what lies past sector 4480 is free.
        m.bytes = fixture("exfat/small.img.qz");
        m.dataStart = 4096;
        m.clusterSectors = 8;
    } else if (kind == "NTFS") {
        // 8 MiB, clusters of 8 sectors from sector 0; sectors 3880 to 8183 are free.
        m.bytes = fixture("ntfs/tree.img.qz");
        m.clusterSectors = 8;
    } else {
        m.bytes = QByteArray(16 << 20, '\0');
    }
    return m;
}

} // namespace

class TestUnreadableSectors : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ForgetVolume();
        DeviceTable::instance().removeDisk(0);
        ResetAppState();
        g_pSelectedDrive = nullptr;
    }

    void countedExactlyAndReadAround_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shortReads");
        for (const QString kind : {"FAT32", "exFAT", "NTFS", "disk"}) {
            QTest::newRow(qPrintable(kind + ", a read over the range fails whole")) << kind << false;
            QTest::newRow(qPrintable(kind + ", a read over the range stops at it")) << kind << true;
        }
    }
    void countedExactlyAndReadAround()
    {
        QFETCH(QString, kind);
        QFETCH(bool, shortReads);
        Medium medium = mediumOf(kind);
        QVERIFY(!medium.bytes.isEmpty());

        // Every scan reads in batches of 2048 sectors from where its clusters start; the range starts
        // and ends inside one, off a cluster's start.
        const uint64_t badFrom = medium.dataStart + 2 * 2048 + 1003;
        const uint64_t badTo = medium.dataStart + 3 * 2048 + 1005;
        const uint64_t cluster = medium.clusterSectors;
        const uint64_t before = medium.dataStart + ((badFrom - medium.dataStart) / cluster - 1) * cluster;
        const uint64_t after =
            medium.dataStart + (badTo - medium.dataStart + cluster - 1) / cluster * cluster;
        QVERIFY(after * 512 < uint64_t(medium.bytes.size()));
        medium.bytes.replace(qsizetype(before) * 512, 512, photoSector('b'));
        medium.bytes.replace(qsizetype(after) * 512, 512, photoSector('a'));

        DeviceSlot slot;
        auto flaky = std::make_shared<FlakySource>(
            medium.bytes, std::vector<std::pair<uint64_t, uint64_t>>{{badFrom * 512, badTo * 512}});
        flaky->shortReads = shortReads;
        slot.source = flaky;
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture results;
        const uint64_t sectors = uint64_t(medium.bytes.size()) / 512;

        QList<quint64> found;
        SourceReadSummary summary;
        if (kind == "disk") {
            DeviceTable::instance().setDisk(0, slot);
            auto *entry = new DriveEntry;
            entry->Kind = FixedDisk;
            AttachDiskDetail(entry)->DriveNumber = 0x80;
            g_pSelectedDrive = entry;
            QRawRecoveryThread worker;
            // The results window's answer to each new folder.
            connect(
                &worker, &QRawRecoveryThread::SetDirToTree, &worker, [] { theApp.AckTreeItem(); },
                Qt::DirectConnection);
            worker.SetRange("0", QString::number(sectors));
            worker.RunOnce(worker.FirstSector(), worker.EndSector());
            g_pSelectedDrive = nullptr;
            FreeDriveEntry(entry);
            summary = worker.LastReadSummary();
            for (const auto id : std::as_const(theApp.g_EntryIds))
                found << id;
        } else {
            DeviceTable::instance().setVolume(kTestDrive, slot);
            Scanners scanners;
            scanners.fat.m_nDrive = scanners.exfat.m_nDrive = scanners.ntfs.m_nDrive = kTestDrive;
            CDosPartition &fat = scanners.fat;
            CexFAT &exfat = scanners.exfat;
            NTFileSys &ntfs = scanners.ntfs;
            const std::unique_ptr<FileSysWorker> worker = MakeFileSysWorker(kind);
            worker->RunOnce(0, sectors);
            summary = worker->LastReadSummary();
            for (const RecordingResults::Event &e : results.entries()) {
                if (e.kind != 2 || (e.record.bAttributes & FatAttribute::Folder))
                    continue;
                const uint64_t c = e.record.nStart;
                found << (kind == "FAT32"   ? fat.ClusterToSector(c)
                          : kind == "exFAT" ? exfat.ClusterToSector(c)
                                            : ntfs.ClusterToSector(c));
            }
        }

        QCOMPARE(summary.unreadableSectors, badTo - badFrom);
        QVERIFY(!summary.nothingRead());
        std::sort(found.begin(), found.end());
        QCOMPARE(found, (QList<quint64>{before, after}));
    }

    // Bad sectors inside an exFAT folder of one-sector clusters kept in one run (/DCIM of the layout
    // volume: 21 clusters of entry sets, some running from one cluster into the next): inside a 4 KiB
    // block, at a block's start (taken for the whole block, as a scan takes it), two in a row. The
    // walk finds every file whose entry set lies in the sectors it reads and counts the others. It
    // reads the folder in one request: the bad sectors it meets there are read again around (up to
    // three reads each); on a disk that failed a read before, a cluster at a time, each bad sector in
    // its own request and once more around the cache (two reads each, one on a disk read around it).
    void badSectorsInAFolder_data()
    {
        QTest::addColumn<QList<int>>("bad"); // sectors of the volume: /DCIM lies in 169 to 189
        QTest::addColumn<int>("reads");      // the most reads of a bad sector of /DCIM
        QTest::newRow("inside a block") << QList<int>{179} << 3;
        QTest::newRow("at a block's start") << QList<int>{176} << 3;
        QTest::newRow("two in a row") << QList<int>{180, 181} << 3;
        QTest::newRow("the folder's first and last") << QList<int>{169, 189} << 3;
        // Sector 150 holds table entries of free clusters.
        QTest::newRow("inside a block, after a failed read of the table") << QList<int>{150, 179} << 2;
    }
    void badSectorsInAFolder()
    {
        QFETCH(QList<int>, bad);
        QFETCH(int, reads);
        QFile file(QStringLiteral(QUARVEL_FIXTURES "/layouts/exfat-b2k-c512.img.qz"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = qUncompress(file.readAll());
        QSet<int> lost;
        for (const int s : bad)
            for (int k = 0; k < (s % 8 == 0 ? 8 : 1); ++k)
                lost.insert(s + k);
        // The live sets of /DCIM whose three entries (file, stream, name) lie in sectors read.
        QSet<QString> expected;
        for (qsizetype at = 169 * 512; at < 190 * 512; at += 32) {
            if (uint8_t(bytes[at]) != 0x85)
                continue;
            const int length = uint8_t(bytes[at + 32 + 3]);
            const QString name =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + at + 66), length);
            if (!lost.contains(int(at / 512)) && !lost.contains(int((at + 95) / 512)))
                expected.insert(name);
        }

        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const int s : bad)
            ranges.emplace_back(uint64_t(s) * 512, uint64_t(s + 1) * 512);
        DeviceSlot slot;
        auto flaky = std::make_shared<FlakySource>(bytes, ranges);
        slot.source = flaky;
        DeviceTable::instance().setVolume(kTestDrive, slot);
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        ResultsFixture results;
        Scanners scanners;
        scanners.exfat.m_nDrive = kTestDrive;
        const std::unique_ptr<FileSysWorker> worker = MakeFileSysWorker("exFAT");
        worker->RunOnce(0, uint64_t(bytes.size()) / 512);

        QSet<QString> found;
        for (const RecordingResults::Event &e : results.entries())
            if (e.kind != 2 && !e.record.bDeleted && !(e.record.bAttributes & FatAttribute::Folder))
                found.insert(e.name);
        QCOMPARE(found, expected);
        QCOMPARE(worker->LastReadSummary().unreadableSectors, uint64_t(lost.size()));
        for (size_t i = 0; i < ranges.size(); ++i)
            if (bad[qsizetype(i)] >= 169)
                QVERIFY2(flaky->hits(i) <= reads, qPrintable(QString::number(flaky->hits(i))));
    }

    // A FAT32 volume whose first FAT has one unreadable 4 KiB page: its 8 sectors are counted, as a
    // disk fails them, whether the scan meets the page with a one-sector read (the first FAT's
    // media byte) or inside a larger read of the table, and the scan walks on from the second FAT.
    void badPageInTheFirstFat_data()
    {
        QTest::addColumn<int>("pageSector"); // of the page, from the first FAT's start
        QTest::newRow("the first FAT's first page") << 0;
        QTest::newRow("a page inside the first FAT") << 16;
    }
    void badPageInTheFirstFat()
    {
        QFETCH(int, pageSector);
        // (mtools finds no room in the root folder of the 32 MiB volume above.)
        FatImage image({"-F", "32", "-s", "1"}, 40000);
        QVERIFY(image.put("/SUNSET.JPG", photoSector('s')));
        const QByteArray bytes = image.bytes();
        FatBootSummary boot;
        QVERIFY(!bytes.isEmpty());
        QVERIFY(
            CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512, boot));
        const uint64_t page = (boot.reservedSectors + uint64_t(pageSector)) * 512;
        QCOMPARE(page % 4096, uint64_t(0));
        DeviceSlot slot;
        auto flaky = std::make_shared<FlakySource>(
            bytes, std::vector<std::pair<uint64_t, uint64_t>>{{page, page + 4096}});
        slot.source = flaky;
        DeviceTable::instance().setVolume(kTestDrive, slot);
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        ResultsFixture results;
        Scanners scanners;
        scanners.fat.m_nDrive = kTestDrive;
        const std::unique_ptr<FileSysWorker> worker = MakeFileSysWorker("FAT32");
        worker->RunOnce(0, uint64_t(bytes.size()) / 512);

        QCOMPARE(worker->LastReadSummary().unreadableSectors, uint64_t(8));
        QVERIFY2(flaky->failedReadCount() <= 2, qPrintable(QString::number(flaky->failedReadCount())));
        QCOMPARE(results.countNamed(QStringLiteral("SUNSET.JPG")), 1);
    }
};

QTEST_GUILESS_MAIN(TestUnreadableSectors)
#include "tst_unreadablesectors.moc"
