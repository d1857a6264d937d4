/*
 * Converts a sector range to the 8-sector units the region page shows and back, and checks the box
 * texts. E.g. sectors 1003 to 5000 give start8 125 remainder 3 and end8 625 remainder 0; unit 125
 * maps back to 1003 and unit 625 to 5000.
 */
#include "settings/RegionChoice.h"

RegionUnits UnitsOfRange(uint64_t scanStart, uint64_t scanEnd)
{
    RegionUnits u;
    u.start8 = static_cast<int64_t>(scanStart / 8);
    u.end8 = static_cast<int64_t>(scanEnd / 8);
    u.startRem = scanStart % 8;
    u.endRem = scanEnd % 8;
    return u;
}

uint64_t StartSectorOfUnit(const RegionUnits &units, int64_t unit)
{
    return static_cast<uint64_t>(unit) * 8 + units.startRem;
}

uint64_t EndSectorOfUnit(const RegionUnits &units, int64_t unit)
{
    return static_cast<uint64_t>(unit) * 8 + units.endRem;
}

bool ParseUnitText(const QString &text, int64_t *value)
{
    if (text.isEmpty())
        return false;
    // Any character outside '0' to '9' fails, so "+5", " 5" and "-1" are rejected before
    // toLongLong.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok)
        return false; // more digits than a 64-bit number holds
    *value = v;
    return true;
}

RegionVerdict CheckRegionTexts(const QString &start, const QString &end, const RegionUnits &units,
                               uint8_t fileSystemKind)
{
    int64_t s = 0, e = 0;
    if (!ParseUnitText(start, &s) || !ParseUnitText(end, &e))
        return RegionVerdict::InvalidRange;
    // With start8 125 and end8 625, texts 125 and 625 pass; 124, or a start equal to the end, give
    // InvalidRange.
    if (s >= e || s < units.start8 || e > units.end8)
        return RegionVerdict::InvalidRange;
    const bool volume = fileSystemKind == FsFamilyCode::Fat || fileSystemKind == FsFamilyCode::ExFat ||
                        fileSystemKind == FsFamilyCode::Ntfs;
    // On these volumes the start must stay at start8; any other kind accepts a raised start.
    if (volume && s > units.start8)
        return RegionVerdict::StartOnFileSystem;
    return RegionVerdict::Accepted;
}
