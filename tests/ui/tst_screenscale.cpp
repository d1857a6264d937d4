// The screen factor and its picture set on a real (offscreen) screen of 96, 120 and 144 DPI. Each
// screen needs its own application object, so the test runs itself once per screen.
#include "media/GlobalApp.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

// The child's work on the screen it was given: prints what it sees, returns 0 when it all holds.
int runOnScreen(int argc, char **argv)
{
    // As the program does: without this, Qt reports 96 DPI on every screen and scales by itself.
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    theApp.g_fDpiScale = ComputeDpiScale();
    ExtendedSmallMessageDlg dialog;
    ManuallyAddHeaderWdgt typed;
    AddHeaderAdvancedWdgt learned;
    std::printf("factor=%g dialog=%dx%d picture=%dx%d typed=%dx%d learned=%dx%d logicalDpi=%g\n",
                double(theApp.g_fDpiScale), dialog.width(), dialog.height(),
                dialog.PixmapLabel->pixmap().width(), dialog.PixmapLabel->pixmap().height(), typed.width(),
                typed.height(), learned.width(), learned.height(),
                QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    return 0;
}

} // namespace

class TestScreenScale : public QObject
{
    Q_OBJECT

private slots:
    void screens_data();
    void screens();
};

void TestScreenScale::screens_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("expected");
    QTest::newRow("96 DPI")
        << 96 << "factor=1 dialog=397x191 picture=72x90 typed=425x208 learned=425x208 logicalDpi=96";
    QTest::newRow("120 DPI")
        << 120 << "factor=1.25 dialog=496x238 picture=90x112 typed=531x260 learned=531x260 logicalDpi=120";
    QTest::newRow("144 DPI")
        << 144 << "factor=1.5 dialog=595x286 picture=108x135 typed=637x312 learned=637x312 logicalDpi=144";
    QTest::newRow("192 DPI: the largest set")
        << 192 << "factor=2 dialog=794x382 picture=108x135 typed=850x416 learned=850x416 logicalDpi=192";
}

void TestScreenScale::screens()
{
    QFETCH(int, dpi);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 1600, "
                           "\"height\": 1000, \"logicalDpi\": %1, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }")
                .arg(dpi)
                .toUtf8());
    f.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--screen", QString::number(dpi)});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY2(child.exitCode() == 0, qPrintable(child.readAllStandardError()));
    QCOMPARE(out, expected);
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--screen") == 0)
        return runOnScreen(1, argv);
    QApplication app(argc, argv);
    TestScreenScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenscale.moc"
