// Volumes whose root folder cannot be read (every read of its first cluster, or of the FAT12/16 root
// region, fails, as on a failing disk) while the rest reads: the walk reaches none of the nine photos
// in /DCIM (the last one deleted), so the scan looks for them by their signatures in every cluster of
// the data area, used or free, and finds each once, without its name. Each is saved byte for byte,
// live and from the saved scan resumed. A volume whose root reads is walked and carved as always:
// the photos come back at their paths. The scan asks the failing sectors no more often than its walk
// needs to find out that they fail.

#include "ResumeKit.h"
#include "recovery/RecoveryKit.h"
#include "scanners/fat/FatTestKit.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "resume/QResumeRecoveryThread.h"
#include "resume/ScanInfoSave.h"
#include "scanners/ScanWorkers.h"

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

// The sectors of the root folder's first cluster (exFAT, FAT32) or of the root region (FAT16), from
// the boot sector.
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
    if (kind == QLatin1String("FAT16"))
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

// A medium whose reads fail whole where they touch the failing sectors, as a disk's, counted.
class FailingSource : public SectorSource
{
public:
    FailingSource(QByteArray bytes, uint64_t from, uint64_t to)
        : m_bytes(std::move(bytes))
        , m_from(from * 512)
        , m_to(to * 512)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (m_from < m_to && offset < m_to && offset + length > m_from) {
            ++failed;
            errno = EIO;
            return -1;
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
    uint64_t m_from, m_to;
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
        std::unique_ptr<FileSysWorker> worker;
        if (exFat) {
            theApp.g_pExFat = new CexFAT;
            worker = std::make_unique<QExFatThread>();
        } else {
            theApp.g_pDosPartition = new CDosPartition;
            worker = std::make_unique<QFileSysThread>();
        }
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
        const QString file = temp.filePath(QStringLiteral("card.DAT"));
        QCOMPARE(WriteScanInformation(file, QDateTime::currentDateTime()), ScanInfoSaveResult::Saved);
        theApp.ResetScanState();
        g_pSelectedDrive = nullptr;
        QStringList errors;
        QVERIFY2(ResumeFrom(file, &errors), qPrintable(errors.join(u'\n')));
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
};

QTEST_GUILESS_MAIN(TestRootUnreadable)
#include "tst_rootunreadable.moc"
