#pragma once

#include "recovery/SaveSources.h"

class NTFileSys;

// The NTFS scanner's data for the NTFS saver: the $DATA run list of a found file packed as the
// saver reads it, the file's MFT record (fixed up) for resident values and for the first data
// cluster of deleted files, and sectors of the volume. After a scan that found no NTFS structure
// the entries carry device sectors, which are read as they are.
class NtfsScannerSaveSource : public NtfsSaveSource
{
public:
    explicit NtfsScannerSaveSource(NTFileSys *scanner)
        : m_scanner(scanner)
    {
    }
    bool NoBoot() const override;
    uint32_t SectorsPerCluster() const override;
    uint32_t SectorBytes() const override;
    bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset) override;
    bool ReadSectors(uint64_t volumeSector, void *buffer, uint32_t sectors) override;
    uint32_t ReadDelivered(uint64_t volumeSector, void *buffer, uint32_t sectors) override;
    uint64_t ClusterToSector(uint64_t cluster) const override;
    bool ReadMftRecord(const DosDir &entry, QByteArray &record) override;
    uint64_t FirstDataSector(const DosDir &entry) override;
    uint64_t StartSector() const override;
    uint64_t SectorEnd() const override;

private:
    NTFileSys *m_scanner;
};
