#pragma once

#include "platform/SectorSource.h"

#include <QMutex>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What kind of medium a drive byte names; the drive list and the disk detection read it.
enum class MediaKind : uint8_t
{
    Fixed,
    Removable,
    Optical,
};

// One medium of the table: a Linux node or image file by path, or an in-memory medium.
struct DeviceSlot
{
    QString path;                         // "/dev/sdb", "/dev/sdb1", "/dev/sr0" or an image file
    std::shared_ptr<SectorSource> source; // used instead of the path when set (tests)
    MediaKind media = MediaKind::Fixed;
    uint32_t unit = 512;             // bytes per sector number: 512, or 2048 for optical drives
    uint32_t reportedSectorSize = 0; // what a geometry query answers; 0 asks the medium itself
    // When set, opening the node fails with this errno. Root opens any file, so tests stand in
    // a node the user may not read (EACCES) this way.
    int openError = 0;

    bool isSet() const { return source != nullptr || !path.isEmpty(); }
};

// Maps drive bytes to media. 0x80 + n is physical disk n (0..23); a smaller value is the volume
// with the letter 'A' + value (0..25). The drive list fills it from /sys; tests fill it with image
// files or memory. Thread-safe: reads from workers, refills from the GUI thread.
class DeviceTable
{
public:
    static constexpr int kMaxDisks = 24;
    static constexpr int kMaxVolumes = 26;

    static DeviceTable &instance();

    void setDisk(int index, const DeviceSlot &slot);
    void setVolume(int code, const DeviceSlot &slot);
    void removeDisk(int index);
    void removeVolume(int code);
    void clearDisks();
    void clearVolumes();
    void clear(); // disks, volumes and the image override

    std::optional<DeviceSlot> disk(int index) const;
    std::optional<DeviceSlot> volume(int code) const;
    std::optional<DeviceSlot> slot(uint8_t drive) const;

    // The read-only source of a drive byte, shared by everyone who reads it at the same time (pread
    // keeps no file position). The node stays open only while a caller holds the source or a
    // KeepOpen lives: a descriptor left open would keep a detached loop device or an unplugged
    // card from going away. Null when the drive byte names nothing (`error` receives ENODEV) or its
    // node does not open (`error` receives the errno of the open).
    std::shared_ptr<SectorSource> openSource(uint8_t drive, int *error = nullptr);

    // While one lives (a scan, a save, a preview: thousands of reads one after the other), every
    // medium and image opened stays open between reads; when the last one ends, what no caller
    // holds is closed.
    class KeepOpen
    {
    public:
        KeepOpen();
        ~KeepOpen();
        KeepOpen(const KeepOpen &) = delete;
        KeepOpen &operator=(const KeepOpen &) = delete;
    };

    // Image mode normally reads the file at the path the program selected; tests may serve it
    // from memory instead.
    void setImageOverride(std::shared_ptr<SectorSource> source);
    std::shared_ptr<SectorSource> imageOverride() const;
    // The read-only source of an image file, shared and closed as openSource's are; `error`
    // receives the errno when it does not open.
    std::shared_ptr<SectorSource> openImage(const QString &path, int *error = nullptr);

    // The Windows device name of a drive byte ("\\.\PHYSICALDRIVE2", "\\.\D:"), for logs and keys.
    static QString windowsName(uint8_t drive);
    // Index into the disk (0x80 + n) or volume ('A' + value) array; -1 outside both.
    static int diskIndex(uint8_t drive);
    static int volumeCode(uint8_t drive);

private:
    DeviceTable() = default;
    struct Entry
    {
        DeviceSlot slot;
        std::weak_ptr<SectorSource> opened; // alive while someone reads it
        std::shared_ptr<SectorSource> kept; // held while a KeepOpen lives
    };
    Entry *entryFor(uint8_t drive);
    // Gives up what the KeepOpen objects kept (under the lock), for the caller to close after it.
    std::vector<std::shared_ptr<SectorSource>> takeKept();

    mutable QMutex m_lock;
    std::array<Entry, kMaxDisks> m_disks;
    std::array<Entry, kMaxVolumes> m_volumes;
    std::shared_ptr<SectorSource> m_imageOverride;
    QString m_imagePath;
    std::weak_ptr<FileSectorSource> m_image;
    std::shared_ptr<FileSectorSource> m_keptImage;
    int m_keepOpen = 0;
};
