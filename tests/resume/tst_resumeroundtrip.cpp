// Scan a volume, save the scan information, forget everything, resume from the file: the window
// gets the same insertions, and the files then recovered match the fixture's manifest.

#include "recovery/RecoveryKit.h"

#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "scanners/exfat/CexFAT.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr uint8_t kVolume = 6;

// A results window stand-in: files every insertion into the result indexes as the window does
// (root ids by file system, the id list in insertion order), every entry marked, and records the
// insertions.
class IndexingRecorder : public ScanResultsSink
{
public:
    struct Insertion
    {
        uint64_t id, parent, start, size;
        uint8_t attributes, deleted, carved;
        uint32_t times[4];
        QString name;
        int fsCode, kind;
        bool operator==(const Insertion &) const = default;
    };
    QList<Insertion> insertions;

    void CreateRootEntry(FsCode fsCode) override
    {
        DosDir root{};
        root.nId = fsCode == FsFat ? 1 : fsCode == FsNtfs ? 5 : 0;
        root.nParentId = fsCode == FsExFat ? uint64_t(-1) : 0;
        root.bAttributes = 0x10;
        insertions.append({root.nId, root.nParentId, 0, 0, 0x10, 0, 0, {}, QString(), fsCode, 0});
        File(root, QStringLiteral("Root"));
    }
    void AddFoundEntry(DosDir *entry, const char16_t *name, FsCode fsCode, EntryKind kind) override
    {
        DosDir copy = *entry;
        entry->bMarkNormal = 3;
        const QString text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
        insertions.append({copy.nId,
                           copy.nParentId,
                           copy.nStart,
                           copy.nSize,
                           copy.bAttributes,
                           copy.bDeleted,
                           copy.bSignatureFound,
                           {copy.dwModifyDate, copy.dwCreateDate, copy.dwModifyTime, copy.dwCreateTime},
                           text,
                           fsCode,
                           kind});
        File(copy, text);
    }

private:
    static void File(DosDir record, const QString &name)
    {
        record.bMarkNormal = record.bMarkFileList = record.bMarkFiltered = 1;
        record.pTreeItem = nullptr;
        QMutexLocker locker(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(record.nId))
            return;
        auto *ref = new DosDirRef(record, name);
        theApp.g_EntryById.insert(record.nId, ref);
        theApp.g_ChildrenByParent.insert(record.nParentId, ref);
        theApp.g_ParentById.insert(record.nId, record.nParentId);
        theApp.g_EntryIds.append(record.nId);
    }
};

// The fixture served as a live volume of the drive list, selected.
struct LiveVolume
{
    QByteArray bytes;
    std::shared_ptr<MemorySectorSource> source;
    DriveEntry *entry = nullptr;

    LiveVolume(const QString &fixture, uint8_t family)
        : bytes(qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + fixture + ".img.qz")))
        , source(std::make_shared<MemorySectorSource>(bytes))
    {
        DeviceSlot slot;
        slot.source = source;
        DeviceTable::instance().setVolume(kVolume, slot);
        FreeDriveLists();
        entry = AppendDriveEntry(Volume);
        SetFieldText(entry->Name, QStringLiteral("CARD (/media/card)"));
        VolumeDetail *v = AttachVolumeDetail(entry);
        SetFieldText(v->Label, QStringLiteral("CARD"));
        v->IoDrive = kVolume;
        v->FsFamily = family;
        v->TotalSectors = uint64_t(bytes.size()) / 512;
        v->EndSector = v->TotalSectors;
        v->TotalBytes = uint64_t(bytes.size());
        g_pSelectedDrive = entry;
    }
    ~LiveVolume()
    {
        DeviceTable::instance().removeVolume(kVolume);
        FreeDriveLists();
    }
};

template<typename Scanner> void ScanWith(Scanner *&slot, uint64_t end)
{
    slot = new Scanner;
    slot->SetRange(0, end);
    slot->Scan(0);
}

QList<IndexingRecorder::Insertion> Resume(const QString &path, IndexingRecorder &recorder)
{
    theApp.g_pScanResults = &recorder;
    QResumeRecoveryThread worker;
    QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
    QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
    worker.Start(path);
    worker.wait();
    theApp.g_pScanResults = nullptr;
    if (!errors.isEmpty() || !hints.isEmpty())
        qWarning() << "resume refused" << errors << hints;
    return recorder.insertions;
}

} // namespace

class TestResumeRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        theApp.g_bStop = 0;
        theApp.g_bImageMode = 0;
        theApp.g_bScanInfoSaved = 0;
        g_pSelectedDrive = nullptr;
    }

    void volumes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("manifest");
        QTest::newRow("FAT12") << "fat12" << 2 << "manifest.txt";
        QTest::newRow("FAT16") << "fat16" << 2 << "manifest.txt";
        QTest::newRow("FAT32") << "fat32" << 2 << "manifest.txt";
        QTest::newRow("exFAT") << "exfat" << 3 << "fs-manifest.txt";
        QTest::newRow("NTFS") << "ntfs" << 4 << "fs-manifest.txt";
    }

    void volumes()
    {
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, manifest);

        theApp.g_nListMode = 1;
        RecoverySignatures signatures;
        LiveVolume volume(fixture, uint8_t(family));
        const QByteArray before = Sha256(volume.bytes);
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card scan.DAT"));

        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        const uint64_t end = uint64_t(volume.bytes.size()) / 512;
        if (family == 2)
            ScanWith(theApp.g_pDosPartition, end);
        else if (family == 3)
            ScanWith(theApp.g_pExFat, end);
        else
            ScanWith(theApp.g_pNtfs, end);
        theApp.g_pScanResults = nullptr;
        QVERIFY(scanned.insertions.size() > 3);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);

        // Everything of the scan is forgotten; the scanners are deleted as closing a page does.
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;

        IndexingRecorder resumed;
        const auto again = Resume(file, resumed);
        QCOMPARE(again.size(), scanned.insertions.size());
        for (qsizetype i = 0; i < again.size(); ++i)
            QVERIFY2(again[i] == scanned.insertions[i],
                     qPrintable(QString::number(i) + u' ' + again[i].name));
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(1));
        QVERIFY(g_pSelectedDrive && g_pSelectedDrive != volume.entry);

        // Recovered through the restored scanner: the manifest's files, deleted ones too.
        QSavingFilesThread thread;
        const QString dest = temp.filePath(QStringLiteral("dest"));
        QDir().mkpath(dest);
        QVERIFY(SaveEverything(thread, dest));
        QSet<QByteArray> saved;
        for (const QString &f : FilesBelow(dest))
            saved.insert(Sha256(ReadAll(dest + u'/' + f)));
        const QList<ManifestLine> lines = ReadManifest(manifest, fixture);
        QVERIFY(!lines.isEmpty());
        for (const ManifestLine &m : lines)
            QVERIFY2(saved.contains(m.sha256.toLatin1()), qPrintable(m.kind + u' ' + m.path));
        QCOMPARE(Sha256(volume.source->bytes()), before);

        // A second resume of the same file gives the same again.
        cleanup();
        g_pSelectedDrive = nullptr;
        IndexingRecorder second;
        QCOMPARE(Resume(file, second).size(), scanned.insertions.size());
    }
};

QTEST_GUILESS_MAIN(TestResumeRoundTrip)
#include "tst_resumeroundtrip.moc"
