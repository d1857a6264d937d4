/*
 * Adapts the exFAT scanner to the cluster save interface by forwarding each query to the scanner's
 * fields and methods. The sector size is always the scanner's constant and the kind always exFAT.
 * After a scan without a boot sector, clusters are single device sectors and cluster numbers are
 * not shifted by the volume's start.
 */
#include "recovery/ExFatSaveSource.h"

#include "recovery/CopyEngine.h"
#include "scanners/exfat/CexFAT.h"

#include <algorithm>

bool ExFatSaveSource::NoBoot() const
{
    return m_scanner->m_bNoBoot != 0;
}

uint32_t ExFatSaveSource::SectorsPerCluster() const
{
    // Without a boot sector every cluster is one sector.
    return m_scanner->m_bNoBoot ? 1 : m_scanner->m_nSectorsPerCluster;
}

uint32_t ExFatSaveSource::SectorBytes() const
{
    return CexFAT::kSectorSize;
}

uint8_t ExFatSaveSource::FatState() const
{
    return m_scanner->m_nFatState;
}

uint8_t ExFatSaveSource::FatKind() const
{
    return FatKindCode::ExFat;
}

ClusterRunList ExFatSaveSource::ClusterRuns(uint64_t first, uint64_t size, bool contiguous)
{
    return m_scanner->GetClusterRuns(first, size, contiguous ? 1 : 0);
}

CarvedLayout ExFatSaveSource::CarvedFileLayout(const DosDir &entry) const
{
    return m_scanner->CarvedFileLayout(entry);
}

ClusterRunList ExFatSaveSource::CarvedFileRuns(uint64_t first, uint64_t size)
{
    // The carved run length uses the scanner's own sectors per cluster, not SectorsPerCluster(),
    // which returns 1 after a scan with no boot sector.
    return m_scanner->CarvedFileRuns(
        first, ClustersForSize(size, uint64_t(m_scanner->m_nSectorsPerCluster) * CexFAT::kSectorSize));
}

uint64_t ExFatSaveSource::ClusterSector(uint64_t cluster) const
{
    const uint64_t sector = m_scanner->ClusterToSector(cluster);
    // Device sectors after a boot-less scan and the UINT64_MAX no-sector value are passed on
    // unchanged; other sectors are placed after the volume's start sector.
    if (m_scanner->m_bNoBoot || sector == UINT64_MAX)
        return sector;
    return SectorAfter(m_scanner->m_nStartSector, sector);
}

bool ExFatSaveSource::ReadSectors(uint64_t deviceSector, void *buffer, uint32_t sectors)
{
    return ReadDriveSectors(m_scanner->m_nDrive, deviceSector, buffer, sectors, CexFAT::kSectorSize);
}

uint32_t ExFatSaveSource::ReadDelivered(uint64_t deviceSector, void *buffer, uint32_t sectors)
{
    return ReadDriveSectorsDelivered(m_scanner->m_nDrive, deviceSector, buffer, sectors, CexFAT::kSectorSize);
}

std::function<bool(uint64_t, int &, uint64_t &)> ExFatSaveSource::DirectMapping()
{
    return DirectFileMapping(m_scanner->m_nDrive);
}

uint64_t ExFatSaveSource::SectorEnd() const
{
    // The lower of the device's end and the scanner's data end, so reads past either are ruled
    // out.
    return std::min(DriveSectorEnd(m_scanner->m_nDrive), m_scanner->DataEndSector());
}
