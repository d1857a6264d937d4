// The offer of a newer version and the download behind its Update button: the offer's texts and
// link, the progress texts with an injected clock, and downloads from a TLS server on 127.0.0.1 that
// end verified, refused or cut off, or are closed by the user, leaving nothing half-written.
#include "common/UpdateServerKit.h"
#include "ui/DialogResponder.h"

#include "media/GlobalApp.h"
#include "ui/ShellServices.h"
#include "ui/WindowChrome.h"
#include "settings/QDownloadApp.h"
#include "settings/QShowUpdate.h"
#include "settings/UpdateEnvironment.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

const QByteArray kPackagePath = "/upd/VembrikMarrowtindlePhotoforLinux.deb";
const QByteArray kChecksumPath = "/upd/VembrikMarrowtindlePhotoforLinux.deb.sha256";

QByteArray package()
{
    QByteArray bytes(300 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    return bytes;
}

QByteArray checksumOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
           "  VembrikMarrowtindlePhotoforLinux.deb\n";
}

} // namespace

class TestUpdateDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offerTexts_data();
    void offerTexts();
    void cancelRemovesVersionFile();
    void progressTexts_data();
    void progressTexts();
    void download_data();
    void download();
    void closingEndsTheTransfer_data();
    void closingEndsTheTransfer();

private:
    QDownloadApp *startDownload(CannedServer &server, const QString &scheme);

    QTemporaryDir m_dir;
    QTemporaryDir m_downloads;
    QTemporaryDir m_tmp;
    std::unique_ptr<TestCertificate> m_cert;
    std::unique_ptr<QShowUpdate> m_offer;
    qint64 m_now = 0;
};

void TestUpdateDownload::initTestCase()
{
    InitPictureResources();
    theApp.g_fDpiScale = 1.0f;
    m_cert = std::make_unique<TestCertificate>(m_dir.path());
    QVERIFY2(m_cert->error.isEmpty(), qPrintable(m_cert->error));
    // Whatever the program would put into the shared temporary folder lands here, to be seen.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    UpdateEnv().clockMs = [this] { return m_now; };
    g_openUrlHandler = nullptr;
}

void TestUpdateDownload::init()
{
    UpdateEnv().tls = m_cert->trusting;
    UpdateEnv().transferTimeoutMs = 5000;
    UpdateEnv().packageCap = qint64(512) << 20;
    UpdateEnv().downloadFolder = m_downloads.path();
    QDir(m_downloads.path()).removeRecursively();
    QDir().mkpath(m_downloads.path());
    m_now = 0;
    g_bMinorUpdate = 1;
    g_bMajorUpdate = 0;
    g_strNewVersion = QStringLiteral("10.3.0.0");
}

void TestUpdateDownload::cleanup()
{
    m_offer.reset();
    QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestUpdateDownload::offerTexts_data()
{
    QTest::addColumn<bool>("minor");
    QTest::addColumn<bool>("major");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<QString>("updatePage"); // the partner key's Update
    QTest::addColumn<QString>("text");       // the offer as plain text
    QTest::addColumn<bool>("updateEnabled");
    QTest::addColumn<QString>("link"); // the link's address; "" none shown

    const QString minorText = "A new update 10.3.0.0 is available. Click Update to proceed further.\n";
    const QString majorText =
        "A new major release is available, You need to pay to update to new version. To "
        "update to major release go to Visit Update Page.";
    const QString page = "https://example.org/update?from=10.2";
    QTest::newRow("minor only") << true << false << "10.3.0.0" << page << minorText << true << "";
    QTest::newRow("minor and major") << true << true << "10.3.0.0" << page << (minorText + "\n" + majorText)
                                     << true << page;
    QTest::newRow("major only") << false << true << "" << page << majorText << false << page;
    QTest::newRow("major, no update page") << false << true << ""
                                           << "" << majorText << false << "";
    QTest::newRow("major, page of another scheme") << false << true << ""
                                                   << "javascript:alert(1)" << majorText << false << "";
    QTest::newRow("major, page breaking out of the link")
        << false << true << ""
        << "https://x.org/\"><b>x</b>" << majorText << false << "";
    QTest::newRow("server text stays text")
        << true << false << "<b>9</b>"
        << ""
        << "A new update <b>9</b> is available. Click Update to proceed further.\n"
        << true << "";
}

void TestUpdateDownload::offerTexts()
{
    QFETCH(bool, minor);
    QFETCH(bool, major);
    QFETCH(QString, newVersion);
    QFETCH(QString, updatePage);
    QFETCH(QString, text);
    QFETCH(bool, updateEnabled);
    QFETCH(QString, link);
    WritePartnerKey(m_dir.filePath("partner"), {{QStringLiteral("Update"), updatePage}});
    g_bMinorUpdate = minor;
    g_bMajorUpdate = major;
    g_strNewVersion = newVersion;

    QShowUpdate offer;
    QCOMPARE(offer.textEdit->toPlainText(), text);
    QCOMPARE(offer.UpdateButton->isEnabled(), updateEnabled);
    if (link.isEmpty()) {
        QVERIFY(offer.label_4->text().isEmpty() || offer.label_4->isHidden());
    } else {
        QVERIFY(!offer.label_4->isHidden());
        QStringList opened;
        g_openUrlHandler = [&opened](const QUrl &url) {
            opened << url.toString();
            return true;
        };
        QTextDocument doc;
        doc.setHtml(offer.label_4->text());
        QCOMPARE(doc.toPlainText(), QStringLiteral("Visit Update Page"));
        const QString href = offer.label_4->text().section(QLatin1Char('"'), 1, 1);
        emit offer.label_4->linkActivated(QTextDocumentFragment::fromHtml(href).toPlainText());
        g_openUrlHandler = nullptr;
        QCOMPARE(opened, QStringList{link});
    }
}

void TestUpdateDownload::cancelRemovesVersionFile()
{
    const QString versions = m_dir.filePath("versions.txt");
    const QString kept = m_downloads.filePath("VembrikMarrowtindlePhotoforLinux.deb");
    for (const QString &path : {versions, kept}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    g_strUpdateVersionFile = versions;
    QShowUpdate offer;
    offer.show();
    offer.CancelButton->click();
    QVERIFY(!offer.isVisible());
    QVERIFY(!QFileInfo::exists(versions));
    QVERIFY(QFileInfo::exists(kept));
}

void TestUpdateDownload::progressTexts_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("maximum"); // of the bar: 0 is a busy bar
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("rate"); // "" when none is shown

    QTest::newRow("no length: busy bar") << qint64(0) << qint64(512 << 10) << qint64(-1) << 0
                                         << "Time Elapsed: 0 sec (0.50 MB of  0.00 MB copied) "
                                         << "";
    QTest::newRow("first second: no rate") << qint64(900) << qint64(3 << 20) << qint64(4 << 20) << 4096
                                           << "Time Elapsed: 0 sec (3.00 MB of  4.00 MB copied) "
                                           << "";
    QTest::newRow("below 1 MB: rate 0 not shown")
        << qint64(2000) << qint64(900 << 10) << qint64(4 << 20) << 4096
        << "Time Elapsed: 2 sec (0.88 MB of  4.00 MB copied) "
        << "";
    QTest::newRow("1.5 MB after 3 s") << qint64(3000) << qint64(3 << 19) << qint64(4 << 20) << 4096
                                      << "Time Elapsed: 3 sec (1.50 MB of  4.00 MB copied) "
                                      << "Transfer Rate: 341 KB/sec ";
}

void TestUpdateDownload::progressTexts()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, maximum);
    QFETCH(QString, time);
    QFETCH(QString, rate);

    CannedServer server(&m_cert->server);
    server.answers[kChecksumPath] = {{}, true}; // the window waits; the texts are fed below
    QDownloadApp *window = startDownload(server, QStringLiteral("https"));
    QVERIFY(window);
    m_now = elapsedMs;
    window->updateDataReadProgress(done, total);
    QCOMPARE(window->ExeDownLoadProgressBar->maximum(), maximum);
    QCOMPARE(window->TimeElapsedLabel->text(), time);
    QCOMPARE(window->TransferRateLabel->text(), rate);
    window->close();
}

QDownloadApp *TestUpdateDownload::startDownload(CannedServer &server, const QString &scheme)
{
    WritePartnerKey(m_dir.filePath("partner"), {{QStringLiteral("UpdateLink"), server.link(scheme)},
                                                {QStringLiteral("Version"), QStringLiteral("10.2.0.0")}});
    m_offer = std::make_unique<QShowUpdate>();
    m_offer->show();
    m_offer->UpdateButton->click();
    return m_offer->DownloadWindow();
}

void TestUpdateDownload::download_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QByteArray>("packageAnswer");  // raw; "" the verified package
    QTest::addColumn<QByteArray>("checksumAnswer"); // raw; "" the package's checksum
    QTest::addColumn<bool>("nameTaken");            // a file of the package's name is there already
    QTest::addColumn<QString>("failure");           // "" for a verified download

    const QByteArray body = package();
    QTest::newRow("verified") << "https" << QByteArray() << QByteArray() << false << "";
    QTest::newRow("verified beside a file of that name")
        << "https" << QByteArray() << QByteArray() << true << "";
    QTest::newRow("hash mismatch") << "https" << Ok(QByteArray(body).replace(1000, 1, "!")).raw
                                   << QByteArray() << false
                                   << "Failed: The downloaded file does not match its checksum.";
    QTest::newRow("cut short without a length")
        << "https" << Ok(body.left(100000), false).raw << QByteArray() << false
        << "Failed: The downloaded file does not match its checksum.";
    QTest::newRow("cut short with a length")
        << "https"
        << ("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
            body.left(100000))
        << QByteArray() << false << "Failed: ";
    QTest::newRow("over the cap") << "https" << Ok(body + body).raw << QByteArray() << false
                                  << "Failed: The file on the server is larger than expected.";
    QTest::newRow("over the cap without a length")
        << "https" << Ok(body + body, false).raw << QByteArray() << false
        << "Failed: The file on the server is larger than expected.";
    QTest::newRow("package 404") << "https" << HttpAnswer(404, "Not Here", "") << QByteArray() << false
                                 << "Failed: Not Here";
    QTest::newRow("checksum 404") << "https" << QByteArray() << HttpAnswer(404, "Gone Away", "") << false
                                  << "Failed: Gone Away";
    QTest::newRow("checksum garbage") << "https" << QByteArray() << Ok("<html>hello</html>").raw << false
                                      << "Failed: The checksum file on the server is not valid.";
    QTest::newRow("plain http") << "http" << QByteArray() << QByteArray() << false
                                << "Failed: Updates are only downloaded over https.";
}

void TestUpdateDownload::download()
{
    QFETCH(QString, scheme);
    QFETCH(QByteArray, packageAnswer);
    QFETCH(QByteArray, checksumAnswer);
    QFETCH(bool, nameTaken);
    QFETCH(QString, failure);

    const QByteArray body = package();
    CannedServer server(scheme == QLatin1String("https") ? &m_cert->server : nullptr);
    server.answers[kPackagePath] = {packageAnswer.isEmpty() ? Ok(body).raw : packageAnswer, false};
    server.answers[kChecksumPath] = {checksumAnswer.isEmpty() ? Ok(checksumOf(body)).raw : checksumAnswer,
                                     false};
    UpdateEnv().packageCap = body.size() + 1000;
    const QString taken = m_downloads.filePath("VembrikMarrowtindlePhotoforLinux.deb");
    if (nameTaken) {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QString versionFile = m_dir.filePath("version.txt");
    {
        QFile f(versionFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    g_strUpdateVersionFile = versionFile;

    DialogResponder responder;
    responder.closeOtherModals = false;
    QDownloadApp *window = startDownload(server, scheme);
    QVERIFY(window);
    QVERIFY(!QFileInfo::exists(versionFile)); // the choice to update is made
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsRunning(), 60000);
    QTest::qWait(50);

    const QStringList files = QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden);
    if (failure.isEmpty()) {
        const QString saved = window->SavedPath();
        QCOMPARE(QFileInfo(saved).fileName(), nameTaken
                                                  ? QStringLiteral("VembrikMarrowtindlePhotoforLinux (2).deb")
                                                  : QStringLiteral("VembrikMarrowtindlePhotoforLinux.deb"));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), body);
        QCOMPARE(QFileInfo(saved).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(files.size(), nameTaken ? 2 : 1);
        QVERIFY(window->RestartLabel->text().contains(QDir::toNativeSeparators(saved)));
        QStringList opened;
        g_openUrlHandler = [&opened](const QUrl &url) {
            opened << url.toLocalFile();
            return true;
        };
        window->OpenFolderButton->click();
        g_openUrlHandler = nullptr;
        QCOMPARE(opened, QStringList{m_downloads.path()});
        QVERIFY(responder.shown.isEmpty());
    } else {
        QVERIFY2(window->DownLoadProgressLabel->text().startsWith(failure),
                 qPrintable(window->DownLoadProgressLabel->text()));
        QCOMPARE(responder.texts(QStringLiteral("small")).size(), 1);
        QVERIFY(responder.texts(QStringLiteral("small")).first().trimmed().startsWith(failure));
        QVERIFY(window->ExeDownLoadProgressBar->isHidden());
        // Nothing under a final name, no partial file beside it.
        QCOMPARE(files, nameTaken ? QStringList{QStringLiteral("VembrikMarrowtindlePhotoforLinux.deb")}
                                  : QStringList());
        QVERIFY(window->SavedPath().isEmpty());
    }
    if (nameTaken) {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("mine"));
    }
    // Nothing is started and the program goes on.
    QVERIFY(window->findChildren<QProcess *>().isEmpty());
    QVERIFY(!QCoreApplication::closingDown());
    if (scheme == QLatin1String("http"))
        QVERIFY(server.requested.isEmpty());
}

void TestUpdateDownload::closingEndsTheTransfer_data()
{
    QTest::addColumn<bool>("escape"); // Escape, or the window's close

    QTest::newRow("closed") << false;
    QTest::newRow("Escape") << true;
}

void TestUpdateDownload::closingEndsTheTransfer()
{
    QFETCH(bool, escape);
    const QByteArray body = package();
    CannedServer server(&m_cert->server);
    server.answers[kChecksumPath] = Ok(checksumOf(body));
    // Headers and half the body, then nothing more.
    server.answers[kPackagePath] = {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                        "\r\n\r\n" + body.left(body.size() / 2),
                                    true};
    UpdateEnv().transferTimeoutMs = 60000;

    DialogResponder responder;
    responder.closeOtherModals = false;
    QDownloadApp *window = startDownload(server, QStringLiteral("https"));
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(server.requested.contains(kPackagePath), 60000);
    QTest::qWait(100);
    QVERIFY(window->IsRunning());
    if (escape)
        QTest::keyClick(window, Qt::Key_Escape);
    else
        window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(!window->IsRunning());
    QTest::qWait(50);
    QCOMPARE(QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(responder.shown.isEmpty());
}

QTEST_MAIN(TestUpdateDownload)
#include "tst_updatedownload.moc"
