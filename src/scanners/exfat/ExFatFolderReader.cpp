#include "scanners/exfat/ExFatFolderReader.h"

#include "scanners/exfat/ExFatLayout.h"

#include <algorithm>
#include <cstring>

ExFatFolderReader::ExFatFolderReader(ClusterRead read, std::function<bool()> failedRead,
                                     const ClusterRunList &clusters, size_t clusterBytes, size_t tailBytes)
    : m_read(std::move(read))
    , m_failedRead(std::move(failedRead))
    , m_runs(clusters.runs())
    , m_count(clusters.size())
    , m_clusterBytes(clusterBytes)
    , m_tailBytes(tailBytes)
    , m_tailClusters(clusterBytes ? (tailBytes + clusterBytes - 1) / clusterBytes : 0)
    , m_batched(clusterBytes != 0 && clusterBytes < kRequestBytes)
{
    // Batched: a request of clusters and the clusters the last one's window runs on into, kept
    // for the next request, and room for zeros past the list. Else one cluster and its tail.
    const size_t held = m_batched ? kRequestBytes / clusterBytes + size_t(m_tailClusters) : 1;
    m_buffer.assign(held * clusterBytes + tailBytes, 0);
}

void ExFatFolderReader::seek(uint64_t index)
{
    if (index < m_runIndex) {
        m_run = 0;
        m_runIndex = 0;
    }
    while (m_run + 1 < m_runs.size() && index - m_runIndex >= m_runs[m_run].count) {
        m_runIndex += m_runs[m_run].count;
        ++m_run;
    }
}

uint64_t ExFatFolderReader::at(uint64_t index)
{
    seek(index);
    return m_runs[m_run].first + (index - m_runIndex);
}

uint64_t ExFatFolderReader::runEnd(uint64_t index)
{
    seek(index);
    return m_runIndex + m_runs[m_run].count;
}

void ExFatFolderReader::load(uint64_t index)
{
    const uint32_t sectorsPerCluster = uint32_t(m_clusterBytes / exfat::kSectorSize);
    uint64_t kept = 0;
    if (index >= m_first && index < m_first + m_held) {
        kept = m_first + m_held - index;
        std::memmove(m_buffer.data(), m_buffer.data() + size_t(index - m_first) * m_clusterBytes,
                     size_t(kept) * m_clusterBytes);
    }
    m_first = index;
    m_held = kept;
    const uint64_t room = (m_buffer.size() - m_tailBytes) / m_clusterBytes;
    // Each read covers clusters that follow each other on the heap, as many as the room takes; on a
    // medium that failed a read, one cluster, as each request that meets a bad sector costs the
    // disk's wait again when the sector layer reads it again in parts.
    while (m_held < room && m_first + m_held < m_count) {
        const uint64_t next = m_first + m_held;
        const uint64_t clusters = m_failedRead() ? 1 : std::min(room - m_held, runEnd(next) - next);
        m_read(at(next), m_buffer.data() + size_t(m_held) * m_clusterBytes,
               uint32_t(clusters) * sectorsPerCluster);
        m_held += clusters;
    }
    std::fill(m_buffer.begin() + std::ptrdiff_t(m_held * m_clusterBytes), m_buffer.end(), 0);
}

const uint8_t *ExFatFolderReader::window(uint64_t index)
{
    if (!m_batched) {
        // The cluster whole, then the start of the next.
        std::fill(m_buffer.begin(), m_buffer.end(), 0);
        const uint32_t sectorsPerCluster = uint32_t(m_clusterBytes / exfat::kSectorSize);
        m_read(at(index), m_buffer.data(), sectorsPerCluster);
        if (index + 1 < m_count && m_tailBytes != 0)
            m_read(at(index + 1), m_buffer.data() + m_clusterBytes,
                   uint32_t(m_tailBytes / exfat::kSectorSize));
        return m_buffer.data();
    }
    const uint64_t needed = std::min(index + 1 + m_tailClusters, m_count);
    if (index < m_first || needed > m_first + m_held)
        load(index);
    return m_buffer.data() + size_t(index - m_first) * m_clusterBytes;
}
