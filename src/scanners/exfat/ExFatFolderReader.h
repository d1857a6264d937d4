#pragma once

#include "scanners/ClusterRunList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A folder's clusters as the exFAT walk reads them: in list order, each with the bytes of the
// clusters after it that an entry set beginning near its end runs on into (zeros past the list).
//
// Clusters smaller than a request are read once each, in requests of up to kRequestBytes over
// clusters that follow each other on the heap: a folder of one-sector clusters costs a read for
// each 256 KiB, not for each sector. The window of a cluster is then a view of the read bytes.
// Once the medium failed a read they are read a cluster at a time, as a failing request is read
// again in parts (a bad sector met by a large request is read up to three times, by a cluster's
// one-sector request once). A larger cluster is a request of its own, the start of the next read
// with it and again when its turn comes.
class ExFatFolderReader
{
public:
    static constexpr size_t kRequestBytes = size_t(256) << 10;

    // Reads `sectors` sectors from the start of `cluster` on, over the clusters after it on the heap.
    using ClusterRead = std::function<void(uint64_t cluster, uint8_t *into, uint32_t sectors)>;

    // `tailBytes`: bytes after a cluster that its window holds; `failedRead`: whether the medium
    // failed a read. The list must stay as it is while the reader lives.
    ExFatFolderReader(ClusterRead read, std::function<bool()> failedRead, const ClusterRunList &clusters,
                      size_t clusterBytes, size_t tailBytes);

    uint64_t size() const { return m_count; }
    // The cluster at `index` (below size()); cheapest when asked in order.
    uint64_t at(uint64_t index);
    // The index of the first cluster after the one at `index` that does not follow it on the heap
    // (size() at the list's end).
    uint64_t runEnd(uint64_t index);
    // The window of the cluster at `index`: its bytes and tailBytes more, valid until the next call.
    const uint8_t *window(uint64_t index);
    size_t windowBytes() const { return m_clusterBytes + m_tailBytes; }

private:
    // Moves the cursor to the run that holds `index`.
    void seek(uint64_t index);
    // Reads clusters from `index` on into the buffer after those it holds (from `index` on, kept).
    void load(uint64_t index);

    ClusterRead m_read;
    std::function<bool()> m_failedRead;
    const std::vector<ClusterRun> &m_runs;
    uint64_t m_count = 0;
    size_t m_clusterBytes = 0;
    size_t m_tailBytes = 0;
    // Clusters after one that its window needs whole or in part.
    uint64_t m_tailClusters = 0;
    bool m_batched = false;
    // The run of the cursor and the index of its first cluster.
    size_t m_run = 0;
    uint64_t m_runIndex = 0;
    // Clusters [m_first, m_first + m_held) of the list, in order, and zeros after them.
    std::vector<uint8_t> m_buffer;
    uint64_t m_first = 0;
    uint64_t m_held = 0;
};
