#pragma once

#include "media/SourceReadLog.h"

#include <QCoreApplication>
#include <QList>

#include <functional>

class QWidget;
class ResultsWidgets;

// The end of a scan in the results window: what the scan's reads of the source met, and the steps
// the workers' end signals run (aborted, nothing found, completed) with the notices they show.
//
// The steps wait while a view is filled or a file extracted: that work lets events run, and a
// notice shown from inside it would stand over a window it has not drawn yet (the list's area would
// still show the scan's last progress). They then run in their order.
class ScanEnd
{
    Q_DECLARE_TR_FUNCTIONS(ScanResults)

public:
    // The completed notice stands over `window`; the later looks at the queue go with it.
    ScanEnd(ResultsWidgets &ui, QWidget *window);
    ScanEnd(const ScanEnd &) = delete;
    ScanEnd &operator=(const ScanEnd &) = delete;

    // What the window does for its end, set by the window: whether it is being destroyed (the steps
    // then do nothing), storing its geometry, hiding the stop question and the busy notice that are
    // open, and leaving (hidden, back to the page that made it).
    std::function<bool()> closing;
    std::function<void()> writeGeometry;
    std::function<void()> hideOpenQuestions;
    std::function<void()> leave;

    // A new scan: nothing read yet and no step waiting.
    void ResetForNewScan();
    void SetReadSummary(const SourceReadSummary &summary) { m_readSummary = summary; }

    // The steps, by the names of the window's slots.
    void OnAbortProcess();
    void SetIfNothingFound();
    // As SetIfNothingFound, without a notice: what the list lacks has been told.
    void SetIfNothingListed();
    void SetIfNothingOnAbort();
    void OnCompleteProcess();
    // Runs the steps held back, in their order, unless a view is being filled or a file extracted
    // (then it looks again 20 ms later).
    void RunPendingEndSteps();

private:
    using EndStep = void (ScanEnd::*)();
    // True when `step` was put in the queue instead of running now.
    bool DeferEndStep(EndStep step);
    bool LeftTreeEmpty() const;
    // The body of SetIfNothingFound (`tell`) and SetIfNothingListed, run as `step`.
    void EndIfNothing(EndStep step, bool tell);
    void TellNothingFound(bool unreadable);

    ResultsWidgets &m_ui;
    QWidget *m_window;
    SourceReadSummary m_readSummary; // of the scan that ran last
    QList<EndStep> m_pendingEndSteps;
    bool m_bRunningEndStep = false; // the step being run from the queue is not put back in it
    bool m_bEndStepsArmed = false;  // a look at the queue is due
};
