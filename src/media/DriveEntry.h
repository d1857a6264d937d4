#pragma once

// The drive list: one DriveEntry per scan source (physical disk, volume, optical drive, disk image,
// volume inside an image), each owning one detail record. DriveEntry, DiskDetail, VolumeDetail and
// DiskIdentity are also stored byte for byte in image trailers and scan-information files; the
// in-memory records hold real pointers, so files are written and read only through the
// Serialize*/Deserialize* functions below, never by copying a live record.

#include "media/VolumeCodes.h"

#include <cstddef>
#include <cstdint>

#include <QString>

// Kind byte of a DriveEntry. The values are stored in files, so they never change.
enum DriveKind : uint8_t
{
    FixedDisk = 0,
    Volume = 1,
    RemovableDisk = 4,
    OpticalDrive = 5,
    FixedDiskImage = 6,
    VolumeImage = 7,
    OpticalImage = 8,
    ImageVolume = 9,
    RemovableDiskImage = 10,
    RawVolume = 15, // only while BuildDriveList runs
};

// Model, serial number and firmware of a fixed disk. Texts are 8-bit, NUL-terminated.
struct DiskIdentity
{
    char Model[41] = {};
    char Serial[21] = {};
    char Firmware[9] = {};
    uint32_t Temperature = 0;
};

struct DiskDetail
{
    uint8_t DriveNumber = 0; // 0x80 + n
    uint64_t TotalSectors = 0;
    uint32_t BytesPerSector = 0;
    char16_t SizeText[32] = {};
    char16_t LettersText[128] = {};
    DiskIdentity *Identity = nullptr; // owned; fixed disks and disk images only
};

struct VolumeDetail
{
    uint8_t Letter = 0; // 0 = A
    char16_t Label[33] = {};
    char16_t RootPath[32] = {};
    char16_t TypeText[32] = {};
    uint64_t FreeBytes = 0;
    uint64_t TotalBytes = 0;
    char16_t FileSystemName[32] = {};
    uint8_t SpansDisks = 0;
    uint8_t IoDrive = 0;
    uint64_t StartSector = 0;
    uint64_t TotalSectors = 0;
    uint64_t EndSector = 0; // one past the last sector
    uint8_t PartitionType = PartitionTypeCode::None; // or a FatKindCode (media/VolumeCodes.h)
    uint8_t FsFamily = FsFamilyCode::None;
    // Kept 64-bit in memory; the stored layout has room for 32 bits only.
    uint64_t MftStartSector = 0;
    uint16_t SectorsPerCluster = 0;
    uint32_t BytesPerSector = 0;
    char16_t SizeText[32] = {};
};

enum class DetailType : uint8_t
{
    None,
    Disk,
    Volume
};

struct DriveEntry
{
    DriveEntry *Next = nullptr;
    uint8_t Id = 0;
    uint8_t Kind = 0;
    void *Detail = nullptr; // DiskDetail or VolumeDetail, as DetailOwner says; owned
    char16_t Path[260] = {};
    char16_t Name[128] = {};
    char16_t CreatedText[64] = {};
    char SizeText[32] = {};
    uint32_t PathBytes = 0;
    uint32_t NameBytes = 0;
    uint32_t CreatedTextBytes = 0;
    // What Detail really points to, so that it is freed and read as what it is whatever Kind says
    // (a kind-8 entry has no detail; a damaged file may name any kind). Not part of the stored layout.
    DetailType DetailOwner = DetailType::None;
};

// Which disk each letter lives on (memory only).
struct DiskLetters
{
    DiskLetters *Next = nullptr;
    uint8_t DriveNumber = 0;
    char Letters[128] = {};
};

// A drive list with its disk-letters list and the id its next entry gets. The program's own lists
// are one (g_DriveLists, read by the window under the names below); a rebuild off the window's
// thread fills another one apart, which the window's thread then swaps in (SwapInDriveLists): no
// entry the window reads is freed or written under it.
struct DriveLists
{
    DriveEntry *Head = nullptr;
    DriveEntry *Tail = nullptr;
    DiskLetters *Letters = nullptr;
    DiskLetters *LettersTail = nullptr;
    uint8_t NextId = 1;
};
extern DriveLists g_DriveLists;
extern DriveEntry *&g_pDriveList;
extern DriveEntry *&g_pDriveListTail;
extern uint8_t &g_nNextDriveId;
extern DiskLetters *&g_pDiskLetters;
extern DiskLetters *&g_pDiskLettersTail;
extern DriveEntry *g_pSelectedDrive;

// Typed access to the detail record; null when the entry holds no record of that type.
DiskDetail *DiskDetailOf(const DriveEntry *entry);
VolumeDetail *VolumeDetailOf(const DriveEntry *entry);

// Attach a new zeroed detail record (replacing and freeing any earlier one) and return it.
DiskDetail *AttachDiskDetail(DriveEntry *entry);
VolumeDetail *AttachVolumeDetail(DriveEntry *entry);

// Free an entry with its detail record and, for a disk detail, its identity.
void FreeDriveEntry(DriveEntry *entry);

// Append a new zeroed entry of the given kind at the tail with id g_nNextDriveId (which then
// advances, wrapping from 255 to 0); the second form appends to `lists`, with its own next id.
DriveEntry *AppendDriveEntry(uint8_t kind);
DriveEntry *AppendDriveEntry(DriveLists &lists, uint8_t kind);

// Free both lists and clear g_pSelectedDrive. The second form frees the lists of `lists` (its next
// id stays).
void FreeDriveLists();
void FreeDriveLists(DriveLists &lists);

// On the window's thread: frees the program's lists (clearing g_pSelectedDrive) and puts the entries
// of `built` in their place, numbered on from g_nNextDriveId as a build into the program's lists
// would have numbered them. `built` is left empty.
void SwapInDriveLists(DriveLists &built);

// Scanner a volume-like entry is sent to. A family byte names the file system more reliably than the
// partition-type byte (a partition-table NTFS entry may keep PartitionTypeCode::Fat), so the family
// is tested first; an entry without a volume record gets none.
enum class ScannerChoice
{
    None,
    Raw,
    Fat,
    ExFat,
    Ntfs
};
ScannerChoice ChooseScanner(const DriveEntry *entry);

// Texts of the fixed-width UTF-16 fields.
QString FieldText(const char16_t *field, size_t units);
void SetFieldText(char16_t *field, size_t units, const QString &text); // cut to units - 1, NUL-padded
QString FieldText(const char *field, size_t bytes);                    // 8-bit (Latin-1) field
void SetFieldText(char *field, size_t bytes, const QByteArray &text);

template<size_t N> QString FieldText(const char16_t (&field)[N])
{
    return FieldText(field, N);
}
template<size_t N> void SetFieldText(char16_t (&field)[N], const QString &text)
{
    SetFieldText(field, N, text);
}

// Stored layouts: little-endian, packed; links are written as 4 zero bytes.
namespace DriveLayout {
constexpr size_t DriveEntrySize = 958;
constexpr size_t DiskDetailSize = 337;
constexpr size_t VolumeDetailSize = 404;
constexpr size_t DiskIdentitySize = 94;

namespace Entry {
constexpr size_t Next = 0, Id = 4, Kind = 5, Detail = 6, Path = 10, Name = 530, CreatedText = 786,
                 SizeText = 914, PathBytes = 946, NameBytes = 950, CreatedTextBytes = 954;
}
namespace Disk {
constexpr size_t DriveNumber = 0, TotalSectors = 1, BytesPerSector = 9, SizeText = 13, LettersText = 77,
                 Identity = 333;
}
namespace Vol {
constexpr size_t Letter = 0, Label = 1, RootPath = 67, TypeText = 131, FreeBytes = 195, TotalBytes = 203,
                 FileSystemName = 211, SpansDisks = 275, IoDrive = 276, StartSector = 277, TotalSectors = 285,
                 EndSector = 293, PartitionType = 301, FsFamily = 302, MftStartSector = 326,
                 SectorsPerCluster = 334, BytesPerSector = 336, SizeText = 340;
}
namespace Ident {
constexpr size_t Model = 4, Serial = 45, Firmware = 66, Temperature = 75;
}

static_assert(Entry::CreatedTextBytes + 4 == DriveEntrySize);
static_assert(Disk::Identity + 4 == DiskDetailSize);
static_assert(Vol::SizeText + 64 == VolumeDetailSize);
static_assert(Ident::Temperature + 4 + 15 == DiskIdentitySize);
} // namespace DriveLayout

// Write a record into exactly the stored number of bytes.
void SerializeDriveEntry(const DriveEntry &entry, uint8_t *out);
void SerializeDiskDetail(const DiskDetail &detail, uint8_t *out);
void SerializeVolumeDetail(const VolumeDetail &detail, uint8_t *out);
void SerializeDiskIdentity(const DiskIdentity &identity, uint8_t *out);

// Read a record from a stored copy. False, with the record untouched, when fewer bytes than the
// layout are given. Links and attached records are left as they are; texts always end with a NUL
// in memory and stored byte lengths are cut to what their field holds.
bool DeserializeDriveEntry(const uint8_t *in, size_t length, DriveEntry &entry);
bool DeserializeDiskDetail(const uint8_t *in, size_t length, DiskDetail &detail);
bool DeserializeVolumeDetail(const uint8_t *in, size_t length, VolumeDetail &detail);
bool DeserializeDiskIdentity(const uint8_t *in, size_t length, DiskIdentity &identity);
