#pragma once

// The scan-information file (".DAT"): what a results window knows about a scan, stored so that the
// recovery can go on later without scanning again. Layout, in this order, little-endian and packed:
//
//   header (160)  the file-kind tag, the maker's text and the save date
//   drive (1761)  the scanned DriveEntry, its DiskDetail or VolumeDetail, the disk's model and serial
//   scanner state of the volume's file system (FAT, exFAT or NTFS sources only)
//   u32 entry count, then the entries: an 83-byte record, the UTF-16 name, the 8-bit date text
//
// Writing goes through ScanInfoEncoder into any QIODevice; reading goes through ScanInfoReader, one
// bounded cursor that checks every count and length against the bytes left before it allocates.

#include "media/DosDir.h"
#include "media/DriveEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ScanInfoLayout {
constexpr size_t HeaderSize = 160;
constexpr size_t Tag = 0, TagSize = 32, Ident = 32, IdentSize = 64, Date = 96, DateSize = 64;
static_assert(Date + DateSize == HeaderSize);

constexpr size_t DriveInfoSize = 1761;
constexpr size_t Entry = 0, Disk = 958, Vol = 1295, Model = 1699, ModelSize = 41, Serial = 1740,
                 SerialSize = 21;
static_assert(Entry + DriveLayout::DriveEntrySize == Disk);
static_assert(Disk + DriveLayout::DiskDetailSize == Vol);
static_assert(Vol + DriveLayout::VolumeDetailSize == Model);
static_assert(Model + ModelSize == Serial);
static_assert(Serial + SerialSize == DriveInfoSize);
static_assert(DriveLayout::Ident::Serial - DriveLayout::Ident::Model == ModelSize);

constexpr size_t NoBlockEntryCount = HeaderSize + DriveInfoSize; // 1921

constexpr size_t RecordSize = 83;
namespace Record {
constexpr size_t Start = 0, Size = 8, Embedded1Offset = 16, Embedded2Offset = 24, Embedded1Length = 32,
                 Embedded2Length = 36, Times = 40, ParentId = 56, Id = 64, Mark = 72, Attributes = 73,
                 Category = 74, Deleted = 75, Carved = 76, CameraMovieKind = 77, CameraMovie = 78,
                 TreeItem = 79;
static_assert(TreeItem + 4 == RecordSize);
} // namespace Record

constexpr size_t MftRunSize = 14;
constexpr size_t RecordLocationSize = 18;
constexpr uint32_t FatSectorBytes = 512;
constexpr uint32_t MaxNameBytes = 510; // 255 UTF-16 units
constexpr uint32_t MaxDateBytes = 32;
} // namespace ScanInfoLayout

// The two fixed header texts: a 25-character tag and the maker's 36-character text.
extern const char kScanInfoTag[];
extern const char kScanInfoMaker[];

// The date text of the header (and of an image trailer): "2026/12/13 Sun 04:56:47", local time.
QString ScanInfoDateText(const QDateTime &when);

// The byte count of an 8-bit text with its terminating zero, at most 32.
int StrSize32(const char *text);

// The model and serial the system reports for removable disk `driveNumber` (0x80 + n); false when
// it reports neither.
bool RemovableDiskIdentity(uint8_t driveNumber, DiskIdentity &out);

// The source record: the drive entry with its detail, byte for byte as stored. A removable disk's
// entry carries no identity; the one the system reports for it is stored.
struct SavedDriveInfo
{
    std::array<uint8_t, ScanInfoLayout::DriveInfoSize> Bytes{};

    static SavedDriveInfo FromDrive(const DriveEntry *entry);

    uint8_t kind() const { return Bytes[ScanInfoLayout::Entry + DriveLayout::Entry::Kind]; }
    QString path() const;
    QString displayName() const;
    // A free-standing copy of the saved entry (no list link) with a new detail record of its kind
    // and, for disks, the identity; the caller frees it with FreeDriveEntry.
    DriveEntry *MakeDriveEntry() const;
    // The saved model (41 bytes) and serial (21 bytes) as stored.
    QByteArray model() const;
    QByteArray serial() const;
    bool volumeDetail(VolumeDetail &out) const;
    bool diskDetail(DiskDetail &out) const;
};

// Which scanner block follows the source record: the scanner the source was walked with.
enum class ScanStateKind : uint8_t
{
    None,
    Fat,
    ExFat,
    Ntfs
};
ScanStateKind ScanStateKindOf(const SavedDriveInfo &drive);
// The block starts with the scanned range's sector count for volumes read from an image.
bool ScanStateHasRangeSectors(uint8_t kind);

struct FatScanState
{
    uint64_t RangeSectors = 0;
    uint32_t SectorsPerFat = 0;
    uint8_t FatKind = 0;
    uint8_t FatState = 0; // 0 first FAT, 1 second FAT, 2 none usable
    uint32_t ClusterCount = 0;
    QByteArray Fat; // SectorsPerFat * 512 bytes
    uint8_t SectorsPerCluster = 0;
    uint32_t RootDirSectors = 0;
    uint32_t ReservedSectors = 0;
    uint8_t NoBoot = 0;
};

struct ExFatScanState
{
    uint64_t RangeSectors = 0;
    uint32_t SectorsPerCluster = 0;
    uint32_t ClusterMapLength = 0;
    uint8_t PartitionType = PartitionTypeCode::None; // the volume record's, as the scan took it
    uint8_t FatState = 0;   // 2: no FAT copy stored
    uint32_t FatLength = 0; // sectors
    uint32_t RootCluster = 0;
    uint32_t FatOffset = 0;
    uint32_t ClusterCount = 0;
    QByteArray Fat; // FatLength * 512 bytes unless FatState is 2
    uint8_t NoBoot = 0;
};

struct StoredMftRun
{
    uint32_t Length = 0; // clusters
    uint32_t Offset = 0; // as stored in the run list; its sign is given by Width
    uint8_t Width = 0;   // 1 to 4 bytes
    uint8_t Mark = 0;    // 'S' first run, 'M' every later one
};

struct NtfsScanState
{
    uint64_t RangeSectors = 0;
    uint16_t SectorsPerCluster = 0;
    uint64_t MftStart = 0;
    uint64_t MftMirrorStart = 0;
    std::vector<StoredMftRun> Runs;
    uint16_t FirstRecord = 0;
    QByteArray RecordMap; // whole 18-byte entries
    uint8_t NoBoot = 0;
};

struct ScannerState
{
    ScanStateKind Kind = ScanStateKind::None;
    FatScanState Fat;
    ExFatScanState ExFat;
    NtfsScanState Ntfs;
};

// One entry as read back: the record's fields in a DosDir (no name, tree item or date pointers),
// its name and its date text (always ending in a zero when not empty).
struct SavedEntry
{
    DosDir Record{};
    QString Name;
    QByteArray DateText;
};

// Writes a scan-information file field by field into a device, buffered; ok() tells whether every
// write so far reached the device whole.
class ScanInfoEncoder
{
public:
    explicit ScanInfoEncoder(QIODevice &device);
    ~ScanInfoEncoder();
    ScanInfoEncoder(const ScanInfoEncoder &) = delete;
    ScanInfoEncoder &operator=(const ScanInfoEncoder &) = delete;

    void WriteHeader(const QString &dateText);
    void WriteDriveInfo(const SavedDriveInfo &drive);
    // The block of `state.Kind` (nothing for None); the range count first when `withRangeSectors`.
    void WriteScannerState(const ScannerState &state, bool withRangeSectors);
    void WriteEntryCount(uint32_t count);
    // A file-system entry keeps its times, flags and tree-item bytes and no category; a raw entry
    // the reverse.
    void WriteEntry(const DosDir &entry, bool fileSystem);
    // Hands the buffered bytes to the device; false when any write fell short.
    bool Flush();
    bool ok() const { return m_ok; }

private:
    void Put(const void *bytes, size_t length);
    void PutU8(uint8_t v) { Put(&v, 1); }
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);
    void PutU64(uint64_t v);

    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_ok = true;
};

// Reads a scan-information file through one bounded window over a device.
class ScanInfoReader
{
public:
    enum class Result
    {
        Ok,
        NotScanInfo, // a foreign file: no tag or maker's text
        Damaged,     // cut short or holding values the source cannot have
    };

    explicit ScanInfoReader(QIODevice &device);

    Result ReadHeader(QString &dateText);
    Result ReadDriveInfo(SavedDriveInfo &drive);
    // The block that follows `drive`, checked against the saved volume: a cut block, a zero or
    // illegal cluster size, a table that cannot lie inside the volume, or an MFT outside it is
    // Damaged. `state.Kind` None reads nothing.
    Result ReadScannerState(const SavedDriveInfo &drive, ScannerState &state);
    // The stored entry count; 0 when the file ends before it.
    uint32_t ReadEntryCount();
    // The next entry; false at the end of the list: the file's end, a cut record, or a name or date
    // size the file cannot hold (odd, longer than 510 / 32 bytes, or past the bytes left).
    bool ReadEntry(SavedEntry &entry);

    uint64_t bytesLeft() const;

private:
    bool Fill(size_t length);
    bool Take(void *out, size_t length);
    bool TakeU8(uint8_t &v) { return Take(&v, 1); }
    bool TakeU16(uint16_t &v);
    bool TakeU32(uint32_t &v);
    bool TakeU64(uint64_t &v);
    bool TakeBytes(QByteArray &out, uint64_t length);

    Result ReadFat(const SavedDriveInfo &drive, FatScanState &fat);
    Result ReadExFat(const SavedDriveInfo &drive, ExFatScanState &exfat);
    Result ReadNtfs(const SavedDriveInfo &drive, NtfsScanState &ntfs);

    QIODevice &m_device;
    qint64 m_deviceSize = 0;
    QByteArray m_window;
    qsizetype m_pos = 0;
};

// The light check of a file before it is listed or opened: a regular file that opens and holds the
// header and the source record. `date` and `source` get the save date and the source's name.
enum class ScanInfoCheck
{
    Ok,
    CannotOpen,
    NotScanInfo,
    Damaged
};
ScanInfoCheck CheckScanInfoFile(const QString &path, QString *date = nullptr, QString *source = nullptr);

// The path a chosen name is saved under: ".DAT" appended unless it already ends exactly so.
QString ScanInfoFilePath(const QString &chosen);
