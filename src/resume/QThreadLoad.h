#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// The saved-scans page's reload of the drive list: says it starts, pauses, rebuilds the list of
// connected disks and volumes (no images) and says it is done. Both signals come from the worker
// thread.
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

signals:
    void OnRefreshing();
    void OnLoading();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wait;
};
