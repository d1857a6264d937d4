#include "platform/SectorSource.h"

#include "platform/DirectReadFile.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSectorSource::FileSectorSource(int fd, const QString &path, bool writable, bool block)
    : m_fd(fd)
    , m_path(path)
    , m_writable(writable)
    , m_block(block)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

bool FileSectorSource::isSameFile(const QString &path) const
{
    struct stat st
    {
    };
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return false;
    return st.st_dev == m_device && st.st_ino == m_inode;
}

FileSectorSource::~FileSectorSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<FileSectorSource> FileSectorSource::open(const QString &path, bool writable, int *error)
{
    if (error)
        *error = 0;
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return nullptr;
    }
    const QByteArray native = path.toLocal8Bit();
    int fd;
    do {
        fd = ::open(native.constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        // Folders, pipes and character devices are no media.
        if (error)
            *error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<FileSectorSource>(new FileSectorSource(fd, path, writable, S_ISBLK(st.st_mode)));
}

int64_t FileSectorSource::readAt(uint64_t offset, void *buffer, uint32_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX) - length)
        return -1;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // In 64 bits: an unsigned -1 would pass for four gigabytes read.
            return done > 0 ? int64_t(done) : -1;
        }
        if (n == 0)
            break; // end of the medium
        done += static_cast<uint32_t>(n);
    }
    return done;
}

int64_t FileSectorSource::readUncached(uint64_t offset, void *buffer, uint32_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX) - length)
        return -1;
    QMutexLocker locker(&m_uncachedLock);
    if (!m_uncachedOpened) {
        m_uncachedOpened = true;
        // The open file itself, not its path: the path may name another file by now.
        m_uncached = DirectReadFile::Open(QStringLiteral("/proc/self/fd/%1").arg(m_fd));
    }
    if (!m_uncached || !m_uncached->isDirect()) {
        locker.unlock();
        return readAt(offset, buffer, length);
    }
    // Direct reads take whole blocks into aligned memory: the blocks around the bytes asked for.
    const uint64_t block = m_uncached->blockSize();
    const uint64_t from = offset / block * block;
    const uint64_t to = (offset + length + block - 1) / block * block;
    if (to - from > UINT32_MAX)
        return -1;
    AlignedBuffer aligned(size_t(to - from));
    if (!aligned.data())
        return -1;
    errno = 0;
    const int64_t got = m_uncached->readAt(from, aligned.data(), uint32_t(to - from));
    // A short read tells its failure by errno, as readAt's do; the copy below leaves it alone.
    const int error = got < 0 ? (m_uncached->lastError() ? m_uncached->lastError() : EIO) : errno;
    if (got < 0) {
        errno = error;
        return -1;
    }
    const uint64_t lead = offset - from;
    const uint64_t n = uint64_t(got) > lead ? std::min<uint64_t>(uint64_t(got) - lead, length) : 0;
    std::memcpy(buffer, aligned.data() + lead, n);
    if (n == 0 && error != 0) {
        errno = error;
        return -1;
    }
    errno = error;
    return int64_t(n);
}

int64_t FileSectorSource::writeAt(uint64_t offset, const void *buffer, uint32_t length)
{
    if (!m_writable || offset > static_cast<uint64_t>(INT64_MAX) - length)
        return -1;
    const auto *in = static_cast<const uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(m_fd, in + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            return -1;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint64_t FileSectorSource::size() const
{
    if (m_block) {
        uint64_t bytes = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0)
            return bytes;
        return 0;
    }
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint32_t FileSectorSource::reportedSectorSize() const
{
    if (m_block) {
        int bytes = 0;
        if (::ioctl(m_fd, BLKSSZGET, &bytes) == 0 && bytes > 0)
            return static_cast<uint32_t>(bytes);
    }
    return 512;
}

MemorySectorSource::MemorySectorSource(QByteArray bytes, uint32_t reportedSectorSize, bool writable)
    : m_bytes(std::move(bytes))
    , m_reportedSectorSize(reportedSectorSize)
    , m_writable(writable)
{
}

int64_t MemorySectorSource::readAt(uint64_t offset, void *buffer, uint32_t length)
{
    QMutexLocker locker(&m_lock);
    // A failing medium fails as a disk does, with EIO: the lock may have left another errno behind.
    if (m_failing) {
        errno = EIO;
        return -1;
    }
    const uint64_t total = static_cast<uint64_t>(m_bytes.size());
    if (offset >= total)
        return 0;
    const uint64_t n = std::min<uint64_t>(length, total - offset);
    std::memcpy(buffer, m_bytes.constData() + offset, n);
    return static_cast<int64_t>(n);
}

int64_t MemorySectorSource::writeAt(uint64_t offset, const void *buffer, uint32_t length)
{
    QMutexLocker locker(&m_lock);
    const uint64_t total = static_cast<uint64_t>(m_bytes.size());
    // A medium does not grow: a write must lie wholly inside it.
    if (!m_writable || m_failing || offset > total || length > total - offset)
        return -1;
    std::memcpy(m_bytes.data() + offset, buffer, length);
    return length;
}

uint64_t MemorySectorSource::size() const
{
    QMutexLocker locker(&m_lock);
    return static_cast<uint64_t>(m_bytes.size());
}

QByteArray MemorySectorSource::bytes() const
{
    QMutexLocker locker(&m_lock);
    return m_bytes;
}

void MemorySectorSource::setFailing(bool failing)
{
    QMutexLocker locker(&m_lock);
    m_failing = failing;
}
