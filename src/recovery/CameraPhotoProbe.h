#pragma once

// The look a scan's results take at a deleted camera photo found by a file-system scan: the first
// sector of its data, matched as the raw scan matches a header, gives the places of the preview
// pictures embedded in it, which the saver then writes beside the photo.

#include "media/ScanResultsSink.h"

#include <cstdint>

struct DosDir;

// Reads the first data sector of `entry` from `drive`, through the scanner of its file system
// (theApp.g_pDosPartition, g_pExFat or g_pNtfs: a FAT or exFAT cluster, the first run of an NTFS
// record; sector 0 for any other code) and, when the sector starts a known file, copies the
// embedded previews' offsets and lengths into `entry`. False when nothing was found: no scanner,
// an NTFS record that cannot be read or keeps its data inside, or an unknown header.
bool ProbeCameraPhotoPreviews(DosDir &entry, ScanResultsSink::FsCode fileSystem, uint8_t drive);
