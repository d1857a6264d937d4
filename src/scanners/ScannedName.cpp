#include "scanners/ScannedName.h"

QString SafeNameComponent(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c.isNull())
            break;
        const char16_t u = c.unicode();
        out += (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F) ? QChar(u'_') : c;
    }
    bool onlyDots = true;
    for (QChar c : out)
        onlyDots = onlyDots && (c == u'.' || c == u' ');
    return onlyDots ? fallback : out;
}
