#include "resume/PageReads.h"

#include <utility>

PageReads::PageReads(QObject *parent)
    : QThread(parent)
{
    // Emitted by the ending thread; handled on the window's thread, which this object lives on.
    connect(this, &QThread::finished, this, &PageReads::OnReadEnded, Qt::QueuedConnection);
}

PageReads::~PageReads()
{
    wait();
}

void PageReads::Ask(Read read, Land land)
{
    m_nextRead = std::move(read);
    m_nextLand = std::move(land);
    m_hasNext = true;
    m_busy = true;
    if (!isRunning() && !m_read)
        StartNext();
}

void PageReads::StartNext()
{
    // The thread of the last read may still be on its way out after its finished().
    wait();
    m_read = std::exchange(m_nextRead, Read{});
    m_land = std::exchange(m_nextLand, Land{});
    m_hasNext = false;
    start();
}

void PageReads::run()
{
    if (m_read)
        m_read();
}

void PageReads::OnReadEnded()
{
    if (m_hasNext) {
        StartNext();
        return;
    }
    wait();
    m_read = Read{};
    const Land land = std::exchange(m_land, Land{});
    m_busy = false;
    if (land)
        land();
}
