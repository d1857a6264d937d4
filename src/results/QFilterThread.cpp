/*
 * run only emits the start signal; the destructor wakes waiters, then joins.
 */
#include "results/QFilterThread.h"

QFilterThread::~QFilterThread()
{
    m_condition.wakeAll();
    wait();
}

void QFilterThread::run()
{
    emit OnTreeFilterStart();
}
