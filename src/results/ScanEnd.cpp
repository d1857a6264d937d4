// The end of a scan in the results window (see ScanEnd.h).

#include "results/ScanEnd.h"

#include "media/GlobalApp.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultViews.h"
#include "results/ResultsWidgets.h"
#include "ui/DialogPlacement.h"

#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The count includes, when `skipped` is set, sectors inside an unreadable area that were not read
// one by one: the text says so, so that the number means what it says.
QString UnreadableSectorsText(const SourceReadSummary &summary)
{
    const QString count = QLocale().toString(qulonglong(summary.unreadableSectors));
    if (summary.skipped)
        return QCoreApplication::translate("ScanResults",
                                           "%1 sector(s) of the source could not be read or were skipped "
                                           "inside an unreadable area. Files stored there may be missing or "
                                           "incomplete.")
            .arg(count);
    return QCoreApplication::translate("ScanResults",
                                       "%1 sector(s) of the source could not be read and were skipped. Files "
                                       "stored there may be missing or incomplete.")
        .arg(count);
}

} // namespace

ScanEnd::ScanEnd(ResultsWidgets &ui, QWidget *window)
    : m_ui(ui)
    , m_window(window)
{
}

void ScanEnd::ResetForNewScan()
{
    m_readSummary = SourceReadSummary{};
    m_pendingEndSteps.clear();
}

bool ScanEnd::LeftTreeEmpty() const
{
    return m_ui.LeftTree->topLevelItemCount() == 0;
}

bool ScanEnd::DeferEndStep(EndStep step)
{
    if (m_bRunningEndStep) {
        m_bRunningEndStep = false;
        return false;
    }
    if (!g_bFillingView && !g_bExtracting && m_pendingEndSteps.isEmpty())
        return false;
    m_pendingEndSteps.append(step);
    if (!m_bEndStepsArmed) {
        m_bEndStepsArmed = true;
        QTimer::singleShot(20, m_window, [this] { RunPendingEndSteps(); });
    }
    return true;
}

void ScanEnd::RunPendingEndSteps()
{
    m_bEndStepsArmed = false;
    while (!m_pendingEndSteps.isEmpty()) {
        if (g_bFillingView || g_bExtracting) {
            m_bEndStepsArmed = true;
            QTimer::singleShot(20, m_window, [this] { RunPendingEndSteps(); });
            return;
        }
        const EndStep step = m_pendingEndSteps.takeFirst();
        m_bRunningEndStep = true;
        (this->*step)();
        m_bRunningEndStep = false;
    }
}

void ScanEnd::OnAbortProcess()
{
    if (closing() || DeferEndStep(&ScanEnd::OnAbortProcess))
        return;
    writeGeometry();
    const bool empty = LeftTreeEmpty();
    if (empty)
        m_ui.PreviewLabel->clear();
    theApp.ShowSmallMessage(tr("Scan aborted."), 0);
    if (empty)
        leave();
}

void ScanEnd::SetIfNothingFound()
{
    EndIfNothing(&ScanEnd::SetIfNothingFound, true);
}

void ScanEnd::SetIfNothingListed()
{
    EndIfNothing(&ScanEnd::SetIfNothingListed, false);
}

void ScanEnd::EndIfNothing(EndStep step, bool tell)
{
    if (closing() || DeferEndStep(step))
        return;
    writeGeometry();
    // A source of which nothing could be read is no source without data: the user is told why.
    const bool unreadable = tell && m_readSummary.nothingRead();
    if (!LeftTreeEmpty() && !unreadable)
        return;
    m_ui.PreviewLabel->clear();
    m_ui.ScanSummaryLabel->setText(QString());
    hideOpenQuestions();
    if (tell)
        TellNothingFound(unreadable);
    leave();
}

void ScanEnd::TellNothingFound(bool unreadable)
{
    if (unreadable && m_readSummary.openFailed)
        theApp.ShowMediumMessage(
            tr("The source could not be opened."),
            tr("%1. Nothing could be scanned.").arg(SourceErrorText(m_readSummary.error)));
    else if (unreadable)
        theApp.ShowMediumMessage(tr("The source could not be read."),
                                 tr("Every read of it failed: %1. Nothing could be scanned.")
                                     .arg(SourceErrorText(m_readSummary.error)));
    else if (m_readSummary.unreadableSectors != 0)
        // Nothing found where reads failed says nothing about the data: the failures are the news.
        theApp.ShowMediumMessage(
            tr("Not all of the source could be read."),
            // As short as the other: the notice holds three lines at every density.
            (m_readSummary.skipped ? tr("%1 sector(s) of the source could not be read or were skipped: %2. "
                                        "Nothing was found in the sectors that were read.")
                                   : tr("%1 sector(s) of the source could not be read: %2. Nothing was found "
                                        "in the sectors that could be read."))
                .arg(QLocale().toString(qulonglong(m_readSummary.unreadableSectors)),
                     SourceErrorText(m_readSummary.error)));
    else
        theApp.ShowSmallMessage(tr("No Data Found !"), 0);
}

void ScanEnd::SetIfNothingOnAbort()
{
    if (closing() || DeferEndStep(&ScanEnd::SetIfNothingOnAbort))
        return;
    writeGeometry();
    if (!LeftTreeEmpty())
        return;
    m_ui.PreviewLabel->clear();
    leave();
}

void ScanEnd::OnCompleteProcess()
{
    if (closing() || DeferEndStep(&ScanEnd::OnCompleteProcess))
        return;
    // A source that could not be read at all has been reported instead.
    if (LeftTreeEmpty() || m_readSummary.nothingRead())
        return;
    if (m_readSummary.unreadableSectors != 0)
        theApp.ShowMediumMessage(tr("Some sectors could not be read."), UnreadableSectorsText(m_readSummary));
    auto *dialog = new MsgInfoDlg;
    KeepOverOwner(dialog, m_window);
    dialog->setModal(true);
    dialog->show();
}
