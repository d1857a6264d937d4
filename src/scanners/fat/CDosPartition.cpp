#include "scanners/fat/CDosPartition.h"

#include "carving/RawFileSys.h"
#include "media/BackupBootSectors.h"
#include "media/ByteReader.h"
#include "media/DriveEntry.h"
#include "media/FatMediaByte.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kFatChunkSectors = 64;

bool isClusterSize(uint8_t sectorsPerCluster)
{
    return sectorsPerCluster != 0 && sectorsPerCluster <= 128 &&
           (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

// Grows a byte vector without throwing; false when the memory is not there.
bool resizeBytes(std::vector<uint8_t> &bytes, size_t size, uint8_t fill = 0)
{
    try {
        bytes.assign(size, fill);
    } catch (const std::bad_alloc &) {
        bytes.clear();
        bytes.shrink_to_fit();
        return false;
    }
    return true;
}

} // namespace

CDosPartition::CDosPartition()
    : ClusterFileSysScanner(ScanResultsSink::FsFat, 1)
{
    theApp.Counters().reset();
    // The state object frees scanners it is given through these (it lives in a lower library).
    theApp.m_deleteDosPartition = [](CDosPartition *p) { delete p; };
}

CDosPartition::~CDosPartition()
{
    Reset();
}

void CDosPartition::Reset()
{
    m_pRecogniser.reset();
    m_ClusterMap = {};
    m_bMapAllUsed = false;
    m_RootRuns.clear();
    m_LostFolders.clear();
    m_FolderPath.clear();
    m_CarvedTypeFolders = {};
    m_FatTable = {};
    m_WalkedFolders.clear();
    m_nFolderDepth = 0;
    m_SelectedExtensions.clear();
    m_bSelectedExtensionsBuilt = false;
    m_bNoBoot = 0;
    m_bRootUnreadable = 0;
    ForgetFoundFileClusters();
    m_nVolumeLength = 0;
    m_nClusterCount = 0;
    m_nNextEntryId = 0;
    m_nSectorsPerFat = 0;
    m_nFatCount = 2;
    m_nRootCluster = 0;
    m_nFatState = 0;
    m_nSectorsPerCluster = 0;
    m_nFatKind = 0;
    m_nBootMedia = 0;
    m_nDrive = 0;
    m_nRootDirSectors = 0;
    m_nReservedSectors = 0;
    m_bCarving = 0;
    FileSysScanner::Reset();
    theApp.Counters().reset();
}

void CDosPartition::SetRange(uint64_t first, uint64_t end)
{
    const DriveEntry *drive = g_pSelectedDrive;
    if (drive && (drive->Kind == Volume || drive->Kind == VolumeImage || drive->Kind == ImageVolume)) {
        if (const VolumeDetail *detail = VolumeDetailOf(drive)) {
            m_nDrive = detail->IoDrive;
            theApp.g_nScanSectorSize = 512;
        }
    }
    FileSysScanner::SetRange(first, end);
    m_nVolumeLength = end > first ? end - first : 0;
    m_nNextEntryId = 2;
}

// Boot-sector fields, little-endian:
//   11 u16 bytes per sector         13 u8  sectors per cluster      14 u16 reserved sectors
//   16 u8  number of FATs           17 u16 root-directory entries   19 u16 total sectors (small)
//   22 u16 sectors per FAT (12/16)  32 u32 total sectors            36 u32 sectors per FAT (32)
//   44 u32 root cluster (32)
//   21 u8  media byte
// Bytes per sector are only checked: the scan works in 512-byte sectors. The media byte is what the
// FAT copies must begin with; the type text is not read.
bool CDosPartition::ParseBootSector(const uint8_t *sector, size_t size, FatBootSummary &out)
{
    const ByteReader bytes(sector, size);
    if (!bytes.has(0, kSectorSize))
        return false;
    out.kind = FatKindCode::Fat16;
    out.sectorsPerCluster = bytes.u8(13);
    if (!isClusterSize(out.sectorsPerCluster))
        return false;
    out.bytesPerSector = bytes.u16le(11);
    out.fatCount = bytes.u8(16);
    out.reservedSectors = bytes.u16le(14);
    out.rootDirSectors = uint16_t(bytes.u16le(17) >> 4);
    out.sectorsPerFat = bytes.u16le(22);
    out.rootCluster = 0;
    out.totalSectors = bytes.u16le(19) ? bytes.u16le(19) : bytes.u32le(32);
    out.media = bytes.u8(kBootMediaByteOffset);
    // FAT32 keeps its FAT size in the 32-bit field and leaves the 16-bit one 0; it has no root area.
    if (out.sectorsPerFat == 0) {
        out.kind = FatKindCode::Fat32;
        out.rootDirSectors = 0;
        out.sectorsPerFat = bytes.u32le(36);
        out.rootCluster = bytes.u32le(44);
        return true;
    }
    // FAT12 and FAT16 differ by their cluster count, as every FAT driver tells them. A sector
    // without a usable count of its own falls back on the FAT's size: a FAT12 FAT of at most
    // 4,084 entries never takes more than 12 sectors.
    const uint64_t system = SystemSectorsOf(out);
    if (out.totalSectors > system && out.fatCount != 0)
        out.kind = (out.totalSectors - system) / out.sectorsPerCluster < 4085 ? FatKindCode::Fat12
                                                                              : FatKindCode::Fat16;
    else if (out.sectorsPerFat <= 12)
        out.kind = FatKindCode::Fat12;
    return true;
}

uint64_t CDosPartition::SystemSectorsOf(const FatBootSummary &boot)
{
    return uint64_t(boot.reservedSectors) + uint64_t(boot.fatCount) * boot.sectorsPerFat +
           boot.rootDirSectors;
}

BootRefusal CDosPartition::AcceptBootSummary(const FatBootSummary &boot, uint64_t volumeLength,
                                             uint64_t rangeLength)
{
    if (!isClusterSize(boot.sectorsPerCluster))
        return BootRefusal::ClusterSize;
    // A volume of larger sectors is not walked: every place in it would be read in the wrong unit.
    // Refused, it gets the sector scan, which finds its files whatever its sectors.
    if (boot.bytesPerSector != kSectorSize)
        return BootRefusal::BytesPerSector;
    if (boot.fatCount != 1 && boot.fatCount != 2)
        return BootRefusal::FatCount;
    if (boot.sectorsPerFat == 0 || boot.reservedSectors == 0)
        return BootRefusal::NoFatOrReserved;
    const uint64_t system = SystemSectorsOf(boot);
    if (boot.kind == FatKindCode::Fat32) {
        if (boot.sectorsPerFat > kMaxFat32Sectors)
            return BootRefusal::Fat32FatSize;
        // The FAT has an entry for every cluster of the volume (by its own count where it has one
        // that fits the range): a FAT too small for them is no FAT32 volume's.
        const uint64_t own =
            boot.totalSectors != 0 ? std::min(boot.totalSectors, volumeLength) : volumeLength;
        const uint64_t clusters = own > system ? (own - system) / boot.sectorsPerCluster : 0;
        if (clusters + 2 > uint64_t(boot.sectorsPerFat) * (kSectorSize / 4))
            return BootRefusal::Fat32FatSize;
        if (boot.rootCluster < 2)
            return BootRefusal::Fat32RootCluster;
    } else if (boot.sectorsPerFat > kMaxFat16Sectors) {
        return BootRefusal::Fat16FatSize;
    }
    if (boot.sectorsPerFat >= volumeLength / 10)
        return BootRefusal::FatPastTenth;
    // The reserved area, the FATs and the root area must lie inside the volume, and inside what
    // the source holds of it: a walk needs its tables.
    return system < std::min(volumeLength, rangeLength) ? BootRefusal::None
                                                        : BootRefusal::SystemAreaPastVolume;
}

bool CDosPartition::HasLayoutOf(const FatBootSummary &boot) const
{
    return boot.sectorsPerCluster == m_nSectorsPerCluster && boot.reservedSectors == m_nReservedSectors &&
           boot.sectorsPerFat == m_nSectorsPerFat && boot.rootDirSectors == m_nRootDirSectors;
}

bool CDosPartition::LearnLayout(const FatBootSummary *given, bool readBootSectors)
{
    if (m_bNoBoot)
        return true;
    FatBootSummary boot;
    bool found = given && HasLayoutOf(*given) && (given->fatCount == 1 || given->fatCount == 2);
    if (found) {
        boot = *given;
    } else if (readBootSectors) {
        uint8_t sector[kSectorSize];
        for (uint64_t at : {uint64_t(0), kFat32BackupBootSector}) {
            FatBootSummary read;
            if (at >= RangeLength() || !ReadVolumeSectors(at, sector, 1) ||
                !ParseBootSector(sector, sizeof sector, read))
                continue;
            // Only a boot sector of this very layout tells where its data and root begin.
            if (HasLayoutOf(read) && AcceptBootSummary(read, RangeLength()) == BootRefusal::None &&
                (at == 0 || CopyDescribesVolume(sector))) {
                boot = read;
                found = true;
                break;
            }
        }
    }
    if (found) {
        // The kind sets the width of every entry of the table: the boot sector's, whatever the file
        // says (scan files written before the kind was told by the cluster count hold another).
        m_nFatKind = boot.kind;
        m_nFatCount = boot.fatCount;
        m_nBootMedia = boot.media;
        if (m_nFatKind == FatKindCode::Fat32 && m_nRootCluster < 2 && boot.rootCluster >= 2)
            m_nRootCluster = boot.rootCluster;
        return true;
    }
    // No boot sector: a second FAT where two would put it settles the count. A scan that read its
    // table from the second copy had one.
    m_nFatCount = 2;
    return m_nFatState == 1 || SecondFatConfirmed();
}

bool CDosPartition::CopyDescribesVolume(const uint8_t *sector)
{
    const uint64_t range = RangeLength();
    return BackupBootHolds(BackupBootKind::Fat32, ByteReader(sector, kSectorSize),
                           [this, range](uint64_t at, uint8_t *buffer, uint32_t count) {
                               return at < range && count <= range - at &&
                                      ReadVolumeSectors(at, buffer, count);
                           });
}

// Where a second FAT would lie, a volume of one FAT keeps its root area or its first clusters, which
// may well begin with the bytes a FAT begins with. A second FAT is taken only when its first sectors
// (up to one read's worth, every byte of them) hold the table the scan saved, or the table the
// volume's first FAT holds now.
bool CDosPartition::SecondFatConfirmed()
{
    const uint32_t sectors = std::min(m_nSectorsPerFat, kFatChunkSectors);
    std::vector<uint8_t> second;
    if (sectors == 0 || !resizeBytes(second, size_t(sectors) * kSectorSize) ||
        !ReadFatCopySectors(2, 0, second.data(), sectors) ||
        !StartsLikeFat(ByteReader(second.data(), second.size()), 0))
        return false;
    if (m_FatTable.size() >= second.size() && std::equal(second.cbegin(), second.cend(), m_FatTable.cbegin()))
        return true;
    std::vector<uint8_t> first;
    return resizeBytes(first, second.size()) && ReadFatCopySectors(1, 0, first.data(), sectors) &&
           first == second;
}

uint64_t CDosPartition::VolumeLengthOf(const FatBootSummary &boot, uint64_t rangeLength, bool wholeSource)
{
    if (!wholeSource || boot.totalSectors <= rangeLength || !isClusterSize(boot.sectorsPerCluster))
        return rangeLength;
    // A count the FAT cannot map is no volume's: the range is all there is to go by.
    const uint64_t system = SystemSectorsOf(boot);
    if (boot.totalSectors <= system)
        return rangeLength;
    const uint64_t entriesPerSector = boot.kind == FatKindCode::Fat12   ? kSectorSize * 8 / 12
                                      : boot.kind == FatKindCode::Fat32 ? kSectorSize / 4
                                                                        : kSectorSize / 2;
    const uint64_t clusters = (boot.totalSectors - system) / boot.sectorsPerCluster;
    return clusters + 2 <= uint64_t(boot.sectorsPerFat) * entriesPerSector ? boot.totalSectors : rangeLength;
}

void CDosPartition::ApplyBootSummary(const FatBootSummary &boot)
{
    m_nFatKind = boot.kind;
    m_nSectorsPerCluster = boot.sectorsPerCluster;
    m_nRootDirSectors = boot.rootDirSectors;
    m_nSectorsPerFat = boot.sectorsPerFat;
    m_nFatCount = boot.fatCount == 1 ? 1 : 2;
    m_nRootCluster = boot.rootCluster;
    m_nReservedSectors = boot.reservedSectors;
    m_nBootMedia = boot.media;
}

bool CDosPartition::ReadVolumeSectors(uint64_t relativeSector, void *buffer, uint32_t sectorCount)
{
    const uint64_t base = m_bNoBoot ? 0 : m_nStartSector;
    if (relativeSector > UINT64_MAX - base)
        return false;
    return ReadWriteSectors(m_nDrive, base + relativeSector, buffer, sectorCount * kSectorSize);
}

void CDosPartition::Scan(int flag)
{
    Q_UNUSED(flag);
    m_LostFolders.clear();
    m_FolderPath.clearPending();
    m_WalkedFolders.clear();
    m_bSelectedExtensionsBuilt = false;
    m_bNoBoot = 0;
    m_bRootUnreadable = 0;
    ForgetFoundFileClusters();
    ScannedSource::Begin();

    const uint64_t range = RangeLength();
    m_nVolumeLength = range;
    std::vector<uint8_t> sector(kSectorSize);
    bool accepted = false;
    for (uint64_t at : {uint64_t(0), kFat32BackupBootSector}) {
        FatBootSummary boot;
        if (at >= range || !ReadVolumeSectors(at, sector.data(), 1))
            continue;
        const bool parsed = ParseBootSector(sector.data(), sector.size(), boot);
        // A volume the source holds only the start of is walked as far as it goes, as long as its
        // tables are there.
        const uint64_t length = VolumeLengthOf(boot, range, g_bWholeSourceScan != 0);
        const bool acceptable = parsed && AcceptBootSummary(boot, length, range) == BootRefusal::None;
        // A copy left by an earlier format (one of another kind formatted over it keeps sector 6
        // as it was) puts the tables elsewhere: it is left alone.
        if (at != 0 && !(acceptable && CopyDescribesVolume(sector.data())))
            continue;
        if (parsed)
            ApplyBootSummary(boot);
        if (acceptable) {
            m_nVolumeLength = length;
            accepted = true;
            // Its serial is the scanned volume's, whatever the reader holds when the scan is saved.
            ScannedSource::NoteBootSector(sector.data(), sector.size());
            break;
        }
    }
    if (!accepted) {
        m_bNoBoot = 1;
        ScanWithoutBootSector();
        return;
    }
    ChooseFat();
    WalkVolume();
    if (!theApp.g_bStop)
        CarveFreeClusters();
}

uint32_t CDosPartition::EntriesPerFatSector() const
{
    switch (m_nFatKind) {
    case FatKindCode::Fat12:
        return kSectorSize * 8 / 12;
    case FatKindCode::Fat32:
        return kSectorSize / 4;
    default:
        return kSectorSize / 2;
    }
}

uint64_t CDosPartition::RootAreaSector() const
{
    return uint64_t(m_nReservedSectors) + uint64_t(m_nFatCount) * m_nSectorsPerFat;
}

uint64_t CDosPartition::SystemSectors() const
{
    return RootAreaSector() + m_nRootDirSectors;
}

uint64_t CDosPartition::DataSectors() const
{
    const uint64_t system = SystemSectors();
    return m_nVolumeLength > system ? m_nVolumeLength - system : 0;
}

uint64_t CDosPartition::DataLimit() const
{
    if (m_nSectorsPerCluster == 0)
        return 2;
    return DataSectors() / m_nSectorsPerCluster + 2;
}

uint64_t CDosPartition::RangeDataLimit() const
{
    if (m_nSectorsPerCluster == 0)
        return 2;
    const uint64_t length = std::min(m_nVolumeLength, RangeLength());
    const uint64_t system = SystemSectors();
    return (length > system ? length - system : 0) / m_nSectorsPerCluster + 2;
}

uint32_t CDosPartition::FatEndMark() const
{
    switch (m_nFatKind) {
    case FatKindCode::Fat12:
        return 0xFF8;
    case FatKindCode::Fat32:
        return 0x0FFFFFFF;
    default:
        return 0xFFF8;
    }
}

bool CDosPartition::ReadFatEntry(const uint8_t *table, size_t size, uint8_t kind, uint64_t index,
                                 uint32_t &value)
{
    const ByteReader bytes(table, size);
    value = 0;
    if (kind == FatKindCode::Fat12) {
        // Two entries share three bytes: even ones take the low 12 bits, odd ones the high 12.
        if (index > UINT64_MAX / 3)
            return false;
        uint16_t pair = 0;
        if (!bytes.readU16LE(size_t(index * 3 / 2), pair))
            return false;
        value = (index & 1) ? uint32_t(pair >> 4) : uint32_t(pair & 0x0FFF);
        return true;
    }
    if (kind == FatKindCode::Fat32) {
        if (index > SIZE_MAX / 4)
            return false;
        return bytes.readU32LE(size_t(index * 4), value);
    }
    if (index > SIZE_MAX / 2)
        return false;
    uint16_t v = 0;
    if (!bytes.readU16LE(size_t(index * 2), v))
        return false;
    value = v;
    return true;
}

bool CDosPartition::ReadFatCopySectors(int copy, uint64_t sector, void *buffer, uint32_t sectorCount)
{
    const uint64_t first = uint64_t(m_nReservedSectors) + (copy == 2 ? m_nSectorsPerFat : 0);
    return ReadVolumeSectors(first + sector, buffer, sectorCount);
}

void CDosPartition::ChooseFat()
{
    // A copy counts when it begins with the boot sector's media byte, whichever valid one that is.
    uint8_t sector[kSectorSize];
    auto mediaTest = [&](int copy, uint8_t media) {
        return ReadFatCopySectors(copy, 0, sector, 1) &&
               StartsLikeFat(ByteReader(sector, kSectorSize), media);
    };
    const bool firstPasses = mediaTest(1, m_nBootMedia);
    // A volume of one FAT has no second copy to compare with or fall back on.
    const bool secondPasses = m_nFatCount == 2 && mediaTest(2, m_nBootMedia);
    bool firstOverruled = false;

    // Two copies that begin with another valid media byte than the boot sector's are the volume's
    // tables all the same when they agree with each other throughout: the boot sector's byte is
    // what was written wrong. A single copy has nothing to agree with; copies whose first sectors
    // differ already are not compared further.
    uint8_t other[kSectorSize];
    const bool othersAlike = !firstPasses && !secondPasses && m_nFatCount == 2 &&
                             ReadFatCopySectors(2, 0, other, 1) && mediaTest(1, 0) &&
                             std::memcmp(sector, other, kSectorSize) == 0;
    if ((firstPasses && secondPasses) || othersAlike) {
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        if (CompareFatCopies(first, second)) {
            m_FatTable = std::move(first);
            m_nFatState = 0;
            return;
        }
        if (theApp.g_bStop)
            return;
        // Copies of another media byte that differ are neither taken (state 2 below).
        if (!othersAlike) {
            size_t differing = 0;
            const size_t sectors = std::min(first.size(), second.size()) / kSectorSize;
            while (differing < sectors &&
                   std::memcmp(first.data() + differing * kSectorSize,
                               second.data() + differing * kSectorSize, kSectorSize) == 0)
                ++differing;
            const uint32_t badFirst = CountBadFatEntries(uint32_t(differing), 1);
            const uint32_t badSecond = CountBadFatEntries(uint32_t(differing), 2);
            firstOverruled = badFirst > badSecond;
        }
    }
    if (firstPasses && !firstOverruled)
        m_nFatState = 0;
    else if (secondPasses)
        m_nFatState = 1;
    else
        m_nFatState = 2;
    LoadFat();
}

bool CDosPartition::CompareFatCopies(std::vector<uint8_t> &first, std::vector<uint8_t> &second)
{
    const size_t bytes = size_t(m_nSectorsPerFat) * kSectorSize;
    if (!resizeBytes(first, bytes) || !resizeBytes(second, bytes))
        return false;
    emit ProcessInfo(QStringLiteral("Comparing FAT copies"));
    emit SetMaxProgressValue(m_nSectorsPerFat / 64 + 1);
    emit SetProgressValue(1);
    for (uint32_t at = 0; at < m_nSectorsPerFat && !theApp.g_bStop; at += kFatChunkSectors) {
        const uint32_t count = std::min(kFatChunkSectors, m_nSectorsPerFat - at);
        ReadFatCopySectors(1, at, first.data() + size_t(at) * kSectorSize, count);
        ReadFatCopySectors(2, at, second.data() + size_t(at) * kSectorSize, count);
        emit StepProgressBar();
    }
    if (theApp.g_bStop)
        return false;
    return first == second;
}

// Counts entries that point past the data area but are no end mark. Only the copy's own sectors,
// from the first differing one to its end, are read.
uint32_t CDosPartition::CountBadFatEntries(uint32_t firstSector, int copy)
{
    const uint64_t dataLimit = DataLimit();
    emit ProcessInfo(QStringLiteral("Verifying FAT ") + QString::number(copy == 2 ? 2 : 1));
    emit SetMaxProgressValue(m_nSectorsPerFat);
    emit SetProgressValue(1);
    const uint32_t endMark = FatEndMark();
    uint32_t bad = 0;
    uint8_t sector[kSectorSize];
    for (uint32_t s = firstSector; s < m_nSectorsPerFat && !theApp.g_bStop; ++s) {
        if (!ReadFatCopySectors(copy, s, sector, 1)) {
            ++bad;
            emit StepProgressBar();
            continue;
        }
        if (m_nFatKind == FatKindCode::Fat12) {
            // Entries whose bytes lie inside this sector; the FAT12 packing is relative to the table.
            const uint64_t firstByte = uint64_t(s) * kSectorSize;
            uint64_t k = (firstByte * 2 + 2) / 3;
            for (;; ++k) {
                const uint64_t at = k * 3 / 2;
                if (at + 2 > firstByte + kSectorSize)
                    break;
                const uint16_t pair = ByteReader(sector, kSectorSize).u16le(size_t(at - firstByte));
                const uint32_t value = (k & 1) ? uint32_t(pair >> 4) : uint32_t(pair & 0x0FFF);
                if (value > dataLimit && value < endMark)
                    ++bad;
            }
        } else {
            const uint32_t width = m_nFatKind == FatKindCode::Fat32 ? 4 : 2;
            for (uint32_t at = 0; at + width <= kSectorSize; at += width) {
                uint32_t value = 0;
                ReadFatEntry(sector, kSectorSize, m_nFatKind, at / width, value);
                if (value > dataLimit && value < endMark)
                    ++bad;
            }
        }
        emit StepProgressBar();
    }
    return bad;
}

bool CDosPartition::LoadFat()
{
    m_FatTable = {};
    if (m_nFatState == 2)
        return false;
    const size_t bytes = size_t(m_nSectorsPerFat) * kSectorSize;
    if (!resizeBytes(m_FatTable, bytes)) {
        m_nFatState = 2;
        return false;
    }
    emit ProcessInfo(QStringLiteral("Loading FAT"));
    emit SetMaxProgressValue(m_nSectorsPerFat);
    emit SetProgressValue(1);
    const int copy = m_nFatState == 1 ? 2 : 1;
    const int other = m_nFatCount == 1 ? 0 : copy == 1 ? 2 : 1;
    for (uint32_t at = 0; at < m_nSectorsPerFat && !theApp.g_bStop; at += kFatChunkSectors) {
        const uint32_t count = std::min(kFatChunkSectors, m_nSectorsPerFat - at);
        uint8_t *out = m_FatTable.data() + size_t(at) * kSectorSize;
        if (!ReadFatCopySectors(copy, at, out, count)) {
            // Sector by sector, each unreadable one from the other copy (zeros when neither reads, or
            // when the volume has one FAT).
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t *one = out + size_t(i) * kSectorSize;
                if (!ReadFatCopySectors(copy, at + i, one, 1) &&
                    (other == 0 || !ReadFatCopySectors(other, at + i, one, 1)))
                    std::memset(one, 0, kSectorSize);
            }
        }
        for (uint32_t i = 0; i < count; ++i)
            emit StepProgressBar();
    }
    return true;
}

void CDosPartition::PrepareClusterMap()
{
    m_ClusterMap = {};
    m_bMapAllUsed = false;
    LearnRootClusters();
    if (m_nFatState != 2 && !m_FatTable.empty()) {
        m_nClusterCount = uint64_t(m_nSectorsPerFat) * EntriesPerFatSector();
        BuildClusterMap();
        return;
    }
    // No usable FAT: nothing counts as free.
    m_nClusterCount = DataLimit();
    m_bMapAllUsed = true;
}

void CDosPartition::LearnRootClusters()
{
    m_RootRuns.clear();
    if (m_nFatKind != FatKindCode::Fat32 || m_bNoBoot || !IsDataCluster(m_nRootCluster))
        return;
    // The root's chain as far as a folder may reach (65,536 entries of 32 bytes): a damaged link
    // does not take a file's clusters for the root's.
    constexpr uint64_t kLargestFolderBytes = uint64_t(2) << 20;
    uint64_t left = (kLargestFolderBytes + ClusterBytes() - 1) / ClusterBytes();
    const ClusterRunList chain = GetFatChainRuns(m_nRootCluster);
    for (const ClusterRun &run : chain.runs()) {
        if (left == 0)
            break;
        m_RootRuns.push_back(ClusterRun{run.first, std::min(run.count, left)});
        left -= m_RootRuns.back().count;
    }
    // Sorted, joined where they overlap or touch.
    std::sort(m_RootRuns.begin(), m_RootRuns.end(),
              [](const ClusterRun &a, const ClusterRun &b) { return a.first < b.first; });
    std::vector<ClusterRun> joined;
    for (const ClusterRun &run : m_RootRuns) {
        if (!joined.empty() && run.first <= joined.back().first + joined.back().count) {
            ClusterRun &last = joined.back();
            last.count = std::max(last.count, run.first + run.count - last.first);
            continue;
        }
        joined.push_back(run);
    }
    m_RootRuns = std::move(joined);
}

uint64_t CDosPartition::NextRootCluster(uint64_t cluster) const
{
    // The first run that ends after the cluster.
    const auto run = std::upper_bound(m_RootRuns.begin(), m_RootRuns.end(), cluster,
                                      [](uint64_t c, const ClusterRun &r) { return c < r.first + r.count; });
    return run == m_RootRuns.end() ? UINT64_MAX : std::max(run->first, cluster);
}

void CDosPartition::BuildClusterMap()
{
    const uint64_t entriesPerSector = EntriesPerFatSector();
    if (!resizeBytes(m_ClusterMap, size_t(entriesPerSector * m_nSectorsPerFat + 1))) {
        m_bMapAllUsed = true;
        return;
    }
    emit ProcessInfo(QStringLiteral("Searching critical information..."));
    emit SetMaxProgressValue(m_nSectorsPerFat);
    emit SetProgressValue(1);
    const uint32_t bad = m_nFatKind == FatKindCode::Fat12   ? 0xFF7
                         : m_nFatKind == FatKindCode::Fat32 ? 0x0FFFFFF7
                                                            : 0xFFF7;
    for (uint32_t s = 0; s < m_nSectorsPerFat && !theApp.g_bStop; ++s) {
        emit StepProgressBar();
        for (uint64_t k = s * entriesPerSector; k < (s + 1) * entriesPerSector; ++k) {
            uint32_t value = 0;
            if (!ReadFatEntry(m_FatTable.data(), m_FatTable.size(), m_nFatKind, k, value))
                break;
            if (value != 0 && value != bad && k >= 2 && k < m_nClusterCount)
                m_ClusterMap[size_t(k)] = 1;
        }
    }
    emit ProcessInfo(QStringLiteral("0 Entries Found"));
}

uint8_t CDosPartition::ClusterMapByte(uint64_t cluster) const
{
    if (m_bMapAllUsed)
        return 1;
    return cluster < m_ClusterMap.size() ? m_ClusterMap[size_t(cluster)] : 0;
}

bool CDosPartition::IsDataCluster(uint64_t cluster) const
{
    // After the sector scan a "cluster" is a device sector of the scanned range.
    if (m_bNoBoot)
        return cluster >= m_nStartSector && cluster - m_nStartSector < m_nVolumeLength;
    return m_nSectorsPerCluster != 0 && cluster >= 2 && cluster < DataLimit();
}

uint64_t CDosPartition::ClusterToSector(uint64_t cluster) const
{
    // A number outside the data area (read from a damaged table or a scan-information file) names
    // no sector of the volume: it is placed past every source's end rather than wrapped round.
    if (!IsDataCluster(cluster))
        return UINT64_MAX;
    if (m_bNoBoot)
        return cluster;
    // Inside the data area the product stays below the volume's length.
    return SystemSectors() + (cluster - 2) * m_nSectorsPerCluster;
}

uint64_t CDosPartition::ClusterDeviceSector(uint64_t cluster) const
{
    const uint64_t sector = ClusterToSector(cluster);
    if (sector == UINT64_MAX || m_bNoBoot)
        return sector;
    return sector <= UINT64_MAX - m_nStartSector ? m_nStartSector + sector : UINT64_MAX;
}

uint64_t CDosPartition::DataEndSector() const
{
    if (m_bNoBoot)
        return m_nVolumeLength > UINT64_MAX - m_nStartSector ? UINT64_MAX : m_nStartSector + m_nVolumeLength;
    if (m_nSectorsPerCluster == 0)
        return m_nStartSector;
    const uint64_t end = SystemSectors() + (DataLimit() - 2) * m_nSectorsPerCluster;
    return end > UINT64_MAX - m_nStartSector ? UINT64_MAX : m_nStartSector + end;
}

bool CDosPartition::ReadCluster(uint64_t cluster, uint16_t sectorOffset, void *buffer, uint16_t sectorCount)
{
    if (!buffer)
        return false;
    if (!IsDataCluster(cluster)) {
        std::memset(buffer, 0, size_t(sectorCount) * kSectorSize);
        return false;
    }
    return ReadVolumeSectors(ClusterToSector(cluster) + sectorOffset, buffer, sectorCount);
}

// The FAT chain from a first cluster, ending at an end mark, a cluster outside the data area, the
// end of the table, a cluster already listed (a loop) or, on FAT32, the root folder's first
// cluster met again (a file's chain cross-linked into the root). A first cluster outside the data
// area gives no chain.
std::vector<uint64_t> CDosPartition::GetFatChain(uint64_t firstCluster)
{
    return GetFatChainRuns(firstCluster).list();
}

ClusterRunList CDosPartition::GetFatChainRuns(uint64_t firstCluster, uint64_t limit)
{
    return ChainRuns(firstCluster, false, nullptr, limit);
}

ClusterRunList CDosPartition::ChainRuns(uint64_t firstCluster, bool file, bool *beforeRoot, uint64_t limit)
{
    ClusterRunList chain;
    if (!IsDataCluster(firstCluster))
        return chain;
    const bool stopAtRoot = m_nFatKind == FatKindCode::Fat32 && m_nRootCluster >= 2;
    // A file has nothing in any cluster of the root folder's, not even its first.
    const auto rootMet = [&](uint64_t cluster) {
        if (file)
            return IsRootCluster(cluster) || (stopAtRoot && cluster == m_nRootCluster);
        return stopAtRoot && cluster == m_nRootCluster && cluster != firstCluster;
    };
    if (rootMet(firstCluster)) {
        if (beforeRoot)
            *beforeRoot = true;
        return chain;
    }
    if (m_nFatState == 2 || m_FatTable.empty() || m_bNoBoot) {
        chain.push_back(firstCluster);
        return chain;
    }
    const uint64_t dataLimit = DataLimit();
    ClusterRunSet seen;
    uint64_t cluster = firstCluster;
    while (cluster >= 2 && cluster < dataLimit && chain.size() < limit && !theApp.g_bStop) {
        if (!seen.insert(cluster))
            break;
        if (rootMet(cluster)) {
            if (beforeRoot)
                *beforeRoot = true;
            break;
        }
        chain.push_back(cluster);
        uint32_t value = 0;
        if (!ReadFatEntry(m_FatTable.data(), m_FatTable.size(), m_nFatKind, cluster, value))
            break;
        cluster = m_nFatKind == FatKindCode::Fat32 ? (value & 0x0FFFFFFF) : value;
    }
    return chain;
}

std::vector<uint64_t> CDosPartition::GetClusterList(uint64_t firstCluster, uint64_t size, uint8_t contiguous)
{
    return GetClusterRuns(firstCluster, size, contiguous).list();
}

ClusterRunList CDosPartition::FileChainRuns(uint64_t firstCluster, bool *beforeRoot, uint64_t limit)
{
    if (beforeRoot)
        *beforeRoot = false;
    return ChainRuns(firstCluster, true, beforeRoot, limit);
}

ClusterRunList CDosPartition::GetClusterRuns(uint64_t firstCluster, uint64_t size, uint8_t contiguous,
                                             bool *beforeRoot)
{
    if (beforeRoot)
        *beforeRoot = false;
    if (!contiguous && m_nFatState != 2 && !m_FatTable.empty() && !m_bNoBoot)
        return FileChainRuns(firstCluster, beforeRoot);
    ClusterRunList runs;
    std::optional<FreeClusterRuns> walk = FreeRunsFrom(firstCluster, size);
    if (beforeRoot)
        *beforeRoot = walk ? walk->endsBeforeStructure() : IsRootCluster(firstCluster);
    // The first cluster, then the free runs until a stop.
    if (walk && walk->next(runs, 1)) {
        while (!theApp.g_bStop && walk->next(runs, 4096)) {
        }
    }
    return runs;
}

std::optional<FreeClusterRuns> CDosPartition::FreeRunsFrom(uint64_t firstCluster, uint64_t size) const
{
    // A first cluster outside the data area names none of the volume's sectors; one of the root
    // folder's none of a file's.
    if (m_nSectorsPerCluster == 0 || !IsDataCluster(firstCluster) || IsRootCluster(firstCluster))
        return std::nullopt;
    const uint64_t sectors = size / kSectorSize + (size % kSectorSize != 0);
    const uint64_t wanted =
        std::max<uint64_t>(1, sectors / m_nSectorsPerCluster + (sectors % m_nSectorsPerCluster != 0));
    // Without a map of free clusters (no usable FAT, or the sector scan) the clusters follow each other.
    const bool useMap = !m_bMapAllUsed && !m_ClusterMap.empty() && !m_bNoBoot;
    // A size taken from a recogniser can reach far past the volume: the list stops at its last cluster
    // (in the sector scan a "cluster" is an absolute sector of the scanned range). The map may hold
    // entries past the data area; they are no clusters of it.
    const uint64_t limit = m_bNoBoot ? DataEndSector()
                           : useMap  ? std::min<uint64_t>(m_ClusterMap.size(), DataLimit())
                                     : DataLimit();
    if (useMap)
        return FreeClusterRuns(firstCluster, wanted, limit, m_ClusterMap.data());
    // Clusters that follow each other end before the root folder's, as a chain does (the map holds
    // them in use, so a walk of free clusters passes over them).
    const uint64_t root = m_bNoBoot ? UINT64_MAX : NextRootCluster(firstCluster);
    return FreeClusterRuns(firstCluster, wanted, std::min(limit, root), nullptr, root < limit);
}

CarvedLayout CDosPartition::CarvedFileLayout(uint64_t cluster) const
{
    if (m_bNoBoot)
        return CarvedLayout::FreeClusters;
    if (m_nFatState == 2 || m_FatTable.empty())
        return CarvedLayout::NoTable;
    // In use as the map has it (BuildClusterMap): an entry that is neither free nor the bad mark.
    const uint32_t bad = m_nFatKind == FatKindCode::Fat12   ? 0xFF7
                         : m_nFatKind == FatKindCode::Fat32 ? 0x0FFFFFF7
                                                            : 0xFFF7;
    uint32_t value = 0;
    if (cluster < 2 || cluster >= m_nClusterCount ||
        !ReadFatEntry(m_FatTable.data(), m_FatTable.size(), m_nFatKind, cluster, value) || value == 0 ||
        value == bad)
        return CarvedLayout::FreeClusters;
    return CarvedLayout::Table;
}

ClusterRunList CDosPartition::CarvedFileRuns(uint64_t cluster, uint64_t limit, bool *beforeStructure)
{
    return FileChainRuns(cluster, beforeStructure, limit);
}

uint64_t CDosPartition::CarvedClusterSector(uint64_t cluster) const
{
    const uint64_t sector = ClusterToSector(cluster);
    if (sector == UINT64_MAX || m_bNoBoot)
        return sector;
    return sector > UINT64_MAX - m_nStartSector ? UINT64_MAX : m_nStartSector + sector;
}
