#include "platform/SectorSource.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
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

FailedSectors::Place FileSectorSource::failurePlace() const
{
    std::call_once(m_placed, [this] { m_place = FailedSectors::PlaceOfDescriptor(m_fd); });
    return m_place;
}

FileSectorSource::~FileSectorSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directFd >= 0)
        ::close(m_directFd);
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

int FileSectorSource::directDescriptor() const
{
    std::call_once(m_directOpened, [this] {
        // The open file itself, not its path: the path may name another file by now.
        const QByteArray self = QStringLiteral("/proc/self/fd/%1").arg(m_fd).toLocal8Bit();
        int fd;
        do {
            fd = ::open(self.constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return; // the file system refuses direct reads: they go through the cache
        int logical = 0;
        if (m_block && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 65536 &&
            (logical & (logical - 1)) == 0)
            m_directBlock = uint32_t(logical);
        m_directFd.store(fd);
    });
    return m_directFd.load(std::memory_order_relaxed);
}

namespace {

// Memory for direct reads: aligned for any logical block size met. Each thread keeps its own, so
// that the raw scan's readers read at once without a lock and without an allocation per read.
constexpr size_t kDirectAlignment = 4096;
constexpr uint32_t kDirectPiece = 1u << 20; // the largest direct read through the thread's memory

uint8_t *directMemory(size_t bytes)
{
    struct Memory
    {
        ~Memory() { std::free(data); }
        uint8_t *data = nullptr;
        size_t size = 0;
    };
    thread_local Memory memory;
    if (memory.size < bytes) {
        std::free(memory.data);
        memory.data = nullptr;
        memory.size = 0;
        void *p = nullptr;
        if (::posix_memalign(&p, kDirectAlignment, bytes) != 0)
            return nullptr;
        memory.data = static_cast<uint8_t *>(p);
        memory.size = bytes;
    }
    return memory.data;
}

// One pread, tried again when a signal broke it off.
ssize_t preadOnce(int fd, void *buffer, size_t length, uint64_t offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, length, off_t(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

int64_t FileSectorSource::readUncached(uint64_t offset, void *buffer, uint32_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX) - length)
        return -1;
    const int fd = m_directRefused.load(std::memory_order_relaxed) ? -1 : directDescriptor();
    if (fd < 0)
        return readAt(offset, buffer, length);
    const uint64_t block = m_directBlock;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        const uint32_t piece = std::min(length - done, kDirectPiece);
        // Direct reads take whole blocks into aligned memory: the blocks around the bytes asked for,
        // straight into the caller's memory when it is aligned itself.
        const uint64_t from = at / block * block;
        const uint64_t to = (at + piece + block - 1) / block * block;
        const uint64_t lead = at - from;
        const bool straight = lead == 0 && to - from == piece &&
                              reinterpret_cast<uintptr_t>(out + done) % kDirectAlignment == 0;
        uint8_t *memory = straight ? out + done : directMemory(size_t(to - from));
        if (!memory)
            return done > 0 ? int64_t(done) : -1;
        errno = 0;
        const ssize_t n = preadOnce(fd, memory, size_t(to - from), from);
        if (n < 0) {
            const int error = errno;
            // Some file systems accept the open but refuse direct reads, or some of them (a block
            // of their own larger than the medium's): this piece, what follows and later reads go
            // through the cache. A refusal is no failing medium.
            if (error == EINVAL) {
                m_directRefused.store(true);
                errno = 0;
                const int64_t rest = readAt(at, out + done, length - done);
                if (rest < 0)
                    return done > 0 ? int64_t(done) : -1;
                return int64_t(done) + rest;
            }
            errno = error;
            return done > 0 ? int64_t(done) : -1;
        }
        const uint64_t usable = uint64_t(n) > lead ? std::min<uint64_t>(uint64_t(n) - lead, piece) : 0;
        if (!straight)
            std::memcpy(out + done, memory + lead, size_t(usable));
        done += uint32_t(usable);
        if (usable < piece) {
            // Short: the medium ended, or failed after the bytes that came. The caller tells the two
            // apart by the medium's size; no read is spent on it.
            errno = 0;
            break;
        }
    }
    return done;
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
