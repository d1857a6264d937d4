/*
 * Reload runs on the worker thread through run() or directly. It holds the mutex, signals the
 * start, pauses, rebuilds the lists apart, then signals the end.
 */
#include "resume/QThreadLoad.h"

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
    m_built.Build();
    emit OnLoading();
}
