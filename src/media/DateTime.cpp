/*
 * Turns stored time stamps (decimal text, FAT time and date words, NTFS tick counts and packed DOS
 * date-times) into SystemTime fields, and SystemTime into QDateTime. A DOS date-time is first
 * checked and turned into NTFS ticks by daysFromCivil, then split back by
 * FileTimePartsToSystemTime through civilFromDays, so both formats share one calendar path. No
 * time zone is applied anywhere.
 */
#include "media/DateTime.h"

namespace {

// NTFS ticks are 100 ns, so ten million make a second.
constexpr uint64_t kTicksPerSecond = 10000000ULL;
// Days between the NTFS epoch and the 1970 epoch that civilFromDays and daysFromCivil count from.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// A piece past the end of the text comes out empty, fails toUInt and gives 0, so a 10-character
// text leaves minute and second 0.
uint16_t piece(const QString &text, int from, int length)
{
    bool ok = false;
    const uint value = text.mid(from, length).toUInt(&ok);
    return ok && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

// Days since 1970-01-01 -> proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d)
{
    // Counts from a year that begins in March, so a leap day falls at a year's end and the month
    // arithmetic needs no leap test.
    z += 719468;
    // Eras of 400 years (146097 days); the subtraction makes division floor for days before the
    // epoch.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March: five months take 153 days, so mp 0 is March and mp 11 is February.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February closed the previous March-based year, so they move to the next civil
    // year.
    y += (m <= 2);
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Inverse of civilFromDays: January and February count as months 10 and 11 of the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool isLeap(unsigned y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(unsigned y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

} // namespace

void ParseDateTimeText(SystemTime &out, const QString &text)
{
    out.wYear = piece(text, 0, 4);
    out.wMonth = piece(text, 4, 2);
    out.wDay = piece(text, 6, 2);
    out.wHour = piece(text, 8, 2);
    out.wMinute = piece(text, 10, 2);
    out.wSecond = piece(text, 12, 2);
}

void FatDateTimeToSystemTime(SystemTime &out, uint32_t timeWord, uint32_t dateWord)
{
    // Seconds are stored halved in 5 bits. For example, timeWord 0x6C2F gives 30 seconds, minute
    // 33 and hour 13.
    uint32_t second = (timeWord & 0x1F) * 2;
    uint32_t minute = (timeWord >> 5) & 0x3F;
    uint32_t hour = timeWord >> 11;
    uint32_t year = (dateWord >> 9) + 1980;
    uint32_t month = (dateWord >> 5) & 0x0F;
    uint32_t day = dateWord & 0x1F;
    // The result views expect these clamps; midnight and minute/second 0 stay 0.
    if (year < 1 || year > 9999)
        year = 0;
    // An out-of-range month becomes 12, not 0, unlike the other fields.
    if (month < 1 || month > 12)
        month = 12;
    if (day < 1 || day > 31)
        day = 0;
    if (hour < 1 || hour > 23)
        hour = 0;
    if (minute < 1 || minute > 60)
        minute = 0;
    if (second < 1 || second > 60)
        second = 0;
    out.wYear = static_cast<uint16_t>(year);
    out.wMonth = static_cast<uint16_t>(month);
    out.wDay = static_cast<uint16_t>(day);
    out.wHour = static_cast<uint16_t>(hour);
    out.wMinute = static_cast<uint16_t>(minute);
    out.wSecond = static_cast<uint16_t>(second);
}

bool FileTimePartsToSystemTime(SystemTime &out, uint32_t low, uint32_t high)
{
    const uint64_t ticks = (uint64_t(high) << 32) | low;
    // Ticks of 2^63 and above are refused.
    if (ticks >= (uint64_t(1) << 63))
        return false;
    const uint64_t seconds = ticks / kTicksPerSecond;
    const int64_t days = static_cast<int64_t>(seconds / 86400);
    const uint64_t rest = seconds % 86400;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days - kDaysFrom1601To1970, y, m, d);
    out.wYear = static_cast<uint16_t>(y);
    out.wMonth = static_cast<uint16_t>(m);
    out.wDay = static_cast<uint16_t>(d);
    out.wHour = static_cast<uint16_t>(rest / 3600);
    out.wMinute = static_cast<uint16_t>(rest / 60 % 60);
    out.wSecond = static_cast<uint16_t>(rest % 60);
    return true;
}

bool DosDateTimeToFileTime(uint16_t date, uint16_t time, uint64_t &fileTime)
{
    const unsigned year = (date >> 9) + 1980u;
    const unsigned month = (date >> 5) & 0x0Fu;
    const unsigned day = date & 0x1Fu;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3Fu;
    const unsigned second = (time & 0x1Fu) * 2;
    // The day is checked against the month's real length, so February 29 passes only in a year
    // isLeap accepts; halved seconds of 60 or 62 are refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    const int64_t days = daysFromCivil(year, month, day) + kDaysFrom1601To1970;
    // The year is at least 1980, so days is positive and the sum fits in 64 bits.
    const uint64_t seconds = uint64_t(days) * 86400 + hour * 3600u + minute * 60u + second;
    fileTime = seconds * kTicksPerSecond;
    return true;
}

bool DosDateTimeToSystemTime(SystemTime &out, uint32_t value)
{
    uint64_t fileTime = 0;
    // The date is the high half and the time the low half.
    if (!DosDateTimeToFileTime(static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value & 0xFFFF),
                               fileTime)) {
        out.wYear = out.wMonth = out.wDay = out.wHour = out.wMinute = out.wSecond = 0;
        return false;
    }
    return FileTimePartsToSystemTime(out, static_cast<uint32_t>(fileTime),
                                     static_cast<uint32_t>(fileTime >> 32));
}

QDateTime SystemTimeToDateTime(const SystemTime &time)
{
    const QDate date(time.wYear, time.wMonth, time.wDay);
    // Milliseconds of 1000 or more are dropped; a zeroed record fails QDate and gives an invalid
    // QDateTime.
    const QTime clock(time.wHour, time.wMinute, time.wSecond,
                      time.wMilliseconds < 1000 ? time.wMilliseconds : 0);
    if (!date.isValid() || !clock.isValid())
        return {};
    return QDateTime(date, clock);
}
