#pragma once

#include "platform/FailedSectors.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// A device node or file opened read-only around the page cache (O_DIRECT), so that every read
// reaches the medium and a failure is met at the blocks that failed rather than a whole cached
// page or read-ahead window. Where the file system refuses direct reads (older tmpfs, some FUSE
// file systems) it is read through the cache instead. Offsets, lengths and buffer addresses of a
// direct read must be multiples of blockSize(); AlignedBuffer gives such memory.
class DirectReadFile
{
public:
    ~DirectReadFile();
    DirectReadFile(const DirectReadFile &) = delete;
    DirectReadFile &operator=(const DirectReadFile &) = delete;

    // Null when the path does not open; `error` then holds the errno.
    static std::unique_ptr<DirectReadFile> Open(const QString &path, int *error = nullptr);

    // Reads up to `length` bytes at `offset`: the bytes read (fewer where the medium fails or ends,
    // 0 at or past its end), or -1 with lastError() set.
    int64_t readAt(uint64_t offset, void *buffer, uint32_t length);
    int lastError() const { return m_error; }

    // The logical block size: what a block node reports (BLKSSZGET), 512 for a file.
    uint32_t blockSize() const { return m_block; }
    bool isDirect() const { return m_direct; }
    bool isBlockDevice() const { return m_blockDevice; }
    uint64_t size() const;
    // Device and inode of what was opened (st_rdev stands for a block node), to tell whether a
    // destination is this very medium.
    uint64_t deviceId() const { return m_device; }
    uint64_t inode() const { return m_inode; }
    // Where the record of failed reads keeps what reads of it fail.
    FailedSectors::Place failurePlace() const { return FailedSectors::PlaceOfDescriptor(m_fd); }

private:
    DirectReadFile() = default;
    bool fallBackToCache();

    int m_fd = -1;
    QString m_path;
    uint32_t m_block = 512;
    bool m_direct = false;
    bool m_blockDevice = false;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    int m_error = 0;
};

// Memory aligned for direct reads (4096 bytes, enough for any logical block size met).
class AlignedBuffer
{
public:
    explicit AlignedBuffer(size_t size = 0);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t *m_data = nullptr;
    size_t m_size = 0;
};
