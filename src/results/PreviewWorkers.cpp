/*
 * Appends each requested entry id to a list under the mutex; RequestedIds returns a copy of it.
 */
#include "results/PreviewWorkers.h"

#include <QMutexLocker>

void QPreviewThread::StartPreview(uint64_t entryId, const QString &)
{
    QMutexLocker lock(&m_mutex);
    m_requested.append(entryId);
}

QList<uint64_t> QPreviewThread::RequestedIds() const
{
    QMutexLocker lock(&m_mutex);
    return m_requested;
}
