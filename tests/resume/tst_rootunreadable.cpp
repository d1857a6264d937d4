// Volumes whose root folder cannot be read (every read of its first cluster, or of the FAT12/16 root
// region, fails, as on a failing disk) while the rest reads: the walk reaches none of the nine photos
// in /DCIM (the last one deleted), so the scan looks for them by their signatures in every cluster of
// the data area, used or free, and finds each once, without its name. Each is saved byte for byte,
// live and from the saved scan resumed. A volume whose root reads is walked and carved as always:
// the photos come back at their paths. The scan asks the failing sectors no more often than its walk
// needs to find out that they fail.
//
// Photos in pieces between other files: a photo found in a cluster in use is read through the chain
// the allocation table gives it from there, so each comes back whole, and one that lies inside
// another's pieces is found too. Without a table each is read as one run from where it was found,
// and every one that holds more than that cluster is listed as such. Neither reads into the root
// folder's clusters.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "recovery/RecoveryStart.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"
#include "scanners/ScanWorkers.h"

#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kPhotos = 9; // the last one deleted

QByteArray Photo(int n)
{
    return ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/photo%1.jpg").arg(n));
}

QString PhotoName(int n)
{
    return QStringLiteral("IMG_000%1.JPG").arg(n);
}

// The volume of a row: the exFAT layout fixture (mkfs.exfat, 4 KiB clusters), or a FAT volume made
// with mkfs.fat and mtools, the photos in /DCIM one after the other.
QByteArray MakeVolume(const QString &kind)
{
    if (kind == QLatin1String("exFAT"))
        return qUncompress(ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/exfat-b2k.img.qz")));
    const bool fat32 = kind == QLatin1String("FAT32");
    FatImage image({"-F", fat32 ? "32" : "16"}, fat32 ? 34816 : 16384);
    // A file of another type first, so that the photos lie apart from the root folder's 4 KiB block.
    if (!image.isValid() || !image.put(QStringLiteral("/FILLER.BIN"), QByteArray(8192, '\x55')) ||
        !image.mkdir(QStringLiteral("/DCIM")))
        return {};
    for (int n = 1; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), Photo(n)))
            return {};
    if (!image.del(QStringLiteral("/DCIM/") + PhotoName(kPhotos)))
        return {};
    return image.bytes();
}

// The exFAT volume of a fragmented row is made by scripts/make-fixtures-rootcarve.sh; the FAT ones
// here, alike (after a filler): P1; a file of one cluster; P2; that file deleted; P3, which begins in
// its gap and goes on after P2; then one-cluster files with every other one deleted, whose gaps P4 to
// P9 fill a piece at a time. FAT12 and FAT16 have clusters of 4 KiB (a photo in two pieces), FAT32 of
// 512 bytes (a photo in thirteen).
QByteArray MakeFragmentedVolume(const QString &kind)
{
    if (kind == QLatin1String("exFAT"))
        return qUncompress(
            ReadAll(QStringLiteral(QUARVEL_FIXTURES "/layouts/exfat-fragmented-photos.img.qz")));
    const bool fat32 = kind == QLatin1String("FAT32");
    const int clusterBytes = fat32 ? 512 : 4096;
    const QString sectors = QString::number(clusterBytes / 512);
    FatImage image({"-F", kind.mid(3), "-s", sectors}, fat32                            ? 34816
                                                       : kind == QLatin1String("FAT12") ? 4096
                                                                                        : 20480);
    // On FAT32 mtools takes the next free cluster from the FSInfo sector, past the gap: that hint is
    // made unknown, so that P3 is given the gap first.
    const auto forgetNextFree = [&image, fat32] {
        QFile file(image.path());
        if (!fat32)
            return true;
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray boot = file.read(512);
        return boot.size() == 512 && file.seek(ByteReader(boot).u16le(48) * 512 + 492) &&
               file.write("\xFF\xFF\xFF\xFF", 4) == 4;
    };
    const int piecesLeft = 6 * ((6300 + clusterBytes - 1) / clusterBytes);
    // A file of another type first, so that the photos lie apart from the root folder's 4 KiB block.
    if (!image.isValid() || !image.put(QStringLiteral("/FILLER.BIN"), QByteArray(8192, '\x55')) ||
        !image.mkdir(QStringLiteral("/DCIM")) ||
        !image.put(QStringLiteral("/DCIM/") + PhotoName(1), Photo(1)) ||
        !image.put(QStringLiteral("/DCIM/GAP.BIN"), QByteArray(clusterBytes, 'G')) ||
        !image.put(QStringLiteral("/DCIM/") + PhotoName(2), Photo(2)) ||
        !image.del(QStringLiteral("/DCIM/GAP.BIN")) || !forgetNextFree() ||
        !image.put(QStringLiteral("/DCIM/") + PhotoName(3), Photo(3)) ||
        !image.fragmentFreeSpace(QStringLiteral("/FILL"), 2 * piecesLeft))
        return {};
    for (int n = 4; n <= kPhotos; ++n)
        if (!image.put(QStringLiteral("/DCIM/") + PhotoName(n), Photo(n)))
            return {};
    return image.bytes();
}

// The sectors of the root folder's first cluster (exFAT, FAT32) or of the root region (FAT12,
// FAT16), from the boot sector.
std::pair<uint64_t, uint64_t> RootSectors(const QString &kind, const QByteArray &image)
{
    const QByteArray boot = image.left(512);
    const ByteReader b(boot);
    if (kind == QLatin1String("exFAT")) {
        const uint64_t perCluster = uint64_t(1) << b.u8(109);
        const uint64_t first = b.u32le(88) + (b.u32le(96) - 2) * perCluster;
        return {first, first + perCluster};
    }
    const uint64_t perFat = b.u16le(22) ? b.u16le(22) : b.u32le(36);
    const uint64_t data = b.u16le(14) + b.u8(16) * perFat;
    if (kind != QLatin1String("FAT32"))
        return {data, data + b.u16le(17) * 32 / 512};
    const uint64_t first = data + (b.u32le(44) - 2) * b.u8(13);
    return {first, first + b.u8(13)};
}

// The sectors of the root folder's first cluster (exFAT, FAT32) or of the root region (FAT16), from
// the boot sector, widened to the 4 KiB blocks that hold them, as a disk fails them.
std::pair<uint64_t, uint64_t> RootBlocks(const QString &kind, const QByteArray &image)
{
    const auto [from, to] = RootSectors(kind, image);
    return {from / 8 * 8, (to + 7) / 8 * 8};
}

// The sectors of every FAT copy (FAT12, FAT16, FAT32), from the boot sector.
std::pair<uint64_t, uint64_t> FatSectors(const QByteArray &image)
{
    const QByteArray boot = image.left(512);
    const ByteReader b(boot);
    const uint64_t perFat = b.u16le(22) ? b.u16le(22) : b.u32le(36);
    const uint64_t from = b.u16le(14);
    return {from, from + b.u8(16) * perFat};
}

// A medium whose reads fail whole where they touch the failing sectors, as a disk's, counted.
class FailingSource : public SectorSource
{
public:
    FailingSource(QByteArray bytes, uint64_t from, uint64_t to)
        : FailingSource(std::move(bytes), {{from, to}})
    {
    }
    FailingSource(QByteArray bytes, std::vector<std::pair<uint64_t, uint64_t>> failing)
        : m_bytes(std::move(bytes))
        , m_failing(std::move(failing))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        for (const auto &[from, to] : m_failing) {
            if (from < to && offset < to * 512 && offset + length > from * 512) {
                ++failed;
                errno = EIO;
                return -1;
            }
        }
        const uint64_t total = uint64_t(m_bytes.size());
        if (offset >= total)
            return 0;
        const uint64_t n = std::min<uint64_t>(length, total - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, n);
        return int64_t(n);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return uint64_t(m_bytes.size()); }

    std::atomic<int> failed{0};

private:
    QByteArray m_bytes;
    std::vector<std::pair<uint64_t, uint64_t>> m_failing; // sectors [from, to)
};

// What a save gave back of the photos: how many came back byte for byte, how many files hold a
// photo's bytes, and whether a file under a photo's name holds other bytes.
struct SavedPhotos
{
    int right = 0;
    int copies = 0;
    bool wrongUnderName = false;
};

SavedPhotos Save(const QString &dest, bool walked)
{
    SavedPhotos out;
    QSavingFilesThread saver;
    if (!QDir().mkpath(dest) || !SaveEverything(saver, dest))
        return out;
    QHash<QByteArray, int> saved;
    QHash<QString, QByteArray> byName;
    for (const QString &f : FilesBelow(dest)) {
        const QByteArray bytes = ReadAll(dest + u'/' + f);
        ++saved[Sha256(bytes)];
        byName.insert(f.section(u'/', -1), bytes);
    }
    for (int n = 1; n <= kPhotos; ++n) {
        const QByteArray photo = Photo(n);
        out.copies += saved.value(Sha256(photo));
        const bool atPath = !walked || n == kPhotos ||
                            ReadAll(dest + QStringLiteral("/Root/DCIM/") + PhotoName(n)) == photo;
        if (saved.contains(Sha256(photo)) && atPath)
            ++out.right;
        if (byName.contains(PhotoName(n)) && byName.value(PhotoName(n)) != photo)
            out.wrongUnderName = true;
    }
    return out;
}

// What a save of carved files gave back: which photos came back byte for byte, which only as their
// first bytes (a photo cut where another one begins), how many files hold a photo's bytes, the files
// the saving report lists as not saved whole (read as one run or cut short), and the files that hold
// other bytes than a photo's without being listed.
struct CarvedSave
{
    QSet<int> right;
    QSet<int> heads;
    int copies = 0;
    QStringList told;
    QStringList wrongUntold;
    QHash<QString, QByteArray> bytes;    // of each file saved, by its name
    QHash<QString, PartlyReadFile> list; // how each one told was listed, by its name
    QString heading, report;             // the saving report
};

CarvedSave SaveCarved(const QString &dest)
{
    CarvedSave out;
    QSavingFilesThread saver;
    if (!QDir().mkpath(dest) || !SaveEverything(saver, dest))
        return out;
    for (const PartlyReadFile &f : saver.PartlyReadFiles()) {
        out.told << QFileInfo(f.name).fileName();
        out.list.insert(out.told.back(), f);
    }
    out.heading = saver.PartlyReadReportHeading();
    out.report = saver.PartlyReadReport();
    QHash<QByteArray, int> photos;
    for (int n = 1; n <= kPhotos; ++n)
        photos.insert(Sha256(Photo(n)), n);
    for (const QString &f : FilesBelow(dest)) {
        const QByteArray bytes = ReadAll(dest + u'/' + f);
        out.bytes.insert(QFileInfo(f).fileName(), bytes);
        const QByteArray hash = Sha256(bytes);
        int head = 0;
        for (int n = 1; n <= kPhotos && !head && !bytes.isEmpty(); ++n)
            head = Photo(n).startsWith(bytes) ? n : 0;
        if (photos.contains(hash)) {
            out.right.insert(photos.value(hash));
            ++out.copies;
        } else if (out.told.contains(QFileInfo(f).fileName())) {
        } else if (head) {
            out.heads.insert(head);
        } else {
            out.wrongUntold << f;
        }
    }
    return out;
}

// The scan worker of a volume's kind, with a new scanner installed as the program's.
std::unique_ptr<FileSysWorker> NewScan(bool exFat)
{
    if (exFat) {
        theApp.g_pExFat = new CexFAT;
        return std::make_unique<QExFatThread>();
    }
    theApp.g_pDosPartition = new CDosPartition;
    return std::make_unique<QFileSysThread>();
}

// Saves what the scan found into the scan-information file `file`, forgets the scan and resumes it
// from the file.
bool SaveAndResume(const QString &file, QStringList *errors)
{
    if (WriteScanInformation(file, QDateTime::currentDateTime()) != ScanInfoSaveResult::Saved)
        return false;
    theApp.ResetScanState();
    g_pSelectedDrive = nullptr;
    return ResumeFrom(file, errors);
}

} // namespace

class TestRootUnreadable : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ResetResumeState(); }

    void photosFoundAndSaved_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rootFails");
        for (const char *kind : {"exFAT", "FAT16", "FAT32"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, root readable").arg(kind))) << kind << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, root unreadable").arg(kind))) << kind << true;
        }
    }
    void photosFoundAndSaved()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rootFails);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray image = MakeVolume(kind);
        QVERIFY(!image.isEmpty());
        const auto [rootFrom, rootTo] = RootBlocks(kind, image);
        QVERIFY(rootFrom > 0 && rootTo > rootFrom && rootTo * 512 < uint64_t(image.size()));
        const bool exFat = kind == QLatin1String("exFAT");
        const uint8_t family = exFat ? FsFamilyCode::ExFat : FsFamilyCode::Fat;
        LiveVolume served(image, family);
        auto failing = std::make_shared<FailingSource>(image, rootFrom, rootFails ? rootTo : rootFrom);
        DeviceSlot slot;
        slot.source = failing;
        DeviceTable::instance().setVolume(kVolume, slot);
        const uint64_t sectors = uint64_t(image.size()) / 512;

        // The scan as the program runs it, with its read log.
        VolumeIndexer indexer;
        theApp.g_pScanResults = &indexer;
        const std::unique_ptr<FileSysWorker> worker = NewScan(exFat);
        // The failing reads made before the carving began: its opening text (the count and three blanks).
        int beforeCarving = -1;
        connect(
            exFat ? static_cast<FileSysScanner *>(theApp.g_pExFat) : theApp.g_pDosPartition,
            qOverload<const QString &>(&FileSysScanner::ProcessInfo), this,
            [&](const QString &text) {
                if (beforeCarving < 0 && text.endsWith(QLatin1String("   Entries Found")))
                    beforeCarving = failing->failed;
            },
            Qt::DirectConnection);
        worker->RunOnce(0, sectors);
        theApp.g_pScanResults = nullptr;
        const int scanFailures = failing->failed;
        const bool unreadable =
            exFat ? theApp.g_pExFat->m_bRootUnreadable : theApp.g_pDosPartition->m_bRootUnreadable;
        QCOMPARE(unreadable, rootFails);

        QTemporaryDir temp;
        const SavedPhotos live = Save(temp.filePath(QStringLiteral("scanned")), !rootFails);
        QStringList errors;
        QVERIFY2(SaveAndResume(temp.filePath(QStringLiteral("card.DAT")), &errors),
                 qPrintable(errors.join(u'\n')));
        const SavedPhotos resumed = Save(temp.filePath(QStringLiteral("resumed")), !rootFails);
        qInfo("%s: %d of %d photos saved right live (%d copies), %d resumed (%d copies); %d failing reads "
              "in the scan, %d of them in the carving",
              qPrintable(QTest::currentDataTag()), live.right, kPhotos, live.copies, resumed.right,
              resumed.copies, scanFailures, scanFailures - beforeCarving);

        QCOMPARE(live.right, kPhotos);
        QCOMPARE(resumed.right, kPhotos);
        QVERIFY(!live.wrongUnderName && !resumed.wrongUnderName);
        if (rootFails) {
            // Each photo found once.
            QCOMPARE(live.copies, kPhotos);
            QCOMPARE(resumed.copies, kPhotos);
        }
        // The carving asks for none of the sectors the walk found failing.
        QVERIFY(beforeCarving >= 0);
        QCOMPARE(scanFailures, beforeCarving);
    }

    void fragmentedPhotosFollowTheTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("tableFails");
        for (const char *kind : {"FAT12", "FAT16", "FAT32", "exFAT"})
            QTest::newRow(kind) << kind << false;
        for (const char *kind : {"FAT12", "FAT16", "FAT32"})
            QTest::newRow(qPrintable(QStringLiteral("%1, no FAT").arg(kind))) << kind << true;
    }
    void fragmentedPhotosFollowTheTable()
    {
        QFETCH(QString, kind);
        QFETCH(bool, tableFails);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        const QByteArray image = MakeFragmentedVolume(kind);
        QVERIFY(!image.isEmpty());
        const bool exFat = kind == QLatin1String("exFAT");
        // The sectors themselves fail: on FAT12 the 4 KiB block of the root region's first sector
        // holds both FATs.
        std::vector<std::pair<uint64_t, uint64_t>> failing{RootSectors(kind, image)};
        if (tableFails)
            failing.push_back(FatSectors(image));
        LiveVolume served(image, exFat ? FsFamilyCode::ExFat : FsFamilyCode::Fat);
        DeviceSlot slot;
        slot.source = std::make_shared<FailingSource>(image, failing);
        DeviceTable::instance().setVolume(kVolume, slot);

        VolumeIndexer indexer;
        theApp.g_pScanResults = &indexer;
        const std::unique_ptr<FileSysWorker> worker = NewScan(exFat);
        worker->RunOnce(0, uint64_t(image.size()) / 512);
        theApp.g_pScanResults = nullptr;
        QVERIFY(exFat ? theApp.g_pExFat->m_bRootUnreadable : theApp.g_pDosPartition->m_bRootUnreadable);
        if (!exFat)
            QCOMPARE(theApp.g_pDosPartition->m_nFatState == 2, tableFails);

        QTemporaryDir temp;
        const CarvedSave live = SaveCarved(temp.filePath(QStringLiteral("scanned")));
        QStringList errors;
        QVERIFY2(SaveAndResume(temp.filePath(QStringLiteral("card.DAT")), &errors),
                 qPrintable(errors.join(u'\n')));
        const CarvedSave resumed = SaveCarved(temp.filePath(QStringLiteral("resumed")));
        qInfo("%s: %lld of %d photos byte for byte live, %lld resumed; %lld and %lld files listed as not "
              "saved whole",
              qPrintable(QTest::currentDataTag()), qlonglong(live.right.size()), kPhotos,
              qlonglong(resumed.right.size()), qlonglong(live.told.size()), qlonglong(resumed.told.size()));

        for (const CarvedSave *save : {&live, &resumed}) {
            // Nothing is saved with other bytes than a photo's without being listed.
            QVERIFY2(save->wrongUntold.isEmpty(), qPrintable(save->wrongUntold.join(u' ')));
            if (!tableFails) {
                // Each photo whole, found once, none listed: P2 too, inside P3's pieces.
                QCOMPARE(save->right.size(), kPhotos);
                QCOMPARE(save->copies, kPhotos);
                QVERIFY2(save->told.isEmpty(), qPrintable(save->told.join(u' ')));
            } else {
                // Each photo is found where it begins, read as one run from there and listed so;
                // those that lie in one run come back whole. P3's first piece ends where P2 begins,
                // which its scan data cannot hold: it is saved as far as that, its own bytes alone.
                QCOMPARE(save->heads, QSet<int>{3});
                QCOMPARE(save->told.size(), kPhotos - 1);
                QVERIFY(save->right.contains(1) && save->right.contains(2));
            }
        }
    }

    // exFAT: P2 is kept in one run without a chain, right before the last cluster of P3's chain. With
    // its end marker gone, its run stops where that chain begins: P2 is saved cut short and listed as
    // ending where the table ends its clusters (nothing failed to read), never whole with P3's bytes
    // after its own.
    void unchainedRunStopsWhereAChainBegins()
    {
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = MakeFragmentedVolume(QStringLiteral("exFAT"));
        const qsizetype p2 = image.indexOf(Photo(2));
        QVERIFY(p2 > 0);
        image[p2 + Photo(2).size() - 1] = '\0'; // FF D9 -> FF 00
        LiveVolume served(image, FsFamilyCode::ExFat);
        DeviceSlot slot;
        slot.source =
            std::make_shared<FailingSource>(image, std::vector{RootSectors(QStringLiteral("exFAT"), image)});
        DeviceTable::instance().setVolume(kVolume, slot);
        VolumeIndexer indexer;
        theApp.g_pScanResults = &indexer;
        NewScan(true)->RunOnce(0, uint64_t(image.size()) / 512);
        theApp.g_pScanResults = nullptr;
        QVERIFY(theApp.g_pExFat->m_bRootUnreadable);

        QTemporaryDir temp;
        const CarvedSave live = SaveCarved(temp.filePath(QStringLiteral("scanned")));
        QVERIFY(SaveAndResume(temp.filePath(QStringLiteral("card.DAT")), nullptr));
        const CarvedSave resumed = SaveCarved(temp.filePath(QStringLiteral("resumed")));
        for (const CarvedSave *save : {&live, &resumed}) {
            QVERIFY2(save->wrongUntold.isEmpty(), qPrintable(save->wrongUntold.join(u' ')));
            QCOMPARE(save->right.size(), kPhotos - 1);
            QVERIFY(!save->right.contains(2));
            QCOMPARE(save->told.size(), 1);
            const PartlyReadFile listed = save->list.value(save->told.front());
            QVERIFY(listed.tableEndBytes > 0);
            QCOMPARE(listed.cutBytes, uint64_t(0));
            QCOMPARE(listed.zeroBytes, uint64_t(0));
        }
    }

    // FAT32: P1, found in a cluster in use, has lost its end marker, so its recogniser gives it a size
    // far past its clusters, and its chain ends where the photo does. It is saved through that chain,
    // every read successful, and told as ending where the table ends its clusters, short of the size
    // its own bytes gave: not as a file whose rest could not be read. Live and resumed alike.
    void carvedFileEndsWithItsChain()
    {
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = MakeVolume(QStringLiteral("FAT32"));
        QVERIFY(!image.isEmpty());
        QByteArray photo = Photo(1);
        const qsizetype at = image.indexOf(photo);
        QVERIFY(at > 0 && photo.endsWith("\xFF\xD9"));
        photo.chop(2);
        photo.append(2, '\0');
        image.replace(at, photo.size(), photo);
        const QByteArray boot = image.left(512);
        const qsizetype clusterBytes = qsizetype(ByteReader(boot).u8(13)) * 512;
        const qsizetype chained = (photo.size() + clusterBytes - 1) / clusterBytes * clusterBytes;

        LiveVolume served(image, FsFamilyCode::Fat);
        auto source =
            std::make_shared<FailingSource>(image, std::vector{RootSectors(QStringLiteral("FAT32"), image)});
        DeviceSlot slot;
        slot.source = source;
        DeviceTable::instance().setVolume(kVolume, slot);
        VolumeIndexer indexer;
        theApp.g_pScanResults = &indexer;
        NewScan(false)->RunOnce(0, uint64_t(image.size()) / 512);
        theApp.g_pScanResults = nullptr;
        QVERIFY(theApp.g_pDosPartition->m_bRootUnreadable);

        QTemporaryDir temp;
        const int scanFailures = source->failed;
        const CarvedSave live = SaveCarved(temp.filePath(QStringLiteral("scanned")));
        QCOMPARE(source->failed, scanFailures); // the save asked for nothing that fails
        QVERIFY(SaveAndResume(temp.filePath(QStringLiteral("card.DAT")), nullptr));
        const CarvedSave resumed = SaveCarved(temp.filePath(QStringLiteral("resumed")));
        for (const CarvedSave *save : {&live, &resumed}) {
            QVERIFY2(save->wrongUntold.isEmpty(), qPrintable(save->wrongUntold.join(u' ')));
            QCOMPARE(save->right.size(), kPhotos - 1);
            QCOMPARE(save->told.size(), 1);
            const QString name = save->told.front();
            const QByteArray saved = save->bytes.value(name);
            QCOMPARE(saved.size(), chained);
            QVERIFY(saved.startsWith(photo));
            const PartlyReadFile listed = save->list.value(name);
            qInfo("%s: %s saved %llu bytes, %llu more of its size past its chain", qPrintable(name),
                  save == &live ? "live" : "resumed", qulonglong(listed.savedBytes),
                  qulonglong(listed.tableEndBytes));
            QCOMPARE(listed.savedBytes, uint64_t(chained));
            QVERIFY(listed.tableEndBytes > 0);
            QCOMPARE(listed.cutBytes, uint64_t(0));
            QCOMPARE(listed.zeroBytes, uint64_t(0));
            QCOMPARE(save->heading, CutShortHeading());
            QVERIFY2(
                save->report.startsWith(QStringLiteral("Saved as far as the allocation table gives their "
                                                       "clusters, short of the size their own data gave:\n")),
                qPrintable(save->report));
            QVERIFY2(!save->report.contains(QStringLiteral("could not be read")), qPrintable(save->report));
        }
    }

    // A photo carved from a cluster in use whose clusters reach the root folder: on FAT32 its chain
    // links into the cluster the root grew into, on exFAT the root grew into its run (kept without a
    // chain). It is saved up to there, never with the root's bytes, and listed as cut before the
    // volume's own structures, live and resumed.
    void carvedFileStopsBeforeTheRoot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FAT32") << QStringLiteral("FAT32");
        QTest::newRow("exFAT") << QStringLiteral("exFAT");
    }
    void carvedFileStopsBeforeTheRoot()
    {
        QFETCH(QString, kind);
        RecoverySignatures signatures;
        theApp.g_nListMode = ListMode::NormalList;
        QByteArray image = MakeVolume(kind);
        QVERIFY(!image.isEmpty());
        const bool exFat = kind == QLatin1String("exFAT");
        const QByteArray boot = image.left(512);
        const ByteReader b(boot);
        const qsizetype fatByte = qsizetype(exFat ? b.u32le(80) : b.u16le(14)) * 512;
        const qsizetype fatBytes = qsizetype(exFat ? b.u32le(84) : b.u32le(36)) * 512;
        const int fats = exFat ? 1 : b.u8(16);
        const qsizetype heapByte = exFat ? qsizetype(b.u32le(88)) * 512 : fatByte + fats * fatBytes;
        const qsizetype clusterBytes = exFat ? qsizetype(512) << b.u8(109) : qsizetype(b.u8(13)) * 512;
        const uint32_t root = exFat ? b.u32le(96) : b.u32le(44);
        const uint32_t endMark = exFat ? 0xFFFFFFFF : 0x0FFFFFFF;
        const auto link = [&](uint64_t from, uint32_t to) {
            for (int copy = 0; copy < fats; ++copy)
                qToLittleEndian<uint32_t>(to, image.data() + fatByte + copy * fatBytes + qsizetype(from) * 4);
        };
        const QByteArray photo = Photo(1);
        const qsizetype at = image.indexOf(photo);
        const qsizetype kept = exFat ? clusterBytes : 2 * clusterBytes; // of the photo, saved
        QVERIFY(at > heapByte && (at - heapByte) % clusterBytes == 0 && photo.size() > kept);
        const uint64_t first = uint64_t(at - heapByte) / uint64_t(clusterBytes) + 2;
        // FAT32: the root grows into a free cluster far after the photos, and the photo's second
        // cluster links to it. exFAT: the root grows into the photo's second cluster.
        const uint64_t grown = exFat ? first + 1 : 20000;
        QVERIFY(heapByte + qsizetype(grown - 2) * clusterBytes < image.size());
        link(root, uint32_t(grown));
        link(grown, endMark);
        if (!exFat)
            link(first + 1, uint32_t(grown));

        LiveVolume served(image, exFat ? FsFamilyCode::ExFat : FsFamilyCode::Fat);
        DeviceSlot slot;
        slot.source = std::make_shared<FailingSource>(image, std::vector{RootSectors(kind, image)});
        DeviceTable::instance().setVolume(kVolume, slot);
        VolumeIndexer indexer;
        theApp.g_pScanResults = &indexer;
        NewScan(exFat)->RunOnce(0, uint64_t(image.size()) / 512);
        theApp.g_pScanResults = nullptr;
        QVERIFY(exFat ? theApp.g_pExFat->m_bRootUnreadable : theApp.g_pDosPartition->m_bRootUnreadable);

        QTemporaryDir temp;
        const CarvedSave live = SaveCarved(temp.filePath(QStringLiteral("scanned")));
        QVERIFY(SaveAndResume(temp.filePath(QStringLiteral("card.DAT")), nullptr));
        const CarvedSave resumed = SaveCarved(temp.filePath(QStringLiteral("resumed")));
        for (const CarvedSave *save : {&live, &resumed}) {
            QVERIFY2(save->wrongUntold.isEmpty(), qPrintable(save->wrongUntold.join(u' ')));
            QCOMPARE(save->right.size(), kPhotos - 1);
            QVERIFY(!save->right.contains(1));
            QCOMPARE(save->told.size(), 1);
            const QString name = save->told.front();
            QCOMPARE(save->bytes.value(name), photo.left(kept));
            const PartlyReadFile listed = save->list.value(name);
            QVERIFY(listed.structureBytes > 0);
            QCOMPARE(listed.cutBytes, uint64_t(0));
            QCOMPARE(listed.zeroBytes, uint64_t(0));
            // Named as the volume's file system has them: FAT32 has no bitmap or up-case table.
            QCOMPARE(save->heading, CutShortHeading());
            const QString told =
                exFat
                    ? QStringLiteral("Saved cut short where their clusters reach the volume's own structures "
                                     "(its allocation bitmap, up-case table or root folder), which hold no "
                                     "file's data:\n")
                    : QStringLiteral("Saved cut short where their clusters reach the volume's root folder, "
                                     "which holds no file's data:\n");
            QVERIFY2(save->report.startsWith(told) && save->report.contains(name + QStringLiteral(" in ")),
                     qPrintable(save->report));
        }
    }
};

QTEST_GUILESS_MAIN(TestRootUnreadable)
#include "tst_rootunreadable.moc"
