#pragma once
// Copies of found audio and video files for the player. Only the start of a file is copied (a
// partial preview starts quickly): up to 15 MiB of a video, 10 MiB of an audio file, 2 MiB of
// anything else.

#include "recovery/PreviewCopy.h"

#include <QString>

#include <cstdint>

struct DosDir;

enum class MediaType
{
    Video,
    Audio,
    Other,
};

// By the name's ending, any case: the endings the player takes (PreviewTypes.h), video first.
MediaType MediaTypeOf(const QString &name);
uint64_t MediaCopyLimit(MediaType type);
// The bytes a copy of a file of `size` bytes named `name` holds: the size, at most the limit.
uint64_t MediaCopyLength(const QString &name, uint64_t size);

// The name of a media copy: "<entry id>-<counter>-<name>", the found name made a plain file name.
// Advances the context's counter, so no two copies share a name.
QString NextMediaCopyName(const PreviewContext &context, uint64_t id, const QString &name);

// Copies `length` bytes of a raw-scan entry from its start sector, 64 units of context.unitBytes at
// a time, into a new file of the context's folder (created exclusively, no link followed). The copy
// ends at the first read that fails or delivers only part, which is not read again: the file keeps
// what was delivered before the failure. Returns the path, or an empty text when no file could be
// made or nothing of the file could be read.
QString WriteRawMediaCopy(const PreviewContext &context, const DosDir &entry, const QString &name,
                          uint64_t length);
