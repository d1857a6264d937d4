/*
 * Runs one low-priority preview at a time for a photo found during a file-system scan.
 * StartPreview stores the entry's id, parent id and file-system code under m_mutex, then starts or
 * wakes the thread. RunPreview holds that mutex for the whole preview, so SetContext and
 * StartPreview block until it ends. The entry is copied under the results lock, and the preview
 * works on that copy. Changed embedded-picture fields are written back by id before the image is
 * emitted.
 */
#include "recovery/QPreviewThread.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "media/UserSettings.h"
#include "platform/DeviceTable.h"

#include <QMutexLocker>

QPreviewThread::QPreviewThread(QObject *parent)
    : QThread(parent)
{
}

QPreviewThread::~QPreviewThread()
{
    m_wait.wakeOne();
    wait();
}

void QPreviewThread::SetContext(const PreviewContext &context, const PreviewFit &fit,
                                const PreviewSources &sources)
{
    QMutexLocker locker(&m_mutex);
    m_context = context;
    m_fit = fit;
    m_sources = sources;
}

void QPreviewThread::StartPreview(const DosDir *entry, int fileSystemCode)
{
    // A null entry is ignored, leaving the previous request stored.
    if (!entry)
        return;
    QMutexLocker locker(&m_mutex);
    m_nId = entry->nId;
    m_nParentId = entry->nParentId;
    m_nFileSystem = fileSystemCode;
    if (isRunning())
        m_wait.wakeOne();
    else
        start(QThread::LowPriority);
}

void QPreviewThread::run()
{
    RunPreview();
}

void QPreviewThread::RunPreview()
{
    // The source stays open for the reads of this preview, and no longer.
    const DeviceTable::KeepOpen keepOpen;
    QMutexLocker locker(&m_mutex);
    PreviewPictureRequest request;
    // Only the three file-system codes are previewed; any other code ends the run without a
    // picture.
    switch (m_nFileSystem) {
    case ScanResultsSink::FsFat:
        request.road = PreviewRoad::Fat;
        break;
    case ScanResultsSink::FsNtfs:
        request.road = PreviewRoad::Ntfs;
        break;
    case ScanResultsSink::FsExFat:
        request.road = PreviewRoad::ExFat;
        break;
    default:
        return;
    }

    // The entry must still be listed under its parent; the preview works on a copy of it.
    DosDir record{};
    QString name;
    bool present = false;
    {
        QMutexLocker results(&theApp.g_ResultsLock);
        // The children map holds several values per parent: the walk starts at the first one for
        // m_nParentId and stops when the key changes.
        for (auto it = theApp.g_ChildrenByParent.constFind(m_nParentId);
             it != theApp.g_ChildrenByParent.cend() && it.key() == m_nParentId; ++it) {
            const DosDir *found = (*it)->pEntry;
            if (found->nId == m_nId) {
                record = *found;
                name = QString::fromUtf16(found->pName, qsizetype(WideStrLen255(found->pName)));
                present = true;
                break;
            }
        }
    }
    if (!present)
        return;
    // The copy keeps no pointers into the results, which the scan may change or free once the lock
    // is released.
    record.pNext = record.pPrevious = nullptr;
    record.pName = nullptr;
    record.pTreeItem = nullptr;
    const DosDir before = record;

    request.fit = m_fit;
    request.convert = ReadUserBool(UserSettingsKey::CovertThumbPreview);
    // The context's sources are used when any is set; otherwise the scanner objects of this moment
    // are used.
    const PreviewSources sources =
        m_sources.fat || m_sources.exFat || m_sources.ntfs ? m_sources : PreviewSources::FromScanners();
    const QImage image = PreviewPicture(CappedToMedium(m_context), sources, request, record, name);

    if (record.nEmbedded1Offset != before.nEmbedded1Offset ||
        record.nEmbedded2Offset != before.nEmbedded2Offset ||
        record.dwEmbedded1Length != before.dwEmbedded1Length ||
        record.dwEmbedded2Length != before.dwEmbedded2Length) {
        QMutexLocker results(&theApp.g_ResultsLock);
        // An id no longer in the index gives null, and the learnt fields are dropped.
        if (DosDirRef *ref = theApp.g_EntryById.value(record.nId, nullptr)) {
            ref->pEntry->nEmbedded1Offset = record.nEmbedded1Offset;
            ref->pEntry->nEmbedded2Offset = record.nEmbedded2Offset;
            ref->pEntry->dwEmbedded1Length = record.dwEmbedded1Length;
            ref->pEntry->dwEmbedded2Length = record.dwEmbedded2Length;
        }
    }
    if (!image.isNull())
        emit SetPixmap(image);
}
