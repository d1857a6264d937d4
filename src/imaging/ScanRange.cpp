/*
 * Sets the scan range and the chosen region in the global app state to one whole source: the
 * selected drive's disk or volume detail, or the sector count in an image file's trailer. Each
 * setter changes nothing when its detail is missing, image mode is off or the file cannot be used,
 * so the earlier range stays in place.
 */
#include "imaging/ScanRange.h"

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/DriveList.h"
#include "media/GlobalApp.h"
#include "media/ImageTrailer.h"

#include <QFile>

namespace {

// Both pairs get the same bounds, so picking a source discards any region chosen for the one
// before.
void setRanges(uint64_t start, uint64_t end)
{
    theApp.g_nScanStart = start;
    theApp.g_nRegionStart = start;
    theApp.g_nScanEnd = end;
    theApp.g_nRegionEnd = end;
}

} // namespace

void SetScanRangeFromDisk()
{
    if (const DiskDetail *disk = DiskDetailOf(g_pSelectedDrive))
        setRanges(0, disk->TotalSectors);
}

void SetScanRangeFromVolume()
{
    if (const VolumeDetail *volume = VolumeDetailOf(g_pSelectedDrive))
        setRanges(volume->StartSector, volume->EndSector);
}

void SetScanRangeFromVolumeEnd()
{
    if (const VolumeDetail *volume = VolumeDetailOf(g_pSelectedDrive))
        setRanges(0, volume->EndSector);
}

void SetScanRangeFromImage()
{
    if (!theApp.g_bImageMode)
        return;
    QFile file(theApp.g_strImagePath);
    if (!file.open(QIODevice::ReadOnly) || !theApp.g_strImagePath.endsWith(QLatin1String(".img")))
        return;
    const qint64 size = file.size();
    QByteArray trailer(kImageTrailerSize, 0);
    // A file shorter than the trailer or a failed seek leaves the zero-filled buffer, and a short
    // read is padded with zeros, so the parser always gets kImageTrailerSize bytes.
    if (size >= kImageTrailerSize && file.seek(size - kImageTrailerSize))
        trailer = file.read(kImageTrailerSize).leftJustified(kImageTrailerSize, '\0');
    setRanges(0, ParseImageTrailer(ByteReader(trailer)).sectorCount);
}

void SetScanRangeFromImage(uint32_t sectorCount)
{
    if (theApp.g_bImageMode)
        setRanges(0, sectorCount);
}
