// Saving the results into a scan-information file: where it may go, what a failure leaves behind,
// and the saved-scans history.

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <csignal>

namespace {

constexpr uint8_t kVolume = 9;

// Results of a raw scan of `image`: a few hundred named files, so the file is some KB long.
struct RawResults
{
    // The drive the saver reads as its source; the constructor points g_pSelectedDrive here, so
    // the object must outlive every save call that follows it.
    DriveEntry drive;
    explicit RawResults(const QString &image)
    {
        drive.Kind = FixedDiskImage;
        SetFieldText(drive.Path, image);
        // Byte length of the path at two bytes per UTF-16 unit, so a 40-character path gives 80.
        drive.PathBytes = uint32_t(2 * image.size());
        SetFieldText(drive.Name, QStringLiteral("card.img"));
        AttachDiskDetail(&drive);
        g_pSelectedDrive = &drive;
        // Adds 300 entries, ids 100 to 399, all under parent 50, with sizes from 100000 to 399000.
        // That is enough for the saved file to pass the 4 KiB limit that the "full" case sets.
        for (uint64_t id = 100; id < 400; ++id) {
            DosDir d{};
            d.nId = id;
            d.nParentId = 50;
            d.bAttributes = FatAttribute::Archive;
            d.nSize = id * 1000;
            theApp.g_EntryById.insert(id, new DosDirRef(d, QStringLiteral("IMG_%1.JPG").arg(id)));
            theApp.g_EntryIds.append(id);
        }
    }
    // Clears the scan state and entry ids and resets the selected-drive pointer before freeing
    // Detail, so the next test starts with no results and no dangling drive.
    ~RawResults()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        g_pSelectedDrive = nullptr;
        delete static_cast<DiskDetail *>(drive.Detail);
        drive.Detail = nullptr;
    }
};

// Returns an empty array when the file can't be opened, so a missing file fails a comparison
// against real content.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestScanInfoSave : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test: clearing the settings empties the saved-scans history and its
    // counter, and the saved flag goes back to 0.
    void init()
    {
        OpenUserSettings()->clear();
        theApp.g_bScanInfoSaved = 0;
    }

    void savedBesideTheImage()
    {
        // Results of an image may go onto the volume that holds the image.
        QTemporaryDir temp;
        const QString image = temp.filePath(QStringLiteral("card.img"));
        // Creates the image as an empty file so that its path exists on disk.
        QFile(image).open(QIODevice::WriteOnly);
        RawResults results(image);
        QString path;
        QCOMPARE(SaveScanInformationAt(temp.filePath(QStringLiteral("trip.dat")), &path),
                 ScanInfoSaveResult::Saved);
        // A name ending in lower-case ".dat" still gets ".DAT" appended, so "trip.dat" becomes
        // "trip.dat.DAT".
        QCOMPARE(path, temp.filePath(QStringLiteral("trip.dat.DAT")));
        QString source;
        QCOMPARE(CheckScanInfoFile(path, nullptr, &source), ScanInfoCheck::Ok);
        QCOMPARE(source, QStringLiteral("card.img"));
        QCOMPARE(ReadHistory(UserSettingsKey::SaveScanInformation), QStringList{path});
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(1));
    }

    void refusedOnTheScannedVolume()
    {
        // The scanned volume is the block device the destination folder lives on.
        QTemporaryDir temp;
        struct stat st
        {
        };
        // Builds a block node with the temporary folder's own device number. Major 0 marks an
        // anonymous device such as tmpfs, and mknod needs privilege, so the test is skipped in
        // either case.
        QCOMPARE(::stat(QFile::encodeName(temp.path()).constData(), &st), 0);
        const QString node = temp.filePath(QStringLiteral("volume-node"));
        if (major(st.st_dev) == 0 ||
            ::mknod(QFile::encodeName(node).constData(), S_IFBLK | 0600, st.st_dev) != 0)
            QSKIP("no block node can be made for the temporary folder's device here");
        DeviceSlot slot;
        slot.path = node;
        // Registering the node under kVolume makes the selected volume resolve to the device that
        // holds the destination folder.
        DeviceTable::instance().setVolume(kVolume, slot);
        DriveEntry volume;
        volume.Kind = Volume;
        AttachVolumeDetail(&volume)->IoDrive = kVolume;
        g_pSelectedDrive = &volume;

        QCOMPARE(SaveScanInformationAt(temp.filePath(QStringLiteral("scan"))), ScanInfoSaveResult::OnSource);
        QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("scan.DAT"))));
        QVERIFY(ReadHistory(UserSettingsKey::SaveScanInformation).isEmpty());
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(0));

        g_pSelectedDrive = nullptr;
        DeviceTable::instance().removeVolume(kVolume);
        delete static_cast<VolumeDetail *>(volume.Detail);
        volume.Detail = nullptr;
    }

    // Each row names a fixture that failures() sets up, together with the result it expects.
    void failures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("expected");
        QTest::newRow("medium full after 4 KiB") << "full" << int(ScanInfoSaveResult::WriteFailed);
        QTest::newRow("folder gone") << "no-folder" << int(ScanInfoSaveResult::CannotCreate);
        QTest::newRow("read-only folder") << "read-only" << int(ScanInfoSaveResult::CannotCreate);
        // 260 characters for the file name alone, which is longer than the drive entry's path
        // field can take.
        QTest::newRow("path longer than a drive entry holds")
            << "long" << int(ScanInfoSaveResult::PathTooLong);
    }

    void failures()
    {
        // A failed save reports, keeps an earlier file of that name whole, records nothing and leaves
        // the window asking.
        QFETCH(QString, fixture);
        QFETCH(int, expected);
        QTemporaryDir temp;
        RawResults results(temp.filePath(QStringLiteral("card.img")));
        // The earlier file is written first, before any fixture changes the target or the folder's
        // mode.
        QString chosen = temp.filePath(QStringLiteral("scan.DAT"));
        const QByteArray earlier("an earlier save");
        {
            QFile old(chosen);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(earlier);
        }
        // The target moves into a subfolder that doesn't exist, while the earlier file stays at
        // scan.DAT.
        if (fixture == "no-folder")
            chosen = temp.filePath(QStringLiteral("gone/scan.DAT"));
        const QByteArray folder = QFile::encodeName(temp.path());
        if (fixture == "read-only") {
            QCOMPARE(::chmod(folder.constData(), 0500), 0);
            // Root ignores mode bits, so the mode is restored and the case is skipped.
            if (::access(folder.constData(), W_OK) == 0) {
                ::chmod(folder.constData(), 0700);
                QSKIP("this user writes into a read-only folder all the same (root)");
            }
        } else if (fixture == "long")
            chosen = temp.filePath(QString(260, QLatin1Char('x')));

        // With RLIMIT_FSIZE at 4096, writes past 4096 bytes fail with EFBIG. SIGXFSZ is ignored so
        // that the process isn't killed instead.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (fixture == "full") {
            rlimit limit = saved;
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const ScanInfoSaveResult result = SaveScanInformationAt(chosen);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ::chmod(folder.constData(), 0700);

        QCOMPARE(int(result), expected);
        // Every failure result must map to a message for the user.
        QVERIFY(!ScanInfoSaveText(result).isEmpty());
        QCOMPARE(ReadAll(temp.filePath(QStringLiteral("scan.DAT"))), earlier);
        QVERIFY(ReadHistory(UserSettingsKey::SaveScanInformation).isEmpty());
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(0));
        // No half-written file is left beside it.
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files).size(), 1);
    }

    // The counter picks the slot: 13 mod 10 gives entry 3, which is overwritten while entries 0 to
    // 2 and 4 to 9 stay, and the counter becomes 14.
    void historyRing()
    {
        // Ten saved already and a counter of 13: the new path takes entry 3 and the counter goes on.
        {
            const auto settings = OpenUserSettings();
            // The array and each value inside it share the same key name.
            settings->beginWriteArray(UserSettingsKey::SaveScanInformation);
            for (int i = 0; i < 10; ++i) {
                settings->setArrayIndex(i);
                settings->setValue(UserSettingsKey::SaveScanInformation,
                                   QStringLiteral("/old/%1.DAT").arg(i));
            }
            settings->endArray();
            settings->setValue(UserSettingsKey::SaveScanInformationCount, 13);
        }
        QTemporaryDir temp;
        RawResults results(temp.filePath(QStringLiteral("card.img")));
        QString path;
        QCOMPARE(SaveScanInformationAt(temp.filePath(QStringLiteral("new")), &path),
                 ScanInfoSaveResult::Saved);
        const QStringList history = ReadHistory(UserSettingsKey::SaveScanInformation);
        QCOMPARE(history.size(), 10);
        QCOMPARE(history.at(3), path);
        QCOMPARE(history.at(2), QStringLiteral("/old/2.DAT"));
        QCOMPARE(ReadUserValue(UserSettingsKey::SaveScanInformationCount).toInt(), 14);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestScanInfoSave)
#include "tst_scaninfosave.moc"
