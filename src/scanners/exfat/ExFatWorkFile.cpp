/*
 * Keeps the exFAT scanner's work files either as a file in a temporary folder or in memory, and
 * chooses between the two. deviceOf and sourceDevice name the device behind a path and behind the
 * scanned medium. ExFatWorkFolder::choose compares the two and returns an empty path when memory
 * must be used, and recreate takes that empty path as the memory form. append writes with pwrite
 * and readAt reads with pread, so readers share no file offset, while the memory vector is only
 * touched under m_lock. Static hooks can make creation, writes or reads fail.
 */
#include "scanners/exfat/ExFatWorkFile.h"

#include "media/GlobalApp.h"
#include "platform/DeviceTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The device a path's bytes live on: a block device node names itself, anything else the file
// system that holds it.
std::optional<dev_t> deviceOf(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
}

std::optional<dev_t> sourceDevice(uint8_t drive)
{
    if (theApp.g_bImageMode)
        return deviceOf(theApp.g_strImagePath);
    const std::optional<DeviceSlot> slot = DeviceTable::instance().slot(drive);
    if (!slot || slot->source)
        return std::nullopt; // an in-memory medium shares no device with anything
    return deviceOf(slot->path);
}

// 0, or the error of the write that failed.
int writeAll(int fd, const uint8_t *data, size_t length, uint64_t offset)
{
    while (length > 0) {
        // pwrite may take fewer bytes than asked; the loop goes on with the rest at the advanced
        // offset, and retries a call cut short by a signal.
        const ssize_t done = ::pwrite(fd, data, length, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        if (done == 0)
            return EIO; // nothing taken and no error told
        data += done;
        length -= size_t(done);
        offset += uint64_t(done);
    }
    return 0;
}

} // namespace

std::function<bool(const ExFatWorkFile &, uint64_t)> ExFatWorkFile::s_readFails;
std::function<int(const ExFatWorkFile &)> ExFatWorkFile::s_createFails;
std::function<int(const ExFatWorkFile &, uint64_t)> ExFatWorkFile::s_writeFails;

ExFatWorkFile::~ExFatWorkFile()
{
    close();
}

void ExFatWorkFile::close()
{
    QMutexLocker lock(&m_lock);
    m_open = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        // Only the on-disk form has a file to delete; the memory form just drops its vector below.
        QFile::remove(m_path);
    }
    m_path.clear();
    m_memory = {};
    m_size = 0;
    m_error = 0;
}

bool ExFatWorkFile::recreate(const QString &folder, const QString &name)
{
    // close takes m_lock itself, so it runs before the lock is taken here rather than under it.
    close();
    QMutexLocker lock(&m_lock);
    if (folder.isEmpty()) {
        m_open = true;
        return true;
    }
    const QString path = QDir(folder).filePath(name);
    // The creation hook is asked before anything in the folder is touched.
    if (const int refused = s_createFails ? s_createFails(*this) : 0) {
        m_error = refused;
        return false;
    }
    QFile::remove(path);
    // A leftover file of the same name was removed just above; O_EXCL makes the open fail, rather
    // than reuse the file, if one appears again in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_open = true;
    return true;
}

bool ExFatWorkFile::append(const void *data, size_t length)
{
    QMutexLocker lock(&m_lock);
    if (!m_open)
        return false;
    const auto *bytes = static_cast<const uint8_t *>(data);
    // The write hook receives the current size, which is the offset this append would start at.
    if (const int refused = s_writeFails ? s_writeFails(*this, m_size) : 0) {
        m_error = refused;
        return false;
    }
    if (m_fd >= 0) {
        if (const int failed = writeAll(m_fd, bytes, length, m_size)) {
            m_error = failed;
            return false;
        }
    } else {
        try {
            m_memory.insert(m_memory.end(), bytes, bytes + length);
        } catch (const std::bad_alloc &) {
            m_error = ENOMEM;
            return false;
        }
    }
    // The size grows only after every byte is written. Bytes of a failed partial write lie past
    // m_size, where readAt never reaches, and the next append overwrites them.
    m_size += length;
    return true;
}

bool ExFatWorkFile::readAt(uint64_t offset, void *out, size_t length) const
{
    // Counted even when the read then fails.
    m_reads.fetch_add(1, std::memory_order_relaxed);
    const uint64_t size = m_size;
    // The size is read once, and the bounds are tested as length > size - offset so that offset +
    // length cannot overflow.
    if (!m_open || offset > size || length > size - offset)
        return false;
    // The read hook is asked only for reads that passed the bounds check.
    if (s_readFails && s_readFails(*this, offset))
        return false;
    if (m_fd >= 0) {
        auto *p = static_cast<uint8_t *>(out);
        while (length > 0) {
            const ssize_t done = ::pread(m_fd, p, length, off_t(offset));
            if (done < 0 && errno == EINTR)
                continue;
            // A read that returns nothing before m_size is reached counts as a failure.
            if (done <= 0)
                return false;
            p += done;
            length -= size_t(done);
            offset += uint64_t(done);
        }
        return true;
    }
    QMutexLocker lock(&m_lock);
    // Checked again against the vector itself while the lock is held.
    if (offset > m_memory.size() || length > m_memory.size() - offset)
        return false;
    if (length)
        std::memcpy(out, m_memory.data() + offset, length);
    return true;
}

QByteArray ExFatWorkFile::readAll() const
{
    const uint64_t size = m_size;
    if (size > uint64_t(std::numeric_limits<qsizetype>::max()))
        return {};
    QByteArray out(qsizetype(size), '\0');
    if (!readAt(0, out.data(), size_t(size)))
        return {};
    return out;
}

ExFatWorkFolder::ExFatWorkFolder() = default;
ExFatWorkFolder::~ExFatWorkFolder() = default;

QString ExFatWorkFolder::choose(uint8_t drive)
{
    if (!m_dir)
        m_dir = std::make_unique<QTemporaryDir>(); // made by mkdtemp: mode 0700
    // A temporary folder that could not be made sends the files to memory.
    m_useMemory = !m_dir->isValid();
    if (!m_useMemory) {
        const std::optional<dev_t> source = sourceDevice(drive);
        const std::optional<dev_t> work = deviceOf(m_dir->path());
        // Memory is used when the folder's device is unknown or is the same as the medium's. A
        // medium with no device of its own, such as an in-memory one, keeps the folder.
        m_useMemory = !work || (source && *source == *work);
    }
    return path();
}

QString ExFatWorkFolder::path() const
{
    return m_useMemory || !m_dir ? QString() : m_dir->path();
}
