#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of an update file. Each transfer has a network manager of its own (a manager that saw a
// failed TLS handshake may fail the next one too); redirections are not followed; the status is
// judged as soon as the headers arrive; the body is handed over as it comes, never more than the cap;
// a transfer that receives nothing for the time-out ends. Certificate errors are never ignored.
class UpdateFetch : public QObject
{
    Q_OBJECT

public:
    explicit UpdateFetch(QObject *parent = nullptr);
    ~UpdateFetch() override;

    // Called once the server answered 200, with the announced length (-1 when none); a non-empty
    // text ends the transfer with that reason.
    std::function<QString(qint64 length)> m_onAccepted;
    // Called with each piece of the body; a non-empty text ends the transfer with that reason.
    std::function<QString(const QByteArray &piece)> m_onData;

    // Starts the GET; false when no request was made (Failure() says why).
    bool Start(const QUrl &url, qint64 maxBytes);
    // Ends a running transfer at once; Finished(false) is emitted with `reason` before it returns.
    void Abort(const QString &reason);

    bool IsRunning() const { return m_bRunning; }
    QString Failure() const { return m_strFailure; }
    qint64 Received() const { return m_nReceived; }
    qint64 AnnouncedLength() const { return m_nAnnounced; }

signals:
    // Bytes received so far and the total (-1 when the server gave no length).
    void Progress(qint64 received, qint64 total);
    // The transfer ended: complete with status 200 (true), or failed (false, Failure()).
    void Finished(bool ok);

private:
    void OnMetaData();
    void OnReadyRead();
    void OnFinished();
    void Fail(const QString &reason);

    QNetworkAccessManager *m_pManager = nullptr;
    QPointer<QNetworkReply> m_pReply;
    qint64 m_nCap = 0;
    qint64 m_nReceived = 0;
    qint64 m_nAnnounced = -1;
    bool m_bRunning = false;
    bool m_bAccepted = false;
    QString m_strFailure;
};
