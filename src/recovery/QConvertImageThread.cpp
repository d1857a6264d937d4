/*
 * run emits ConvertImage under m_mutex and ends; Request starts it, or while it runs only wakes a
 * condition nobody waits on.
 */
#include "recovery/QConvertImageThread.h"

#include <QMutexLocker>

QConvertImageThread::QConvertImageThread(QObject *parent)
    : QThread(parent)
{
}

QConvertImageThread::~QConvertImageThread()
{
    m_wait.wakeOne();
    wait();
}

void QConvertImageThread::Request()
{
    if (isRunning())
        m_wait.wakeOne();
    else
        start(QThread::LowPriority);
}

void QConvertImageThread::run()
{
    QMutexLocker locker(&m_mutex);
    emit ConvertImage();
}
