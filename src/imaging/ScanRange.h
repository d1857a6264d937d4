#pragma once

#include <cstdint>

// Setting the source range (g_nScanStart, g_nScanEnd) and the chosen region (g_nRegionStart,
// g_nRegionEnd) to the whole of the selected source g_pSelectedDrive. None returns anything; the
// caller has just selected an entry of a matching kind.

// A physical disk (kinds 0, 4): 0 .. the disk's total sectors.
void SetScanRangeFromDisk();
// A volume (kinds 1, 9): its first sector .. its end sector.
void SetScanRangeFromVolume();
// A disk image in image mode: 0 .. the trailer's sector count. Changes nothing when image mode is
// off, the file does not open, or its name does not end in ".img". It reads the file: never on the
// window's thread.
void SetScanRangeFromImage();
// The same for an image whose trailer was read already and gave `sectorCount`.
void SetScanRangeFromImage(uint32_t sectorCount);
// An optical drive (kind 5): 0 .. the end sector of its volume record.
void SetScanRangeFromVolumeEnd();
