// Whole recoveries from FAT12, FAT16 and FAT32 images (scripts/make-fixtures-saving.sh): scan,
// mark everything, save, and compare with the manifest the script wrote.

#include "RecoveryKit.h"

#include "common/IndexingResults.h"

#include "media/ByteReader.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/RecoveryStart.h"
#include "recovery/SaveNames.h"
#include "scanners/fat/CDosPartition.h"

#include <QtTest>

namespace {

constexpr uint8_t kVolume = 3;

QList<ManifestLine> Manifest(const QString &image)
{
    return ReadManifest(QStringLiteral("manifest.txt"), image);
}

struct Recovery
{
    ResultTree tree;
    IndexingResults results;
    RecoverySignatures signatures;
    std::shared_ptr<EndWatchingMedium> source;
    CDosPartition scanner;
    QTemporaryDir temp;
    QString dest;
    QSavingFilesThread thread;

    // Served from memory, or from an image file (whose clusters are then copied in the kernel);
    // `damage` may change the volume first.
    explicit Recovery(const QString &image, bool fromFile = false,
                      const std::function<void(QByteArray &)> &damage = {})
    {
        QByteArray bytes = qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + image + ".img.qz"));
        if (damage)
            damage(bytes);
        source = std::make_shared<EndWatchingMedium>(bytes);
        DeviceSlot slot;
        slot.source = source;
        if (fromFile) {
            QFile file(temp.filePath("volume.img"));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            slot.source = nullptr;
            slot.path = file.fileName();
        }
        DeviceTable::instance().setVolume(kVolume, slot);
        theApp.g_pScanResults = &results;
        scanner.SetRange(0, uint64_t(bytes.size()) / 512);
        scanner.m_nDrive = kVolume;
        scanner.Scan(0);
        theApp.g_pScanResults = nullptr;
        dest = temp.filePath("dest");
        QDir().mkpath(dest);
        thread.m_bFat = true;
        thread.m_nSourceDrive = kVolume;
        thread.SetClusterSource(std::make_shared<FatSaveSource>(&scanner));
    }
    ~Recovery() { DeviceTable::instance().removeVolume(kVolume); }
    // Marks everything again (a save unmarks what it wrote) and saves.
    void Save()
    {
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            ref->pEntry->bMarkNormal = MarkState::Marked;
        RunSave(thread, dest);
    }
    QSet<QByteArray> SavedHashes() const
    {
        QSet<QByteArray> hashes;
        for (const QString &f : FilesBelow(dest))
            hashes.insert(Sha256(ReadAll(dest + "/" + f)));
        return hashes;
    }
};

} // namespace

class TestFatRecovery : public QObject
{
    Q_OBJECT

private slots:
    void images_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("FAT12") << "fat12" << false;
        QTest::newRow("FAT16") << "fat16" << false;
        QTest::newRow("FAT32") << "fat32" << false;
        QTest::newRow("FAT32 image file") << "fat32" << true;
    }
    void images()
    {
        QFETCH(QString, image);
        QFETCH(bool, fromFile);
        Recovery r(image, fromFile);
        const QByteArray before = Sha256(r.source->bytes());
        r.Save();
        const QString root = r.dest + "/Root/";
        const QSet<QByteArray> saved = r.SavedHashes();

        for (const ManifestLine &m : Manifest(image)) {
            if (m.kind == "live") {
                QVERIFY2(QFileInfo::exists(root + m.path), qPrintable(m.path));
                QCOMPARE(Sha256(ReadAll(root + m.path)), m.sha256.toLatin1());
                QCOMPARE(QFileInfo(root + m.path).lastModified(), QDateTime::fromString(m.time, Qt::ISODate));
            } else {
                QVERIFY2(saved.contains(m.sha256.toLatin1()), qPrintable(m.kind + " " + m.path));
            }
        }
        for (const QString &f : FilesBelow(r.temp.path()))
            QVERIFY2(f.startsWith("dest/Root/") || f == "volume.img", qPrintable(f));
        QCOMPARE(Sha256(r.source->bytes()), before);
        if (fromFile)
            QCOMPARE(Sha256(ReadAll(r.temp.filePath("volume.img"))), before);

        // A second recovery into the same folder writes beside the first, overwriting nothing.
        QHash<QString, QByteArray> first;
        for (const QString &f : FilesBelow(r.dest))
            first.insert(f, Sha256(ReadAll(r.dest + "/" + f)));
        const uint32_t count = g_nSavedFileCount;
        r.Save();
        QCOMPARE(g_nSavedFileCount.load(), count);
        QCOMPARE(FilesBelow(r.dest).size(), 2 * first.size());
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QCOMPARE(Sha256(ReadAll(r.dest + "/" + it.key())), it.value());
        QVERIFY(QFileInfo::exists(root + "DCIM/100CANON/IMG_0001.JPG"));
    }

    // Files whose data cannot be reached, as a damaged table or a damaged scan record gives them: a
    // file with a size whose chain comes back empty, or whose clusters lie past the volume's end,
    // is not written but reported as not read and stays marked; nothing past the end is read. A
    // file of size 0 is saved empty whatever its first cluster.
    void unreachableData_data()
    {
        QTest::addColumn<quint64>("start");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("empty"); // size 0
        QTest::newRow("first cluster 0") << quint64(0) << false << false;
        QTest::newRow("first cluster 1") << quint64(1) << false << false;
        QTest::newRow("first cluster past the table") << quint64(0x0FFFFF00) << false << false;
        QTest::newRow("first cluster an end mark") << quint64(0x0FFFFFFF) << false << false;
        QTest::newRow("deleted, its clusters past the volume's end") << quint64(0x0FFFFF00) << true << false;
        QTest::newRow("size 0, first cluster 0") << quint64(0) << false << true;
    }
    void unreachableData()
    {
        QFETCH(quint64, start);
        QFETCH(bool, deleted);
        QFETCH(bool, empty);
        Recovery r("fat32");
        r.Save();
        const uint32_t whole = g_nSavedFileCount;
        QVERIFY(r.thread.UnsavedEntries().isEmpty());
        DosDir *file = nullptr;
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            DosDir &e = *ref->pEntry;
            if (!(e.bAttributes & FatAttribute::Folder) && !e.bDeleted && !e.bSignatureFound &&
                e.nSize > 1000 && EntryName(e).endsWith(".JPG", Qt::CaseInsensitive))
                file = &e;
        }
        QVERIFY(file);
        const QString name = EntryName(*file);
        file->nStart = start;
        file->bDeleted = deleted;
        if (empty)
            file->nSize = 0;
        r.dest = r.temp.filePath("damaged");
        QDir().mkpath(r.dest);
        r.source->readsPastEnd = 0;
        r.Save();
        QCOMPARE(r.source->readsPastEnd.load(), 0);
        QStringList named;
        for (const QString &f : FilesBelow(r.dest))
            if (f.section(u'/', -1) == name)
                named << f;
        if (empty) {
            QCOMPARE(g_nSavedFileCount.load(), whole);
            QCOMPARE(named.size(), 1);
            QCOMPARE(QFileInfo(r.dest + "/" + named.first()).size(), 0);
            QVERIFY(r.thread.UnsavedEntries().isEmpty());
            return;
        }
        QCOMPARE(g_nSavedFileCount.load(), whole - 1);
        QCOMPARE(named, QStringList());
        QCOMPARE(r.thread.UnsavedEntries().size(), 1);
        const UnsavedEntry &unsaved = r.thread.UnsavedEntries().first();
        QCOMPARE(unsaved.id, file->nId);
        QCOMPARE(unsaved.reason, QSavingFilesThread::UnreadableReason());
        QCOMPARE(int(file->bMarkNormal), int(MarkState::Marked));
        QVERIFY(r.thread.UnsavedReport().contains(name));
        QVERIFY(r.thread.PartlyReadFiles().isEmpty());
    }

    // A volume whose FAT could not be read (neither copy begins as a FAT of its boot sector does,
    // nor do the two agree with each other): its live files are read as one run from their first
    // cluster, which may hold other files' bytes past it. Each file of more than one cluster is
    // listed with what was not followed; deleted and carved files, read as one run anyway, and files
    // of one cluster are not.
    void noTableToFollow_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("bootMedia");     // the boot sector's media byte; 0: as made (F8)
        QTest::addColumn<QByteArray>("fatIds"); // the first byte of each FAT
        QTest::newRow("FAT16, both FATs overwritten") << "fat16" << 0 << QByteArray(2, 0);
        QTest::newRow("FAT32, both FATs overwritten") << "fat32" << 0 << QByteArray(2, 0);
        QTest::newRow("FAT12, FATs of other media bytes than the boot sector's and each other's")
            << "fat12" << 0 << QByteArray("\xF0\xF9");
        QTest::newRow("FAT32, boot sector of another media byte, FATs differing")
            << "fat32" << 0xF0 << QByteArray("\xF8\xF9");
    }
    void noTableToFollow()
    {
        QFETCH(QString, image);
        QFETCH(int, bootMedia);
        QFETCH(QByteArray, fatIds);
        Recovery r(image, false, [&](QByteArray &bytes) {
            if (bootMedia)
                bytes[21] = char(bootMedia);
            const ByteReader boot(bytes);
            const uint32_t perFat = boot.u16le(22) ? boot.u16le(22) : boot.u32le(36);
            for (const uint32_t copy : {0u, 1u})
                bytes[qsizetype(boot.u16le(14) + copy * perFat) * 512] = fatIds[copy];
        });
        QCOMPARE(int(r.scanner.m_nFatState), 2);
        QHash<QString, uint64_t> live;
        for (const DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            const DosDir &e = *ref->pEntry;
            if (!(e.bAttributes & FatAttribute::Folder) && !e.bDeleted && !e.bSignatureFound)
                live.insert(SafeComponent(WithoutLeadingDot(EntryName(e)), QString()), e.nSize);
        }
        QVERIFY(!live.isEmpty());
        r.Save();
        QVERIFY(r.thread.UnsavedEntries().isEmpty());
        const uint64_t cluster = uint64_t(r.scanner.m_nSectorsPerCluster) * 512;
        QHash<QString, PartlyReadFile> listed;
        for (const PartlyReadFile &f : r.thread.PartlyReadFiles()) {
            QCOMPARE(f.zeroBytes, uint64_t(0));
            listed.insert(f.name, f);
        }
        int longer = 0;
        for (auto it = live.cbegin(); it != live.cend(); ++it) {
            if (it.value() <= cluster) {
                QVERIFY2(!listed.contains(it.key()), qPrintable(it.key()));
                continue;
            }
            ++longer;
            const PartlyReadFile f = listed.value(it.key());
            QCOMPARE(f.unfollowedBytes, it.value() - cluster);
            QVERIFY(r.thread.PartlyReadReport().contains(QStringLiteral("%1 in %2: %3 KB")
                                                             .arg(it.key(), f.folder)
                                                             .arg((it.value() - cluster + 1023) / 1024)));
        }
        QVERIFY(longer > 0);
        QCOMPARE(listed.size(), longer);
        QVERIFY(r.thread.PartlyReadReport().startsWith(QStringLiteral("Saved as one run")));
        QCOMPARE(r.thread.PartlyReadReportHeading(), UnfollowedHeading());
    }

    // A long name patched to "../../x.jpg" on the disk stays inside the destination.
    void escapingName()
    {
        Recovery r("fat12-escape");
        r.Save();
        for (const QString &f : FilesBelow(r.temp.path()))
            QVERIFY2(f.startsWith("dest/Root/"), qPrintable(f));
        const QByteArray beach = Manifest("fat12").value(1).sha256.toLatin1();
        QVERIFY(r.SavedHashes().contains(beach));
        // The leading dot becomes "-", the separators "_".
        QVERIFY(QFileInfo::exists(r.dest + "/Root/-._.._x.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestFatRecovery)
#include "tst_fatrecovery.moc"
