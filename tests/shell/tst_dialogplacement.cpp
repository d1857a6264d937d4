// Every dialog and message sits over the window it was opened from, as the program opens it: a
// dialog-type window (the only kind a window manager keeps over another), transient for that window,
// and centred over it, also when the window is away from the middle of the screen, when the dialog
// was made by a window that is hidden now, and when a dialog made once is shown again.
#include "ShellFixture.h"

#include "carving/HeaderList.h"
#include "imaging/widgets/CreateImageWindow.h"
#include "imaging/widgets/ImageCreatingWindow.h"
#include "imaging/widgets/ImageSuccessDialog.h"
#include "media/GlobalApp.h"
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
#include "settings/QPreferencesMainWindow.h"
#include "settings/QShowUpdate.h"
#include "shell/MainWindow.h"
#include "shell/PhotoRecoveryWindow.h"
#include "shell/QRemovableRecovery.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ExtendedMessageDlg.h"
#include "ui/WindowChrome.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>

namespace {

// How a dialog sat against the window it belongs to when it came on screen.
struct Seen
{
    QString dialog;            // the dialog's class, and where it was opened
    bool caught = false;       // it came on screen
    bool dialogWindow = false; // a dialog-type window
    bool transientFor = false; // transient for the owner's window
    QPoint offCentre;          // its centre minus the owner's centre
    QRect ownerAt, dialogAt;
};

QPoint centreOf(const QRect &r)
{
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

// Runs `open`, which shows a dialog of `className` (and may wait in it), notes how the dialog sits
// against `owner` as soon as it is on screen (after `change`, when given, has been done there), then
// closes it as its window's close button would.
Seen dialogOver(QWidget *owner, const char *className, const QString &where,
                const std::function<void()> &open, const std::function<void()> &change = {})
{
    Seen seen;
    seen.dialog = QString::fromLatin1(className) + QStringLiteral(" (") + where + QLatin1Char(')');
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen.caught)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->inherits(className))
                continue;
            seen.caught = true;
            if (change) {
                change();
                QCoreApplication::processEvents();
            }
            const QWindow *window = w->windowHandle();
            seen.dialogWindow = window && window->type() == Qt::Dialog;
            seen.transientFor = window && window->transientParent() == owner->windowHandle();
            // Where the window system has the windows, which is not always where the widgets
            // think they are.
            seen.ownerAt = owner->windowHandle()->frameGeometry();
            seen.dialogAt = window ? window->frameGeometry() : QRect();
            seen.offCentre = centreOf(seen.dialogAt) - centreOf(seen.ownerAt);
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            else
                w->close();
            return;
        }
    });
    poll.start(5);
    open();
    QElapsedTimer clock;
    clock.start();
    while (!seen.caught && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return seen;
}

// A window of the program on screen away from the middle of the screen, where a dialog centred on
// the screen, or placed by a rule of thumb, is not centred over it.
void showAside(QWidget *window, QPoint offset = {150, 60})
{
    window->show();
    window->move(window->screen()->availableGeometry().topLeft() + offset);
    QCoreApplication::processEvents();
}

// The saved-scans page shown somewhere else and left, as a user does before turning to a drive.
void visitSavedScansPage()
{
    ResumeRecoveryWindow resume;
    showAside(&resume, {40, 20});
    resume.hide();
}

std::unique_ptr<ScanResults> resultsAside()
{
    auto results = std::make_unique<ScanResults>();
    results->ResetForNewScan();
    showAside(results.get());
    return results;
}

// The saving dialog as the results window shows it when a recovery starts.
void showSavingDialog(ScanResults &results)
{
    QSavingProgress *dialog = results.SavingProgressDialog();
    dialog->setModal(true);
    dialog->activateWindow();
    dialog->show();
}

using Row = std::function<QList<Seen>()>;

const std::map<QString, Row> &rows()
{
    static const std::map<QString, Row> table = {
        // Messages and questions made without a parent, over the page that asks.
        {"small message",
         [] {
             PhotoRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "ExtendedSmallMessageDlg", "drive page", [] {
                 theApp.ShowSmallMessage(QStringLiteral("Please select a disk to continue."), 0);
             })};
         }},
        {"medium message",
         [] {
             CreateImageWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "ExtendedMediumMessageDlg", "imaging page", [] {
                 theApp.ShowMediumMessage(QStringLiteral("No disk selected"), QStringLiteral("Select one."));
             })};
         }},
        {"question",
         [] {
             ResumeRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "ExtendedMessageDlg", "saved scans", [] {
                 ExtendedMessageDlg question;
                 question.exec();
             })};
         }},
        {"About box",
         [] {
             PhotoRecoveryWindow page;
             showAside(&page);
             QList<Seen> seen{dialogOver(&page, "AboutDlg", "drive page", [&] { page.OnAbout(); })};
             page.hide();
             auto results = resultsAside();
             seen << dialogOver(results.get(), "AboutDlg", "results", [&] { results->OnAbout(); });
             return seen;
         }},
        {"removable-disk offer",
         [] {
             PhotoRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "QRemovableRecovery", "drive page", [&] {
                 QRemovableRecovery offer(&page);
                 offer.setModal(true);
                 offer.exec();
             })};
         }},
        // Made once by the home window, which is hidden while a page is up, and opened from two pages.
        {"advanced settings",
         [] {
             MainWindow home;
             auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings);
             PhotoRecoveryWindow drivePage;
             showAside(&drivePage);
             QList<Seen> seen{dialogOver(&drivePage, "AdvanceSettingsDlg", "drive page", [&] {
                 settings->OpenForScan(AdvanceSettingsDlg::SelectedSourceKind());
             })};
             drivePage.hide();
             CreateImageWindow imagingPage;
             showAside(&imagingPage, {200, 120});
             seen << dialogOver(&imagingPage, "AdvanceSettingsDlg", "imaging page, shown again",
                                [&] { settings->OpenForImaging(0); });
             return seen;
         }},
        // A dialog that changes its size on screen when it turns to another page, after the saved-scans
        // page was visited: it stays centred over its window.
        {"advanced settings turned to its region page",
         [] {
             MainWindow home;
             auto *settings = qobject_cast<AdvanceSettingsDlg *>(theApp.g_pAdvanceSettings);
             visitSavedScansPage();
             PhotoRecoveryWindow drivePage;
             showAside(&drivePage);
             return QList<Seen>{dialogOver(
                 &drivePage, "AdvanceSettingsDlg", "drive page, Select Region",
                 [&] { settings->OpenForScan(AdvanceSettingsDlg::SelectedSourceKind()); },
                 [&] { settings->SelectRegionButton->click(); })};
         }},
        {"preferences turned to Add Header",
         [] {
             QPreferencesMainWindow preferences(nullptr);
             visitSavedScansPage();
             PhotoRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(
                 &page, "QPreferencesMainWindow", "drive page, Add Header",
                 [&] { QPreferencesMainWindow::ShowOnGeneralPage(&preferences); },
                 [&] { preferences.m_pAddHeaderToolButton->click(); })};
         }},
        {"preferences",
         [] {
             QPreferencesMainWindow preferences(nullptr);
             PhotoRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "QPreferencesMainWindow", "drive page",
                                           [&] { QPreferencesMainWindow::ShowOnGeneralPage(&preferences); })};
         }},
        // The update offer of the check at start-up: its parent, the check, is never on screen.
        {"update offer",
         [] {
             MainWindow home;
             showAside(&home);
             QCheckUpdate check;
             return QList<Seen>{dialogOver(&home, "QShowUpdate", "home", [&] {
                 auto *offer = new QShowUpdate(&check);
                 offer->show();
             })};
         }},
        // The saving dialog, made hidden with the results window and shown at every recovery.
        {"Recovering Data",
         [] {
             auto results = resultsAside();
             QList<Seen> seen{dialogOver(results.get(), "QSavingProgress", "results",
                                         [&] { showSavingDialog(*results); })};
             results->move(results->screen()->availableGeometry().topLeft() + QPoint(300, 100));
             QCoreApplication::processEvents();
             seen << dialogOver(results.get(), "QSavingProgress", "results moved, shown again",
                                [&] { showSavingDialog(*results); });
             seen << dialogOver(results.get(), "QSavingProgress", "shown a third time in the same place",
                                [&] { showSavingDialog(*results); });
             return seen;
         }},
        {"stop question of a recovery",
         [] {
             auto results = resultsAside();
             showSavingDialog(*results);
             QSavingProgress *saving = results->SavingProgressDialog();
             return QList<Seen>{dialogOver(saving, "ExtendedMessageDlg", "Recovering Data",
                                           [&] { saving->stopBtn->click(); })};
         }},
        {"stop question of a scan",
         [] {
             auto results = resultsAside();
             return QList<Seen>{
                 dialogOver(results.get(), "ExtendedMessageDlg", "results", [&] { results->OnStop(); })};
         }},
        {"Save Scan Information?",
         [] {
             auto results = resultsAside();
             theApp.g_bScanInfoSaved = 0;
             return QList<Seen>{
                 dialogOver(results.get(), "ExtendedMessageDlg", "results", [&] { results->OnBack(); })};
         }},
        {"scan-completed notice",
         [] {
             auto results = resultsAside();
             return QList<Seen>{dialogOver(results.get(), "MsgInfoDlg", "results", [] {
                 auto *notice = new MsgInfoDlg;
                 notice->setModal(true);
                 notice->show();
             })};
         }},
        {"busy mask",
         [] {
             auto results = resultsAside();
             FileMask mask(results.get());
             return QList<Seen>{dialogOver(results.get(), "FileMask", "results", [&] {
                 mask.setModal(true);
                 mask.show();
             })};
         }},
        {"partial-preview notice",
         [] {
             auto results = resultsAside();
             uint8_t showNotice = 1;
             return QList<Seen>{dialogOver(results.get(), "QMessageDialog", "results", [&] {
                 QMessageDialog notice(results.get(), &showNotice);
                 notice.setModal(true);
                 notice.exec();
             })};
         }},
        {"imaging result",
         [] {
             ImageCreatingWindow progress;
             showAside(&progress);
             return QList<Seen>{dialogOver(&progress, "ImageSuccessDialog", "imaging progress", [&] {
                 ImageSuccessDialog dialog(&progress);
                 dialog.exec();
             })};
         }},
        // The file dialogs.
        {"Save Scan Information",
         [] {
             auto results = resultsAside();
             return QList<Seen>{dialogOver(results.get(), "QFileDialog", "results", [&] {
                 g_chooseScanInfoFile(results.get(), QDir::homePath() + QStringLiteral("/scan.DAT"));
             })};
         }},
        {"recovery folder",
         [] {
             auto results = resultsAside();
             return QList<Seen>{dialogOver(results.get(), "QFileDialog", "results",
                                           [&] { g_chooseRecoveryFolder(results.get()); })};
         }},
        {"image file",
         [] {
             CreateImageWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "QFileDialog", "imaging page", [&] {
                 g_chooseImageFile(&page, QStringLiteral("Save Image"), QDir::homePath() + "/disk.img",
                                   QStringLiteral("(*.img)"));
             })};
         }},
        {"saved scan file",
         [] {
             ResumeRecoveryWindow page;
             showAside(&page);
             return QList<Seen>{dialogOver(&page, "QFileDialog", "saved scans", [&] {
                 g_chooseSavedScanFile(&page, QStringLiteral("Open"), QDir::homePath());
             })};
         }},
        {"sample files",
         [] {
             QPreferencesMainWindow preferences(nullptr);
             preferences.ShowAddHeaderPage();
             // The file dialog is wider than the window: room for it on either side.
             showAside(&preferences, {400, 250});
             return QList<Seen>{dialogOver(&preferences, "QFileDialog", "preferences",
                                           [&] { preferences.m_pAddHeaderPage->m_pLearnPanel->OnAdd(); })};
         }},
    };
    return table;
}

} // namespace

class TestDialogPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void overTheirWindow_data();
    void overTheirWindow();
};

void TestDialogPlacement::initTestCase()
{
    InitPictureResources();
    theApp.g_strHeaderFilePath = QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg");
    theApp.g_bNoRemovablePrompt = 1;
    LoadHeaderList();
}

void TestDialogPlacement::cleanup()
{
    theApp.g_fDpiScale = 1.0f;
    theApp.g_bScanInfoSaved = 0;
}

void TestDialogPlacement::overTheirWindow_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<float>("factor");
    for (const auto &entry : rows()) {
        for (float factor : {1.0f, 1.5f})
            QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(entry.first).arg(factor)))
                << entry.first << factor;
    }
}

void TestDialogPlacement::overTheirWindow()
{
    QFETCH(QString, row);
    QFETCH(float, factor);
    theApp.g_fDpiScale = factor;
    const QList<Seen> seen = rows().at(row)();
    for (const Seen &s : seen) {
        QVERIFY2(s.caught, qPrintable(s.dialog + ": not shown"));
        QVERIFY2(s.dialogWindow, qPrintable(s.dialog + ": not a dialog-type window"));
        QVERIFY2(s.transientFor, qPrintable(s.dialog + ": not transient for its window"));
        QVERIFY2(s.offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1: at %2,%3 %4x%5 over %6,%7 %8x%9")
                                .arg(s.dialog)
                                .arg(s.dialogAt.x())
                                .arg(s.dialogAt.y())
                                .arg(s.dialogAt.width())
                                .arg(s.dialogAt.height())
                                .arg(s.ownerAt.x())
                                .arg(s.ownerAt.y())
                                .arg(s.ownerAt.width())
                                .arg(s.ownerAt.height())));
    }
}

int main(int argc, char **argv)
{
    // A screen of a desktop's size, where the results window at 144 DPI leaves room around itself.
    QTemporaryDir dir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && dir.isValid()) {
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly))
            f.write("{ \"screens\": [ { \"name\": \"desk\", \"x\": 0, \"y\": 0, \"width\": 1920, \"height\": "
                    "1200, "
                    "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }");
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    }
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    TestDialogPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogplacement.moc"
