// The user's stop while a disk retries a read that failed, on every road a file's bytes are copied
// by: a saved carved file, the copy loop itself, a picture, a compressed NTFS unit and the preview
// copy of a cluster file. The read is read again around its bad sectors (the preview copy ends at
// it instead), and the stop ends that search: what it left unread is neither written as zeros nor
// counted unreadable, nothing is read after it, and a saved file is told stopped and keeps its mark.

#include "SavingKit.h"

#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/NtfsDataCopy.h"
#include "recovery/PictureRead.h"
#include "recovery/PreviewCopy.h"

#include <QtTest>

namespace {

constexpr uint8_t kDisk = 0x80;
constexpr uint64_t kFileStart = 2048;   // sectors
constexpr uint64_t kFileSectors = 6144; // 3 MiB: three requests of 1 MiB

// A disk in memory whose reads touching a failing sector fail whole; the user's stop comes with
// its first failing read, as while the disk retries it.
class StoppingDisk : public SectorSource
{
public:
    explicit StoppingDisk(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (theApp.g_bStop)
            ++readsAfterStop;
        for (uint64_t s = offset / 512; s * 512 < offset + length; ++s)
            if (failing.contains(s)) {
                theApp.g_bStop = 1;
                errno = EIO;
                return -1;
            }
        if (offset >= uint64_t(m_bytes.size()))
            return 0;
        const uint64_t n = std::min<uint64_t>(length, uint64_t(m_bytes.size()) - offset);
        std::memcpy(buffer, m_bytes.constData() + offset, size_t(n));
        return int64_t(n);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return uint64_t(m_bytes.size()); }

    QSet<uint64_t> failing;
    std::atomic<int> readsAfterStop{0};

private:
    QByteArray m_bytes;
};

// Collects what a copy writes.
struct KeptSink : ByteSink
{
    QByteArray bytes;
    bool Write(const void *data, size_t size) override
    {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
        return true;
    }
};

// The disk's clusters of 8 sectors from sector 0, a file read as one run of them (no table).
class DiskClusters : public ClusterSaveSource
{
public:
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 8; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return 2; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool) override
    {
        ClusterRunList runs;
        runs.append(first, size / 4096 + (size % 4096 != 0));
        return runs;
    }
    uint64_t ClusterSector(uint64_t cluster) const override { return (cluster - 2) * 8; }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(kDisk, sector, buffer, sectors, 512);
    }
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(kDisk, sector, buffer, sectors, 512);
    }
    uint64_t SectorEnd() const override { return DriveSectorEnd(kDisk); }
};

// The disk as an NTFS volume from sector 0, for the stored sectors of a compression unit.
class DiskNtfs : public NtfsSaveSource
{
public:
    bool NoBoot() const override { return false; }
    uint32_t SectorsPerCluster() const override { return 8; }
    uint32_t SectorBytes() const override { return 512; }
    bool GetDataRuns(DosDir &, QByteArray &, uint32_t &) override { return false; }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(kDisk, sector, buffer, sectors, 512);
    }
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(kDisk, sector, buffer, sectors, 512);
    }
    uint64_t ClusterToSector(uint64_t cluster) const override { return cluster * 8; }
    bool ReadMftRecord(const DosDir &, QByteArray &) override { return false; }
    uint64_t FirstDataSector(const DosDir &) override { return 0; }
    uint64_t StartSector() const override { return 0; }
    uint64_t SectorEnd() const override { return DriveSectorEnd(kDisk); }
};

// What a road gave: the bytes it wrote from the file's first on, whether it said it was stopped or
// cut short, and its count.
struct RoadEnd
{
    QByteArray written;
    bool stopped = false;
    CopyCount count;
};

} // namespace

class TestStoppedCopies : public QObject
{
    Q_OBJECT

private slots:
    void init() { theApp.g_bStop = 0; }
    void cleanup()
    {
        theApp.g_bStop = 0;
        DeviceTable::instance().removeDisk(0);
    }

    void stopDuringAFailedRead_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("badAt"); // sector of the file
        for (const char *road : {"copy", "picture", "preview copy", "saved carved file"}) {
            QTest::addRow("%s, first request", road) << QString(road) << 1001;
            QTest::addRow("%s, last request", road) << QString(road) << 4096 + 10;
        }
        QTest::newRow("compressed unit") << "compressed unit" << 100;
        QTest::newRow("compressed unit, its first sector") << "compressed unit" << 0;
    }
    void stopDuringAFailedRead()
    {
        QFETCH(QString, road);
        QFETCH(int, badAt);
        const QByteArray disk = Pattern(qsizetype((kFileStart + kFileSectors + 64) * 512), 11);
        const QByteArray file = disk.mid(qsizetype(kFileStart * 512), qsizetype(kFileSectors * 512));
        auto medium = std::make_shared<StoppingDisk>(disk);
        medium->failing.insert(kFileStart + uint64_t(badAt));
        DeviceSlot slot;
        slot.source = medium;
        DeviceTable::instance().setDisk(0, slot);
        const auto stopping = [] { return theApp.g_bStop != 0; };

        RoadEnd end;
        if (road == "copy") {
            CopyJob job;
            job.size = uint64_t(file.size());
            job.readSectors = [](uint64_t sector, void *buffer, uint32_t sectors) {
                return ReadDriveSectorsDelivered(kDisk, sector, buffer, sectors, 512);
            };
            job.stopping = stopping;
            job.sourceEnd = DriveSectorEnd(kDisk);
            KeptSink sink;
            end.stopped = CopyExtents(job, {CopyExtent{kFileStart, kFileSectors, 8}}, sink, &end.count) ==
                          CopyOutcome::Stopped;
            end.written = sink.bytes;
        } else if (road == "picture") {
            PictureRead read;
            read.drive = kDisk;
            read.sector = kFileStart;
            read.length = uint32_t(file.size());
            read.bytes = PictureReadBytes(read.length);
            read.stopping = stopping;
            KeptSink sink;
            end.stopped = !CopyPicture(read, sink, &end.count);
            end.written = sink.bytes;
        } else if (road == "compressed unit") {
            DiskNtfs volume;
            std::vector<uint8_t> stored(128 * 512, 0xCC);
            // False: the unit is not whole and is not expanded into the file.
            end.stopped = !ReadStoredUnit(volume, kFileStart, 128, 512, stored, end.count, stopping);
        } else if (road == "preview copy") {
            QTemporaryDir folder;
            std::atomic<uint32_t> counter{0};
            PreviewContext context;
            context.drive = kDisk;
            context.folder = folder.path();
            context.counter = &counter;
            context.maxBytes = uint64_t(1) << 30;
            context.stopping = stopping;
            DiskClusters volume;
            DosDir entry{};
            entry.nId = 7;
            entry.nStart = kFileStart / 8 + 2;
            entry.nSize = uint64_t(file.size());
            const QString path = ExtractFatFile(context, volume, entry, entry.nSize, "photo.jpg");
            // A copy of which nothing was read is no copy.
            end.written = path.isEmpty() ? QByteArray() : ReadAll(path);
            end.stopped = end.written.size() < file.size();
        } else {
            ResultTree tree;
            QTemporaryDir temp;
            DriveEntry drive;
            drive.Kind = FixedDisk;
            AttachDiskDetail(&drive)->DriveNumber = kDisk;
            g_pSelectedDrive = &drive;
            tree.Add(2, 0, "Photos", true, 2);
            DosDir &e = tree.Add(10, 2, "clip.jpg");
            e.nStart = kFileStart;
            e.nSize = uint64_t(file.size());
            QSavingFilesThread thread;
            thread.m_nSourceDrive = kDisk;
            RunSave(thread, temp.path());
            g_pSelectedDrive = nullptr;
            delete static_cast<DiskDetail *>(drive.Detail);
            drive.Detail = nullptr;
            // Told stopped, kept marked, nothing written and nothing listed as read in part.
            QCOMPARE(FilesBelow(temp.path()), QStringList{});
            QCOMPARE(g_nSavedFileCount.load(), 0u);
            QCOMPARE(int(tree.Entry(10).bMarkNormal), int(MarkState::Marked));
            QCOMPARE(thread.UnsavedEntries().size(), 1);
            QCOMPARE(thread.UnsavedEntries().first().reason, QSavingFilesThread::StoppedReason());
            QVERIFY(thread.PartlyReadFiles().isEmpty());
            QCOMPARE(medium->readsAfterStop.load(), 0);
            return;
        }
        QVERIFY(end.stopped);
        QCOMPARE(medium->readsAfterStop.load(), 0);
        // Zeros the stop left are not counted unreadable: no sector was found unreadable. (A
        // preview copy keeps its count to itself: a copy of which nothing was read is none.)
        if (road != "preview copy") {
            QCOMPARE(end.count.unreadable, 0ull);
            QVERIFY(end.count.unread > 0);
        }
        // What was written is the file's own bytes, from its start, no further than the bad
        // sector's block: never zeros for sectors that read.
        QVERIFY(end.written.size() <= badAt * 512);
        QVERIFY(end.written == file.left(end.written.size()));
    }
};

QTEST_GUILESS_MAIN(TestStoppedCopies)
#include "tst_stoppedcopies.moc"
