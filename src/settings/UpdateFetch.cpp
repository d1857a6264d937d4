/*
 * Runs one guarded HTTP GET. Start checks the address and resets the state of the transfer;
 * OnMetaData then judges the status and the announced length, OnReadyRead hands pieces within the
 * cap to m_onData, and OnFinished drains what is left and emits Finished once. Every failure is
 * first written to m_strFailure, where the first reason wins, and only then is the reply aborted,
 * so OnFinished reports that reason instead of the network error. m_pReply is cleared and
 * m_bRunning dropped before Finished is emitted, so a slot of Finished may call Start again.
 */
#include "settings/UpdateFetch.h"

#include "settings/UpdateEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

UpdateFetch::UpdateFetch(QObject *parent)
    : QObject(parent)
{
}

UpdateFetch::~UpdateFetch()
{
    // Disconnected before the abort, so the finished signal that abort() raises does not run
    // OnFinished or emit Finished while this object is being destroyed.
    if (m_pReply) {
        m_pReply->disconnect(this);
        m_pReply->abort();
    }
}

bool UpdateFetch::Start(const QUrl &url, qint64 maxBytes)
{
    // A second Start during a transfer is refused and leaves that transfer's state and Failure()
    // as they are.
    if (m_bRunning)
        return false;
    // Reset before the address checks, so a refused start still leaves zero counters and its own
    // reason in Failure().
    m_strFailure.clear();
    m_nReceived = 0;
    m_nAnnounced = -1;
    m_bAccepted = false;
    m_nCap = maxBytes;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_strFailure = tr("The update address is not an http or https address.");
        return false;
    }
    // A user name is refused only over http; over https it is allowed.
    if (scheme == QLatin1String("http") && !url.userInfo().isEmpty()) {
        m_strFailure = tr("The update address holds a user name, which is only sent over https.");
        return false;
    }

    // The last transfer's manager may be the sender of the signal that brought us here.
    if (m_pManager)
        m_pManager->deleteLater();
    m_pManager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // With manual redirection a 3xx answer is not followed; OnMetaData sees its status and refuses
    // it like any other status besides 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Always fetched from the network and never stored in the cache, so each check sees the file
    // as it is on the server now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // When this time-out runs out, Qt aborts the reply with OperationCanceledError, which
    // OnFinished turns into "did not answer in time".
    request.setTransferTimeout(UpdateEnv().transferTimeoutMs);
    if (UpdateEnv().tls)
        request.setSslConfiguration(*UpdateEnv().tls);

    m_bRunning = true;
    m_pReply = m_pManager->get(request);
    connect(m_pReply, &QNetworkReply::metaDataChanged, this, &UpdateFetch::OnMetaData);
    connect(m_pReply, &QNetworkReply::readyRead, this, &UpdateFetch::OnReadyRead);
    // Progress is only reported once the status was accepted and nothing has failed, so an error
    // page or a refused body never shows as progress.
    connect(m_pReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_bAccepted && m_strFailure.isEmpty())
            emit Progress(received, total);
    });
    connect(m_pReply, &QNetworkReply::finished, this, &UpdateFetch::OnFinished);
    return true;
}

void UpdateFetch::Abort(const QString &reason)
{
    if (!m_bRunning)
        return;
    // An earlier failure keeps its reason; the abort then only ends the reply.
    if (m_strFailure.isEmpty())
        m_strFailure = reason;
    // Ends at once: Finished(false) is emitted before this returns.
    if (m_pReply && m_pReply->isRunning())
        m_pReply->abort();
}

void UpdateFetch::Fail(const QString &reason)
{
    if (m_strFailure.isEmpty())
        m_strFailure = reason;
    // abort() finishes the reply; OnFinished reports the reason kept above. From inside the reply's
    // own signals the abort waits for the event loop, so the reply is not ended twice.
    if (m_pReply && m_pReply->isRunning())
        QMetaObject::invokeMethod(
            this,
            [reply = m_pReply] {
                // The QPointer is empty if the reply was deleted before the queued call ran, and
                // isRunning() is false if it already finished; either way nothing is aborted.
                if (reply && reply->isRunning())
                    reply->abort();
            },
            Qt::QueuedConnection);
}

void UpdateFetch::OnMetaData()
{
    // The status is judged once. OnReadyRead and OnFinished call this again, so a reply whose
    // headers came without metaDataChanged is still judged.
    if (m_bAccepted || !m_strFailure.isEmpty() || !m_pReply)
        return;
    const QVariant status = m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status yet means the headers have not arrived; a later call judges them.
    if (!status.isValid())
        return;
    if (status.toInt() != 200) {
        // Redirections count as refusals: the address given is the only one fetched.
        const QString reason =
            m_pReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        m_strFailure =
            reason.isEmpty() ? tr("The server answered with status %1.").arg(status.toInt()) : reason;
        // The error page is not read; a long one fills this little buffer and runs into the time-out.
        m_pReply->setReadBufferSize(16 * 1024);
        return;
    }
    m_bAccepted = true;
    const QVariant length = m_pReply->header(QNetworkRequest::ContentLengthHeader);
    m_nAnnounced = length.isValid() ? length.toLongLong() : -1;
    // For example, with a cap of 4096 and a Content-Length of 5000 the transfer fails before any
    // body byte is read. With no length (-1) only the running count in OnReadyRead limits it.
    if (m_nAnnounced > m_nCap) {
        Fail(tr("The file on the server is larger than expected."));
        return;
    }
    if (m_onAccepted) {
        const QString refusal = m_onAccepted(m_nAnnounced);
        if (!refusal.isEmpty())
            Fail(refusal);
    }
}

void UpdateFetch::OnReadyRead()
{
    if (!m_pReply)
        return;
    OnMetaData();
    if (!m_strFailure.isEmpty() || !m_bAccepted)
        return;
    // Reads at most one byte beyond the cap. With a cap of 4096 and 4000 bytes received it reads
    // up to 97; if all 97 come, the count is 4097 > 4096 and the transfer fails without passing
    // that piece to m_onData.
    const QByteArray piece = m_pReply->read(m_nCap - m_nReceived + 1);
    m_nReceived += piece.size();
    if (m_nReceived > m_nCap) {
        Fail(tr("The file on the server is larger than expected."));
        return;
    }
    if (m_onData) {
        const QString refusal = m_onData(piece);
        if (!refusal.isEmpty())
            Fail(refusal);
    }
}

void UpdateFetch::OnFinished()
{
    QNetworkReply *reply = m_pReply;
    // Returns for a second finished signal, since m_pReply is cleared below.
    if (!reply || !m_bRunning)
        return;
    if (m_strFailure.isEmpty()) {
        // Drains the bytes still buffered, so the last piece also passes the cap check and
        // m_onData; the loop stops at the first failure.
        while (reply->bytesAvailable() > 0 && m_strFailure.isEmpty())
            OnReadyRead();
        // Judges a reply that finished without readyRead, such as a 200 with an empty body.
        OnMetaData();
    }
    if (m_strFailure.isEmpty()) {
        // An abort with no recorded reason, such as the transfer time-out, is reported as the
        // server not answering in time.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            m_strFailure = tr("The server did not answer in time.");
        else if (reply->error() != QNetworkReply::NoError)
            m_strFailure = reply->errorString();
        else if (!m_bAccepted)
            m_strFailure = tr("The server gave no answer.");
    }
    // Cleared before Finished is emitted, so its slots see IsRunning() false and an empty reply
    // pointer.
    m_bRunning = false;
    m_pReply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    emit Finished(m_strFailure.isEmpty());
}
