/*
 * Keeps the signature records of the header file in two linked lists on theApp and edits that
 * file. LoadHeaderList parses each whole record with ParseHeaderRecord into the master list, which
 * links forward only. It then copies that list into the active list, which also links back. Every
 * edit builds the new file bytes, replaces the file with WriteFileAtomically and reloads, so any
 * pointer into the old lists is freed. SerializeHeaderRecord writes the layout ParseHeaderRecord
 * reads.
 */
#include "carving/HeaderList.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

uint32_t byteSwap32(uint32_t v)
{
    // 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

void appendNode(HeaderEntry *&head, HeaderEntry *&tail, HeaderEntry *node, bool linkBack)
{
    // Clearing pNext matters because active-list nodes are copies whose links still point into the
    // master list.
    node->pNext = nullptr;
    node->pPrev = linkBack ? tail : nullptr;
    if (tail)
        tail->pNext = node;
    else
        head = node;
    tail = node;
}

void freeList(HeaderEntry *&head, HeaderEntry *&tail)
{
    for (HeaderEntry *node = head; node;) {
        HeaderEntry *next = node->pNext;
        delete node;
        node = next;
    }
    head = tail = nullptr;
}

} // namespace

void SwapHeaderEntryFields(HeaderEntry *entry)
{
    if (!entry || theApp.g_bBigEndianHost)
        return;
    // Lengths: file bytes [hi, lo, 0, 0] <-> host value hi * 256 + lo over the same four bytes.
    auto swapLength = [](uint32_t &field) {
        // On a little-endian host, file bytes 00 05 00 00 become 05 00 00 00, host value 5, and
        // the same swap turns 5 back; only two bytes take part, so a value above 65535 loses its
        // high bytes.
        uint8_t b[4];
        std::memcpy(b, &field, 4);
        const uint8_t t = b[0];
        b[0] = b[1];
        b[1] = t;
        b[2] = b[3] = 0; // the reserved bytes after a length are not part of it
        std::memcpy(&field, b, 4);
    };
    swapLength(entry->SoftwareNameLength);
    swapLength(entry->ExtensionLength);
    entry->SignatureOffset = byteSwap32(entry->SignatureOffset);
    entry->FileSize = byteSwap32(entry->FileSize);
}

bool ParseHeaderRecord(const uint8_t *bytes, size_t size, HeaderEntry &out)
{
    const ByteReader r(bytes, size);
    // Fewer than 321 bytes fails before any field is read.
    if (!r.has(0, kHeaderRecordSize))
        return false;
    HeaderEntry e{};
    r.copy(8, e.SoftwareName, sizeof e.SoftwareName);
    // A full 260-byte name loses its last byte to the zero.
    e.SoftwareName[sizeof e.SoftwareName - 1] = 0;
    e.SoftwareNameLength = r.u16be(268);
    r.copy(272, e.Extension, sizeof e.Extension);
    // A 16-character extension would leave no NUL; every reader treats the field as a C text.
    e.Extension[sizeof e.Extension - 1] = 0;
    e.ExtensionLength = r.u16be(288);
    e.SignatureOffset = r.u32be(292);
    e.SignatureLength = r.u8(296);
    r.copy(297, e.Signature, sizeof e.Signature);
    // Bytes 0 to 7 and the two bytes after each length are not read.
    e.Enabled = r.u8(312);
    e.Reserved313 = r.u8(313);
    e.FormatId = r.u8(314);
    e.FileSize = r.u32be(315);
    e.BuiltIn = r.u8(319);
    e.Group = r.u8(320);
    // The matcher compares the signature inside one 512-byte step: anything else would read past it.
    if (e.SignatureOffset > kMaxSignatureOffset || e.SignatureLength == 0 ||
        e.SignatureLength > kMaxSignatureLength)
        return false;
    out = e;
    return true;
}

QByteArray SerializeHeaderRecord(const HeaderEntry &entry)
{
    // Starts zeroed, so bytes 0 to 7, 270 to 271 and 290 to 291 are written as zeros.
    QByteArray out(static_cast<qsizetype>(kHeaderRecordSize), '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    // Numbers go high byte first whatever the host order.
    auto put16 = [p](size_t at, uint32_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    auto put32 = [p](size_t at, uint32_t v) {
        p[at] = static_cast<uint8_t>(v >> 24);
        p[at + 1] = static_cast<uint8_t>(v >> 16);
        p[at + 2] = static_cast<uint8_t>(v >> 8);
        p[at + 3] = static_cast<uint8_t>(v);
    };
    std::memcpy(p + 8, entry.SoftwareName, sizeof entry.SoftwareName);
    put16(268, entry.SoftwareNameLength);
    std::memcpy(p + 272, entry.Extension, sizeof entry.Extension);
    // A 16-character extension is stored with only its first 15 characters.
    p[287] = 0;
    put16(288, entry.ExtensionLength);
    put32(292, entry.SignatureOffset);
    p[296] = entry.SignatureLength;
    std::memcpy(p + 297, entry.Signature, sizeof entry.Signature);
    p[312] = entry.Enabled;
    // Always 1, whatever entry.Reserved313 holds.
    p[313] = 1;
    p[314] = entry.FormatId;
    put32(315, entry.FileSize);
    p[319] = entry.BuiltIn;
    p[320] = entry.Group;
    return out;
}

void FreeHeaderLists()
{
    freeList(theApp.g_pHeaderList, theApp.g_pHeaderListTail);
    freeList(theApp.g_pActiveHeaders, theApp.g_pActiveHeadersTail);
}

void LoadHeaderList()
{
    theApp.m_freeHeaderLists = &FreeHeaderLists;
    freeList(theApp.g_pHeaderList, theApp.g_pHeaderListTail);
    QFile file(theApp.g_strHeaderFilePath);
    // With no path or an unopenable file the master list stays empty, and so does the active list.
    if (!theApp.g_strHeaderFilePath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        uint8_t record[kHeaderRecordSize];
        // The loop ends at the first short read, so a trailing fragment is dropped; a record that
        // fails to parse is skipped while reading goes on.
        while (file.read(reinterpret_cast<char *>(record), kHeaderRecordSize) ==
               static_cast<qint64>(kHeaderRecordSize)) {
            HeaderEntry parsed{};
            if (!ParseHeaderRecord(record, sizeof record, parsed))
                continue;
            auto *node = new HeaderEntry(parsed);
            appendNode(theApp.g_pHeaderList, theApp.g_pHeaderListTail, node, false);
        }
    }

    // The active list is rebuilt from the master list, so any change made to it, Enabled included,
    // is lost on every reload.
    freeList(theApp.g_pActiveHeaders, theApp.g_pActiveHeadersTail);
    for (const HeaderEntry *src = theApp.g_pHeaderList; src; src = src->pNext) {
        auto *node = new HeaderEntry(*src);
        appendNode(theApp.g_pActiveHeaders, theApp.g_pActiveHeadersTail, node, true);
    }
}

bool HeaderListHasExtension(const QString &extension)
{
    for (const HeaderEntry *e = theApp.g_pHeaderList; e; e = e->pNext) {
        // The whole field is compared, so a record holding "JPEG, JPG" does not match "jpg".
        if (HeaderEntryExtension(*e).compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString HeaderEntryName(const HeaderEntry &entry)
{
    return QString::fromLatin1(
        entry.SoftwareName, static_cast<qsizetype>(strnlen(entry.SoftwareName, sizeof entry.SoftwareName)));
}

QString HeaderEntryExtension(const HeaderEntry &entry)
{
    return QString::fromLatin1(entry.Extension,
                               static_cast<qsizetype>(strnlen(entry.Extension, sizeof entry.Extension)));
}

int NextUserFormatId()
{
    if (!theApp.g_pHeaderListTail)
        return 1;
    // A last FormatId of 42 gives 43; 255 gives -1.
    const int last = theApp.g_pHeaderListTail->FormatId;
    return last >= 255 ? -1 : last + 1;
}

int HeaderListCount(const HeaderEntry *head)
{
    int n = 0;
    // A null head counts 0.
    for (; head; head = head->pNext)
        ++n;
    return n;
}

namespace {

// The file's whole records as they stand (a fragment at the end is dropped).
QByteArray wholeRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // A 700-byte file keeps 642 bytes, two records; an unreadable file gives no bytes.
    bytes.truncate(bytes.size() - bytes.size() % static_cast<qsizetype>(kHeaderRecordSize));
    return bytes;
}

} // namespace

bool AppendHeaderEntry(HeaderEntry entry)
{
    const int formatId = NextUserFormatId();
    if (formatId < 0)
        return false;
    if (entry.SignatureOffset > kMaxSignatureOffset || entry.SignatureLength == 0 ||
        entry.SignatureLength > kMaxSignatureLength || theApp.g_strHeaderFilePath.isEmpty())
        return false;
    entry.FormatId = static_cast<uint8_t>(formatId);
    entry.BuiltIn = 0; // only the installed rows are built in; the preferences list the others
    // Rewriting whole records (rather than appending in place) keeps a torn earlier write from
    // shifting every later record.
    QByteArray bytes = wholeRecords(theApp.g_strHeaderFilePath);
    // Records that fail to parse are kept here as bytes and are skipped again on reload.
    bytes += SerializeHeaderRecord(entry);
    if (!WriteFileAtomically(theApp.g_strHeaderFilePath, bytes))
        return false;
    LoadHeaderList();
    return true;
}

namespace {

// Offset of the first whole record of the user type `formatId` that the lists would load, or -1.
qsizetype findUserRecord(const QByteArray &bytes, uint8_t formatId)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const auto size = static_cast<qsizetype>(kHeaderRecordSize);
    for (qsizetype at = 0; at + size <= bytes.size(); at += size) {
        HeaderEntry parsed{};
        // Parsing here matches what LoadHeaderList loads, so a record the lists skip is never
        // found; only the first match counts.
        if (ParseHeaderRecord(p + at, kHeaderRecordSize, parsed) && parsed.BuiltIn == 0 &&
            parsed.FormatId == formatId)
            return at;
    }
    return -1;
}

} // namespace

bool SetUserTypeSize(uint8_t formatId, uint32_t sizeKb)
{
    if (theApp.g_strHeaderFilePath.isEmpty())
        return false;
    QByteArray bytes = wholeRecords(theApp.g_strHeaderFilePath);
    const qsizetype at = findUserRecord(bytes, formatId);
    if (at < 0)
        return false;
    // 5120 KB is written as 00 00 14 00; offsetof(HeaderEntry, FileSize) is 315, the field's
    // offset in the file too.
    const char size[4] = {char(sizeKb >> 24), char(sizeKb >> 16), char(sizeKb >> 8), char(sizeKb)};
    bytes.replace(at + static_cast<qsizetype>(offsetof(HeaderEntry, FileSize)), 4, size, 4);
    if (!WriteFileAtomically(theApp.g_strHeaderFilePath, bytes))
        return false;
    LoadHeaderList();
    return true;
}

bool RemoveUserType(uint8_t formatId)
{
    if (theApp.g_strHeaderFilePath.isEmpty())
        return false;
    QByteArray bytes = wholeRecords(theApp.g_strHeaderFilePath);
    const qsizetype at = findUserRecord(bytes, formatId);
    if (at < 0)
        return false;
    const auto size = static_cast<qsizetype>(kHeaderRecordSize);
    // Example: user ids 40, 41 and 42; removing 41 turns 42 into 41.
    bytes.remove(at, size);
    // Only user ids above the removed one move: a built-in id never changes, and no id can fall
    // onto another user type's.
    const auto idAt = static_cast<qsizetype>(offsetof(HeaderEntry, FormatId));
    const auto builtInAt = static_cast<qsizetype>(offsetof(HeaderEntry, BuiltIn));
    // Only records that followed the removed one are visited; the test id > kFirstUserFormatId
    // keeps every lowered id at or above kFirstUserFormatId.
    for (qsizetype r = at; r + size <= bytes.size(); r += size) {
        const auto id = static_cast<uint8_t>(bytes.at(r + idAt));
        if (bytes.at(r + builtInAt) == 0 && id > formatId && id > kFirstUserFormatId)
            bytes[r + idAt] = char(id - 1);
    }
    if (!WriteFileAtomically(theApp.g_strHeaderFilePath, bytes))
        return false;
    LoadHeaderList();
    return true;
}

bool RewriteHeaderFile(const QList<HeaderEntry> &entries)
{
    QByteArray bytes;
    // An empty list writes an empty file.
    bytes.reserve(entries.size() * static_cast<qsizetype>(kHeaderRecordSize));
    for (const HeaderEntry &e : entries)
        bytes += SerializeHeaderRecord(e);
    if (!WriteFileAtomically(theApp.g_strHeaderFilePath, bytes))
        return false;
    LoadHeaderList();
    return true;
}
