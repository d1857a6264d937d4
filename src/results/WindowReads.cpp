#include "results/WindowReads.h"

#include <QPointer>
#include <QTimer>

QThreadPool &WindowReads::Pool()
{
    // Made for the application and ended with it, which waits for the reads still running before
    // the program's own objects go. As many threads as Qt's own pool: thumbnails decode side by side.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("WindowReads"));
    }
    return *pool;
}

void WindowReads::AskAgain(std::function<void()> again)
{
    m_again = std::move(again);
}

void WindowReads::WaitEnded()
{
    if (m_nWaits > 0 || !m_again)
        return;
    // The caller of the wait that just ended finishes first (it drops its out-of-date result);
    // the selection's preview follows from the event loop.
    QTimer::singleShot(0, m_window, [this] {
        if (m_nWaits > 0 || !m_again)
            return;
        const std::function<void()> again = std::exchange(m_again, {});
        again();
    });
}

void WindowReads::RunLatest(std::function<QImage()> work, std::function<void(const QImage &)> done)
{
    m_nextWork = std::move(work);
    m_nextDone = std::move(done);
    if (!m_latestRunning)
        StartLatest();
}

void WindowReads::StartLatest()
{
    if (!m_nextWork) {
        m_latestRunning = false;
        return;
    }
    m_latestRunning = true;
    const std::function<void(const QImage &)> done = std::exchange(m_nextDone, {});
    auto *watcher = new QFutureWatcher<QImage>(m_window);
    QObject::connect(watcher, &QFutureWatcherBase::finished, m_window, [this, watcher, done] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (done)
            done(image);
        StartLatest();
    });
    watcher->setFuture(Start(std::exchange(m_nextWork, {})));
}
