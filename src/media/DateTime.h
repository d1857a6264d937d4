#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// A calendar time as the result views and savers use it; no time-zone conversion happens anywhere:
// a value comes out as it was stored.
struct SystemTime
{
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};
using SYSTEMTIME = SystemTime;

// "YYYYMMDDhhmmss": each piece as a decimal number; a missing or non-numeric piece gives 0.
void ParseDateTimeText(SystemTime &out, const QString &text);
// FAT time and date words, with the range clamps the result views expect.
void FatDateTimeToSystemTime(SystemTime &out, uint32_t timeWord, uint32_t dateWord);
// NTFS FILETIME halves (100 ns since 1601-01-01); false for values of 2^63 and above.
bool FileTimePartsToSystemTime(SystemTime &out, uint32_t low, uint32_t high);
// exFAT 32-bit DOS date-time (date in the high half); false, with `out`'s fields zeroed, for a date
// or time that names no calendar moment.
bool DosDateTimeToSystemTime(SystemTime &out, uint32_t value);

// Helpers for the callers that set file times or show dates.
bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t &fileTime);
QDateTime SystemTimeToDateTime(const SystemTime &time); // invalid when the fields name no moment
