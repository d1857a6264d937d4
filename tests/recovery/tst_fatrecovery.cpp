// Whole recoveries from FAT12, FAT16 and FAT32 images (scripts/make-fixtures-saving.sh): scan,
// mark everything, save, and compare with the manifest the script wrote.

#include "RecoveryKit.h"

#include "common/IndexingResults.h"

#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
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
    std::shared_ptr<MemorySectorSource> source;
    CDosPartition scanner;
    QTemporaryDir temp;
    QString dest;
    QSavingFilesThread thread;

    // Served from memory, or from an image file (whose clusters are then copied in the kernel).
    explicit Recovery(const QString &image, bool fromFile = false)
    {
        const QByteArray bytes = qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + image + ".img.qz"));
        source = std::make_shared<MemorySectorSource>(bytes);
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
