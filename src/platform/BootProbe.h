#pragma once

// What a volume's first sector says of the file systems the scanners walk (FAT12/16/32, exFAT and
// NTFS), read before the file-system probe (libblkid). That probe reads the volume's label from its
// structures (an exFAT or FAT root folder, the first NTFS file records) and fails as a whole when
// one of those reads fails; it reads through the system's cache, where a read of one sector is a
// read of its whole 4 KiB page, which reaches a failing disk twice, and a failing disk may take half
// a minute for each. So the pages it would read are read here first, once each and around the cache:
// where one fails, the probe is not run, and the volume is listed from its boot sector, without the
// label its structures hold. The first page of the allocation table is read too: the probe of every
// other signature reads there on the usual layouts (at 16 KiB and 1 MiB), though the label does not
// need it. What reads of this run of the program found failing (FailedSectors) is not read again,
// and what fails here is added to it.
//
// ParseBootSector reads bytes and does no I/O; ProbeBootSector reads through a node.

#include "platform/FailedSectors.h"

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
    // Where only the probe of every signature reads among the structures: the first page of the
    // allocation table (FAT, exFAT).
    std::vector<ByteSpan> tableReads;
};

// The boot sector in `sector` (`size` bytes, at least 512 to say anything) of a volume of
// `volumeBytes` bytes (0: not known).
BootSectorFacts ParseBootSector(const uint8_t *sector, size_t size, uint64_t volumeBytes);

struct BootProbe
{
    bool opened = false;
    int openError = 0;        // errno of the open when it did not open
    bool readsFailed = false; // a read of the boot sector's page or of a label place failed
    bool tableFailed = false; // the first page of the allocation table did not read
    BootSectorFacts facts;
    std::vector<ByteSpan> unreadable; // what did not read, in whole blocks of the node
    FailedSectors::Place place;       // where the record of failed reads keeps the node
};

// Bytes of a page of the system's cache: a read through the cache reads whole pages.
constexpr uint64_t kCachePageBytes = 4096;

// Reads the page of `node` that holds its boot sector (the boot sector first, then the rest of the
// page) and, for a walked file system, the pages a probe of its label reads and the first page of its
// allocation table, around the cache, each once; stops at the first read of the boot sector's page
// or a label place that fails. A page the record of failed reads holds failing is not read and
// counts as failed.
BootProbe ProbeBootSector(const QString &node, uint64_t volumeBytes);
