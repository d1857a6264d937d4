// Copies of found files for previews: names, the FAT and exFAT cluster copies, the NTFS data walk,
// the embedded pictures of raw-camera files, and what a damaged entry or a planted link gets.

#include "Lznt1Encoder.h"
#include "PreviewKit.h"

#include "carving/HeaderList.h"
#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "platform/FailedSectors.h"
#include "media/SourceReadLog.h"
#include "platform/SaveFiles.h"
#include "recovery/CameraPhotoProbe.h"
#include "recovery/CarvedMovieCopy.h"
#include "recovery/MediaCopy.h"
#include "recovery/NtfsRuns.h"
#include "recovery/NtfsScannerSaveSource.h"
#include "recovery/PictureRead.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int kCluster = 1024;

// An NTFS volume in memory: 1 KiB clusters from sector 0, the file's run list and record as set.
class MemoryNtfs : public NtfsSaveSource
{
public:
    QByteArray bytes = Noise(2 << 20, 3);
    QByteArray runs;
    uint32_t residentOffset = 0;
    QByteArray record;
    uint64_t firstDataSector = 0;
    uint8_t streamFlag = 0;

    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &resident) override
    {
        entry.bAllocFlag = streamFlag;
        list = runs;
        resident = residentOffset;
        return true;
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        std::memset(buffer, 0, size_t(sectors) * 512);
        const QByteArray part = bytes.mid(qsizetype(sector * 512), qsizetype(sectors) * 512);
        std::memcpy(buffer, part.constData(), size_t(part.size()));
        return sector * 512 < uint64_t(bytes.size());
    }
    uint64_t ClusterToSector(uint64_t cluster) const override { return cluster * 2; }
    bool ReadMftRecord(const DosDir &, QByteArray &out) override
    {
        out = record;
        return !record.isEmpty();
    }
    uint64_t FirstDataSector(const DosDir &) override { return firstDataSector; }
    uint64_t StartSector() const override { return 0; }
    QByteArray Cluster(uint64_t cluster, int count = 1) const
    {
        return bytes.mid(qsizetype(cluster) * kCluster, count * kCluster);
    }
};

void Le(QByteArray &b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.append(char(v >> (8 * i)));
}

QByteArray PlainRun(uint32_t count, int32_t offset, uint8_t size, char marker)
{
    QByteArray b;
    Le(b, 0, 4);
    Le(b, count, 4);
    Le(b, uint32_t(offset), 4);
    b.append(char(size));
    b.append(marker);
    return b;
}

QByteArray UnitRun(uint32_t count, uint32_t offset, uint8_t size, char marker, bool compressed, bool sparse)
{
    QByteArray b;
    Le(b, count, 4);
    Le(b, offset, 4);
    b.append(char(size));
    b.append(marker);
    b.append(char(compressed));
    b.append(char(sparse));
    return b;
}

class BytesSink : public ByteSink
{
public:
    bool Write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
    QByteArray bytes;
};

DosDir FileEntry(uint64_t id, uint64_t start, uint64_t size)
{
    DosDir e{};
    e.nId = id;
    e.nStart = start;
    e.nSize = size;
    e.bAttributes = FatAttribute::Archive;
    return e;
}

// The NTFS scanner's own source over a volume of 1 KiB clusters at sectors [256, 1280) of a 2 MiB
// disk (the sectors around it another partition's), the file's run list and stream flag as given.
constexpr uint64_t kVolumeFirst = 256;
constexpr uint64_t kVolumeSectors = 1024;

class ListedNtfsVolume : public NtfsScannerSaveSource
{
public:
    ListedNtfsVolume(NTFileSys *scanner, QByteArray list, uint8_t flag)
        : NtfsScannerSaveSource(scanner)
        , m_list(std::move(list))
        , m_flag(flag)
    {
    }
    bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset) override
    {
        entry.bAllocFlag = m_flag;
        list = m_list;
        residentOffset = 0;
        return true;
    }
    uint64_t FirstDataSector(const DosDir &) override { return firstDataSector; }
    uint64_t firstDataSector = 0; // device sector

private:
    QByteArray m_list;
    uint8_t m_flag;
};

} // namespace

class TestPreviewCopy : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        theApp.g_bStop = 0;
        FailedSectors::Clear();
    }

    // A copy is named by entry id, counter and normalised extension; the counter moves once per
    // name. A name from the disk never makes a path.
    void copyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("JPEG") << "holiday.JPEG"
                              << "770Scanned.jpg";
        QTest::newRow("TIFF") << "scan.TIFF"
                              << "770Scanned.tif";
        QTest::newRow("no dot: the whole name") << "README"
                                                << "770Scannedreadme";
        QTest::newRow("comma") << "a.b,c"
                               << "770Scanned.b-c";
        QTest::newRow("separator in the extension") << "evil./../x"
                                                    << "770Scanned._x";
    }
    void copyNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        CopyFolder folder;
        const PreviewContext context = folder.context(0);
        QCOMPARE(NextPreviewCopyName(context, 77, PreviewCopyExtension(name)), expected);
        QCOMPARE(folder.counter.load(), 1u);
        QCOMPARE(NextPreviewCopyName(context, 77, ".jpg"), QString("771Scanned.jpg"));
    }

    // Which cluster list a FAT or exFAT copy follows, and the bytes it writes: whole clusters, the
    // last one cut at the size, the copy ended at a read that fails (one read of a run of clusters,
    // which gives no copy where it is the first), and no list at all for size 0.
    void clusterCopy_data()
    {
        QTest::addColumn<bool>("exFat");
        QTest::addColumn<uint8_t>("deleted");
        QTest::addColumn<uint8_t>("fatState");
        QTest::addColumn<uint8_t>("allocFlag");
        QTest::addColumn<bool>("contiguous");
        QTest::newRow("FAT live: the chain") << false << uint8_t(0) << uint8_t(0) << uint8_t(0) << false;
        QTest::newRow("FAT deleted: contiguous") << false << uint8_t(1) << uint8_t(0) << uint8_t(0) << true;
        QTest::newRow("FAT without a table") << false << uint8_t(0) << uint8_t(2) << uint8_t(0) << true;
        QTest::newRow("exFAT following its table") << true << uint8_t(0) << uint8_t(0) << uint8_t(1) << false;
        QTest::newRow("exFAT kept in one piece") << true << uint8_t(0) << uint8_t(0) << uint8_t(0) << true;
        QTest::newRow("exFAT deleted") << true << uint8_t(1) << uint8_t(0) << uint8_t(1) << true;
    }
    void clusterCopy()
    {
        QFETCH(bool, exFat);
        QFETCH(uint8_t, deleted);
        QFETCH(uint8_t, fatState);
        QFETCH(uint8_t, allocFlag);
        QFETCH(bool, contiguous);
        TableMedium disk(1 << 20);
        disk.medium->put(0, Noise(1 << 20, 5));
        PreviewVolume volume(disk.drive);
        volume.fatState = fatState;
        volume.chains.insert(10, {10, 30, 11});
        // Cluster 11's whole read fails; of its sectors only the second.
        disk.medium->failing.insert(volume.ClusterSector(11) + 1);
        CopyFolder folder;
        DosDir e = FileEntry(9, 10, 3 * kCluster - 100);
        e.bDeleted = deleted;
        e.bAllocFlag = allocFlag;
        const QString path = exFat ? ExtractExFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg")
                                   : ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg");
        QCOMPARE(volume.listsAsked, QList<bool>{contiguous});
        QCOMPARE(disk.medium->failed, 1);
        auto cluster = [&](uint64_t c) {
            return disk.medium->bytes(volume.ClusterSector(c) * 512, kCluster);
        };
        if (contiguous) {
            // Clusters 10 to 12 are one read, which fails.
            QCOMPARE(path, QString());
        } else {
            QCOMPARE(QFileInfo(path).fileName(), QString("90Scanned.jpg"));
            QCOMPARE(FileBytes(path), cluster(10) + cluster(30));
        }

        DosDir empty = FileEntry(8, 10, 0);
        const QString none = ExtractFatFile(folder.context(disk.drive), volume, empty, 0, "b.jpg");
        QVERIFY(QFile::exists(none));
        QCOMPARE(QFileInfo(none).size(), 0);
        QCOMPARE(volume.listsAsked.size(), 1);
    }

    // A file with a size whose chain gives no cluster (a first cluster outside the table, or an
    // exFAT table copy that could not be read) gets no copy, as a file that cannot be read: an
    // empty copy would show as an empty picture.
    void emptyClusterList_data()
    {
        QTest::addColumn<bool>("exFat");
        QTest::newRow("FAT") << false;
        QTest::newRow("exFAT") << true;
    }
    void emptyClusterList()
    {
        QFETCH(bool, exFat);
        TableMedium disk(1 << 20);
        PreviewVolume volume(disk.drive);
        volume.chains.insert(10, {});
        CopyFolder folder;
        DosDir e = FileEntry(9, 10, 5000);
        e.bAllocFlag = 1;
        const QString path = exFat ? ExtractExFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg")
                                   : ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg");
        QCOMPARE(path, QString());
        QCOMPARE(volume.listsAsked, QList<bool>{false});
        QCOMPARE(folder.files(), QStringList());
        QVERIFY(disk.medium->takeReads().empty());
    }

    // Copies of files that run past the medium's end, or start past it, as a damaged entry may say:
    // what lies on the medium is copied and the rest is zeros, a file with nothing on it gets no
    // copy, and nothing past the end is asked for.
    void copiesStopAtTheMediumsEnd_data()
    {
        QTest::addColumn<bool>("raw");       // a raw-scan photo read by sector range, else FAT clusters
        QTest::addColumn<quint64>("sector"); // the first sector of the file
        QTest::addColumn<qint64>("copied");  // bytes from the medium, then zeros; -1: no copy
        QTest::newRow("clusters across the end") << false << quint64(2044) << qint64(2048);
        QTest::newRow("clusters past the end") << false << quint64(2048) << qint64(-1);
        QTest::newRow("photo across the end") << true << quint64(2040) << qint64(4096);
        QTest::newRow("photo past the end") << true << quint64(2048) << qint64(-1);
        QTest::newRow("photo at the top of the range") << true << quint64(UINT64_MAX - 1) << qint64(-1);
    }
    void copiesStopAtTheMediumsEnd()
    {
        QFETCH(bool, raw);
        QFETCH(quint64, sector);
        QFETCH(qint64, copied);
        TableMedium disk(1 << 20); // 2048 sectors
        disk.medium->put(0, Noise(1 << 20, 8));
        PreviewVolume volume(disk.drive);
        CopyFolder folder;
        // Clusters of two sectors from sector 64 on.
        DosDir e = FileEntry(3, raw ? sector : (sector - 64) / 2 + 2, 5000);
        e.bDeleted = 1;
        e.dwEmbedded1Length = uint32_t(e.nSize); // a carved photo is its own picture
        const QString path = raw ? WriteRawPictureCopy(folder.context(disk.drive), e, "a.jpg")
                                 : ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg");
        QCOMPARE(disk.medium->readsPastEnd, 0);
        if (copied < 0) {
            QCOMPARE(path, QString());
            QCOMPARE(folder.files(), QStringList());
            return;
        }
        // A photo is read in whole sectors up to its length and 1024 bytes more.
        const qsizetype length = raw ? qsizetype(PictureReadBytes(5000)) : 5000;
        QByteArray expected = disk.medium->bytes(sector * 512, qsizetype(copied));
        expected.resize(length, '\0');
        QCOMPARE(FileBytes(path), expected);
    }

    // A volume scanned without a boot sector: the list holds device sectors, read as they are.
    void noBootSectors()
    {
        TableMedium disk(1 << 20);
        disk.medium->put(0, Noise(1 << 20, 6));
        PreviewVolume volume(disk.drive);
        volume.noBoot = true;
        CopyFolder folder;
        DosDir e = FileEntry(3, 700, 5000);
        const QString path = ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.png");
        QCOMPARE(FileBytes(path), disk.medium->bytes(700 * 512, 5000));
    }

    // A file none of whose sectors can be read gets no copy: zeros would show as a broken file.
    void unreadableFileGetsNoCopy()
    {
        TableMedium disk(1 << 20);
        disk.medium->put(0, Noise(1 << 20, 7));
        for (uint64_t s = 700; s < 710; ++s)
            disk.medium->failing.insert(s);
        PreviewVolume volume(disk.drive);
        volume.noBoot = true;
        CopyFolder folder;
        DosDir e = FileEntry(3, 700, 5000);
        QCOMPARE(ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.png"), QString());
        DosDir photo = FileEntry(4, 700, 5000);
        photo.dwEmbedded1Length = 5000; // a carved photo is its own picture
        QCOMPARE(WriteRawPictureCopy(folder.context(disk.drive), photo, "b.jpg"), QString());
        QCOMPARE(folder.files(), QStringList());
        // With one sector left a preview still makes no copy: the one read of the file fails, and a
        // preview does not read it again sector by sector (the save does). Start afresh, as a new
        // run of the program would, which asks the medium again.
        disk.medium->failing.remove(700);
        FailedSectors::Clear();
        const int failedBefore = disk.medium->failed;
        QCOMPARE(ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.png"), QString());
        QCOMPARE(disk.medium->failed - failedBefore, 1);
    }

    // A preview is not a rescue: every reader of a preview (the copy of a FAT, exFAT or NTFS file, a
    // raw-scan picture, the embedded picture of a raw-camera file and its identify step, the
    // player's copies) gives a 3 MiB file up at its first read that fails, with what the reads
    // before it delivered, at one failing request, and tells the context so; a second preview of
    // it asks the medium nothing that failed.
    void givesUpAtTheFirstFailingRead_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("bad");       // the failing sector, counted from the file's first
        QTest::addColumn<qint64>("copied"); // bytes of the copy; -1: no copy
        QTest::newRow("FAT, its second read") << "fat" << 2048 + 100 << qint64(1 << 20);
        QTest::newRow("FAT, its first read") << "fat" << 5 << qint64(-1);
        QTest::newRow("exFAT, its third read") << "exfat" << 4096 + 7 << qint64(2 << 20);
        QTest::newRow("NTFS runs, its second read") << "ntfs" << 2048 + 100 << qint64(1 << 20);
        QTest::newRow("raw-scan picture") << "raw" << 2048 + 100 << qint64(-1);
        QTest::newRow("embedded picture of a raw-camera file") << "embedded" << 300 << qint64(-1);
        QTest::newRow("identify step of a raw-camera file") << "identify" << 0 << qint64(-1);
        QTest::newRow("player's copy of a raw-scan file") << "media" << 100 << qint64(64 * 512);
        QTest::newRow("player's copy of a carved run") << "carved" << 100 << qint64(96 * 512);
    }
    void givesUpAtTheFirstFailingRead()
    {
        QFETCH(QString, reader);
        QFETCH(int, bad);
        QFETCH(qint64, copied);
        constexpr uint64_t kFirst = 64;                // the file's first sector: cluster 2
        constexpr uint64_t kSize = uint64_t(3) << 20; // three reads of 1 MiB
        TableMedium disk(4 << 20);
        disk.medium->aroundCache = true; // a card reader's block device
        disk.medium->put(0, Noise(4 << 20, 41));
        disk.medium->failing.insert(kFirst + uint64_t(bad));
        PreviewVolume volume(disk.drive);
        NTFileSys scanner;
        scanner.m_nDrive = disk.drive;
        scanner.SetRange(0, (4 << 20) / 512);
        scanner.m_nSectorsPerCluster = 2;
        ListedNtfsVolume ntfs(&scanner, PlainRun(uint32_t(kSize / kCluster), int32_t(kFirst / 2), 1, 'S'), 0);
        CopyFolder folder;
        PreviewContext context = folder.context(disk.drive);
        int told = 0;
        context.readFailed = [&told] { ++told; };

        // The copy's bytes, or a null array where no copy was made.
        const auto copy = [&]() -> QByteArray {
            DosDir e = FileEntry(5, 2, kSize);
            QString path;
            if (reader == "fat") {
                path = ExtractFatFile(context, volume, e, e.nSize, "a.jpg");
            } else if (reader == "exfat") {
                e.bAllocFlag = 1;
                path = ExtractExFatFile(context, volume, e, e.nSize, "a.jpg");
            } else if (reader == "ntfs") {
                path = ExtractNtfsFile(context, ntfs, e, e.nSize, "a.jpg");
            } else if (reader == "raw") {
                e.nStart = kFirst;
                e.dwEmbedded1Length = uint32_t(kSize); // a carved photo is its own picture
                path = WriteRawPictureCopy(context, e, "a.jpg");
            } else if (reader == "embedded" || reader == "identify") {
                // A deleted file is not identified again: its picture's place is the scan's.
                e.bDeleted = reader == "embedded";
                e.nEmbedded1Offset = reader == "embedded" ? 10 * 512 : 0;
                e.dwEmbedded1Length = reader == "embedded" ? 400 * 512 : 0;
                path = ExtractFatFile(context, volume, e, e.nSize, "IMG.NEF");
            } else if (reader == "media") {
                e.nStart = kFirst;
                path = WriteRawMediaCopy(context, e, "clip.mp4", kSize);
            } else {
                QByteArray bytes;
                CarvedCopyTarget target;
                target.write = [&bytes](const char *data, size_t size) { bytes.append(data, qsizetype(size)); };
                CarvedRunReader run(disk.drive, 512);
                run.CopyRun(target, kFirst, kSize, false);
                return bytes.isEmpty() ? QByteArray() : bytes;
            }
            if (path.isEmpty())
                return {};
            const QByteArray bytes = FileBytes(path);
            QFile::remove(path);
            return bytes;
        };
        const QByteArray first = copy();
        QCOMPARE(disk.medium->failed, 1);
        if (copied < 0)
            QVERIFY(first.isNull());
        else
            QCOMPARE(first, disk.medium->bytes(kFirst * 512, copied));
        // The player's copies end without telling: no walk over candidates waits on them.
        const bool tells = reader != "media" && reader != "carved";
        QCOMPARE(told, tells ? 1 : 0);
        QCOMPARE(folder.files(), QStringList());

        const QByteArray again = copy();
        QCOMPARE(disk.medium->failed, 1);
        QCOMPARE(again, first);
    }

    // The save stays the reader that reads every readable sector, also of a file a preview gave up:
    // its bytes and counts are those of a save that knew nothing, and it does not ask the request
    // the preview failed on again.
    void saveReadsWhatAPreviewGaveUp()
    {
        constexpr uint64_t kFirst = 64, kSectors = 6144, kBadBlock = 3072;
        TableMedium disk(4 << 20);
        disk.medium->aroundCache = true;
        disk.medium->put(0, Noise(4 << 20, 43));
        for (uint64_t s = kBadBlock; s < kBadBlock + 8; ++s)
            disk.medium->failing.insert(s);
        PreviewVolume volume(disk.drive);
        CopyFolder folder;
        DosDir e = FileEntry(6, 2, kSectors * 512);
        const QString path = ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.jpg");
        QCOMPARE(FileBytes(path), disk.medium->bytes(kFirst * 512, 1 << 20));
        QCOMPARE(disk.medium->failed, 1);

        const auto save = [&](CopyCount &count) {
            const SourceReadLog::SaveReads saving;
            CopyJob job;
            job.size = kSectors * 512;
            job.readSectors = [&volume](uint64_t sector, void *buffer, uint32_t sectors) {
                return volume.ReadDelivered(sector, buffer, sectors);
            };
            job.sourceEnd = volume.SectorEnd();
            BytesSink sink;
            CopyExtents(job, {CopyExtent{kFirst, kSectors, 2}}, sink, &count);
            return sink.bytes;
        };
        CopyCount afterPreview;
        const QByteArray saved = save(afterPreview);
        const int failedAfterPreview = disk.medium->failed - 1;
        QByteArray expected = disk.medium->bytes(kFirst * 512, qsizetype(kSectors * 512));
        expected.replace(qsizetype((kBadBlock - kFirst) * 512), 8 * 512, QByteArray(8 * 512, '\0'));
        QCOMPARE(saved, expected);
        QCOMPARE(afterPreview.unreadable, uint64_t(8));

        // The same save in a run that knew nothing.
        FailedSectors::Clear();
        const int failedBefore = disk.medium->failed;
        CopyCount blind;
        QCOMPARE(save(blind), saved);
        QCOMPARE(blind.unreadable, afterPreview.unreadable);
        QVERIFY2(failedAfterPreview < disk.medium->failed - failedBefore,
                 qPrintable(QString("%1 failing requests after the preview, %2 without")
                                .arg(failedAfterPreview)
                                .arg(disk.medium->failed - failedBefore)));
    }

    // Raising the stop flag ends a copy; what was written stays.
    void stopEndsTheCopy()
    {
        TableMedium disk(4 << 20);
        PreviewVolume volume(disk.drive);
        CopyFolder folder;
        PreviewContext context = folder.context(disk.drive);
        int polls = 0;
        context.stopping = [&polls] { return ++polls > 1; };
        DosDir e = FileEntry(3, 2, 3 << 20);
        const QString path = ExtractFatFile(context, volume, e, e.nSize, "a.png");
        QVERIFY(QFile::exists(path));
        QVERIFY(QFileInfo(path).size() < qint64(e.nSize));
    }

    // Sizes a damaged disk may claim: above the bound nothing is read or written, on every road.
    void hostileSizes()
    {
        TableMedium disk(1 << 20);
        PreviewVolume volume(disk.drive);
        MemoryNtfs ntfs;
        CopyFolder folder;
        PreviewContext context = folder.context(disk.drive);
        context.maxBytes = 1 << 20; // a volume of 1 MiB
        DosDir e = FileEntry(3, 2, uint64_t(1) << 40);
        QVERIFY(ExtractFatFile(context, volume, e, e.nSize, "a.jpg").isEmpty());
        QVERIFY(ExtractExFatFile(context, volume, e, e.nSize, "a.jpg").isEmpty());
        QVERIFY(ExtractNtfsFile(context, ntfs, e, e.nSize, "a.jpg").isEmpty());
        DosDir raw = FileEntry(4, 10, 0);
        raw.dwEmbedded1Length = 0xFFFFFFFFu;
        QVERIFY(WriteRawPictureCopy(context, raw, "a.jpg").isEmpty());
        QVERIFY(volume.listsAsked.isEmpty());
        QVERIFY(disk.medium->takeReads().empty());
        QVERIFY(folder.files().isEmpty());
    }

    // A copy name taken by a link (planted by anyone who could write there) is not written through:
    // the copy takes the next name and the link's target stays as it was.
    void plantedLinkIsNotFollowed()
    {
        TableMedium disk(1 << 20);
        disk.medium->put(64 * 512, SolidPicture(Qt::red));
        PreviewVolume volume(disk.drive);
        CopyFolder folder;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("victim");
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QVERIFY(QFile::link(target, folder.dir.filePath("50Scanned.png")));
        DosDir e = FileEntry(5, 2, 500);
        const QString path = ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, "a.png");
        QCOMPARE(QFileInfo(path).fileName(), QString("51Scanned.png"));
        QCOMPARE(FileBytes(path), SolidPicture(Qt::red).left(500));
        QCOMPARE(FileBytes(target), QByteArray("keep"));
        QVERIFY(QFileInfo(folder.dir.filePath("50Scanned.png")).isSymLink());
    }

    // Two threads copying at once (the preview worker and the window): every copy gets a name of
    // its own, so none fails on a name the other took.
    void twoThreadsDistinctNames()
    {
        TableMedium disk(1 << 20);
        PreviewVolume volume(disk.drive);
        CopyFolder folder;
        const PreviewContext context = folder.context(disk.drive);
        QSet<QString> names[2];
        auto copies = [&](int side) {
            for (int i = 0; i < 5000; ++i) {
                DosDir e = FileEntry(uint64_t(side + 1), 2, 16);
                const QString path = ExtractFatFile(context, volume, e, e.nSize, "a.jpg");
                names[side].insert(path);
                QFile::remove(path);
            }
        };
        QThread *other = QThread::create(copies, 1);
        other->start();
        copies(0);
        other->wait();
        delete other;
        QCOMPARE(folder.counter.load(), 10000u);
        QVERIFY(!names[0].contains(QString()) && !names[1].contains(QString()));
        QCOMPARE(names[0].size() + names[1].size(), 10000);
        QVERIFY(!names[0].intersects(names[1]));
    }

    // The NTFS walk: plain runs placed by signed offsets with a sparse run between them, a
    // compressed unit (whose damaged count reads at most 16 clusters), resident values bounded by
    // their record, and a carved file's contiguous clusters.
    void ntfsData_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("plain and sparse runs") << 0;
        QTest::newRow("compressed unit, huge count") << 1;
        QTest::newRow("resident value") << 2;
        QTest::newRow("resident value past its record") << 3;
        QTest::newRow("carved") << 4;
    }
    void ntfsData()
    {
        QFETCH(int, shape);
        MemoryNtfs ntfs;
        CopyFolder folder;
        DosDir e = FileEntry(64, 77, 0);
        QByteArray expected;
        switch (shape) {
        case 0:
            ntfs.runs = PlainRun(3, 100, 1, 'S') + PlainRun(2, 0, 0, 'M') + PlainRun(1, -16, 1, 'M');
            expected = ntfs.Cluster(100, 3) + QByteArray(2 * kCluster, '\0') + ntfs.Cluster(84).left(1000);
            break;
        case 1: {
            const QByteArray plain = QByteArray(16 * kCluster - 300, 'u');
            const QByteArray stream = Lznt1Encode(plain);
            ntfs.bytes.replace(40 * kCluster, stream.size(), stream);
            ntfs.runs = UnitRun(0xFFFFFFFFu, 40, 1, 'S', true, false);
            ntfs.streamFlag = 1;
            expected = plain;
            break;
        }
        case 2:
        case 3: {
            const uint32_t attribute = shape == 2 ? 0x98 : 0x3C0;
            QByteArray record = Noise(1024, 21);
            record[attribute + 16] = char(300 & 0xFF);
            record[attribute + 17] = char(300 >> 8);
            record[attribute + 20] = 24;
            record[attribute + 21] = 0;
            ntfs.record = record;
            ntfs.residentOffset = attribute;
            expected = shape == 2 ? record.mid(attribute + 24, 300) : QByteArray();
            break;
        }
        case 4:
            e.bSignatureFound = 1;
            expected = ntfs.Cluster(77, 3).left(2500);
            break;
        }
        if (shape != 3)
            e.nSize = uint64_t(expected.size());
        else
            e.nSize = 300;
        const QString path = ExtractNtfsFile(folder.context(0), ntfs, e, e.nSize, "file.bin");
        QCOMPARE(FileBytes(path), expected);
    }

    // Runs and carved starts a damaged volume or a forged scan file gives: nothing outside the
    // volume is read, whatever lies there. What the volume holds of the file is copied with zeros
    // for the rest; a file none of whose data lies in the volume gets no copy.
    void ntfsCopyStaysInsideTheVolume_data()
    {
        QTest::addColumn<QByteArray>("runs");   // empty: a carved file from `start`
        QTest::addColumn<int>("flag");          // the stream flag (1 compressed)
        QTest::addColumn<bool>("noBoot");       // the volume was read without a boot sector
        QTest::addColumn<quint64>("start");     // the carved file's first cluster (device sector)
        QTest::addColumn<quint64>("size");
        QTest::addColumn<qint64>("inside");     // bytes from the volume, then zeros; -1: no copy
        const quint64 top = UINT64_MAX;
        QTest::newRow("run across the volume's end")
            << PlainRun(4, 510, 2, 'S') << 0 << false << quint64(0) << quint64(4096) << qint64(2048);
        QTest::newRow("second run past the volume's end")
            << PlainRun(1, 3, 1, 'S') + PlainRun(2, 600, 2, 'M') << 0 << false << quint64(0) << quint64(3072)
            << qint64(1024);
        // A size past the whole volume: what the volume holds, as the save writes it, not zeros after.
        QTest::newRow("run and size past the whole volume")
            << PlainRun(600, 0, 1, 'S') << 0 << false << quint64(0) << quint64(600 * 1024)
            << qint64(512 * 1024);
        QTest::newRow("run past the volume's end")
            << PlainRun(2, 600, 2, 'S') << 0 << false << quint64(0) << quint64(2048) << qint64(-1);
        QTest::newRow("run at the top of the cluster range")
            << PlainRun(8, 0xFFFFFFFFu, 4, 'S') << 0 << false << quint64(0) << quint64(8192) << qint64(-1);
        QTest::newRow("compressed unit across the volume's end")
            << UnitRun(16, 508, 2, 'S', true, false) << 1 << false << quint64(0) << quint64(16384) << qint64(0);
        QTest::newRow("compressed stream's copied run past the end")
            << UnitRun(4, 600, 2, 'S', false, false) << 1 << false << quint64(0) << quint64(4096) << qint64(-1);
        QTest::newRow("carved across the volume's end")
            << QByteArray() << 0 << false << quint64(511) << quint64(3000) << qint64(1024);
        QTest::newRow("carved past the volume's end")
            << QByteArray() << 0 << false << quint64(512) << quint64(3000) << qint64(-1);
        QTest::newRow("carved start wrapping 64 bits")
            << QByteArray() << 0 << false << quint64((top - 127) / 2) << quint64(3000) << qint64(-1);
        QTest::newRow("carved start past 64 bits")
            << QByteArray() << 0 << false << quint64(top - 1) << quint64(3000) << qint64(-1);
        QTest::newRow("no boot sector, across the range's end")
            << QByteArray() << 0 << true << quint64(kVolumeFirst + kVolumeSectors - 2) << quint64(3000)
            << qint64(1024);
        QTest::newRow("no boot sector, before the range")
            << QByteArray() << 0 << true << quint64(kVolumeFirst - 2) << quint64(3000) << qint64(-1);
        QTest::newRow("no boot sector, start wrapping 64 bits")
            << QByteArray() << 0 << true << quint64(top - 2) << quint64(3000) << qint64(-1);
    }
    void ntfsCopyStaysInsideTheVolume()
    {
        QFETCH(QByteArray, runs);
        QFETCH(int, flag);
        QFETCH(bool, noBoot);
        QFETCH(quint64, start);
        QFETCH(quint64, size);
        QFETCH(qint64, inside);
        TableMedium disk(4096 * 512);
        disk.medium->put(0, Noise(4096 * 512, 31));
        NTFileSys scanner;
        scanner.m_nDrive = disk.drive;
        scanner.SetRange(kVolumeFirst, kVolumeFirst + kVolumeSectors);
        scanner.m_nSectorsPerCluster = 2;
        scanner.m_bNoBoot = noBoot;
        ListedNtfsVolume volume(&scanner, runs, uint8_t(flag));
        CopyFolder folder;
        DosDir e = FileEntry(9, start, size);
        e.bSignatureFound = runs.isEmpty();
        const QString path = ExtractNtfsFile(folder.context(disk.drive), volume, e, size, "file.bin");
        const std::vector<uint32_t> reads = disk.medium->takeReads();
        if (!reads.empty()) {
            QVERIFY(disk.medium->lowest >= kVolumeFirst * 512);
            QVERIFY(disk.medium->highest <= (kVolumeFirst + kVolumeSectors) * 512);
        }
        if (inside < 0) {
            QCOMPARE(path, QString());
            QCOMPARE(folder.files(), QStringList());
            return;
        }
        const QByteArray copy = FileBytes(path);
        QCOMPARE(quint64(copy.size()), std::min<quint64>(size, kVolumeSectors * 512));
        if (flag == 1)
            return; // what the unit expands to is the expander's; only where it was read from counts
        const uint64_t first = runs.isEmpty() ? start : ByteReader(runs).u32le(8); // of the first run
        const uint64_t at = noBoot ? start : kVolumeFirst + first * 2;
        QCOMPARE(copy.left(inside), disk.medium->bytes(at * 512, inside));
        QCOMPARE(copy.mid(inside), QByteArray(copy.size() - inside, '\0'));
    }

    // The identify step of a live raw-camera file whose data starts just before the volume's end:
    // the signature matcher follows the file's structure no further than the volume, whatever the
    // next partition holds.
    void cameraFileIdentifiedInsideTheVolume_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("NRW") << "rawtiff/nikon.nrw";
        QTest::newRow("JPEG under a raw-camera name") << "fat/sunset.jpg";
    }
    void cameraFileIdentifiedInsideTheVolume()
    {
        QFETCH(QString, fixture);
        const QByteArray file = FileBytes(QStringLiteral(QUARVEL_FIXTURES "/") + fixture);
        QVERIFY(file.size() > 4096);
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
        TableMedium disk(4096 * 512);
        disk.medium->put(0, Noise(4096 * 512, 33));
        const uint64_t first = kVolumeFirst + kVolumeSectors - 4; // two clusters before the end
        disk.medium->put(first * 512, file);
        NTFileSys scanner;
        scanner.m_nDrive = disk.drive;
        scanner.SetRange(kVolumeFirst, kVolumeFirst + kVolumeSectors);
        scanner.m_nSectorsPerCluster = 2;
        ListedNtfsVolume volume(&scanner, PlainRun(2, 510, 2, 'S'), 0);
        volume.firstDataSector = first;
        CopyFolder folder;
        DosDir e = FileEntry(9, 0, uint64_t(file.size()));
        ExtractNtfsFile(folder.context(disk.drive), volume, e, e.nSize, "IMG.NRW");
        QVERIFY(!disk.medium->takeReads().empty());
        QVERIFY(disk.medium->lowest >= kVolumeFirst * 512);
        QCOMPARE(disk.medium->highest, (kVolumeFirst + kVolumeSectors) * 512);
    }

    // The results window's probe of a deleted camera photo (a volume after the sector scan, whose
    // "clusters" are device sectors) reads its pictures' positions from inside the volume only.
    void cameraPhotoProbedInsideTheVolume_data() { cameraFileIdentifiedInsideTheVolume_data(); }
    void cameraPhotoProbedInsideTheVolume()
    {
        QFETCH(QString, fixture);
        const QByteArray file = FileBytes(QStringLiteral(QUARVEL_FIXTURES "/") + fixture);
        QVERIFY(file.size() > 4096);
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
        TableMedium disk(4096 * 512);
        disk.medium->put(0, Noise(4096 * 512, 34));
        const uint64_t first = kVolumeFirst + kVolumeSectors - 4;
        disk.medium->put(first * 512, file);
        auto *fat = new CDosPartition;
        fat->SetRange(kVolumeFirst, kVolumeFirst + kVolumeSectors);
        fat->m_nDrive = disk.drive;
        fat->m_bNoBoot = 1;
        theApp.g_pDosPartition = fat;
        DosDir e = FileEntry(9, first, uint64_t(file.size()));
        e.bDeleted = 1;
        ProbeCameraPhotoPreviews(e, ScanResultsSink::FsFat, disk.drive);
        theApp.g_pDosPartition = nullptr;
        delete fat;
        QVERIFY(!disk.medium->takeReads().empty());
        QVERIFY(disk.medium->lowest >= kVolumeFirst * 512);
        QVERIFY(disk.medium->highest <= (kVolumeFirst + kVolumeSectors) * 512);
    }

    // A raw-camera file shows its embedded JPEG: found by the signature matcher for a live file
    // (its position kept in the entry), read from 512-byte sectors of the data into a ".jpg" beside
    // the copy name. Without a picture the copy stays empty.
    void embeddedPictures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("NRW") << "rawtiff/nikon.nrw"
                             << "DSC_0001.NRW" << true;
        QTest::newRow("PEF") << "rawtiff/pentax.pef"
                             << "IMG.PEF" << true;
        QTest::newRow("no picture") << "fat/shell.png"
                                    << "IMG.NEF" << false;
    }
    void embeddedPictures()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(bool, picture);
        const QByteArray file = FileBytes(QStringLiteral(QUARVEL_FIXTURES "/") + fixture);
        QVERIFY(!file.isEmpty());
        theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
        LoadHeaderList();
        for (HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext)
            h->Enabled = 1;
        TableMedium disk(1 << 20);
        PreviewVolume volume(disk.drive);
        disk.medium->put(volume.ClusterSector(2) * 512, file);
        CopyFolder folder;
        DosDir e = FileEntry(12, 2, uint64_t(file.size()));
        const QString path = ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, name);
        if (!picture) {
            QCOMPARE(QFileInfo(path).size(), 0);
            QCOMPARE(e.nEmbedded1Offset + e.nEmbedded2Offset, uint64_t(0));
            return;
        }
        QCOMPARE(QFileInfo(path).fileName(), QString("120Scanned.jpg"));
        QVERIFY(e.nEmbedded1Offset != 0 || e.nEmbedded2Offset != 0);
        const uint64_t offset =
            e.nEmbedded1Offset && e.dwEmbedded1Length ? e.nEmbedded1Offset : e.nEmbedded2Offset;
        const uint32_t length =
            e.nEmbedded1Offset && e.dwEmbedded1Length ? e.dwEmbedded1Length : e.dwEmbedded2Length;
        const QByteArray jpeg = FileBytes(path);
        QCOMPARE(jpeg.left(qsizetype(length)), file.mid(qsizetype(offset), qsizetype(length)));
        QVERIFY(!QImage::fromData(jpeg).isNull());
        // Kept in the entry: the next preview gives the same picture.
        QCOMPARE(FileBytes(ExtractFatFile(folder.context(disk.drive), volume, e, e.nSize, name)), jpeg);
    }
};

QTEST_GUILESS_MAIN(TestPreviewCopy)
#include "tst_previewcopy.moc"
