// A file with several names (NTFS hard links) through a saved scan, with the results window's own
// store: the live scan lists every name under its folder, the scan file keeps them all, each after
// its folder, and the resume lists them again, every name saved with the file's bytes. The volume
// (scripts/make-fixtures-ntfs.sh hardlinks) holds nine photos in DCIM, a second name of one in Other, a
// second name of another in DCIM itself, and three names of a third in Album, DCIM and Other.

#include "ResumeKit.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/ListMode.h"
#include "media/MarkState.h"
#include "recovery/QSavingFilesThread.h"
#include "results/ScanResults.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QDir>
#include <QMap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr uint64_t kNtfsRoot = 5;

// Path below the root -> sha256 of the file's bytes.
using Files = QMap<QString, QByteArray>;

Files Manifest()
{
    Files files;
    const QString text = QString::fromUtf8(ReadAll(QUARVEL_FIXTURES "/ntfs/hardlinks-manifest.txt"));
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 2)
            files.insert(fields[0], fields[1].toLatin1());
    }
    return files;
}

// Every file the results list, by the path of its folders from the root down.
QStringList ListedFiles()
{
    QStringList listed;
    QMutexLocker lock(&theApp.g_ResultsLock);
    QList<std::pair<uint64_t, QString>> folders{{kNtfsRoot, QString()}};
    QSet<uint64_t> seen{kNtfsRoot};
    while (!folders.isEmpty()) {
        const auto [id, path] = folders.takeFirst();
        for (auto it = theApp.g_ChildrenByParent.constFind(id);
             it != theApp.g_ChildrenByParent.cend() && it.key() == id; ++it) {
            const DosDir &e = *it.value()->pEntry;
            if (e.nParentId != id)
                continue;
            const QString name = path + QString::fromUtf16(e.pName, qsizetype(WideStrLen255(e.pName)));
            if (!(e.bAttributes & FatAttribute::Folder)) {
                listed << name;
            } else if (!seen.contains(e.nId)) {
                seen.insert(e.nId);
                folders.append({e.nId, name + u'/'});
            }
        }
    }
    listed.sort();
    return listed;
}

// Every name marked and saved through the saving worker into `destination`: what it wrote, by the
// path below the root's folder.
Files SaveEveryName(const QString &destination)
{
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (DosDirRef *ref : std::as_const(theApp.g_ChildrenByParent))
            ref->pEntry->bMarkNormal = MarkState::Marked;
    }
    QDir().mkpath(destination);
    QSavingFilesThread saver;
    saver.Start(destination);
    if (!saver.wait(120000))
        return {};
    Files saved;
    for (const QString &file : FilesBelow(destination))
        saved.insert(file.section(u'/', 1), Sha256(ReadAll(destination + u'/' + file)));
    return saved;
}

} // namespace

class TestHardLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        theApp.g_fDpiScale = 1.0f;
        theApp.g_nListMode = ListMode::NormalList;
        QCOMPARE(Manifest().size(), 13);
    }

    void cleanup()
    {
        ResetResumeState();
        theApp.g_nListMode = ListMode::NormalList;
    }

    void everyNameComesBack_data()
    {
        QTest::addColumn<bool>("asEarlierVersions");
        QTest::newRow("saved by this version") << false;
        QTest::newRow("saved as earlier versions did") << true;
    }
    // Every name the live scan lists and saves comes back from the resume, under the same folders
    // and with the same bytes. A file saved as earlier versions did (one entry per file, holding
    // its last name at its first name's place, before that name's folder) gives back the name it
    // kept, once the folder is read.
    void everyNameComesBack()
    {
        QFETCH(bool, asEarlierVersions);
        RecoverySignatures signatures;
        QTemporaryDir temp;
        const Files manifest = Manifest();
        const QByteArray image = qUncompress(ReadAll(QUARVEL_FIXTURES "/ntfs/hardlinks.img.qz"));
        LiveVolume volume(image, FsFamilyCode::Ntfs);
        const QString file = temp.filePath(QStringLiteral("links.DAT"));

        auto live = std::make_unique<ScanResults>();
        live->ResetForNewScan();
        theApp.g_pScanResults = live.get();
        theApp.g_pNtfs = new NTFileSys;
        theApp.g_pNtfs->SetRange(0, uint64_t(image.size()) / 512);
        theApp.g_pNtfs->Scan(0);
        theApp.g_pScanResults = nullptr;
        QCOMPARE(ListedFiles(), QStringList(manifest.keys()));
        QCOMPARE(SaveEveryName(temp.filePath(QStringLiteral("live"))), manifest);

        if (asEarlierVersions) {
            // Each id once, at its first place: what the file of an earlier version holds.
            QMutexLocker lock(&theApp.g_ResultsLock);
            QList<uint64_t> once;
            for (const uint64_t id : std::as_const(theApp.g_EntryIds))
                if (!once.contains(id))
                    once << id;
            theApp.g_EntryIds = once;
        }
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        live->FreeResults();
        live.reset();

        // Every entry of the file comes after its folder, so a reader that takes an entry only
        // where it stands places every one.
        const QList<SavedEntry> entries = ScanFilePartsOf(ReadAll(file)).entries;
        QSet<uint64_t> folders;
        for (const SavedEntry &e : entries) {
            if (!folders.isEmpty() || e.Record.nId != kNtfsRoot)
                QVERIFY2(folders.contains(e.Record.nParentId) || asEarlierVersions, qPrintable(e.Name));
            if (e.Record.bAttributes & FatAttribute::Folder)
                folders.insert(e.Record.nId);
        }
        QCOMPARE(entries.size() - folders.size(), asEarlierVersions ? 9 : 13);

        auto resumed = std::make_unique<ScanResults>();
        resumed->ResetForNewScan();
        theApp.g_pScanResults = resumed.get();
        {
            QResumeRecoveryThread worker;
            QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
            QSignalSpy completed(&worker, &QResumeRecoveryThread::CompleteProcess);
            worker.RunOnce(file);
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
            QCOMPARE(completed.size(), 1);
        }
        theApp.g_pScanResults = nullptr;
        Files expected = manifest;
        if (asEarlierVersions) {
            // The earlier file kept one name of each file: its last.
            for (const char *gone :
                 {"DCIM/IMG_0003.JPG", "DCIM/IMG_0005.JPG", "Album/seven_b.jpg", "DCIM/IMG_0007.JPG"})
                expected.remove(QString::fromLatin1(gone));
        }
        QCOMPARE(ListedFiles(), QStringList(expected.keys()));
        QCOMPARE(SaveEveryName(temp.filePath(QStringLiteral("resumed"))), expected);
        resumed->FreeResults();
    }
};

QTEST_MAIN(TestHardLinks)
#include "tst_hardlinks.moc"
