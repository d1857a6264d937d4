/*
 * Writes an image file through one descriptor: Create opens and truncates it and notes its device
 * and inode, Write appends at a tracked position, WriteAt writes at given offsets, and Finish
 * syncs the data and closes. The first write error is kept and fails every later write until
 * Truncate clears it. Remove closes and unlinks the path.
 */
#include "platform/ImageFileSink.h"

#include "platform/SaveFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ImageFileSink::~ImageFileSink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ImageFileSink::Create(const QString &path)
{
    // A sink already open refuses a second Create with EBUSY.
    if (m_fd >= 0)
        return EBUSY;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_path = path;
    m_position = 0;
    m_error = 0;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0) {
        m_device = uint64_t(st.st_dev);
        m_inode = uint64_t(st.st_ino);
    }
    return 0;
}

bool ImageFileSink::Write(const void *data, size_t size)
{
    if (m_fd < 0) {
        if (!m_error)
            m_error = EBADF;
        return false;
    }
    if (m_error)
        return false;
    // The position is passed by address for WriteWhole to move on as it writes.
    m_error = WriteWhole(m_fd, data, size, &m_position);
    return m_error == 0;
}

bool ImageFileSink::WriteAt(uint64_t offset, const void *data, size_t size)
{
    if (m_fd < 0) {
        if (!m_error)
            m_error = EBADF;
        return false;
    }
    if (m_error)
        return false;
    m_error = WriteWholeAt(m_fd, data, size, offset);
    return m_error == 0;
}

int ImageFileSink::Truncate(uint64_t size)
{
    if (m_fd < 0)
        return EBADF;
    // Cutting the file also moves the write position to its new end, so Write appends from there.
    if (::ftruncate(m_fd, off_t(size)) != 0 || ::lseek(m_fd, off_t(size), SEEK_SET) < 0)
        return errno;
    m_position = size;
    m_error = 0;
    return 0;
}

int ImageFileSink::Finish()
{
    if (m_fd < 0)
        return m_error ? m_error : EBADF;
    const int fd = m_fd;
    // Reset first, so a second Finish returns the kept error, or EBADF after a clean finish.
    m_fd = -1;
    int result = m_error;
    // The first error met wins; the descriptor is closed even when the sync fails.
    if (::fdatasync(fd) != 0 && !result)
        result = errno;
    if (::close(fd) != 0 && !result)
        result = errno;
    m_error = result;
    return result;
}

void ImageFileSink::Remove()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Unlinks the path given to Create even after Finish closed it.
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}
