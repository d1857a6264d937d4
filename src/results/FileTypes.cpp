// The file-type catalogue, item icons and size texts of the results window.

#include "results/ResultsLook.h"
#include "results/ScanResults.h"

#include "media/GlobalApp.h"
#include "media/HeaderList.h"

#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QSet>

#include <array>

namespace {

// The text after the last ".", upper case; null without a ".".
QString LastExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return name.mid(dot + 1).toUpper();
}

bool HasExtension(const QString &name)
{
    return name.contains(QLatin1Char('.'));
}

bool InList(const QString &extension, std::initializer_list<const char *> list)
{
    for (const char *item : list) {
        if (extension == QLatin1String(item))
            return true;
    }
    return false;
}

QSet<QString> SetOf(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *item : list)
        set.insert(QLatin1String(item));
    return set;
}

const std::initializer_list<const char *> kPhotos = {
    "NEF", "NRW", "CRW",  "CR2", "ORF", "SR2", "SRF", "K25", "KDC", "DCR", "RAF", "MRW",  "PEF", "X3F",  "JPEG", "JPG",
    "TIFF", "TIF", "BMP", "GIF", "PNG", "XCF", "PAT", "PSD", "PSP", "EPS", "INDD", "ARW", "DNG", "ERF", "FH3",
    "FH5", "FH7", "FH8",  "FH9", "FH11", "MCD", "VWX", "RAW", "TGA", "MEF", "JP2",  "MOS", "PGM",  "DJVU", "PCT",
    "IFF"};
const std::initializer_list<const char *> kAudio = {"WAV", "MP3", "AIFF", "AIF", "RPS", "MIDI", "MID", "AU",
                                                     "OGG", "WMA", "RA",   "RFL", "RNS", "M4A",  "RM",  "ACC",
                                                     "NRA", "SND", "ACD",  "AT3", "AMR", "CAF",  "DSS", "M4R"};
const std::initializer_list<const char *> kVideo = {"AVI", "WMV", "MP4", "MOV", "M4V", "3GP",  "MKV", "MTS", "DIVX",
                                                     "OGM", "MOI", "VOB", "MPG", "MPEG", "MXF", "M4B", "SVI", "3G2",
                                                     "DV",  "AJP", "VID", "TOD", "F4V",  "MQV", "HDMOV"};

struct TypeRun
{
    uint64_t first;
    std::initializer_list<const char *> names;
};

const std::array<TypeRun, 7> kTypeRuns = {{
    {0x7FFFF5A8, {"NEF",  "CRW", "CR2",  "ORF", "SR2", "K25",  "KDC",  "DCR", "RAF", "MRW", "PEF",
                  "X3F",  "JPEG", "TIFF", "BMP", "GIF", "PNG",  "XCF",  "PAT", "PSD", "EPS", "INDD",
                  "ARW",  "DNG", "ERF",  "FH3", "FH5", "FH7",  "FH8",  "FH9", "FH11", "MCD", "VWX",
                  "WAV",  "MP3", "AIFF", "RPS", "MIDI", "M4A", "AU",   "OGG", "WMA", "RFL", "RNS"}},
    {0x7FFFF5D5, {"3GP"}},
    {0x7FFFF5D7, {"ACC", "AVI"}},
    {0x7FFFF5DA, {"MP4", "MOV", "MXF", "DOC", "PPT", "XLS", "CWK", "PDF", "QBB", "QXD", "QXP", "QBW", "PS"}},
    {0x7FFFF5E8, {"RTF", "ZIP", "SIT", "SITX", "BZ2", "RAR", "HQX"}},
    {0x7FFFF607, {"PSP", "PCT", "RAW", "MOS", "SRF", "RA", "RM", "WMV", "M4V", "MKV", "MTS", "DIVX", "OGM", "MOI",
                  "VOB"}},
    {0x7FFFF617, {"MPEG", "TGA", "MEF", "JP2", "PGM", "DJVU", "NRA", "SND", "ACD", "AT3", "AMR", "CAF", "DSS", "M4B",
                  "SVI", "3G2", "DV", "AJP", "VID", "TOD", "F4V", "MQV"}},
}};

constexpr uint64_t kNrwId = 0x80003FE0;

// The fixed id of a type name (after aliases), 0 when the table has none. The table is built once
// from the runs; lookups give the same answers as walking them.
uint64_t FixedTypeId(const QString &extension)
{
    static const QHash<QString, uint64_t> ids = [] {
        QHash<QString, uint64_t> table;
        for (const TypeRun &run : kTypeRuns) {
            uint64_t id = run.first;
            for (const char *name : run.names)
                table.insert(QLatin1String(name), id++);
        }
        table.insert(QStringLiteral("NRW"), kNrwId);
        const std::pair<const char *, const char *> aliases[] = {{"JPG", "JPEG"}, {"TIF", "TIFF"}, {"AIF", "AIFF"},
                                                                 {"MID", "MIDI"}, {"MPG", "MPEG"}, {"TXT", "RTF"}};
        for (const auto &[alias, name] : aliases)
            table.insert(QLatin1String(alias), table.value(QLatin1String(name)));
        return table;
    }();
    return ids.value(extension, 0);
}

QString FixedTypeName(uint64_t id)
{
    if (id == kNrwId)
        return QStringLiteral("NRW");
    for (const TypeRun &run : kTypeRuns) {
        if (id >= run.first && id < run.first + run.names.size())
            return QLatin1String(run.names.begin()[id - run.first]);
    }
    return QString();
}

} // namespace

uint64_t ExtensionToMediaCategory(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!HasExtension(trimmed))
        return 0;
    const QString extension = LastExtension(trimmed);
    static const QSet<QString> photos = SetOf(kPhotos);
    static const QSet<QString> audio = SetOf(kAudio);
    static const QSet<QString> video = SetOf(kVideo);
    if (photos.contains(extension))
        return MediaCategoryPhotos;
    if (audio.contains(extension))
        return MediaCategoryAudio;
    if (video.contains(extension))
        return MediaCategoryVideo;
    for (const HeaderEntry *entry = theApp.g_pHeaderList; entry; entry = entry->pNext) {
        if (QString::fromLatin1(entry->Extension, qstrnlen(entry->Extension, sizeof entry->Extension)).compare(extension, Qt::CaseInsensitive) != 0)
            continue;
        switch (entry->Group) {
        case 6:
            return MediaCategoryPhotos;
        case 5:
            return MediaCategoryAudio;
        case 3:
            return MediaCategoryVideo;
        default:
            break;
        }
    }
    return MediaCategoryPhotos;
}

bool ScanResults::IsCameraPhotoFile(const QString &name)
{
    if (!HasExtension(name))
        return false;
    return InList(LastExtension(name), {"NEF", "CRW", "CR2", "ORF", "SR2", "SRF", "K25", "KDC", "DCR", "RAF", "MRW",
                                        "PEF", "X3F", "JPEG", "JPG", "TIFF", "TIF", "ARW", "DNG", "ERF", "NRW", "MOS",
                                        "RAW"});
}

bool ScanResults::IsJpegFile(const QString &name)
{
    return HasExtension(name) && InList(LastExtension(name), {"JPEG", "JPG"});
}

uint64_t ScanResults::GetThumbnailGroup(const QString &name)
{
    if (HasExtension(name) && InList(LastExtension(name), {"BMP", "PNG", "JPEG", "JPG"}))
        return MediaCategoryPhotos;
    return 0;
}

uint64_t ScanResults::GetFileTypeId(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!HasExtension(trimmed))
        return FileTypeIdNoExtension;
    const QString extension = LastExtension(trimmed);
    if (const uint64_t fixed = FixedTypeId(extension))
        return fixed;
    QMutexLocker lock(&theApp.g_ResultsLock);
    if (const uint64_t known = theApp.g_FileTypeIdByExtension.value(extension, 0))
        return known;
    --nLastFileTypeId;
    theApp.g_FileTypeIdByExtension.insert(extension, uint64_t(nLastFileTypeId));
    return uint64_t(nLastFileTypeId);
}

QString ScanResults::GetExtensionName(uint nExtID)
{
    const uint64_t id = nExtID;
    const QString fixed = FixedTypeName(id);
    if (!fixed.isEmpty())
        return fixed;
    if (id == FileTypeIdNoExtension)
        return tr("NO EXTENSION FILES");
    QMutexLocker lock(&theApp.g_ResultsLock);
    const QString extension = theApp.g_FileTypeIdByExtension.key(id);
    return extension.isEmpty() ? tr("OTHER FILES") : extension;
}

bool ScanResults::IsIconCached(const QString &key)
{
    const auto found = theApp.g_IconByExtension.constFind(key);
    return found != theApp.g_IconByExtension.constEnd() && !found->isNull();
}

QIcon ScanResults::ItemIcon(const QString &name, uint8_t attributes, uint8_t deleted, uint8_t category)
{
    auto picture = [](const char *file) {
        const QString path = SetPicturePath(QLatin1String(file));
        return path.isEmpty() ? QIcon() : QIcon(path);
    };
    const bool track = attributes & 0xC0;
    const bool folder = attributes & 0x10;
    const bool file = attributes & 0x20;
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
    const QString key = QStringLiteral("1.") + extension;
    if (IsIconCached(key))
        return theApp.g_IconByExtension.value(key);
    // The desktop's icon for the type, found by name: nothing named after bytes from the disk is
    // ever created on this machine.
    QFileIconProvider provider;
    QIcon icon;
    if (track) {
        icon = provider.icon(QFileIconProvider::Folder);
    } else if (!file) {
        return QIcon();
    } else {
        static const QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = provider.icon(QFileIconProvider::File);
    }
    theApp.g_IconByExtension.insert(key, icon);
    return icon;
}

QString ScanResults::SizeText(int64_t bytes)
{
    const double x = double(bytes);
    QString unit;
    double value = 0;
    if (bytes / (int64_t(1) << 30) != 0) {
        value = x / double(int64_t(1) << 30);
        unit = tr(" GB");
    } else if (bytes / (int64_t(1) << 20) != 0) {
        value = x / double(int64_t(1) << 20);
        unit = tr(" MB");
    } else {
        value = x / 1024.0;
        unit = tr(" KB");
    }
    QString text = QString::number(value, 'g', 8);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot + 3);
    return text + unit;
}
