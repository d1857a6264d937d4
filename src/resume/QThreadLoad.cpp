#include "resume/QThreadLoad.h"

#include "media/DriveList.h"

QThreadLoad::QThreadLoad(QObject *parent)
    : QThread(parent)
{
}

QThreadLoad::~QThreadLoad()
{
    m_wait.wakeAll();
    wait();
}

void QThreadLoad::run()
{
    Reload();
}

void QThreadLoad::Reload()
{
    QMutexLocker locker(&m_mutex);
    emit OnRefreshing();
    if (m_pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_pauseMs.load()));
    {
        CCreateDiskDriveList list;
        list.BuildDriveList();
    }
    emit OnLoading();
}
