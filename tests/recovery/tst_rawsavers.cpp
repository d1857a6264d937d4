// Savers of raw-scan finds: carved files, camera movies (contiguous and joined) and the embedded
// preview pictures of raw-camera files, read from a disk served from memory.

#include "SavingKit.h"

#include "carving/CameraMovieLayout.h"
#include "common/RawScanHelpers.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/PictureRead.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr uint8_t kDisk = 0x80;

// A disk of `size` bytes: the bytes given, zeros after them up to the size; reads touching a
// failing sector fail.
class TestDisk : public SectorSource
{
public:
    TestDisk(QByteArray bytes, uint64_t size)
        : m_bytes(std::move(bytes))
        , m_size(size)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (offset + length > m_size)
            ++readsPastEnd;
        if (offset >= m_size)
            return 0;
        for (uint64_t s = offset / 512; s < (offset + length + 511) / 512; ++s)
            if (failing.contains(s))
                return -1;
        const uint64_t n = std::min<uint64_t>(length, m_size - offset);
        std::memset(buffer, 0, size_t(n));
        if (offset < uint64_t(m_bytes.size()))
            std::memcpy(buffer, m_bytes.constData() + offset,
                        size_t(std::min<uint64_t>(n, uint64_t(m_bytes.size()) - offset)));
        return int64_t(n);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_size; }
    QSet<uint64_t> failing;
    int readsPastEnd = 0; // reads that reach past the disk's end: nothing lies there to ask for

private:
    QByteArray m_bytes;
    uint64_t m_size;
};

// Counts the bytes handed to it and keeps none of them.
class CountingSink : public ByteSink
{
public:
    explicit CountingSink(uint64_t *total)
        : m_total(total)
    {
    }
    bool Write(const void *, size_t size) override
    {
        *m_total += size;
        return true;
    }

private:
    uint64_t *m_total;
};

// A FAT or exFAT volume's clusters on the test disk, `spc` sectors each from `firstDataSector` on,
// read through the sector layer as the scanners' save sources read them; without a table, a file
// is read as a run of clusters.
class DiskClusters : public ClusterSaveSource
{
public:
    DiskClusters(uint32_t spc, uint64_t firstDataSector)
        : m_spc(spc)
        , m_first(firstDataSector)
    {
    }
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return m_spc; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return 2; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool) override
    {
        const uint64_t clusterBytes = uint64_t(m_spc) * 512;
        ClusterRunList runs;
        runs.append(first, size / clusterBytes + (size % clusterBytes != 0));
        return runs;
    }
    uint64_t ClusterSector(uint64_t cluster) const override { return m_first + (cluster - 2) * m_spc; }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(kDisk, sector, buffer, sectors, 512);
    }
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(kDisk, sector, buffer, sectors, 512);
    }
    uint64_t SectorEnd() const override { return DriveSectorEnd(kDisk); }

private:
    uint32_t m_spc;
    uint64_t m_first;
};

enum class Saver
{
    Carved,    // a carved file, read in 8-sector chunks from its start sector
    Preview,   // the preview picture inside a raw-camera file, saved beside it
    Fat,       // a FAT file, read in clusters
    ExFat,     // an exFAT file, read in clusters
    Movie,     // a camera movie of a fixed disk, ended at its first unreadable chunk
    CardMovie, // a camera movie of a memory card, its header joined to its media
};

using Ranges = QList<QPair<quint64, quint64>>;

void PutBE32(QByteArray &b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

void PutLE32(QByteArray &b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

struct RawSetup
{
    ResultTree tree;
    QTemporaryDir temp;
    QString dest;
    QByteArray disk;
    std::shared_ptr<TestDisk> source;
    DriveEntry drive;
    QSavingFilesThread thread;

    explicit RawSetup(QByteArray bytes, uint8_t kind = FixedDisk, uint64_t size = 0, uint32_t unit = 512)
        : disk(std::move(bytes))
    {
        dest = temp.filePath("dest");
        QDir().mkpath(dest);
        source = std::make_shared<TestDisk>(disk, size ? size : uint64_t(disk.size()));
        DeviceSlot slot;
        slot.source = source;
        slot.unit = unit;
        DeviceTable::instance().setDisk(0, slot);
        drive.Kind = kind;
        AttachDiskDetail(&drive)->DriveNumber = kDisk;
        g_pSelectedDrive = &drive;
        tree.Add(2, 0, "Photos", true, 2);
    }
    ~RawSetup()
    {
        g_pSelectedDrive = nullptr;
        delete static_cast<DiskDetail *>(drive.Detail);
        drive.Detail = nullptr;
        DeviceTable::instance().removeDisk(0);
    }
    DosDir &Carved(uint64_t id, const QString &name, uint64_t start, uint64_t size)
    {
        DosDir &e = tree.Add(id, 2, name);
        e.nStart = start;
        e.nSize = size;
        return e;
    }
    void Save()
    {
        thread.m_nSourceDrive = QSavingFilesThread::GetSourceDriveNumber();
        RunSave(thread, dest);
    }
    QString Root() const { return dest + "/Root"; }
};

} // namespace

Q_DECLARE_METATYPE(Ranges)

class TestRawSavers : public QObject
{
    Q_OBJECT

private slots:
    void carvedFiles()
    {
        RawSetup s(Pattern(512 * 200, 1));
        s.Carved(10, "f1.jpg", 3, 5000);               // same name as the next: start sector and extension
        s.Carved(11, "f1.jpg", 40, 700);               // (the newest entry is saved first)
        s.Carved(12, "a\"b<c>?.jpg", 50, 100);         // cleaned
        s.Carved(13, "??", 60, 100);                   // nothing left: Untitled_ and the start
        s.Carved(14, "../../up.jpg", 70, 100);         // "/" removed, stays inside
        s.Carved(1, "low-id.jpg", 80, 100);            // ids below 2 are not saved
        DosDir &dated = s.Carved(15, "dated.jpg", 90, 100);
        dated.pDateText = DosDirDateText("20150623140506");
        QSignalSpy finish(&s.thread, &QSavingFilesThread::SavingFinish);
        s.Save();
        QCOMPARE(FilesBelow(s.Root()), (QStringList{"....up.jpg", "3.jpg", "Untitled_60", "abc.jpg", "dated.jpg",
                                                    "f1.jpg"}));
        QCOMPARE(ReadAll(s.Root() + "/3.jpg"), s.disk.mid(3 * 512, 5000));
        QCOMPARE(ReadAll(s.Root() + "/f1.jpg"), s.disk.mid(40 * 512, 700));
        QCOMPARE(QFileInfo(s.Root() + "/dated.jpg").lastModified(), QDateTime(QDate(2015, 6, 23), QTime(14, 5, 6)));
        QCOMPARE(g_nSavedFileCount.load(), 6u);
        QCOMPARE(finish.size(), 6);
    }

    // A sector that cannot be read is written as zeros; the rest of its chunk and the copy go on.
    void carvedReadFailure()
    {
        RawSetup s(Pattern(512 * 64, 2));
        s.source->failing.insert(13);
        s.Carved(10, "f.jpg", 2, 512 * 24);
        s.Save();
        QByteArray expected = s.disk.mid(2 * 512, 512 * 24);
        expected.replace(11 * 512, 512, QByteArray(512, '\0'));
        QCOMPARE(ReadAll(s.Root() + "/f.jpg"), expected);
    }

    // From an image file the bytes are copied in the kernel; the part of the last sector past the
    // file's end is zeros, as a failed read gives.
    void carvedFromImageFile()
    {
        ResultTree tree;
        QTemporaryDir temp;
        const QByteArray bytes = Pattern(512 * 100 + 300, 8);
        QFile file(temp.filePath("disk.img"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        DeviceSlot slot;
        slot.path = file.fileName();
        DeviceTable::instance().setDisk(0, slot);
        DriveEntry drive;
        drive.Kind = FixedDisk;
        AttachDiskDetail(&drive)->DriveNumber = kDisk;
        g_pSelectedDrive = &drive;
        tree.Add(2, 0, "Photos", true, 2);
        DosDir &e = tree.Add(10, 2, "long.jpg");
        e.nStart = 4;
        e.nSize = 512 * 120;
        QSavingFilesThread thread;
        thread.m_nSourceDrive = kDisk;
        RunSave(thread, temp.path());
        // The find is larger than the whole image: it is saved as far as the image holds it, up to
        // the end of the sector the file ends in.
        QByteArray expected = bytes.mid(4 * 512);
        expected += QByteArray(97 * 512 - expected.size(), '\0');
        QCOMPARE(ReadAll(temp.filePath("Root/long.jpg")), expected);
        g_pSelectedDrive = nullptr;
        delete static_cast<DiskDetail *>(drive.Detail);
        drive.Detail = nullptr;
        DeviceTable::instance().removeDisk(0);
    }

    // The preview embedded at byte 1000 of a raw-camera file, 5000 bytes long: "T1-" and the name
    // with the extension jpg, 4608 + 1024 - 488 bytes from byte 1000 of the file on.
    void embeddedPreviews()
    {
        QByteArray bytes = Pattern(512 * 100, 3);
        bytes[20 * 512 + 1000] = char(0xEE);
        RawSetup s(bytes);
        DosDir &raw = s.Carved(10, "IMG.ERF", 20, 30000);
        raw.nEmbedded1Offset = 1000;
        raw.dwEmbedded1Length = 5000;
        raw.nEmbedded2Offset = 29990; // would end past the file
        raw.dwEmbedded2Length = 5000;
        s.Save();
        QCOMPARE(FilesBelow(s.Root()), (QStringList{"IMG.ERF", "T1-IMG.jpg"}));
        QByteArray expected = bytes.mid(20 * 512 + 1000, 5144);
        expected[0] = char(0xFF); // ERF fix-up
        QCOMPARE(ReadAll(s.Root() + "/T1-IMG.jpg"), expected);
    }

    // With 2048-byte sectors the offset in the sector can lie past the short buffer of a small
    // preview: nothing is written then, nor anything from outside the buffer.
    void embeddedOffsetPastBuffer()
    {
        RawSetup s(Pattern(2048 * 20, 4), FixedDisk, 0, 2048);
        theApp.g_bOpticalMedia = 1;
        DosDir &far = s.Carved(10, "far.CR2", 2, 8000);
        far.nEmbedded1Offset = 2047;
        far.dwEmbedded1Length = 100;
        DosDir &near = s.Carved(11, "near.CR2", 2, 8000);
        near.nEmbedded1Offset = 1000;
        near.dwEmbedded1Length = 100;
        s.Save();
        theApp.g_bOpticalMedia = 0;
        QCOMPARE(FilesBelow(s.Root()), (QStringList{"T1-near.jpg", "far.CR2", "near.CR2"}));
        QCOMPARE(ReadAll(s.Root() + "/T1-near.jpg"), s.disk.mid(2 * 2048 + 1000, 24));
    }

    // Camera movies of 2 GiB and more are copied whole, from start sectors past 32 bits.
    void largeCameraMovie()
    {
        const uint64_t start = (uint64_t(1) << 32) + 8;
        RawSetup s(QByteArray(), FixedDisk, (start + 8) * 512 + (uint64_t(5) << 30));
        DosDir &movie = s.Carved(10, "MVI_0001.MOV", start, (uint64_t(2) << 30) + 4096 + 100);
        movie.bCameraMovie = 1;
        uint64_t total = 0;
        s.thread.SetSinkWrapper([&total](OutputFile &) { return std::make_unique<CountingSink>(&total); });
        s.Save();
        QCOMPARE(total, movie.nSize);
        QCOMPARE(g_nSavedFileCount.load(), 1u);
    }

    // Removable cards: the header part (header size + 24 bytes from the start) joined to the media
    // atom found up to 32 sectors before the computed sector, and a "skip" atom after it.
    void cameraMovieJoined_data()
    {
        QTest::addColumn<uint32_t>("start");
        QTest::addColumn<uint32_t>("header");
        QTest::addColumn<uint32_t>("media");        // media position (sub-kind 1)
        QTest::addColumn<int>("mdatAt");            // sector of the media atom; -1 none
        QTest::addColumn<uint32_t>("atomSize");     // 1: 64-bit size follows
        QTest::addColumn<uint32_t>("skipSize");     // 0: no skip atom
        QTest::addColumn<bool>("joined");
        // k = 3: computed sector S - 24, atom 16 sectors earlier (third probe).
        QTest::newRow("third probe") << 1000u << 4000u << 3u * 4096 + 10 << 1000 - 24 - 16 << 10000u << 500u << true;
        QTest::newRow("no skip atom") << 1000u << 4000u << 3u * 4096 << 1000 - 24 << 10000u << 0u << true;
        QTest::newRow("64-bit atom size") << 1000u << 4000u << 3u * 4096 << 1000 - 24 << 1u << 0u << true;
        // k = -2 (the media lies in an earlier chunk than the header size): probes from S + 16.
        QTest::newRow("negative k") << 1000u << 9000u << 100u << 1016 << 6000u << 0u << true;
        QTest::newRow("not found") << 1000u << 4000u << 3u * 4096 << -1 << 0u << 0u << false;
        // Probes below sector 0 are skipped.
        QTest::newRow("probes below 0") << 8u << 4000u << 5u * 4096 << -1 << 0u << 0u << false;
    }
    void cameraMovieJoined()
    {
        QFETCH(uint32_t, start);
        QFETCH(uint32_t, header);
        QFETCH(uint32_t, media);
        QFETCH(int, mdatAt);
        QFETCH(uint32_t, atomSize);
        QFETCH(uint32_t, skipSize);
        QFETCH(bool, joined);
        QByteArray disk = Pattern(512 * 1200, 6);
        // No stray atom types in the pattern.
        for (qsizetype at = disk.indexOf("mdat"); at >= 0; at = disk.indexOf("mdat", at + 1))
            disk[at] = 'x';
        const qsizetype s0 = qsizetype(start) * 512;
        PutBE32(disk, s0 + 24, header);
        PutLE32(disk, s0 + CameraMovieMediaPositionOffset(1), media);
        uint64_t mediaBytes = atomSize;
        if (mdatAt >= 0) {
            const qsizetype f = qsizetype(mdatAt) * 512;
            disk.replace(f + 4, 4, "mdat");
            PutBE32(disk, f, atomSize);
            if (atomSize == 1) {
                mediaBytes = 7000;
                PutBE32(disk, f + 8, 0);
                PutBE32(disk, f + 12, uint32_t(mediaBytes));
            }
            if (skipSize) {
                PutBE32(disk, f + qsizetype(mediaBytes), skipSize);
                disk.replace(f + qsizetype(mediaBytes) + 4, 4, "skip");
            }
        }
        RawSetup s(disk, RemovableDisk);
        DosDir &movie = s.Carved(10, "MVI:0001.MOV", start, 50000);
        movie.bCameraMovie = 1;
        movie.bCameraMovieKind = 1;
        s.Save();
        QCOMPARE(FilesBelow(s.Root()), QStringList{"MVI0001.MOV"});
        const QByteArray out = ReadAll(s.Root() + "/MVI0001.MOV");
        if (joined) {
            const QByteArray expected =
                disk.mid(s0, header + 24) + disk.mid(qsizetype(mdatAt) * 512, qsizetype(mediaBytes + skipSize));
            QCOMPARE(out.size(), expected.size());
            QCOMPARE(out, expected);
        } else {
            QCOMPARE(out, disk.mid(s0, 50000));
        }
        QCOMPARE(g_nSavedFileCount.load(), 1u);
    }

    // Sectors the disk cannot give: a find with none readable is not written and stays marked with
    // its reason; one with some is written (zeros for a carved file's unreadable sectors, cut short
    // for a camera movie and a find larger than the disk), counted and listed with the kilobytes it
    // lost, as zeros or as cut short.
    void unreadableSectors_data()
    {
        QTest::addColumn<int>("kind");        // FixedDisk or RemovableDisk
        QTest::addColumn<bool>("movie");      // a camera movie, else a carved file
        QTest::addColumn<int>("diskSectors"); // the disk ends here
        QTest::addColumn<int>("start");       // of the find, 24 sectors long
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<int>("kept");      // bytes written; -1: no file
        QTest::addColumn<int>("zeroFrom");  // zeros in the file from this byte on...
        QTest::addColumn<int>("zeroBytes"); // ...for this many
        QTest::addColumn<int>("lostKb");    // listed; 0: not listed
        const QList<int> all{2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
        QTest::newRow("carved, one sector")
            << int(FixedDisk) << false << 64 << 2 << QList<int>{13} << 24 * 512 << 11 * 512 << 512 << 1;
        // Larger than the whole disk: saved as far as the disk holds it, the rest listed.
        QTest::newRow("carved, past the disk's end")
            << int(FixedDisk) << false << 20 << 10 << QList<int>{} << 10 * 512 << 10 * 512 << 0 << 7;
        QTest::newRow("carved, nothing") << int(FixedDisk) << false << 64 << 2 << all << -1 << 0 << 0 << 0;
        QTest::newRow("movie, cut short")
            << int(FixedDisk) << true << 64 << 2 << QList<int>{13} << 8 * 512 << 0 << 0 << 8;
        QTest::newRow("movie, nothing")
            << int(FixedDisk) << true << 64 << 2 << QList<int>{2} << -1 << 0 << 0 << 0;
        QTest::newRow("card movie, nothing")
            << int(RemovableDisk) << true << 64 << 2 << all << -1 << 0 << 0 << 0;
    }
    void unreadableSectors()
    {
        QFETCH(int, kind);
        QFETCH(bool, movie);
        QFETCH(int, diskSectors);
        QFETCH(int, start);
        QFETCH(QList<int>, failing);
        QFETCH(int, kept);
        QFETCH(int, zeroFrom);
        QFETCH(int, zeroBytes);
        QFETCH(int, lostKb);
        RawSetup s(Pattern(512 * diskSectors, 9), uint8_t(kind));
        for (int sector : failing)
            s.source->failing.insert(uint64_t(sector));
        DosDir &e = s.Carved(10, "clip.MOV", uint64_t(start), 24 * 512);
        e.bCameraMovie = movie;
        s.Save();
        const QString saved = s.Root() + "/clip.MOV";
        if (kept < 0) {
            QVERIFY(!QFileInfo::exists(saved));
            QCOMPARE(g_nSavedFileCount.load(), 0u);
            QCOMPARE(s.thread.UnsavedEntries().size(), 1);
            QCOMPARE(s.thread.UnsavedEntries().first().reason, QSavingFilesThread::UnreadableReason());
            QCOMPARE(e.bMarkNormal, uint8_t(MarkState::Marked));
            QVERIFY(s.thread.UnsavedReport().contains("clip.MOV in " + s.Root()));
            QVERIFY(s.thread.PartlyReadFiles().isEmpty());
            return;
        }
        QByteArray expected = s.disk.mid(start * 512, kept);
        expected.resize(kept, '\0');
        expected.replace(zeroFrom, zeroBytes, QByteArray(zeroBytes, '\0'));
        QCOMPARE(ReadAll(saved), expected);
        QCOMPARE(s.source->readsPastEnd, 0);
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QVERIFY(s.thread.UnsavedEntries().isEmpty());
        QCOMPARE(s.thread.PartlyReadFiles().size(), 1);
        const PartlyReadFile &listed = s.thread.PartlyReadFiles().first();
        QCOMPARE(listed.name, QStringLiteral("clip.MOV"));
        QCOMPARE(listed.folder, s.Root());
        // A file that ends before its size is told as cut short with what it holds; zeros are told
        // only where they were written.
        if (kept < 24 * 512) {
            QCOMPARE(listed.zeroBytes, 0ull);
            QCOMPARE(listed.cutBytes, uint64_t(24 * 512 - kept));
            QCOMPARE(listed.savedBytes, uint64_t(kept));
            QCOMPARE(int((listed.cutBytes + 1023) / 1024), lostKb);
            QVERIFY(s.thread.PartlyReadReport().endsWith(
                QStringLiteral("clip.MOV in %1: %2 KB of 12 KB saved").arg(s.Root()).arg(kept / 1024)));
        } else {
            QCOMPARE(listed.cutBytes, 0ull);
            QCOMPARE(int((listed.zeroBytes + 1023) / 1024), lostKb);
            QVERIFY(s.thread.PartlyReadReport().endsWith(
                QStringLiteral("clip.MOV in %1: %2")
                    .arg(s.Root(), QSavingFilesThread::ReportSizeText(listed.zeroBytes))));
        }
    }

    // A find that lies past the disk's end, whole or in part, as a damaged scan record can place
    // it (up to the top of the sector range): nothing past the end is read, nor searched for bad
    // sectors. A find with nothing on the disk is not written and stays marked as unreadable; one
    // with a part on it is written with what the disk holds and listed with what it lacks (zeros
    // in its place, or cut there for a camera movie), as for sectors the disk cannot read.
    void pastTheDiskEnd_data()
    {
        QTest::addColumn<int>("saver");
        QTest::addColumn<quint64>("start"); // sector, or first cluster (clusters of 4 KiB from sector 0)
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("kept");   // bytes from the disk at the start; -1: not written
        QTest::addColumn<int>("lostKb"); // listed as not read
        const quint64 top = UINT64_MAX;
        // The disk holds 64 sectors.
        QTest::newRow("carved, at the top of the range")
            << int(Saver::Carved) << top - 1 << quint64(300) << -1 << 0;
        QTest::newRow("carved, ending at the top")
            << int(Saver::Carved) << top - 9 << quint64(4096) << -1 << 0;
        // Its second megabyte would wrap round to sector 8.
        QTest::newRow("carved, across the top")
            << int(Saver::Carved) << top - 2039 << quint64(2 << 20) << -1 << 0;
        QTest::newRow("carved, right after the end")
            << int(Saver::Carved) << quint64(64) << quint64(9000) << -1 << 0;
        QTest::newRow("carved, across the end")
            << int(Saver::Carved) << quint64(60) << quint64(6000) << 2048 << 4;
        QTest::newRow("movie, at the top of the range")
            << int(Saver::Movie) << top - 1 << quint64(300) << -1 << 0;
        QTest::newRow("movie, across the end")
            << int(Saver::Movie) << quint64(56) << quint64(9000) << 4096 << 5;
        QTest::newRow("card movie, at the top of the range")
            << int(Saver::CardMovie) << top - 1 << quint64(300) << -1 << 0;
        // Its header part (no atom: no media atom is looked for) is copied up to the end.
        QTest::newRow("card movie, across the end")
            << int(Saver::CardMovie) << quint64(60) << quint64(9000) << 2048 << 7;
        QTest::newRow("card movie, past the end")
            << int(Saver::CardMovie) << quint64(70) << quint64(9000) << -1 << 0;
        // The picture inside a raw-camera file lies past the end: the file is written, not it.
        QTest::newRow("raw-camera file, its picture past the end")
            << int(Saver::Preview) << quint64(40) << quint64(30000) << 24 * 512 << 18;
        QTest::newRow("FAT file, past the end") << int(Saver::Fat) << quint64(20) << quint64(5000) << -1 << 0;
        QTest::newRow("FAT file, at the top of the clusters")
            << int(Saver::Fat) << (top >> 3) << quint64(5000) << -1 << 0;
        QTest::newRow("exFAT file, across the end")
            << int(Saver::ExFat) << quint64(9) << quint64(9000) << 4096 << 5;
    }
    void pastTheDiskEnd()
    {
        QFETCH(int, saver);
        QFETCH(quint64, start);
        QFETCH(quint64, size);
        QFETCH(int, kept);
        QFETCH(int, lostKb);
        QByteArray disk = Pattern(512 * 64, 14);
        if (Saver(saver) == Saver::CardMovie && start < 64)
            disk.replace(qsizetype(start) * 512, disk.size() - qsizetype(start) * 512,
                         QByteArray(disk.size() - qsizetype(start) * 512, '\x01'));
        RawSetup s(disk, Saver(saver) == Saver::CardMovie ? RemovableDisk : FixedDisk);
        QString name = "clip.MOV";
        switch (Saver(saver)) {
        case Saver::Carved:
        case Saver::Movie:
        case Saver::CardMovie: {
            DosDir &e = s.Carved(10, name, start, size);
            e.bCameraMovie = Saver(saver) != Saver::Carved;
            e.bCameraMovieKind = 1;
            break;
        }
        case Saver::Preview: {
            name = "IMG.CR2";
            DosDir &raw = s.Carved(10, name, start, size);
            raw.nEmbedded1Offset = 20000;
            raw.dwEmbedded1Length = 5000;
            break;
        }
        case Saver::Fat:
        case Saver::ExFat: {
            // Clusters of 4 KiB from sector 0 on: cluster 2 is sectors 0 to 7.
            s.thread.SetClusterSource(std::make_shared<DiskClusters>(8, 0));
            s.thread.m_bFat = Saver(saver) == Saver::Fat;
            s.thread.m_bExFat = Saver(saver) == Saver::ExFat;
            DosDir &e = s.tree.Add(10, s.thread.m_bFat ? 1 : 0, name);
            e.nStart = start;
            e.nSize = size;
            break;
        }
        }
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        s.Save();
        QCOMPARE(s.source->readsPastEnd, 0);
        const QString saved = s.Root() + "/" + name;
        if (kept < 0) {
            QCOMPARE(FilesBelow(s.dest), QStringList());
            QCOMPARE(g_nSavedFileCount.load(), 0u);
            QCOMPARE(s.thread.UnsavedEntries().size(), 1);
            QCOMPARE(s.thread.UnsavedEntries().first().reason, QSavingFilesThread::UnreadableReason());
            QCOMPARE(int(s.tree.Entry(10).bMarkNormal), int(MarkState::Marked));
            QVERIFY(s.thread.UnsavedReport().contains(name + " in " + s.Root()));
            QCOMPARE(failed.size(), 1);
            QVERIFY(s.thread.PartlyReadFiles().isEmpty());
            return;
        }
        const uint64_t first =
            Saver(saver) == Saver::Fat || Saver(saver) == Saver::ExFat ? (start - 2) * 8 : start;
        QByteArray expected = s.disk.mid(qsizetype(first * 512), kept);
        // A carved file keeps its size, zeros past the end; a camera movie ends there.
        if (Saver(saver) != Saver::Movie && Saver(saver) != Saver::CardMovie)
            expected.resize(qsizetype(size), '\0');
        QCOMPARE(ReadAll(saved), expected);
        QCOMPARE(FilesBelow(s.Root()), QStringList{name});
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QVERIFY(s.thread.UnsavedEntries().isEmpty());
        QCOMPARE(s.thread.PartlyReadFiles().size(), 1);
        const PartlyReadFile &listed = s.thread.PartlyReadFiles().first();
        QCOMPARE(listed.name, name);
        // Cut short where the file ends before its size, zeros where they were written.
        const bool cut = expected.size() < qsizetype(size);
        QCOMPARE(listed.cutBytes, cut ? size - uint64_t(expected.size()) : 0ull);
        QCOMPARE(int(((cut ? listed.cutBytes : listed.zeroBytes) + 1023) / 1024), lostKb);
        if (cut)
            QCOMPARE(listed.zeroBytes, 0ull);
    }

    // The preview inside a raw-camera file with an unreadable sector: both are written with zeros
    // and both listed; a preview of which nothing could be read is not written.
    void embeddedPreviewUnreadable_data()
    {
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<bool>("previewWritten");
        QTest::newRow("one sector") << QList<int>{24} << true;
        QTest::newRow("every sector of the preview")
            << QList<int>{21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31} << false;
    }
    void embeddedPreviewUnreadable()
    {
        QFETCH(QList<int>, failing);
        QFETCH(bool, previewWritten);
        RawSetup s(Pattern(512 * 100, 3));
        for (int sector : failing)
            s.source->failing.insert(uint64_t(sector));
        DosDir &raw = s.Carved(10, "IMG.CR2", 20, 30000);
        raw.nEmbedded1Offset = 1000;
        raw.dwEmbedded1Length = 5000;
        s.Save();
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QStringList listed;
        for (const PartlyReadFile &f : s.thread.PartlyReadFiles())
            listed << f.name;
        QCOMPARE(QFileInfo::exists(s.Root() + "/T1-IMG.jpg"), previewWritten);
        const QStringList expectedListed =
            previewWritten ? QStringList{"IMG.CR2", "T1-IMG.jpg"} : QStringList{"IMG.CR2"};
        QCOMPARE(listed, expectedListed);
        if (!previewWritten)
            return;
        // The preview is read from sector 21 on: sector 24 starts a 4 KiB block, which is given up
        // with it, so sectors 24 to 31 are zeros.
        QByteArray expected = s.disk.mid(20 * 512 + 1000, 5144);
        const qsizetype from = 24 * 512 - (20 * 512 + 1000);
        expected.replace(from, expected.size() - from, QByteArray(expected.size() - from, '\0'));
        QCOMPARE(ReadAll(s.Root() + "/T1-IMG.jpg"), expected);
    }

    // A failing range whose ends lie inside the savers' units: a carved file's 8-sector chunks
    // from a start off the 4 KiB grid, the reads of a preview picture inside a raw-camera file, the
    // 4 KiB clusters of a FAT or exFAT file laid out off that grid. Every readable sector around the
    // range is saved: zeros stand only where the disk failed (and, after a bad sector at the start
    // of a 4 KiB block, for the rest of that block, which is given up with it), and the kilobytes
    // listed as zeros are those.
    void badRangeInsideUnits_data()
    {
        QTest::addColumn<int>("saver");
        QTest::addColumn<Ranges>("bad");      // bytes of the disk whose reads fail
        QTest::addColumn<bool>("shortReads"); // a failing read delivers what lies before its bad byte
        QTest::addColumn<Ranges>("zeros");    // sectors of the disk that come out as zeros
        // Sectors 4096 to 4223: the chunks of a file from sector 4, and the clusters of one from
        // sector 3, hold sectors on both sides of either end.
        const Ranges range{{2097152, 2162688}};
        const Ranges rangeSectors{{4096, 4224}};
        QTest::newRow("carved file") << int(Saver::Carved) << range << false << rangeSectors;
        QTest::newRow("carved file, short reads") << int(Saver::Carved) << range << true << rangeSectors;
        QTest::newRow("carved file, bad sector at a block's start")
            << int(Saver::Carved) << Ranges{{4200 * 512, 4201 * 512}} << false << Ranges{{4200, 4208}};
        QTest::newRow("carved file, bad sector inside a block")
            << int(Saver::Carved) << Ranges{{4099 * 512, 4100 * 512}} << false << Ranges{{4099, 4100}};
        QTest::newRow("preview inside a raw-camera file")
            << int(Saver::Preview) << range << false << rangeSectors;
        QTest::newRow("preview, short reads") << int(Saver::Preview) << range << true << rangeSectors;
        QTest::newRow("FAT file") << int(Saver::Fat) << range << false << rangeSectors;
        QTest::newRow("exFAT file, short reads") << int(Saver::ExFat) << range << true << rangeSectors;
        // A range from inside one 4 KiB block to inside another: its edges sector by sector.
        const Ranges shifted{{4098, 4226}};
        QTest::newRow("carved file, a range from inside a block to inside another")
            << int(Saver::Carved) << Ranges{{4098 * 512, 4226 * 512}} << false << shifted;
        // Single bad sectors close together inside one photo: each is read around, however many of
        // them one request meets; a bad sector at a block's start takes the rest of its block.
        for (const int apart : {50, 25}) {
            Ranges bad, zeros;
            for (int i = 0; i < 2000 / apart; ++i) {
                const quint64 sector = 4129 + quint64(apart * i);
                bad.append({sector * 512, (sector + 1) * 512});
                zeros.append({sector, sector % 8 == 0 ? sector + 8 : sector + 1});
            }
            const QString what = QStringLiteral("%1 single bad sectors %2 apart").arg(bad.size()).arg(apart);
            QTest::newRow(qPrintable("carved file, " + what)) << int(Saver::Carved) << bad << false << zeros;
            QTest::newRow(qPrintable("FAT file, " + what)) << int(Saver::Fat) << bad << false << zeros;
        }
    }
    void badRangeInsideUnits()
    {
        QFETCH(int, saver);
        QFETCH(Ranges, bad);
        QFETCH(bool, shortReads);
        QFETCH(Ranges, zeros);
        RawSetup s(Pattern(512 * 8192, 12));
        std::vector<std::pair<uint64_t, uint64_t>> badBytes;
        for (const auto &[from, to] : bad)
            badBytes.emplace_back(from, to);
        auto flaky = std::make_shared<FlakySource>(s.disk, badBytes);
        flaky->shortReads = shortReads;
        DeviceSlot slot;
        slot.source = flaky;
        slot.unit = 512;
        DeviceTable::instance().setDisk(0, slot);

        const uint64_t size = 3 << 20;
        uint64_t first = 0; // the saved file's first byte on the disk
        QString name = "photo.jpg";
        switch (Saver(saver)) {
        case Saver::Carved:
            s.Carved(10, name, 4, size);
            first = 4 * 512;
            break;
        case Saver::Preview: {
            // From sector 3 on, its picture 1000 bytes in: read from sector 4 on, 488 bytes into it.
            DosDir &raw = s.Carved(10, "IMG.CR2", 3, size + 4096);
            raw.nEmbedded1Offset = 1000;
            raw.dwEmbedded1Length = uint32_t(size);
            name = "T1-IMG.jpg";
            first = 3 * 512 + 1000;
            break;
        }
        case Saver::Fat:
        case Saver::ExFat: {
            // Clusters of 4 KiB from sector 3 on: cluster 2 is the file's first.
            auto volume = std::make_shared<DiskClusters>(8, 3);
            s.thread.SetClusterSource(volume);
            s.thread.m_bFat = Saver(saver) == Saver::Fat;
            s.thread.m_bExFat = Saver(saver) == Saver::ExFat;
            // The walk starts from the file system's root: 1 for FAT, 0 for exFAT.
            DosDir &e = s.tree.Add(10, s.thread.m_bFat ? 1 : 0, name);
            e.nStart = 2;
            e.nSize = size;
            first = 3 * 512;
            break;
        }
        case Saver::Movie:
        case Saver::CardMovie:
            QFAIL("no row saves a camera movie");
        }
        s.Save();
        // A preview holds the bytes read for it: whole sectors up to its length and 1024 more.
        const uint64_t length =
            Saver(saver) == Saver::Preview ? PictureReadBytes(uint32_t(size)) - 488 : size;
        QByteArray expected = s.disk.mid(qsizetype(first), qsizetype(length));
        uint64_t zeroBytes = 0;
        for (const auto &[from, to] : zeros) {
            const uint64_t at = from * 512 - first;
            const uint64_t bytes = (to - from) * 512;
            expected.replace(qsizetype(at), qsizetype(bytes), QByteArray(qsizetype(bytes), '\0'));
            zeroBytes += bytes;
        }
        const QByteArray saved = ReadAll(s.Root() + "/" + name);
        QCOMPARE(saved.size(), expected.size());
        for (qsizetype at = 0; at < saved.size(); at += 512)
            QVERIFY2(saved.mid(at, 512) == expected.mid(at, 512),
                     qPrintable(QString("disk sector %1").arg((first + uint64_t(at)) / 512)));
        QCOMPARE(g_nSavedFileCount.load(), 1u);
        QVERIFY(s.thread.UnsavedEntries().isEmpty());
        const QList<PartlyReadFile> partly = s.thread.PartlyReadFiles();
        const auto listed = std::find_if(partly.cbegin(), partly.cend(),
                                         [&](const PartlyReadFile &f) { return f.name == name; });
        QVERIFY(listed != partly.cend());
        QCOMPARE(listed->zeroBytes, zeroBytes);
        const QString line =
            QString("%1 in %2: %3").arg(name, s.Root(), QSavingFilesThread::ReportSizeText(zeroBytes));
        QVERIFY2(s.thread.PartlyReadReport().contains(line), qPrintable(s.thread.PartlyReadReport()));
    }

    // A stop raised while a failed request is read again ends the reading there: no read follows,
    // and the file cut short is not kept but reported as stopped.
    void stopWhileReadingAgain()
    {
        RawSetup s(Pattern(512 * 8192, 13));
        auto flaky = std::make_shared<FlakySource>(
            s.disk, std::vector<std::pair<uint64_t, uint64_t>>{{2097152, 2162688}});
        uint64_t stoppedAt = 0;
        flaky->beforeRead = [&](uint64_t number) {
            if (stoppedAt == 0 && flaky->failedReadCount() > 0) {
                stoppedAt = number;
                theApp.g_bStop = 1;
            }
        };
        DeviceSlot slot;
        slot.source = flaky;
        slot.unit = 512;
        DeviceTable::instance().setDisk(0, slot);
        s.Carved(10, "photo.jpg", 4, 3 << 20);
        s.Save();
        QVERIFY(stoppedAt != 0);
        QCOMPARE(flaky->readCount(), stoppedAt);
        QVERIFY(!QFileInfo::exists(s.Root() + "/photo.jpg"));
        QCOMPARE(g_nSavedFileCount.load(), 0u);
        QCOMPARE(s.thread.UnsavedEntries().size(), 1);
        QCOMPARE(s.thread.UnsavedEntries().first().reason, QSavingFilesThread::StoppedReason());
    }

    // The source is only read: its bytes are the same after a save.
    void sourceUnchanged()
    {
        RawSetup s(Pattern(512 * 40, 7));
        s.Carved(10, "a.jpg", 1, 9000);
        const QByteArray before = QCryptographicHash::hash(s.disk, QCryptographicHash::Sha256);
        s.Save();
        QByteArray after(s.disk.size(), '\0');
        QCOMPARE(s.source->readAt(0, after.data(), uint32_t(after.size())), int64_t(after.size()));
        QCOMPARE(QCryptographicHash::hash(after, QCryptographicHash::Sha256), before);
    }

    // A source that does not open is read for no file: nothing is created at the destination, and
    // every marked file is reported unsaved with the reason and stays marked.
    void unopenableSource_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        // The permission text is the one this user is given (the hint is for users who are not root).
        QTest::newRow("permission") << EACCES << "the source could not be opened: " + SourceErrorText(EACCES);
        QTest::newRow("gone") << ENOENT << "the source could not be opened: No such file or directory";
    }
    void unopenableSource()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        RawSetup s(Pattern(512 * 40, 3));
        s.Carved(10, "a.jpg", 1, 900);
        s.Carved(11, "b.jpg", 5, 900);
        s.tree.Add(12, 2, "unmarked.jpg", false, MarkState::Unmarked);
        DeviceSlot refused;
        refused.path = s.temp.filePath("node");
        refused.openError = error;
        DeviceTable::instance().setDisk(0, refused);
        QSignalSpy failed(&s.thread, &QSavingFilesThread::SavingFailed);
        s.Save();
        QCOMPARE(FilesBelow(s.dest), QStringList{});
        QCOMPARE(QDir(s.dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
        QCOMPARE(g_nSavedFileCount.load(), 0u);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toUInt(), 2u);
        QCOMPARE(failed[0][1].toString(), s.dest);
        QVERIFY2(failed[0][2].toString().startsWith(reason), qPrintable(failed[0][2].toString()));
        QCOMPARE(int(s.tree.Entry(10).bMarkNormal), int(MarkState::Marked));
        QCOMPARE(int(s.tree.Entry(11).bMarkNormal), int(MarkState::Marked));
    }
};

QTEST_GUILESS_MAIN(TestRawSavers)
#include "tst_rawsavers.moc"
