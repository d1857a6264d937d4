// The preferences window: page sizes at each screen factor, the preview preferences stored with their
// defaults and whenever the window is left, the add-signature button's order of hiding and reporting,
// and help.
#include "common/UpdateServerKit.h"
#include "ui/DialogResponder.h"
#include "ui/HeaderFileFixture.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "media/UserSettings.h"
#include "ui/AddHeaderAdvancedWdgt.h"
#include "ui/ExtendedMediumMessageDlg.h"
#include "ui/ExtendedSmallMessageDlg.h"
#include "ui/ManuallyAddHeaderWdgt.h"
#include "ui/ShellServices.h"
#include "ui/WindowChrome.h"
#include "settings/AdvancePreference.h"
#include "settings/GeneralPreference.h"
#include "settings/QDownloadApp.h"
#include "settings/QPreferencesMainWindow.h"
#include "settings/QShowUpdate.h"
#include "settings/UpdateEnvironment.h"
#include "settings/UpdatePreference.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

namespace {

const QStringList kPreviewKeys = {UserSettingsKey::ShowThumbPreview,
                                  UserSettingsKey::ShowPreviewDuringScanning,
                                  UserSettingsKey::CovertThumbPreview};

// The stored text of a preview key ("" when missing).
QString storedText(const QString &key)
{
    // A fresh QSettings on the same ini file reads the value back as stored text; a missing key
    // gives an invalid QVariant, whose text is empty.
    const QSettings ini(OpenUserSettings()->fileName(), QSettings::IniFormat);
    return ini.value(key).toString();
}

// Any key other than the first two falls through to the convert box, so CovertThumbPreview and any
// unknown key both give ThumbConvertCheckBox.
QCheckBox *boxOf(GeneralPreference *page, const QString &key)
{
    if (key == UserSettingsKey::ShowThumbPreview)
        return page->ThumbPreviewCheckBox;
    if (key == UserSettingsKey::ShowPreviewDuringScanning)
        return page->ScannningPreviewCheckBox;
    return page->ThumbConvertCheckBox;
}

// Answers the message dialogs, noting each one's text and whether the preferences window was
// still visible behind it.
struct MessageWatch
{
    struct Seen
    {
        QString text;
        // Read at the moment the dialog is found, before its OK is clicked, so it shows whether
        // the window was hidden before the message or left behind it.
        bool windowVisible;
    };
    QList<Seen> seen;
    // Polling is needed because a message dialog is modal: the button click that opens it does not
    // return until it is answered, and the timer keeps firing inside the dialog's own event loop.
    QTimer timer;

    explicit MessageWatch(QWidget *window)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, window] {
            // Any other modal widget, or none, is left alone, and the next tick looks again.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *medium = qobject_cast<ExtendedMediumMessageDlg *>(modal)) {
                // simplified() folds the dialog's line breaks and runs of spaces, so the text can
                // be compared with the one-line strings of the data rows.
                seen.append({medium->textEdit->toPlainText().simplified(), window->isVisible()});
                medium->OkButton->click();
            } else if (auto *small = qobject_cast<ExtendedSmallMessageDlg *>(modal)) {
                seen.append({small->textEdit->toPlainText().simplified(), window->isVisible()});
                small->OkButton->click();
            }
        });
        // Polls every 2 ms for as long as the watch lives; the timer is a member, so it stops when
        // the watch goes out of scope at the end of the test.
        timer.start(2);
    }
};

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageSizes_data();
    void pageSizes();
    void defaultsStoredWhereMissing_data();
    void defaultsStoredWhereMissing();
    void leavingTheWindow_data();
    void leavingTheWindow();
    void readersSeeWhatThePageStores();
    void addHeader_data();
    void addHeader();
    void openedForAnAddition();
    void helpOpensThePreferencesPage();

private:
    // Recreated by each test and reset in cleanup, so no state of the window carries from one test
    // row to the next.
    std::unique_ptr<QPreferencesMainWindow> m_window;
    std::unique_ptr<HeaderFileFixture> m_headers;
    // Lives as long as the test object; every learned-sample row writes the same ten names s0 to
    // s9 and overwrites the files of the row before.
    QTemporaryDir m_samples;
};

void TestPreferences::initTestCase()
{
    InitPictureResources();
    // Starts cleared; only the help test installs a handler, and it clears it again right after
    // the click.
    g_openUrlHandler = nullptr;
}

void TestPreferences::init()
{
    theApp.g_fDpiScale = 1.0f;
    // Clearing the stored settings makes every preview key missing at the start of each test, so
    // the window's defaults are what is seen unless a row writes a value first.
    OpenUserSettings()->clear();
    m_headers = std::make_unique<HeaderFileFixture>();
    // Each test starts from the installed signature list, so the header count in addHeader has a
    // known starting point.
    m_headers->write(HeaderFileFixture::installedFile());
}

void TestPreferences::cleanup()
{
    // The window is destroyed first, while the header file fixture still exists.
    m_window.reset();
    m_headers.reset();
}

void TestPreferences::pageSizes_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("page"); // 0 Preview, 1 Add Header, 2 Update
    QTest::addColumn<QSize>("size");

    const QList<std::pair<float, const char *>> factors = {{1.0f, "1"}, {1.25f, "1.25"}, {1.5f, "1.5"}};
    // Sizes at factor 1 for Preview, Add Header and Update; the expected size is the product
    // truncated, e.g. 473 × 1.25 = 591.25 gives 591 and 414 × 1.5 = 621.
    const QSize base[] = {{462, 414}, {473, 470}, {462, 284}};
    const char *names[] = {"Preview", "Add Header", "Update"};
    for (const auto &[factor, label] : factors) {
        for (int page = 0; page < 3; ++page) {
            // int() drops the fraction rather than rounding: 462 × 1.25 = 577.5 is expected as
            // 577.
            const QSize expected(int(base[page].width() * factor), int(base[page].height() * factor));
            QTest::addRow("%s at %s", names[page], label) << factor << page << expected;
        }
    }
}

void TestPreferences::pageSizes()
{
    QFETCH(float, factor);
    QFETCH(int, page);
    QFETCH(QSize, size);
    theApp.g_fDpiScale = factor;
    m_window = std::make_unique<QPreferencesMainWindow>();
    QPreferencesMainWindow &w = *m_window;
    // The Update page has no Show method of its own here and is reached by clicking its tool
    // button.
    if (page == 0)
        w.ShowGeneralPage();
    else if (page == 1)
        w.ShowAddHeaderPage();
    else
        w.m_pUpdateButton->click();
    w.show();
    QCOMPARE(w.size(), size);
    QCOMPARE(w.m_pOuterFrame->size(), size);
    QLabel *frames[] = {w.PreviewFrame, w.AddHeaderFrame, w.UpdateFrame};
    QPushButton *tools[] = {w.m_pPreviewButton, w.m_pAddHeaderToolButton, w.m_pUpdateButton};
    for (int i = 0; i < 3; ++i) {
        // Exactly the chosen page's frame is visible and only its tool button is checked.
        QCOMPARE(frames[i]->isVisible(), i == page);
        QCOMPARE(tools[i]->isChecked(), i == page);
    }
    QCOMPARE(w.m_pAddHeaderButton->isVisible(), page == 1);
    QVERIFY(w.m_pCloseButton->isVisible());
}

void TestPreferences::defaultsStoredWhereMissing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: missing
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("textAfter");

    for (const QString &key : kPreviewKeys) {
        // A missing key is shown checked and stored as "true"; a stored false is shown unchecked
        // and its text stays "false".
        QTest::addRow("%s missing", qPrintable(key)) << key << QVariant() << true << "true";
        QTest::addRow("%s false", qPrintable(key)) << key << QVariant(false) << false << "false";
    }
}

void TestPreferences::defaultsStoredWhereMissing()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(bool, checked);
    QFETCH(QString, textAfter);
    // The value is written before the window is built, since constructing the window is what reads
    // each key and stores a default where it is missing.
    if (stored.isValid())
        WriteUserValue(key, stored);

    m_window = std::make_unique<QPreferencesMainWindow>();
    QCOMPARE(boxOf(m_window->m_pPreviewPage, key)->isChecked(), checked);
    QCOMPARE(storedText(key), textAfter);
    // Every later opening shows the same, and stores nothing by itself.
    m_window->ShowGeneralPage();
    m_window->ShowGeneralPage();
    QCOMPARE(boxOf(m_window->m_pPreviewPage, key)->isChecked(), checked);
    QCOMPARE(storedText(key), textAfter);
    // The other two keys were missing, so building the window alone stored "true" for them.
    for (const QString &other : kPreviewKeys) {
        if (other != key)
            QCOMPARE(storedText(other), QStringLiteral("true"));
    }
}

void TestPreferences::leavingTheWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<QString>("stored"); // ShowThumbPreview after the box was unchecked

    // Only the close button and a close event hide the window and store the unchecked box; Escape,
    // the update check and a reopen leave it open and keep the stored "true".
    QTest::newRow("Close") << "close button" << false << "false";
    QTest::newRow("closed by the system") << "close event" << false << "false";
    QTest::newRow("Escape does not close") << "escape" << true << "true";
    QTest::newRow("Update page's check stores nothing") << "update check" << true << "true";
    QTest::newRow("opened again without leaving") << "reopen" << true << "true";
}

void TestPreferences::leavingTheWindow()
{
    QFETCH(QString, how);
    QFETCH(bool, visibleAfter);
    QFETCH(QString, stored);
    m_window = std::make_unique<QPreferencesMainWindow>();
    QPreferencesMainWindow &w = *m_window;
    w.ShowGeneralPage();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The box is changed without being stored, so the stored text afterwards shows whether the way
    // of leaving saved it.
    w.m_pPreviewPage->ThumbPreviewCheckBox->setChecked(false);
    DialogResponder responder;
    responder.closeOtherModals = false;

    if (how == QLatin1String("close button"))
        w.m_pCloseButton->click();
    else if (how == QLatin1String("close event"))
        w.close();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&w, Qt::Key_Escape);
    else if (how == QLatin1String("update check")) {
        // No update address here: the user is told, and nothing is stored.
        w.m_pUpdatePage->CheckUpdateButton->click();
        // Retries until the responder has recorded the small dialog's text, since the message does
        // not appear synchronously with the click.
        QTRY_COMPARE(responder.texts(QStringLiteral("small")).join(QString()).simplified(),
                     QStringLiteral("Unable to check for updates. No update address is set."));
    } else if (how == QLatin1String("reopen"))
        w.ShowGeneralPage();
    // Lets queued events run before the window's visibility and the stored value are checked.
    QTest::qWait(20);

    QCOMPARE(w.isVisible(), visibleAfter);
    QCOMPARE(storedText(UserSettingsKey::ShowThumbPreview), stored);
    // Opening again shows what is stored, not what was left unsaved.
    w.ShowGeneralPage();
    // For the rows that keep "true", the box comes back checked even though it was left unchecked.
    QCOMPARE(w.m_pPreviewPage->ThumbPreviewCheckBox->isChecked(), stored == QLatin1String("true"));
}

void TestPreferences::readersSeeWhatThePageStores()
{
    // The scans and the results window read each preference through ReadUserBool under these keys.
    m_window = std::make_unique<QPreferencesMainWindow>();
    // Each key is stored as false and then as true, with a close-button click after each change,
    // and ReadUserBool must report both values.
    for (const QString &key : kPreviewKeys) {
        for (bool on : {false, true}) {
            boxOf(m_window->m_pPreviewPage, key)->setChecked(on);
            m_window->m_pCloseButton->click();
            QCOMPARE(ReadUserBool(key), on);
        }
    }
}

void TestPreferences::addHeader_data()
{
    QTest::addColumn<bool>("typed");   // "I know how to add header", else learned from samples
    QTest::addColumn<QString>("size"); // the size entered in the chosen panel
    QTest::addColumn<int>("unit");     // 0 KB, 1 MB
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("message"); // the one message shown (simplified)

    QTest::newRow("typed: added, window hidden first")
        << true << "12" << 0 << true
        << "New Header Added Successfully. New header will be listed in the file format group under Advanced "
           "Settings.";
    QTest::newRow("typed: the panel refuses and says why")
        << true << "" << 0 << false << "Please fill all the entries";
    QTest::newRow("learned: added") << false << "12" << 0 << true
                                    << "New Header Added Successfully. New header will be listed in the file "
                                       "format group under Advanced Settings.";
    // A size of zero is refused before any header is added.
    QTest::newRow("learned: zero size")
        << false << "0" << 0 << false
        << "Failed to add new header. New header can't be processed due to zero "
           "average size of file.";
    // 3000 MB lies above the 2048 MB upper bound that the message names.
    QTest::newRow("learned: size out of range")
        << false << "3000" << 1 << false
        << "Failed to add new header. For adding a new header, put average "
           "file size between 1 KB and 2048 MB.";
}

void TestPreferences::addHeader()
{
    QFETCH(bool, typed);
    QFETCH(QString, size);
    QFETCH(int, unit);
    QFETCH(bool, added);
    QFETCH(QString, message);
    m_window = std::make_unique<QPreferencesMainWindow>();
    QPreferencesMainWindow &w = *m_window;
    w.ShowAddHeaderPage();
    w.show();
    AdvancePreference *page = w.m_pAddHeaderPage;
    // The typed path fills the manual panel with a three-byte hex signature at offset 0 and the
    // size and unit of the row.
    if (typed) {
        page->KnowRadioButton->click();
        ManuallyAddHeaderWdgt *panel = page->m_pManualPanel;
        panel->SoftwareNameLineEdit->setText(QStringLiteral("My Camera"));
        panel->FileExtensionLineEdit->setText(QStringLiteral("mcr"));
        panel->MaxFileSizeLineEdit->setText(size);
        panel->SizeComboBox->setCurrentIndex(unit);
        panel->HeaderLineEdit->setText(QStringLiteral("4d 43 52"));
        panel->AtOffsetLineEdit->setText(QStringLiteral("0"));
    } else {
        QStringList samples;
        for (int i = 0; i < 10; ++i) {
            // Ten 300-byte samples share the same eight leading bytes and differ after them; (i*37
            // + j*11) % 251 + 1 lies in 1 to 251, e.g. i = 0, j = 8 gives 88 % 251 + 1 = 89.
            QByteArray bytes(300, char(i + 1));
            bytes.replace(0, 8, QByteArray::fromHex("4c524e0a1b2c3d4e"));
            for (int j = 8; j < 300; ++j)
                bytes[j] = char(1 + ((i * 37 + j * 11) % 251));
            const QString path = m_samples.filePath(QStringLiteral("s%1.lrn").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            samples << path;
        }
        page->m_pLearnPanel->AddSampleFiles(samples);
        page->m_pLearnPanel->lineEdit->setText(size);
        page->m_pLearnPanel->comboBox->setCurrentIndex(unit);
    }
    // Taken before the click, so a success must add exactly one record and a failure none.
    const int before = HeaderListCount(theApp.g_pHeaderList);
    // The preview preferences are stored before an addition, whatever its outcome.
    w.m_pPreviewPage->ScannningPreviewCheckBox->setChecked(false);

    // Started before the click, because the click blocks in the modal message until the watch's
    // timer answers it.
    MessageWatch watch(&w);
    w.m_pAddHeaderButton->click();
    QTest::qWait(20);

    // Each attempt shows exactly one message, whether it succeeds or fails.
    QCOMPARE(watch.seen.size(), 1);
    QCOMPARE(watch.seen.first().text, message);
    // A success hides the window before its message; a failure leaves it up behind the message.
    QCOMPARE(watch.seen.first().windowVisible, !added);
    QCOMPARE(w.isVisible(), !added);
    QCOMPARE(HeaderListCount(theApp.g_pHeaderList), before + (added ? 1 : 0));
    // The unchecked preview box is stored on every row, including the refused ones.
    QCOMPARE(storedText(UserSettingsKey::ShowPreviewDuringScanning), QStringLiteral("false"));
}

void TestPreferences::openedForAnAddition()
{
    // From the advanced settings: the Add Header page on its first tab, the learning panel chosen and
    // emptied, whatever was left there before.
    m_window = std::make_unique<QPreferencesMainWindow>();
    QPreferencesMainWindow &w = *m_window;
    w.ShowAddHeaderPage();
    AdvancePreference *page = w.m_pAddHeaderPage;
    page->KnowRadioButton->click();
    page->m_pManualPanel->SoftwareNameLineEdit->setText(QStringLiteral("left over"));
    page->tabWidget->setCurrentIndex(1);
    // On the second tab the Add Header button is hidden.
    QVERIFY(!w.m_pAddHeaderButton->isVisible());
    w.m_pUpdateButton->click();

    // Showing the page again resets the tab, the radio choice and the manual panel's text left
    // over from before.
    w.ShowAddHeaderPage();
    w.show();
    QCOMPARE(page->tabWidget->currentIndex(), 0);
    QVERIFY(page->DonotKnowRadioButton->isChecked());
    QVERIFY(page->m_pLearnPanel->isVisible());
    QVERIFY(!page->m_pManualPanel->isVisible());
    QVERIFY(page->m_pManualPanel->SoftwareNameLineEdit->text().isEmpty());
    QVERIFY(w.m_pAddHeaderButton->isVisible());
    // Switching tabs takes the Add Header button away and brings it back.
    page->tabWidget->setCurrentIndex(1);
    QVERIFY(!w.m_pAddHeaderButton->isVisible());
    QVERIFY(w.m_pCloseButton->isVisible());
    page->tabWidget->setCurrentIndex(0);
    QVERIFY(w.m_pAddHeaderButton->isVisible());
}

void TestPreferences::helpOpensThePreferencesPage()
{
    m_window = std::make_unique<QPreferencesMainWindow>();
    QStringList opened;
    // The handler captures the local list by reference; it is cleared right after the click,
    // before the list goes out of scope.
    g_openUrlHandler = [&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    };
    m_window->m_pHelpButton->click();
    g_openUrlHandler = nullptr;
    // The clicked help must open exactly one local file, the one HelpPagePath gives for the
    // preferences context.
    QCOMPARE(opened, QStringList{HelpPagePath(HelpContext::Preferences)});
    QVERIFY(opened.first().endsWith(QLatin1String("/help/preferences.html")));
    QVERIFY(QFile::exists(QStringLiteral(QUARVEL_SOURCE_DIR "/resources/help/preferences.html")));
}

// With "--screenshots <folder>" on a real display: pictures of the preferences window's pages, the
// update offer and the download window at the screen's density, instead of the tests (see the
// developer notes for the Xvfb command).
static int takeScreenshots(int argc, char **argv, const QString &folder)
{
    DisableToolkitScreenScaling();
    QApplication app(argc, argv);
    InitPictureResources();
    theApp.g_fDpiScale = ComputeDpiScale();
    QDir().mkpath(folder);
    // The density label is the factor times 96, rounded: a factor of 1.25 gives 120, so the first
    // picture is saved as "prefs-preview-120.png".
    const QString dpi = QString::number(qRound(theApp.g_fDpiScale * 96));
    auto save = [&](QWidget *w, const QString &name) {
        w->show();
        // The 300 ms wait lets the shown widget lay out and paint before it is grabbed.
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dpi));
    };
    QTemporaryDir dir;
    HeaderFileFixture headers;
    QFile installed(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"));
    // Without the installed signature file no pictures are taken and the exit code is 1.
    if (!installed.open(QIODevice::ReadOnly))
        return 1;
    // Three user types with ids 110 to 112 are appended in groups 6, 5 and 3, so that the user
    // rows appear in the pictured pages beside the installed ones.
    headers.write(installed.readAll() +
                  HeaderFileFixture::record("Studio Camera RAW", "SCR", 0, "SCRW", 110, 20480, 0, 6) +
                  HeaderFileFixture::record("Field Recorder Audio", "FRA", 8, "FRAUD", 111, 3072, 0, 5) +
                  HeaderFileFixture::record("Dash Camera Clip", "DCC", 4, "DCAM", 112, 512000, 0, 3));

    TestCertificate cert(dir.path());
    CannedServer stalled(&cert.server);
    stalled.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb.sha256"] = {{}, true};
    UpdateEnv().tls = cert.trusting;
    UpdateEnv().downloadFolder = dir.filePath(QStringLiteral("downloads"));
    // The partner key points the update link at the stalled server and gives a current version for
    // the offer to compare with.
    WritePartnerKey(dir.filePath(QStringLiteral("partner")),
                    {{QStringLiteral("UpdateLink"), stalled.link(QStringLiteral("https"))},
                     {QStringLiteral("Version"), QStringLiteral("10.2.0.0")},
                     {QStringLiteral("Update"), QStringLiteral("https://example.org/update")}});

    QPreferencesMainWindow prefs;
    prefs.ShowGeneralPage();
    save(&prefs, QStringLiteral("prefs-preview"));
    prefs.ShowAddHeaderPage();
    save(&prefs, QStringLiteral("prefs-addheader"));
    prefs.m_pAddHeaderPage->KnowRadioButton->click();
    save(&prefs, QStringLiteral("prefs-addheader-typed"));
    prefs.m_pAddHeaderPage->DonotKnowRadioButton->click();
    prefs.m_pAddHeaderPage->tabWidget->setCurrentIndex(1);
    prefs.m_pAddHeaderPage->tableWidget->selectRow(1);
    save(&prefs, QStringLiteral("prefs-editheader"));
    prefs.OnUpdateOptions();
    save(&prefs, QStringLiteral("prefs-update"));
    prefs.hide();

    // Both update flags are set and a newer version is given, so the offer window has an update to
    // show.
    g_bMinorUpdate = 1;
    g_bMajorUpdate = 1;
    g_strNewVersion = QStringLiteral("10.3.0.0");
    QShowUpdate offer;
    save(&offer, QStringLiteral("update-offer"));
    offer.hide();

    qint64 now = 0;
    // The clock is replaced by a counter set by hand: at 3000 ms, 3<<19 = 1,572,864 of 4<<20 =
    // 4,194,304 bytes are reported read.
    UpdateEnv().clockMs = [&now] { return now; };
    QDownloadApp progress;
    now = 3000;
    progress.updateDataReadProgress(3 << 19, 4 << 20);
    save(&progress, QStringLiteral("download-progress"));
    progress.close();

    // A verified download, and a refused one.
    CannedServer server(&cert.server);
    // A 64 KiB package whose checksum answer is its SHA-256 in hex, two spaces and a file name, as
    // sha256sum writes it.
    const QByteArray package(64 * 1024, 'p');
    server.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb"] = Ok(package);
    server.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb.sha256"] =
        Ok(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "  x.deb\n");
    WritePartnerKey(dir.filePath(QStringLiteral("partner")),
                    {{QStringLiteral("UpdateLink"), server.link(QStringLiteral("https"))}});
    QDownloadApp done;
    done.show();
    // Waits at most 800 × 10 ms = 8 s for the download to report its saved path.
    for (int i = 0; i < 800 && done.SavedPath().isEmpty(); ++i)
        QTest::qWait(10);
    save(&done, QStringLiteral("download-complete"));
    done.close();
    // The package now answers 404, so the next download fails and shows its message.
    server.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb"] = {HttpAnswer(404, "Not Found", ""), false};
    QTimer closer;
    // The closer polls every 50 ms; it stops itself before taking the picture, so the message is
    // pictured and answered once.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The failure's message box: pictured, then answered.
        if (auto *small = qobject_cast<ExtendedSmallMessageDlg *>(QApplication::activeModalWidget())) {
            closer.stop();
            save(small, QStringLiteral("download-failed-message"));
            small->OkButton->click();
        }
    });
    closer.start(50);
    QDownloadApp failed;
    failed.show();
    // Waits, at most 8 s, until the download has stopped and the closer has handled the message.
    for (int i = 0; i < 800 && (failed.IsRunning() || closer.isActive()); ++i)
        QTest::qWait(10);
    save(&failed, QStringLiteral("download-failed"));
    return 0;
}

int main(int argc, char **argv)
{
    // The count 1 is passed so that the QApplication does not see the screenshot option and its
    // folder.
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return takeScreenshots(1, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TestPreferences test;
    // The full argument list reaches qExec, so the usual QTest command-line options still apply.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences.moc"
