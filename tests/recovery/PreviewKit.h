#pragma once

// Helpers of the preview tests: a medium in the device table that counts its reads and fails
// chosen sectors, a FAT-like volume on it behind the savers' cluster interface, a folder and
// counter of their own for the copies, and small pictures of one colour.

#include "media/DosDir.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSource.h"
#include "recovery/CopyEngine.h"
#include "recovery/PreviewCopy.h"
#include "recovery/SaveSources.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// A medium in memory that records the length of every read and the span all reads asked for,
// fails those touching `failing` sectors (of `unit` bytes), counting them, and counts those reaching
// past its end.
class CountingMedium : public SectorSource
{
public:
    explicit CountingMedium(qsizetype bytes, uint32_t unit = 512)
        : m_bytes(bytes, '\0')
        , m_unit(unit)
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        if (gate)
            gate();
        QMutexLocker locker(&m_lock);
        reads.push_back(length);
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset + length);
        if (offset + length > uint64_t(m_bytes.size()))
            ++readsPastEnd;
        for (uint64_t s = offset / m_unit; s * m_unit < offset + length; ++s)
            if (failing.contains(s)) {
                ++failed;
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
    uint32_t reportedSectorSize() const override { return m_unit; }
    bool aroundCacheAlways() const override { return aroundCache; }

    void put(uint64_t offset, const QByteArray &data)
    {
        m_bytes.replace(qsizetype(offset), data.size(), data);
    }
    QByteArray bytes(uint64_t offset, qsizetype length) const
    {
        return m_bytes.mid(qsizetype(offset), length);
    }
    std::vector<uint32_t> takeReads()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(reads, {});
    }

    QSet<uint64_t> failing;
    std::vector<uint32_t> reads;
    int failed = 0;           // reads that failed
    bool aroundCache = false; // read around the cache from its first read, as a block device
    int readsPastEnd = 0;
    uint64_t lowest = UINT64_MAX; // the first byte any read asked for
    uint64_t highest = 0;         // one past the last byte any read asked for
    std::function<void()> gate; // runs before every read (a test may hold a copy there)

private:
    QByteArray m_bytes;
    uint32_t m_unit;
    QMutex m_lock;
};

// The medium as volume `code` of the device table (optical media address 2048-byte sectors).
struct TableMedium
{
    std::shared_ptr<CountingMedium> medium;
    uint8_t drive;
    TableMedium(qsizetype bytes, uint8_t code = 20, uint32_t unit = 512)
        : medium(std::make_shared<CountingMedium>(bytes, unit))
        , drive(code)
    {
        DeviceSlot slot;
        slot.source = medium;
        slot.unit = unit;
        slot.media = unit == 2048 ? MediaKind::Optical : MediaKind::Fixed;
        DeviceTable::instance().setVolume(drive, slot);
    }
    ~TableMedium() { DeviceTable::instance().removeVolume(drive); }
    TableMedium(const TableMedium &) = delete;
    TableMedium &operator=(const TableMedium &) = delete;
};

// A FAT-like volume of 1 KiB clusters on a table medium: cluster 2 starts at sector `first`.
class PreviewVolume : public ClusterSaveSource
{
public:
    PreviewVolume(uint8_t drive, uint64_t first = 64)
        : m_drive(drive)
        , m_first(first)
    {
    }
    bool NoBoot() const override { return noBoot; }
    uint32_t SectorsPerCluster() const override { return 2; }
    uint32_t SectorBytes() const override { return 512; }
    uint8_t FatState() const override { return fatState; }
    uint8_t FatKind() const override { return FatKindCode::Fat32; }
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) override
    {
        QMutexLocker locker(&m_lock);
        listsAsked.append(contiguous);
        if (!contiguous && chains.contains(first))
            return ClusterRunList(chains.value(first));
        ClusterRunList runs;
        const uint64_t unitBytes = noBoot ? 512 : 1024;
        runs.append(first, std::max<uint64_t>(1, size / unitBytes + (size % unitBytes != 0)));
        return runs;
    }
    uint64_t ClusterSector(uint64_t cluster) const override
    {
        return noBoot ? cluster : m_first + (cluster - 2) * 2;
    }
    bool ReadSectors(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectors(m_drive, sector, buffer, sectors, 512);
    }
    // One read, as the scanners' sources make it.
    uint32_t ReadDelivered(uint64_t sector, void *buffer, uint32_t sectors) override
    {
        return ReadDriveSectorsDelivered(m_drive, sector, buffer, sectors, 512);
    }
    uint64_t SectorEnd() const override { return DriveSectorEnd(m_drive); }

    bool noBoot = false;
    uint8_t fatState = 0;
    QHash<uint64_t, std::vector<uint64_t>> chains;
    QList<bool> listsAsked; // the contiguous flag of every list asked for

private:
    uint8_t m_drive;
    uint64_t m_first;
    QMutex m_lock;
};

// A folder and a counter of one test, and a context that copies into them from `drive`.
struct CopyFolder
{
    QTemporaryDir dir;
    std::atomic<uint32_t> counter{0};
    PreviewContext context(uint8_t drive, uint32_t unit = 512)
    {
        PreviewContext c;
        c.drive = drive;
        c.unitBytes = unit;
        c.folder = dir.path();
        c.counter = &counter;
        return c;
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }
};

// A picture of one colour, encoded as `format` ("PNG", "JPEG", "BMP", "GIF", "TIFF").
inline QByteArray SolidPicture(const QColor &colour, QSize size = QSize(40, 30), const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

inline QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that differ at every position.
inline QByteArray Noise(qsizetype size, uint32_t seed)
{
    QByteArray b(size, '\0');
    uint32_t state = seed * 2654435761u + 7;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        b[i] = char(state >> 24);
    }
    return b;
}
