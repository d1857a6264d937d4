#include "recovery/CameraPhotoProbe.h"

#include "media/DosDir.h"
#include "media/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "media/SectorAccess.h"
#include "recovery/CopyEngine.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"

#include <vector>

bool ProbeCameraPhotoPreviews(DosDir &entry, ScanResultsSink::FsCode fileSystem, uint8_t drive)
{
    uint64_t sector = 0;
    uint64_t end = UINT64_MAX; // the volume's end: past it nothing is the file's
    switch (fileSystem) {
    case ScanResultsSink::FsFat: {
        if (!theApp.g_pDosPartition)
            return false;
        // A first cluster outside the data area names no sector of the volume (after the sector scan
        // a "cluster" is a device sector already).
        const CDosPartition &fat = *theApp.g_pDosPartition;
        if (!fat.IsDataCluster(entry.nStart))
            return false;
        sector = fat.m_bNoBoot ? entry.nStart : fat.ClusterToSector(entry.nStart) + fat.m_nStartSector;
        end = fat.DataEndSector();
        break;
    }
    case ScanResultsSink::FsExFat: {
        if (!theApp.g_pExFat)
            return false;
        const CexFAT &exfat = *theApp.g_pExFat;
        if (!exfat.IsDataCluster(entry.nStart))
            return false;
        sector = exfat.m_bNoBoot ? entry.nStart : exfat.ClusterToSector(entry.nStart) + exfat.m_nStartSector;
        end = exfat.DataEndSector();
        break;
    }
    case ScanResultsSink::FsNtfs: {
        // The data's first cluster comes from the first run of the file's record; a record that
        // cannot be read, or data kept inside the record, gives no probe.
        NTFileSys *ntfs = theApp.g_pNtfs;
        if (!ntfs)
            return false;
        uint8_t record[1024] = {};
        ntfs::MftRecordDescriptor descriptor;
        if (!ntfs->ReadRecord(uint32_t(entry.nId), record) || !ntfs->ParseMftRecord(record, descriptor) ||
            descriptor.kind != ntfs::KindDataRuns)
            return false;
        const uint32_t cluster = ntfs->GetFirstRunCluster(record, descriptor.offset);
        if (cluster == 0 || !ntfs->IsVolumeCluster(cluster))
            return false;
        sector = ntfs->ClusterToSector(cluster) + ntfs->m_nStartSector;
        end = SectorAfter(ntfs->m_nStartSector, ntfs->VolumeSectors());
        break;
    }
    default:
        break;
    }
    if (sector >= end)
        return false;
    // The recognisers read on from the first sector; what lies past the volume belongs to another.
    RawFileSys matcher;
    matcher.LimitReads(end > UINT64_MAX / 512 ? UINT64_MAX : end * 512);
    std::vector<uint8_t> buffer(512, 0);
    matcher.ReadSectors(drive, sector, buffer.data(), 512);
    DosDir result{};
    uint8_t exactSize = 0;
    if (!matcher.IdentifyHeader(buffer.data(), &result, drive, sector, &exactSize, 1))
        return false;
    entry.nEmbedded1Offset = result.nEmbedded1Offset;
    entry.nEmbedded2Offset = result.nEmbedded2Offset;
    entry.dwEmbedded1Length = result.dwEmbedded1Length;
    entry.dwEmbedded2Length = result.dwEmbedded2Length;
    return true;
}
