#pragma once

// Asks the results window for a thumbnail pass: its run only emits ConvertImage() and ends, so the
// pass (which touches the icon list) starts in the GUI thread after the event that asked for it.
// A request made while the thread still runs gives no second signal.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class QConvertImageThread : public QThread
{
    Q_OBJECT

public:
    explicit QConvertImageThread(QObject *parent = nullptr);
    // Wakes the thread and waits for it.
    ~QConvertImageThread() override;

    // Starts a run at low priority, or only wakes the running one.
    void Request();

signals:
    void ConvertImage();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wait; // woken on a request and at destruction; nobody waits on it
};
