/*
 * Maps help contexts to HTML pages in the "help" folder beside the program and opens them, or the
 * licence PDF, through a replaceable URL handler; both openers do nothing when that handler is
 * null.
 */
#include "media/widgets/ShellServices.h"

#include "media/GlobalApp.h"

#include <QDesktopServices>
#include <QUrl>

std::function<bool(const QUrl &url)> g_openUrlHandler = [](const QUrl &url) {
    return QDesktopServices::openUrl(url);
};

// Example: context 22 gives <program folder>/help/results.html, while an unlisted context such as
// 7 gives <program folder>/help/index.html.
QString HelpPagePath(int context)
{
    const char *page = "index.html";
    switch (context) {
    case 5:
        page = "imaging.html";
        break;
    case 15:
        page = "home.html";
        break;
    case 20:
        page = "drive-selection.html";
        break;
    case 22:
        page = "results.html";
        break;
    case 26:
        page = "preferences.html";
        break;
    default:
        break;
    }
    return theApp.g_strAppDir + QLatin1String("/help/") + QLatin1String(page);
}

void OpenHelpContext(int context)
{
    if (g_openUrlHandler)
        g_openUrlHandler(QUrl::fromLocalFile(HelpPagePath(context)));
}

void OpenLicense()
{
    if (g_openUrlHandler)
        g_openUrlHandler(QUrl::fromLocalFile(theApp.g_strAppDir + QLatin1String("/Eula.pdf")));
}

QString DefaultCopyrightText()
{
    return QObject::tr("Copyright \u00a9 2026 Quarvel Dromlet Software");
}
