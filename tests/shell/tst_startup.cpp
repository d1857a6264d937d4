// Start-up: the single-instance guard against a live and a killed holder, the start-up dialog's
// sizes and fade sequence on screens of several densities, the About box's texts, the built
// program starting cleanly, and a refused second start ending on a termination request.
#include "media/GlobalApp.h"
#include "platform/LinuxDrives.h"
#include "shell/InstanceGuard.h"
#include "shell/MainWindow.h"
#include "shell/QWaitClass.h"
#include "shell/StartUp.h"
#include "ui/AboutDlg.h"
#include "ui/ShellServices.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Child: holds the guard in `folder` until killed.
int holdGuard(const char *folder)
{
    InstanceGuard guard{QString::fromLocal8Bit(folder)};
    if (!guard.TryAcquire())
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// Child: the start-up dialog on the screen it was given; prints what it sees.
int runDialog(int argc, char **argv)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    QTemporaryDir machine;
    DriveRoots roots;
    roots.sys = machine.filePath("sys");
    roots.dev = machine.filePath("dev");
    roots.mountinfo = machine.filePath("mountinfo");
    roots.udev = machine.filePath("udev");
    LinuxDrives::SetRoots(roots);
    QWaitClass dialog;
    dialog.m_loader.m_pauseMs = 0;
    dialog.m_pFadeInTimer->stop(); // the test drives the ticks
    // Watched before the ticks start the loader: on a busy machine it may end before the last tick.
    QSignalSpy loaded(&dialog.m_loader, &QThreadDevicesLoad::OnLoadingDevices);
    dialog.show();
    const bool picture = !dialog.label_3->pixmap().isNull();
    int opaqueAt = 0, workerAt = 0;
    for (int tick = 1; tick <= 60 && !workerAt; ++tick) {
        dialog.OnTimerLoadSlot();
        if (!opaqueAt && dialog.windowOpacity() > 0.999)
            opaqueAt = tick;
        if (dialog.m_pFadeOutTimer)
            workerAt = tick;
    }
    if (!workerAt)
        return 4;
    // The fade-out's own ticks are held back, as the fade-in's are: the loader's end starts its timer
    // from the event loop, and a busy machine could let it tick before the count below begins.
    dialog.m_pFadeOutTimer->blockSignals(true);
    if (loaded.isEmpty() && !loaded.wait(120000))
        return 3;
    if (!QTest::qWaitFor([&dialog] { return dialog.m_pFadeOutTimer->isActive(); }, 120000))
        return 5;
    dialog.m_pFadeOutTimer->stop();
    dialog.m_pFadeOutTimer->blockSignals(false);
    int hiddenAt = 0;
    for (int tick = 1; tick <= 60 && !hiddenAt; ++tick) {
        dialog.OnTimerSlot();
        if (dialog.isHidden())
            hiddenAt = tick;
    }
    dialog.OnTimerSlot(); // a late tick makes no second home window
    int homes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        homes += qobject_cast<MainWindow *>(w) != nullptr;
    std::printf(
        "dialog=%dx%d picture=%d scaled=%d movie=%d opaque=%d worker=%d hidden=%d homes=%d home=%dx%d\n",
        dialog.width(), dialog.height(), int(picture), int(dialog.label_3->hasScaledContents()),
        int(dialog.m_pMovie != nullptr), opaqueAt, workerAt, hiddenAt, homes, g_pMainWindow->width(),
        g_pMainWindow->height());
    return 0;
}

// A failed child's error output, whole: a repeated line is printed once with its count, so that
// the lines that matter are not lost among the warnings.
void printChildErrors(const QByteArray &errors)
{
    QByteArray last;
    int repeats = 0;
    auto flush = [&] {
        if (repeats > 1)
            std::fprintf(stderr, "    (the line above %d times)\n", repeats);
    };
    for (const QByteArray &line : errors.split('\n')) {
        if (line == last) {
            ++repeats;
            continue;
        }
        flush();
        std::fprintf(stderr, "child: %s\n", line.constData());
        last = line;
        repeats = 1;
    }
    flush();
}

const QString kProgram = QStringLiteral(QUARVEL_BIN_DIR "/QuarvelDromletPhotoRecovery");

// Starts the built program offscreen with `runtime` as its private runtime folder, where its
// single-instance guard lies.
void startProgram(QProcess &p, const QTemporaryDir &runtime)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    p.setProcessEnvironment(env);
    p.start(kProgram, {});
}

QString screenConfig(const QTemporaryDir &dir, int dpi)
{
    const QString config = dir.filePath(QStringLiteral("screen%1.json").arg(dpi));
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(
            QStringLiteral("{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                           "\"height\": 1200, \"logicalDpi\": %1, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")
                .arg(dpi)
                .toUtf8());
    return config;
}

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void guardAgainstLiveAndKilledHolder();
    void startUpDialog_data();
    void startUpDialog();
    void pathsJoinWithSlash();
    void aboutTexts_data();
    void aboutTexts();
    void aboutBox();
    void programStartsCleanly();
    void refusedStartEndsOnTermination_data();
    void refusedStartEndsOnTermination();
};

void TestStartUp::guardAgainstLiveAndKilledHolder()
{
    QTemporaryDir runtime;
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold", runtime.path()});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    // A second start is refused: the notice, no window, false (main then returns 0).
    QStringList notices;
    auto saved = g_showAlreadyRunning;
    g_showAlreadyRunning = [&notices](const QString &text) { notices << text; };
    QTranslator translator;
    InstanceGuard second(runtime.path());
    const bool started = BeginStartUp(*qApp, translator, second);
    g_showAlreadyRunning = saved;
    QVERIFY(!started);
    QCOMPARE(notices,
             QStringList{"Quarvel Dromlet Photo Recovery already running. Cannot start more than one "
                         "instance of the application."});
    // The notice box has no title of its own: the window manager shows the program's name, not the
    // bare name of the executable.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Quarvel Dromlet Photo Recovery"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QVERIFY(!g_pWaitDialog);

    // The holder is killed outright: its guard is taken over.
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(10000));
    InstanceGuard third(runtime.path());
    QVERIFY(third.TryAcquire());
    // And held now, a fourth is refused.
    InstanceGuard fourth(runtime.path());
    QVERIFY(!fourth.TryAcquire());
    third.Release();
    QVERIFY(fourth.TryAcquire());
}

void TestStartUp::startUpDialog_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("expected");
    const QString seq = " opaque=11 worker=41 hidden=31 homes=1 ";
    QTest::newRow("96 DPI") << 96 << "dialog=450x270 picture=1 scaled=0 movie=1" + seq + "home=850x600";
    QTest::newRow("120 DPI") << 120 << "dialog=562x337 picture=1 scaled=0 movie=1" + seq + "home=1062x750";
    QTest::newRow("144 DPI") << 144 << "dialog=675x405 picture=1 scaled=0 movie=1" + seq + "home=1275x900";
    QTest::newRow("192 DPI: the largest set, scaled")
        << 192 << "dialog=900x540 picture=1 scaled=1 movie=1" + seq + "home=1700x1200";
    QTest::newRow("110 DPI: no set") << 110
                                     << "dialog=515x309 picture=0 scaled=0 movie=0" + seq + "home=973x687";
}

void TestStartUp::startUpDialog()
{
    QFETCH(int, dpi);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig(dir, dpi));
    env.insert("XDG_CONFIG_HOME", dir.path()); // no partner key
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--dialog"});
    const bool finished = child.waitForFinished(300000);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    const bool ok = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!ok)
        printChildErrors(child.readAllStandardError());
    QVERIFY2(finished, "the child did not end");
    QVERIFY2(ok, qPrintable(
                     QStringLiteral("the child ended with %1 (its errors are above)").arg(child.exitCode())));
    QCOMPARE(out, expected);
}

void TestStartUp::pathsJoinWithSlash()
{
    SetStartupPaths(QStringLiteral("/opt/q"));
    QCOMPARE(theApp.g_strHeaderFilePath, QString("/opt/q/HeaderFile.cfg"));
    QCOMPARE(g_strTranslationDir, QString("/opt/q/TranslationPhoto"));
    QCOMPARE(theApp.g_strAppDir, QString("/opt/q"));
}

void TestStartUp::aboutTexts_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::newRow("seven characters or more: the distribution") << "Debian GNU/Linux 12"
                                                                << "Debian GNU/Linux 12|12";
    QTest::newRow("seven exactly") << "Fedoras"
                                   << "Fedoras|12";
    QTest::newRow("six: the kernel") << "Debian"
                                     << "linux|6.1.0";
    QTest::newRow("none: the kernel") << ""
                                      << "linux|6.1.0";
}

void TestStartUp::aboutTexts()
{
    QFETCH(QString, product);
    QFETCH(QString, expected);
    const AboutDlg::SystemTexts t = AboutDlg::OperatingSystemTexts(product, "12", "linux", "6.1.0");
    QCOMPARE(t.name + "|" + t.version, expected);
}

void TestStartUp::aboutBox()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    theApp.g_strPartnerKeyPath = QWaitClass::PartnerKeyPath();
    const QString ini = config.filePath("Zabek Vembrik/Vembrik Marrowtindle Photo for Windows.ini");
    QDir().mkpath(QFileInfo(ini).path());
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\nSupportName=\"R&D <x>\"\nSupportLink=\"https://example.org/a?b=1&c=\\\"2\\\"\"\n");
    f.close();
    theApp.g_strAppDir = QStringLiteral(QUARVEL_BIN_DIR);
    QList<QUrl> opened;
    auto saved = g_openUrlHandler;
    g_openUrlHandler = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    AboutDlg box;
    QCOMPARE(box.size(), QSize(554, 368));
    QVERIFY(!box.LabelPixmap->pixmap().isNull());
    QTextDocument doc;
    doc.setHtml(box.SupportBtn->text());
    QCOMPARE(doc.toPlainText(), QString("R&D <x>"));
    QVERIFY(box.SupportBtn->text().contains("href=\"https://example.org/a?b=1&amp;c=&quot;2&quot;\""));
    QCOMPARE(box.UserLabel->text(), QSysInfo::machineHostName());
    QCOMPARE(box.UserLabel->textFormat(), Qt::PlainText);
    box.LicenseButton->click();
    g_openUrlHandler = saved;
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QUARVEL_BIN_DIR "/Eula.pdf")});
    QVERIFY2(QFile::exists(opened.value(0).toLocalFile()), "the build makes Eula.pdf");
}

void TestStartUp::programStartsCleanly()
{
    if (!QFile::exists(kProgram))
        QSKIP("the program is not built");
    QTemporaryDir runtime;
    QProcess p;
    startProgram(p, runtime);
    QVERIFY(p.waitForStarted());
    // Fade-in, preload and fade-out take about six seconds; then the home window is up.
    QTest::qWait(8000);
    if (p.state() != QProcess::Running) {
        std::fprintf(stderr, "the program ended early: status %d, code %d\n", int(p.exitStatus()), p.exitCode());
        printChildErrors(p.readAllStandardError());
    }
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    const bool finished = p.waitForFinished(60000);
    const QByteArray errors = p.readAllStandardError();
    const QString err = QString::fromLocal8Bit(errors);
    const bool clean = !err.contains("Sanitizer") && !err.contains("runtime error");
    if (!finished || !clean || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        printChildErrors(errors);
    QVERIFY2(finished, "the program did not end on SIGTERM (what it wrote is above)");
    QVERIFY2(clean, "sanitizer report (above)");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, "the program crashed (its errors are above)");
    QCOMPARE(p.exitCode(), 0);
}

void TestStartUp::refusedStartEndsOnTermination_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT, Ctrl+C in its terminal") << int(SIGINT);
}

// A second instance shows the notice that one is running; a termination request still ends it.
void TestStartUp::refusedStartEndsOnTermination()
{
    QFETCH(int, signal);
    if (!QFile::exists(kProgram))
        QSKIP("the program is not built");
    QTemporaryDir runtime;
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold", runtime.path()});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    QProcess p;
    startProgram(p, runtime);
    QVERIFY(p.waitForStarted());
    // The program catches the signal as soon as its application object exists; a request sent from
    // then on waits for the notice's loop. Before, the signal's default would kill it.
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    const auto catches = [&status, signal] {
        QFile f(status);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) != 0;
        return false;
    };
    QVERIFY2(QTest::qWaitFor(catches, 120000), "the program never caught the signal");
    QTest::qWait(500);
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), signal);
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished(10000);
    const QByteArray errors = p.readAllStandardError();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        printChildErrors(errors);
    QVERIFY2(finished, "the notice did not end on the request (what it wrote is above)");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, "the program crashed (its errors are above)");
    QCOMPARE(p.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0)
        return holdGuard(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--dialog") == 0)
        return runDialog(1, argv);
    QApplication app(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
