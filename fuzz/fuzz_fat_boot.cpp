// libFuzzer entry: the FAT boot-sector reader, its acceptance rules (also over a source that ends
// before the volume does), the allocation-table entry reader, and whether a FAT32 copy of the boot
// sector describes the volume. The input is the boot sector and, at once, the table and the start
// of the volume the copy is checked against; its last 8 bytes also give the volume length the rules
// are checked against and an entry index, so volume images seed it as they are.
//
// fuzz-max-len: 4096
// fuzz-seeds: fat

#include "media/BackupBootSectors.h"
#include "scanners/fat/CDosPartition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    uint64_t control = 0;
    std::memcpy(&control, data + size - 8, 8);

    FatBootSummary boot;
    if (CDosPartition::ParseBootSector(data, size, boot)) {
        // Lengths near the edges and one from the input.
        const uint64_t lengths[] = {0, 1, 4096, control, UINT64_MAX};
        for (uint64_t length : lengths) {
            CDosPartition::AcceptBootSummary(boot, length);
            // A source that ends before the volume does: the volume's own length, when it holds.
            for (bool whole : {false, true}) {
                const uint64_t volume = CDosPartition::VolumeLengthOf(boot, length, whole);
                CDosPartition::AcceptBootSummary(boot, volume, length);
            }
        }
    }

    // The input as the copy, and the volume whose sectors it names: the input, read in whole
    // sectors (the last one cut short reads as far as it goes).
    const VolumeSectorReader volume = [&](uint64_t sector, uint8_t *buffer, uint32_t count) {
        if (sector >= (size + 511) / 512)
            return false;
        const size_t at = size_t(sector) * 512;
        std::memset(buffer, 0, size_t(count) * 512);
        std::memcpy(buffer, data + at, std::min(size - at, size_t(count) * 512));
        return true;
    };
    BackupBootHolds(BackupBootKind::Fat32, ByteReader(data, size), volume);

    // Every kind, the given index and its neighbours, and the last entries the table can hold.
    const uint64_t index = control >> 8;
    for (uint8_t kind = 0; kind < 4; ++kind) {
        uint32_t value = 0;
        const uint64_t indices[] = {index, index + 1, size / 2, size * 2 / 3, size / 4,
                                    size / 4 + 1, UINT64_MAX, UINT64_MAX / 3};
        for (uint64_t i : indices)
            CDosPartition::ReadFatEntry(data, size, kind, i, value);
        CDosPartition::ReadFatEntry(nullptr, 0, kind, index, value);
    }
    return 0;
}
