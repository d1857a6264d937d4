#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

// Starts the build of the filtered list. The build itself touches widgets and runs in the GUI
// thread: the worker only signals it, so its run returns at once.
class QFilterThread : public QThread
{
    Q_OBJECT

public:
    explicit QFilterThread(QObject *parent = nullptr)
        : QThread(parent)
    {
    }
    // Wakes the condition and waits for the run to end.
    ~QFilterThread() override;
    void Wake() { m_condition.wakeAll(); }

signals:
    void OnTreeFilterStart();
    void OnTreeFilterFinish();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
};
