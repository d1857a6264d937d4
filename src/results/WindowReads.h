#pragma once

// Reads of the scanned source made for the results window (the selected entry's preview, the first
// preview after a scan, the thumbnails, the cover flow's slides, the player's copies, the
// camera-photo probe of an insertion, the running previews of a raw scan) run on threads of a pool
// of their own, never on the GUI thread: on a failing disk one read can wait seconds per request,
// and the window keeps painting and taking input meanwhile. Results come back through a future's
// watcher in the GUI thread, and only the GUI thread touches widgets.
//
// The pool is not Qt's global one: Qt shares out its own picture work (smooth scaling, the fills
// of a paint) on the global pool and waits for it in the GUI thread, so reads held up there by a
// failing disk would hold the window's painting with them.
//
// Wait() is for callers that need the result before they go on: the GUI thread serves its events
// in a local loop until the work is done, with g_bExtracting set as during a copy, so the window's
// actions (Recover, Back, closing, another view) and the end's notices hold back meanwhile. A
// selection made meanwhile is remembered and previewed when the last wait ends (Again()).
//
// A future of the pool is read in the GUI thread only once it has finished: waiting on one that
// has not would run its work right there, or wait for it.

#include "results/ResultViews.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <functional>
#include <type_traits>
#include <utility>

class WindowReads
{
public:
    explicit WindowReads(QObject *window)
        : m_window(window)
    {
    }
    WindowReads(const WindowReads &) = delete;
    WindowReads &operator=(const WindowReads &) = delete;

    // The threads the window's reads run on (GUI thread only).
    static QThreadPool &Pool();

    // Runs `work` on a thread of the pool; its result is read once the future has finished.
    template<typename F> auto Start(F work) -> QFuture<decltype(work())>
    {
        return QtConcurrent::run(&Pool(), std::move(work));
    }

    // Runs `work` on a thread of the pool and returns its result; on the GUI thread the window's
    // events are served meanwhile. Called on any other thread, `work` runs in place.
    template<typename F> auto Wait(F work) -> decltype(work());

    // True while a Wait() runs on the GUI thread.
    bool Waiting() const { return m_nWaits > 0; }
    // A selection's preview was asked for while a wait ran: `again` runs once the last one ends.
    // Until then a waiting preview's result is out of date (Superseded()).
    void AskAgain(std::function<void()> again);
    bool Superseded() const { return bool(m_again); }

    // Runs `work` on a thread of the pool without waiting; `done` gets its picture in the GUI thread.
    // One at a time: a request made while one runs waits, and replaces any request waiting before it.
    void RunLatest(std::function<QImage()> work, std::function<void(const QImage &)> done);
    // Whether a RunLatest() request runs or waits.
    bool LatestBusy() const { return m_latestRunning; }

private:
    void WaitEnded();
    void StartLatest();

    QObject *m_window;
    int m_nWaits = 0;
    std::function<void()> m_again;
    bool m_latestRunning = false;
    std::function<QImage()> m_nextWork;
    std::function<void(const QImage &)> m_nextDone;
};

template<typename F> auto WindowReads::Wait(F work) -> decltype(work())
{
    using Result = decltype(work());
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    QFuture<Result> future = Start(std::move(work));
    const uint8_t wasExtracting = g_bExtracting;
    g_bExtracting = 1;
    ++m_nWaits;
    {
        // The watcher tells of a future that ended before it watched too: the loop always turns.
        QEventLoop loop;
        QFutureWatcher<Result> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
    }
    future.waitForFinished();
    --m_nWaits;
    g_bExtracting = wasExtracting;
    WaitEnded();
    if constexpr (!std::is_void_v<Result>)
        return future.result();
}
