#pragma once

// What the file-system savers need of the scanner that found a file. The FAT scanner serves them
// through FatSaveSource, the exFAT scanner through ExFatSaveSource (ExFatSaveSource.h) and the
// NTFS scanner through NtfsScannerSaveSource (NtfsScannerSaveSource.h). Tests serve hand-made
// volumes through the same interfaces.

#include "media/VolumeCodes.h"
#include "recovery/CopyEngine.h"
#include "scanners/CarvedRecords.h"
#include "scanners/ClusterRunList.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct DosDir;
class CDosPartition;

// A file's clusters as a saver reads them.
struct FileClusterList
{
    ClusterRunList runs;
    // The list ends short of the size before a cluster of one of the volume's own structures (its
    // root folder, an allocation bitmap, the up-case table): no file's data lies there. Empty with
    // it: the file's first cluster is one of theirs.
    bool beforeStructure = false;
};

// FAT and exFAT.
class ClusterSaveSource
{
public:
    virtual ~ClusterSaveSource() = default;
    // No boot sector was usable: cluster lists hold device sectors.
    virtual bool NoBoot() const = 0;
    virtual uint32_t SectorsPerCluster() const = 0;
    virtual uint32_t SectorBytes() const = 0; // unit of ReadSectors
    virtual uint8_t FatState() const = 0;     // 2: no usable allocation table
    virtual uint8_t FatKind() const = 0;      // FatKindCode (media/VolumeCodes.h)
    // As many clusters from `first` as `size` needs, free ones first (contiguous), or the chain.
    virtual ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) = 0;
    // The same list, telling whether it ended before one of the volume's own structures (never, for
    // a source that knows none).
    virtual FileClusterList FileClusters(uint64_t first, uint64_t size, bool contiguous)
    {
        return {ClusterRuns(first, size, contiguous), false};
    }
    // Where ClusterRuns with `contiguous` set walks a map of free clusters: that walk, to be taken a
    // piece at a time (the same runs). None where the runs are few (one run without a map).
    virtual std::optional<FreeClusterRuns> FreeRuns(uint64_t, uint64_t) { return std::nullopt; }
    // How a carved file is read from its first cluster (its scanner's CarvedFileLayout), and where
    // that is the allocation table, the clusters it gives from there, as many as `size` needs at most
    // and ending before the volume's own structures as FileClusters does.
    virtual CarvedLayout CarvedFileLayout(const DosDir &) const { return CarvedLayout::FreeClusters; }
    virtual FileClusterList CarvedFileClusters(uint64_t, uint64_t) { return {}; }
    // Device sector of a cluster (of a list entry when NoBoot()); UINT64_MAX, past every source's
    // end, for a number that names no cluster of the volume's data area. The data area is one range
    // of numbers laid out in order: cluster c + 1 lies one cluster (one sector when NoBoot()) after c.
    virtual uint64_t ClusterSector(uint64_t cluster) const = 0;
    // True when the sectors were read; the whole buffer is then filled (zeros past a short read).
    virtual bool ReadSectors(uint64_t deviceSector, void *buffer, uint32_t sectors) = 0;
    // The same read, giving the sectors the medium delivered from the first on (0: none).
    virtual uint32_t ReadDelivered(uint64_t deviceSector, void *buffer, uint32_t sectors)
    {
        return ReadSectors(deviceSector, buffer, sectors) ? sectors : 0;
    }
    // Copies straight from an image file where ReadSectors reads one (unset otherwise).
    virtual std::function<bool(uint64_t, int &, uint64_t &)> DirectMapping() { return {}; }
    // One past the last device sector of the source, or of the volume's data area where that ends
    // first: nothing of the volume's files lies there to read (UINT64_MAX: not known).
    virtual uint64_t SectorEnd() const { return UINT64_MAX; }
};

// NTFS.
class NtfsSaveSource
{
public:
    virtual ~NtfsSaveSource() = default;
    virtual bool NoBoot() const = 0;
    virtual uint32_t SectorsPerCluster() const = 0;
    virtual uint32_t SectorBytes() const = 0;
    // The packed run list of the file's $DATA (14-byte entries, or 12-byte entries when the file
    // is compressed). The file's MFT record decides: entry.bAllocFlag is set from its stream flags
    // (1 compressed, 2 encrypted) before the list is packed. A resident file gives an empty list
    // and the offset of its $DATA attribute in its MFT record (0: none).
    virtual bool GetDataRuns(DosDir &entry, QByteArray &list, uint32_t &residentOffset) = 0;
    // Sectors counted from the volume's start (device sectors when NoBoot()); true fills the
    // whole buffer.
    virtual bool ReadSectors(uint64_t volumeSector, void *buffer, uint32_t sectors) = 0;
    // The same read, giving the sectors the medium delivered from the first on (0: none).
    virtual uint32_t ReadDelivered(uint64_t volumeSector, void *buffer, uint32_t sectors)
    {
        return ReadSectors(volumeSector, buffer, sectors) ? sectors : 0;
    }
    virtual uint64_t ClusterToSector(uint64_t cluster) const = 0; // volume sector
    // The file's MFT record (two sectors).
    virtual bool ReadMftRecord(const DosDir &entry, QByteArray &record) = 0;
    // Device sector of the file's first data cluster, for the embedded previews of deleted files.
    virtual uint64_t FirstDataSector(const DosDir &entry) = 0;
    virtual uint64_t StartSector() const = 0;
    // One past the last sector of the source, or of the volume where that ends first, counted as
    // ReadSectors counts (UINT64_MAX: not known).
    virtual uint64_t SectorEnd() const { return UINT64_MAX; }
};

// Whether a FAT or exFAT file is read as one run of clusters from its first (deleted and carved
// files, a volume without a usable table, an exFAT file kept in one piece) rather than by its chain.
bool ReadsContiguous(const ClusterSaveSource &source, const DosDir &entry, bool exFat);

// The sector extents a FAT or exFAT file of `size` bytes is read from, as the savers and the
// previews read it: its clusters, each at its device sector, up to the first that names no cluster
// of the volume's data area. A run of clusters costs one extent, however many clusters it holds.
struct ClusterFileExtents
{
    std::vector<CopyExtent> extents;
    // No cluster of the volume is named (an empty list, a first cluster outside the data area):
    // nothing is to be read or written.
    bool refused = false;
    // Bytes of the size past the clusters a chain gives: the chain looped, left the volume, reached
    // a free cluster or an end mark before the size. 0 for a run of clusters.
    uint64_t chainShortBytes = 0;
    // Bytes of the size past where its clusters end before one of the volume's own structures
    // (FileClusterList::beforeStructure): none of them is the file's. Not in chainShortBytes.
    uint64_t structureBytes = 0;
    // Bytes of the size of a file carved from a cluster in use (its size read from its own bytes)
    // past the clusters the allocation table gives it from there: its chain ended, or its run met
    // another file's chain. Nothing failed to read. Not in chainShortBytes.
    uint64_t tableEndBytes = 0;
    // Bytes of the size past the first cluster of a file that has a chain but is read as one run,
    // because no allocation table could be read to follow it (a live file, or one carved from a
    // cluster in use): they may be another file's.
    uint64_t unfollowedBytes = 0;
    // Set where `extents` are only the first of the file's (read over more runs of free clusters
    // than a piece holds, as a size far past a volume of fragmented free space makes it): the next
    // ones, a piece at a time, in order (CopyJob::moreExtents). Nothing reads the source.
    std::function<bool(std::vector<CopyExtent> &next)> more;
    // With `more`: the sectors of all the extents before a sector (UINT64_MAX: all of them), counted
    // without the extents being made.
    std::function<uint64_t(uint64_t sector)> sectorsBefore;
};
ClusterFileExtents BuildClusterFileExtents(ClusterSaveSource &source, const DosDir &entry, uint64_t size,
                                           bool exFat);
// ClipToSource for the extents of a file, those `more` gives too.
uint64_t ClipToSource(CopyJob &job, const ClusterFileExtents &planned);

// Reads `sectors` sectors of `sectorBytes` from a device; false (nothing read) when the request
// does not fit one read.
bool ReadDriveSectors(uint8_t drive, uint64_t sector, void *buffer, uint32_t sectors, uint32_t sectorBytes);
// The same, giving the sectors the device delivered (a sector the medium ends in counts).
uint32_t ReadDriveSectorsDelivered(uint8_t drive, uint64_t sector, void *buffer, uint32_t sectors,
                                   uint32_t sectorBytes);

// The FAT scanner's cluster helpers.
class FatSaveSource : public ClusterSaveSource
{
public:
    explicit FatSaveSource(CDosPartition *scanner)
        : m_scanner(scanner)
    {
    }
    bool NoBoot() const override;
    uint32_t SectorsPerCluster() const override;
    uint32_t SectorBytes() const override;
    uint8_t FatState() const override;
    uint8_t FatKind() const override;
    ClusterRunList ClusterRuns(uint64_t first, uint64_t size, bool contiguous) override;
    FileClusterList FileClusters(uint64_t first, uint64_t size, bool contiguous) override;
    std::optional<FreeClusterRuns> FreeRuns(uint64_t first, uint64_t size) override;
    CarvedLayout CarvedFileLayout(const DosDir &entry) const override;
    FileClusterList CarvedFileClusters(uint64_t first, uint64_t size) override;
    uint64_t ClusterSector(uint64_t cluster) const override;
    bool ReadSectors(uint64_t deviceSector, void *buffer, uint32_t sectors) override;
    uint32_t ReadDelivered(uint64_t deviceSector, void *buffer, uint32_t sectors) override;
    std::function<bool(uint64_t, int &, uint64_t &)> DirectMapping() override;
    uint64_t SectorEnd() const override;

private:
    CDosPartition *m_scanner;
};
