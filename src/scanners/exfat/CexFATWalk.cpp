// The directory walk of CexFAT: entry sets found in 16-byte steps through every directory cluster,
// deleted sets (0x05), subfolders with and without a FAT chain, and the lost-folder pass over
// deleted folders.

#include "scanners/exfat/CexFAT.h"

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
    LearnStructureClusters();
    g_pCurrentScanResults = theApp.g_pScanResults;
    uint64_t root = m_nRootCluster;
    if (root < 4 || root > uint64_t(m_nClusterCount) + 1)
        root = 4;
    WalkRoot(uint32_t(root));
    if (m_nScanFlag == 0 && !theApp.g_bStop)
        LostFolderPass();
    m_LostFolders.clear();
}

// Every 16-byte step of the cluster is looked at: the walk does not stop at an end-of-directory
// entry, so sets after it (left by deletions) are found too.
void CexFAT::ScanDirectoryCluster(const std::vector<uint8_t> &buffer, uint64_t dirCluster, uint64_t parentId,
                                  WalkMode mode)
{
    const ByteReader dir(buffer.data(), buffer.size());
    ExFatEntrySet set;
    size_t p = 0;
    while (p < buffer.size() && !theApp.g_bStop) {
        const uint8_t type = buffer[p];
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
        DosDir record{};
        fillRecord(set, &record);
        record.nId = m_nNextEntryId++;
        record.nParentId = parentId;
        if (mode != WalkMode::Root) {
            if (set.hasStream && set.nameLength == 0) {
                p = set.streamOffset + 16;
                continue;
            }
            if (set.nameIsEmpty()) {
                p = set.lastEntry + 16;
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
}

void CexFAT::HandOverFile(DosDir *record, const char16_t *name)
{
    if (!IsSelectedFileName(name))
        return;
    HandOverWalkedFile(record, name, false);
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
        WalkFolder(record->bAllocFlag == 0, record->nId, cluster, 0);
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
    std::vector<uint8_t> buffer(static_cast<size_t>(ClusterBytes()));
    m_WalkedFolders.insert(rootCluster);
    for (uint64_t cluster : GetFatChain(rootCluster)) {
        if (theApp.g_bStop)
            break;
        std::fill(buffer.begin(), buffer.end(), 0);
        ReadCluster(cluster, 0, buffer.data(), m_nSectorsPerCluster);
        ScanDirectoryCluster(buffer, cluster, 0, WalkMode::Root);
        emit StepProgressBar();
    }
}

void CexFAT::WalkFolder(uint8_t contiguous, uint64_t folderId, uint64_t firstCluster, uint8_t lostMode)
{
    if (m_nFolderDepth >= kMaxFolderDepth || m_WalkedFolders.contains(firstCluster) || firstCluster < 2 ||
        firstCluster > uint64_t(m_nClusterCount) + 1)
        return;
    m_WalkedFolders.insert(firstCluster);
    ++m_nFolderDepth;
    // A folder without a FAT chain, and a lost one, are read in their first cluster only.
    const std::vector<uint64_t> chain =
        contiguous || lostMode ? std::vector<uint64_t>{firstCluster} : GetFatChain(firstCluster);
    std::vector<uint8_t> buffer(ClusterBytes(), 0);
    for (uint64_t cluster : chain) {
        if (theApp.g_bStop)
            break;
        std::fill(buffer.begin(), buffer.end(), 0);
        ReadCluster(cluster, 0, buffer.data(), m_nSectorsPerCluster);
        ScanDirectoryCluster(buffer, cluster, folderId, lostMode ? WalkMode::Lost : WalkMode::Folder);
        emit StepProgressBar();
    }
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
    std::vector<uint8_t> buffer(ClusterBytes(), 0);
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
        std::fill(buffer.begin(), buffer.end(), 0);
        ReadCluster(node.dirCluster, 0, buffer.data(), m_nSectorsPerCluster);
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

