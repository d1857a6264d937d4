/*
 * Copies a file-system scanner's state out to a ScannerState for saving, and loads it back into a
 * reset scanner on resume. ExportScannerState picks the scanner by the drive's kind and flags an
 * exFAT table that must not be saved. The three ImportScannerState overloads reset their scanner
 * first and refuse a state that does not fit the restored range. CompareBootWithState checks a
 * boot sector read from one of BootSectorPlaces against the saved geometry. The BootLayout it
 * fills is what the FAT and exFAT imports take as `boot`.
 */
#include "resume/ScannerStateIO.h"

#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatParse.h"
#include "scanners/fat/CDosPartition.h"
#include "scanners/ntfs/NTFileSys.h"
#include "scanners/ntfs/NtfsRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Sectors in [start, end). For example, 100 and 600 give 500, and an end at or before the start
// gives 0, so a scanner that kept no range reports 0.
uint64_t RangeLength(uint64_t start, uint64_t end)
{
    return end > start ? end - start : 0;
}

// A range that would run past the last sector number fits no volume: its end would wrap to a
// sector before its start, and the scanner would read nothing of it.
bool RangeFits(uint64_t first, uint64_t sectors)
{
    // An empty range is refused too. With first = UINT64_MAX - 9, 10 sectors fit, since the end
    // equals UINT64_MAX, while 11 would wrap.
    return sectors != 0 && sectors <= UINT64_MAX - first;
}

} // namespace

ScannerState ExportScannerState(const SavedDriveInfo &drive, const CDosPartition *fat, const CexFAT *exfat,
                                const NTFileSys *ntfs, ScannerStateFault *fault)
{
    // Cleared first, so a caller sees None on every path that finds no fault.
    if (fault)
        *fault = ScannerStateFault::None;
    ScannerState state;
    // The kind comes from the drive, not from which pointer is set: a null scanner of that kind
    // leaves its sub-state at its defaults under a set Kind.
    state.Kind = ScanStateKindOf(drive);
    switch (state.Kind) {
    case ScanStateKind::None:
        break;
    case ScanStateKind::Fat: {
        if (!fat)
            break;
        FatScanState &f = state.Fat;
        f.RangeSectors = RangeLength(fat->m_nStartSector, fat->m_nEndSector);
        f.SectorsPerFat = fat->m_nSectorsPerFat;
        f.FatKind = fat->m_nFatKind;
        f.FatState = fat->m_nFatState;
        // Saturates rather than wraps: a count above UINT32_MAX is kept as UINT32_MAX.
        f.ClusterCount = uint32_t(std::min<uint64_t>(fat->m_nClusterCount, UINT32_MAX));
        // The table is kept as raw bytes; the FAT import puts them back with assign from the same
        // bytes.
        f.Fat = QByteArray(reinterpret_cast<const char *>(fat->m_FatTable.data()),
                           qsizetype(fat->m_FatTable.size()));
        f.SectorsPerCluster = fat->m_nSectorsPerCluster;
        f.RootDirSectors = fat->m_nRootDirSectors;
        f.ReservedSectors = fat->m_nReservedSectors;
        f.NoBoot = fat->m_bNoBoot;
        break;
    }
    case ScanStateKind::ExFat: {
        if (!exfat)
            break;
        ExFatScanState &x = state.ExFat;
        VolumeDetail volume;
        drive.volumeDetail(volume);
        x.RangeSectors = RangeLength(exfat->m_nStartSector, exfat->m_nEndSector);
        x.SectorsPerCluster = exfat->m_nSectorsPerCluster;
        x.ClusterMapLength = uint32_t(std::min<uint64_t>(exfat->m_nClusterMapLength, UINT32_MAX));
        x.PartitionType = volume.PartitionType;
        x.FatState = exfat->m_nFatState;
        x.FatLength = exfat->m_nFatLength;
        x.RootCluster = exfat->m_nRootCluster;
        x.FatOffset = exfat->m_nFatOffset;
        x.ClusterCount = exfat->m_nClusterCount;
        // The cut check comes first, so a partial copy is refused even while its work file is
        // still open. Both branches apply only when FatState is not 2.
        if (x.FatState != 2 && exfat->m_bFatCopyCut) {
            // Part of the table was never copied: zeros in its place would end chains early.
            if (fault)
                *fault = ScannerStateFault::TableCut;
        } else if (x.FatState != 2 && exfat->m_FatFile.isOpen()) {
            // The table as the scan copied it, which is all of it that lies inside the scanned range
            // (the writer zero-fills the rest). A copy that does not read back is no table at all,
            // never an empty one.
            const uint64_t length = std::min<uint64_t>(
                exfat->m_FatFile.size(), uint64_t(x.FatLength) * ScanInfoLayout::FatSectorBytes);
            // The read is capped at FatLength sectors' worth of bytes, or the work file's size
            // when that is smaller.
            x.Fat = QByteArray(qsizetype(length), '\0');
            // A zero length skips the read and leaves an empty table with no fault.
            if (length && !exfat->m_FatFile.readAt(0, x.Fat.data(), size_t(length))) {
                // Cleared so that a faulted state never carries part of a table.
                x.Fat.clear();
                if (fault)
                    *fault = ScannerStateFault::TableUnreadable;
            }
        }
        x.NoBoot = exfat->m_bNoBoot;
        break;
    }
    case ScanStateKind::Ntfs: {
        if (!ntfs)
            break;
        NtfsScanState &n = state.Ntfs;
        n.RangeSectors = RangeLength(ntfs->m_nStartSector, ntfs->m_nEndSector);
        n.SectorsPerCluster = ntfs->m_nSectorsPerCluster;
        n.MftStart = ntfs->m_nMftSector;
        n.MftMirrorStart = ntfs->m_nMftMirrorSector;
        // Truncated to 16 bits.
        n.FirstRecord = uint16_t(ntfs->m_nFirstMappedRecord);
        n.Runs.reserve(ntfs->m_MftRuns.size());
        for (const ntfs::MftRun &run : ntfs->m_MftRuns)
            n.Runs.push_back({run.length, run.offset, run.offsetSize, run.mark});
        // Each location goes in as its raw struct bytes. The NTFS import splits the map back by
        // ScanInfoLayout::RecordLocationSize, so that size must equal sizeof location.
        for (const ntfs::MftRecordLocation &location : ntfs->m_RecordMap)
            n.RecordMap.append(reinterpret_cast<const char *>(&location), sizeof location);
        n.NoBoot = ntfs->m_bNoBoot;
        break;
    }
    }
    return state;
}

bool ImportScannerState(CDosPartition &scanner, const FatScanState &state, uint64_t first, uint64_t sectors,
                        const BootLayout *boot, bool *layoutConfirmed)
{
    // Stays true unless LearnLayout below is called and does not confirm.
    if (layoutConfirmed)
        *layoutConfirmed = true;
    // Reset before any check, so a refusal leaves the scanner reset.
    scanner.Reset();
    // The same limits a boot sector must meet before the scanner sizes anything from it.
    const uint64_t system =
        uint64_t(state.ReservedSectors) + 2 * uint64_t(state.SectorsPerFat) + state.RootDirSectors;
    // A state from a sector scan has no boot geometry, so only the range itself is checked.
    if (!RangeFits(first, sectors) || (!state.NoBoot && system >= sectors))
        return false;
    scanner.SetRange(first, first + sectors);
    scanner.m_nSectorsPerFat = state.SectorsPerFat;
    scanner.m_nFatKind = state.FatKind;
    scanner.m_nFatState = state.FatState;
    scanner.m_nClusterCount = state.ClusterCount;
    scanner.m_FatTable.assign(state.Fat.cbegin(), state.Fat.cend());
    scanner.m_nSectorsPerCluster = state.SectorsPerCluster;
    scanner.m_nRootDirSectors = state.RootDirSectors;
    scanner.m_nReservedSectors = state.ReservedSectors;
    scanner.m_bNoBoot = state.NoBoot;
    if (state.NoBoot && scanner.m_nSectorsPerCluster == 0)
        scanner.m_nSectorsPerCluster = 1; // the sector scan's clusters are sectors
    // Where the data area starts depends on the FAT count, which the file does not keep. The map of
    // used clusters is then made from the table again, so deleted files are read around the clusters
    // live files hold, as right after the scan.
    if (!state.NoBoot) {
        // The FAT summary is passed only when a boot sector agreed. The flag is true when no
        // BootLayout was given or its places were not read yet.
        const bool confirmed =
            scanner.LearnLayout(boot && boot->known ? &boot->fat : nullptr, !boot || !boot->read);
        if (layoutConfirmed)
            *layoutConfirmed = confirmed;
        // Built after LearnLayout has set the layout from the boot sector or the volume.
        scanner.PrepareClusterMap();
    }
    return true;
}

bool ImportScannerState(CexFAT &scanner, const ExFatScanState &state, uint64_t first, uint64_t sectors,
                        const QString &workFolder, int *tableError, const BootLayout *boot,
                        bool *layoutConfirmed)
{
    // Zero unless the work-file copy below fails.
    if (tableError)
        *tableError = 0;
    if (layoutConfirmed)
        *layoutConfirmed = true;
    scanner.Reset();
    // Unless FatState is 2, the table must lie inside the range. An offset of 2048 and a length of
    // 4096 need at least 6144 sectors.
    if (!RangeFits(first, sectors) ||
        (state.FatState != 2 && uint64_t(state.FatOffset) + state.FatLength > sectors))
        return false;
    scanner.SetRange(first, first + sectors);
    scanner.m_nEndSector = first + sectors;
    scanner.m_nSectorsPerCluster = state.SectorsPerCluster;
    scanner.m_nClusterMapLength = state.ClusterMapLength;
    scanner.m_nFatState = state.FatState;
    // The saved state holds no FAT kind, so it is set here.
    scanner.m_nFatKind = FatKindCode::ExFat;
    scanner.m_nFatLength = state.FatLength;
    scanner.m_nRootCluster = state.RootCluster;
    scanner.m_nFatOffset = state.FatOffset;
    scanner.m_nClusterCount = state.ClusterCount;
    scanner.m_bNoBoot = state.NoBoot;
    if (state.NoBoot) {
        // As the sector scan left it: one sector per cluster, the heap at 2.
        scanner.m_nSectorsPerCluster = std::max<uint32_t>(scanner.m_nSectorsPerCluster, 1);
        scanner.m_nClusterHeapOffset = 2;
    }
    // The table goes into a freshly recreated "exFat" work file in `workFolder`. A failure either
    // to create it or to append to it ends the import.
    if (state.FatState != 2 && (!scanner.m_FatFile.recreate(workFolder, QStringLiteral("exFat")) ||
                                !scanner.m_FatFile.append(state.Fat.constData(), size_t(state.Fat.size())))) {
        if (tableError)
            *tableError = scanner.m_FatFile.error() ? scanner.m_FatFile.error() : EIO;
        // A later ExportScannerState then reports TableCut and the save is refused, rather than
        // writing a table with a gap.
        scanner.m_bFatCopyCut = 1;
        return false;
    }
    // Where the heap starts, which the file does not keep; then no file's chain runs into a cluster
    // of the root folder, the bitmaps or the up-case table.
    if (!state.NoBoot) {
        // Only a summary from an agreeing boot sector is passed; otherwise the heap offset is
        // found on the volume.
        const bool confirmed = scanner.LearnHeapOffset(boot && boot->known ? &boot->exfat : nullptr);
        if (layoutConfirmed)
            *layoutConfirmed = confirmed;
        scanner.LearnStructureClusters();
    }
    return true;
}

bool ImportScannerState(NTFileSys &scanner, const NtfsScanState &state, uint64_t first, uint64_t sectors)
{
    // Reset before the checks, as for the other scanners.
    scanner.ResetState();
    // Both MFT places must lie inside the range unless the state comes from a sector scan.
    if (!RangeFits(first, sectors) ||
        (!state.NoBoot && (state.MftStart >= sectors || state.MftMirrorStart >= sectors)))
        return false;
    scanner.SetRange(first, first + sectors);
    scanner.m_nSectorsPerCluster = state.SectorsPerCluster;
    scanner.m_nMftSector = state.MftStart;
    scanner.m_nMftMirrorSector = state.MftMirrorStart;
    scanner.m_nFirstMappedRecord = state.FirstRecord;
    scanner.m_bNoBoot = state.NoBoot;
    scanner.m_MftRuns.clear();
    uint64_t mftClusters = 0;
    for (const StoredMftRun &run : state.Runs) {
        // The saved runs are restored in order, with a leading zero field, and their cluster
        // lengths are summed for the MFT size.
        scanner.m_MftRuns.push_back({0, run.Length, run.Offset, run.Width, run.Mark});
        mftClusters += run.Length;
    }
    // In sectors, capped at the range. For example, 64 clusters of 8 sectors give 512.
    scanner.m_nMftSectors = std::min<uint64_t>(mftClusters * state.SectorsPerCluster, sectors);
    scanner.m_nRunCount = uint32_t(scanner.m_MftRuns.size());
    scanner.m_nRunTableBytes = uint32_t(scanner.m_MftRuns.size() * ScanInfoLayout::MftRunSize);
    // Integer division drops a trailing partial entry: bytes for two and a half entries restore
    // two.
    const qsizetype entries = state.RecordMap.size() / qsizetype(ScanInfoLayout::RecordLocationSize);
    scanner.m_RecordMap.resize(size_t(entries));
    if (entries)
        std::memcpy(scanner.m_RecordMap.data(), state.RecordMap.constData(),
                    size_t(entries) * ScanInfoLayout::RecordLocationSize);
    scanner.m_nRecordMapCount = uint32_t(entries);
    return true;
}

BootAgreement CompareBootWithState(const ScannerState &state, const uint8_t *sector, size_t size,
                                   uint64_t rangeSectors, BootLayout *layout)
{
    // Reset first, so a stale layout never survives a result other than Agrees.
    if (layout)
        *layout = BootLayout();
    // Fewer than 512 bytes cannot hold a boot sector.
    if (!sector || size < 512)
        return BootAgreement::Unknown;
    switch (state.Kind) {
    case ScanStateKind::None:
        return BootAgreement::Unknown;
    case ScanStateKind::Fat: {
        const FatScanState &f = state.Fat;
        FatBootSummary boot;
        // A sector the scanner would refuse is Unknown rather than Differs: it tells nothing about
        // a new format.
        if (f.NoBoot || !CDosPartition::ParseBootSector(sector, size, boot) ||
            CDosPartition::AcceptBootSummary(boot, rangeSectors) != BootRefusal::None)
            return BootAgreement::Unknown;
        // Only these four fields are compared; the FAT kind and cluster count are not.
        if (boot.sectorsPerCluster != f.SectorsPerCluster || boot.reservedSectors != f.ReservedSectors ||
            boot.sectorsPerFat != f.SectorsPerFat || boot.rootDirSectors != f.RootDirSectors)
            return BootAgreement::Differs;
        if (layout) {
            layout->known = true;
            layout->fat = boot;
        }
        return BootAgreement::Agrees;
    }
    case ScanStateKind::ExFat: {
        const ExFatScanState &x = state.ExFat;
        ExFatBootSummary boot;
        if (x.NoBoot || CheckExFatBootSector(ByteReader(sector, size), boot) != ExFatBootVerdict::Accepted)
            return BootAgreement::Unknown;
        if (boot.sectorsPerCluster() != x.SectorsPerCluster || boot.fatOffset != x.FatOffset ||
            boot.fatLength != x.FatLength || boot.clusterCount != x.ClusterCount ||
            boot.rootCluster != x.RootCluster)
            return BootAgreement::Differs;
        if (layout) {
            layout->known = true;
            layout->exfat = boot;
        }
        return BootAgreement::Agrees;
    }
    case ScanStateKind::Ntfs: {
        const NtfsScanState &n = state.Ntfs;
        const std::optional<ntfs::BootSector> boot = ntfs::ParseBootSector(sector, size);
        if (n.NoBoot || !boot || !ntfs::IsClusterSize(boot->sectorsPerCluster) ||
            !ntfs::HasWalkedSectorSize(*boot))
            return BootAgreement::Unknown;
        // The boot sector gives the MFT in clusters and the state keeps it in sectors. For
        // example, 8 × 786432 = 6291456 must equal MftStart.
        return boot->sectorsPerCluster == n.SectorsPerCluster &&
                       uint64_t(boot->sectorsPerCluster) * boot->mftCluster == n.MftStart
                   ? BootAgreement::Agrees
                   : BootAgreement::Differs;
    }
    }
    // Reached only for a Kind outside the listed cases.
    return BootAgreement::Unknown;
}

std::vector<uint64_t> BootSectorPlaces(ScanStateKind kind)
{
    // Volume-relative sectors, the primary first. CompareConnectedSource takes the first of them
    // that settles agreement.
    switch (kind) {
    case ScanStateKind::Fat:
        return {0, 6}; // the FAT32 copy
    case ScanStateKind::ExFat:
        return {0, 12}; // the backup boot region
    case ScanStateKind::Ntfs:
        return {0};
    case ScanStateKind::None:
        break;
    }
    return {};
}
