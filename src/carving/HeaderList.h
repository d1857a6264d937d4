#pragma once

#include "carving/FormatIds.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// One signature of "HeaderFile.cfg": the bytes that must stand at an offset of a sector, the
// FormatId of the recogniser that sizes a hit, the group and whether the type is selected.
// The first 321 bytes follow the file's record layout with the numbers in host order; the links of
// the two in-memory lists come after them. The record is packed, so FileSize (at 315) is unaligned:
// copy it to a local before passing it by reference (std::min, QCOMPARE).
//
//   off  width  field
//     0      4  reserved (0)
//     4      4  reserved (0)
//     8    260  SoftwareName            text, zero-padded
//   268      4  SoftwareNameLength      file: u16 big-endian + 2 zero bytes
//   272     16  Extension               "JPEG, JPG"; zero-padded
//   288      4  ExtensionLength         file: u16 big-endian + 2 zero bytes
//   292      4  SignatureOffset         u32 big-endian, 0..511
//   296      1  SignatureLength         1..15
//   297     15  Signature
//   312      1  Enabled                 default selection, restored by every reload
//   313      1  reserved (1)
//   314      1  FormatId                built-in recognisers (FormatIds), then user types
//   315      4  FileSize                u32 big-endian, KB of a user type's files
//   319      1  BuiltIn
//   320      1  Group                   6 photo, 5 audio, 3 video
#pragma pack(push, 1)
struct HeaderEntry
{
    uint32_t Reserved0;
    uint32_t Reserved1;
    char SoftwareName[260];
    uint32_t SoftwareNameLength;
    char Extension[16];
    uint32_t ExtensionLength;
    uint32_t SignatureOffset;
    uint8_t SignatureLength;
    uint8_t Signature[15];
    uint8_t Enabled;
    uint8_t Reserved313;
    uint8_t FormatId;
    uint32_t FileSize;
    uint8_t BuiltIn;
    uint8_t Group;

    // In memory only: the links of the two lists, placed on an 8-byte boundary of the allocation.
    uint8_t LinkPadding[7];
    HeaderEntry *pNext; // both lists
    HeaderEntry *pPrev; // working copy only
};
#pragma pack(pop)

constexpr size_t kHeaderRecordSize = 321;
constexpr uint32_t kMaxSignatureOffset = 511;
constexpr uint8_t kMaxSignatureLength = 15;
constexpr uint8_t kFirstUserFormatId = FormatIds::kBuiltInCount;
constexpr uint32_t kMaxUserFileSizeKb = 2097152;

static_assert(offsetof(HeaderEntry, SoftwareName) == 8);
static_assert(offsetof(HeaderEntry, SoftwareNameLength) == 268);
static_assert(offsetof(HeaderEntry, Extension) == 272);
static_assert(offsetof(HeaderEntry, ExtensionLength) == 288);
static_assert(offsetof(HeaderEntry, SignatureOffset) == 292);
static_assert(offsetof(HeaderEntry, SignatureLength) == 296);
static_assert(offsetof(HeaderEntry, Signature) == 297);
static_assert(offsetof(HeaderEntry, Enabled) == 312);
static_assert(offsetof(HeaderEntry, FormatId) == 314);
static_assert(offsetof(HeaderEntry, FileSize) == 315);
static_assert(offsetof(HeaderEntry, BuiltIn) == 319);
static_assert(offsetof(HeaderEntry, Group) == 320);
static_assert(offsetof(HeaderEntry, pNext) == 328);

// Rebuilds theApp.g_pHeaderList and theApp.g_pActiveHeaders from theApp.g_strHeaderFilePath.
// Records whose signature could not be matched inside one sector (offset above 511, length 0 or
// above 15) are left out; a fragment shorter than a record at the end is ignored.
void LoadHeaderList();
// Frees both lists (at exit, and before every reload).
void FreeHeaderLists();

// Converts the four numeric fields between file order and host order, in place; the same call
// serves both directions. Does nothing when theApp.g_bBigEndianHost is set.
void SwapHeaderEntryFields(HeaderEntry *entry);

// Parsing and writing one record (no I/O). Parsing fails for a short record or one the matcher
// could not use; the texts come out NUL-terminated within their fields.
bool ParseHeaderRecord(const uint8_t *bytes, size_t size, HeaderEntry &out);
QByteArray SerializeHeaderRecord(const HeaderEntry &entry);

// True when the whole Extension text of a loaded record equals `extension`, ignoring case.
bool HeaderListHasExtension(const QString &extension);

// The texts of a record, read no further than their fields.
QString HeaderEntryName(const HeaderEntry &entry);
QString HeaderEntryExtension(const HeaderEntry &entry);

// FormatId a new user type gets: the last loaded record's plus one, 1 for an empty list, and -1
// when the last one is already 255 (one more would wrap onto a built-in recogniser).
int NextUserFormatId();

// Appends a user type: takes FormatId from NextUserFormatId, writes the file (only its whole records
// plus the new one, replaced atomically) and reloads. False when refused or not written.
bool AppendHeaderEntry(HeaderEntry entry);
// Replaces the file with `entries` in order, atomically, then reloads. False when not written.
bool RewriteHeaderFile(const QList<HeaderEntry> &entries);

// Edits of a user type (BuiltIn 0) in the file, byte for byte: every other record, built-in ones
// above all, stays as it was. The file is replaced atomically and both lists are reloaded. False
// when the file cannot be read or written or holds no such user type; the file is then untouched.
//   SetUserTypeSize: the FileSize (KB) of the first user record with `formatId`.
//   RemoveUserType: drops that record; the user types after it with higher ids move down by one,
//   so the ids stay dense and the next addition gets the last id plus one again.
bool SetUserTypeSize(uint8_t formatId, uint32_t sizeKb);
bool RemoveUserType(uint8_t formatId);

// Number of records in a list.
int HeaderListCount(const HeaderEntry *head);
