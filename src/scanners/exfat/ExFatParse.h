#pragma once

// The parts of the exFAT scanner that read bytes and do no I/O: the boot sector and its checks,
// and the entry sets of a directory cluster. Tests and the fuzz entry feed them arrays.

#include "media/ByteReader.h"
#include "media/DosDir.h"

#include <array>
#include <cstddef>
#include <cstdint>

// What one exFAT boot sector says about the volume.
struct ExFatBootSummary
{
    uint64_t volumeLength = 0;      // sectors
    uint32_t fatOffset = 0;         // sectors
    uint32_t fatLength = 0;         // sectors
    uint32_t clusterHeapOffset = 0; // sectors
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint8_t bytesPerSectorShift = 0;
    uint8_t sectorsPerClusterShift = 0;

    uint32_t sectorsPerCluster() const
    {
        return sectorsPerClusterShift < 32 ? uint32_t(1) << sectorsPerClusterShift : 0;
    }
};

// Why a boot sector was refused (Accepted when it was not).
enum class ExFatBootVerdict
{
    Accepted,
    TooShort,          // fewer than 512 bytes
    NoVolumeLength,    // volume length 0
    NoClusterCount,    // cluster count 0
    SectorSize,        // sectors other than 512 bytes
    ClusterSize,       // clusters above 32 MiB
    FatLength,         // FAT length 0, or a tenth of the volume or more
    FatOutsideVolume,  // the FAT does not end before the cluster heap
    HeapOutsideVolume, // the cluster heap starts at or past the volume's end
    TooManyClusters,   // the clusters do not fit between the heap start and the volume's end
};

const char *ExFatBootVerdictText(ExFatBootVerdict verdict);

// Reads the fields of a boot sector; false when fewer than 512 bytes are given.
bool ParseExFatBoot(ByteReader sector, ExFatBootSummary &out);
// The acceptance rules: geometry within its legal values, every region inside the volume.
ExFatBootVerdict CheckExFatBoot(const ExFatBootSummary &boot);
// Both: the verdict of the bytes of one sector.
ExFatBootVerdict CheckExFatBootSector(ByteReader sector, ExFatBootSummary &out);

// One entry set of a directory cluster: a file entry (0x85, 0x05 deleted), its stream extension and
// its name entries.
struct ExFatEntrySet
{
    static constexpr size_t kNameUnits = 261; // 260 units and a NUL

    uint8_t entryType = 0;
    uint8_t attributes = 0; // low byte of the file entry's attributes
    uint32_t createTimestamp = 0;
    uint32_t modifyTimestamp = 0;
    uint64_t firstCluster = 0;
    uint64_t validDataLength = 0;
    uint8_t streamFlags = 0;
    uint8_t nameLength = 0; // from the stream extension; 0 without one
    bool hasStream = false;
    size_t streamOffset = 0; // of the stream extension in the buffer, when there is one
    size_t lastEntry = 0;    // offset of the last entry that belonged to the set
    size_t next = 0;         // where the scan of the cluster goes on
    std::array<char16_t, kNameUnits> name{};

    bool deleted() const { return entryType == 0x05; }
    bool isFolder() const { return (attributes & FatAttribute::Folder) != 0; }
    // 1 unless the stream says "allocation possible, no FAT chain" (flags exactly 3).
    uint8_t fatChainFlag() const { return streamFlags == 0x03 ? 0 : 1; }
    bool nameIsEmpty() const { return name[0] == 0 && name[1] == 0; }
};

// Reads the entry set whose file entry stands at `offset` of `dir`; false when no file entry
// (0x85 or 0x05) stands there whole. The secondary entries are read while they lie inside `dir`
// and the secondary count lasts; an entry of another type ends the set and is where `next` points.
bool ParseExFatEntrySet(ByteReader dir, size_t offset, ExFatEntrySet &out);
