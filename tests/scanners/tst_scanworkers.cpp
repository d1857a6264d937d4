// The scan workers: start protocol, end-signal sequences, relays and stops.

#include "scanners/WorkerScanners.h"
#include "scanners/fat/FatTestKit.h"

#include "common/AppState.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/DeviceTable.h"
#include "scanners/ScanWorkers.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <limits>

namespace {

// Records the names of a worker's end-of-run and start signals in the order they arrive.
class SignalLog : public QObject
{
public:
    QStringList names;
    QMutex lock;

    void add(const QString &name)
    {
        QMutexLocker l(&lock);
        names << name;
    }
    QStringList taken()
    {
        QMutexLocker l(&lock);
        return names;
    }

    // The end signals every worker has.
    void watchEnd(ScanWorker *w)
    {
        connect(w, &ScanWorker::AbortProcess, this, [this] { add("AbortProcess"); });
        connect(w, &ScanWorker::ShowRootDirChild, this, [this] { add("ShowRootDirChild"); });
        connect(w, &ScanWorker::HideRawFilesWidget, this, [this] { add("HideRawFilesWidget"); });
        connect(w, &ScanWorker::CheckIfNoDataFound, this, [this] { add("CheckIfNoDataFound"); });
        connect(w, &ScanWorker::CompleteProcess, this, [this] { add("CompleteProcess"); });
    }

    void watch(FileSysWorker *w)
    {
        connect(w, &FileSysWorker::HideMacFileSysWidget, this, [this] { add("HideMacFileSysWidget"); });
        watchEnd(w);
        if (auto *fat = qobject_cast<QFileSysThread *>(w))
            connect(fat, &QFileSysThread::initialToolBarSettingsForFatFileSys, this,
                    [this] { add("initial"); });
        if (auto *ex = qobject_cast<QExFatThread *>(w))
            connect(ex, &QExFatThread::initialToolBarSettingsForExFatFileSys, this,
                    [this] { add("initial"); });
        if (auto *nt = qobject_cast<QNTFSThread *>(w))
            connect(nt, &QNTFSThread::initialToolBarSettingsForNTFileSys, this, [this] { add("initial"); });
    }

    void watch(QRawRecoveryThread *w)
    {
        connect(w, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, this, [this] { add("initial"); });
        connect(w, &QRawRecoveryThread::SetRawRecoverWidgetVisibility, this,
                [this] { add("SetRawRecoverWidgetVisibility"); });
        watchEnd(w);
        connect(w, &QRawRecoveryThread::OnFileFoundForPID, this,
                [this](const QString &text) { add("OnFileFoundForPID:" + text); });
    }
};

const QByteArray kJpegSig("\xFF\xD8\xFF", 3);

QByteArray fat12WithHit()
{
    FatImage image({"-F", "12"}, 1440);
    QByteArray bytes = image.bytes();
    const qsizetype dataStart = (1 + 2 * 9 + 14) * 512;
    QByteArray sector(512, 'h');
    sector.replace(0, 3, kJpegSig);
    sector.replace(4, 4, QByteArray("\0\2\0\0", 4)); // 512 bytes for the stand-in recogniser
    bytes.replace(dataStart + 40 * 512, 512, sector);
    return bytes;
}

// A FAT volume with one signature hit whose recogniser holds the scan until a stop is raised
// (20 s at most), on its first `holds` calls.
struct HeldScan
{
    explicit HeldScan(int holds)
        : signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}})
    {
        ServeVolume(fat12WithHit());
        scanners.fat.m_nDrive = kTestDrive;
        RawFileSys::SetRecogniserOverride(
            FormatIds::kJpeg, [this, holds](RawFileSys &, DosDir *, uint8_t, uint64_t, uint8_t *) {
                if (calls++ < holds) {
                    inside = true;
                    QElapsedTimer t;
                    t.start();
                    while (!theApp.g_bStop && t.elapsed() < 20000)
                        QThread::msleep(5);
                }
                return false;
            });
    }

    Scanners scanners;
    TestSignatures signatures;
    ResultsFixture fixture;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
};

} // namespace

class TestScanWorkers : public QObject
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

    void fileSystemRunSequences_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<QStringList>("sequence");
        const QStringList completed{"initial",          "HideMacFileSysWidget", "HideRawFilesWidget",
                                    "ShowRootDirChild", "CheckIfNoDataFound",   "CompleteProcess"};
        const QStringList stopped{"HideMacFileSysWidget", "AbortProcess", "ShowRootDirChild"};
        for (const QString kind : {"FAT", "exFAT", "NTFS"}) {
            QTest::newRow(qPrintable(kind + ", completed")) << kind << false << completed;
            QTest::newRow(qPrintable(kind + ", stopped before the start")) << kind << true << stopped;
        }
    }
    void fileSystemRunSequences()
    {
        QFETCH(QString, kind);
        QFETCH(bool, stopFirst);
        Scanners scanners;
        std::unique_ptr<FileSysWorker> worker = MakeFileSysWorker(kind);
        SignalLog log;
        log.watch(worker.get());
        QSignalSpy summary(worker.get(), &FileSysWorker::HideMacFileSysWidget);
        theApp.g_nTotalBytesFound = 2048;
        theApp.g_nFilesFound = 3;
        theApp.g_nFoldersFound = 1;
        theApp.g_bStop = stopFirst ? 1 : 0;
        // The FAT and exFAT scanners reset the counters when they scan; a stopped run keeps them.
        worker->RunOnce(0, 0);
        QTEST(log.names, "sequence");
        QCOMPARE(summary.size(), 1);
        if (stopFirst || kind == "NTFS")
            QCOMPARE(summary.first().at(0).toString(), FormatScanSummary(2048, 3, 1));
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
        QCOMPARE(theApp.g_bBusy.load(), uint8_t(0));
    }

    // On its own thread: one start, one scan, at low priority.
    void startRunsOneScan()
    {
        Scanners scanners;
        ServeVolume(fat12WithHit());
        scanners.fat.m_nDrive = kTestDrive;
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        QFileSysThread worker;
        SignalLog log;
        log.watch(&worker);
        std::atomic<int> priority{-1};
        std::atomic<uint64_t> run{0};
        connect(
            &worker, &QFileSysThread::initialToolBarSettingsForFatFileSys, &worker,
            [&] {
                priority = int(QThread::currentThread()->priority());
                run = theApp.OpenRun();
            },
            Qt::DirectConnection);
        QSignalSpy done(&worker, &FileSysWorker::CompleteProcess);
        worker.Start(0, 2880);
        // The scan may end before a wait begins: its end counts, caught or to come.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
        QVERIFY(worker.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(log.taken().count("initial"), 1);
        QCOMPARE(priority.load(), int(QThread::LowPriority));
        QCOMPARE(fixture.countNamed("Raw Files"), 1);
        // The scan was a run of its own, over once the worker ended: a stop answered now for it
        // raises nothing.
        QVERIFY(run != 0);
        QCOMPARE(theApp.OpenRun(), uint64_t(0));
        QVERIFY(!theApp.RaiseStop(run));
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    }

    // A start while a scan runs returns at once; the running scan stops and the worker runs again
    // with the new range.
    void startWhileRunningRestarts()
    {
        // The first scan waits inside a recogniser until it is told to stop.
        HeldScan held(1);
        QFileSysThread worker;
        SignalLog log;
        log.watch(&worker);
        QSignalSpy done(&worker, &FileSysWorker::CompleteProcess);
        worker.Start(0, 2880);
        QTRY_VERIFY_WITH_TIMEOUT(held.inside.load(), 60000);
        QElapsedTimer timer;
        timer.start();
        worker.Start(0, 2000);
        QVERIFY2(timer.elapsed() < 2000, "a start on a running worker waited for the scan");
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
        QVERIFY(worker.wait(60000));
        QCoreApplication::processEvents();
        const QStringList names = log.taken();
        QCOMPARE(names.count("initial"), 2);
        QCOMPARE(names.count("AbortProcess"), 1);
        QCOMPARE(names.count("CompleteProcess"), 1);
        QVERIFY(names.indexOf("AbortProcess") < names.lastIndexOf("initial"));
        QCOMPARE(worker.EndSector(), uint64_t(2000));
        QCOMPARE(held.scanners.fat.m_nEndSector, uint64_t(2000));
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
        QCOMPARE(theApp.g_bBusy.load(), uint8_t(0));
    }

    // Closing the results window during a scan stops the scan instead of waiting for its end.
    void destroyingARunningWorkerStopsIt()
    {
        HeldScan held(std::numeric_limits<int>::max());
        auto worker = std::make_unique<QFileSysThread>();
        worker->Start(0, 2880);
        QTRY_VERIFY_WITH_TIMEOUT(held.inside.load(), 60000);
        QElapsedTimer timer;
        timer.start();
        worker.reset();
        QVERIFY2(timer.elapsed() < 5000, "the worker waited for the whole scan");
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
        QCOMPARE(theApp.g_bBusy.load(), uint8_t(0));
    }

    // The scanner outlives its workers' runs: each run relays each of its signals once.
    void relaysAreNotDoubledByLaterRuns()
    {
        Scanners scanners;
        ServeVolume(fat12WithHit());
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        LengthFieldRecogniser recogniser(FormatIds::kJpeg);
        ResultsFixture fixture;
        QFileSysThread worker;
        QSignalSpy info(&worker, qOverload<const QString &>(&FileSysWorker::ShowProcessInfo));
        QSignalSpy progress(&worker, qOverload<const QString &, const QString &, const QString &>(
                                         &FileSysWorker::ShowProcessInfo));
        for (int run = 1; run <= 2; ++run) {
            scanners.fat.m_nDrive = kTestDrive;
            worker.RunOnce(0, 2880);
            int comparing = 0;
            for (const QList<QVariant> &args : info)
                comparing += args.at(0).toString() == "Comparing FAT copies";
            QCOMPARE(comparing, run);
        }
        // The carving's three-text progress reaches the worker.
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.first().at(0).toString().startsWith("Reading Cluster 2  of  "));
    }

    void rawRangeTexts_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("end");
        QTest::addColumn<qulonglong>("firstValue");
        QTest::addColumn<qulonglong>("endValue");
        QTest::newRow("2048 and abc") << "2048"
                                      << "abc" << 2048ull << 0ull;
        QTest::newRow("beyond 32 bits") << "4294967296"
                                        << "18446744073709551615" << 4294967296ull << 18446744073709551615ull;
        QTest::newRow("negative") << "-1"
                                  << "" << 0ull << 0ull;
    }
    void rawRangeTexts()
    {
        QFETCH(QString, first);
        QFETCH(QString, end);
        QRawRecoveryThread worker;
        worker.SetRange(first, end);
        QTEST(qulonglong(worker.FirstSector()), "firstValue");
        QTEST(qulonglong(worker.EndSector()), "endValue");
    }

    void rawRunSequences_data()
    {
        QTest::addColumn<int>("kind"); // -1: no selected drive
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<QStringList>("sequence");
        QTest::newRow("stopped before the start")
            << int(FixedDisk) << true
            << QStringList{"AbortProcess", "ShowRootDirChild", "OnFileFoundForPID:"};
        const QStringList noScan{"initial",          "HideRawFilesWidget",
                                 "ShowRootDirChild", "CheckIfNoDataFound",
                                 "CompleteProcess",  "OnFileFoundForPID:"};
        QTest::newRow("a kind without a drive byte") << int(RawVolume) << false << noScan;
        QTest::newRow("no selected drive") << -1 << false << noScan;
    }
    void rawRunSequences()
    {
        QFETCH(int, kind);
        QFETCH(bool, stopFirst);
        DriveEntry *entry = nullptr;
        if (kind >= 0) {
            entry = new DriveEntry;
            entry->Kind = uint8_t(kind);
            g_pSelectedDrive = entry;
        }
        QRawRecoveryThread worker;
        SignalLog log;
        log.watch(&worker);
        theApp.g_bStop = stopFirst ? 1 : 0;
        worker.RunOnce(0, 100);
        g_pSelectedDrive = nullptr;
        FreeDriveEntry(entry);
        QTEST(log.names, "sequence");
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
        QCOMPARE(theApp.g_bBusy.load(), uint8_t(0));
    }

    // A raw scan counts sectors of 2048 bytes on optical media and of 512 otherwise, whatever the
    // medium's own sector size; what is later read of its finds must use the same unit.
    void rawScanKeepsItsSectorUnit_data()
    {
        QTest::addColumn<bool>("optical");
        QTest::addColumn<int>("unit");
        QTest::newRow("optical drive") << true << 2048;
        QTest::newRow("disk of 4096-byte sectors") << false << 512;
    }
    void rawScanKeepsItsSectorUnit()
    {
        QFETCH(bool, optical);
        QFETCH(int, unit);
        auto *entry = new DriveEntry; // without its record: the run ends before reading
        entry->Kind = optical ? OpticalDrive : FixedDisk;
        g_pSelectedDrive = entry;
        theApp.g_bOpticalMedia = optical;
        theApp.g_nScanSectorSize = optical ? 2048 : 4096; // as the results window set it
        QRawRecoveryThread worker;
        worker.RunOnce(0, 100);
        g_pSelectedDrive = nullptr;
        FreeDriveEntry(entry);
        const int kept = theApp.g_nScanSectorSize;
        theApp.g_bOpticalMedia = 0;
        theApp.g_nScanSectorSize = 512;
        QCOMPARE(kept, unit);
    }

    // A stop during a raw scan: the scan's own summary, then the stop, then the empty text.
    void stopDuringRawScan()
    {
        QByteArray disk(4096 * 512, '\0');
        disk.replace(100 * 512, 3, kJpegSig);
        DeviceSlot slot;
        slot.source = std::make_shared<MemorySectorSource>(disk);
        DeviceTable::instance().setDisk(0, slot);
        auto *entry = new DriveEntry;
        entry->Kind = FixedDisk;
        AttachDiskDetail(entry)->DriveNumber = 0x80;
        g_pSelectedDrive = entry;
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        RawFileSys::SetRecogniserOverride(FormatIds::kJpeg,
                                          [](RawFileSys &, DosDir *, uint8_t, uint64_t, uint8_t *) {
                                              theApp.g_bStop = 1;
                                              return false;
                                          });
        QRawRecoveryThread worker;
        SignalLog log;
        log.watch(&worker);
        worker.SetRange("0", "4096");
        worker.RunOnce(worker.FirstSector(), worker.EndSector());
        g_pSelectedDrive = nullptr;
        FreeDriveEntry(entry);
        QCOMPARE(log.names, (QStringList{"initial", "SetRawRecoverWidgetVisibility", "AbortProcess",
                                         "ShowRootDirChild", "OnFileFoundForPID:"}));
        QCOMPARE(theApp.g_bStop.load(), uint8_t(0));
    }
};

QTEST_GUILESS_MAIN(TestScanWorkers)
#include "tst_scanworkers.moc"
