#include "media/PartitionTable.h"

#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/SectorAccess.h"

#include <QFile>

#include <cstring>
#include <set>
#include <vector>

uint64_t g_nPartitionTableSector = 0;
uint64_t g_nExtendedBase = 0;
uint16_t g_nImageVolumeCount = 0;

namespace {

// Tables walked by the current walk and the nesting reached, so a looping chain ends.
std::set<uint64_t> g_walkedTables;
int g_walkDepth = 0;

constexpr uint32_t kUnit = kImageSectorUnit;

uint16_t Le16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const uint8_t *p)
{
    return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32);
}
uint64_t SatAdd(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// One sector of the image; the part past the end of the file reads as zeros. False when the file
// does not open.
bool ReadImageSector(const QString &path, uint64_t sector, std::vector<uint8_t> &buffer)
{
    buffer.assign(kUnit, 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (sector > uint64_t(INT64_MAX) / kUnit || !file.seek(qint64(sector * kUnit)))
        return true;
    const qint64 got = file.read(reinterpret_cast<char *>(buffer.data()), kUnit);
    if (got < 0)
        std::fill(buffer.begin(), buffer.end(), 0);
    return true;
}

bool Has(const std::vector<uint8_t> &b, size_t at, const char *text)
{
    const size_t n = std::strlen(text);
    return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

bool IsFatType(uint8_t t)
{
    return t == 1 || t == 4 || t == 6 || t == 11 || t == 12 || t == 14;
}
bool IsNtfsClassType(uint8_t t)
{
    return t == 7 || t == 0x42 || t == 0x86 || t == 0x87;
}
bool IsExtendedType(uint8_t t)
{
    return t == 5 || t == 15;
}

// A new kind-9 entry after the last one in the list.
VolumeDetail *AppendImageVolume(const QString &path, DriveEntry *&entry)
{
    const uint8_t id = g_pDriveListTail ? uint8_t(g_pDriveListTail->Id + 1) : g_nNextDriveId;
    g_nNextDriveId = id;
    entry = AppendDriveEntry(ImageVolume); // takes g_nNextDriveId and moves it one past
    SetFieldText(entry->Path, path);
    entry->PathBytes = uint32_t(2 * FieldText(entry->Path).size());
    VolumeDetail *volume = AttachVolumeDetail(entry);
    volume->Letter = 0;
    volume->IoDrive = 0;
    volume->BytesPerSector = kUnit;
    return volume;
}

void CountAndName(VolumeDetail *volume)
{
    ++g_nImageVolumeCount;
    SetFieldText(volume->RootPath, QString::asprintf("%s %d", "IMG_Volume", int(g_nImageVolumeCount)));
}

void SetSizeTexts(DriveEntry *entry, VolumeDetail *volume)
{
    const uint64_t bytes =
        volume->TotalSectors > UINT64_MAX / kUnit ? UINT64_MAX : volume->TotalSectors * kUnit;
    const QString text = BytesToSizeText(bytes);
    SetFieldText(volume->SizeText, text);
    SetFieldText(entry->SizeText, sizeof entry->SizeText, text.toLocal8Bit());
}

void SetFileSystemByType(VolumeDetail *volume)
{
    const uint8_t t = volume->PartitionType;
    if (IsNtfsClassType(t)) {
        SetFieldText(volume->FileSystemName, QStringLiteral("NTFS"));
        volume->FsFamily = 4;
    } else if (t == 3) {
        SetFieldText(volume->FileSystemName, QStringLiteral("exFAT"));
        volume->FsFamily = 3;
    } else {
        SetFieldText(volume->FileSystemName, t == 2 ? QStringLiteral("FAT32") : QStringLiteral("FAT"));
        volume->FsFamily = 2;
    }
}

void AddTableEntryVolume(const QString &path, const PartitionTableEntry &e)
{
    DriveEntry *entry = nullptr;
    VolumeDetail *volume = AppendImageVolume(path, entry);
    volume->StartSector = g_nPartitionTableSector + e.StartSector;
    volume->TotalSectors = e.SectorCount;
    volume->EndSector = volume->StartSector + volume->TotalSectors;
    if (IsFatType(e.Type)) {
        volume->PartitionType = e.Type == 1 ? 0 : (e.Type == 11 || e.Type == 12) ? 2 : 1;
        volume->FsFamily = 2;
        CountAndName(volume);
        SetFieldText(volume->FileSystemName,
                     volume->PartitionType == 2 ? QStringLiteral("FAT32") : QStringLiteral("FAT"));
    } else {
        // The type byte says NTFS or one of its relatives; the volume's own boot sector tells.
        volume->PartitionType = e.Type;
        CountAndName(volume);
        std::vector<uint8_t> boot;
        if (ReadImageSector(path, volume->StartSector, boot)) {
            if (Has(boot, 3, "NTFS")) {
                volume->EndSector = SatAdd(volume->StartSector, Le64(&boot[40]));
                volume->PartitionType = 7;
                volume->FsFamily = 4;
            } else if (Has(boot, 3, "MS")) {
                volume->PartitionType = int16_t(Le16(&boot[14])) >= 32 ? 2 : 1;
            } else if (Has(boot, 3, "EXFAT")) {
                volume->PartitionType = 3;
                volume->FsFamily = 3;
            }
        }
        SetFileSystemByType(volume);
    }
    SetFieldText(volume->TypeText, QStringLiteral("FIXED_IMG"));
    SetSizeTexts(entry, volume);
}

// The image has no partition table: its first sector may be a volume's boot sector.
void AddBootSectorVolume(const QString &path, const std::vector<uint8_t> &b)
{
    const bool fatLike =
        (b[17] == 0 || b[510] == 0) && (b[18] == 0 || b[18] == 2) && (b[21] == 0xF8 || b[21] == 0xF0);
    if (fatLike) {
        const uint8_t spc = b[13];
        if (spc != 4 && spc != 8 && spc != 16 && spc != 32 && spc != 64 && spc != 128)
            return;
        DriveEntry *entry = nullptr;
        VolumeDetail *volume = AppendImageVolume(path, entry);
        volume->StartSector = 0;
        // Small FAT volumes keep their sector count in the 16-bit field and leave the 32-bit one 0.
        const uint64_t fatSectors = Le16(&b[19]) ? Le16(&b[19]) : Le32(&b[32]);
        if (Has(b, 82, "FAT32")) {
            volume->TotalSectors = Le32(&b[32]);
            volume->PartitionType = 2;
            SetFieldText(volume->FileSystemName, QStringLiteral("FAT32"));
        } else if (Has(b, 54, "FAT16")) {
            volume->TotalSectors = fatSectors;
            volume->PartitionType = 1;
            SetFieldText(volume->FileSystemName, QStringLiteral("FAT16"));
        } else if (Has(b, 3, "NTFS")) {
            volume->SectorsPerCluster = spc;
            volume->MftStartSector = uint64_t(spc) * Le64(&b[48]);
            CountAndName(volume);
            // The boot sector's count leaves out the backup boot sector at the volume's end.
            volume->TotalSectors = SatAdd(Le64(&b[40]), 1);
            volume->EndSector = volume->TotalSectors;
            volume->PartitionType = 7;
            SetFileSystemByType(volume);
            SetFieldText(volume->TypeText, QStringLiteral("FIXED_IMG"));
            SetSizeTexts(entry, volume);
            return;
        } else if (Has(b, 54, "FAT12")) {
            volume->TotalSectors = fatSectors;
            volume->PartitionType = 0;
            SetFieldText(volume->FileSystemName, QStringLiteral("FAT12"));
        } else {
            // A FAT-like boot sector without a label: the FAT scanner reads its kind itself.
            volume->TotalSectors = fatSectors;
            volume->PartitionType = 1;
            SetFieldText(volume->FileSystemName, QStringLiteral("FAT"));
        }
        volume->EndSector = volume->TotalSectors;
        volume->FsFamily = 2;
        CountAndName(volume);
        SetSizeTexts(entry, volume);
        return;
    }
    if (Has(b, 3, "EXFAT")) {
        DriveEntry *entry = nullptr;
        VolumeDetail *volume = AppendImageVolume(path, entry);
        volume->StartSector = 0;
        volume->TotalSectors = Le64(&b[72]);
        volume->EndSector = volume->TotalSectors;
        volume->PartitionType = 0;
        volume->FsFamily = 3;
        CountAndName(volume);
        SetFieldText(volume->FileSystemName, QStringLiteral("exFAT"));
        SetSizeTexts(entry, volume);
    }
}

} // namespace

bool ParsePartitionTable(const uint8_t *sector, size_t length, std::array<PartitionTableEntry, 4> &entries)
{
    if (!sector || length < 512)
        return false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t *e = sector + 446 + 16 * i;
        entries[size_t(i)] = PartitionTableEntry{e[4], Le32(e + 8), Le32(e + 12)};
    }
    return true;
}

uint32_t GetPartitionRelativeSector(const uint8_t *entry)
{
    return entry ? Le32(entry + 8) : 0;
}

void ResetPartitionWalk()
{
    g_nPartitionTableSector = 0;
    g_nExtendedBase = 0;
    g_walkedTables.clear();
    g_walkDepth = 0;
}

void AddImageVolume(const QString &path, uint64_t tableSector)
{
    if (g_walkDepth == 0)
        g_walkedTables.clear();
    if (g_walkDepth >= kMaxPartitionTableDepth || !g_walkedTables.insert(tableSector).second)
        return;
    if (tableSector == 0)
        g_nImageVolumeCount = 0;

    std::vector<uint8_t> sector;
    if (!ReadImageSector(path, tableSector, sector))
        return;
    std::array<PartitionTableEntry, 4> entries;
    ParsePartitionTable(sector.data(), sector.size(), entries);

    bool appended = false;
    for (const PartitionTableEntry &e : entries) {
        if (IsFatType(e.Type) || IsNtfsClassType(e.Type)) {
            AddTableEntryVolume(path, e);
            appended = true;
        } else if (IsExtendedType(e.Type)) {
            uint64_t nested = 0;
            if (g_nExtendedBase == 0) {
                g_nExtendedBase = e.StartSector;
                nested = g_nPartitionTableSector + e.StartSector;
            } else {
                nested = g_nExtendedBase + e.StartSector;
            }
            const uint64_t saved = g_nPartitionTableSector;
            g_nPartitionTableSector = nested;
            ++g_walkDepth;
            AddImageVolume(path, nested);
            --g_walkDepth;
            g_nPartitionTableSector = saved;
        }
    }
    // Only the image's own first sector can be a volume's boot sector; an extended boot record that
    // holds no volume is not one.
    if (!appended && g_walkDepth == 0)
        AddBootSectorVolume(path, sector);
}
