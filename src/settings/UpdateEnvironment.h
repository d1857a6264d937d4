#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What the update check and the download share: the names of the files on the update server,
// where the partner key's values are read, the private folder of the version file, the limits of a
// transfer, and the few points a test replaces (TLS settings, clock, time-out, folders).

// The version file on the server (two version lines) and the release package beside it, with its
// SHA-256 in "<package>.sha256".
inline const QString kUpdateVersionFileName = QStringLiteral("VembrikMarrowtindlePhotoforWindows.txt");
inline const QString kUpdatePackageName = QStringLiteral("VembrikMarrowtindlePhotoforLinux.deb");
inline const QString kUpdateChecksumSuffix = QStringLiteral(".sha256");

struct UpdateEnvironment
{
    // Folders searched for the partner key's INI file (empty: the XDG configuration folders).
    QStringList partnerRoots;
    // TLS settings of every update transfer; unset: the system's own. Certificate errors are never
    // ignored either way.
    std::optional<QSslConfiguration> tls;
    // A transfer that receives nothing for this long ends as failed.
    int transferTimeoutMs = 30000;
    qint64 versionFileCap = 4096;
    qint64 checksumFileCap = 4096;
    qint64 packageCap = qint64(512) << 20;
    // Milliseconds of a monotonic clock (the download's elapsed time and rate).
    std::function<qint64()> clockMs;
    // Where a verified package is kept (empty: the user's download folder).
    QString downloadFolder;
};

// The one set of update settings of the program.
UpdateEnvironment &UpdateEnv();

// A value of the partner key ("UpdateLink", "Version", "Update"); empty when missing.
QString ReadUpdateKeyValue(const QString &name);

// The address of `fileName` under the partner key's UpdateLink (the name is appended as it stands, so
// the link ends with "/"). Refused, with the reason, when no link is set, when it names another
// scheme than http or https, when it carries a user name over plain http (it would be sent in the
// clear), or when `httpsOnly` and it is plain http.
QUrl UpdateFileAddress(const QString &fileName, bool httpsOnly, QString *failure);

// The private folder of the version file: "update" in the user's cache folder. Made for the user
// alone (0700) when asked to; empty when it cannot be made safely.
QString UpdateWorkFolder(bool make);

// The folder a verified package is saved in, made when missing.
QString UpdateDownloadFolder();

// `name` in `folder`, or "stem (n).ext" with the first n that names nothing there.
QString FreeFileName(const QString &folder, const QString &name);
