// The update from start to end, as a user meets it: the home window is built with the partner key
// pointing at a TLS server on 127.0.0.1 that has a newer version; the offer appears during start-up
// without any action; Cancel removes the version file; "Check for updates now" offers it again, and
// Update downloads the package and verifies it, while the program keeps running.
#include "ShellFixture.h"
#include "common/UpdateServerKit.h"
#include "ui/DialogResponder.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/QDownloadApp.h"
#include "settings/QPreferencesMainWindow.h"
#include "settings/QShowUpdate.h"
#include "settings/UpdateEnvironment.h"
#include "settings/UpdatePreference.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the first visible top-level offer; a hidden one, such as the offer dismissed by Cancel,
// is passed over, so the later wait only ends when a new offer is shown.
QShowUpdate *visibleOffer()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *offer = qobject_cast<QShowUpdate *>(w); offer && offer->isVisible())
            return offer;
    }
    return nullptr;
}

} // namespace

class TestUpdateStartUp : public QObject
{
    Q_OBJECT

private slots:
    void offeredAtStartUpCancelledThenDownloaded();
};

void TestUpdateStartUp::offeredAtStartUpCancelledThenDownloaded()
{
    QTemporaryDir dir;
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    const QString cfg = dir.filePath("HeaderFile.cfg");
    // The installed header file is copied and made writable by its owner, and theApp points at the
    // copy, so anything the program writes to it lands in the temporary folder.
    QVERIFY(QFile::copy(QStringLiteral(QUARVEL_BIN_DIR "/HeaderFile.cfg"), cfg));
    QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner);
    theApp.g_strHeaderFilePath = cfg;
    SmallMachine machine(dir.filePath("machine"));
    LinuxDrives::SetRoots(machine.roots);
    theApp.g_bNoRemovablePrompt = 1;

    TestCertificate cert(dir.path());
    QVERIFY2(cert.error.isEmpty(), qPrintable(cert.error));
    CannedServer server(&cert.server);
    // A 200 KiB package whose bytes do not repeat every 256: byte i is the low byte of i*7 + (i >>
    // 8), so byte 300 is the low byte of 2101, 0x35. A shifted or cut download fails the
    // comparison below.
    QByteArray package(200 * 1024, '\0');
    for (qsizetype i = 0; i < package.size(); ++i)
        package[i] = char(i * 7 + (i >> 8));
    server.answers["/upd/VembrikMarrowtindlePhotoforWindows.txt"] = Ok("10.3.0.0\n");
    server.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb"] = Ok(package);
    // The checksum file has the sha256sum layout: hex digest, two spaces, a file name.
    server.answers["/upd/VembrikMarrowtindlePhotoforLinux.deb.sha256"] =
        Ok(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "  x.deb\n");
    // The update code takes its TLS trust and its download folder from the shared update
    // environment, set here before the home window exists.
    UpdateEnv().tls = cert.trusting;
    UpdateEnv().downloadFolder = dir.filePath("downloads");
    WritePartnerKey(dir.filePath("partner"),
                    {{QStringLiteral("UpdateLink"), server.link(QStringLiteral("https"))},
                     {QStringLiteral("Version"), QStringLiteral("10.2.0.0")}});

    // Only showing the home window comes before the wait, so an offer within the timeout shows
    // that start-up runs the check by itself.
    auto *home = new MainWindow;
    home->show();
    QTRY_VERIFY_WITH_TIMEOUT(visibleOffer(), 60000);
    QShowUpdate *offer = visibleOffer();
    QVERIFY(offer->textEdit->toPlainText().startsWith(QStringLiteral("A new update 10.3.0.0 is available.")));
    // The version file exists while the offer is up, and Cancel must remove it.
    const QString versionFile = g_strUpdateVersionFile;
    QVERIFY(QFileInfo::exists(versionFile));
    offer->CancelButton->click();
    QVERIFY(!offer->isVisible());
    QVERIFY(!QFileInfo::exists(versionFile));

    auto *prefs = qobject_cast<QPreferencesMainWindow *>(theApp.g_pPreferencesWindow);
    QVERIFY(prefs);
    prefs->ShowGeneralPage();
    prefs->OnUpdateOptions();
    prefs->show();
    // Message dialogs are answered, but the second offer is left for the test to click; shown
    // being empty later means no message dialog came up during the check or the download.
    DialogResponder responder;
    responder.closeOtherModals = false;
    prefs->m_pUpdatePage->CheckUpdateButton->click();
    // The new offer must differ from the cancelled one, so the first offer cannot end the wait.
    QTRY_VERIFY_WITH_TIMEOUT(visibleOffer() && visibleOffer() != offer, 60000);
    offer = visibleOffer();
    offer->UpdateButton->click();
    QDownloadApp *download = offer->DownloadWindow();
    QVERIFY(download && download->isVisible());
    // The path stays empty until the download is saved; the saved bytes are then compared with the
    // package.
    QTRY_VERIFY_WITH_TIMEOUT(!download->SavedPath().isEmpty(), 60000);
    QFile saved(download->SavedPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), package);
    QVERIFY(!QFileInfo::exists(versionFile));
    QVERIFY(responder.shown.isEmpty());
    // Nothing was started; the program is still there to be used.
    QVERIFY(!QCoreApplication::closingDown());
    download->OkButton->click();
    QVERIFY(!download->isVisible());
    QVERIFY(home->isVisible());
    // The version list is fetched twice: once at start-up and once by the button.
    QCOMPARE(server.requested.count("/upd/VembrikMarrowtindlePhotoforWindows.txt"), 2);
}

QTEST_MAIN(TestUpdateStartUp)
#include "tst_updatestartup.moc"
