#pragma once

// Previews during a file-system scan: the insertion of found entries hands the worker one photo
// now and then; the worker copies it out of the volume, converts it when the user asked for it,
// loads it and sends the picture to the results window. One preview at a time and no queue: a
// photo handed over while a preview runs waits for it (the scan with it) and is dropped when the
// thread is still winding down.
//
// The worker reads the entry's record and name under theApp.g_ResultsLock at its start (the scan
// keeps inserting meanwhile) and works on its own copy; what the copy learns of the entry's
// embedded pictures is written back by id under the lock. Results freed meanwhile are simply not
// found again.

#include "recovery/PreviewPicture.h"

#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <cstdint>

struct DosDir;

class QPreviewThread : public QThread
{
    Q_OBJECT

public:
    explicit QPreviewThread(QObject *parent = nullptr);
    // Waits for a running preview.
    ~QPreviewThread() override;

    // Where the copies go, what the source is read through and the size the pictures are shown
    // at; the results window sets it before a scan. Sources left empty are those of the scanner
    // objects at the time of each preview.
    void SetContext(const PreviewContext &context, const PreviewFit &fit, const PreviewSources &sources = {});

    // Hands over a photo just filed (its holder in the result indexes) with the file-system code
    // of its scan (1 FAT, 2 NTFS, 3 exFAT). Waits while a preview runs; starts the thread unless
    // it is still running, in which case the request is left for none.
    void StartPreview(const DosDir *entry, int fileSystemCode);
    // Waits until a running preview has ended (before the results are freed).
    void WaitForPreview() { wait(); }
    // The preview of the stored request on the calling thread (run() calls it).
    void RunPreview();

signals:
    void SetPixmap(const QImage &image);

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wait; // woken on a request and at destruction; nobody waits on it
    uint64_t m_nId = 0;
    uint64_t m_nParentId = 0;
    int m_nFileSystem = 0;
    PreviewContext m_context;
    PreviewFit m_fit;
    PreviewSources m_sources;
};
