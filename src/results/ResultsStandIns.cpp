/*
 * Resume start stores the path and only reports a read error; preview requests are appended by
 * entry id under a mutex, and read back while locked.
 */
#include "results/ResultsStandIns.h"

#include <QImage>
#include <QMutexLocker>

void QResumeRecoveryThread::Start(const QString &path)
{
    m_strPath = path;
    emit ErrorInFile(tr("Unable to read the scan information file."));
}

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
