/*
 * Copies found entries into records that own their own NUL-terminated UTF-16 name, reads names
 * back no further than 260 units, and interns date texts. Interned texts go into a mutex-guarded
 * pool that is never emptied, so each pDateText pointer handed out stays valid until the program
 * ends.
 */
#include "media/DosDir.h"

#include <QMutex>
#include <QMutexLocker>
#include <set>
#include <string>

#include <cstring>

DosDirRef::DosDirRef(const DosDir &record, const QString &name)
    : pEntry(new DosDir(record))
{
    const QString text = name.isEmpty() ? QString::number(record.nId) : name;
    const auto length = static_cast<size_t>(text.size());
    // Value-initialised with one extra unit, so the copy always ends in NUL: "abc" gets four
    // units, the last zero.
    pEntry->pName = new char16_t[length + 1]{};
    std::memcpy(pEntry->pName, text.utf16(), length * sizeof(char16_t));
}

DosDirRef::~DosDirRef()
{
    delete[] pEntry->pName;
    delete pEntry;
}

size_t WideStrLenCapped(const char16_t *text, size_t cap)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (n < cap && text[n] != 0)
        ++n;
    return n;
}

QString DosDirName(const DosDir &entry)
{
    const size_t n = WideStrLen260(entry.pName);
    return QString::fromUtf16(entry.pName, static_cast<qsizetype>(n));
}

const char *DosDirDateText(const QByteArray &text)
{
    static QMutex lock;
    static std::set<std::string> pool; // nodes never move, so c_str() stays valid
    QByteArray key = text.left(31);    // 32 bytes with the NUL, as every reader expects
    // Cut at the first NUL, so texts that differ only after it share one pooled copy.
    if (const auto nul = key.indexOf('\0'); nul >= 0)
        key.truncate(nul);
    QMutexLocker locker(&lock);
    return pool.insert(key.toStdString()).first->c_str();
}
