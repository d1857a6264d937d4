#pragma once

#include "results/ScanResults.h"
#include "resume/widgets/ResumeRecoveryWindow.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QStringList>

#include <functional>

// Follows the saved-scans page's drive-list reloads as the page handles them. The reload worker's
// two signals reach the page queued; these connections are made after the page's own, so each is
// delivered after the page's slot. A test waits for the end of the reload it caused (Over): the
// progress label is hidden before a reload as after it, and on a busy machine the worker may be over
// while the page has handled neither of its signals. `shown` keeps what the label said while the
// list was rebuilt, which the page shows only for a moment.
class ReloadWatch : public QObject
{
public:
    explicit ReloadWatch(ResumeRecoveryWindow &page)
        : m_page(page)
    {
        connect(
            &page.m_ThreadLoad, &QThreadLoad::OnRefreshing, this,
            [this, &page] {
                shown << page.ProgressLabel->text();
                if (whileRefreshing)
                    whileRefreshing();
            },
            Qt::QueuedConnection);
        connect(
            &page.m_ThreadLoad, &QThreadLoad::OnLoading, this, [this] { ++ended; }, Qt::QueuedConnection);
    }

    // The page has handled the ends of `count` reloads, its worker has stopped and the lists it
    // reloads after them are shown: the page keeps its lists from clicks while the worker runs, also
    // for the moment after its last signal, and while it reads the files of the lists.
    bool Over(int count = 1) const
    {
        return ended == count && !m_page.m_ThreadLoad.isRunning() && !m_page.m_reads.Busy();
    }

    QStringList shown;
    int ended = 0;
    // Called while the page shows its reload (for pictures of it).
    std::function<void()> whileRefreshing;

private:
    ResumeRecoveryWindow &m_page;
};

// Counts the results windows shown while it lives.
class ResultsShown : public QObject
{
public:
    ResultsShown() { qApp->installEventFilter(this); }
    ~ResultsShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ScanResults *>(watched))
            ++count;
        return false;
    }
    int count = 0;
};
