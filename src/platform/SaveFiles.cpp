#include "platform/SaveFiles.h"

#include <QFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Encoded(const QString &name)
{
    return QFile::encodeName(name);
}

timespec ToTimespec(const std::optional<QDateTime> &time)
{
    timespec t{};
    if (!time || !time->isValid()) {
        t.tv_nsec = UTIME_OMIT;
        return t;
    }
    const qint64 ms = time->toMSecsSinceEpoch();
    t.tv_sec = time_t(ms / 1000);
    t.tv_nsec = long((ms % 1000) * 1000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        t.tv_sec -= 1;
    }
    return t;
}

} // namespace

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FolderHandle FolderHandle::Open(const QString &path, int *error)
{
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (error)
        *error = fd < 0 ? errno : 0;
    return FolderHandle(fd);
}

FolderHandle FolderHandle::Child(const QString &name, int *error) const
{
    const QByteArray encoded = Encoded(name);
    if (m_fd < 0 || encoded.isEmpty() || encoded.contains('/') || encoded == "." || encoded == "..") {
        if (error)
            *error = EINVAL;
        return FolderHandle();
    }
    if (::mkdirat(m_fd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
        if (error)
            *error = errno;
        return FolderHandle();
    }
    const int fd = ::openat(m_fd, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (error)
        *error = fd < 0 ? errno : 0;
    return FolderHandle(fd);
}

OutputFile::~OutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int OutputFile::Create(const FolderHandle &folder, const QString &name)
{
    if (m_fd >= 0)
        return EBUSY;
    const QByteArray encoded = Encoded(name);
    if (!folder.isValid())
        return EBADF;
    if (encoded.isEmpty() || encoded.contains('/') || encoded == "." || encoded == "..")
        return EINVAL;
    const int fd = ::openat(folder.fd(), encoded.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_folderFd = folder.fd();
    m_name = name;
    m_error = 0;
    m_written = 0;
    m_device = m_inode = 0;
    return 0;
}

namespace {

// Writes all of `size` bytes through `write` (one write of some bytes at some offset from the
// start), again after an interrupted or short write; 0 or the error that stopped it.
template<typename Write> int WriteAll(const void *data, size_t size, Write write)
{
    const char *at = static_cast<const char *>(data);
    for (uint64_t done = 0; size > 0;) {
        const ssize_t n = write(at, size, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        at += n;
        size -= size_t(n);
        done += uint64_t(n);
    }
    return 0;
}

} // namespace

int WriteWhole(int fd, const void *data, size_t size, uint64_t *written)
{
    return WriteAll(data, size, [fd, written](const char *at, size_t n, uint64_t) {
        const ssize_t got = ::write(fd, at, n);
        if (got > 0 && written)
            *written += uint64_t(got);
        return got;
    });
}

int WriteWholeAt(int fd, const void *data, size_t size, uint64_t offset)
{
    return WriteAll(data, size, [fd, offset](const char *at, size_t n, uint64_t done) {
        return ::pwrite(fd, at, n, off_t(offset + done));
    });
}

bool OutputFile::Writable()
{
    if (m_fd < 0 && !m_error)
        m_error = EBADF;
    return m_error == 0;
}

bool OutputFile::Write(const void *data, size_t size)
{
    if (!Writable())
        return false;
    m_error = WriteWhole(m_fd, data, size, &m_written);
    return m_error == 0;
}

bool OutputFile::WriteAt(const void *data, size_t size, uint64_t offset)
{
    if (!Writable())
        return false;
    // Only inside what was written: the file's length is its copy's.
    if (offset > m_written || size > m_written - offset) {
        m_error = EINVAL;
        return false;
    }
    m_error = WriteWholeAt(m_fd, data, size, offset);
    return m_error == 0;
}

bool OutputFile::Suspend()
{
    if (m_fd < 0)
        return m_error == 0;
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0 && !m_error)
        m_error = errno;
    m_device = uint64_t(st.st_dev);
    m_inode = uint64_t(st.st_ino);
    return Close();
}

int OutputFile::Reopen()
{
    if (m_fd >= 0)
        return 0;
    if (m_error)
        return m_error;
    if (m_folderFd < 0 || m_name.isEmpty())
        return m_error = EBADF;
    const int fd = ::openat(m_folderFd, Encoded(m_name).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        // Nothing of that name is this file's any more.
        m_folderFd = -1;
        return m_error;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != m_device ||
        uint64_t(st.st_ino) != m_inode) {
        ::close(fd);
        m_folderFd = -1;
        return m_error = ESTALE;
    }
    m_fd = fd;
    return 0;
}

int64_t OutputFile::CopyFromFile(int fd, uint64_t offset, uint64_t size)
{
    if (m_fd < 0 || m_error || fd < 0)
        return -1;
    loff_t from = loff_t(offset);
    uint64_t copied = 0;
    while (copied < size) {
        const ssize_t n = ::copy_file_range(fd, &from, m_fd, nullptr, size_t(std::min<uint64_t>(size - copied, 1u << 30)), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (IsDestinationFatal(errno) || errno == EIO)
                m_error = errno;
            return copied > 0 ? int64_t(copied) : -1;
        }
        if (n == 0)
            break; // the source ends here
        copied += uint64_t(n);
        m_written += uint64_t(n);
    }
    return int64_t(copied);
}

bool OutputFile::Close()
{
    if (m_fd < 0)
        return m_error == 0;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !m_error)
        m_error = errno;
    return m_error == 0;
}

void OutputFile::Remove()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folderFd >= 0 && !m_name.isEmpty()) {
        // A suspended file is removed only while its name is still this file's.
        struct stat st
        {
        };
        const bool suspended = m_inode != 0;
        if (!suspended || (::fstatat(m_folderFd, Encoded(m_name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           uint64_t(st.st_dev) == m_device && uint64_t(st.st_ino) == m_inode))
            ::unlinkat(m_folderFd, Encoded(m_name).constData(), 0);
    }
    m_folderFd = -1;
}

bool SetFileTimesAt(const FolderHandle &folder, const QString &name, const std::optional<QDateTime> &access,
                    const std::optional<QDateTime> &write)
{
    if (!folder.isValid())
        return false;
    const timespec times[2] = {ToTimespec(access), ToTimespec(write)};
    if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT)
        return true;
    return ::utimensat(folder.fd(), Encoded(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

uint64_t FreeBytesAt(const QString &path)
{
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return 0;
    const qint64 available = info.bytesAvailable();
    return available > 0 ? uint64_t(available) : 0;
}

bool IsDestinationFatal(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}
