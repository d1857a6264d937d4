// Scan a volume, save the scan information, forget everything, resume from the file: the window
// gets the same insertions, and the files then recovered match the fixture's manifest.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"

#include "common/DiskImageKit.h"
#include "common/ImageFileKit.h"
#include "common/RecordingResults.h"

#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/PartitionTable.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "media/UserSettings.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatChainLengths.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// The fixture as volume 1 of a disk image file (partition type `type` from sector 2048), the
// image's volume entry selected in image mode as the drive page leaves it.
struct VolumeInImage
{
    QByteArray volume;
    QString path;
    DriveEntry *entry = nullptr;

    VolumeInImage(const QString &fixture, uint8_t type, const QString &folder)
        : volume(qUncompress(ReadAll(QUARVEL_FIXTURES "/saving/" + fixture + ".img.qz")))
        , path(folder + QStringLiteral("/card disk.img"))
    {
        const uint32_t sectors = uint32_t(volume.size() / 512);
        QByteArray disk = Mbr({{type, 2048, sectors}});
        disk.append(QByteArray(2047 * 512, '\0'));
        disk.append(volume);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(ImageFile(disk, FixedDiskImage, QByteArray(431, '\0'), uint32_t(disk.size() / 512),
                                QStringLiteral("2026/12/1 Tue 10:00:00")));
        out.close();
        FreeDriveLists();
        AddImageFileEntry(path);
        for (DriveEntry *e = g_pDriveList; e && !entry; e = e->Next)
            if (e->Kind == ImageVolume)
                entry = e;
        theApp.g_bImageMode = 1;
        theApp.g_strImagePath = path;
        g_pSelectedDrive = entry;
    }
    ~VolumeInImage() { FreeDriveLists(); }
};

template<typename Scanner> void ScanWith(Scanner *&slot, uint64_t first, uint64_t end)
{
    slot = new Scanner;
    slot->SetRange(first, end);
    slot->Scan(0);
}

// A raw-scan window stand-in: files the root, the category folders and the type folders into the
// result indexes as the window does (the scan itself files the files) and records each folder.
class RawIndexer
{
public:
    QStringList folders;

    void attach(RawFileSys *raw)
    {
        QObject::connect(
            raw, &RawFileSys::CreateDirTreeRootItem, raw,
            [this] {
                folders << QStringLiteral("root");
                QMutexLocker lock(&theApp.g_ResultsLock);
                theApp.g_EntryIds.clear();
                File(kRoot, 0, QStringLiteral("card disk.img"), 0);
            },
            Qt::DirectConnection);
        QObject::connect(
            raw, &RawFileSys::AddDirToTree, raw,
            [this](DosDir *folder, const QString &name, char category) {
                folders << QStringLiteral("%1 %2 %3 %4")
                               .arg(folder->nId)
                               .arg(folder->nParentId)
                               .arg(name)
                               .arg(int(category));
                const uint64_t categoryId = category == 2   ? RawCategoryFolderIdAudio
                                            : category == 3 ? RawCategoryFolderIdVideo
                                                            : RawCategoryFolderIdPhoto;
                {
                    QMutexLocker lock(&theApp.g_ResultsLock);
                    if (!theApp.g_EntryById.contains(categoryId))
                        File(categoryId, kRoot,
                             category == 2   ? QStringLiteral("Audio")
                             : category == 3 ? QStringLiteral("Video")
                                             : QStringLiteral("Photos"),
                             category);
                    File(folder->nId, folder->nParentId, name, category);
                }
                theApp.AckTreeItem();
            },
            Qt::DirectConnection);
    }

private:
    static constexpr uint64_t kRoot = 2;
    static void File(uint64_t id, uint64_t parent, const QString &name, char category)
    {
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = FatAttribute::Folder;
        d.bCategory = uint8_t(category);
        auto *ref = new DosDirRef(d, name);
        theApp.g_EntryById.insert(id, ref);
        theApp.g_ChildrenByParent.insert(parent, ref);
        theApp.g_ParentById.insert(id, parent);
        theApp.g_EntryIds.append(id);
    }
};

// The result indexes in insertion order, one line per entry, and the per-folder file counts.
QStringList IndexLines()
{
    QStringList lines;
    QMutexLocker lock(&theApp.g_ResultsLock);
    for (const uint64_t id : std::as_const(theApp.g_EntryIds)) {
        const DosDirRef *ref = theApp.g_EntryById.value(id);
        if (!ref)
            continue;
        const DosDir &d = *ref->pEntry;
        lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                     .arg(d.nId)
                     .arg(d.nParentId)
                     .arg(d.nStart)
                     .arg(d.nSize)
                     .arg(int(d.bAttributes))
                     .arg(d.nEmbedded1Offset)
                     .arg(DosDirName(d));
    }
    for (const FolderCountNode *n = theApp.g_pFolderCountsHead; n; n = n->pNext)
        lines << QStringLiteral("count %1 %2").arg(n->nFolderId).arg(n->nCount);
    return lines;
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

// A live file of a saved exFAT scan: its id, first cluster and length in clusters, less `less` bytes.
struct ChainFile
{
    uint64_t id;
    uint64_t start;
    uint64_t clusters;
    uint64_t less = 0;
};

constexpr uint32_t kSharedChain = 1500; // clusters kChainFirst .. kChainLast, then the end mark
// After the bitmap (2), the up-case table (3, 4) and the root (5) of the volume: no file's chain
// runs into them.
constexpr uint32_t kChainFirst = 6;
constexpr uint32_t kChainLast = kChainFirst + kSharedChain - 1;

// Scans the exFAT volume, gives its scanner a copied table that holds one chain over clusters
// kChainFirst .. kChainLast and saves the scan, with `files` as its live files, to `file`. False when a
// step failed.
bool SaveSharedChainScan(const LiveVolume &volume, const QString &file, const std::vector<ChainFile> &files)
{
    IndexingRecorder scanned;
    theApp.g_pScanResults = &scanned;
    ScanWith(theApp.g_pExFat, 0, uint64_t(volume.bytes.size()) / 512);
    theApp.g_pScanResults = nullptr;
    CexFAT &scanner = *theApp.g_pExFat;
    if (scanner.m_nClusterCount <= kChainLast || scanner.IsStructureCluster(kChainFirst))
        return false;
    QByteArray table(qsizetype(scanner.m_nFatLength) * 512, '\0');
    qToLittleEndian<uint32_t>(0xFFFFFFF8, table.data());
    qToLittleEndian<uint32_t>(0xFFFFFFFF, table.data() + 4);
    for (uint32_t c = kChainFirst; c <= kChainLast; ++c)
        qToLittleEndian<uint32_t>(c == kChainLast ? 0xFFFFFFFF : c + 1, table.data() + 4 * c);
    if (!scanner.m_FatFile.recreate(QString(), QStringLiteral("exFat")) ||
        !scanner.m_FatFile.append(table.constData(), size_t(table.size())))
        return false;
    const uint64_t clusterBytes = uint64_t(scanner.m_nSectorsPerCluster) * 512;
    for (const ChainFile &f : files) {
        DosDir d{};
        d.nId = f.id;
        d.nParentId = 0;
        d.bAttributes = 0x20;
        d.nStart = f.start;
        d.nSize = f.clusters * clusterBytes - f.less;
        scanned.AddFoundEntry(&d, u"F.JPG", ScanResultsSink::FsExFat, ScanResultsSink::KindWalked);
    }
    // The files are made up after the scan, which sampled none: the volume's first sectors stand in
    // for a found file's, so that the resume confirms the medium.
    ScannedSource::NoteSample(0, reinterpret_cast<const uint8_t *>(volume.bytes.constData()), 4096);
    return WriteScanInformation(file, QDateTime::currentDateTime()) == ScanInfoSaveResult::Saved;
}

// Three live files over the one chain: the first's walk runs from the chain's 1000th cluster to its
// end (501 steps); the second's from the chain's first cluster to where the first one's began (999
// more); the third's reads none.
constexpr uint32_t kThirdsStart = kChainFirst + 999;
bool SaveThreeFilesOverTheChain(const LiveVolume &volume, const QString &file)
{
    return SaveSharedChainScan(volume, file,
                               {{200001, kThirdsStart, kChainLast + 1 - kThirdsStart},
                                {200002, kChainFirst, kSharedChain},
                                {200003, kChainFirst + 1, kSharedChain - 1}});
}

} // namespace

class TestResumeRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ExFatChainLengths::s_walkStep = nullptr;
        ExFatWorkFile::s_readFails = nullptr;
        ExFatWorkFile::s_createFails = nullptr;
        ExFatWorkFile::s_writeFails = nullptr;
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
        QTest::addColumn<int>("partitionType"); // 0: a live volume, else a volume inside a disk image
        QTest::addColumn<int>("stopAfter");     // entries after which the scan is stopped, -1 never
        const int fat = FsFamilyCode::Fat, exfat = FsFamilyCode::ExFat, ntfs = FsFamilyCode::Ntfs;
        QTest::newRow("FAT12") << "fat12" << fat << "manifest.txt" << 0 << -1;
        QTest::newRow("FAT16") << "fat16" << fat << "manifest.txt" << 0 << -1;
        QTest::newRow("FAT32") << "fat32" << fat << "manifest.txt" << 0 << -1;
        QTest::newRow("exFAT") << "exfat" << exfat << "fs-manifest.txt" << 0 << -1;
        QTest::newRow("NTFS") << "ntfs" << ntfs << "fs-manifest.txt" << 0 << -1;
        QTest::newRow("FAT32 inside a disk image")
            << "fat32" << fat << "manifest.txt" << int(MbrType::Fat32Lba) << -1;
        QTest::newRow("NTFS inside a disk image")
            << "ntfs" << ntfs << "fs-manifest.txt" << int(MbrType::Ntfs) << -1;
        QTest::newRow("FAT32 scan stopped") << "fat32" << fat << QString() << 0 << 4;
        QTest::newRow("NTFS scan stopped") << "ntfs" << ntfs << QString() << 0 << 4;
    }

    void volumes()
    {
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, manifest);
        QFETCH(int, partitionType);
        QFETCH(int, stopAfter);

        theApp.g_nListMode = 1;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        std::unique_ptr<LiveVolume> live;
        std::unique_ptr<VolumeInImage> inImage;
        uint64_t first = 0, end = 0;
        QByteArray before;
        QDateTime modified;
        if (partitionType == 0) {
            live = std::make_unique<LiveVolume>(fixture, uint8_t(family));
            end = uint64_t(live->bytes.size()) / 512;
            before = Sha256(live->bytes);
        } else {
            inImage = std::make_unique<VolumeInImage>(fixture, uint8_t(partitionType), temp.path());
            QVERIFY(inImage->entry);
            QCOMPARE(int(VolumeDetailOf(inImage->entry)->FsFamily), family);
            first = VolumeDetailOf(inImage->entry)->StartSector;
            end = first + uint64_t(inImage->volume.size()) / 512;
            before = Sha256(ReadAll(inImage->path));
            modified = QFileInfo(inImage->path).lastModified();
        }
        const QString file = temp.filePath(QStringLiteral("card scan.DAT"));

        IndexingRecorder scanned;
        scanned.stopAfter = stopAfter;
        theApp.g_pScanResults = &scanned;
        if (family == FsFamilyCode::Fat)
            ScanWith(theApp.g_pDosPartition, first, end);
        else if (family == FsFamilyCode::ExFat)
            ScanWith(theApp.g_pExFat, first, end);
        else
            ScanWith(theApp.g_pNtfs, first, end);
        theApp.g_pScanResults = nullptr;
        QVERIFY(scanned.insertions.size() > 3);
        if (stopAfter >= 0) {
            // The window clears the request when the stopped scan has ended.
            QVERIFY(theApp.g_bStop);
            theApp.g_bStop = 0;
        }
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);

        // Everything of the scan is forgotten; the scanners are deleted as closing a page does, and
        // the drive list built again holds no images.
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        if (inImage) {
            FreeDriveLists();
            theApp.g_bImageMode = 0;
            theApp.g_strImagePath.clear();
        }

        IndexingRecorder resumed;
        const auto again = Resume(file, resumed);
        QCOMPARE(again.size(), scanned.insertions.size());
        for (qsizetype i = 0; i < again.size(); ++i)
            QVERIFY2(again[i] == scanned.insertions[i],
                     qPrintable(QString::number(i) + u' ' + again[i].name));
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(1));
        QVERIFY(g_pSelectedDrive && (!live || g_pSelectedDrive != live->entry));

        if (!manifest.isEmpty()) {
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
            for (const ManifestLine &m : lines) {
                QVERIFY2(saved.contains(m.sha256.toLatin1()), qPrintable(m.kind + u' ' + m.path));
                // Two files may hold the same bytes: a live file is also found under its own name.
                if (m.kind == u"live")
                    QVERIFY2(Sha256(ReadAll(dest + QStringLiteral("/Root/") + m.path)) == m.sha256.toLatin1(),
                             qPrintable(m.path + QStringLiteral(" in ") + FilesBelow(dest).join(u'|')));
            }
        }
        if (live) {
            QCOMPARE(Sha256(live->source->bytes()), before);
        } else {
            QCOMPARE(Sha256(ReadAll(inImage->path)), before);
            QCOMPARE(QFileInfo(inImage->path).lastModified(), modified);
        }

        // A second resume of the same file gives the same again.
        cleanup();
        g_pSelectedDrive = nullptr;
        if (inImage)
            FreeDriveLists();
        IndexingRecorder second;
        QCOMPARE(Resume(file, second), scanned.insertions);
    }

    void reformattedVolume_data()
    {
        // Boot sectors the scanner would take as readily, of a volume laid out otherwise.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("delta");
        const int fat = FsFamilyCode::Fat, exfat = FsFamilyCode::ExFat, ntfs = FsFamilyCode::Ntfs;
        QTest::newRow("FAT16 with one reserved sector more") << "fat16" << fat << 14 << 1;
        QTest::newRow("FAT32 with one reserved sector more") << "fat32" << fat << 14 << 1;
        QTest::newRow("exFAT with another root cluster") << "exfat" << exfat << 96 << 1;
        QTest::newRow("NTFS with the MFT elsewhere") << "ntfs" << ntfs << 48 << 1;
    }

    void reformattedVolume()
    {
        // The same volume (label, place and size) formatted again since the scan: its entries
        // would be read from other clusters, so the hint names it and nothing is resumed.
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(int, offset);
        QFETCH(int, delta);
        theApp.g_nListMode = 1;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        {
            LiveVolume volume(fixture, uint8_t(family));
            IndexingRecorder scanned;
            theApp.g_pScanResults = &scanned;
            const uint64_t end = uint64_t(volume.bytes.size()) / 512;
            if (family == FsFamilyCode::Fat)
                ScanWith(theApp.g_pDosPartition, 0, end);
            else if (family == FsFamilyCode::ExFat)
                ScanWith(theApp.g_pExFat, 0, end);
            else
                ScanWith(theApp.g_pNtfs, 0, end);
            theApp.g_pScanResults = nullptr;
            QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        }
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;

        LiveVolume again(fixture, uint8_t(family),
                         [&](QByteArray &bytes) { bytes[offset] = char(bytes[offset] + delta); });
        // The volume is in the card's place, but it is not the medium the scan was saved from.
        QResumeRecoveryThread worker;
        QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForOtherMedium);
        QSignalSpy absent(&worker, &QResumeRecoveryThread::HintForConnectDrive);
        QVERIFY(!worker.CheckScanInfoSource(file));
        QCOMPARE(hints.size(), 1);
        QVERIFY(absent.isEmpty());
        QCOMPARE(hints[0][0].toString(), QStringLiteral("CARD (/media/card)"));
        IndexingRecorder resumed;
        theApp.g_pScanResults = &resumed;
        worker.Start(file);
        QVERIFY(worker.wait(30000));
        theApp.g_pScanResults = nullptr;
        QCOMPARE(hints.size(), 2);
        QVERIFY(resumed.insertions.isEmpty());
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(0));
    }

    void manyFilesShareOneChain()
    {
        // A saved exFAT scan whose copied table holds one chain over most of the heap, with a
        // thousand live files pointing into it. Each file's flag is told from the table as before,
        // but the resume reads each entry of the table about once, not once per file.
        theApp.g_nListMode = 1;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        constexpr int kFiles = 1000;
        // File i starts i % 500 clusters into the chain; the odd ones end with it, the even ones
        // one cluster short of its end.
        std::vector<ChainFile> files;
        for (int i = 0; i < kFiles; ++i)
            files.push_back({100000 + uint64_t(i), kChainFirst + uint64_t(i % 500),
                             kSharedChain - uint64_t(i % 500) - (i % 2 ? 0 : 1), 100});
        LiveVolume volume(QStringLiteral("exfat"), FsFamilyCode::ExFat);
        QVERIFY(SaveSharedChainScan(volume, file, files));
        theApp.ResetScanState();

        IndexingRecorder resumed;
        QVERIFY(Resume(file, resumed).size() > kFiles);
        QVERIFY(theApp.g_pExFat);
        const uint64_t reads = theApp.g_pExFat->m_FatFile.readCount();
        QVERIFY2(reads <= 2 * uint64_t(theApp.g_pExFat->m_nClusterCount), qPrintable(QString::number(reads)));
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (int i = 0; i < kFiles; ++i) {
            const DosDirRef *ref = theApp.g_EntryById.value(100000 + uint64_t(i));
            QVERIFY(ref);
            QCOMPARE(int(ref->pEntry->bAllocFlag), i % 2);
        }
    }

    void stopInsideAChainWalk()
    {
        // A stop that lands while a file's chain is walked leaves the file's layout unknown: the
        // hand-over ends before that file, which is never handed over as one run of clusters.
        theApp.g_nListMode = 1;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        LiveVolume volume(QStringLiteral("exfat"), FsFamilyCode::ExFat);
        QVERIFY(SaveThreeFilesOverTheChain(volume, file));
        theApp.ResetScanState();

        int steps = 0;
        ExFatChainLengths::s_walkStep = [&steps] {
            if (++steps == 700)
                theApp.g_bStop = 1;
        };
        IndexingRecorder resumed;
        Resume(file, resumed);
        ExFatChainLengths::s_walkStep = nullptr;
        QVERIFY2(steps >= 700, qPrintable(QString::number(steps)));
        QCOMPARE(uint32_t(theApp.g_nFilesFound), 1u);
        QMutexLocker lock(&theApp.g_ResultsLock);
        const DosDirRef *first = theApp.g_EntryById.value(200001);
        QVERIFY(first);
        QCOMPARE(int(first->pEntry->bAllocFlag), 1);
        QVERIFY(!theApp.g_EntryById.contains(200002));
        QVERIFY(!theApp.g_EntryById.contains(200003));
    }

    void unreadableTableEntry_data()
    {
        QTest::addColumn<quint64>("failing"); // the cluster whose entry of the copied table does not read
        QTest::addColumn<QList<quint64>>("handed"); // the files handed over
        // The walks of SaveThreeFilesOverTheChain's files.
        QTest::newRow("in the second file's walk") << quint64(kChainFirst + 498) << QList<quint64>{200001};
        QTest::newRow("the second file's first entry") << quint64(kChainFirst) << QList<quint64>{200001};
        QTest::newRow("the first file's first entry") << quint64(kThirdsStart) << QList<quint64>{};
        QTest::newRow("the chain's end mark") << quint64(kChainLast) << QList<quint64>{};
    }
    void unreadableTableEntry()
    {
        // An entry of the copied table that does not read while a file's chain is walked leaves
        // the file's layout unknown, as a stop does: the hand-over ends before that file, which is
        // never handed over as one run of clusters, and the user is told that the list is short.
        QFETCH(quint64, failing);
        QFETCH(QList<quint64>, handed);
        theApp.g_nListMode = 1;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        LiveVolume volume(QStringLiteral("exfat"), FsFamilyCode::ExFat);
        QVERIFY(SaveThreeFilesOverTheChain(volume, file));
        theApp.ResetScanState();

        ExFatWorkFile::s_readFails = [failing](const ExFatWorkFile &work, uint64_t offset) {
            return theApp.g_pExFat && &work == &theApp.g_pExFat->m_FatFile && offset == failing * 4;
        };
        IndexingRecorder resumed;
        theApp.g_pScanResults = &resumed;
        QResumeRecoveryThread worker;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        worker.Start(file);
        QVERIFY(worker.wait(30000));
        theApp.g_pScanResults = nullptr;
        ExFatWorkFile::s_readFails = nullptr;
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), ChainTableUnreadableText());
        QCOMPARE(uint32_t(theApp.g_nFilesFound), uint32_t(handed.size()));
        QMutexLocker lock(&theApp.g_ResultsLock);
        for (const quint64 id : {200001, 200002, 200003})
            QVERIFY2(theApp.g_EntryById.contains(id) == handed.contains(id), qPrintable(QString::number(id)));
        for (const quint64 id : handed)
            QCOMPARE(int(theApp.g_EntryById.value(id)->pEntry->bAllocFlag), 1);
    }

    void tableCopyFailsOnSave_data()
    {
        QTest::addColumn<QString>("failure"); // what befell the scanner's copy of the table
        QTest::addColumn<bool>("earlier");    // a file of the chosen name is there before the save
        QTest::addColumn<int>("result");
        const int unreadable = int(ScanInfoSaveResult::TableUnreadable);
        const int incomplete = int(ScanInfoSaveResult::TableIncomplete);
        for (const bool earlier : {false, true}) {
            const char *over = earlier ? ", over an earlier file" : "";
            QTest::addRow("it does not read back%s", over) << "read" << earlier << unreadable;
            QTest::addRow("its work file could not be made%s", over) << "create" << earlier << incomplete;
            QTest::addRow("a write failed partway%s", over) << "write" << earlier << incomplete;
            QTest::addRow("a stop came during the copy%s", over) << "stop" << earlier << incomplete;
        }
    }
    void tableCopyFailsOnSave()
    {
        // The scanner's copy of the allocation table does not read back while the scan is saved,
        // or the scan never wrote it whole (its work folder full or read-only, or a stop): the
        // save fails and says so, an earlier file of that name is kept as it was, and nothing is
        // left that a resume would take (a table of zeros, whole or in part, would make files one
        // run of clusters).
        QFETCH(QString, failure);
        QFETCH(bool, earlier);
        QFETCH(int, result);
        OpenUserSettings()->clear();
        theApp.g_nListMode = 1;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        const QByteArray before("an earlier save");
        if (earlier) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        LiveVolume volume(QStringLiteral("exfat"), FsFamilyCode::ExFat);
        static const auto isTable = [](const ExFatWorkFile &work) {
            return theApp.g_pExFat && &work == &theApp.g_pExFat->m_FatFile;
        };
        constexpr uint64_t kCut = 2 * 512; // where the copy breaks off
        ExFatWorkFile::s_createFails = [&](const ExFatWorkFile &work) {
            return failure == "create" && isTable(work) ? EROFS : 0;
        };
        ExFatWorkFile::s_writeFails = [&](const ExFatWorkFile &work, uint64_t offset) {
            if (!isTable(work))
                return 0;
            if (failure == "stop" && offset + 512 == kCut)
                theApp.g_bStop = 1;
            return failure == "write" && offset == kCut ? ENOSPC : 0;
        };
        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        ScanWith(theApp.g_pExFat, 0, uint64_t(volume.bytes.size()) / 512);
        theApp.g_pScanResults = nullptr;
        ExFatWorkFile::s_createFails = nullptr;
        ExFatWorkFile::s_writeFails = nullptr;
        theApp.g_bStop = 0; // as the window clears it after a stopped scan
        QVERIFY(theApp.g_pExFat->m_nFatLength > kCut / 512);
        QCOMPARE(theApp.g_pExFat->m_bFatCopyCut, uint8_t(failure == "read" ? 0 : 1));
        if (failure == "read") {
            QVERIFY(scanned.insertions.size() > 3);
            QCOMPARE(theApp.g_pExFat->m_FatFile.size(), uint64_t(theApp.g_pExFat->m_nFatLength) * 512);
            ExFatWorkFile::s_readFails = [](const ExFatWorkFile &work, uint64_t) { return isTable(work); };
        } else {
            QCOMPARE(theApp.g_pExFat->m_FatFile.size(), failure == "create" ? 0 : kCut);
        }

        QString path;
        const ScanInfoSaveResult saved = SaveScanInformationAt(file, &path);
        ExFatWorkFile::s_readFails = nullptr;
        QCOMPARE(path, file);
        QCOMPARE(int(saved), result);
        QVERIFY(!ScanInfoSaveText(saved).isEmpty());
        QVERIFY(ReadHistory(UserSettingsKey::SaveScanInformation).isEmpty());
        QCOMPARE(theApp.g_bScanInfoSaved.load(), uint8_t(0));
        // No half-written file beside it, and an earlier one untouched.
        QCOMPARE(QDir(temp.path()).entryList(QDir::Files),
                 earlier ? QStringList{QStringLiteral("card.DAT")} : QStringList{});
        if (earlier)
            QCOMPARE(ReadAll(file), before);

        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        IndexingRecorder resumed;
        QResumeRecoveryThread worker;
        QVERIFY(!worker.CheckScanInfoSource(file));
        theApp.g_pScanResults = &resumed;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        worker.Start(file);
        QVERIFY(worker.wait(30000));
        theApp.g_pScanResults = nullptr;
        QCOMPARE(errors.size(), 1);
        QVERIFY(resumed.insertions.isEmpty());
    }

    void tableNotRebuiltOnResume()
    {
        // The resume cannot copy the saved table into its scanner's work file (here memory runs
        // out): it says what failed and why, hands nothing over, and the same file resumes whole
        // once the table can be copied.
        theApp.g_nListMode = 1;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        LiveVolume volume(QStringLiteral("exfat"), FsFamilyCode::ExFat);
        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        ScanWith(theApp.g_pExFat, 0, uint64_t(volume.bytes.size()) / 512);
        theApp.g_pScanResults = nullptr;
        QVERIFY(scanned.insertions.size() > 3);
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();

        ExFatWorkFile::s_writeFails = [](const ExFatWorkFile &work, uint64_t) {
            return theApp.g_pExFat && &work == &theApp.g_pExFat->m_FatFile ? ENOMEM : 0;
        };
        IndexingRecorder refused;
        theApp.g_pScanResults = &refused;
        QResumeRecoveryThread worker;
        QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
        QSignalSpy hints(&worker, &QResumeRecoveryThread::HintForConnectDrive);
        QSignalSpy complete(&worker, &QResumeRecoveryThread::CompleteProcess);
        worker.Start(file);
        QVERIFY(worker.wait(30000));
        theApp.g_pScanResults = nullptr;
        ExFatWorkFile::s_writeFails = nullptr;
        QCOMPARE(errors.size(), 1);
        const QString told = errors[0][0].toString();
        QCOMPARE(told, TableNotRebuiltText(ENOMEM));
        QVERIFY2(told.contains(QString::fromLocal8Bit(std::strerror(ENOMEM))), qPrintable(told));
        QVERIFY(told != ScanInfoInvalidText());
        QVERIFY(hints.isEmpty());
        QCOMPARE(complete.size(), 1);
        QVERIFY(refused.insertions.isEmpty());
        QCOMPARE(uint32_t(theApp.g_nFilesFound), 0u);
        // The scanner is not left with a table of zeros for previews and saving.
        QCOMPARE(theApp.g_pExFat->m_bFatCopyCut, uint8_t(1));

        cleanup();
        IndexingRecorder resumed;
        QCOMPARE(Resume(file, resumed), scanned.insertions);
    }

    void rawScanOfADiskImage()
    {
        // A raw scan of a disk image file: photos and a song at sector offsets. The resume hands the
        // same folders to the window and files the same entries with the same folder counts; the
        // photos then read back byte for byte through the rebuilt source.
        RecoverySignatures signatures;
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("card disk.img"));
        const QByteArray photo = ReadAll(QStringLiteral(QUARVEL_FIXTURES "/images/jfif-exif.jpg"));
        QVERIFY(!photo.isEmpty());
        QByteArray song("ID3\x03\0\0\0\0\0\x10", 10);
        song.append(QByteArray(16, 'm'));
        QByteArray disk(8192 * 512, '\0');
        const QList<uint64_t> photoSectors{64, 1000, 5000};
        for (const uint64_t s : photoSectors)
            disk.replace(qsizetype(s * 512), photo.size(), photo);
        disk.replace(3000 * 512, song.size(), song);
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(ImageFile(disk, FixedDiskImage, QByteArray(431, '\0'), 8192,
                                QStringLiteral("2026/12/1 Tue 10:00:00")));
        }
        const QByteArray before = Sha256(ReadAll(path));
        const QDateTime modified = QFileInfo(path).lastModified();
        FreeDriveLists();
        QCOMPARE(AddImageFileEntry(path), ImageFileCheck::Added);
        g_pSelectedDrive = g_pDriveList;
        QCOMPARE(int(g_pSelectedDrive->Kind), int(FixedDiskImage));
        theApp.g_strImagePath = path;
        const uint8_t drive = SourceDriveNumber(g_pSelectedDrive);
        QVERIFY(theApp.g_bImageMode);

        RawIndexer scanned;
        {
            RawFileSys raw;
            scanned.attach(&raw);
            raw.ScanSectors(0, 8192, drive);
        }
        const QStringList scannedIndex = IndexLines();
        for (const uint64_t s : photoSectors)
            QVERIFY2(theApp.g_EntryById.contains(s), qPrintable(scannedIndex.join(u'\n')));
        const QString file = temp.filePath(QStringLiteral("raw.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);

        for (int round = 0; round < 2; ++round) {
            cleanup();
            FreeFolderCounts();
            FreeDriveLists();
            RawIndexer resumed;
            QResumeRecoveryThread worker;
            resumed.attach(worker.RawHandOver());
            QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
            worker.Start(file);
            QVERIFY(worker.wait(30000));
            QVERIFY(errors.isEmpty());
            QCOMPARE(resumed.folders, scanned.folders);
            QCOMPARE(IndexLines(), scannedIndex);
            QVERIFY(g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDiskImage);
            for (const uint64_t s : photoSectors) {
                QByteArray bytes(photo.size(), '\0');
                QVERIFY(ReadWriteSectors(SourceDriveNumber(g_pSelectedDrive),
                                         theApp.g_EntryById.value(s)->pEntry->nStart, bytes.data(),
                                         uint32_t(bytes.size())));
                QCOMPARE(bytes, photo);
            }
        }
        QCOMPARE(Sha256(ReadAll(path)), before);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        FreeFolderCounts();
        FreeDriveLists();
    }
};

QTEST_GUILESS_MAIN(TestResumeRoundTrip)
#include "tst_resumeroundtrip.moc"
