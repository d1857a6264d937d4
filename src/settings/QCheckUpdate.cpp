/*
 * Runs one version check. SendRequest fetches the version file into m_body. httpRequestFinished
 * then stores that file in the private update folder, evaluates it against the installed Version,
 * and either opens a QShowUpdate offer or emits a result signal. The global paths set by
 * SetLocalPaths are also read by the download dialog. They must be set before a request, which the
 * constructor does first.
 */
#include "settings/QCheckUpdate.h"

#include "media/GlobalApp.h"
#include "platform/PrivateTemp.h"
#include "settings/QShowUpdate.h"
#include "settings/UpdateEnvironment.h"
#include "settings/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

QCheckUpdate::QCheckUpdate(QWidget *parent)
    : QDialog(parent)
    , m_fetch(this)
{
    setupUi(this);
    SetLocalPaths();
    // Each received piece is appended to the body; the empty text returned reports no failure.
    m_fetch.m_onData = [this](const QByteArray &piece) {
        m_body += piece;
        return QString();
    };
    // Connected before SendRequest, so every later Finished of the fetch reaches the handler.
    connect(&m_fetch, &UpdateFetch::Finished, this, &QCheckUpdate::httpRequestFinished);
    SendRequest();
    m_nEvaluations = 0;
}

QShowUpdate *QCheckUpdate::OfferWindow() const
{
    return m_pOffer;
}

void QCheckUpdate::SetLocalPaths()
{
    const QString folder = UpdateWorkFolder(false);
    g_strUpdateVersionFile =
        folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kUpdateVersionFileName;
    // Falls back to the system download folder when the update environment names none.
    g_strUpdateInstallerFile = QDir(UpdateEnv().downloadFolder.isEmpty()
                                        ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                        : UpdateEnv().downloadFolder)
                                   .filePath(kUpdatePackageName);
}

void QCheckUpdate::SendRequest()
{
    hide();
    m_bRunning = true;
    m_body.clear();
    // A version file left by an earlier check is removed before fetching.
    if (!g_strUpdateVersionFile.isEmpty())
        QFile::remove(g_strUpdateVersionFile);
    QString failure;
    const QUrl url = UpdateFileAddress(kUpdateVersionFileName, false, &failure);
    if (url.isEmpty()) {
        Fail(failure);
        return;
    }
    if (g_strUpdateVersionFile.isEmpty()) {
        Fail(tr("The folder for the update files cannot be made."));
        return;
    }
    if (!m_fetch.Start(url, UpdateEnv().versionFileCap))
        Fail(m_fetch.Failure());
}

void QCheckUpdate::Fail(const QString &reason)
{
    // Reported from the event loop, so a caller that just made the checker can still connect.
    QTimer::singleShot(0, this, [this, reason] {
        m_bRunning = false;
        emit CheckFailed(reason);
    });
}

void QCheckUpdate::httpRequestFinished(bool ok)
{
    // Both flags are cleared first, so any failure or no-update result leaves them at zero.
    g_bMajorUpdate = 0;
    g_bMinorUpdate = 0;
    m_bRunning = false;
    if (!ok) {
        close();
        emit CheckFailed(m_fetch.Failure());
        return;
    }
    // The version file is kept in the private folder until the offer is answered or the next check;
    // a name already there (made behind our back) is not written through.
    const QFileInfo target(g_strUpdateVersionFile);
    QFile::remove(g_strUpdateVersionFile);
    PrivateFile file(UpdateWorkFolder(true), target.fileName(), PrivateFile::Creation::Exclusive);
    if (!file.isOpen() || !file.write(m_body.constData(), size_t(m_body.size()))) {
        file.remove();
        emit CheckFailed(tr("The version file cannot be stored."));
        return;
    }
    file.close();

    const QString installed = ReadUpdateKeyValue(QStringLiteral("Version"));
    // Only the first stored result of this checker is evaluated. A later one is stored and then
    // ends without any signal.
    if (m_nEvaluations != 0)
        return;
    ++m_nEvaluations;
    const UpdateVerdict verdict = EvaluateVersionFile(m_body, installed);
    if (!verdict.valid) {
        close();
        emit CheckFailed(tr("The installed version is not known."));
        return;
    }
    g_bMajorUpdate = verdict.majorUpdate ? 1 : 0;
    g_bMinorUpdate = verdict.minorUpdate ? 1 : 0;
    // The new version text is kept only for a minor update.
    if (verdict.minorUpdate)
        g_strNewVersion = verdict.newVersion;
    if (!verdict.majorUpdate && !verdict.minorUpdate) {
        emit NoUpdateAvailable();
        return;
    }
    hide();
    m_pOffer = new QShowUpdate(this);
    m_pOffer->show();
}
