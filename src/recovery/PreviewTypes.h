#pragma once

#include <QByteArray>
#include <QString>

#include <span>

// The name tests every preview uses: one source of the lists. The extension of a name is the text
// after its last "."; a name without "." has none.

// Raw-camera files, whose embedded JPEG is shown instead of the file (extension, any case).
bool IsRawCameraFile(const QString &name);
// Pictures that may be converted for a preview (extension, any case).
bool IsConvertibleImage(const QString &name);
// Photo type names (the whole text, any case), as the by-type lists name them.
bool IsPhotoType(const QString &typeName);
// The extension (with its dot) a temporary preview copy gets: the common picture spellings
// normalised to lower case; anything else becomes ".jpg" when the entry has an embedded picture
// and stays as it is otherwise. Latin-1 bytes.
QByteArray NormalizePreviewExtension(const QString &extension, bool embedded);

// The name endings (upper case, with their dot) of the files the player is given: the video and
// audio types the media decoders of the program's packages play (scripts/packages.txt). Each user
// seeks them by its own rule: anywhere in the name to choose the preview, at its end to size the
// copy.
std::span<const char *const> PlayedVideoEndings();
std::span<const char *const> PlayedAudioEndings();
