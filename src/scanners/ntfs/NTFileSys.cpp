// NTFileSys: the scanner object, the volume geometry, the MFT run table and record placement.

#include "scanners/ntfs/NTFileSys.h"

#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/RawFileSys.h"
#include "media/SectorAccess.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace ntfs;

NTFileSys::NTFileSys()
{
    // The state object frees scanners it is given through this (it lives in a lower library).
    theApp.m_deleteNtfs = [](NTFileSys *p) { delete p; };
    ResetState();
}

NTFileSys::~NTFileSys()
{
    FreeLists();
}

void NTFileSys::ResetState()
{
    FreeLists();
    FileSysScanner::Reset();
    m_nFirstMappedRecord = 0;
    m_nMftSectors = 0;
    m_bNoBoot = 0;
    m_nDrive = 0;
    m_nSectorsPerCluster = 0;
    m_nMftSector = 0;
    m_nMftMirrorSector = 0;
    m_nVolumeSectors = 0;
    m_bAttributeList = 0;
    m_nWalkStartRecord = 0;
    m_bLostContainerMade = 0;
    m_bCarving = 0;
    m_nNextCarvedId = 0;
    m_FolderPath = {};
    theApp.g_nFoundCount = 0;
    theApp.g_nFoldersFound = 0;
    theApp.g_nFilesFound = 0;
    theApp.g_nTotalBytesFound = 0;
}

void NTFileSys::FreeLists()
{
    m_MftRuns = {};
    m_nRunCount = 0;
    m_nRunTableBytes = 0;
    m_RecordMap = {};
    m_nRecordMapCount = 0;
    m_EmittedFolders = {};
    m_EmittedSet.clear();
    m_LostFolders = {};
    m_LostFiles = {};
    m_CarvedTypeFolders = {};
    m_FreeExtents = {};
    m_Visited = {};
    m_WalkedFolders.clear();
    m_LostChain = {};
    m_nFolderDepth = 0;
    m_pRecogniser.reset();
}

void NTFileSys::SetRange(uint64_t start, uint64_t end)
{
    FileSysScanner::SetRange(start, end);
    m_nVolumeSectors = end > start ? end - start : 0;
    const DriveEntry *drive = g_pSelectedDrive;
    if (drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume)) {
        if (const VolumeDetail *detail = VolumeDetailOf(drive)) {
            m_nDrive = detail->IoDrive;
            theApp.g_nScanSectorSize = 512;
        }
    }
    m_bLostContainerMade = 0;
    m_nWalkStartRecord = kRootRecord;
}

void NTFileSys::Scan(int flag)
{
    Q_UNUSED(flag);
    // A scan starts from what the last one left freed (the results window frees it when left).
    m_WalkedFolders.clear();
    m_nFolderDepth = 0;
    m_FolderPath = {};
    m_bNoBoot = 0;
    m_nSectorsPerCluster = 0;
    m_nMftSector = 0;
    const VolumeDetail *detail = VolumeDetailOf(g_pSelectedDrive);
    if (detail) {
        m_nSectorsPerCluster = detail->SectorsPerCluster;
        m_nMftSector = detail->MftStartSector;
    }
    if ((IsClusterSize(m_nSectorsPerCluster) || ReadBootSector()) && LoadMft()) {
        WalkVolume();
        return;
    }
    m_bNoBoot = 1;
    m_nSectorsPerCluster = 1;
    RawSectorScan();
}

void NTFileSys::WalkVolume()
{
    MarkVisited(m_nWalkStartRecord);
    WalkFolder(m_nWalkStartRecord);
    if (theApp.g_bStop)
        return;
    LostRecordPass();
    if (theApp.g_bStop)
        return;
    BuildFreeClusterList();
    CarveFreeClusters();
}

// Takes the geometry of the boot sector at `sector` when it is one. A backup is trusted only when
// the sector count it gives fits the volume.
bool NTFileSys::ReadBootAt(uint64_t sector, bool backup)
{
    uint8_t buffer[kSectorSize] = {};
    if (!ReadSectors(sector, buffer, kSectorSize))
        return false;
    const std::optional<BootSector> boot = ParseBootSector(buffer, sizeof buffer);
    if (!boot || (backup && (boot->totalSectors == 0 || boot->totalSectors > m_nVolumeSectors)))
        return false;
    m_nSectorsPerCluster = boot->sectorsPerCluster;
    m_nMftSector = uint64_t(m_nSectorsPerCluster) * boot->mftCluster;
    m_nMftMirrorSector = uint64_t(m_nSectorsPerCluster) * boot->mirrorCluster;
    return true;
}

bool NTFileSys::ReadBootSector()
{
    if (ReadBootAt(0, false) && IsClusterSize(m_nSectorsPerCluster))
        return true;
    // The sector at the end of the range, then the volume's last sector (NTFS's own backup).
    ReadBootAt(m_nVolumeSectors, true);
    if (IsClusterSize(m_nSectorsPerCluster))
        return true;
    if (m_nVolumeSectors > 0)
        ReadBootAt(m_nVolumeSectors - 1, true);
    return IsClusterSize(m_nSectorsPerCluster);
}

bool NTFileSys::ReadSectors(uint64_t sector, void *buffer, uint32_t bytes)
{
    return ReadWriteSectors(m_nDrive, m_nStartSector + sector, buffer, bytes);
}

uint64_t NTFileSys::ClusterToSector(uint64_t cluster) const
{
    return cluster * m_nSectorsPerCluster;
}

bool NTFileSys::ReadCluster(uint64_t cluster, uint16_t sectorOffset, void *buffer, uint16_t sectorCount)
{
    return ReadSectors(ClusterToSector(cluster) + sectorOffset, buffer, uint32_t(sectorCount) * kSectorSize);
}

bool NTFileSys::ParseFixed(uint8_t *record, MftRecordDescriptor &out)
{
    if (!FixRecord(record, kRecordSize))
        return false;
    bool list = false;
    const uint8_t flags = RecordFlags(record, kRecordSize);
    const bool ok = ParseRecord(record, kRecordSize, flags != 0 && flags != 1, out, list);
    m_bAttributeList = list ? 1 : 0;
    return ok;
}

bool NTFileSys::LoadMft()
{
    m_MftRuns.clear();
    m_nRunCount = 0;
    m_nRunTableBytes = 0;
    m_nMftSectors = 0;
    uint64_t sectors = 0;
    const uint64_t starts[2] = {m_nMftSector, m_nMftMirrorSector};
    for (int copy = 0; copy < 2 && m_MftRuns.empty(); ++copy) {
        sectors = 0;
        uint8_t record[kRecordSize] = {};
        if (!ReadSectors(starts[copy], record, kRecordSize))
            continue;
        MftRecordDescriptor d;
        bool list = false;
        if (!FixRecord(record, kRecordSize) || !ParseRecord(record, kRecordSize, false, d, list) ||
            d.kind != KindDataRuns)
            continue;
        uint16_t offset = d.offset;
        sectors = DecodeRunList(record, kRecordSize, offset, m_MftRuns, false, m_nSectorsPerCluster);
        if (!list || m_MftRuns.empty())
            continue;
        // Extension records of $MFT: placed through the runs decoded so far.
        const std::optional<std::vector<uint32_t>> records = GetAttributeListRecords(record);
        if (!records)
            continue;
        for (size_t i = 1; i < records->size() && !theApp.g_bStop; ++i) {
            uint8_t extension[kRecordSize] = {};
            MftRecordDescriptor e;
            bool eList = false;
            const bool ok = ReadRecord((*records)[i], extension) && FixRecord(extension, kRecordSize) &&
                            ParseRecord(extension, kRecordSize, false, e, eList) && e.kind == KindDataRuns;
            if (!ok) {
                if (copy == 1)
                    m_MftRuns.clear();
                break;
            }
            uint16_t at = e.offset;
            sectors += DecodeRunList(extension, kRecordSize, at, m_MftRuns, true, m_nSectorsPerCluster);
        }
    }
    // The first run must start where the boot sector says the MFT lies.
    if (!m_MftRuns.empty()) {
        const std::vector<RunExtent> placed = PlaceRuns({m_MftRuns.front()}, m_nSectorsPerCluster);
        if (placed.front().sparse || placed.front().firstSector != int64_t(m_nMftSector))
            m_MftRuns.clear();
    }
    if (m_MftRuns.empty()) {
        m_MftRuns = {};
        return false;
    }
    m_MftRuns.shrink_to_fit();
    m_nRunCount = uint32_t(m_MftRuns.size());
    m_nRunTableBytes = m_nRunCount * uint32_t(sizeof(MftRun));
    // Records past the volume cannot be read: the count is held to what the volume can hold.
    m_nMftSectors = std::min(sectors, m_nVolumeSectors);
    try {
        m_Visited.assign(size_t(m_nMftSectors / 2), 0);
    } catch (const std::bad_alloc &) {
        m_Visited = {};
    }
    MarkVisited(0);
    MarkVisited(1);
    return true;
}

uint64_t NTFileSys::MftRecordToSector(uint32_t record, uint64_t &second)
{
    second = 0;
    if (record > m_nVolumeSectors || m_MftRuns.empty())
        return 0;
    // Volume sector of stream sector s of the MFT, by the run position rule; 0 when it lies in no
    // placed run.
    auto place = [&](uint64_t s) -> uint64_t {
        uint64_t before = 0;
        int64_t position = 0;
        for (const MftRun &run : m_MftRuns) {
            if (theApp.g_bStop)
                return 0;
            if (run.mark == kFirstRunMark)
                position = 0;
            if (run.offsetSize != 0)
                position += SignExtend(run.offset, run.offsetSize) * int64_t(m_nSectorsPerCluster);
            const uint64_t length = uint64_t(run.length) * m_nSectorsPerCluster;
            if (s < before + length)
                return (run.offsetSize == 0 || position <= 0) ? 0 : uint64_t(position) + (s - before);
            before += length;
        }
        return 0;
    };
    const uint64_t first = place(2 * uint64_t(record));
    if (first == 0)
        return 0;
    const uint64_t next = place(2 * uint64_t(record) + 1);
    if (next != first + 1)
        second = next;
    return first;
}

bool NTFileSys::FindRecordLocation(uint64_t &sector, uint32_t record) const
{
    for (const MftRecordLocation &location : m_RecordMap) {
        if (location.record == record) {
            sector = location.sector;
            return true;
        }
    }
    return false;
}

bool NTFileSys::ReadRecord(uint32_t record, uint8_t *buffer)
{
    std::memset(buffer, 0, kRecordSize);
    uint64_t second = 0;
    uint64_t sector = 0;
    if (!m_MftRuns.empty()) {
        sector = MftRecordToSector(record, second);
    } else if (!m_RecordMap.empty()) {
        const uint64_t index = uint64_t(record) - m_nFirstMappedRecord;
        if (record >= m_nFirstMappedRecord && index < m_RecordMap.size() && m_RecordMap[size_t(index)].record == record)
            sector = m_RecordMap[size_t(index)].sector;
        else if (!FindRecordLocation(sector, record))
            return false;
    }
    if (sector == 0 || !ReadSectors(sector, buffer, kRecordSize))
        return false;
    if (second != 0 && !ReadSectors(second, buffer + kSectorSize, kSectorSize))
        return false;
    return HasRecordSignature(buffer, kRecordSize);
}

std::optional<std::vector<uint32_t>> NTFileSys::GetAttributeListRecords(const uint8_t *record)
{
    const std::optional<AttributeListAttribute> list = FindAttributeList(record, kRecordSize);
    if (!list)
        return std::nullopt;
    if (list->resident)
        return ResidentListRecords(record, kRecordSize, list->at);
    // A non-resident list: the first cluster of each of its runs is looked at.
    const ByteReader r(record, kRecordSize);
    uint16_t offset = uint16_t(list->at + r.u16le(size_t(list->at) + 0x20));
    std::vector<MftRun> runs;
    DecodeRunList(record, kRecordSize, offset, runs, false, m_nSectorsPerCluster);
    if (runs.empty())
        return std::nullopt;
    std::vector<uint32_t> records;
    std::vector<uint8_t> cluster(size_t(m_nSectorsPerCluster) * kSectorSize);
    for (const RunExtent &e : PlaceRuns(runs, m_nSectorsPerCluster)) {
        if (theApp.g_bStop || records.size() >= kMaxListRecords)
            break;
        if (e.sparse || e.firstSector <= 0 || e.sectors == 0)
            continue;
        std::fill(cluster.begin(), cluster.end(), 0);
        if (!ReadSectors(uint64_t(e.firstSector), cluster.data(), uint32_t(cluster.size())))
            continue;
        if (const auto found = ParseAttributeListBuffer(cluster.data(), cluster.size()))
            records.insert(records.end(), found->begin(), found->end());
    }
    return records;
}

uint64_t NTFileSys::GetSizeFromAttributeList(const uint8_t *record)
{
    if (!m_bAttributeList)
        return 0;
    const std::optional<std::vector<uint32_t>> records = GetAttributeListRecords(record);
    if (!records)
        return 0;
    std::vector<MftRun> table;
    uint64_t sectors = 0;
    for (uint32_t r : *records) {
        uint8_t extension[kRecordSize];
        MftRecordDescriptor d;
        bool list = false;
        if (!ReadRecord(r, extension))
            return 0;
        if (!FixRecord(extension, kRecordSize) || !ParseRecord(extension, kRecordSize, false, d, list))
            break;
        uint16_t offset = d.offset;
        sectors += DecodeRunList(extension, kRecordSize, offset, table, true, m_nSectorsPerCluster);
    }
    return sectors * kSectorSize;
}

uint64_t NTFileSys::GetRunListBytes(const uint8_t *record, const MftRecordDescriptor &descriptor)
{
    std::vector<MftRun> table;
    uint16_t offset = descriptor.offset;
    return DecodeRunList(record, kRecordSize, offset, table, false, m_nSectorsPerCluster) * kSectorSize;
}

void NTFileSys::MarkVisited(uint32_t record)
{
    if (record < m_Visited.size())
        m_Visited[record] = 1;
}

bool NTFileSys::IsEmitted(uint32_t record) const
{
    return m_EmittedSet.contains(record);
}

void NTFileSys::AddEmitted(uint32_t record)
{
    m_EmittedFolders.push_back({record});
    m_EmittedSet.insert(record);
}
