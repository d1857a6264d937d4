/*
 * Parses the update server's small text files with strict limits. LeadingVersion cuts a text down
 * to its leading dotted number, ReadVersionFileLines splits off the first two lines, and
 * EvaluateVersionFile compares each line's number with the installed one to set the verdict.
 * ReadChecksumFile turns the first word of a checksum file into the raw SHA-256 bytes.
 */
#include "settings/UpdateVersion.h"

#include <QStringList>

#include <cctype>

namespace {

// Longer numbers are no versions; QVersionNumber would clip each part to an int.
constexpr qsizetype kMaxVersionChars = 64;
// Nine digits keep every part below 1,000,000,000, which fits in an int.
constexpr int kMaxPartDigits = 9;

} // namespace

VersionText LeadingVersion(const QString &text)
{
    // Only the first 64 characters of the trimmed text are scanned.
    const QString trimmed = text.trimmed().left(kMaxVersionChars);
    if (trimmed.isEmpty() || !trimmed.at(0).isDigit())
        return {};
    // Only ASCII digits and dots count, each part at most nine digits.
    qsizetype end = 0;
    int digits = 0;
    // A dot counts only between digits. "10.3." stops before the last dot and gives "10.3";
    // "10..3" gives "10".
    while (end < trimmed.size()) {
        const QChar c = trimmed.at(end);
        if (c >= u'0' && c <= u'9') {
            // A tenth digit makes the whole text no version; the text is not cut down to nine
            // digits.
            if (++digits > kMaxPartDigits)
                return {};
        } else if (c == u'.' && digits > 0 && end + 1 < trimmed.size() && trimmed.at(end + 1) >= u'0' &&
                   trimmed.at(end + 1) <= u'9') {
            digits = 0;
        } else {
            break;
        }
        ++end;
    }
    VersionText out;
    out.text = trimmed.left(end);
    out.number = QVersionNumber::fromString(out.text);
    if (out.number.isNull())
        return {};
    return out;
}

VersionFileLines ReadVersionFileLines(const QByteArray &bytes)
{
    VersionFileLines lines;
    qsizetype start = 0;
    for (QString *line : {&lines.line1, &lines.line2}) {
        if (start >= bytes.size())
            break;
        // A last line without "\n" runs to the end of the bytes. trimmed() drops a "\r" before the
        // "\n".
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        *line = QString::fromUtf8(bytes.constData() + start, end - start).trimmed();
        start = end + 1;
    }
    return lines;
}

UpdateVerdict EvaluateVersionFile(const QByteArray &bytes, const QString &installed)
{
    UpdateVerdict verdict;
    const VersionText current = LeadingVersion(installed);
    if (current.number.isNull())
        return verdict;
    verdict.valid = true;
    const VersionFileLines lines = ReadVersionFileLines(bytes);
    // Trailing zero parts do not make a version newer: 10.2 and 10.2.0.0 are the same.
    for (const QString *line : {&lines.line1, &lines.line2}) {
        const VersionText offered = LeadingVersion(*line);
        if (offered.number.isNull() ||
            QVersionNumber::compare(offered.number.normalized(), current.number.normalized()) <= 0)
            continue;
        // With 10.2 installed, "11.0" sets majorUpdate and "10.3.1" sets minorUpdate with
        // newVersion "10.3.1". One line of each kind sets both flags.
        if (offered.number.majorVersion() > current.number.majorVersion()) {
            verdict.majorUpdate = true;
        } else {
            verdict.minorUpdate = true;
            // When both lines give a minor update, the second one overwrites the first.
            verdict.newVersion = offered.text;
        }
    }
    return verdict;
}

QByteArray ReadChecksumFile(const QByteArray &bytes)
{
    const QByteArray text = bytes.trimmed();
    qsizetype end = 0;
    // The word ends at the first blank, so "<64 hex digits>  package.deb" keeps only the digits.
    while (end < text.size() && !QChar::isSpace(uchar(text.at(end))))
        ++end;
    const QByteArray word = text.left(end);
    if (word.size() != 64)
        return {};
    for (const char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    // 64 hexadecimal digits, in either case, become 32 bytes.
    return QByteArray::fromHex(word);
}
