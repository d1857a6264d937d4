// The update check: the version file read and compared with the installed version, and the check
// against servers on 127.0.0.1 that answer well, badly, slowly, or over TLS with a certificate that
// is or is not trusted.
#include "common/UpdateServerKit.h"
#include "ui/DialogResponder.h"

#include "media/GlobalApp.h"
#include "ui/WindowChrome.h"
#include "settings/QCheckUpdate.h"
#include "settings/QShowUpdate.h"
#include "settings/UpdateEnvironment.h"
#include "settings/UpdatePreference.h"
#include "settings/UpdateVersion.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versions_data();
    void versions();
    void checksumFile_data();
    void checksumFile();
    void againstServer_data();
    void againstServer();
    void userStartedCheckAnswers_data();
    void userStartedCheckAnswers();
    void twoPressesOneRequest();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificate> m_cert;
    QString partnerRoot() const { return m_dir.filePath(QStringLiteral("partner")); }
};

void TestUpdateCheck::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    m_cert = std::make_unique<TestCertificate>(m_dir.path());
    QVERIFY2(m_cert->error.isEmpty(), qPrintable(m_cert->error));
}

void TestUpdateCheck::init()
{
    UpdateEnv().tls.reset();
    UpdateEnv().transferTimeoutMs = 5000;
    theApp.g_bManualUpdateCheck = 0;
    g_strNewVersion.clear();
}

void TestUpdateCheck::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QShowUpdate *>(w))
            w->close();
    }
}

void TestUpdateCheck::versions_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("major");
    QTest::addColumn<bool>("minor");
    QTest::addColumn<QString>("newVersion");

    QTest::newRow("newer minor, line 2 empty")
        << "10.2.0.0" << QByteArray("10.3.0.0\n") << false << true << "10.3.0.0";
    QTest::newRow("older though its last part is greater")
        << "10.5.0.0" << QByteArray("\n10.4.0.9") << false << false << "";
    QTest::newRow("both lines newer: line 2 named")
        << "10.2.0.0" << QByteArray("10.3.0.0\n10.4.0.0") << false << true << "10.4.0.0";
    QTest::newRow("older major") << "11.0.0.0" << QByteArray("10.3.0.0\n") << false << false << "";
    QTest::newRow("major only") << "11.9.9.9" << QByteArray("12.0.0.0\n") << true << false << "";
    QTest::newRow("major and minor") << "10.2.0.0" << QByteArray("11.0.0.0\n10.2.1.0") << true << true
                                     << "10.2.1.0";
    QTest::newRow("one-digit major is a number") << "8.0.0.0" << QByteArray("9.5.0.0") << true << false << "";
    QTest::newRow("one-digit line is older than 10")
        << "10.2.0.0" << QByteArray("9.5.0.0") << false << false << "";
    QTest::newRow("words after the number")
        << "10.2.0.0" << QByteArray("10.2.1.0 beta\n") << false << true << "10.2.1.0";
    QTest::newRow("line of blanks skipped")
        << "10.2.0.0" << QByteArray("   \n10.3\n") << false << true << "10.3";
    QTest::newRow("CRLF lines") << "10.2.0.0" << QByteArray("10.3.0.0\r\n\r\n") << false << true
                                << "10.3.0.0";
    QTest::newRow("trailing zeros are the same version")
        << "10.2" << QByteArray("10.2.0.0") << false << false << "";
    QTest::newRow("a third line is not read")
        << "10.2.0.0" << QByteArray("\n\n10.9.0.0") << false << false << "";
    QTest::newRow("garbage") << "10.2.0.0" << QByteArray("<html><body>Not here</body></html>") << false
                             << false << "";
    QTest::newRow("binary") << "10.2.0.0" << QByteArray("\xff\xfe\x00\x31\x31\x2e\x00", 7) << false << false
                            << "";
    QTest::newRow("empty file") << "10.2.0.0" << QByteArray() << false << false << "";
    QTest::newRow("a part too long to be a number")
        << "10.2.0.0" << QByteArray("10.99999999999.0.0") << false << false << "";
}

void TestUpdateCheck::versions()
{
    QFETCH(QString, installed);
    QFETCH(QByteArray, file);
    QFETCH(bool, major);
    QFETCH(bool, minor);
    QFETCH(QString, newVersion);
    const UpdateVerdict verdict = EvaluateVersionFile(file, installed);
    QVERIFY(verdict.valid);
    QCOMPARE(verdict.majorUpdate, major);
    QCOMPARE(verdict.minorUpdate, minor);
    QCOMPARE(verdict.newVersion, newVersion);
}

void TestUpdateCheck::checksumFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    const QByteArray hex = QByteArray(64, 'a');
    QTest::newRow("sha256sum line") << (hex + "  VembrikMarrowtindlePhotoforLinux.deb\n") << true;
    QTest::newRow("bare hash") << hex << true;
    QTest::newRow("short") << hex.left(63) << false;
    QTest::newRow("long") << (hex + "a") << false;
    QTest::newRow("not hex") << (hex.left(63) + "g") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestUpdateCheck::checksumFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, valid);
    const QByteArray hash = ReadChecksumFile(file);
    QCOMPARE(hash.size(), valid ? 32 : 0);
}

void TestUpdateCheck::againstServer_data()
{
    QTest::addColumn<QString>("link"); // UpdateLink: "http", "https", "HTTPS", "user-http", "user-https", ""
    QTest::addColumn<bool>("trusted"); // the test certificate is trusted
    QTest::addColumn<QByteArray>("answer"); // "stall" or the raw answer to the version file
    QTest::addColumn<QString>("outcome");   // "offer", "none" or "failed"
    QTest::addColumn<int>("requests");      // requests the server saw

    const QByteArray newer = HttpAnswer(200, "OK", "10.3.0.0\n");
    const QByteArray same = HttpAnswer(200, "OK", "10.2.0.0\n10.1.0.0\n");
    const QByteArray moved = "Location: /upd/elsewhere.txt\r\n";
    QTest::newRow("newer over http") << "http" << false << newer << "offer" << 1;
    QTest::newRow("newer over https") << "https" << true << newer << "offer" << 1;
    QTest::newRow("https written in capitals") << "HTTPS" << true << newer << "offer" << 1;
    QTest::newRow("nothing newer") << "http" << false << same << "none" << 1;
    QTest::newRow("garbage") << "http" << false << HttpAnswer(200, "OK", "<html>oops</html>") << "none" << 1;
    QTest::newRow("binary") << "http" << false << HttpAnswer(200, "OK", QByteArray("\0\1\2\xff", 4)) << "none"
                            << 1;
    QTest::newRow("empty") << "http" << false << HttpAnswer(200, "OK", "") << "none" << 1;
    QTest::newRow("over the cap") << "http" << false << HttpAnswer(200, "OK", QByteArray(5000, '1'))
                                  << "failed" << 1;
    QTest::newRow("over the cap, no length")
        << "http" << false << HttpAnswer(200, "OK", QByteArray(5000, '1'), false) << "failed" << 1;
    QTest::newRow("404") << "http" << false << HttpAnswer(404, "Not Here", "") << "failed" << 1;
    QTest::newRow("500") << "http" << false << HttpAnswer(500, "Internal Server Error", "") << "failed" << 1;
    QTest::newRow("301 not followed")
        << "http" << false << HttpAnswer(301, "Moved Permanently", "", true, moved) << "failed" << 1;
    QTest::newRow("302 not followed")
        << "http" << false << HttpAnswer(302, "Found", "", true, moved) << "failed" << 1;
    QTest::newRow("body cut short") << "http" << false
                                    << ("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" +
                                        QByteArray("10.3.0.0\n"))
                                    << "failed" << 1;
    QTest::newRow("stalled server") << "http" << false << QByteArray("stall") << "failed" << 1;
    QTest::newRow("untrusted certificate") << "https" << false << newer << "failed" << 0;
    QTest::newRow("user name over http: nothing sent") << "user-http" << false << newer << "failed" << 0;
    QTest::newRow("user name over https") << "user-https" << true << newer << "offer" << 1;
    QTest::newRow("no update address: nothing sent") << "" << false << newer << "failed" << 0;
}

void TestUpdateCheck::againstServer()
{
    QFETCH(QString, link);
    QFETCH(bool, trusted);
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);
    QFETCH(int, requests);

    const bool tls = link.endsWith(QLatin1String("https"), Qt::CaseInsensitive);
    CannedServer server(tls ? &m_cert->server : nullptr);
    QVERIFY(server.isListening());
    if (answer == "stall") {
        server.answers["/upd/VembrikMarrowtindlePhotoforWindows.txt"] = {{}, true};
        UpdateEnv().transferTimeoutMs = 300;
    } else {
        server.answers["/upd/VembrikMarrowtindlePhotoforWindows.txt"] = {answer, false};
    }
    server.answers["/upd/elsewhere.txt"] = Ok("10.9.0.0\n");
    if (trusted)
        UpdateEnv().tls = m_cert->trusting;
    QString address;
    if (link == QLatin1String("user-http"))
        address = QStringLiteral("http://user:secret@127.0.0.1:%1/upd/").arg(server.port());
    else if (link == QLatin1String("user-https"))
        address = QStringLiteral("https://user:secret@127.0.0.1:%1/upd/").arg(server.port());
    else if (!link.isEmpty())
        address = server.link(link);
    WritePartnerKey(partnerRoot(), {{QStringLiteral("UpdateLink"), address},
                                    {QStringLiteral("Version"), QStringLiteral("10.2.0.0")}});

    QCheckUpdate checker;
    QSignalSpy none(&checker, &QCheckUpdate::NoUpdateAvailable);
    QSignalSpy failed(&checker, &QCheckUpdate::CheckFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!checker.IsRunning(), 60000);
    QTest::qWait(20); // a refusal is reported from the event loop

    QCOMPARE(server.requested.size(), requests);
    if (requests > 0) {
        // Userinfo never travels before the server asks; here it never asks.
        QVERIFY(!server.heads.first().contains("Authorization"));
    }
    const QString got = checker.OfferWindow() ? QStringLiteral("offer")
                        : !none.isEmpty()     ? QStringLiteral("none")
                        : !failed.isEmpty()   ? QStringLiteral("failed")
                                              : QStringLiteral("nothing");
    QCOMPARE(got, outcome);
    if (outcome == QLatin1String("failed")) {
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!QFileInfo::exists(g_strUpdateVersionFile));
    }
    if (outcome == QLatin1String("offer")) {
        QCOMPARE(g_strNewVersion, QStringLiteral("10.3.0.0"));
        QVERIFY(checker.OfferWindow()->isVisible());
        QVERIFY(QFileInfo::exists(g_strUpdateVersionFile));
        // The version file lives in a folder of the user's own, not in the shared temporary folder.
        QVERIFY(g_strUpdateVersionFile.startsWith(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/update/")));
        QCOMPARE(QFileInfo(QFileInfo(g_strUpdateVersionFile).path()).permissions() & 0077,
                 QFile::Permissions());
    }
}

void TestUpdateCheck::userStartedCheckAnswers_data()
{
    QTest::addColumn<bool>("pressed"); // "Check for updates now", or the start-up check alone
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("notice"); // the small message shown, if any

    const QByteArray same = HttpAnswer(200, "OK", "10.2.0.0\n");
    const QByteArray missing = HttpAnswer(404, "Not Here", "");
    QTest::newRow("start-up, nothing newer: silent") << false << same << "";
    QTest::newRow("start-up, failed: silent") << false << missing << "";
    QTest::newRow("pressed, nothing newer")
        << true << same << "Your Software has all latest updates installed.";
    QTest::newRow("pressed, failed") << true << missing << "Unable to check for updates. Not Here";
}

void TestUpdateCheck::userStartedCheckAnswers()
{
    QFETCH(bool, pressed);
    QFETCH(QByteArray, answer);
    QFETCH(QString, notice);

    CannedServer server;
    server.answers["/upd/VembrikMarrowtindlePhotoforWindows.txt"] = {answer, false};
    WritePartnerKey(partnerRoot(), {{QStringLiteral("UpdateLink"), server.link(QStringLiteral("http"))},
                                    {QStringLiteral("Version"), QStringLiteral("10.2.0.0")}});
    DialogResponder responder;
    UpdatePreference page;
    QTRY_VERIFY_WITH_TIMEOUT(!page.Checker()->IsRunning(), 60000);
    if (pressed) {
        page.CheckUpdateButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(server.requested.size(), 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!page.Checker()->IsRunning(), 60000);
    }
    QTest::qWait(50);
    QCOMPARE(responder.texts(QStringLiteral("small")).join(QLatin1Char('|')).simplified(), notice);
    QCOMPARE(theApp.g_bManualUpdateCheck, uint8_t(0));
}

void TestUpdateCheck::twoPressesOneRequest()
{
    CannedServer server;
    server.answers["/upd/VembrikMarrowtindlePhotoforWindows.txt"] = {{}, true};
    UpdateEnv().transferTimeoutMs = 400;
    WritePartnerKey(partnerRoot(), {{QStringLiteral("UpdateLink"), server.link(QStringLiteral("http"))},
                                    {QStringLiteral("Version"), QStringLiteral("10.2.0.0")}});
    DialogResponder responder;
    UpdatePreference page; // the start-up check is still waiting for the stalled server
    QCheckUpdate *first = page.Checker();
    page.CheckUpdateButton->click();
    page.CheckUpdateButton->click();
    QCOMPARE(page.Checker(), first);
    QTRY_VERIFY_WITH_TIMEOUT(!first->IsRunning(), 60000);
    QTest::qWait(50);
    QCOMPARE(server.requested.size(), 1);
    // The presses joined the running check, so its failure is told.
    QCOMPARE(responder.texts(QStringLiteral("small")).size(), 1);
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
