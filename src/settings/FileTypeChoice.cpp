/*
 * Builds the rows of the file-types tables from theApp.g_pHeaderList and writes the user's checks
 * back into it. Rows are keyed by group, FormatId, SoftwareName text and Extension text.
 * IsRecordOfRow is the one test that ties records to a row, so FileTypeRows and SetRowEnabled
 * agree on which records a row covers. CopyChoiceToActiveHeaders reads only the Enabled bytes of
 * the loaded list, so it must run after the checks have been written.
 */
#include "settings/FileTypeChoice.h"

#include "media/GlobalApp.h"
#include "carving/HeaderList.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace {

// A text field up to its terminating zero, never past the field.
QByteArray fieldText(const char *field, size_t size)
{
    // memchr stops at size. A field holding MOV followed by zeros yields MOV, and a field filled
    // to its end with no zero yields all size bytes.
    const void *end = std::memchr(field, 0, size);
    return QByteArray(field, end ? static_cast<const char *>(end) - field : qsizetype(size));
}

bool isHiddenMovie(uint8_t formatId)
{
    return formatId >= kFirstHiddenMovieId && formatId <= kLastHiddenMovieId;
}

bool isListed(const HeaderEntry &h, uint8_t group)
{
    // Hidden movie ids are left out of the video group only; a record of another group with such
    // an id is still listed.
    return h.Group == group && !(group == FileGroup::Video && isHiddenMovie(h.FormatId));
}

// The records of the two lists that stand for one another.
bool sameSignature(const HeaderEntry &a, const HeaderEntry &b)
{
    // The byte count is clamped to the array, so memcmp reads only within Signature. The
    // equal-length test already rejects records whose lengths differ. SoftwareName takes no part
    // in the match.
    const size_t length = std::min<size_t>(a.SignatureLength, sizeof a.Signature);
    return a.FormatId == b.FormatId && a.SignatureOffset == b.SignatureOffset &&
           a.SignatureLength == b.SignatureLength && std::memcmp(a.Signature, b.Signature, length) == 0 &&
           fieldText(a.Extension, sizeof a.Extension) == fieldText(b.Extension, sizeof b.Extension);
}

} // namespace

bool IsRecordOfRow(const HeaderEntry &entry, const FileTypeRow &row)
{
    // isListed keeps the hidden movie records out of every row, so SetRowEnabled never writes
    // them.
    return isListed(entry, row.group) && entry.FormatId == row.formatId &&
           fieldText(entry.SoftwareName, sizeof entry.SoftwareName) == row.name &&
           fieldText(entry.Extension, sizeof entry.Extension) == row.extension;
}

QList<FileTypeRow> FileTypeRows(uint8_t group)
{
    struct Listed
    {
        FileTypeRow row;
        QString key;
        int firstIndex;
    };
    QList<Listed> listed;
    int index = 0;
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext, ++index) {
        if (!isListed(*h, group))
            continue;
        // A record that matches an existing row adds nothing. The row keeps the Enabled, BuiltIn
        // and FileSize of the first record met.
        const bool known = std::any_of(listed.cbegin(), listed.cend(),
                                       [h](const Listed &l) { return IsRecordOfRow(*h, l.row); });
        if (known)
            continue;
        FileTypeRow row;
        row.group = group;
        row.formatId = h->FormatId;
        row.name = fieldText(h->SoftwareName, sizeof h->SoftwareName);
        row.extension = fieldText(h->Extension, sizeof h->Extension);
        row.enabled = h->Enabled;
        row.builtIn = h->BuiltIn;
        row.fileSizeKb = h->FileSize;
        listed.append({row, QString::fromLatin1(row.name), index});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        const int order = a.key.compare(b.key, Qt::CaseSensitive);
        // Equal names fall back to the larger firstIndex, which is unique per row. So the order is
        // fully fixed even though std::sort is not stable: two rows with one name, first met at
        // records 2 and 9, list the one from record 9 first.
        return order != 0 ? order < 0 : a.firstIndex > b.firstIndex;
    });
    QList<FileTypeRow> rows;
    rows.reserve(listed.size());
    for (const Listed &l : listed)
        rows.append(l.row);
    return rows;
}

void SetRowEnabled(const FileTypeRow &row, bool enabled)
{
    for (HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext)
        if (IsRecordOfRow(*h, row))
            h->Enabled = enabled ? 1 : 0;
}

void SetGroupEnabled(uint8_t group, bool enabled)
{
    for (HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext)
        if (h->Group == group)
            h->Enabled = enabled ? 1 : 0;
}

void CopyChoiceToActiveHeaders()
{
    // movieOn holds the Enabled byte of the latest id-37 record met. Hidden movie records that
    // come before any such record are turned off.
    bool movieOn = false;
    for (HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        if (h->FormatId == kMovieFormatId)
            movieOn = h->Enabled != 0;
        else if (isHiddenMovie(h->FormatId))
            h->Enabled = movieOn ? 1 : 0;
    }
    // Every working record starts off, so one with no enabled loaded counterpart stays off.
    for (HeaderEntry *a = theApp.g_pActiveHeaders; a; a = a->pNext)
        a->Enabled = 0;
    for (const HeaderEntry *h = theApp.g_pHeaderList; h; h = h->pNext) {
        if (h->Enabled == 0)
            continue;
        for (HeaderEntry *a = theApp.g_pActiveHeaders; a; a = a->pNext)
            if (sameSignature(*h, *a))
                a->Enabled = 1;
    }
}
