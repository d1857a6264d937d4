#pragma once

// What the FAT, exFAT and NTFS carvers share: matching the enabled signatures at a candidate
// position, the hit record of a recognised file, and filing found files into one folder per type
// below "Raw Files".

#include "scanners/CDosPartition.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class RawFileSys;
struct DosDir;
struct HeaderEntry;

// How a file system's carving files its finds.
struct CarvingPlan
{
    int fsCode = 1;              // ScanResultsSink code of every insertion
    uint64_t rootId = 1;         // parent of "Raw Files"
    uint16_t typeFolderCap = 0;  // files a type folder takes after its first
};

// The scanner signals the filing reports through.
struct CarvingSignals
{
    std::function<void()> statusMsg;
    std::function<void(const QString &)> processInfo;
    std::function<void()> stepProgress;
};

// The hit record of a recognised file starting at `start` (a cluster, or a sector in a sector scan).
CarvedHit MakeCarvedHit(const char (&typeName)[16], uint64_t start, const DosDir &out);

// "1 hours 2 minutes 3 seconds elapsed": every part that is not 0, then the word; empty for 0.
QString ScanClockText(uint64_t seconds, const QString &word);

// Sizes a user-defined type (no recogniser) found at the candidate position.
using UserTypeSizer = std::function<bool(const HeaderEntry &, DosDir *)>;

// The first enabled signature of theApp.g_pActiveHeaders that matches `data` and whose recogniser
// (or `sizeUserType`) accepts the file. With no `signatureOut` it is a pure test: true at the first
// signature that matches, nothing called.
bool MatchCarvedSignatureAt(const uint8_t *data, size_t size, char *typeName, HeaderEntry *signatureOut,
                            DosDir *out, uint64_t sector, uint8_t *exactSize, RawFileSys *recogniser,
                            uint8_t drive, const UserTypeSizer &sizeUserType);

// Hands a carved file to the results in the folder of its type, making "Raw Files" and the type
// folder first when needed. A full folder continues as the type name followed by 1, 2 and so on.
void AddCarvedFileTo(const CarvedHit &hit, const char16_t *name, const CarvingPlan &plan,
                     std::vector<CarvedTypeFolder> &folders, uint64_t &nextId, const CarvingSignals &report);
