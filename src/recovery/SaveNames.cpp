#include "recovery/SaveNames.h"

#include "media/DosDir.h"
#include "scanners/ScannedName.h"

QString EntryName(const DosDir &entry)
{
    return QString::fromUtf16(entry.pName, qsizetype(WideStrLen255(entry.pName)));
}

void SplitName(const QString &name, QString &base, QString &extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        base = name;
        extension = name;
        return;
    }
    base = name.left(dot);
    extension = name.mid(dot + 1);
}

QString RenamedWith(const QString &name, const QString &middle)
{
    QString base, extension;
    SplitName(name, base, extension);
    return extension.isEmpty() ? base + middle : base + middle + u'.' + extension;
}

QString NumberedName(const QString &name, int n)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral("-%1").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

QString WithoutLeadingDot(const QString &name)
{
    if (name.startsWith(u'.'))
        return QStringLiteral("-") + name.mid(1);
    return name;
}

QString SafeComponent(const QString &name, const QString &fallback)
{
    return SafeNameComponent(name, SafeNameComponent(fallback, QStringLiteral("Untitled")));
}
