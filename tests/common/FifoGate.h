#pragma once

// A file of a made-up machine that the drive list reads as it is built (its mountinfo), made a
// named pipe: whoever reads it waits until the test lets it through with the file's text. A build
// of the list held there stands for one that waits on a failing disk, so a test can look at a
// window while its list is rebuilt. Should the test never let it through (a build made on the
// test's own thread waits there too), it is let through after `timeoutMs`, so that the test goes on
// and fails instead of hanging.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoGate
{
public:
    FifoGate(const QString &path, const QByteArray &text, int timeoutMs = 20000)
        : m_path(QFile::encodeName(path))
        , m_text(text)
    {
        QFile::remove(path);
        // The gate holds the pipe open itself, so that a reader's open never waits, only its read.
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_fd = m_made ? ::open(m_path.constData(), O_RDWR | O_CLOEXEC) : -1;
        m_watch = std::thread([this, timeoutMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closing; });
            lock.unlock();
            Open();
        });
    }
    ~FifoGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_watch.join();
    }
    FifoGate(const FifoGate &) = delete;
    FifoGate &operator=(const FifoGate &) = delete;

    bool made() const { return m_made; }
    // Lets the reader, and every later one, through with the text. Later readers find a plain file.
    void Open()
    {
        if (m_opened.exchange(true) || m_fd < 0)
            return;
        (void)!::write(m_fd, m_text.constData(), size_t(m_text.size()));
        ::unlink(m_path.constData());
        QFile file(QFile::decodeName(m_path));
        if (file.open(QIODevice::WriteOnly))
            file.write(m_text);
        file.close();
        // The reader that opened the pipe meanwhile reads to its end now.
        ::close(m_fd);
    }

private:
    QByteArray m_path, m_text;
    bool m_made = false;
    int m_fd = -1;
    std::atomic<bool> m_opened{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false;
    std::thread m_watch;
};
