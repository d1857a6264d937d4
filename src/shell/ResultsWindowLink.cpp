/*
 * Supplies the program's ResultsWindowOps. With the scan-results header present at build time,
 * they drive the real ScanResults window through g_pScanResultsWindow. Otherwise a placeholder
 * page stands in and the scan operations do nothing.
 */
#include "shell/ResultsWindowLink.h"

#if __has_include("results/ScanResults.h")
#include "results/ScanResults.h"

ResultsWindowOps ProgramResultsWindowOps()
{
    ResultsWindowOps ops;
    ops.deleteCurrent = [] {
        delete g_pScanResultsWindow;
        // Cleared so that later calls never see the deleted window.
        g_pScanResultsWindow = nullptr;
    };
    ops.createNew = []() -> QWidget * {
        g_pScanResultsWindow = new ScanResults();
        g_pScanResultsWindow->ResetForNewScan();
        return g_pScanResultsWindow;
    };
    ops.showDriveInformation = [](QWidget *w) { static_cast<ScanResults *>(w)->ShowDriveInformation(); };
    ops.startScan = [](QWidget *w, quint64 first, quint64 end) {
        static_cast<ScanResults *>(w)->StartScan(first, end);
    };
    return ops;
}

#else
#include "media/widgets/FramelessPage.h"

#include <QPointer>

namespace {
// A QPointer becomes null when its page is deleted, so a second deleteCurrent deletes nothing.
QPointer<QWidget> s_current;
}

// Until the results window is built, a page in its place says so; Back returns to the drive page.
ResultsWindowOps ProgramResultsWindowOps()
{
    ResultsWindowOps ops;
    ops.deleteCurrent = [] { delete s_current.data(); };
    ops.createNew = []() -> QWidget * {
        auto *page = new PlaceholderPage(QObject::tr("The scan results window"));
        page->setObjectName(QStringLiteral("ScanResults"));
        s_current = page;
        return page;
    };
    ops.showDriveInformation = [](QWidget *) {};
    ops.startScan = [](QWidget *, quint64, quint64) {};
    return ops;
}
#endif

ResultsWindowOps &ResultsWindow()
{
    // Built on the first call and kept; tests overwrite this same object.
    static ResultsWindowOps ops = ProgramResultsWindowOps();
    return ops;
}
