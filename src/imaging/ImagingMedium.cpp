/*
 * Opens the read-only medium behind a drive byte. ForDrive looks the drive up in the device table
 * and returns one of two adapters: one over an in-memory SectorSource, one over a device node or
 * file opened by path.
 */
#include "imaging/ImagingMedium.h"

#include "platform/DeviceTable.h"
#include "platform/DirectReadFile.h"

#include <cerrno>

namespace {

// m_path is public so that ForDrive can set it after construction.
class DeviceMedium : public ImagingMedium
{
public:
    explicit DeviceMedium(std::unique_ptr<DirectReadFile> file)
        : m_file(std::move(file))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        return m_file->readAt(offset, buffer, length);
    }
    uint32_t blockSize() const override { return m_file->blockSize(); }
    int lastError() const override { return m_file->lastError(); }
    uint64_t size() const override { return m_file->size(); }
    bool readsAroundCache() const override { return m_file->isDirect(); }
    QString path() const override { return m_path; }
    uint64_t deviceId() const override { return m_file->deviceId(); }
    uint64_t inode() const override { return m_file->inode(); }
    bool isBlockDevice() const override { return m_file->isBlockDevice(); }
    FailedSectors::Place failurePlace() const override { return m_file->failurePlace(); }

    QString m_path;

private:
    std::unique_ptr<DirectReadFile> m_file;
};

// Keeps the base defaults, so it names no path and counts as reading just the blocks asked for.
class SourceMedium : public ImagingMedium
{
public:
    explicit SourceMedium(std::shared_ptr<SectorSource> source)
        : m_source(std::move(source))
    {
    }
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override
    {
        // Cleared first so that a failure leaving errno at 0 is still recorded, as EIO; a later
        // successful read leaves m_error as it was.
        errno = 0;
        const int64_t got = m_source->readAt(offset, buffer, length);
        if (got < 0)
            m_error = errno ? errno : EIO;
        return got;
    }
    int lastError() const override { return m_error; }
    uint64_t size() const override { return m_source->size(); }
    uint32_t blockSize() const override
    {
        const uint32_t size = m_source->reportedSectorSize();
        // Only powers of two from 512 to 65536 are kept: 4096 stays 4096, while 520 or 0 falls
        // back to 512.
        return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? size : 512;
    }
    FailedSectors::Place failurePlace() const override { return m_source->failurePlace(); }

private:
    std::shared_ptr<SectorSource> m_source;
    int m_error = 0;
};

} // namespace

std::unique_ptr<ImagingMedium> ImagingMedium::ForDrive(uint8_t drive, int *error)
{
    // The checks run in order: an unset slot gives ENODEV, a recorded open failure gives its
    // errno, and an in-memory source wins over the path.
    const std::optional<DeviceSlot> slot = DeviceTable::instance().slot(drive);
    if (!slot || !slot->isSet()) {
        if (error)
            *error = ENODEV;
        return nullptr;
    }
    if (slot->openError) {
        if (error)
            *error = slot->openError;
        return nullptr;
    }
    if (slot->source) {
        if (error)
            *error = 0;
        return std::make_unique<SourceMedium>(slot->source);
    }
    auto file = DirectReadFile::Open(slot->path, error);
    if (!file)
        return nullptr;
    auto medium = std::make_unique<DeviceMedium>(std::move(file));
    medium->m_path = slot->path;
    return medium;
}
