// An exFAT scan saved and resumed where the allocation table (the volume's, and so the copy the scan
// file keeps) links a photo's second cluster into the volume's own structures: the allocation
// bitmap, the up-case table or the root folder, at their first cluster or a later one. The scan
// file keeps no flag for a file kept in one run, so the resume reads the photo through that chain:
// it is saved as far as the chain goes before the structure (its first two clusters), nothing of
// the structure is written into it, and it is listed with what it lacks. The live scan, which
// knows the photo is kept in one run, saves it whole; every other photo comes back whole both times.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"

#include "media/GlobalApp.h"
#include "resume/ScanInfoSave.h"

#include <QtEndian>
#include <QtTest>

namespace {

// The volume (mkfs.exfat -b 2K -c 512, 8 MiB): clusters of one sector, the table at sector 24, the
// bitmap in clusters 2 to 5, the up-case table in 6 to 17, the root folder in 18, /DCIM in 19 to 39
// and IMG_0001.JPG kept in one run from cluster 40. Cluster 16000 is free.
constexpr qsizetype kFatSector = 24;
constexpr uint32_t kRootCluster = 18;
constexpr uint32_t kFreeCluster = 16000;
constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr int kPhotos = 9; // the last one deleted

QByteArray Photo(int n)
{
    return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(n));
}

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

void Link(QByteArray &image, uint32_t from, uint32_t to)
{
    qToLittleEndian<uint32_t>(to, image.data() + kFatSector * 512 + qsizetype(from) * 4);
}

const DosDir *EntryNamed(const QString &name)
{
    for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
        if (DosDirName(*ref->pEntry) == name && !(ref->pEntry->bAttributes & FatAttribute::Folder))
            return ref->pEntry;
    return nullptr;
}

// Saves everything found into `dest`: the live photos at their paths, the first whole or its first
// `kept` bytes (0: whole), listed then as cut short by the rest.
void CheckSaved(const QString &dest, qsizetype kept)
{
    QSavingFilesThread saver;
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(SaveEverything(saver, dest));
    for (int n = 1; n < kPhotos; ++n) {
        const QByteArray photo = Photo(n);
        const QByteArray expected = n == 1 && kept ? photo.left(kept) : photo;
        QCOMPARE(ReadAll(dest + QStringLiteral("/Root/DCIM/") + PhotoName(n)), expected);
    }
    QList<uint64_t> missing;
    for (const PartlyReadFile &p : saver.PartlyReadFiles())
        if (p.name == PhotoName(1))
            missing << p.cutBytes;
    const uint64_t lost = kept ? uint64_t(Photo(1).size() - kept) : 0;
    QCOMPARE(missing, lost ? QList<uint64_t>{lost} : QList<uint64_t>{});
    if (lost)
        QVERIFY2(saver.PartlyReadReport().contains(PhotoName(1)), qPrintable(saver.PartlyReadReport()));
}

} // namespace

class TestStructureChains : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void linkIntoAStructure_data()
    {
        QTest::addColumn<uint32_t>("target"); // where the photo's second cluster links to
        QTest::newRow("the bitmap's first cluster") << 2u;
        QTest::newRow("the bitmap's second cluster") << 3u;
        QTest::newRow("the bitmap's last cluster") << 5u;
        QTest::newRow("the up-case table's first cluster") << 6u;
        QTest::newRow("the up-case table's second cluster") << 7u;
        QTest::newRow("the up-case table's last cluster") << 17u;
        QTest::newRow("the root folder's first cluster") << kRootCluster;
        QTest::newRow("the root folder's second cluster") << kFreeCluster;
    }
    void linkIntoAStructure()
    {
        QFETCH(uint32_t, target);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = qUncompress(ReadAll(QUARVEL_FIXTURES "/layouts/exfat-b2k-c512.img.qz"));
        QVERIFY(!image.isEmpty());
        const uint64_t sectors = uint64_t(image.size()) / 512;
        {
            LiveVolume served(image, uint8_t(FsFamilyCode::ExFat));
            ScanSelected(FsFamilyCode::ExFat, sectors);
            const DosDir *photo = EntryNamed(PhotoName(1));
            QVERIFY(photo);
            QCOMPARE(photo->nStart, uint64_t(40));
            QCOMPARE(int(photo->bAllocFlag), 0); // kept in one run
            QCOMPARE(theApp.g_pExFat->m_nRootCluster, kRootCluster);
            QVERIFY(!theApp.g_pExFat->IsStructureCluster(kFreeCluster));
            theApp.ResetScanState();
            g_pSelectedDrive = nullptr;
        }
        if (target == kFreeCluster) {
            // The root folder grows by a cluster.
            Link(image, kRootCluster, kFreeCluster);
            Link(image, kFreeCluster, kEndOfChain);
        }
        Link(image, 40, 41);
        Link(image, 41, target);

        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        LiveVolume served(image, uint8_t(FsFamilyCode::ExFat));
        ScanSelected(FsFamilyCode::ExFat, sectors);
        CheckSaved(temp.filePath(QStringLiteral("scanned")), 0);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;

        QStringList errors;
        QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
        CheckSaved(temp.filePath(QStringLiteral("resumed")), 2 * 512);
        QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
    }
};

QTEST_MAIN(TestStructureChains)
#include "tst_structurechains.moc"
