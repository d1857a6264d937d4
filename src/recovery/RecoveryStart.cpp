/*
 * Works out, for a recovery about to start, how many entries are marked and how many bytes they
 * need, and whether a chosen destination folder may take them. CountMarkedEntries walks the shared
 * entry table under the results lock and clips each size to what SourceBytesOf reports for the
 * source. CheckRecoveryDestination compares the destination with the storage item SourceItemOf
 * finds for the source, then checks its free space. The remaining functions return translated
 * texts, in the ScanResults context, for the refusals and the end-of-saving report.
 */
#include "recovery/RecoveryStart.h"

#include "media/DosDir.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MarkState.h"
#include "platform/DeviceTable.h"
#include "platform/SameStorage.h"
#include "platform/SaveFiles.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>

uint64_t SourceBytesOf(const DriveEntry *source)
{
    // Multiplies without wrapping: a product past 64 bits becomes UINT64_MAX, not a small wrapped
    // size that would clip every entry.
    const auto product = [](uint64_t sectors, uint64_t unit) {
        return unit != 0 && sectors > UINT64_MAX / unit ? UINT64_MAX : sectors * unit;
    };
    // A volume's byte count wins over its sector count, which is taken as 512-byte sectors. A
    // disk's sectors use its own sector size, so 1000 sectors with a reported size of 0 give 1000
    // × 512 = 512000.
    if (const VolumeDetail *v = VolumeDetailOf(source)) {
        if (v->TotalBytes != 0)
            return v->TotalBytes;
        if (v->TotalSectors != 0)
            return product(v->TotalSectors, 512);
    }
    if (const DiskDetail *d = DiskDetailOf(source)) {
        if (d->TotalSectors != 0)
            return product(d->TotalSectors, d->BytesPerSector ? d->BytesPerSector : 512);
    }
    return UINT64_MAX;
}

MarkedTotals CountMarkedEntries(const DriveEntry *source)
{
    const uint64_t largest = SourceBytesOf(source);
    MarkedTotals totals;
    const int mode = theApp.g_nListMode;
    // The lock is held for the whole walk over the shared entry table. Empty slots, and slots
    // without an entry, are skipped.
    QMutexLocker locker(&theApp.g_ResultsLock);
    for (const DosDirRef *ref : std::as_const(theApp.g_EntryById)) {
        if (!ref || !ref->pEntry)
            continue;
        const DosDir &e = *ref->pEntry;
        if (mode == ListMode::FilteredList && !e.bInFilteredList)
            continue;
        if (!IsMarkedOrPartly(MarkOf(e, mode)))
            continue;
        if (totals.count < INT32_MAX)
            ++totals.count;
        // Clipping keeps one entry with an impossible size from swamping the total. The sum then
        // stops at UINT64_MAX, as the count stops at INT32_MAX.
        const uint64_t size = std::min(e.nSize, largest);
        totals.bytes = size > UINT64_MAX - totals.bytes ? UINT64_MAX : totals.bytes + size;
    }
    return totals;
}

QString SourceItemOf(const DriveEntry *source)
{
    if (!source)
        return {};
    QString path;
    switch (source->Kind) {
    case Volume:
        if (const VolumeDetail *v = VolumeDetailOf(source)) {
            if (const auto slot = DeviceTable::instance().slot(v->IoDrive))
                path = slot->path;
        }
        break;
    case FixedDisk:
    case RemovableDisk:
        if (const DiskDetail *d = DiskDetailOf(source)) {
            if (const auto slot = DeviceTable::instance().slot(d->DriveNumber))
                path = slot->path;
        }
        break;
    case FixedDiskImage:
    case VolumeImage:
    case OpticalImage:
    case ImageVolume:
    case RemovableDiskImage:
        path = FieldText(source->Path);
        break;
    default:
        break;
    }
    // Kinds with no device or image path, and device numbers with no slot in the table, give an
    // empty string rather than a storage item.
    return path.isEmpty() ? QString() : SourceStorageItem(path);
}

DestinationCheck CheckRecoveryDestination(const QString &destination, const DriveEntry *source,
                                          uint64_t bytesNeeded, const DriveRoots &roots)
{
    // Same storage is tested first, so it is reported even when space is also short. A bytesNeeded
    // of 0 skips the free-space test.
    if (DestinationOnSource(destination, SourceItemOf(source), roots))
        return DestinationCheck::SameStorage;
    if (bytesNeeded > 0 && FreeBytesAt(destination) < bytesNeeded)
        return DestinationCheck::NotEnoughSpace;
    return DestinationCheck::Ok;
}

QString SameStorageText()
{
    return QCoreApplication::translate(
        "ScanResults", "Source and destination volume are same. Please select another location as destination.");
}

QString NotEnoughSpaceText()
{
    return QCoreApplication::translate("ScanResults", "Not Enough Space Available");
}

QString UnsavedHeading()
{
    return QCoreApplication::translate("ScanResults", "Some files could not be saved.");
}

QString PartlyReadHeading()
{
    return QCoreApplication::translate("ScanResults", "Some files were saved with unreadable parts.");
}

QString UnfollowedHeading()
{
    return QCoreApplication::translate("ScanResults", "Some files may not have been saved whole.");
}

QString CutShortHeading()
{
    return QCoreApplication::translate("ScanResults", "Some files were saved cut short.");
}
