// Whole recoveries from an exFAT image (scripts/make-fixtures-fs-saving.sh): scan with the exFAT
// scanner, mark everything, save through the worker with the scanner as its source, and compare
// with the manifest the script wrote and with The Sleuth Kit.

#include "RecoveryKit.h"

#include "common/RawScanHelpers.h"
#include "scanners/exfat/CexFAT.h"

#include <QtTest>

namespace {

constexpr uint8_t kVolume = 5;

struct ExFatRecovery : ScannedFixture<CexFAT>
{
    explicit ExFatRecovery(bool fromFile, uint64_t start = 0,
                           const std::function<void(QByteArray &)> &damage = {})
        : ScannedFixture("exfat.img.qz", kVolume, FsFamilyCode::ExFat, theApp.g_pExFat, fromFile, start,
                         damage)
    {
    }
};

// The exFAT image scanned and saved through a medium whose reads of some byte ranges fail (the scan
// copies an unreadable sector of the allocation table as zeros).
struct FailingExFat
{
    ResultTree tree; // last to go: its reset frees the scanner
    IndexingResults results;
    RecoverySignatures signatures;
    QTemporaryDir temp;
    SelectedVolume selected{kVolume, FsFamilyCode::ExFat};
    CexFAT *scanner = new CexFAT;
    QString dest = temp.filePath("dest");
    QSavingFilesThread thread;

    FailingExFat(const QByteArray &bytes, std::vector<std::pair<uint64_t, uint64_t>> failing)
    {
        DeviceSlot slot;
        slot.source = std::make_shared<FlakySource>(bytes, std::move(failing));
        DeviceTable::instance().setVolume(kVolume, slot);
        theApp.g_pExFat = scanner;
        theApp.g_pScanResults = &results;
        scanner->SetRange(0, uint64_t(bytes.size()) / 512);
        scanner->Scan(0);
        theApp.g_pScanResults = nullptr;
        QDir().mkpath(dest);
    }
    ~FailingExFat() { DeviceTable::instance().removeVolume(kVolume); }
};

// The leading dot of a name on the volume is a "-" below Root.
QString VolumeName(const QString &path)
{
    return path.startsWith(u'-') ? u'.' + path.mid(1) : path;
}

} // namespace

class TestExFatRecovery : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ExFatWorkFile::s_readFails = nullptr; }

    void image_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<uint64_t>("start");
        QTest::newRow("served from memory") << false << uint64_t(0);
        QTest::newRow("image file") << true << uint64_t(0);
        QTest::newRow("2048 sectors into its device") << false << uint64_t(2048);
    }
    // Files in one piece and in FAT chains, an empty file, a leading-dot name and deleted files
    // come back with their bytes and write times; nothing lands outside Root and the image is
    // not changed.
    void image()
    {
        QFETCH(bool, fromFile);
        QFETCH(uint64_t, start);
        ExFatRecovery r(fromFile, start);
        QCOMPARE(int(r.scanner->m_bNoBoot), 0);
        // Files kept in one piece without a chain and files that follow the FAT are both there.
        QSet<int> chainFlags;
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            if (!(ref->pEntry->bAttributes & FatAttribute::Folder) && !ref->pEntry->bDeleted &&
                ref->pEntry->nSize > 4096)
                chainFlags.insert(ref->pEntry->bAllocFlag);
        QCOMPARE(chainFlags, QSet<int>({0, 1}));
        const QByteArray before = Sha256(r.volume.bytes);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QVERIFY(r.thread.m_bExFat);
        QVERIFY(r.thread.UnsavedEntries().isEmpty());

        CheckRecovered(ReadManifest("fs-manifest.txt", "exfat"), r.dest, r.volume, VolumeName);
        if (QTest::currentTestFailed())
            return;
        for (const QString &f : FilesBelow(r.temp.path()))
            QVERIFY2(f.startsWith("dest/Root/") || f == "volume.img", qPrintable(f));
        QCOMPARE(Sha256(r.volume.Current()), before);
        CheckSecondSave(r.thread, r.dest);
    }

    // The copied allocation table does not read when the save asks for it: a file that follows the
    // table gets no cluster list. It is not written as an empty file nor counted saved, but
    // reported as a file the source could not give, and keeps its mark; the other files are saved
    // as from a table that reads.
    void tableUnreadableWhenSaving()
    {
        ExFatRecovery r(false);
        QVERIFY(r.scanner->m_nFatState != 2);
        const QString whole = r.temp.filePath("whole");
        QVERIFY(QDir().mkpath(whole));
        QVERIFY(SaveEverything(r.thread, whole));
        const uint32_t wholeCount = g_nSavedFileCount;
        const QStringList wholeFiles = FilesBelow(whole);
        QVERIFY(r.thread.UnsavedEntries().isEmpty());

        QSet<uint64_t> chained; // the files that follow the table
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
            const DosDir &e = *ref->pEntry;
            if (!(e.bAttributes & FatAttribute::Folder) && !e.bDeleted && !e.bSignatureFound &&
                e.bAllocFlag != 0 && e.nSize != 0)
                chained.insert(e.nId);
        }
        QVERIFY(!chained.isEmpty());
        const ExFatWorkFile *table = &r.scanner->m_FatFile;
        ExFatWorkFile::s_readFails = [table](const ExFatWorkFile &file, uint64_t) { return &file == table; };
        QVERIFY(SaveEverything(r.thread, r.dest));
        ExFatWorkFile::s_readFails = nullptr;

        QCOMPARE(g_nSavedFileCount.load(), wholeCount - uint32_t(chained.size()));
        QSet<uint64_t> unsaved;
        QStringList unsavedNames;
        for (const UnsavedEntry &u : r.thread.UnsavedEntries()) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            unsaved.insert(u.id);
            unsavedNames << u.name;
            QCOMPARE(int(theApp.g_EntryById.value(u.id)->pEntry->bMarkNormal), int(MarkState::Marked));
        }
        QCOMPARE(unsaved, chained);
        QVERIFY(r.thread.PartlyReadFiles().isEmpty());
        // What is missing from the save is those files, and nothing else.
        const QStringList files = FilesBelow(r.dest);
        QCOMPARE(files.size(), wholeFiles.size() - chained.size());
        for (const QString &f : wholeFiles)
            QVERIFY2(files.contains(f) || unsavedNames.contains(f.section(u'/', -1)), qPrintable(f));
    }

    // The sector of the allocation table that holds a fragmented file's first link does not read
    // when the volume is scanned: the file comes back as far as its chain goes there, and is told
    // as cut short with what it holds, not as filled with zeros; the other files come back whole.
    void tableSectorUnreadableWhenScanned()
    {
        QByteArray bytes;
        uint64_t tableSector = 0, size = 0;
        QByteArray firstCluster;
        {
            ExFatRecovery r(false);
            bytes = r.volume.bytes;
            const DosDir *split = nullptr;
            for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
                if (DosDirName(*ref->pEntry) == QLatin1String("split.jpg") && !ref->pEntry->bDeleted)
                    split = ref->pEntry;
            QVERIFY(split);
            QCOMPARE(int(split->bAllocFlag), 1); // it follows the table
            size = split->nSize;
            tableSector = r.scanner->m_nFatOffset + split->nStart * 4 / 512;
            const uint64_t clusterBytes = uint64_t(r.scanner->m_nSectorsPerCluster) * 512;
            QVERIFY(size > clusterBytes);
            firstCluster = bytes.mid(qsizetype(r.scanner->ClusterToSector(split->nStart) * 512),
                                     qsizetype(clusterBytes));
        }
        FailingExFat r(bytes, {{tableSector * 512, (tableSector + 1) * 512}});
        QVERIFY(SaveEverything(r.thread, r.dest));
        QString path;
        for (const QString &f : FilesBelow(r.dest))
            if (f.endsWith(QLatin1String("/split.jpg")))
                path = r.dest + u'/' + f;
        QVERIFY(!path.isEmpty());
        QCOMPARE(ReadAll(path), firstCluster);
        QCOMPARE(r.thread.PartlyReadFiles().size(), 1);
        const PartlyReadFile &told = r.thread.PartlyReadFiles().first();
        QCOMPARE(told.name, QStringLiteral("split.jpg"));
        QCOMPARE(told.zeroBytes, 0ull);
        QCOMPARE(told.savedBytes, uint64_t(firstCluster.size()));
        QCOMPARE(told.cutBytes, size - uint64_t(firstCluster.size()));
        QCOMPARE(r.thread.PartlyReadReport(),
                 QStringLiteral(
                     "Saved cut short, the rest could not be read:\nsplit.jpg in %1: %2 KB of %3 KB saved")
                     .arg(QFileInfo(path).path())
                     .arg(firstCluster.size() / 1024)
                     .arg((size + 1023) / 1024));
        QVERIFY(r.thread.UnsavedEntries().isEmpty());
    }

    // Without a boot sector the scan lists device sectors: the photo in one piece comes back from
    // its sectors, and nothing lands outside Root.
    void withoutBootSector()
    {
        ExFatRecovery r(false, 0, [](QByteArray &bytes) {
            // The main and the backup boot sector blanked.
            bytes.replace(0, 512, QByteArray(512, '\0'));
            bytes.replace(12 * 512, 512, QByteArray(512, '\0'));
        });
        QCOMPARE(int(r.scanner->m_bNoBoot), 1);
        QVERIFY(SaveEverything(r.thread, r.dest));
        QSet<QByteArray> saved;
        for (const QString &f : FilesBelow(r.dest)) {
            QVERIFY2(f.startsWith("Root/"), qPrintable(f));
            saved.insert(Sha256(ReadAll(r.dest + u'/' + f)));
        }
        const QByteArray photo = ReadManifest("fs-manifest.txt", "exfat").value(0).sha256.toLatin1();
        QVERIFY(saved.contains(photo));
    }
};

QTEST_GUILESS_MAIN(TestExFatRecovery)
#include "tst_exfatrecovery.moc"
