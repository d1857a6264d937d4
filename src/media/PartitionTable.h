#pragma once

// Partition tables of disk images, and the volumes inside an image that can be scanned one by one.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// State of the walk over a table and its extended chain. Positions are 64-bit: an extended base
// plus a relative start can pass 2^32.
extern uint64_t g_nPartitionTableSector; // table being walked (0: the image's first sector)
extern uint64_t g_nExtendedBase;         // start of the first extended partition met, 0 before
extern uint16_t g_nImageVolumeCount;     // running number of "IMG_Volume n"

// Longest extended chain followed; a chain that comes back to a table already walked ends there.
constexpr int kMaxPartitionTableDepth = 128;

struct PartitionTableEntry
{
    uint8_t Type = 0;
    uint32_t StartSector = 0; // relative, see AddImageVolume
    uint32_t SectorCount = 0;
};

// The four entries at 446, 462, 478 and 494 of a table sector. False when fewer than 512 bytes are
// given. Neither the boot flag nor the 0x55AA signature is looked at.
bool ParsePartitionTable(const uint8_t *sector, size_t length, std::array<PartitionTableEntry, 4> &entries);

// Start sector (offset 8) of one 16-byte entry.
uint32_t GetPartitionRelativeSector(const uint8_t *entry);

// Appends one volume entry (kind 9, "IMG_Volume n") per FAT, exFAT or NTFS volume of the image's
// partition table and its extended chain, or the one volume of an image that starts with a boot
// sector. Callers pass table sector 0; the walk calls itself for each extended boot record.
void AddImageVolume(const QString &path, uint64_t tableSector);

// Reset the walk state (before a walk over a new image).
void ResetPartitionWalk();
