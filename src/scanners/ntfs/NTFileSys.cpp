// NTFileSys: the scanner object, its state and the volume geometry from the boot sector.

#include "scanners/ntfs/NTFileSys.h"

#include "carving/RawFileSys.h"
#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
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
    m_nOwnVolumeSectors = 0;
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
    m_nOwnVolumeSectors = 0;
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
    ScannedSource::Begin();
    const VolumeDetail *detail = VolumeDetailOf(g_pSelectedDrive);
    if (detail) {
        m_nSectorsPerCluster = detail->SectorsPerCluster;
        m_nMftSector = detail->MftStartSector;
    }
    // The drive list gave the geometry: the boot sector is read for the volume's serial alone.
    if (IsClusterSize(m_nSectorsPerCluster))
        NoteBootSectorOnly();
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

// The boot sector at `sector` (read into `buffer`) when the walk can take it. A backup is trusted
// only when the sector count it gives fits the volume and its MFT lies where it says (a copy left by
// an earlier format points elsewhere). A volume of other sectors than 512 bytes is not taken: its
// clusters, records and counts would all be read in the wrong unit, so it gets the sector scan.
std::optional<BootSector> NTFileSys::TakeableBootAt(uint64_t sector, bool backup, uint8_t *buffer)
{
    if (!ReadSectors(sector, buffer, kSectorSize))
        return std::nullopt;
    const std::optional<BootSector> boot = ParseBootSector(buffer, kSectorSize);
    if (!boot || !HasWalkedSectorSize(*boot) ||
        (backup && (boot->totalSectors == 0 || boot->totalSectors > m_nVolumeSectors)))
        return std::nullopt;
    const uint64_t volume = m_nVolumeSectors;
    if (backup && !BackupBootHolds(BackupBootKind::Ntfs, ByteReader(buffer, kSectorSize),
                                   [this, volume](uint64_t at, uint8_t *out, uint32_t count) {
                                       return at < volume && count <= volume - at &&
                                              ReadSectors(at, out, count * kSectorSize);
                                   }))
        return std::nullopt;
    return boot;
}

// Takes the geometry of the boot sector at `sector` when it is one (TakeableBootAt).
bool NTFileSys::ReadBootAt(uint64_t sector, bool backup)
{
    uint8_t buffer[kSectorSize] = {};
    const std::optional<BootSector> boot = TakeableBootAt(sector, backup, buffer);
    if (!boot)
        return false;
    m_nSectorsPerCluster = boot->sectorsPerCluster;
    // A whole source shorter than its volume (an image cut short) still holds the volume's start:
    // its files are the volume's clusters, past the range as well (nothing is read past the source).
    if (!backup && g_bWholeSourceScan && boot->totalSectors > m_nVolumeSectors)
        m_nOwnVolumeSectors = boot->totalSectors;
    m_nMftSector = uint64_t(m_nSectorsPerCluster) * boot->mftCluster;
    m_nMftMirrorSector = uint64_t(m_nSectorsPerCluster) * boot->mirrorCluster;
    // Its serial is the scanned volume's, whatever the reader holds when the scan is saved; a boot
    // sector whose cluster size the walk refuses is not the one it takes.
    if (IsClusterSize(m_nSectorsPerCluster))
        ScannedSource::NoteBootSector(buffer, sizeof buffer);
    return true;
}

void NTFileSys::NoteBootSectorOnly()
{
    uint8_t buffer[kSectorSize] = {};
    for (const uint64_t at : {uint64_t(0), m_nVolumeSectors - 1}) {
        if (at >= m_nVolumeSectors)
            continue;
        // Only a boot sector of the geometry the walk was given is the scanned volume's.
        const std::optional<BootSector> boot = TakeableBootAt(at, at != 0, buffer);
        if (boot && boot->sectorsPerCluster == m_nSectorsPerCluster &&
            (m_nMftSector == 0 || uint64_t(boot->sectorsPerCluster) * boot->mftCluster == m_nMftSector)) {
            ScannedSource::NoteBootSector(buffer, sizeof buffer);
            return;
        }
    }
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
    if (sector > UINT64_MAX - m_nStartSector)
        return false;
    return ReadWriteSectors(m_nDrive, m_nStartSector + sector, buffer, bytes);
}

uint64_t NTFileSys::ClusterToSector(uint64_t cluster) const
{
    // A cluster whose sector does not fit 64 bits lies past every source's end; it does not wrap
    // round to the volume's start.
    if (m_nSectorsPerCluster != 0 && cluster > UINT64_MAX / m_nSectorsPerCluster)
        return UINT64_MAX;
    return cluster * m_nSectorsPerCluster;
}

uint64_t NTFileSys::VolumeSectors() const
{
    return std::max(m_nVolumeSectors, m_nOwnVolumeSectors);
}

bool NTFileSys::IsVolumeCluster(uint64_t cluster) const
{
    return m_nSectorsPerCluster != 0 && cluster < VolumeSectors() / m_nSectorsPerCluster;
}

bool NTFileSys::ReadCluster(uint64_t cluster, uint16_t sectorOffset, void *buffer, uint16_t sectorCount)
{
    if (!IsVolumeCluster(cluster))
        return false;
    return ReadSectors(ClusterToSector(cluster) + sectorOffset, buffer, uint32_t(sectorCount) * kSectorSize);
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
