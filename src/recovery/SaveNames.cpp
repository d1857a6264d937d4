/*
 * Builds the file and folder names the savers write: an entry's own name, split, renamed or
 * numbered variants of it, and path components that FAT, exFAT and NTFS destinations accept.
 */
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
    // A dot at position 0 is not taken as an extension, so ".bashrc" with n = 2 becomes
    // ".bashrc-2", while "a.txt" with n = 3 becomes "a-3.txt".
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

namespace {

// What FAT, exFAT and NTFS refuse in a name, beyond what SafeNameComponent already replaced: these
// characters anywhere, and a dot or a space at the end.
QString ForDestination(const QString &component)
{
    QString out = component;
    for (QChar &c : out) {
        switch (c.unicode()) {
        case u'"':
        case u'*':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'|':
            c = u'_';
            break;
        default:
            break;
        }
    }
    qsizetype end = out.size();
    // Trailing dots and spaces are dropped together, so "name . ." ends as "name".
    while (end > 0 && (out.at(end - 1) == u'.' || out.at(end - 1) == u' '))
        --end;
    out.truncate(end);
    return out;
}

} // namespace

QString SafeComponent(const QString &name, const QString &fallback)
{
    // The name is tried first, then the fallback. Each is given an empty fallback of its own, so
    // an empty result shows up here, and "Untitled" is used only when both come out empty.
    for (const QString &candidate : {name, fallback}) {
        const QString safe = ForDestination(SafeNameComponent(candidate, QString()));
        if (!safe.isEmpty())
            return safe;
    }
    return QStringLiteral("Untitled");
}
