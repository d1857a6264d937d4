#pragma once

#include "platform/DiskHandle.h"
#include "platform/SectorSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct DriveEntry;

// Sector access. A drive byte of 0x80 + n names physical disk n; a smaller value names the volume
// with the letter 'A' + value. The media behind them come from DeviceTable (src/platform).
//
// A sector number is turned into a byte offset with the addressing unit of its own medium: 512 bytes
// for disks, volumes and images, 2048 for optical drives. The program-wide g_nSectorSize is what the
// last geometry or length query met; it never moves reads of another medium.

extern std::atomic<uint32_t> g_nSectorSize;
extern uint8_t g_nReadRetries;
extern std::atomic<uint8_t> g_bFixedDiskPresent[26];
extern std::atomic<uint8_t> g_bRemovableDiskPresent[26];

// Addressing unit of images in image mode.
constexpr uint32_t kImageSectorUnit = 512;

// Opens the medium of a drive byte for reading; null when it names nothing or does not open
// (`error` then receives ENODEV or the errno of the open).
std::unique_ptr<DiskHandle> OpenDiskDevice(uint8_t drive, int *error = nullptr);

// Geometry: outputs are zeroed first; false when the medium does not open. A reported sector size of
// 512, 1024, 2048 or 4096 is stored in g_nSectorSize.
bool GetDriveGeometry(uint8_t drive, uint32_t &cylinders, uint32_t &tracksPerCylinder,
                      uint32_t &sectorsPerTrack, uint32_t &bytesPerSector);
// Length in bytes; 0 when the medium does not open.
uint64_t GetDiskLength(uint8_t drive, uint32_t bytesPerSector);
// Number of sector numbers the medium holds, in its addressing unit (bytesPerSector receives that
// unit): from the length when `useLength` is set, else (or when that gives 0) from the geometry.
void GetDiskSectorCount(uint8_t drive, uint64_t &sectorCount, uint32_t &bytesPerSector, uint8_t useLength);
// Counts the fixed and removable physical disks of the table; true when there is a fixed one.
bool DetectPhysicalDisks(uint8_t &fixedCount, uint8_t &removableCount);

// Reads (or, with `write` and a caller's writable handle, writes) `count` bytes from `sector`.
// Every read tells SourceReadLog what it delivered.
// Sectors the read log knows unreadable on the medium (found so by the scan recording, or by the
// last scan: see SourceReadLog) are zeros without a read; so are those it skipped inside an
// unreadable area, except to a save's reads (SourceReadLog::SaveReads), which read them. A read
// that fails partway or whole is read again around the system's cache, inward from the edges of
// its failure (ReadAroundBadSectors): the readable sectors next to a bad area are delivered, and a
// bad area costs a few reads, its inside skipped unread. What is not delivered is zeros (and
// unreadable, or skipped, in the read log); a read that stops at the end of the medium is zero
// past it. Once the user's Stop (theApp.g_bStop) is raised, no read of it starts, on any thread:
// what it had not read by then is zeros, counted as a stop's (SourceReadLog::NoteZeroed), not held
// unreadable. It succeeds when at least one byte was read; a read of nothing fails. Writes go only
// through a caller's handle and never in image mode. Safe from any thread.
bool ReadWriteSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t count,
                      DiskHandle *handle = nullptr, uint8_t write = 0);
// The drive byte ReadWriteSectors needs for a drive-list entry (the selected source): for a fixed
// disk, a removable disk or an optical drive the first byte of its detail record (a disk record's
// drive number, a volume record's letter; 0 without a record); for a volume its I/O drive byte (0
// without a volume record); for the image kinds 0, after raising theApp.g_bImageMode so that reads
// go to the image file; 0 for no entry and any other kind.
uint8_t SourceDriveNumber(const DriveEntry *source);

// The image-mode read behind ReadWriteSectors: the file theApp.g_strImagePath.
bool ReadImageSectors(uint64_t sector, void *buffer, uint32_t count);

// The read of ReadWriteSectors (without a caller's handle) that tells how much of it the medium
// delivered: the bytes from the buffer's start that were read, `count` for a whole read, fewer
// where the medium ends or a read failed partway, 0 when nothing was read. The rest of the buffer
// is zeros. It is one read, not read again in parts: its callers read the rest their own way. None
// is made once the user's Stop is raised (0, zeros counted as a stop's, as ReadWriteSectors). It
// stops before the first sector the read log knows unreadable (as ReadWriteSectors has them zeros
// without a read), so that a caller reading the rest in parts meets that sector without a read too.
uint32_t ReadSectorsDelivered(uint8_t drive, uint64_t sector, void *buffer, uint32_t count);
// The read log knows sectors of the medium of a drive byte unreadable (see ReadWriteSectors): a
// copy that goes around the sector layer (in the kernel, from an image file) would read them again.
bool DriveHasKnownUnreadable(uint8_t drive);

// The medium a drive byte reads from: the selected image in image mode (whatever the drive byte),
// else the device table's medium. Null when there is none or it does not open (`error` then
// receives ENODEV, ENOENT or the errno of the open).
std::shared_ptr<SectorSource> OpenDriveSource(uint8_t drive, int *error = nullptr);
// Length in bytes of that medium; 0 when there is none.
uint64_t DriveMediumBytes(uint8_t drive);

// An image file named by path, read whether or not it is the selected image (the drive list and
// the partition walk look into images before one is chosen). Null when it does not open.
std::shared_ptr<SectorSource> OpenImageFile(const QString &path);
// Reads `count` bytes at `sector` (in units of `unit` bytes) of an open medium. What lies past its
// end reads as zeros; true when at least one byte was read.
bool ReadSourceSectors(SectorSource *source, uint64_t sector, void *buffer, uint32_t count,
                       uint32_t unit = kImageSectorUnit);
// The same, giving the bytes delivered from the buffer's start (the rest reads as zeros).
uint32_t ReadSourceDelivered(SectorSource *source, uint64_t sector, void *buffer, uint32_t count,
                             uint32_t unit = kImageSectorUnit);
// The same at a byte offset (image trailers).
bool ReadSourceBytes(SectorSource *source, uint64_t offset, void *buffer, uint32_t count);

// Addressing unit of a drive byte (512, or 2048 for optical media); 512 when it names nothing.
uint32_t DriveSectorUnit(uint8_t drive);
