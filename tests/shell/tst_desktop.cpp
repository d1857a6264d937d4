// How the windows come out on a Linux desktop: the program's own fonts answer for the families the
// windows name, every one-line text fits its widget (or is elided) on screens of 96, 120 and 144 DPI,
// every window and dialog has the title the window manager shows, every help context has its page,
// and a page or licence the desktop cannot open is named in a message.
#include "ShellFixture.h"
#include "ui/DialogResponder.h"

#include "imaging/widgets/CreateImageWindow.h"
#include "imaging/widgets/ImageCreatingWindow.h"
#include "imaging/widgets/ImageSuccessDialog.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "ui/AboutDlg.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/MessageChrome.h"
#include "ui/ProgramFonts.h"
#include "ui/ShellServices.h"
#include "ui/WindowChrome.h"
#include "recovery/widgets/QMessageDialog.h"
#include "recovery/widgets/QSavingProgress.h"
#include "results/FileMask.h"
#include "results/MsgInfoDlg.h"
#include "results/ResultsGlobals.h"
#include "results/ScanResults.h"
#include "resume/widgets/ResumeRecoveryWindow.h"
#include "settings/AdvancePreference.h"
#include "settings/AdvanceSettingsDlg.h"
#include "settings/QCheckUpdate.h"
#include "settings/QDownloadApp.h"
#include "settings/QPreferencesMainWindow.h"
#include "settings/QShowUpdate.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "shell/QRemovableRecovery.h"
#include "shell/QWaitClass.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

// A one-line text of a widget and what the widget gives it, measured at 96 DPI.
struct LineText
{
    QString where; // "ObjectName 'text'"
    QString text;
    QFont font;
    int room = 0;  // the width the widget has
    int extra = 0; // what the widget draws beside the text (indicator, icon, margins)
};

// The plain one-line texts of a window's labels and buttons. Word-wrapped and rich texts flow, and
// empty widgets show pictures: neither can be cut at the side.
QList<LineText> lineTexts(QWidget *window)
{
    QList<LineText> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        int extra = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->wordWrap() || Qt::mightBeRichText(label->text()) ||
                label->textFormat() == Qt::RichText)
                continue;
            text = label->text();
            extra = label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin() +
                    label->frameWidth() * 2;
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            extra = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(text);
            if (qobject_cast<QPushButton *>(w) && w->styleSheet().isEmpty())
                continue; // the style's own minimum button width is no part of the text
        } else {
            continue;
        }
        text.remove(QLatin1Char('&'));
        if (text.trimmed().isEmpty())
            continue;
        out << LineText{QStringLiteral("%1 '%2'").arg(w->objectName(), text), text, w->font(), w->width(),
                        extra};
    }
    return out;
}

// Texts that do not fit their widget: each fits, or is elided by rule (ends in "…"); a text that
// wraps fits the label's height; a message box needs no scroll bar.
QStringList clipped(QWidget *window)
{
    QStringList out;
    for (const LineText &t : lineTexts(window)) {
        if (t.text.endsWith(QChar(0x2026)))
            continue;
        const int need = QFontMetrics(t.font).horizontalAdvance(t.text) + t.extra;
        if (need > t.room)
            out << QStringLiteral("%1 needs %2 of %3").arg(t.where).arg(need).arg(t.room);
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || !label->wordWrap() || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const int need = label->heightForWidth(room.width());
        if (need > room.height())
            out << QStringLiteral("%1 (wrapped) needs a height of %2 of %3")
                       .arg(label->objectName())
                       .arg(need)
                       .arg(room.height());
    }
    if (auto *message = qobject_cast<ExtendedMessageDlg *>(window)) {
        const QScrollBar *bar = message->textEdit->verticalScrollBar();
        if (bar->isVisible())
            out << QStringLiteral("'%1' scrolls by %2 pixels")
                       .arg(message->textEdit->toPlainText().simplified())
                       .arg(bar->maximum());
    }
    return out;
}

// The questions the question dialog asks with Yes and No: each fits without a scroll bar.
std::unique_ptr<QWidget> question(const QString &heading, const QString &text)
{
    auto dialog = std::make_unique<ExtendedMessageDlg>();
    WriteHeadedMessage(dialog->textEdit, heading, text);
    dialog->ProceedButton->hide();
    dialog->CancelButton->hide();
    return dialog;
}

// Child: builds each window at the density of its screen, as the program does, and prints the
// texts that do not fit, one line each.
int fitChild(int argc, char **argv)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    theApp.g_fDpiScale = ComputeDpiScale();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    theApp.g_bNoRemovablePrompt = 1;
    LoadHeaderList();
    auto wait = std::make_unique<QWaitClass>();
    wait->m_pFadeInTimer->stop();
    auto preferences = std::make_unique<QPreferencesMainWindow>();
    preferences->ShowAddHeaderPage();
    preferences->m_pAddHeaderPage->KnowRadioButton->click();
    const std::pair<const char *, std::unique_ptr<QWidget>> windows[] = {
        {"drive page", std::make_unique<PhotoRecoveryWindow>()},
        {"home", std::make_unique<MainWindow>()},
        {"about", std::make_unique<AboutDlg>()},
        {"start-up", std::move(wait)},
        {"preferences, a signature typed in", std::move(preferences)},
        {"stop of a save", question(QObject::tr("Recovery cannot be resumed from the current stage."),
                                    QObject::tr("Do you wish to abort the recovery?"))},
        {"stop of an imaging", question(QObject::tr("Imaging cannot be resumed from the current stage."),
                                        QObject::tr("Do you wish to abort the imaging?"))},
        {"stop of a scan", question(QObject::tr("Scan cannot be resumed from the current stage."),
                                    QObject::tr("Do you wish to abort the scan?"))},
    };
    for (const auto &[name, window] : windows) {
        window->show();
        QCoreApplication::processEvents();
        for (const QString &line : clipped(window.get()))
            std::printf("%s: %s\n", name, qPrintable(line));
        window->hide();
    }
    return 0;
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

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void familiesAnsweredByTheProgramFonts_data();
    void familiesAnsweredByTheProgramFonts();
    void textsFit_data();
    void textsFit();
    void windowTitles_data();
    void windowTitles();
    void fileDialogTitles_data();
    void fileDialogTitles();
    void helpPageForEveryContext_data();
    void helpPageForEveryContext();
    void cannotOpenNamesTheFile_data();
    void cannotOpenNamesTheFile();

private:
    QTemporaryDir m_dir;
};

void TestDesktop::initTestCase()
{
    InitPictureResources();
    QVERIFY(InstallProgramFonts());
    theApp.g_fDpiScale = 1.0f;
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    theApp.g_bNoRemovablePrompt = 1;
    LoadHeaderList();
}

void TestDesktop::familiesAnsweredByTheProgramFonts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QString>("style");
    for (const FontStandIn &s : ProgramFontStandIns()) {
        const bool semibold = s.standIn.contains(QLatin1String("Semibold"));
        QTest::newRow(qPrintable(s.family))
            << s.family
            << (s.family == QLatin1String("Arial") ? QString("Liberation Sans") : QString("Open Sans"))
            << (semibold ? QString("Semibold") : QString("Regular"));
    }
}

// The stand-ins come from the program itself, whatever the machine has installed.
void TestDesktop::familiesAnsweredByTheProgramFonts()
{
    QFETCH(QString, family);
    QFETCH(QString, drawn);
    QFETCH(QString, style);
    const QFontInfo info(QFont(family, 9));
    QVERIFY2(info.family().startsWith(drawn), qPrintable(info.family()));
    QVERIFY2(info.styleName().contains(style, Qt::CaseInsensitive) || info.family().contains(style),
             qPrintable(info.family() + " " + info.styleName()));
}

void TestDesktop::textsFit_data()
{
    QTest::addColumn<int>("dpi");
    for (int dpi : {96, 120, 144})
        QTest::addRow("%d DPI", dpi) << dpi;
}

// The drive page, the home window, the About box, the start-up dialog, the Add Header page with its
// help text and the questions on a screen of each density, in a child whose screen has that density.
void TestDesktop::textsFit()
{
    QFETCH(int, dpi);
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig(dir, dpi));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--fit"});
    QVERIFY(child.waitForFinished(300000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(errors));
    const QString cut = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

namespace {

const QString kProgramName = QStringLiteral("Quarvel Dromlet Photo Recovery");

// Every top-level window and dialog of the program, made as its owner makes it.
const std::map<QString, std::function<std::unique_ptr<QWidget>()>> &programWindows()
{
    static const std::map<QString, std::function<std::unique_ptr<QWidget>()>> windows = {
        {"start-up",
         [] {
             auto wait = std::make_unique<QWaitClass>();
             wait->m_pFadeInTimer->stop();
             return std::unique_ptr<QWidget>(std::move(wait));
         }},
        {"home", [] { return std::make_unique<MainWindow>(); }},
        {"drive page", [] { return std::make_unique<PhotoRecoveryWindow>(); }},
        {"removable-disk offer", [] { return std::make_unique<QRemovableRecovery>(); }},
        {"imaging page", [] { return std::make_unique<CreateImageWindow>(); }},
        {"imaging progress", [] { return std::make_unique<ImageCreatingWindow>(); }},
        {"imaging result", [] { return std::make_unique<ImageSuccessDialog>(); }},
        {"saved scans", [] { return std::make_unique<ResumeRecoveryWindow>(); }},
        {"results", [] { return std::make_unique<ScanResults>(); }},
        {"saving", [] { return std::make_unique<QSavingProgress>(); }},
        {"partial preview notice", [] { return std::make_unique<QMessageDialog>(); }},
        {"scan-completed notice", [] { return std::make_unique<MsgInfoDlg>(); }},
        {"busy mask", [] { return std::make_unique<FileMask>(); }},
        {"preferences", [] { return std::make_unique<QPreferencesMainWindow>(); }},
        {"advanced settings", [] { return std::make_unique<AdvanceSettingsDlg>(); }},
        {"update check", [] { return std::make_unique<QCheckUpdate>(); }},
        {"update offer", [] { return std::make_unique<QShowUpdate>(); }},
        {"update download", [] { return std::make_unique<QDownloadApp>(); }},
        {"about", [] { return std::make_unique<AboutDlg>(); }},
        {"small message", [] { return std::make_unique<ExtendedSmallMessageDlg>(); }},
        {"medium message", [] { return std::make_unique<ExtendedMediumMessageDlg>(); }},
        {"question", [] { return std::make_unique<ExtendedMessageDlg>(); }},
    };
    return windows;
}

} // namespace

void TestDesktop::windowTitles_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    // The dialogs whose strip names them otherwise.
    const std::map<QString, QString> headings = {{"about", "About"},
                                                 {"advanced settings", "Advanced Settings"},
                                                 {"busy mask", "Deleted List"},
                                                 {"preferences", "Preferences"},
                                                 {"saving", "Recovering Data"}};
    for (const auto &entry : programWindows()) {
        const auto heading = headings.find(entry.first);
        QTest::newRow(qPrintable(entry.first))
            << entry.first << (heading == headings.end() ? kProgramName : heading->second);
    }
}

// The window manager shows the title in its task list and window switcher, although the windows
// draw their own title strip: what the strip shows, the program's name or the dialog's heading.
void TestDesktop::windowTitles()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    const std::unique_ptr<QWidget> made = programWindows().at(window)();
    QVERIFY(made->isWindow());
    QCOMPARE(made->windowTitle(), title);
}

void TestDesktop::fileDialogTitles_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("title");
    QTest::newRow("where a scan is saved") << "scan information"
                                           << "Save Scan Information";
    QTest::newRow("where files are recovered") << "recovery folder"
                                               << "Open Directory";
}

// The file dialogs have the window manager's frame: their title is their heading.
void TestDesktop::fileDialogTitles()
{
    QFETCH(QString, dialog);
    QFETCH(QString, title);
    QString shown;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *fileDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown = fileDialog->windowTitle();
            fileDialog->reject();
        }
    });
    answer.start(20);
    QWidget parent;
    if (dialog == QLatin1String("scan information"))
        g_chooseScanInfoFile(&parent, QDir::homePath() + "/scan.DAT");
    else
        g_chooseRecoveryFolder(&parent);
    QCOMPARE(shown, title);
}

void TestDesktop::helpPageForEveryContext_data()
{
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("forAWindowThatSearches");
    QTest::newRow("home") << 15 << "home.html" << false;
    QTest::newRow("drive page and results") << 20 << "drive-selection.html" << true;
    QTest::newRow("resumed results") << 22 << "results.html" << true;
    QTest::newRow("preferences") << 26 << "preferences.html" << false;
    QTest::newRow("unknown") << 999 << "index.html" << false;
}

// Each page is built beside the program and tells a user who found nothing what to do next.
void TestDesktop::helpPageForEveryContext()
{
    QFETCH(int, context);
    QFETCH(QString, page);
    QFETCH(bool, forAWindowThatSearches);
    theApp.g_strAppDir = QStringLiteral(QUARVEL_BIN_DIR);
    const QString path = HelpPagePath(context);
    QCOMPARE(path, QStringLiteral(QUARVEL_BIN_DIR "/help/") + page);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QString html = QString::fromUtf8(file.readAll());
    if (forAWindowThatSearches)
        QVERIFY(html.contains(QLatin1String("When nothing is found")));
    // Every link leads to a page that exists.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)"));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        QVERIFY2(QFile::exists(QStringLiteral(QUARVEL_BIN_DIR "/help/") + target), qPrintable(target));
    }
}

void TestDesktop::cannotOpenNamesTheFile_data()
{
    QTest::addColumn<bool>("licence");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("desktopOpens");
    QTest::addColumn<QString>("heading");
    QTest::newRow("help opened") << false << true << true << QString();
    QTest::newRow("help, no viewer") << false << true << false << "The desktop cannot open \"home.html\".";
    QTest::newRow("help missing") << false << false << false << "\"home.html\" is missing.";
    QTest::newRow("licence opened") << true << true << true << QString();
    QTest::newRow("licence, no viewer") << true << true << false << "The desktop cannot open \"Eula.pdf\".";
    QTest::newRow("licence missing") << true << false << false << "\"Eula.pdf\" is missing.";
}

void TestDesktop::cannotOpenNamesTheFile()
{
    QFETCH(bool, licence);
    QFETCH(bool, present);
    QFETCH(bool, desktopOpens);
    QFETCH(QString, heading);
    const QString folder = m_dir.filePath(QStringLiteral("program"));
    QDir().mkpath(folder + "/help");
    QFile::remove(folder + "/help/home.html");
    QFile::remove(folder + "/Eula.pdf");
    const QString file = licence ? folder + "/Eula.pdf" : folder + "/help/home.html";
    if (present) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    theApp.g_strAppDir = folder;
    QStringList opened;
    g_openUrlHandler = [&](const QUrl &url) {
        opened << url.toLocalFile();
        return desktopOpens;
    };
    DialogResponder responder;
    if (licence)
        OpenLicense();
    else
        OpenHelpContext(HelpContext::Home);
    g_openUrlHandler = nullptr;
    QCOMPARE(opened, QStringList{file});
    const QStringList shown = responder.texts(QStringLiteral("medium"));
    if (heading.isEmpty()) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join("; ")));
        return;
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(heading), qPrintable(shown.first()));
    QVERIFY2(shown.first().contains(QFileInfo(file).absolutePath()), qPrintable(shown.first()));
}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--fit") == 0)
        return fitChild(1, argv);
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
