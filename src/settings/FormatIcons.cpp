/*
 * Maps a FormatId to the resource path of its badge picture through a fixed name table indexed by
 * id.
 */
#include "settings/FormatIcons.h"

#include "carving/FormatIds.h"

#include <array>

namespace {

// Picture names by built-in FormatId, in id order; an empty name takes the default picture.
// clang-format off
constexpr std::array<const char *, FormatIds::kBuiltInCount> kPictures = {
    "nikon_logo", "nikon_logo", "Canon_logo", "Canon_logo", "Olympus_logo", // 0-4
    "sony_logo", "sony_logo", "Kodak-Logo", "Kodak-Logo", "Kodak-Logo", // 5-9
    "Kodak-Logo", "fuji_logo", "Minolta_Logo", "pentax_logo", "Sigma", // 10-14
    "ERF", "Jpg", "Tif", "Tif", "Bmp", // 15-19
    "Gif", "Png_Logo", "WAV", "mp3", "mp3", // 20-24
    "AIFF", "RPS", "MIDI", "M4A", "AU", // 25-29
    "OGG", "WMA", "avi", "WMV", "mp4", // 30-34
    "mp4", "3gp", "mov", "", "", // 35-39
    "", "", "", "", "", // 40-44
    "", "", "mpeg", "mpeg", "DNG", // 45-49
    "DNG", "RAW", "mamiya", "PSD", "PSD", // 50-54
    "INDD", "mamiya", "sony_logo", "DV", "RM", // 55-59
    "3g2", "divx", "mp3", "mp3", "ra-89", // 60-64
    "mamiya", "psp", "mkv", "mts", "pct-73", // 65-69
    "divx", "ogm-1365", "moi", "vob", "img_acd", // 70-74
    "img_ajp", "img_amr", "img_at3", "img_caff", "img_djvu", // 75-79
    "img_dss", "img_f4v", "img_iff", "MQV_File", "PGM", // 80-84
    "PGM", "img_svi", "img_svi", "tga", "tga", // 85-89
    "vid", "vid", "img_tod", "img_tod", "img_M4Ricon", // 90-94
    "hdmov", "nra", "nra", "snd", "snd", // 95-99
    "mamiya", "PGM", "mp3", "snd", "AIFF", // 100-104
    "mp3", "mp3", "img_MXF", "img_Eps", "img_Eps", // 105-109
};
// clang-format on
// A name left out would read as a null pointer.
static_assert(kPictures[FormatIds::kLastBuiltIn] != nullptr);

} // namespace

QString FormatIconPicture(int formatId)
{
    // Ids below zero, ids past the table (every id a user added) and ids with an empty name give
    // an empty text. The table is read only after the range test. For example, id 16 gives
    // :/images/Jpg.png and id 38 gives an empty text.
    if (formatId < 0 || formatId >= int(kPictures.size()) || !*kPictures[size_t(formatId)])
        return QString();
    // QLatin1String takes the name's bytes up to its terminating zero.
    return QStringLiteral(":/images/") + QLatin1String(kPictures[size_t(formatId)]) + QStringLiteral(".png");
}
