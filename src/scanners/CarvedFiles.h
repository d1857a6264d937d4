#pragma once

// Steps of the carving that the FAT and exFAT scanners share: the progress clock texts, the hit
// record, the signature match with its recogniser, the type folders below "Raw Files" and the name
// of a carved file. The scanners keep what differs (their cluster maps, ids and file-system codes).

#include "media/DosDir.h"
#include "media/ScanResultsSink.h"
#include "scanners/CarvedRecords.h"
#include "scanners/FileSysScanner.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "carving/HeaderList.h"

class RawFileSys;

// "1 hours 2 minutes 3 seconds elapsed": every part that is not 0, then the word; empty for 0.
QString CarvingClockText(uint64_t seconds, const QString &word);

// The hit record of a recognised file starting at `start` (a cluster, or a sector in the sector scan).
CarvedHit MakeCarvedHit(const char (&typeName)[16], uint64_t start, const DosDir &out);

// The signature match of the carvers: the first enabled signature of theApp.g_pActiveHeaders whose
// bytes stand at its offset in `data` and whose size is accepted: a user type (FormatId from
// kFirstUserFormatId) by `sizeUserType`, a built-in one by its recogniser on `recogniser` (with
// `drive` and `sector`). Without `signatureOut` it only tests for a signature, no recogniser runs.
// Sets GlobalApp::g_strFileTitle to "" first, as the recognisers fill it. A file it accepts is
// offered to the scan's fingerprint of its medium (ScannedSource), from the bytes at `data`.
bool MatchCarvingSignature(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                           DosDir *out, RawFileSys *recogniser, uint8_t drive, uint64_t sector,
                           uint8_t *exactSize, const std::function<bool(const HeaderEntry &)> &sizeUserType);

// The size of a user-defined type (no recogniser) that grows up to `wanted` bytes and ends early
// where another enabled signature begins. Over clusters: from `cluster` on, one `clusterBytes` per
// free cluster that `nextFree` gives after the current one (0: none left) and whose first sector
// `readFirstSector` reads. Over sectors: from `sector` on, the following sectors of `drive` before
// `end`. Both count the first cluster or sector whatever the wanted size.
uint64_t GrowUserTypeOverClusters(uint64_t cluster, uint64_t clusterBytes, uint64_t wanted,
                                  const std::function<uint64_t(uint64_t)> &nextFree,
                                  const std::function<bool(uint64_t, uint8_t *)> &readFirstSector);
uint64_t GrowUserTypeOverSectors(uint8_t drive, uint64_t sector, uint64_t end, uint64_t wanted);

// The type folder a new file of `typeName` goes into, its count taken: a folder of that name with
// fewer than `cap` files (its first one uncounted), else the name with 1, 2 ... appended.
// Null when a new folder is needed; `folderName` then holds its name.
CarvedTypeFolder *TakeCarvedTypeFolder(std::vector<CarvedTypeFolder> &folders, const char *typeName,
                                       QByteArray &folderName, uint16_t cap = kCarvedTypeFolderCap);

// The name of a carved file: the recogniser's name, else the title it found, else the decimal
// first cluster or sector; then "." and the type name.
QString CarvedFileName(const CarvedHit &hit, const char16_t *name);

// Copies `text` into a NUL-terminated UTF-16 buffer of `units` units, cut to fit.
void CopyNameUnits(char16_t *out, size_t units, const QString &text);

// Where a carver hands its files over: the scanner that emits the progress of each insertion, its
// type folders, its entry-id counter, its file-system code and the id of its root entry (the
// parent of "Raw Files").
struct CarvingTarget
{
    FileSysScanner &scanner;
    std::vector<CarvedTypeFolder> &folders;
    uint64_t &nextEntryId;
    ScanResultsSink::FsCode fsCode;
    uint64_t rootId;
    uint16_t typeFolderCap = kCarvedTypeFolderCap; // files a type folder takes after its first
};

// Hands one carved file to the results, below its type folder under "Raw Files"; the root entry,
// "Raw Files" and the type folder come first when they are missing.
void AddCarvedFileTo(const CarvingTarget &target, const CarvedHit &hit, const char16_t *name);

// The sector scan of a volume without a usable boot sector: every sector of [start, end) of
// `drive`, read 2048 sectors at a time (the last read stops at `end`; a read that fails is not
// matched). `carveAt` looks at one sector (its number and the data from it to the batch's end) and
// returns how many sectors a file found there, sized exactly, covers (0: none; they are passed
// over). The found counters start at 0 unless `keepCounters` is set (the NTFS scan keeps them).
void ScanSectorsForSignatures(FileSysScanner &scanner, uint8_t drive, uint64_t start, uint64_t end,
                              const std::function<uint64_t(uint64_t, const uint8_t *, size_t)> &carveAt,
                              bool keepCounters = false);
