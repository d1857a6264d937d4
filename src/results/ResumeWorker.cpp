/*
 * Remembers the path and at once refuses it through ErrorInFile; nothing is read.
 */
#include "results/ResumeWorker.h"

void QResumeRecoveryThread::Start(const QString &path)
{
    m_strPath = path;
    emit ErrorInFile(tr("Unable to read the scan information file."));
}
