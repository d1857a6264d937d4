/*
 * Turns the add-signature panels' inputs into a header record, and learns a signature from sample
 * files. Typed input goes through CheckSignatureText, ParseSignatureText, ReadSizeKb and
 * GroupCodeForIndex into MakeUserHeaderEntry. Learning grows the sample list with
 * FilterSampleFiles, takes 16-byte heads with ReadSampleHeads, and searches them with
 * FindCommonSignature, which counts matches through CountSamplesWithPattern.
 */
#include "carving/AddHeaderRules.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return u - 'A' + 10;
}

// Latin-1 bytes of a text, cut to `maxBytes`, copied into a zeroed field.
template<size_t N> uint32_t putText(char (&field)[N], const QString &text, size_t maxBytes)
{
    // Cuts to the smaller of maxBytes and N, so a maxBytes of N - 1 keeps a terminating zero; the
    // memset clears whatever a longer earlier text left in the field.
    const QByteArray bytes = text.toLatin1().left(static_cast<qsizetype>(std::min(maxBytes, N)));
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
    return static_cast<uint32_t>(bytes.size());
}

} // namespace

bool CheckSignatureText(const QString &text)
{
    // With a trailing space the digit positions accept spaces too, so "4A 5 " passes although its
    // position 4 is a space.
    const bool endsWithSpace = text.endsWith(QLatin1Char(' '));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i % 3 == 2) {
            if (c != QLatin1Char(' '))
                return false;
        } else if (!isHexDigit(c) && !(endsWithSpace && c == QLatin1Char(' '))) {
            return false;
        }
    }
    return true;
}

bool ParseSignatureText(const QString &text, QByteArray &bytes)
{
    bytes.clear();
    // Each step reads the group starting at i: for "4A 5", i = 0 gives 0x4A and i = 3 gives 0x05.
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const QChar high = text.at(i);
        if (!isHexDigit(high)) {
            // Only trailing spaces may stand where a group would start.
            if (text.mid(i).trimmed().isEmpty())
                break;
            return false;
        }
        int value = hexValue(high);
        // A one-digit group is kept only when nothing but spaces follows it; "A B" fails.
        if (i + 1 < text.size() && isHexDigit(text.at(i + 1)))
            value = value * 16 + hexValue(text.at(i + 1));
        else if (i + 1 < text.size() && !text.mid(i + 1).trimmed().isEmpty())
            return false; // "A B": a digit, a space, then more groups
        bytes.append(static_cast<char>(value));
    }
    // Nine or more groups fail here even though CheckSignatureText accepts them.
    return !bytes.isEmpty() && bytes.size() <= 8;
}

uint64_t ReadSizeKb(const QString &number, const QString &unit)
{
    bool ok = false;
    // A text that is not a decimal number, such as "12k" or an empty field, becomes 0, which
    // IsUserSizeKbInRange refuses.
    uint64_t value = number.toULongLong(&ok, 10);
    if (!ok)
        value = 0;
    // At most seven digits reach here from the panels; the cap only keeps the product in range.
    value = std::min<uint64_t>(value, UINT64_MAX / 1024);
    if (unit == QLatin1String("MB"))
        value *= 1024;
    return value;
}

bool IsUserSizeKbInRange(uint64_t sizeKb)
{
    return sizeKb >= 1 && sizeKb <= kMaxUserFileSizeKb;
}

uint8_t GroupCodeForIndex(int index)
{
    // Index 0 and any unlisted index give 6.
    switch (index) {
    case 1:
        return 5;
    case 2:
        return 3;
    default:
        return 6;
    }
}

HeaderEntry MakeUserHeaderEntry(const QString &name, const QString &extension, uint32_t offset,
                                const QByteArray &signature, uint32_t sizeKb, uint8_t group)
{
    HeaderEntry e{};
    e.SoftwareNameLength = putText(e.SoftwareName, name, sizeof e.SoftwareName - 1);
    e.ExtensionLength = putText(e.Extension, extension, kMaxExtensionChars);
    // FormatId stays 0 here; AppendHeaderEntry assigns it.
    e.SignatureOffset = offset;
    // A longer signature is cut to 15 bytes; an empty one leaves SignatureLength 0, which
    // AppendHeaderEntry refuses.
    const auto length = static_cast<size_t>(std::min<qsizetype>(signature.size(), kMaxSignatureLength));
    e.SignatureLength = static_cast<uint8_t>(length);
    std::memcpy(e.Signature, signature.constData(), length);
    e.Enabled = 1;
    e.Reserved313 = 1;
    e.FileSize = sizeKb;
    e.BuiltIn = 0;
    e.Group = group;
    return e;
}

QString SampleExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip.tar.gz" gives "gz"; "README" gives an empty text.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QStringList FilterSampleFiles(const QStringList &chosen, QStringList &samples, SampleRefusals &refusals)
{
    QStringList admitted;
    // Examines one file against the reference extension; true when it is admitted.
    auto examine = [&](const QString &path, const QString *reference, Qt::CaseSensitivity cs) {
        const QFileInfo info(path);
        const bool bundle = info.isBundle();
        const bool small = !bundle && info.size() < kMinSampleFileSize;
        // Paths admitted earlier in this same call are already in samples, so a path chosen twice
        // is refused the second time.
        const bool duplicate = samples.contains(path);
        const bool mismatch = reference && SampleExtension(path).compare(*reference, cs) != 0;
        // Flags are only raised, never cleared, and each is set even when another reason also
        // refuses the file.
        refusals.smallFile |= small;
        refusals.bundle |= bundle;
        refusals.duplicate |= duplicate;
        refusals.mismatch |= mismatch;
        const bool suitable = info.isFile() && !bundle && !small && !duplicate;
        if (!suitable || mismatch)
            return false;
        samples.append(path);
        admitted.append(path);
        return true;
    };

    const QString firstReference = samples.isEmpty() ? QString() : SampleExtension(samples.first());
    qsizetype i = 0;
    for (; i < chosen.size(); ++i) {
        // Phase one. Example: no samples yet, chosen a.txt (100 bytes), b.JPG, c.jpg, d.png: a is
        // refused as small and b is admitted with no extension check.
        if (examine(chosen.at(i), samples.isEmpty() ? nullptr : &firstReference, Qt::CaseSensitive))
            break;
    }
    if (i >= chosen.size())
        return admitted;
    // The example continues with reference "JPG": c.jpg is admitted ignoring case, and d.png is
    // refused as a mismatch.
    const QString reference = SampleExtension(chosen.at(i));
    for (++i; i < chosen.size(); ++i)
        examine(chosen.at(i), &reference, Qt::CaseInsensitive);
    return admitted;
}

qint64 ReadFileHead(const QString &path, uint8_t *buffer, qint64 length)
{
    // Zeroed first, so bytes past a short file's end read as zero.
    std::memset(buffer, 0, static_cast<size_t>(length));
    // Samples are the user's own files: read them, never open them for writing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return std::max<qint64>(0, file.read(reinterpret_cast<char *>(buffer), length));
}

QList<SampleHead> ReadSampleHeads(const QStringList &samples)
{
    QList<SampleHead> heads;
    for (const QString &path : samples) {
        // Unopenable files are skipped, so the heads can be fewer than the samples; of the 100
        // bytes read only the first 16 are kept.
        uint8_t buffer[kSampleHeadReadSize];
        if (ReadFileHead(path, buffer, sizeof buffer) < 0)
            continue;
        SampleHead head{};
        std::memcpy(head.data(), buffer, head.size());
        heads.append(head);
    }
    return heads;
}

int CountSamplesWithPattern(const QList<SampleHead> &heads, const uint8_t *pattern, int first, int offset,
                            int length)
{
    // A window past the 16 bytes, such as offset 10 with length 8, counts nothing.
    if (first < 0 || offset < 0 || length < 0 || offset + length > kSampleHeadSize)
        return 0;
    int count = 0;
    for (qsizetype k = first; k < heads.size(); ++k) {
        if (std::memcmp(heads.at(k).data() + offset, pattern, static_cast<size_t>(length)) == 0)
            ++count;
    }
    return count;
}

bool FindCommonSignature(const QList<SampleHead> &heads, int &offset, int &length,
                         std::array<uint8_t, 8> &signature)
{
    // Rounded down: 10 heads need 7 matches, 14 heads need 9. With no heads the loops do not run
    // and the result is false.
    const int threshold = static_cast<int>(heads.size() * 70 / 100);
    for (qsizetype k = 0; k < heads.size(); ++k) {
        const SampleHead &head = heads.at(k);
        for (int len = 8; len >= 3; --len) {
            for (int j = 0; j <= kSampleHeadSize - len; ++j) {
                const uint8_t *candidate = head.data() + j;
                if (std::all_of(candidate, candidate + len, [](uint8_t b) { return b == 0; }))
                    continue;
                // Counting from k includes head k itself; an earlier head holding the same bytes
                // at j was already tried as a source with a count at least as large, so it cannot
                // have reached the threshold.
                const int count = CountSamplesWithPattern(heads, candidate, static_cast<int>(k), j, len);
                if (count >= threshold) {
                    signature.fill(0);
                    std::memcpy(signature.data(), candidate, static_cast<size_t>(len));
                    offset = j;
                    length = len;
                    return true;
                }
            }
        }
    }
    return false;
}
