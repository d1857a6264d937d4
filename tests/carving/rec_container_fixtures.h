#pragma once

// The fixtures of the container video and the document recogniser tests (made by
// scripts/make-fixtures-containervideo.sh).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace rec_test {

inline QByteArray fixtureIn(const char *folder, const char *name)
{
    QFile f(QStringLiteral(QUARVEL_FIXTURES "/") + QLatin1String(folder) + QLatin1Char('/') +
            QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s/%s", folder, name);
    return f.readAll();
}

// ASF, Matroska and WebM, Ogg video, RealMedia and MXF files.
inline QByteArray containerVideo(const char *name)
{
    return fixtureIn("containervideo", name);
}

// EPS and InDesign files.
inline QByteArray document(const char *name)
{
    return fixtureIn("documents", name);
}

} // namespace rec_test
