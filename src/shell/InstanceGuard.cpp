#include "shell/InstanceGuard.h"

#include <QDir>
#include <QStandardPaths>

namespace {
// The guard's fixed name, the same for every instance.
constexpr char kGuardName[] = "5d0c8e2a-7b41-4f63-9a1e-3c27b8d4f619.lock";
} // namespace

InstanceGuard::InstanceGuard(const QString &folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) // no runtime folder at all: the user's own configuration folder
        dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(dir);
    m_path = QDir(dir).filePath(QLatin1String(kGuardName));
}

bool InstanceGuard::TryAcquire()
{
    m_lock = std::make_unique<QLockFile>(m_path);
    // 0: never stale by age. A holder that no longer runs is recognised by its process id.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

void InstanceGuard::Release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}
