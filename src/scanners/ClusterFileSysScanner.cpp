/*
 * Holds the work the FAT and exFAT scanners share. In the directory walk, HandOverWalkedFile
 * creates the root entry on the scan's first find and flushes the pending folder chain of
 * m_FolderPath before each file. The carving matches signatures with the RawFileSys recogniser
 * held in m_pRecogniser, which must exist before MatchCarvedSignature runs, and hands hits to
 * AddCarvedFile. CarveInUseAt sets m_InUseLayout and m_nInUseClusterBytes only for the length of
 * one match, so that SizeUserType knows how to grow a user-defined type, and resets the layout
 * afterwards. The found counters live in theApp and are shared with the rest of the program.
 */
#include "scanners/ClusterFileSysScanner.h"

#include "carving/HeaderList.h"
#include "carving/RawFileSys.h"
#include "media/GlobalApp.h"
#include "media/MediumFingerprint.h"
#include "media/ScanResultsSink.h"
#include "media/SectorAccess.h"
#include "media/SizeText.h"
#include "scanners/CarvedFiles.h"

#include <algorithm>
#include <memory>

namespace {

// The sector scan works in sectors of 512 bytes, whatever the device's own size.
constexpr uint64_t kSectorBytes = 512;

} // namespace

// The file-system code and root id stay fixed for the scanner's life; they tag the entries it
// hands over and hang them below its root.
ClusterFileSysScanner::ClusterFileSysScanner(ScanResultsSink::FsCode fsCode, uint64_t rootId)
    : m_fsCode(fsCode)
    , m_rootId(rootId)
{
}

ClusterFileSysScanner::~ClusterFileSysScanner() = default;

// Sends the status first, then the running total as text: a count of 42 shows "42 Entries Found".
void ClusterFileSysScanner::EmitEntriesFound()
{
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(theApp.g_nFoundCount.load()) + QStringLiteral(" Entries Found"));
}

void ClusterFileSysScanner::PushFolderNode(const DosDir &record, const char16_t *name)
{
    m_FolderPath.push(record, name);
}

void ClusterFileSysScanner::PopFolderNode()
{
    m_FolderPath.pop();
}

bool ClusterFileSysScanner::IsFolderEmitted(uint64_t firstCluster) const
{
    return m_FolderPath.isEmitted(firstCluster);
}

// The callback passed to flush steps the progress bar and emits the entry count again.
void ClusterFileSysScanner::FlushFolderPath()
{
    m_FolderPath.flush(m_rootId, m_fsCode, [this] {
        emit StepProgressBar();
        EmitEntriesFound();
    });
}

void ClusterFileSysScanner::HandOverWalkedFile(DosDir *record, const char16_t *name, bool statusOnRoot)
{
    // Each hand-over reads the sink the app holds at that moment, so results go to the current
    // one.
    g_pCurrentScanResults = theApp.g_pScanResults;
    // On the scan's first find (count 0) this sets the progress range, counts the root as one
    // entry and one folder, and creates the root entry before any file goes below it. The count
    // becomes 1 for the root and then 2 once the file itself is counted.
    if (theApp.g_nFoundCount == 0) {
        emit SetMaxProgressValue(100000);
        emit SetProgressValue(1);
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->CreateRootEntry(m_fsCode);
        if (statusOnRoot)
            emit SetStatusMsg();
    }
    // Pending folders must reach the results before the file, so that it can hang below them.
    if (!m_FolderPath.empty())
        FlushFolderPath();
    MarkHandedOver(*record);
    // The first files found tell this medium from another in its place when the scan is resumed:
    // the walk never reads a file's data, so their first sectors are read for it (once each).
    if (record->nSize != 0 && !theApp.g_bStop && ScannedSource::WantsSample()) {
        // UINT64_MAX means the start cluster names no data-area sector, so no sample is read.
        const uint64_t sector = ClusterDeviceSector(record->nStart);
        if (sector != UINT64_MAX)
            ScannedSource::SampleDriveSectors(m_nDrive, sector, record->nSize);
    }
    ++theApp.g_nFoundCount;
    ++theApp.g_nFilesFound;
    // The byte total sticks at its maximum instead of wrapping round.
    AddSaturating(theApp.g_nTotalBytesFound, record->nSize);
    if (g_pCurrentScanResults)
        g_pCurrentScanResults->AddFoundEntry(record, name, m_fsCode, ScanResultsSink::KindWalked);
    EmitEntriesFound();
}

void ClusterFileSysScanner::MarkHandedOver(const DosDir &) {}

// Clusters go in one at a time, and insert ignores any that are already present. The stop flag can
// end the loop and leave the set partial.
void ClusterFileSysScanner::NoteFoundFileClusters(const ClusterRunList &runs)
{
    for (const ClusterRun &run : runs.runs())
        for (uint64_t i = 0; i < run.count && !theApp.g_bStop; ++i)
            m_FoundFileClusters.insert(run.first + i);
}

namespace {

// The pieces of a carved file's clusters as the recogniser asks for them: the list is walked again
// with twice the clusters whenever those walked so far are handed out, so a hit costs the walk of
// what its recogniser reads, not of the whole chain or run.
struct CarvedPieces
{
    // Clusters asked of CarvedFileRuns on the last walk: 0 before the first, then 64, 128, 256 and
    // so on.
    uint64_t limit = 0;
    ClusterRunList runs;
    size_t run = 0;     // the run the next piece starts in
    uint64_t inRun = 0; // clusters of it handed out
    bool whole = false; // `runs` holds the whole list
};

} // namespace

void ClusterFileSysScanner::CarveInUseAt(const uint8_t *data, size_t size, uint64_t sector, uint64_t cluster,
                                         uint64_t clusterBytes, CarvedLayout layout)
{
    // Only the Table and NoTable layouts are carved here, and a zero cluster size gives no cluster
    // to read.
    if (clusterBytes == 0 || layout == CarvedLayout::FreeClusters)
        return;
    const bool table = layout == CarvedLayout::Table;
    // 4096-byte clusters give 8 sectors each; a cluster size below 512 still counts as 1.
    const uint64_t sectorsPerCluster = std::max<uint64_t>(1, clusterBytes / kSectorBytes);
    if (table) {
        // The state is shared by every copy of the callback, so the position survives between its
        // calls.
        auto pieces = std::make_shared<CarvedPieces>();
        m_pRecogniser->ReadHitThrough(
            m_nDrive, sector, [this, cluster, pieces, sectorsPerCluster](uint64_t &first, uint64_t &count) {
                CarvedPieces &p = *pieces;
                for (;;) {
                    const std::vector<ClusterRun> &runs = p.runs.runs();
                    // Hands out the rest of the current run. For a run of 5 clusters from 100 with
                    // 2 already given, this yields the sector of cluster 102 and 3 ×
                    // sectorsPerCluster sectors.
                    if (p.run < runs.size() && p.inRun < runs[p.run].count) {
                        // Runs listed again keep their first cluster; the last may have grown.
                        const ClusterRun &run = runs[p.run];
                        first = CarvedClusterSector(run.first + p.inRun);
                        count = (run.count - p.inRun) * sectorsPerCluster;
                        // The run now counts as fully handed out.
                        p.inRun = run.count;
                        // A cluster outside the data area ends the reading.
                        return first != UINT64_MAX;
                    }
                    // Moves on to the next run, if any, before the table is walked again.
                    if (p.run < runs.size() && p.run + 1 < runs.size()) {
                        ++p.run;
                        p.inRun = 0;
                        continue;
                    }
                    // Once the list was already whole, or the scan is stopping, nothing more
                    // follows.
                    if (p.whole || theApp.g_bStop)
                        return false;
                    // The table is walked again with double the limit. The `run` and `inRun`
                    // positions stay valid because the longer list begins with the same runs, and
                    // the last run may only have grown.
                    p.limit = std::max<uint64_t>(64, p.limit * 2);
                    p.runs = CarvedFileRuns(cluster, p.limit);
                    // A list shorter than the limit asked for is the whole chain; for example,
                    // limit 64 returning 40 clusters.
                    p.whole = p.runs.size() < p.limit;
                }
            });
        // A signature is matched on the cluster's own bytes only: what follows it may be another file's.
        size = size_t(std::min<uint64_t>(size, clusterBytes));
    }
    // Read by SizeUserType during this match so that a user-defined type grows over the table's
    // runs.
    m_InUseLayout = layout;
    m_nInUseClusterBytes = clusterBytes;
    DosDir out{};
    char typeName[16] = {};
    uint8_t exact = 0;
    HeaderEntry signature{};
    const bool found = MatchCarvedSignature(data, size, typeName, &signature, &out, sector, cluster, &exact);
    m_InUseLayout = CarvedLayout::FreeClusters;
    m_pRecogniser->ReadHitDirectly();
    if (!found)
        return;
    CarvedHit hit = MakeCarvedHit(typeName, cluster, out);
    // Marks the hit as carved from a cluster in use rather than from a free one.
    hit.inUsedCluster = true;
    AddCarvedFile(hit, nullptr);
    if (table)
        NoteFoundFileClusters(CarvedFileRuns(cluster, ClustersForSize(hit.size, clusterBytes)));
}

// Lists the table's clusters for the wanted size and feeds them in order to
// GrowUserTypeOverClusters. The next-cluster callback ignores its argument and steps an index, so
// its first call gives the list's second cluster, and 0 once the list is used up. Each probe reads
// one 512-byte sector at the start of a cluster and fails for a cluster outside the data area.
uint64_t ClusterFileSysScanner::GrowOverCarvedFileRuns(uint64_t cluster, uint64_t wanted)
{
    const uint64_t clusterBytes = m_nInUseClusterBytes;
    const std::vector<uint64_t> clusters =
        CarvedFileRuns(cluster, ClustersForSize(wanted, clusterBytes)).list();
    size_t index = 0;
    return GrowUserTypeOverClusters(
        cluster, clusterBytes, wanted,
        [&](uint64_t) -> uint64_t { return ++index < clusters.size() ? clusters[index] : 0; },
        [this](uint64_t c, uint8_t *probe) {
            const uint64_t sector = CarvedClusterSector(c);
            return sector != UINT64_MAX && ReadWriteSectors(m_nDrive, sector, probe, kSectorBytes);
        });
}

// Each sector scan gets a fresh recogniser, which is dropped at the end. Entry ids restart at 2,
// and m_bCarving 0 makes SizeUserType grow over sectors up to RawScanEnd.
void ClusterFileSysScanner::ScanRawSectors()
{
    m_pRecogniser = std::make_unique<RawFileSys>();
    m_nNextEntryId = 2;
    m_bCarving = 0;
    // A file found at a sector is handed over; one sized exactly is passed over whole.
    ScanSectorsForSignatures(*this, m_nDrive, m_nStartSector, RawScanEnd(),
                             [this](uint64_t sector, const uint8_t *data, size_t size) {
                                 // A sector is its own cluster here. The returned count is the
                                 // number of sectors to pass over.
                                 return CarveAt(data, size, sector, sector, kSectorBytes);
                             });
    m_pRecogniser.reset();
}

uint64_t ClusterFileSysScanner::CarveAt(const uint8_t *data, size_t size, uint64_t sector, uint64_t at,
                                        uint64_t unitBytes)
{
    DosDir out{};
    char typeName[16] = {};
    uint8_t exact = 0;
    HeaderEntry signature{};
    if (!MatchCarvedSignature(data, size, typeName, &signature, &out, sector, at, &exact))
        return 0;
    const CarvedHit hit = MakeCarvedHit(typeName, at, out);
    AddCarvedFile(hit, nullptr);
    // An exact size rounds up to whole units: 1300 bytes in 512-byte sectors gives 3 to pass over.
    // An inexact size gives 0, so the next unit is still examined.
    return exact == 1 ? (hit.size + unitBytes - 1) / unitBytes : 0;
}

bool ClusterFileSysScanner::MatchCarvedSignature(const uint8_t *data, size_t size, char *typeName,
                                                 HeaderEntry *signatureOut, DosDir *out, uint64_t sector,
                                                 uint64_t cluster, uint8_t *exactSize)
{
    // SizeUserType is bound in as the sizer, carrying this candidate's sector and cluster.
    return MatchCarvingSignature(data, size, typeName, signatureOut, out, m_pRecogniser.get(), m_nDrive,
                                 sector, exactSize,
                                 [&](const HeaderEntry &h) { return SizeUserType(h, out, sector, cluster); });
}

bool ClusterFileSysScanner::SizeUserType(const HeaderEntry &header, DosDir *out, uint64_t sector,
                                         uint64_t cluster)
{
    // The stored size counts 1024-byte units: 300 becomes 307200 bytes.
    const uint64_t wanted = uint64_t(header.FileSize) * 1024;
    // Outside carving the type grows over sectors. With the Table layout set by CarveInUseAt it
    // grows over the table's runs, and otherwise over the free clusters of the scanner's map.
    const uint64_t size = !m_bCarving ? GrowUserTypeOverSectors(m_nDrive, sector, RawScanEnd(), wanted)
                          : m_InUseLayout == CarvedLayout::Table ? GrowOverCarvedFileRuns(cluster, wanted)
                                                                 : GrowOverFreeClusters(cluster, wanted);
    if (out)
        out->nSize = size;
    // A user-defined type always matches; only its size varies.
    return true;
}

void ClusterFileSysScanner::AddCarvedFile(const CarvedHit &hit, const char16_t *name)
{
    AddCarvedFileTo({*this, m_CarvedTypeFolders, m_nNextEntryId, m_fsCode, m_rootId}, hit, name);
}
