#include "media/DriveListReload.h"

#include "media/DriveList.h"

#include <QCoreApplication>

DriveListReload::DriveListReload(QObject *parent)
    : QThread(parent)
{
    // The pages live until the program ends: its statics and the list must not go while a rebuild
    // still writes them.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { wait(); });
}

DriveListReload::~DriveListReload()
{
    wait();
}

bool DriveListReload::Reload()
{
    if (m_building.exchange(true))
        return false;
    // The thread of the last rebuild may still be on its way out after its signal.
    wait();
    start();
    return true;
}

void DriveListReload::run()
{
    Rebuild();
}

void DriveListReload::Rebuild()
{
    {
        CCreateDiskDriveList list;
        list.BuildDriveList();
        if (m_afterBuild)
            m_afterBuild();
    }
    m_building = false;
    emit Rebuilt();
}
