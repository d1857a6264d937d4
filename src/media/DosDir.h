#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <type_traits>

class QTreeWidgetItem;

// Bits of DosDir::bAttributes: the attribute byte of a FAT directory entry, which the FAT scanner
// keeps as it reads it (the low byte of exFAT's attributes has the same bits). The other scanners
// and the raw scan set Folder or Archive alone, Archive for every file. Scan-information files store
// the byte as it is, so the bits are fixed.
namespace FatAttribute {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t VolumeLabel = 0x08;
constexpr uint8_t Folder = 0x10;
constexpr uint8_t Archive = 0x20; // changed since the last backup; the mark of a file in found entries
// The first four together mark a part of a long name, not an entry of its own.
constexpr uint8_t LongNamePart = ReadOnly | Hidden | System | VolumeLabel;
// Every bit a FAT entry may carry; a byte with more is no entry.
constexpr uint8_t AllBits = LongNamePart | Folder | Archive;
// Either of the two bits above those shows an entry as an audio track in the results.
constexpr uint8_t AudioTrack = 0xC0;
} // namespace FatAttribute

// DosDir::bSignatureFound of a file carved from a cluster the allocation marks in use, found while
// the root folder could not be read: it is read as the allocation table gives its clusters from
// there, not as one run. Scan-information files keep the byte as it is; earlier versions take any
// value but 0 for a carved file.
constexpr uint8_t kCarvedFromUsedCluster = 2;

// The found-entry record every scanner fills and the results window keeps, fields in their agreed
// order. It lives in memory only (scan-information files store their own fixed record, field by
// field), so it is not packed: packed 64-bit fields would make every reference to them (std::min,
// QCOMPARE) a misaligned access. Packed with 32-bit pointers it would be 121 bytes. Allocate zeroed
// (`new DosDir{}`).
//
// Some fields are known by two names across the program (the FAT word names and the FILETIME
// halves of NTFS); an anonymous union gives both.
struct DosDir
{
    DosDir *pNext; // entry chain of the results window
    DosDir *pPrevious;
    uint64_t nStart;           // first cluster; raw finds: the start sector
    uint64_t nSize;            // bytes; 0 for folders
    uint64_t nEmbedded1Offset; // preview picture 1: byte offset from the file's start
    uint64_t nEmbedded2Offset; // preview picture 2 (a thumbnail)
    uint32_t dwEmbedded1Length;
    uint32_t dwEmbedded2Length;
    union {
        uint32_t dwModifyDate; // FAT write date; exFAT DOS date-time; NTFS FILETIME high half
        uint32_t dwModifiedHigh;
    };
    union {
        uint32_t dwCreateDate;
        uint32_t dwCreatedHigh;
    };
    union {
        uint32_t dwModifyTime; // FAT write time; exFAT 0; NTFS FILETIME low half
        uint32_t dwModifiedLow;
    };
    union {
        uint32_t dwCreateTime;
        uint32_t dwCreatedLow;
    };
    uint8_t bInFilteredList;
    union {
        uint8_t bCountedMode; // mark state kept while marks spread through folders
        uint8_t bCountedInMode;
    };
    uint8_t bAttributes;    // FatAttribute bits
    uint8_t bCategory;      // 1 photo, 2 audio, 3 video
    uint8_t bFileListDepth; // 3 once a file is in the by-type lists
    uint8_t bDeleted;
    union {
        uint8_t bSignatureFound; // made by free-cluster carving (kCarvedFromUsedCluster: see there)
        uint8_t bCarved;
    };
    uint8_t bAllocFlag; // exFAT: follow the FAT chain; NTFS: compressed data
    uint8_t bCameraMovieKind;
    uint8_t bCameraMovie;
    char16_t *pName; // NUL-terminated UTF-16, owned by a DosDirRef copy
    QTreeWidgetItem *pTreeItem;
    const char *pDateText; // YYYYMMDDhhmmss, shared by every copy (see DosDirDateText)
    uint64_t nId;
    uint64_t nParentId;
    uint8_t bMarkNormal; // MarkState (media/MarkState.h), one byte per list mode
    uint8_t bMarkFiltered;
    uint64_t nFileListId;
    uint64_t nFileTypeId;
    uint8_t bMarkFileList;
};

// The record's field order and widths: each field follows the previous one, with no more padding
// than its own alignment asks for.
namespace dosdir_layout {
template<typename T> constexpr size_t alignUp(size_t offset)
{
    return (offset + alignof(T) - 1) / alignof(T) * alignof(T);
}
constexpr size_t P = sizeof(void *);
static_assert(std::is_standard_layout_v<DosDir>);
static_assert(offsetof(DosDir, pPrevious) == P);
static_assert(offsetof(DosDir, nStart) == 2 * P);
static_assert(offsetof(DosDir, nSize) == 2 * P + 8);
static_assert(offsetof(DosDir, nEmbedded1Offset) == 2 * P + 16);
static_assert(offsetof(DosDir, nEmbedded2Offset) == 2 * P + 24);
static_assert(offsetof(DosDir, dwEmbedded1Length) == 2 * P + 32);
static_assert(offsetof(DosDir, dwEmbedded2Length) == 2 * P + 36);
static_assert(offsetof(DosDir, dwModifyDate) == 2 * P + 40);
static_assert(offsetof(DosDir, dwCreateDate) == 2 * P + 44);
static_assert(offsetof(DosDir, dwModifyTime) == 2 * P + 48);
static_assert(offsetof(DosDir, dwCreateTime) == 2 * P + 52);
static_assert(offsetof(DosDir, bInFilteredList) == 2 * P + 56);
static_assert(offsetof(DosDir, bCountedMode) == 2 * P + 57);
static_assert(offsetof(DosDir, bAttributes) == 2 * P + 58);
static_assert(offsetof(DosDir, bCategory) == 2 * P + 59);
static_assert(offsetof(DosDir, bFileListDepth) == 2 * P + 60);
static_assert(offsetof(DosDir, bDeleted) == 2 * P + 61);
static_assert(offsetof(DosDir, bSignatureFound) == 2 * P + 62);
static_assert(offsetof(DosDir, bAllocFlag) == 2 * P + 63);
static_assert(offsetof(DosDir, bCameraMovieKind) == 2 * P + 64);
static_assert(offsetof(DosDir, bCameraMovie) == 2 * P + 65);
constexpr size_t kName = alignUp<char16_t *>(2 * P + 66);
static_assert(offsetof(DosDir, pName) == kName);
static_assert(offsetof(DosDir, pTreeItem) == kName + P);
static_assert(offsetof(DosDir, pDateText) == kName + 2 * P);
static_assert(offsetof(DosDir, nId) == alignUp<uint64_t>(kName + 3 * P));
static_assert(offsetof(DosDir, nParentId) == offsetof(DosDir, nId) + 8);
static_assert(offsetof(DosDir, bMarkNormal) == offsetof(DosDir, nId) + 16);
static_assert(offsetof(DosDir, bMarkFiltered) == offsetof(DosDir, nId) + 17);
static_assert(offsetof(DosDir, nFileListId) == alignUp<uint64_t>(offsetof(DosDir, nId) + 18));
static_assert(offsetof(DosDir, nFileTypeId) == offsetof(DosDir, nFileListId) + 8);
static_assert(offsetof(DosDir, bMarkFileList) == offsetof(DosDir, nFileListId) + 16);
} // namespace dosdir_layout

// The holder the result indexes store: owns one private copy of an entry and its name.
class DosDirRef
{
public:
    // Copies every field of `record`; an empty name becomes the decimal id.
    DosDirRef(const DosDir &record, const QString &name);
    ~DosDirRef();
    DosDirRef(const DosDirRef &) = delete;
    DosDirRef &operator=(const DosDirRef &) = delete;

    DosDir *pEntry;
};

// A node of a file-system walk's pending-folder chain; owns its folder copy.
struct DosDirNode
{
    DosDir *pEntry;
    char16_t szName[260];
    DosDirNode *pNext;
    DosDirNode *pPrev;
};

// Length of a NUL-terminated UTF-16 text up to its first NUL, at most `cap` units; 0 for null.
size_t WideStrLenCapped(const char16_t *text, size_t cap);
inline size_t WideStrLen255(const char16_t *text)
{
    return WideStrLenCapped(text, 255);
}
inline size_t WideStrLen260(const char16_t *text)
{
    return WideStrLenCapped(text, 260);
}
// The name of an entry as a QString, read no further than 260 units.
QString DosDirName(const DosDir &entry);

// A stable pointer to a date text for DosDir::pDateText: equal texts share one copy that lives
// until the program ends, so copies of an entry never free it twice. At most 31 characters are kept.
const char *DosDirDateText(const QByteArray &text);
