#include "scanners/exfat/ExFatChainLengths.h"

#include "media/ByteReader.h"
#include "media/GlobalApp.h"
#include "scanners/exfat/CexFAT.h"
#include "scanners/exfat/ExFatLayout.h"

#include <algorithm>

ExFatChainLengths::ExFatChainLengths(const CexFAT &volume)
    : m_volume(volume)
    , m_nSlots(std::min<uint64_t>(volume.DataLimit(), volume.m_FatFile.size() / 4))
    , m_pages(size_t((m_nSlots + kPageClusters - 1) / kPageClusters))
{
}

ExFatChainLengths::~ExFatChainLengths() = default;

std::function<void()> ExFatChainLengths::s_walkStep;

std::optional<bool> ExFatChainLengths::ChainFitsFile(uint64_t firstCluster, uint64_t size)
{
    const uint64_t needed = m_volume.ChainClustersNeeded(size);
    if (needed == 0)
        return false;
    const std::optional<uint64_t> length = ChainLength(firstCluster);
    if (!length)
        return std::nullopt;
    return *length == needed;
}

// Heap clusters inside the volume are 2 .. DataLimit() - 1.
bool ExFatChainLengths::OnHeap(uint64_t cluster) const
{
    return cluster >= 2 && cluster != exfat::kEndOfChain && cluster < m_volume.DataLimit();
}

uint32_t &ExFatChainLengths::Slot(uint64_t cluster)
{
    std::unique_ptr<uint32_t[]> &page = m_pages[size_t(cluster / kPageClusters)];
    if (!page)
        page = std::make_unique<uint32_t[]>(kPageClusters);
    return page[cluster % kPageClusters];
}

std::optional<uint64_t> ExFatChainLengths::ChainLength(uint64_t firstCluster)
{
    if (!m_volume.IsDataCluster(firstCluster))
        return 0;
    if (m_volume.m_nFatState == 2)
        return 1; // chains are their first cluster
    // A cluster without a slot lies on the heap past the copied table: the chain ends with it, or
    // is not known when the copy was cut short.
    if (firstCluster >= m_nSlots)
        return m_volume.m_bFatCopyCut ? std::nullopt : std::optional<uint64_t>(1);
    if (const uint32_t known = Slot(firstCluster))
        return known;

    // Walk until the chain ends, meets a cluster whose length is known, or meets the walk itself.
    m_path.clear();
    uint64_t after = 0; // clusters of the chain after the path's last
    size_t loopFrom = SIZE_MAX;
    for (uint64_t cluster = firstCluster;;) {
        Slot(cluster) = kOnPath;
        m_path.push_back(cluster);
        uint8_t entry[4];
        const bool read = m_volume.m_FatFile.readAt(cluster * 4, entry, sizeof entry);
        if (s_walkStep)
            s_walkStep();
        // An unfinished walk knows no length. Every entry a walk reads lies inside the copied table
        // (a cluster past it has no slot), so one that does not read is a failed work file, never
        // the chain's end; nor is the end of a copy cut short.
        const uint64_t next = read ? ByteReader(entry, sizeof entry).u32le(0) : 0;
        if (theApp.g_bStop || !read || (m_volume.m_bFatCopyCut && OnHeap(next) && next >= m_nSlots)) {
            for (const uint64_t c : m_path)
                Slot(c) = 0;
            m_path.clear();
            return std::nullopt;
        }
        if (!OnHeap(next))
            break;
        if (next >= m_nSlots) {
            after = 1;
            break;
        }
        const uint32_t known = Slot(next);
        if (known == kOnPath) {
            loopFrom = m_path.size() - 1;
            while (m_path[loopFrom] != next)
                --loopFrom;
            break;
        }
        if (known != 0) {
            after = known;
            break;
        }
        cluster = next;
    }
    // Before the loop (or with no loop), a cluster's chain is the rest of the path and what follows
    // it; every cluster of the loop has the loop's length.
    const uint64_t walked = m_path.size();
    for (size_t i = 0; i < m_path.size(); ++i)
        Slot(m_path[i]) = uint32_t(i < loopFrom ? walked - i + after : walked - loopFrom);
    m_path.clear();
    return Slot(firstCluster);
}
