// A live file whose size, as a forged or damaged scan file gives it, lies within a sector of 2^64,
// resumed and saved through the worker. Its chain holds a few clusters: the save copies them and
// ends, and the file is listed with what it lacks. Sizes that near the top must not wrap round when
// they are counted in sectors: a count of none left the copy looping on the same sector for ever.

#include "ResumeKit.h"

#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"
#include "scanners/fat/CDosPartition.h"

#include <QSignalSpy>
#include <QtTest>

class TestResumedSizes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void chainShorterThanAHugeSize_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::newRow("2^64 - 1") << quint64(UINT64_MAX);
        QTest::newRow("2^64 - 300") << quint64(UINT64_MAX - 299);
        QTest::newRow("2^64 - 512") << quint64(UINT64_MAX - 511);
        QTest::newRow("2^40") << (quint64(1) << 40);
    }

    void chainShorterThanAHugeSize()
    {
        QFETCH(quint64, size);
        const QString name = QStringLiteral("IMG_0001.JPG");
        theApp.g_nListMode = ListMode::NormalList;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        LiveVolume volume(QStringLiteral("fat32"), FsFamilyCode::Fat);
        IndexingRecorder recorder;
        theApp.g_pScanResults = &recorder;
        theApp.g_pDosPartition = new CDosPartition;
        theApp.g_pDosPartition->SetRange(0, uint64_t(volume.bytes.size()) / 512);
        theApp.g_pDosPartition->Scan(0);
        theApp.g_pScanResults = nullptr;

        DosDir *file = nullptr;
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            if (DosDirName(*ref->pEntry) == name)
                file = ref->pEntry;
        QVERIFY(file);
        const uint64_t clusterBytes = uint64_t(theApp.g_pDosPartition->m_nSectorsPerCluster) * 512;
        const uint64_t chainBytes = theApp.g_pDosPartition->GetFatChain(file->nStart).size() * clusterBytes;
        const uint64_t soundSize = file->nSize;
        file->nSize = size;
        const QString scanFile = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(scanFile, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        g_pSelectedDrive = nullptr;

        IndexingRecorder resumed;
        theApp.g_pScanResults = &resumed;
        QResumeRecoveryThread resume;
        QSignalSpy refused(&resume, &QResumeRecoveryThread::ErrorInFile);
        resume.Start(scanFile);
        QVERIFY(resume.wait(60000));
        theApp.g_pScanResults = nullptr;
        QVERIFY(refused.isEmpty());

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        const QString path = dest + QStringLiteral("/Root/DCIM/100CANON/") + name;
        const QByteArray saved = ReadAll(path);
        // The chain's clusters, the file's own bytes first.
        QCOMPARE(uint64_t(saved.size()), chainBytes);
        const QList<ManifestLine> lines =
            ReadManifest(QStringLiteral("manifest.txt"), QStringLiteral("fat32"));
        QByteArray want;
        for (const ManifestLine &m : lines)
            if (m.path == QLatin1String("DCIM/100CANON/") + name)
                want = m.sha256.toLatin1();
        QCOMPARE(Sha256(saved.left(qsizetype(soundSize))), want);
        bool listed = false;
        for (const PartlyReadFile &p : saver.PartlyReadFiles())
            listed = listed || p.name == name;
        QVERIFY(listed);
    }
};

QTEST_MAIN(TestResumedSizes)
#include "tst_resumedsizes.moc"
