/*
 * Gathers what the update code shares: one process-wide UpdateEnvironment whose fields callers may
 * change, the update address read from the partner key and checked, and the folders and free file
 * names a download is written to. UpdateEnv() is read again at each call, so a change to its
 * fields applies to every later call.
 */
#include "settings/UpdateEnvironment.h"

#include "media/GlobalApp.h"
#include "platform/PartnerKey.h"
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

UpdateEnvironment &UpdateEnv()
{
    // Built once, on the first call; clockMs counts milliseconds from its own first call, on a
    // timer it starts then.
    static UpdateEnvironment env = [] {
        UpdateEnvironment e;
        e.clockMs = [] {
            static QElapsedTimer clock;
            if (!clock.isValid())
                clock.start();
            return clock.elapsed();
        };
        return e;
    }();
    return env;
}

QString ReadUpdateKeyValue(const QString &name)
{
    return ReadPartnerKeyValue(theApp.g_strPartnerKeyPath, name, UpdateEnv().partnerRoots).toString();
}

QUrl UpdateFileAddress(const QString &fileName, bool httpsOnly, QString *failure)
{
    auto refuse = [failure](const QString &reason) {
        if (failure)
            *failure = reason;
        return QUrl();
    };
    const QString link = ReadUpdateKeyValue(QStringLiteral("UpdateLink")).trimmed();
    if (link.isEmpty())
        return refuse(QObject::tr("No update address is set."));
    // No separator is added: a link without a trailing slash runs straight into the file name.
    QString text = link + fileName;
    const bool secure = text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (!secure && !text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        if (text.contains(QLatin1String("://")))
            return refuse(QObject::tr("The update address is not an http or https address."));
        text.prepend(QLatin1String("http://"));
    }
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QObject::tr("The update address is not valid."));
    // Over plain http a user name or password would travel readable, so such an address is
    // refused.
    if (!secure && (!url.userName().isEmpty() || !url.password().isEmpty()))
        return refuse(QObject::tr("The update address holds a user name, which is only sent over https."));
    if (httpsOnly && !secure)
        return refuse(QObject::tr("Updates are only downloaded over https."));
    // Any query or fragment, from the link or from the file name, is dropped before the address is
    // returned.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString UpdateWorkFolder(bool make)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString folder = cache + QStringLiteral("/update");
    // With make false, the path is returned whether or not the folder exists.
    return make ? MakePrivateFolder(folder) : folder;
}

QString UpdateDownloadFolder()
{
    QString folder = UpdateEnv().downloadFolder;
    // The folder falls back from the environment's own folder to the system download folder, then
    // to the home folder; an empty result means the folder could not be made.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    if (!QDir().mkpath(folder))
        return QString();
    return folder;
}

QString FreeFileName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // A dangling symbolic link counts as taken: exists() follows the link, isSymLink() does not.
    if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    // "package.deb" -> "package (2).deb"; the whole name is the stem when it has no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 keeps a leading dot in the stem, so ".config" becomes ".config (2)".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // Names from " (2)" to " (9999)" are tried in turn; when all are taken, an empty name is
    // returned.
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        const QFileInfo info(dir.filePath(candidate));
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
    return QString();
}
