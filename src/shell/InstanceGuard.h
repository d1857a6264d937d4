#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Only one instance runs at a time. The guard is a lock file in the user's private runtime folder
// (never a predictable name in a shared temporary folder). A lock whose holder has died, however it
// ended, is taken over; a live holder's lock is never taken, however old.
class InstanceGuard
{
public:
    // `folder` empty: the user's runtime folder.
    explicit InstanceGuard(const QString &folder = {});

    // True when this process now holds the guard; false when a running instance holds it (or the
    // lock could not be made at all).
    bool TryAcquire();
    void Release();

    QString LockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
