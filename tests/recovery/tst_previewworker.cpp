// The preview worker of file-system scans: what it shows, what it leaves, what it writes back,
// and how it meets the scan that hands it photos and the results being freed.

#include "PreviewKit.h"
#include "SavingKit.h"

#include "carving/HeaderList.h"
#include "media/ScanResultsSink.h"
#include "media/UserSettings.h"
#include "recovery/QPreviewThread.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A FAT volume on a table medium with photos in clusters, and the worker set to read it.
struct WorkerSetup
{
    ResultTree tree;
    TableMedium disk{4 << 20};
    std::shared_ptr<PreviewVolume> volume = std::make_shared<PreviewVolume>(disk.drive);
    CopyFolder folder;
    QPreviewThread worker;
    QSignalSpy pictures{&worker, &QPreviewThread::SetPixmap};

    WorkerSetup()
    {
        worker.SetContext(folder.context(disk.drive), PreviewFit::Natural(),
                          PreviewSources{volume, nullptr, nullptr});
    }
    // Files `bytes` from cluster `cluster` as entry `id` under folder 1.
    DosDir &File(uint64_t id, uint64_t cluster, const QByteArray &bytes, const QString &name)
    {
        disk.medium->put(volume->ClusterSector(cluster) * 512, bytes);
        DosDir &e = tree.Add(id, 1, name);
        e.nStart = cluster;
        e.nSize = uint64_t(bytes.size());
        return e;
    }
    QColor Shown(int at = 0) const { return pictures.at(at).first().value<QImage>().pixelColor(2, 2); }
};

void SetConvert(bool on)
{
    WriteUserValue(UserSettingsKey::CovertThumbPreview, on);
}

} // namespace

class TestPreviewWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { SetConvert(false); }

    // A listed photo is shown, converted or not; nothing is left in the folder either way.
    void showsTheHandedPhoto_data()
    {
        QTest::addColumn<bool>("convert");
        QTest::newRow("as it is") << false;
        QTest::newRow("converted") << true;
    }
    void showsTheHandedPhoto()
    {
        QFETCH(bool, convert);
        SetConvert(convert);
        WorkerSetup s;
        const DosDir &e = s.File(40, 5, SolidPicture(QColor(200, 60, 20), QSize(40, 30), "BMP"), "p.bmp");
        s.worker.StartPreview(&e, ScanResultsSink::FsFat);
        s.worker.WaitForPreview();
        QCOMPARE(s.pictures.count(), 1);
        QCOMPARE(s.Shown(), QColor(200, 60, 20));
        QVERIFY(s.folder.files().isEmpty());
    }

    // What gets no picture: an entry not listed under its parent (no copy is made), an unknown
    // file-system code, a damaged photo (its copy is deleted all the same).
    void noPicture_data()
    {
        QTest::addColumn<int>("fsCode");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint32_t>("copies");
        const QByteArray photo = SolidPicture(Qt::red);
        QTest::newRow("not under its parent") << 1 << false << photo << 0u;
        QTest::newRow("unknown file system") << 9 << true << photo << 0u;
        QTest::newRow("damaged photo") << 1 << true << QByteArray("\x89PNG\r\n\x1A\n....", 12) << 1u;
    }
    void noPicture()
    {
        QFETCH(int, fsCode);
        QFETCH(bool, listed);
        QFETCH(QByteArray, bytes);
        WorkerSetup s;
        DosDir e = s.File(41, 9, bytes, "x.png");
        if (!listed)
            e.nParentId = 77;
        s.worker.StartPreview(&e, fsCode);
        s.worker.WaitForPreview();
        QCOMPARE(s.pictures.count(), 0);
        QTEST(s.folder.counter.load(), "copies");
        QVERIFY(s.folder.files().isEmpty());
    }

    // A live raw-camera file: the picture found in it is shown and its position written back into
    // the entry of the results.
    void embeddedPositionWrittenBack()
    {
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
        WorkerSetup s;
        const DosDir &e =
            s.File(42, 20, FileBytes(QStringLiteral(QUARVEL_FIXTURES "/rawtiff/nikon.nrw")), "DSC_0001.NRW");
        s.worker.StartPreview(&e, ScanResultsSink::FsFat);
        s.worker.WaitForPreview();
        QCOMPARE(s.pictures.count(), 1);
        QVERIFY(s.tree.Entry(42).nEmbedded1Offset != 0 || s.tree.Entry(42).nEmbedded2Offset != 0);
        QVERIFY(s.folder.files().isEmpty());
    }

    // A photo handed over while a preview runs: the scan waits until that preview has ended; the
    // worker then takes it only when its thread has finished by then.
    void scanWaitsForARunningPreview()
    {
        WorkerSetup s;
        const DosDir &first = s.File(43, 30, SolidPicture(Qt::blue), "a.png");
        const DosDir &second = s.File(44, 40, SolidPicture(Qt::green), "b.png");
        QSemaphore entered, release;
        std::atomic<bool> hold{true};
        s.disk.medium->gate = [&] {
            if (hold.exchange(false)) {
                entered.release();
                release.acquire();
            }
        };
        s.worker.StartPreview(&first, ScanResultsSink::FsFat);
        entered.acquire();
        std::atomic<bool> handedOver{false};
        QThread *scan = QThread::create([&] {
            s.worker.StartPreview(&second, ScanResultsSink::FsFat);
            handedOver = true;
        });
        scan->start();
        QVERIFY(!scan->wait(200));
        QVERIFY(!handedOver);
        release.release();
        QVERIFY(scan->wait(60000));
        delete scan;
        s.worker.WaitForPreview();
        QVERIFY(s.pictures.count() >= 1 && s.pictures.count() <= 2);
        QCOMPARE(s.Shown(0), QColor(Qt::blue));
        if (s.pictures.count() == 2)
            QCOMPARE(s.Shown(1), QColor(Qt::green));
    }

    // The results are freed while the worker identifies a camera file: it works on its own copy of
    // the record and writes what it found into no freed entry.
    void resultsFreedDuringAPreview()
    {
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
        WorkerSetup s;
        const DosDir &e =
            s.File(45, 50, FileBytes(QStringLiteral(QUARVEL_FIXTURES "/rawtiff/nikon.nrw")), "DSC_0002.NRW");
        QSemaphore entered, release;
        std::atomic<bool> hold{true};
        s.disk.medium->gate = [&] {
            if (hold.exchange(false)) {
                entered.release();
                release.acquire();
            }
        };
        s.worker.StartPreview(&e, ScanResultsSink::FsFat);
        entered.acquire();
        theApp.ResetScanState();
        release.release();
        s.worker.WaitForPreview();
        QVERIFY(theApp.g_EntryById.isEmpty());
        QVERIFY(s.folder.files().isEmpty());
    }
};

QTEST_MAIN(TestPreviewWorker)
#include "tst_previewworker.moc"
