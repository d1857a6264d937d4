#include "media/SizeText.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr int64_t kGiB = int64_t(1) << 30;
constexpr int64_t kMiB = int64_t(1) << 20;

// `bytes` in GB, MB or KB, correctly rounded to `digits` significant digits (an exact half goes to
// the even digit) and cut to two decimals. Where the digits would take an exponent, which the cut
// would make unreadable ("1.2345e+08" cut to "1.23"), whole GB, cut.
QString SizeWithDigits(int64_t bytes, int digits)
{
    double value = 0;
    QString suffix;
    if (bytes / kGiB != 0) {
        value = double(bytes) / double(kGiB);
        suffix = QStringLiteral(" GB");
    } else if (bytes / kMiB != 0) {
        value = double(bytes) / double(kMiB);
        suffix = QStringLiteral(" MB");
    } else {
        value = double(bytes) / 1024.0;
        suffix = QStringLiteral(" KB");
    }

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (text.contains(QLatin1Char('e')))
        return QString::number(bytes / kGiB) + suffix;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    return text + suffix;
}

} // namespace

QString SizeToText(int64_t bytes)
{
    // From 10,000 GB on, whole GB (just below it the four digits round up to "1e+04").
    if (bytes / kGiB != 0 && std::llabs(bytes / kGiB) >= 10000)
        return QString::number(bytes / kGiB) + QStringLiteral(" GB");
    return SizeWithDigits(bytes, 4);
}

QString SizeOfDrive(int64_t bytes)
{
    return SizeWithDigits(bytes, 8);
}
