#include "platform/PartnerKey.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// A key's file holds a few short values; a larger one is not read (QSettings would take all of it
// into memory, however large it is).
constexpr qint64 kMaxIniBytes = 1 << 20;

// "HKEY_LOCAL_MACHINE\Software\A\B" -> "A/B"; empty when a part could climb out of the folder.
QString relativeIniName(const QString &keyPath)
{
    QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive))
        parts.removeFirst();
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(u'/'))
            return {};
    }
    return parts.join(u'/');
}

} // namespace

QString PartnerKeyIniPath(const QString &keyPath, const QStringList &roots)
{
    const QString name = relativeIniName(keyPath);
    if (name.isEmpty())
        return {};
    const QStringList folders =
        roots.isEmpty() ? QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) : roots;
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(name + QLatin1String(".ini"));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QVariant ReadPartnerKeyValue(const QString &keyPath, const QString &name, const QStringList &roots)
{
    const QString path = PartnerKeyIniPath(keyPath, roots);
    if (path.isEmpty() || QFileInfo(path).size() > kMaxIniBytes)
        return {};
    const QSettings settings(path, QSettings::IniFormat); // const: read only, never synced back
    return settings.value(name);
}
