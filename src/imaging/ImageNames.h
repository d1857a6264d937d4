#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

struct DriveEntry;

// The clock and the locale the imaging's names and dates are made with (the suggested file name,
// the trailer's date). Tests fix both.
extern std::function<QDateTime()> g_imagingClock;
extern std::function<QLocale()> g_imagingLocale;

// Longest image path the imaging page accepts (the image lists keep paths in fields of this size).
constexpr int kMaxImagePathLength = 128;

// The suggested file name of an image of `source`: its display name (a volume's without "\" and
// followed by its file system and size text), " ,", then the time and the short date, e.g.
// "Data (E-) NTFS, 931.51 GB ,14-05-09 Tue Jun 23 2015". ":" and "/" become "-", so the name stays
// one name inside the folder it is offered in; so do the other characters FAT, exFAT and NTFS
// refuse (`\"*<>?|` and control characters).
QString SuggestedImageName(const DriveEntry &source, const QDateTime &when, const QLocale &locale);

// The path with ".img" appended unless it already ends in ".img" (as every image reader wants it).
QString WithImageExtension(const QString &path);

// Largest number of sectors of `sectorSize` bytes one image can describe (its count is a 32-bit
// number of 512-byte units).
uint64_t MaxImageSectors(uint32_t sectorSize);
