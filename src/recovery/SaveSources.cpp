#include "recovery/SaveSources.h"

#include "media/SectorAccess.h"
#include "recovery/CopyEngine.h"
#include "scanners/fat/CDosPartition.h"

bool FatSaveSource::NoBoot() const
{
    return m_scanner->m_bNoBoot != 0;
}

uint32_t FatSaveSource::SectorsPerCluster() const
{
    return m_scanner->m_nSectorsPerCluster;
}

uint32_t FatSaveSource::SectorBytes() const
{
    return CDosPartition::kSectorSize;
}

uint8_t FatSaveSource::FatState() const
{
    return m_scanner->m_nFatState;
}

uint8_t FatSaveSource::FatKind() const
{
    return m_scanner->m_nFatKind;
}

std::vector<uint64_t> FatSaveSource::ClusterList(uint64_t first, uint64_t size, bool contiguous)
{
    return contiguous ? m_scanner->GetClusterList(first, size, 1) : m_scanner->GetFatChain(first);
}

uint64_t FatSaveSource::ClusterSector(uint64_t cluster) const
{
    if (m_scanner->m_bNoBoot)
        return cluster;
    return m_scanner->m_nStartSector + m_scanner->ClusterToSector(cluster);
}

std::function<bool(uint64_t, int &, uint64_t &)> FatSaveSource::DirectMapping()
{
    return DirectFileMapping(m_scanner->m_nDrive);
}

uint64_t FatSaveSource::SectorEnd() const
{
    return DriveSectorEnd(m_scanner->m_nDrive);
}

bool FatSaveSource::ReadSectors(uint64_t deviceSector, void *buffer, uint32_t sectors)
{
    return ReadDriveSectors(m_scanner->m_nDrive, deviceSector, buffer, sectors, CDosPartition::kSectorSize);
}

uint32_t FatSaveSource::ReadDelivered(uint64_t deviceSector, void *buffer, uint32_t sectors)
{
    return ReadDriveSectorsDelivered(m_scanner->m_nDrive, deviceSector, buffer, sectors,
                                     CDosPartition::kSectorSize);
}

bool ReadDriveSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t sectors, uint32_t sectorBytes)
{
    const uint64_t bytes = uint64_t(sectors) * sectorBytes;
    if (bytes == 0 || bytes > UINT32_MAX)
        return false;
    return ReadWriteSectors(drive, sector, buffer, uint32_t(bytes));
}

uint32_t ReadDriveSectorsDelivered(uint8_t drive, uint64_t sector, void *buffer, uint32_t sectors,
                                   uint32_t sectorBytes)
{
    const uint64_t bytes = uint64_t(sectors) * sectorBytes;
    if (bytes == 0 || bytes > UINT32_MAX)
        return 0;
    return DeliveredSectors(ReadSectorsDelivered(drive, sector, buffer, uint32_t(bytes)), sectorBytes);
}
