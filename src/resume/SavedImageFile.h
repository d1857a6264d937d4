#pragma once

#include <QString>

#include <cstdint>

// The disk images the saved-scans page lists: which files are images this program made, and the
// sectors an image holds.

// Only a regular file is opened: a FIFO or a device named in the settings would block or read a disk.
bool IsRegularFile(const QString &path);

// The disk-image test of the lists: a regular file named "*.img" whose trailer carries the
// signature; `kind` gets the trailer's image kind.
bool IsProgramImage(const QString &path, uint8_t &kind);

// The sectors an image holds before its record and trailer, as the drive list counts them.
uint64_t ImageDataSectors(const QString &path);
