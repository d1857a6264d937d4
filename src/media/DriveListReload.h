#pragma once

#include "media/DriveEntry.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

// A drive list built off the window's thread and handed to it: the build fills lists of its own,
// and the window's thread swaps them in for the program's lists between two of its events. The
// window goes on reading the old lists meanwhile, and none of it is freed or written under it.
class BuiltDriveLists
{
public:
    BuiltDriveLists() = default;
    BuiltDriveLists(const BuiltDriveLists &) = delete;
    BuiltDriveLists &operator=(const BuiltDriveLists &) = delete;
    // Frees a list that was built and never taken.
    ~BuiltDriveLists();

    // On the building thread: the machine's disks and volumes, then what `afterBuild` adds to them,
    // kept for SwapIn(). A list built before and not taken is freed.
    void Build(const std::function<void(DriveLists &)> &afterBuild = {});
    // On the window's thread: the list built last takes the place of the program's, which is freed
    // (and g_pSelectedDrive cleared). False, and nothing changed, when no list waits.
    bool SwapIn();

private:
    std::mutex m_lock;
    DriveLists m_built;
    bool m_waiting = false;
};

// Rebuilds the drive list on a thread of its own, so that the window that asks for it goes on
// answering while the disks are read: a failing disk takes seconds, up to half a minute, over each
// read that fails. The page that owns one swaps the list in (SwapIn) when it handles Rebuilt(). One
// build of the list runs at a time (CCreateDiskDriveList); a quit waits for the rebuild under way.
class DriveListReload : public QThread
{
    Q_OBJECT
public:
    // What a rebuild adds after the machine's drives, on the rebuild's thread (the drive page's disk
    // images). It reads nothing of the page that asked: the page may be gone before the build ends.
    using AfterBuild = std::function<void(DriveLists &)>;

    explicit DriveListReload(QObject *parent = nullptr);
    ~DriveListReload() override;

    // Starts a rebuild; false, and nothing started, while one is under way.
    bool Reload(AfterBuild afterBuild = {});
    // The body of run(): builds the list apart, then Rebuilt().
    void Rebuild();
    // On the window's thread, once Rebuilt() has come: see BuiltDriveLists::SwapIn.
    bool SwapIn() { return m_built.SwapIn(); }

signals:
    // From the rebuild's thread, once the list is whole and waits to be swapped in.
    void Rebuilt();

protected:
    void run() override;

private:
    BuiltDriveLists m_built;
    AfterBuild m_afterBuild;             // of the rebuild under way; set while none runs
    std::atomic<bool> m_building{false}; // from Reload() until the list is whole
};
