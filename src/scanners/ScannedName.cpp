#include "scanners/ScannedName.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/HeaderList.h"
#include "scanners/CarvedRecords.h"

namespace {

// The longest head of `text` whose UTF-8 form fits `bytes`, cut between code points.
QString Utf8Head(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = text.mid(i, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString SafeNameComponent(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isNull())
            break;
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
            continue;
        }
        // A half of a pair alone reaches the file system as the replacement character (three
        // bytes), so it is one here too and the length below is what the file system is given.
        if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        const char16_t u = c.unicode();
        out += (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F) ? QChar(u'_') : c;
    }
    bool onlyDots = true;
    for (QChar c : out)
        onlyDots = onlyDots && (c == u'.' || c == u' ');
    if (onlyDots)
        out = fallback;
    if (out.toUtf8().size() <= kMaxNameBytes)
        return out;
    // Too long for one path component: shorten the part before the extension.
    const qsizetype dot = out.lastIndexOf(u'.');
    const QString extension = dot > 0 ? out.mid(dot) : QString();
    const qsizetype extensionBytes = extension.toUtf8().size();
    if (dot > 0 && extensionBytes <= kMaxNameBytes / 4)
        return Utf8Head(out.left(dot), kMaxNameBytes - extensionBytes) + extension;
    return Utf8Head(out, kMaxNameBytes);
}

QString SelectedExtensionKey(const QString &extension)
{
    const QString upper = extension.toUpper();
    static const char *const shortForms[][2] = {
        {"JPG", "JPEG"}, {"MPG", "MPEG"}, {"AIF", "AIFF"}, {"MID", "MIDI"}, {"TIF", "TIFF"},
    };
    for (const auto &form : shortForms) {
        if (upper == QLatin1String(form[0]))
            return QString::fromLatin1(form[1]);
    }
    return upper;
}

bool IsSelectedExtension(const QString &extension)
{
    const QString key = SelectedExtensionKey(extension);
    if (key.isEmpty())
        return false;
    for (const HeaderEntry *h = theApp.g_pActiveHeaders; h; h = h->pNext) {
        if (h->Enabled && QString::fromLatin1(CarvedTypeName(h->Extension, sizeof h->Extension)).toUpper() == key)
            return true;
    }
    return false;
}

bool IsSelectedFileName(const char16_t *name)
{
    const QString text = QString::fromUtf16(name, qsizetype(WideStrLen255(name)));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && IsSelectedExtension(text.mid(dot + 1));
}
