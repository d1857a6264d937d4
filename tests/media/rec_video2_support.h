#pragma once

// The fixtures of the chunk and element video and the document recogniser tests (made by
// scripts/make-fixtures-video2.sh).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace rec_test {

inline QByteArray video2(const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/video2/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

} // namespace rec_test
