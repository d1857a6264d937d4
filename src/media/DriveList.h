#pragma once

// Builds the drive list (DriveEntry.h) from the machine's physical disks and volumes, and adds the
// disk images the program made.

#include "media/ImageTrailer.h"

#include <QString>

#include <cstdint>
#include <vector>

struct DriveLists;

// One extent of a volume on a physical disk, in sectors of 512 bytes.
struct DiskExtentEntry
{
    uint32_t DiskNumber = 0;
    uint64_t StartSector = 0;
    uint64_t EndSector = 0; // one past the last sector
};

// Answer of one disk-extents query; alive only while one volume is mapped.
struct VolumeExtents
{
    char Letter = 0;
    bool Spans = false; // device-mapper and md volumes span whatever their extents are
    std::vector<DiskExtentEntry> Extents;
};
extern VolumeExtents *g_pVolumeExtents;

class CCreateDiskDriveList
{
public:
    // Empties the drive list and the disk-letters list and clears g_pSelectedDrive; the build then
    // fills the program's lists. One object lives at a time: a second one, on another thread, waits
    // until the first is gone.
    CCreateDiskDriveList();
    // Builds into `into` instead (emptied first, its next id kept), apart from the lists the window
    // reads: the form a build off the window's thread takes.
    explicit CCreateDiskDriveList(DriveLists &into);
    virtual ~CCreateDiskDriveList();

    // Lists fixed disks, removable disks, then the lettered volumes. Never fails as a whole. A sector
    // that fails to read is asked for once: later reads of the same build take it for zeros.
    void BuildDriveList();
    void AddDiskLetters(uint8_t drive, const char16_t *strings, uint32_t count, char16_t *lettersText);
    bool GetVolumeDiskExtents(char letter);
    void MapVolumesToDisks();

private:
    void ResolveUnformattedVolumes();

    DriveLists &m_lists;
};

// "931.5 GB", "14.91 GB", "0.99 KB": four significant digits, cut (not rounded) two places after
// the point.
QString BytesToSizeText(uint64_t bytes);
// The same text for a count of sectors of `sectorSize` bytes into a buffer of at least 32 units.
void SectorsToSizeText(uint64_t sectors, char16_t *buffer, uint32_t sectorSize = 512);

// Checks that a file is a disk image this program made and appends it to the drive list, with the
// volumes inside an image of a whole disk. The core shows no dialog: a refused file leaves the text
// to show in `message` and the line count the small message dialog takes in `messageLines`.
enum class ImageFileCheck
{
    Added,
    EmptyPath,
    UndefinedFormat,
    ForeignImage
};
ImageFileCheck AddImageFileEntry(const QString &path, QString *message = nullptr,
                                 int *messageLines = nullptr);
// The same into lists built apart; `sectorCount` gets the sector count of the trailer of an image
// added.
ImageFileCheck AddImageFileEntry(DriveLists &into, const QString &path, QString *message = nullptr,
                                 int *messageLines = nullptr, uint32_t *sectorCount = nullptr);

// Appends one volume entry (kind 9, "IMG_Volume n") per volume ParsePartitionTable finds in the
// image, which holds `imageSectors` sectors before its records (0: the whole file). Callers pass
// table sector 0.
void AddImageVolume(const QString &path, uint64_t tableSector, uint64_t imageSectors = 0);
void AddImageVolume(DriveLists &into, const QString &path, uint64_t tableSector, uint64_t imageSectors = 0);

// Size of a disk image's trailer, the last bytes of every image file (layout: ImageTrailer.h).
constexpr int kImageTrailerSize = int(ImageTrailerLayout::Size);
