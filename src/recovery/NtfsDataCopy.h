#pragma once

// The data of a found NTFS file as the previews copy it: its record's run list (plain, sparse or
// compressed runs), its resident value, the contiguous clusters of a carved file, or the device
// sectors of a file found without a boot sector.

#include "recovery/CopyEngine.h"

#include <cstdint>
#include <functional>
#include <vector>

class ByteSink;
class NtfsSaveSource;
struct DosDir;

struct NtfsDataCopy
{
    uint64_t size = 0; // bytes to write at most
    std::function<bool()> stopping;
    std::function<void(uint64_t written)> progress;
};

// Writes the first `size` bytes of the file to `sink`. The record sets entry.bAllocFlag (the
// compressed flag) as it is read. The copy ends at the first read of the data that fails, with what
// the reads before it delivered (ReadEnded, the rest counted cut in `count`): a preview gives a file
// up there. A resident value whose record cannot be read counts the record's sectors unreadable;
// a compressed unit that does not expand whole gives what it expanded and zeros. A resident value
// is bounded by its record. Done also when the data ended before the size.
CopyOutcome CopyNtfsData(NtfsSaveSource &source, DosDir &entry, const NtfsDataCopy &copy, ByteSink &sink,
                         CopyCount *count = nullptr);

// The stored sectors of one compression unit into `stored` (its size at least `sectors` sectors),
// as the saver reads them, zeros past them: what the first read did not deliver is read again around
// its bad sectors (ReadAroundFailedRead, which `stopping` ends), an unreadable sector left zero. Adds
// the sectors read and those left zero to `count`. False when a stop left some of them unread: the unit is not
// whole and is not to be expanded (those sectors are counted unread, not unreadable).
bool ReadStoredUnit(NtfsSaveSource &source, uint64_t sector, uint32_t sectors, uint32_t sectorBytes,
                    std::vector<uint8_t> &stored, CopyCount &count,
                    const std::function<bool()> &stopping = {});

// The one extent of a file found by its signature (its clusters from its first, as far as `size`
// reaches) or found without a boot sector (device sectors from its start). A start outside the
// volume gives an extent past every source's end: nothing of it is read.
CopyExtent NtfsCarvedExtent(const NtfsSaveSource &source, const DosDir &entry, uint64_t size);

// Sectors of an MFT record, counted as unreadable when a resident value's record cannot be read.
constexpr uint32_t kMftRecordSectors = 2;
