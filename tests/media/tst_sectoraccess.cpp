#include "media/DriveEntry.h"
#include "media/FailedReads.h"
#include "media/GlobalApp.h"
#include "media/SectorAccess.h"
#include "media/SourceReadLog.h"
#include "platform/DeviceTable.h"

#include "common/RawScanHelpers.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A medium that answers every read with its own offset, so a test sees where a sector number landed.
class OffsetEchoSource : public SectorSource
{
public:
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        lastOffset = offset;
        std::memset(buffer, 0x5A, length);
        std::memcpy(buffer, &offset, std::min<uint32_t>(length, sizeof offset));
        return length;
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return uint64_t(1) << 50; }
    std::atomic<uint64_t> lastOffset{~uint64_t(0)};
};

// A medium that is not there any more: every read fails as a removed device's does.
class GoneSource : public MemorySectorSource
{
public:
    using MemorySectorSource::MemorySectorSource;
    int64_t readAt(uint64_t, void *, uint32_t) override
    {
        ++reads;
        errno = ENODEV;
        return -1;
    }
    std::atomic<int> reads{0};
};

// Bytes of a medium where every 512-byte sector starts with its own number and a tag byte.
QByteArray patterned(int sectors, uint8_t tag)
{
    QByteArray bytes(sectors * 512, '\0');
    for (int s = 0; s < sectors; ++s) {
        auto *p = reinterpret_cast<uint8_t *>(bytes.data()) + s * 512;
        std::memset(p, tag, 512);
        std::memcpy(p, &s, sizeof s);
    }
    return bytes;
}

DeviceSlot memorySlot(const QByteArray &bytes, MediaKind media = MediaKind::Fixed, uint32_t unit = 512,
                      uint32_t reported = 0)
{
    DeviceSlot slot;
    slot.source = std::make_shared<MemorySectorSource>(bytes);
    slot.media = media;
    slot.unit = unit;
    slot.reportedSectorSize = reported;
    return slot;
}

} // namespace

class TestSectorAccess : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void driveBytesNameTheirMedia_data();
    void driveBytesNameTheirMedia();
    void windowsNames_data();
    void windowsNames();
    void sectorToByteOffset_data();
    void sectorToByteOffset();
    void geometryLeavesUnitAlone_data();
    void geometryLeavesUnitAlone();
    void sectorCount_data();
    void sectorCount();
    void detectPhysicalDisks_data();
    void detectPhysicalDisks();
    void imageReads_data();
    void imageReads();
    void imageModeRefusesWrites();
    void imageReplacedOnDisk();
    void writesNeedAWritableHandle();
    void shortDeviceReadZeroesTail();
    void failingDeviceRead_data();
    void failingDeviceRead();
    void failedReadsAreReadAgainInParts_data();
    void failedReadsAreReadAgainInParts();
    void goneMediumIsNotReadAgain();
    void badAreasCostAFewReads_data();
    void badAreasCostAFewReads();
    void deliveredSectorsStayDelivered_data();
    void deliveredSectorsStayDelivered();
    void everySectorLeftZeroIsCounted_data();
    void everySectorLeftZeroIsCounted();
    void countedInTheDisksOwnSectors();
    void searchAtTheTopOfTheSectorNumbers();
    void concurrentReadsKeepTheirOffsets();
    void sourceDriveNumber_data();
    void sourceDriveNumber();

private:
    QTemporaryDir m_dir;
};

void TestSectorAccess::init()
{
    DeviceTable::instance().clear();
    theApp.g_bImageMode = 0;
    theApp.g_strImagePath.clear();
    g_nSectorSize = 0;
}

void TestSectorAccess::cleanup()
{
    init();
}

void TestSectorAccess::driveBytesNameTheirMedia_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<int>("expectedTag");
    QTest::newRow("0x82 is physical disk 2") << 0x82 << 0xD2;
    QTest::newRow("0x80 is physical disk 0") << 0x80 << 0xD0;
    QTest::newRow("3 is volume D:") << 3 << 0x0D;
    QTest::newRow("2 is volume C:") << 2 << 0x0C;
    QTest::newRow("disk 24 is outside the table") << 0x98 << -1;
    QTest::newRow("volume 26 is outside the letters") << 26 << -1;
    QTest::newRow("unregistered disk") << 0x81 << -1;
}

void TestSectorAccess::driveBytesNameTheirMedia()
{
    QFETCH(int, drive);
    QFETCH(int, expectedTag);
    auto &table = DeviceTable::instance();
    table.setDisk(0, memorySlot(patterned(4, 0xD0)));
    table.setDisk(2, memorySlot(patterned(4, 0xD2)));
    table.setVolume(2, memorySlot(patterned(4, 0x0C)));
    table.setVolume(3, memorySlot(patterned(4, 0x0D)));

    uint8_t buffer[512];
    std::memset(buffer, 0xEE, sizeof buffer);
    const bool ok = ReadWriteSectors(uint8_t(drive), 1, buffer, sizeof buffer);
    if (expectedTag < 0) {
        QVERIFY(!ok);
        QVERIFY(OpenDiskDevice(uint8_t(drive)) == nullptr);
        return;
    }
    QVERIFY(ok);
    int sector = -1;
    std::memcpy(&sector, buffer, sizeof sector);
    QCOMPARE(sector, 1);
    QCOMPARE(int(buffer[100]), expectedTag);
}

void TestSectorAccess::windowsNames_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("name");
    QTest::newRow("0x82") << 0x82 << QStringLiteral("\\\\.\\PHYSICALDRIVE2");
    QTest::newRow("3") << 3 << QStringLiteral("\\\\.\\D:");
    QTest::newRow("0") << 0 << QStringLiteral("\\\\.\\A:");
}

void TestSectorAccess::windowsNames()
{
    QFETCH(int, drive);
    QFETCH(QString, name);
    QCOMPARE(DeviceTable::windowsName(uint8_t(drive)), name);
}

void TestSectorAccess::sectorToByteOffset_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<quint64>("sector");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<bool>("ok");
    QTest::newRow("2^33 at 2^42") << 512 << (quint64(1) << 33) << (quint64(1) << 42) << true;
    QTest::newRow("sector 1") << 512 << quint64(1) << quint64(512) << true;
    QTest::newRow("optical 2048") << 2048 << quint64(3) << quint64(6144) << true;
    QTest::newRow("product overflows 64 bits") << 512 << (quint64(1) << 56) << quint64(0) << false;
}

void TestSectorAccess::sectorToByteOffset()
{
    QFETCH(int, unit);
    QFETCH(quint64, sector);
    QFETCH(quint64, offset);
    QFETCH(bool, ok);
    auto echo = std::make_shared<OffsetEchoSource>();
    DeviceSlot slot;
    slot.source = echo;
    slot.unit = uint32_t(unit);
    slot.media = unit == 2048 ? MediaKind::Optical : MediaKind::Fixed;
    DeviceTable::instance().setDisk(1, slot);
    // A 4K disk queried last must not move this medium's offsets.
    g_nSectorSize = 4096;

    uint8_t buffer[512];
    QCOMPARE(ReadWriteSectors(0x81, sector, buffer, sizeof buffer), ok);
    if (ok) {
        QCOMPARE(quint64(echo->lastOffset), offset);
        quint64 echoed = 0;
        std::memcpy(&echoed, buffer, sizeof echoed);
        QCOMPARE(echoed, offset);
    } else {
        QCOMPARE(quint64(echo->lastOffset), ~quint64(0)); // nothing was read
    }
}

void TestSectorAccess::geometryLeavesUnitAlone_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("sectorSizeAfter");
    QTest::newRow("520 bytes is no sector size") << 520 << 777;
    QTest::newRow("4096 is taken") << 4096 << 4096;
    QTest::newRow("512 is taken") << 512 << 512;
}

void TestSectorAccess::geometryLeavesUnitAlone()
{
    QFETCH(int, reported);
    QFETCH(int, sectorSizeAfter);
    DeviceTable::instance().setDisk(0,
                                    memorySlot(patterned(64, 1), MediaKind::Fixed, 512, uint32_t(reported)));
    DeviceTable::instance().setDisk(1, memorySlot(patterned(8, 0x11)));
    g_nSectorSize = 777;
    uint32_t c = 9, t = 9, s = 9, b = 9;
    QVERIFY(GetDriveGeometry(0x80, c, t, s, b));
    QCOMPARE(int(b), reported);
    QCOMPARE(int(g_nSectorSize), sectorSizeAfter);
    // Whatever the query left, another disk still reads sector 1 at byte 512.
    uint8_t buffer[512];
    QVERIFY(ReadWriteSectors(0x81, 1, buffer, sizeof buffer));
    int sector = -1;
    std::memcpy(&sector, buffer, sizeof sector);
    QCOMPARE(sector, 1);

    // A disk that does not open: false with zeroed outputs.
    c = t = s = b = 9;
    QVERIFY(!GetDriveGeometry(0x85, c, t, s, b));
    QCOMPARE(c + t + s + b, 0u);
}

void TestSectorAccess::sectorCount_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("useLength");
    QTest::addColumn<quint64>("count");
    QTest::newRow("length / 512") << 512 * 100 << 512 << true << quint64(100);
    QTest::newRow("optical length / 2048") << 2048 * 10 << 2048 << true << quint64(10);
    QTest::newRow("tail shorter than a sector") << 512 * 3 + 100 << 512 << true << quint64(3);
    QTest::newRow("empty medium") << 0 << 512 << true << quint64(0);
    // No valid sector size was ever met (the program-wide value is still 0): no division by it.
    QTest::newRow("caller's 520 bytes per sector") << 512 * 7 << 512 << true << quint64(7);
    // Without the length, the synthetic geometry counts whole 255 x 63 cylinders only.
    QTest::newRow("geometry of a small medium") << 512 * 100 << 512 << false << quint64(0);
    QTest::newRow("geometry, two cylinders")
        << 512 * 255 * 63 * 2 + 512 << 512 << false << quint64(255 * 63 * 2);
}

void TestSectorAccess::sectorCount()
{
    QFETCH(int, bytes);
    QFETCH(int, unit);
    QFETCH(bool, useLength);
    QFETCH(quint64, count);
    DeviceTable::instance().setDisk(0, memorySlot(QByteArray(bytes, '\0'),
                                                  unit == 2048 ? MediaKind::Optical : MediaKind::Fixed,
                                                  uint32_t(unit)));
    uint64_t n = 99;
    uint32_t bps = QByteArray(QTest::currentDataTag()).contains("520") ? 520 : 512;
    GetDiskSectorCount(0x80, n, bps, useLength ? 1 : 0);
    QCOMPARE(quint64(n), count);
    if (n)
        QCOMPARE(int(bps), unit);
    QCOMPARE(GetDiskLength(0x80, 512), uint64_t(bytes));
    QCOMPARE(GetDiskLength(0x8F, 512), uint64_t(0));
}

void TestSectorAccess::detectPhysicalDisks_data()
{
    QTest::addColumn<QList<int>>("kinds"); // MediaKind per disk 0..n-1, -1 for a hole
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("fixed");
    QTest::addColumn<int>("removable");
    QTest::newRow("one fixed, one removable")
        << QList<int>{int(MediaKind::Fixed), int(MediaKind::Removable)} << true << 1 << 1;
    QTest::newRow("removable only") << QList<int>{-1, int(MediaKind::Removable)} << false << 0 << 1;
    QTest::newRow("optical is neither") << QList<int>{int(MediaKind::Optical)} << false << 0 << 0;
    QTest::newRow("none") << QList<int>{} << false << 0 << 0;
}

void TestSectorAccess::detectPhysicalDisks()
{
    QFETCH(QList<int>, kinds);
    QFETCH(bool, result);
    QFETCH(int, fixed);
    QFETCH(int, removable);
    for (int n = 0; n < kinds.size(); ++n) {
        if (kinds[n] >= 0)
            DeviceTable::instance().setDisk(n, memorySlot(patterned(1, 0), MediaKind(kinds[n])));
    }
    // A disk whose node does not open is passed over.
    DeviceSlot missing;
    missing.path = m_dir.filePath(QStringLiteral("no-such-disk"));
    DeviceTable::instance().setDisk(10, missing);
    g_bFixedDiskPresent[10] = 1;

    uint8_t f = 9, r = 9;
    QCOMPARE(DetectPhysicalDisks(f, r), result);
    QCOMPARE(int(f), fixed);
    QCOMPARE(int(r), removable);
    for (int n = 0; n < 26; ++n) {
        const bool isFixed = n < kinds.size() && kinds[n] == int(MediaKind::Fixed);
        const bool isRemovable = n < kinds.size() && kinds[n] == int(MediaKind::Removable);
        QCOMPARE(bool(g_bFixedDiskPresent[n]), isFixed);
        QCOMPARE(bool(g_bRemovableDiskPresent[n]), isRemovable);
    }
}

void TestSectorAccess::imageReads_data()
{
    QTest::addColumn<int>("imageBytes"); // -1: no file
    QTest::addColumn<quint64>("sector");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("validBytes"); // bytes of the image delivered; the rest must be zero
    QTest::newRow("whole read") << 4096 << quint64(2) << 1024 << true << 1024;
    QTest::newRow("short at the end") << 4096 + 100 << quint64(7) << 1024 << true << 612;
    QTest::newRow("starts past the end") << 4096 << quint64(8) << 512 << false << 0;
    QTest::newRow("far past the end") << 4096 << (quint64(1) << 40) << 512 << false << 0;
    QTest::newRow("missing file") << -1 << quint64(0) << 512 << false << 0;
    QTest::newRow("empty file") << 0 << quint64(0) << 512 << false << 0;
}

void TestSectorAccess::imageReads()
{
    QFETCH(int, imageBytes);
    QFETCH(quint64, sector);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(int, validBytes);
    const QString path = m_dir.filePath(QStringLiteral("image-%1.img").arg(QTest::currentDataTag()));
    QByteArray content(qMax(imageBytes, 0), '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(1 + i % 251); // never 0, so a zeroed byte shows
    if (imageBytes >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    // A disk byte that names nothing: image mode does not look at it.
    QByteArray buffer(count, char(0xAA)); // stale bytes of an earlier read
    QCOMPARE(ReadWriteSectors(0x80, sector, buffer.data(), uint32_t(count)), ok);
    const qint64 start = qint64(sector) * 512;
    for (int i = 0; i < count; ++i) {
        const char expected = i < validBytes ? content[start + i] : '\0';
        if (buffer[i] != expected)
            QFAIL(qPrintable(QStringLiteral("byte %1 is %2").arg(i).arg(int(uint8_t(buffer[i])))));
    }
    QCOMPARE(ReadImageSectors(sector, buffer.data(), uint32_t(count)), ok);
    // What the image delivered is told exactly, the zeroed tail left out.
    buffer.fill(char(0xAA));
    QCOMPARE(ReadSectorsDelivered(0x80, sector, buffer.data(), uint32_t(count)), uint32_t(validBytes));
    QCOMPARE(buffer.mid(validBytes), QByteArray(count - validBytes, '\0'));
}

void TestSectorAccess::imageModeRefusesWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("write.img"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    QByteArray buffer(512, 'w');
    auto handle = DiskHandle::openFile(path, true);
    QVERIFY(handle);
    // Neither with nor without a handle: nothing is read into the buffer and nothing is written.
    QVERIFY(!ReadWriteSectors(0x80, 0, buffer.data(), 512, nullptr, 1));
    QVERIFY(!ReadWriteSectors(0x80, 0, buffer.data(), 512, handle.get(), 1));
    QCOMPARE(buffer, QByteArray(512, 'w'));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(2048, 'x'));
}

void TestSectorAccess::imageReplacedOnDisk()
{
    const QString path = m_dir.filePath(QStringLiteral("replaced.img"));
    auto write = [&](char c) {
        QFile::remove(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024, c));
    };
    write('a');
    theApp.g_bImageMode = 1;
    theApp.g_strImagePath = path;
    char buffer[512];
    QVERIFY(ReadWriteSectors(0, 0, buffer, 512));
    QCOMPARE(buffer[0], 'a');
    write('b');
    QVERIFY(ReadWriteSectors(0, 0, buffer, 512));
    QCOMPARE(buffer[0], 'b');
    QFile::remove(path);
    QVERIFY(!ReadWriteSectors(0, 0, buffer, 512));
    QCOMPARE(buffer[0], '\0');
}

void TestSectorAccess::writesNeedAWritableHandle()
{
    auto memory = std::make_shared<MemorySectorSource>(patterned(4, 0x33), 512, true);
    DeviceSlot slot;
    slot.source = memory;
    DeviceTable::instance().setVolume(4, slot);
    QByteArray data(512, 'Z');
    QVERIFY(!ReadWriteSectors(4, 1, data.data(), 512, nullptr, 1)); // no caller handle: read-only
    QCOMPARE(memory->bytes().mid(512, 512), patterned(4, 0x33).mid(512, 512));

    DiskHandle writable(memory, 512);
    QVERIFY(ReadWriteSectors(4, 1, data.data(), 512, &writable, 1));
    QCOMPARE(memory->bytes().mid(512, 512), data);
    QVERIFY(!ReadWriteSectors(4, 4, data.data(), 512, &writable, 1)); // past the end

    const QString path = m_dir.filePath(QStringLiteral("ro.img"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1024, 'r'));
    f.close();
    auto readOnly = DiskHandle::openFile(path, false);
    QVERIFY(readOnly);
    QVERIFY(!ReadWriteSectors(4, 0, data.data(), 512, readOnly.get(), 1));
    char back[512];
    QVERIFY(ReadWriteSectors(4, 1, back, 512, readOnly.get()));
    QCOMPARE(back[0], 'r');
}

void TestSectorAccess::shortDeviceReadZeroesTail()
{
    DeviceTable::instance().setVolume(5, memorySlot(QByteArray(700, 'v')));
    QByteArray buffer(1024, char(0xAA));
    QVERIFY(ReadWriteSectors(5, 1, buffer.data(), 1024));
    QCOMPARE(buffer.left(188), QByteArray(188, 'v'));
    QCOMPARE(buffer.mid(188), QByteArray(1024 - 188, '\0'));
    QVERIFY(!ReadWriteSectors(5, 2, buffer.data(), 512));
    QCOMPARE(buffer.left(512), QByteArray(512, '\0'));
    // The zero-filled tail is no part of what the medium delivered.
    buffer.fill(char(0xAA));
    QCOMPARE(ReadSectorsDelivered(5, 1, buffer.data(), 1024), 188u);
    QCOMPARE(buffer.mid(188), QByteArray(1024 - 188, '\0'));
    QCOMPARE(ReadSectorsDelivered(5, 2, buffer.data(), 512), 0u);
    MemorySectorSource medium(QByteArray(700, 'v'));
    QCOMPARE(ReadSourceDelivered(&medium, 1, buffer.data(), 1024), 188u);
    QCOMPARE(ReadSourceDelivered(&medium, 0, buffer.data(), 512), 512u);
}

void TestSectorAccess::failingDeviceRead_data()
{
    QTest::addColumn<bool>("node");
    QTest::newRow("a failing medium") << false;
    // The system's EIO through a node that opens: the low pages of this process are not mapped.
    QTest::newRow("a node whose reads fail") << true;
}

// A failed read is a failure, and its buffer holds no bytes of an earlier read.
void TestSectorAccess::failingDeviceRead()
{
    QFETCH(bool, node);
    DeviceSlot slot;
    if (node) {
        slot.path = QStringLiteral("/proc/self/mem");
    } else {
        auto memory = std::make_shared<MemorySectorSource>(patterned(4, 0x44));
        memory->setFailing(true);
        slot.source = memory;
    }
    DeviceTable::instance().setDisk(3, slot);
    QByteArray buffer(512, char(0xAA));
    QVERIFY(!ReadWriteSectors(0x83, 0, buffer.data(), 512));
    QCOMPARE(buffer, QByteArray(512, '\0'));
    buffer.fill(char(0xAA));
    QCOMPARE(ReadSectorsDelivered(0x83, 0, buffer.data(), 512), 0u);
    QCOMPARE(buffer, QByteArray(512, '\0'));
}

using SectorRanges = QList<QPair<int, int>>;

void TestSectorAccess::failedReadsAreReadAgainInParts_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("mediumSectors");
    QTest::addColumn<SectorRanges>("bad"); // [from, to) in sectors of the unit
    QTest::addColumn<bool>("shortReads");  // a read over a bad range delivers what lies before it
    QTest::addColumn<bool>("handle");      // through a caller's handle, not the drive byte
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("sectors");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("unreadable");
    QTest::addColumn<int>("maxReads"); // -1: not looked at
    QTest::addColumn<int>("counted");  // sectors the read log counts; -1: the unreadable ones

    // One bad sector costs a few hundred reads that read and two that fail, not one for each sector
    // of the batch: the batch is read again in 4 KiB parts (the first sector of each, then the rest),
    // and the part that fails sector by sector.
    for (const bool shortReads : {false, true}) {
        QTest::newRow(shortReads ? "one bad sector in a batch, reads stop at it"
                                 : "one bad sector in a batch, reads over it fail whole")
            << 512 << 2100 << SectorRanges{{1501, 1502}} << shortReads << false << 0 << 2048 << true
            << QList<int>{1501} << 600 << -1;
    }
    QTest::newRow("bad range across the read's start") << 512 << 64 << SectorRanges{{8, 13}} << false << false
                                                       << 10 << 40 << true << QList<int>{10, 11, 12} << -1 << -1;
    QTest::newRow("bad range across the read's end") << 512 << 64 << SectorRanges{{37, 45}} << true << false
                                                     << 0 << 40 << true << QList<int>{37, 38, 39} << -1 << -1;
    // An area that runs on past the read is followed to its end: the log holds it all, and a later
    // read of its rest reads nothing.
    QTest::newRow("bad area across the read's end")
        << 512 << 256 << SectorRanges{{100, 200}} << false << false << 0 << 128 << true
        << QList<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
                      118, 119, 120, 121, 122, 123, 124, 125, 126, 127}
        << 100 << 100;
    QTest::newRow("two bad ranges, through a caller's handle")
        << 512 << 200 << SectorRanges{{3, 5}, {150, 151}} << false << true << 0 << 200 << true
        << QList<int>{3, 4, 150} << -1 << -1;
    QTest::newRow("every sector bad")
        << 512 << 64 << SectorRanges{{0, 64}} << false << false << 0 << 16 << false
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << 4 << -1;
    // Past the end of the medium nothing is there to read: it is not counted, and the first read
    // that meets the end is the last.
    QTest::newRow("bad sector just before the end of the medium")
        << 512 << 64 << SectorRanges{{61, 62}} << false << false << 60 << 8 << true << QList<int>{61} << 6 << -1;
    // Once through the cache, which fails the whole page around a bad sector, and once around it;
    // then the sector after the read, which tells that the failure does not go on.
    QTest::newRow("a single bad sector is read twice")
        << 512 << 64 << SectorRanges{{5, 6}} << false << false << 5 << 1 << false << QList<int>{5} << 3 << -1;
    QTest::newRow("optical sectors") << 2048 << 40 << SectorRanges{{17, 19}} << false << false << 0 << 32
                                     << true << QList<int>{17, 18} << -1 << -1;
}

// A read that fails whole or partway is read again in parts: every sector the medium gives is
// delivered, only the others are zeros, and they are what the read log counts.
void TestSectorAccess::failedReadsAreReadAgainInParts()
{
    QFETCH(int, unit);
    QFETCH(int, mediumSectors);
    QFETCH(SectorRanges, bad);
    QFETCH(bool, shortReads);
    QFETCH(bool, handle);
    QFETCH(int, first);
    QFETCH(int, sectors);
    QFETCH(QList<int>, unreadable);
    QFETCH(int, maxReads);
    QFETCH(int, counted);
    const int perUnit = unit / 512;
    const QByteArray bytes = patterned(mediumSectors * perUnit, 0x61);
    std::vector<std::pair<uint64_t, uint64_t>> badBytes;
    for (const auto &[from, to] : bad)
        badBytes.emplace_back(uint64_t(from) * unit, uint64_t(to) * unit);
    auto flaky = std::make_shared<FlakySource>(bytes, badBytes);
    flaky->shortReads = shortReads;
    DeviceSlot slot;
    slot.source = flaky;
    slot.unit = uint32_t(unit);
    DeviceTable::instance().setDisk(0, slot);
    DiskHandle caller(flaky, uint32_t(unit));

    QByteArray buffer(sectors * unit, '?');
    SourceReadLog::Begin();
    const bool ok = ReadWriteSectors(0x80, uint64_t(first), buffer.data(), uint32_t(buffer.size()),
                                     handle ? &caller : nullptr);
    const SourceReadSummary summary = SourceReadLog::End();
    QTEST(ok, "ok");
    QByteArray expected = bytes.mid(first * unit, sectors * unit);
    expected += QByteArray(buffer.size() - expected.size(), '\0');
    for (int s : unreadable)
        expected.replace((s - first) * unit, unit, QByteArray(unit, '\0'));
    QCOMPARE(buffer, expected);
    QCOMPARE(summary.unreadableSectors, uint64_t(counted >= 0 ? counted : unreadable.size()));
    if (maxReads >= 0)
        QVERIFY2(flaky->readCount() <= uint64_t(maxReads), qPrintable(QString::number(flaky->readCount())));
}

// A medium that is gone is not asked again for each part of a read.
void TestSectorAccess::goneMediumIsNotReadAgain()
{
    auto gone = std::make_shared<GoneSource>(patterned(64, 0x62));
    DeviceSlot slot;
    slot.source = gone;
    DeviceTable::instance().setDisk(0, slot);
    QByteArray buffer(32 * 512, '?');
    SourceReadLog::Begin();
    QVERIFY(!ReadWriteSectors(0x80, 0, buffer.data(), uint32_t(buffer.size())));
    const SourceReadSummary summary = SourceReadLog::End();
    QCOMPARE(gone->reads.load(), 1);
    QCOMPARE(buffer, QByteArray(32 * 512, '\0'));
    QCOMPARE(summary.unreadableSectors, uint64_t(32));
    QCOMPARE(summary.error, ENODEV);
}

// How a row of badAreasCostAFewReads ends its reading early.
enum class Halt
{
    None,
    Stop, // the user stops the scan at the given read of the medium
    Gone, // the medium goes away after the given read
};
Q_DECLARE_METATYPE(Halt)

namespace {

using SectorList = QList<QPair<qint64, qint64>>; // [from, to) in sectors

// A medium whose sector bytes are made from their numbers (nothing is held), with bad sectors as a
// disk has them: a read that touches one fails (or, with `shortReads`, delivers what lies before
// the first). Through the cache (readAt) with `pages`, a read fails the whole 4 KiB pages around a
// bad sector, as a page cache does; around it (readUncached), exactly the bad sectors.
class BadSectorMedium : public SectorSource
{
public:
    BadSectorMedium(uint64_t sectors, SectorList bad)
        : m_sectors(sectors)
        , m_bad(std::move(bad))
    {
        std::sort(m_bad.begin(), m_bad.end());
    }

    static void fill(uint64_t sector, uint8_t *into)
    {
        std::memset(into, int(0x41 + sector % 23), 512);
        std::memcpy(into, &sector, sizeof sector);
    }
    bool isBad(uint64_t sector, uint64_t grain = 1) const
    {
        const uint64_t from = sector / grain * grain;
        auto it = std::upper_bound(m_bad.begin(), m_bad.end(), QPair<qint64, qint64>(qint64(from + grain), 0));
        return it != m_bad.begin() && uint64_t(std::prev(it)->second) > from;
    }
    // A sector that fails some reads and not others: bad, as far as what may be lost next to it goes.
    bool isFlaky(uint64_t sector) const { return flaky.count(sector) != 0; }

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, pages ? 8 : 1);
    }
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override
    {
        return read(offset, buffer, length, 1);
    }
    int64_t writeAt(uint64_t, const void *, uint32_t) override { return -1; }
    uint64_t size() const override { return m_sectors * 512; }
    uint32_t reportedSectorSize() const override { return reported; }

    uint32_t reported = 512;
    bool shortReads = false;
    bool pages = false;
    // Sectors whose failures come and go: `flakyFails` says whether the n-th read that reaches one
    // (counted from 1) fails over it.
    std::set<uint64_t> flaky;
    std::function<bool(uint64_t sector, uint64_t reach)> flakyFails;
    std::function<void(uint64_t read)> beforeRead;
    uint64_t goneAfter = 0; // 0: never gone
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> failing{0};

private:
    int64_t read(uint64_t offset, void *buffer, uint32_t length, uint64_t grain)
    {
        const uint64_t number = ++reads;
        if (beforeRead)
            beforeRead(number);
        if (goneAfter != 0 && number > goneAfter) {
            ++failing;
            errno = ENODEV;
            return -1;
        }
        if (offset % 512 != 0 || offset >= size())
            return 0;
        const uint64_t first = offset / 512;
        const uint64_t end = std::min(m_sectors, (offset + length + 511) / 512);
        uint64_t good = first;
        while (good < end && !isBad(good, grain) && !flakyFailsNow(good))
            ++good;
        auto *out = static_cast<uint8_t *>(buffer);
        uint8_t sector[512];
        for (uint64_t s = first; s < good; ++s) {
            fill(s, sector);
            std::memcpy(out + (s - first) * 512, sector, std::min<uint64_t>(512, length - (s - first) * 512));
        }
        if (good == end)
            return int64_t(std::min<uint64_t>(length, (end - first) * 512));
        ++failing;
        errno = EIO;
        if (!shortReads || good == first)
            return -1;
        return int64_t((good - first) * 512);
    }

    bool flakyFailsNow(uint64_t sector)
    {
        if (!isFlaky(sector))
            return false;
        const std::lock_guard<std::mutex> lock(m_reachLock);
        return flakyFails(sector, ++m_reaches[sector]);
    }

    uint64_t m_sectors;
    SectorList m_bad;
    std::mutex m_reachLock;
    std::map<uint64_t, uint64_t> m_reaches; // reads that reached each flaky sector
};

constexpr qint64 kMiBSectors = 2048;

// The groups of three bad sectors ten apart of a failing-disk test image: 200 of them over 64 MiB
// from 100 MiB on.
SectorList groupsOfThree()
{
    SectorList bad;
    const qint64 step = 64 * kMiBSectors / 200;
    for (int i = 0; i < 200; ++i) {
        const qint64 s = 100 * kMiBSectors + i * step + step / 2;
        for (qint64 k : {0, 10, 20})
            bad.append({s + k, s + k + 1});
    }
    return bad;
}

// 1,000 bad 4 KiB blocks at random over bytes 64 to 256 MiB.
SectorList scatteredSpots()
{
    QRandomGenerator rng(7);
    std::set<qint64> pages;
    while (pages.size() < 1000)
        pages.insert(64 * 256 + qint64(rng.bounded(192 * 256)));
    SectorList bad;
    for (qint64 p : pages)
        bad.append({p * 8, p * 8 + 8});
    return bad;
}

} // namespace

void TestSectorAccess::badAreasCostAFewReads_data()
{
    QTest::addColumn<qint64>("sectors"); // of the medium
    QTest::addColumn<SectorList>("bad");
    QTest::addColumn<bool>("shortReads");
    QTest::addColumn<int>("readSectors"); // of each read of the first pass
    QTest::addColumn<bool>("pages");      // reads through the cache fail whole 4 KiB pages
    QTest::addColumn<Halt>("halt");
    QTest::addColumn<int>("haltAt");      // the read of the medium the halt comes at
    QTest::addColumn<int>("maxFailing");  // failing reads of the whole first pass
    QTest::addColumn<int>("maxSkipped");  // readable sectors skipped (zeros, and counted)
    QTest::addColumn<SectorList>("flaky"); // sectors that fail their first read only

    const qint64 small = 16384;
    const qint64 disk = 256 * kMiBSectors;
    // A pass of 1 MiB reads, as the scans make. An area costs a few failing reads to find its edges,
    // however large it is, and none of its readable neighbours is lost.
    QTest::newRow("a 1 MiB area, one read") << small << SectorList{{4096, 6144}} << false << 2048 << false
                                            << Halt::None << 0 << 28 << 0 << SectorList{};
    QTest::newRow("a 10 MiB area") << disk << SectorList{{200 * kMiBSectors, 210 * kMiBSectors}} << false
                                   << 2048 << false << Halt::None << 0 << 36 << 0 << SectorList{};
    QTest::newRow("a 100 MiB area") << disk << SectorList{{100 * kMiBSectors, 200 * kMiBSectors}} << false
                                    << 2048 << false << Halt::None << 0 << 60 << 0 << SectorList{};
    // 200 MiB + 1,536 bytes to 203 MiB + 3,584 bytes.
    const SectorList unaligned{{200 * kMiBSectors + 3, 203 * kMiBSectors + 7}};
    for (const bool shortReads : {false, true})
        QTest::newRow(shortReads ? "an unaligned area, reads stop at it" : "an unaligned area")
            << disk << unaligned << shortReads << 2048 << false << Halt::None << 0 << 26 << 0 << SectorList{};
    QTest::newRow("an unaligned area through a page cache")
        << disk << unaligned << false << 2048 << true << Halt::None << 0 << 26 << 0 << SectorList{};
    // Scattered bad sectors cost about a failing read each, and lose no readable stretch: a bad
    // sector at the start of a 4 KiB block takes the block with it, and no more.
    QTest::newRow("groups of three bad sectors ten apart")
        << disk << groupsOfThree() << false << 2048 << false << Halt::None << 0 << 1000 << 600 * 7
        << SectorList{};
    QTest::newRow("groups of three through a page cache")
        << disk << groupsOfThree() << false << 2048 << true << Halt::None << 0 << 1000 << 600 * 7
        << SectorList{};
    // As a medium that fails whole pages even around its own cache (a loop device over a file)
    // shows the groups: three bad blocks in a row, an area of their own and no more.
    SectorList groupPages;
    for (const auto &[from, to] : groupsOfThree())
        if (groupPages.isEmpty() || groupPages.last().first != from / 8 * 8)
            groupPages.append({from / 8 * 8, from / 8 * 8 + 8});
    QTest::newRow("groups of three bad pages")
        << disk << groupPages << false << 2048 << false << Halt::None << 0 << 1000 << 0 << SectorList{};
    QTest::newRow("scattered 4 KiB spots")
        << disk << scatteredSpots() << false << 2048 << false << Halt::None << 0 << 1500 << 0 << SectorList{};
    QTest::newRow("scattered 4 KiB spots, reads stop at them")
        << disk << scatteredSpots() << true << 2048 << false << Halt::None << 0 << 1500 << 0 << SectorList{};
    QTest::newRow("scattered 4 KiB spots through a page cache")
        << disk << scatteredSpots() << false << 2048 << true << Halt::None << 0 << 1500 << 0 << SectorList{};
    // A read that stops short at its first bad sector: the sectors the search reads after it stay
    // delivered, and a second read of them gives the same bytes.
    QTest::newRow("bad sectors 10, 20 and 30 of one read, reads stop at them")
        << small << SectorList{{10, 11}, {20, 21}, {30, 31}} << true << 100 << false << Halt::None << 0 << 6
        << 0 << SectorList{};
    QTest::newRow("only the last sector") << small << SectorList{{small - 1, small}} << false << 2048 << false
                                          << Halt::None << 0 << 2 << 0 << SectorList{};
    // (Single sectors read across the area for a readable gap cost a few more.)
    QTest::newRow("everything failing") << small << SectorList{{0, small}} << false << 2048 << false
                                        << Halt::None << 0 << 32 << 0 << SectorList{};
    // Read sector by sector through a page cache, the first read fails its page; from then on the
    // reads go around the cache, and the readable sectors of the page are delivered. Bad sector 3008
    // starts a block, which fails with it as in a larger read: 3010 to 3015 are not read.
    QTest::newRow("an unaligned range through a page cache, sector by sector")
        << small << SectorList{{3003, 3010}} << false << 1 << true << Halt::None << 0 << 10 << 6
        << SectorList{};
    QTest::newRow("a medium that goes away") << small << SectorList{{3003, 7005}} << false << 2048 << false
                                             << Halt::Gone << 4 << 8 << 0 << SectorList{};
    // The stop comes inside the search for the far edge of a 10 MiB area: the 1 MiB reads before it
    // number 200, its first read fails, then the search reads.
    QTest::newRow("a stop inside the skip-ahead")
        << disk << SectorList{{200 * kMiBSectors, 210 * kMiBSectors}} << false << 2048 << false << Halt::Stop
        << 201 + 12 << 30 << 0 << SectorList{};
    QTest::newRow("a stop as the read that meets the area fails")
        << disk << SectorList{{200 * kMiBSectors, 210 * kMiBSectors}} << false << 2048 << false << Halt::Stop
        << 201 << 1 << 0 << SectorList{};
    // An area's far edge is looked for by single sectors at growing distances past it; with 1 MiB
    // reads from the start, the one read with the 10 MiB area at 200 MiB looks at sector 444,416 (217
    // MiB). Whatever it meets there, what lies between the area and it is read, and an area is
    // told apart from one farther on.
    const SectorList a10{{200 * kMiBSectors, 210 * kMiBSectors}};
    const auto with = [&a10](SectorList more) { return a10 + more; };
    const qint64 probed = 444416;
    QTest::newRow("an area and a bad page where its far edge is looked for")
        << disk << with({{probed, probed + 8}}) << false << 2048 << false << Halt::None << 0 << 60 << 0
        << SectorList{};
    QTest::newRow("an area and a bad sector where its far edge is looked for")
        << disk << with({{probed, probed + 1}}) << false << 2048 << false << Halt::None << 0 << 60 << 7
        << SectorList{};
    QTest::newRow("an area and a sector that fails once where its far edge is looked for")
        << disk << a10 << false << 2048 << false << Halt::None << 0 << 60 << 1
        << SectorList{{probed, probed + 1}};
    QTest::newRow("two areas 6.5 MiB apart") << disk << with({{probed - 1000, probed + 8}}) << false << 2048
                                             << false << Halt::None << 0 << 80 << 0 << SectorList{};
    // The failfs patterns twin1, twin5 and twin20: two 10 MiB areas with 1, 5 or 20 MiB of readable
    // sectors between them. However far the second reaches past the gap, no sector of the gap is
    // lost, and each area costs about what one alone does.
    for (const qint64 apart : {1, 5, 20}) {
        const SectorList twins{{150 * kMiBSectors, 160 * kMiBSectors},
                               {(160 + apart) * kMiBSectors, (170 + apart) * kMiBSectors}};
        for (const int readSectors : {2048, 2000}) {
            QTest::newRow(qPrintable(QStringLiteral("two 10 MiB areas %1 MiB apart, reads of %2 sectors")
                                         .arg(apart)
                                         .arg(readSectors)))
                << disk << twins << false << readSectors << false << Halt::None << 0 << 120 << 0
                << SectorList{};
        }
    }
    // The failfs patterns near and near2: a bad page 5 MiB past the area, a bad sector 1 MiB past
    // it, read in aligned and in unaligned reads.
    for (const int readSectors : {2048, 1536, 2000}) {
        const QString in = QStringLiteral(", reads of %1 sectors").arg(readSectors);
        QTest::newRow(qPrintable("an area and a bad page 5 MiB past it" + in))
            << disk << with({{215 * kMiBSectors, 215 * kMiBSectors + 8}}) << false << readSectors << false
            << Halt::None << 0 << 80 << 0 << SectorList{};
        QTest::newRow(qPrintable("an area and a bad sector 1 MiB past it" + in))
            << disk << with({{211 * kMiBSectors, 211 * kMiBSectors + 1}}) << false << readSectors << false
            << Halt::None << 0 << 80 << 7 << SectorList{};
    }
    // Single bad sectors close together inside one photo (the dense40 and dense80 patterns): each
    // costs about two failing reads, however many lie in one read, and none is left unsettled; only
    // the rest of a block whose first sector fails is given up with it (10 of dense80's 80 start a
    // block).
    for (const int apart : {50, 25}) {
        SectorList dense;
        for (int i = 0; i < 2000 / apart; ++i)
            dense.append({2113 + apart * i, 2114 + apart * i});
        QTest::newRow(
            qPrintable(QStringLiteral("%1 single bad sectors %2 apart").arg(dense.size()).arg(apart)))
            << small << dense << false << 2048 << false << Halt::None << 0 << 2 * int(dense.size()) + 10
            << (apart == 25 ? 70 : 0) << SectorList{};
    }
    // Every other sector of a MiB: dense enough to be an area, it costs a bounded number of failing
    // reads, and every bad sector is counted.
    SectorList alternate;
    for (qint64 k = 0; k < 1024; ++k)
        alternate.append({200 * kMiBSectors + 2 * k, 200 * kMiBSectors + 2 * k + 1});
    QTest::newRow("every other sector of a MiB")
        << disk << alternate << false << 2048 << false << Halt::None << 0 << 120 << 1024 << SectorList{};
}

// A scan's passes over a medium with bad sectors: a pass of 1 MiB reads (or smaller), then one of
// 4 KiB reads. Every sector comes back as the medium holds it or as zeros; only bad sectors, and
// readable ones close to them, are zeros, and exactly the zeros are counted. The second pass gives
// every sector the first delivered with the same bytes, and fails no read. A stop makes no read
// after it and counts no sector it did not try; a medium that goes away is not read again for each
// part of a read.
void TestSectorAccess::badAreasCostAFewReads()
{
    QFETCH(qint64, sectors);
    QFETCH(SectorList, bad);
    QFETCH(bool, shortReads);
    QFETCH(int, readSectors);
    QFETCH(bool, pages);
    QFETCH(Halt, halt);
    QFETCH(int, haltAt);
    QFETCH(int, maxFailing);
    QFETCH(int, maxSkipped);
    QFETCH(SectorList, flaky);
    auto medium = std::make_shared<BadSectorMedium>(uint64_t(sectors), bad);
    medium->shortReads = shortReads;
    medium->pages = pages;
    for (const auto &[from, to] : flaky)
        for (qint64 s = from; s < to; ++s)
            medium->flaky.insert(uint64_t(s));
    medium->flakyFails = [](uint64_t, uint64_t reach) { return reach == 1; };
    if (halt == Halt::Gone)
        medium->goneAfter = uint64_t(haltAt);
    if (halt == Halt::Stop)
        medium->beforeRead = [haltAt](uint64_t read) {
            if (read == uint64_t(haltAt))
                theApp.g_bStop = 1;
        };
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(0, slot);
    const auto cleanup = qScopeGuard([] { theApp.g_bStop = 0; });

    // What each sector came back as in the first pass: true when delivered, false when zeros.
    std::vector<bool> delivered(size_t(sectors), false);
    QByteArray buffer(readSectors * 512, '?');
    uint8_t expected[512];
    SourceReadLog::Begin();
    // The pass ends at a stop, as a scan does.
    qint64 asked = 0; // one past the last sector the pass asked for
    for (qint64 s = 0; s < sectors && !theApp.g_bStop; s += readSectors) {
        ReadWriteSectors(0x80, uint64_t(s), buffer.data(), uint32_t(buffer.size()));
        asked = std::min(s + readSectors, sectors);
        for (qint64 k = 0; k < readSectors && s + k < sectors; ++k) {
            const auto *got = reinterpret_cast<const uint8_t *>(buffer.constData()) + k * 512;
            BadSectorMedium::fill(uint64_t(s + k), expected);
            if (std::memcmp(got, expected, 512) == 0)
                delivered[size_t(s + k)] = true;
            else if (std::any_of(got, got + 512, [](uint8_t b) { return b != 0; }))
                QFAIL(qPrintable(QString("sector %1 holds what the medium does not").arg(s + k)));
        }
    }
    const uint64_t failing = medium->failing.load();
    const uint64_t reads = medium->reads.load();
    SourceReadSummary summary = SourceReadLog::Current();
    QVERIFY2(failing <= uint64_t(maxFailing), qPrintable(QString::number(failing)));
    uint64_t zeros = 0, skipped = 0;
    for (qint64 s = 0; s < sectors; ++s) {
        if (delivered[size_t(s)])
            continue;
        ++zeros;
        if (halt == Halt::None && !medium->isBad(uint64_t(s))) {
            ++skipped;
            // A readable sector given up on lies within a block of a bad one.
            bool near = false;
            for (qint64 d = -7; d <= 7 && !near; ++d)
                near = s + d >= 0 && s + d < sectors &&
                       (medium->isBad(uint64_t(s + d)) || medium->isFlaky(uint64_t(s + d)));
            QVERIFY2(near, qPrintable(QString("readable sector %1 skipped far from a bad one").arg(s)));
        }
    }
    if (halt == Halt::Stop) {
        theApp.g_bStop = 0;
        // No read after the stop, and no sector held unreadable that no read tried: what the log
        // holds unreadable are sectors that are bad. What is counted is those and every sector the
        // pass got back as zeros, also those the stop left unread.
        QCOMPARE(reads, uint64_t(haltAt));
        std::vector<bool> counted(size_t(sectors), false);
        for (qint64 s = 0; s < asked; ++s)
            counted[size_t(s)] = !delivered[size_t(s)];
        for (uint64_t at = 0; at < uint64_t(sectors);) {
            uint64_t from = 0, to = 0;
            if (!SourceReadLog::KnownUnreadable(SourceReadLog::Medium(0x80), at, uint64_t(sectors), from, to))
                break;
            for (uint64_t s = from; s < to; ++s) {
                QVERIFY2(medium->isBad(s), qPrintable(QString("sector %1 held unreadable untried").arg(s)));
                counted[size_t(s)] = true;
            }
            at = to;
        }
        QCOMPARE(summary.unreadableSectors, uint64_t(std::count(counted.begin(), counted.end(), true)));
        SourceReadLog::End();
        return;
    }
    if (halt == Halt::Gone) {
        // Each read after the medium went is one read, not one for each of its parts.
        QVERIFY2(reads <= uint64_t(haltAt) + uint64_t(sectors) / uint64_t(readSectors),
                 qPrintable(QString::number(reads)));
        QCOMPARE(summary.error, ENODEV);
        SourceReadLog::End();
        return;
    }
    for (const auto &[from, to] : bad)
        for (qint64 s = from; s < to; ++s)
            QVERIFY(!delivered[size_t(s)]);
    QVERIFY2(skipped <= uint64_t(maxSkipped), qPrintable(QString::number(skipped)));
    // Counted is what came back as zeros.
    QCOMPARE(summary.unreadableSectors, zeros);
    QCOMPARE(summary.nothingRead(), zeros == uint64_t(sectors));

    // The second pass reads nothing the first found unreadable, and gives what the first delivered.
    QByteArray small(8 * 512, '?');
    for (qint64 s = 0; s < sectors; s += 8) {
        ReadWriteSectors(0x80, uint64_t(s), small.data(), uint32_t(small.size()));
        for (qint64 k = 0; k < 8 && s + k < sectors; ++k) {
            if (!delivered[size_t(s + k)])
                continue;
            BadSectorMedium::fill(uint64_t(s + k), expected);
            QVERIFY2(std::memcmp(small.constData() + k * 512, expected, 512) == 0,
                     qPrintable(QString("sector %1 changed on the second read").arg(s + k)));
        }
    }
    summary = SourceReadLog::End();
    QCOMPARE(medium->failing.load() - failing, uint64_t(0));
    QCOMPARE(summary.unreadableSectors, zeros);
}

void TestSectorAccess::deliveredSectorsStayDelivered_data()
{
    QTest::addColumn<SectorList>("bad");
    QTest::addColumn<int>("early");   // the sector read alone first, and delivered
    QTest::addColumn<int>("first");   // the later read over it
    QTest::addColumn<int>("sectors");
    QTest::addColumn<bool>("handle"); // through a caller's handle

    // The later read's search would give the sector up without a read of its own: with the rest of
    // a block whose first sector is bad, inside an area whose middle is bad, or after it spent its
    // failing reads on the sectors before it.
    SectorList dense;
    for (int s = 3, step = 1; dense.size() < 100; s += step, step = step % 5 + 1)
        dense.append({s, s + 1});
    for (const bool handle : {false, true}) {
        const QString by = handle ? QStringLiteral(", through a caller's handle") : QString();
        QTest::newRow(qPrintable("the rest of a bad block" + by))
            << SectorList{{3768, 3769}} << 3771 << 3768 << 8 << handle;
        QTest::newRow(qPrintable("inside an area" + by))
            << SectorList{{100, 110}, {118, 130}, {140, 150}} << 112 << 96 << 104 << handle;
        QTest::newRow(qPrintable("after the failing reads are spent" + by))
            << dense << 1000 << 0 << 1024 << handle;
    }
}

// A sector a read delivered comes back with its bytes from every later read of the same scan, and
// is never counted, whatever the later read's search gives up on.
void TestSectorAccess::deliveredSectorsStayDelivered()
{
    QFETCH(SectorList, bad);
    QFETCH(int, early);
    QFETCH(int, first);
    QFETCH(int, sectors);
    QFETCH(bool, handle);
    auto medium = std::make_shared<BadSectorMedium>(4096, bad);
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(1, slot);
    DiskHandle caller(medium, 512);
    DiskHandle *through = handle ? &caller : nullptr;
    uint8_t expected[512];
    BadSectorMedium::fill(uint64_t(early), expected);

    SourceReadLog::Begin();
    QByteArray one(512, '?');
    QVERIFY(ReadWriteSectors(0x81, uint64_t(early), one.data(), 512, through));
    QVERIFY(std::memcmp(one.constData(), expected, 512) == 0);
    QByteArray later(sectors * 512, '?');
    ReadWriteSectors(0x81, uint64_t(first), later.data(), uint32_t(later.size()), through);
    const SourceReadSummary summary = SourceReadLog::End();
    QVERIFY(std::memcmp(later.constData() + (early - first) * 512, expected, 512) == 0);
    // What is counted is what came back as zeros (the early sector is not among them).
    uint64_t zeros = 0;
    for (int k = 0; k < sectors; ++k) {
        uint8_t sector[512];
        BadSectorMedium::fill(uint64_t(first + k), sector);
        zeros += std::memcmp(later.constData() + k * 512, sector, 512) != 0;
    }
    QCOMPARE(summary.unreadableSectors, zeros);
}

void TestSectorAccess::everySectorLeftZeroIsCounted_data()
{
    QTest::addColumn<int>("stopAt"); // the read of the medium a stop comes at; 0: none
    QTest::newRow("no stop") << 0;
    QTest::newRow("a stop early on") << 40;
    QTest::newRow("a stop later") << 400;
}

// Sectors whose failures come and go, read by several threads at once in reads of several sizes:
// a sector one read delivered and a later read could not read comes back as zeros there, and every
// sector that came back as zeros in any read is counted, also where another read delivered it, and
// also after a stop cut reads and their searches short.
void TestSectorAccess::everySectorLeftZeroIsCounted()
{
    QFETCH(int, stopAt);
    const uint64_t sectors = 8192;
    auto medium = std::make_shared<BadSectorMedium>(sectors, SectorList{});
    for (uint64_t s = 5; s < sectors; s += 37)
        medium->flaky.insert(s);
    medium->flakyFails = [](uint64_t, uint64_t reach) { return reach % 2 == 0; };
    if (stopAt != 0)
        medium->beforeRead = [stopAt](uint64_t read) {
            if (read == uint64_t(stopAt))
                theApp.g_bStop = 1;
        };
    const auto cleanup = qScopeGuard([] { theApp.g_bStop = 0; });
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(2, slot);

    std::mutex lock;
    std::set<uint64_t> zeroed;
    std::atomic<int> wrong{0};
    SourceReadLog::Begin();
    std::vector<std::thread> threads;
    for (const uint32_t readSectors : {256u, 64u, 8u, 1u}) {
        threads.emplace_back([&, readSectors] {
            std::vector<uint8_t> buffer(readSectors * 512);
            uint8_t expected[512];
            for (int pass = 0; pass < 2; ++pass) {
                for (uint64_t at = 0; at < sectors; at += readSectors) {
                    ReadWriteSectors(0x82, at, buffer.data(), uint32_t(buffer.size()));
                    for (uint64_t k = 0; k < readSectors; ++k) {
                        const uint8_t *got = buffer.data() + k * 512;
                        BadSectorMedium::fill(at + k, expected);
                        if (std::memcmp(got, expected, 512) == 0)
                            continue;
                        if (std::any_of(got, got + 512, [](uint8_t b) { return b != 0; }))
                            ++wrong;
                        const std::lock_guard<std::mutex> guard(lock);
                        zeroed.insert(at + k);
                    }
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    const SourceReadSummary summary = SourceReadLog::End();
    QCOMPARE(int(wrong), 0);
    QVERIFY(!zeroed.empty());
    QCOMPARE(summary.unreadableSectors, uint64_t(zeroed.size()));
}

// On a disk of 4096-byte sectors read in 512-byte units, what could not be read is counted in the
// disk's own sectors, as the disk's own tools count it.
void TestSectorAccess::countedInTheDisksOwnSectors()
{
    const SectorList bad{{800, 816}, {1003, 1005}, {3000, 3016}};
    auto medium = std::make_shared<BadSectorMedium>(8192, bad);
    medium->reported = 4096;
    DeviceSlot slot;
    slot.source = medium;
    DeviceTable::instance().setDisk(3, slot);
    QByteArray buffer(2048 * 512, '?');
    SourceReadLog::Begin();
    for (uint64_t at = 0; at < 8192; at += 2048)
        ReadWriteSectors(0x83, at, buffer.data(), uint32_t(buffer.size()));
    const SourceReadSummary summary = SourceReadLog::End();
    QCOMPARE(summary.unreadableSectors, uint64_t(2 + 1 + 2));
}

namespace {

// A reader of the search that fails every read and keeps what it is told.
class FailingReader : public BadSectorReader
{
public:
    uint32_t read(uint64_t first, uint32_t, uint8_t *, int &error) override
    {
        lowest = std::min(lowest, first);
        highest = std::max(highest, first);
        ++reads;
        error = EIO;
        return 0;
    }
    void undelivered(uint64_t first, uint64_t end, SourceReadLog::SectorFate) override
    {
        QVERIFY(first < end);
        told += end - first;
    }
    uint64_t lowest = UINT64_MAX, highest = 0, told = 0;
    int reads = 0;
};

} // namespace

// A failed read at the top of the sector numbers (a stored entry's start is a raw 64-bit number)
// is searched without a number wrapping; one whose sectors would run past them is not read.
void TestSectorAccess::searchAtTheTopOfTheSectorNumbers()
{
    std::vector<uint8_t> buffer(32 * 512, 0x55);
    for (const uint64_t first : {UINT64_MAX - 40, UINT64_MAX - 33}) {
        FailingReader reader;
        const FailedRead failed{first, buffer.data(), uint32_t(buffer.size()), 512, UINT64_MAX};
        QVERIFY(!ReadAroundBadSectors(reader, failed, first, true));
        QVERIFY(reader.lowest >= first);
        QVERIFY(reader.highest < UINT64_MAX);
        QVERIFY(reader.told >= 32);
    }
    for (const uint64_t first : {UINT64_MAX - 32, UINT64_MAX - 2}) {
        FailingReader reader;
        std::fill(buffer.begin(), buffer.end(), 0x55);
        const FailedRead failed{first, buffer.data(), uint32_t(buffer.size()), 512, UINT64_MAX};
        QVERIFY(!ReadAroundBadSectors(reader, failed, first, true));
        QCOMPARE(reader.reads, 0);
    }
}

void TestSectorAccess::concurrentReadsKeepTheirOffsets()
{
    const QString path = m_dir.filePath(QStringLiteral("threads.img"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(patterned(256, 0x77));
    }
    DeviceSlot slot;
    slot.path = path;
    DeviceTable::instance().setDisk(4, slot);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            uint8_t buffer[512];
            for (int i = 0; i < 2000; ++i) {
                const int sector = (i * 7 + t * 61) % 256;
                int got = -1;
                if (!ReadWriteSectors(0x84, uint64_t(sector), buffer, 512) ||
                    (std::memcpy(&got, buffer, sizeof got), got != sector))
                    ++wrong;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    QCOMPARE(int(wrong), 0);
}

// The drive byte of a source: the first byte of the detail record the entry holds, whichever of the
// two it is, for the drives; the I/O drive byte for volumes; 0 and image mode for the image kinds.
void TestSectorAccess::sourceDriveNumber_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail"); // "disk", "volume" or "none"
    QTest::addColumn<int>("drive");
    QTest::addColumn<bool>("imageMode");
    QTest::newRow("fixed disk") << int(FixedDisk) << "disk" << 0x81 << false;
    QTest::newRow("fixed disk holding a volume record") << int(FixedDisk) << "volume" << 5 << false;
    QTest::newRow("fixed disk without a record") << int(FixedDisk) << "none" << 0 << false;
    QTest::newRow("removable disk") << int(RemovableDisk) << "disk" << 0x81 << false;
    QTest::newRow("removable disk holding a volume record") << int(RemovableDisk) << "volume" << 5 << false;
    QTest::newRow("optical drive") << int(OpticalDrive) << "volume" << 5 << false;
    QTest::newRow("optical drive holding a disk record") << int(OpticalDrive) << "disk" << 0x81 << false;
    QTest::newRow("volume") << int(Volume) << "volume" << 0x22 << false;
    QTest::newRow("volume without a record") << int(Volume) << "disk" << 0 << false;
    for (int kind : {int(FixedDiskImage), int(VolumeImage), int(OpticalImage), int(ImageVolume),
                     int(RemovableDiskImage)})
        QTest::newRow(qPrintable(QStringLiteral("image kind %1").arg(kind))) << kind << "volume" << 0 << true;
    QTest::newRow("unknown kind") << 0x7F << "disk" << 0 << false;
}

void TestSectorAccess::sourceDriveNumber()
{
    QFETCH(int, kind);
    QFETCH(QString, detail);
    auto *entry = new DriveEntry{};
    entry->Kind = uint8_t(kind);
    if (detail == QLatin1String("disk")) {
        AttachDiskDetail(entry)->DriveNumber = 0x81;
    } else if (detail == QLatin1String("volume")) {
        VolumeDetail *volume = AttachVolumeDetail(entry);
        volume->Letter = 5;
        volume->IoDrive = 0x22;
    }
    const int drive = SourceDriveNumber(entry);
    FreeDriveEntry(entry);
    QTEST(drive, "drive");
    QTEST(bool(theApp.g_bImageMode), "imageMode");
    QCOMPARE(int(SourceDriveNumber(nullptr)), 0);
}

QTEST_GUILESS_MAIN(TestSectorAccess)
#include "tst_sectoraccess.moc"
