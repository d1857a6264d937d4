// The saving worker over result trees made in the test: folders and names below "Root", the list
// modes, loops in damaged trees, renamed outputs, failures that keep their marks, stops, and the
// copy from a volume held in memory.

#include "SavingKit.h"

#include "media/DateTime.h"
#include "recovery/RecoveryStart.h"
#include "scanners/ScannedName.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct FatSetup
{
    ResultTree tree;
    QTemporaryDir temp;
    QString dest;
    std::shared_ptr<MemoryClusterVolume> volume = std::make_shared<MemoryClusterVolume>(QByteArray(), 4);
    QSavingFilesThread thread;
    uint64_t nextCluster = 2;

    FatSetup()
    {
        dest = temp.filePath("dest");
        QDir().mkpath(dest);
        thread.m_bFat = true;
        thread.SetClusterSource(volume);
        tree.Add(1, 0, "root", true);
    }
    // A live file with its bytes in fresh clusters.
    DosDir &File(uint64_t id, uint64_t parent, const QString &name, const QByteArray &bytes, uint8_t mark = 1)
    {
        DosDir &e = tree.Add(id, parent, name, false, mark);
        e.nStart = nextCluster;
        e.nSize = uint64_t(bytes.size());
        volume->Put(nextCluster, bytes);
        nextCluster += std::max<qsizetype>(1, (bytes.size() + 2047) / 2048);
        return e;
    }
    void Save() { RunSave(thread, dest); }
    QString Root() const { return dest + "/Root"; }
};

} // namespace

class TestSavingWorker : public QObject
{
    Q_OBJECT

private slots:
    // Files of a folder first, then its subfolders; partly marked folders entered, unmarked ones
    // skipped; folder names made safe; every mark cleared and the count reported at the end.
    void folderTree()
    {
        FatSetup s;
        s.File(2, 1, "top.jpg", Pattern(5000, 1));
        s.tree.Add(3, 1, "DCIM", true, 2);
        s.tree.Add(4, 3, "100CANON", true, 2);
        s.File(5, 4, "deep.jpg", Pattern(3000, 2));
        s.File(6, 4, "unmarked.jpg", Pattern(100, 3), 3);
        s.tree.Add(7, 1, "skipped", true, 3);
        s.File(8, 7, "inside.jpg", Pattern(100, 4));
        s.tree.Add(9, 1, ".hidden", true, 2);
        s.File(10, 9, ".profile", Pattern(10, 5));
        s.tree.Add(11, 1, "a/b", true, 2);
        s.File(12, 11, "c.jpg", Pattern(10, 6));

        QSignalSpy total(&s.thread, &QSavingFilesThread::TotalFilesRecovered);
        QSignalSpy last(&s.thread, &QSavingFilesThread::ToolBarOptionsForSaving);
        QSignalSpy hide(&s.thread, &QSavingFilesThread::HideSavingFilesWidget);
        QSignalSpy labels(&s.thread, &QSavingFilesThread::SetSectorReadLabel);
        s.Save();

        QCOMPARE(FilesBelow(s.dest), (QStringList{"Root/-hidden/-profile", "Root/DCIM/100CANON/deep.jpg",
                                                  "Root/a-b/c.jpg", "Root/top.jpg"}));
        QCOMPARE(ReadAll(s.Root() + "/top.jpg"), Pattern(5000, 1));
        QCOMPARE(ReadAll(s.Root() + "/DCIM/100CANON/deep.jpg"), Pattern(3000, 2));
        QCOMPARE(g_nSavedFileCount.load(), 4u);
        QCOMPARE(total.size(), 1);
        QCOMPARE(total.first().at(1).toString(), QString("Total Recovered Files: 4"));
        QCOMPARE(hide.size(), 1);
        QCOMPARE(last.size(), 1);
        QCOMPARE(labels.first().at(0).toString(), QString("top.jpg"));
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            const DosDir &e = *ref->pEntry;
            QCOMPARE(int(e.bMarkNormal), int(MarkState::Unmarked));
            QCOMPARE(int(e.bMarkFileList), int(MarkState::Unmarked));
            QCOMPARE(int(e.bMarkFiltered), int(MarkState::Unmarked));
        }
        QCOMPARE(theApp.g_strRecoverDestPath, s.dest);
        QCOMPARE(int(theApp.g_bSavingBusy), 0);
        QCOMPARE(int(theApp.g_bBusy), 0);
    }

    // Names from the disk never leave "<dest>/Root", whatever they hold.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::newRow("climbing file") << "DCIM" << "../../x";
        QTest::newRow("dot dot file") << "DCIM" << "..";
        QTest::newRow("dot file") << "DCIM" << ".";
        QTest::newRow("dot dot folder") << ".." << "x.jpg";
        QTest::newRow("climbing folder") << "../../.." << "x.jpg";
        QTest::newRow("NUL and controls") << QString::fromUtf16(u"a\u0001b") << QString::fromUtf16(u"x\u0000/../y", 8);
        QTest::newRow("backslashes") << "..\\..\\" << "..\\x.jpg";
        QTest::newRow("too long") << QString(400, u'f') << QString(400, u'n') + ".jpeg";
        QTest::newRow("empty") << "" << "";
    }
    void hostileNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        FatSetup s;
        s.tree.Add(3, 1, folder, true, 2);
        s.File(4, 3, file, Pattern(700, 9));
        s.File(5, 1, file, Pattern(800, 10));
        s.Save();
        QCOMPARE(QDir(s.temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"dest"});
        QCOMPARE(QDir(s.dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Root"});
        const QStringList files = FilesBelow(s.Root());
        QCOMPARE(files.size(), 2);
        for (const QString &f : files) {
            QVERIFY2(!f.startsWith("../") && !f.contains("/../"), qPrintable(f));
            for (const QString &part : f.split('/'))
                QVERIFY(part.toUtf8().size() <= 255);
        }
        QCOMPARE(g_nSavedFileCount.load(), 2u);
    }

    // A folder that is its own parent, and two folders each other's parent, are walked once.
    void parentLoops()
    {
        FatSetup s;
        s.tree.Add(3, 1, "A", true, 2);
        s.tree.Add(4, 3, "B", true, 2);
        s.File(5, 4, "b.jpg", Pattern(10, 1));
        s.tree.AddDuplicate(3, 4, "A", true); // B's child is A again
        s.tree.AddDuplicate(4, 4, "B", true); // and B its own child
        s.Save();
        QCOMPARE(FilesBelow(s.Root()), QStringList{"A/B/b.jpg"});
        QCOMPARE(g_nSavedFileCount.load(), 1u);
    }

    // Each list mode reads its own ids, parents and marks; other modes select nothing.
    void listModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("normal list") << int(ListMode::NormalList) << QStringList{"Photos/n.jpg"};
        QTest::newRow("file list") << int(ListMode::FileList) << QStringList{"JPEG/t.jpg"};
        QTest::newRow("filtered list") << int(ListMode::FilteredList) << QStringList{"Photos/f.jpg"};
        QTest::newRow("no mode") << 0 << QStringList{};
    }
    void listModes()
    {
        QFETCH(int, mode);
        FatSetup s;
        theApp.g_nListMode = mode;
        DosDir &photos = s.tree.Add(3, 1, "Photos", true, 2);
        photos.nFileListId = 103;
        photos.nFileTypeId = 99;
        DosDir &type = s.tree.Add(100, 1, "JPEG", true, 3);
        type.nFileListId = 100;
        type.nFileTypeId = 1;
        type.bMarkFileList = MarkState::PartlyMarked;
        s.tree.AlsoUnderType(100);
        DosDir &n = s.File(4, 3, "n.jpg", Pattern(10, 1));
        n.bMarkFileList = MarkState::Unmarked;
        n.bMarkFiltered = MarkState::Unmarked;
        DosDir &t = s.File(5, 3, "t.jpg", Pattern(10, 2));
        t.nFileListId = 500;
        t.nFileTypeId = 100;
        t.bMarkNormal = MarkState::Unmarked;
        t.bMarkFiltered = MarkState::Unmarked;
        s.tree.AlsoUnderType(5);
        DosDir &f = s.File(6, 3, "f.jpg", Pattern(10, 3));
        f.bMarkNormal = MarkState::Unmarked;
        f.bMarkFileList = MarkState::Unmarked;
        DosDir &out = s.File(7, 3, "out.jpg", Pattern(10, 4));
        out.bInFilteredList = 0; // marked, but not in the filtered list
        out.bMarkNormal = MarkState::Unmarked;
        out.bMarkFileList = MarkState::Unmarked;
        s.Save();
        QTEST(FilesBelow(s.Root()), "files");
    }

    // A second and later recoveries into the same folder write beside the first, never over it.
    void repeatedRecoveries()
    {
        FatSetup s;
        DosDir &e = s.File(42, 1, "photo.jpg", Pattern(1000, 1));
        const uint64_t start = e.nStart;
        const QStringList expected[] = {
            {"photo.jpg"},
            {"photo.jpg", "photo42.jpg"},
            {"photo.jpg", QString("photo%1.jpg").arg(start), "photo42.jpg"},
            {"photo-1.jpg", "photo.jpg", QString("photo%1.jpg").arg(start), "photo42.jpg"},
        };
        for (const QStringList &files : expected) {
            s.tree.Entry(42).bMarkNormal = MarkState::Marked;
            s.tree.Entry(1).bMarkNormal = MarkState::PartlyMarked;
            s.Save();
            QCOMPARE(FilesBelow(s.Root()), files);
            for (const QString &f : files)
                QCOMPARE(ReadAll(s.Root() + "/" + f), Pattern(1000, 1));
        }
    }

    // A file whose write fails is removed, not counted, stays marked and is reported; a full
    // destination ends the save like Stop, so later files are not tried: they stay marked and are
    // reported with it, for the same reason.
    void writeFailures_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("saved");
        QTest::newRow("I/O error") << EIO << QStringList{"a.jpg", "c.jpg"} << 2;
        QTest::newRow("disk full") << ENOSPC << QStringList{"a.jpg"} << 1;
        QTest::newRow("over quota") << EDQUOT << QStringList{"a.jpg"} << 1;
        QTest::newRow("stopped") << 0 << QStringList{"a.jpg"} << 1;
    }
    void writeFailures()
    {
        QFETCH(int, error);
        FatSetup s;
        s.File(2, 1, "a.jpg", Pattern(3000, 1));
        s.File(3, 1, "b.jpg", Pattern(3 << 20, 2));
        s.File(4, 1, "c.jpg", Pattern(3000, 3));
        // Lists hold the newest entry first: c, b, a is the walk's order; reverse it for the test.
        theApp.g_ChildrenByParent.remove(1);
        for (uint64_t id : {4, 3, 2})
            theApp.g_ChildrenByParent.insert(1, theApp.g_EntryById.value(id));
        s.thread.SetSinkWrapper([error](OutputFile &file) -> std::unique_ptr<ByteSink> {
            if (file.name() != "b.jpg")
                return nullptr;
            return std::make_unique<LimitedSink>(file, 1 << 20, error);
        });
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        s.Save();
        QTEST(FilesBelow(s.Root()), "files");
        QTEST(int(g_nSavedFileCount.load()), "saved");
        QCOMPARE(int(s.tree.Entry(3).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(int(s.tree.Entry(1).bMarkNormal),
                 int(MarkState::PartlyMarked)); // the folder leads to it again
        QCOMPARE(int(s.tree.Entry(2).bMarkNormal), int(MarkState::Unmarked));
        // c.jpg keeps its mark unless it was written.
        const bool cWritten = FilesBelow(s.Root()).contains("c.jpg");
        QCOMPARE(int(s.tree.Entry(4).bMarkNormal), int(cWritten ? MarkState::Unmarked : MarkState::Marked));
        const int unsaved = 3 - int(g_nSavedFileCount.load());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toInt(), unsaved);
        QCOMPARE(failed.first().at(1).toString(), s.Root());
        QCOMPARE(s.thread.UnsavedEntries().size(), unsaved);
        // A failed file is told with its folder; a save cut short is told from the folder chosen,
        // with what was written and what was left.
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        const QString written =
            QString("%1 file(s) were written to %2. ").arg(g_nSavedFileCount.load()).arg(s.dest);
        const QString left = QString("%1 file(s) were not written and are still marked.").arg(unsaved);
        const QString expected =
            error == EIO ? QString("1 file(s) could not be written to %1: %2. They are still marked.")
                               .arg(s.Root(), reason)
            : error == 0 ? written + "The recovery was stopped: " + left
                         : written + "Then the destination took no more files (" + reason + "): " + left;
        QCOMPARE(s.thread.UnsavedReport(), expected);
        QCOMPARE(int(theApp.g_bStop), 0);
    }

    // Files of one reason are told with the folder they all lie in, or, where they lie in several,
    // with the folder those lie below.
    void unsavedFilesToldWithTheirFolder_data()
    {
        QTest::addColumn<QStringList>("folders"); // below the destination, one a file
        QTest::addColumn<QString>("told");
        QTest::newRow("all in one folder") << QStringList{"/Root/DCIM/100PHOTO", "/Root/DCIM/100PHOTO"}
                                           << "/Root/DCIM/100PHOTO";
        QTest::newRow("in two folders") << QStringList{"/Root/DCIM/101PHOTO", "/Root/DCIM/100PHOTO",
                                                       "/Root/DCIM/101PHOTO"}
                                        << "/Root/DCIM";
        QTest::newRow("in a folder and one below it")
            << QStringList{"/Root/DCIM", "/Root/DCIM/100PHOTO"} << "/Root/DCIM";
        QTest::newRow("in folders of names that begin alike")
            << QStringList{"/Root/DCIM/100PHOTO", "/Root/DCIM/100PHOTOS"} << "/Root/DCIM";
    }
    void unsavedFilesToldWithTheirFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, told);
        const QString dest = "/home/anna/Recovered photos";
        QList<UnsavedEntry> unsaved;
        for (const QString &folder : folders)
            unsaved.append(UnsavedEntry{uint64_t(unsaved.size() + 2), 1, 1, 1, "f.jpg", dest + folder, "Permission denied"});
        QCOMPARE(QSavingFilesThread::UnsavedReportOf(unsaved),
                 QString("%1 file(s) could not be written to %2: Permission denied. They are still marked.")
                     .arg(folders.size())
                     .arg(dest + told));
    }

    // A destination folder that cannot be made: its files are reported, not counted as saved.
    void uncreatableFolder()
    {
        FatSetup s;
        s.tree.Add(3, 1, "DCIM", true, 2);
        s.File(4, 3, "a.jpg", Pattern(10, 1));
        QDir().mkpath(s.Root());
        QFile blocker(s.Root() + "/DCIM");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
        blocker.close();
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        s.Save();
        QCOMPARE(g_nSavedFileCount.load(), 0u);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(int(s.tree.Entry(4).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(int(s.tree.Entry(3).bMarkNormal), int(MarkState::PartlyMarked));
    }

    // Stop raised before the run: nothing walked, the end still signalled, the request kept; the
    // file not written keeps its mark and is reported.
    void stoppedBeforeRun()
    {
        FatSetup s;
        s.File(2, 1, "a.jpg", Pattern(10, 1));
        QSignalSpy initial(&s.thread, &QSavingFilesThread::initialToolBarOptionforSaving);
        QSignalSpy last(&s.thread, &QSavingFilesThread::ToolBarOptionsForSaving);
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        theApp.g_bStop = 1;
        s.Save();
        QCOMPARE(initial.size(), 0);
        QCOMPARE(last.size(), 1);
        QVERIFY(!QFileInfo::exists(s.Root()));
        QCOMPARE(int(theApp.g_bSavePending), 1);
        QCOMPARE(int(theApp.g_bStop), 0);
        QCOMPARE(int(s.tree.Entry(2).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toInt(), 1);
        QCOMPARE(failed.first().at(2).toString(), QString("the recovery was stopped"));
        QCOMPARE(s.thread.UnsavedReport(),
                 QString("0 file(s) were written to %1. The recovery was stopped: 1 file(s) were not written "
                         "and are still marked.")
                     .arg(s.dest));
    }

    // Start on a running save stops it and returns at once; no second save starts.
    void startWhileRunning()
    {
        FatSetup s;
        s.File(2, 1, "a.jpg", Pattern(10, 1));
        s.File(3, 1, "b.jpg", Pattern(10, 2));
        DriveEntry drive;
        drive.Kind = Volume;
        AttachVolumeDetail(&drive)->FsFamily = FsFamilyCode::Fat;
        g_pSelectedDrive = &drive;
        QSemaphore entered, release;
        s.volume->gate = [&] {
            entered.release();
            release.acquire();
        };
        QSignalSpy last(&s.thread, &QSavingFilesThread::ToolBarOptionsForSaving);
        s.thread.Start(s.dest);
        QVERIFY(entered.tryAcquire(1, 60000));
        const uint64_t run = theApp.OpenRun();
        QVERIFY(run != 0);
        s.thread.Start(s.temp.filePath("elsewhere")); // returns without waiting
        QCOMPARE(int(theApp.g_bStop), 1);
        release.release(100);
        QVERIFY(s.thread.wait(60000));
        QCOMPARE(last.size(), 1);
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QVERIFY(!QFileInfo::exists(s.temp.filePath("elsewhere/Root")));
        QCOMPARE(int(theApp.g_bStop), 0);
        // The save's run ended with it: a stop answered for it now raises nothing.
        QCOMPARE(theApp.OpenRun(), uint64_t(0));
        QVERIFY(!theApp.RaiseStop(run));
        QCOMPARE(int(theApp.g_bStop), 0);
        g_pSelectedDrive = nullptr;
        delete static_cast<VolumeDetail *>(drive.Detail);
        drive.Detail = nullptr;
    }

    // Contiguous clusters are read in large requests; a failed one is read again around its bad
    // sector, in 4 KiB parts (the first sector of each, then the rest) and one sector at a time
    // only near it, so only the bad sector comes out as zeros.
    void readsAndFallback()
    {
        FatSetup s;
        const QByteArray bytes = Pattern(3 << 20, 5);
        DosDir &e = s.File(2, 1, "big.mov", bytes);
        const uint64_t bad = s.volume->ClusterSector(e.nStart) + 1001;
        s.volume->failing.insert(bad);
        s.Save();
        QByteArray expected = bytes;
        expected.replace(1001 * 512, 512, QByteArray(512, '\0'));
        QCOMPARE(ReadAll(s.Root() + "/big.mov"), expected);
        QCOMPARE(*std::max_element(s.volume->requests.begin(), s.volume->requests.end()), 2048u);
        const auto single = std::count(s.volume->requests.begin(), s.volume->requests.end(), 1u);
        QVERIFY2(single > 0 && single <= 2048 / 8 + 24, qPrintable(QString::number(single)));
    }

    // The user's stop while the disk retries a read that failed, in the first or the last of a
    // file's requests: the file is told stopped and keeps its mark, never written with zeros for
    // sectors the stop left unread nor counted saved.
    void stopDuringAFailedRead_data()
    {
        QTest::addColumn<int>("badAt"); // sector of the 3 MiB file (requests of 2048 sectors)
        QTest::newRow("first request") << 1001;
        QTest::newRow("last request") << 4096 + 10;
        QTest::newRow("last request, its last sector") << 6143;
    }
    void stopDuringAFailedRead()
    {
        QFETCH(int, badAt);
        FatSetup s;
        const QByteArray bytes = Pattern(3 << 20, 7);
        DosDir &e = s.File(2, 1, "big.mov", bytes);
        s.File(3, 1, "next.jpg", Pattern(3000, 8));
        theApp.g_ChildrenByParent.remove(1);
        for (uint64_t id : {3, 2}) // big.mov first
            theApp.g_ChildrenByParent.insert(1, theApp.g_EntryById.value(id));
        s.volume->failing.insert(s.volume->ClusterSector(e.nStart) + uint64_t(badAt));
        s.volume->stopAtFailedRead = 1;
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        s.Save();
        QCOMPARE(s.volume->failedReads, 1); // nothing read after the stop
        QCOMPARE(FilesBelow(s.dest), QStringList{});
        QCOMPARE(g_nSavedFileCount.load(), 0u);
        QVERIFY(s.thread.PartlyReadFiles().isEmpty());
        QCOMPARE(int(s.tree.Entry(2).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(int(s.tree.Entry(3).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(s.thread.UnsavedEntries().size(), 2);
        for (const UnsavedEntry &u : s.thread.UnsavedEntries())
            QCOMPARE(u.reason, QSavingFilesThread::StoppedReason());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(s.thread.UnsavedReport(),
                 QString("0 file(s) were written to %1. The recovery was stopped: 2 file(s) were not written "
                         "and are still marked.")
                     .arg(s.dest));
    }

    // A file that ends before its size is told as cut short, with what it holds; zeros are told
    // only where they were written. A file found by its own bytes in a cluster in use whose chain
    // ends before the size those bytes gave is told apart: nothing failed to read there.
    void partlyReadFilesAreToldAsTheyAre_data()
    {
        QTest::addColumn<QList<uint64_t>>("chain"); // clusters of 4 sectors
        QTest::addColumn<QList<int>>("badSectors"); // of the file's clusters as listed
        QTest::addColumn<bool>("found");            // carved from a cluster in use, not live
        QTest::addColumn<quint64>("sectorEnd");     // the source's end
        QTest::addColumn<quint64>("zeroBytes");
        QTest::addColumn<quint64>("cutBytes");
        QTest::addColumn<quint64>("tableEndBytes");
        QTest::addColumn<QString>("report");
        const QString tableEnd =
            QStringLiteral("Saved as far as the allocation table gives their clusters, short "
                           "of the size their own data gave:\n");
        const quint64 whole = UINT64_MAX;
        QTest::newRow("chain that ends before the size")
            << QList<uint64_t>{10} << QList<int>{} << false << whole << 0ull << 3048ull << 0ull
            << "Saved cut short, the rest could not be read:\nf.jpg in %1: 2 KB of 5 KB saved";
        // Under 1 KB in bytes: a rounded "1 KB" would overstate it.
        QTest::newRow("a sector that does not read")
            << QList<uint64_t>{10, 20, 11} << QList<int>{5} << false << whole << 512ull << 0ull << 0ull
            << "Saved with unreadable parts, filled with zeros:\nf.jpg in %1: 512 bytes";
        QTest::newRow("both")
            << QList<uint64_t>{10, 20} << QList<int>{5} << false << whole << 512ull << 1000ull << 0ull
            << "Saved with unreadable parts, filled with zeros:\nf.jpg in %1: 512 bytes\n\n"
               "Saved cut short, the rest could not be read:\nf.jpg in %1: 4 KB of 5 KB saved";
        QTest::newRow("found, its chain ends before its size")
            << QList<uint64_t>{10} << QList<int>{} << true << whole << 0ull << 0ull << 3048ull
            << tableEnd + "f.jpg in %1: 2 KB of 5 KB saved";
        QTest::newRow("found, a sector that does not read, its chain ends before its size")
            << QList<uint64_t>{10, 20} << QList<int>{5} << true << whole << 512ull << 0ull << 1000ull
            << "Saved with unreadable parts, filled with zeros:\nf.jpg in %1: 512 bytes\n\n" + tableEnd +
                   "f.jpg in %1: 4 KB of 5 KB saved";
        // A size past the whole source: the second cluster lies past its end and could not be read,
        // the third the chain does not give. Each is told once.
        QTest::newRow("found, its chain ends past the source's end")
            << QList<uint64_t>{2, 20} << QList<int>{} << true << 4ull << 0ull << 2048ull << 1000ull
            << "Saved cut short, the rest could not be read:\nf.jpg in %1: 2 KB of 4 KB saved\n\n" +
                   tableEnd + "f.jpg in %1: 2 KB of 3 KB saved";
    }
    void partlyReadFilesAreToldAsTheyAre()
    {
        QFETCH(QList<uint64_t>, chain);
        QFETCH(QList<int>, badSectors);
        QFETCH(bool, found);
        QFETCH(quint64, sectorEnd);
        QFETCH(quint64, zeroBytes);
        QFETCH(quint64, cutBytes);
        QFETCH(quint64, tableEndBytes);
        QFETCH(QString, report);
        FatSetup s;
        const QByteArray bytes = Pattern(5096, 4);
        for (qsizetype i = 0; i < chain.size(); ++i)
            s.volume->Put(chain[i], bytes.mid(i * 2048, 2048));
        s.volume->chains.insert(chain.first(), std::vector<uint64_t>(chain.cbegin(), chain.cend()));
        s.volume->carvedInUse = found;
        s.volume->sectorEnd = sectorEnd;
        DosDir &file = s.tree.Add(2, 1, "f.jpg");
        file.nStart = chain.first();
        file.nSize = uint64_t(bytes.size());
        file.bSignatureFound = found;
        const uint64_t onSource = std::min<uint64_t>(chain.size(), sectorEnd / 4);
        QByteArray expected = bytes.left(qsizetype(onSource) * 2048);
        for (const int b : badSectors) {
            s.volume->failing.insert(s.volume->ClusterSector(chain[b / 4]) + uint64_t(b % 4));
            expected.replace(b * 512, 512, QByteArray(512, '\0'));
        }
        s.Save();
        QCOMPARE(ReadAll(s.Root() + "/f.jpg"), expected);
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QCOMPARE(s.thread.PartlyReadFiles().size(), 1);
        const PartlyReadFile &f = s.thread.PartlyReadFiles().first();
        QCOMPARE(f.zeroBytes, zeroBytes);
        QCOMPARE(f.cutBytes, cutBytes);
        QCOMPARE(f.tableEndBytes, tableEndBytes);
        QCOMPARE(f.structureBytes, uint64_t(0));
        QCOMPARE(f.savedBytes, uint64_t(expected.size()));
        QCOMPARE(s.thread.PartlyReadReport(), report.arg(s.Root()));
        QCOMPARE(s.thread.PartlyReadReportHeading(),
                 zeroBytes || cutBytes ? PartlyReadHeading() : CutShortHeading());
    }

    // The report's groups and heading: a file cut before the volume's own structures, named as its
    // file system has them, or where the allocation table ends a found file's clusters, is told under
    // its own heading (nothing was unreadable); sizes under 1 KB in bytes.
    void partlyReadReportGroups_data()
    {
        QTest::addColumn<QList<PartlyReadFile>>("files");
        QTest::addColumn<int>("fsFamily");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("report");
        const QString structures = QStringLiteral(
            "Saved cut short where their clusters reach the volume's own structures (its allocation bitmap, "
            "up-case table or root folder), which hold no file's data:\n");
        const QString fatRoot = QStringLiteral("Saved cut short where their clusters reach the volume's root "
                                               "folder, which holds no file's data:\n");
        const QString tableEnd =
            QStringLiteral("Saved as far as the allocation table gives their clusters, short "
                           "of the size their own data gave:\n");
        const QString oneRun = QStringLiteral(
            "Saved as one run from their first cluster, as no allocation table could be read; what follows "
            "that cluster may be other files' data:\n");
        const int exFat = FsFamilyCode::ExFat, fat = FsFamilyCode::Fat;
        PartlyReadFile cutAt512{"a.jpg", "/d", 0, 0, 512, 0, 57393 - 512};
        PartlyReadFile cutAt3K{"b.jpg", "/d", 0, 0, 3 * 1024, 0, 1};
        PartlyReadFile zeros{"c.jpg", "/d", 1, 0, 4096, 0, 0};
        PartlyReadFile unfollowed{"d.jpg", "/d", 0, 0, 8192, 1023, 0};
        PartlyReadFile chainEnded{"e.jpg", "/d", 0, 0, 7 * 1024, 0, 0, 1017 * 1024};
        QTest::newRow("cut before a structure")
            << QList<PartlyReadFile>{cutAt512, cutAt3K} << exFat << CutShortHeading()
            << structures + "a.jpg in /d: 512 bytes of 57 KB saved\nb.jpg in /d: 3 KB of 4 KB saved";
        QTest::newRow("cut before a FAT32 root folder")
            << QList<PartlyReadFile>{cutAt512} << fat << CutShortHeading()
            << fatRoot + "a.jpg in /d: 512 bytes of 57 KB saved";
        QTest::newRow("with zeros")
            << QList<PartlyReadFile>{cutAt512, zeros} << exFat << PartlyReadHeading()
            << "Saved with unreadable parts, filled with zeros:\nc.jpg in /d: 1 byte\n\n" + structures +
                   "a.jpg in /d: 512 bytes of 57 KB saved";
        QTest::newRow("with a file read as one run")
            << QList<PartlyReadFile>{unfollowed, cutAt3K} << exFat << CutShortHeading()
            << structures + "b.jpg in /d: 3 KB of 4 KB saved\n\n" + oneRun + "d.jpg in /d: 1023 bytes";
        QTest::newRow("a file read as one run alone")
            << QList<PartlyReadFile>{unfollowed} << exFat << UnfollowedHeading()
            << oneRun + "d.jpg in /d: 1023 bytes";
        QTest::newRow("where the table ends a found file's clusters")
            << QList<PartlyReadFile>{chainEnded} << fat << CutShortHeading()
            << tableEnd + "e.jpg in /d: 7 KB of 1024 KB saved";
        QTest::newRow("where the table ends, with zeros")
            << QList<PartlyReadFile>{chainEnded, zeros} << fat << PartlyReadHeading()
            << "Saved with unreadable parts, filled with zeros:\nc.jpg in /d: 1 byte\n\n" + tableEnd +
                   "e.jpg in /d: 7 KB of 1024 KB saved";
        QTest::newRow("where the table ends, with the other cuts")
            << QList<PartlyReadFile>{unfollowed, chainEnded, cutAt3K} << exFat << CutShortHeading()
            << structures + "b.jpg in /d: 3 KB of 4 KB saved\n\n" + tableEnd +
                   "e.jpg in /d: 7 KB of 1024 KB saved\n\n" + oneRun + "d.jpg in /d: 1023 bytes";
    }
    void partlyReadReportGroups()
    {
        QFETCH(QList<PartlyReadFile>, files);
        QFETCH(int, fsFamily);
        QTEST(QSavingFilesThread::PartlyReadHeadingOf(files), "heading");
        QTEST(QSavingFilesThread::PartlyReadReportOf(files, uint8_t(fsFamily)), "report");
    }

    // A FAT chain is followed for live files; deleted ones are read as one contiguous run.
    void chainsAndDeletedFiles()
    {
        FatSetup s;
        const QByteArray one = Pattern(2048, 1), two = Pattern(2048, 2), three = Pattern(1000, 3);
        s.volume->Put(10, one);
        s.volume->Put(20, two);
        s.volume->Put(11, three);
        s.volume->chains.insert(10, {10, 20, 11});
        DosDir &live = s.tree.Add(2, 1, "live.jpg");
        live.nStart = 10;
        live.nSize = 5096;
        DosDir &deleted = s.tree.Add(3, 1, "deleted.jpg");
        deleted.nStart = 10;
        deleted.nSize = 5096;
        deleted.bDeleted = 1;
        s.tree.Add(4, 1, "empty.txt").nSize = 0;
        s.tree.Add(5, 1, "._x.DS_Store");
        s.Save();
        QCOMPARE(ReadAll(s.Root() + "/live.jpg"), one + two + three);
        QCOMPARE(ReadAll(s.Root() + "/deleted.jpg"), one + three + QByteArray(2048, '\0'));
        QVERIFY(QFileInfo(s.Root() + "/empty.txt").exists());
        QCOMPARE(FilesBelow(s.Root()), (QStringList{"deleted.jpg", "empty.txt", "live.jpg"}));
        QCOMPARE(g_nSavedFileCount.load(), 3u);
    }

    // Write times from the entry: FAT and exFAT as local times, NTFS as UTC.
    void fileTimes()
    {
        FatSetup s;
        DosDir &e = s.File(2, 1, "t.jpg", Pattern(10, 1));
        e.dwModifyDate = (35u << 9) | (6u << 5) | 23u; // 2015-06-23
        e.dwModifyTime = (14u << 11) | (5u << 5) | 3u; // 14:05:06
        s.File(3, 1, "zero.jpg", Pattern(10, 2));
        s.Save();
        const QDateTime expected(QDate(2015, 6, 23), QTime(14, 5, 6));
        QCOMPARE(QFileInfo(s.Root() + "/t.jpg").lastModified(), expected);
        // A zero time is left out: the file keeps the time it was written.
        QVERIFY(QFileInfo(s.Root() + "/zero.jpg").lastModified().secsTo(QDateTime::currentDateTime()) < 600);
    }

    // exFAT and NTFS entries whose scanner cannot serve the saver yet stay marked and are reported.
    void unsupportedFileSystems_data()
    {
        QTest::addColumn<bool>("ntfs");
        QTest::newRow("exFAT") << false;
        QTest::newRow("NTFS") << true;
    }
    void unsupportedFileSystems()
    {
        QFETCH(bool, ntfs);
        ResultTree tree;
        QTemporaryDir dest;
        QSavingFilesThread thread;
        thread.m_bExFat = !ntfs;
        thread.m_bNtfs = ntfs;
        const uint64_t root = ntfs ? 5 : 0;
        tree.Add(7, root, "a.jpg").nSize = 100;
        QSignalSpy failed(&thread, &QSavingFilesThread::SavingFailed);
        RunSave(thread, dest.path());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(g_nSavedFileCount.load(), 0u);
        QCOMPARE(int(tree.Entry(7).bMarkNormal), int(MarkState::Marked));
        QVERIFY(FilesBelow(dest.path()).isEmpty());
    }

    // The uncheck pass reports a bounded number of progress steps however many entries there are.
    void uncheckProgress()
    {
        ResultTree tree;
        for (uint64_t id = 10; id < 5010; ++id)
            tree.Add(id, 1, "x", false, 1);
        QSavingFilesThread thread;
        QSignalSpy count(&thread, &QSavingFilesThread::OnUncheckAllSelectedItem);
        QSignalSpy progress(&thread, &QSavingFilesThread::SavingProgress);
        thread.UncheckSavedEntries();
        QCOMPARE(count.first().at(0).toULongLong(), 5000ull);
        QCOMPARE(progress.size(), 13); // 0..10, 2048, 4096
        QCOMPARE(int(tree.Entry(10).bMarkNormal), int(MarkState::Unmarked));
    }
};

QTEST_GUILESS_MAIN(TestSavingWorker)
#include "tst_savingworker.moc"
