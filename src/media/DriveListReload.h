#pragma once

#include <QThread>

#include <atomic>
#include <functional>

// Rebuilds the drive list on a thread of its own, so that the window that asks for it goes on
// answering while the disks are read: a failing disk takes seconds, up to half a minute, over each
// read that fails. The page that owns one shows no row and selects no entry from Reload() until it
// has handled Rebuilt(): nothing points into the list while it is rebuilt. One build of the list
// runs at a time (CCreateDiskDriveList); a quit waits for the rebuild under way.
class DriveListReload : public QThread
{
    Q_OBJECT
public:
    explicit DriveListReload(QObject *parent = nullptr);
    ~DriveListReload() override;

    // What the rebuild adds after the machine's drives, on the rebuild's thread (the drive page's
    // disk images). Set it while no rebuild runs.
    std::function<void()> m_afterBuild;

    // Starts a rebuild; false, and nothing started, while one is under way.
    bool Reload();
    // The body of run(): empties and rebuilds the list, then m_afterBuild, then Rebuilt().
    void Rebuild();

signals:
    // From the rebuild's thread, once the list is whole.
    void Rebuilt();

protected:
    void run() override;

private:
    std::atomic<bool> m_building{false}; // from Reload() until the list is whole
};
