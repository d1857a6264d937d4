// A raw scan of a disk resumed from its scan-information file and saved through the saving worker,
// where the file places found entries past the disk's end, as a damaged or hand-made file may: one
// at the top of the sector range, one that wraps round past it, one that starts on the disk and
// runs past its end, beside one that lies on the disk. Nothing past the disk's end is read (nor
// searched for bad sectors); an entry with nothing on the disk is not written, stays marked and is
// named as not read; the one across the end is written with what the disk holds, zeros after it,
// and listed with what it lacks; the one on the disk comes back whole.
//
// Scans of FAT32, exFAT and NTFS volumes saved with forged entries (deleted, carved and live files
// whose first cluster wraps round when made a sector, or lies one past the last cluster) and
// resumed: no forged entry is written, nor its preview, each is named as not read, and the volume's
// own files come back whole. Chains that end early (a loop, back to the root's cluster, a free
// cluster, an end mark, a cluster past the volume; on exFAT also into the bitmap or the up-case
// table, and after a jump), in the volume's own table and in the table a scan file keeps: the file
// is written as far as its chain is sound and listed with what it lacks.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"

#include "carving/RawFileSys.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "platform/DeviceTable.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/PreviewCopy.h"
#include "recovery/RecoveryStart.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoFile.h"
#include "resume/ScanInfoSave.h"
#include "resume/SourceIdentity.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

constexpr uint64_t kDiskSectors = 64;
constexpr uint64_t kTypeFolder = 100;

// Files the root, the category folder and the type folder the resume hands over into the result
// indexes, as the results window does (the resume files the files itself).
class FolderIndexer
{
public:
    explicit FolderIndexer(RawFileSys *raw)
    {
        QObject::connect(
            raw, &RawFileSys::CreateDirTreeRootItem, raw, [] { File(2, 0, QStringLiteral("Root")); },
            Qt::DirectConnection);
        QObject::connect(
            raw, &RawFileSys::AddDirToTree, raw,
            [](DosDir *folder, const QString &name, char) {
                File(RawCategoryFolderIdPhoto, 2, QStringLiteral("Photos"));
                File(folder->nId, folder->nParentId, name);
                theApp.AckTreeItem();
            },
            Qt::DirectConnection);
    }

private:
    static void File(uint64_t id, uint64_t parent, const QString &name)
    {
        QMutexLocker lock(&theApp.g_ResultsLock);
        if (theApp.g_EntryById.contains(id))
            return;
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = FatAttribute::Folder;
        auto *ref = new DosDirRef(d, name);
        theApp.g_EntryById.insert(id, ref);
        theApp.g_ChildrenByParent.insert(parent, ref);
        theApp.g_ParentById.insert(id, parent);
    }
};

enum class Link
{
    Loop, // back to the chain's first cluster
    Root, // the root folder's first cluster (cluster 2 on the FAT32 volume)
    Free, // a free cluster (0)
    End,  // an end mark
    Past, // a cluster past the volume's last
};

using TableWrites = QList<QPair<uint32_t, uint32_t>>;

struct Found
{
    uint64_t id;
    const char16_t *name;
    uint64_t start;
    uint64_t size;
};

// The card reader's disk of kDiskSectors sectors holding `bytes`, in the drive list and served.
std::shared_ptr<EndWatchingMedium> ServeDisk(const QByteArray &bytes)
{
    auto disk = std::make_shared<EndWatchingMedium>(bytes);
    DeviceSlot slot;
    slot.source = disk;
    DeviceTable::instance().setDisk(0, slot);
    FreeDriveLists();
    DriveEntry *drive = AppendDriveEntry(FixedDisk);
    DiskDetail *detail = AttachDiskDetail(drive);
    detail->DriveNumber = 0x80;
    detail->TotalSectors = kDiskSectors;
    detail->Identity = new DiskIdentity;
    std::strcpy(detail->Identity->Model, "CARD READER");
    std::strcpy(detail->Identity->Serial, "CR-1");
    return disk;
}

// A raw scan of the disk (the drive list's first entry) that found `files` in Root/Photos/JPEG.
bool WriteRawScan(const QString &file, const QList<Found> &files, const QByteArray &disk)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    ScanInfoEncoder encoder(out);
    encoder.WriteHeader(QStringLiteral("2026/12/14 Mon 09:00:00"));
    SavedDriveInfo drive = SavedDriveInfo::FromDrive(g_pDriveList);
    // The first found file's sectors tell the disk, as a scan's sample of it does.
    MediumFingerprint fingerprint;
    const qsizetype at = qsizetype(files.first().start) * 512;
    fingerprint.add(files.first().start, reinterpret_cast<const uint8_t *>(disk.constData()) + at,
                    size_t(std::min<qsizetype>(disk.size() - at, 4096)));
    if (fingerprint.empty())
        return false;
    StoreFingerprint(drive, fingerprint);
    encoder.WriteDriveInfo(drive);
    const auto make = [](uint64_t id, uint64_t parent, uint8_t attributes, const char16_t *name,
                         uint64_t start, uint64_t size) {
        DosDir d{};
        d.nId = id;
        d.nParentId = parent;
        d.bAttributes = attributes;
        d.nStart = start;
        d.nSize = size;
        d.pName = const_cast<char16_t *>(name);
        d.bCategory = 1;
        return d;
    };
    QList<DosDir> entries = {
        make(2, 0, FatAttribute::Folder, u"Root", 0, 0),
        make(RawCategoryFolderIdPhoto, 2, FatAttribute::Folder, u"Photos", 0, 0),
        make(kTypeFolder, RawCategoryFolderIdPhoto, FatAttribute::Folder, u"JPEG", 0, 0)};
    for (const Found &f : files)
        entries << make(f.id, kTypeFolder, FatAttribute::Archive, f.name, f.start, f.size);
    encoder.WriteEntryCount(uint32_t(entries.size()));
    for (const DosDir &d : entries)
        encoder.WriteEntry(d, false);
    return encoder.Flush();
}

// Resumes the raw scan in `file`: the disk becomes the selected drive again.
bool ResumeRawScan(const QString &file)
{
    QResumeRecoveryThread resume;
    FolderIndexer indexer(resume.RawHandOver());
    QSignalSpy refused(&resume, &QResumeRecoveryThread::ErrorInFile);
    resume.Start(file);
    return resume.wait(30000) && refused.isEmpty() && g_pSelectedDrive && g_pSelectedDrive->Kind == FixedDisk;
}

} // namespace

class TestResumedSaving : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        FreeFolderCounts();
        theApp.g_bStop = 0;
        theApp.g_bScanInfoSaved = 0;
        theApp.g_nListMode = 0;
        theApp.g_pScanResults = nullptr;
        g_pSelectedDrive = nullptr;
        FreeDriveLists();
        DeviceTable::instance().removeDisk(0);
    }

    void entriesPastTheDiskEnd()
    {
        QTemporaryDir temp;
        const QByteArray bytes = Pattern(qsizetype(kDiskSectors * 512), 31);
        auto disk = ServeDisk(bytes);
        const QList<Found> files = {{40, u"40.JPEG", 8, 5000},
                                    {41, u"41.JPEG", UINT64_MAX - 1, 300},
                                    {42, u"42.JPEG", UINT64_MAX - 2039, 2 << 20}, // wraps round to sector 8
                                    {43, u"43.JPEG", kDiskSectors - 4, 6000}};
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QVERIFY(WriteRawScan(file, files, bytes));
        QVERIFY(ResumeRawScan(file));
        for (const Found &f : files)
            QCOMPARE(theApp.g_EntryById.value(f.id)->pEntry->nStart, f.start);

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        theApp.g_nListMode = ListMode::NormalList;
        QVERIFY(SaveEverything(saver, dest));

        QCOMPARE(disk->readsPastEnd.load(), 0);
        const QString folder = dest + QStringLiteral("/Root/Photos/JPEG");
        QCOMPARE(FilesBelow(dest), (QStringList{"Root/Photos/JPEG/40.JPEG", "Root/Photos/JPEG/43.JPEG"}));
        QCOMPARE(ReadAll(folder + "/40.JPEG"), bytes.mid(8 * 512, 5000));
        QByteArray across = bytes.mid(qsizetype(kDiskSectors - 4) * 512);
        across.resize(6000, '\0');
        QCOMPARE(ReadAll(folder + "/43.JPEG"), across);
        QCOMPARE(g_nSavedFileCount.load(), 2u);

        QStringList unsaved;
        for (const UnsavedEntry &u : saver.UnsavedEntries()) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            QCOMPARE(int(theApp.g_EntryById.value(u.id)->pEntry->bMarkNormal), int(MarkState::Marked));
            unsaved << u.name;
        }
        QCOMPARE(unsaved, (QStringList{"42.JPEG", "41.JPEG"}));
        const QString report = saver.UnsavedReport();
        QVERIFY2(report.contains(QStringLiteral("41.JPEG in ") + folder), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("42.JPEG in ") + folder), qPrintable(report));
        QCOMPARE(saver.PartlyReadFiles().size(), 1);
        QCOMPARE(saver.PartlyReadFiles().first().name, QStringLiteral("43.JPEG"));
        // The sectors past the end: 6000 - 2048 bytes, counted in whole sectors.
        QCOMPARE(saver.PartlyReadFiles().first().zeroBytes, uint64_t(4096));
        QVERIFY(saver.PartlyReadReport().endsWith(QStringLiteral("43.JPEG in %1: 4 KB").arg(folder)));
    }

    void forgedStartClusters_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("manifest");
        QTest::newRow("FAT32") << "fat32" << int(FsFamilyCode::Fat) << "manifest.txt";
        QTest::newRow("exFAT") << "exfat" << int(FsFamilyCode::ExFat) << "fs-manifest.txt";
        QTest::newRow("NTFS") << "ntfs" << int(FsFamilyCode::Ntfs) << "fs-manifest.txt";
    }

    void forgedStartClusters()
    {
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, manifest);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QTemporaryDir temp;
        const QByteArray image = FixtureImage(fixture);
        LiveVolume served(image, uint8_t(family));
        ScanSelected(uint8_t(family), uint64_t(image.size()) / 512);

        ScanResultsSink::FsCode fs = ScanResultsSink::FsFat;
        uint64_t pastLast = 0; // one past the volume's last cluster
        if (family == FsFamilyCode::Fat) {
            pastLast = theApp.g_pDosPartition->DataLimit();
        } else if (family == FsFamilyCode::ExFat) {
            fs = ScanResultsSink::FsExFat;
            pastLast = uint64_t(theApp.g_pExFat->m_nClusterCount) + 2;
        } else {
            fs = ScanResultsSink::FsNtfs;
            pastLast = theApp.g_pNtfs->m_nVolumeSectors / theApp.g_pNtfs->m_nSectorsPerCluster;
        }
        // 2 + 2^62 and 2^61 + 5 wrap round to the data area's start with 4 and 8 sectors a cluster.
        const uint64_t starts[] = {2 + (uint64_t(1) << 62), UINT64_MAX, (uint64_t(1) << 61) + 5, pastLast};
        struct Kind
        {
            const char *tag;
            uint8_t deleted, carved;
        };
        // An NTFS file's data is found through its record; only a carved one is placed by its start.
        const QList<Kind> kinds = fs == ScanResultsSink::FsNtfs
                                      ? QList<Kind>{{"carved", 0, 1}}
                                      : QList<Kind>{{"deleted", 1, 0}, {"carved", 0, 1}, {"live", 0, 0}};
        VolumeIndexer indexer;
        QStringList forged;
        uint64_t id = 900000;
        for (const Kind &kind : kinds) {
            for (const uint64_t start : starts) {
                DosDir d{};
                d.nId = id++;
                d.nParentId = VolumeIndexer::RootId(fs);
                d.bAttributes = FatAttribute::Archive;
                d.nStart = start;
                d.nSize = 200000;
                d.bDeleted = kind.deleted;
                d.bSignatureFound = kind.carved;
                d.nEmbedded1Offset = 4096; // a preview would be written beside a file that was
                d.dwEmbedded1Length = 8192;
                const QString name =
                    QStringLiteral("forged-%1-%2.jpg").arg(QLatin1String(kind.tag)).arg(start);
                indexer.AddFoundEntry(&d, reinterpret_cast<const char16_t *>(name.utf16()), fs,
                                      kind.carved ? ScanResultsSink::KindCarved
                                                  : ScanResultsSink::KindWalked);
                forged << name;
            }
        }
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QVERIFY(ResumeFrom(file));
        for (const QString &name : std::as_const(forged))
            QVERIFY2(EntryNamed(name), qPrintable(name));

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        const QStringList files = FilesBelow(dest);
        for (const QString &f : files)
            QVERIFY2(!f.contains(QLatin1String("forged")), qPrintable(f));
        QStringList unsaved;
        for (const UnsavedEntry &u : saver.UnsavedEntries()) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            unsaved << u.name;
        }
        unsaved.sort();
        forged.sort();
        QCOMPARE(unsaved, forged);
        // The volume's own files come back whole; the volume is not written to.
        const QList<ManifestLine> lines = ReadManifest(manifest, fixture);
        QVERIFY(!lines.isEmpty());
        for (const ManifestLine &m : lines)
            if (m.kind == QLatin1String("live"))
                QVERIFY2(Sha256(ReadAll(dest + QStringLiteral("/Root/") + m.path)) == m.sha256.toLatin1(),
                         qPrintable(m.path));
        QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
    }

    // An NTFS scan saved with a record map in place of the MFT's runs, as a hand-made scan file may
    // hold one, each file's entry carrying its record's sector; in the forged file the camera photo's
    // entry names another photo's record. Resumed: that entry is named as not read, and neither its
    // file nor its preview holds anything of the other photo; every other file, live or deleted
    // (read at its record's sector too), comes back whole.
    void entryNamingAnotherRecord_data()
    {
        QTest::addColumn<QString>("other"); // whose record the photo's entry names; empty: its own
        QTest::newRow("its own record") << QString();
        QTest::newRow("another photo's record") << QStringLiteral("sparse.jpg");
    }
    void entryNamingAnotherRecord()
    {
        QFETCH(QString, other);
        const QString photo = QStringLiteral("IMG_0001.JPG");
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QTemporaryDir temp;
        const QByteArray image = FixtureImage(QStringLiteral("ntfs"));
        LiveVolume served(image, FsFamilyCode::Ntfs);
        ScanSelected(FsFamilyCode::Ntfs, uint64_t(image.size()) / 512);
        NTFileSys &scanner = *theApp.g_pNtfs;
        uint64_t second = 0;
        for (uint32_t r = 0; r < scanner.MftRecordCount(); ++r)
            if (const uint64_t sector = scanner.MftRecordToSector(r, second); sector != 0 && second == 0)
                scanner.m_RecordMap.push_back(ntfs::MftRecordLocation{sector, r, 0, 0});
        for (DosDirRef *ref : std::as_const(theApp.g_EntryById))
            if (!(ref->pEntry->bAttributes & FatAttribute::Folder) && !ref->pEntry->bSignatureFound)
                ref->pEntry->nStart = scanner.MftRecordToSector(uint32_t(ref->pEntry->nId), second);
        QVERIFY(EntryNamed(photo));
        if (!other.isEmpty())
            EntryNamed(photo)->nStart = EntryNamed(other)->nStart;
        scanner.m_MftRuns.clear();
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QVERIFY(ResumeFrom(file));
        QVERIFY(theApp.g_pNtfs->m_MftRuns.empty() && !theApp.g_pNtfs->m_RecordMap.empty());

        const QList<ManifestLine> lines =
            ReadManifest(QStringLiteral("fs-manifest.txt"), QStringLiteral("ntfs"));
        const auto sha = [&lines](const QString &name) {
            for (const ManifestLine &m : lines)
                if (m.path.endsWith(name))
                    return m.sha256.toLatin1();
            return QByteArray();
        };
        PreviewContext context;
        context.drive = kVolume;
        context.folder = temp.path();
        NtfsScannerSaveSource source(theApp.g_pNtfs);
        DosDir entry = *EntryNamed(photo);
        const QString preview = ExtractNtfsFile(context, source, entry, entry.nSize, photo);
        const QByteArray shown = preview.isEmpty() ? QByteArray() : ReadAll(preview);
        QCOMPARE(shown.isEmpty(), !other.isEmpty());
        if (other.isEmpty())
            QCOMPARE(Sha256(shown), sha(photo));

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        QStringList unsaved;
        for (const UnsavedEntry &u : saver.UnsavedEntries()) {
            QCOMPARE(u.reason, QSavingFilesThread::UnreadableReason());
            unsaved << u.name;
        }
        QCOMPARE(unsaved, other.isEmpty() ? QStringList() : QStringList{photo});
        QSet<QByteArray> saved;
        for (const QString &f : FilesBelow(dest))
            saved.insert(Sha256(ReadAll(dest + u'/' + f)));
        for (const ManifestLine &m : lines) {
            const QString path = dest + QStringLiteral("/Root/") + m.path;
            if (!other.isEmpty() && m.path.endsWith(photo))
                QVERIFY(!QFileInfo::exists(path));
            else if (m.kind == QLatin1String("live"))
                QVERIFY2(Sha256(ReadAll(path)) == m.sha256.toLatin1(), qPrintable(m.path));
            else
                QVERIFY2(saved.contains(m.sha256.toLatin1()), qPrintable(m.path));
        }
        QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
    }

    void brokenChains_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("link"); // where the second cluster of the file's chain now leads
        const int fat = FsFamilyCode::Fat, exfat = FsFamilyCode::ExFat;
        for (const auto &[tag, fixture, family, name] : {std::tuple{"FAT32", "fat32", fat, "IMG_0001.JPG"},
                                                         std::tuple{"exFAT", "exfat", exfat, "split.jpg"}}) {
            const QString t = QLatin1String(tag);
            QTest::newRow(qPrintable(t + " loop")) << fixture << family << name << int(Link::Loop);
            QTest::newRow(qPrintable(t + " back to the root's cluster"))
                << fixture << family << name << int(Link::Root);
            QTest::newRow(qPrintable(t + " to a free cluster"))
                << fixture << family << name << int(Link::Free);
            QTest::newRow(qPrintable(t + " end mark early")) << fixture << family << name << int(Link::End);
            QTest::newRow(qPrintable(t + " past the last cluster"))
                << fixture << family << name << int(Link::Past);
        }
    }

    void brokenChains()
    {
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, name);
        QFETCH(int, link);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QTemporaryDir temp;
        QByteArray image = FixtureImage(fixture);
        const uint64_t sectors = uint64_t(image.size()) / 512;

        // The sound chain of the file, and the bytes it holds.
        std::vector<uint64_t> chain;
        QByteArray sound;
        uint64_t size = 0, clusterBytes = 0;
        {
            LiveVolume served(image, uint8_t(family));
            ScanSelected(uint8_t(family), sectors);
            const DosDir *e = EntryNamed(name);
            QVERIFY(e);
            size = e->nSize;
            if (family == FsFamilyCode::Fat) {
                CDosPartition &fat = *theApp.g_pDosPartition;
                QCOMPARE(fat.m_nRootCluster, 2u);
                chain = fat.GetFatChain(e->nStart);
                clusterBytes = uint64_t(fat.m_nSectorsPerCluster) * 512;
                uint32_t value = 0;
                switch (Link(link)) {
                case Link::Loop:
                    value = uint32_t(chain[0]);
                    break;
                case Link::Root:
                    value = 2;
                    break;
                case Link::Free:
                    value = 0;
                    break;
                case Link::End:
                    value = 0x0FFFFFFF;
                    break;
                case Link::Past:
                    value = uint32_t(fat.DataLimit() + 3);
                    break;
                }
                for (int copy = 0; copy < 2; ++copy)
                    qToLittleEndian<uint32_t>(value, image.data() +
                                                         (qsizetype(fat.m_nReservedSectors) +
                                                          copy * qsizetype(fat.m_nSectorsPerFat)) *
                                                             512 +
                                                         qsizetype(chain[1]) * 4);
                for (const uint64_t c : chain)
                    sound += image.mid(qsizetype(fat.ClusterToSector(c)) * 512, qsizetype(clusterBytes));
            } else {
                CexFAT &exfat = *theApp.g_pExFat;
                QCOMPARE(int(e->bAllocFlag), 1);
                chain = exfat.GetFatChain(e->nStart);
                clusterBytes = uint64_t(exfat.m_nSectorsPerCluster) * 512;
                uint32_t value = 0;
                switch (Link(link)) {
                case Link::Loop:
                    value = uint32_t(chain[0]);
                    break;
                case Link::Root:
                    value = exfat.m_nRootCluster;
                    break;
                case Link::Free:
                    value = 0;
                    break;
                case Link::End:
                    value = 0xFFFFFFFF;
                    break;
                case Link::Past:
                    value = exfat.m_nClusterCount + 5;
                    break;
                }
                qToLittleEndian<uint32_t>(value, image.data() + qsizetype(exfat.m_nFatOffset) * 512 +
                                                     qsizetype(chain[1]) * 4);
                for (const uint64_t c : chain)
                    sound += image.mid(qsizetype(exfat.ClusterToSector(c)) * 512, qsizetype(clusterBytes));
            }
            QVERIFY(chain.size() >= 3);
            QVERIFY(size > 2 * clusterBytes);
            sound.truncate(qsizetype(size));
            theApp.ResetScanState();
            g_pSelectedDrive = nullptr;
        }

        // The file comes back as far as its chain is sound: two clusters, and it is listed as cut
        // short there (before a structure, where it ran into the root), not as filled with zeros.
        const uint64_t lost = size - 2 * clusterBytes;
        const bool atStructure = Link(link) == Link::Root;
        const auto check = [&](const QString &dest) {
            QSavingFilesThread saver;
            QVERIFY(QDir().mkpath(dest));
            QVERIFY(SaveEverything(saver, dest));
            const QStringList files = FilesBelow(dest);
            QString path;
            for (const QString &f : files)
                if (f.endsWith(u'/' + name))
                    path = dest + u'/' + f;
            QVERIFY2(!path.isEmpty(), qPrintable(files.join(u'|')));
            QCOMPARE(ReadAll(path).size(), qsizetype(2 * clusterBytes));
            QCOMPARE(ReadAll(path), sound.left(qsizetype(2 * clusterBytes)));
            QList<PartlyReadFile> partly;
            for (const PartlyReadFile &p : saver.PartlyReadFiles())
                if (p.name == name)
                    partly << p;
            QCOMPARE(partly.size(), 1);
            QCOMPARE(partly.first().zeroBytes, 0ull);
            QCOMPARE((QList<uint64_t>{partly.first().cutBytes, partly.first().structureBytes}),
                     (atStructure ? QList<uint64_t>{0, lost} : QList<uint64_t>{lost, 0}));
            QCOMPARE(partly.first().savedBytes, 2 * clusterBytes);
            QVERIFY(!saver.PartlyReadReport().contains(QStringLiteral("filled with zeros")));
            QVERIFY(saver.PartlyReadReport().contains(
                QStringLiteral("%1:\n%2 in ")
                    .arg(atStructure ? "no file's data" : "the rest could not be read", name) +
                QFileInfo(path).path() +
                QStringLiteral(": %1 KB of %2 KB saved")
                    .arg((2 * clusterBytes + 1023) / 1024)
                    .arg((size + 1023) / 1024)));
        };

        // The volume's own table.
        LiveVolume served(image, uint8_t(family));
        ScanSelected(uint8_t(family), sectors);
        check(temp.filePath(QStringLiteral("scanned")));
        // An exFAT file's layout is told again from the table on a resume, where a run of
        // consecutive clusters that ends early reads as one run: exFatChains covers it.
        if (family != FsFamilyCode::Fat)
            return;
        // The table a scan file keeps.
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QVERIFY(ResumeFrom(file));
        check(temp.filePath(QStringLiteral("resumed")));
    }

    void exFatChains_data()
    {
        // The exFAT volume: the bitmap at cluster 2, the up-case table at 3 and 4, the root at 5;
        // split.jpg follows 22..26, 29..32 through the table, IMG_0001.JPG lies in 9..17 with no
        // chain (its entries are free).
        QTest::addColumn<QString>("name");
        QTest::addColumn<TableWrites>("writes"); // table entries set: cluster, value
        QTest::addColumn<int>("kept"); // clusters saved before the chain broke; 0: the whole file
        QTest::addColumn<int>("keptResumed"); // the same after the resume; -1: as `kept`
        using Writes = TableWrites;
        const uint32_t end = 0xFFFFFFFF, past = 1536 + 2 + 5;
        QTest::newRow("loop") << "split.jpg" << Writes{{23, 22}} << 2 << -1;
        QTest::newRow("into the bitmap") << "split.jpg" << Writes{{23, 2}} << 2 << -1;
        QTest::newRow("into the up-case table") << "split.jpg" << Writes{{23, 3}} << 2 << -1;
        QTest::newRow("into the root") << "split.jpg" << Writes{{23, 5}} << 2 << -1;
        QTest::newRow("past the heap") << "split.jpg" << Writes{{23, past}} << 2 << -1;
        QTest::newRow("end mark after a jump") << "split.jpg" << Writes{{29, end}} << 6 << -1;
        QTest::newRow("free entry after a jump") << "split.jpg" << Writes{{29, 0}} << 6 << -1;
        QTest::newRow("loop after a jump") << "split.jpg" << Writes{{30, 24}} << 7 << -1;
        QTest::newRow("sound fragmented chain") << "split.jpg" << Writes{} << 0 << -1;
        QTest::newRow("run over free entries") << "IMG_0001.JPG" << Writes{} << 0 << -1;
        QTest::newRow("run over a stale run of links")
            << "IMG_0001.JPG" << Writes{{9, 10}, {10, 11}, {11, end}} << 0 << -1;
        // Nothing links to the root's first cluster, not even a stale entry: once the scan file has
        // lost the flag of a file kept in one run, such a link reads as a chain broken at once.
        QTest::newRow("run over one link to the root") << "IMG_0001.JPG" << Writes{{9, 5}} << 0 << 1;
        QTest::newRow("first link into the root") << "split.jpg" << Writes{{22, 5}} << 1 << -1;
        QTest::newRow("first link into the bitmap") << "split.jpg" << Writes{{22, 2}} << 1 << -1;
        QTest::newRow("first cluster linked to itself") << "split.jpg" << Writes{{22, 22}} << 1 << -1;
    }

    void exFatChains()
    {
        // A live file whose chain in the volume's table breaks, scanned and then resumed from the
        // scan file that keeps the table (which has no flag for a file read through its chain): it
        // is saved as far as the chain is sound and listed with what it lacks, never as one run
        // with other files' bytes in its gaps. A sound chain, and a file kept in one run whatever
        // its table entries hold, come back whole.
        QFETCH(QString, name);
        QFETCH(TableWrites, writes);
        QFETCH(int, kept);
        QFETCH(int, keptResumed);
        // The volume's own structures lie in clusters 2 to 5: a chain cut there is told apart.
        const bool structure = std::any_of(writes.cbegin(), writes.cend(),
                                           [](auto w) { return w.second >= 2 && w.second <= 5; });
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QTemporaryDir temp;
        QByteArray image = FixtureImage(QStringLiteral("exfat"));
        const uint64_t sectors = uint64_t(image.size()) / 512;

        QByteArray sound;
        uint64_t clusterBytes = 0;
        {
            LiveVolume served(image, uint8_t(FsFamilyCode::ExFat));
            ScanSelected(FsFamilyCode::ExFat, sectors);
            const CexFAT &exfat = *theApp.g_pExFat;
            const DosDir *e = EntryNamed(name);
            QVERIFY(e);
            QCOMPARE(exfat.m_nClusterCount, 1536u);
            QCOMPARE(exfat.m_nRootCluster, 5u);
            clusterBytes = uint64_t(exfat.m_nSectorsPerCluster) * 512;
            for (const uint64_t c : exfat.GetClusterList(e->nStart, e->nSize, e->bAllocFlag == 0))
                sound += image.mid(qsizetype(exfat.ClusterToSector(c)) * 512, qsizetype(clusterBytes));
            sound.truncate(qsizetype(e->nSize));
            QCOMPARE(uint64_t(sound.size()), e->nSize);
            for (const auto &[cluster, value] : writes)
                qToLittleEndian<uint32_t>(value,
                                          image.data() + qsizetype(exfat.m_nFatOffset) * 512 + qsizetype(cluster) * 4);
            theApp.ResetScanState();
            g_pSelectedDrive = nullptr;
        }

        const auto check = [&](const QString &dest, int keptClusters) {
            const QByteArray expected =
                keptClusters ? sound.left(qsizetype(uint64_t(keptClusters) * clusterBytes)) : sound;
            const uint64_t lost = uint64_t(sound.size() - expected.size());
            QSavingFilesThread saver;
            QVERIFY(QDir().mkpath(dest));
            QVERIFY(SaveEverything(saver, dest));
            QString path;
            for (const QString &f : FilesBelow(dest))
                if (f.section(u'/', -1) == name)
                    path = dest + u'/' + f;
            QVERIFY2(!path.isEmpty(), qPrintable(dest));
            QCOMPARE(ReadAll(path), expected);
            QList<uint64_t> missing, zeros;
            for (const PartlyReadFile &p : saver.PartlyReadFiles())
                if (p.name == name) {
                    missing << (structure ? p.structureBytes : p.cutBytes);
                    zeros << p.zeroBytes + (structure ? p.cutBytes : p.structureBytes);
                }
            if (lost == 0) {
                QVERIFY2(missing.isEmpty(), qPrintable(saver.PartlyReadReport()));
                return;
            }
            // Told as cut short where it ends, with what it holds, under one heading; no zeros.
            QCOMPARE(missing, QList<uint64_t>{lost});
            QCOMPARE(zeros, QList<uint64_t>{0});
            QVERIFY2(saver.PartlyReadReport().contains(QStringLiteral("%1 in %2: %3 KB of %4 KB saved")
                                                           .arg(name, QFileInfo(path).path())
                                                           .arg((uint64_t(expected.size()) + 1023) / 1024)
                                                           .arg((uint64_t(sound.size()) + 1023) / 1024)),
                     qPrintable(saver.PartlyReadReport()));
        };

        LiveVolume served(image, uint8_t(FsFamilyCode::ExFat));
        ScanSelected(FsFamilyCode::ExFat, sectors);
        check(temp.filePath(QStringLiteral("scanned")), kept);
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QVERIFY(ResumeFrom(file));
        check(temp.filePath(QStringLiteral("resumed")), keptResumed < 0 ? kept : keptResumed);
        QCOMPARE(Sha256(served.source->bytes()), Sha256(image));
    }

    void fragmentedFileSizedPastTheHeap()
    {
        // A fragmented file whose size in the scan file claims more clusters than the heap holds:
        // no chain can fit it, but its sound chain is still what it is read through, as far as it
        // goes; the rest of the size is listed, never read as one run over other files' clusters.
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QTemporaryDir temp;
        const QByteArray image = FixtureImage(QStringLiteral("exfat"));
        LiveVolume served(image, uint8_t(FsFamilyCode::ExFat));
        ScanSelected(FsFamilyCode::ExFat, uint64_t(image.size()) / 512);
        const CexFAT &exfat = *theApp.g_pExFat;
        DosDir *split = EntryNamed(QStringLiteral("split.jpg"));
        QVERIFY(split);
        const uint64_t clusterBytes = uint64_t(exfat.m_nSectorsPerCluster) * 512;
        QByteArray chained;
        for (const uint64_t c : exfat.GetClusterList(split->nStart, split->nSize, 0))
            chained += image.mid(qsizetype(exfat.ClusterToSector(c)) * 512, qsizetype(clusterBytes));
        QCOMPARE(uint64_t(chained.size()), 9 * clusterBytes);
        const uint64_t claimed = uint64_t(200) << 20;
        QVERIFY(claimed / clusterBytes > exfat.m_nClusterCount);
        split->nSize = claimed;
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QVERIFY(ResumeFrom(file));

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        QString path;
        for (const QString &f : FilesBelow(dest))
            if (f.section(u'/', -1) == QLatin1String("split.jpg"))
                path = dest + u'/' + f;
        QCOMPARE(ReadAll(path), chained);
        QList<uint64_t> missing;
        for (const PartlyReadFile &p : saver.PartlyReadFiles())
            if (p.name == QLatin1String("split.jpg")) {
                missing << p.cutBytes;
                QCOMPARE(p.zeroBytes, 0ull);
            }
        QCOMPARE(missing, QList<uint64_t>{claimed - 9 * clusterBytes});
    }

    void filesPastTheVolume_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("name");     // the file
        QTest::addColumn<int>("unitClusters"); // what its data is kept in
        QTest::newRow("exFAT") << "exfat" << int(FsFamilyCode::ExFat) << "IMG_0001.JPG" << 1;
        QTest::newRow("NTFS") << "ntfs" << int(FsFamilyCode::Ntfs) << "IMG_0001.JPG" << 1;
        QTest::newRow("NTFS, compressed") << "ntfs" << int(FsFamilyCode::Ntfs) << "packed.jpg" << 16;
    }

    void filesPastTheVolume()
    {
        // A live file whose size (as a damaged or forged scan file gives it) runs 10 KiB past what
        // its volume holds of it: past the exFAT cluster heap's end, past the end of the NTFS
        // file's runs. Resumed and saved through the worker, the exFAT file is written as far as
        // the volume holds it and listed with the 10 KB that were not there, as a FAT32 file is. The
        // NTFS file's record keeps its own sizes, which are not the entry's: the record is not taken
        // for the entry's, and the file is listed as not read from the source.
        QFETCH(QString, fixture);
        QFETCH(int, family);
        QFETCH(QString, name);
        QFETCH(int, unitClusters);
        theApp.g_nListMode = ListMode::NormalList;
        RecoverySignatures signatures;
        QTemporaryDir temp;
        LiveVolume volume(fixture, uint8_t(family));
        IndexingRecorder scanned;
        theApp.g_pScanResults = &scanned;
        const uint64_t sectors = uint64_t(volume.bytes.size()) / 512;
        uint64_t clusterBytes = 0, heapEnd = 0;
        if (family == FsFamilyCode::ExFat) {
            theApp.g_pExFat = new CexFAT;
            theApp.g_pExFat->SetRange(0, sectors);
            theApp.g_pExFat->Scan(0);
            clusterBytes = uint64_t(theApp.g_pExFat->m_nSectorsPerCluster) * 512;
            heapEnd = uint64_t(theApp.g_pExFat->m_nClusterCount) + 2;
        } else {
            theApp.g_pNtfs = new NTFileSys;
            theApp.g_pNtfs->SetRange(0, sectors);
            theApp.g_pNtfs->Scan(0);
            clusterBytes = uint64_t(theApp.g_pNtfs->m_nSectorsPerCluster) * 512;
        }
        theApp.g_pScanResults = nullptr;
        QVERIFY(clusterBytes != 0);
        const IndexingRecorder::Insertion *chosen = nullptr;
        for (const IndexingRecorder::Insertion &i : std::as_const(scanned.insertions))
            if (i.name == name && !i.deleted && !i.carved)
                chosen = &i;
        QVERIFY(chosen);
        // What the volume holds of it: the heap from its first cluster on, its runs (whole units).
        const uint64_t unit = clusterBytes * uint64_t(unitClusters);
        const uint64_t held = family == FsFamilyCode::ExFat ? (heapEnd - chosen->start) * clusterBytes
                                                            : (chosen->size + unit - 1) / unit * unit;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            theApp.g_EntryById.value(chosen->id)->pEntry->nSize = held + 10240;
        }
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        theApp.g_EntryIds.clear();
        g_pSelectedDrive = nullptr;

        IndexingRecorder resumed;
        theApp.g_pScanResults = &resumed;
        {
            QResumeRecoveryThread worker;
            QSignalSpy errors(&worker, &QResumeRecoveryThread::ErrorInFile);
            worker.Start(file);
            QVERIFY(worker.wait(30000));
            QVERIFY(errors.isEmpty());
        }
        theApp.g_pScanResults = nullptr;
        QCOMPARE(resumed.insertions.size(), scanned.insertions.size());

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        if (family == FsFamilyCode::Ntfs) {
            const auto unsaved = std::find_if(saver.UnsavedEntries().cbegin(), saver.UnsavedEntries().cend(),
                                              [&](const UnsavedEntry &u) { return u.name == name; });
            QVERIFY(unsaved != saver.UnsavedEntries().cend());
            QCOMPARE(unsaved->reason, QSavingFilesThread::UnreadableReason());
            for (const QString &f : FilesBelow(dest))
                QVERIFY2(f.section(u'/', -1) != name, qPrintable(f));
            return;
        }
        const auto listed = std::find_if(saver.PartlyReadFiles().cbegin(), saver.PartlyReadFiles().cend(),
                                         [&](const PartlyReadFile &f) { return f.name == name; });
        QVERIFY2(listed != saver.PartlyReadFiles().cend(), qPrintable(saver.PartlyReadReport()));
        QCOMPARE(listed->cutBytes, uint64_t(10240));
        QCOMPARE(listed->zeroBytes, 0ull);
        QCOMPARE(listed->savedBytes, held);
        QVERIFY(saver.PartlyReadReport().contains(QStringLiteral("%1 in %2: %3 KB of %4 KB saved")
                                                      .arg(name, listed->folder)
                                                      .arg(held / 1024)
                                                      .arg(held / 1024 + 10)));
        QString path;
        for (const QString &f : FilesBelow(dest))
            if (f.section(u'/', -1) == name)
                path = dest + u'/' + f;
        QCOMPARE(QFileInfo(path).size(), qint64(held));
    }

    void entriesLargerThanTheDisk()
    {
        // Sizes no disk of 32 KiB can hold: each file is saved as far as the disk holds it, never
        // padded to terabytes, and the notice tells how much was not there. The destination's free
        // space is asked only for what can be read.
        QTemporaryDir temp;
        const QByteArray bytes = Pattern(qsizetype(kDiskSectors * 512), 47);
        auto disk = ServeDisk(bytes);
        constexpr uint64_t kTiB = uint64_t(1) << 40;
        const QList<Found> files = {{50, u"50.JPEG", 8, kTiB},
                                    {51, u"51.JPEG", kDiskSectors - 4, UINT64_MAX}};
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QVERIFY(WriteRawScan(file, files, bytes));
        QVERIFY(ResumeRawScan(file));
        theApp.g_nListMode = ListMode::NormalList;
        {
            QMutexLocker lock(&theApp.g_ResultsLock);
            for (const Found &f : files)
                theApp.g_EntryById.value(f.id)->pEntry->bMarkNormal = MarkState::Marked;
        }
        const MarkedTotals marked = CountMarkedEntries(g_pSelectedDrive);
        QCOMPARE(marked.bytes, uint64_t(2 * kDiskSectors * 512));
        QCOMPARE(CheckRecoveryDestination(temp.path(), g_pSelectedDrive, marked.bytes), DestinationCheck::Ok);

        const QString dest = temp.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        QSavingFilesThread saver;
        QVERIFY(SaveEverything(saver, dest));
        QCOMPARE(disk->readsPastEnd.load(), 0);
        const QString folder = dest + QStringLiteral("/Root/Photos/JPEG");
        QCOMPARE(ReadAll(folder + "/50.JPEG"), bytes.mid(8 * 512));
        QCOMPARE(ReadAll(folder + "/51.JPEG"), bytes.mid((kDiskSectors - 4) * 512));
        QCOMPARE(g_nSavedFileCount.load(), 2u);
        QVERIFY(saver.UnsavedEntries().isEmpty());
        QHash<QString, uint64_t> missing;
        for (const PartlyReadFile &f : saver.PartlyReadFiles()) {
            missing.insert(f.name, f.cutBytes);
            QCOMPARE(f.zeroBytes, 0ull);
        }
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing.value(QStringLiteral("50.JPEG")), kTiB - (kDiskSectors - 8) * 512);
        // The 2^64 - 2049 bytes past the disk.
        QCOMPARE(missing.value(QStringLiteral("51.JPEG")), UINT64_MAX - 2048);
        QVERIFY2(saver.PartlyReadReport().contains(QStringLiteral("50.JPEG in %1: %2 KB of %3 KB saved")
                                                       .arg(folder)
                                                       .arg((kDiskSectors - 8) / 2)
                                                       .arg(kTiB / 1024)),
                 qPrintable(saver.PartlyReadReport()));
    }
};

QTEST_MAIN(TestResumedSaving)
#include "tst_resumedsaving.moc"
