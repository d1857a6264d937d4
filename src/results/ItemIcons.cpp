/*
 * Picks the icon of a found entry. Folders, audio tracks, files without an extension and deleted
 * files get packaged pictures by kind, while other files get the desktop's icon for their
 * extension, cached once per extension in a file-wide table that Clear empties. TypePicture
 * instead finds a format picture through the carving header list.
 */
#include "results/ItemIcons.h"

#include "carving/HeaderList.h"
#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "results/ResultsLook.h"
#include "settings/FormatIcons.h"

#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>

namespace {
// "1." + extension -> the desktop's icon of the type (GUI thread only).
QHash<QString, QIcon> s_byExtension;
} // namespace

bool ItemIcons::IsCached(const QString &key)
{
    const auto found = s_byExtension.constFind(key);
    // A cached null icon counts as absent, so a failed lookup is retried on the next call.
    return found != s_byExtension.constEnd() && !found->isNull();
}

void ItemIcons::Clear()
{
    s_byExtension.clear();
}

qsizetype ItemIcons::CachedCount()
{
    return s_byExtension.size();
}

QIcon ItemIcons::Icon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category)
{
    auto picture = [](const char *file) {
        const QString path = SetPicturePath(QLatin1String(file));
        return path.isEmpty() ? QIcon() : QIcon(path);
    };
    const bool track = attributes & FatAttribute::AudioTrack;
    const bool folder = attributes & FatAttribute::Folder;
    const bool file = attributes & FatAttribute::Archive;
    // The first dot is used, not the last: "a.tar.gz" yields the extension "tar.gz" and the key
    // "1.tar.gz". TypePicture uses the last dot.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        if (track)
            return QIcon(QStringLiteral(":/images/audiotrack.png"));
        if (folder) {
            if (deleted)
                return picture("img_FolderDeleted");
            switch (category) {
            case 1:
                return picture("img_PhotoFolder");
            case 2:
                return picture("img_AudioFolder");
            case 3:
                return picture("img_VideoFolder");
            default:
                return picture("img_Folder");
            }
        }
        if (file)
            return deleted ? picture("img_FileInfoDeleted") : picture("img_File");
        return QIcon();
    }
    if (folder)
        return deleted ? picture("img_FolderDeleted") : picture("img_Folder");
    if (file && deleted)
        return picture("img_FileInfoDeleted");
    const QString extension = name.mid(dot + 1);
    // The key keeps the name's case, so "JPG" and "jpg" are cached separately.
    const QString key = QStringLiteral("1.") + extension;
    if (IsCached(key))
        return s_byExtension.value(key);
    // The desktop's icon for the type, found by name: nothing named after bytes from the disk is
    // ever created on this machine.
    QFileIconProvider provider;
    QIcon icon;
    if (track) {
        icon = provider.icon(QFileIconProvider::Folder);
    } else if (!file) {
        // An entry that is neither a track nor a file gets no icon, and nothing is cached for it.
        return QIcon();
    } else {
        static const QMimeDatabase mimes;
        // The key doubles as a file name that is matched by extension alone, so no file is read.
        const QMimeType type = mimes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
        // The themed icon of the type comes first, then the type's generic icon, and then the
        // provider's plain file icon.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = provider.icon(QFileIconProvider::File);
    }
    s_byExtension.insert(key, icon);
    return icon;
}

QString ItemIcons::TypePicture(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    const QString extension = name.mid(dot + 1).trimmed();
    if (extension.isEmpty())
        return {};
    // The first header row with a matching spelling and a non-empty picture decides the result,
    // and later rows are not read.
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        // A row may name two spellings ("MPEG, MPG").
        const QString forms =
            QString::fromLatin1(h->Extension, qsizetype(qstrnlen(h->Extension, sizeof h->Extension)));
        for (const QString &form : forms.split(u',')) {
            if (form.trimmed().compare(extension, Qt::CaseInsensitive) != 0)
                continue;
            const QString picture = FormatIconPicture(h->FormatId);
            if (!picture.isEmpty())
                return picture;
        }
    }
    return {};
}
