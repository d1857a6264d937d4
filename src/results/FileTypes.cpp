// The file-type catalogue of the results window: media categories and fixed type ids by extension.

#include "results/FileTypes.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"

#include <QHash>
#include <QSet>

#include <array>

// "photo.Final.jpg" gives "JPG", "archive." gives an empty string, and a name without "." gives a
// null QString.
QString LastExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return name.mid(dot + 1).toUpper();
}

bool HasExtension(const QString &name)
{
    // Any "." counts, so ".profile" and "name." both have an extension.
    return name.contains(QLatin1Char('.'));
}

namespace {

bool InList(const QString &extension, std::initializer_list<const char *> list)
{
    // The match is exact and case-sensitive, so callers pass extensions already upper-cased by
    // LastExtension.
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
    "NEF", "NRW", "CRW",  "CR2", "ORF",  "SR2", "SRF", "K25", "KDC",  "DCR", "RAF", "MRW",
    "PEF", "X3F", "JPEG", "JPG", "TIFF", "TIF", "BMP", "GIF", "PNG",  "XCF", "PAT", "PSD",
    "PSP", "EPS", "INDD", "ARW", "DNG",  "ERF", "FH3", "FH5", "FH7",  "FH8", "FH9", "FH11",
    "MCD", "VWX", "RAW",  "TGA", "MEF",  "JP2", "MOS", "PGM", "DJVU", "PCT", "IFF"};
const std::initializer_list<const char *> kAudio = {"WAV", "MP3", "AIFF", "AIF", "RPS", "MIDI", "MID", "AU",
                                                    "OGG", "WMA", "RA",   "RFL", "RNS", "M4A",  "RM",  "ACC",
                                                    "NRA", "SND", "ACD",  "AT3", "AMR", "CAF",  "DSS", "M4R"};
const std::initializer_list<const char *> kVideo = {
    "AVI",  "WMV", "MP4", "MOV", "M4V", "3GP", "MKV", "MTS", "DIVX", "OGM", "MOI", "VOB",  "MPG",
    "MPEG", "MXF", "M4B", "SVI", "3G2", "DV",  "AJP", "VID", "TOD",  "F4V", "MQV", "HDMOV"};

// Names in a run get consecutive ids from first, in list order: in the run at 0x7FFFF5D7, "ACC"
// gets 0x7FFFF5D7 and "AVI" gets 0x7FFFF5D8.
struct TypeRun
{
    uint64_t first;
    std::initializer_list<const char *> names;
};

// FixedTypeId and FixedTypeName both derive ids from these runs, so inserting or reordering a name
// shifts the id of every later name in its run.
const std::array<TypeRun, 7> kTypeRuns = {{
    {0x7FFFF5A8, {"NEF", "CRW",  "CR2",  "ORF", "SR2",  "K25", "KDC", "DCR", "RAF",  "MRW", "PEF",
                  "X3F", "JPEG", "TIFF", "BMP", "GIF",  "PNG", "XCF", "PAT", "PSD",  "EPS", "INDD",
                  "ARW", "DNG",  "ERF",  "FH3", "FH5",  "FH7", "FH8", "FH9", "FH11", "MCD", "VWX",
                  "WAV", "MP3",  "AIFF", "RPS", "MIDI", "M4A", "AU",  "OGG", "WMA",  "RFL", "RNS"}},
    {0x7FFFF5D5, {"3GP"}},
    {0x7FFFF5D7, {"ACC", "AVI"}},
    {0x7FFFF5DA, {"MP4", "MOV", "MXF", "DOC", "PPT", "XLS", "CWK", "PDF", "QBB", "QXD", "QXP", "QBW", "PS"}},
    {0x7FFFF5E8, {"RTF", "ZIP", "SIT", "SITX", "BZ2", "RAR", "HQX"}},
    {0x7FFFF607,
     {"PSP", "PCT", "RAW", "MOS", "SRF", "RA", "RM", "WMV", "M4V", "MKV", "MTS", "DIVX", "OGM", "MOI",
      "VOB"}},
    {0x7FFFF617, {"MPEG", "TGA", "MEF", "JP2", "PGM", "DJVU", "NRA", "SND", "ACD", "AT3", "AMR",
                  "CAF",  "DSS", "M4B", "SVI", "3G2", "DV",   "AJP", "VID", "TOD", "F4V", "MQV"}},
}};

constexpr uint64_t kNrwId = 0x80003FE0;

} // namespace

// The table is built once from the runs; lookups give the same answers as walking them.
uint64_t FixedTypeId(const QString &extension)
{
    // Built on the first call only; a function-local static is initialised once, and
    // thread-safely, by the language.
    static const QHash<QString, uint64_t> ids = [] {
        QHash<QString, uint64_t> table;
        for (const TypeRun &run : kTypeRuns) {
            uint64_t id = run.first;
            for (const char *name : run.names)
                table.insert(QLatin1String(name), id++);
        }
        table.insert(QStringLiteral("NRW"), kNrwId);
        // Aliases come after the runs because each copies the id its target already holds: JPG
        // gets the id of JPEG, and TXT gets the id of RTF.
        const std::pair<const char *, const char *> aliases[] = {{"JPG", "JPEG"}, {"TIF", "TIFF"},
                                                                 {"AIF", "AIFF"}, {"MID", "MIDI"},
                                                                 {"MPG", "MPEG"}, {"TXT", "RTF"}};
        for (const auto &[alias, name] : aliases)
            table.insert(QLatin1String(alias), table.value(QLatin1String(name)));
        return table;
    }();
    // The lookup is case-sensitive, so "jpg" gives 0.
    return ids.value(extension, 0);
}

QString FixedTypeName(uint64_t id)
{
    // NRW lies outside every run, so it is checked before the runs are walked.
    if (id == kNrwId)
        return QStringLiteral("NRW");
    for (const TypeRun &run : kTypeRuns) {
        // Example: 0x7FFFF5D8 falls in the two-name run starting at 0x7FFFF5D7, at index 1, giving
        // "AVI". An alias maps back to its target's name, so the id of "JPG" gives "JPEG".
        if (id >= run.first && id < run.first + run.names.size())
            return QLatin1String(run.names.begin()[id - run.first]);
    }
    return QString();
}

uint64_t ExtensionToMediaCategory(const QString &name)
{
    // Trimmed so that trailing spaces do not become part of the extension.
    const QString trimmed = name.trimmed();
    if (!HasExtension(trimmed))
        return 0;
    const QString extension = LastExtension(trimmed);
    static const QSet<QString> photos = SetOf(kPhotos);
    static const QSet<QString> audio = SetOf(kAudio);
    static const QSet<QString> video = SetOf(kVideo);
    // The fixed lists are checked before the header list.
    if (photos.contains(extension))
        return MediaCategoryPhotos;
    if (audio.contains(extension))
        return MediaCategoryAudio;
    if (video.contains(extension))
        return MediaCategoryVideo;
    // Header extensions are compared case-insensitively. A matching entry whose group is not 6, 5
    // or 3 does not stop the scan, so a later entry with the same extension can still decide the
    // category.
    for (const HeaderEntry *entry = theApp.g_pHeaderList; entry; entry = entry->pNext) {
        if (QString::fromLatin1(entry->Extension, qstrnlen(entry->Extension, sizeof entry->Extension))
                .compare(extension, Qt::CaseInsensitive) != 0)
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
    // Any extension that neither the lists nor a header group place falls back to photos, so only
    // names without a "." give 0.
    return MediaCategoryPhotos;
}

bool IsCameraPhotoFileName(const QString &name)
{
    // Not trimmed, unlike ExtensionToMediaCategory, so "a.jpg " yields "JPG " and is not a camera
    // photo.
    if (!HasExtension(name))
        return false;
    return InList(LastExtension(name),
                  {"NEF", "CRW",  "CR2", "ORF",  "SR2", "SRF", "K25", "KDC", "DCR", "RAF", "MRW", "PEF",
                   "X3F", "JPEG", "JPG", "TIFF", "TIF", "ARW", "DNG", "ERF", "NRW", "MOS", "RAW"});
}

bool IsJpegFileName(const QString &name)
{
    return HasExtension(name) && InList(LastExtension(name), {"JPEG", "JPG"});
}

uint64_t ThumbnailGroupOf(const QString &name)
{
    if (HasExtension(name) && InList(LastExtension(name), {"BMP", "PNG", "JPEG", "JPG"}))
        return MediaCategoryPhotos;
    return 0;
}
