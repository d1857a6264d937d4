/*
 * Opens a path read-only around the page cache where the kernel allows it, notes what was opened
 * (block node or file, device and inode, logical block size) and reads it with pread at explicit
 * offsets. Open tries O_DIRECT first and, on EINVAL, opens through the cache; readAt can still
 * switch to cached reads later through fallBackToCache. size asks a block node for its byte length
 * and fstat for a file. AlignedBuffer hands out zeroed memory aligned to 4096 bytes, rounded up to
 * whole pages.
 */
#include "platform/DirectReadFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kAlignment = 4096;
}

DirectReadFile::~DirectReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<DirectReadFile> DirectReadFile::Open(const QString &path, int *error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    // Taken before the retry, so a descriptor opened without O_DIRECT reports isDirect() false.
    bool direct = fd >= 0;
    if (fd < 0 && errno == EINVAL)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    std::unique_ptr<DirectReadFile> file(new DirectReadFile);
    file->m_fd = fd;
    file->m_path = path;
    file->m_direct = direct;
    struct stat st
    {
    };
    // When fstat fails the fields keep their defaults: not a block node, device and inode 0.
    if (::fstat(fd, &st) == 0) {
        file->m_blockDevice = S_ISBLK(st.st_mode);
        // A block node is known by its own device number, with inode 0; a file by its file
        // system's device and its inode.
        file->m_device = file->m_blockDevice ? uint64_t(st.st_rdev) : uint64_t(st.st_dev);
        file->m_inode = file->m_blockDevice ? 0 : uint64_t(st.st_ino);
    }
    int logical = 0;
    // Only a power of two from 512 to 65536 is taken: 4096 is, 520 is not and leaves 512.
    if (file->m_blockDevice && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 65536 &&
        (logical & (logical - 1)) == 0)
        file->m_block = uint32_t(logical);
    // Cleared on success, so a caller reusing `error` never sees a stale errno.
    if (error)
        *error = 0;
    return file;
}

bool DirectReadFile::fallBackToCache()
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    // The direct descriptor is closed only once the cached one opened; on failure reading goes on
    // with the old one.
    if (fd < 0)
        return false;
    ::close(m_fd);
    m_fd = fd;
    m_direct = false;
    return true;
}

int64_t DirectReadFile::readAt(uint64_t offset, void *buffer, uint32_t length)
{
    uint8_t *at = static_cast<uint8_t *>(buffer);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, at + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Some file systems accept the open but refuse unaligned or direct reads later.
            if (errno == EINVAL && m_direct && done == 0 && fallBackToCache())
                continue;
            // Bytes already read are returned as a short read; -1 only when none were.
            m_error = errno;
            return done > 0 ? int64_t(done) : -1;
        }
        // 0 from pread means the end of the file or node.
        if (n == 0)
            break;
        // With 4096-byte blocks, asking 16384 and getting 8192 gives done 8192, a whole number of
        // blocks, so the loop stops and returns 8192.
        done += uint64_t(n);
        // A short direct read stops where the medium failed or ended: the caller reads on from there.
        if (m_direct && done < length && (done % m_block) == 0)
            break;
    }
    return int64_t(done);
}

uint64_t DirectReadFile::size() const
{
    if (m_blockDevice) {
        uint64_t bytes = 0;
        // A failing ioctl gives size 0.
        if (::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0)
            return bytes;
        return 0;
    }
    struct stat st
    {
    };
    return ::fstat(m_fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

AlignedBuffer::AlignedBuffer(size_t size)
{
    if (size == 0)
        return;
    // Asking 5000 bytes allocates 8192 and zeroes it all; size() still answers 5000. When
    // posix_memalign fails, data stays null and size 0.
    const size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    void *memory = nullptr;
    if (::posix_memalign(&memory, kAlignment, rounded) == 0) {
        m_data = static_cast<uint8_t *>(memory);
        m_size = size;
        std::memset(m_data, 0, rounded);
    }
}

AlignedBuffer::~AlignedBuffer()
{
    std::free(m_data);
}
