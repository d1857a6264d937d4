#pragma once

#include "media/DriveListReload.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// The saved-scans page's reload of the drive list: says it starts, pauses, rebuilds the list of
// connected disks and volumes (no images) apart and says it is done; the page swaps the list in
// (SwapIn) when it handles the end. Both signals come from the worker thread.
class QThreadLoad : public QThread
{
    Q_OBJECT
public:
    explicit QThreadLoad(QObject *parent = nullptr);
    ~QThreadLoad() override;

    // The pause before the rebuild, 2000 ms; tests set less.
    std::atomic<int> m_pauseMs{2000};

    // The body of run(), callable directly.
    void Reload();
    // On the window's thread, after OnLoading(): see BuiltDriveLists::SwapIn.
    bool SwapIn() { return m_built.SwapIn(); }

signals:
    void OnRefreshing();
    void OnLoading();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wait;
    BuiltDriveLists m_built;
};
