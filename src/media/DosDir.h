#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class QTreeWidgetItem;

// The found-entry record every scanner fills and the results window keeps. It lives in memory
// only (scan-information files store their own fixed record), so its pointers take the host's
// width: 121 bytes with 32-bit pointers, 141 with 64-bit ones. Allocate zeroed (`new DosDir{}`).
//
// Some fields are known by two names across the program (the FAT word names and the FILETIME
// halves of NTFS); an anonymous union gives both.
#pragma pack(push, 1)
struct DosDir
{
    DosDir *pNext;                // entry chain of the results window
    DosDir *pPrevious;
    uint64_t nStart;              // first cluster; raw finds: the start sector
    uint64_t nSize;               // bytes; 0 for folders
    uint64_t nEmbedded1Offset;    // preview picture 1: byte offset from the file's start
    uint64_t nEmbedded2Offset;    // preview picture 2 (a thumbnail)
    uint32_t dwEmbedded1Length;
    uint32_t dwEmbedded2Length;
    union {
        uint32_t dwModifyDate;    // FAT write date; exFAT DOS date-time; NTFS FILETIME high half
        uint32_t dwModifiedHigh;
    };
    union {
        uint32_t dwCreateDate;
        uint32_t dwCreatedHigh;
    };
    union {
        uint32_t dwModifyTime;    // FAT write time; exFAT 0; NTFS FILETIME low half
        uint32_t dwModifiedLow;
    };
    union {
        uint32_t dwCreateTime;
        uint32_t dwCreatedLow;
    };
    uint8_t bInFilteredList;
    union {
        uint8_t bCountedMode;     // mark state kept while marks spread through folders
        uint8_t bCountedInMode;
    };
    uint8_t bAttributes;          // 0x10 folder, 0x20 file
    uint8_t bCategory;            // 1 photo, 2 audio, 3 video
    uint8_t bFileListDepth;       // 3 once a file is in the by-type lists
    uint8_t bDeleted;
    union {
        uint8_t bSignatureFound;  // made by free-cluster carving
        uint8_t bCarved;
    };
    uint8_t bAllocFlag;           // exFAT: follow the FAT chain; NTFS: compressed data
    uint8_t bCameraMovieKind;
    uint8_t bCameraMovie;
    char16_t *pName;              // NUL-terminated UTF-16, owned by a DosDirRef copy
    QTreeWidgetItem *pTreeItem;
    const char *pDateText;        // YYYYMMDDhhmmss, shared by every copy (see DosDirDateText)
    uint64_t nId;
    uint64_t nParentId;
    uint8_t bMarkNormal;          // MarkState: 1 marked, 2 partly, 3 unmarked
    uint8_t bMarkFiltered;
    uint64_t nFileListId;
    uint64_t nFileTypeId;
    uint8_t bMarkFileList;
};
#pragma pack(pop)

namespace dosdir_layout {
constexpr size_t P = sizeof(void *);
}
static_assert(sizeof(DosDir) == 121 + 5 * (dosdir_layout::P - 4), "DosDir layout");
static_assert(offsetof(DosDir, nStart) == 2 * dosdir_layout::P);
static_assert(offsetof(DosDir, dwEmbedded1Length) == 2 * dosdir_layout::P + 32);
static_assert(offsetof(DosDir, dwModifyDate) == 2 * dosdir_layout::P + 40);
static_assert(offsetof(DosDir, dwCreateTime) == 2 * dosdir_layout::P + 52);
static_assert(offsetof(DosDir, bInFilteredList) == 2 * dosdir_layout::P + 56);
static_assert(offsetof(DosDir, bCameraMovie) == 2 * dosdir_layout::P + 65);
static_assert(offsetof(DosDir, pName) == 2 * dosdir_layout::P + 66);
static_assert(offsetof(DosDir, nId) == 5 * dosdir_layout::P + 66);
static_assert(offsetof(DosDir, bMarkNormal) == 5 * dosdir_layout::P + 82);
static_assert(offsetof(DosDir, nFileListId) == 5 * dosdir_layout::P + 84);
static_assert(offsetof(DosDir, bMarkFileList) == 5 * dosdir_layout::P + 100);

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
inline size_t WideStrLen255(const char16_t *text) { return WideStrLenCapped(text, 255); }
inline size_t WideStrLen260(const char16_t *text) { return WideStrLenCapped(text, 260); }
// The name of an entry as a QString, read no further than 260 units.
QString DosDirName(const DosDir &entry);

// A stable pointer to a date text for DosDir::pDateText: equal texts share one copy that lives
// until the program ends, so copies of an entry never free it twice. At most 32 bytes are kept.
const char *DosDirDateText(const QByteArray &text);
