/*
 * Keeps a single table of disk and volume slots, keyed by drive numbers (0x80 and above for
 * physical disks, below that for volume letters), with one mutex guarding every member. Sources
 * opened from slot paths, and the disk image, are cached through weak references and shared until
 * no caller holds them. While a KeepOpen object lives they are also held strongly, and the last
 * KeepOpen to end releases them.
 */
#include "platform/DeviceTable.h"

#include <QMutexLocker>

#include <cerrno>
#include <vector>

// Created on first use and shared by every caller.
DeviceTable &DeviceTable::instance()
{
    static DeviceTable table;
    return table;
}

// 0x80 gives disk 0 and 0x81 gives disk 1; a drive below 0x80 or past kMaxDisks gives -1.
int DeviceTable::diskIndex(uint8_t drive)
{
    if (drive < 0x80)
        return -1;
    const int n = drive - 0x80;
    return n < kMaxDisks ? n : -1;
}

int DeviceTable::volumeCode(uint8_t drive)
{
    return drive < kMaxVolumes ? drive : -1;
}

// Example: 0x81 gives \\.\PHYSICALDRIVE1 and 2 gives \\.\C:.
QString DeviceTable::windowsName(uint8_t drive)
{
    if (drive >= 0x80)
        return QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(drive - 0x80);
    return QStringLiteral("\\\\.\\%1:").arg(QChar(char16_t(u'A' + drive)));
}

void DeviceTable::setDisk(int index, const DeviceSlot &slot)
{
    if (index < 0 || index >= kMaxDisks)
        return;
    QMutexLocker locker(&m_lock);
    // A fresh Entry also drops the old weak and kept references, so the next openSource opens the
    // new path.
    m_disks[index] = Entry{slot, {}, nullptr};
}

void DeviceTable::setVolume(int code, const DeviceSlot &slot)
{
    if (code < 0 || code >= kMaxVolumes)
        return;
    QMutexLocker locker(&m_lock);
    m_volumes[code] = Entry{slot, {}, nullptr};
}

void DeviceTable::removeDisk(int index)
{
    // An unset slot reads back as nullopt from disk().
    setDisk(index, DeviceSlot{});
}

void DeviceTable::removeVolume(int code)
{
    setVolume(code, DeviceSlot{});
}

void DeviceTable::clearDisks()
{
    QMutexLocker locker(&m_lock);
    m_disks.fill(Entry{});
}

void DeviceTable::clearVolumes()
{
    QMutexLocker locker(&m_lock);
    m_volumes.fill(Entry{});
}

void DeviceTable::clear()
{
    QMutexLocker locker(&m_lock);
    m_disks.fill(Entry{});
    m_volumes.fill(Entry{});
    m_imageOverride.reset();
    m_image.reset();
    m_keptImage.reset();
    m_imagePath.clear();
}

std::optional<DeviceSlot> DeviceTable::disk(int index) const
{
    if (index < 0 || index >= kMaxDisks)
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    if (!m_disks[index].slot.isSet())
        return std::nullopt;
    // Returned as a copy made under the lock.
    return m_disks[index].slot;
}

std::optional<DeviceSlot> DeviceTable::volume(int code) const
{
    if (code < 0 || code >= kMaxVolumes)
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    if (!m_volumes[code].slot.isSet())
        return std::nullopt;
    return m_volumes[code].slot;
}

std::optional<DeviceSlot> DeviceTable::slot(uint8_t drive) const
{
    if (drive >= 0x80)
        return disk(diskIndex(drive));
    return volume(volumeCode(drive));
}

DeviceTable::Entry *DeviceTable::entryFor(uint8_t drive)
{
    // The caller holds m_lock; the result points into the arrays and is null for a drive in
    // neither range.
    if (const int n = diskIndex(drive); n >= 0)
        return &m_disks[n];
    if (const int c = volumeCode(drive); c >= 0)
        return &m_volumes[c];
    return nullptr;
}

std::shared_ptr<SectorSource> DeviceTable::openSource(uint8_t drive, int *error)
{
    if (error)
        *error = 0;
    QMutexLocker locker(&m_lock);
    Entry *entry = entryFor(drive);
    // An empty slot yields ENODEV; a slot's recorded open error is passed on as is.
    if (!entry || !entry->slot.isSet()) {
        if (error)
            *error = ENODEV;
        return nullptr;
    }
    if (entry->slot.openError) {
        if (error)
            *error = entry->slot.openError;
        return nullptr;
    }
    // A slot given its own source returns it without using the weak cache.
    if (entry->slot.source)
        return entry->slot.source;
    // The weak reference reuses a file still held by some caller; once every holder drops it, the
    // file closes.
    std::shared_ptr<SectorSource> source = entry->opened.lock();
    if (!source) {
        // Read-only; a failure is tried again at the next read.
        source = FileSectorSource::open(entry->slot.path, false, error);
        entry->opened = source;
    }
    // While any KeepOpen lives, a strong reference keeps the source open between reads.
    if (m_keepOpen > 0)
        entry->kept = source;
    return source;
}

DeviceTable::KeepOpen::KeepOpen()
{
    DeviceTable &table = instance();
    QMutexLocker locker(&table.m_lock);
    // The count tracks nesting, so sources are released only when the outermost KeepOpen ends.
    ++table.m_keepOpen;
}

DeviceTable::KeepOpen::~KeepOpen()
{
    DeviceTable &table = instance();
    std::vector<std::shared_ptr<SectorSource>> closing; // closed after the lock is given back
    QMutexLocker locker(&table.m_lock);
    if (--table.m_keepOpen == 0)
        closing = table.takeKept();
    locker.unlock();
}

std::vector<std::shared_ptr<SectorSource>> DeviceTable::takeKept()
{
    // The caller holds m_lock; moving the references out leaves only the weak ones in the entries.
    std::vector<std::shared_ptr<SectorSource>> kept;
    for (Entry &entry : m_disks)
        if (entry.kept)
            kept.push_back(std::move(entry.kept));
    for (Entry &entry : m_volumes)
        if (entry.kept)
            kept.push_back(std::move(entry.kept));
    if (m_keptImage)
        kept.push_back(std::move(m_keptImage));
    return kept;
}

void DeviceTable::setImageOverride(std::shared_ptr<SectorSource> source)
{
    QMutexLocker locker(&m_lock);
    m_imageOverride = std::move(source);
}

std::shared_ptr<SectorSource> DeviceTable::imageOverride() const
{
    QMutexLocker locker(&m_lock);
    return m_imageOverride;
}

std::shared_ptr<SectorSource> DeviceTable::openImage(const QString &path, int *error)
{
    if (error)
        *error = 0;
    QMutexLocker locker(&m_lock);
    // An override is returned for every path, an empty one included.
    if (m_imageOverride)
        return m_imageOverride;
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return nullptr;
    }
    // One stat per read keeps a deleted or replaced image from being served from the old file.
    std::shared_ptr<FileSectorSource> image = m_image.lock();
    // The image is reopened when nothing still holds it, the path has changed or the file on disk
    // is no longer the one that is open.
    if (!image || m_imagePath != path || !image->isSameFile(path)) {
        image = FileSectorSource::open(path, false, error);
        m_image = image;
        // The path is remembered only after an open that succeeded.
        m_imagePath = image ? path : QString();
    }
    if (m_keepOpen > 0)
        m_keptImage = image;
    return image;
}
