#pragma once

#include <QThread>

#include <functional>

// The reads a page asks of an image or a medium, run one at a time on a thread of their own, so
// that the window goes on answering however long a read takes (a failing disk: seconds, up to half
// a minute, each read that fails). What a read found is handed to the window's thread: `land` runs
// there once the read has ended. A read must not touch the page (it may be gone when the read ends)
// or the program's drive list; it keeps what it found for its `land`, which may.
class PageReads : public QThread
{
    Q_OBJECT
public:
    using Read = std::function<void()>;
    using Land = std::function<void()>;

    explicit PageReads(QObject *parent = nullptr);
    // Waits for the read under way; no `land` is called after.
    ~PageReads() override;

    // On the window's thread: runs `read` apart, then `land` on the window's thread. A read asked
    // while another runs starts when that one ends, whose `land` is then dropped (what it found was
    // asked for again); so is that of a read asked before it that had not started.
    void Ask(Read read, Land land);
    // From Ask() until the `land` of the last read asked has been called (while it runs, false: a
    // `land` may ask another read).
    bool Busy() const { return m_busy; }

protected:
    void run() override;

private:
    void StartNext();
    void OnReadEnded();

    Read m_read; // of the read under way; the window's thread sets it only while none runs
    Land m_land;
    Read m_nextRead;
    Land m_nextLand;
    bool m_hasNext = false;
    bool m_busy = false;
};
