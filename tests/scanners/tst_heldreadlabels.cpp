// What a scan's panel is told while one read of a bad area holds the scan up: the sector (or
// cluster) being read, read after read, and the time going on; on a medium whose reads never
// hold, only the scan's own progress.

#include "scanners/WorkerScanners.h"
#include "scanners/fat/FatTestKit.h"

#include "common/AppState.h"
#include "common/HeldBadArea.h"

#include "carving/FormatIds.h"
#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ReadPosition.h"
#include "platform/DeviceTable.h"
#include "scanners/ScanWorkers.h"
#include "scanners/fat/CDosPartition.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray kJpegSig("\xFF\xD8\xFF", 3);
constexpr uint64_t kDiskSectors = 8192;
// The bad area lies in the third batch of 2048 sectors, clear of its first sector.
constexpr uint64_t kBadFirst = 4196;
constexpr uint64_t kBadEnd = 4296;

// One scan of a medium with a held bad area, as its panel receives it: the texts of its process
// label, and the bar values of the raw scan's labels.
struct HeldScan
{
    std::shared_ptr<HeldBadArea> medium;
    std::unique_ptr<ScanWorker> worker;
    std::function<void()> start;
    std::function<QString(uint64_t)> labelOf; // the label for a read held at a sector
    QStringList shown;
    QStringList elapsed;
    QStringList left;
    QList<quint32> done;
    QObject receiver;
    DriveEntry *entry = nullptr;

    ~HeldScan()
    {
        if (medium)
            medium->open();
        if (worker)
            worker->wait();
        g_pSelectedDrive = nullptr;
        if (entry)
            FreeDriveEntry(entry);
    }

    // The raw scan of a disk of zeros.
    void raw()
    {
        medium = std::make_shared<HeldBadArea>(QByteArray(int(kDiskSectors * 512), '\0'), kBadFirst, kBadEnd);
        DeviceSlot slot;
        slot.source = medium;
        DeviceTable::instance().setDisk(0, slot);
        entry = new DriveEntry;
        entry->Kind = FixedDisk;
        AttachDiskDetail(entry)->DriveNumber = 0x80;
        g_pSelectedDrive = entry;
        auto *w = new QRawRecoveryThread;
        worker.reset(w);
        w->SetRange("0", QString::number(kDiskSectors));
        QObject::connect(w, &QRawRecoveryThread::SetSectorReadText, &receiver,
                         [this](const QString &label, const QString &position, quint32 value,
                                const QString &elapsedText, const QString &leftText) {
                             shown << label + position;
                             elapsed << elapsedText;
                             left << leftText;
                             done << value;
                         });
        start = [w] { w->Start(); };
        labelOf = [](uint64_t s) {
            return "Reading Sector: " + QString::number(s) + " of " + QString::number(kDiskSectors);
        };
    }

    // A FAT worker over `bytes` served as the test volume.
    void fileSystem(const QByteArray &bytes, CDosPartition &fat)
    {
        medium = std::make_shared<HeldBadArea>(bytes, kBadFirst, kBadEnd);
        DeviceSlot slot;
        slot.source = medium;
        DeviceTable::instance().setVolume(kTestDrive, slot);
        fat.m_nDrive = kTestDrive;
        auto *w = new QFileSysThread;
        worker.reset(w);
        QObject::connect(w, qOverload<const QString &>(&FileSysWorker::ShowProcessInfo), &receiver,
                         [this](const QString &text) { shown << text; });
        QObject::connect(
            w, qOverload<const QString &, const QString &, const QString &>(&FileSysWorker::ShowProcessInfo),
            &receiver, [this](const QString &text, const QString &, const QString &) { shown << text; });
        const uint64_t sectors = uint64_t(bytes.size() / 512);
        start = [w, sectors] { w->Start(0, sectors); };
    }
};

} // namespace

class TestHeldReadLabels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { HeldReadWatch::SetInterval(10ms); }
    void cleanupTestCase() { HeldReadWatch::SetInterval(0ms); }
    void cleanup()
    {
        ForgetVolume();
        DeviceTable::instance().removeDisk(0);
        ResetAppState();
        g_pSelectedDrive = nullptr;
    }

    void labelFollowsTheHeldReads_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::newRow("raw scan") << "raw";
        QTest::newRow("carving of a FAT volume") << "carving";
        QTest::newRow("sector scan of a volume without a boot sector") << "sectors";
    }

    // Each read of the bad area is held until the panel shows where it reads; the reads of the
    // search for its bad sectors are at other sectors than the failed read, and the label follows.
    void labelFollowsTheHeldReads()
    {
        QFETCH(QString, scan);
        Scanners scanners;
        TestSignatures signatures({{"JPEG, JPG", 0, kJpegSig, FormatIds::kJpeg}});
        HeldScan held;
        if (scan == "raw") {
            held.raw();
        } else if (scan == "sectors") {
            held.fileSystem(QByteArray(int(kDiskSectors * 512), '\0'), scanners.fat);
            held.labelOf = [](uint64_t s) {
                return "Reading Sector " + QString::number(s) + " of " + QString::number(kDiskSectors);
            };
        } else {
            FatImage image({"-F", "12"}, 8192);
            QVERIFY(image.isValid());
            const QByteArray bytes = image.bytes();
            FatBootSummary boot;
            QVERIFY(CDosPartition::ParseBootSector(reinterpret_cast<const uint8_t *>(bytes.constData()), 512,
                                                   boot));
            const uint64_t dataStart =
                boot.reservedSectors + 2 * uint64_t(boot.sectorsPerFat) + boot.rootDirSectors;
            // The tables the walk reads lie before the area; the carving reads it in a batch.
            QVERIFY(dataStart + 2048 < kBadFirst);
            const uint64_t perCluster = boot.sectorsPerCluster;
            held.fileSystem(bytes, scanners.fat);
            held.labelOf = [dataStart, perCluster](uint64_t s) {
                return "Reading Cluster " + QString::number((s - dataStart) / perCluster + 2) + "  of  ";
            };
        }
        QSignalSpy done(held.worker.get(), &ScanWorker::CompleteProcess);
        held.start();
        QList<uint64_t> sectors;
        for (int n = 0; n < 3; ++n) {
            const std::optional<uint64_t> sector = held.medium->heldRead();
            QVERIFY2(sector, "no read of the bad area came");
            const QString label = held.labelOf(*sector);
            QTRY_VERIFY2_WITH_TIMEOUT(
                std::any_of(held.shown.cbegin(), held.shown.cend(),
                            [&](const QString &text) { return text.startsWith(label); }),
                qPrintable(label + " never shown; last: " + held.shown.value(held.shown.size() - 1)), 30000);
            sectors << *sector;
            held.medium->pass();
        }
        held.medium->open();
        // The scan may end before this wait begins: its end counts, caught or to come.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
        QVERIFY(held.worker->wait(60000));
        std::sort(sectors.begin(), sectors.end());
        QVERIFY2(std::unique(sectors.begin(), sectors.end()) - sectors.begin() >= 2,
                 "the held reads were all at one sector");
    }

    // The raw scan's time goes on while a read holds it, and its bar stays where the scan got to.
    void rawScanTimeGoesOnWhileAReadHolds()
    {
        HeldScan held;
        held.raw();
        QSignalSpy done(held.worker.get(), &ScanWorker::CompleteProcess);
        held.start();
        // The read of the batch the area lies in.
        QCOMPARE(held.medium->heldRead(), std::optional<uint64_t>(4096));
        // The clock counts whole seconds: the read is held until a label tells one. The read is
        // made ahead of the scan, which may still be at the batch before (its time left then
        // three times the time elapsed); once the scan waits for the batch the area lies in, half
        // of the disk, the time left is reckoned from it: as long as the time elapsed.
        const auto heldWithTime = [&] {
            for (int n = 0; n < held.shown.size(); ++n) {
                if (held.shown[n] == held.labelOf(4096) && !held.elapsed[n].isEmpty() &&
                    held.left[n] == held.elapsed[n].chopped(7) + "left")
                    return n;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heldWithTime() >= 0, 30000);
        const int n = heldWithTime();
        QVERIFY(held.elapsed[n].endsWith(" elapsed"));
        // The scan's last label was at the batch before, 2048 sectors done: the bar stays there.
        QCOMPARE(held.done[n], quint32(2048));
        QVERIFY(held.shown.contains(held.labelOf(2048)));
        held.medium->open();
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 60000);
    }
};

QTEST_GUILESS_MAIN(TestHeldReadLabels)
#include "tst_heldreadlabels.moc"
