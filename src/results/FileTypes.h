#pragma once

#include <QString>

#include <cstdint>

// The file-type catalogue of the results window: the media category and the type id of a name's
// extension.

// Media categories of the file-type catalogue.
constexpr uint64_t MediaCategoryPhotos = 0x7FFFF8C9;
constexpr uint64_t MediaCategoryAudio = 0x7FFFF8CA;
constexpr uint64_t MediaCategoryVideo = 0x7FFFF8CB;
// The type id of names without an extension, and the counter the handed-out ids count down from.
constexpr uint64_t FileTypeIdNoExtension = 0x7FFFF606;
constexpr int64_t FirstHandedOutTypeId = 0x7FFFCE98;
// Root ids of the file-system scans and of the raw scan.
constexpr uint64_t RawRootId = 2;

// The text after the last "." of a name, upper case (null without a "."), and whether there is one.
QString LastExtension(const QString &name);
bool HasExtension(const QString &name);

// The media category of a file name (photos, audio, video) or 0 without an extension.
uint64_t ExtensionToMediaCategory(const QString &name);

// Names by their last extension: JPEG, the camera photo types the deleted-entry probe reads, and
// the picture types shown as thumbnails (MediaCategoryPhotos, else 0).
bool IsJpegFileName(const QString &name);
bool IsCameraPhotoFileName(const QString &name);
uint64_t ThumbnailGroupOf(const QString &name);

// The fixed type id of an upper-case extension (after aliases: JPG is JPEG), 0 for none; and the
// type name of a fixed id, empty for none.
uint64_t FixedTypeId(const QString &extension);
QString FixedTypeName(uint64_t id);
