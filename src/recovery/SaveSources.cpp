#include "recovery/SaveSources.h"

#include "media/DosDir.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "recovery/CopyEngine.h"
#include "scanners/fat/CDosPartition.h"

#include <algorithm>
#include <memory>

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

ClusterRunList FatSaveSource::ClusterRuns(uint64_t first, uint64_t size, bool contiguous)
{
    return FileClusters(first, size, contiguous).runs;
}

FileClusterList FatSaveSource::FileClusters(uint64_t first, uint64_t size, bool contiguous)
{
    FileClusterList list;
    list.runs = contiguous ? m_scanner->GetClusterRuns(first, size, 1, &list.beforeStructure)
                           : m_scanner->FileChainRuns(first, &list.beforeStructure);
    return list;
}

std::optional<FreeClusterRuns> FatSaveSource::FreeRuns(uint64_t first, uint64_t size)
{
    return m_scanner->FreeRunsFrom(first, size);
}

CarvedLayout FatSaveSource::CarvedFileLayout(const DosDir &entry) const
{
    // The table tells: a scan-information file keeps it, and the resume builds the map from it again.
    return m_scanner->CarvedFileLayout(entry.nStart);
}

FileClusterList FatSaveSource::CarvedFileClusters(uint64_t first, uint64_t size)
{
    FileClusterList list;
    const uint64_t clusterBytes = uint64_t(m_scanner->m_nSectorsPerCluster) * CDosPartition::kSectorSize;
    list.runs = m_scanner->CarvedFileRuns(first, ClustersForSize(size, clusterBytes), &list.beforeStructure);
    return list;
}

uint64_t FatSaveSource::ClusterSector(uint64_t cluster) const
{
    const uint64_t sector = m_scanner->ClusterToSector(cluster);
    if (m_scanner->m_bNoBoot || sector == UINT64_MAX)
        return sector;
    return SectorAfter(m_scanner->m_nStartSector, sector);
}

std::function<bool(uint64_t, int &, uint64_t &)> FatSaveSource::DirectMapping()
{
    return DirectFileMapping(m_scanner->m_nDrive);
}

uint64_t FatSaveSource::SectorEnd() const
{
    return std::min(DriveSectorEnd(m_scanner->m_nDrive), m_scanner->DataEndSector());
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

bool ReadsContiguous(const ClusterSaveSource &source, const DosDir &e, bool exFat)
{
    if (exFat)
        return e.bSignatureFound || e.bDeleted || source.FatState() == 2 || e.bAllocFlag == 0;
    return e.bDeleted || e.bSignatureFound || source.FatState() == 2;
}

namespace {

// Clusters from the start of a run that lie in the volume's data area, each `unit` sectors from the
// last: the area is one range of numbers, so they are the run's first clusters up to the first
// outside it (or whose sectors would pass the top of the sector numbers).
uint64_t ClustersInDataArea(const ClusterSaveSource &source, const ClusterRun &run, uint32_t unit)
{
    const auto inArea = [&](uint64_t cluster) {
        const uint64_t sector = source.ClusterSector(cluster);
        return sector != UINT64_MAX && sector <= UINT64_MAX - unit;
    };
    if (run.count == 0 || !inArea(run.first))
        return 0;
    if (inArea(run.first + (run.count - 1)))
        return run.count;
    // The first cluster is inside, the last is not: halve the distance between them.
    uint64_t inside = 0, outside = run.count - 1;
    while (outside - inside > 1) {
        const uint64_t middle = inside + (outside - inside) / 2;
        (inArea(run.first + middle) ? inside : outside) = middle;
    }
    return inside + 1;
}

// Runs of free clusters a piece of a file's extents holds (about 1.5 MiB of extents).
constexpr size_t kRunsAPiece = 65536;

// Appends the extents of `runs` (`unit` sectors a cluster) and counts their clusters in `listed`:
// a number outside the data area ends the list, as its sector is not the file's. False when it did.
bool AppendRunExtents(const ClusterSaveSource &source, const ClusterRunList &runs, uint32_t unit,
                      std::vector<CopyExtent> &extents, uint64_t &listed)
{
    for (const ClusterRun &run : runs.runs()) {
        const uint64_t inArea = ClustersInDataArea(source, run, unit);
        if (inArea != 0)
            AppendExtent(extents, CopyExtent{source.ClusterSector(run.first), inArea * unit, unit, false});
        listed += inArea;
        if (inArea < run.count)
            return false;
    }
    return true;
}

// The walk of a file read over free clusters, once its first piece is made.
struct FreeRunPieces
{
    FreeClusterRuns walk;
    ClusterRunList next; // the piece after the first, made to know that there is one
    bool ended = false;
};

} // namespace

ClusterFileExtents BuildClusterFileExtents(ClusterSaveSource &source, const DosDir &e, uint64_t size,
                                           bool exFat)
{
    ClusterFileExtents out;
    const bool contiguous = ReadsContiguous(source, e, exFat);
    // After the sector scan the list holds device sectors, one a "cluster".
    const uint32_t unit = source.NoBoot() ? 1 : std::max<uint32_t>(1, source.SectorsPerCluster());
    const uint64_t unitBytes = uint64_t(unit) * std::max<uint32_t>(1, source.SectorBytes());
    uint64_t listed = 0;
    const CarvedLayout carved =
        e.bSignatureFound && !source.NoBoot() ? source.CarvedFileLayout(e) : CarvedLayout::FreeClusters;
    if (carved == CarvedLayout::Table) {
        // Carved from a cluster in use: its clusters as the table gives them, as the carving read it;
        // what of the size they do not hold, the table does not give it (nothing failed to read), or
        // it lies in the volume's own structures, which the list ends before.
        const FileClusterList list = source.CarvedFileClusters(e.nStart, size);
        AppendRunExtents(source, list.runs, unit, out.extents, listed);
        out.refused = listed == 0;
        const uint64_t listedBytes = listed > UINT64_MAX / unitBytes ? UINT64_MAX : listed * unitBytes;
        const uint64_t past = !out.refused && listedBytes < size ? size - listedBytes : 0;
        (list.beforeStructure ? out.structureBytes : out.tableEndBytes) = past;
        return out;
    }
    std::optional<FreeClusterRuns> free = contiguous ? source.FreeRuns(e.nStart, size) : std::nullopt;
    bool beforeStructure = false;
    if (!free) {
        const FileClusterList list = source.FileClusters(e.nStart, size, contiguous);
        beforeStructure = list.beforeStructure;
        AppendRunExtents(source, list.runs, unit, out.extents, listed);
    } else {
        beforeStructure = free->endsBeforeStructure();
        // Over free clusters: the first piece now, the others as the copy asks for them.
        auto pieces = std::make_shared<FreeRunPieces>(FreeRunPieces{std::move(*free), {}, false});
        ClusterRunList first;
        pieces->walk.next(first, kRunsAPiece);
        if (AppendRunExtents(source, first, unit, out.extents, listed) &&
            pieces->walk.next(pieces->next, kRunsAPiece)) {
            ClusterSaveSource *from = &source;
            out.more = [pieces, from, unit](std::vector<CopyExtent> &next) {
                ClusterRunList runs = std::move(pieces->next);
                pieces->next = {};
                if (pieces->ended || (runs.empty() && !pieces->walk.next(runs, kRunsAPiece)))
                    return false;
                uint64_t clusters = 0;
                pieces->ended = !AppendRunExtents(*from, runs, unit, next, clusters);
                return !next.empty();
            };
            // The free clusters lie in the data area in order, each `unit` sectors after the last.
            const uint64_t firstCluster = e.nStart, firstSector = source.ClusterSector(e.nStart);
            out.sectorsBefore = [pieces, firstCluster, firstSector, unit](uint64_t sector) -> uint64_t {
                if (sector <= firstSector)
                    return 0;
                const uint64_t offset = sector - firstSector;
                const uint64_t whole = offset / unit; // clusters from the first that end before it
                const uint64_t cluster =
                    whole > UINT64_MAX - firstCluster ? UINT64_MAX : firstCluster + whole;
                const uint64_t clusters = pieces->walk.count(cluster);
                uint64_t sectors = clusters > UINT64_MAX / unit ? UINT64_MAX : clusters * unit;
                if (offset % unit != 0 && pieces->walk.holds(cluster))
                    sectors = AddSaturating(sectors, offset % unit);
                return sectors;
            };
        }
    }
    out.refused = listed == 0;
    if (!out.refused && (!contiguous || beforeStructure)) {
        // What the clusters do not hold of the size: a chain that broke, or clusters that end
        // before the volume's own structures (such a run comes in one piece: `listed` is all of it).
        const uint64_t listedBytes = listed > UINT64_MAX / unitBytes ? UINT64_MAX : listed * unitBytes;
        const uint64_t past = listedBytes < size ? size - listedBytes : 0;
        (beforeStructure ? out.structureBytes : out.chainShortBytes) = past;
    }
    // A live file's chain would have said where its clusters lie; without a table they are a guess.
    // So are they for a file carved from a cluster in use (or one not known to be free).
    const bool hasChain = !e.bDeleted && !e.bSignatureFound && (!exFat || e.bAllocFlag != 0);
    const bool unfollowed = (hasChain && source.FatState() == 2) || carved == CarvedLayout::NoTable;
    if (contiguous && unfollowed && !source.NoBoot() && listed > 1) {
        const uint64_t read = listed > UINT64_MAX / unitBytes ? size : std::min(size, listed * unitBytes);
        out.unfollowedBytes = read > unitBytes ? read - unitBytes : 0;
    }
    return out;
}

uint64_t ClipToSource(CopyJob &job, const ClusterFileExtents &planned)
{
    if (!planned.more || !planned.sectorsBefore)
        return ClipToSource(job, planned.extents);
    return ClipToSource(job, planned.sectorsBefore(UINT64_MAX), planned.sectorsBefore(job.sourceEnd));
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
