/*
 * Tests the DateTime conversions that fill a SystemTime from a digit string, from FAT time and
 * date words, from a packed 32-bit DOS value and from a 100-nanosecond tick count split into two
 * halves. Each test starts the output with day of week 6 and milliseconds 321 and expects both
 * back unchanged. text() prints all eight fields, so one string comparison covers the whole record
 * and shows any difference in readable form. The rows cover short or non-digit text, out-of-range
 * FAT fields, DOS values that are refused and must clear the date and time, and tick counts at and
 * above 2^63.
 */
#include "media/DateTime.h"

#include <QtTest>

// Registers SystemTime so it can serve as a QTest column type.
Q_DECLARE_METATYPE(SystemTime)

namespace {

// Sets only the six date and time fields; day of week and milliseconds keep what SystemTime starts
// with.
SystemTime ymdhms(int y, int mo, int d, int h, int mi, int s)
{
    SystemTime t;
    t.wYear = uint16_t(y);
    t.wMonth = uint16_t(mo);
    t.wDay = uint16_t(d);
    t.wHour = uint16_t(h);
    t.wMinute = uint16_t(mi);
    t.wSecond = uint16_t(s);
    return t;
}

QString text(const SystemTime &t)
{
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d dow=%d ms=%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                             t.wMinute, t.wSecond, t.wDayOfWeek, t.wMilliseconds);
}

// The caller's day of week and milliseconds must survive every conversion.
SystemTime withCallerFields()
{
    SystemTime t;
    t.wDayOfWeek = 6;
    t.wMilliseconds = 321;
    return t;
}

// Puts the caller's fields onto an expected value, because every conversion should leave them as
// withCallerFields set them.
SystemTime expectWithCallerFields(SystemTime t)
{
    t.wDayOfWeek = 6;
    t.wMilliseconds = 321;
    return t;
}

} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT
private slots:
    void parseText_data();
    void parseText();
    void fatWords_data();
    void fatWords();
    void dosDateTime_data();
    void dosDateTime();
    void fileTime_data();
    void fileTime();
};

void TestDateTime::parseText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<SystemTime>("expected");
    // A four-digit year, then two digits each for month, day, hour, minute and second.
    QTest::newRow("full") << "20120315142530" << ymdhms(2012, 3, 15, 14, 25, 30);
    QTest::newRow("empty") << "" << ymdhms(0, 0, 0, 0, 0, 0);
    QTest::newRow("date only") << "20120315" << ymdhms(2012, 3, 15, 0, 0, 0);
    QTest::newRow("cut inside the minute") << "201203151425" << ymdhms(2012, 3, 15, 14, 25, 0);
    // A single trailing digit still counts: "3" gives second 3.
    QTest::newRow("half a piece") << "2012031514253" << ymdhms(2012, 3, 15, 14, 25, 3);
    // Each piece is read on its own: "AB" gives month 0 and "xx" gives hour 0, while the pieces
    // around them are kept.
    QTest::newRow("non-digits give 0") << "2012AB15xx2530" << ymdhms(2012, 0, 15, 0, 25, 30);
    QTest::newRow("not checked further") << "99999999999999" << ymdhms(9999, 99, 99, 99, 99, 99);
}

void TestDateTime::parseText()
{
    QFETCH(QString, input);
    QFETCH(SystemTime, expected);
    SystemTime out = withCallerFields();
    ParseDateTimeText(out, input);
    QCOMPARE(text(out), text(expectWithCallerFields(expected)));
}

void TestDateTime::fatWords_data()
{
    QTest::addColumn<uint>("timeWord");
    QTest::addColumn<uint>("dateWord");
    QTest::addColumn<SystemTime>("expected");
    // Time word 0x7325 holds hour 14 in bits 15 to 11, minute 25 in bits 10 to 5 and 5 two-second
    // units; date word 0x4C6F holds 38 years after 1980, month 3 in bits 8 to 5 and day 15.
    QTest::newRow("2018-03-15 14:25:10") << 0x7325u << 0x4C6Fu << ymdhms(2018, 3, 15, 14, 25, 10);
    // Zero words give year 1980 and day 0, but month 12, the same result as month 13 below.
    QTest::newRow("both zero") << 0u << 0u << ymdhms(1980, 12, 0, 0, 0, 0);
    // Field 31 would mean 62 seconds and gives 0, while field 30 gives 60, which is kept.
    QTest::newRow("seconds field 31 gives 0") << 0x001Fu << 0x4C6Fu << ymdhms(2018, 3, 15, 0, 0, 0);
    QTest::newRow("seconds field 30 keeps 60") << 0x001Eu << 0x4C6Fu << ymdhms(2018, 3, 15, 0, 0, 60);
    QTest::newRow("minute 60 kept") << (60u << 5) << 0x4C6Fu << ymdhms(2018, 3, 15, 0, 60, 0);
    QTest::newRow("minute 61 gives 0") << (61u << 5) << 0x4C6Fu << ymdhms(2018, 3, 15, 0, 0, 0);
    QTest::newRow("hour 24 gives 0") << (24u << 11) << 0x4C6Fu << ymdhms(2018, 3, 15, 0, 0, 0);
    QTest::newRow("month 13 gives 12")
        << 0u << ((38u << 9) | (13u << 5) | 1u) << ymdhms(2018, 12, 1, 0, 0, 0);
    // Year field 127 is the largest seven bits hold: 1980 + 127 = 2107.
    QTest::newRow("latest year") << 0u << (127u << 9 | 1u << 5 | 1u) << ymdhms(2107, 1, 1, 0, 0, 0);
    // With the date word's upper half set and its lower half zero, the expected year is 0, not the
    // 1980 of the zero row.
    QTest::newRow("high bits of the date word") << 0u << 0xFFFF0000u << ymdhms(0, 12, 0, 0, 0, 0);
}

void TestDateTime::fatWords()
{
    QFETCH(uint, timeWord);
    QFETCH(uint, dateWord);
    QFETCH(SystemTime, expected);
    SystemTime out = withCallerFields();
    FatDateTimeToSystemTime(out, timeWord, dateWord);
    QCOMPARE(text(out), text(expectWithCallerFields(expected)));
}

void TestDateTime::dosDateTime_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<SystemTime>("expected");
    // The date word sits in the upper 16 bits and the time word in the lower 16, so 0x4C6F7325 is
    // the FAT example above.
    QTest::newRow("same as the FAT example") << 0x4C6F7325u << true << ymdhms(2018, 3, 15, 14, 25, 10);
    // Year 40 after 1980 is 2020, a leap year, so February 29 is accepted; in 2019 it is refused.
    QTest::newRow("leap day 2020") << ((40u << 25) | (2u << 21) | (29u << 16)) << true
                                   << ymdhms(2020, 2, 29, 0, 0, 0);
    QTest::newRow("Feb 29 in 2019") << ((39u << 25) | (2u << 21) | (29u << 16)) << false
                                    << ymdhms(0, 0, 0, 0, 0, 0);
    QTest::newRow("month 0") << ((38u << 25) | (0u << 21) | (1u << 16)) << false << ymdhms(0, 0, 0, 0, 0, 0);
    QTest::newRow("day 0") << ((38u << 25) | (3u << 21)) << false << ymdhms(0, 0, 0, 0, 0, 0);
    // Seconds field 31 means 62 seconds and is refused here, whereas the FAT words turn it into 0.
    QTest::newRow("second 62") << ((38u << 25) | (3u << 21) | (1u << 16) | 31u) << false
                               << ymdhms(0, 0, 0, 0, 0, 0);
    // Zero means month 0 and day 0, so it is refused.
    QTest::newRow("zero") << 0u << false << ymdhms(0, 0, 0, 0, 0, 0);
}

void TestDateTime::dosDateTime()
{
    QFETCH(uint, value);
    QFETCH(bool, ok);
    QFETCH(SystemTime, expected);
    SystemTime out = withCallerFields();
    // Every refused row expects all six fields to be zero, so this stale year has to be cleared.
    out.wYear = 1111; // a refused value must not leave stale fields
    QCOMPARE(DosDateTimeToSystemTime(out, value), ok);
    QCOMPARE(text(out), text(expectWithCallerFields(expected)));
}

void TestDateTime::fileTime_data()
{
    QTest::addColumn<quint64>("ticks");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<SystemTime>("expected");
    // Ticks are 100-nanosecond units counted from the start of 1601.
    QTest::newRow("origin") << quint64(0) << true << ymdhms(1601, 1, 1, 0, 0, 0);
    // 116444736000000000 ticks are the 11644473600 seconds between 1601 and 1970.
    QTest::newRow("unix epoch") << quint64(116444736000000000ULL) << true << ymdhms(1970, 1, 1, 0, 0, 0);
    // 2018-03-15 14:25:10 = 1521123910 s after 1970.
    QTest::newRow("2018 example") << quint64(116444736000000000ULL + 1521123910ULL * 10000000ULL) << true
                                  << ymdhms(2018, 3, 15, 14, 25, 10);
    // The extra 9999999 ticks are just under a second and are dropped: the second stays 59 and the
    // milliseconds stay the caller's 321.
    QTest::newRow("2000-02-29 23:59:59.9")
        << quint64(116444736000000000ULL + 951868799ULL * 10000000ULL + 9999999) << true
        << ymdhms(2000, 2, 29, 23, 59, 59);
    // 2^63 - 1 ticks is the largest value accepted.
    QTest::newRow("largest accepted")
        << quint64(0x7FFFFFFFFFFFFFFFULL) << true << ymdhms(30828, 9, 14, 2, 48, 5);
    // Refused rows expect the output untouched, still all sevens.
    QTest::newRow("2^63 refused") << quint64(0x8000000000000000ULL) << false << ymdhms(7, 7, 7, 7, 7, 7);
    QTest::newRow("all ones refused") << ~quint64(0) << false << ymdhms(7, 7, 7, 7, 7, 7);
}

void TestDateTime::fileTime()
{
    QFETCH(quint64, ticks);
    QFETCH(bool, ok);
    QFETCH(SystemTime, expected);
    SystemTime out = ymdhms(7, 7, 7, 7, 7, 7);
    out.wDayOfWeek = 6;
    out.wMilliseconds = 321;
    // The tick count is passed as its low and high 32-bit halves.
    QCOMPARE(FileTimePartsToSystemTime(out, uint32_t(ticks), uint32_t(ticks >> 32)), ok);
    QCOMPARE(text(out), text(expectWithCallerFields(expected)));
}

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
