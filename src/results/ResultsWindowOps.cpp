#include "results/ResultsWindowOps.h"

#include "resume/QResumeRecoveryThread.h"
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
    ops.checkResumeSource = [](QWidget *w, const QString &path) {
        return static_cast<ScanResults *>(w)->ResumeWorker().CheckScanInfoSource(path);
    };
    ops.connectResumeTexts = [](QWidget *w, QObject *receiver, std::function<void(const QString &)> onError,
                                std::function<void(const QString &)> onHint,
                                std::function<void(const QString &)> onOtherMedium) {
        auto *window = static_cast<ScanResults *>(w);
        QObject::connect(window, &ScanResults::OnErrorInFile, receiver, std::move(onError));
        QObject::connect(window, &ScanResults::OnHintForConnectDrive, receiver, std::move(onHint));
        // Straight from the worker: the window has nothing of its own to do with it.
        QObject::connect(&window->ResumeWorker(), &QResumeRecoveryThread::HintForOtherMedium, receiver,
                         std::move(onOtherMedium));
    };
    return ops;
}
