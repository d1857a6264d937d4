#pragma once

// The movie fixtures of the video recogniser tests (made by scripts/make-fixtures-video.sh).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace rec_test {

inline QByteArray video(const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/video/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

} // namespace rec_test
