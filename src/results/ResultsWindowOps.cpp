/*
 * Fills a ResultsWindowOps table with lambdas that act on the ScanResults window kept in
 * g_pScanResultsWindow. createNew makes a fresh window, resets it for a new scan and returns it,
 * and deleteCurrent deletes that window and clears the global. The other entries take the QWidget
 * the caller holds and cast it straight back to ScanResults, so they expect a pointer that
 * createNew returned. The resume check answers through the worker's SourceChecked signal, or at
 * once when the check does not start.
 */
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
    ops.checkResumeSource = [](QWidget *w, const QString &path, std::function<void(bool)> done) {
        QResumeRecoveryThread &worker = static_cast<ScanResults *>(w)->ResumeWorker();
        // Queued and single-shot, so `done` runs once, later, from w's event loop, and the
        // connection goes away after that; with w as context it is also dropped if the window goes
        // first.
        const QMetaObject::Connection answer =
            QObject::connect(&worker, &QResumeRecoveryThread::SourceChecked, w, done,
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        // When the check does not start no signal will come, so the connection is removed before
        // the refusal is reported at once; a later SourceChecked therefore cannot call `done` a
        // second time.
        if (!worker.StartCheck(path)) {
            QObject::disconnect(answer);
            done(false);
        }
    };
    ops.connectResumeTexts = [](QWidget *w, QObject *receiver, std::function<void(const QString &)> onError,
                                std::function<void(const QString &)> onHint,
                                std::function<void(const QString &)> onOtherMedium) {
        auto *window = static_cast<ScanResults *>(w);
        QObject::connect(window, &ScanResults::OnErrorInFile, receiver, std::move(onError));
        QObject::connect(window, &ScanResults::OnHintForConnectDrive, receiver, std::move(onHint));
        QObject::connect(window, &ScanResults::OnHintForOtherMedium, receiver, std::move(onOtherMedium));
    };
    return ops;
}
