#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>

// The icons of found entries in the right pane: the window's own pictures for folders, deleted
// entries and raw categories, the desktop's icon for the extension of a live file. The desktop's
// icons are kept per extension until the results are freed. GUI thread only.
class ItemIcons
{
public:
    static QIcon Icon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category);
    // The picture of a file's type by its name's last extension: the badge the file-type lists show
    // for the first signature of that extension that has one (":/images/mov.png" for "clip.MOV");
    // empty when no signature of the loaded list names the extension with a badge of its own.
    static QString TypePicture(const QString &name);
    // Whether the desktop's icon of "1." + extension is kept (and not null).
    static bool IsCached(const QString &key);
    static qsizetype CachedCount();
    static void Clear();
};
