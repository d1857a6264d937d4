#pragma once

#include "media/VolumeCodes.h"

#include <QString>

#include <cstdint>

// The sector region of the settings dialog, without widgets. The page shows the source range in
// units of 8 sectors: unit u of the start box stands for sector u x 8 plus the remainder of the
// source's start, unit u of the end box for u x 8 plus the remainder of the source's end, so the
// page's bounds give back the source range exactly. Units are 64-bit: a source of more than 2^31
// units (8 TiB of 512-byte sectors) is shown and chosen without losing its high bits.

struct RegionUnits
{
    int64_t start8 = 0;    // lower bound of both boxes and the slider
    int64_t end8 = 0;      // upper bound
    uint64_t startRem = 0; // added back to a chosen start
    uint64_t endRem = 0;   // added back to a chosen end
};

RegionUnits UnitsOfRange(uint64_t scanStart, uint64_t scanEnd);

// The sector of a start or end unit.
uint64_t StartSectorOfUnit(const RegionUnits &units, int64_t unit);
uint64_t EndSectorOfUnit(const RegionUnits &units, int64_t unit);

// A box's text as a unit: digits only, no sign, no blanks, and a value that fits; anything else fails.
bool ParseUnitText(const QString &text, int64_t *value);

enum class RegionVerdict
{
    Accepted,
    InvalidRange,     // "Invalid range selected."
    StartOnFileSystem // the start of a FAT, exFAT or NTFS volume was moved
};

// Checks the two box texts (already trimmed) against the bounds, in the order the page reports them:
// a text that is no unit, a start not below the end, a value outside the bounds; then, on a FAT,
// exFAT or NTFS volume (the volume record's FsFamilyCode), a start moved up from the volume's first
// unit.
RegionVerdict CheckRegionTexts(const QString &start, const QString &end, const RegionUnits &units,
                               uint8_t fileSystemKind);
