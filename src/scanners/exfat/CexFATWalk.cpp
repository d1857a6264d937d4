// The directory walk of CexFAT: entry sets found in 16-byte steps through every directory cluster,
// deleted sets (0x05), subfolders with and without a FAT chain, and the lost-folder pass over
// deleted folders.

#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatFolderReader.h"

#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"
#include "scanners/ScannedName.h"
#include "scanners/exfat/ExFatLayout.h"

#include <algorithm>
#include <cstring>

using namespace exfat;

namespace {

void fillRecord(const ExFatEntrySet &set, DosDir *record)
{
    record->bAttributes = set.attributes;
    record->dwCreateDate = set.createTimestamp;
    record->dwModifyDate = set.modifyTimestamp;
    record->nStart = set.firstCluster;
    record->nSize = set.validDataLength;
    record->bAllocFlag = set.fatChainFlag();
    if (set.deleted())
        record->bDeleted = 1;
}

} // namespace

void CexFAT::WalkVolume()
{
    BuildClusterMap();
    m_bRootUnreadable = LearnStructureClusters() ? 0 : 1;
    g_pCurrentScanResults = theApp.g_pScanResults;
    uint64_t root = m_nRootCluster;
    if (root < 4 || root > uint64_t(m_nClusterCount) + 1)
        root = 4;
    WalkRoot(uint32_t(root));
    if (m_nScanFlag == 0 && !theApp.g_bStop)
        LostFolderPass();
    m_LostFolders.clear();
}

size_t CexFAT::DirectoryTailBytes() const
{
    // A set is a file entry and at most 255 secondary entries: 8 KiB, a whole number of sectors.
    constexpr uint64_t kLongestSet = 256 * kEntrySize;
    const uint64_t bytes = std::max<uint64_t>(kSectorSize, ClusterBytes());
    return size_t(std::min((kLongestSet + bytes - 1) / bytes * bytes, kLongestSet));
}

void CexFAT::ReadDirectoryWindow(const std::vector<uint64_t> &clusters, size_t index,
                                 std::vector<uint8_t> &window) const
{
    std::fill(window.begin(), window.end(), 0);
    const size_t bytes = size_t(ClusterBytes());
    if (bytes == 0)
        return;
    for (size_t at = 0, k = index; at < window.size() && k < clusters.size(); at += bytes, ++k)
        ReadCluster(clusters[k], 0, window.data() + at, uint32_t(std::min(bytes, window.size() - at) / kSectorSize));
}

void CexFAT::ScanDirectoryClusters(const ClusterRunList &clusters, uint64_t parentId, WalkMode mode)
{
    const size_t bytes = size_t(ClusterBytes());
    if (bytes == 0)
        return;
    ExFatFolderReader reader(
        [this](uint64_t cluster, uint8_t *into, uint32_t sectors) { ReadCluster(cluster, 0, into, sectors); },
        [this] { return MediumFailedRead(); }, clusters, bytes, DirectoryTailBytes());
    size_t from = 0;
    for (uint64_t i = 0; i < reader.size() && !theApp.g_bStop;) {
        const uint64_t cluster = reader.at(i);
        if (mode != WalkMode::Lost) {
            const uint64_t scannedEnd = m_ScannedFolderClusters.runEnd(cluster);
            if (scannedEnd > cluster) {
                i += std::min(scannedEnd - cluster, reader.runEnd(i) - i);
                from = 0;
                continue;
            }
            m_ScannedFolderClusters.insert(cluster);
        }
        // A set that ran on into the next cluster is not read again from there.
        from = ScanDirectoryCluster(reader.window(i), reader.windowBytes(), bytes, from, cluster, parentId,
                                    mode) -
               bytes;
        emit StepProgressBar();
        ++i;
    }
}

// Every 16-byte step of the cluster is looked at: the walk does not stop at an end-of-directory
// entry, so sets after it (left by deletions) are found too.
size_t CexFAT::ScanDirectoryCluster(const uint8_t *window, size_t windowBytes, size_t clusterEnd, size_t from,
                                    uint64_t dirCluster, uint64_t parentId, WalkMode mode)
{
    const ByteReader dir(window, windowBytes);
    ExFatEntrySet set;
    size_t p = from;
    // Where the scan goes on after the last set, when that ran past the cluster (a set may run over
    // several small clusters).
    size_t ranOn = std::max(clusterEnd, from);
    while (p < clusterEnd && !theApp.g_bStop) {
        const uint8_t type = window[p];
        if (type == kAllocationBitmap || type == kUpcaseTable || type == kVolumeLabel) {
            p += 32;
            continue;
        }
        if ((type != kFile && type != kDeletedFile) || !ParseExFatEntrySet(dir, p, set)) {
            p += 16;
            continue;
        }
        const size_t entryOffset = p;
        p = set.next;
        ranOn = std::max(clusterEnd, p);
        DosDir record{};
        fillRecord(set, &record);
        record.nId = m_nNextEntryId++;
        record.nParentId = parentId;
        if (mode != WalkMode::Root) {
            if (set.hasStream && set.nameLength == 0) {
                p = set.streamOffset + 16;
                ranOn = std::max(clusterEnd, p);
                continue;
            }
            if (set.nameIsEmpty()) {
                p = set.lastEntry + 16;
                ranOn = std::max(clusterEnd, p);
                continue;
            }
        }
        if (mode == WalkMode::Lost)
            record.bDeleted = 1;
        if (record.bAttributes & FatAttribute::Folder)
            MeetFolder(&record, set.name.data(), uint32_t(entryOffset), dirCluster);
        else
            HandOverFile(&record, set.name.data());
    }
    return ranOn;
}

void CexFAT::HandOverFile(DosDir *record, const char16_t *name)
{
    if (!IsSelectedFileName(name))
        return;
    HandOverWalkedFile(record, name, false);
}

void CexFAT::MarkHandedOver(const DosDir &record)
{
    if (m_bRootUnreadable)
        NoteFoundFileClusters(
            GetClusterRuns(record.nStart, record.nSize, record.bDeleted || record.bAllocFlag == 0 ? 1 : 0));
}

// A live folder is walked at once (its path waits on the chain until a file below it is kept); a
// deleted one is queued for the lost-folder pass.
void CexFAT::MeetFolder(DosDir *record, const char16_t *name, uint32_t entryOffset, uint64_t dirCluster)
{
    const uint64_t cluster = record->nStart;
    if (!record->bDeleted) {
        // A folder pointing at one already walked (an ancestor, on a damaged volume) is not entered.
        if (IsFolderEmitted(cluster) || m_WalkedFolders.contains(cluster) ||
            m_nFolderDepth >= kMaxFolderDepth)
            return;
        UnqueueLostFolder(cluster);
        PushFolderNode(*record, name);
        WalkFolder(record->bAllocFlag == 0, record->nId, cluster, 0, record->nSize);
        PopFolderNode();
        return;
    }
    if (IsFolderEmitted(cluster) || IsLostFolderQueued(cluster) || m_LostFolders.full())
        return;
    ExFatLostFolderNode node;
    node.firstCluster = cluster;
    node.parentId = record->nParentId;
    node.entryOffset = entryOffset;
    node.dirCluster = uint32_t(dirCluster);
    m_LostFolders.push(node);
}

void CexFAT::WalkRoot(uint32_t rootCluster)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    if (ClusterBytes() == 0)
        return;
    m_WalkedFolders.insert(rootCluster);
    ScanDirectoryClusters(GetFatChainRuns(rootCluster), 0, WalkMode::Root);
}

void CexFAT::WalkFolder(uint8_t contiguous, uint64_t folderId, uint64_t firstCluster, uint8_t lostMode,
                        uint64_t bytes)
{
    if (m_nFolderDepth >= kMaxFolderDepth || m_WalkedFolders.contains(firstCluster) || firstCluster < 2 ||
        firstCluster > uint64_t(m_nClusterCount) + 1)
        return;
    m_WalkedFolders.insert(firstCluster);
    ++m_nFolderDepth;
    // A folder without a FAT chain lies in the clusters its size gives (a folder holds at most
    // 256 MiB), inside the heap; a lost one is read in its first cluster only, its chain being gone.
    ClusterRunList clusters;
    if (lostMode) {
        clusters.push_back(firstCluster);
    } else if (contiguous) {
        const uint64_t clusterBytes = std::max<uint64_t>(1, ClusterBytes());
        const uint64_t wanted =
            std::max<uint64_t>(1, (std::min(bytes, kLargestFolderBytes) + clusterBytes - 1) / clusterBytes);
        if (firstCluster < DataLimit())
            clusters.append(firstCluster, std::min(wanted, DataLimit() - firstCluster));
    } else {
        clusters = GetFatChainRuns(firstCluster);
    }
    ScanDirectoryClusters(clusters, folderId, lostMode ? WalkMode::Lost : WalkMode::Folder);
    --m_nFolderDepth;
}

bool CexFAT::ParseEntrySet(const uint8_t *buffer, size_t size, uint32_t offset, DosDir *record,
                           char16_t *name)
{
    ExFatEntrySet set;
    if (!ParseExFatEntrySet(ByteReader(buffer, size), offset, set))
        return false;
    fillRecord(set, record);
    record->nId = m_nNextEntryId++;
    if (!set.hasStream || set.nameLength == 0)
        return false;
    std::copy(set.name.begin(), set.name.end(), name);
    return !set.nameIsEmpty();
}

void CexFAT::LostFolderPass()
{
    theApp.g_bLostFolderPass = 1;
    // The folder's entry set may run on into the clusters after its own in the directory's chain.
    const size_t clusterBytes = size_t(ClusterBytes());
    std::vector<uint8_t> buffer(clusterBytes + DirectoryTailBytes(), 0);
    std::array<char16_t, kNameUnits> name{};
    // The queue grows while it is walked (deleted folders inside lost ones); the index keeps up.
    for (size_t i = 0; i < m_LostFolders.size() && !theApp.g_bStop; ++i) {
        g_pCurrentScanResults = theApp.g_pScanResults;
        const ExFatLostFolderNode node = m_LostFolders.at(i);
        if (node.dirCluster == 0)
            break;
        // Unqueued (walked as a live folder after all), or walked already.
        if (node.firstCluster == 0 || IsFolderEmitted(node.firstCluster) ||
            m_WalkedFolders.contains(node.firstCluster))
            continue;
        DosDir record{};
        record.bDeleted = 1;
        record.nParentId = node.parentId;
        const uint64_t clusters = (buffer.size() + clusterBytes - 1) / std::max<size_t>(1, clusterBytes);
        ReadDirectoryWindow(WalkFatChain(node.dirCluster, clusters, false).clusters.list(), 0, buffer);
        if (!ParseEntrySet(buffer.data(), buffer.size(), node.entryOffset, &record, name.data()))
            continue;
        record.bDeleted = 1;
        PushFolderNode(record, name.data());
        WalkFolder(record.bAllocFlag == 0, record.nId, node.firstCluster, 1);
        if (!m_FolderPath.empty())
            PopFolderNode();
    }
    theApp.g_bLostFolderPass = 0;
}

bool CexFAT::IsLostFolderQueued(uint64_t firstCluster) const
{
    return m_LostFolders.isQueued(firstCluster);
}

void CexFAT::UnqueueLostFolder(uint64_t firstCluster)
{
    m_LostFolders.unqueue(firstCluster);
}

