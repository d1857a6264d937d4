#pragma once

// The records of carving that the FAT and exFAT scanners share with their carvers.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// UTF-16 units of a found name: 260 and a NUL.
inline constexpr size_t kFoundNameUnits = 261;

// Files a type folder below "Raw Files" takes after its first.
inline constexpr uint16_t kCarvedTypeFolderCap = 2500;

// One file found by carving, as the matching loop hands it to AddCarvedFile.
struct CarvedHit
{
    char typeName[16] = {};
    uint64_t start = 0; // first cluster (carving) or sector (sector scan)
    uint64_t size = 0;
    uint64_t embedded1Offset = 0;
    uint64_t embedded2Offset = 0;
    uint32_t embedded1Length = 0;
    uint32_t embedded2Length = 0;
    QByteArray dateText; // at most 32 bytes including the NUL; empty for none
};

// A per-type folder below "Raw Files".
struct CarvedTypeFolder
{
    char name[16] = {};
    uint64_t parentId = 0;
    uint64_t id = 0;
    uint16_t fileCount = 0;
};

// The type name a signature's extension text gives a found file: "JPEG, JPG" -> "JPEG" and the
// like for the five paired texts; others unchanged (at most 15 characters).
QByteArray CarvedTypeName(const char *extension, size_t fieldSize);
