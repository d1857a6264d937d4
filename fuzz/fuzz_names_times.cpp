// libFuzzer entry: the times and names read from disk as the results and the savers turn them into
// text and paths: FAT time and date words, NTFS FILETIMEs, exFAT DOS date-times, the 14-digit date
// texts of carved files, and found names made into one safe path component (control characters,
// separators, names of dots, names longer than 255 UTF-8 bytes cut before their extension).
//
// Input: 12 bytes of time values (FAT time and date words, FILETIME low and high halves, an exFAT
// date-time, each 16 or 32 bits little-endian), then a name as UTF-16LE units up to the first
// 0xFFFF unit, then a date text in Latin-1. Seeds come from make_names_seeds.py.
//
// fuzz-max-len: 4096
// fuzz-seeds: names

#include "media/ByteReader.h"
#include "media/DateTime.h"
#include "scanners/ScannedName.h"

#include <QDate>
#include <QString>

#include <cstdlib>

namespace {

void CheckSafeName(const QString &name)
{
    const QString fallback = QStringLiteral("42");
    const QString safe = SafeNameComponent(name, fallback);
    // One path component: never empty, ".", "..", with a separator or a control character, and
    // never longer than a file system takes.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        std::abort();
    for (QChar c : safe)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            std::abort();
    if (safe.toUtf8().size() > kMaxNameBytes)
        std::abort();
    // A name that is safe already stays as it is.
    if (SafeNameComponent(safe, fallback) != safe)
        std::abort();
}

void CheckTimes(const ByteReader &r)
{
    SystemTime fat;
    FatDateTimeToSystemTime(fat, r.u16le(0), r.u16le(2));
    if (fat.wMonth < 1 || fat.wMonth > 12 || fat.wDay > 31 || fat.wHour > 23 || fat.wMinute > 60 ||
        fat.wSecond > 60)
        std::abort();

    SystemTime ntfs;
    if (FileTimePartsToSystemTime(ntfs, r.u32le(4), r.u32le(8))) {
        if (ntfs.wMonth < 1 || ntfs.wMonth > 12 || ntfs.wDay < 1 || ntfs.wDay > 31 || ntfs.wHour > 23 ||
            ntfs.wMinute > 59 || ntfs.wSecond > 59)
            std::abort();
        SystemTimeToDateTime(ntfs);
    }

    // An exFAT date-time that converts names that very moment; one that does not leaves no fields.
    const uint32_t dos = r.u32le(4);
    SystemTime exfat;
    if (DosDateTimeToSystemTime(exfat, dos)) {
        const uint32_t date = dos >> 16, time = dos & 0xFFFF;
        if (exfat.wYear != (date >> 9) + 1980 || exfat.wMonth != ((date >> 5) & 0x0F) ||
            exfat.wDay != (date & 0x1F) || exfat.wHour != (time >> 11) || exfat.wMinute != ((time >> 5) & 0x3F) ||
            exfat.wSecond != (time & 0x1F) * 2)
            std::abort();
        if (!SystemTimeToDateTime(exfat).isValid())
            std::abort();
    } else if (exfat.wYear || exfat.wMonth || exfat.wDay || exfat.wHour || exfat.wMinute || exfat.wSecond) {
        std::abort();
    }
    uint64_t fileTime = 0;
    DosDateTimeToFileTime(r.u16le(0), r.u16le(2), fileTime);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    const ByteReader r(data, size);
    CheckTimes(r);

    size_t at = 12;
    QString name;
    while (r.has(at, 2) && r.u16le(at) != 0xFFFF) {
        name += QChar(r.u16le(at));
        at += 2;
    }
    at += 2;
    CheckSafeName(name);

    const QString text = at < size ? QString::fromLatin1(reinterpret_cast<const char *>(data + at), qsizetype(size - at))
                                   : QString();
    SystemTime parsed;
    ParseDateTimeText(parsed, text);
    SystemTimeToDateTime(parsed);
    return 0;
}
