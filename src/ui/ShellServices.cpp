#include "ui/ShellServices.h"

#include "media/GlobalApp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The desktop's default application for a file's type, as xdg-mime knows it; "" when none is set.
// True when the question itself could not be asked (no xdg-mime): the opener then decides alone.
bool desktopHasHandler(const QString &path)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return true;
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0 ||
           !query.readAllStandardOutput().trimmed().isEmpty();
}

// Says which file could not be shown and where it is, so the user can open it another way.
void reportCannotOpen(const QString &path, bool missing)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (missing)
        theApp.ShowMediumMessage(
            QObject::tr("\"%1\" is missing.").arg(info.fileName()),
            QObject::tr("It should be in the folder %1. Reinstalling the program puts it back.").arg(folder));
    else
        theApp.ShowMediumMessage(
            QObject::tr("The desktop cannot open \"%1\".").arg(info.fileName()),
            QObject::tr("It is in the folder %1. Open it with a web browser or a document viewer.")
                .arg(folder));
}

void openLocalFile(const QString &path)
{
    if (g_openUrlHandler && !g_openUrlHandler(QUrl::fromLocalFile(path)))
        reportCannotOpen(path, !QFileInfo(path).isFile());
}

} // namespace

// The default opener answers false when a local file is missing or the desktop has no program for
// it; OpenHelpContext and OpenLicense then name the file and its folder in a message. A test's
// null handler opens nothing and shows nothing.
std::function<bool(const QUrl &url)> g_openUrlHandler = [](const QUrl &url) {
    // The opener itself reports a missing file or handler only on stderr; look and ask first.
    if (url.isLocalFile() &&
        (!QFileInfo(url.toLocalFile()).isFile() || !desktopHasHandler(url.toLocalFile())))
        return false;
    return QDesktopServices::openUrl(url);
};

QString HelpPagePath(int context)
{
    const char *page = "index.html";
    switch (context) {
    case HelpContext::Imaging:
        page = "imaging.html";
        break;
    case HelpContext::Home:
        page = "home.html";
        break;
    case HelpContext::DriveSelection:
        page = "drive-selection.html";
        break;
    case HelpContext::Resume:
        page = "results.html";
        break;
    case HelpContext::Preferences:
        page = "preferences.html";
        break;
    default:
        break;
    }
    return theApp.g_strAppDir + QLatin1String("/help/") + QLatin1String(page);
}

void OpenHelpContext(int context)
{
    openLocalFile(HelpPagePath(context));
}

void OpenLicense()
{
    openLocalFile(theApp.g_strAppDir + QLatin1String("/Eula.pdf"));
}

QString DefaultCopyrightText()
{
    return QObject::tr("Copyright \u00a9 2026 Quarvel Dromlet Software");
}
