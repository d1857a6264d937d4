#include "platform/SaveFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_folderFd = folder.fd();
    m_name = name;
    m_error = 0;
    m_written = 0;
    m_later = false;
    m_device = m_inode = 0;
    return 0;
}

namespace {

bool IsComponent(const QByteArray &encoded)
{
    return !encoded.isEmpty() && !encoded.contains('/') && encoded != "." && encoded != "..";
}

bool AllZero(const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

// Writes `bytes` zero bytes at the file position.
int WriteZeros(int fd, uint64_t bytes)
{
    static const char zeros[1 << 16] = {};
    while (bytes > 0) {
        const size_t n = size_t(std::min<uint64_t>(bytes, sizeof zeros));
        if (const int error = WriteWhole(fd, zeros, n))
            return error;
        bytes -= n;
    }
    return 0;
}

// The unfinished name of a file being made under `name`: its name (cut to leave room), then
// ".unfinished-" and letters no one can guess.
QString UnfinishedName(const QString &name)
{
    QString base = name;
    while (QFile::encodeName(base).size() > 200) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 8; ++i)
        random += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return base + QStringLiteral(".unfinished-") + random;
}

} // namespace

int OutputFile::CreateLater(const FolderHandle &folder, Names names, std::function<bool(const QString &)> taken)
{
    if (m_fd >= 0 || m_later)
        return EBUSY;
    if (!folder.isValid())
        return EBADF;
    m_folderFd = folder.fd();
    m_names = std::move(names);
    m_taken = std::move(taken);
    m_error = 0;
    m_written = 0;
    m_device = m_inode = 0;
    // The first name free now: nothing there, and not kept for another file still to be made.
    int last = 0;
    for (int i = 0;; ++i) {
        const QString name = m_names(i, last);
        if (name.isEmpty())
            break;
        const QByteArray encoded = QFile::encodeName(name);
        struct stat st
        {
        };
        if (!IsComponent(encoded))
            last = EINVAL;
        else if (::fstatat(m_folderFd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || (m_taken && m_taken(name)))
            last = EEXIST;
        else if (errno != ENOENT)
            last = errno;
        else {
            m_name = name;
            m_nameIndex = i;
            m_later = true;
            return 0;
        }
        if (IsDestinationFatal(last))
            break;
    }
    m_folderFd = -1;
    return last ? last : EEXIST;
}

int OutputFile::CreateNamed()
{
    int last = 0;
    for (int i = m_nameIndex;; ++i) {
        const QString name = i == m_nameIndex ? m_name : m_names(i, last);
        if (name.isEmpty())
            break;
        const QByteArray encoded = QFile::encodeName(name);
        if (!IsComponent(encoded) || (i != m_nameIndex && m_taken && m_taken(name))) {
            last = IsComponent(encoded) ? EEXIST : EINVAL;
            continue;
        }
        const int fd = ::openat(m_folderFd, encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0666);
        if (fd >= 0) {
            m_name = name;
            m_nameIndex = i;
            return fd;
        }
        last = errno;
        if (IsDestinationFatal(last))
            break;
    }
    m_error = last ? last : EEXIST;
    return -1;
}

bool OutputFile::MakeWith(const void *data, size_t size, uint64_t offset)
{
    if (m_error)
        return false;
    if (m_written == 0 && size == 0) {
        // An empty file: nothing to wait for.
        const int fd = CreateNamed();
        if (fd < 0)
            return false;
        m_fd = fd;
        m_later = false;
        return true;
    }
    // Zeros come first: the file is written under an unfinished name until it holds its first
    // other bytes, then takes its own name (first made empty, so nothing else is ever replaced).
    QString unfinished;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        unfinished = UnfinishedName(m_name);
        fd = ::openat(m_folderFd, QFile::encodeName(unfinished).constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    const QByteArray unfinishedEncoded = QFile::encodeName(unfinished);
    const uint64_t end = std::max<uint64_t>(m_written, offset + size);
    int error = WriteZeros(fd, offset);
    if (!error && size)
        error = WriteWhole(fd, data, size);
    if (!error)
        error = WriteZeros(fd, end - offset - size);
    int named = -1;
    if (!error) {
        named = CreateNamed();
        if (named < 0)
            error = m_error;
    }
    if (!error && ::renameat(m_folderFd, unfinishedEncoded.constData(), m_folderFd,
                             QFile::encodeName(m_name).constData()) != 0) {
        error = errno;
        ::unlinkat(m_folderFd, QFile::encodeName(m_name).constData(), 0);
    }
    if (named >= 0)
        ::close(named);
    if (error) {
        ::close(fd);
        ::unlinkat(m_folderFd, unfinishedEncoded.constData(), 0);
        m_error = error;
        return false;
    }
    m_fd = fd;
    m_later = false;
    return true;
}

bool OutputFile::Make()
{
    if (!m_later)
        return m_error == 0 && m_fd >= 0;
    return MakeWith(nullptr, 0, m_written);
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
    if (m_later && !m_error) {
        if (AllZero(data, size)) {
            m_written += size;
            return true;
        }
        if (m_written != 0) {
            if (!MakeWith(data, size, m_written))
                return false;
            m_written += size;
            return true;
        }
        // Its first bytes are others than zeros: made under its name at once, and written below.
        const int fd = CreateNamed();
        if (fd < 0)
            return false;
        m_fd = fd;
        m_later = false;
    }
    if (!Writable())
        return false;
    m_error = WriteWhole(m_fd, data, size, &m_written);
    return m_error == 0;
}

bool OutputFile::WriteAt(const void *data, size_t size, uint64_t offset)
{
    // Only inside what was written: the file's length is its copy's.
    if (!m_error && (offset > m_written || size > m_written - offset)) {
        m_error = EINVAL;
        return false;
    }
    if (m_later && !m_error)
        return AllZero(data, size) || MakeWith(data, size, offset);
    if (!Writable())
        return false;
    m_error = WriteWholeAt(m_fd, data, size, offset);
    return m_error == 0;
}

namespace {

// A digest of the first `size` bytes of the file `fd`; empty, with errno, where they could not all
// be read (a file cut meanwhile reads short: EIO).
QByteArray ContentDigest(int fd, int64_t size)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::vector<char> buffer(size_t(1) << 20);
    for (int64_t at = 0; at < size;) {
        const size_t want = size_t(std::min<int64_t>(size - at, int64_t(buffer.size())));
        const ssize_t n = ::pread(fd, buffer.data(), want, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return {};
        }
        hash.addData(QByteArrayView(buffer.data(), n));
        at += n;
    }
    return hash.result();
}

} // namespace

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
    m_size = int64_t(st.st_size);
    // What it holds, for Reopen to tell a change by: its times cannot where the file system keeps
    // them to the second or coarser (FAT), and a write in place leaves inode and size as they were.
    m_digest = ContentDigest(m_fd, m_size);
    if (m_digest.isEmpty() && !m_error)
        m_error = errno;
    return Close();
}

int OutputFile::Reopen()
{
    if (m_fd >= 0 || m_later)
        return m_error;
    if (m_error)
        return m_error;
    if (m_folderFd < 0 || m_name.isEmpty())
        return m_error = EBADF;
    const int fd = ::openat(m_folderFd, Encoded(m_name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno == ELOOP ? ESTALE : errno;
        // Nothing of that name is this file's any more.
        if (m_error == ENOENT || m_error == ESTALE)
            m_folderFd = -1;
        return m_error;
    }
    // The file as it was left: the same one, neither cut nor grown since, and holding the bytes it
    // held.
    struct stat st
    {
    };
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_dev) == m_device &&
                uint64_t(st.st_ino) == m_inode && int64_t(st.st_size) == m_size;
    if (same) {
        const QByteArray digest = ContentDigest(fd, m_size);
        if (digest.isEmpty() && errno != EIO) {
            // It could not be read back: what it holds cannot be told.
            m_error = errno;
            ::close(fd);
            return m_error;
        }
        same = digest == m_digest;
    }
    if (!same) {
        ::close(fd);
        m_folderFd = -1;
        return m_error = ESTALE;
    }
    m_fd = fd;
    return 0;
}

int64_t OutputFile::CopyFromFile(int fd, uint64_t offset, uint64_t size)
{
    if (m_later && !m_error && m_written == 0 && fd >= 0) {
        // Its first bytes: made under its name at once (what is copied is the medium's own).
        const int made = CreateNamed();
        if (made < 0)
            return -1;
        m_fd = made;
        m_later = false;
    }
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
    if (m_later) {
        // Never made: no name of it to remove.
        m_later = false;
        m_folderFd = -1;
        return;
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
