// Every test process runs with a home, configuration, cache and download folder of its own, made
// before main and removed after it: what the program under test stores (the preview defaults, the
// histories, update files) never reaches the developer's own settings, and no test sees another's.
// A test may still point XDG_CONFIG_HOME elsewhere itself.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct PrivateHome
{
    QTemporaryDir dir;

    PrivateHome()
    {
        if (!dir.isValid())
            return;
        const auto set = [this](const char *name, const char *sub) {
            const QString path = dir.filePath(QLatin1String(sub));
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        };
        set("HOME", "home");
        set("XDG_CONFIG_HOME", "home/.config");
        set("XDG_CACHE_HOME", "home/.cache");
        set("XDG_DATA_HOME", "home/.local/share");
    }
};

const PrivateHome privateHome;

} // namespace
