#include "media/SizeText.h"

#include <charconv>
#include <cstdlib>

QString SizeToText(int64_t bytes)
{
    constexpr int64_t kGiB = int64_t(1) << 30;
    constexpr int64_t kMiB = int64_t(1) << 20;

    if (bytes / kGiB != 0 && std::llabs(bytes / kGiB) >= 10000)
        return QString::number(bytes / kGiB) + QStringLiteral(" GB");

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

    // Correctly rounded to four significant digits (an exact half goes to the even digit).
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Just below 10,000 GB the four digits round up to an exponent ("1e+04"): whole GB, cut.
    if (text.contains(QLatin1Char('e')))
        return QString::number(bytes / kGiB) + suffix;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    return text + suffix;
}

QString SizeOfDrive(int64_t bytes)
{
    constexpr int64_t kGiB = int64_t(1) << 30;
    constexpr int64_t kMiB = int64_t(1) << 20;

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
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 8);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // From 10^8 GB on the eight digits take an exponent, which the cut would make unreadable
    // ("1.2345e+08" cut to "1.23"): whole GB instead.
    if (text.contains(QLatin1Char('e')))
        return QString::number(bytes / kGiB) + suffix;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    return text + suffix;
}
