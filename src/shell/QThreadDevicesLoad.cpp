/*
 * Runs the drive-list rebuild on a worker thread: run() pauses m_pauseMs, builds under the mutex
 * and emits once; the destructor blocks until run() returns.
 */
#include "shell/QThreadDevicesLoad.h"

QThreadDevicesLoad::QThreadDevicesLoad(QObject *parent)
    : QThread(parent)
{
}

QThreadDevicesLoad::~QThreadDevicesLoad()
{
    m_wait.wakeOne();
    wait();
}

void QThreadDevicesLoad::run()
{
    LoadDevices();
}

void QThreadDevicesLoad::LoadDevices()
{
    QMutexLocker locker(&m_mutex);
    if (m_pauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_pauseMs.load()));
    m_built.Build();
    emit OnLoadingDevices();
}
