#pragma once

// The media byte of a FAT volume: byte 21 of its boot sector, repeated as the low byte of the first
// entry of every copy of its FAT. F8 stands for a fixed disk, F0 and F9 to FF for the floppy formats;
// formatters write any of them (mkfs.fat -M, mformat -f 720 writes F9), and FAT drivers take them all.

#include "media/ByteReader.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kBootMediaByteOffset = 21;

constexpr bool IsFatMediaByte(uint8_t value)
{
    return value == 0xF0 || value >= 0xF8;
}

// Whether `sector` begins as the first sector of a FAT of the volume whose boot sector holds the
// media byte `bootMedia`: that byte, then FF FF (the rest of entry 0 and the first bits of entry 1,
// set whatever the FAT's kind). A `bootMedia` that is no media byte (0 where no boot sector was read)
// leaves any valid one: the table is then told by its own first bytes alone.
inline bool StartsLikeFat(ByteReader sector, uint8_t bootMedia)
{
    uint8_t media = 0;
    if (!sector.readU8(0, media) || !sector.has(0, 3) || sector.u8(1) != 0xFF || sector.u8(2) != 0xFF)
        return false;
    return IsFatMediaByte(media) && (!IsFatMediaByte(bootMedia) || media == bootMedia);
}
