#include "recovery/NtfsScannerSaveSource.h"

#include "media/DosDir.h"
#include "recovery/CopyEngine.h"
#include "scanners/ntfs/NTFileSys.h"

#include <algorithm>
#include <bit>

using namespace ntfs;

// The run tables are handed over as their bytes: their fields are little-endian u32s and u8s.
static_assert(std::endian::native == std::endian::little);

bool NtfsScannerSaveSource::NoBoot() const
{
    return m_scanner->m_bNoBoot != 0;
}

uint32_t NtfsScannerSaveSource::SectorsPerCluster() const
{
    return m_scanner->m_bNoBoot ? 1 : m_scanner->m_nSectorsPerCluster;
}

uint32_t NtfsScannerSaveSource::SectorBytes() const
{
    return NTFileSys::kSectorSize;
}

bool NtfsScannerSaveSource::GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset)
{
    list.clear();
    residentOffset = 0;
    uint32_t tableBytes = 0;
    uint64_t clusters = 0;
    std::vector<MftRun> plain;
    std::vector<ntfs::CompressedRun> compressed;
    if (!m_scanner->GetDataRuns(entry, tableBytes, clusters, nullptr, plain, compressed)) {
        // Resident data: the offset of its attribute in the record (0 when the record was unusable).
        residentOffset = tableBytes;
        return false;
    }
    // Both tables are kept byte for byte in the layouts the saver reads.
    if (entry.bAllocFlag == 1)
        list = QByteArray(reinterpret_cast<const char *>(compressed.data()),
                          qsizetype(compressed.size() * sizeof(ntfs::CompressedRun)));
    else
        list = QByteArray(reinterpret_cast<const char *>(plain.data()),
                          qsizetype(plain.size() * sizeof(MftRun)));
    return true;
}

bool NtfsScannerSaveSource::ReadSectors(uint64_t volumeSector, void *buffer, uint32_t sectors)
{
    if (m_scanner->m_bNoBoot)
        return ReadDriveSectors(m_scanner->m_nDrive, volumeSector, buffer, sectors, NTFileSys::kSectorSize);
    const uint64_t bytes = uint64_t(sectors) * NTFileSys::kSectorSize;
    if (bytes == 0 || bytes > UINT32_MAX)
        return false;
    return m_scanner->ReadSectors(volumeSector, buffer, uint32_t(bytes));
}

uint32_t NtfsScannerSaveSource::ReadDelivered(uint64_t volumeSector, void *buffer, uint32_t sectors)
{
    // The scanner reads from its volume's start sector unless no boot sector was usable.
    const uint64_t start = m_scanner->m_bNoBoot ? 0 : m_scanner->m_nStartSector;
    return ReadDriveSectorsDelivered(m_scanner->m_nDrive, start + volumeSector, buffer, sectors,
                                     NTFileSys::kSectorSize);
}

uint64_t NtfsScannerSaveSource::ClusterToSector(uint64_t cluster) const
{
    return m_scanner->ClusterToSector(cluster);
}

bool NtfsScannerSaveSource::ReadMftRecord(const DosDir &entry, QByteArray &record)
{
    record = QByteArray(NTFileSys::kRecordSize, '\0');
    // Fixed up: values that cross a sector end are whole only after the fix-up.
    if (m_scanner->ReadEntryRecord(entry, reinterpret_cast<uint8_t *>(record.data())) !=
        RecordRefusal::None) {
        record.clear();
        return false;
    }
    return true;
}

uint64_t NtfsScannerSaveSource::FirstDataSector(const DosDir &entry)
{
    QByteArray record;
    uint32_t cluster = 0;
    if (ReadMftRecord(entry, record)) {
        auto *bytes = reinterpret_cast<uint8_t *>(record.data());
        // The record is parsed here rather than by the scanner, whose state a running scan uses.
        MftRecordDescriptor d;
        bool attributeList = false;
        if (FixAndParseRecord(bytes, NTFileSys::kRecordSize, RecordParse::ByFlags, d, attributeList) ==
                RecordRefusal::None &&
            d.kind == KindDataRuns)
            cluster = FirstRunCluster(bytes, NTFileSys::kRecordSize, d.offset);
    }
    return SectorAfter(m_scanner->m_nStartSector, m_scanner->ClusterToSector(cluster));
}

uint64_t NtfsScannerSaveSource::StartSector() const
{
    return m_scanner->m_nStartSector;
}

uint64_t NtfsScannerSaveSource::SectorEnd() const
{
    // Volume sectors are counted from the volume's start unless no boot sector was usable; nothing
    // past the volume's end is its files', wherever a run or a start cluster points.
    const uint64_t end = DriveSectorEnd(m_scanner->m_nDrive);
    const uint64_t start = m_scanner->m_bNoBoot ? 0 : m_scanner->m_nStartSector;
    const uint64_t volume = m_scanner->m_bNoBoot
                                ? SectorAfter(m_scanner->m_nStartSector, m_scanner->m_nVolumeSectors)
                                : m_scanner->VolumeSectors();
    if (end == UINT64_MAX)
        return volume;
    return std::min(end > start ? end - start : 0, volume);
}
