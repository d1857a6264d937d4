// The program's private temporary folder and the files made in it.

#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

QString PrivateTempFolder()
{
    // Static, so the same QTemporaryDir lives for the whole program; its destruction at exit
    // removes the folder.
    static std::unique_ptr<QTemporaryDir> folder;
    // A valid folder is reused, so later calls return the same path. After a failed creation, each
    // call tries again.
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/QuarvelDromlet-XXXXXX"));
    if (!folder->isValid())
        return QString();
    // QTemporaryDir makes the folder for the user alone; make sure of it.
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder->path();
}

QString MakePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return QString();
    const QByteArray native = QFile::encodeName(path);
    // An existing entry (EEXIST) is not trusted here; the checks below decide whether it is
    // accepted.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Whatever was there already must be our own folder, not a link someone planted.
    struct stat st = {};
    // lstat does not follow links, so a symbolic link fails S_ISDIR. The folder must also belong
    // to the effective user.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    // Access is narrowed only when group or other bits are set. Failing to narrow it rejects the
    // folder.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

QString FitFileName(const QString &name)
{
    constexpr qsizetype kMaxBytes = 255;
    if (name.toUtf8().size() <= kMaxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Requiring dot > 0 means a name that starts with its only dot, such as ".profile", counts as
    // having no extension. An extension over 32 bytes is dropped.
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.toUtf8().size() > 32)
        extension.clear();
    QString stem = extension.isEmpty() ? name : name.left(dot);
    // For a 300-byte name ending in ".txt", room is 251, so the stem is cut to 251 bytes and the
    // result is 255 bytes.
    const qsizetype room = kMaxBytes - extension.toUtf8().size();
    // Cut whole characters (never half of a surrogate pair) until the stem fits.
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        qsizetype cut = stem.size() - 1;
        if (cut > 0 && stem.at(cut).isLowSurrogate() && stem.at(cut - 1).isHighSurrogate())
            --cut;
        stem.truncate(cut);
    }
    return stem + extension;
}

PrivateFile::PrivateFile(const QString &folder, const QString &name, Creation creation)
{
    if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    // O_NOFOLLOW refuses a folder that is itself a link. Creating relative to the opened folder
    // keeps the file in that folder.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0)
        return;
    const int flags = creation == Creation::Exclusive ? O_EXCL : O_TRUNC;
    // Mode 0600 applies only when the file is created. Replace keeps the mode of a file that
    // already exists.
    m_fd = ::openat(dir, QFile::encodeName(name).constData(),
                    O_WRONLY | O_CREAT | flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    // The path is set only when the open succeeds, so remove() deletes nothing for a file that
    // failed to open.
    if (m_fd >= 0)
        m_path = folder + QLatin1Char('/') + name;
}

PrivateFile::~PrivateFile()
{
    close();
}

bool PrivateFile::write(const void *data, size_t length)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t written = ::write(m_fd, bytes, length);
        // Interrupted writes are retried; short writes loop until every byte is out.
        if (written < 0 && errno == EINTR)
            continue;
        // A write that reports 0 bytes counts as failure. The failed flag stays set, so every
        // later write returns false.
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

void PrivateFile::close()
{
    if (m_fd >= 0) {
        // A close error also marks the file failed, since an error may first be reported at close.
        if (::close(m_fd) != 0)
            m_failed = true;
        m_fd = -1;
    }
}

void PrivateFile::remove()
{
    close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    // Clearing the path makes a second remove() do nothing.
    m_path.clear();
}
