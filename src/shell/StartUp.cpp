#include "shell/StartUp.h"

#include "media/GlobalApp.h"
#include "results/ResultsWindowOps.h"
#include "shell/InstanceGuard.h"
#include "shell/QWaitClass.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

QWaitClass *g_pWaitDialog = nullptr;

std::function<void(const QString &text)> g_showAlreadyRunning = [](const QString &text) {
    QMessageBox::information(nullptr, QString(), text, QMessageBox::Ok);
};

QString AlreadyRunningText()
{
    return QObject::tr("Quarvel Dromlet Photo Recovery already running. Cannot start more than one instance of "
                       "the application.");
}

void SetStartupPaths(const QString &appDir)
{
    theApp.g_strAppDir = appDir;
    // "/" joins: a backslash would be part of the file name here.
    theApp.g_strHeaderFilePath = appDir + QLatin1String("/HeaderFile.cfg");
    g_strTranslationDir = appDir + QLatin1String("/TranslationPhoto");
}

namespace {
// The notice of a refused start is open: no main loop runs, only the notice's own.
bool s_refusedNoticeOpen = false;
} // namespace

bool BeginStartUp(QApplication &app, QTranslator &translator, InstanceGuard &guard)
{
    theApp.g_bLaunchOnClose = 1;
    theApp.g_bLangFrench = theApp.g_bLangGerman = theApp.g_bLangItalian = theApp.g_bLangSpanish =
        theApp.g_bLangChinese = 0;
    SetStartupPaths(QApplication::applicationDirPath());
    // A missing translation leaves the English texts; the translator is installed either way.
    (void)translator.load(QStringLiteral("Quarvel_English"), g_strTranslationDir);
    app.installTranslator(&translator);
    // What the window manager shows for a window without a title of its own (the notice below) and
    // after a dialog's heading.
    QGuiApplication::setApplicationDisplayName(QObject::tr("Quarvel Dromlet Photo Recovery"));

    if (!guard.TryAcquire()) {
        s_refusedNoticeOpen = true;
        if (g_showAlreadyRunning)
            g_showAlreadyRunning(AlreadyRunningText());
        s_refusedNoticeOpen = false;
        return false;
    }
    ResultsWindow() = ProgramResultsWindowOps();
    g_pWaitDialog = new QWaitClass(nullptr);
    g_pWaitDialog->show();
    // A quit during the drive-list preload waits for its thread here, before the program's statics
    // and drive list go away under it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        delete g_pWaitDialog;
        g_pWaitDialog = nullptr;
    });
    return true;
}

namespace {
int s_signalPipe[2] = {-1, -1};

// One step of ending the program on a termination request, every few milliseconds until the main
// loop has ended.
void TerminationStep(const QElapsedTimer &since)
{
    // A run started meanwhile stops too.
    theApp.RaiseStop(theApp.OpenRun());
    // An open notice or question ends unanswered; the code that opened it goes on, and may open
    // another, which the next step ends.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        dialog->reject();
        return;
    }
    // The windows close once nothing runs: a window that is busy or still filling refuses, and is
    // asked again at the next step.
    if (theApp.OpenRun() == 0 && !theApp.g_bBusy)
        QApplication::quit();
    if (since.elapsed() > 20000)
        QCoreApplication::exit(0);
}

void onSignal(int)
{
    const char c = 1;
    (void)!::write(s_signalPipe[1], &c, 1);
}
} // namespace

void EndOnTerminationRequest()
{
    if (s_refusedNoticeOpen) {
        // quit() ends only the main loop, which does not run yet: the loop is the notice's own.
        // The notice is closed, and start-up returns with nothing to do.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        return;
    }
    if (theApp.g_bTerminating.exchange(1))
        return;
    auto *steps = new QTimer(qApp);
    auto *since = new QElapsedTimer;
    since->start();
    QObject::connect(steps, &QTimer::timeout, qApp, [since] { TerminationStep(*since); });
    QObject::connect(steps, &QObject::destroyed, [since] { delete since; });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, steps, &QTimer::stop);
    steps->start(20);
    TerminationStep(*since);
}

void QuitOnTerminationSignals()
{
    if (s_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c = 0;
        (void)!::read(s_signalPipe[0], &c, 1);
        EndOnTerminationRequest();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
