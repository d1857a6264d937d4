/*
 * Keeps the program's drive list and the record hung off each entry, and turns those records into
 * and out of their packed little-endian stored form. Each entry carries one heap detail record
 * whose real type is kept in DetailOwner. The typed accessors, FreeDetail and both Attach
 * functions go by that field, so reading and freeing agree whatever Kind says. Entries are
 * appended at a list's tail, and a list built apart is renumbered and moved into the global one by
 * SwapInDriveLists.
 */
#include "media/DriveEntry.h"

#include "media/ByteReader.h"

#include <algorithm>
#include <cstring>

DriveLists g_DriveLists;
// References bound to the members of g_DriveLists: assigning g_DriveLists as a whole, as
// SwapInDriveLists does, changes what each of these names reads.
DriveEntry *&g_pDriveList = g_DriveLists.Head;
DriveEntry *&g_pDriveListTail = g_DriveLists.Tail;
uint8_t &g_nNextDriveId = g_DriveLists.NextId;
DiskLetters *&g_pDiskLetters = g_DriveLists.Letters;
DiskLetters *&g_pDiskLettersTail = g_DriveLists.LettersTail;
DriveEntry *g_pSelectedDrive = nullptr;

DiskDetail *DiskDetailOf(const DriveEntry *entry)
{
    // Goes by DetailOwner alone, so an entry whose Kind names a disk but which holds a volume
    // record yields null here.
    if (!entry || entry->DetailOwner != DetailType::Disk)
        return nullptr;
    return static_cast<DiskDetail *>(entry->Detail);
}

VolumeDetail *VolumeDetailOf(const DriveEntry *entry)
{
    if (!entry || entry->DetailOwner != DetailType::Volume)
        return nullptr;
    return static_cast<VolumeDetail *>(entry->Detail);
}

static void FreeDetail(DriveEntry *entry)
{
    // The identity belongs to the disk record and is freed with it. With no record attached, only
    // the two fields below are reset, which lets the Attach functions run on a fresh entry.
    if (DiskDetail *disk = DiskDetailOf(entry)) {
        delete disk->Identity;
        delete disk;
    } else if (VolumeDetail *volume = VolumeDetailOf(entry)) {
        delete volume;
    }
    entry->Detail = nullptr;
    entry->DetailOwner = DetailType::None;
}

DiskDetail *AttachDiskDetail(DriveEntry *entry)
{
    // Any earlier record is freed first, so attaching twice leaves the entry pointing at just the
    // new one.
    FreeDetail(entry);
    auto *detail = new DiskDetail{};
    entry->Detail = detail;
    entry->DetailOwner = DetailType::Disk;
    return detail;
}

VolumeDetail *AttachVolumeDetail(DriveEntry *entry)
{
    FreeDetail(entry);
    auto *detail = new VolumeDetail{};
    entry->Detail = detail;
    entry->DetailOwner = DetailType::Volume;
    return detail;
}

void FreeDriveEntry(DriveEntry *entry)
{
    if (!entry)
        return;
    FreeDetail(entry);
    delete entry;
}

DriveEntry *AppendDriveEntry(DriveLists &lists, uint8_t kind)
{
    auto *entry = new DriveEntry{};
    entry->Kind = kind;
    entry->Id = lists.NextId++;
    // An empty list has no tail, so the first entry becomes the head as well.
    if (lists.Tail)
        lists.Tail->Next = entry;
    else
        lists.Head = entry;
    lists.Tail = entry;
    return entry;
}

DriveEntry *AppendDriveEntry(uint8_t kind)
{
    return AppendDriveEntry(g_DriveLists, kind);
}

void FreeDriveLists(DriveLists &lists)
{
    for (DriveEntry *entry = lists.Head; entry;) {
        // Next is read before the entry is freed.
        DriveEntry *next = entry->Next;
        FreeDriveEntry(entry);
        entry = next;
    }
    // NextId is left as it is, so ids go on from where the freed list stopped.
    lists.Head = lists.Tail = nullptr;
    for (DiskLetters *node = lists.Letters; node;) {
        DiskLetters *next = node->Next;
        delete node;
        node = next;
    }
    lists.Letters = lists.LettersTail = nullptr;
}

void FreeDriveLists()
{
    FreeDriveLists(g_DriveLists);
    // The selected entry was one of those just freed.
    g_pSelectedDrive = nullptr;
}

void SwapInDriveLists(DriveLists &built)
{
    // Ids continue from the program's counter: with NextId 5 and three built entries, they get 5,
    // 6 and 7, and NextId becomes 8.
    uint8_t id = g_DriveLists.NextId;
    for (DriveEntry *entry = built.Head; entry; entry = entry->Next)
        entry->Id = id++;
    FreeDriveLists();
    g_DriveLists = built;
    g_DriveLists.NextId = id;
    // Emptied so that built no longer names entries now owned by g_DriveLists, and freeing it
    // later frees nothing twice.
    built = DriveLists{};
}

ScannerChoice ChooseScanner(const DriveEntry *entry)
{
    if (!entry)
        return ScannerChoice::None;
    // Disk-like kinds, live or imaged, go to the raw scan without needing any detail record.
    switch (entry->Kind) {
    case FixedDisk:
    case RemovableDisk:
    case FixedDiskImage:
    case RemovableDiskImage:
        return ScannerChoice::Raw;
    default:
        break;
    }
    const VolumeDetail *volume = VolumeDetailOf(entry);
    if (!volume)
        return ScannerChoice::None;
    const bool volumeKind = entry->Kind == Volume || entry->Kind == VolumeImage || entry->Kind == ImageVolume;
    // Volumes and volume images test the family byte first, with the FAT partition type as the
    // last fallback. Other kinds, such as optical drives, reach a scanner only through that
    // partition type.
    if (volumeKind) {
        if (volume->FsFamily == FsFamilyCode::Ntfs)
            return ScannerChoice::Ntfs;
        if (volume->FsFamily == FsFamilyCode::ExFat)
            return ScannerChoice::ExFat;
        if (volume->FsFamily == FsFamilyCode::Fat || volume->PartitionType == PartitionTypeCode::Fat)
            return ScannerChoice::Fat;
        return ScannerChoice::None;
    }
    return volume->PartitionType == PartitionTypeCode::Fat ? ScannerChoice::Fat : ScannerChoice::None;
}

QString FieldText(const char16_t *field, size_t units)
{
    size_t n = 0;
    // Stops at the first NUL or at the field's end, so a field filled with no NUL still reads.
    while (n < units && field[n])
        ++n;
    return QString::fromUtf16(field, qsizetype(n));
}

void SetFieldText(char16_t *field, size_t units, const QString &text)
{
    // Every unit is zeroed first so no tail of a longer earlier text survives; with 32 units, a
    // 40-character text keeps 31 characters and a NUL.
    std::fill(field, field + units, u'\0');
    if (units == 0)
        return;
    const size_t n = std::min<size_t>(size_t(text.size()), units - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text.at(qsizetype(i)).unicode();
}

QString FieldText(const char *field, size_t bytes)
{
    size_t n = 0;
    while (n < bytes && field[n])
        ++n;
    return QString::fromLatin1(field, qsizetype(n));
}

void SetFieldText(char *field, size_t bytes, const QByteArray &text)
{
    std::fill(field, field + bytes, '\0');
    if (bytes == 0)
        return;
    const size_t n = std::min<size_t>(size_t(text.size()), bytes - 1);
    std::memcpy(field, text.constData(), n);
}

namespace {

// Little-endian stores and loads at a fixed offset of a buffer whose size the caller has checked.
void Put8(uint8_t *out, size_t at, uint8_t v)
{
    out[at] = v;
}
void Put16(uint8_t *out, size_t at, uint16_t v)
{
    // Lowest byte first: 0x1234 stores 0x34, then 0x12.
    for (int i = 0; i < 2; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void Put32(uint8_t *out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t *out, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void PutUtf16(uint8_t *out, size_t at, const char16_t *field, size_t units)
{
    for (size_t i = 0; i < units; ++i)
        Put16(out, at + 2 * i, uint16_t(field[i]));
}
void PutBytes(uint8_t *out, size_t at, const char *field, size_t bytes)
{
    std::memcpy(out + at, field, bytes);
}

// A stored text may fill its field with no NUL; the last unit in memory is always NUL.
void GetUtf16(const ByteReader &in, size_t at, char16_t *field, size_t units)
{
    for (size_t i = 0; i < units; ++i)
        field[i] = char16_t(in.u16le(at + 2 * i));
    // The field needs at least one unit; the stored copy's last unit is overwritten with NUL.
    field[units - 1] = u'\0';
}
void GetBytes(const ByteReader &in, size_t at, char *field, size_t bytes)
{
    std::memset(field, 0, bytes);
    in.copy(at, field, bytes);
    // The last byte in memory is forced to NUL even if the stored field was full.
    field[bytes - 1] = '\0';
}

// A stored byte length may claim more than its field holds.
uint32_t ClampBytes(uint32_t stored, size_t units)
{
    // The limit leaves out the NUL: for a 128-unit name it is 2 × 127 = 254, so a stored 300
    // becomes 254.
    return std::min<uint32_t>(stored, uint32_t(2 * (units - 1)));
}

} // namespace

using namespace DriveLayout;

void SerializeDriveEntry(const DriveEntry &e, uint8_t *out)
{
    // Zeroing the whole record first leaves the Next and Detail link slots, and any gap between
    // fields, as zero bytes.
    std::memset(out, 0, DriveEntrySize);
    Put8(out, Entry::Id, e.Id);
    Put8(out, Entry::Kind, e.Kind);
    PutUtf16(out, Entry::Path, e.Path, 260);
    PutUtf16(out, Entry::Name, e.Name, 128);
    PutUtf16(out, Entry::CreatedText, e.CreatedText, 64);
    PutBytes(out, Entry::SizeText, e.SizeText, 32);
    Put32(out, Entry::PathBytes, e.PathBytes);
    Put32(out, Entry::NameBytes, e.NameBytes);
    Put32(out, Entry::CreatedTextBytes, e.CreatedTextBytes);
}

void SerializeDiskDetail(const DiskDetail &d, uint8_t *out)
{
    std::memset(out, 0, DiskDetailSize);
    Put8(out, Disk::DriveNumber, d.DriveNumber);
    Put64(out, Disk::TotalSectors, d.TotalSectors);
    Put32(out, Disk::BytesPerSector, d.BytesPerSector);
    PutUtf16(out, Disk::SizeText, d.SizeText, 32);
    PutUtf16(out, Disk::LettersText, d.LettersText, 128);
}

void SerializeVolumeDetail(const VolumeDetail &v, uint8_t *out)
{
    // The bytes between FsFamily (302) and MftStartSector (326) are never written and stay zero.
    std::memset(out, 0, VolumeDetailSize);
    Put8(out, Vol::Letter, v.Letter);
    PutUtf16(out, Vol::Label, v.Label, 33);
    PutUtf16(out, Vol::RootPath, v.RootPath, 32);
    PutUtf16(out, Vol::TypeText, v.TypeText, 32);
    Put64(out, Vol::FreeBytes, v.FreeBytes);
    Put64(out, Vol::TotalBytes, v.TotalBytes);
    PutUtf16(out, Vol::FileSystemName, v.FileSystemName, 32);
    Put8(out, Vol::SpansDisks, v.SpansDisks);
    Put8(out, Vol::IoDrive, v.IoDrive);
    Put64(out, Vol::StartSector, v.StartSector);
    Put64(out, Vol::TotalSectors, v.TotalSectors);
    Put64(out, Vol::EndSector, v.EndSector);
    Put8(out, Vol::PartitionType, v.PartitionType);
    Put8(out, Vol::FsFamily, v.FsFamily);
    // Only the low 32 bits are stored: a sector 0x100000010 is written as 0x10.
    Put32(out, Vol::MftStartSector, uint32_t(v.MftStartSector));
    Put16(out, Vol::SectorsPerCluster, v.SectorsPerCluster);
    Put32(out, Vol::BytesPerSector, v.BytesPerSector);
    PutUtf16(out, Vol::SizeText, v.SizeText, 32);
}

void SerializeDiskIdentity(const DiskIdentity &d, uint8_t *out)
{
    std::memset(out, 0, DiskIdentitySize);
    PutBytes(out, Ident::Model, d.Model, 41);
    PutBytes(out, Ident::Serial, d.Serial, 21);
    PutBytes(out, Ident::Firmware, d.Firmware, 9);
    Put32(out, Ident::Temperature, d.Temperature);
}

bool DeserializeDriveEntry(const uint8_t *in, size_t length, DriveEntry &e)
{
    // Checked before any field is read, so a short buffer leaves the record untouched.
    if (!in || length < DriveEntrySize)
        return false;
    const ByteReader bytes(in, length);
    e.Id = bytes.u8(Entry::Id);
    e.Kind = bytes.u8(Entry::Kind);
    GetUtf16(bytes, Entry::Path, e.Path, 260);
    GetUtf16(bytes, Entry::Name, e.Name, 128);
    GetUtf16(bytes, Entry::CreatedText, e.CreatedText, 64);
    GetBytes(bytes, Entry::SizeText, e.SizeText, 32);
    // Stored byte lengths are clamped to their field, so a length never runs past the text it
    // describes.
    e.PathBytes = ClampBytes(bytes.u32le(Entry::PathBytes), 260);
    e.NameBytes = ClampBytes(bytes.u32le(Entry::NameBytes), 128);
    e.CreatedTextBytes = ClampBytes(bytes.u32le(Entry::CreatedTextBytes), 64);
    return true;
}

bool DeserializeDiskDetail(const uint8_t *in, size_t length, DiskDetail &d)
{
    if (!in || length < DiskDetailSize)
        return false;
    const ByteReader bytes(in, length);
    d.DriveNumber = bytes.u8(Disk::DriveNumber);
    d.TotalSectors = bytes.u64le(Disk::TotalSectors);
    d.BytesPerSector = bytes.u32le(Disk::BytesPerSector);
    GetUtf16(bytes, Disk::SizeText, d.SizeText, 32);
    GetUtf16(bytes, Disk::LettersText, d.LettersText, 128);
    return true;
}

bool DeserializeVolumeDetail(const uint8_t *in, size_t length, VolumeDetail &v)
{
    if (!in || length < VolumeDetailSize)
        return false;
    const ByteReader bytes(in, length);
    v.Letter = bytes.u8(Vol::Letter);
    GetUtf16(bytes, Vol::Label, v.Label, 33);
    GetUtf16(bytes, Vol::RootPath, v.RootPath, 32);
    GetUtf16(bytes, Vol::TypeText, v.TypeText, 32);
    v.FreeBytes = bytes.u64le(Vol::FreeBytes);
    v.TotalBytes = bytes.u64le(Vol::TotalBytes);
    GetUtf16(bytes, Vol::FileSystemName, v.FileSystemName, 32);
    v.SpansDisks = bytes.u8(Vol::SpansDisks);
    v.IoDrive = bytes.u8(Vol::IoDrive);
    v.StartSector = bytes.u64le(Vol::StartSector);
    v.TotalSectors = bytes.u64le(Vol::TotalSectors);
    v.EndSector = bytes.u64le(Vol::EndSector);
    v.PartitionType = bytes.u8(Vol::PartitionType);
    v.FsFamily = bytes.u8(Vol::FsFamily);
    v.MftStartSector = bytes.u32le(Vol::MftStartSector);
    v.SectorsPerCluster = bytes.u16le(Vol::SectorsPerCluster);
    v.BytesPerSector = bytes.u32le(Vol::BytesPerSector);
    GetUtf16(bytes, Vol::SizeText, v.SizeText, 32);
    return true;
}

bool DeserializeDiskIdentity(const uint8_t *in, size_t length, DiskIdentity &d)
{
    if (!in || length < DiskIdentitySize)
        return false;
    const ByteReader bytes(in, length);
    // Identity texts are 8-bit and forced to end in NUL, like the texts of the other records.
    GetBytes(bytes, Ident::Model, d.Model, 41);
    GetBytes(bytes, Ident::Serial, d.Serial, 21);
    GetBytes(bytes, Ident::Firmware, d.Firmware, 9);
    d.Temperature = bytes.u32le(Ident::Temperature);
    return true;
}
