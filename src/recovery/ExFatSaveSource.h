#pragma once

#include "recovery/SaveSources.h"

class CexFAT;

// The exFAT scanner's clusters for the exFAT saver: the chains of its copied allocation table,
// runs of clusters for files kept in one piece (no FAT chain), deleted and carved files, and
// device sectors in place of clusters after a scan that found no boot sector.
class ExFatSaveSource : public ClusterSaveSource
{
public:
    explicit ExFatSaveSource(CexFAT *scanner)
        : m_scanner(scanner)
    {
    }
    bool NoBoot() const override;
    uint32_t SectorsPerCluster() const override;
    uint32_t SectorBytes() const override;
    uint8_t FatState() const override;
    uint8_t FatKind() const override;
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) override;
    CarvedLayout CarvedFileLayout(const DosDir &entry) const override;
    ClusterRunList CarvedFileRuns(uint64_t first, uint64_t size) override;
    uint64_t ClusterSector(uint64_t cluster) const override;
    bool ReadSectors(uint64_t deviceSector, void *buffer, uint32_t sectors) override;
    uint32_t ReadDelivered(uint64_t deviceSector, void *buffer, uint32_t sectors) override;
    std::function<bool(uint64_t, int &, uint64_t &)> DirectMapping() override;
    uint64_t SectorEnd() const override;

private:
    CexFAT *m_scanner;
};
