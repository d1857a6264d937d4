/*
 * Builds the names and limits the imaging page works with: a suggested image name from a drive
 * entry plus a time and locale, a path ending in .img, and the most sectors a 32-bit count of
 * 512-byte units allows.
 */
#include "imaging/ImageNames.h"

#include "media/DriveEntry.h"

std::function<QDateTime()> g_imagingClock = [] { return QDateTime::currentDateTime(); };
std::function<QLocale()> g_imagingLocale = [] { return QLocale::system(); };

QString SuggestedImageName(const DriveEntry &source, const QDateTime &when, const QLocale &locale)
{
    QString name = FieldText(source.Name);
    if (source.Kind == Volume) {
        name.remove(QLatin1Char('\\'));
        const VolumeDetail *volume = VolumeDetailOf(&source);
        const QString fileSystem = volume ? FieldText(volume->FileSystemName).left(32) : QString();
        name += QLatin1Char(' ') + fileSystem + QStringLiteral(", ") +
                FieldText(source.SizeText, sizeof source.SizeText);
    }
    const QDate d = when.date();
    // A volume without detail still gets the blank and ", ", e.g. "Name , 931 GB".
    name += QStringLiteral(" ,") + when.time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
            locale.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d.day()) +
            QLatin1Char(' ') + QString::number(d.year());
    // What FAT, exFAT and NTFS destinations refuse in a name becomes "-" as well.
    for (QChar &c : name) {
        // Runs over the finished name, so a time of 14:05:09 becomes 14-05-09; a disk's
        // backslashes, which are not removed above, become '-' too.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u":/\\\"*<>?|").contains(c))
            c = QLatin1Char('-');
    }
    return name;
}

QString WithImageExtension(const QString &path)
{
    return path.endsWith(QLatin1String(".img")) ? path : path + QLatin1String(".img");
}

uint64_t MaxImageSectors(uint32_t sectorSize)
{
    // With 2048-byte sectors each one is 4 units, so the limit is 4294967295 / 4 = 1073741823;
    // sizes below 512 count as one unit.
    const uint32_t units = sectorSize >= 512 ? sectorSize / 512 : 1;
    return UINT32_MAX / units;
}
