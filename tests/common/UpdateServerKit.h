#pragma once

// The update tests' side of the network: a server on 127.0.0.1 (plain or TLS with a certificate
// made at test time) that answers each path with canned raw bytes, and the partner key that points
// the program at it.

#include "media/GlobalApp.h"
#include "settings/UpdateEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include <memory>

inline const QString kTestPartnerKeyPath =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Zabek Vembrik\\Vembrik Marrowtindle Photo for Windows");

// The partner key's INI under `root`, holding `values` (UpdateLink, Version, Update), and the program
// pointed at it.
inline void WritePartnerKey(const QString &root, const QVariantMap &values)
{
    const QString path = root + QStringLiteral("/Zabek Vembrik/Vembrik Marrowtindle Photo for Windows.ini");
    QDir().mkpath(root + QStringLiteral("/Zabek Vembrik"));
    QFile::remove(path);
    {
        QSettings ini(path, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            ini.setValue(it.key(), it.value());
    }
    theApp.g_strPartnerKeyPath = kTestPartnerKeyPath;
    UpdateEnv().partnerRoots = {root};
}

// A certificate for 127.0.0.1 made with openssl in `folder`: the server's configuration, and the
// client's with that certificate trusted.
struct TestCertificate
{
    QSslConfiguration server;
    QSslConfiguration trusting;
    QString error;

    explicit TestCertificate(const QString &folder)
    {
        const QString key = folder + QStringLiteral("/key.pem");
        const QString cert = folder + QStringLiteral("/cert.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
            error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return;
        }
        QFile keyFile(key), certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("certificate files missing");
            return;
        }
        const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
        const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certificate);
        server.setPrivateKey(privateKey);
        server.setPeerVerifyMode(QSslSocket::VerifyNone);
        trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate);
        if (certificate.isNull() || privateKey.isNull())
            error = QStringLiteral("certificate not readable");
    }
};

// What the server sends for a path.
struct CannedAnswer
{
    QByteArray raw;     // status line, headers and body, sent as they are
    bool stall = false; // after `raw` (often nothing), keep the connection open and send no more
};

// Raw answers.
inline QByteArray HttpAnswer(int status, const QByteArray &reason, const QByteArray &body,
                             bool withLength = true, const QByteArray &extraHeaders = {})
{
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nConnection: close\r\n";
    if (withLength)
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return raw + extraHeaders + "\r\n" + body;
}

inline CannedAnswer Ok(const QByteArray &body, bool withLength = true)
{
    return {HttpAnswer(200, "OK", body, withLength), false};
}

class CannedServer : public QObject
{
public:
    // A TLS server when `tls` holds the server's configuration.
    explicit CannedServer(const QSslConfiguration *tls = nullptr)
    {
        if (tls) {
            auto *ssl = new QSslServer(this);
            ssl->setSslConfiguration(*tls);
            m_server = ssl;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        // Requests to 127.0.0.1 never go through a proxy of the machine.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    bool isListening() const { return m_server->isListening(); }
    quint16 port() const { return m_server->serverPort(); }
    // "<scheme>://127.0.0.1:<port>/upd/": the UpdateLink of this server.
    QString link(const QString &scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/upd/").arg(scheme).arg(port());
    }

    QHash<QByteArray, CannedAnswer> answers; // by path, "/upd/…"
    QList<QByteArray> requested;             // paths in the order they were asked for
    QList<QByteArray> heads;                 // the requests' header blocks

private:
    void serve(QTcpSocket *socket)
    {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            const QByteArray head = buffer->left(end);
            const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray path = first.size() > 1 ? first.at(1) : QByteArray();
            requested.append(path);
            heads.append(head);
            const CannedAnswer answer =
                answers.value(path, CannedAnswer{HttpAnswer(404, "Not Found", "missing"), false});
            socket->write(answer.raw);
            if (!answer.stall)
                socket->disconnectFromHost();
        });
    }

    QTcpServer *m_server = nullptr;
};
