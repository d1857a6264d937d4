#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `data` so that a crash or a full disk leaves either the old or
// the new content, never a mix: the bytes go to a temporary file in the same folder, which is
// renamed over the old one once written and flushed. False when nothing was replaced.
bool WriteFileAtomically(const QString &path, const QByteArray &data);
