/*
 * Writes a file through QSaveFile and commits only once every byte has been written.
 */
#include "platform/AtomicFile.h"

#include <QSaveFile>

bool WriteFileAtomically(const QString &path, const QByteArray &data)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        // Discards the temporary file and leaves the old file as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
