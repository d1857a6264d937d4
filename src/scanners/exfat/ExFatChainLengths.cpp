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
    , m_tails(m_pages.size())
{
}

ExFatChainLengths::~ExFatChainLengths() = default;

std::function<void()> ExFatChainLengths::s_walkStep;

std::optional<bool> ExFatChainLengths::ChainFitsFile(uint64_t firstCluster, uint64_t size)
{
    const uint64_t needed = m_volume.ChainClustersNeeded(size);
    if (needed == 0 || needed > m_volume.m_nClusterCount)
        return false;
    const std::optional<uint64_t> length = ChainLength(firstCluster);
    if (!length)
        return std::nullopt;
    return *length == needed;
}

std::optional<bool> ExFatChainLengths::FileFollowsChain(uint64_t firstCluster, uint64_t size)
{
    const uint64_t needed = m_volume.ChainClustersNeeded(size);
    if (needed == 0)
        return false;
    const std::optional<Summary> chain = Summarise(firstCluster);
    if (!chain)
        return std::nullopt;
    return ExFatReadsThroughChain(needed, chain->length, chain->end, chain->jumped);
}

std::optional<uint64_t> ExFatChainLengths::ChainLength(uint64_t firstCluster)
{
    const std::optional<Summary> chain = Summarise(firstCluster);
    if (!chain)
        return std::nullopt;
    return chain->length;
}

uint32_t &ExFatChainLengths::Slot(uint64_t cluster)
{
    std::unique_ptr<uint32_t[]> &page = m_pages[size_t(cluster / kPageClusters)];
    if (!page)
        page = std::make_unique<uint32_t[]>(kPageClusters);
    return page[cluster % kPageClusters];
}

uint8_t &ExFatChainLengths::Tail(uint64_t cluster)
{
    std::unique_ptr<uint8_t[]> &page = m_tails[size_t(cluster / kPageClusters)];
    if (!page)
        page = std::make_unique<uint8_t[]>(kPageClusters);
    return page[cluster % kPageClusters];
}

std::optional<ExFatChainLengths::Summary> ExFatChainLengths::Summarise(uint64_t firstCluster)
{
    if (!m_volume.IsDataCluster(firstCluster))
        return Summary{0, ExFatChainEnd::OutsideHeap, false};
    if (m_volume.IsStructureCluster(firstCluster))
        return Summary{0, ExFatChainEnd::Structure, false};
    if (m_volume.m_nFatState == 2)
        return Summary{1, ExFatChainEnd::EndMark, false}; // chains are their first cluster
    // A cluster without a slot lies on the heap past the copied table: the chain ends with it, or
    // is not known when the copy was cut short.
    if (firstCluster >= m_nSlots) {
        if (m_volume.m_bFatCopyCut)
            return std::nullopt;
        return Summary{1, ExFatChainEnd::TableEnd, false};
    }
    const auto known = [this](uint64_t cluster) {
        return Summary{Slot(cluster), ExFatChainEnd(Tail(cluster) & ~kJumped), (Tail(cluster) & kJumped) != 0};
    };
    if (Slot(firstCluster) != 0)
        return known(firstCluster);

    // Walk until the chain ends, meets a cluster whose length is known, or meets the walk itself.
    m_path.clear();
    const uint64_t end = m_volume.DataLimit();
    Summary tail;          // of the clusters after the path's last
    bool tailLink = false; // the path's last cluster links on to a cluster of the chain
    uint64_t next = 0;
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
        next = read ? ByteReader(entry, sizeof entry).u32le(0) : 0;
        const bool onHeap = next >= 2 && next < exfat::kBadCluster && next < end;
        if (theApp.g_bStop || !read ||
            (m_volume.m_bFatCopyCut && onHeap && next >= m_nSlots && !m_volume.IsStructureCluster(next))) {
            for (const uint64_t c : m_path)
                Slot(c) = 0;
            m_path.clear();
            return std::nullopt;
        }
        if (next == exfat::kEndOfChain) {
            tail.end = ExFatChainEnd::EndMark;
            break;
        }
        if (next < 2 || next >= exfat::kBadCluster) {
            tail.end = ExFatChainEnd::Free;
            break;
        }
        if (next >= end) {
            tail.end = ExFatChainEnd::OutsideHeap;
            break;
        }
        if (m_volume.IsStructureCluster(next)) {
            tail.end = ExFatChainEnd::Structure;
            break;
        }
        if (next >= m_nSlots) {
            tailLink = true;
            tail = Summary{1, ExFatChainEnd::TableEnd, false};
            break;
        }
        const uint32_t slot = Slot(next);
        if (slot == kOnPath) {
            loopFrom = m_path.size() - 1;
            while (m_path[loopFrom] != next)
                --loopFrom;
            break;
        }
        if (slot != 0) {
            tailLink = true;
            tail = known(next);
            break;
        }
        cluster = next;
    }
    // Before the loop (or with no loop), a cluster's chain is the rest of the path and what follows
    // it; every cluster of the loop has the loop's length. A loop holds a link back, so every chain
    // that meets one jumped.
    const uint64_t walked = m_path.size();
    if (loopFrom != SIZE_MAX) {
        for (size_t i = 0; i < m_path.size(); ++i) {
            Slot(m_path[i]) = uint32_t(i < loopFrom ? walked - i : walked - loopFrom);
            Tail(m_path[i]) = uint8_t(ExFatChainEnd::Loop) | kJumped;
        }
    } else {
        bool jumped = tailLink && (tail.jumped || next != m_path.back() + 1);
        for (size_t i = m_path.size(); i-- > 0;) {
            if (i + 1 < m_path.size() && m_path[i + 1] != m_path[i] + 1)
                jumped = true;
            Slot(m_path[i]) = uint32_t(walked - i + tail.length);
            Tail(m_path[i]) = uint8_t(uint8_t(tail.end) | (jumped ? kJumped : 0));
        }
    }
    m_path.clear();
    return known(firstCluster);
}
