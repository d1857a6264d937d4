/*
 * Holds the folders above a directory walk's position until they are shown: push and pop follow
 * the walk's descent, and flush hands them to the results sink outermost first, recording each
 * first cluster and id so isEmitted and the lost-parent check can see them. A stop leaves the
 * unsent folders pending.
 */
#include "scanners/WalkFolderPath.h"

#include "media/GlobalApp.h"
#include "media/ScanResultsSink.h"

#include <algorithm>
#include <cstring>

QString LostParentStandInName(uint64_t id)
{
    return QStringLiteral("Root ") + QString::number(id);
}

void WalkFolderPath::push(const DosDir &record, const char16_t *name)
{
    Pending node;
    node.record = record;
    // Links are cleared so the stored copy points into no caller's list or tree.
    node.record.pName = nullptr;
    node.record.pTreeItem = nullptr;
    node.record.pNext = node.record.pPrevious = nullptr;
    // The length is capped at 260 units, which leaves room for the NUL written next.
    const size_t length = WideStrLenCapped(name, kNameUnits - 1);
    std::copy(name, name + length, node.name.begin());
    node.name[length] = 0;
    m_chain.push_back(node);
}

void WalkFolderPath::pop()
{
    if (!m_chain.empty())
        m_chain.pop_back();
}

void WalkFolderPath::clear()
{
    m_chain = {};
    m_emitted = {};
    m_clusters.clear();
    m_ids.clear();
}

void WalkFolderPath::markEmitted(uint64_t firstCluster, uint64_t id)
{
    m_emitted.push_back({firstCluster, id});
    m_clusters.insert(firstCluster);
    m_ids.insert(id);
}

void WalkFolderPath::flush(uint64_t rootId, ScanResultsSink::FsCode fsCode,
                           const std::function<void()> &afterEach)
{
    g_pCurrentScanResults = theApp.g_pScanResults;
    size_t i = 0;
    for (; i < m_chain.size() && !theApp.g_bStop; ++i) {
        Pending &node = m_chain[i];
        ++theApp.g_nFoundCount;
        ++theApp.g_nFoldersFound;
        const uint64_t parent = node.record.nParentId;
        if (theApp.g_bLostFolderPass && parent != rootId && !m_ids.contains(parent)) {
            // The deleted folder's own parent was never shown: give it a stand-in under the root.
            DosDir placeholder{};
            placeholder.bAttributes = FatAttribute::Folder;
            placeholder.nId = parent;
            placeholder.nParentId = rootId;
            placeholder.nStart = parent;
            placeholder.bDeleted = 1;
            const QString text = LostParentStandInName(parent);
            std::array<char16_t, kNameUnits> placeholderName{};
            // "Root " and at most 20 digits fit the zero-filled array, so the name stays
            // NUL-terminated.
            std::memcpy(placeholderName.data(), text.utf16(), size_t(text.size()) * sizeof(char16_t));
            if (g_pCurrentScanResults)
                g_pCurrentScanResults->AddFoundEntry(&placeholder, placeholderName.data(), fsCode,
                                                     ScanResultsSink::KindWalked);
            markEmitted(parent, parent);
        }
        markEmitted(node.record.nStart, node.record.nId);
        if (g_pCurrentScanResults)
            g_pCurrentScanResults->AddFoundEntry(&node.record, node.name.data(), fsCode,
                                                 ScanResultsSink::KindWalked);
        if (afterEach)
            afterEach();
    }
    // Only the folders already sent are removed; after a stop the rest stay pending for a later
    // flush.
    m_chain.erase(m_chain.begin(), m_chain.begin() + qsizetype(i));
}
