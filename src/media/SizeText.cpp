#include "media/SizeText.h"

#include <charconv>

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kMiB = uint64_t(1) << 20;

} // namespace

// `bytes` in GB, MB or KB, correctly rounded to `digits` significant digits (an exact half goes to
// the even digit) and cut to two decimals. Where the digits would take an exponent, which the cut
// would make unreadable ("1.2345e+08" cut to "1.23"), whole GB, cut.
QString SizeNumberText(uint64_t bytes, int digits, SizeUnit &unit)
{
    double value = 0;
    if (bytes >= kGiB) {
        value = double(bytes) / double(kGiB);
        unit = SizeUnit::GB;
    } else if (bytes >= kMiB) {
        value = double(bytes) / double(kMiB);
        unit = SizeUnit::MB;
    } else {
        value = double(bytes) / 1024.0;
        unit = SizeUnit::KB;
    }

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (text.contains(QLatin1Char('e')))
        return QString::number(bytes / kGiB);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    return text;
}

QString SizeUnitText(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::KB:
        return QStringLiteral(" KB");
    case SizeUnit::MB:
        return QStringLiteral(" MB");
    case SizeUnit::GB:
        break;
    }
    return QStringLiteral(" GB");
}

QString SizeToText(uint64_t bytes)
{
    SizeUnit unit = SizeUnit::KB;
    const QString number = SizeNumberText(bytes, 4, unit);
    return number + SizeUnitText(unit);
}

QString SizeOfDrive(uint64_t bytes)
{
    SizeUnit unit = SizeUnit::KB;
    const QString number = SizeNumberText(bytes, 8, unit);
    return number + SizeUnitText(unit);
}
