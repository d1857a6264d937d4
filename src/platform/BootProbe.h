#pragma once

// What a volume's first sector says of the file systems the scanners walk (FAT12/16/32, exFAT and
// NTFS), read before the file-system probe (libblkid). That probe reads the volume's label from its
// structures (an exFAT or FAT root folder, the first NTFS file records) and fails as a whole when
// one of those reads fails; through the system's cache each such read reaches a failing disk twice,
// and a failing disk may take half a minute for each. So the places it would read are read here
// first, once each and around the cache: where one fails, the probe is not run, and the volume is
// listed from its boot sector, without the label its structures hold.
//
// ParseBootSector reads bytes and does no I/O; ProbeBootSector reads through a node.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// A byte range of a node.
struct ByteSpan
{
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct BootSectorFacts
{
    // libblkid's names: "vfat" (with the version "FAT12", "FAT16" or "FAT32"), "exfat", "ntfs";
    // empty when the sector is none of these.
    QString type, version;
    QString label; // the label the boot sector itself holds (FAT), "" where it holds none
    // Where a probe of the label reads, from the volume's start, inside the volume.
    std::vector<ByteSpan> labelReads;
};

// The boot sector in `sector` (`size` bytes, at least 512 to say anything) of a volume of
// `volumeBytes` bytes (0: not known).
BootSectorFacts ParseBootSector(const uint8_t *sector, size_t size, uint64_t volumeBytes);

struct BootProbe
{
    bool opened = false;
    int openError = 0;   // errno of the open when it did not open
    bool readsFailed = false; // a read of the boot sector or of a label place failed
    BootSectorFacts facts;
    std::vector<ByteSpan> unreadable; // what did not read, in whole blocks of the node
};

// Reads the first block of `node` and, for a walked file system, the places a probe of its label
// reads, around the cache, each once; stops at the first read that fails.
BootProbe ProbeBootSector(const QString &node, uint64_t volumeBytes);
