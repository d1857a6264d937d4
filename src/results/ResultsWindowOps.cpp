#include "results/ResultsWindowOps.h"

#include "results/ScanResults.h"

ResultsWindowOps ProgramResultsWindowOps()
{
    ResultsWindowOps ops;
    ops.deleteCurrent = [] {
        delete g_pScanResultsWindow;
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
    ops.startResume = [](QWidget *w, const QString &path) {
        static_cast<ScanResults *>(w)->StartResume(path);
    };
    return ops;
}
