#include "media/DriveListReload.h"

#include "media/DriveList.h"

#include <QCoreApplication>

BuiltDriveLists::~BuiltDriveLists()
{
    FreeDriveLists(m_built);
}

void BuiltDriveLists::Build(const std::function<void(DriveLists &)> &afterBuild)
{
    DriveLists built;
    {
        CCreateDiskDriveList list(built);
        list.BuildDriveList();
        if (afterBuild)
            afterBuild(built);
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    FreeDriveLists(m_built);
    m_built = built;
    m_waiting = true;
}

bool BuiltDriveLists::SwapIn()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_waiting)
        return false;
    m_waiting = false;
    SwapInDriveLists(m_built);
    return true;
}

DriveListReload::DriveListReload(QObject *parent)
    : QThread(parent)
{
    // The pages live until the program ends: its statics must not go while a rebuild still uses them.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { wait(); });
}

DriveListReload::~DriveListReload()
{
    wait();
}

bool DriveListReload::Reload(AfterBuild afterBuild)
{
    if (m_building.exchange(true))
        return false;
    // The thread of the last rebuild may still be on its way out after its signal.
    wait();
    m_afterBuild = std::move(afterBuild);
    start();
    return true;
}

void DriveListReload::run()
{
    Rebuild();
}

void DriveListReload::Rebuild()
{
    m_built.Build(m_afterBuild);
    m_afterBuild = nullptr;
    m_building = false;
    emit Rebuilt();
}
