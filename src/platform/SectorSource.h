#pragma once

#include "platform/FailedSectors.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A readable medium addressed by byte offset: a device node, an image file or a buffer in memory.
// Reads never move a shared file position (pread), so one source serves every thread at once.
class SectorSource
{
public:
    virtual ~SectorSource() = default;

    // Reads up to `length` bytes at `offset`. Returns the bytes read: fewer at the end of the medium,
    // 0 at or past the end, -1 on an I/O error.
    virtual int64_t readAt(uint64_t offset, void *buffer, uint32_t length) = 0;
    // As readAt, but around any cache the system keeps of the medium, so that the read reaches just
    // the bytes asked for and reaches them once: through the page cache, a read over failing sectors
    // fails whole pages and sets off read-ahead over the sectors after them. The sector layer reads
    // a failed read again this way. Any offset and length.
    virtual int64_t readUncached(uint64_t offset, void *buffer, uint32_t length)
    {
        return readAt(offset, buffer, length);
    }
    // Writes `length` bytes at `offset`; -1 when the source is read-only or the write fails.
    virtual int64_t writeAt(uint64_t offset, const void *buffer, uint32_t length) = 0;
    // Length of the medium in bytes (0 when unknown).
    virtual uint64_t size() const = 0;
    // Bytes per sector the medium reports (block devices: BLKSSZGET; files and memory: 512).
    virtual uint32_t reportedSectorSize() const { return 512; }
    virtual bool isWritable() const { return false; }

    // Whether reads should go around the system's cache (readUncached): always for a medium that
    // asks for it (a block device), and for any medium once a read of it failed. Through the cache,
    // one read over failing sectors costs the medium a failing request for every page of the read
    // and of its read-ahead, each with the disk's own retries, and nothing can stop it.
    bool readsAroundCache() const
    {
        return m_failedRead.load(std::memory_order_relaxed) || aroundCacheAlways();
    }
    // A read of the medium failed: from now on it is read around the cache.
    void noteFailedRead() { m_failedRead.store(true, std::memory_order_relaxed); }
    bool hasFailedRead() const { return m_failedRead.load(std::memory_order_relaxed); }
    // The medium is read around the cache from its first read (a medium that stands for another
    // answers as that one does).
    virtual bool aroundCacheAlways() const { return false; }

    // Where the record of failed reads keeps what reads of this medium fail: a medium of its own,
    // unless it is a node or file that other opens reach too.
    virtual FailedSectors::Place failurePlace() const { return FailedSectors::PlaceOfObject(m_serial); }

private:
    std::atomic<bool> m_failedRead{false};
    const uint64_t m_serial = FailedSectors::NewObjectSerial();
};

// A device node or a regular file, opened O_RDONLY|O_CLOEXEC unless a writable handle is asked for.
class FileSectorSource : public SectorSource
{
public:
    ~FileSectorSource() override;
    FileSectorSource(const FileSectorSource &) = delete;
    FileSectorSource &operator=(const FileSectorSource &) = delete;

    // Null when the path does not open or names no file or block device; `error` then receives the
    // errno (EISDIR for a folder, ENODEV for a pipe, socket or character device).
    static std::shared_ptr<FileSectorSource> open(const QString &path, bool writable = false,
                                                  int *error = nullptr);

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override;
    // Through a second descriptor of the same file opened for direct reads (O_DIRECT), in whole
    // blocks of the medium; through this one where the file system refuses direct reads. Safe from
    // any thread, as readAt is.
    int64_t readUncached(uint64_t offset, void *buffer, uint32_t length) override;
    int64_t writeAt(uint64_t offset, const void *buffer, uint32_t length) override;
    uint64_t size() const override;
    uint32_t reportedSectorSize() const override;
    bool isWritable() const override { return m_writable; }
    bool isBlockDevice() const { return m_block; }
    // The open descriptor (valid while the source lives), for in-kernel copies out of an image file.
    int nativeHandle() const { return m_fd; }
    QString path() const { return m_path; }
    // True while `path` still names the file this source has open (not deleted or replaced).
    bool isSameFile(const QString &path) const;
    // The disk (a partition's at its place) or the file this source has open.
    FailedSectors::Place failurePlace() const override;

    // A block device is read around the cache from its first read: a scan reads it in large
    // requests that it reads once, so the cache gains it nothing, and a failing disk costs far less.
    bool aroundCacheAlways() const override { return m_block && directDescriptor() >= 0; }

private:
    FileSectorSource(int fd, const QString &path, bool writable, bool block);
    // The descriptor for direct reads, opened at the first call; -1 where direct reads are refused.
    int directDescriptor() const;

    int m_fd = -1;
    QString m_path;
    bool m_writable = false;
    bool m_block = false;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    mutable std::once_flag m_directOpened;
    mutable std::atomic<int> m_directFd{-1};
    std::atomic<bool> m_directRefused{false}; // the file system refused a direct read
    mutable uint32_t m_directBlock = 512;
    mutable std::once_flag m_placed;
    mutable FailedSectors::Place m_place;
};

// A medium held in memory: tests and fuzz entries put disk images here instead of on a disk.
class MemorySectorSource : public SectorSource
{
public:
    explicit MemorySectorSource(QByteArray bytes, uint32_t reportedSectorSize = 512, bool writable = false);

    int64_t readAt(uint64_t offset, void *buffer, uint32_t length) override;
    int64_t writeAt(uint64_t offset, const void *buffer, uint32_t length) override;
    uint64_t size() const override;
    uint32_t reportedSectorSize() const override { return m_reportedSectorSize; }
    bool isWritable() const override { return m_writable; }
    // Copy of the current bytes (tests check what a write did).
    QByteArray bytes() const;
    // Makes every read fail, as a failing disk would.
    void setFailing(bool failing);

private:
    mutable QMutex m_lock;
    QByteArray m_bytes;
    uint32_t m_reportedSectorSize;
    bool m_writable;
    bool m_failing = false;
};
