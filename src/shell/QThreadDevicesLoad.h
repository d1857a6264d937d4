#pragma once

#include "media/DriveListReload.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// The start-up preload: waits, rebuilds the drive list apart and reports once; the window swaps the
// list in (SwapIn) when it handles the report.
class QThreadDevicesLoad : public QThread
{
    Q_OBJECT
public:
    explicit QThreadDevicesLoad(QObject *parent = nullptr);
    ~QThreadDevicesLoad() override;

    // The pause before the enumeration, 2000 ms; tests set 0.
    std::atomic<int> m_pauseMs{2000};

    // The body of run(): pause, rebuild the drive list, emit OnLoadingDevices().
    void LoadDevices();
    // On the window's thread, after OnLoadingDevices(): see BuiltDriveLists::SwapIn.
    bool SwapIn() { return m_built.SwapIn(); }

signals:
    void OnLoadingDevices();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wait;
    BuiltDriveLists m_built;
};
